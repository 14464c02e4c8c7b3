// ImChart items: lines, areas, pies and donuts, bars and scatter.
#include "imchart_items.h"

#include <climits>
#include <cmath>

namespace {

// Keeps every single polyline well under the 65,536 vertices a 16-bit index can address (an anti-aliased
// thick line costs four vertices per point).
constexpr int kPolylineChunk = 8192;
constexpr ImU32 kGuideColor = IM_COL32(128, 128, 128, 180);
// Far outside any plot, yet small enough for float pixel arithmetic to stay exact to a pixel.
constexpr float kFarPixel = 1e7f;

// A chart must be current before an item is plotted: the Internal functions dereference
// CurrentChart straight after this call.
ImChartContext& Ctx() {
  IM_ASSERT(GImChart != nullptr && GImChart->CurrentChart != nullptr && "no current chart");
  return *GImChart;
}

// An alpha of exactly -1 marks a colour the caller did not override. The other three components
// are not looked at.
bool IsSet(const ImVec4& c) {
  return c.w != -1.0f;
}
// -1 is the "use the style's value" mark, so 0 counts as a real override. The exact comparison
// works because -1 has an exact float representation.
bool IsSet(float v) {
  return v != -1.0f;
}

// Scales red, green and blue by 1.2 and caps them at 1, leaving alpha alone. A channel of 200
// becomes 240, one of 230 is capped at 255, and pure black stays black.
ImU32 Brighten(ImU32 col) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(col);
  c.x = ImMin(c.x * 1.2f, 1.0f);
  c.y = ImMin(c.y * 1.2f, 1.0f);
  c.z = ImMin(c.z * 1.2f, 1.0f);
  return ImGui::ColorConvertFloat4ToU32(c);
}

// Replaces the alpha instead of multiplying it, so whatever alpha `col` carried is lost.
ImU32 WithAlpha(ImU32 col, float alpha) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(col);
  c.w = alpha;
  return ImGui::ColorConvertFloat4ToU32(c);
}

// The upper limit is half of INT_MAX because ToFloats stores two arrays in one buffer and computes
// count * 2 as an int. Callers must check this before they call Positions or ToFloats.
bool ValidCount(int count) {
  return count > 0 && count <= INT_MAX / 2;
}

// 0, 1, ..., count - 1 in the value buffer.
const float* Positions(int count) {
  // The buffer is shared by all plot calls of the context. The returned pointer holds until the
  // next resize of ValueBuffer, so it must be used up within the same plot call.
  ImVector<float>& buf = GImChart->ValueBuffer;
  buf.resize(count);
  for (int i = 0; i < count; i++) buf[i] = (float)i;
  return buf.Data;
}

// Converts up to two double arrays into the value buffer: `a` first, then `b`.
float* ToFloats(const double* a, const double* b, int count) {
  // With count = 3, `a` lands in elements 0 to 2 and `b` in 3 to 5, which is why callers pass
  // `buf` as X and `buf + count` as Y. A null `a` yields the positions 0, 1, 2 instead. `b` must
  // not be null.
  ImVector<float>& buf = GImChart->ValueBuffer;
  buf.resize(count * 2);
  for (int i = 0; i < count; i++) {
    buf[i] = a ? (float)a[i] : (float)i;
    buf[count + i] = (float)b[i];
  }
  return buf.Data;
}

void DrawPolyline(ImDrawList& dl, const ImVec2* points, int count, ImU32 col, float thickness, bool closed) {
  if (count < 2) return;
  if (count <= kPolylineChunk) {
    dl.AddPolyline(points, count, col, closed ? ImDrawFlags_Closed : ImDrawFlags_None, thickness);
    return;
  }
  // The step is one less than the chunk size, so neighbouring chunks share a point and the line
  // has no gap. 10,000 points give a chunk of points 0 to 8191 and one of 8191 to 9999. Stopping
  // before count - 1 guarantees that the last chunk still has two points.
  for (int start = 0; start < count - 1; start += kPolylineChunk - 1)
    dl.AddPolyline(points + start, ImMin(kPolylineChunk, count - start), col, ImDrawFlags_None, thickness);
  // The chunks are drawn open, since closing one would join its own ends. The segment from the
  // last point back to the first is therefore added separately.
  if (closed) dl.AddLine(points[count - 1], points[0], col, thickness);
}

// Shortens `path` to the part revealed at progress p: the points up to k = (int)(p * (m - 1)) and the point
// the remaining fraction of the way to the next one. Returns the new number of points.
int RevealPath(ImVector<ImVec2>& path, float p) {
  const int m = path.Size;
  // A complete path, or one too short to have a segment, is returned as it is.
  if (p >= 1.0f || m < 2) return m;
  // For m = 5 and p = 0.6, pos is 2.4 and k is 2: points 0 to 2 stay, point 3 moves to 40% of the
  // way from 2 to 3, and 4 points remain. At p = 0 the result is two equal points, a line of no
  // length.
  const float pos = ImMax(p, 0.0f) * (float)(m - 1);
  const int k = ImMin((int)pos, m - 1);
  if (k < m - 1) {
    // Overwrites the path in place, so callers must pass a scratch copy and not points they still
    // need at their true position.
    path[k + 1] = path[k] + (path[k + 1] - path[k]) * (pos - (float)k);
    path.resize(k + 2);
  } else {
    path.resize(k + 1);
  }
  return path.Size;
}

void DrawRing(ImDrawList& dl, const ImVec2& c, float r, ImU32 col) {
  // The order matters: the white disc covers the line and anything else already drawn at this
  // point, and the inner outline then goes over the disc's edge.
  dl.AddCircle(c, r + 3.0f, col, 0, 2.0f);
  dl.AddCircleFilled(c, r, IM_COL32_WHITE);
  dl.AddCircle(c, r, col, 0, 2.0f);
}

// `s` is half the width; the height is 1.2 times as large, so the diamond is slightly taller than
// wide.
void DrawDiamond(ImDrawList& dl, const ImVec2& p, float s, ImU32 col) {
  dl.AddQuadFilled(ImVec2(p.x, p.y - 1.2f * s), ImVec2(p.x + s, p.y), ImVec2(p.x, p.y + 1.2f * s),
                   ImVec2(p.x - s, p.y), col);
}

// `strokes` says whether cross and plus may be drawn as thin lines. PlotLineInternal passes false
// and gets filled circles for them, while PlotScatterInternal passes true. Kinds without a case of
// their own also end up as circles.
void DrawMarker(ImDrawList& dl, const ImVec2& p, int kind, float s, ImU32 col, bool strokes) {
  switch (kind) {
    case ImChartMarker_Diamond:
      DrawDiamond(dl, p, s, col);
      return;
    case ImChartMarker_Square:
      dl.AddRectFilled(p - ImVec2(s, s), p + ImVec2(s, s), col);
      return;
    case ImChartMarker_Cross:
      if (!strokes) break;
      dl.AddLine(p - ImVec2(0.7f * s, 0.7f * s), p + ImVec2(0.7f * s, 0.7f * s), col, 2.0f);
      dl.AddLine(ImVec2(p.x + 0.7f * s, p.y - 0.7f * s), ImVec2(p.x - 0.7f * s, p.y + 0.7f * s), col, 2.0f);
      return;
    case ImChartMarker_Plus:
      if (!strokes) break;
      dl.AddLine(ImVec2(p.x - s, p.y), ImVec2(p.x + s, p.y), col, 2.0f);
      dl.AddLine(ImVec2(p.x, p.y - s), ImVec2(p.x, p.y + s), col, 2.0f);
      return;
    default:
      break;
  }
  dl.AddCircleFilled(p, s, col);
}

// Only X is compared with the plot, because line and area tooltips follow the mouse's column
// whatever its height.
bool MouseInPlotColumn(const ImChartChart& chart) {
  const float mx = ImGui::GetIO().MousePos.x;
  return chart.Hovered && mx >= chart.PlotRect.Min.x && mx <= chart.PlotRect.Max.x;
}

void GuideLine(ImDrawList& dl, const ImChartChart& chart, float x) {
  dl.AddLine(ImVec2(x, chart.PlotRect.Min.y), ImVec2(x, chart.PlotRect.Max.y), kGuideColor, 1.0f);
}

// Tooltip text "name\nx, y" (or "x, y" without a name), the values formatted by the axes.
void SetPointTooltip(ImChartChart& chart, int item, int point, const char* name, double x, double y) {
  char xt[32], yt[32];
  ImChartFormatAxisValue(xt, sizeof xt, x, chart.XAxis);
  ImChartFormatAxisValue(yt, sizeof yt, y, chart.YAxis);
  // A chart has one tooltip, so a later item that is also under the mouse replaces the text of an
  // earlier one. A `point` of -1 means that the position is not one of the data points.
  ImChartTooltip& tip = chart.Tooltip;
  tip.Active = true;
  tip.Pos = ImGui::GetIO().MousePos;
  tip.Item = item;
  tip.Point = point;
  if (name[0] != '\0')
    ImFormatString(tip.Text, sizeof tip.Text, "%s\n%s, %s", name, xt, yt);
  else
    ImFormatString(tip.Text, sizeof tip.Text, "%s, %s", xt, yt);
}

// With animations switched off the item counts as fully revealed, whatever its stored animation
// value is.
float ItemProgress(const ImChartContext& g, const ImChartItem& item) {
  return g.Style.AnimationsEnabled ? item.Anim.Value : 1.0f;
}

void ExtendXY(ImChartChart& chart, const float* xs, const float* ys, int count) {
  for (int i = 0; i < count; i++) {
    ImChart::ExtendAxisData(chart.XAxis, xs[i]);
    ImChart::ExtendAxisData(chart.YAxis, ys[i]);
  }
}

}  // namespace

namespace ImChart {

void GenerateSmoothCurve(const ImVec2* points, int count, ImVector<ImVec2>& out, float tension) {
  if (points == nullptr || count <= 1) return;
  // Maps tension to the tangent scale of the spline: 0 gives 0.25, 0.5 gives 0.5 (a Catmull-Rom
  // curve) and 1 gives 0.75.
  const float s = 0.5f * tension + 0.25f;
  if (count - 1 > (INT_MAX - 1) / 48) {
    // Too many points for a smoothed curve's size to fit an int: keep the straight points.
    out.resize(count);
    for (int i = 0; i < count; i++) out.Data[i] = points[i];
    return;
  }
  // `out` must not be the vector that holds `points`: resizing it could move or overwrite the
  // input while it is still being read. Three points give 48 * 2 + 1 = 97 points.
  out.resize(48 * (count - 1) + 1);
  ImVec2* o = out.Data;
  for (int i = 0; i < count - 1; i++) {
    const ImVec2 p0 = points[i > 0 ? i - 1 : 0], p1 = points[i], p2 = points[i + 1];
    // The first and last segments lack an outer neighbour, so the end point itself is used twice.
    // With two points in all, p0 equals p1 and p3 equals p2.
    const ImVec2 p3 = points[i + 2 < count ? i + 2 : i + 1];
    // j stops at 47 because the end of this segment is the first point of the next one. The very
    // last point is written after the loops.
    for (int j = 0; j < 48; j++) {
      const float u = (float)j / 48.0f, u2 = u * u, u3 = u2 * u;
      // The four weights add up to 1 for any u, and at u = 0 they are 0, 1, 0, 0. The curve
      // therefore passes through each input point and does not merely approach it.
      const float b1 = 1.0f + (s - 3.0f) * u2 + (2.0f - s) * u3;
      const float b0 = -s * u + 2.0f * s * u2 - s * u3;
      const float b2 = s * u + (3.0f - 2.0f * s) * u2 + (s - 2.0f) * u3;
      const float b3 = -s * u2 + s * u3;
      *o++ = p1 * b1 + p0 * b0 + p2 * b2 + p3 * b3;
    }
  }
  *o = points[count - 1];
}

// ---------------------------------------------------------------------------------------------------------
// Lines and areas

void PlotLine(const char* label_id, const float* ys, int count, int flags) {
  if (!ValidCount(count)) return;
  // Null `ys` needs no check here, since Positions does not read it and PlotLineInternal returns
  // on null.
  PlotLineInternal(label_id, Positions(count), ys, count, flags);
}

void PlotLine(const char* label_id, const float* xs, const float* ys, int count, int flags) {
  PlotLineInternal(label_id, xs, ys, count, flags);
}

void PlotLine(const char* label_id, const double* ys, int count, int flags) {
  // Here null must be caught first, because ToFloats reads `ys` before PlotLineInternal gets to
  // see it.
  if (!ValidCount(count) || ys == nullptr) return;
  const float* buf = ToFloats(nullptr, ys, count);
  PlotLineInternal(label_id, buf, buf + count, count, flags);
}

void PlotLine(const char* label_id, const double* xs, const double* ys, int count, int flags) {
  if (!ValidCount(count) || xs == nullptr || ys == nullptr) return;
  const float* buf = ToFloats(xs, ys, count);
  PlotLineInternal(label_id, buf, buf + count, count, flags);
}

void PlotArea(const char* label_id, const float* ys, int count, int flags) {
  if (!ValidCount(count)) return;
  PlotAreaInternal(label_id, Positions(count), ys, count, flags);
}

void PlotArea(const char* label_id, const float* xs, const float* ys, int count, int flags) {
  PlotAreaInternal(label_id, xs, ys, count, flags);
}

void PlotArea(const char* label_id, const double* ys, int count, int flags) {
  if (!ValidCount(count) || ys == nullptr) return;
  const float* buf = ToFloats(nullptr, ys, count);
  PlotAreaInternal(label_id, buf, buf + count, count, flags);
}

void PlotArea(const char* label_id, const double* xs, const double* ys, int count, int flags) {
  if (!ValidCount(count) || xs == nullptr || ys == nullptr) return;
  const float* buf = ToFloats(xs, ys, count);
  PlotAreaInternal(label_id, buf, buf + count, count, flags);
}

void PlotLineInternal(const char* label_id, const float* xs, const float* ys, int count, int flags) {
  // Returning before BeginItem keeps the BeginItem and EndItem calls paired. From BeginItem on,
  // the function has to run through to EndItem.
  if (count < 2 || xs == nullptr || ys == nullptr) return;
  ImChartContext& g = Ctx();
  ImChartChart& chart = *g.CurrentChart;
  BeginItem(label_id);
  SetupFinish();
  ImChartItem& item = *g.CurrentItem;
  const ImChartNextItemStyle& next = g.NextItem;

  ExtendXY(chart, xs, ys, count);
  RaiseFitPad(chart, 0.02f, 0.02f, 0.03f, 0.08f);
  TransformToPixels(xs, ys, count, g.PixelBuffer, chart);
  // Points into PixelBuffer, which must not be resized until the hover test and the markers below
  // are done with it.
  const ImVec2* pixels = g.PixelBuffer.Data;
  const float p = ItemProgress(g, item);

  ImDrawList& dl = *GetChartDrawList();
  dl.PushClipRect(chart.PlotRect.Min, chart.PlotRect.Max, true);
  const ImU32 col = IsSet(next.LineColor) ? ImGui::ColorConvertFloat4ToU32(next.LineColor) : item.Color;
  const float weight = IsSet(next.LineWeight) ? next.LineWeight : g.Style.LineWeight;
  item.LegendColor = col;

  // The drawn path has its own buffer because RevealPath shortens it in place, while `pixels` must
  // keep all data points for hovering and markers. That is also why the straight variant copies
  // the points.
  ImVector<ImVec2>& path = g.CurveBuffer;
  if (flags & ImChartLineFlags_Straight) {
    path.resize(count);
    for (int i = 0; i < count; i++) path[i] = pixels[i];
  } else {
    GenerateSmoothCurve(pixels, count, path, g.Style.CurveTension);
  }
  // The closing segment waits until the line is fully revealed. Earlier it would join the moving
  // tip to the first point.
  const bool closed = (flags & ImChartLineFlags_Straight) && (flags & ImChartLineFlags_Closed) && p >= 1.0f;
  // RevealPath never grows the path, so path.Data stays valid whichever of the two arguments is
  // evaluated first.
  DrawPolyline(dl, path.Data, RevealPath(path, p), col, weight, closed);

  int hovered = -1;
  if (MouseInPlotColumn(chart)) {
    const float mx = ImGui::GetIO().MousePos.x;
    // Finds the point nearest in X by looking at all of them, so `xs` need not be sorted. On a tie
    // the earlier point wins. As count is at least 2, `hovered` is set when the loop ends.
    for (int i = 0; i < count; i++)
      if (hovered < 0 || ImFabs(pixels[i].x - mx) < ImFabs(pixels[hovered].x - mx)) hovered = i;
    GuideLine(dl, chart, pixels[hovered].x);
  }

  const int marker = next.Marker != -1 ? next.Marker : g.Style.Marker;
  const float size = IsSet(next.MarkerSize) ? next.MarkerSize : g.Style.MarkerSize;
  if (g.Style.ShowMarkers && !(flags & ImChartLineFlags_HideMarkers) && marker != ImChartMarker_None) {
    // Keeps the markers in step with the line's tip: with 5 points and p = 0.6 the tip is between
    // points 2 and 3, and (int)2.4 + 1 = 3 markers, 0 to 2, are shown.
    const int shown = p >= 1.0f ? count : (int)(ImMax(p, 0.0f) * (float)(count - 1)) + 1;
    const int n = ImMax(1, ImMin(shown, count));
    for (int i = 0; i < n; i++) {
      // The hover ring takes the place of the marker, so it is absent when markers are hidden or
      // the point is not yet revealed. The guide line and the tooltip do not depend on that.
      if (i == hovered)
        DrawRing(dl, pixels[i], 1.8f * size, col);
      else
        DrawMarker(dl, pixels[i], marker, size, col, false);
    }
  }

  if (hovered >= 0)
    SetPointTooltip(chart, GetItemIndex(chart, &item), hovered, GetChartText(chart, item.NameOffset),
                    xs[hovered], ys[hovered]);
  dl.PopClipRect();
  EndItem();
}

void PlotAreaInternal(const char* label_id, const float* xs, const float* ys, int count, int flags) {
  if (count < 2 || xs == nullptr || ys == nullptr) return;
  ImChartContext& g = Ctx();
  ImChartChart& chart = *g.CurrentChart;
  BeginItem(label_id);
  SetupFinish();
  ImChartItem& item = *g.CurrentItem;
  const ImChartNextItemStyle& next = g.NextItem;

  ExtendXY(chart, xs, ys, count);
  RaiseFitPad(chart, 0.0f, 0.0f, 0.0f, 0.03f);
  TransformToPixels(xs, ys, count, g.PixelBuffer, chart);
  const float base = chart.YAxis.PixelMin;
  const float p = item.Anim.Value;
  // Grows the area out of the baseline by scaling each height: with base 500, a point at 300 and p
  // = 0.25, the point is drawn at 450. This comes before smoothing, so the curve is built from the
  // lowered points.
  if (g.Style.AnimationsEnabled && p < 1.0f)
    for (ImVec2& pt : g.PixelBuffer) pt.y = base + (pt.y - base) * p;

  ImDrawList& dl = *GetChartDrawList();
  dl.PushClipRect(chart.PlotRect.Min, chart.PlotRect.Max, true);
  ImVector<ImVec2>& smooth = g.CurveBuffer;
  // Unlike the line, the area is not shortened while it animates, so straight segments can be read
  // directly from PixelBuffer without a copy.
  const ImVec2* path = g.PixelBuffer.Data;
  int m = count;
  if (!(flags & ImChartAreaFlags_Straight)) {
    GenerateSmoothCurve(g.PixelBuffer.Data, count, smooth, g.Style.CurveTension);
    path = smooth.Data;
    m = smooth.Size;
  }

  const ImU32 line_col = IsSet(next.LineColor) ? ImGui::ColorConvertFloat4ToU32(next.LineColor) : item.Color;
  const ImU32 fill_rgb = IsSet(next.FillColor) ? ImGui::ColorConvertFloat4ToU32(next.FillColor) : item.Color;
  const float alpha = IsSet(next.FillAlpha) ? next.FillAlpha : g.Style.FillAlpha;
  // Without an outline the legend shows the fill colour, made opaque because the fill itself is
  // translucent only through the alphas set below.
  item.LegendColor = (flags & ImChartAreaFlags_NoLine) ? WithAlpha(fill_rgb, 1.0f) : line_col;
  // FillAlpha scales the top of the gradient only; the bottom alpha comes from the style alone.
  // The alpha of FillColor has no effect, as WithAlpha replaces it.
  const ImU32 top_col = WithAlpha(fill_rgb, g.Style.AreaTopAlpha * alpha);
  const ImU32 bottom_col = WithAlpha(fill_rgb, g.Style.AreaBottomAlpha);

  // Each strip between two neighbouring curve points is filled down to the baseline with a vertical
  // gradient. The strip follows the curve on top, so a sloped straight segment leaves no fill above it.
  const ImVec2 uv = dl._Data->TexUvWhitePixel;
  const float y0 = chart.PlotRect.Min.y, y1 = chart.PlotRect.Max.y;
  for (int i = 0; i + 1 < m; i++) {
    // Clamping makes the gradient start at the plot's edge where the curve leaves the plot. With
    // the plot's top at 100 and a point at -300, the strip begins at 100 in the full top colour
    // and not somewhere down the fade.
    const ImVec2 a(path[i].x, ImClamp(path[i].y, y0, y1)), b(path[i + 1].x, ImClamp(path[i + 1].y, y0, y1));
    dl.PrimReserve(6, 4);
    // Must be read after PrimReserve, which may start a new vertex offset and reset the index when
    // 16-bit indices would run out. Reserving strip by strip is what gives it the chance to do so.
    const ImDrawIdx idx = (ImDrawIdx)dl._VtxCurrentIdx;
    // Two triangles per strip, (0, 1, 2) and (0, 2, 3), over the vertices top left, top right,
    // bottom right, bottom left. The 6 indices and 4 vertices written must match the reservation
    // exactly.
    dl.PrimWriteIdx(idx);
    dl.PrimWriteIdx((ImDrawIdx)(idx + 1));
    dl.PrimWriteIdx((ImDrawIdx)(idx + 2));
    dl.PrimWriteIdx(idx);
    dl.PrimWriteIdx((ImDrawIdx)(idx + 2));
    dl.PrimWriteIdx((ImDrawIdx)(idx + 3));
    dl.PrimWriteVtx(a, uv, top_col);
    dl.PrimWriteVtx(b, uv, top_col);
    dl.PrimWriteVtx(ImVec2(b.x, base), uv, bottom_col);
    dl.PrimWriteVtx(ImVec2(a.x, base), uv, bottom_col);
  }
  if (!(flags & ImChartAreaFlags_NoLine)) {
    const float weight = IsSet(next.LineWeight) ? next.LineWeight : g.Style.LineWeight;
    // Drawn after the fill so that the outline lies on top of it.
    DrawPolyline(dl, path, m, line_col, weight, false);
  }

  if (MouseInPlotColumn(chart)) {
    const float mx = ImGui::GetIO().MousePos.x;
    for (int i = 0; i + 1 < m; i++) {
      const ImVec2 a = path[i], b = path[i + 1];
      // Looks for the first piece of the drawn curve that spans the mouse's X; the minimum and
      // maximum allow for curves that run right to left.
      if (mx < ImMin(a.x, b.x) || mx > ImMax(a.x, b.x)) continue;
      // Position of the mouse within the piece: from (100, 200) to (110, 180) with the mouse at
      // 105, f is 0.5 and the ring sits at Y = 190. A vertical piece takes its first point, which
      // avoids a division by zero.
      const float f = a.x == b.x ? 0.0f : ImClamp((mx - a.x) / (b.x - a.x), 0.0f, 1.0f);
      const ImVec2 hit(mx, a.y + f * (b.y - a.y));
      const float size = IsSet(next.MarkerSize) ? next.MarkerSize : g.Style.MarkerSize;
      GuideLine(dl, chart, mx);
      DrawRing(dl, hit, 1.5f * size, line_col);
      // The hit lies between data points, hence the point index -1. Its values are converted back
      // from pixels and so match the curve as drawn at this moment.
      SetPointTooltip(chart, GetItemIndex(chart, &item), -1, GetChartText(chart, item.NameOffset),
                      AxisPixelToValue(chart.XAxis, hit.x), AxisPixelToValue(chart.YAxis, hit.y));
      break;
    }
  }
  dl.PopClipRect();
  EndItem();
}

// ---------------------------------------------------------------------------------------------------------
// Pie

void PlotPie(const char* const* labels, const float* values, int count, float cx, float cy, float radius,
             int flags) {
  PlotPieInternal(labels, values, count, cx, cy, radius, flags);
}

void PlotPie(const char* const* labels, const double* values, int count, double cx, double cy, double radius,
             int flags) {
  if (!ValidCount(count) || values == nullptr) return;
  ImVector<float>& buf = GImChart->ValueBuffer;
  // One array is enough here because a pie has no X values, so this overload fills the buffer
  // itself instead of using ToFloats.
  buf.resize(count);
  for (int i = 0; i < count; i++) buf[i] = (float)values[i];
  PlotPieInternal(labels, buf.Data, count, (float)cx, (float)cy, (float)radius, flags);
}

void PlotPieInternal(const char* const* labels, const float* values, int count, float cx, float cy,
                     float radius, int flags) {
  if (count <= 0 || values == nullptr) return;
  ImChartContext& g = Ctx();
  ImChartChart& chart = *g.CurrentChart;
  const ImChartStyle& style = g.Style;
  chart.IsPie = true;
  auto label = [&](int i) -> const char* { return labels != nullptr ? labels[i] : nullptr; };

  // The first label's item carries the pie's entry animation.
  bool created = false;
  // Without a first label the animation still needs an item to live in, and "##pie" serves as its
  // name.
  ImChartItem* anim_item = RegisterOrGetItem(label(0) ? label(0) : "##pie", &created);
  float progress = 1.0f;
  if (style.AnimationsEnabled) {
    if (created) anim_item->Anim = ImChartAnimState{0.0f, g.Time, true};
    UpdateAnimation(anim_item->Anim, style.AnimationDuration, style.AnimationEasing);
    progress = anim_item->Anim.Value;
  }
  anim_item = nullptr;  // registering the slices below may move the item pool
  SetupFinish();

  const bool show_title = chart.TitleOffset != -1 && !(chart.Flags & ImChartFlags_NoTitle);
  const float title_room = show_title ? 22.0f : 0.0f;
  const ImRect& frame = chart.FrameRect;
  // The legend sits at the frame's bottom and takes at most the lower half of what the title leaves, so the
  // pie always keeps the upper half; with more entries than fit it shows whole rows and how many it leaves
  // out. The room is that of every label, so it does not change while the slices are revealed.
  const float legend_width = frame.GetWidth() - 2.0f * style.LegendPadding.x - 2.0f * style.LegendOffset.x;
  // Subtracts beforehand what is added around the legend's content later. With a frame 400 high, a
  // title and a vertical padding of 5, (400 - 30 - 22) / 2 = 174 is the legend's share and 154 is
  // left for its content; adding 10 of padding and the 10 margin gives 174 again.
  const float legend_height =
      (frame.GetHeight() - 30.0f - title_room) / 2.0f - 10.0f - 2.0f * style.LegendPadding.y;
  bool legend = !(flags & ImChartPieFlags_NoLegend) && !(chart.Flags & ImChartFlags_NoLegend);
  float legend_room = 0.0f;
  if (legend) {
    const LegendLayout all = LayoutLegendLabels(labels, count, legend_width, legend_height);
    // The legend is dropped, and its room given to the pie, when there is nothing to list or not
    // even one row fits.
    legend = all.Shown + all.Hidden > 0 && all.Rows > 0;
    if (legend) legend_room = all.Content.y + 2.0f * style.LegendPadding.y + 10.0f;
  }

  const ImRect area(frame.Min + ImVec2(15.0f, 15.0f + title_room),
                    frame.Max - ImVec2(15.0f, 15.0f + legend_room));
  ImDrawList& dl = *GetChartDrawList();
  dl.AddRectFilled(frame.Min, frame.Max, FrameColorU32(ImChartCol_FrameBg), 4.0f);
  dl.AddRectFilled(area.Min, area.Max, FrameColorU32(ImChartCol_PlotBg));
  if (show_title) {
    const char* title = GetChartText(chart, chart.TitleOffset);
    const float tw = ImGui::CalcTextSize(title).x;
    dl.AddText(ImVec2(frame.Min.x + (frame.GetWidth() - tw) / 2, frame.Min.y + 15.0f),
               FrameColorU32(ImChartCol_TitleText), title);
  }

  const ImVec2 center = area.Min + area.GetSize() * ImVec2(cx, cy);
  const float base = ImMin(area.GetWidth(), area.GetHeight());
  double sum = 0.0;
  int positives = 0;
  for (int i = 0; i < count; i++) {
    sum += values[i];
    if (values[i] > 0) positives++;
  }
  // Written as a negation so that a NaN sum also stops here. Background and title are already
  // drawn by then, and no clip rectangle has been pushed that would need popping.
  if (!(sum > 0.0)) return;

  const float R = base * radius;
  float hole = 0.0f;
  // A ratio that would make the hole as large as the pie or larger falls back to 0.6. With R =
  // 100, a ratio of 0.5 gives a hole of 50 and a ratio of 1.2 gives 60.
  if (flags & ImChartPieFlags_Donut) hole = R * style.DonutRatio < R ? R * style.DonutRatio : 0.6f * R;
  const float gap = style.PieGapAngle * IM_PI / 180.0f;
  const float full = 2.0f * IM_PI;
  dl.PushClipRect(frame.Min, frame.Max, true);

  int hovered = -1;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (IsMouseOverChart(frame)) {
    const ImVec2 d = mouse - center;
    const float dist = ImSqrt(d.x * d.x + d.y * d.y);
    // Tested against the pie in its resting position. A slice that moves out under the mouse thus
    // keeps its hit area and does not flicker between hovered and not hovered.
    if (hole <= dist && dist <= R) {
      float a = ImAtan2(d.y, d.x);
      // Slices run clockwise from the top, which is -pi/2 with Y pointing down. atan2 returns -pi
      // to pi, so the upper left quarter is moved up by a turn: -3.0 becomes about 3.28 and falls
      // behind the other three quarters.
      if (a < -IM_PI / 2) a += full;
      float start = -IM_PI / 2;
      for (int i = 0; i < count; i++) {
        const float span = (float)(values[i] / sum) * full;
        if (a >= start && a < start + span) {
          hovered = i;
          break;
        }
        start += span;
      }
    }
  }

  const float revealed = progress * full;
  float cum = 0.0f;
  ImVector<ImVec2>& poly = g.PixelBuffer;  // each slice's outline, in the reused scratch buffer
  for (int i = 0; i < count; i++) {
    const float span = (float)(values[i] / sum) * full;
    const float start = -IM_PI / 2 + cum;
    float drawn = span;
    // Cuts off the slice at which the reveal has arrived. For values 1, 1, 2 at progress 0.75 the
    // first two slices are whole and the third, spanning pi, is drawn for pi/2. Slices after the
    // cut are left out by the break, and so is their registration for the legend.
    if (progress < 1.0f && revealed < cum + span) {
      drawn = revealed - cum;
      if (drawn <= 0.0f) break;
    }
    const ImU32 col = i == hovered ? Brighten(GetPaletteColorU32(i)) : GetPaletteColorU32(i);
    // Half the gap is taken from either side, so neighbours end up a full gap apart. A slice
    // narrower than the gap has a1 <= a0 and is not drawn, yet it still gets its legend entry and
    // tooltip.
    const float a0 = start + gap / 2, a1 = start + drawn - gap / 2;
    if (a1 > a0) {
      ImVec2 c = center;
      const bool moves =
          (i == hovered || (flags & ImChartPieFlags_Explode)) && !(flags & ImChartPieFlags_HoverRing);
      // A lone positive slice stays centred, since there is no other slice to set it apart from.
      if (moves && positives >= 2) {
        const float mid = (a0 + a1) / 2, off = (i == hovered ? 0.15f : 0.05f) * R;
        c += ImVec2(ImCos(mid), ImSin(mid)) * off;
      }
      // Capped before the conversion: with negative values a slice can span far more than a turn.
      const float segments = (a1 - a0) / full * 64.0f;
      // 64 segments make a full turn: a quarter gets 16, while a tenth would get 6 and is raised
      // to 12 to keep its arc round.
      const int k = segments >= 256.0f ? 256 : ImMax((int)segments, 12);
      poly.resize(0);
      poly.push_back(c);
      for (int j = 0; j <= k; j++) {
        const float a = a0 + (a1 - a0) * (float)j / (float)k;
        poly.push_back(c + ImVec2(ImCos(a), ImSin(a)) * R);
      }
      dl.AddConvexPolyFilled(poly.Data, poly.Size, col);
      if ((flags & ImChartPieFlags_HoverRing) && i == hovered) {
        // The ring can use `center` because slices do not move when HoverRing is set. It spans the
        // same angles as the slice, just outside its edge.
        dl.PathArcTo(center, 1.06f * R, a0, a1, k);
        dl.PathStroke(col, ImDrawFlags_None, 3.0f);
      }
    }
    if (!(flags & ImChartPieFlags_NoLegend) && label(i) != nullptr) {
      // Uses the unbrightened palette colour, so the legend does not change while a slice is
      // hovered.
      ImChartItem* slice = RegisterOrGetItem(label(i));
      slice->Color = slice->LegendColor = GetPaletteColorU32(i);
    }
    if (i == hovered && label(i) != nullptr) {
      ImChartTooltip& tip = chart.Tooltip;
      tip.Active = true;
      tip.Pos = mouse;
      // For a pie this is the slice's index, whereas the other items store the result of
      // GetItemIndex. A value of 25 in a sum of 200 reads "25.0 (12.5%)".
      tip.Item = i;
      tip.Point = -1;
      ImFormatString(tip.Text, sizeof tip.Text, "%s: %.1f (%.1f%%)", label(i), values[i],
                     values[i] / sum * 100.0);
    }
    cum += span;
  }

  // The hole is a disc in the plot's background colour painted over the slices, so it has to come
  // after them and before the percentage labels.
  if (flags & ImChartPieFlags_Donut) dl.AddCircleFilled(center, hole, FrameColorU32(ImChartCol_PlotBg), 64);

  if (!(flags & ImChartPieFlags_NoLabels) && progress >= 1.0f) {
    // Labels sit halfway across the ring of a donut, at 75 for R = 100 and a hole of 50, or at
    // 0.65 R in a full pie.
    const float rho = (flags & ImChartPieFlags_Donut) ? (R + hole) / 2 : 0.65f * R;
    float start = -IM_PI / 2;
    for (int i = 0; i < count; i++) {
      const float span = (float)(values[i] / sum) * full;
      char text[32];
      ImFormatString(text, sizeof text, "%.1f%%", values[i] / sum * 100.0);
      const float mid = start + span / 2;
      const ImVec2 pos = center + ImVec2(ImCos(mid), ImSin(mid)) * rho - ImGui::CalcTextSize(text) * 0.5f;
      dl.AddText(pos, IM_COL32_WHITE, text);
      start += span;
    }
  }
  dl.PopClipRect();

  if (legend && !chart.Legend.Indices.empty()) {
    const LegendLayout layout = LayoutLegend(chart, legend_width, legend_height);
    const ImVec2 box = layout.Content + style.LegendPadding * 2.0f;
    // Centred below the pie, but kept 5 pixels away from the frame's sides.
    const ImVec2 min(ImClamp(frame.GetCenter().x - box.x / 2, frame.Min.x + 5.0f, frame.Max.x - box.x - 5.0f),
                     frame.Max.y - box.y - 10.0f);
    chart.LegendRect = ImRect(min, min + box);
    dl.PushClipRect(frame.Min, frame.Max, true);
    DrawLegend(dl, chart, layout, min);
    dl.PopClipRect();
  }
  // The pie renders its tooltip itself, on the foreground list so that it lies above everything in
  // the window. The other items only fill in chart.Tooltip.
  if (!(chart.Flags & ImChartFlags_NoTooltip)) RenderTooltip(*ImGui::GetForegroundDrawList(), chart);
}

// ---------------------------------------------------------------------------------------------------------
// Bars

void PlotBars(const char* label_id, const float* values, int count, float width, int flags) {
  if (!ValidCount(count)) return;
  PlotBarsInternal(label_id, Positions(count), values, count, width, flags);
}

void PlotBars(const char* label_id, const float* xs, const float* values, int count, float width, int flags) {
  PlotBarsInternal(label_id, xs, values, count, width, flags);
}

void PlotBars(const char* label_id, const double* values, int count, double width, int flags) {
  if (!ValidCount(count) || values == nullptr) return;
  const float* buf = ToFloats(nullptr, values, count);
  PlotBarsInternal(label_id, buf, buf + count, count, (float)width, flags);
}

void PlotBars(const char* label_id, const double* xs, const double* values, int count, double width,
              int flags) {
  if (!ValidCount(count) || xs == nullptr || values == nullptr) return;
  const float* buf = ToFloats(xs, values, count);
  PlotBarsInternal(label_id, buf, buf + count, count, (float)width, flags);
}

void PlotBarsInternal(const char* label_id, const float* xs, const float* values, int count, float width,
                      int flags) {
  if (count < 1 || xs == nullptr || values == nullptr) return;
  ImChartContext& g = Ctx();
  ImChartChart& chart = *g.CurrentChart;
  BeginItem(label_id);
  SetupFinish();
  ImChartItem& item = *g.CurrentItem;

  const bool horizontal = (flags & ImChartBarsFlags_Horizontal) != 0;
  // From here on the code speaks of a category and a value axis, so one loop serves both
  // orientations.
  ImChartAxis& cat = horizontal ? chart.YAxis : chart.XAxis;
  ImChartAxis& val = horizontal ? chart.XAxis : chart.YAxis;
  // Zero always belongs to the value range, because each bar starts there.
  ExtendAxisData(val, 0.0);
  for (int i = 0; i < count; i++) {
    // Both edges are included, not just the centre, so that the outermost bars fit: a bar at 0
    // with width 0.8 needs -0.4 to 0.4.
    ExtendAxisData(cat, (double)xs[i] - width / 2.0);
    ExtendAxisData(cat, (double)xs[i] + width / 2.0);
    ExtendAxisData(val, values[i]);
  }
  RaiseFitPad(chart, 0.01f, 0.01f, 0.0f, 0.05f);

  ImDrawList& dl = *GetChartDrawList();
  dl.PushClipRect(chart.PlotRect.Min, chart.PlotRect.Max, true);
  const ImU32 col = WithAlpha(
      IsSet(g.NextItem.FillColor) ? ImGui::ColorConvertFloat4ToU32(g.NextItem.FillColor) : item.Color, 1.0f);
  item.LegendColor = col;
  const float rounding = (flags & ImChartBarsFlags_SquareCorners) ? 0.0f : g.Style.BarRounding;
  const float p = ItemProgress(g, item);
  const float extent = horizontal ? chart.PlotRect.GetHeight() : chart.PlotRect.GetWidth();
  // Half a bar's thickness in pixels, from the plot's extent and the number of bars: 600 pixels, 6
  // bars and width 0.5 give 100 * 0.5 * 0.8 / 2 = 20, so a bar 40 pixels thick.
  const float hw = extent / (float)count * width * 0.8f / 2.0f;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const float z = AxisValueToPixel(val, 0.0);  // every bar's baseline

  int hovered = -1;
  for (int i = 0; i < count; i++) {
    // Scaling the value rather than the pixels lets positive and negative bars both grow away from
    // the zero line.
    const float shown = p * values[i];
    const float c = AxisValueToPixel(cat, xs[i]);
    const float v = AxisValueToPixel(val, shown);
    // Sorted by minimum and maximum because a negative bar ends on the other side of the baseline,
    // and Min must not exceed Max.
    ImRect r = horizontal ? ImRect(ImMin(z, v), c - hw, ImMax(z, v), c + hw)
                          : ImRect(c - hw, ImMin(z, v), c + hw, ImMax(z, v));
    // A NaN corner would reach Dear ImGui's corner rounding as a NaN radius, which it cannot handle: such a
    // bar is not drawn. Pixels beyond float range are pulled in far outside the plot, where they are clipped.
    if (std::isnan(r.Min.x) || std::isnan(r.Min.y) || std::isnan(r.Max.x) || std::isnan(r.Max.y)) continue;
    r.Min = ImClamp(r.Min, ImVec2(-kFarPixel, -kFarPixel), ImVec2(kFarPixel, kFarPixel));
    r.Max = ImClamp(r.Max, ImVec2(-kFarPixel, -kFarPixel), ImVec2(kFarPixel, kFarPixel));
    ImU32 bar_col = col;
    if (chart.Hovered && mouse.x >= r.Min.x && mouse.x <= r.Max.x && mouse.y >= r.Min.y &&
        mouse.y <= r.Max.y) {
      bar_col = Brighten(col);
      hovered = i;
    }
    ImDrawFlags corners;
    // Rounds only the end away from the baseline, so the bar sits flat on it. The sign of the
    // value tells which end that is, and zero counts as positive.
    if (horizontal)
      corners = shown >= 0 ? ImDrawFlags_RoundCornersRight : ImDrawFlags_RoundCornersLeft;
    else
      corners = shown >= 0 ? ImDrawFlags_RoundCornersTop : ImDrawFlags_RoundCornersBottom;
    dl.AddRectFilled(r.Min, r.Max, bar_col, rounding, corners);
  }

  if (hovered >= 0) {
    char vt[32];
    ImChartFormatAxisValue(vt, sizeof vt, values[hovered], chart.YAxis);
    const char* name = GetChartText(chart, item.NameOffset);
    ImChartTooltip& tip = chart.Tooltip;
    tip.Active = true;
    tip.Pos = mouse;
    tip.Item = GetItemIndex(chart, &item);
    tip.Point = hovered;
    if (name[0] != '\0')
      ImFormatString(tip.Text, sizeof tip.Text, "%s\nValue: %s", name, vt);
    else
      ImFormatString(tip.Text, sizeof tip.Text, "Value: %s", vt);
  }
  dl.PopClipRect();
  EndItem();
}

// ---------------------------------------------------------------------------------------------------------
// Scatter

void PlotScatter(const char* label_id, const float* xs, const float* ys, int count, int) {
  PlotScatterInternal(label_id, xs, ys, count);
}

void PlotScatter(const char* label_id, const double* xs, const double* ys, int count, int) {
  // The limit on count matters only for this overload, which copies both arrays into one buffer;
  // the float overload passes the caller's arrays on.
  if (!ValidCount(count) || xs == nullptr || ys == nullptr) return;
  const float* buf = ToFloats(xs, ys, count);
  PlotScatterInternal(label_id, buf, buf + count, count);
}

void PlotScatterInternal(const char* label_id, const float* xs, const float* ys, int count) {
  if (count < 1 || xs == nullptr || ys == nullptr) return;
  ImChartContext& g = Ctx();
  ImChartChart& chart = *g.CurrentChart;
  BeginItem(label_id);
  SetupFinish();
  ImChartItem& item = *g.CurrentItem;
  const ImChartNextItemStyle& next = g.NextItem;

  ExtendXY(chart, xs, ys, count);
  RaiseFitPad(chart, 0.05f, 0.05f, 0.05f, 0.05f);
  ImDrawList& dl = *GetChartDrawList();
  dl.PushClipRect(chart.PlotRect.Min, chart.PlotRect.Max, true);
  const ImU32 col = IsSet(next.LineColor) ? ImGui::ColorConvertFloat4ToU32(next.LineColor) : item.Color;
  item.LegendColor = col;
  const float size = IsSet(next.MarkerSize) ? next.MarkerSize : g.Style.MarkerSize;
  const int marker = next.Marker != -1 ? next.Marker : g.Style.Marker;
  // Points appear in array order: of 10 points at progress 0.35, the first 3 are shown. The cap
  // keeps progress above 1 from reading past the arrays, and the maximum with 0 below covers
  // negative progress.
  const int shown = ImMin((int)(ItemProgress(g, item) * (float)count), count);
  TransformToPixels(xs, ys, ImMax(shown, 0), g.PixelBuffer, chart);
  const ImRect& r = chart.PlotRect;
  for (const ImVec2& pt : g.PixelBuffer) {
    // A marker whose centre is outside the plot is left out as a whole, even if its edge would
    // reach in.
    if (pt.x < r.Min.x || pt.x > r.Max.x || pt.y < r.Min.y || pt.y > r.Max.y) continue;
    DrawMarker(dl, pt, marker, size, col, true);
  }
  dl.PopClipRect();
  EndItem();
}

}  // namespace ImChart
