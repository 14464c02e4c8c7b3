// Chart frames in steady state: time per frame and heap allocations per frame, each beside the allocations
// and bytes of the chart's first frame (when its buffers grow to the data's size) measured in the same run.
// Counted are Dear ImGui's allocations (its allocator hook) and the standard library's (operator new).
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

#include "alloc_counter.h"
#include "imchart.h"
#include "imchart_items.h"

namespace {

// A Dear ImGui context without a renderer (anti-aliased drawing as in the application) and a chart context.
class Host {
 public:
  Host() {
    ImGui::SetAllocatorFunctions(AllocCounter::ImGuiAlloc, AllocCounter::ImGuiFree, nullptr);
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.MousePos = ImVec2(300, 150);  // over the plot: hover guides and tooltips are drawn too
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    charts_ = ImChart::CreateContext();
    ImChart::EnableAnimations(false);
  }
  ~Host() {
    ImChart::DestroyContext(charts_);
    ImGui::DestroyContext(imgui_);
  }

  // One frame drawing `plot` into a chart; returns its allocations and adds its bytes to `*bytes`.
  long Frame(const std::function<void()>& plot, int flags, long* bytes = nullptr) {
    AllocCounter::Allocations = 0;
    AllocCounter::Bytes = 0;
    AllocCounter::On = true;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (ImChart::BeginChart("Chart", ImVec2(600, 300), flags)) {
      plot();
      ImChart::EndChart();
    }
    ImGui::End();
    ImGui::Render();
    AllocCounter::On = false;
    if (bytes != nullptr) *bytes += AllocCounter::Bytes;
    return AllocCounter::Allocations;
  }

 private:
  ImGuiContext* imgui_ = nullptr;
  ImChartContext* charts_ = nullptr;
};

struct Data {
  std::vector<double> xs, ys;
  std::vector<float> fys;
  explicit Data(int n) : xs(n), ys(n), fys(n) {
    for (int i = 0; i < n; i++) {
      xs[i] = i;
      ys[i] = 50 + 30 * std::sin(i * 0.01) + (i * 37) % 11;
      fys[i] = (float)ys[i];
    }
  }
};

void RunChart(benchmark::State& state, const std::function<void()>& plot, int flags = 0) {
  Host host;
  long first_bytes = 0;
  const long first = host.Frame(plot, flags, &first_bytes);
  host.Frame(plot, flags);  // the axes fit the data from the second frame on
  long steady = 0, steady_bytes = 0;
  for (auto _ : state) steady += host.Frame(plot, flags, &steady_bytes);
  state.counters["allocs_per_frame"] = benchmark::Counter((double)steady / (double)state.iterations());
  state.counters["MB_per_frame"] =
      benchmark::Counter((double)steady_bytes / 1e6 / (double)state.iterations());
  state.counters["first_frame_allocs"] = benchmark::Counter((double)first);
  state.counters["first_frame_MB"] = benchmark::Counter((double)first_bytes / 1e6);
}

void BM_SmoothedLine(benchmark::State& state) {
  const Data d((int)state.range(0));
  RunChart(state, [&] {
    ImChart::SetupAxisX("Quantity", -1, -1);
    ImChart::PlotLine("cost", d.xs.data(), d.ys.data(), (int)d.xs.size(), ImChartLineFlags_HideMarkers);
  });
}
BENCHMARK(BM_SmoothedLine)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Area(benchmark::State& state) {
  const Data d((int)state.range(0));
  RunChart(state, [&] { ImChart::PlotArea("orders", d.fys.data(), (int)d.fys.size()); });
}
BENCHMARK(BM_Area)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Pie(benchmark::State& state) {
  static const char* const labels[] = {"Production", "NRND", "Last Time Buy", "Obsolete", "Unknown"};
  static const double counts[] = {42, 9, 5, 7, 3};
  RunChart(
      state, [&] { ImChart::PlotPie(labels, counts, 5, 0.5, 0.5, 0.4, ImChartPieFlags_NoLabels); },
      ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes);
}
BENCHMARK(BM_Pie)->Unit(benchmark::kMicrosecond);

void BM_Bars(benchmark::State& state) {
  const Data d((int)state.range(0));
  RunChart(state, [&] {
    ImChart::SetupAxisScaleY(ImChartScale_Linear, ImChartAxisFormat_Integer);
    ImChart::SetNextFillStyle(ImVec4(0.88f, 0.48f, 0.22f, 1.0f));
    ImChart::PlotBars("change", d.ys.data(), (int)d.ys.size(), 0.8);
  });
}
BENCHMARK(BM_Bars)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_Scatter(benchmark::State& state) {
  const Data d((int)state.range(0));
  RunChart(state, [&] {
    ImChart::SetNextMarkerStyle(ImChartMarker_Square, 3.0f);
    ImChart::PlotScatter("temperature", d.xs.data(), d.ys.data(), (int)d.xs.size());
  });
}
BENCHMARK(BM_Scatter)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
