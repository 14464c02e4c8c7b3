// When the frame loop draws: the pacer's waits after a frame.
#include "app/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FramePacer, WaitsWhenNothingHappensAndDrawsWhileSomethingDoes) {
  FramePacer pacer;
  double now = 10.0;
  for (int i = 0; i < FramePacer::kSettleFrames; i++) EXPECT_EQ(pacer.wait_after_frame(now, false), 0.0);
  EXPECT_EQ(pacer.wait_after_frame(now, false), FramePacer::kIdleWait);  // idle: the clock's texts only

  pacer.note_input(now);  // input: full frame rate for a moment
  EXPECT_EQ(pacer.wait_after_frame(now + 0.1, false), 0.0);
  EXPECT_EQ(pacer.wait_after_frame(now + FramePacer::kAfterInput - 0.01, false), 0.0);
  EXPECT_EQ(pacer.wait_after_frame(now + FramePacer::kAfterInput + 0.01, false), FramePacer::kIdleWait);

  now = 20.0;
  EXPECT_EQ(pacer.wait_after_frame(now, true), 0.0);  // an animation runs
  request_frame_within(0.25);                          // a progress bar asks
  request_frame_within(0.4);
  EXPECT_EQ(pacer.wait_after_frame(now, false), 0.25);
  EXPECT_EQ(pacer.wait_after_frame(now, false), FramePacer::kIdleWait);  // a request holds for one frame
  request_frame_within(0);
  EXPECT_EQ(pacer.wait_after_frame(now, false), 0.0);

  pacer.note_wake();  // the data changed: a few frames settle the layout
  for (int i = 0; i < FramePacer::kSettleFrames; i++) EXPECT_EQ(pacer.wait_after_frame(now, false), 0.0);
  EXPECT_EQ(pacer.wait_after_frame(now, false), FramePacer::kIdleWait);
}

}  // namespace
