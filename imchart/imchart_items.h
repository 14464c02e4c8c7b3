// ImChart items: lines, areas, pies and donuts, bars and scatter.
#pragma once

#include "imchart.h"

typedef int ImChartLineFlags;
typedef int ImChartAreaFlags;
typedef int ImChartPieFlags;
typedef int ImChartBarsFlags;

enum ImChartLineFlags_ {
  ImChartLineFlags_None = 0,
  ImChartLineFlags_Straight = 1 << 0,  // straight segments instead of the smoothed curve
  ImChartLineFlags_HideMarkers = 1 << 1,
  ImChartLineFlags_Closed = 1 << 2,  // close the polyline (straight lines, once fully revealed)
};

enum ImChartAreaFlags_ {
  ImChartAreaFlags_None = 0,
  ImChartAreaFlags_Straight = 1 << 0,
  ImChartAreaFlags_NoLine = 1 << 1,  // no outline on top of the fill
};

enum ImChartPieFlags_ {
  ImChartPieFlags_None = 0,
  ImChartPieFlags_Donut = 1 << 0,
  ImChartPieFlags_NoLabels = 1 << 1,  // no percentage labels
  ImChartPieFlags_Explode = 1 << 2,   // every slice offset outwards
  ImChartPieFlags_NoLegend = 1 << 3,
  ImChartPieFlags_HoverRing = 1 << 4,  // the hovered slice gets an outer ring instead of moving out
};

enum ImChartBarsFlags_ {
  ImChartBarsFlags_None = 0,
  ImChartBarsFlags_Horizontal = 1 << 0,
  ImChartBarsFlags_SquareCorners = 1 << 2,
};

namespace ImChart {

// Cardinal spline through `points`: 48 points per segment plus the last point. Leaves `out` untouched when
// count <= 1.
void GenerateSmoothCurve(const ImVec2* points, int count, ImVector<ImVec2>& out, float tension);

// Lines and areas; the overloads without X values plot at 0, 1, ..., count - 1.
void PlotLine(const char* label_id, const float* ys, int count, int flags = 0);
void PlotLine(const char* label_id, const float* xs, const float* ys, int count, int flags = 0);
void PlotLine(const char* label_id, const double* ys, int count, int flags = 0);
void PlotLine(const char* label_id, const double* xs, const double* ys, int count, int flags = 0);
void PlotArea(const char* label_id, const float* ys, int count, int flags = 0);
void PlotArea(const char* label_id, const float* xs, const float* ys, int count, int flags = 0);
void PlotArea(const char* label_id, const double* ys, int count, int flags = 0);
void PlotArea(const char* label_id, const double* xs, const double* ys, int count, int flags = 0);
void PlotLineInternal(const char* label_id, const float* xs, const float* ys, int count, int flags);
void PlotAreaInternal(const char* label_id, const float* xs, const float* ys, int count, int flags);

// A pie takes the whole chart: (cx, cy) is its centre as fractions of the pie area, `radius` a fraction of
// the area's smaller side. `labels` may be null, and so may any label.
void PlotPie(const char* const* labels, const float* values, int count, float cx, float cy, float radius,
             int flags = 0);
void PlotPie(const char* const* labels, const double* values, int count, double cx, double cy, double radius,
             int flags = 0);
void PlotPieInternal(const char* const* labels, const float* values, int count, float cx, float cy,
                     float radius, int flags);

// Bars from a zero baseline; the overloads without positions place bar i at i.
void PlotBars(const char* label_id, const float* values, int count, float width, int flags = 0);
void PlotBars(const char* label_id, const float* xs, const float* values, int count, float width,
              int flags = 0);
void PlotBars(const char* label_id, const double* values, int count, double width, int flags = 0);
void PlotBars(const char* label_id, const double* xs, const double* values, int count, double width,
              int flags = 0);
void PlotBarsInternal(const char* label_id, const float* xs, const float* values, int count, float width,
                      int flags);

// Markers at (xs[i], ys[i]); `flags` is reserved.
void PlotScatter(const char* label_id, const float* xs, const float* ys, int count, int flags = 0);
void PlotScatter(const char* label_id, const double* xs, const double* ys, int count, int flags = 0);
void PlotScatterInternal(const char* label_id, const float* xs, const float* ys, int count);

}  // namespace ImChart
