#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/log.hpp"
#include "test_support.hpp"

namespace {

// yder keeps global state that outlives a test (a file output is opened again at every later start): runs
// `body` in a child process, its standard output and error going to `console`.
void InChild(const std::string& console, const std::function<void()>& body) {
  std::fflush(nullptr);  // else the child writes out what the parent's streams still buffer
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    body();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(LogSetup, InvalidStoredValuesFallBackToTheDefaults) {
  TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path());
  const struct {
    uint32_t level, output;
    uint16_t want_level;
    uint32_t want_output;
    size_t warnings;
  } cases[] = {
      {0xF000, 0x00F0, 0xF000, 0x00F0, 0},   {0x000F, 0x0F00, 0x000F, 0x0F00, 0},
      {0x00F0, 0xF0000, 0x00F0, 0xF0000, 0}, {5, 0x00F0, 0x0F00, 0x00F0, 1},
      {0x0F00, 1, 0x0F00, 0x00F0, 1},        {0, 0, 0x0F00, 0x00F0, 2},
      {0xFFFF, 0xF0F0, 0x0F00, 0x00F0, 2},
  };
  for (const auto& c : cases) {
    const LogSetup s = resolve_log_setup(c.level, c.output);
    EXPECT_EQ(s.level, c.want_level) << c.level;
    EXPECT_EQ(s.output, c.want_output) << c.output;
    EXPECT_EQ(s.warnings.size(), c.warnings) << c.level << " " << c.output;
    EXPECT_TRUE(s.file.empty());
  }
}

TEST(LogSetup, FileOutputWritesToThePrivateStateFolder) {
  TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir / "state");
  const LogSetup s = resolve_log_setup(QM_LOG_DEBUG, QM_LOG_FILE);
  ASSERT_EQ(s.output, QM_LOG_FILE);
  EXPECT_EQ(s.file, dir / "state/quillmere/quillmere.log");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "state/quillmere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  InChild(dir / "console.txt", [&] {
    log_restart(s);
    qm_log(QM_LOG_INFO, "line %d of %s", 1, "the test");
    log_close();
  });
  const std::string written = ReadFile(s.file);
  EXPECT_NE(written.find("quillmere Inventory Management"), std::string::npos);
  EXPECT_NE(written.find("line 1 of the test"), std::string::npos);
}

TEST(LogSetup, FileOutputWithoutAFolderFallsBackToTheConsole) {
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  const LogSetup s = resolve_log_setup(QM_LOG_INFO, QM_LOG_FILE);
  EXPECT_EQ(s.output, QM_LOG_CONSOLE);
  EXPECT_TRUE(s.file.empty());
  EXPECT_EQ(s.warnings.size(), 1u);
}

// The lines of the start, logged before the settings name the level, are written at that level once it is
// known, in their order, before the log's second start-up line; a debug line only at debug level.
TEST(LogSetup, StartUpLinesWaitForTheConfiguredLevel) {
  for (const uint16_t level : {QM_LOG_INFO, QM_LOG_DEBUG}) {
    SCOPED_TRACE(level);
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path());
    const LogSetup s = resolve_log_setup(level, QM_LOG_FILE);
    InChild(dir / "console.txt", [&] {
      log_start();
      qm_log(QM_LOG_DEBUG, "Server port found: %u", 8443u);
      qm_log(QM_LOG_WARNING, "Log level missing, using default");
      log_restart(s);
      log_close();
    });
    EXPECT_EQ(ReadFile(dir / "console.txt"), "");  // nothing before the level was known
    const std::string written = ReadFile(s.file);
    const size_t first = written.find("quillmere INFO: quillmere Inventory Management: initialization");
    const size_t warning = written.find("WARNING: Log level missing, using default");
    const size_t debug = written.find("DEBUG: Server port found: 8443");
    const size_t second = written.find("INFO: quillmere Inventory Management\n");
    ASSERT_NE(first, std::string::npos) << written;
    EXPECT_LT(first, warning) << written;
    EXPECT_LT(warning, second) << written;
    EXPECT_NE(second, std::string::npos) << written;
    if (level == QM_LOG_DEBUG)
      EXPECT_LT(debug, warning) << written;
    else
      EXPECT_EQ(debug, std::string::npos) << written;
  }
}

// A start that ends before the settings are read (no settings folder) still says why, at info level.
TEST(LogSetup, HeldLinesReachTheConsoleWhenTheLogClosesFirst) {
  TempDir dir;
  InChild(dir / "console.txt", [] {
    log_start();
    qm_log(QM_LOG_DEBUG, "Getting the settings folder");
    qm_log(QM_LOG_ERROR, "Could not get Application Support directory. Exiting");
    log_close();
  });
  const std::string console = ReadFile(dir / "console.txt");
  EXPECT_NE(console.find("ERROR: Could not get Application Support directory. Exiting"), std::string::npos)
      << console;
  EXPECT_EQ(console.find("Getting the settings folder"), std::string::npos) << console;
}

// The core's level codes: 3 error, 2 warning, 1 info, 0 (and anything unknown) debug; the text as it came.
TEST(Log, CoreLinesKeepTheirLevel) {
  LogCapture log;
  const std::pair<uint32_t, uint16_t> cases[] = {
      {3, QM_LOG_ERROR}, {2, QM_LOG_WARNING}, {1, QM_LOG_INFO}, {0, QM_LOG_DEBUG}, {9, QM_LOG_DEBUG}};
  for (const auto& [code, level] : cases) log_core_line(code, "[qm-api] 100% of \"p%s\"");
  ASSERT_EQ(log.lines().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(log.lines()[i].level, cases[i].second) << cases[i].first;
    EXPECT_EQ(log.lines()[i].text, "[qm-api] 100% of \"p%s\"");
  }
}

TEST(Log, FormatsLongLinesWhole) {
  LogCapture log;
  const std::string long_text(2000, 'x');
  qm_log(QM_LOG_WARNING, "%s|%d", long_text.c_str(), 7);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, long_text + "|7");
  EXPECT_EQ(log.lines()[0].level, QM_LOG_WARNING);
}

}  // namespace
