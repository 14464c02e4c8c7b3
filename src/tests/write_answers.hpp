// The answers of the writes in the test drivers' frames (ViewHarness, UiDriver): as each frame begins, the
// writes sent so far end first, as against a server that answers at once, unless a test holds them back
// (a JobGate); then their answers are taken, as the root view does.
#pragma once

#include <atomic>

#include "app/background.hpp"
#include "ui/view_kit.hpp"

// How many JobGates hold jobs back now.
inline std::atomic<int>& GatesClosed() {
  static std::atomic<int> closed{0};
  return closed;
}

inline void TakeWriteAnswersAsFrameBegins() {
  if (GatesClosed().load() == 0) writes().drain();
  vk::TakeWriteAnswers();
}
