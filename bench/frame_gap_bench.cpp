// Frames keep coming while the cache is filled: headless frames of the root view (the "Syncing" modal over
// the view) are drawn at 60 per second
// - while init_cache downloads the 100,000-part data set from the stateful test server on another thread,
//   as the server-update thread does (the first start);
// - from a login until the cache is filled at a second start, the program's own login job and update thread
//   reading the snapshot file the first start wrote.
// Reported: the longest gap between the starts of two frames (at the second start also that while the
// snapshot file is read) and the number of gaps over 50 ms, beside the same of as many frames drawn with
// nothing running (the baseline: what the machine's own scheduling costs);
// the time of the download, or of the second start beside a bare load of the same snapshot file; and the
// requests of a full download the server saw during the second start (none expected).
//
// BM_SyncingBarWhileTheSnapshotIsRead/<parts>: the "Syncing" window's bar while a snapshot file of <parts>
// parts is read at a start (below).
//
// BM_DashboardWithUpdates/<changes>: the client idle on the dashboard for a minute, holding the busy
// 100,000-part set, while the program's own server-update thread runs its passes every 5 seconds (health
// check, inventory refresh, incremental sync); with <changes> 1 the server also records a sensor reading
// and 100 part edits before each pass, with 2 besides edits one project (whose change makes the dashboard
// count its most-used totals over every project again). Reported as above, the baseline being the same
// minute's frames without the update thread; max_frame_cpu_ms is the longest frame's own CPU time, the
// rest of its wall time being the wait for the processor or for the cache. Goal: no gap over 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "app/update_thread.hpp"
#include "direct_snapshot.hpp"
#include "drawn_bar.hpp"
#include "imchart.h"
#include "imgui_headless.hpp"
#include "run_figures.hpp"
#include "server.hpp"
#include "settings/settings.hpp"
#include "ui/ui_main.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
  explicit Fixture(qm::test::DatasetSpec s) : spec(s), server(qm::test::generate_dataset(s)) {
    ::setenv("no_proxy", "127.0.0.1", 1);
  }
  qm::test::DatasetSpec spec;
  qm::test::StatefulServer server;
  QMSettings settings{"/nonexistent/settings.toml"};  // no user name: no snapshot is read or written
};

Fixture& fixture(const qm::test::DatasetSpec& spec) {
  static std::unique_ptr<Fixture> f;
  if (!f || f->spec.projects != spec.projects) {  // one data set at a time
    f.reset();
    f = std::make_unique<Fixture>(spec);
  }
  f->settings.set_default();
  return *f;
}

struct Gaps {
  double longest = 0;            // ms between two frame starts
  double longest_frame = 0;      // ms drawing one frame (the rest of a gap is the wait for the next)
  double longest_frame_cpu = 0;  // CPU ms of the thread drawing one frame: what is left of a long frame
                                 // once waiting for the processor or for a lock is taken out
  double longest_reading = 0;    // ms between two frame starts while the snapshot file was being read
  int over_50ms = 0;
  int over_100ms = 0;
  int frames = 0;
  void add(const Gaps& o) {
    longest = std::max(longest, o.longest);
    longest_frame = std::max(longest_frame, o.longest_frame);
    longest_reading = std::max(longest_reading, o.longest_reading);
    longest_frame_cpu = std::max(longest_frame_cpu, o.longest_frame_cpu);
    over_50ms += o.over_50ms;
    over_100ms += o.over_100ms;
    frames += o.frames;
  }
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Draws root-view frames, one every 1/60 s, until `done()` (or `frames` frames when it is empty), and
// measures the gaps between the starts of two frames. `after_frame` runs after each.
Gaps draw_frames(ImGuiHeadless& gui, DataCache** cache, QMSettings& settings,
                 const std::function<bool()>& done, int frames,
                 const std::function<void()>& after_frame = {}) {
  Gaps gaps;
  Clock::time_point last = Clock::now();
  bool was_reading = false;
  while (done ? !done() : gaps.frames < frames) {
    const Clock::time_point start = Clock::now();
    const bool reading = app_flags().reading_snapshot.load();
    if (gaps.frames > 0) {
      const double gap = std::chrono::duration<double, std::milli>(start - last).count();
      gaps.longest = std::max(gaps.longest, gap);
      if (reading || was_reading) gaps.longest_reading = std::max(gaps.longest_reading, gap);
      gaps.over_50ms += gap > 50.0;
      gaps.over_100ms += gap > 100.0;
    }
    last = start;
    was_reading = reading;
    const double cpu_start = thread_cpu_ms();
    gui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
      root_view(&cache, &settings, true);
      ImGui::End();
    });
    const double frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    gaps.longest_frame = std::max(gaps.longest_frame, frame_ms);
    gaps.longest_frame_cpu = std::max(gaps.longest_frame_cpu, thread_cpu_ms() - cpu_start);
    gaps.frames++;
    if (after_frame) after_frame();
    std::this_thread::sleep_until(start + std::chrono::microseconds(16'667));
  }
  return gaps;
}

void BM_FramesDuringFirstDownload(benchmark::State& state) {
  Fixture& f = fixture(qm::test::DatasetSpec::large());
  const ConnectionRecord record(
      ServerConfig{false, f.server.config().base_url, static_cast<int32_t>(*f.server.config().port), "v1"});
  ImGuiHeadless gui;
  Gaps during, idle;
  double init_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_root_view();
    DataCache** cache = new_cache(record.get(), 256, 256, 256);
    if (cache == nullptr || !cache_login(cache, "admin", std::string(qm::test::kAdminPassword).c_str())) {
      if (cache != nullptr) free_cache(cache);
      state.SkipWithError("the core's cache interface is not built yet, or the login failed");
      break;
    }
    state.ResumeTiming();

    std::atomic<bool> done{false};
    bool filled = false;
    const Clock::time_point start = Clock::now();
    std::thread loader([&] {
      filled = init_cache(cache);
      done = true;
    });
    const Gaps gaps = draw_frames(
        gui, cache, f.settings, [&] { return done.load(); }, 0);
    during.add(gaps);
    loader.join();
    init_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    state.PauseTiming();
    if (!filled) state.SkipWithError("the first download failed");
    idle.add(draw_frames(gui, cache, f.settings, nullptr, std::max(gaps.frames, 2)));
    background().drain();  // a view's job may still read the cache
    free_cache(cache);
    state.ResumeTiming();
  }
  state.counters["max_gap_ms"] = during.longest;
  state.counters["gaps_over_50ms"] = during.over_50ms;
  state.counters["max_frame_ms"] = during.longest_frame;
  state.counters["frames"] = during.frames;
  state.counters["baseline_max_gap_ms"] = idle.longest;
  state.counters["baseline_gaps_over_50ms"] = idle.over_50ms;
  state.counters["baseline_max_frame_ms"] = idle.longest_frame;
  state.counters["init_ms"] = init_ms;
}
BENCHMARK(BM_FramesDuringFirstDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_FramesDuringSecondStart(benchmark::State& state) {
  Fixture& f = fixture(qm::test::DatasetSpec::large());
  // The snapshot's folder, as the settings name it for the server and the user.
  char folder[] = "/tmp/qm-second-start-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  ::setenv("HOME", folder, 1);
  ::setenv("XDG_CACHE_HOME", folder, 1);
  QMSettings settings(std::string(folder) + "/settings.toml");
  settings.set_default();
  settings.set_server_name(f.server.config().base_url);
  settings.set_server_port(*f.server.config().port);
  settings.set_server_https(false);
  settings.set_user_username("admin");
  const std::string snapshot = settings.get_cache_path();
  const std::string password(qm::test::kAdminPassword);
  const ConnectionRecord record(settings);

  // The first start: a full download, kept as the snapshot.
  DataCache** first = new_cache(record.get(), 256, 256, 256);
  const bool written = cache_login(first, "admin", password.c_str()) && init_cache(first) &&
                       write_snapshot(first, snapshot, true);
  free_cache(first);
  if (!written) {
    state.SkipWithError("the first start's download or snapshot failed");
    return;
  }
  // The baseline: the same file read straight into a new cache.
  DataCache** bare = new_cache(record.get(), 256, 256, 256);
  const Clock::time_point bare_start = Clock::now();
  const bool bare_loaded = cache_load_from_file(bare, snapshot.c_str());
  const double bare_load_ms = ms_since(bare_start);
  free_cache(bare);
  if (!bare_loaded) {
    state.SkipWithError("the snapshot cannot be read");
    return;
  }

  ImGuiHeadless gui;
  Gaps during, idle;
  double second_start_ms = 0;
  size_t full_download_requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_root_view();
    qm_flags_t& flags = app_flags();
    flags.server_checked = false;
    DataCache** cache = new_cache(record.get(), 256, 256, 256);
    std::atomic<bool> run{true};
    std::thread updater(thread_srv_update, &cache, &settings, &flags, std::cref(run),
                        std::ref(static_cast<UpdateClock&>(system_update_clock())));
    f.server.clear_requests();
    state.ResumeTiming();

    // What the login popup does when "login" is pressed; the frames go on meanwhile.
    const Clock::time_point start = Clock::now();
    LoginRequest request{"admin", password};
    std::future<LoginResult> login =
        background().run(Job::Keeps, [&] { return sign_in(cache, settings, flags, request); });
    const Gaps gaps = draw_frames(
        gui, cache, settings, [&] { return cache_get_status(cache); }, 0);
    second_start_ms = ms_since(start);
    during.add(gaps);

    state.PauseTiming();
    if (login.get().outcome != LoginOutcome::SignedIn) state.SkipWithError("the login failed");
    run = false;
    wake_update_thread();
    updater.join();
    full_download_requests +=
        f.server.count("GET", "/api/v1/part_types") + f.server.count("GET", "/api/v1/parts/*");
    idle.add(draw_frames(gui, cache, settings, {}, std::max(gaps.frames, 2)));
    background().drain();  // a view's job may still read the cache
    free_cache(cache);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  state.counters["max_gap_ms"] = during.longest;
  state.counters["max_gap_reading_ms"] = during.longest_reading;
  state.counters["gaps_over_50ms"] = during.over_50ms;
  state.counters["max_frame_ms"] = during.longest_frame;
  state.counters["frames"] = during.frames;
  state.counters["baseline_max_gap_ms"] = idle.longest;
  state.counters["baseline_gaps_over_50ms"] = idle.over_50ms;
  state.counters["second_start_ms"] = second_start_ms;
  state.counters["bare_snapshot_load_ms"] = bare_load_ms;
  state.counters["full_download_requests"] = static_cast<double>(full_download_requests);
}
BENCHMARK(BM_FramesDuringSecondStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The "Syncing" window's bar while the saved data of <parts> parts is read at a start: the snapshot file is
// read on a thread of its own, its flag up, as the update thread reads it, while root-view frames are drawn
// over a cache logged in to a server that holds no data. The data set is put into a cache directly and
// written as the snapshot first (1,000,000 parts make a file of about 1.8 GB; leave it out with
// --benchmark_filter='/100000/'). Reported: the part of the bar drawn filled at the first frame after 10,
// 25, 50, 75 and 90 % of the reading's time, how many different fills were drawn, and the reading's time.
void BM_SyncingBarWhileTheSnapshotIsRead(benchmark::State& state) {
  const qm::test::StatefulServer server;  // accounts only: the login
  const qm::api::Config cfg = server.config();
  char folder[] = "/tmp/qm-snapshot-bar-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  const std::string snapshot = std::string(folder) + "/cache.json";
  const bool written = qm::bench::write_snapshot(
      cfg, qm::test::generate_dataset(qm::test::DatasetSpec::for_parts(size_t(state.range(0)))), snapshot);
  const ConnectionRecord record(ServerConfig{false, cfg.base_url, static_cast<int32_t>(*cfg.port), "v1"});
  QMSettings settings{"/nonexistent/settings.toml"};
  settings.set_default();
  ImGuiHeadless gui;
  constexpr double kMoments[] = {0.10, 0.25, 0.50, 0.75, 0.90};
  std::vector<double> at_moment[std::size(kMoments)], fills, reading_ms;
  for (auto _ : state) {
    state.PauseTiming();
    reset_root_view();
    DataCache** cache = new_cache(record.get(), 256, 256, 256);
    if (!written || cache == nullptr ||
        !cache_login(cache, "admin", std::string(qm::test::kAdminPassword).c_str())) {
      if (cache != nullptr) free_cache(cache);
      state.SkipWithError("the snapshot could not be written, or the login failed");
      break;
    }
    draw_frames(gui, cache, settings, nullptr, 2);  // the login seen: the "Syncing" window open
    state.ResumeTiming();

    qm_flags_t& flags = app_flags();
    flags.reading_snapshot = true;
    std::atomic<bool> done{false};
    bool loaded = false;
    const Clock::time_point start = Clock::now();
    std::thread reader([&] {
      loaded = cache_load_from_file(cache, snapshot.c_str());
      flags.reading_snapshot = false;
      done = true;
    });
    std::vector<std::pair<double, float>> bars;  // ms since the start, the fill drawn
    draw_frames(gui, cache, settings, [&] { return done.load(); }, 0,
                [&] { bars.emplace_back(ms_since(start), DrawnBarFill("Syncing")); });
    reader.join();
    const double total_ms = ms_since(start);

    state.PauseTiming();
    if (!loaded) state.SkipWithError("the snapshot could not be read");
    reading_ms.push_back(total_ms);
    for (size_t i = 0; i < std::size(kMoments); i++) {
      const auto frame = std::find_if(bars.begin(), bars.end(),
                                      [&](const auto& b) { return b.first >= kMoments[i] * total_ms; });
      at_moment[i].push_back(frame == bars.end() ? -1.0 : frame->second);
    }
    std::vector<float> drawn;
    for (const auto& b : bars) drawn.push_back(b.second);
    std::sort(drawn.begin(), drawn.end());
    fills.push_back(double(std::unique(drawn.begin(), drawn.end()) - drawn.begin()));
    background().drain();
    free_cache(cache);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  if (reading_ms.empty()) return;
  const char* names[] = {"bar_at_10pct", "bar_at_25pct", "bar_at_50pct", "bar_at_75pct", "bar_at_90pct"};
  for (size_t i = 0; i < std::size(kMoments); i++)
    state.counters[names[i]] = qm::bench::median_of(at_moment[i]);
  state.counters["different_fills"] = qm::bench::median_of(fills);
  state.counters["reading_ms"] = qm::bench::median_of(reading_ms);
}
BENCHMARK(BM_SyncingBarWhileTheSnapshotIsRead)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The update thread's clock, which also lets the server change before each pass.
class PassClock final : public UpdateClock {
 public:
  explicit PassClock(std::function<void()> before_pass) : before_pass_(std::move(before_pass)) {}
  void wait_ms(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // On a filled cache the thread waits its interval once after each pass; the next pass follows.
    if (before_pass_) before_pass_();
  }
  static constexpr uint32_t kInterval = 5;

 private:
  std::function<void()> before_pass_;
};

void BM_DashboardWithUpdates(benchmark::State& state) {
  Fixture& f = fixture(qm::test::DatasetSpec::large_busy());
  f.settings.set_sync_interval(PassClock::kInterval);
  f.settings.set_default_view(VIEW_DASHBOARD);
  const ConnectionRecord record(
      ServerConfig{false, f.server.config().base_url, static_cast<int32_t>(*f.server.config().port), "v1"});
  ImGuiHeadless gui;
  // The dashboard draws charts, as the program does once it has made their context.
  struct Charts {
    ImChartContext* context = ImChart::CreateContext();
    ~Charts() { ImChart::DestroyContext(context); }
  } charts;
  reset_root_view();
  DataCache** cache = new_cache(record.get(), 256, 256, 256);
  if (cache == nullptr || !cache_login(cache, "admin", std::string(qm::test::kAdminPassword).c_str()) ||
      !init_cache(cache)) {
    if (cache != nullptr) free_cache(cache);
    state.SkipWithError("the login or the first download failed");
    return;
  }
  cache_update_inv(cache);
  std::vector<int64_t> ipns;
  std::string sensor;
  int64_t project = 0;
  f.server.with_state([&](qm::test::ServerState& s) {
    project = s.projects().begin()->first;
    for (const auto& [name, type] : s.part_types())
      for (auto it = type.parts.begin(); it != type.parts.end() && ipns.size() < 100; ++it) ipns.push_back(it->first);
    sensor = s.sensors().begin()->first;
  });
  int edits = 0;
  auto change = [&] {
    f.server.with_state([&](qm::test::ServerState& s) {
      s.report_quantity(sensor, ++edits);
      for (int64_t ipn : ipns) {
        qm::parts::Part p = *s.part(ipn);
        p.mfg = "Edit " + std::to_string(edits);
        p.time_modified = s.now();
        s.put_part(std::move(p));
      }
      if (state.range(0) == 2) {
        qm::prjs::Prj prj = *s.project(project);
        prj.mfg = "Edit " + std::to_string(edits);
        prj.time_modified = s.now();
        s.put_project(std::move(prj));
      }
    });
  };
  constexpr int kMinute = 60 * 60;  // frames
  Gaps during, idle;
  for (auto _ : state) {
    draw_frames(gui, cache, f.settings, nullptr, 120);  // the dashboard fills its memos
    idle.add(draw_frames(gui, cache, f.settings, nullptr, kMinute));
    std::atomic<bool> run{true};
    qm_flags_t flags;
    flags.server_reachable = true;
    PassClock clock(state.range(0) != 0 ? std::function<void()>(change) : nullptr);
    DataCache** holder = cache;
    std::thread updates([&] { thread_srv_update(&holder, &f.settings, &flags, run, clock); });
    during.add(draw_frames(gui, cache, f.settings, nullptr, kMinute));
    run = false;
    updates.join();
  }
  background().drain();  // the dashboard's job, if one still runs, reads the cache
  free_cache(cache);
  state.counters["max_gap_ms"] = during.longest;
  state.counters["gaps_over_100ms"] = during.over_100ms;
  state.counters["max_frame_ms"] = during.longest_frame;
  state.counters["max_frame_cpu_ms"] = during.longest_frame_cpu;
  state.counters["baseline_max_gap_ms"] = idle.longest;
  state.counters["baseline_max_frame_ms"] = idle.longest_frame;
  state.counters["edits"] = edits;
  state.SetLabel(state.range(0) == 2 ? "parts and a project changing"
                 : state.range(0) == 1 ? "server changing"
                                       : "server idle");
}
BENCHMARK(BM_DashboardWithUpdates)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
