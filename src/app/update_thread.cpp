#include "app/update_thread.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/background.hpp"
#include "platform/log.hpp"
#include "ui/view_kit.hpp"

namespace {

constexpr uint32_t kSnapshotSeconds = 900;
constexpr uint32_t kNotReadyWaitMs = 500;

// The server of the cache's own settings answers its health check; the answer goes to the flags. None when
// the cache gives no settings.
std::optional<bool> check_server(DataCache** cache, qm_flags_t& flags) {
  const vk::ConfigHandle config(cache_get_config(cache));
  if (!config) return std::nullopt;
  const bool answered = api_check_server(config.get());
  flags.set_reachable(answered);
  return answered;
}

// Whether a request of the core's last load, refresh or sync found no server (it could not connect, or no
// answer came in time): then the status bar says so at once, without waiting for the next health check. A
// refusal or an answer too large to take in was an answer, and changes nothing here.
bool found_no_server(DataCache** cache, qm_flags_t& flags) {
  if (!cache_connection_failed(cache)) return false;
  if (flags.server_reachable.exchange(false)) wake_ui();
  return true;
}

// One pass while the cache is not filled: nobody has logged in yet, or the cache waits for its (next) full
// download. A login's snapshot comes first; only when it cannot be used does the full download run. Returns
// whether the thread counts as connected afterwards; a finished download shows the server reachable at
// once, without waiting for the next health check. After a failed download the core waits a while before it
// sends anything again: `failing` keeps those quick refusals from being logged and shown again and again.
//
// At the program's end (`run` false) the core ends what is under way: what fails then is no news.
bool fill_pass(DataCache** cache, qm_flags_t& flags, bool connected, bool& failing,
               const std::atomic<bool>& run) {
  if (!cache_check_login(cache)) {
    failing = false;
    return false;
  }
  if (std::optional<std::string> snapshot = flags.take_snapshot_request()) {
    flags.reading_snapshot.store(true);
    wake_ui();
    const bool loaded = load_snapshot(cache, *snapshot, flags);
    flags.reading_snapshot.store(false);
    wake_ui();
    if (loaded || !run.load()) return connected;
  }
  flags.downloading.store(true);
  if (!failing) wake_ui();
  const bool filled = init_cache(cache);
  flags.downloading.store(false);
  if (filled) {
    qm_log(QM_LOG_INFO, "Cache initialized");
    flags.set_reachable(true);
    wake_ui();
  } else if (run.load()) {
    if (found_no_server(cache, flags) && connected) qm_log(QM_LOG_WARNING, "Lost connection to server");
    if (!failing) {
      qm_log(QM_LOG_WARNING, "Cache initialization failed");
      wake_ui();
    }
  }
  failing = !filled;
  return filled;
}

// One pass on a filled cache. A server that does not answer, its health check or a request of the pass, is
// only flagged: nothing more is asked of it until it answers again. The program's end cuts the pass short.
bool update_pass(DataCache** cache, qm_flags_t& flags, bool connected, const std::atomic<bool>& run) {
  const std::optional<bool> answered = check_server(cache, flags);
  if (!answered || !run.load()) return connected;
  auto lost = [&] {
    if (connected) qm_log(QM_LOG_WARNING, "Lost connection to server");
    return false;
  };
  if (!*answered) return lost();
  if (!connected) qm_log(QM_LOG_INFO, "Connected to server");
  connected = true;
  cache_update_inv(cache);
  if (found_no_server(cache, flags)) return lost();
  if (!run.load()) return true;
  const bool sync_needed = cache_check_sync_needed(cache);
  if (found_no_server(cache, flags)) return lost();
  if (sync_needed && run.load()) {
    qm_log(QM_LOG_DEBUG, "Start incremental sync");
    if (!cache_sync_incremental(cache) && run.load()) qm_log(QM_LOG_WARNING, "Incremental sync failed");
    qm_log(QM_LOG_DEBUG, "End incremental sync");
    if (found_no_server(cache, flags)) return lost();
  }
  return true;
}

}  // namespace

void WakeableClock::wait_ms(uint32_t ms) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
  woken_ = false;
}

void WakeableClock::wake() {
  {
    std::lock_guard lock(mu_);
    woken_ = true;
  }
  cv_.notify_all();
}

WakeableClock& system_update_clock() {
  static WakeableClock clock;
  return clock;
}

void wake_update_thread() {
  system_update_clock().wake();
}

uint32_t snapshot_due_passes(uint32_t sync_interval) {
  return std::max<uint32_t>(1, sync_interval == 0 ? 0 : kSnapshotSeconds / sync_interval);
}

uint32_t pass_wait_ms(uint32_t sync_interval) {
  return std::clamp<uint32_t>(sync_interval, 1, UINT32_MAX / 1000) * 1000;
}

namespace {

// The waits of the not-filled loop that make one pass's wait.
uint32_t waits_per_pass(uint32_t sync_interval) {
  return std::max<uint32_t>(1, pass_wait_ms(sync_interval) / kNotReadyWaitMs);
}

}  // namespace

void thread_srv_update(DataCache*** cache_holder, QMSettings* settings, qm_flags_t* flags,
                       const std::atomic<bool>& run, UpdateClock& clock) {
  bool connected = false;
  bool failing = false;  // the last initial load failed
  uint32_t passes = 0;
  uint32_t signed_out_waits = 0;  // the not-filled loop's waits while signed out: a check every pass's worth
  uint32_t unanswered_waits = 0;  // its waits since a download found no server: the same
  while (run.load()) {
    DataCache** cache = cache_holder != nullptr ? *cache_holder : nullptr;
    if (cache == nullptr) {
      clock.wait_ms(kNotReadyWaitMs);
      continue;
    }
    // The start-up check, here so that the window never waits for it.
    const bool checked_now = !flags->server_checked.load();
    if (checked_now) {
      check_server(cache, *flags);
      wake_ui();
    }
    if (flags->hard_refresh.exchange(false)) failing = false;  // a download asked for: its failure is news
    if (!cache_get_status(cache)) {
      // Nobody signed in and nothing else asks the server (before the first login, or after a hard refresh
      // or a change of server whose download the server refused): it is checked here once a sync
      // interval, at once when the login ended, so that the status bar's answer stays true.
      if (cache_check_login(cache)) {
        signed_out_waits = 0;
      } else if (signed_out_waits++ % waits_per_pass(settings->get_sync_interval()) == 0 && !checked_now) {
        check_server(cache, *flags);
        wake_ui();
      }
      // So it is while a download that found no server waits to be tried again, from a sync interval after
      // that failure on.
      if (!cache_check_login(cache) || !failing || flags->server_reachable.load()) {
        unanswered_waits = 0;
      } else if (++unanswered_waits % waits_per_pass(settings->get_sync_interval()) == 0) {
        check_server(cache, *flags);
        wake_ui();
      }
      connected = fill_pass(cache, *flags, connected, failing, run);
      if (!cache_get_status(cache) && run.load()) clock.wait_ms(kNotReadyWaitMs);
      continue;  // a filled cache has its first pass at once
    }
    signed_out_waits = 0;
    flags->take_snapshot_request();  // a login's request is moot once the cache is filled
    connected = update_pass(cache, *flags, connected, run);
    wake_ui();
    if (!run.load()) break;  // the program's end writes the snapshot itself

    const uint32_t interval = settings->get_sync_interval();
    if (++passes >= snapshot_due_passes(interval)) {
      const std::string path = snapshot_path(cache, settings->get_user_username());
      // A cache emptied meanwhile is not written, which is no failure; anything else the user should see.
      if (!path.empty() && !write_snapshot(cache, path, true) && cache_get_status(cache))
        flags->snapshot_write_failed.store(true);
      passes = 0;
    }
    if (run.load()) clock.wait_ms(pass_wait_ms(interval));
  }
}
