#pragma once
// The server-update thread: checks the server once at start (so the window never waits for it), fills the
// cache once somebody has logged in (from the snapshot file when it can be used, else by a full download),
// then at every pass checks that the server answers (the server-reachable flag), re-reads the inventory,
// applies the server's change log, and now and then writes the snapshot. It never touches the GUI; it wakes
// the UI thread when something on screen may have changed.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/core_session.hpp"
#include "qm/qm_api.h"
#include "settings/settings.hpp"

// The thread's waits. The system's ends early when woken: after a login, a hard refresh, a change of server
// or at the program's end the thread goes on at once. Tests count the waits instead.
class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  virtual void wait_ms(uint32_t ms) = 0;
};

class WakeableClock final : public UpdateClock {
 public:
  // Returns after `ms`, or as soon as wake() is called (also when it was called since the last wait).
  void wait_ms(uint32_t ms) override;
  void wake();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};
WakeableClock& system_update_clock();
// Wakes the program's update thread (system_update_clock()).
void wake_update_thread();

// Passes between two snapshot writes: 900 s worth of passes of `sync_interval` seconds, at least 1.
uint32_t snapshot_due_passes(uint32_t sync_interval);
// The wait after a pass, in milliseconds: the interval, at least one second.
uint32_t pass_wait_ms(uint32_t sync_interval);

// Runs until `run` is false (checked before each pass, after each wait and between a pass's steps). To end
// it: clear `run`, wake the clock, then `api_shutdown()`, which ends the pass's request under way; what
// fails from then on is not logged as a failure, and no snapshot is written here. `cache` holds the address
// of the program's cache handle; everything pointed to outlives the thread.
void thread_srv_update(DataCache*** cache, QMSettings* settings, qm_flags_t* flags,
                       const std::atomic<bool>& run, UpdateClock& clock);
