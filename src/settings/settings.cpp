/*
 * Keeps the program's settings in memory and in step with a TOML file. parse() reads the text,
 * turns it into a document and fills the fields from it, falling back to defaults; setters change
 * only the fields, and write_file() merges them into whatever the file holds at that moment.
 * io_mu_ covers a whole read or write and mu_ covers the fields; where both are needed, io_mu_ is
 * taken first. Functions ending in _locked leave the locking of mu_ to their caller.
 * load_settings_in ties this together at start: make the folder, write a missing file, read it, or
 * fall back to defaults.
 */
#include "settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include <tl/expected.hpp>

#include "platform/log.hpp"
#include "platform/xdg.hpp"
#include "settings/toml_text.hpp"
#include "utils.hpp"

namespace {

bool valid_port(uint64_t port) {
  return port >= 1 && port <= 65535;
}

// The value at [table] key, or null when the table is absent or not a table, or the key is absent.
const toml::node* node_at(const toml::table& doc, const char* table, const char* key) {
  const toml::node* t = doc.get(table);
  if (t == nullptr || !t->is_table()) return nullptr;
  return t->as_table()->get(key);
}

// A number in [0, max]: an integer, a floating-point number with an integral value, or a boolean (0 or 1).
std::optional<uint64_t> unsigned_at(const toml::table& doc, const char* table, const char* key,
                                    uint64_t max) {
  const toml::node* n = node_at(doc, table, key);
  if (n == nullptr) return std::nullopt;
  if (const auto* i = n->as_integer()) {
    const int64_t v = i->get();
    if (v < 0 || static_cast<uint64_t>(v) > max) return std::nullopt;
    return static_cast<uint64_t>(v);
  }
  if (const auto* f = n->as_floating_point()) {
    const double d = f->get();
    // The range test is written as a negation so that NaN, which fails every comparison, is
    // refused before the cast. 443.0 passes as 443, while 443.5 differs from its floor and is
    // refused.
    if (!(d >= 0.0 && d <= static_cast<double>(max)) || d != std::floor(d)) return std::nullopt;
    return static_cast<uint64_t>(d);
  }
  if (const auto* b = n->as_boolean()) return b->get() ? 1 : 0;
  return std::nullopt;
}

// A boolean, or an integer (non-zero is true).
std::optional<bool> flag_at(const toml::table& doc, const char* table, const char* key) {
  const toml::node* n = node_at(doc, table, key);
  if (n == nullptr) return std::nullopt;
  if (const auto* b = n->as_boolean()) return b->get();
  if (const auto* i = n->as_integer()) return i->get() != 0;
  return std::nullopt;
}

std::optional<std::string> text_at(const toml::table& doc, const char* table, const char* key) {
  const toml::node* n = node_at(doc, table, key);
  if (n == nullptr) return std::nullopt;
  if (const auto* s = n->as_string()) return s->get();
  return std::nullopt;
}

// Settings files are a few hundred bytes; anything this large is not one.
constexpr off_t kMaxSettingsBytes = 1 << 20;

// The text of the settings file at `path`: none when there is no file, an error message when it is not a
// regular file of a sensible size or cannot be read. Never waits on a FIFO or a device.
tl::expected<std::optional<std::string>, std::string> read_settings_file(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
  // terminal opened by mistake from becoming the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is a result of its own, not an error: write_file then creates it, whereas an
    // error makes it give up.
    if (errno == ENOENT) return std::optional<std::string>();
    return tl::make_unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  std::string error;
  std::string text;
  // The checks use the open descriptor rather than the path, so they hold for the very file that
  // is read below, even if the path is replaced in between.
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else if (st.st_size > kMaxSettingsBytes) {
    error = "larger than 1 MiB";
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0) error = std::strerror(errno);
        break;
      }
    }
    text.resize(done);  // a file that shrank meanwhile
  }
  ::close(fd);
  if (!error.empty()) return tl::make_unexpected(error);
  return std::optional<std::string>(std::move(text));
}

// The file a write to `path` replaces: `path` itself, or the file at the end of its chain of symbolic links,
// so that a linked settings file stays a link.
std::string link_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n <= 0) return p;
    target.resize(static_cast<size_t>(n));
    // A relative link counts from the folder of the link itself: "/a/b/settings.toml" pointing to
    // "../x.toml" gives "/a/b/../x.toml". With no slash in p, rfind gives npos, npos + 1 wraps to
    // 0, and the target stands unprefixed.
    if (target[0] != '/') target = p.substr(0, p.rfind('/') + 1) + target;
    p = std::move(target);
  }
  // Links that form a circle end up here after 40 steps. The path returned is still a link, and
  // opening it fails in read_settings_file, so write_file stops before replacing anything.
  return p;
}

// Writes `text` to a new file beside `path` and renames it over `path`, so that a failed write never leaves a
// cut-off settings file behind. A file that is replaced keeps its permissions. The error's text on failure.
tl::expected<void, std::string> replace_file(const std::string& path, const std::string& text) {
  std::string tmp = path + ".XXXXXX";
  // The temporary file has to be in the same folder as the target, because rename cannot move a
  // file between file systems. mkstemp fills in the X characters and creates the file with mode
  // 0600, which a brand-new settings file keeps.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return tl::make_unexpected(std::string(std::strerror(errno)));
  int error = 0;
  auto check = [&](bool ok) {
    // Only the first failure is kept, so the later close cannot hide the reason of a failed write.
    // EIO stands in when a call fails without setting errno, such as a write that returns 0; errno
    // is cleared before each write for that purpose.
    if (!ok && error == 0) error = errno != 0 ? errno : EIO;
    return error == 0;
  };
  struct stat old {};
  // The mode is copied before any text is written, so the file has its final permissions by the
  // time it takes the old name. When there is no old file, stat fails and this is skipped without
  // an error.
  if (::stat(path.c_str(), &old) == 0) check(::fchmod(fd, old.st_mode & 07777) == 0);
  for (size_t done = 0; error == 0 && done < text.size();) {
    errno = 0;
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (!(n < 0 && errno == EINTR))
      check(false);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // a file whose contents were not stored yet.
  if (error == 0) check(::fsync(fd) == 0);
  // The descriptor is closed even after an earlier failure. Its result counts as well, since some
  // file systems report a failed write only at close.
  check(::close(fd) == 0);
  if (error == 0) check(::rename(tmp.c_str(), path.c_str()) == 0);
  if (error == 0) return {};
  ::unlink(tmp.c_str());
  return tl::make_unexpected(std::string(std::strerror(error)));
}

std::string print_document(const toml::table& doc) {
  std::ostringstream text;
  text << doc << '\n';
  return text.str();
}

}  // namespace

QMSettings::QMSettings(std::string path) : path_(std::move(path)) {}

QMSettings::QMSettings(std::string path, Defaults) : path_(std::move(path)) {
  set_default_locked();
}

// The object holds mutexes and cannot be copied or moved, so it has to be built directly in the
// return statement, where the language constructs it in the caller's place. A named local variable
// would not compile.
QMSettings get_default_settings() {
  return QMSettings(std::string(), QMSettings::Defaults{});
}

bool QMSettings::read() {
  return parse();
}

bool QMSettings::parse() {
  // Held to the end, including the write-back of missing keys, so no other write through this
  // object comes between reading the file and completing it. mu_ is taken only once the text has
  // been read and parsed.
  std::lock_guard io(io_mu_);
  const std::string path = get_settings_path();
  auto text = read_settings_file(path);
  toml::table doc;
  std::string error;
  bool read = false;  // the file's text was read (what failed, if anything, was the parse)
  if (text && *text) {
    read = true;
    try {
      doc = toml::parse(**text, path);
    } catch (const toml::parse_error& e) {
      const toml::source_position at = e.source().begin;
      // The description may quote the file's text.
      error = "line " + std::to_string(at.line) + ": " + quote_outside(e.description());
    }
  } else {
    error = text ? std::string("no such file") : text.error();
  }
  std::unique_lock lock(mu_);
  // Set on success as well, which clears the message of an earlier failure. On failure the
  // function returns before touching doc_ or the fields, so a failed reload leaves the previous
  // settings in force.
  load_error_ = error;
  if (!error.empty()) {
    qm_log(QM_LOG_ERROR,
           read ? "Could not parse settings file %s: %s" : "Could not read settings file %s: %s",
           quote_outside(path).c_str(), error.c_str());
    return false;
  }
  doc_ = std::move(doc);
  qm_log(QM_LOG_INFO, "Parsing settings file %s", quote_outside(path_).c_str());

  bool missing = false;
  if (auto v = text_at(doc_, "server", "address")) {
    server_name_ = *v;
    qm_log(QM_LOG_DEBUG, "Server address found: %s", server_name_.c_str());
  } else {
    server_name_ = QM_DEFAULT_SERVER;
    qm_log(QM_LOG_WARNING, "Server address missing, using default");
    missing = true;
  }

  if (auto v = unsigned_at(doc_, "server", "port", UINT32_MAX)) {
    if (valid_port(*v)) {
      server_port_ = static_cast<uint32_t>(*v);
      qm_log(QM_LOG_DEBUG, "Server port found: %u", server_port_);
    } else {
      // A port such as 70000 fits in 32 bits and gets here: 8080 from an earlier read stays, while
      // the 0 of a new object becomes 443. A port of 5000000000 exceeds UINT32_MAX, so unsigned_at
      // returns nothing and the outer else sets 443 whatever was there before.
      if (!valid_port(server_port_)) server_port_ = QM_DEFAULT_PORT;
      qm_log(QM_LOG_WARNING, "Server port %llu out of range (1-65535), keeping %u",
             static_cast<unsigned long long>(*v), server_port_);
      missing = true;
    }
  } else {
    server_port_ = QM_DEFAULT_PORT;
    qm_log(QM_LOG_WARNING, "Server port missing, using default");
    missing = true;
  }

  if (auto v = flag_at(doc_, "server", "https")) {
    server_https_ = *v;
    qm_log(QM_LOG_DEBUG, "Server HTTP setting found: %d", server_https_ ? 1 : 0);
  } else {
    server_https_ = true;
    qm_log(QM_LOG_WARNING, "Server HTTPS missing, using default");
    missing = true;
  }

  // Optional: a file without it keeps working on the default and is not rewritten for it.
  max_response_mib_ = QM_DEFAULT_MAX_RESPONSE_MIB;
  if (node_at(doc_, "server", "max_response_mib") != nullptr) {
    auto v = unsigned_at(doc_, "server", "max_response_mib", QM_MAX_RESPONSE_MIB_LIMIT);
    // unsigned_at already refuses anything above 1048576, so only 0 is left to exclude here. Both
    // 0 and 2000000 therefore give 4096 with a warning, and neither sets missing, so this key
    // alone does not cause a rewrite.
    if (v && *v >= 1)
      max_response_mib_ = static_cast<uint32_t>(*v);
    else
      qm_log(QM_LOG_WARNING, "Server max_response_mib not in 1-%u, using %u", QM_MAX_RESPONSE_MIB_LIMIT,
             QM_DEFAULT_MAX_RESPONSE_MIB);
  }

  if (auto v = unsigned_at(doc_, "ui", "default_view", UINT32_MAX)) {
    default_view_ = static_cast<uint32_t>(*v);
    qm_log(QM_LOG_DEBUG, "UI default view: %u", default_view_);
  } else {
    default_view_ = VIEW_PROJECT;
    qm_log(QM_LOG_WARNING, "UI default view missing, using default");
    missing = true;
  }

  if (auto v = flag_at(doc_, "ui", "link_open_browser")) {
    link_open_browser_ = *v;
  } else {
    link_open_browser_ = true;
    missing = true;
  }

  if (auto v = unsigned_at(doc_, "ui", "sync_interval", UINT32_MAX)) {
    sync_interval_ = static_cast<uint32_t>(*v);
  } else {
    sync_interval_ = QM_DEFAULT_SYNC_INTERVAL;
    missing = true;
  }

  if (auto v = unsigned_at(doc_, "log", "level", UINT16_MAX)) {
    log_level_ = static_cast<uint16_t>(*v);
    qm_log(QM_LOG_DEBUG, "Log level: %u", log_level_);
  } else {
    log_level_ = QM_LOG_INFO;
    qm_log(QM_LOG_WARNING, "Log level missing, using default");
    missing = true;
  }

  if (auto v = unsigned_at(doc_, "log", "output", UINT32_MAX)) {
    log_output_ = static_cast<uint32_t>(*v);
    qm_log(QM_LOG_DEBUG, "Log output: %u", log_output_);
  } else {
    log_output_ = QM_LOG_CONSOLE;
    qm_log(QM_LOG_WARNING, "Log output missing, using default");
    missing = true;
  }

  if (auto v = text_at(doc_, "user", "username")) {
    username_ = *v;
    qm_log(QM_LOG_DEBUG, "Saved username: %s", username_.c_str());
  } else {
    username_.clear();
    qm_log(QM_LOG_DEBUG, "No saved username");
    missing = true;
  }

  if (missing) {
    qm_log(QM_LOG_INFO, "Writing missing default values to settings file");
    // write_file takes mu_ itself, and a std::mutex locked twice by one thread deadlocks, so it is
    // released first. io_mu_ is still held, which is why write_file is called here and not
    // write(), which would lock io_mu_ again.
    lock.unlock();
    write_file();
  }
  return true;
}

// Integers are widened to int64_t, the integer type of TOML documents. token_ is not among the
// values, so write_file does not add it to the file. A new field must be added here to be saved,
// and in parse() to be loaded.
toml::table QMSettings::to_toml_locked() const {
  toml::table t;
  t.insert("server", toml::table{{"address", server_name_},
                                 {"port", static_cast<int64_t>(server_port_)},
                                 {"https", server_https_},
                                 {"max_response_mib", static_cast<int64_t>(max_response_mib_)}});
  t.insert("ui", toml::table{{"default_view", static_cast<int64_t>(default_view_)},
                             {"link_open_browser", link_open_browser_},
                             {"sync_interval", static_cast<int64_t>(sync_interval_)}});
  t.insert("log", toml::table{{"level", static_cast<int64_t>(log_level_)},
                              {"output", static_cast<int64_t>(log_output_)}});
  t.insert("user", toml::table{{"username", username_}});
  return t;
}

toml::table QMSettings::to_toml() const {
  std::lock_guard lock(mu_);
  return to_toml_locked();
}

toml::table QMSettings::document() const {
  std::lock_guard lock(mu_);
  return doc_;
}

void QMSettings::write() {
  std::lock_guard io(io_mu_);
  write_file();
}

void QMSettings::write_file() {
  toml::table fields;
  std::string path;
  {
    // Fields and path are copied under one lock, so they belong together even if
    // change_settings_file runs meanwhile; the lock ends before the slow file work.
    std::lock_guard lock(mu_);
    fields = to_toml_locked();
    path = path_;
  }
  const std::string target = link_target(path);
  auto current = read_settings_file(target);
  if (!current) {
    qm_log(QM_LOG_ERROR, "Failed to open settings file for writing: %s (%s)", quote_outside(path).c_str(),
           current.error().c_str());
    return;
  }
  std::string text;
  // For a missing or empty file the fields alone form the document, and text stays empty so that
  // it is printed in full further down.
  toml::table doc = fields;
  if (*current && !(*current)->empty()) {
    // The file as it is now: its comments and the keys no field holds stay, only changed values move. A file
    // that does not parse is the user's to mend; it is never replaced.
    toml::table on_disk;
    try {
      on_disk = toml::parse(**current, target);
    } catch (const toml::parse_error& e) {
      qm_log(QM_LOG_ERROR, "Settings file %s does not parse (%s): left as it is, changes not saved",
             quote_outside(path).c_str(), quote_outside(e.description()).c_str());
      return;
    }
    doc = std::move(on_disk);
    // The merge goes key by key, so keys unknown to this class survive in doc. If the file has a
    // plain value where a table is needed, such as server = 1, an empty table replaces it first,
    // because as_table() would give null for it.
    for (const auto& [table, keys] : fields) {
      if (!doc[table].is_table()) doc.insert_or_assign(table, toml::table{});
      for (const auto& [key, value] : *keys.as_table()) doc[table].as_table()->insert_or_assign(key, value);
    }
    // When no edited text comes back, the empty string makes the next step print doc instead. That
    // keeps the unknown keys but loses the comments, which a parsed document does not carry.
    text = set_toml_values(**current, fields).value_or(std::string());
  }
  if (text.empty()) text = print_document(doc);
  if (auto written = replace_file(target, text); !written) {
    qm_log(QM_LOG_ERROR, "Failed to open settings file for writing: %s (%s)", quote_outside(path).c_str(),
           written.error().c_str());
    return;
  }
  qm_log(QM_LOG_DEBUG, "Settings saved to %s", path.c_str());
  // doc_ changes only after the file was replaced, so document() does not show values from a write
  // that failed.
  std::lock_guard lock(mu_);
  doc_ = std::move(doc);
}

// doc_ and load_error_ are left alone too, so after a failed read file_error() still gives the
// reason although the defaults are in use.
void QMSettings::set_default_locked() {
  server_name_ = QM_DEFAULT_SERVER;
  server_port_ = QM_DEFAULT_PORT;
  server_https_ = true;
  default_view_ = VIEW_PROJECT;
  link_open_browser_ = true;
  sync_interval_ = QM_DEFAULT_SYNC_INTERVAL;
  max_response_mib_ = QM_DEFAULT_MAX_RESPONSE_MIB;
  log_level_ = QM_LOG_INFO;
  log_output_ = QM_LOG_CONSOLE;
  username_.clear();
}

void QMSettings::set_default() {
  std::lock_guard lock(mu_);
  set_default_locked();
}

void QMSettings::write_default() {
  set_default();
  write();
}

// Only the path changes here: the fields stay as they are until read() is called, and a write()
// before that puts the current values into the new file.
void QMSettings::change_settings_file(std::string path) {
  std::lock_guard lock(mu_);
  path_ = std::move(path);
}

std::string QMSettings::file_error() const {
  std::lock_guard lock(mu_);
  return load_error_;
}

std::string QMSettings::get_settings_path() const {
  std::lock_guard lock(mu_);
  return path_;
}

// The returned copy is made before the lock_guard is destroyed, so a string cannot change while it
// is being copied. Two getters called in a row are two separate locks; get_server_cfg() takes
// address, port and HTTPS flag together.
#define QM_GETTER(type, name, field) \
  type QMSettings::name() const {    \
    std::lock_guard lock(mu_);       \
    return field;                    \
  }
QM_GETTER(std::string, get_server_name, server_name_)
QM_GETTER(uint32_t, get_server_port, server_port_)
QM_GETTER(bool, get_server_https, server_https_)
QM_GETTER(uint32_t, get_default_view, default_view_)
QM_GETTER(bool, get_link_open_browser, link_open_browser_)
QM_GETTER(uint32_t, get_sync_interval, sync_interval_)
QM_GETTER(uint32_t, get_max_response_mib, max_response_mib_)
QM_GETTER(uint16_t, get_log_level, log_level_)
QM_GETTER(uint32_t, get_log_output, log_output_)
QM_GETTER(std::string, get_user_username, username_)
QM_GETTER(std::string, get_user_token, token_)
#undef QM_GETTER

void QMSettings::set_server_name(std::string name) {
  std::lock_guard lock(mu_);
  server_name_ = std::move(name);
}

// A null pointer is stored as an empty name, since building a std::string from null is undefined.
// get_cache_path() then gives an empty path.
void QMSettings::set_server_name(const char* name) {
  set_server_name(std::string(name ? name : ""));
}

// The order of calls matters: set_server_https(false) followed by set_server_port(443) ends with
// HTTPS on, while the reverse order leaves it off.
void QMSettings::set_server_port(uint32_t port) {
  std::lock_guard lock(mu_);
  if (!valid_port(port)) {
    qm_log(QM_LOG_WARNING, "Server port %u out of range (1-65535), keeping %u", port, server_port_);
    return;
  }
  server_port_ = port;
  if (port == 443) server_https_ = true;
}

void QMSettings::set_server_https(bool https) {
  std::lock_guard lock(mu_);
  server_https_ = https;
}

void QMSettings::set_default_view(uint32_t view) {
  std::lock_guard lock(mu_);
  default_view_ = view;
}

void QMSettings::set_link_open_browser(bool open) {
  std::lock_guard lock(mu_);
  link_open_browser_ = open;
}

void QMSettings::set_sync_interval(uint32_t seconds) {
  std::lock_guard lock(mu_);
  sync_interval_ = seconds;
}

void QMSettings::set_log_level(uint32_t level) {
  std::lock_guard lock(mu_);
  // An unknown level is replaced rather than refused, so the previous level is lost as well.
  log_level_ = is_log_level(level) ? static_cast<uint16_t>(level) : QM_LOG_INFO;
}

void QMSettings::set_log_output(uint32_t output) {
  std::lock_guard lock(mu_);
  log_output_ = is_log_output(output) ? output : QM_LOG_CONSOLE;
}

void QMSettings::set_user_username(std::string name) {
  std::lock_guard lock(mu_);
  username_ = std::move(name);
}

void QMSettings::set_user_token(std::string token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

ServerConfig QMSettings::get_server_cfg() const {
  std::lock_guard lock(mu_);
  ServerConfig cfg;
  cfg.https = server_https_;
  cfg.address = server_name_;
  cfg.port = static_cast<int32_t>(server_port_);
  return cfg;
}

// The user name is fetched first, and its lock is released before get_cache_path_for takes the
// same mutex.
std::string QMSettings::get_cache_path() const {
  return get_cache_path_for(get_user_username());
}

std::string QMSettings::get_cache_path_for(std::string_view user) const {
  std::string address;
  uint32_t port = 0;
  {
    // The lock covers only the two copies; the environment lookup and the joining of the path
    // happen after it is released.
    std::lock_guard lock(mu_);
    address = server_name_;
    port = server_port_;
  }
  return snapshot_file_path(address, port, user);
}

std::string snapshot_file_path(std::string_view address, uint32_t port, std::string_view user) {
  const char* home = std::getenv("HOME");
  // HOME is required even when XDG_CACHE_HOME holds an absolute path that would do without it, so
  // without HOME there is no snapshot path at all.
  if (home == nullptr || *home == '\0') return {};
  auto cache_home = platform::xdg_base_dir("XDG_CACHE_HOME", ".cache");
  if (!cache_home) return {};
  return platform::cache_file_path(*cache_home, address, port, user);
}

// Failures on the way are logged but do not stop the start: if the folder cannot be made, writing
// the file fails, the read then fails too, and the caller still gets an object with defaults. The
// result is never null.
std::unique_ptr<QMSettings> load_settings_in(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      qm_log(QM_LOG_WARNING, "Settings path does not exist, creatin: %s", quote_outside(folder).c_str());
      if (auto made = platform::make_private_dirs(folder); !made)
        qm_log(QM_LOG_ERROR, "Could not create the settings folder: %s", made.error().c_str());
    } else {
      const char* why = std::strerror(errno);  // before the quoting allocates
      qm_log(QM_LOG_ERROR, "Settings folder %s cannot be read: %s", quote_outside(folder).c_str(), why);
    }
  }
  const std::string file = platform::path_join(folder, "settings.toml");
  auto settings = std::make_unique<QMSettings>(file);
  // stat follows links, so a link to a file that does not exist also gives ENOENT, and
  // write_default then creates the link's target, provided its folder exists.
  if (::stat(file.c_str(), &st) != 0) {
    // Only a file that is not there is written; one that cannot be reached is the user's to mend.
    if (errno == ENOENT) {
      qm_log(QM_LOG_WARNING, "Settings file does not exist, writing file: %s", quote_outside(file).c_str());
      settings->write_default();
    } else {
      const char* why = std::strerror(errno);  // before the quoting allocates
      qm_log(QM_LOG_ERROR, "Settings file %s cannot be read: %s", quote_outside(file).c_str(), why);
    }
  }
  // The file is read back even when it was just written, so the fields and doc_ come from the file
  // on every start. After a failed read the new object's fields are still mostly empty or zero,
  // hence the defaults.
  if (!settings->read()) {
    qm_log(QM_LOG_ERROR, "Could not read settings, using default");
    settings->set_default();
  }
  return settings;
}
