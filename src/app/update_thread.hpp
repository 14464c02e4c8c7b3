#pragma once
// The server-update thread: fills the cache once somebody has logged in, then at every pass checks that the
// server answers (the server-reachable flag), re-reads the inventory, applies the server's change log, and
// now and then writes the snapshot. It never touches the GUI.
#include <atomic>
#include <cstdint>

#include "app/core_session.hpp"
#include "qm/qm_api.h"
#include "settings/settings.hpp"

// The thread's waits; tests count them instead of sleeping.
class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  virtual void sleep_ms(uint32_t ms) = 0;
};
UpdateClock& system_update_clock();

// Passes between two snapshot writes: 900 s worth of passes of `sync_interval` seconds, at least 1.
uint32_t snapshot_due_passes(uint32_t sync_interval);
// One-second steps of the wait after a pass: the interval, at least 1.
uint32_t wait_steps(uint32_t sync_interval);

// Runs until `run` is false (checked before each pass and between the wait's steps). `cache` holds the
// address of the program's cache handle; everything pointed to outlives the thread.
void thread_srv_update(DataCache*** cache, QMSettings* settings, qm_flags_t* flags,
                       const std::atomic<bool>& run, UpdateClock& clock);
