// The server-update thread and the core's start and end, against the fake core, with a clock that counts
// the waits instead of sleeping.
#include "app/update_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core_session.hpp"
#include "fake_core.hpp"
#include "ffi_string/plain.hpp"
#include "platform/log.hpp"
#include "test_support.hpp"

namespace {

TEST(UpdateCadence, SnapshotDueCountAndWaitSteps) {
  const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
      // interval, passes between snapshots, one-second steps of the wait
      {0, 1, 1},    {1, 900, 1},   {5, 180, 5},   {7, 128, 7},   {15, 60, 15},    {30, 30, 30},
      {60, 15, 60}, {300, 3, 300}, {600, 1, 600}, {900, 1, 900}, {3600, 1, 3600},
  };
  for (const auto& [interval, due, steps] : cases) {
    EXPECT_EQ(snapshot_due_passes(interval), due) << interval;
    EXPECT_EQ(wait_steps(interval), steps) << interval;
  }
}

// Stops the thread after a number of passes; every wait is recorded.
class CountingClock final : public UpdateClock {
 public:
  explicit CountingClock(std::atomic<bool>& run) : run_(run) {}
  void sleep_ms(uint32_t ms) override {
    sleeps.push_back(ms);
    if (on_sleep) on_sleep();
    if (sleeps.size() >= limit) run_.store(false);
  }
  std::vector<uint32_t> sleeps;
  size_t limit = 10'000;
  std::function<void()> on_sleep;

 private:
  std::atomic<bool>& run_;
};

class UpdateThread : public ::testing::Test {
 protected:
  UpdateThread()
      : home_("HOME", dir_.path()),
        cache_home_("XDG_CACHE_HOME", dir_ / "cache"),
        settings_(dir_ / "s.toml") {}

  void SetUp() override {
    fake::core().reset();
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
  void TearDown() override { fake::core().reset(); }

  // Runs the thread until it has passed `passes` times over a filled cache.
  void RunPasses(size_t passes) {
    clock_.on_sleep = [this, passes] {
      if (fake::core().calls<&cache_get_config>() >= passes && clock_.sleeps.back() == 1000)
        run_.store(false);
    };
    thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  }
  size_t Dumps() const { return fake::core().calls<&cache_dump_to_file>(); }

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
  EXPECT_EQ(clock_.sleeps, std::vector<uint32_t>(4, 1000));
  EXPECT_EQ(Dumps(), 4u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_dump_to_file>()),
            dir_ / "cache/quillmere/inv.local_443/ann/cache.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "cache/quillmere/inv.local_443/ann"));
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
  clock_.on_sleep = [&] {
    const size_t pass = fake::core().calls<&cache_get_config>();
    if (dumps_after_pass.size() < pass) dumps_after_pass.push_back(Dumps());
    if (pass == 7) run_.store(false);
  };
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_EQ(dumps_after_pass, (std::vector<size_t>{0, 0, 1, 1, 1, 2, 2}));
  EXPECT_EQ(clock_.sleeps.size(), 6 * 300u + 1);  // stopped during the 7th wait
}

TEST_F(UpdateThread, WithoutACachePathTheCountStillRestarts) {
  settings_.set_sync_interval(300);
  settings_.set_user_username("");
  clock_.on_sleep = [&] {
    const size_t pass = fake::core().calls<&cache_get_config>();
    if (pass == 4) settings_.set_user_username("ann");  // a login in the fourth pass
    if (pass == 5 && clock_.sleeps.size() % 300 == 0) run_.store(false);
  };
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_EQ(Dumps(), 0u);  // counted from pass 3, not written before pass 6
}

TEST_F(UpdateThread, ANewIntervalCountsFromTheNextWait) {
  settings_.set_sync_interval(5);
  clock_.on_sleep = [&] {
    settings_.set_sync_interval(2);
    if (clock_.sleeps.size() == 7) run_.store(false);
  };
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_EQ(fake::core().calls<&cache_get_config>(), 2u);  // 5 steps, then 2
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

  answers_ = {false};
  run_ = true;
  RunPasses(6);
  EXPECT_FALSE(flags_.server_reachable.load());
}

TEST_F(UpdateThread, NoSyncWhenTheChangeLogIsQuiet) {
  fake::core().cache_check_sync_needed = [](DataCache**) { return false; };
  fake::core().cache_sync_incremental = [](DataCache**) { return true; };
  RunPasses(2);
  EXPECT_EQ(fake::core().calls<&cache_update_inv>(), 2u);
  EXPECT_EQ(fake::core().calls<&cache_sync_incremental>(), 0u);
}

TEST_F(UpdateThread, FillsTheCacheOnceSomebodyIsLoggedIn) {
  ready_ = false;
  logged_in_ = false;
  int init_results = 0;
  fake::core().init_cache = [&](DataCache**) {
    if (++init_results < 3) return false;
    ready_ = true;
    return true;
  };
  flags_.server_reachable.store(false);  // the last health check, before the login, failed
  std::vector<bool> reachable;
  clock_.on_sleep = [&] {
    reachable.push_back(flags_.server_reachable.load());
    if (clock_.sleeps.size() == 3) logged_in_ = true;  // the login popup logged in
    if (fake::core().calls<&cache_get_config>() == 1) run_.store(false);
  };
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_EQ(clock_.sleeps, (std::vector<uint32_t>{500, 500, 500, 500, 500, 500, 1000}));
  // Reachable as soon as the download is done, not only after the next health check.
  EXPECT_EQ(reachable[5], true);
  EXPECT_EQ(reachable[4], false);
  EXPECT_EQ(fake::core().calls<&init_cache>(), 3u);
  EXPECT_EQ(log_.count("Cache initialization failed", QM_LOG_WARNING), 2);
  EXPECT_EQ(log_.count("Cache initialized", QM_LOG_INFO), 1);
  EXPECT_EQ(log_.count("Connected to server"), 0);  // the download was the connection
  EXPECT_EQ(log_.count("Lost connection"), 0);
}

TEST_F(UpdateThread, ACacheThatStopsBeingFilledCountsAsALostConnection) {
  settings_.set_sync_interval(0);
  fake::core().init_cache = [](DataCache**) { return false; };
  clock_.on_sleep = [&] {
    ready_ = false;  // a hard refresh after the first pass
    if (clock_.sleeps.size() == 4) run_.store(false);
  };
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_EQ(log_.count("Lost connection to server", QM_LOG_WARNING), 1);
  EXPECT_EQ(fake::core().calls<&init_cache>(), 3u);
}

TEST_F(UpdateThread, EndsAtOnceWhenToldAndWaitsWithoutACache) {
  run_ = false;
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_TRUE(clock_.sleeps.empty());
  EXPECT_EQ(fake::core().calls<&cache_get_status>(), 0u);

  run_ = true;
  cache_ = nullptr;
  clock_.limit = 3;
  thread_srv_update(holder_, &settings_, &flags_, run_, clock_);
  EXPECT_EQ(clock_.sleeps, (std::vector<uint32_t>{500, 500, 500}));
  EXPECT_EQ(fake::core().calls<&cache_get_status>(), 0u);
}

// ---- start and end of the core -------------------------------------------------------------------------

TEST_F(UpdateThread, StartCreatesTheCacheForTheSettingsServerAndChecksIt) {
  settings_.set_server_port(8443);
  settings_.set_server_https(false);
  fake::core().new_cache = [](const ConfigFfi*, size_t, size_t, size_t) { return fake::cache(); };
  qm_flags_t flags;
  EXPECT_EQ(start_core(settings_, flags), fake::cache());
  const auto [config, projects, boms, types] = *fake::core().last<&new_cache>();
  EXPECT_EQ(config, (fake::Config{false, "inv.local", 8443, "v1"}));
  EXPECT_EQ(projects + boms + types, 3 * 256u);
  EXPECT_EQ(fake::core().calls<&cache_get_config>(), 1u);  // the check asks the cache's own record
  EXPECT_TRUE(flags.server_reachable.load());

  answers_ = {false};
  start_core(settings_, flags);
  EXPECT_FALSE(flags.server_reachable.load());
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

TEST_F(UpdateThread, TheBackgroundWriteSkipsACacheEmptiedByAHardRefresh) {
  const std::string path = settings_.get_cache_path();
  ready_ = false;
  EXPECT_FALSE(write_snapshot(cache_, path, true));
  EXPECT_EQ(Dumps(), 0u);
  EXPECT_TRUE(write_snapshot(cache_, path, false));  // the write at exit does not ask
  EXPECT_EQ(Dumps(), 1u);
}

TEST_F(UpdateThread, HardRefreshAndBackgroundWritesNeverOverlap) {
  // The write holds the snapshot lock while the core writes the file: a hard refresh that comes meanwhile
  // deletes the file only afterwards, so a snapshot of the data before the refresh never survives it.
  const std::string path = settings_.get_cache_path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::atomic<bool> writing{false};
  fake::core().cache_dump_to_file = [&](DataCache**, const char* p) {
    writing = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    WriteFile(p, "{}");
    return true;
  };
  fake::core().cache_clear = [&](DataCache**) {
    ready_ = false;
    return true;
  };
  std::thread writer([&] { write_snapshot(cache_, path, true); });
  while (!writing) std::this_thread::yield();
  hard_refresh(cache_, path);
  writer.join();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(fake::core().calls<&cache_clear>(), 1u);
}

}  // namespace
