// ImChart: context, style, chart frame, axes and value formatting.
#include "imchart.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Draws charts inside a Dear ImGui window and keeps charts, items and style in a context reached
// through this pointer. BeginChart resets a chart's per-frame state and makes a first layout; the
// setup calls then fill the axes, SetupFinish fixes the layout and draws background and grid, and
// items register through BeginItem and EndItem. EndChart fits the axes to the data gathered
// meanwhile, then draws axis text, title, legend and tooltip. Because the fit comes last, an
// auto-fitted axis maps values with the range stored by an earlier frame until EndChart runs.
ImChartContext* GImChart = nullptr;

namespace {

// Marks a value as "not set". In a colour it sits in the alpha channel, which a real colour keeps
// within 0 to 1, and since it is assigned and never computed, comparing with == is exact.
constexpr float kAuto = -1.0f;
const ImVec4 kMidGrey(0.5f, 0.5f, 0.5f, 1.0f);
// Bounds the stack arrays that receive ticks; ResolveAxisTicks clamps to it as well, so a larger
// capacity passed by a caller yields no more ticks than this.
constexpr int kMaxTicks = 64;

ImChartContext& Ctx() {
  IM_ASSERT(GImChart != nullptr && "no current chart context");
  return *GImChart;
}

ImChartChart& CurrentChart() {
  ImChartContext& g = Ctx();
  IM_ASSERT(g.CurrentChart != nullptr && "no current chart");
  return *g.CurrentChart;
}

// Maps any integer into 0 .. count - 1. C++ keeps the sign of the dividend in %, hence the
// correction: with 16 entries, 17 gives 1, and -1 gives -1 % 16 = -1, then 15. An empty range
// gives 0 instead of dividing by zero.
int WrapIndex(int i, int count) {
  if (count <= 0) return 0;
  const int r = i % count;
  return r < 0 ? r + count : r;
}

// Appends [begin, end) and a NUL to `buffer`; returns the offset of the copied text.
int AppendText(ImGuiTextBuffer& buffer, const char* begin, const char* end) {
  // ImGuiTextBuffer keeps a terminator of its own that size() doesn't count and the next append
  // overwrites. Appending an explicit NUL makes it part of the content: "ab" in an empty buffer
  // leaves size() at 3, so the next string starts at offset 3 and both stay separately terminated.
  static const char kNul[1] = {0};
  // Callers keep this offset rather than a pointer, because a later append may reallocate the
  // buffer.
  const int offset = buffer.size();
  if (end > begin) buffer.append(begin, end);
  buffer.append(kNul, kNul + 1);
  return offset;
}

// Finds the style field behind a float variable, or null when the index names no such field. Push
// and pop both go through this lookup, so a variable added here works for both.
float* StyleVarFloat(ImChartStyle& s, int index) {
  switch (index) {
    case ImChartStyleVar_LineWeight:
      return &s.LineWeight;
    case ImChartStyleVar_MarkerSize:
      return &s.MarkerSize;
    case ImChartStyleVar_FillAlpha:
      return &s.FillAlpha;
    case ImChartStyleVar_BarRounding:
      return &s.BarRounding;
    case ImChartStyleVar_BarWidth:
      return &s.BarWidth;
    case ImChartStyleVar_BarGap:
      return &s.BarGap;
    case ImChartStyleVar_GridAlpha:
      return &s.GridAlpha;
    case ImChartStyleVar_BoxRounding:
      return &s.BoxRounding;
    case ImChartStyleVar_AnimationDuration:
      return &s.AnimationDuration;
    default:
      return nullptr;
  }
}

ImVec2* StyleVarVec2(ImChartStyle& s, int index) {
  switch (index) {
    case ImChartStyleVar_PlotPadding:
      return &s.PlotPadding;
    case ImChartStyleVar_LabelPadding:
      return &s.LabelPadding;
    case ImChartStyleVar_LegendOffset:
      return &s.LegendOffset;
    default:
      return nullptr;
  }
}

// Colours 4 to 15 of the light and dark presets.
const ImVec4 kLight[ImChartCol_COUNT - 4] = {
    {0.98f, 0.98f, 0.98f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},    {0.9f, 0.9f, 0.9f, 1.0f},
    {0.9f, 0.9f, 0.9f, 1.0f},    {0.4f, 0.4f, 0.4f, 1.0f},    {0.2f, 0.2f, 0.2f, 1.0f},
    {1.0f, 1.0f, 1.0f, 0.95f},   {0.9f, 0.9f, 0.9f, 1.0f},    {0.4f, 0.4f, 0.4f, 1.0f},
    {1.0f, 1.0f, 1.0f, 0.98f},   {0.85f, 0.85f, 0.85f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f},
};
const ImVec4 kDark[ImChartCol_COUNT - 4] = {
    {0.10f, 0.10f, 0.12f, 1.0f},  {0.14f, 0.14f, 0.17f, 1.0f}, {0.25f, 0.25f, 0.30f, 1.0f},
    {0.25f, 0.25f, 0.30f, 1.0f},  {0.7f, 0.7f, 0.7f, 1.0f},    {0.9f, 0.9f, 0.9f, 1.0f},
    {0.14f, 0.14f, 0.17f, 0.95f}, {0.25f, 0.25f, 0.30f, 1.0f}, {0.7f, 0.7f, 0.7f, 1.0f},
    {0.18f, 0.18f, 0.22f, 0.98f}, {0.30f, 0.30f, 0.35f, 1.0f}, {0.9f, 0.9f, 0.9f, 1.0f},
};

// Fills a whole colour table: the first four entries become automatic, to be resolved from the
// palette or to grey when read, and the others come from the preset. A null style means the
// current context's, so only that case needs a context.
void WriteColors(ImChartStyle* style, const ImVec4 (&preset)[ImChartCol_COUNT - 4]) {
  ImChartStyle& s = style ? *style : Ctx().Style;
  for (int i = 0; i < 4; i++) s.Colors[i] = ImVec4(0, 0, 0, kAuto);
  for (int i = 4; i < ImChartCol_COUNT; i++) s.Colors[i] = preset[i - 4];
}

// Maps linear progress t in 0 .. 1 to eased progress. UpdateAnimation handles t >= 1 itself and
// clamps negative t, so the curves needn't cover those. An unknown kind is linear.
float Ease(float t, int kind) {
  switch (kind) {
    case ImChartEasing_OutQuad:
      return 1.0f - (1.0f - t) * (1.0f - t);
    case ImChartEasing_InQuad:
      return t * t;
    case ImChartEasing_InOutQuad:
      // Two parabolas that meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 1 - 0.5 * 0.5 / 2
      // = 0.875.
      return t < 0.5f ? 2.0f * t * t : 1.0f - (2.0f - 2.0f * t) * (2.0f - 2.0f * t) / 2.0f;
    // Four parabolas with the same steepness. The first reaches 1 at t = 1 / 2.75; each later one
    // is shifted to its own centre and raised, dipping to 0.75, 0.9375 and 0.984375 before
    // touching 1 again.
    case ImChartEasing_OutBounce: {
      const float n = 7.5625f, d = 2.75f;
      if (t < 1.0f / d) return n * t * t;
      if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
      }
      if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
      }
      t -= 2.625f / d;
      return n * t * t + 0.984375f;
    }
    case ImChartEasing_OutElastic:
      // The formula only comes close to 0 here, so the start is pinned. Later values overshoot: t
      // = 0.1 gives 0.5 * sin(pi / 6) + 1 = 1.25, so users of the eased value must cope with more
      // than 1.
      if (t == 0.0f) return 0.0f;
      return std::pow(2.0f, -10.0f * t) * std::sin((10.0f * t - 0.75f) * (2.0f * IM_PI / 3.0f)) + 1.0f;
    default:
      return t;
  }
}

// Sends every item of the chart back to the start of its entry animation. AnimatingUntil is only
// ever raised, so a longer animation running in another chart keeps its end time.
void RestartAnimations(ImChartChart& chart, double now) {
  ImChartContext& g = Ctx();
  g.AnimatingUntil = ImMax(g.AnimatingUntil, now + g.Style.AnimationDuration);
  for (int i = 0; i < chart.Items.GetBufSize(); i++) {
    ImChartAnimState& anim = chart.Items.GetByIndex(i)->Anim;
    anim.Value = 0.0f;
    anim.Active = true;
    anim.StartTime = now;
  }
}

// Turns the collected data bounds into the axis range, padded by fractions of the span. Data from
// 0 to 10 with pads of 0.05 gives -0.5 to 10.5.
void FitAxis(ImChartAxis& axis, float pad_low, float pad_high) {
  // Without data DataMin is still 1e30 and DataMax -1e30, so the comparison fails and the previous
  // range stays. Writing it negated also rejects NaN.
  if (!axis.AutoFit || axis.HasRange || !(axis.DataMin <= axis.DataMax)) return;
  const double span = axis.DataMax - axis.DataMin;
  // A single distinct value has no span to pad; widening the top by 0.5 keeps the range from being
  // empty, so 3 alone gives 3 to 3.5.
  if (span == 0.0) {
    axis.Min = axis.DataMin;
    axis.Max = axis.DataMax + 0.5;
  } else {
    axis.Min = axis.DataMin - pad_low * span;
    axis.Max = axis.DataMax + pad_high * span;
  }
}

// Sets a fixed range and switches fitting off. A bound of -1 means "not given" and leaves the axis
// as it is. HasRange outlives the frame: ResetForFrame derives AutoFit from it, so a range set
// once stays in force until another one replaces it.
void SetAxisRange(ImChartAxis& axis, double min, double max) {
  if (min == -1 || max == -1) return;
  axis.Min = min;
  axis.Max = max;
  axis.HasRange = true;
  axis.AutoFit = false;
}

void SetAxisLabel(ImChartChart& chart, ImChartAxis& axis, const char* label) {
  if (label == nullptr || label[0] == '\0') return;
  axis.LabelOffset = AppendText(chart.Text, label, label + std::strlen(label));
}

// Empties the axis' explicit ticks and labels. Dear ImGui's clear() frees a vector's memory; resize(0) keeps
// it for the next frame's ticks, so a chart in steady state allocates nothing.
void ClearTicks(ImChartAxis& axis) {
  axis.Ticks.resize(0);
  axis.TickText.Buf.resize(0);
  axis.TickTextOffsets.resize(0);
}

// Replaces the explicit ticks and, if given, their labels. The old ones are cleared first, so null
// values or a count of zero or less return the axis to computed ticks.
void SetAxisTicks(ImChartAxis& axis, const double* values, const char* const* labels, int count) {
  ClearTicks(axis);
  if (values == nullptr || count <= 0) return;
  for (int i = 0; i < count; i++) axis.Ticks.push_back(values[i]);
  if (labels == nullptr) return;
  for (int i = 0; i < count; i++) {
    // A null label still gets an empty entry, so that offset i keeps belonging to tick i.
    const char* label = labels[i] ? labels[i] : "";
    axis.TickTextOffsets.push_back(AppendText(axis.TickText, label, label + std::strlen(label)));
  }
}

bool Compact(int flags) {
  // The mask may cover several bits, and all of them must be set; testing for non-zero would
  // accept a chart with just one.
  return (flags & ImChartFlags_CompactMask_) == ImChartFlags_CompactMask_;
}

bool XTitleShown(const ImChartChart& chart) {
  return chart.XAxis.LabelOffset != -1 && !(chart.Flags & ImChartFlags_NoAxes);
}

// Under the plot, top down: the X tick labels, the X axis title one line below them, then the legend. The
// distance from the plot's bottom edge to the end of that axis text.
float AxisTextDepth(const ImChartChart& chart) {
  // Has to agree with the offsets used by XTitleRect and RenderAxes, 5 px down to the tick labels
  // and one line plus 2 px more to the title, since RenderLegend starts the legend below this
  // depth.
  if (chart.Flags & ImChartFlags_NoAxes) return 0.0f;
  const float line = ImGui::GetTextLineHeight();
  return 5.0f + line + 4.0f + (XTitleShown(chart) ? line + 2.0f : 0.0f);
}

// The X axis title: centred under the plot, on the line below the tick labels.
ImRect XTitleRect(const ImChartChart& chart) {
  const ImRect& r = chart.PlotRect;
  const ImVec2 ts = ImGui::CalcTextSize(ImChart::GetChartText(chart, chart.XAxis.LabelOffset));
  const ImVec2 pos(r.Min.x + (r.GetWidth() - ts.x) / 2, r.Max.y + 5.0f + ImGui::GetTextLineHeight() + 2.0f);
  return ImRect(pos, pos + ts);
}

// The space between a Y tick label and the plot.
constexpr float kYLabelGap = 8.0f;

// The width of the widest Y tick label for the axis' range as it stands.
float YLabelWidth(const ImChartAxis& axis) {
  // Resolves and formats the ticks just as RenderAxes does, so the width measured here matches the
  // labels drawn as long as the range doesn't change in between.
  double ticks[kMaxTicks];
  char text[32];
  float widest = 0.0f;
  const int n = ImChart::ResolveAxisTicks(axis, ticks, kMaxTicks);
  for (int i = 0; i < n; i++) {
    ImChartFormatAxisValue(text, sizeof text, ticks[i], axis);
    widest = ImMax(widest, ImGui::CalcTextSize(text).x);
  }
  return widest;
}

// Sets the plot rectangle inside the padding, the axes' pixel ranges and the hover state. The margins make
// room for the title, the Y tick labels (at least 40 px, and as wide as the widest of them), and under the
// plot for the X tick labels, the X axis title and the legend with as many rows as it had last time.
void LayoutPlot(ImChartChart& chart, const ImChartStyle& style) {
  // Compact charts keep all four margins at zero and fill the inner rectangle.
  float left = 0, right = 0, top = 0, bottom = 0;
  if (!Compact(chart.Flags)) {
    left = (chart.Flags & ImChartFlags_NoAxes) ? 40.0f : ImMax(40.0f, YLabelWidth(chart.YAxis) + kYLabelGap);
    right = 5;
    bottom = 25;
    top = (chart.TitleOffset != -1 && !(chart.Flags & ImChartFlags_NoTitle)) ? 25.0f : 5.0f;
    if (XTitleShown(chart)) bottom += ImGui::GetTextLineHeight() + 2.0f;
    if (!(chart.Flags & ImChartFlags_NoLegend)) {
      const float row = ImMax(ImGui::GetTextLineHeight(), 8.0f) + style.LegendSpacing.y;
      // The 30 px hold a legend of one row, and each further row adds its own height. LegendRows
      // comes from the last RenderLegend, because this frame's entries aren't registered yet when
      // the layout is made.
      bottom += 30 + (float)ImMax(chart.LegendRows - 1, 0) * row;
    }
  }
  const float w = chart.InnerRect.GetWidth(), h = chart.InnerRect.GetHeight();
  // Margins may take at most half the width, so a small chart still has a plot. With 60 px inside
  // and margins of 40 + 5, f = 30 / 45 shrinks them to about 26.7 and 3.3, leaving 30 px. The
  // height is treated the same way below.
  if (w > 0 && left + right > w / 2) {
    const float f = (w / 2) / (left + right);
    left *= f;
    right *= f;
  }
  if (h > 0 && top + bottom > h / 2) {
    const float f = (h / 2) / (top + bottom);
    top *= f;
    bottom *= f;
  }
  chart.PlotRect =
      ImRect(chart.InnerRect.Min + ImVec2(left, top), chart.InnerRect.Max - ImVec2(right, bottom));
  chart.XAxis.PixelMin = chart.PlotRect.Min.x;
  chart.XAxis.PixelMax = chart.PlotRect.Max.x;
  // Screen y grows downwards, so the Y axis runs from the bottom edge to the top one and its pixel
  // span is negative. The value and pixel conversions rely on this order instead of flipping
  // anything themselves.
  chart.YAxis.PixelMin = chart.PlotRect.Max.y;
  chart.YAxis.PixelMax = chart.PlotRect.Min.y;
  chart.Hovered = ImChart::IsMouseOverChart(chart.PlotRect);
}

// The plot's final layout, known once the setup calls are done (an X axis title takes a line of its own, the
// Y axis' format and ticks set the width of its labels), and its background.
void FinishLayout(ImChartChart& chart, const ImChartStyle& style) {
  // A pie has no axes to make room for, so it keeps the layout made in BeginChart and gets no plot
  // background here.
  if (chart.IsPie) return;
  LayoutPlot(chart, style);
  if (!(chart.Flags & ImChartFlags_NoFrame))
    ImGui::GetWindowDrawList()->AddRectFilled(chart.PlotRect.Min, chart.PlotRect.Max,
                                              ImChart::FrameColorU32(ImChartCol_PlotBg));
}

// The last cell of a legend that has more entries than rows to show them in.
void FormatHiddenEntries(char (&text)[32], int hidden) {
  ImFormatString(text, sizeof text, "+%d more", hidden);
}

// Lays out the legend entries 0 .. n - 1 whose names `name_at` gives (null: no entry). Side by side at their
// own widths when they fit the width, else in columns of the widest entry; at most `max_height` tall in
// whole rows, the last cell then telling how many entries are left out.
template <class NameAt>
ImChart::LegendLayout LegendLayoutOf(int n, NameAt name_at, float available_width, float max_height) {
  // Measures first, then tries three layouts in turn: one row at natural widths, a grid of equal
  // cells, and a grid cut off at the height limit. Null names are skipped and don't count as
  // entries.
  const ImVec2 sp = Ctx().Style.LegendSpacing;
  ImChart::LegendLayout layout;
  int entries = 0;
  float row_width = 0.0f;
  for (int i = 0; i < n; i++) {
    const char* name = name_at(i);
    if (name == nullptr) continue;
    const ImVec2 ts = ImGui::CalcTextSize(name, nullptr, true);
    // The 12 px hold the colour dot and its gap, matching the text offset in DrawLegend.
    const float w = ts.x + 12.0f;
    // Spacing goes between entries only, so the first one adds none.
    row_width += w + (entries > 0 ? sp.x : 0.0f);
    layout.CellWidth = ImMax(layout.CellWidth, w);
    layout.CellHeight = ImMax(layout.CellHeight, ImMax(ts.y, 8.0f));
    entries++;
  }
  layout.Shown = entries;
  if (!(layout.CellHeight <= max_height)) {  // not even one row fits: no legend
    layout.Columns = layout.Rows = layout.Shown = 0;
    layout.Hidden = entries;
    return layout;
  }
  if (row_width <= available_width) {
    layout.OneRow = true;
    layout.Columns = entries;
    layout.Rows = 1;
    layout.Content = ImVec2(row_width, layout.CellHeight);
    return layout;
  }
  auto columns = [&]() {
    const float cell = layout.CellWidth + sp.x;
    // The last column needs no spacing after it, which is why one spacing is added to the
    // available width. Cells of 100 px with spacing 10 in 330 px give 340 / 110, so 3 columns
    // taking 320 px. At least one column is used even if it is too wide, and the loop below takes
    // back a column gained through float rounding.
    int c = (int)ImClamp((available_width + sp.x) / cell, 1.0f, (float)ImMax(entries, 1));
    while (c >= 2 && c * cell - sp.x > available_width) c--;
    return c;
  };
  int c = columns();
  // Division rounded up: 8 entries in 3 columns take (8 + 2) / 3 = 3 rows.
  int rows = (entries + c - 1) / c;
  // At least 1 here, because the check above has established that one row fits.
  const int max_rows = (int)ImMin((max_height + sp.y) / (layout.CellHeight + sp.y), (float)entries);
  if (rows > max_rows) {
    char text[32];
    FormatHiddenEntries(text, entries);  // at least as wide as the text of any smaller count
    layout.CellWidth = ImMax(layout.CellWidth, ImGui::CalcTextSize(text).x);
    // The "+N more" text may have widened the cells, so fewer columns may fit than before.
    c = columns();
    rows = max_rows;
    // One cell is given up for the count. With 8 entries, 3 columns and room for 2 rows, 5 entries
    // are shown and the sixth cell reads "+3 more".
    layout.Shown = rows * c - 1;
    layout.Hidden = entries - layout.Shown;
  }
  layout.Columns = c;
  layout.Rows = rows;
  layout.OneRow = rows == 1 && layout.Hidden == 0;
  layout.Content = ImVec2(c * (layout.CellWidth + sp.x) - sp.x, rows * (layout.CellHeight + sp.y) - sp.y);
  return layout;
}

// Ticks of an integer axis on whole numbers from `from` towards `to`: the closest spacing of 1, 2 or 5 times
// a power of ten that puts at most six of them in the range. None when the range holds no whole number.
int WholeTicks(double from, double to, double* out, int limit) {
  // The range may run downwards; the search works on ordered bounds and the direction is restored
  // when the ticks are written.
  const double lo = ImMin(from, to), hi = ImMax(from, to);
  if (!std::isfinite(hi - lo)) return 0;
  const auto count = [&](double step) { return std::floor(hi / step) - std::ceil(lo / step) + 1.0; };
  // Starts at or below the spacing wanted but never under 1, so ticks stay whole. An empty span
  // gives log10(0), minus infinity, which the ImMax turns into a spacing of 1.
  double decade = std::pow(10.0, ImMax(0.0, std::floor(std::log10((hi - lo) / 6.0))));
  double step = decade;
  // Widens the step through 2, 5 and 10 times the decade and then starts over from the next
  // decade. For 0 to 100 the decade is 10, which would give 11 ticks; 20 gives 6, so the ticks are
  // 0, 20, 40, 60, 80 and 100.
  for (int i = 0; count(step) > 6.0 && std::isfinite(step); i = (i + 1) % 3) {
    static const double kFactors[3] = {2.0, 5.0, 10.0};
    step = kFactors[i] * decade;
    if (i == 2) decade = step;
  }
  if (!std::isfinite(step)) return 0;
  // The first multiple of the step inside the range: from 7 with step 5 it is 10.
  const double first = std::ceil(lo / step) * step;
  const int n = ImMin((int)count(step), limit);
  for (int k = 0; k < n; k++) out[k] = from <= to ? first + k * step : first + (n - 1 - k) * step;
  return ImMax(n, 0);
}

bool GridHidden(int flags) {
  return (flags & (ImChartFlags_NoGridX | ImChartFlags_NoGridY)) ==
         (ImChartFlags_NoGridX | ImChartFlags_NoGridY);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Style records

ImChartStyle::ImChartStyle() {
  LineWeight = 2.0f;
  CurveTension = 0.5f;
  Marker = ImChartMarker_Circle;
  MarkerSize = 4.0f;
  FillAlpha = 0.3f;
  AreaTopAlpha = 0.5f;
  AreaBottomAlpha = 0.0f;
  BarRounding = 4.0f;
  DonutRatio = 0.6f;
  PieGapAngle = 0.0f;
  GridWeight = 1.0f;
  GridAlpha = 0.3f;
  PlotPadding = ImVec2(20, 20);
  LegendOffset = ImVec2(10, 10);
  LegendPadding = ImVec2(8, 6);
  LegendSpacing = ImVec2(10, 4);
  BoxRounding = 4.0f;
  TooltipPadding = ImVec2(10, 8);
  AnimationsEnabled = true;
  AnimationDuration = 1.0f;
  AnimationEasing = ImChartEasing_InOutQuad;
  ShowMarkers = true;
  BarWidth = 0.8f;
  BarGap = 0.1f;
  LabelPadding = ImVec2(8, 8);
  // Passing this rather than null matters: a style is also built as part of the first context,
  // when no current context exists for WriteColors to fall back on.
  WriteColors(this, kLight);
}

// Returns every override to "not set". EndItem and EndChart call this, so a SetNext... call
// affects one item at most.
void ImChartNextItemStyle::Reset() {
  LineColor = FillColor = MarkerFill = MarkerOutline = ImVec4(0, 0, 0, kAuto);
  LineWeight = FillAlpha = MarkerSize = MarkerWeight = kAuto;
  Marker = -1;
}

// Prepares the axis for a new frame but leaves Min and Max alone: they carry the last fit into
// this frame, where the layout, the grid and value conversions use them before EndChart fits
// again.
void ImChartAxis::ResetForFrame() {
  // Inverted bounds, so the first value passed to ExtendAxisData becomes both minimum and maximum,
  // and an axis without data is recognisable in FitAxis.
  DataMin = 1e30;
  DataMax = -1e30;
  LabelOffset = -1;
  AutoFit = !HasRange;
  Scale = ImChartScale_Linear;
  Format = ImChartAxisFormat_None;
  ClearTicks(*this);
}

// ---------------------------------------------------------------------------------------------------------
// Value text

void ImChartFormatAxisValue(char* buffer, int buffer_size, double value, const ImChartAxis& axis) {
  if (buffer == nullptr || buffer_size <= 0) return;
  // Text is cut to 31 characters plus the NUL even in a larger buffer, so the 32-byte buffers used
  // for measuring and drawing see the same string.
  const size_t cap = (size_t)ImMin(buffer_size, 32);
  // Ticks set without labels have no offsets, which makes this zero and sends the value on to the
  // numeric formats.
  const int labelled = ImMin(axis.Ticks.Size, axis.TickTextOffsets.Size);
  if (labelled > 0) {
    // Finds the label of the nearest tick, so values between ticks get a name too: with ticks 0, 1
    // and 2, a value of 1.2 shows the label of 1. At equal distance the earlier tick wins.
    int best = 0;
    for (int i = 1; i < labelled; i++)
      if (std::fabs(axis.Ticks[i] - value) < std::fabs(axis.Ticks[best] - value)) best = i;
    std::snprintf(buffer, cap, "%s", axis.TickText.Buf.Data + axis.TickTextOffsets[best]);
  } else if (axis.Format & ImChartAxisFormat_Integer) {
    // Truncated toward zero in double, so values beyond 32 bits stay exact and defined; +0.0 drops "-0".
    std::snprintf(buffer, cap, "%.0f", std::trunc(value) + 0.0);
  } else if (axis.Format & ImChartAxisFormat_SI) {
    // The magnitude picks the suffix while the signed value is printed: 1500 gives "1.5k" and
    // -2500000 gives "-2.5M".
    const double a = std::fabs(value);
    if (a >= 1e12)
      std::snprintf(buffer, cap, "%.4gT", value / 1e12);
    else if (a >= 1e9)
      std::snprintf(buffer, cap, "%.4gG", value / 1e9);
    else if (a >= 1e6)
      std::snprintf(buffer, cap, "%.4gM", value / 1e6);
    else if (a >= 1e3)
      std::snprintf(buffer, cap, "%.4gk", value / 1e3);
    else
      std::snprintf(buffer, cap, "%.4g", value);
  } else {
    // Four significant digits; large values switch to an exponent, so 123456 reads "1.235e+05".
    std::snprintf(buffer, cap, "%.4g", value);
  }
}

namespace ImChart {

// ---------------------------------------------------------------------------------------------------------
// Context

ImChartContext* CreateContext() {
  ImChartContext* ctx = IM_NEW(ImChartContext)();
  for (int i = 0; i < 16; i++) ctx->Palette[i] = IMCHART_DEFAULT_PALETTE[i];
  ctx->PaletteCount = 16;
  // The new context becomes current only if there is none yet; with several contexts the caller
  // switches by SetCurrentContext.
  if (GImChart == nullptr) GImChart = ctx;
  Initialize(ctx);
  return ctx;
}

// Puts the style back to its defaults. The palette, the charts and the style stacks stay as they
// are.
void Initialize(ImChartContext* ctx) {
  if (ctx != nullptr) ctx->Style = ImChartStyle();
}

void DestroyContext(ImChartContext* ctx) {
  // Null stands for the current context. The global pointer is cleared before the deletion, so it
  // isn't left pointing at freed memory.
  if (ctx == nullptr) ctx = GImChart;
  if (ctx == nullptr) return;
  if (GImChart == ctx) GImChart = nullptr;
  IM_DELETE(ctx);
}

void SetCurrentContext(ImChartContext* ctx) {
  GImChart = ctx;
}
ImChartContext* GetCurrentContext() {
  return GImChart;
}
ImChartStyle& GetStyle() {
  return Ctx().Style;
}

void StyleColorsLight(ImChartStyle* style) {
  WriteColors(style, kLight);
}
void StyleColorsDark(ImChartStyle* style) {
  WriteColors(style, kDark);
}
void StyleColorsAlternate(ImChartStyle* style) {
  WriteColors(style, kLight);
}

// ---------------------------------------------------------------------------------------------------------
// Style stacks and overrides

void PushStyleColor(int index, ImU32 color) {
  PushStyleColor(index, ImGui::ColorConvertU32ToFloat4(color));
}

// Saves the old colour and sets the new one. An index out of range pushes nothing, so it must not
// be matched by a pop.
void PushStyleColor(int index, const ImVec4& color) {
  if (index < 0 || index >= ImChartCol_COUNT) return;
  ImChartContext& g = Ctx();
  g.ColorStack.push_back(ImChartColorBackup{index, g.Style.Colors[index]});
  g.Style.Colors[index] = color;
}

void PopStyleColor(int count) {
  ImChartContext& g = Ctx();
  // The count is limited to the stack's depth, so popping too many stops at the bottom. Restoring
  // newest first matters when one colour was pushed twice: the oldest backup is written last and
  // wins.
  for (count = ImMin(count, g.ColorStack.Size); count > 0; count--) {
    const ImChartColorBackup& b = g.ColorStack.back();
    g.Style.Colors[b.Index] = b.OldColor;
    g.ColorStack.pop_back();
  }
}

void PushStyleVar(int index, float value) {
  ImChartContext& g = Ctx();
  float* var = StyleVarFloat(g.Style, index);
  if (var == nullptr) return;
  // Both kinds of variable share one stack; a float fills the first slot and leaves the second at
  // zero.
  g.VarStack.push_back(ImChartVarBackup{index, {*var, 0.0f}});
  *var = value;
}

void PushStyleVar(int index, const ImVec2& value) {
  ImChartContext& g = Ctx();
  ImVec2* var = StyleVarVec2(g.Style, index);
  if (var == nullptr) return;
  g.VarStack.push_back(ImChartVarBackup{index, {var->x, var->y}});
  *var = value;
}

void PopStyleVar(int count) {
  ImChartContext& g = Ctx();
  for (count = ImMin(count, g.VarStack.Size); count > 0; count--) {
    const ImChartVarBackup& b = g.VarStack.back();
    // The index alone tells which kind was saved, so the two lookups must not share an index.
    if (ImVec2* v = StyleVarVec2(g.Style, b.Index))
      *v = ImVec2(b.OldValue[0], b.OldValue[1]);
    else if (float* f = StyleVarFloat(g.Style, b.Index))
      *f = b.OldValue[0];
    g.VarStack.pop_back();
  }
}

void SetNextLineStyle(const ImVec4& color, float weight) {
  ImChartContext& g = Ctx();
  g.NextItem.LineColor = color;
  g.NextItem.LineWeight = weight;
}

void SetNextFillStyle(const ImVec4& color, float alpha) {
  ImChartContext& g = Ctx();
  g.NextItem.FillColor = color;
  g.NextItem.FillAlpha = alpha;
}

void SetNextMarkerStyle(int marker, float size, const ImVec4& fill, float weight, const ImVec4& outline) {
  ImChartContext& g = Ctx();
  g.NextItem.Marker = marker;
  g.NextItem.MarkerSize = size;
  g.NextItem.MarkerFill = fill;
  g.NextItem.MarkerWeight = weight;
  g.NextItem.MarkerOutline = outline;
}

void ResetCtxForNextChart(ImChartContext* ctx) {
  if (ctx != nullptr) ctx->NextItem.Reset();
}

void ShowMarkers(bool show) {
  Ctx().Style.ShowMarkers = show;
}
void EnableAnimations(bool enable) {
  Ctx().Style.AnimationsEnabled = enable;
}
void SetAnimationDuration(float seconds) {
  Ctx().Style.AnimationDuration = seconds;
}
void SetAnimationEasing(int easing) {
  Ctx().Style.AnimationEasing = easing;
}

// ---------------------------------------------------------------------------------------------------------
// Colours

ImVec4 GetStyleColorVec4(int index) {
  ImChartContext& g = Ctx();
  if (index < 0 || index >= ImChartCol_COUNT) return kMidGrey;
  const ImVec4& c = g.Style.Colors[index];
  if (c.w != kAuto) return c;
  // Only the indices up to ImChartCol_MarkerFill draw on the palette; an automatic colour beyond
  // them is grey.
  if (index > ImChartCol_MarkerFill) return kMidGrey;
  if (ImChartChart* chart = g.CurrentChart) return GetPaletteColor(chart->ColorCounter++);
  return GetPaletteColor(0);
}

ImU32 GetStyleColorU32(int index) {
  return ImGui::ColorConvertFloat4ToU32(GetStyleColorVec4(index));
}

// Any index is valid, as it wraps around the palette: with 3 colours, index 4 gives the second
// one.
ImU32 GetPaletteColorU32(int i) {
  ImChartContext& g = Ctx();
  return g.Palette[WrapIndex(i, g.PaletteCount)];
}

ImVec4 GetPaletteColor(int i) {
  return ImGui::ColorConvertU32ToFloat4(GetPaletteColorU32(i));
}
ImU32 GetAutoColor(int i) {
  return GetPaletteColorU32(i);
}

ImU32 NextPaletteColorU32() {
  ImChartContext& g = Ctx();
  if (g.CurrentChart == nullptr) return IM_COL32_WHITE;
  return GetPaletteColorU32(g.CurrentChart->ColorCounter++);
}

ImVec4 NextPaletteColor() {
  return ImGui::ColorConvertU32ToFloat4(NextPaletteColorU32());
}

void SetPalette(const ImVec4* colors, int count) {
  ImChartContext& g = Ctx();
  if (colors == nullptr || count < 1) return;
  // The palette holds 16 entries; further colours are ignored, and a shorter list simply repeats
  // sooner.
  g.PaletteCount = ImMin(count, 16);
  for (int i = 0; i < g.PaletteCount; i++) g.Palette[i] = ImGui::ColorConvertFloat4ToU32(colors[i]);
}

void SetPalette(const ImU32* colors, int count) {
  ImChartContext& g = Ctx();
  if (colors == nullptr || count < 1) return;
  g.PaletteCount = ImMin(count, 16);
  for (int i = 0; i < g.PaletteCount; i++) g.Palette[i] = colors[i];
}

// Reads a colour for the chart's own parts. Unlike GetStyleColorVec4 it leaves ColorCounter
// untouched, so drawing the frame or legend can't shift the item colours. The index must be a
// valid ImChartCol_ value.
ImU32 FrameColorU32(int index) {
  ImVec4 c = Ctx().Style.Colors[index];
  if (c.w == kAuto) c = kMidGrey;
  return ImGui::ColorConvertFloat4ToU32(c);
}

// ---------------------------------------------------------------------------------------------------------
// Animation

void UpdateAnimation(ImChartAnimState& state, float duration, int easing) {
  if (!state.Active) return;
  // A non-positive duration means no animation at all rather than a division by zero.
  const float t = duration > 0.0f ? (float)((Ctx().Time - state.StartTime) / duration) : 1.0f;
  if (t >= 1.0f) {
    state.Value = 1.0f;
    state.Active = false;
    return;
  }
  state.Value = Ease(ImMax(t, 0.0f), easing);
  // Keeps IsAnimating true until this item is done, which lets an application that redraws on
  // demand know that more frames are needed.
  Ctx().AnimatingUntil = ImMax(Ctx().AnimatingUntil, state.StartTime + duration);
}

bool IsAnimating() {
  // Reads the pointer directly instead of through Ctx(), so it may be called without a context and
  // then answers false.
  return GImChart != nullptr && ImGui::GetTime() < GImChart->AnimatingUntil;
}

float GetAnimatedValue(float end, float start, float progress) {
  return start + (end - start) * progress;
}

void ResetAnimations() {
  ImChartContext& g = Ctx();
  const double now = ImGui::GetTime();
  for (int i = 0; i < g.Charts.GetBufSize(); i++) RestartAnimations(*g.Charts.GetByIndex(i), now);
}

// ---------------------------------------------------------------------------------------------------------
// Chart frame

bool BeginChart(const char* title_id, const ImVec2& size, int flags) {
  ImChartContext& g = Ctx();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Leaves before touching the chart, so LastFrame isn't updated while the window is collapsed and
  // the animation can replay once it reopens.
  if (window->SkipItems) return false;

  // The whole string, including a part after "##", makes the ID, while only the part before it is
  // shown; charts with the same title can thus be told apart.
  const ImGuiID id = window->GetID(title_id);
  ImChartChart& chart = *g.Charts.GetOrAddByKey(id);
  chart.ID = id;
  chart.Flags = flags;
  g.CurrentChart = &chart;
  g.CurrentItem = nullptr;

  chart.Text.Buf.resize(0);  // resize(0), unlike clear(), keeps the memory for this frame's strings
  const char* title_end = ImGui::FindRenderedTextEnd(title_id);
  // -1 means no title, which also saves the title's room in LayoutPlot.
  chart.TitleOffset = title_end != title_id ? AppendText(chart.Text, title_id, title_end) : -1;

  chart.XAxis.ResetForFrame();
  chart.YAxis.ResetForFrame();
  chart.Legend.Indices.resize(0);
  chart.ColorCounter = 0;
  chart.SetupLocked = false;
  chart.IsPie = false;
  chart.Hovered = false;
  chart.FitPad[0] = chart.FitPad[1] = 0.0f;
  // Values get 5 % of headroom below and above by default, while X starts with none; RaiseFitPad
  // can enlarge these during the frame.
  chart.FitPad[2] = chart.FitPad[3] = 0.05f;
  chart.Tooltip = ImChartTooltip();
  // Items outlive the frame to keep their colour and animation. Their name offsets don't, since
  // the text buffer they point into has just been emptied.
  for (int i = 0; i < chart.Items.GetBufSize(); i++) {
    ImChartItem* item = chart.Items.GetByIndex(i);
    item->SeenThisFrame = false;
    item->NameOffset = -1;
  }

  // A chart that was absent for 10 frames or more replays its entry animations.
  const int frame = ImGui::GetFrameCount();
  // Last drawn in frame 100 and back in frame 111 means 10 missed frames, a difference of 11. The
  // test against zero keeps a new chart from counting as one that was away.
  if (!(flags & ImChartFlags_NoAnimRestart) && chart.LastFrame >= 0 && frame - chart.LastFrame >= 11)
    RestartAnimations(chart, ImGui::GetTime());
  chart.LastFrame = frame;

  const ImVec2 frame_size = ImGui::CalcItemSize(size, ImGui::GetContentRegionAvail().x, 300.0f);
  chart.FrameRect = ImRect(window->DC.CursorPos, window->DC.CursorPos + frame_size);
  ImGui::ItemSize(frame_size);
  // False when the frame is clipped, for example scrolled out of view. The current chart is
  // cleared because EndChart won't be called.
  if (!ImGui::ItemAdd(chart.FrameRect, id)) {
    g.CurrentChart = nullptr;
    return false;
  }

  const ImVec2 pad = Compact(flags) ? ImVec2(2, 2) : g.Style.PlotPadding;
  chart.InnerRect = ImRect(chart.FrameRect.Min + pad, chart.FrameRect.Max - pad);
  chart.XLabelRect = ImRect();
  // A first layout, so that the rectangles and the hover state are usable during setup. Axis
  // titles and ticks of this frame aren't known yet, so FinishLayout computes it again.
  LayoutPlot(chart, g.Style);
  g.Time = ImGui::GetTime();

  // The plot's background and the grid under the items are drawn once the setup is finished, so that they
  // follow this frame's layout and axes.
  if (!(flags & ImChartFlags_NoFrame))
    window->DrawList->AddRectFilled(chart.FrameRect.Min, chart.FrameRect.Max,
                                    FrameColorU32(ImChartCol_FrameBg), 4.0f);
  return true;
}

// Ends the setup phase. The lock makes repeated calls harmless, so the background is painted once,
// before the items that must lie on top of it.
void SetupFinish() {
  ImChartChart& chart = CurrentChart();
  if (chart.SetupLocked) return;
  chart.SetupLocked = true;
  FinishLayout(chart, Ctx().Style);
  if (!chart.IsPie && !GridHidden(chart.Flags)) RenderGrid(*GetChartDrawList(), chart);
}

void EndChart() {
  ImChartContext& g = Ctx();
  ImChartChart& chart = CurrentChart();
  // Covers a chart on which SetupFinish was never called, for example one without items.
  if (!chart.SetupLocked) FinishLayout(chart, g.Style);
  chart.SetupLocked = true;
  if (!chart.IsPie) {
    ImDrawList& dl = *GetChartDrawList();
    if (!GridHidden(chart.Flags)) RenderGrid(dl, chart);
    // From here on the range includes this frame's data, so the axis labels below use the new fit
    // while the items were placed with the range before it.
    FitAxis(chart.XAxis, chart.FitPad[0], chart.FitPad[1]);
    FitAxis(chart.YAxis, chart.FitPad[2], chart.FitPad[3]);
    if (XTitleShown(chart)) chart.XLabelRect = XTitleRect(chart);
    if (!(chart.Flags & ImChartFlags_NoAxes)) RenderAxes(dl, chart);
    if (chart.TitleOffset != -1 && !(chart.Flags & ImChartFlags_NoTitle)) {
      const char* title = GetChartText(chart, chart.TitleOffset);
      const float tw = ImGui::CalcTextSize(title).x;
      dl.AddText(ImVec2(chart.InnerRect.Min.x + (chart.InnerRect.GetWidth() - tw) / 2, chart.InnerRect.Min.y),
                 FrameColorU32(ImChartCol_TitleText), title);
    }
    if (!(chart.Flags & ImChartFlags_NoLegend)) RenderLegend(dl, chart);
    // The foreground list lies above all windows, so the tooltip isn't cut off at the chart's
    // window.
    if (!(chart.Flags & ImChartFlags_NoTooltip)) RenderTooltip(*ImGui::GetForegroundDrawList(), chart);
    dl.AddRect(chart.PlotRect.Min, chart.PlotRect.Max, FrameColorU32(ImChartCol_PlotBorder), 0.0f, 0, 1.0f);
  }
  // Leaves no chart or item current and drops style overrides that no item used, so they can't
  // leak into the next chart.
  g.CurrentChart = nullptr;
  g.CurrentItem = nullptr;
  g.NextItem.Reset();
}

void SetupLegend(int, int) {}

// Finds or creates the item of a label and lists it once per frame. The ID is hashed with ImGui's
// current ID stack, so the same label under another PushID is a different item.
ImChartItem* RegisterOrGetItem(const char* label_id, bool* just_created) {
  ImChartChart& chart = CurrentChart();
  const ImGuiID id = ImGui::GetID(label_id);
  ImChartItem* item = chart.Items.GetByKey(id);
  const bool created = item == nullptr;
  if (created) {
    item = chart.Items.GetOrAddByKey(id);
    item->ID = id;
    // The palette index is the item's place in the pool, so its colour doesn't depend on the order
    // of calls in later frames.
    item->Color = GetPaletteColorU32(chart.Items.GetIndex(item));
  }
  if (just_created != nullptr) *just_created = created;
  // A second call with the same label in one frame stops here; otherwise the name would be stored
  // twice and the legend would show it twice.
  if (item->SeenThisFrame) return item;
  item->SeenThisFrame = true;
  // Starts each frame from the item's own colour, so a change made while drawing doesn't persist.
  item->LegendColor = item->Color;
  const char* name_end = ImGui::FindRenderedTextEnd(label_id);
  item->NameOffset = AppendText(chart.Text, label_id, name_end);
  // A label such as "##hidden" has no visible part and gets no legend entry, though its item works
  // as usual.
  if (name_end != label_id) chart.Legend.Indices.push_back(chart.Items.GetIndex(item));
  return item;
}

// Makes the item current and brings its animation up to date. Only a new item starts one here; a
// known item continues where it was.
bool BeginItem(const char* label_id) {
  ImChartContext& g = Ctx();
  bool created = false;
  ImChartItem* item = RegisterOrGetItem(label_id, &created);
  g.CurrentItem = item;
  if (g.Style.AnimationsEnabled) {
    if (created) {
      item->Anim.Value = 0.0f;
      item->Anim.Active = true;
      item->Anim.StartTime = g.Time;
    }
    UpdateAnimation(item->Anim, g.Style.AnimationDuration, g.Style.AnimationEasing);
  } else {
    // Finishes the item at once, so turning animations back on later doesn't replay it.
    item->Anim.Value = 1.0f;
    item->Anim.Active = false;
  }
  return true;
}

void EndItem() {
  ImChartContext& g = Ctx();
  g.CurrentItem = nullptr;
  g.NextItem.Reset();
}

ImChartItem* GetCurrentItem() {
  return Ctx().CurrentItem;
}
ImChartChart* GetCurrentChart() {
  return Ctx().CurrentChart;
}
ImDrawList* GetChartDrawList() {
  return ImGui::GetWindowDrawList();
}

// The window test comes first so that a chart covered by another window doesn't react to the
// mouse.
bool IsMouseOverChart(const ImRect& rect) {
  return ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
}

bool IsChartHovered() {
  const ImChartChart* chart = Ctx().CurrentChart;
  return chart != nullptr && chart->Hovered;
}

// Converts the mouse position with the axis ranges as they stand, and without clamping: a mouse
// outside the plot gives values beyond the range. Without a current chart it returns zero.
ImVec2 GetChartMousePos() {
  const ImChartChart* chart = Ctx().CurrentChart;
  if (chart == nullptr) return ImVec2(0, 0);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  return ImVec2((float)AxisPixelToValue(chart->XAxis, mouse.x),
                (float)AxisPixelToValue(chart->YAxis, mouse.y));
}

// Valid for the current frame's strings only, as BeginChart empties the buffer; the pointer may
// also be invalidated by the next append. A missing text, offset -1, reads as an empty string.
const char* GetChartText(const ImChartChart& chart, int offset) {
  if (offset < 0 || offset >= chart.Text.size()) return "";
  return chart.Text.Buf.Data + offset;
}

int GetItemIndex(ImChartChart& chart, const ImChartItem* item) {
  return chart.Items.GetIndex(item);
}

LegendLayout LayoutLegend(ImChartChart& chart, float available_width, float max_height) {
  return LegendLayoutOf(
      chart.Legend.Indices.Size,
      [&](int i) { return GetChartText(chart, chart.Items.GetByIndex(chart.Legend.Indices[i])->NameOffset); },
      available_width, max_height);
}

LegendLayout LayoutLegendLabels(const char* const* labels, int count, float available_width,
                                float max_height) {
  return LegendLayoutOf(
      labels != nullptr ? count : 0,
      [&](int i) -> const char* {
        const char* label = labels[i];
        // A label without a visible part counts as no entry, matching RegisterOrGetItem.
        return label != nullptr && ImGui::FindRenderedTextEnd(label) != label ? label : nullptr;
      },
      available_width, max_height);
}

void DrawLegend(ImDrawList& dl, ImChartChart& chart, const LegendLayout& layout, const ImVec2& box_min) {
  const ImChartStyle& style = Ctx().Style;
  const ImVec2 box_max = box_min + layout.Content + style.LegendPadding * 2.0f;
  dl.AddRectFilled(box_min, box_max, FrameColorU32(ImChartCol_LegendBg), style.BoxRounding);
  dl.AddRect(box_min, box_max, FrameColorU32(ImChartCol_LegendBorder), style.BoxRounding, 0, 1.0f);
  const ImU32 text_col = FrameColorU32(ImChartCol_LegendText);
  auto cell = [&](int i) {
    const int column = i % layout.Columns, row = i / layout.Columns;
    return ImVec2(box_min.x + style.LegendPadding.x + column * (layout.CellWidth + style.LegendSpacing.x),
                  box_min.y + style.LegendPadding.y + row * (layout.CellHeight + style.LegendSpacing.y));
  };
  float x = box_min.x + style.LegendPadding.x;
  const int shown = ImMin(layout.Shown, chart.Legend.Indices.Size);
  for (int i = 0; i < shown; i++) {
    const ImChartItem* item = chart.Items.GetByIndex(chart.Legend.Indices[i]);
    const char* name = GetChartText(chart, item->NameOffset);
    const ImVec2 ts = ImGui::CalcTextSize(name);
    ImVec2 pos;
    // In a single row each entry takes its own width, so x is carried along; in a grid the
    // position follows from the index, filling row by row: with 3 columns, entry 4 is in column 1
    // of row 1.
    if (layout.OneRow) {
      pos = ImVec2(x, box_min.y + style.LegendPadding.y);
      x += ts.x + 12.0f + style.LegendSpacing.x;
    } else {
      pos = cell(i);
    }
    dl.AddCircleFilled(ImVec2(pos.x + 4.0f, pos.y + ts.y / 2), 4.0f, item->LegendColor);
    dl.AddText(ImVec2(pos.x + 12.0f, pos.y), text_col, name);
  }
  if (layout.Hidden > 0) {
    char text[32];
    FormatHiddenEntries(text, layout.Hidden);
    dl.AddText(cell(shown), text_col, text);
  }
}

void RenderLegend(ImDrawList& dl, ImChartChart& chart) {
  if (chart.Legend.Indices.empty()) return;
  const ImChartStyle& style = Ctx().Style;
  const LegendLayout layout = LayoutLegend(chart, chart.PlotRect.GetWidth());
  // Remembered for LayoutPlot, which reserves this many rows the next time; a legend that gains a
  // row therefore gets its room one layout later.
  chart.LegendRows = layout.Rows;
  const ImVec2 box = layout.Content + style.LegendPadding * 2.0f;
  // Pulled up to end at the inner rectangle's bottom, but never over the axis text; a legend that has grown
  // rows since the room under the plot was laid out runs into the padding and is clipped at the frame.
  const float lowest = chart.PlotRect.Max.y + AxisTextDepth(chart);
  // With the axis text ending at 300, an offset of 10 and the inner bottom at 330, a box of 28 px
  // starts at min(310, 302) = 302. One of 40 px would start at 290 and is pushed back to 300.
  const float top = ImMax(ImMin(lowest + style.LegendOffset.y, chart.InnerRect.Max.y - box.y), lowest);
  const float left = chart.PlotRect.GetCenter().x - box.x / 2;
  const ImVec2 min(ImClamp(left, chart.InnerRect.Min.x, chart.InnerRect.Max.x - box.x), top);
  chart.LegendRect = ImRect(min, min + box);
  dl.PushClipRect(chart.FrameRect.Min, chart.FrameRect.Max, true);
  DrawLegend(dl, chart, layout, min);
  dl.PopClipRect();
}

void RenderTooltip(ImDrawList& dl, const ImChartChart& chart) {
  if (!chart.Tooltip.Active) return;
  const ImChartStyle& style = Ctx().Style;
  const ImVec2 mouse = chart.Tooltip.Pos;
  const ImVec2 box = ImGui::CalcTextSize(chart.Tooltip.Text) + style.TooltipPadding * 2.0f;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImVec2 pos = mouse + ImVec2(10, 10);
  // Flips to the other side of the mouse when the box would leave the display: at x = 790 on a
  // display 800 wide, a box of 100 px starts at 790 - 100 - 10 = 680.
  if (pos.x + box.x > display.x) pos.x = mouse.x - box.x - 10;
  if (pos.y + box.y > display.y) pos.y = mouse.y - box.y - 10;
  dl.AddRectFilled(pos + ImVec2(2, 2), pos + box + ImVec2(2, 2), IM_COL32(0, 0, 0, 40), style.BoxRounding);
  dl.AddRectFilled(pos, pos + box, FrameColorU32(ImChartCol_TooltipBg), style.BoxRounding);
  dl.AddRect(pos, pos + box, FrameColorU32(ImChartCol_TooltipBorder), style.BoxRounding, 0, 1.0f);
  dl.AddText(pos + style.TooltipPadding, FrameColorU32(ImChartCol_TooltipText), chart.Tooltip.Text);
}

// ---------------------------------------------------------------------------------------------------------
// Axes

void SetupAxisX(const char* label, double min, double max) {
  ImChartChart& chart = CurrentChart();
  SetAxisLabel(chart, chart.XAxis, label);
  SetAxisRange(chart.XAxis, min, max);
}

void SetupAxisY(const char* label, double min, double max) {
  ImChartChart& chart = CurrentChart();
  SetAxisLabel(chart, chart.YAxis, label);
  SetAxisRange(chart.YAxis, min, max);
}

void SetupAxisLimits(double xmin, double xmax, double ymin, double ymax) {
  ImChartChart& chart = CurrentChart();
  SetAxisRange(chart.XAxis, xmin, xmax);
  SetAxisRange(chart.YAxis, ymin, ymax);
}

void SetupAxisScaleX(int scale, int format) {
  ImChartChart& chart = CurrentChart();
  chart.XAxis.Scale = scale;
  chart.XAxis.Format = format;
}

void SetupAxisScaleY(int scale, int format) {
  ImChartChart& chart = CurrentChart();
  chart.YAxis.Scale = scale;
  chart.YAxis.Format = format;
}

void SetupAxisTicksX(const double* values, int count) {
  SetAxisTicks(CurrentChart().XAxis, values, nullptr, count);
}
void SetupAxisTicksY(const double* values, int count) {
  SetAxisTicks(CurrentChart().YAxis, values, nullptr, count);
}
void SetupAxisTicksX(const double* values, const char* const* labels, int count) {
  SetAxisTicks(CurrentChart().XAxis, values, labels, count);
}
void SetupAxisTicksY(const double* values, const char* const* labels, int count) {
  SetAxisTicks(CurrentChart().YAxis, values, labels, count);
}

// Writes the tick values of an axis and returns their number. Explicit ticks win, then whole
// numbers for an integer axis, then five equal steps; a log axis gets decades. Layout, grid and
// labels all call this, so they agree on the ticks.
int ResolveAxisTicks(const ImChartAxis& axis, double* out, int capacity, int) {
  const int limit = ImMin(capacity, kMaxTicks);
  if (out == nullptr || limit <= 0) return 0;
  int n = 0;
  if (axis.Ticks.Size > 0) {
    for (; n < axis.Ticks.Size && n < limit; n++) out[n] = axis.Ticks[n];
    return n;
  }
  const bool integer = (axis.Format & ImChartAxisFormat_Integer) != 0;
  if (axis.Scale != ImChartScale_Log10) {
    if (integer) return WholeTicks(axis.Min, axis.Max, out, limit);
    // Six ticks including both ends: 0 to 10 gives 0, 2, 4, 6, 8 and 10.
    for (int k = 0; k <= 5 && n < limit; k++) out[n++] = axis.Min + (axis.Max - axis.Min) * k / 5.0;
    return n;
  }
  // An integer axis starts at 1, the smallest positive whole number.
  const double lo = integer ? ImMax(axis.Min, 1.0) : axis.Min > 0 ? axis.Min : 1e-10;
  // An empty or reversed range is replaced by one decade, so there is something to put ticks on.
  const double hi = axis.Max > lo ? axis.Max : 10 * lo;
  const double first = std::floor(std::log10(lo)), last = std::ceil(std::log10(hi));
  if (!std::isfinite(first) || !std::isfinite(last)) return 0;
  for (double k = first; k <= last && n < limit; k += 1.0) {
    const double v = std::pow(10.0, k);
    if (lo <= v && v <= hi) out[n++] = v;
  }
  // With few decades the ticks would be sparse, so 2 and 5 times each are added. From 1 to 1000
  // this gives 1, 10, 100 and 1000, then 2, 5, 20, 50, 200 and 500.
  if (last - first <= 3 && last > first) {
    for (double j = first; j < last; j += 1.0) {
      const double decade = std::pow(10.0, j);
      for (const double m : {2.0, 5.0}) {
        const double v = m * decade;
        if (lo <= v && v <= hi && n < limit) out[n++] = v;
      }
    }
  }
  // The extra ticks were appended after the decades; an insertion sort restores ascending order,
  // which RenderAxes needs to compare each label with its left neighbour.
  for (int i = 1; i < n; i++) {
    const double v = out[i];
    int j = i;
    for (; j > 0 && out[j - 1] > v; j--) out[j] = out[j - 1];
    out[j] = v;
  }
  if (integer) {  // decades below 1 when the range starts under it
    int kept = 0;
    for (int i = 0; i < n; i++)
      if (out[i] == std::floor(out[i])) out[kept++] = out[i];
    n = kept;
  }
  return n;
}

// Maps a value linearly, or by its logarithm, onto the pixel range. On a Y axis from pixel 300 up
// to 100 with range 0 to 10, 2.5 lands at 300 + 0.25 * -200 = 250. Values outside the range land
// outside the plot.
float AxisValueToPixel(const ImChartAxis& axis, double value) {
  const double span = (double)axis.PixelMax - axis.PixelMin;
  if (axis.Scale == ImChartScale_Log10) {
    // A bound without a logarithm is replaced, the lower by 1 and the upper by 10.
    // AxisPixelToValue makes the same choice, so the two stay inverse to each other.
    const double lmin = axis.Min > 0 ? std::log10(axis.Min) : 0.0;
    const double lmax = axis.Max > 0 ? std::log10(axis.Max) : 1.0;
    const double d = lmax - lmin;
    if (d == 0) return axis.PixelMin;
    // Zero and negative values can't be placed on a log axis and are drawn at its start.
    const double l = value > 0 ? std::log10(value) : lmin;
    return (float)(axis.PixelMin + (l - lmin) / d * span);
  }
  if (axis.Max == axis.Min) return axis.PixelMin;
  return (float)(axis.PixelMin + (value - axis.Min) / (axis.Max - axis.Min) * span);
}

double AxisPixelToValue(const ImChartAxis& axis, float pixel) {
  if (axis.PixelMax == axis.PixelMin) return axis.Min;
  const double f = ((double)pixel - axis.PixelMin) / ((double)axis.PixelMax - axis.PixelMin);
  if (axis.Scale == ImChartScale_Log10) {
    const double lmin = axis.Min > 0 ? std::log10(axis.Min) : 0.0;
    const double lmax = axis.Max > 0 ? std::log10(axis.Max) : 1.0;
    return std::pow(10.0, lmin + f * (lmax - lmin));
  }
  return axis.Min + f * (axis.Max - axis.Min);
}

void TransformToPixels(const float* xs, const float* ys, int count, ImVector<ImVec2>& out,
                       const ImChartChart& chart) {
  out.resize(ImMax(count, 0));
  for (int i = 0; i < count; i++)
    out[i] = ImVec2(AxisValueToPixel(chart.XAxis, xs[i]), AxisValueToPixel(chart.YAxis, ys[i]));
}

// Widens the bounds that FitAxis reads in EndChart. NaN and infinity are ignored, as one of them
// would spoil the range for all other values.
void ExtendAxisData(ImChartAxis& axis, double value) {
  if (!axis.AutoFit || !std::isfinite(value)) return;
  axis.DataMin = ImMin(axis.DataMin, value);
  axis.DataMax = ImMax(axis.DataMax, value);
}

// Each side keeps the largest pad asked for in this frame, so the order of the items doesn't
// matter and none can reduce another's room.
void RaiseFitPad(ImChartChart& chart, float x_low, float x_high, float y_low, float y_high) {
  const float pads[4] = {x_low, x_high, y_low, y_high};
  for (int i = 0; i < 4; i++) chart.FitPad[i] = ImMax(chart.FitPad[i], pads[i]);
}

void RenderGrid(ImDrawList& dl, const ImChartChart& chart) {
  const ImChartStyle& style = Ctx().Style;
  ImVec4 c = style.Colors[ImChartCol_Grid];
  if (c.w == kAuto) c = kMidGrey;
  // The grid's opacity comes from GridAlpha alone; the alpha of the grid colour is overwritten.
  c.w = style.GridAlpha;
  const ImU32 col = ImGui::ColorConvertFloat4ToU32(c);
  double ticks[kMaxTicks];
  const ImRect& r = chart.PlotRect;
  if (!(chart.Flags & ImChartFlags_NoGridX)) {
    const int n = ResolveAxisTicks(chart.XAxis, ticks, kMaxTicks);
    for (int i = 0; i < n; i++) {
      const float x = AxisValueToPixel(chart.XAxis, ticks[i]);
      dl.AddLine(ImVec2(x, r.Min.y), ImVec2(x, r.Max.y), col, style.GridWeight);
    }
  }
  if (!(chart.Flags & ImChartFlags_NoGridY)) {
    const int n = ResolveAxisTicks(chart.YAxis, ticks, kMaxTicks);
    for (int i = 0; i < n; i++) {
      const float y = AxisValueToPixel(chart.YAxis, ticks[i]);
      dl.AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y), col, style.GridWeight);
    }
  }
}

void RenderAxes(ImDrawList& dl, const ImChartChart& chart) {
  const ImU32 col = FrameColorU32(ImChartCol_AxisText);
  const ImRect& r = chart.PlotRect;
  double ticks[kMaxTicks];
  char text[32];

  // X labels centred under their ticks and kept within the frame; a label that would run into the one
  // before it is left out, except the last, which takes the place of the ones it runs into.
  int n = ResolveAxisTicks(chart.XAxis, ticks, kMaxTicks);
  float left[kMaxTicks], width[kMaxTicks];
  // Indices of the labels kept so far. Placing and drawing are separate passes because the last
  // label can still remove earlier ones.
  int shown[kMaxTicks], count = 0;
  for (int i = 0; i < n; i++) {
    ImChartFormatAxisValue(text, sizeof text, ticks[i], chart.XAxis);
    width[i] = ImGui::CalcTextSize(text).x;
    left[i] = ImClamp(AxisValueToPixel(chart.XAxis, ticks[i]) - width[i] / 2, chart.FrameRect.Min.x,
                      ImMax(chart.FrameRect.Min.x, chart.FrameRect.Max.x - width[i]));
    const bool last = i == n - 1;
    while (last && count > 0 && left[i] < left[shown[count - 1]] + width[shown[count - 1]] + 6.0f) count--;
    // Labels need 6 px between them. Three of 30 px at 0, 40 and 60: the second fits, as 40 >= 36,
    // but the last needs 76, so the second is dropped and the last is kept against the first.
    if (count == 0 || left[i] >= left[shown[count - 1]] + width[shown[count - 1]] + 6.0f) shown[count++] = i;
  }
  for (int k = 0; k < count; k++) {
    ImChartFormatAxisValue(text, sizeof text, ticks[shown[k]], chart.XAxis);
    dl.AddText(ImVec2(left[shown[k]], r.Max.y + 5.0f), col, text);
  }

  // Y labels right-aligned beside the plot; a label wider than the room laid out for it (its range changed
  // in this frame) starts at the frame's edge rather than beyond it.
  n = ResolveAxisTicks(chart.YAxis, ticks, kMaxTicks);
  for (int i = 0; i < n; i++) {
    ImChartFormatAxisValue(text, sizeof text, ticks[i], chart.YAxis);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    const float x = ImMax(r.Min.x - ts.x - kYLabelGap, chart.FrameRect.Min.x);
    dl.AddText(ImVec2(x, AxisValueToPixel(chart.YAxis, ticks[i]) - ts.y / 2), col, text);
  }

  if (chart.XAxis.LabelOffset != -1)
    dl.AddText(XTitleRect(chart).Min, col, GetChartText(chart, chart.XAxis.LabelOffset));
}

}  // namespace ImChart
