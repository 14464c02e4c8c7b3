/*
 * Checks how QMSettings reads, mends and writes its TOML file, how start-up loading reports
 * trouble, and how the setters guard their values. The file tests put a text into a temporary
 * folder, let a QMSettings read it, then compare the getters, the captured log lines and the exact
 * text left on disk. Two rules run through them: a read may itself write the file when a required
 * value is missing or unusable, and after a failed read the same object refuses to write until a
 * read succeeds. The later tests work on default settings in memory, ending with one that reads
 * and writes from two threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/log.hpp"
#include "settings/settings.hpp"
#include "test_support.hpp"

namespace {

// Every key present and usable: reading it logs no warning and writes nothing.
const char* const kComplete = R"([server]
address = "inv.example"
port = 8443
https = false
[ui]
default_view = 2
link_open_browser = false
sync_interval = 30
[log]
level = 61440
output = 240
[user]
username = "ann"
)";

// kComplete with the line that starts with `key =` replaced by `line` (or removed when `line` is empty).
std::string WithLine(const std::string& key, const std::string& line) {
  // A key that is not found gives kComplete back unchanged, so a misspelt key makes a case test
  // the complete file without saying so.
  std::istringstream in(kComplete);
  std::string out, l;
  while (std::getline(in, l)) {
    // Finding the prefix at position 0 means the line starts with it: "port" matches "port = 8443"
    // and nothing else in kComplete. The new line takes the old one's place, so it stays in the
    // same table.
    if (l.rfind(key + " =", 0) == 0) {
      if (!line.empty()) out += line + "\n";
    } else {
      out += l + "\n";
    }
  }
  return out;
}

// googletest builds a new fixture for each test, so tests share neither the folder nor the
// captured log. Cases looped over inside one test do share both, which is why those loops rewrite
// the file and clear the log.
class SettingsFile : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "settings.toml"; }
  TempDir dir_;
  LogCapture log_;
};

// One file text and what a single read() of it must give.
struct ReadCase {
  const char* name;
  std::string file;
  uint32_t port;
  bool https;
  int warnings;         // how many warning lines
  const char* warning;  // one of them, or null
  // Whether read() itself changed the file, judged by comparing its whole text before and after.
  bool rewritten;
};

TEST_F(SettingsFile, AcceptanceOfReadValues) {
  // The rows falling back to port 443 still expect https false: the default port taken at a read
  // does not switch https on, as set_server_port(443) does. A missing sync interval or user name
  // causes a rewrite but no warning. The last row puts a plain number where the server table
  // belongs and keeps the text from "[ui]" on, so all the server's values fall back to their
  // defaults.
  const ReadCase cases[] = {
      {"complete", kComplete, 8443, false, 0, nullptr, false},
      {"port as float with integral value", WithLine("port", "port = 8080.0"), 8080, false, 0, nullptr,
       false},
      {"negative port", WithLine("port", "port = -1"), 443, false, 1, "Server port missing, using default",
       true},
      {"port as string", WithLine("port", "port = \"8080\""), 443, false, 1,
       "Server port missing, using default", true},
      {"fractional port", WithLine("port", "port = 8080.5"), 443, false, 1,
       "Server port missing, using default", true},
      {"port above 65535", WithLine("port", "port = 70000"), 443, false, 1, "Server port 70000 out of range",
       true},
      {"port 0", WithLine("port", "port = 0"), 443, false, 1, "Server port 0 out of range", true},
      {"port as boolean", WithLine("port", "port = true"), 1, false, 0, nullptr, false},
      {"https as integer", WithLine("https", "https = 1"), 8443, true, 0, nullptr, false},
      {"https as string", WithLine("https", "https = \"no\""), 8443, true, 1,
       "Server HTTPS missing, using default", true},
      {"no sync interval", WithLine("sync_interval", ""), 8443, false, 0, nullptr, true},
      {"no user name", WithLine("username", ""), 8443, false, 0, nullptr, true},
      {"server not a table",
       std::string("server = 5\n") + std::string(kComplete).substr(std::string(kComplete).find("[ui]")), 443,
       true, 3, "Server address missing, using default", true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path(), c.file);
    // Without this the counts below would include the lines of the earlier cases.
    log_.clear();
    QMSettings s(path());
    ASSERT_TRUE(s.read());
    EXPECT_EQ(s.get_server_port(), c.port);
    EXPECT_EQ(s.get_server_https(), c.https);
    EXPECT_EQ(log_.count_level(QM_LOG_WARNING), c.warnings);
    if (c.warning != nullptr) {
      EXPECT_EQ(log_.count(c.warning, QM_LOG_WARNING), 1);
    }
    const std::string after = ReadFile(path());
    EXPECT_EQ(after != c.file, c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(log_.count("Writing missing default values to settings file", QM_LOG_INFO), 1);
      // What was written reads back as it stands, without another rewrite.
      log_.clear();
      // A fresh object holds nothing from the first read, so the port it reports can only come
      // from the rewritten file.
      QMSettings again(path());
      ASSERT_TRUE(again.read());
      EXPECT_EQ(again.get_server_port(), c.port);
      EXPECT_EQ(ReadFile(path()), after);
      EXPECT_EQ(log_.count_level(QM_LOG_WARNING), 0);
    }
  }
}

TEST_F(SettingsFile, NegativePortIsRewrittenAsTheIntegerDefault) {
  WriteFile(path(), WithLine("port", "port = -1"));
  QMSettings s(path());
  ASSERT_TRUE(s.read());
  // Parses the file directly instead of asking QMSettings. value() gives an empty optional for a
  // missing or unconvertible port, and that never equals 443.
  EXPECT_EQ(toml::parse_file(path())["server"]["port"].value<int64_t>(), 443);
}

// Level 5 comes through a read as it stands, while set_log_level(5) would store 0x0F00 instead
// (see LogSettersStoreOnlyKnownValues).
TEST_F(SettingsFile, ValuesAreStoredAsReadWithoutTheSettersChecks) {
  std::string text = WithLine("level", "level = 5");
  // 16 is the length of "default_view = 2"; the new text is equally long.
  text.replace(text.find("default_view = 2"), 16, "default_view = 9");
  WriteFile(path(), text);
  QMSettings s(path());
  ASSERT_TRUE(s.read());
  EXPECT_EQ(s.get_log_level(), 5);
  EXPECT_EQ(s.get_default_view(), 9u);
  EXPECT_EQ(ReadFile(path()), text);
}

// The answer size limit is optional: a file without it, or with an unusable value, runs on the default
// and is not rewritten for it.
TEST_F(SettingsFile, ResponseLimitIsReadInMebibytes) {
  // The bounds are tested on both sides: 1048576 is taken, 1048577 and 0 are not. An absent line
  // runs on the default silently, an unusable one with a single warning.
  const struct {
    const char* line;
    uint32_t mib;
    int warnings;
  } cases[] = {
      {nullptr, QM_DEFAULT_MAX_RESPONSE_MIB, 0},
      {"max_response_mib = 512", 512, 0},
      {"max_response_mib = 1048576", 1048576, 0},
      {"max_response_mib = 0", QM_DEFAULT_MAX_RESPONSE_MIB, 1},
      {"max_response_mib = 1048577", QM_DEFAULT_MAX_RESPONSE_MIB, 1},
      {"max_response_mib = \"8\"", QM_DEFAULT_MAX_RESPONSE_MIB, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "absent");
    std::string text = kComplete;
    // A TOML key belongs to the last table header above it, so inserting just before "[ui]" makes
    // the line the last of [server].
    if (c.line) text.insert(text.find("[ui]"), std::string(c.line) + "\n");
    WriteFile(path(), text);
    log_.clear();
    QMSettings s(path());
    ASSERT_TRUE(s.read());
    EXPECT_EQ(s.get_max_response_mib(), c.mib);
    EXPECT_EQ(log_.count_level(QM_LOG_WARNING), c.warnings);
    // Unlike a bad port, a bad limit stays in the file even though it was warned about.
    EXPECT_EQ(ReadFile(path()), text);
  }
}

// The user's file is theirs: a rewrite changes only the values that moved, in place, and keeps comments,
// blank lines, key order and the keys and tables no setting holds.
TEST_F(SettingsFile, ARewriteKeepsCommentsAndUnknownKeys) {
  const std::string file =
      "# my settings\n"
      "[server]\n"
      "address = \"inv.example\"   # the office server\n"
      "port = 8443\n"
      "https = false\n"
      "proxy = \"none\"\n"
      "\n"
      "[ui]\n"
      "default_view = 2\n"
      "link_open_browser = false\n"
      "sync_interval = 30\n"
      "[log]\n"
      "level = 61440\n"
      "output = 240\n"
      "[user]\n"
      "username = \"ann\"\n"
      "[extra]\n"
      "key = [1, 2]  # kept\n";
  WriteFile(path(), file);
  QMSettings s(path());
  ASSERT_TRUE(s.read());
  s.set_server_name("new.example");
  s.set_user_username("bob");
  s.write();
  std::string expected = file;
  // The lengths include the quotes: 13 for "inv.example", 5 for "ann". Only a changed value is
  // written anew, in single quotes; the untouched "none" keeps its double quotes and the comment
  // after the address stays.
  expected.replace(expected.find("\"inv.example\""), 13, "'new.example'");
  expected.replace(expected.find("\"ann\""), 5, "'bob'");
  // Adding 1 steps past the newline that ends the proxy line, so the new key lands after the last
  // key of [server] and before the blank line.
  expected.insert(expected.find("\n\n[ui]") + 1, "max_response_mib = 4096\n");  // a setting of its own
  EXPECT_EQ(ReadFile(path()), expected);
  EXPECT_TRUE(s.document().contains("extra"));

  s.write();  // nothing changed: the text stays as it is
  EXPECT_EQ(ReadFile(path()), expected);
}

TEST_F(SettingsFile, ABadOrMissingValueIsMendedInPlace) {
  const std::string bad_port =
      "# keep me\n" + WithLine("port", "port = 70000  # typo") + "[extra]\nkey = 1\n";
  const std::string no_interval = "# keep me\n" + WithLine("sync_interval", "") + "[extra]\nkey = 1\n";
  const std::string browser_line = "link_open_browser = false\n";
  const std::string https_line = "https = false\n";
  // The answer limit, a setting of its own, joins the server's table at a rewrite.
  auto with_limit = [&](std::string text) {
    // insert() returns a reference to the by-value parameter, but the lambda's deduced return type
    // is a plain std::string, so the caller gets a copy that outlives it.
    return text.insert(text.find(https_line) + https_line.size(), "max_response_mib = 4096\n");
  };
  // Each expected text is built from a copy, leaving the text before the read intact. In the
  // first, only the digits 70000 change and "# typo" stays behind them; in the second, the default
  // interval of 60 becomes the last key of [ui].
  const std::pair<std::string, std::string> cases[] = {
      {bad_port, with_limit(std::string(bad_port).replace(bad_port.find("70000"), 5, "443"))},
      {no_interval,
       with_limit(std::string(no_interval)
                      .insert(no_interval.find(browser_line) + browser_line.size(), "sync_interval = 60\n"))},
  };
  for (const auto& [before, after] : cases) {
    WriteFile(path(), before);
    QMSettings s(path());
    ASSERT_TRUE(s.read());
    EXPECT_EQ(ReadFile(path()), after);
  }
}

// The object remembers that its read failed. Otherwise set_default() followed by a write, as after
// a login, would replace the user's text with defaults.
TEST_F(SettingsFile, AFileThatDoesNotParseIsNeverWritten) {
  const std::string broken = "[server]\naddress = \"inv.example\"\nport = \n# mine\n";
  WriteFile(path(), broken);
  QMSettings s(path());
  EXPECT_FALSE(s.read());
  EXPECT_NE(s.file_error().find("line 3"), std::string::npos) << s.file_error();
  s.set_default();
  s.set_user_username("ann");  // a login
  s.write();
  s.write_default();
  EXPECT_EQ(ReadFile(path()), broken);
  // One refusal for write() and one for write_default().
  EXPECT_EQ(log_.count("does not parse", QM_LOG_ERROR), 2);

  WriteFile(path(), kComplete);  // mended by its owner
  // A successful read on the same object clears the error.
  ASSERT_TRUE(s.read());
  EXPECT_EQ(s.file_error(), "");
}

TEST_F(SettingsFile, ASymlinkedFileStaysALinkAndKeepsItsPermissions) {
  std::filesystem::create_directories(dir_ / "dotfiles");
  const std::string target = dir_ / "dotfiles/quillmere.toml";
  WriteFile(target, kComplete);
  ::chmod(target.c_str(), 0640);
  // The link's target is relative, so it resolves against the folder holding the link, not the
  // working directory of the process.
  std::filesystem::create_symlink("dotfiles/quillmere.toml", path());
  QMSettings s(path());
  ASSERT_TRUE(s.read());
  // A changed value is needed here, since a write with nothing changed leaves the text alone.
  s.set_sync_interval(15);
  s.write();
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
  EXPECT_NE(ReadFile(target).find("sync_interval = 15"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "dotfiles"), {}), 1);  // no leftovers
}

// Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here. The
// file's type therefore has to be noticed without a blocking open, or this test would hang.
TEST_F(SettingsFile, NotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  QMSettings s(path());
  EXPECT_FALSE(s.read());
  EXPECT_EQ(s.file_error(), "not a regular file");
  s.write_default();
  EXPECT_TRUE(std::filesystem::is_fifo(path()));
}

// Tables and the keys within them come out in alphabetical order. The log values are plain
// decimals: 3840 is 0x0F00 and 240 is 0x00F0. No read() comes first, so a fresh object may write a
// file that does not exist yet.
TEST_F(SettingsFile, WritesTablesAndKeysInOrderWithDecimalIntegers) {
  QMSettings s(path());
  s.write_default();
  EXPECT_EQ(ReadFile(path()),
            "[log]\nlevel = 3840\noutput = 240\n\n"
            "[server]\naddress = 'localhost'\nhttps = true\nmax_response_mib = 4096\nport = 443\n\n"
            "[ui]\ndefault_view = 1\nlink_open_browser = true\nsync_interval = 60\n\n"
            "[user]\nusername = ''\n");
}

TEST_F(SettingsFile, DefaultsWrittenAtFirstStartReadBackSilently) {
  QMSettings s(path());
  s.write_default();
  const std::string written = ReadFile(path());
  log_.clear();
  ASSERT_TRUE(s.read());
  EXPECT_EQ(log_.count_level(QM_LOG_WARNING), 0);
  EXPECT_EQ(log_.count("Writing missing default values"), 0);
  EXPECT_EQ(ReadFile(path()), written);
  EXPECT_EQ(s.get_server_name(), "localhost");
}

TEST_F(SettingsFile, UnparsableOrMissingFileFailsAndKeepsFieldsAndFile) {
  WriteFile(path(), "[server\naddress = ");
  QMSettings s(path());
  // Set before the read, so a read that reset its fields before parsing would show up as a lost
  // name.
  s.set_server_name("kept");
  EXPECT_FALSE(s.read());
  EXPECT_EQ(s.get_server_name(), "kept");
  EXPECT_EQ(ReadFile(path()), "[server\naddress = ");
  EXPECT_EQ(log_.count("Could not parse settings file", QM_LOG_ERROR), 1);

  QMSettings missing(dir_ / "none.toml");
  EXPECT_FALSE(missing.read());
}

// write_default() does not create the parent folder; on a first start load_settings_in() sees to
// that.
TEST_F(SettingsFile, AFailedWriteIsLoggedWithWhyAndLeavesNoFile) {
  QMSettings s(dir_ / "no_such_folder/settings.toml");
  s.write_default();
  EXPECT_EQ(log_.count("Failed to open settings file for writing: " +
                           (dir_ / "no_such_folder/settings.toml") + " (No such file or directory)",
                       QM_LOG_ERROR),
            1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no_such_folder"));
}

// At start-up only what is not there is made. A folder or file that is there but cannot be reached is
// logged as unreadable with the reason, never as missing, and nothing is written over it; the defaults
// are used and the status bar's reason says why.
TEST_F(SettingsFile, StartUpMakesWhatIsMissingAndNamesWhatCannotBeRead) {
  struct Case {
    const char* name;
    // Gets the folder with its trailing slash, before anything below "config" exists.
    std::function<void(const std::string& folder)> prepare;
    std::vector<std::string> errors;  // the error lines, in order ({folder} and {file} filled in)
    const char* file_error;
    bool as_root;  // the case shows with root's rights too
  };
  // With "config" a regular file, every path below it fails with "Not a directory", for the folder
  // as for the file. With a folder of mode 0, the folder itself can still be looked up through its
  // parent, so only the file is reported.
  const Case cases[] = {
      {"first start", [](const std::string&) {}, {}, "", true},
      {"folder below a regular file",
       [&](const std::string&) { WriteFile(dir_ / "config", "not a folder"); },
       {"Settings folder {folder} cannot be read: Not a directory",
        "Settings file {file} cannot be read: Not a directory",
        "Could not read settings file {file}: Not a directory", "Could not read settings, using default"},
       "Not a directory",
       true},
      {"a folder where the file belongs",
       [](const std::string& folder) { std::filesystem::create_directories(folder + "settings.toml"); },
       {"Could not read settings file {file}: not a regular file", "Could not read settings, using default"},
       "not a regular file",
       true},
      {"folder without permissions",
       [](const std::string& folder) {
         std::filesystem::create_directories(folder);
         ::chmod(folder.c_str(), 0);
       },
       {"Settings file {file} cannot be read: Permission denied",
        "Could not read settings file {file}: Permission denied", "Could not read settings, using default"},
       "Permission denied",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.as_root && ::geteuid() == 0) continue;  // root reads every folder
    std::filesystem::remove_all(dir_ / "config");
    const std::string folder = dir_ / "config/quillmere/", file = folder + "settings.toml";
    c.prepare(folder);
    log_.clear();
    // Loading has to happen while the prepared permissions still hold. The chmod after it opens
    // the folder again so that the checks below can look inside; where there is no such folder its
    // failure does not matter.
    std::unique_ptr<QMSettings> s = load_settings_in(folder);
    ::chmod(folder.c_str(), 0700);
    std::vector<std::string> errors;
    for (const auto& line : log_.lines())
      if (line.level == QM_LOG_ERROR) errors.push_back(line.text);
    std::vector<std::string> want;
    for (std::string e : c.errors) {
      // Fills in each placeholder once per line, at its first occurrence. Both names are C
      // strings, hence strlen for the length to replace.
      for (const auto& [key, value] : {std::pair{"{folder}", folder}, std::pair{"{file}", file}})
        if (size_t at = e.find(key); at != std::string::npos) e.replace(at, std::strlen(key), value);
      want.push_back(e);
    }
    EXPECT_EQ(errors, want);
    EXPECT_EQ(s->file_error(), c.file_error);
    EXPECT_EQ(s->get_server_port(), QM_DEFAULT_PORT);
    // A case expecting no errors is the first start, the only one that may log the two creation
    // warnings and leave a regular file behind.
    const bool first = c.errors.empty();
    EXPECT_EQ(log_.count("Settings path does not exist, creatin: " + folder, QM_LOG_WARNING), first ? 1 : 0);
    EXPECT_EQ(log_.count("Settings file does not exist, writing file: " + file, QM_LOG_WARNING),
              first ? 1 : 0);
    EXPECT_EQ(std::filesystem::is_regular_file(file), first);
  }
}

TEST(Settings, PortSetterKeepsPortsInRangeAndTurnsHttpsOnFor443) {
  LogCapture log;
  QMSettings s = get_default_settings();
  s.set_server_https(false);
  s.set_server_port(80);
  EXPECT_EQ(s.get_server_port(), 80u);
  EXPECT_FALSE(s.get_server_https());
  s.set_server_port(443);
  EXPECT_TRUE(s.get_server_https());
  // https can be turned off while the port is 443; only setting the port turns it on.
  s.set_server_https(false);
  // 0 and 65536 lie just outside the valid range. Cut to 16 bits, 4294967295 would become 65535
  // and pass, so the check has to see the full value. A refused port also leaves https off,
  // although the port then reads 443.
  for (uint32_t bad : {0u, 65536u, 4294967295u}) {
    s.set_server_port(bad);
    EXPECT_EQ(s.get_server_port(), 443u) << bad;
  }
  EXPECT_FALSE(s.get_server_https());
  EXPECT_EQ(log.count("out of range", QM_LOG_WARNING), 3);
}

// Each value goes to both setters, which accept different sets: 0x000F is a level only, 0xF0000 an
// output only. Anything else, including a combination such as 0xF0F0, stores the default instead
// of keeping the previous value: after 0xF000, giving 0xF0000 brings the level to 0x0F00.
TEST(Settings, LogSettersStoreOnlyKnownValues) {
  QMSettings s = get_default_settings();
  const struct {
    uint32_t given, level, output;
  } cases[] = {
      {0x000F, 0x000F, 0x00F0}, {0x00F0, 0x00F0, 0x00F0},   {0x0F00, 0x0F00, 0x0F00},
      {0xF000, 0xF000, 0xF000}, {0xF0000, 0x0F00, 0xF0000}, {5, 0x0F00, 0x00F0},
      {0xF0F0, 0x0F00, 0x00F0},
  };
  for (const auto& c : cases) {
    s.set_log_level(c.given);
    s.set_log_output(c.given);
    EXPECT_EQ(s.get_log_level(), c.level) << c.given;
    EXPECT_EQ(s.get_log_output(), c.output) << c.given;
  }
}

TEST(Settings, ServerConfigCarriesTheConnectionValues) {
  QMSettings s = get_default_settings();
  s.set_server_name("10.0.0.5");
  s.set_server_port(8443);
  s.set_server_https(false);
  // Gathers the three values set above and adds the version, which no setter here supplied.
  const ServerConfig cfg = s.get_server_cfg();
  EXPECT_FALSE(cfg.https);
  EXPECT_EQ(cfg.address, "10.0.0.5");
  EXPECT_EQ(cfg.port, 8443);
  EXPECT_STREQ(cfg.version, "v1");
}

// The path is the cache root, then "quillmere", server and port joined by "_", the user, and the
// file name. XDG_CACHE_HOME takes the place of $HOME/.cache, yet without HOME the path is empty
// even when it is set. An empty user name gives an empty path too.
TEST(Settings, CachePathFollowsTheEnvironment) {
  QMSettings s = get_default_settings();
  s.set_server_name("10.0.0.5");
  s.set_user_username("ann");
  {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(s.get_cache_path(), "/home/ann/.cache/quillmere/10.0.0.5_443/ann/cache.json");
  }
  {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/ann");
    EXPECT_EQ(s.get_cache_path(), "/var/cache/ann/quillmere/10.0.0.5_443/ann/cache.json");
  }
  {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/ann");
    EXPECT_EQ(s.get_cache_path(), "");
  }
  ScopedEnv home("HOME", "/home/ann");
  s.set_user_username("");
  EXPECT_EQ(s.get_cache_path(), "");
}

// The update thread reads while the UI thread writes: neither may see a torn value.
TEST(Settings, ConcurrentReadsAndWritesSeeWholeValues) {
  QMSettings s = get_default_settings();
  // Set before the writer thread starts, because changing the environment while another thread
  // reads it is not safe in C.
  ScopedEnv home("HOME", "/home/ann");
  // Both are too long for a string's inline buffer and differ in length, so a read mixing the two,
  // or catching one half replaced, would match neither.
  const std::string long_a(200, 'a'), long_b(300, 'b');
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; i++) {
      s.set_server_name(i % 2 ? long_a : long_b);
      s.set_user_username(i % 2 ? long_b : long_a);
      s.set_sync_interval(static_cast<uint32_t>(i));
    }
    stop = true;
  });
  int reads = 0;
  while (!stop) {
    const std::string name = s.get_server_name();
    // "localhost" is the default and is seen until the writer's first change.
    ASSERT_TRUE(name == "localhost" || name == long_a || name == long_b);
    (void)s.get_cache_path();
    reads++;
  }
  writer.join();
  // If the writer finished before the first read, nothing was tested at the same time, so such a
  // run fails.
  EXPECT_GT(reads, 0);
}

}  // namespace
