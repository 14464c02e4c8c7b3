// The server-update thread and the core's start and end, against the fake core, with a clock that counts
// the waits instead of waiting.
#include "app/update_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "capi/support/plain.hpp"
#include "fake_core.hpp"
#include "platform/log.hpp"
#include "test_support.hpp"

namespace {

TEST(UpdateCadence, SnapshotDueCountAndWait) {
  const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
      // interval, passes between snapshots, wait after a pass (ms)
      {0, 1, 1000},     {1, 900, 1000},   {5, 180, 5000},     {7, 128, 7000},
      {15, 60, 15000},  {30, 30, 30000},  {60, 15, 60000},    {300, 3, 300000},
      {600, 1, 600000}, {900, 1, 900000}, {3600, 1, 3600000},
  };
  for (const auto& [interval, due, wait] : cases) {
    EXPECT_EQ(snapshot_due_passes(interval), due) << interval;
    EXPECT_EQ(pass_wait_ms(interval), wait) << interval;
  }
}

TEST(WakeableClock, AWakeEndsTheWaitAtOnceAlsoWhenItCameFirst) {
  WakeableClock clock;
  const auto start = std::chrono::steady_clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.wake();
  });
  clock.wait_ms(60'000);
  waker.join();
  clock.wake();
  clock.wait_ms(60'000);  // woken before it began
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Stops the thread after a number of waits; every wait is recorded.
class CountingClock final : public UpdateClock {
 public:
  explicit CountingClock(std::atomic<bool>& run) : run_(run) {}
  void wait_ms(uint32_t ms) override {
    waits.push_back(ms);
    if (on_wait) on_wait();
    if (waits.size() >= limit) run_.store(false);
  }
  std::vector<uint32_t> waits;
  size_t limit = 10'000;
  std::function<void()> on_wait;

 private:
  std::atomic<bool>& run_;
};

int g_ui_wakes = 0;

class UpdateThread : public ::testing::Test {
 protected:
  UpdateThread()
      : home_("HOME", dir_.path()),
        cache_home_("XDG_CACHE_HOME", dir_ / "cache"),
        settings_(dir_ / "s.toml") {}

  void SetUp() override {
    fake::core().reset();
    g_ui_wakes = 0;
    set_ui_waker([] { g_ui_wakes++; });
    flags_.server_checked = true;  // the start-up check has its own test
    settings_.set_default();
    settings_.set_server_name("inv.local");
    settings_.set_user_username("ann");
    fake::Core& core = fake::core();
    core.cache_get_status = [this](DataCache**) { return ready_; };
    core.cache_check_login = [this](DataCache**) { return logged_in_; };
    core.cache_get_config = [](DataCache**) {
      return qm::ffi_string::config_out(qm::api::Config{true, "inv.local", 443, "v1"});
    };
    core.api_check_server = [this](const ConfigFfi*) {
      const bool answer = answers_.empty() ? true : answers_.front();
      if (!answers_.empty()) answers_.erase(answers_.begin());
      return answer;
    };
    core.cache_dump_to_file = [](DataCache**, const char*) { return true; };
  }
  void TearDown() override {
    set_ui_waker(nullptr);
    fake::core().reset();
  }

  void Run() { thread_srv_update(holder_, &settings_, &flags_, run_, clock_); }
  // Runs the thread until it has passed `passes` times over a filled cache.
  void RunPasses(size_t passes) {
    clock_.on_wait = [this, passes] {
      if (fake::core().calls<&api_check_server>() >= passes && clock_.waits.back() != 500) run_.store(false);
    };
    Run();
  }
  size_t Dumps() const { return fake::core().calls<&cache_dump_to_file>(); }
  std::string SnapshotPath() const { return dir_ / "cache/quillmere/inv.local_443/ann/cache.json"; }

  TempDir dir_;
  ScopedEnv home_, cache_home_;
  LogCapture log_;
  QMSettings settings_;
  qm_flags_t flags_;
  std::atomic<bool> run_{true};
  CountingClock clock_{run_};
  DataCache** cache_ = fake::cache();
  DataCache*** holder_ = &cache_;
  bool ready_ = true;
  bool logged_in_ = true;
  std::vector<bool> answers_;
};

TEST_F(UpdateThread, ZeroIntervalWaitsOneSecondAndWritesEveryPass) {
  settings_.set_sync_interval(0);
  RunPasses(4);
  EXPECT_EQ(clock_.waits, std::vector<uint32_t>(4, 1000));
  EXPECT_EQ(Dumps(), 4u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_dump_to_file>()), SnapshotPath());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "cache/quillmere/inv.local_443/ann"));
}

// The snapshot goes under the server its data came from: the one the cache follows, not another saved in
// the settings since, which did not answer.
TEST_F(UpdateThread, TheSnapshotGoesUnderTheServerOfItsData) {
  settings_.set_sync_interval(0);
  settings_.set_server_name("other.host");
  settings_.set_server_port(9000);
  RunPasses(1);
  ASSERT_EQ(Dumps(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_dump_to_file>()), SnapshotPath());
}

TEST_F(UpdateThread, AFailedSnapshotWriteIsFlaggedForTheUser) {
  settings_.set_sync_interval(0);
  fake::core().cache_dump_to_file = [](DataCache**, const char*) { return false; };
  RunPasses(1);
  EXPECT_TRUE(flags_.snapshot_write_failed.exchange(false));

  fake::core().cache_dump_to_file = [](DataCache**, const char*) { return true; };
  run_ = true;
  RunPasses(2);
  EXPECT_FALSE(flags_.snapshot_write_failed.load());
}

TEST_F(UpdateThread, SnapshotAtTheEndOfThePassThatReachesTheCount) {
  settings_.set_sync_interval(300);  // every 3 passes
  std::vector<size_t> dumps_after_pass;
  clock_.on_wait = [&] {
    dumps_after_pass.push_back(Dumps());
    if (dumps_after_pass.size() == 7) run_.store(false);
  };
  Run();
  EXPECT_EQ(dumps_after_pass, (std::vector<size_t>{0, 0, 1, 1, 1, 2, 2}));
  EXPECT_EQ(clock_.waits, std::vector<uint32_t>(7, 300'000));
}

TEST_F(UpdateThread, WithoutACachePathTheCountStillRestarts) {
  settings_.set_sync_interval(300);
  settings_.set_user_username("");
  clock_.on_wait = [&] {
    const size_t pass = fake::core().calls<&cache_get_config>();
    if (pass == 4) settings_.set_user_username("ann");  // a login in the fourth pass
    if (pass == 5) run_.store(false);
  };
  Run();
  EXPECT_EQ(Dumps(), 0u);  // counted from pass 3, not written before pass 6
}

TEST_F(UpdateThread, ANewIntervalCountsFromTheNextWait) {
  settings_.set_sync_interval(5);
  clock_.limit = 3;
  clock_.on_wait = [&] { settings_.set_sync_interval(2); };
  Run();
  EXPECT_EQ(clock_.waits, (std::vector<uint32_t>{5000, 2000, 2000}));
}

TEST_F(UpdateThread, ConnectionChangesAreLoggedOnceAndAnAbsentServerIsOnlyFlagged) {
  answers_ = {true, true, false, false, true};
  fake::core().cache_check_sync_needed = [](DataCache**) { return true; };
  RunPasses(5);
  EXPECT_EQ(log_.count("Connected to server", QM_LOG_INFO), 2);
  EXPECT_EQ(log_.count("Lost connection to server", QM_LOG_WARNING), 1);
  // Nothing is asked of a server that just failed its check.
  EXPECT_EQ(fake::core().calls<&cache_update_inv>(), 3u);
  EXPECT_EQ(fake::core().calls<&cache_sync_incremental>(), 3u);
  EXPECT_EQ(fake::core().calls<&cache_update_local>(), 0u);
  EXPECT_EQ(log_.count("Incremental sync failed", QM_LOG_WARNING), 3);
  EXPECT_TRUE(flags_.server_reachable.load());
  EXPECT_GE(g_ui_wakes, 5);  // every pass may have changed what is on screen

  answers_ = {false};
  run_ = true;
  RunPasses(6);
  EXPECT_FALSE(flags_.server_reachable.load());
}

// A request of the pass that finds no server (it could not connect, or no answer came in time) shows the
// server away at once, as a failed health check does, and nothing more is asked of it in that pass; the
// next pass whose check is answered goes on as before.
TEST_F(UpdateThread, ARequestThatFindsNoServerShowsItAwayAtOnce) {
  const char* const calls[] = {"inventory refresh", "change-log check", "sync"};
  for (const char* no_answer : calls) {
    SCOPED_TRACE(no_answer);
    SetUp();
    std::string last;  // the core's last call of a load, refresh or sync
    fake::core().cache_update_inv = [&](DataCache**) { last = calls[0]; };
    fake::core().cache_check_sync_needed = [&](DataCache**) {
      last = calls[1];
      return true;
    };
    fake::core().cache_sync_incremental = [&](DataCache**) {
      last = calls[2];
      return false;
    };
    fake::core().cache_connection_failed = [&](DataCache**) { return last == no_answer; };
    RunPasses(1);
    EXPECT_FALSE(flags_.server_reachable.load());
    EXPECT_EQ(log_.count("Connected to server", QM_LOG_INFO), 1);
    EXPECT_EQ(log_.count("Lost connection to server", QM_LOG_WARNING), 1);
    EXPECT_EQ(last, no_answer);  // nothing asked after it

    fake::core().cache_connection_failed = [](DataCache**) { return false; };
    run_ = true;
    RunPasses(2);
    EXPECT_TRUE(flags_.server_reachable.load());
    EXPECT_EQ(log_.count("Connected to server", QM_LOG_INFO), 2);
    EXPECT_EQ(log_.count("Lost connection to server", QM_LOG_WARNING), 1);
    TearDown();
    log_.clear();
    clock_.waits.clear();
    run_ = true;
  }
}

// A download that finds no server shows it away at once; one that failed otherwise (a list answered with
// an error) changes nothing there. While the download waits to be tried again the server is checked once a
// sync interval, from an interval after that failure, so that the status comes back when it answers.
TEST_F(UpdateThread, ADownloadThatFindsNoServerShowsItAwayUntilItAnswers) {
  ready_ = false;
  settings_.set_sync_interval(5);  // 10 waits of 500 ms
  flags_.server_reachable = true;  // the check at the start was answered
  int downloads = 0;
  bool no_server = false;
  fake::core().init_cache = [&](DataCache**) {
    no_server = ++downloads == 2;  // the first fails with an answer, the second with none
    return false;
  };
  fake::core().cache_connection_failed = [&](DataCache**) { return no_server; };
  std::vector<bool> reachable;
  clock_.on_wait = [&] { reachable.push_back(flags_.server_reachable.load()); };
  clock_.limit = 12;
  Run();
  ASSERT_EQ(reachable.size(), 12u);
  EXPECT_TRUE(reachable[0]);
  EXPECT_FALSE(reachable[1]);
  EXPECT_FALSE(reachable[10]);
  EXPECT_TRUE(reachable[11]);
  EXPECT_EQ(fake::core().calls<&api_check_server>(), 1u);
  EXPECT_EQ(log_.count("Cache initialization failed", QM_LOG_WARNING), 1);
}

TEST_F(UpdateThread, NoSyncWhenTheChangeLogIsQuiet) {
  fake::core().cache_check_sync_needed = [](DataCache**) { return false; };
  fake::core().cache_sync_incremental = [](DataCache**) { return true; };
  RunPasses(2);
  EXPECT_EQ(fake::core().calls<&cache_update_inv>(), 2u);
  EXPECT_EQ(fake::core().calls<&cache_sync_incremental>(), 0u);
}

TEST_F(UpdateThread, TheServerIsCheckedFirstEvenBeforeALogin) {
  logged_in_ = false;
  ready_ = false;
  for (const bool answer : {true, false}) {
    flags_.server_checked = false;
    answers_ = {answer};
    run_ = true;
    clock_.limit = clock_.waits.size() + 2;
    Run();
    EXPECT_TRUE(flags_.server_checked.load());
    EXPECT_EQ(flags_.server_reachable.load(), answer);
  }
  EXPECT_EQ(fake::core().calls<&api_check_server>(), 2u);  // once per start, not once per wait
  EXPECT_GE(g_ui_wakes, 2);
}

// Signed out (never signed in, or the server refused the session), nothing else asks the server: it is
// checked at once and then once a sync interval, so that the status bar tells the truth meanwhile.
TEST_F(UpdateThread, SignedOutTheServerIsStillCheckedOnceAnInterval) {
  ready_ = false;
  logged_in_ = false;
  settings_.set_sync_interval(5);  // 10 waits of 500 ms
  flags_.server_reachable.store(false);  // the server was away when the session ended
  answers_ = {true, false, true};
  std::vector<bool> reachable;
  clock_.on_wait = [&] { reachable.push_back(flags_.server_reachable.load()); };
  clock_.limit = 21;
  Run();
  EXPECT_EQ(fake::core().calls<&api_check_server>(), 3u);
  ASSERT_EQ(reachable.size(), 21u);
  EXPECT_EQ(reachable[0], true);
  EXPECT_EQ(reachable[9], true);
  EXPECT_EQ(reachable[10], false);
  EXPECT_EQ(reachable[20], true);
  EXPECT_EQ(fake::core().calls<&init_cache>(), 0u);
}

TEST_F(UpdateThread, FillsTheCacheOnceSomebodyIsLoggedIn) {
  ready_ = false;
  logged_in_ = false;
  int init_results = 0;
  std::vector<bool> downloading;
  fake::core().init_cache = [&](DataCache**) {
    downloading.push_back(flags_.downloading.load());
    if (++init_results < 3) return false;
    ready_ = true;
    return true;
  };
  answers_ = {false};  // the health check while nobody is logged in fails
  std::vector<bool> reachable;
  clock_.on_wait = [&] {
    reachable.push_back(flags_.server_reachable.load());
    if (clock_.waits.size() == 3) logged_in_ = true;  // the login popup logged in
    if (clock_.waits.back() != 500) run_.store(false);
  };
  Run();
  // A filled cache has its first pass at once.
  EXPECT_EQ(clock_.waits, (std::vector<uint32_t>{500, 500, 500, 500, 500, 60'000}));
  // Reachable as soon as the download is done, not only after the next health check.
  EXPECT_EQ(reachable[5], true);
  EXPECT_EQ(reachable[4], false);
  EXPECT_EQ(downloading, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(flags_.downloading.load());
  // Once per run of failures: after a failed download the core refuses at once for a while.
  EXPECT_EQ(log_.count("Cache initialization failed", QM_LOG_WARNING), 1);
  EXPECT_EQ(log_.count("Cache initialized", QM_LOG_INFO), 1);
  EXPECT_EQ(log_.count("Connected to server"), 0);  // the download was the connection
  EXPECT_EQ(log_.count("Lost connection"), 0);
}

// A valid snapshot fills the cache and the incremental sync follows at once: no full download. Only a
// snapshot that cannot be read, or none at all, leads to one. None yet (a first start) is no failure: the
// core says so, and nothing more is logged.
TEST_F(UpdateThread, ALoginsSnapshotComesFirstAndNeverBesideADownload) {
  const struct {
    bool valid;
    bool file;  // a file is at the path
    const char* told;
  } cases[] = {{true, true, "Loaded local cache from "},
               {false, true, "Failed to load local cache from "},
               {false, false, nullptr}};
  for (const auto& [snapshot_valid, file, told] : cases) {
    SCOPED_TRACE(told != nullptr ? told : "none yet");
    const bool valid = snapshot_valid;  // captured by the lambda below
    SetUp();
    if (file) {
      std::filesystem::create_directories(std::filesystem::path(SnapshotPath()).parent_path());
      std::ofstream(SnapshotPath()) << "{";
    }
    ready_ = false;
    bool reading_during_load = false;
    fake::core().cache_load_from_file = [&](DataCache**, const char*) {
      reading_during_load = flags_.reading_snapshot.load();
      ready_ = valid;
      return valid;
    };
    fake::core().init_cache = [&](DataCache**) {
      ready_ = true;
      return true;
    };
    fake::core().cache_check_sync_needed = [](DataCache**) { return true; };
    flags_.request_snapshot(SnapshotPath());
    RunPasses(1);
    ASSERT_EQ(fake::core().calls<&cache_load_from_file>(), 1u);
    EXPECT_EQ(std::get<1>(*fake::core().last<&cache_load_from_file>()), SnapshotPath());
    EXPECT_TRUE(reading_during_load);
    EXPECT_FALSE(flags_.reading_snapshot.load());
    EXPECT_EQ(fake::core().calls<&init_cache>(), valid ? 0u : 1u);
    EXPECT_EQ(fake::core().calls<&cache_sync_incremental>(), 1u);
    EXPECT_EQ(clock_.waits, std::vector<uint32_t>{60'000});
    if (told != nullptr) {
      EXPECT_EQ(log_.count(told), 1);
    }
    EXPECT_EQ(log_.count("local cache from "), told != nullptr ? 1 : 0);
    std::filesystem::remove(SnapshotPath());
    TearDown();
    log_.clear();
    clock_.waits.clear();
    run_ = true;
  }
}

TEST_F(UpdateThread, ASnapshotRequestIsDroppedOnceTheCacheIsFilled) {
  flags_.request_snapshot(SnapshotPath());
  RunPasses(1);
  ready_ = false;  // later the cache waits for a download: the old request is not read then
  run_ = true;
  clock_.limit = clock_.waits.size() + 1;
  Run();
  EXPECT_EQ(fake::core().calls<&cache_load_from_file>(), 0u);
  EXPECT_EQ(fake::core().calls<&init_cache>(), 1u);
}

// The hard refresh has the core mark the cache and delete the snapshot file at once, on the UI thread, then
// wakes this thread, which downloads. Quitting while a pass is under way (held here in its inventory
// refresh) leaves no file either, so the next start downloads everything. No connection was lost, so none
// is reported.
TEST_F(UpdateThread, AHardRefreshDeletesTheSnapshotAtOnceAndDownloads) {
  std::filesystem::create_directories(std::filesystem::path(SnapshotPath()).parent_path());
  auto started_with_a_snapshot = [this] {
    WriteFile(SnapshotPath(), "{}");
    ready_ = true;
    run_ = true;
  };
  fake::core().cache_hard_refresh_deleting = [this](DataCache**, const char* path, bool* deleted) {
    EXPECT_EQ(path, SnapshotPath());
    ready_ = false;
    *deleted = std::filesystem::remove(path);
    return 0;
  };
  fake::core().init_cache = [this](DataCache**) {
    EXPECT_FALSE(std::filesystem::exists(SnapshotPath()));
    ready_ = true;
    return true;
  };
  for (const bool quit_during_the_pass : {true, false}) {
    SCOPED_TRACE(quit_during_the_pass ? "quit during the pass" : "the thread goes on");
    const size_t marks = fake::core().calls<&cache_hard_refresh_deleting>();
    const size_t downloads = fake::core().calls<&init_cache>();
    started_with_a_snapshot();
    fake::core().cache_update_inv = [&, this](DataCache**) {
      if (fake::core().calls<&cache_hard_refresh_deleting>() > marks) return;
      flags_.request_snapshot(SnapshotPath());
      hard_refresh(cache_, flags_, SnapshotPath());
      EXPECT_FALSE(std::filesystem::exists(SnapshotPath()));  // already, before the pass ends
      if (quit_during_the_pass) run_ = false;
    };
    // On: until the pass after the download.
    clock_.on_wait = [&, this] {
      if (clock_.waits.back() != 500 && fake::core().calls<&init_cache>() > downloads) run_.store(false);
    };
    Run();
    stop_core(cache_, settings_);
    EXPECT_FALSE(std::filesystem::exists(SnapshotPath()));
    EXPECT_EQ(fake::core().calls<&cache_hard_refresh_deleting>(), marks + 1);
    EXPECT_EQ(fake::core().calls<&cache_mark_clear>(), 0u);
    EXPECT_EQ(fake::core().calls<&cache_load_from_file>(), 0u);
    EXPECT_EQ(fake::core().calls<&init_cache>(), downloads + (quit_during_the_pass ? 0 : 1));
    EXPECT_FALSE(flags_.hard_refresh.load() && !quit_during_the_pass);
  }
  EXPECT_EQ(log_.count("Deleted disk cache: " + SnapshotPath(), QM_LOG_INFO), 2);
  EXPECT_EQ(fake::core().calls<&cache_clear>(), 0u);
  EXPECT_EQ(log_.count("Lost connection"), 0);
}

// The window closes while the pass waits on the server: the core's end fails the call under way at once,
// and the thread ends there, asking nothing more, writing no snapshot (the end writes it) and logging no
// failure.
TEST_F(UpdateThread, TheProgramsEndCutsThePassUnderWayShortQuietly) {
  const struct {
    const char* name;
    bool ready, logged_in;
    bool snapshot_request;
  } cases[] = {
      {"a pass over a filled cache", true, true, false},
      {"the first download", false, true, false},
      {"a login's snapshot read", false, true, true},
      {"signed out, the server checked", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::core().reset();
    SetUp();
    log_.clear();
    flags_.closing = false;
    ready_ = c.ready;
    logged_in_ = c.logged_in;
    if (c.snapshot_request) flags_.request_snapshot(SnapshotPath());
    std::promise<void> ended;
    std::shared_future<void> end = ended.get_future().share();
    std::promise<void> waiting;
    auto wait_for_the_end = [&, waited = false]() mutable {
      if (!std::exchange(waited, true)) waiting.set_value();
      end.wait_for(std::chrono::seconds(30));
      return false;
    };
    fake::Core& core = fake::core();
    core.api_shutdown = [&] { ended.set_value(); };
    core.api_check_server = [&](const ConfigFfi*) { return c.logged_in ? true : wait_for_the_end(); };
    core.cache_update_inv = [&](DataCache**) { wait_for_the_end(); };
    core.init_cache = [&](DataCache**) { return wait_for_the_end(); };
    core.cache_load_from_file = [&](DataCache**, const char*) { return wait_for_the_end(); };
    core.cache_check_sync_needed = [](DataCache**) { return true; };

    run_ = true;
    std::thread thread([this] { Run(); });
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const size_t waits = clock_.waits.size();
    end_server_work(run_, flags_);
    thread.join();
    EXPECT_FALSE(run_.load());
    EXPECT_TRUE(flags_.closing.load());
    EXPECT_EQ(clock_.waits.size(), waits) << "waited after the end";
    EXPECT_EQ(core.calls<&cache_sync_incremental>(), 0u);
    if (c.snapshot_request) {
      EXPECT_EQ(core.calls<&init_cache>(), 0u) << "a download after the end";
    }
    EXPECT_EQ(Dumps(), 0u);
    for (const auto& line : log_.lines()) EXPECT_NE(line.level, QM_LOG_WARNING) << line.text;
  }
}

TEST_F(UpdateThread, EndsAtOnceWhenToldAndWaitsWithoutACache) {
  run_ = false;
  Run();
  EXPECT_TRUE(clock_.waits.empty());
  EXPECT_EQ(fake::core().calls<&cache_get_status>(), 0u);

  run_ = true;
  cache_ = nullptr;
  clock_.limit = 3;
  Run();
  EXPECT_EQ(clock_.waits, (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_EQ(fake::core().calls<&cache_get_status>(), 0u);
}

// ---- the login, start and end of the core ---------------------------------------------------------------

TEST_F(UpdateThread, StartCreatesTheCacheForTheSettingsServerWithoutWaitingForIt) {
  settings_.set_server_port(8443);
  settings_.set_server_https(false);
  size_t callbacks_at_creation = 0;
  fake::core().new_cache = [&](const ConfigFfi*, size_t, size_t, size_t) {
    callbacks_at_creation = fake::core().calls<&cache_set_log_callback>();
    return fake::cache();
  };
  EXPECT_EQ(start_core(settings_), fake::cache());
  // The core's lines, its creation's among them, go to the program's log.
  EXPECT_EQ(callbacks_at_creation, 1u);
  EXPECT_EQ(std::get<0>(*fake::core().last<&cache_set_log_callback>()), &log_core_line);
  const auto [config, projects, boms, types] = *fake::core().last<&new_cache>();
  EXPECT_EQ(config, (fake::Config{false, "inv.local", 8443, "v1"}));
  EXPECT_EQ(projects + boms + types, 3 * 256u);
  EXPECT_EQ(fake::core().calls<&api_check_server>(), 0u);  // the update thread's first act
}

TEST_F(UpdateThread, SignInAsksForTheSnapshotBeforeTheLoginCanBeSeen) {
  std::optional<std::string> requested_at_login;
  fake::core().cache_login = [&](DataCache**, const char*, const char*) {
    requested_at_login = flags_.take_snapshot_request();
    if (requested_at_login) flags_.request_snapshot(*requested_at_login);
    return true;
  };
  LoginRequest request{"bob", "s3cret"};
  const LoginResult result = sign_in(cache_, settings_, flags_, request);
  EXPECT_EQ(result.outcome, LoginOutcome::SignedIn);
  EXPECT_EQ(requested_at_login, dir_ / "cache/quillmere/inv.local_443/bob/cache.json");
  EXPECT_EQ(settings_.get_user_username(), "bob");
  EXPECT_EQ(request.password, std::string(6, '\0'));  // wiped
}

TEST_F(UpdateThread, StopWritesTheSnapshotOnceWhenThereIsAPathThenFrees) {
  stop_core(cache_, settings_);
  EXPECT_EQ(Dumps(), 1u);
  EXPECT_EQ(fake::core().calls<&free_cache>(), 1u);

  settings_.set_user_username("");
  stop_core(cache_, settings_);
  EXPECT_EQ(Dumps(), 1u);
  EXPECT_EQ(fake::core().calls<&free_cache>(), 2u);
}

TEST_F(UpdateThread, TheBackgroundWriteSkipsACacheWaitingForADownload) {
  const std::string path = settings_.get_cache_path();
  ready_ = false;
  EXPECT_FALSE(write_snapshot(cache_, path, true));
  EXPECT_EQ(Dumps(), 0u);
  EXPECT_TRUE(write_snapshot(cache_, path, false));  // the write at exit does not ask
  EXPECT_EQ(Dumps(), 1u);
}

TEST(BackgroundJobs, RunInOrderOffTheCallingThreadAndWakeTheUi) {
  static std::atomic<int> wakes{0};
  wakes = 0;
  set_ui_waker([] { wakes++; });
  Background jobs;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<int> order;
  std::future<bool> first = jobs.run(Job::ForFrame, [&] {
    order.push_back(1);
    return std::this_thread::get_id() != ui;
  });
  std::future<void> second = jobs.run(Job::Keeps, [&] { order.push_back(2); });
  jobs.drain();
  EXPECT_TRUE(is_ready(first));
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(is_ready(second));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(wakes.load(), 2);
  jobs.stop();
  std::future<int> after = jobs.run(Job::ForFrame, [] { return 7; });  // a stopped runner starts again
  EXPECT_EQ(after.get(), 7);
  set_ui_waker(nullptr);
}

// At the program's end the job under way ends, and the frames' jobs not started are dropped: a count over a
// large catalogue queued behind it would hold the way out for nothing. The jobs that keep what the user saved
// (a settings file's write) run, in their order.
TEST(BackgroundJobs, TheProgramsEndDropsTheFramesJobsNotStartedAndRunsThoseThatKeepWhatWasSaved) {
  Background jobs;
  std::promise<void> started, dropped;
  std::future<void> running = jobs.run(Job::ForFrame, [&] {
    started.set_value();
    dropped.get_future().wait_for(std::chrono::seconds(10));
  });
  std::vector<int> kept;  // written by the jobs' thread only, read once it has ended
  (void)jobs.run(Job::Keeps, [&kept] { kept.push_back(1); });
  std::atomic<bool> ran{false};
  // Its future is not kept, so that the job is gone (and tells) as soon as the runner drops it: only then
  // does the job under way end.
  (void)jobs.run(Job::ForFrame, [&ran, gone = TellsWhenGone(&dropped)] { ran = true; });
  (void)jobs.run(Job::Keeps, [&kept] { kept.push_back(2); });
  started.get_future().wait();
  jobs.end();
  EXPECT_TRUE(is_ready(running));
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(kept, (std::vector<int>{1, 2}));
  EXPECT_EQ(jobs.run(Job::ForFrame, [] { return 7; }).get(), 7);  // an ended runner starts again
}

// At the program's end a write not started yet still runs, so that the core (its work with the server
// ended) fails it at once and logs it as not made: also when the close comes before the write under way has
// ended.
TEST(BackgroundJobs, AtTheProgramsEndAWriteNotStartedStillRunsWhateverEndedFirst) {
  Background jobs;
  std::promise<void> started, closed;
  (void)jobs.run(Job::Write, [&] {
    started.set_value();
    closed.get_future().wait_for(std::chrono::seconds(10));  // the close ends it
  });
  std::atomic<bool> ran{false};
  (void)jobs.run(Job::Write, [&ran] { ran = true; });
  // A frame's job behind them: the close drops it, which tells the write under way that the close has come.
  (void)jobs.run(Job::ForFrame, [gone = TellsWhenGone(&closed)] {});
  started.get_future().wait();
  jobs.end();
  EXPECT_TRUE(ran.load());
}

}  // namespace
