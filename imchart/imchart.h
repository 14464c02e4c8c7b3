// ImChart: immediate-mode charts drawn with Dear ImGui.
//
// Every frame the caller opens a chart, sets it up, plots items into it and closes it:
//
//   if (ImChart::BeginChart("Costs", ImVec2(0, 0), 0)) {
//     ImChart::SetupAxisX("Quantity", -1, -1);
//     ImChart::PlotLine("cost", xs, ys, n, 0);
//     ImChart::EndChart();
//   }
//
// The library keeps only what must outlive a frame (charts, items, fit ranges, entry animations) in
// Dear ImGui pools keyed by ImGui IDs. The pools move their elements by raw copy, so every record kept
// there holds only trivially relocatable members (plain values, ImVector, ImGuiTextBuffer, ImPool).
#pragma once

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic from imgui_internal.h
#endif
#include <imgui.h>
#include <imgui_internal.h>

// ---------------------------------------------------------------------------------------------------------
// Enumerations and flag sets

typedef int ImChartFlags;
typedef int ImChartCol;
typedef int ImChartStyleVar;
typedef int ImChartMarker;
typedef int ImChartEasing;
typedef int ImChartScale;
typedef int ImChartAxisFormat;

enum ImChartFlags_ {
  ImChartFlags_None = 0,
  ImChartFlags_NoTitle = 1 << 0,
  ImChartFlags_NoLegend = 1 << 1,
  ImChartFlags_NoTooltip = 1 << 2,
  ImChartFlags_NoGridX = 1 << 3,
  ImChartFlags_NoGridY = 1 << 4,
  ImChartFlags_NoFrame = 1 << 5,
  ImChartFlags_NoAnimRestart = 1 << 6,
  ImChartFlags_NoAxes = 1 << 7,
  // A chart with all of these is laid out compact: small padding, no margins.
  ImChartFlags_CompactMask_ = ImChartFlags_NoTitle | ImChartFlags_NoLegend | ImChartFlags_NoGridX |
                              ImChartFlags_NoGridY | ImChartFlags_NoAxes,
};

enum ImChartCol_ {
  ImChartCol_Line = 0,
  ImChartCol_Fill,
  ImChartCol_MarkerOutline,
  ImChartCol_MarkerFill,
  ImChartCol_FrameBg,
  ImChartCol_PlotBg,
  ImChartCol_PlotBorder,
  ImChartCol_Grid,
  ImChartCol_AxisText,
  ImChartCol_TitleText,
  ImChartCol_LegendBg,
  ImChartCol_LegendBorder,
  ImChartCol_LegendText,
  ImChartCol_TooltipBg,
  ImChartCol_TooltipBorder,
  ImChartCol_TooltipText,
  ImChartCol_COUNT
};

enum ImChartStyleVar_ {
  ImChartStyleVar_LineWeight = 0,          // float
  ImChartStyleVar_MarkerSize = 1,          // float
  ImChartStyleVar_FillAlpha = 2,           // float
  ImChartStyleVar_BarRounding = 3,         // float
  ImChartStyleVar_BarWidth = 4,            // float
  ImChartStyleVar_BarGap = 5,              // float
  ImChartStyleVar_GridAlpha = 6,           // float
  ImChartStyleVar_PlotPadding = 7,         // ImVec2
  ImChartStyleVar_LabelPadding = 8,        // ImVec2
  ImChartStyleVar_LegendOffset = 9,        // ImVec2
  ImChartStyleVar_BoxRounding = 10,        // float
  ImChartStyleVar_AnimationDuration = 11,  // float
  ImChartStyleVar_COUNT
};

enum ImChartMarker_ {
  ImChartMarker_None = -1,
  ImChartMarker_Circle = 0,
  ImChartMarker_Square = 1,
  ImChartMarker_Diamond = 2,
  ImChartMarker_Cross = 3,
  ImChartMarker_Plus = 4,
};

enum ImChartEasing_ {
  ImChartEasing_Linear = 0,
  ImChartEasing_OutQuad = 1,
  ImChartEasing_InQuad = 2,
  ImChartEasing_InOutQuad = 3,
  ImChartEasing_OutBounce = 4,
  ImChartEasing_OutElastic = 5,
};

enum ImChartScale_ {
  ImChartScale_Linear = 0,
  ImChartScale_Log10 = 1,
};

enum ImChartAxisFormat_ {
  ImChartAxisFormat_None = 0,
  ImChartAxisFormat_SI = 1 << 0,
  ImChartAxisFormat_Integer = 1 << 1,
};

// The item colours a new context starts with.
inline constexpr ImU32 IMCHART_DEFAULT_PALETTE[16] = {
    IM_COL32(0x88, 0x84, 0xd8, 0xff), IM_COL32(0x82, 0xca, 0x9d, 0xff), IM_COL32(0xff, 0xc6, 0x58, 0xff),
    IM_COL32(0xff, 0x80, 0x80, 0xff), IM_COL32(0x80, 0xb3, 0xff, 0xff), IM_COL32(0xff, 0x99, 0xcc, 0xff),
    IM_COL32(0x99, 0xcc, 0xff, 0xff), IM_COL32(0xff, 0xcc, 0x99, 0xff), IM_COL32(0xcc, 0x99, 0xff, 0xff),
    IM_COL32(0x99, 0xff, 0xcc, 0xff), IM_COL32(0xff, 0xff, 0x99, 0xff), IM_COL32(0xff, 0x99, 0x99, 0xff),
    IM_COL32(0x99, 0xff, 0xff, 0xff), IM_COL32(0xcc, 0xff, 0x99, 0xff), IM_COL32(0xff, 0xcc, 0xcc, 0xff),
    IM_COL32(0xcc, 0xcc, 0xff, 0xff),
};

// ---------------------------------------------------------------------------------------------------------
// Style

struct ImChartStyle {
  float LineWeight;
  float CurveTension;
  int Marker;  // ImChartMarker
  float MarkerSize;
  float FillAlpha;
  float AreaTopAlpha;     // factor of the fill alpha at an area's top edge
  float AreaBottomAlpha;  // alpha at an area's baseline
  float BarRounding;
  float DonutRatio;   // hole radius / pie radius
  float PieGapAngle;  // degrees
  float GridWeight;
  float GridAlpha;
  ImVec2 PlotPadding;
  ImVec2 LegendOffset;  // y: gap below the axis labels; x: side inset of a pie's legend
  ImVec2 LegendPadding;
  ImVec2 LegendSpacing;
  float BoxRounding;
  ImVec2 TooltipPadding;
  bool AnimationsEnabled;
  float AnimationDuration;  // seconds
  int AnimationEasing;      // ImChartEasing
  bool ShowMarkers;
  // Reachable through the style-variable stack; no drawing reads them.
  float BarWidth;
  float BarGap;
  ImVec2 LabelPadding;
  ImVec4 Colors[ImChartCol_COUNT];

  ImChartStyle();
};

struct ImChartColorBackup {
  int Index;
  ImVec4 OldColor;
};

struct ImChartVarBackup {
  int Index;
  float OldValue[2];
};

// Overrides for the next plotted item. A colour is set when its alpha is not -1, a number when it is not -1.
struct ImChartNextItemStyle {
  ImVec4 LineColor;
  float LineWeight;
  ImVec4 FillColor;
  float FillAlpha;
  int Marker;
  float MarkerSize;
  float MarkerWeight;
  ImVec4 MarkerFill;
  ImVec4 MarkerOutline;

  ImChartNextItemStyle() { Reset(); }
  void Reset();
};

struct ImChartAnimState {
  float Value = 1.0f;  // progress 0..1
  double StartTime = 0.0;
  bool Active = false;
};

// ---------------------------------------------------------------------------------------------------------
// Axes, items, charts

struct ImChartAxis {
  double Min = 0.0, Max = 1.0;             // visible range
  double DataMin = 1e30, DataMax = -1e30;  // this frame's data extent
  float PixelMin = 0.0f, PixelMax = 0.0f;  // pixels of Min and Max
  int LabelOffset = -1;                    // axis label in the chart's Text, -1 for none
  bool HasRange = false;                   // the caller fixed the range
  bool AutoFit = true;
  int Scale = ImChartScale_Linear;
  int Format = ImChartAxisFormat_None;
  ImVector<double> Ticks;
  ImGuiTextBuffer TickText;  // explicit tick labels, NUL-separated
  ImVector<int> TickTextOffsets;

  void ResetForFrame();
};

struct ImChartItem {
  ImGuiID ID = 0;
  ImU32 Color = 0;
  ImU32 LegendColor =
      0;                // what the item is drawn in this frame (Color unless overridden); the legend's marker
  int NameOffset = -1;  // name in the chart's Text, valid while SeenThisFrame
  bool SeenThisFrame = false;
  ImChartAnimState Anim;
};

struct ImChartLegend {
  ImVector<int> Indices;  // indices into the chart's items, in order of first registration this frame
};

struct ImChartTooltip {
  bool Active = false;
  ImVec2 Pos;
  int Item = -1;
  int Point = -1;
  char Text[256] = {};
};

struct ImChartChart {
  ImGuiID ID = 0;
  int Flags = 0;
  ImChartAxis XAxis, YAxis;
  ImGuiTextBuffer Text;  // this frame's strings, each NUL-terminated
  ImPool<ImChartItem> Items;
  ImChartLegend Legend;
  ImRect LegendRect;
  ImRect XLabelRect;  // where the X axis title was drawn this frame; empty when none was
  ImChartTooltip Tooltip;
  ImRect FrameRect, InnerRect, PlotRect;
  int TitleOffset = -1;
  int LegendRows = 1;  // rows of the legend last drawn: the room kept for it under the plot
  int ColorCounter = 0;
  bool SetupLocked = false;
  bool Hovered = false;
  bool IsPie = false;
  float FitPad[4] = {0.0f, 0.0f, 0.05f, 0.05f};  // X low, X high, Y low, Y high
  int LastFrame = -1;
};

struct ImChartContext {
  ImPool<ImChartChart> Charts;
  ImChartChart* CurrentChart = nullptr;
  ImChartItem* CurrentItem = nullptr;
  ImChartStyle Style;
  ImVector<ImChartColorBackup> ColorStack;
  ImVector<ImChartVarBackup> VarStack;
  ImU32 Palette[16] = {};
  int PaletteCount = 16;
  ImChartNextItemStyle NextItem;
  ImVector<ImVec2> PixelBuffer;
  ImVector<ImVec2> CurveBuffer;  // scratch: the curve a line or an area draws
  ImVector<float> ValueBuffer;
  double Time = 0.0;
  double AnimatingUntil = 0.0;  // GUI time at which the last running animation ends
};

extern ImChartContext* GImChart;

// Writes the text of `value` as the axis shows it into `buffer` (at most 31 characters and a NUL, and
// never more than `buffer_size` bytes).
void ImChartFormatAxisValue(char* buffer, int buffer_size, double value, const ImChartAxis& axis);

namespace ImChart {

// Context
ImChartContext* CreateContext();
void Initialize(ImChartContext* ctx);
void DestroyContext(ImChartContext* ctx = nullptr);
void SetCurrentContext(ImChartContext* ctx);
ImChartContext* GetCurrentContext();
ImChartStyle& GetStyle();
void StyleColorsLight(ImChartStyle* style = nullptr);
void StyleColorsDark(ImChartStyle* style = nullptr);
void StyleColorsAlternate(ImChartStyle* style = nullptr);

// Style stacks
void PushStyleColor(int index, ImU32 color);
void PushStyleColor(int index, const ImVec4& color);
void PopStyleColor(int count = 1);
void PushStyleVar(int index, float value);
void PushStyleVar(int index, const ImVec2& value);
void PopStyleVar(int count = 1);

// Overrides for the next item
void SetNextLineStyle(const ImVec4& color, float weight = -1.0f);
void SetNextFillStyle(const ImVec4& color, float alpha = -1.0f);
void SetNextMarkerStyle(int marker, float size = -1.0f, const ImVec4& fill = ImVec4(0, 0, 0, -1),
                        float weight = -1.0f, const ImVec4& outline = ImVec4(0, 0, 0, -1));
void ResetCtxForNextChart(ImChartContext* ctx);

// Switches
void ShowMarkers(bool show);
void EnableAnimations(bool enable);
void SetAnimationDuration(float seconds);
void SetAnimationEasing(int easing);

// Colours
ImU32 GetStyleColorU32(int index);
ImVec4 GetStyleColorVec4(int index);
ImVec4 GetPaletteColor(int i);
ImU32 GetPaletteColorU32(int i);
ImU32 GetAutoColor(int i);
ImVec4 NextPaletteColor();
ImU32 NextPaletteColorU32();
void SetPalette(const ImVec4* colors, int count);
void SetPalette(const ImU32* colors, int count);

// Animation
void UpdateAnimation(ImChartAnimState& state, float duration, int easing);
float GetAnimatedValue(float end, float start, float progress);
void ResetAnimations();
// Whether an animation drawn in the last frame is still running: the host keeps drawing frames until not.
bool IsAnimating();

// Chart frame
bool BeginChart(const char* title_id, const ImVec2& size = ImVec2(0, 0), int flags = 0);
void EndChart();
void SetupLegend(int location, int flags);
void SetupFinish();
ImChartItem* RegisterOrGetItem(const char* label_id, bool* just_created = nullptr);
bool BeginItem(const char* label_id);
void EndItem();
ImChartItem* GetCurrentItem();
ImChartChart* GetCurrentChart();
ImDrawList* GetChartDrawList();
bool IsChartHovered();
// Whether the pointer is over `rect` of the chart being drawn and the chart may answer it: the window the
// chart is drawn in must be the one under the pointer (not covered by another window, nor blocked by a
// popup, a modal or an item being dragged elsewhere), the test Dear ImGui makes for its own items. A
// chart in a child window answers through that child window.
bool IsMouseOverChart(const ImRect& rect);
ImVec2 GetChartMousePos();
void RenderLegend(ImDrawList& draw_list, ImChartChart& chart);
void RenderTooltip(ImDrawList& draw_list, const ImChartChart& chart);

// Axes
void SetupAxisX(const char* label, double min = -1, double max = -1);
void SetupAxisY(const char* label, double min = -1, double max = -1);
void SetupAxisLimits(double xmin, double xmax, double ymin, double ymax);
void SetupAxisScaleX(int scale, int format = ImChartAxisFormat_None);
void SetupAxisScaleY(int scale, int format = ImChartAxisFormat_None);
void SetupAxisTicksX(const double* values, int count);
void SetupAxisTicksY(const double* values, int count);
void SetupAxisTicksX(const double* values, const char* const* labels, int count);
void SetupAxisTicksY(const double* values, const char* const* labels, int count);
// Writes the axis' tick values into `out` and returns their number: at most 64 and at most `capacity`.
int ResolveAxisTicks(const ImChartAxis& axis, double* out, int capacity, int reserved = 0);
void TransformToPixels(const float* xs, const float* ys, int count, ImVector<ImVec2>& out,
                       const ImChartChart& chart);
float AxisValueToPixel(const ImChartAxis& axis, double value);
double AxisPixelToValue(const ImChartAxis& axis, float pixel);
void RenderGrid(ImDrawList& draw_list, const ImChartChart& chart);
void RenderAxes(ImDrawList& draw_list, const ImChartChart& chart);

// Helpers shared by the plotters
const char* GetChartText(const ImChartChart& chart, int offset);
int GetItemIndex(ImChartChart& chart, const ImChartItem* item);
void ExtendAxisData(ImChartAxis& axis, double value);
void RaiseFitPad(ImChartChart& chart, float x_low, float x_high, float y_low, float y_high);
ImU32 FrameColorU32(int index);

// Legend layout shared by the chart legend and the pie legend.
struct LegendLayout {
  bool OneRow = true;  // entries placed side by side at their own widths
  int Columns = 1;
  int Rows = 1;
  int Shown = 0;           // entries drawn, from the first
  int Hidden = 0;          // entries left out for want of height: the cell after the shown ones says how many
  float CellWidth = 0.0f;  // largest entry width
  float CellHeight = 0.0f;  // largest entry height
  ImVec2 Content;
};
// The chart's legend entries in `available_width`, at most `max_height` tall (whole rows). No legend fits
// (0 rows) when one row is taller than that.
LegendLayout LayoutLegend(ImChartChart& chart, float available_width, float max_height = FLT_MAX);
// The same for entries named by `labels` that are not registered yet; a null label or one without visible
// text takes no entry.
LegendLayout LayoutLegendLabels(const char* const* labels, int count, float available_width,
                                float max_height = FLT_MAX);
void DrawLegend(ImDrawList& draw_list, ImChartChart& chart, const LegendLayout& layout,
                const ImVec2& box_min);

}  // namespace ImChart
