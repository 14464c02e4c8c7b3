/*
 * Writes one palette, warm greys with an orange accent, into the GUI's style and the chart
 * library's style. Each function overwrites fields in place and draws nothing itself; the colours
 * take effect when later drawing reads the style. The two share no constants: the chart colours
 * repeat the GUI's as literals, so a change to a shared shade has to be made in both.
 */
#include "ui_themes.hpp"

#include "imchart.h"

// With a null `dst` a current ImGui context must exist, since GetStyle reads from it.
ImGuiStyle& StyleColorsTarnwell(ImGuiStyle* dst) {
  ImGuiStyle& style = dst != nullptr ? *dst : ImGui::GetStyle();

  // These sizes are absolute and not multiplied by any scale. Applying the theme after
  // ScaleAllSizes would put the fields set here back to their unscaled values, so scaling has to
  // come afterwards.
  style.WindowPadding = ImVec2(8, 8);
  style.WindowRounding = 0;
  style.WindowBorderSize = 1;
  style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
  style.ChildRounding = 0;
  style.PopupRounding = 2;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(8, 4);
  style.FrameRounding = 2;
  // Frames are filled with nearly the window's own shade (0.99 against 0.97 in red), so this
  // border is what makes an input field stand out.
  style.FrameBorderSize = 1;
  style.ItemSpacing = ImVec2(8, 8);
  style.ItemInnerSpacing = ImVec2(4, 4);
  style.CellPadding = ImVec2(8, 4);
  style.IndentSpacing = 24;
  style.ScrollbarSize = 12;
  style.ScrollbarRounding = 2;
  style.GrabRounding = 2;
  style.TabRounding = 2;
  style.AntiAliasedLines = true;
  // Textured lines need a render backend that samples with bilinear filtering.
  style.AntiAliasedLinesUseTex = true;
  style.AntiAliasedFill = true;
  // The separator text's line thickness lives with ui::SeparatorText (this style has no field for it).

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = ImVec4(0.10f, 0.09f, 0.08f, 1.00f);
  c[ImGuiCol_TextDisabled] = ImVec4(0.55f, 0.51f, 0.47f, 1.00f);
  c[ImGuiCol_WindowBg] = ImVec4(0.97f, 0.96f, 0.95f, 1.00f);
  // Zero alpha lets the parent window's background show through a child.
  c[ImGuiCol_ChildBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  c[ImGuiCol_PopupBg] = ImVec4(0.99f, 0.99f, 0.98f, 0.98f);
  c[ImGuiCol_Border] = ImVec4(0.77f, 0.74f, 0.72f, 1.00f);
  c[ImGuiCol_BorderShadow] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  c[ImGuiCol_FrameBg] = ImVec4(0.99f, 0.99f, 0.98f, 1.00f);
  c[ImGuiCol_FrameBgHovered] = ImVec4(1.00f, 0.94f, 0.90f, 1.00f);
  c[ImGuiCol_FrameBgActive] = ImVec4(1.00f, 0.64f, 0.40f, 1.00f);
  c[ImGuiCol_TitleBg] = ImVec4(0.93f, 0.90f, 0.87f, 1.00f);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.92f, 0.91f, 0.90f, 1.00f);
  c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.97f, 0.96f, 0.95f, 0.51f);
  c[ImGuiCol_MenuBarBg] = ImVec4(0.93f, 0.90f, 0.87f, 1.00f);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0.97f, 0.96f, 0.95f, 0.53f);
  c[ImGuiCol_ScrollbarGrab] = ImVec4(0.77f, 0.74f, 0.72f, 0.80f);
  c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.55f, 0.51f, 0.47f, 0.80f);
  c[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.36f, 0.33f, 0.30f, 1.00f);
  c[ImGuiCol_CheckMark] = ImVec4(1.00f, 0.40f, 0.00f, 1.00f);
  c[ImGuiCol_SliderGrab] = ImVec4(1.00f, 0.40f, 0.00f, 0.78f);
  c[ImGuiCol_SliderGrabActive] = ImVec4(0.90f, 0.35f, 0.00f, 1.00f);
  // ImGui has no separate text colour for buttons, so their labels use the near-black Text, and
  // these oranges must stay light enough to read it on.
  c[ImGuiCol_Button] = ImVec4(1.00f, 0.40f, 0.00f, 1.00f);
  c[ImGuiCol_ButtonHovered] = ImVec4(0.90f, 0.35f, 0.00f, 1.00f);
  c[ImGuiCol_ButtonActive] = ImVec4(1.00f, 0.52f, 0.20f, 1.00f);
  c[ImGuiCol_Header] = ImVec4(1.00f, 0.94f, 0.90f, 1.00f);
  // At 0.40 alpha the accent mixes with what lies below: over WindowBg it gives about (0.98, 0.74,
  // 0.57), between the pale Header and the full orange of HeaderActive.
  c[ImGuiCol_HeaderHovered] = ImVec4(1.00f, 0.40f, 0.00f, 0.40f);
  c[ImGuiCol_HeaderActive] = ImVec4(1.00f, 0.40f, 0.00f, 1.00f);
  c[ImGuiCol_Separator] = ImVec4(0.77f, 0.74f, 0.72f, 0.62f);
  c[ImGuiCol_SeparatorHovered] = ImVec4(1.00f, 0.40f, 0.00f, 0.78f);
  c[ImGuiCol_SeparatorActive] = ImVec4(1.00f, 0.40f, 0.00f, 1.00f);
  c[ImGuiCol_ResizeGrip] = ImVec4(0.77f, 0.74f, 0.72f, 0.17f);
  c[ImGuiCol_ResizeGripHovered] = ImVec4(1.00f, 0.40f, 0.00f, 0.67f);
  c[ImGuiCol_ResizeGripActive] = ImVec4(1.00f, 0.40f, 0.00f, 0.95f);
  // Tabs: this GUI version names the selected tab "active" and the tabs of an unfocused window "unfocused";
  // it draws no overline.
  c[ImGuiCol_TabHovered] = ImVec4(1.00f, 0.40f, 0.00f, 0.40f);
  // The four tab colours are mixes of others here and must be worked out again when those change.
  // Tab is 10% Header and 90% TitleBgActive: in red 0.1 * 1.00 + 0.9 * 0.92 = 0.928.
  c[ImGuiCol_Tab] = ImVec4(0.928f, 0.913f, 0.90f, 1.00f);
  // 40% HeaderActive and 60% TitleBgActive: in green 0.4 * 0.40 + 0.6 * 0.91 = 0.706.
  c[ImGuiCol_TabActive] = ImVec4(0.952f, 0.706f, 0.54f, 1.00f);
  // 20% Tab and 80% TitleBg, which brings it close to the title bar.
  c[ImGuiCol_TabUnfocused] = ImVec4(0.9296f, 0.9026f, 0.876f, 1.00f);
  // 60% TabActive and 40% TitleBg, so the selected tab stays recognisable in an unfocused window.
  c[ImGuiCol_TabUnfocusedActive] = ImVec4(0.9432f, 0.7836f, 0.672f, 1.00f);
  c[ImGuiCol_PlotLines] = ImVec4(0.36f, 0.33f, 0.30f, 1.00f);
  c[ImGuiCol_PlotLinesHovered] = ImVec4(1.00f, 0.40f, 0.00f, 1.00f);
  c[ImGuiCol_PlotHistogram] = ImVec4(1.00f, 0.52f, 0.20f, 1.00f);
  c[ImGuiCol_PlotHistogramHovered] = ImVec4(0.90f, 0.35f, 0.00f, 1.00f);
  c[ImGuiCol_TableHeaderBg] = ImVec4(0.93f, 0.90f, 0.87f, 1.00f);
  c[ImGuiCol_TableBorderStrong] = ImVec4(0.77f, 0.74f, 0.72f, 1.00f);
  c[ImGuiCol_TableBorderLight] = ImVec4(0.85f, 0.83f, 0.81f, 1.00f);
  c[ImGuiCol_TableRowBg] = ImVec4(0.00f, 0.00f, 0.00f, 0.00f);
  // The text colour at 6% alpha darkens alternate rows slightly, over WindowBg from 0.97 to about
  // 0.92 in red, whatever background the table has.
  c[ImGuiCol_TableRowBgAlt] = ImVec4(0.10f, 0.09f, 0.08f, 0.06f);
  c[ImGuiCol_TextSelectedBg] = ImVec4(1.00f, 0.40f, 0.00f, 0.35f);
  c[ImGuiCol_DragDropTarget] = ImVec4(1.00f, 0.40f, 0.00f, 0.95f);
  c[ImGuiCol_NavHighlight] = ImVec4(1.00f, 0.40f, 0.00f, 0.40f);  // the keyboard-navigation cursor
  c[ImGuiCol_NavWindowingHighlight] = ImVec4(0.66f, 0.62f, 0.59f, 0.70f);
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.10f, 0.09f, 0.08f, 0.20f);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.10f, 0.09f, 0.08f, 0.35f);
  return style;
}

void StyleColorsTarnwellChart() {
  ImChartStyle& style = ImChart::GetStyle();
  ImVec4* c = style.Colors;
  // Alpha -1 lies outside the range of a real colour and marks the entry as automatic; an alpha of
  // 0 would instead be a colour that is fully transparent.
  const ImVec4 automatic(0, 0, 0, -1);
  c[ImChartCol_Line] = automatic;
  c[ImChartCol_Fill] = automatic;
  c[ImChartCol_MarkerOutline] = automatic;
  c[ImChartCol_MarkerFill] = automatic;
  // The same shade as the GUI's WindowBg, so the chart's frame merges with the window and the
  // lighter plot area stands out.
  c[ImChartCol_FrameBg] = ImVec4(0.97f, 0.96f, 0.95f, 1.00f);
  c[ImChartCol_PlotBg] = ImVec4(0.99f, 0.99f, 0.98f, 1.00f);
  c[ImChartCol_PlotBorder] = ImVec4(0.85f, 0.83f, 0.81f, 1.00f);
  c[ImChartCol_Grid] = ImVec4(0.85f, 0.83f, 0.81f, 1.00f);
  c[ImChartCol_AxisText] = ImVec4(0.36f, 0.33f, 0.30f, 1.00f);
  c[ImChartCol_TitleText] = ImVec4(0.10f, 0.09f, 0.08f, 1.00f);
  c[ImChartCol_LegendBg] = ImVec4(0.99f, 0.99f, 0.98f, 0.95f);
  c[ImChartCol_LegendBorder] = ImVec4(0.77f, 0.74f, 0.72f, 1.00f);
  c[ImChartCol_LegendText] = ImVec4(0.36f, 0.33f, 0.30f, 1.00f);
  c[ImChartCol_TooltipBg] = ImVec4(0.99f, 0.99f, 0.98f, 0.98f);
  c[ImChartCol_TooltipBorder] = ImVec4(0.77f, 0.74f, 0.72f, 1.00f);
  c[ImChartCol_TooltipText] = ImVec4(0.10f, 0.09f, 0.08f, 1.00f);
  // Matches the GUI's FrameRounding of 2.
  style.BarRounding = 2.0f;
  style.BoxRounding = 2.0f;
}
