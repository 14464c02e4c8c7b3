// Frames keep coming while the cache's first download runs: headless frames of the root view (the
// "Syncing" modal over the view) are drawn at 60 per second while init_cache downloads the 100,000-part
// data set from the stateful test server on another thread, as the server-update thread does. Reported:
// the longest gap between the starts of two frames during the download, beside the longest gap of as many
// frames drawn with no download running (the baseline), both in milliseconds.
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

// Draws root-view frames, one every 1/60 s, until `done` is set (or `frames` frames when it is null);
// returns the longest gap between two frame starts in milliseconds and counts the frames.
double draw_frames(ImGuiHeadless& gui, DataCache** cache, QMSettings& settings, const std::atomic<bool>* done,
                   int frames, int& drawn) {
  double longest = 0;
  drawn = 0;
  Clock::time_point last = Clock::now();
  while (done != nullptr ? !done->load() : drawn < frames) {
    const Clock::time_point start = Clock::now();
    if (drawn > 0)
      longest = std::max(longest, std::chrono::duration<double, std::milli>(start - last).count());
    last = start;
    gui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Root", nullptr, QM_ROOT_WINDOW_FLAGS);
      root_view(&cache, &settings, true);
      ImGui::End();
    });
    drawn++;
    std::this_thread::sleep_until(start + std::chrono::microseconds(16'667));
  }
  return longest;
}

void BM_FramesDuringFirstDownload(benchmark::State& state) {
  Fixture& f = fixture();
  const ConnectionRecord record(
      ServerConfig{false, f.server.config().base_url, static_cast<int32_t>(*f.server.config().port), "v1"});
  ImGuiHeadless gui;
  double longest = 0, baseline = 0, init_ms = 0;
  int frames = 0;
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
    longest = std::max(longest, draw_frames(gui, cache, f.settings, &done, 0, frames));
    loader.join();
    init_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    state.PauseTiming();
    if (!filled) state.SkipWithError("the first download failed");
    int idle_frames = 0;
    baseline =
        std::max(baseline, draw_frames(gui, cache, f.settings, nullptr, std::max(frames, 2), idle_frames));
    free_cache(cache);
    state.ResumeTiming();
  }
  state.counters["max_gap_ms"] = longest;
  state.counters["baseline_max_gap_ms"] = baseline;
  state.counters["frames"] = frames;
  state.counters["init_ms"] = init_ms;
}
BENCHMARK(BM_FramesDuringFirstDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
