#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Children of this process: those that have ended but were not waited for (`zombies_only`), or all.
int Children(bool zombies_only) {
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
        (state == 'Z' || !zombies_only))
      n++;
  }
  ::closedir(proc);
  return n;
}
int Zombies() { return Children(true); }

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

// xdg-open gets the environment as it was when its address was opened; the process's may change once it
// has started (here a variable is added, which moves the environment to new memory), and the next address
// opened gets the new one.
TEST(OpenUrl, EachRunGetsTheEnvironmentOfItsCall) {
  TempDir dir;
  const std::string values = dir / "xdg-open.values";
  WriteFile(dir / "xdg-open", "#!/bin/sh\necho \"$QM_TEST_VALUE\" >> \"$0.values\"\n");
  ::chmod((dir / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", dir.path() + ":" + std::getenv("PATH"));
  auto runs = [&] {
    const std::string text = ReadFile(values);
    return std::count(text.begin(), text.end(), '\n');
  };
  const std::string given[] = {"first", "second"};
  for (int i = 0; i < 2; i++) {
    ScopedEnv value("QM_TEST_VALUE", given[i]);
    ASSERT_TRUE(platform::open_url("https://example.test/" + given[i]));
    ASSERT_TRUE(WaitFor([&] { return runs() == i + 1; }));
  }
  EXPECT_EQ(ReadFile(values), "first\nsecond\n");
  EXPECT_TRUE(WaitFor([] { return Zombies() == 0; }));
}

// xdg-open is looked up on the PATH of the environment copied at the call, never on the process's as it is
// when the opening thread starts it: here the PATH changes after the call, while the opening thread is still
// telling an earlier run's failure, and the xdg-open of the PATH at the call runs.
TEST(OpenUrl, XdgOpenIsFoundOnThePathOfItsCall) {
  TempDir at_call, later;
  const std::string runs = at_call / "runs";
  WriteFile(
      at_call / "xdg-open",
      "#!/bin/sh\n[ \"$1\" = https://example.test/fails ] && exit 4\necho at-call >> \"$QM_TEST_RUNS\"\n");
  WriteFile(later / "xdg-open", "#!/bin/sh\necho later >> \"$QM_TEST_RUNS\"\n");
  ::chmod((at_call / "xdg-open").c_str(), 0755);
  ::chmod((later / "xdg-open").c_str(), 0755);
  ScopedEnv env("QM_TEST_RUNS", runs);
  std::optional<ScopedEnv> path(std::in_place, "PATH", at_call.path());

  // The opening thread waits in the first run's failure until the PATH has changed.
  std::promise<void> go_on;
  const std::shared_future<void> changed = go_on.get_future().share();
  std::atomic<bool> telling{false};
  ASSERT_TRUE(platform::open_url("https://example.test/fails", [&, changed](const std::string&) {
    telling = true;
    changed.wait();
  }));
  ASSERT_TRUE(WaitFor([&] { return telling.load(); }));
  ASSERT_TRUE(platform::open_url("https://example.test/second"));
  path.emplace("PATH", later.path());
  go_on.set_value();
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(runs); }));
  EXPECT_TRUE(WaitFor([] { return Zombies() == 0; }));
  EXPECT_EQ(ReadFile(runs), "at-call\n");
}

// An xdg-open the PATH does not hold, or holds only as a file that cannot be run, is told as running it by
// name tells it.
TEST(OpenUrl, AnXdgOpenThatCannotBeRunIsToldWhy) {
  const struct {
    const char* file;  // the PATH's xdg-open; null: none
    const char* told;
  } cases[] = {
      {nullptr, "xdg-open could not be started (No such file or directory)"},
      {"#!/bin/sh\n", "xdg-open could not be started (Permission denied)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file != nullptr) WriteFile(dir / "xdg-open", c.file);  // not executable
    ScopedEnv path("PATH", dir.path());
    std::promise<std::string> told;
    ASSERT_TRUE(
        platform::open_url("https://example.test/", [&](const std::string& why) { told.set_value(why); }));
    auto answer = told.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.told);
  }
}

// However many addresses are opened while xdg-open hangs, four run at most, all waited for by one thread;
// an address past them is not started, and the caller is told why. Once they end, addresses open again.
TEST(OpenUrl, AtMostFourRunAtOnceAndOnePastThemIsToldWhy) {
  // An xdg-open another test started (in this process) holds a place until the opening thread has waited
  // for it, which it does every 50 ms: start once none is left and that thread has looked again.
  ASSERT_TRUE(WaitFor([] { return Children(false) == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  TempDir dir;
  const std::string runs = dir / "runs";
  WriteFile(dir / "xdg-open",
            "#!/bin/sh\necho \"$1\" >> \"$QM_TEST_RUNS\"\n"
            "while [ ! -e \"$QM_TEST_RUNS.go\" ]; do sleep 0.05; done\n"
            "echo \"$1\" >> \"$QM_TEST_RUNS.ended\"\n");
  ::chmod((dir / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", dir.path() + ":" + std::getenv("PATH"));
  ScopedEnv env("QM_TEST_RUNS", runs);
  auto lines = [&] {
    const std::string text = ReadFile(runs);
    return std::count(text.begin(), text.end(), '\n');
  };

  std::mutex mu;
  std::vector<std::string> told;
  auto tell = [&](const std::string& reason) {
    std::lock_guard lock(mu);
    told.push_back(reason);
  };
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(platform::open_url("https://example.test/" + std::to_string(i), tell), i < 4) << i;
  ASSERT_TRUE(WaitFor([&] { return lines() == 4; }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(told, std::vector<std::string>{"the 4 xdg-open runs started before have not ended"});
  }

  WriteFile(runs + ".go", "");  // they end
  EXPECT_TRUE(WaitFor([&] { return platform::open_url("https://example.test/again", nullptr); }));
  EXPECT_TRUE(WaitFor([&] { return lines() == 5; }));
  // Every one has ended before its folder goes.
  EXPECT_TRUE(WaitFor([&] {
    const std::string text = ReadFile(runs + ".ended");
    return std::count(text.begin(), text.end(), '\n') == 5;
  }));
  EXPECT_TRUE(WaitFor([] { return Zombies() == 0; }));
  std::lock_guard lock(mu);
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
