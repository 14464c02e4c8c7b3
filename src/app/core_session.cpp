#include "app/core_session.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/log.hpp"
#include "platform/xdg.hpp"
#include "ui/view_kit.hpp"

namespace {

std::mutex& snapshot_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ConnectionRecord::ConnectionRecord(const ServerConfig& config)
    : address_(config.address), version_(config.version != nullptr ? config.version : "v1") {
  record_.https = config.https;
  record_.base_url = address_.data();
  record_.port = config.port;
  record_.version = version_.data();
}

DataCache** start_core(const QMSettings& settings, qm_flags_t& flags) {
  DataCache** cache = nullptr;
  {
    const ConnectionRecord record(settings);
    cache = new_cache(record.get(), 256, 256, 256);
  }
  cache_set_max_response_bytes(cache, uint64_t{settings.get_max_response_mib()} << 20);
  const vk::ConfigHandle config(cache_get_config(cache));
  flags.server_reachable.store(config && api_check_server(config.get()));
  return cache;
}

bool switch_server(DataCache** cache, QMSettings& settings, const std::string& address, uint32_t port,
                   bool https) {
  settings.set_server_name(address);
  settings.set_server_port(port);
  settings.set_server_https(https);
  settings.write();
  const ConnectionRecord record(settings);
  const int shown_port = static_cast<int>(settings.get_server_port());
  if (!api_check_server(record.get())) {
    qm_log(QM_LOG_DEBUG, "Unable to connect to new server: %s:%d", address.c_str(), shown_port);
    return false;
  }
  qm_log(QM_LOG_DEBUG, "Able to connect to new server: %s:%d", address.c_str(), shown_port);
  cache_update_cfg(cache, record.get());
  cache_mark_clear(cache);
  return true;
}

void stop_core(DataCache** cache, const QMSettings& settings) {
  const std::string path = settings.get_cache_path();
  if (!path.empty()) write_snapshot(cache, path, false);
  free_cache(cache);
}

bool write_snapshot(DataCache** cache, const std::string& path, bool only_when_ready) {
  if (cache == nullptr || path.empty()) return false;
  std::lock_guard lock(snapshot_mutex());
  if (only_when_ready && !cache_get_status(cache)) return false;
  if (auto made = platform::make_parent_dirs(path); !made) {
    qm_log(QM_LOG_ERROR, "Could not create the cache folder: %s", made.error().c_str());
    return false;
  }
  return cache_dump_to_file(cache, path.c_str());
}

void hard_refresh(DataCache** cache, const std::string& path) {
  qm_log(QM_LOG_INFO, "Hard refresh requested");
  std::lock_guard lock(snapshot_mutex());
  if (!path.empty()) {
    const int failure = ::unlink(path.c_str()) == 0 ? 0 : errno;
    if (failure != 0 && failure != ENOENT)
      qm_log(QM_LOG_ERROR, "Could not delete disk cache %s: %s", path.c_str(), std::strerror(failure));
    else
      qm_log(QM_LOG_INFO, "Deleted disk cache: %s", path.c_str());
  }
  cache_clear(cache);
}
