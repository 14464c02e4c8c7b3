#pragma once
// The house theme of the GUI and of the charts.
#include <imgui.h>

// Applies the house sizes and colours to `style`, or to the current style when null, and returns it.
// Colours the theme does not name keep what the style held (start-up applies the light preset first).
ImGuiStyle& StyleColorsTarnwell(ImGuiStyle* style = nullptr);

// Applies the house colours, bar and box rounding to the current chart style.
void StyleColorsTarnwellChart();
