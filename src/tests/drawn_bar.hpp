#pragma once
// How much of a window's progress bar the last frame drew filled, read back from the window's draw list:
// what the user sees of the bar.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

// The part drawn filled, 0 to 1, of the bar as wide as the work area of the window `name`; -1 when the last
// frame did not draw the window.
inline float DrawnBarFill(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  if (w == nullptr || !w->Active) return -1.0f;
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
  float left = FLT_MAX, right = -FLT_MAX;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    if (v.col != fill) continue;
    left = std::min(left, v.pos.x);
    right = std::max(right, v.pos.x);
  }
  return right < left ? 0.0f : (right - left) / w->WorkRect.GetWidth();
}
