#include "app/update_thread.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/log.hpp"
#include "ui/view_kit.hpp"

namespace {

class SystemUpdateClock final : public UpdateClock {
 public:
  void sleep_ms(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

constexpr uint32_t kSnapshotSeconds = 900;
constexpr uint32_t kNotReadyWaitMs = 500;
constexpr uint32_t kStepMs = 1000;

// One pass while the cache is not filled: log in has not happened yet, or the cache waits for its (next)
// full download. Returns whether the thread counts as connected afterwards; a finished download shows the
// server reachable at once, without waiting for the next health check.
bool fill_pass(DataCache** cache, qm_flags_t& flags, bool connected) {
  if (connected) qm_log(QM_LOG_WARNING, "Lost connection to server");
  if (!cache_check_login(cache)) return false;
  if (init_cache(cache)) {
    qm_log(QM_LOG_INFO, "Cache initialized");
    flags.server_reachable.store(true);
    return true;
  }
  qm_log(QM_LOG_WARNING, "Cache initialization failed");
  return false;
}

// One pass on a filled cache. A server that does not answer is only flagged: nothing is asked of it until
// it answers again.
bool update_pass(DataCache** cache, qm_flags_t& flags, bool connected) {
  const vk::ConfigHandle config(cache_get_config(cache));
  if (!config) return connected;
  const bool answered = api_check_server(config.get());
  flags.server_reachable.store(answered);
  if (!answered) {
    if (connected) qm_log(QM_LOG_WARNING, "Lost connection to server");
    return false;
  }
  if (!connected) qm_log(QM_LOG_INFO, "Connected to server");
  cache_update_inv(cache);
  if (cache_check_sync_needed(cache)) {
    qm_log(QM_LOG_DEBUG, "Start incremental sync");
    if (!cache_sync_incremental(cache)) qm_log(QM_LOG_WARNING, "Incremental sync failed");
    qm_log(QM_LOG_DEBUG, "End incremental sync");
  }
  return true;
}

}  // namespace

UpdateClock& system_update_clock() {
  static SystemUpdateClock clock;
  return clock;
}

uint32_t snapshot_due_passes(uint32_t sync_interval) {
  return std::max<uint32_t>(1, sync_interval == 0 ? 0 : kSnapshotSeconds / sync_interval);
}

uint32_t wait_steps(uint32_t sync_interval) {
  return std::max<uint32_t>(1, sync_interval);
}

void thread_srv_update(DataCache*** cache_holder, QMSettings* settings, qm_flags_t* flags,
                       const std::atomic<bool>& run, UpdateClock& clock) {
  bool connected = false;
  uint32_t passes = 0;
  while (run.load()) {
    DataCache** cache = cache_holder != nullptr ? *cache_holder : nullptr;
    if (cache == nullptr || !cache_get_status(cache)) {
      if (cache != nullptr) connected = fill_pass(cache, *flags, connected);
      clock.sleep_ms(kNotReadyWaitMs);
      continue;
    }
    connected = update_pass(cache, *flags, connected);

    const uint32_t interval = settings->get_sync_interval();
    if (++passes >= snapshot_due_passes(interval)) {
      const std::string path = settings->get_cache_path();
      // A cache emptied meanwhile is not written, which is no failure; anything else the user should see.
      if (!path.empty() && !write_snapshot(cache, path, true) && cache_get_status(cache))
        flags->snapshot_write_failed.store(true);
      passes = 0;
    }
    for (uint32_t step = 0; step < wait_steps(interval) && run.load(); step++) clock.sleep_ms(kStepMs);
  }
}
