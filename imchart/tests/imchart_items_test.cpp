// Line, area, pie, bar and scatter items.
#include <cfloat>
#include <cmath>
#include <set>
#include <string>

#include "headless.h"

namespace {

// Charts of 385 x 300 px with no title, legend or grid: the plot is 300 x 230 px at (60, 25).
constexpr int kFlags = ImChartFlags_NoLegend | ImChartFlags_NoGridX | ImChartFlags_NoGridY;

// Makes the animation predictable: with linear easing and a fixed time step the progress can be
// worked out from the number of frames a test has drawn.
class ItemsTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    ImChart::SetAnimationEasing(ImChartEasing_Linear);
    // The first frame of a chart shows progress 0, so frame n shows (n - 1) x 0.1 and the eleventh
    // is fully revealed.
    ImGui::GetIO().DeltaTime = 0.1f;  // ten frames per animation second
  }

  // One frame with the chart `id`, axes fixed to [0, 4] x [0, 4] unless `limits` is false; returns what
  // `plot` drew. With limits the setup is finished before `plot`, so the plot's background is not recorded.
  Drawn Chart(const std::function<void(ImChartChart&)>& plot, const char* id = "##c", int flags = kFlags,
              bool limits = true) {
    // The result points into the window's draw list, which is refilled by the next frame. Read it,
    // or copy from it, before calling Chart again.
    Drawn d;
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart(id, ImVec2(385, 300), flags));
      if (limits) {
        ImChart::SetupAxisLimits(0, 4, 0, 4);
        ImChart::SetupFinish();
      }
      ImChartChart& chart = *ImChart::GetCurrentChart();
      // Only the item call is recorded. What EndChart adds afterwards, such as the legend of a
      // line, is not in the range.
      d = Record([&] { plot(chart); });
      ImChart::EndChart();
    });
    return d;
  }

  // Uses the axis ranges as the last frame left them, so it is meant for use during or after the
  // frame being checked.
  static ImVec2 Px(const ImChartChart& c, float x, float y) {
    return ImVec2(ImChart::AxisValueToPixel(c.XAxis, x), ImChart::AxisValueToPixel(c.YAxis, y));
  }

  // Index 0 is the first chart the test created. With a second id in use, this still returns the
  // first one.
  static ImChartChart& OnlyChart() { return *GImChart->Charts.GetByIndex(0); }
};

// Compares the extent of each quad, with 0.01 px of slack for float rounding. A square marker of
// size 3 reaches 3 px to each side and is found as 6 x 6.
int CountQuadsOfSize(const Drawn& d, ImVec2 size) {
  int n = 0;
  for (const Quad& q : d.quads()) {
    const ImVec2 s = q.Max() - q.Min();
    n += std::fabs(s.x - size.x) < 0.01f && std::fabs(s.y - size.y) < 0.01f;
  }
  return n;
}

// A curve through n points has (n - 1) x 48 + 1 points: 97 for three and 145 for four. Input point
// i must therefore come back at index 48 x i.
TEST(SmoothCurve, PassesThroughEveryPointWith48StepsPerSegment) {
  const ImVec2 pts[] = {ImVec2(0, 0), ImVec2(10, 30), ImVec2(20, -5)};
  ImVector<ImVec2> out;
  ImChart::GenerateSmoothCurve(pts, 3, out, 0.5f);
  ASSERT_EQ(out.Size, 97);
  for (int i = 0; i < 3; i++) EXPECT_VEC2_NEAR(out[48 * i], pts[i], 1e-5);

  // Evenly spaced points on a diagonal must give a curve that stays on it, with no bulge between
  // them.
  const ImVec2 line[] = {ImVec2(0, 0), ImVec2(10, 10), ImVec2(20, 20), ImVec2(30, 30)};
  ImChart::GenerateSmoothCurve(line, 4, out, 0.5f);
  ASSERT_EQ(out.Size, 145);
  for (const ImVec2& p : out) EXPECT_NEAR(p.x, p.y, 1e-4);

  // One point makes no segment. The function leaves `out` as it was, so the 145 points of the call
  // before are still there.
  ImChart::GenerateSmoothCurve(pts, 1, out, 0.5f);
  EXPECT_EQ(out.Size, 145);  // untouched
}

// A single point registers no item and adds no vertices. Two points are the least that draw
// something.
TEST_F(ItemsTest, LineNeedsTwoPoints) {
  const float ys[] = {1, 2};
  const Drawn one = Chart([&](ImChartChart& c) {
    ImChart::PlotLine("l", ys, 1);
    EXPECT_EQ(c.Items.GetBufSize(), 0);
  });
  EXPECT_EQ(one.to, one.from);
  ImChart::EnableAnimations(false);
  const Drawn two =
      Chart([&](ImChartChart&) { ImChart::PlotLine("l", ys, 2, ImChartLineFlags_HideMarkers); });
  EXPECT_EQ(OnlyChart().Items.GetBufSize(), 1);
  EXPECT_EQ(two.quads().size(), 48u);  // the smoothed segment: 49 curve points
}

TEST_F(ItemsTest, StraightLineRevealsFromLeftToRight) {
  const float xs[] = {0, 1, 2, 3, 4}, ys[] = {0, 4, 1, 3, 2};
  auto plot = [&](ImChartChart&) {
    ImChart::PlotLine("l", xs, ys, 5, ImChartLineFlags_Straight | ImChartLineFlags_HideMarkers);
  };
  // Five frames use up progress 0 to 0.4, so the next one shows 0.5. Over four segments that is
  // position 2.0, exactly on point 2, and the partial third segment has zero length.
  for (int i = 0; i < 5; i++) Chart(plot);  // progress 0 .. 0.4

  const Drawn half = Chart(plot);  // 0.5: points 0, 1, 2 and the extra point on point 2
  const ImChartChart& c = OnlyChart();
  auto segs = half.quads();
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_VEC2_NEAR(segs[0].From(), Px(c, 0, 0), 1e-3);
  EXPECT_VEC2_NEAR(segs[1].To(), Px(c, 2, 1), 1e-3);
  EXPECT_VEC2_NEAR(segs[2].To(), Px(c, 2, 1), 1e-3);

  segs = Chart(plot).quads();  // 0.6: 40 % of the way from point 2 to point 3
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_VEC2_NEAR(segs[2].From(), Px(c, 2, 1), 1e-3);
  // Progress 0.6 is position 2.4 along the points: x = 2.4 and y = 1 + 0.4 x (3 - 1) = 1.8.
  EXPECT_VEC2_NEAR(segs[2].To(), Px(c, 2.4f, 1.8f), 1e-2);
}

// The closing segment back to the first point must wait for the end of the animation; earlier it
// would join a point that is not yet revealed.
TEST_F(ItemsTest, ClosedLineStaysOpenUntilFullyRevealed) {
  const float xs[] = {0, 4, 2}, ys[] = {0, 0, 4};
  auto plot = [&](ImChartChart&) {
    ImChart::PlotLine("l", xs, ys, 3,
                      ImChartLineFlags_Straight | ImChartLineFlags_Closed | ImChartLineFlags_HideMarkers);
  };
  // Nine frames cover progress 0 to 0.8. At 0.9 the position is 1.8, which makes one whole and one
  // partial segment; the third appears only at 1.0.
  for (int i = 0; i < 9; i++) Chart(plot);
  auto segs = Chart(plot).quads();  // 0.9
  ASSERT_EQ(segs.size(), 2u);
  segs = Chart(plot).quads();  // 1.0
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_VEC2_NEAR(segs[2].To(), Px(OnlyChart(), 0, 0), 1e-3);
}

TEST_F(ItemsTest, MarkersFollowTheRevealAndStartWithOne) {
  const float xs[] = {0, 1, 2, 3, 4}, ys[] = {1, 1, 1, 1, 1};
  auto plot = [&](ImChartChart&) {
    // The style holds for the next item only, so it is set again in every frame.
    ImChart::SetNextMarkerStyle(ImChartMarker_Square, 3.0f);
    ImChart::PlotLine("l", xs, ys, 5, ImChartLineFlags_Straight);
  };
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(6, 6)), 1);  // progress 0
  for (int i = 0; i < 4; i++) Chart(plot);
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(6, 6)), 3);  // 0.5: (int)(0.5 * 4) + 1
  // These frames run from 0.6 to 1.0, so the count below is taken with the animation over and all
  // five markers shown.
  for (int i = 0; i < 5; i++) Chart(plot);
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(6, 6)), 5);
  // The global switch wins over the marker style the plot sets itself.
  ImChart::ShowMarkers(false);
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(6, 6)), 0);
}

TEST_F(ItemsTest, AreaGrowsUpFromTheBaseline) {
  const float xs[] = {0, 1, 2, 3, 4}, ys[] = {2, 2, 2, 2, 2};
  auto plot = [&](ImChartChart&) {
    ImChart::PlotArea("a", xs, ys, 5, ImChartAreaFlags_Straight | ImChartAreaFlags_NoLine);
  };
  for (int i = 0; i < 5; i++) Chart(plot);
  const auto strips = Chart(plot).quads();  // progress 0.5
  const ImChartChart& c = OnlyChart();
  ASSERT_EQ(strips.size(), 4u);
  for (const Quad& q : strips) {
    EXPECT_NEAR(q.v[0].y, Px(c, 0, 1).y, 1e-3);  // halfway to 2
    EXPECT_NEAR(q.v[1].y, Px(c, 0, 1).y, 1e-3);
    EXPECT_NEAR(q.v[2].y, c.PlotRect.Max.y, 1e-3);
    // Default gradient: 0.5 x 0.3 of the item colour at the top, transparent at the baseline.
    EXPECT_EQ(q.col[0] >> IM_COL32_A_SHIFT, 38u);
    // Vertices 2 and 3 of a strip lie on the baseline, where the gradient ends. The 38 at the top
    // is 255 x 0.15 = 38.25 without its fraction.
    EXPECT_EQ(q.col[2] >> IM_COL32_A_SHIFT, 0u);
  }
}

// One segment gives one strip whose upper corners are the two data points. A strip with a level
// top would miss one of them.
TEST_F(ItemsTest, AreaFillFollowsASlopedStraightEdge) {
  ImChart::EnableAnimations(false);
  const float xs[] = {0, 4}, ys[] = {0, 4};
  const auto strips =
      Chart([&](ImChartChart&) {
        ImChart::PlotArea("a", xs, ys, 2, ImChartAreaFlags_Straight | ImChartAreaFlags_NoLine);
      }).quads();
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_VEC2_NEAR(strips[0].v[0], Px(OnlyChart(), 0, 0), 1e-3);
  EXPECT_VEC2_NEAR(strips[0].v[1], Px(OnlyChart(), 4, 4), 1e-3);
}

TEST_F(ItemsTest, HoverTooltipsOfLinesAndAreas) {
  ImChart::EnableAnimations(false);
  const float xs[] = {0, 1, 2, 3}, ys[] = {0, 4, 4, 0};
  // A line shows its point nearest to the mouse, an area the value under the mouse.
  struct Case {
    // The axis covers 4 units on 300 px from x = 60, so 1.2 lands on pixel 150 and 2.8 on pixel
    // 270.
    float mouse_x;  // data units, on a whole pixel
    std::function<void()> plot;
    const char* text;
    int point;
  };
  // At 1.2 the line's nearest point is 1, with value 4. The area at 0.4 interpolates between (0,
  // 0) and (1, 4) to 1.6 and has no point of its own, hence -1. A label starting with ## leaves
  // the name line out of the tooltip.
  const Case cases[] = {
      {1.2f, [&] { ImChart::PlotLine("cost", xs, ys, 4, ImChartLineFlags_Straight); }, "cost\n1, 4", 1},
      {2.8f, [&] { ImChart::PlotLine("##cost", xs, ys, 4, ImChartLineFlags_Straight); }, "3, 0", 3},
      {0.4f, [&] { ImChart::PlotArea("open", xs, ys, 4, ImChartAreaFlags_Straight); }, "open\n0.4, 1.6", -1},
      {1.6f, [&] { ImChart::PlotArea("##open", xs, ys, 4, ImChartAreaFlags_Straight); }, "1.6, 4", -1},
  };
  for (const Case& c : cases) {
    SetMouse(ImVec2(60 + c.mouse_x / 4 * 300, 100));
    Chart([&](ImChartChart& chart) {
      c.plot();
      EXPECT_TRUE(chart.Tooltip.Active);
      EXPECT_STREQ(chart.Tooltip.Text, c.text);
      EXPECT_EQ(chart.Tooltip.Point, c.point);
    });
  }
}

// ---------------------------------------------------------------------------------------------------------
// Pies

constexpr int kPieFlags = ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes;
// Tests pass their own slice count, so with fewer than four values only the first labels are used.
const char* const kLabels[] = {"A", "B", "C", "D"};

TEST_F(ItemsTest, PieOfZerosDrawsOnlyBackgroundAndTitle) {
  ImChart::EnableAnimations(false);
  const float zeros[] = {0, 0, 0};
  // The pointer is over the middle of the chart, where a pie would be, so an inactive tooltip
  // shows that there is no slice to hover.
  SetMouse(ImVec2(192, 150));
  const Drawn d = Chart([&](ImChartChart&) { ImChart::PlotPie(kLabels, zeros, 3, 0.5f, 0.5f, 0.4f); },
                        "Status", kPieFlags, false);
  // Not one vertex may carry a slice colour, as the values have no sum to divide the circle by.
  for (int i = 0; i < 3; i++) EXPECT_EQ(d.count_color(IMCHART_DEFAULT_PALETTE[i]), 0);
  const ImChartChart& c = OnlyChart();
  EXPECT_FALSE(c.Tooltip.Active);
  EXPECT_EQ(c.LegendRect.GetWidth(), 0.0f);
  EXPECT_GT(d.to - d.from, 8);  // two rectangles and the title's glyphs
}

TEST_F(ItemsTest, PieExplodesOnlyWithTwoPositiveSlices) {
  ImChart::EnableAnimations(false);
  // Collects the x positions of the first slice's vertices. They are copied into a vector because
  // the next call refills the draw list they come from.
  auto slice0 = [&](const float* values, int flags) {
    const Drawn d =
        Chart([&](ImChartChart&) { ImChart::PlotPie(kLabels, values, 3, 0.5f, 0.5f, 0.4f, flags); }, "##p",
              kPieFlags, false);
    std::vector<float> xs;
    for (int i = d.from; i < d.to; i++)
      if (d.list->VtxBuffer[i].col == IMCHART_DEFAULT_PALETTE[0]) xs.push_back(d.list->VtxBuffer[i].pos.x);
    return xs;
  };
  // A lone slice is the whole pie and must stay where it is. Of two equal slices the first is the
  // right half, so moving it outwards changes its x positions.
  const float one[] = {5, 0, 0}, two[] = {5, 5, 0};
  EXPECT_EQ(slice0(one, ImChartPieFlags_Explode), slice0(one, 0));
  EXPECT_NE(slice0(two, ImChartPieFlags_Explode), slice0(two, 0));
}

TEST_F(ItemsTest, PieLabelsAppearOnceRevealedAndZeroSlicesGetOne) {
  // The background gets a colour other than white, so that the white vertices counted below belong
  // to the labels.
  ImChart::PushStyleColor(ImChartCol_PlotBg, IM_COL32(10, 20, 30, 255));
  const float values[] = {1, 0, 3};
  // Captured by reference: changing it later changes what the next frame draws.
  int pie_flags = 0;
  auto plot = [&](ImChartChart&) { ImChart::PlotPie(kLabels, values, 3, 0.5f, 0.5f, 0.4f, pie_flags); };
  // Ten frames cover progress 0 to 0.9, during which no label may show.
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(Chart(plot, "##p", kPieFlags, false).count_color(IM_COL32_WHITE), 0) << i;
  // "25.0%", "0.0%" and "75.0%": fourteen glyphs of four vertices.
  EXPECT_EQ(Chart(plot, "##p", kPieFlags, false).count_color(IM_COL32_WHITE), 14 * 4);
  pie_flags = ImChartPieFlags_NoLabels;
  EXPECT_EQ(Chart(plot, "##p", kPieFlags, false).count_color(IM_COL32_WHITE), 0);
  ImChart::PopStyleColor();
}

// Four equal slices start at progress 0, 0.25, 0.5 and 0.75. A slice enters the legend once the
// reveal has passed its start, not when it just reaches it.
TEST_F(ItemsTest, PieLegendListsOnlyRevealedSlices) {
  const float values[] = {1, 1, 1, 1};
  auto plot = [&](ImChartChart&) {
    ImChart::PlotPie(kLabels, values, 4, 0.5f, 0.5f, 0.4f, ImChartPieFlags_NoLabels);
  };
  // Six frames, the last of them at progress 0.5.
  for (int i = 0; i < 6; i++) Chart(plot, "##p", kPieFlags, false);
  EXPECT_EQ(OnlyChart().Legend.Indices.Size, 2);  // progress 0.5: slice 2 starts only after it
  Chart(plot, "##p", kPieFlags, false);
  EXPECT_EQ(OnlyChart().Legend.Indices.Size, 3);  // progress 0.6
  // Four more frames, from 0.7 to 1.0, bring in the last slice.
  for (int i = 0; i < 4; i++) Chart(plot, "##p", kPieFlags, false);
  const ImChartChart& c = OnlyChart();
  ASSERT_EQ(c.Legend.Indices.Size, 4);
  EXPECT_GT(c.LegendRect.GetWidth(), 0.0f);
  // The legend sits 10 px above the bottom edge of the frame.
  EXPECT_EQ(c.LegendRect.Max.y, c.FrameRect.Max.y - 10);
}

TEST_F(ItemsTest, FullyRevealedPieListsEverySliceDespiteRounding) {
  // The slice spans of these values add up to a hair more than a full turn in float arithmetic.
  ImChart::EnableAnimations(false);
  const char* const labels[] = {"A", "B", "C", "D", "E", "F"};
  // The last value is zero, so its slice starts where the turn ends. When the spans before it
  // round up, that start lies just past a full turn, and the slice must be listed all the same.
  const float values[] = {0.7f, 11, 3, 2, 7, 0};
  Chart([&](ImChartChart&) { ImChart::PlotPie(labels, values, 6, 0.5f, 0.5f, 0.4f); }, "##p", kPieFlags,
        false);
  EXPECT_EQ(OnlyChart().Legend.Indices.Size, 6);
}

TEST_F(ItemsTest, PieLegendStaysInTheFrameAndLeavesThePieItsRoom) {
  // Few slices: the whole legend. Many: as many rows as fit in the lower half under the title, and the pie
  // keeps the upper half.
  ImChart::EnableAnimations(false);
  // All names are stored before the first c_str() is taken, because a growing vector moves its
  // strings and would leave the earlier pointers dangling.
  std::vector<std::string> names;
  std::vector<const char*> labels;
  std::vector<float> values;
  for (int i = 0; i < 100; i++) names.push_back("Bin " + std::to_string(100 + i));
  for (int i = 0; i < 100; i++) {
    labels.push_back(names[i].c_str());
    values.push_back(1.0f + (float)(i % 5));
  }
  // The same id is used for both counts, so the chart also has to cope with a legend that grows
  // between frames.
  for (int count : {4, 100}) {
    const Drawn d =
        Chart([&](ImChartChart&) { ImChart::PlotPie(labels.data(), values.data(), count, 0.5f, 0.5f, 0.4f); },
              "Bins", kPieFlags, false);
    const ImChartChart& c = OnlyChart();
    EXPECT_TRUE(c.FrameRect.Contains(c.LegendRect)) << count;
    // The rectangle starts inside out and grows with each vertex added. If no slice vertex is
    // found, its minimum stays above its maximum and the ASSERT_LT below fails.
    ImRect frame = c.FrameRect, pie(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    frame.Expand(0.5f);  // the frame's own corners lie on its edges
    int outside = 0;
    for (int i = d.from; i < d.to; i++) {
      const ImDrawVert& v = d.list->VtxBuffer[i];
      outside += !frame.Contains(v.pos);
      // Legend markers use the same palette colours as the slices, so they are skipped to keep
      // them out of the pie's extent.
      if (c.LegendRect.Contains(v.pos)) continue;
      for (const ImU32 col : IMCHART_DEFAULT_PALETTE)
        if (v.col == col) pie.Add(v.pos);
    }
    EXPECT_EQ(outside, 0) << count;
    ASSERT_LT(pie.Min.y, pie.Max.y) << count;
    // With a 300 px frame the pie must be at least 90 px high, and the legend of 100 slices more
    // than 75 px.
    EXPECT_GE(pie.GetHeight(), 0.3f * c.FrameRect.GetHeight()) << count;
    EXPECT_FALSE(pie.Overlaps(c.LegendRect)) << count;
    EXPECT_GT(c.LegendRect.GetHeight(), (count > 4 ? 0.25f : 0.0f) * c.FrameRect.GetHeight()) << count;
  }
}

TEST_F(ItemsTest, SliceOfManyTurnsIsDrawnWithBoundedSegments) {
  // Positive and negative values that nearly cancel give a slice spanning trillions of radians.
  ImChart::EnableAnimations(false);
  // The order of the values matters: the first two cancel exactly and leave a sum of 0.001. Added
  // to 1e10 first, the 0.001 would be lost in float. The first slice then spans 1e13 turns.
  const float values[] = {1e10f, -1e10f, 0.001f};
  const Drawn d = Chart([&](ImChartChart&) { ImChart::PlotPie(kLabels, values, 3, 0.5f, 0.5f, 0.4f); }, "##p",
                        kPieFlags, false);
  // The slice still has to be drawn, and the test has to end, which it would not do in useful time
  // if the segment count followed the angle.
  EXPECT_GT(d.count_color(IMCHART_DEFAULT_PALETTE[0]), 0);
  EXPECT_EQ(OnlyChart().Legend.Indices.Size, 3);
}

TEST_F(ItemsTest, PieHoverShowsTheSliceAndDonutHoleFallsBackToSixTenths) {
  ImChart::EnableAnimations(false);
  ImChart::PushStyleColor(ImChartCol_PlotBg, IM_COL32(10, 20, 30, 255));
  // A ratio of 1.5 would put the hole outside the pie; the drawing must use 0.6 instead.
  ImChart::GetStyle().DonutRatio = 1.5f;
  const float values[] = {1, 3};
  // Without legend or title the pie area is the frame less 15 px: centre (192.5, 150), R = 270 x 0.4.
  const ImVec2 center(192.5f, 150);
  const float R = 108;
  // The pointer is 90.5 px from the centre, between the hole's edge at 64.8 px and the rim at 108
  // px, so it is on the ring itself.
  SetMouse(ImVec2(192 - 90, 150));  // on the left: inside B (from 90 to 360 degrees)
  const Drawn d = Chart(
      [&](ImChartChart& c) {
        ImChart::PlotPie(kLabels, values, 2, 0.5f, 0.5f, 0.4f,
                         ImChartPieFlags_Donut | ImChartPieFlags_NoLegend | ImChartPieFlags_NoLabels);
        // 3 of a total of 4 gives the 75 %.
        EXPECT_STREQ(c.Tooltip.Text, "B: 3.0 (75.0%)");
        EXPECT_EQ(c.Tooltip.Item, 1);
      },
      "##d", kPieFlags, false);
  int hole = 0;
  for (int i = d.from; i < d.to; i++) {
    const ImDrawVert& v = d.list->VtxBuffer[i];
    const ImVec2 off = v.pos - center;
    const float dist = std::sqrt(off.x * off.x + off.y * off.y);
    // The hole is painted in the background colour. The distance check leaves out the background
    // rectangle, whose corners have the same colour but lie beyond the rim.
    if (v.col == IM_COL32(10, 20, 30, 255) && dist < R) {
      hole++;
      EXPECT_NEAR(dist, 0.6f * R, 0.01f);
    }
  }
  // The hole's outline is made of 64 vertices, each of them 0.6 x 108 = 64.8 px from the centre.
  EXPECT_EQ(hole, 64);
  ImChart::PopStyleColor();
}

// ---------------------------------------------------------------------------------------------------------
// Bars and scatter

TEST_F(ItemsTest, BarsRoundTheirValueEndAndIncludeZero) {
  ImChart::EnableAnimations(false);
  const float xs[] = {1, 2}, values[] = {-2, 3};
  // A square corner puts a vertex exactly on the bar's bounding corner; a rounded one has its
  // vertices set back from it. Looking for the exact corner tells the two apart.
  bool corner[2][2];  // [bar][top, bottom]: a vertex sits on the exact corner
  Chart([&](ImChartChart& c) {
    ImChart::SetupAxisLimits(0, 3, -3, 4);
    ImChart::PlotBars("b", xs, values, 2, 0.5f);
    // A bar gets the plot width divided by the number of bars, times its width factor, times 0.8:
    // 300 / 2 x 0.5 x 0.8 = 60 px, so half is 30 px.
    const float hw = 300.0f / 2 * 0.5f * 0.8f / 2;
    for (int b = 0; b < 2; b++) {
      const ImVec2 p0 = Px(c, xs[b], 0), p1 = Px(c, xs[b], values[b]);
      // Pixel y grows downwards, so the smaller value is the top edge: the zero line for the
      // negative bar and the value end for the positive one.
      const float ys[2] = {ImMin(p0.y, p1.y), ImMax(p0.y, p1.y)};
      for (int e = 0; e < 2; e++) {
        corner[b][e] = false;
        const ImDrawList& dl = *ImGui::GetWindowDrawList();
        // Looks at the left corners only, over everything the window has drawn so far in this
        // frame.
        for (const ImDrawVert& v : dl.VtxBuffer)
          corner[b][e] |= std::fabs(v.pos.x - (p0.x - hw)) < 1e-3f && std::fabs(v.pos.y - ys[e]) < 1e-3f;
      }
    }
  });
  EXPECT_TRUE(corner[0][0]);   // negative bar: square top at zero
  EXPECT_FALSE(corner[0][1]);  // rounded bottom
  EXPECT_FALSE(corner[1][0]);  // positive bar: rounded top
  EXPECT_TRUE(corner[1][1]);

  // No value here is near zero, so a range fitted to the values alone would start close to 2 and
  // cut off the foot of the bars.
  const float positive[] = {2, 3};
  for (int i = 0; i < 2; i++)
    Chart([&](ImChartChart&) { ImChart::PlotBars("b", positive, 2, 0.5f); }, "##fit", kFlags, false);
  // Index 1, because "##fit" is the second chart of this test. The expected range is -0.15 to
  // 3.15.
  const ImChartAxis& y = GImChart->Charts.GetByIndex(1)->YAxis;
  EXPECT_NEAR(y.Min, 0 - 0.05 * 3, 1e-6);  // the data range starts at 0, less the default padding
  EXPECT_NEAR(y.Max, 3 + 0.05 * 3, 1e-6);
}

TEST_F(ItemsTest, BarTooltipShowsTheFullValue) {
  ImChart::EnableAnimations(false);
  const float xs[] = {1, 3}, values[] = {1, 3};
  // Pixel (285, 200) is x = 3 and about 0.96 on the value axis, inside the bar of height 3. The
  // tooltip must give the bar's value and not the one under the pointer.
  SetMouse(ImVec2(60 + 3 * 75, 200));  // over bar 1
  Chart([&](ImChartChart& c) {
    ImChart::PlotBars("b", xs, values, 2, 1.0f);
    EXPECT_TRUE(c.Tooltip.Active);
    EXPECT_STREQ(c.Tooltip.Text, "b\nValue: 3");
    EXPECT_EQ(c.Tooltip.Point, 1);
  });
}

TEST_F(ItemsTest, BarsWithoutAFiniteValueOrPositionDoNotBreakTheDrawing) {
  // A NaN value or position leaves its bar out; an infinite value reaches past the plot edge.
  ImChart::EnableAnimations(false);
  // Bar 0 lacks a value and bar 1 a position, which leaves bar 2 at x = 2 and bar 3, of infinite
  // height, at x = 3.
  const float xs[] = {1, NAN, 2, 3}, values[] = {NAN, 1, 2, INFINITY};
  const Drawn d = Chart([&](ImChartChart&) { ImChart::PlotBars("b", xs, values, 4, 0.5f); });
  const ImChartChart& c = OnlyChart();
  std::set<int> positions;
  float top = 1e9f;
  for (int i = d.from; i < d.to; i++) {
    const ImDrawVert& v = d.list->VtxBuffer[i];
    if (v.col != IMCHART_DEFAULT_PALETTE[0]) continue;
    ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
    // A bar reaches 300 / 4 x 0.5 x 0.8 / 2 = 15 px to each side, or 0.2 units, so rounding takes
    // every vertex to the position of its own bar.
    positions.insert((int)std::lround(ImChart::AxisPixelToValue(c.XAxis, v.pos.x)));
    top = ImMin(top, v.pos.y);
  }
  EXPECT_EQ(positions, (std::set<int>{2, 3}));
  // The infinite bar ends above the plot's top edge at a finite pixel, as the isfinite check on
  // its vertices requires.
  EXPECT_LT(top, c.PlotRect.Min.y);
}

TEST_F(ItemsTest, ScatterShowsWholePointsOfTheProgress) {
  // Half the usual step, to see a progress that falls between two points: 0.05 x 10 = 0.5 shows
  // none and 0.1 x 10 shows one. Unlike a line's markers, the count has no extra one at the start.
  ImGui::GetIO().DeltaTime = 0.05f;
  float xs[10], ys[10];
  for (int i = 0; i < 10; i++) xs[i] = ys[i] = 0.2f + 0.3f * i;
  auto plot = [&](ImChartChart&) {
    ImChart::SetNextMarkerStyle(ImChartMarker_Square, 2.0f);
    ImChart::PlotScatter("s", xs, ys, 10);
  };
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(4, 4)), 0);  // progress 0
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(4, 4)), 0);  // 0.05
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(4, 4)), 1);  // 0.1
  // Twenty more frames of 0.05 take the progress from 0.1 past 1, so all ten points are out.
  for (int i = 0; i < 20; i++) Chart(plot);
  EXPECT_EQ(CountQuadsOfSize(Chart(plot), ImVec2(4, 4)), 10);
}

TEST_F(ItemsTest, LegendMarkerTakesTheColourTheItemIsDrawnIn) {
  ImChart::EnableAnimations(false);
  const ImVec4 red(1, 0, 0, 1);
  const ImU32 kRed = IM_COL32(255, 0, 0, 255);
  const float xs[] = {1, 2, 3}, ys[] = {1, 3, 2};
  struct Case {
    const char* what;
    std::function<void()> plot;
  };
  // Lines, outlined areas and scatter points take their colour from the line style; bars and areas
  // without an outline take it from the fill style. The legend has to follow the same choice.
  const Case cases[] = {
      {"line",
       [&] {
         ImChart::SetNextLineStyle(red);
         ImChart::PlotLine("s", xs, ys, 3);
       }},
      {"area",
       [&] {
         ImChart::SetNextLineStyle(red);
         ImChart::PlotArea("s", xs, ys, 3);
       }},
      {"area without outline",
       [&] {
         ImChart::SetNextFillStyle(red);
         ImChart::PlotArea("s", xs, ys, 3, ImChartAreaFlags_NoLine);
       }},
      {"bars",
       [&] {
         ImChart::SetNextFillStyle(red);
         ImChart::PlotBars("s", xs, ys, 3, 0.5f);
       }},
      {"scatter",
       [&] {
         ImChart::SetNextLineStyle(red);
         ImChart::PlotScatter("s", xs, ys, 3);
       }},
  };
  for (const Case& c : cases) {
    // Goes through Frame and not Chart, because here it is EndChart, which draws the legend, that
    // has to be recorded.
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart(c.what, ImVec2(385, 300), ImChartFlags_NoGridX | ImChartFlags_NoGridY));
      ImChart::SetupAxisLimits(0, 4, 0, 4);
      c.plot();
      const ImChartChart& chart = *ImChart::GetCurrentChart();
      const Drawn d = Record([] { ImChart::EndChart(); });
      int red_marker = 0, palette_marker = 0;
      for (int i = d.from; i < d.to; i++) {
        const ImDrawVert& v = d.list->VtxBuffer[i];
        // Keeps to vertices inside the legend, since EndChart may draw other things as well.
        if (!chart.LegendRect.Contains(v.pos)) continue;
        red_marker += v.col == kRed;
        palette_marker += v.col == IMCHART_DEFAULT_PALETTE[0];
      }
      EXPECT_GT(red_marker, 0) << c.what;
      // A legend that ignored the style would show the first palette colour.
      EXPECT_EQ(palette_marker, 0) << c.what;
    });
  }
}

TEST_F(ItemsTest, LongCurvesStayAddressableWithSixteenBitIndices) {
  ImChart::EnableAnimations(false);
  // Set before the frame begins. It allows a draw list to be split into commands that each have
  // their own vertex offset.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  std::vector<float> ys(3000);
  for (size_t i = 0; i < ys.size(); i++) ys[i] = std::sin(i * 0.01f);
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##long", ImVec2(385, 300), kFlags));
    ImChart::PlotLine("l", ys.data(), (int)ys.size(), ImChartLineFlags_HideMarkers);
    ImChart::EndChart();
    const ImDrawList& dl = *ImGui::GetWindowDrawList();
    // 2999 segments of 48 steps at four vertices each make 575,808, more than twice the 262,144
    // asked for, so 16-bit indices alone cannot reach them.
    ASSERT_GT(dl.VtxBuffer.Size, 65536 * 4);
    // Marks each vertex that an index refers to, after adding the command's offset. An index that
    // overflowed would wrap to a low number and hit a wrong vertex, leaving the intended one
    // unmarked.
    std::vector<bool> used(dl.VtxBuffer.Size, false);
    for (const ImDrawCmd& cmd : dl.CmdBuffer)
      for (unsigned e = 0; e < cmd.ElemCount; e++)
        used[cmd.VtxOffset + dl.IdxBuffer[cmd.IdxOffset + e]] = true;
    size_t unused = 0;
    for (bool u : used) unused += !u;
    EXPECT_EQ(unused, 0u);
  });
}

// ---------------------------------------------------------------------------------------------------------
// Hover under other windows

// A window over part of the chart takes the pointer there: no item is hovered, no slice moves out and no
// tooltip is drawn. Beside that window the chart answers, in a child window of the hovered window too.
TEST_F(ItemsTest, ChartAnswersThePointerOnlyWhereNoWindowCoversIt) {
  ImChart::EnableAnimations(false);
  // With two bars of width 1 a bar is 120 px wide. Bar 0 covers x = 75 to 195 and bar 1 x = 225 to
  // 345, so either pointer position is on a bar.
  const float xs[] = {1, 3}, ys[] = {4, 4}, halves[] = {1, 1};
  auto pie = [&] { ImChart::PlotPie(kLabels, halves, 2, 0.5f, 0.5f, 0.4f, ImChartPieFlags_NoLegend); };
  struct Case {
    const char* what;
    std::function<void()> plot;
    bool in_child;
    const char* tooltip;  // beside the cover
  };
  // The plot is 300 x 230 px at (60, 25), the pie's centre (192.5, 150). The pointer is at (150, 150): at
  // x = 1.2 over bar 0 and slice B; or under the cover at (270, 150): at x = 2.8 over bar 1 and slice A.
  const Case cases[] = {
      {"line", [&] { ImChart::PlotLine("l", xs, ys, 2, ImChartLineFlags_Straight); }, false, "l\n1, 4"},
      {"area", [&] { ImChart::PlotArea("a", xs, ys, 2, ImChartAreaFlags_Straight); }, false, "a\n1.2, 4"},
      {"bars", [&] { ImChart::PlotBars("b", xs, ys, 2, 1.0f); }, false, "b\nValue: 4"},
      {"pie", pie, false, "B: 1.0 (50.0%)"},
      {"pie in a child window", pie, true, "B: 1.0 (50.0%)"},
  };
  for (const Case& c : cases) {
    for (const bool covered : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (covered ? ", under the cover" : ", beside the cover"));
      SetMouse(covered ? ImVec2(270, 150) : ImVec2(150, 150));
      // Each kind of chart has its own id, shared by its covered and uncovered runs.
      const std::string id = std::string("##") + c.what;
      bool drawn = false, hovered = false;
      // Takes a copy of the chart's tooltip, so that it can be checked after the frame has ended.
      // The second frame overwrites what the first one left.
      ImChartTooltip tip;
      // Dear ImGui finds the window under the pointer among those of the frame before: the second frame
      // tells.
      for (int frame = 0; frame < 2; frame++) {
        // Uses the plain frame and not the helper with a host window, because this test opens the
        // host itself and then a second window over it.
        gui_->Frame([&] {
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
          ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          if (c.in_child) ImGui::BeginChild("inner", ImVec2(385, 300), false, ImGuiWindowFlags_NoScrollbar);
          if (ImChart::BeginChart(id.c_str(), ImVec2(385, 300), kFlags)) {
            drawn = true;
            ImChart::SetupAxisLimits(0, 4, 0, 4);
            c.plot();
            hovered = ImChart::IsChartHovered();
            tip = ImChart::GetCurrentChart()->Tooltip;
            ImChart::EndChart();
          }
          // Follows the same condition as BeginChild, and runs whether or not the chart was drawn,
          // to keep the window stack balanced.
          if (c.in_child) ImGui::EndChild();
          ImGui::End();
          // Over the right part of the chart, above the host.
          ImGui::SetNextWindowPos(ImVec2(210, 0));
          // The cover spans x = 210 to 510, so it hides the pointer position at 270 and leaves the
          // one at 150 free.
          ImGui::SetNextWindowSize(ImVec2(300, 400));
          ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          ImGui::End();
        });
      }
      // Guards the checks below, which would pass for a covered chart that was not drawn at all.
      ASSERT_TRUE(drawn);
      EXPECT_EQ(hovered, !covered);
      EXPECT_EQ(tip.Active, !covered);
      if (!covered) {
        EXPECT_STREQ(tip.Text, c.tooltip);
      }
      // The tooltip is the only thing drawn over every window.
      EXPECT_EQ(ImGui::GetForegroundDrawList()->VtxBuffer.Size > 0, !covered);
    }
  }
}

}  // namespace
