// Frames keep coming while the cache's first download runs: headless frames of the root view (the
// "Syncing" modal over the view) are drawn at 60 per second while init_cache downloads the 100,000-part
// data set from the stateful test server on another thread, as the server-update thread does. Reported:
// the longest gap between the starts of two frames during the download and the number of gaps over 50 ms,
// beside the same of as many frames drawn with no download running (the baseline: what the machine's own
// scheduling costs); the time of the last download.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/core_session.hpp"
#include "imgui_headless.hpp"
#include "server.hpp"
#include "settings/settings.hpp"
#include "ui/ui_main.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
  Fixture() { ::setenv("no_proxy", "127.0.0.1", 1); }
  qm::test::StatefulServer server{qm::test::generate_dataset(qm::test::DatasetSpec::large())};
  QMSettings settings{"/nonexistent/settings.toml"};  // no user name: no snapshot is read or written
};

Fixture& fixture() {
  static Fixture f;
  f.settings.set_default();
  return f;
}

struct Gaps {
  double longest = 0;        // ms between two frame starts
  double longest_frame = 0;  // ms drawing one frame (the rest of a gap is the wait for the next)
  int over_50ms = 0;
  int frames = 0;
  void add(const Gaps& o) {
    longest = std::max(longest, o.longest);
    longest_frame = std::max(longest_frame, o.longest_frame);
    over_50ms += o.over_50ms;
    frames += o.frames;
  }
};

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
    }
    last = start;
    gui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
      root_view(&cache, &settings, true);
      ImGui::End();
    });
    gaps.longest_frame =
        std::max(gaps.longest_frame, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    gaps.frames++;
    std::this_thread::sleep_until(start + std::chrono::microseconds(16'667));
  }
  return gaps;
}

void BM_FramesDuringFirstDownload(benchmark::State& state) {
  Fixture& f = fixture();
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

}  // namespace
