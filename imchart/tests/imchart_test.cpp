// Chart context and style, chart frame, axes and value formatting.
#include <cmath>
#include <cstring>
#include <string>

#include "headless.h"

namespace {

using ContextTest = Headless;

// Compares bit-exact floats on purpose: the presets store the same literals the tests name, so no
// tolerance is needed. A NaN component would make two otherwise equal colours differ.
bool SameColor(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST_F(ContextTest, FreshStyleHoldsDefaultsAndLightPreset) {
  const ImChartStyle& s = ImChart::GetStyle();
  EXPECT_EQ(s.LineWeight, 2.0f);
  EXPECT_EQ(s.CurveTension, 0.5f);
  EXPECT_EQ(s.Marker, ImChartMarker_Circle);
  EXPECT_EQ(s.FillAlpha, 0.3f);
  EXPECT_EQ(s.DonutRatio, 0.6f);
  EXPECT_EQ(s.PlotPadding.x, 20.0f);
  EXPECT_EQ(s.LegendSpacing.y, 4.0f);
  EXPECT_EQ(s.AnimationEasing, ImChartEasing_InOutQuad);
  EXPECT_TRUE(s.AnimationsEnabled);
  // An alpha of -1 marks a colour as automatic: the style stores the marker, and a real colour is
  // worked out only when it is asked for. Code that reads Colors directly gets this marker, not
  // something it can draw with.
  EXPECT_TRUE(SameColor(s.Colors[ImChartCol_Line], ImVec4(0, 0, 0, -1)));
  EXPECT_TRUE(SameColor(s.Colors[ImChartCol_FrameBg], ImVec4(0.98f, 0.98f, 0.98f, 1)));
  EXPECT_TRUE(SameColor(s.Colors[ImChartCol_TooltipBorder], ImVec4(0.85f, 0.85f, 0.85f, 1)));
  EXPECT_EQ(charts_->PaletteCount, 16);
  EXPECT_EQ(charts_->Palette[2], IM_COL32(0xff, 0xc6, 0x58, 0xff));

  // The presets below write to this copy, while s remains a reference to the live style, so the
  // two can be compared. The memcmp covers the whole colour array, which catches an entry that a
  // preset forgets to set.
  ImChartStyle copy = s;
  ImChart::StyleColorsAlternate(&copy);
  EXPECT_EQ(std::memcmp(copy.Colors, s.Colors, sizeof copy.Colors), 0);

  ImChart::StyleColorsDark(&copy);
  EXPECT_TRUE(SameColor(copy.Colors[ImChartCol_PlotBg], ImVec4(0.14f, 0.14f, 0.17f, 1)));
  // A colour preset touches Colors alone; sizes such as the line weight keep whatever value they
  // had.
  EXPECT_EQ(copy.LineWeight, s.LineWeight);
  ImChart::StyleColorsLight(nullptr);  // the current context's style
  ImChart::StyleColorsLight(&copy);
  EXPECT_EQ(std::memcmp(copy.Colors, s.Colors, sizeof copy.Colors), 0);
}

// The fixture has already made charts_ current, and creating another context does not take its
// place. Destroying a context that is not current leaves the current one alone, while passing null
// destroys the current one and leaves none.
TEST_F(ContextTest, SecondContextDoesNotBecomeCurrentAndDestroyingTheCurrentClearsIt) {
  ImChartContext* other = ImChart::CreateContext();
  EXPECT_EQ(ImChart::GetCurrentContext(), charts_);
  ImChart::DestroyContext(other);
  EXPECT_EQ(ImChart::GetCurrentContext(), charts_);
  ImChart::DestroyContext(nullptr);
  EXPECT_EQ(ImChart::GetCurrentContext(), nullptr);
  // The context behind this pointer is gone, so the fixture must not keep holding its address.
  charts_ = nullptr;
}

TEST_F(ContextTest, StyleVarStackPushesOnlyMatchingKindsAndRestoresLastFirst) {
  ImChartStyle& s = ImChart::GetStyle();
  ImChart::PushStyleVar(ImChartStyleVar_BarWidth, 0.5f);  // a variable no drawing reads
  EXPECT_EQ(s.BarWidth, 0.5f);
  // The next three pushes do nothing: 12 is not accepted as a float variable, BarRounding does not
  // take an ImVec2 and PlotPadding does not take a single float. None adds a stack entry, so a pop
  // written to pair with one of them would undo an earlier push instead.
  ImChart::PushStyleVar(12, 3.0f);
  ImChart::PushStyleVar(ImChartStyleVar_BarRounding, ImVec2(1, 1));
  ImChart::PushStyleVar(ImChartStyleVar_PlotPadding, 7.0f);
  EXPECT_EQ(charts_->VarStack.Size, 1);

  // The stack now holds BarWidth, then PlotPadding, then two entries for LineWeight that saved 2
  // and 9. Popping one brings back 9, popping zero changes nothing, and popping three restores 2,
  // the padding of 20 by 20 and the bar width of 0.8.
  ImChart::PushStyleVar(ImChartStyleVar_PlotPadding, ImVec2(3, 4));
  ImChart::PushStyleVar(ImChartStyleVar_LineWeight, 9.0f);
  ImChart::PushStyleVar(ImChartStyleVar_LineWeight, 11.0f);
  EXPECT_EQ(s.LineWeight, 11.0f);
  ImChart::PopStyleVar(1);
  EXPECT_EQ(s.LineWeight, 9.0f);
  ImChart::PopStyleVar(0);
  EXPECT_EQ(s.LineWeight, 9.0f);
  ImChart::PopStyleVar(3);
  EXPECT_EQ(s.LineWeight, 2.0f);
  EXPECT_EQ(s.PlotPadding.x, 20.0f);
  EXPECT_EQ(s.PlotPadding.y, 20.0f);
  EXPECT_EQ(s.BarWidth, 0.8f);
  EXPECT_EQ(charts_->VarStack.Size, 0);
}

TEST_F(ContextTest, StyleColorStackUnpacksPackedColoursAndRestores) {
  ImChart::PushStyleColor(ImChartCol_Grid, IM_COL32(255, 0, 0, 255));
  EXPECT_TRUE(SameColor(ImChart::GetStyleColorVec4(ImChartCol_Grid), ImVec4(1, 0, 0, 1)));
  // Pushing the automatic marker over red makes the getter resolve it to mid grey for the grid.
  // The raw style entry checked after both pops is the preset's 0.9 grey again, so the stack saves
  // stored values and not resolved ones.
  ImChart::PushStyleColor(ImChartCol_Grid, ImVec4(0, 0, 0, -1));
  EXPECT_TRUE(SameColor(ImChart::GetStyleColorVec4(ImChartCol_Grid), ImVec4(0.5f, 0.5f, 0.5f, 1)));
  ImChart::PopStyleColor(2);
  EXPECT_TRUE(SameColor(ImChart::GetStyle().Colors[ImChartCol_Grid], ImVec4(0.9f, 0.9f, 0.9f, 1)));
  ImChart::PopStyleColor(5);  // more than pushed: nothing left to restore
  EXPECT_EQ(charts_->ColorStack.Size, 0);
}

// Indices are reduced modulo the current count: 17 with 16 entries gives 1, and 4 with 3 entries
// gives 1. For -1 the result has to be 2, the last entry; the % operator in C++ yields -1 there,
// so a plain remainder would read before the array.
TEST_F(ContextTest, SetPaletteKeepsAtMostSixteenAndIndicesWrap) {
  ImU32 many[20];
  for (int i = 0; i < 20; i++) many[i] = IM_COL32(i, 0, 0, 255);
  ImChart::SetPalette(many, 20);
  EXPECT_EQ(charts_->PaletteCount, 16);
  EXPECT_EQ(ImChart::GetPaletteColorU32(17), many[1]);

  const ImVec4 three[3] = {ImVec4(1, 0, 0, 1), ImVec4(0, 1, 0, 1), ImVec4(0, 0, 1, 1)};
  ImChart::SetPalette(three, 3);
  EXPECT_EQ(charts_->PaletteCount, 3);
  EXPECT_EQ(ImChart::GetAutoColor(4), IM_COL32(0, 255, 0, 255));
  EXPECT_EQ(ImChart::GetPaletteColorU32(-1), IM_COL32(0, 0, 255, 255));
  EXPECT_EQ(charts_->Palette[3], many[3]);  // beyond the count the old entries stay
}

// Outside a chart there is no counter to advance, so repeated automatic lookups give the first
// palette entry and asking for the next colour gives white. Inside a chart each automatic lookup
// uses up one entry, which means the order and number of lookups decide the colours that later
// items get.
TEST_F(ContextTest, AutomaticColoursCountThroughThePaletteOnlyInsideAChart) {
  const ImU32* pal = IMCHART_DEFAULT_PALETTE;
  EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_Line), pal[0]);
  EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_Fill), pal[0]);
  EXPECT_EQ(ImChart::NextPaletteColorU32(), IM_COL32_WHITE);
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("c"));
    EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_Line), pal[0]);
    EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_Line), pal[1]);
    EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_MarkerFill), pal[2]);
    EXPECT_EQ(ImChart::NextPaletteColorU32(), pal[3]);
    EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_PlotBg), IM_COL32_WHITE);  // not automatic: no count
    // Jumps to the end of the 16 default entries: the next lookup uses index 15 and the one after
    // it, with the counter at 16, wraps to index 0.
    charts_->CurrentChart->ColorCounter = 15;
    EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_Line), pal[15]);
    EXPECT_EQ(ImChart::GetStyleColorU32(ImChartCol_Line), pal[0]);
    ImChart::EndChart();
  });
}

// With a start time of 100 and a duration of 1 the elapsed time is also the progress t. InOutQuad
// gives 2 * 0.25 * 0.25 = 0.125 in its first half and 1 - 2 * 0.25 * 0.25 = 0.875 at 0.75. The
// unknown easing 9 falls back to linear, and once t reaches 1 the value is held at 1 and the state
// goes inactive.
TEST_F(ContextTest, AnimationEasings) {
  struct Case {
    int easing;
    double elapsed;
    float value;
    bool active;
  };
  const Case cases[] = {
      {ImChartEasing_Linear, 0.25, 0.25f, true},     {ImChartEasing_OutQuad, 0.5, 0.75f, true},
      {ImChartEasing_InQuad, 0.5, 0.25f, true},      {ImChartEasing_InOutQuad, 0.25, 0.125f, true},
      {ImChartEasing_InOutQuad, 0.75, 0.875f, true}, {ImChartEasing_OutBounce, 0.2, 0.3025f, true},
      {ImChartEasing_OutElastic, 0.0, 0.0f, true},   {9, 0.3, 0.3f, true},
      {ImChartEasing_OutElastic, 1.0, 1.0f, false},  {ImChartEasing_InQuad, 3.0, 1.0f, false},
  };
  for (const Case& c : cases) {
    charts_->Time = 100.0 + c.elapsed;
    ImChartAnimState st{0.0f, 100.0, true};
    ImChart::UpdateAnimation(st, 1.0f, c.easing);
    EXPECT_NEAR(st.Value, c.value, 1e-5) << "easing " << c.easing << " at " << c.elapsed;
    EXPECT_EQ(st.Active, c.active) << "easing " << c.easing << " at " << c.elapsed;
  }
  // A zero duration finishes at once instead of dividing by zero.
  ImChartAnimState st{0.0f, charts_->Time, true};
  ImChart::UpdateAnimation(st, 0.0f, ImChartEasing_Linear);
  EXPECT_EQ(st.Value, 1.0f);
  EXPECT_FALSE(st.Active);
  // The target comes first and the start second: a quarter of the way from 2 to 10 is 2 + 8 * 0.25
  // = 4. Swapping the two would give 8.
  EXPECT_EQ(ImChart::GetAnimatedValue(10, 2, 0.25f), 4.0f);
}

// ---------------------------------------------------------------------------------------------------------
// Frame layout

using FrameTest = Headless;

// The expected rectangles are absolute positions, so they hold only while the chart's frame starts
// at the origin. The test gives each case a frame of its own for that reason.
struct LayoutCase {
  const char* title;
  ImVec2 size;
  int flags;
  ImVec4 plot;  // expected PlotRect: x0, y0, x1, y1
};

// For the 400 by 300 chart without title or legend, a padding of 20 leaves x 20 to 380 and y 20 to
// 280. Margins of 40 left, 5 right, 5 top and 25 bottom then give 60, 25, 375, 255. A title moves
// the top down by another 20, and room for a legend raises the bottom by 30.
TEST_F(FrameTest, PaddingAndMarginsByFlags) {
  const LayoutCase cases[] = {
      {"##dash", ImVec2(200, 100), 0xDB, ImVec4(2, 2, 198, 98)},
      {"##line", ImVec2(400, 300), ImChartFlags_NoLegend, ImVec4(60, 25, 375, 255)},
      {"Title", ImVec2(400, 300), 0, ImVec4(60, 45, 375, 225)},
      {"Title", ImVec2(400, 300), ImChartFlags_NoTitle, ImVec4(60, 25, 375, 225)},
      // Inner width 20: left and right together take half of it, in proportion 40:5.
      {"##narrow", ImVec2(60, 300), ImChartFlags_NoLegend,
       ImVec4(20 + 10 * 40 / 45.0f, 25, 40 - 10 * 5 / 45.0f, 255)},
  };
  for (const LayoutCase& c : cases) {
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart(c.title, c.size, c.flags));
      const ImRect r = ImChart::GetCurrentChart()->PlotRect;
      EXPECT_NEAR(r.Min.x, c.plot.x, 1e-3) << c.title << " " << c.flags;
      EXPECT_NEAR(r.Min.y, c.plot.y, 1e-3) << c.title << " " << c.flags;
      EXPECT_NEAR(r.Max.x, c.plot.z, 1e-3) << c.title << " " << c.flags;
      EXPECT_NEAR(r.Max.y, c.plot.w, 1e-3) << c.title << " " << c.flags;
      ImChart::EndChart();
    });
  }
}

// The omitted size means zero in both directions: the width comes from the space available in the
// window, 1280 here, and the height falls back to 300.
TEST_F(FrameTest, ZeroSizeTakesAvailableWidthAndDefaultHeight) {
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##c"));
    const ImRect f = ImChart::GetCurrentChart()->FrameRect;
    EXPECT_EQ(f.GetWidth(), 1280.0f);
    EXPECT_EQ(f.GetHeight(), 300.0f);
    ImChart::EndChart();
  });
}

TEST_F(FrameTest, TitleShowsOnlyTheVisibleText) {
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("Costs##prj7"));
    // The title is held as an offset into the chart's text and has to be read through
    // GetChartText. Text from "##" on is left out of it, and a title with nothing before "##" gets
    // the offset -1, which must be checked before reading.
    const ImChartChart& c = *ImChart::GetCurrentChart();
    EXPECT_STREQ(ImChart::GetChartText(c, c.TitleOffset), "Costs");
    ImChart::EndChart();
    ASSERT_TRUE(ImChart::BeginChart("##hidden"));
    EXPECT_EQ(ImChart::GetCurrentChart()->TitleOffset, -1);
    ImChart::EndChart();
  });
}

TEST_F(FrameTest, ClippedChartIsRefusedAndLeavesNoCurrentChart) {
  Frame([&] {
    // Moves the cursor below the visible area, so the next chart would be clipped completely.
    // After a false return there is no open chart, which is why callers put EndChart inside the
    // branch taken on success.
    ImGui::Dummy(ImVec2(10, 2000));
    EXPECT_FALSE(ImChart::BeginChart("##below"));
    EXPECT_EQ(ImChart::GetCurrentChart(), nullptr);
  });
}

// Nine missed frames still count as continuous display and ten restart the entry animation, unless
// the flag forbids it, as the case with thirty missed frames shows. Each case uses its own id so
// that no animation state carries over from the case before.
TEST_F(FrameTest, AnimationsReplayOnlyAfterTenMissedFrames) {
  struct Case {
    int missed;
    int flags;
    bool replays;
  };
  const Case cases[] = {{9, 0, false}, {10, 0, true}, {30, ImChartFlags_NoAnimRestart, false}};
  const float ys[] = {1, 2, 3};
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "##c" + std::to_string(n++);
    auto draw = [&] {
      if (ImChart::BeginChart(id.c_str(), ImVec2(300, 200), c.flags)) {
        ImChart::PlotLine("l", ys, 3);
        ImChart::EndChart();
      }
    };
    for (int i = 0; i < 90; i++) Frame(draw);  // 1.5 s: the entry animation has finished
    Idle(c.missed);
    Frame(draw);
    // The pool still holds the charts of earlier cases, so the right one is found by the frame it
    // was last drawn in. The frame count has not moved on since the draw, which makes the
    // comparison exact.
    ImChartChart* chart = nullptr;
    for (int i = 0; i < charts_->Charts.GetBufSize(); i++)
      if (charts_->Charts.GetByIndex(i)->LastFrame == ImGui::GetFrameCount())
        chart = charts_->Charts.GetByIndex(i);
    ASSERT_NE(chart, nullptr);
    const ImChartAnimState& anim = chart->Items.GetByIndex(0)->Anim;
    EXPECT_EQ(anim.Active, c.replays) << c.missed;
    EXPECT_EQ(anim.Value < 1.0f, c.replays) << c.missed;
  }
}

// The range is gathered while items are plotted and takes effect one frame later, so the test
// needs two frames. Four equal values have no span to pad, and the top becomes 7 + 0.5. The x
// values run from 0 to 3 and get 2 % of that span on each side, giving -0.06 to 3.06.
TEST_F(FrameTest, AutoFitAppliesFromTheNextFrameAndFlatDataGetsHalfAUnit) {
  const float ys[] = {7, 7, 7, 7};
  auto draw = [&](double* ymin, double* ymax) {
    ASSERT_TRUE(ImChart::BeginChart("##fit", ImVec2(300, 200)));
    ImChart::PlotLine("l", ys, 4);
    ImChart::EndChart();
    const ImChartChart* c = charts_->Charts.GetByIndex(0);
    *ymin = c->YAxis.Min;
    *ymax = c->YAxis.Max;
  };
  double lo = 0, hi = 0;
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##fit", ImVec2(300, 200)));
    ImChart::PlotLine("l", ys, 4);
    EXPECT_EQ(ImChart::GetCurrentChart()->YAxis.Max, 1.0);  // this frame still uses the old range
    ImChart::EndChart();
  });
  Frame([&] { draw(&lo, &hi); });
  EXPECT_EQ(lo, 7.0);
  EXPECT_EQ(hi, 7.5);
  const ImChartAxis& x = charts_->Charts.GetByIndex(0)->XAxis;
  EXPECT_NEAR(x.Min, 0 - 0.02 * 3, 1e-6);
  EXPECT_NEAR(x.Max, 3 + 0.02 * 3, 1e-6);
}

TEST_F(FrameTest, NonFiniteValuesDoNotSpoilTheFit) {
  const float ys[] = {2, NAN, 4, INFINITY};
  // The second pass is needed because a fit shows up one frame after the data. Only 2 and 4 count
  // here: a span of 2 with 5 % below and 8 % above gives 1.9 to 4.16. One NaN or infinity let into
  // the minimum or maximum would make the whole range useless.
  for (int i = 0; i < 2; i++) {
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart("##nan", ImVec2(300, 200)));
      ImChart::PlotLine("l", ys, 4);
      ImChart::EndChart();
    });
  }
  const ImChartAxis& y = charts_->Charts.GetByIndex(0)->YAxis;
  EXPECT_NEAR(y.Min, 2 - 0.05 * 2, 1e-6);
  EXPECT_NEAR(y.Max, 4 + 0.08 * 2, 1e-6);
}

TEST_F(FrameTest, FixedRangeStaysFixedOnLaterFrames) {
  const float ys[] = {50, 60};
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##r", ImVec2(300, 200)));
    ImChart::SetupAxisY("Cost", 0, 10);
    ImChart::PlotLine("l", ys, 2);
    ImChart::EndChart();
  });
  for (int i = 0; i < 2; i++) {
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart("##r", ImVec2(300, 200)));
      // Passing -1 for both limits asks for no new range, so the 0 to 10 set on the first frame
      // stays and automatic fitting remains off. The data at 50 and 60 would visibly move the
      // range if fitting came back on.
      ImChart::SetupAxisY("Cost", -1, -1);
      EXPECT_FALSE(ImChart::GetCurrentChart()->YAxis.AutoFit);
      ImChart::PlotLine("l", ys, 2);
      ImChart::EndChart();
    });
  }
  const ImChartAxis& y = charts_->Charts.GetByIndex(0)->YAxis;
  EXPECT_EQ(y.Min, 0.0);
  EXPECT_EQ(y.Max, 10.0);
}

// The whole label identifies an item, but only the text before "##" is shown. Thus "a##1" and
// "a##2" are two entries that both read "a", the repeated "b" joins its first entry, and
// "##unnamed" is plotted without an entry.
TEST_F(FrameTest, LegendHasOneEntryPerLabelInOrderOfFirstRegistration) {
  const float ys[] = {1, 2};
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##l", ImVec2(400, 300)));
    ImChart::PlotLine("b", ys, 2);
    ImChart::PlotLine("a##1", ys, 2);
    ImChart::PlotLine("b", ys, 2);
    ImChart::PlotLine("a##2", ys, 2);
    ImChart::PlotLine("##unnamed", ys, 2);
    ImChartChart& c = *ImChart::GetCurrentChart();
    ASSERT_EQ(c.Legend.Indices.Size, 3);
    const char* names[3];
    for (int i = 0; i < 3; i++)
      names[i] = ImChart::GetChartText(c, c.Items.GetByIndex(c.Legend.Indices[i])->NameOffset);
    EXPECT_STREQ(names[0], "b");
    EXPECT_STREQ(names[1], "a");
    EXPECT_STREQ(names[2], "a");
    // The item at index 1 is "a##1", the second distinct label, so it takes the second palette
    // colour.
    EXPECT_EQ(c.Items.GetByIndex(1)->Color, IMCHART_DEFAULT_PALETTE[1]);
    ImChart::EndChart();
    // The legend sits centred below the axis labels, kept inside the padding.
    EXPECT_NEAR(c.LegendRect.GetCenter().x, c.PlotRect.GetCenter().x, 0.5f);
    EXPECT_GT(c.LegendRect.Min.y, c.PlotRect.Max.y + 22);
    EXPECT_EQ(c.LegendRect.Max.y, c.InnerRect.Max.y);
  });
}

TEST_F(FrameTest, LegendWrapsIntoColumnsWhenTheRowIsTooWide) {
  const float ys[] = {1, 2};
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##l", ImVec2(240, 300)));
    for (const char* name : {"first series", "second series", "third series"}) ImChart::PlotLine(name, ys, 2);
    ImChartChart& c = *ImChart::GetCurrentChart();
    // The layout is computed from the items registered so far, so it has to be requested after the
    // plot calls. The plot is 240 - 40 - 45 = 155 px wide, too narrow for two of the longer names
    // side by side. Three rows have two gaps of 4 between them, hence the one gap taken off the
    // total.
    const ImChart::LegendLayout layout = ImChart::LayoutLegend(c, c.PlotRect.GetWidth());
    EXPECT_FALSE(layout.OneRow);
    EXPECT_EQ(layout.Columns, 1);
    EXPECT_EQ(layout.Rows, 3);
    EXPECT_EQ(layout.Content.y, 3 * (layout.CellHeight + 4) - 4);
    ImChart::EndChart();
  });
}

TEST_F(FrameTest, LegendCutShortByHeightKeepsWholeRowsAndCountsTheRest) {
  std::vector<std::string> names;
  for (int i = 0; i < 30; i++) names.push_back("Bin " + std::to_string(10 + i));
  std::vector<const char*> labels;
  // The name list is complete before any pointer is taken from it; letting it grow afterwards
  // could move the strings and leave these pointers dangling.
  for (const std::string& n : names) labels.push_back(n.c_str());
  labels[3] = nullptr;  // no entry for a null label or one without visible text
  labels[4] = "##hidden";
  Frame([&] {
    const float row = ImGui::GetTextLineHeight() + 4;  // entry height and the legend's row spacing
    struct Case {
      float max_height;
      int rows, shown, hidden;
    };
    // Entries 6 characters wide: four columns in 300 px; "+28 more" fits the same cells.
    const Case cases[] = {
        {1000, 7, 28, 0},
        {7 * row - 4, 7, 28, 0},
        {3 * row, 3, 11, 17},
        {row - 5, 0, 0, 28},
    };
    // Of 30 labels 28 give entries, and in four columns they fill seven rows. A limit of three
    // rows offers 12 cells, and the last is spent on the "more" note, leaving 11 shown and 17
    // hidden. The exact height without a trailing gap still fits everything, while one pixel less
    // than a single entry shows nothing at all.
    for (const Case& c : cases) {
      const ImChart::LegendLayout l = ImChart::LayoutLegendLabels(labels.data(), 30, 300, c.max_height);
      EXPECT_EQ(l.Rows, c.rows) << c.max_height;
      EXPECT_EQ(l.Shown, c.shown) << c.max_height;
      EXPECT_EQ(l.Hidden, c.hidden) << c.max_height;
      EXPECT_LE(l.Content.y, c.max_height) << c.max_height;
      if (c.rows > 0) {
        EXPECT_EQ(l.Columns, 4) << c.max_height;
      }
    }
  });
}

TEST_F(FrameTest, TickLabelsAxisTitleAndLegendAreStackedWithoutOverlap) {
  // A wrapped legend's rows are known once its items are plotted: the room under the plot follows them from
  // the next frame on, and until then the legend may run into the padding but never up over the axis text.
  const float ys[] = {1, 2};
  struct Case {
    const char* x_label;
    float width;
    std::vector<const char*> items;
  };
  const Case cases[] = {
      {"Quantity", 400, {"cost", "budget"}},
      {nullptr, 400, {"cost", "budget"}},
      {"Quantity", 240, {"first series", "second series", "third series"}},
      {nullptr, 240, {"first series", "second series", "third series"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "##s" + std::to_string(n++);
    for (int frame = 0; frame < 2; frame++) {
      Frame([&] {
        ASSERT_TRUE(ImChart::BeginChart(id.c_str(), ImVec2(c.width, 300)));
        ImChart::SetupAxisX(c.x_label, -1, -1);
        for (const char* name : c.items) ImChart::PlotLine(name, ys, 2);
        // The chart lives in the context's pool, so the reference stays usable after EndChart,
        // when the label and legend rectangles have been set.
        ImChartChart& chart = *ImChart::GetCurrentChart();
        ImChart::EndChart();
        // Tick labels start 5 px under the plot and are one text line high. The axis title, when
        // there is one, and the legend must both begin at or below this line.
        const float ticks_bottom = chart.PlotRect.Max.y + 5 + ImGui::GetTextLineHeight();
        const ImRect& legend = chart.LegendRect;
        EXPECT_GE(legend.Min.y, ticks_bottom) << id << " frame " << frame;
        if (c.x_label != nullptr) {
          EXPECT_GE(chart.XLabelRect.Min.y, ticks_bottom) << id << " frame " << frame;
          EXPECT_GE(legend.Min.y, chart.XLabelRect.Max.y) << id << " frame " << frame;
        }
        if (frame > 0) {
          EXPECT_TRUE(chart.InnerRect.Contains(legend)) << id;
        }
      });
    }
  }
}

TEST_F(FrameTest, TooltipNearTheRightEdgeFlipsLeftOfTheMouse) {
  const float xs[] = {0, 1}, ys[] = {0, 1};
  // The two positions lie just inside the plot's left and right edges, since a tooltip appears
  // only with the mouse over the plot. The box's extent is read from the vertices in the
  // foreground draw list: it begins 10 px right of the mouse at 70 and ends 10 px left of it at
  // 1250.
  for (float mouse_x : {70.0f, 1250.0f}) {
    SetMouse(ImVec2(mouse_x, 100));
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart("##t", ImVec2(0, 300), ImChartFlags_NoLegend));
      ImChart::SetupAxisLimits(0, 1, 0, 1);
      ImChart::PlotLine("l", xs, ys, 2);
      ImChart::EndChart();
    });
    const ImDrawList& fg = *ImGui::GetForegroundDrawList();
    ASSERT_GT(fg.VtxBuffer.Size, 0) << mouse_x;
    float min_x = 1e9f, max_x = -1e9f;
    for (const ImDrawVert& v : fg.VtxBuffer) {
      min_x = ImMin(min_x, v.pos.x);
      max_x = ImMax(max_x, v.pos.x);
    }
    if (mouse_x < 640) {
      EXPECT_NEAR(min_x, mouse_x + 10, 0.01);
    } else {
      EXPECT_NEAR(max_x, mouse_x - 10 + 2, 0.01);  // the shadow reaches 2 px further
    }
  }
}

TEST_F(FrameTest, GridFollowsTheAxesSetUpThisFrame) {
  // With NoGridX alone only horizontal lines are drawn; with a log axis and explicit ticks the vertical lines
  // sit at exactly those ticks, under the items as well as over them.
  const double ticks[] = {1, 10, 100, 1000};
  const float xs[] = {1, 1000}, ys[] = {0, 1};
  for (int flags : {ImChartFlags_NoGridX, ImChartFlags_NoGridY}) {
    Frame([&] {
      ASSERT_TRUE(ImChart::BeginChart("##g", ImVec2(400, 300), flags | 0xA7));
      ImChart::SetupAxisLimits(1, 1000, 0, 1);
      ImChart::SetupAxisScaleX(ImChartScale_Log10, 0);
      ImChart::SetupAxisTicksX(ticks, 4);
      const ImRect r = ImChart::GetCurrentChart()->PlotRect;
      // Recording starts after the setup calls and still catches both passes of the grid, so
      // BeginChart cannot have drawn it yet. Setup therefore has to come before the first plot
      // call to affect the grid under the items.
      const Drawn d = Record([&] {
        ImChart::PlotLine("l", xs, ys, 2, ImChartLineFlags_HideMarkers | ImChartLineFlags_Straight);
        ImChart::EndChart();
      });
      int vertical = 0, horizontal = 0;
      for (const Quad& q : d.quads()) {
        const ImVec2 size = q.Max() - q.Min();
        // A quad counts as a grid line if it is about one pixel thick and spans the full plot. The
        // plotted line is kept straight and without markers so that it adds no such quads.
        if (size.x <= 1.01f && size.y >= r.GetHeight() - 0.01f) {
          vertical++;
          const float x = (q.Min().x + q.Max().x) / 2 - 0.5f;  // lines are drawn on pixel centres
          // The axis covers three decades, so the relative position times 3 is the base 10
          // logarithm of the tick: 10 lies a third of the way across and gives 1. A line placed on
          // a linear scale would miss the whole numbers.
          const float rel = (x - r.Min.x) / r.GetWidth() * 3;  // decades from 1
          EXPECT_NEAR(rel, std::round(rel), 1e-3);
        }
        if (size.y <= 1.01f && size.x >= r.GetWidth() - 0.01f) horizontal++;
      }
      // Once under the items and once over them; the plot border's sides are 1 px shorter and not counted.
      EXPECT_EQ(vertical, flags == ImChartFlags_NoGridX ? 0 : 2 * 4);
      EXPECT_EQ(horizontal, flags == ImChartFlags_NoGridX ? 2 * 6 : 0);
    });
  }
}

TEST_F(FrameTest, ChartMousePositionInDataUnits) {
  // The plot spans x 60 to 375 and y 25 to 255. The offset 126 is 0.4 of 315, giving 4 on the x
  // axis; 46 is 0.2 of 230, and since screen y grows downwards that means 80 on the y axis.
  SetMouse(ImVec2(60 + 126, 25 + 46));  // 40 % across the plot, 20 % down
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##m", ImVec2(400, 300), ImChartFlags_NoLegend));
    ImChart::SetupAxisLimits(0, 10, 0, 100);
    EXPECT_TRUE(ImChart::IsChartHovered());
    EXPECT_VEC2_NEAR(ImChart::GetChartMousePos(), ImVec2(4, 80), 1e-3);
    ImChart::EndChart();
  });
  // With no chart open the position has nothing to refer to and comes back as zero.
  EXPECT_EQ(ImChart::GetChartMousePos().x, 0.0f);
}

// ---------------------------------------------------------------------------------------------------------
// Axes

ImChartAxis Axis(double min, double max, int scale, int format = 0) {
  ImChartAxis a;
  a.Min = min;
  a.Max = max;
  a.Scale = scale;
  a.Format = format;
  return a;
}

std::vector<double> Ticks(const ImChartAxis& axis) {
  double out[64];
  const int n = ImChart::ResolveAxisTicks(axis, out, 64);
  return std::vector<double>(out, out + n);
}

// A log axis over several decades gets the powers of ten alone, while 1 to 500, with fewer than
// three decades, gets the 1, 2, 5 steps as well.
TEST(AxisTicks, LinearAndLogRules) {
  using V = std::vector<double>;
  EXPECT_EQ(Ticks(Axis(0, 100, ImChartScale_Linear)), (V{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(Ticks(Axis(1, 20000, ImChartScale_Log10)), (V{1, 10, 100, 1000, 10000}));
  EXPECT_EQ(Ticks(Axis(1, 500, ImChartScale_Log10)), (V{1, 2, 5, 10, 20, 50, 100, 200, 500}));
  // Zero has no logarithm, so the lower end is replaced by one ten decades below the upper end:
  // 1e-10 to 1 makes 11 ticks.
  const V from_zero = Ticks(Axis(0, 1, ImChartScale_Log10));
  ASSERT_EQ(from_zero.size(), 11u);
  EXPECT_NEAR(from_zero.front(), 1e-10, 1e-20);
  EXPECT_EQ(from_zero.back(), 1.0);
  // About 300 decades would overrun the caller's array, so the count stops at its capacity. An
  // infinite end gives no ticks, as there is no last decade to stop at.
  EXPECT_EQ(Ticks(Axis(1, 1e300, ImChartScale_Log10)).size(), 64u);
  EXPECT_TRUE(Ticks(Axis(1, INFINITY, ImChartScale_Log10)).empty());
}

// Ticks set by the caller replace the computed ones and are passed on as they are, unsorted and
// without a range check: 5 and 3 stay although the axis ends at 1.
TEST(AxisTicks, ExplicitTicksKeepTheirOrderAndStopAtTheCapacity) {
  ImChartAxis a = Axis(0, 1, ImChartScale_Log10);
  for (double v : {5.0, 1.0, 3.0}) a.Ticks.push_back(v);
  EXPECT_EQ(Ticks(a), (std::vector<double>{5, 1, 3}));
  double out[2];
  EXPECT_EQ(ImChart::ResolveAxisTicks(a, out, 2), 2);
}

std::string Format(double v, const ImChartAxis& axis, int size = 32) {
  char buf[64];
  // Filling the buffer first makes a missing terminator show up as stray x characters in the
  // result instead of passing by luck on zeroed memory.
  std::memset(buf, 'x', sizeof buf);
  ImChartFormatAxisValue(buf, size, v, axis);
  return std::string(buf);
}

// Integer format cuts towards zero, so 2.9 becomes 2, and -0.5 becomes 0 without a minus sign.
// Values such as 5e9 need more than 32 bits on the way. Plain format keeps four significant digits
// and SI drops trailing zeros.
TEST(AxisFormat, SiIntegerAndPlain) {
  const ImChartAxis si = Axis(0, 1, 0, ImChartAxisFormat_SI),
                    integer = Axis(0, 1, 0, ImChartAxisFormat_Integer);
  const ImChartAxis plain = Axis(0, 1, 0);
  struct Case {
    const ImChartAxis* axis;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {&si, 1500, "1.5k"},
      {&si, 2500000, "2.5M"},
      {&si, -2000, "-2k"},
      {&si, 999, "999"},
      {&si, 3e9, "3G"},
      {&si, 1.25e12, "1.25T"},
      {&integer, 2.9, "2"},
      {&integer, -2.9, "-2"},
      {&integer, -0.5, "0"},
      {&integer, 5e9, "5000000000"},
      {&integer, -1e10, "-10000000000"},
      {&plain, 1234567, "1.235e+06"},
      {&plain, 0.5, "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.value, *c.axis), c.text) << c.value;
}

TEST(AxisFormat, NearestLabelledTickAndBufferLimits) {
  ImChartAxis a = Axis(0, 1, 0, ImChartAxisFormat_Integer);
  const double ticks[] = {0, 17, 35};
  const char* labels[] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) {
    a.Ticks.push_back(ticks[i]);
    // The offset is taken before the text is appended, so it points at the start of this label.
    // The copied NUL ends each label inside the shared buffer; without it "A" would run on into
    // "B".
    a.TickTextOffsets.push_back(a.TickText.size());
    a.TickText.append(labels[i], labels[i] + 2);  // with its NUL
  }
  // Tick text takes precedence over the number format: 20 is 3 away from 17 and 15 away from 35.
  // At 26 both are 9 away, and a value far outside the ticks still gets the closest label.
  EXPECT_EQ(Format(20, a), "B");
  EXPECT_EQ(Format(26, a), "B");  // a tie goes to the earlier tick
  EXPECT_EQ(Format(-100, a), "A");

  const ImChartAxis plain = Axis(0, 1, 0);
  // The full text would be 1.235e+05; a size of 4 leaves room for three characters and the
  // terminator.
  EXPECT_EQ(Format(123456, plain, 4), "1.2");  // never more than the buffer holds
  EXPECT_EQ(Format(1.0 / 3.0, plain, 64), "0.3333");
}

// For -7.5 to 7.5 a step of 2 would need seven ticks, from -6 to 6, so the step becomes 5.
TEST(AxisTicks, IntegerAxisTicksSitOnWholeNumbers) {
  // At most six ticks, 1, 2 or 5 times a power of ten apart; the label of each names its position.
  using V = std::vector<double>;
  struct Case {
    double min, max;
    int scale;
    V ticks;
  };
  const Case cases[] = {
      {0, 100, ImChartScale_Linear, {0, 20, 40, 60, 80, 100}},
      {2.4, 15.36, ImChartScale_Linear, {4, 6, 8, 10, 12, 14}},
      {-0.3, 6.3, ImChartScale_Linear, {0, 2, 4, 6}},
      {0, 3, ImChartScale_Linear, {0, 1, 2, 3}},
      {-7.5, 7.5, ImChartScale_Linear, {-5, 0, 5}},
      {10, 0, ImChartScale_Linear, {10, 8, 6, 4, 2, 0}},  // a reversed range keeps its direction
      {1e15, 1e15 + 9, ImChartScale_Linear, {1e15, 1e15 + 2, 1e15 + 4, 1e15 + 6, 1e15 + 8}},
      {0.2, 0.8, ImChartScale_Linear, {}},  // no whole number in range
      {0, NAN, ImChartScale_Linear, {}},
      {-1e308, 1e308, ImChartScale_Linear, {}},                     // a span beyond double range
      {0.01, 100, ImChartScale_Log10, {1, 2, 5, 10, 20, 50, 100}},  // from 1, the smallest whole one
      {0, 50, ImChartScale_Log10, {1, 2, 5, 10, 20, 50}},
  };
  for (const Case& c : cases) {
    const ImChartAxis axis = Axis(c.min, c.max, c.scale, ImChartAxisFormat_Integer);
    const V ticks = Ticks(axis);
    EXPECT_EQ(ticks, c.ticks) << c.min << " .. " << c.max;
    // Integer format drops fractions, so a tick at 2.5 would be labelled 2 and mislead the reader.
    // Comparing with the whole number shows that each label matches its tick exactly.
    for (double t : ticks) EXPECT_EQ(Format(t, axis), std::to_string((long long)t)) << t;
  }
}

TEST_F(FrameTest, OverlappingXLabelsAreSkipped) {
  // Labels six characters wide (42 px in the default font) at ticks 30 px apart: every second one is drawn.
  std::vector<double> ticks;
  std::vector<const char*> labels;
  for (int i = 0; i <= 10; i++) {
    ticks.push_back(i * 30.0);
    labels.push_back("MMMMMM");
  }
  Frame([&] {
    ASSERT_TRUE(ImChart::BeginChart("##x", ImVec2(385, 300), ImChartFlags_NoLegend | 0x18));
    ImChartChart& c = *ImChart::GetCurrentChart();
    // The rest relies on this width: with 300 units over 300 px, one unit is one pixel. Labels 42
    // px wide and 30 px apart overlap, while every second one leaves an 18 px gap, so of the 11
    // ticks those at 0, 60 and so on up to 300 keep their label.
    ASSERT_EQ(c.PlotRect.GetWidth(), 300.0f);
    ImChart::SetupAxisLimits(0, 300, 0, 1);
    ImChart::SetupAxisTicksX(ticks.data(), labels.data(), (int)ticks.size());
    ASSERT_EQ(ImGui::CalcTextSize("MMMMMM").x, 42.0f);
    // The tick labels are drawn while the chart is being closed, so recording this one call is
    // enough. Each glyph is one quad, and anything below the plot's bottom edge is counted as
    // label text.
    const Drawn d = Record([] { ImChart::EndChart(); });
    int below = 0;
    for (const Quad& q : d.quads())
      if (q.Min().y > c.PlotRect.Max.y + 1) below++;
    EXPECT_EQ(below, 6 * 6);  // six labels of six glyphs
  });
}

}  // namespace
