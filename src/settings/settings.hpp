#pragma once
// The front end's persistent configuration and its TOML file.
//
// One object per run, shared by the UI thread (login popup, settings view), the server-update thread (sync
// interval, cache path) and the background jobs (the login writes the file). Every member function takes the
// object's mutex, never across file input or output, so a getter never waits for a disk; getters return
// copies. Reads and writes of the file take turns.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <toml++/toml.h>

// The views the root view can show; the settings store the number.
enum view_type : uint32_t {
  VIEW_DASHBOARD = 0,
  VIEW_PROJECT = 1,
  VIEW_PART = 2,
  VIEW_INVENTORY = 3,
  VIEW_ORDERS = 4,
  VIEW_DISTRIBUTOR = 5,
  VIEW_USER = 6,
  VIEW_SETTINGS = 7,
};

// The connection values the core's connection record is built from. A port of 0 means "no port".
struct ServerConfig {
  bool https = true;
  std::string address;
  int32_t port = 0;
  const char* version = "v1";
};

// The server address used when the file names none.
inline constexpr const char* QM_DEFAULT_SERVER = "localhost";
inline constexpr uint32_t QM_DEFAULT_PORT = 443;
inline constexpr uint32_t QM_DEFAULT_SYNC_INTERVAL = 60;
// The most MiB one answer of the server may take ([server] max_response_mib): by default room for the
// largest list of a 1,000,000-part catalogue; at most 1 TiB.
inline constexpr uint32_t QM_DEFAULT_MAX_RESPONSE_MIB = 4096;
inline constexpr uint32_t QM_MAX_RESPONSE_MIB_LIMIT = 1u << 20;

class QMSettings {
 public:
  // Every field but the path is empty or zero until read() or set_default().
  explicit QMSettings(std::string path);
  QMSettings(const QMSettings&) = delete;
  QMSettings& operator=(const QMSettings&) = delete;

  // Reads the file; false only when it cannot be parsed (or opened), see file_error(). Missing or unusable
  // keys take their defaults, and the file is then written again with every key.
  bool read();
  bool parse();
  // Why the last read failed ("line 3: ..."); empty after a good read.
  std::string file_error() const;
  // Writes the fields into the file as it stands now: only values that changed are rewritten, in place, so
  // the file's comments and the keys and tables no field holds stay. A file that does not parse is never
  // replaced; a symbolic link stays one (its target is rewritten). The new text goes to a temporary file
  // renamed over the old one. Failure is only logged.
  void write();
  // The fields as a document: exactly [log], [server], [ui] and [user].
  toml::table to_toml() const;
  // The document as last parsed or last written, with the keys of the file that no field holds.
  toml::table document() const;
  // Every field but the path and the token back to its default; writes nothing.
  void set_default();
  void write_default();
  void change_settings_file(std::string path);
  std::string get_settings_path() const;

  std::string get_server_name() const;
  uint32_t get_server_port() const;
  bool get_server_https() const;
  uint32_t get_default_view() const;
  bool get_link_open_browser() const;
  uint32_t get_sync_interval() const;
  uint32_t get_max_response_mib() const;
  uint16_t get_log_level() const;
  uint32_t get_log_output() const;
  std::string get_user_username() const;
  std::string get_user_token() const;

  void set_server_name(std::string name);
  void set_server_name(const char* name);
  // Ports are 1 to 65535; any other value keeps the previous port and logs a warning. 443 turns HTTPS on;
  // any other port leaves the HTTPS flag alone.
  void set_server_port(uint32_t port);
  void set_server_https(bool https);
  void set_default_view(uint32_t view);
  void set_link_open_browser(bool open);
  void set_sync_interval(uint32_t seconds);
  // An unknown level stores info (0x0F00); an unknown output stores console (0x00F0).
  void set_log_level(uint32_t level);
  void set_log_output(uint32_t output);
  void set_user_username(std::string name);
  void set_user_token(std::string token);

  // The connection values as they stand now.
  ServerConfig get_server_cfg() const;
  // $XDG_CACHE_HOME/quillmere/<address>_<port>/<user>/cache.json (else under ~/.cache); empty when the
  // address, the user name or HOME is missing.
  std::string get_cache_path() const;
  // The same for another user of this server.
  std::string get_cache_path_for(std::string_view user) const;

 private:
  struct Defaults {};
  QMSettings(std::string path, Defaults);
  friend QMSettings get_default_settings();

  void set_default_locked();
  toml::table to_toml_locked() const;
  void write_file();  // with io_mu_ held

  std::mutex io_mu_;  // one read or write of the file at a time
  mutable std::mutex mu_;
  toml::table doc_;
  std::string load_error_;
  std::string path_;
  std::string server_name_;
  uint32_t server_port_ = 0;
  bool server_https_ = false;
  uint32_t default_view_ = 0;
  bool link_open_browser_ = false;
  uint32_t sync_interval_ = 0;
  uint32_t max_response_mib_ = QM_DEFAULT_MAX_RESPONSE_MIB;
  uint16_t log_level_ = 0;
  uint32_t log_output_ = 0;
  std::string username_;
  std::string token_;
};

// A new object with an empty path and every default; neither read nor written.
QMSettings get_default_settings();

// The settings of the file "settings.toml" in `folder`, as the program starts with them: a folder that is
// not there is created and a file that is not there written with the defaults; a file that cannot be read
// or parsed gives the defaults (file_error() says why) and is not written over. A folder or file that is
// there but cannot be reached is logged as unreadable, with the reason.
std::unique_ptr<QMSettings> load_settings_in(const std::string& folder);

// The snapshot file of `user`'s data from the server at `address` and `port`:
// $XDG_CACHE_HOME/quillmere/<address>_<port>/<user>/cache.json (else under ~/.cache); empty when the
// address, the user name or HOME is missing.
std::string snapshot_file_path(std::string_view address, uint32_t port, std::string_view user);
