#pragma once
// The program's one cache of the core and what the threads share about it: the connection record built
// from the settings, the server's state as the status bar shows it, the snapshot a login asks for, the
// login and the change of server (run off the UI thread), and the snapshot file. The snapshot file is read
// and written only by the update thread while it runs, and by main after it has ended; a hard refresh
// deletes it at once, on the UI thread (the core never renames a write over it after that).
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "qm/qm_api.h"
#include "settings/settings.hpp"

// What the UI thread, the server-update thread and the background jobs share.
struct qm_flags_t {
  // Whether the last health check was answered.
  std::atomic<bool> server_reachable{false};
  // Whether any health check has ended yet: until then the status bar says the server is being checked.
  std::atomic<bool> server_checked{false};
  // The update thread is reading the snapshot file, or running the cache's initial load.
  std::atomic<bool> reading_snapshot{false};
  std::atomic<bool> downloading{false};
  // A hard refresh was asked for: the update thread's next pass downloads, and reports its failure anew.
  std::atomic<bool> hard_refresh{false};
  // Set by the server-update thread when a snapshot write failed; the UI thread shows it once.
  std::atomic<bool> snapshot_write_failed{false};
  // The program is closing (end_server_work): what fails from then on was ended, and is no news.
  std::atomic<bool> closing{false};

  // Stores one health check's answer.
  void set_reachable(bool answered) {
    server_reachable.store(answered);
    server_checked.store(true);
  }
  // The server as a frame shows it: none until a health check has ended, then the last answer. Whether a
  // check ended is read before the answer (set_reachable stores the answer first), so that a frame never
  // pairs the first check's end with the "not reachable" from before it.
  std::optional<bool> server_state() const {
    if (!server_checked.load()) return std::nullopt;
    return server_reachable.load();
  }

  // A login asks the update thread to read this snapshot file before anything is downloaded; the request
  // is taken once (or dropped, when the login failed or a hard refresh came first).
  void request_snapshot(std::string path);
  std::optional<std::string> take_snapshot_request();

  // Why the program ended the session itself (another server saved in the settings), for the login popup
  // that comes back; taken once.
  void note_sign_out(std::string why);
  std::optional<std::string> take_sign_out_note();

  // Whose data is in view when it is not the settings' server's (a server saved that did not answer is not
  // followed); empty otherwise.
  void set_data_server_note(std::string note);
  std::string data_server_note() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> snapshot_request_;
  std::optional<std::string> sign_out_note_;
  std::string data_server_note_;
};

// The program's flags.
qm_flags_t& app_flags();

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

// Creates the cache for the settings' server (room for 256 projects, BOMs and part types), the core's log
// lines going to the program's log. Null when the core could not create it. The server is checked later, by
// the update thread.
DataCache** start_core(const QMSettings& settings);

// Sets the server typed in the login popup or the settings view (the port only when it is a valid one) in
// the settings; the job that follows writes the file.
void set_server(QMSettings& settings, const std::string& address, uint32_t port, bool https);

// Writes the settings file, then checks the settings' server and, when it answers and is not the server the
// cache already follows, points the cache at it and marks the cache for a full download (a session there
// ends: `flags` keeps why, for the login popup). A server that does not answer is not followed: `flags` then
// keeps whose data stays in view, and the answer goes to the status bar's server state only when nobody is
// signed in elsewhere. Returns whether the server answered. Waits on the disk and the network: a background
// job.
bool follow_server(DataCache** cache, QMSettings& settings, qm_flags_t& flags);

// What the login popup sends.
struct LoginRequest {
  std::string username;
  std::string password;
};

enum class LoginOutcome { SignedIn, ServerUnreachable, Refused };
struct LoginResult {
  LoginOutcome outcome = LoginOutcome::Refused;
  std::string server;  // the server tried, as "address:port"
};

// The login popup's job, after set_server: follow_server, then (when the server answered) the login.
// Before the login is sent, the update thread is asked to read the snapshot of this server and user, so that
// it never starts a download the snapshot would have spared. A successful login stores the user name and
// wakes the update thread. The request's password is wiped before this returns.
LoginResult sign_in(DataCache** cache, QMSettings& settings, qm_flags_t& flags, LoginRequest& request);

// The Syncing window's way out of a first download that keeps failing, on the UI thread: the core forgets
// the session (a download still running for it installs nothing) and a pending snapshot request is
// dropped; the update thread then waits for the next login.
void sign_out(DataCache** cache, qm_flags_t& flags);

// When the window closes, on the UI thread: tells the server-update thread to stop (`run` cleared, its wait
// woken) and ends the core's work with the server (`api_shutdown`), so that a pass, a health check, a login
// or a view's job or a write under way fails at once, changing nothing, and the thread and the jobs end
// promptly.
void end_server_work(std::atomic<bool>& run, qm_flags_t& flags);

// At exit, after end_server_work and once the server-update thread has ended: ends the writes (those not
// started run and fail at once, each logged by the core as not made) and the background jobs (a frame's not
// started are dropped, those that keep what the user saved run, their steps on the network failing at
// once), writes the snapshot when the settings name a cache path, then frees the cache.
void stop_core(DataCache** cache, const QMSettings& settings);

// The snapshot file.
//
// The snapshot file of `user`'s data in the cache: under the server the cache follows, which is the one its
// data came from (a server saved in the settings that did not answer is not followed, and a server
// followed has its data written only once its own download has filled the cache). Empty when the cache
// gives no server, or the path cannot be made.
std::string snapshot_path(DataCache** cache, std::string_view user);
//
// Writes the snapshot to `path`, creating its folders first. With `only_when_ready`, a cache that is not
// filled (waiting for a download after a hard refresh) is not written. False when nothing was written.
bool write_snapshot(DataCache** cache, const std::string& path, bool only_when_ready);
// Reads the snapshot at `path` into the cache; logs the outcome (a read the program's end stopped is no
// failure, nor is a file that does not exist yet: the core logs that once, at info).
bool load_snapshot(DataCache** cache, const std::string& path, const qm_flags_t& flags);

// Ctrl+R, on the UI thread: drops a pending snapshot request, marks the cache for a full download and
// deletes the snapshot file at `snapshot_path` in one step of the core, and wakes the update thread, which
// downloads everything at once. The request is durable from here: whatever ends the program before the
// download installs, the next start finds no snapshot and downloads (no snapshot write or read under way
// brings the data back). The cache's data stays in view until the download has replaced it. Returns 0, or
// the error number of a snapshot file that could not be deleted (logged; the next start reads it again).
int hard_refresh(DataCache** cache, qm_flags_t& flags, const std::string& snapshot_path);
