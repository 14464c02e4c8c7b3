#pragma once
// The program's end as the core sees it. Once `begin()` has run, every request under way ends at once and
// every later one fails without being sent, a wait for the server's Retry-After ends, and a snapshot read
// under way stops: whatever a thread was doing with the server, it finds out within a moment and returns,
// as from a failure, having changed nothing it would not change on a failure. Nothing brings it back.
//
//     if (shutdown::begun()) return shutdown::ended();
//     const shutdown::Waker waker([&] { curl_multi_wakeup(m); });  // then check begun() and wait
//     if (!shutdown::sleep_for(std::chrono::seconds(5))) return shutdown::ended();
//
// What the end cuts short is left to the process (`leave_to_exit`) rather than freed: the process gives
// that memory back anyway.
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

#include "core/error.hpp"

namespace qm::shutdown {

// What a request ended or refused by the program's end fails with.
inline constexpr const char* kEndedMessage = "Ended: the program is closing";
inline tl::unexpected<Error> ended() {
  return fail(kEndedMessage, ErrorKind::Ended);
}

// Begins the end; calls every waker registered now. Never waits for anything but the wakers' calls.
void begin();
bool begun();

// Sleeps for `time`, or until the end begins: false when it began.
bool sleep_for(std::chrono::milliseconds time);

// Registers `wake` for as long as it lives; `begin()` calls it (once, on its own thread). Check `begun()`
// after making a waker, before the wait it is to end: an end that began before the waker was made is seen
// there, one that begins later calls it. Its destruction waits for a call under way.
class Waker {
 public:
  explicit Waker(std::function<void()> wake);
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

 private:
  std::function<void()> wake_;
};

// Once the end has begun, takes `value` (moved) and never frees it: the process gives its memory back at
// once when it ends, while freeing millions of records one by one would hold the way out for seconds.
// Before the end, does nothing and leaves `value` to its owner. Either way `value` may be dropped after.
//
//     shutdown::leave_to_exit(staged);  // a download the end cut short: its lists are not freed one by one
void keep_until_exit(std::shared_ptr<void> held);
template <class T>
void leave_to_exit(T& value) {
  if (!begun()) return;
  try {
    keep_until_exit(std::make_shared<std::remove_cv_t<T>>(std::move(value)));
  } catch (...) {
    // No memory for the holder: `value` is freed by its owner as usual.
  }
}

// For tests, which run many program lives in one process: back to the start; what was left is freed.
void reset_for_tests();

}  // namespace qm::shutdown
