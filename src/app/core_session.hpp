#pragma once
// The program's one cache of the core and what the two threads share about it: the connection record built
// from the settings, the server-reachable flag, and the snapshot file, which only one thread at a time may
// write or delete.
#include <atomic>
#include <string>

#include "qm/qm_api.h"
#include "settings/settings.hpp"

// Flags the UI thread and the server-update thread share. The first is the server-reachable flag: whether
// the last health check was answered.
struct qm_flags_t {
  std::atomic<bool> server_reachable{false};
  // Set by the server-update thread when a snapshot write failed; the UI thread shows it once.
  std::atomic<bool> snapshot_write_failed{false};
};

// The connection record the core takes (`ConfigFfi`), built from the settings; its strings live as long as
// the object. The core copies what it keeps.
class ConnectionRecord {
 public:
  explicit ConnectionRecord(const ServerConfig& config);
  explicit ConnectionRecord(const QMSettings& settings) : ConnectionRecord(settings.get_server_cfg()) {}
  ConnectionRecord(const ConnectionRecord&) = delete;
  ConnectionRecord& operator=(const ConnectionRecord&) = delete;

  const ConfigFfi* get() const { return &record_; }

 private:
  std::string address_;
  std::string version_;
  ConfigFfi record_{};
};

// Creates the cache for the settings' server (room for 256 projects, BOMs and part types) and stores in
// `flags` whether that server answers its health check. Null when the core could not create it.
DataCache** start_core(const QMSettings& settings, qm_flags_t& flags);

// Stores the server typed in the login popup or the settings view (the port only when it is a valid one),
// writes the settings file, and when that server answers its health check points the cache at it and marks
// the cache for a full download. Returns whether the server answered.
bool switch_server(DataCache** cache, QMSettings& settings, const std::string& address, uint32_t port,
                   bool https);

// At exit, once the server-update thread has ended: writes the snapshot when the settings name a cache path,
// then frees the cache.
void stop_core(DataCache** cache, const QMSettings& settings);

// Snapshot file operations, one at a time across both threads.
//
// Writes the snapshot to `path`, creating its folders first. With `only_when_ready`, a cache that is not
// filled (emptied by a hard refresh a moment ago) is not written. False when nothing was written.
bool write_snapshot(DataCache** cache, const std::string& path, bool only_when_ready);
// Deletes the snapshot file at `path` (when there is one) and empties the cache, so everything is downloaded
// again.
void hard_refresh(DataCache** cache, const std::string& path);
