#pragma once
// When the frame loop draws. With nothing happening it waits for events instead of drawing: input keeps
// full frame rate for a moment, anything on screen that moves by itself asks for the frames it needs, a
// wake from another thread (the data changed, a login answered) gets a few frames to settle the layout,
// and a frame comes at least once a second for the texts that follow the clock ("5 sec ago").
//
//     request_frame_within(0.1);            // inside a frame: a progress bar that the core moves
//     pacer.note_input(now);                 // from the window system's input callbacks
//     const double wait = pacer.wait_after_frame(now, ImChart::IsAnimating());
//     wait > 0 ? glfwWaitEventsTimeout(wait) : glfwPollEvents();

// Asks, during a frame, for the next frame within `seconds` (0: at once). The smallest request of a frame
// counts; it holds for that frame only. UI thread only.
void request_frame_within(double seconds);

class FramePacer {
 public:
  // Longest wait without a frame.
  static constexpr double kIdleWait = 1.0;
  // Frames follow at full rate this long after an input event.
  static constexpr double kAfterInput = 0.5;
  // Frames drawn at once after a wake from another thread.
  static constexpr int kSettleFrames = 3;

  // An input or window event (key, pointer, resize, focus) at `now` seconds.
  void note_input(double now);
  // Another thread changed what is on screen.
  void note_wake();
  // After a frame ended at `now`: how long to wait for events before the next one; 0 to draw it at once.
  // `animating`: something drawn moves by itself (a chart growing in, a toast fading).
  double wait_after_frame(double now, bool animating);

 private:
  double input_until_ = 0.0;
  int settle_frames_ = kSettleFrames;  // the first frames lay the window out
};
