#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log.hpp"
#include "test_support.hpp"

namespace {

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

  // yder keeps global state that file output leaves behind (it opens the last file again at every later
  // start): log to the file in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    log_restart(s);
    qm_log(QM_LOG_INFO, "line %d of %s", 1, "the test");
    log_close();
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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

TEST(Log, FormatsLongLinesWhole) {
  LogCapture log;
  const std::string long_text(2000, 'x');
  qm_log(QM_LOG_WARNING, "%s|%d", long_text.c_str(), 7);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text, long_text + "|7");
  EXPECT_EQ(log.lines()[0].level, QM_LOG_WARNING);
}

}  // namespace
