// Frames keep coming while the cache's first download runs: headless frames of the root view (the
// "Syncing" modal over the view) are drawn at 60 per second while init_cache downloads the 100,000-part
// data set from the stateful test server on another thread, as the server-update thread does. Reported:
// the longest gap between the starts of two frames during the download and the number of gaps over 50 ms,
// beside the same of as many frames drawn with no download running (the baseline: what the machine's own
// scheduling costs); the time of the last download.
//
// BM_DashboardWithUpdates/<changes>: the client idle on the dashboard for a minute, holding the busy
// 100,000-part set, while the program's own server-update thread runs its passes every 5 seconds (health
// check, inventory refresh, incremental sync); with <changes> 1 the server also records a sensor reading
// and 100 part edits before each pass. Reported as above, the baseline being the same minute's frames
// without the update thread; max_frame_cpu_ms is the longest frame's own CPU time, the rest of its wall
// time being the wait for the processor or for the cache. Goal: no gap over 100 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core_session.hpp"
#include "app/update_thread.hpp"
#include "imchart.h"
#include "imgui_headless.hpp"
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
  double longest = 0;        // ms between two frame starts
  double longest_frame = 0;  // ms drawing one frame (the rest of a gap is the wait for the next)
  double longest_frame_cpu = 0;  // CPU ms of the thread drawing one frame: what is left of a long frame
                                 // once waiting for the processor or for a lock is taken out
  int over_50ms = 0;
  int over_100ms = 0;
  int frames = 0;
  void add(const Gaps& o) {
    longest = std::max(longest, o.longest);
    longest_frame = std::max(longest_frame, o.longest_frame);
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

// Draws root-view frames, one every 1/60 s, until `done` is set (or `frames` frames when it is null), and
// measures the gaps between the starts of two frames.
Gaps draw_frames(ImGuiHeadless& gui, DataCache** cache, QMSettings& settings, const std::atomic<bool>* done,
                 int frames) {
  Gaps gaps;
  Clock::time_point last = Clock::now();
  while (done != nullptr ? !done->load() : gaps.frames < frames) {
    const Clock::time_point start = Clock::now();
    if (gaps.frames > 0) {
      const double gap = std::chrono::duration<double, std::milli>(start - last).count();
      gaps.longest = std::max(gaps.longest, gap);
      gaps.over_50ms += gap > 50.0;
      gaps.over_100ms += gap > 100.0;
    }
    last = start;
    const double cpu_start = thread_cpu_ms();
    gui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
      root_view(&cache, &settings, true);
      ImGui::End();
    });
    gaps.longest_frame =
        std::max(gaps.longest_frame, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    gaps.longest_frame_cpu = std::max(gaps.longest_frame_cpu, thread_cpu_ms() - cpu_start);
    gaps.frames++;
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
    const Gaps gaps = draw_frames(gui, cache, f.settings, &done, 0);
    during.add(gaps);
    loader.join();
    init_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    state.PauseTiming();
    if (!filled) state.SkipWithError("the first download failed");
    idle.add(draw_frames(gui, cache, f.settings, nullptr, std::max(gaps.frames, 2)));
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

// The update thread's clock, which also lets the server change before each pass.
class PassClock final : public UpdateClock {
 public:
  explicit PassClock(std::function<void()> before_pass) : before_pass_(std::move(before_pass)) {}
  void sleep_ms(uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The thread sleeps its interval in 1-second steps; a pass follows the last step.
    if (++steps_ % kInterval == 0 && before_pass_) before_pass_();
  }
  static constexpr uint32_t kInterval = 5;

 private:
  std::function<void()> before_pass_;
  uint32_t steps_ = 0;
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
  f.server.with_state([&](qm::test::ServerState& s) {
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
  free_cache(cache);
  state.counters["max_gap_ms"] = during.longest;
  state.counters["gaps_over_100ms"] = during.over_100ms;
  state.counters["max_frame_ms"] = during.longest_frame;
  state.counters["max_frame_cpu_ms"] = during.longest_frame_cpu;
  state.counters["baseline_max_gap_ms"] = idle.longest;
  state.counters["baseline_max_frame_ms"] = idle.longest_frame;
  state.counters["edits"] = edits;
  state.SetLabel(state.range(0) != 0 ? "server changing" : "server idle");
}
BENCHMARK(BM_DashboardWithUpdates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
