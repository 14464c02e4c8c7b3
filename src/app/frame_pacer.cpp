/*
 * Merges frame requests into one shared minimum, which the wait computed after each frame
 * consumes.
 */
#include "app/frame_pacer.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

double g_requested = std::numeric_limits<double>::infinity();

}  // namespace

void request_frame_within(double seconds) {
  g_requested = std::min(g_requested, std::max(seconds, 0.0));
}

void FramePacer::note_input(double now) {
  input_until_ = std::max(input_until_, now + kAfterInput);
}

void FramePacer::note_wake() {
  settle_frames_ = kSettleFrames;
}

double FramePacer::wait_after_frame(double now, bool animating) {
  // Reset before the early returns, so a settling frame's request cannot leak into a later frame.
  const double requested = std::exchange(g_requested, std::numeric_limits<double>::infinity());
  if (settle_frames_ > 0) {
    settle_frames_--;
    return 0.0;
  }
  if (animating || now < input_until_) return 0.0;
  // No request leaves infinity here, giving 1.0; a request of 0.1 gives 0.1.
  return std::min(kIdleWait, requested);
}
