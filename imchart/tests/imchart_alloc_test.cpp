// Charts in steady state: once the data's sizes are stable, drawing a frame takes no heap memory.
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "headless.h"

namespace {

// Dear ImGui's allocator is swapped for the counting one for the test.
class SteadyStateTest : public Headless {
 protected:
  // The counting functions go in after the base class has allocated with the default ones. Blocks
  // may cross over because both sides use malloc and free.
  void SetUp() override {
    Headless::SetUp();
    ImGui::GetAllocatorFunctions(&alloc_, &free_, &user_data_);
    ImGui::SetAllocatorFunctions(AllocCounter::ImGuiAlloc, AllocCounter::ImGuiFree, nullptr);
    // Without the entry animation the first frame already draws the full geometry, so buffer sizes
    // do not keep growing with the progress.
    ImChart::EnableAnimations(false);
    // Lets a draw list go past the 65,536 vertices that 16-bit indices can reach, which long lines
    // may need.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  }
  // The contexts are destroyed before the saved allocator functions return, so their frees go
  // through the counting pair.
  void TearDown() override {
    Headless::TearDown();
    ImGui::SetAllocatorFunctions(alloc_, free_, user_data_);
  }

  // Allocations made by each of `frames` frames running `body`.
  std::vector<long> CountFrames(const std::function<void()>& body, int frames) {
    std::vector<long> counts;
    // Reserved up front; push_back also runs with counting off, so the bookkeeping stays out of
    // the numbers.
    counts.reserve(frames);
    for (int i = 0; i < frames; i++) {
      AllocCounter::Allocations = 0;
      AllocCounter::On = true;
      Frame(body);
      AllocCounter::On = false;
      counts.push_back(AllocCounter::Allocations);
    }
    return counts;
  }

  ImGuiMemAllocFunc alloc_ = nullptr;
  ImGuiMemFreeFunc free_ = nullptr;
  void* user_data_ = nullptr;
};

TEST_F(SteadyStateTest, EveryKindOfChartStopsAllocatingAfterItsFirstFrames) {
  std::vector<double> xs(100000), ys(100000);
  for (size_t i = 0; i < xs.size(); i++) {
    xs[i] = (double)i;
    // Gives a jagged, repeatable series from 0 to 999: 0, 919, 838 and so on.
    ys[i] = (double)(i * 7919 % 1000);
  }
  const std::vector<float> fys(ys.begin(), ys.begin() + 500);
  const char* const labels[] = {"Production", "NRND", "Last Time Buy", "Obsolete", "Unknown"};
  const double counts[] = {42, 9, 5, 7, 3};
  const double weeks[] = {1, 2, 3, 4};
  const char* const week_names[] = {"W1", "W2", "W3", "W4"};
  const std::vector<float> sx(xs.begin(), xs.begin() + 300), sy(ys.begin(), ys.begin() + 300);

  struct Case {
    const char* what;
    int flags;
    std::function<void()> plot;
  };
  const Case cases[] = {
      {"smoothed line of 100,000 points", 0,
       [&] {
         ImChart::SetupAxisX("Quantity", -1, -1);
         ImChart::PlotLine("cost", xs.data(), ys.data(), (int)xs.size(), ImChartLineFlags_HideMarkers);
       }},
      {"area", 0, [&] { ImChart::PlotArea("orders", fys.data(), (int)fys.size()); }},
      {"pie", ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes,
       [&] { ImChart::PlotPie(labels, counts, 5, 0.5, 0.5, 0.4); }},
      {"bars with labelled ticks", 0,
       [&] {
         ImChart::SetupAxisTicksX(weeks, week_names, 4);
         ImChart::SetupAxisScaleY(ImChartScale_Linear, ImChartAxisFormat_Integer);
         ImChart::SetNextFillStyle(ImVec4(0.9f, 0.5f, 0.2f, 1));
         ImChart::PlotBars("change", weeks, counts, 4, 0.8);
       }},
      {"scatter", 0,
       [&] {
         ImChart::SetNextMarkerStyle(ImChartMarker_Square, 3);
         ImChart::PlotScatter("temperature", sx.data(), sy.data(), (int)sx.size());
       }},
  };
  SetMouse(ImVec2(200, 150));  // over every plot: guides, rings and tooltips are drawn too
  for (const Case& c : cases) {
    // Built once outside the counted section, so that storing the captures in a std::function is
    // not charged to a frame.
    const std::function<void()> body = [&] {
      if (ImChart::BeginChart(c.what, ImVec2(400, 300), c.flags)) {
        c.plot();
        ImChart::EndChart();
      }
    };
    const std::vector<long> counts_per_frame = CountFrames(body, 4);
    EXPECT_GT(counts_per_frame[0], 0) << c.what;  // the counting sees the first frame's buffers grow
    // Starts at the third frame: the second may still allocate while buffers settle, the third and
    // fourth must not.
    for (size_t f = 2; f < counts_per_frame.size(); f++)
      EXPECT_EQ(counts_per_frame[f], 0) << c.what << ", frame " << f + 1;
  }
}

}  // namespace
