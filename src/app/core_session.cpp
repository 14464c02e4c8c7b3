#include "app/core_session.hpp"

#include <string.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "app/background.hpp"
#include "app/update_thread.hpp"
#include "platform/log.hpp"
#include "platform/xdg.hpp"
#include "ui/view_kit.hpp"
#include "utils.hpp"

namespace {

bool same_server(const ConfigFfi& a, const ConfigFfi& b) {
  return a.https == b.https && a.port == b.port && a.base_url != nullptr && b.base_url != nullptr &&
         std::strcmp(a.base_url, b.base_url) == 0;
}

// "address:port", as the popup and the status bar name a server.
std::string server_text(const ConfigFfi& server) {
  return quote_outside(server.base_url != nullptr ? server.base_url : "") + ":" + std::to_string(server.port);
}

}  // namespace

void qm_flags_t::note_sign_out(std::string why) {
  std::lock_guard lock(mu_);
  sign_out_note_ = std::move(why);
}

std::optional<std::string> qm_flags_t::take_sign_out_note() {
  std::lock_guard lock(mu_);
  return std::exchange(sign_out_note_, std::nullopt);
}

void qm_flags_t::set_data_server_note(std::string note) {
  std::lock_guard lock(mu_);
  data_server_note_ = std::move(note);
}

std::string qm_flags_t::data_server_note() const {
  std::lock_guard lock(mu_);
  return data_server_note_;
}

void qm_flags_t::request_snapshot(std::string path) {
  std::lock_guard lock(mu_);
  snapshot_request_ = std::move(path);
}

std::optional<std::string> qm_flags_t::take_snapshot_request() {
  std::lock_guard lock(mu_);
  return std::exchange(snapshot_request_, std::nullopt);
}

qm_flags_t& app_flags() {
  static qm_flags_t flags;
  return flags;
}

ConnectionRecord::ConnectionRecord(const ServerConfig& config)
    : address_(config.address), version_(config.version != nullptr ? config.version : "v1") {
  record_.https = config.https;
  record_.base_url = address_.data();
  record_.port = config.port;
  record_.version = version_.data();
}

DataCache** start_core(const QMSettings& settings) {
  cache_set_log_callback(log_core_line);  // before the cache is made: its own lines come through the log too
  const ConnectionRecord record(settings);
  DataCache** cache = new_cache(record.get(), 256, 256, 256);
  cache_set_max_response_bytes(cache, uint64_t{settings.get_max_response_mib()} << 20);
  return cache;
}

void set_server(QMSettings& settings, const std::string& address, uint32_t port, bool https) {
  settings.set_server_name(address);
  settings.set_server_port(port);
  settings.set_server_https(https);
}

bool follow_server(DataCache** cache, QMSettings& settings, qm_flags_t& flags) {
  settings.write();  // also when the server does not answer: it is what the user chose
  const ConnectionRecord record(settings);
  const ConfigFfi& server = *record.get();
  const bool answered = api_check_server(&server);
  const vk::ConfigHandle current(cache_get_config(cache));
  const bool same = current && same_server(*current.get(), server);
  // The status bar tells of the server whose data is in view: a server saved while signed in elsewhere
  // that does not answer leaves it as it was.
  if (answered || same || !cache_check_login(cache)) flags.set_reachable(answered);
  if (!answered) {
    qm_log(QM_LOG_DEBUG, "Unable to connect to new server: %s:%d", server.base_url, server.port);
    // The cache stays with its server, and the data in view is that server's: the status bar says so.
    flags.set_data_server_note(same || !current ? std::string()
                                                : "Showing the data of " + server_text(*current.get()) +
                                                      ": " + server_text(server) +
                                                      ", saved in the settings, did not answer (it is "
                                                      "used from the next start)");
    return false;
  }
  qm_log(QM_LOG_DEBUG, "Able to connect to new server: %s:%d", server.base_url, server.port);
  flags.set_data_server_note({});
  if (!same) {
    // The change of server ends the session (the core logs it): the login popup that comes back says why.
    if (cache_check_login(cache))
      flags.note_sign_out("Signed out: the server was changed in the settings to " + server_text(server));
    cache_update_cfg(cache, &server);
    cache_mark_clear(cache);
    wake_update_thread();
  }
  return true;
}

LoginResult sign_in(DataCache** cache, QMSettings& settings, qm_flags_t& flags, LoginRequest& request) {
  LoginResult result;
  result.server =
      quote_outside(settings.get_server_name()) + ":" + std::to_string(settings.get_server_port());
  if (!follow_server(cache, settings, flags)) {
    result.outcome = LoginOutcome::ServerUnreachable;
  } else {
    // Asked before the login can be seen, so that the update thread, finding the cache logged in, reads this
    // file first and downloads only when it cannot be used.
    const std::string snapshot = snapshot_path(cache, request.username);
    if (!snapshot.empty()) flags.request_snapshot(snapshot);
    if (cache_login(cache, request.username.c_str(), request.password.c_str())) {
      settings.set_user_username(request.username);
      settings.write();
      result.outcome = LoginOutcome::SignedIn;
      wake_update_thread();
    } else {
      flags.take_snapshot_request();
      if (!flags.closing.load())
        qm_log(QM_LOG_WARNING, "Was not able to login to server connection. Check your credentials");
      result.outcome = LoginOutcome::Refused;
    }
  }
  explicit_bzero(request.password.data(), request.password.size());
  return result;
}

void sign_out(DataCache** cache, qm_flags_t& flags) {
  flags.take_snapshot_request();  // the core logs the sign-out
  cache_logout(cache);
}

void end_server_work(std::atomic<bool>& run, qm_flags_t& flags) {
  flags.closing.store(true);
  run.store(false);
  wake_update_thread();
  api_shutdown();
}

void stop_core(DataCache** cache, const QMSettings& settings) {
  // A job under way ends before the cache goes; a count not started would hold the way out for nothing. A
  // write not started fails at once (the core's work with the server has ended) and is logged as not made,
  // whether or not the write before it ended before this.
  writes().end();
  background().end();
  const std::string path = snapshot_path(cache, settings.get_user_username());
  if (!path.empty()) write_snapshot(cache, path, false);
  free_cache(cache);
}

std::string snapshot_path(DataCache** cache, std::string_view user) {
  if (user.empty()) return {};  // nobody has signed in yet
  const vk::ConfigHandle config(cache_get_config(cache));
  if (!config || config.get()->base_url == nullptr) return {};
  return snapshot_file_path(config.get()->base_url, static_cast<uint32_t>(config.get()->port), user);
}

bool write_snapshot(DataCache** cache, const std::string& path, bool only_when_ready) {
  if (cache == nullptr || path.empty()) return false;
  if (only_when_ready && !cache_get_status(cache)) return false;
  if (auto made = platform::make_parent_dirs(path); !made) {
    qm_log(QM_LOG_ERROR, "Could not create the cache folder: %s", made.error().c_str());
    return false;
  }
  return cache_dump_to_file(cache, path.c_str());
}

bool load_snapshot(DataCache** cache, const std::string& path, const qm_flags_t& flags) {
  const bool loaded = cache_load_from_file(cache, path.c_str());
  if (loaded) {
    qm_log(QM_LOG_INFO, "Loaded local cache from %s", quote_outside(path).c_str());
  } else if (!flags.closing.load()) {
    // None yet (a first start) is no failure: the core has said so.
    std::error_code error;
    const bool none = !std::filesystem::exists(path, error) && !error;
    if (!none) qm_log(QM_LOG_WARNING, "Failed to load local cache from %s", quote_outside(path).c_str());
  }
  return loaded;
}

int hard_refresh(DataCache** cache, qm_flags_t& flags, const std::string& snapshot_path) {
  qm_log(QM_LOG_INFO, "Hard refresh requested");
  flags.take_snapshot_request();
  // The mark and the file's deletion in one step of the core: no snapshot write or read under way brings
  // the data back.
  bool deleted = false;
  const int32_t failed = cache_hard_refresh_deleting(cache, snapshot_path.c_str(), &deleted);
  if (!snapshot_path.empty()) {
    const std::string shown = quote_outside(snapshot_path);
    if (deleted)
      qm_log(QM_LOG_INFO, "Deleted disk cache: %s", shown.c_str());
    else if (failed == 0)
      qm_log(QM_LOG_INFO, "No disk cache to delete: %s", shown.c_str());
    else if (failed > 0)
      qm_log(QM_LOG_ERROR, "Could not delete disk cache %s: %s", shown.c_str(), std::strerror(failed));
  }
  flags.hard_refresh.store(true);
  wake_update_thread();
  return failed > 0 ? failed : 0;
}
