#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/open_url.hpp"
#include "test_support.hpp"

namespace {

TEST(OpenUrl, OnlyHttpAndHttpsAddressesAreOpenable) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.test/a?b=c", true},
      {"http://example.test", true},
      {"HTTPS://example.test", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-https://x", false},
      {" https://x", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"https://a\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_openable_url(c.url), c.ok) << c.url;
}

// Children of this process that have ended but were not waited for.
int Zombies() {
  int n = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* e = ::readdir(proc)) {
    const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 > stat.size()) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + paren + 2, "%c %d", &state, &ppid) == 2 && ppid == ::getpid() &&
        state == 'Z')
      n++;
  }
  ::closedir(proc);
  return n;
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 500; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

TEST(OpenUrl, HandsTheAddressAsOneArgumentWithoutAShellAndReapsTheChild) {
  TempDir dir;
  const std::string out = dir / "args";
  WriteFile(dir / "xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$QM_TEST_ARGS.tmp\"\n"
            "mv \"$QM_TEST_ARGS.tmp\" \"$QM_TEST_ARGS\"\n");
  ::chmod((dir / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", dir.path() + ":" + std::getenv("PATH"));
  ScopedEnv args("QM_TEST_ARGS", out);

  // A shell would run the command substitution and create the file.
  const std::string url = "https://example.test/a?q=$(touch${IFS}" + (dir / "pwned") + ")&x=1;`id`|x";
  ASSERT_TRUE(platform::open_url(url));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(ReadFile(out), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_TRUE(WaitFor([] { return Zombies() == 0; }));

  EXPECT_FALSE(platform::open_url("file:///etc/passwd"));
}

}  // namespace
