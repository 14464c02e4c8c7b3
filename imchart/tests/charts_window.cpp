// Draws one chart of each kind in a real window (GLFW, OpenGL 3.2 core), reads the frame back, writes it as
// a PNG and checks that the picture is not blank and that the plotted colours appear.
//
// Usage: imchart_window_test <output.png>
#include <GLFW/glfw3.h>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "imchart.h"
#include "imchart_items.h"
#include "png_file.hpp"

namespace {

// main sizes the window with these two values and DrawCharts lays its grid out from them, so the
// charts fill the window at whatever size is set here.
constexpr int kWidth = 1200, kHeight = 720;
// main searches the saved frame for these three colours as well, so a plot that stops using one of
// them makes the test fail. They are opaque: blending with the background would move them outside
// the tolerance of CountNear.
constexpr ImU32 kBarColor = IM_COL32(0xe0, 0x7b, 0x39, 0xff);
constexpr ImU32 kScatterColor = IM_COL32(0x2a, 0x9d, 0x8f, 0xff);
constexpr ImU32 kReturnColor = IM_COL32(0x9b, 0x2d, 0x5e, 0xff);

// Runs once per frame, because Dear ImGui keeps no picture between frames. The data is constant
// from frame to frame, so only the animation progress and the hover state change the result.
// EndChart is called only where BeginChart returned true.
void DrawCharts() {
  // Four columns need five 10 px gaps (50) and two rows need three (30), which makes a cell 287.5
  // x 345 px.
  const ImVec2 cell((kWidth - 50) / 4.0f, (kHeight - 30) / 2.0f);
  auto place = [&](int col, int row) {
    // Column 3 starts at 10 + 3 x 297.5 = 902.5 and ends at 1190, 10 px short of the window's
    // right edge.
    ImGui::SetCursorScreenPos(ImVec2(10 + col * (cell.x + 10), 10 + row * (cell.y + 10)));
  };

  // The quantities rise in steps of 1, 2 and 5 per decade, which spreads them about evenly on the
  // logarithmic axis. They have to stay positive, as zero has no logarithm.
  static const double qty[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  static const double cost[] = {42, 30, 21, 15, 11.5, 8.2, 6.1, 4.9, 4.1, 3.6, 3.3, 3.1, 3.0};
  static const double budget[] = {38, 34, 26, 19, 14, 10, 8, 6.5, 5.5, 4.8, 4.2, 3.9, 3.8};
  place(0, 0);
  if (ImChart::BeginChart("Unit cost", cell)) {
    // The lower limit is 1 and not 0 because the next call makes this axis logarithmic.
    ImChart::SetupAxisX("Quantity", 1, 20000);
    ImChart::SetupAxisScaleX(ImChartScale_Log10, ImChartAxisFormat_SI);
    ImChart::SetupAxisY("Cost", -1, -1);
    ImChart::PlotLine("cost", qty, cost, 13, ImChartLineFlags_Straight);
    ImChart::PlotLine("budget", qty, budget, 13);
    ImChart::EndChart();
  }

  static const float orders[] = {3, 5, 4, 8, 12, 9, 11, 15, 13, 10};
  place(1, 0);
  if (ImChart::BeginChart("Open orders", cell)) {
    ImChart::SetupAxisScaleY(ImChartScale_Linear, ImChartAxisFormat_Integer);
    ImChart::PlotArea("orders", orders, 10);
    ImChart::EndChart();
  }

  static const char* const status[] = {"Production", "NRND", "Last Time Buy", "Obsolete", "Unknown"};
  static const double counts[] = {42, 9, 5, 7, 3};
  place(2, 0);
  if (ImChart::BeginChart("Lifecycle", cell,
                          ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes)) {
    ImChart::SetupLegend(4, 2);
    ImChart::PlotPie(status, counts, 5, 0.5, 0.5, 0.4, 0);
    ImChart::EndChart();
  }

  static const char* const kinds[] = {"Draft", "Ordered", "Received"};
  static const float amounts[] = {4, 6, 10};
  place(0, 1);
  if (ImChart::BeginChart("Order status", cell,
                          ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes)) {
    ImChart::PlotPie(kinds, amounts, 3, 0.5f, 0.5f, 0.4f, ImChartPieFlags_Donut | ImChartPieFlags_Explode);
    ImChart::EndChart();
  }

  // More slices than the legend has room for: whole rows of it, and the pie keeps its half of the frame.
  static char bin_names[40][16];
  static const char* bins[40];
  static float bin_counts[40];
  // The counts are 3 + (0 to 10), for example 3, 10 and 6 for the first three bins, so every slice
  // is positive and neighbours differ in size.
  for (int i = 0; i < 40; i++) {
    // "Bin A40" takes 8 bytes with its terminator, well within the 16. The pointers in bins refer
    // to this static storage and stay valid across frames.
    std::snprintf(bin_names[i], sizeof bin_names[i], "Bin A%02d", i + 1);
    bins[i] = bin_names[i];
    bin_counts[i] = (float)(3 + (i * 7) % 11);
  }
  place(3, 0);
  if (ImChart::BeginChart("Storage bins", cell,
                          ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes)) {
    ImChart::PlotPie(bins, bin_counts, 40, 0.5f, 0.5f, 0.4f, ImChartPieFlags_NoLabels);
    ImChart::EndChart();
  }

  // The -4 makes one bar hang below the zero line.
  static const float stock[] = {7, 12, -4, 9, 15, 5};
  place(1, 1);
  if (ImChart::BeginChart("Stock change", cell)) {
    ImChart::SetNextFillStyle(ImGui::ColorConvertU32ToFloat4(kBarColor));
    ImChart::PlotBars("change", stock, 6, 0.8f);
    ImChart::EndChart();
  }

  // Two bar series side by side, one in its own colour; an integer axis and an X axis title over the legend.
  static const float weeks_in[] = {0.8f, 1.8f, 2.8f, 3.8f, 4.8f},
                     weeks_out[] = {1.2f, 2.2f, 3.2f, 4.2f, 5.2f};
  // The two series sit 0.2 to either side of the week number: week 1 has its bars at 0.8 and 1.2.
  static const float received[] = {3, 5, 2, 6, 4}, returned[] = {1, 0, 2, 1, 3};
  place(3, 1);
  if (ImChart::BeginChart("Parts received", cell)) {
    ImChart::SetupAxisX("Week", -1, -1);
    ImChart::SetupAxisScaleY(ImChartScale_Linear, ImChartAxisFormat_Integer);
    // No fill is set for this series, so it keeps its palette colour; the SetNextFillStyle below
    // is for the second series.
    ImChart::PlotBars("received", weeks_in, received, 5, 0.35f);
    ImChart::SetNextFillStyle(ImGui::ColorConvertU32ToFloat4(kReturnColor));
    ImChart::PlotBars("returned", weeks_out, returned, 5, 0.35f);
    ImChart::EndChart();
  }

  static float xs[40], ys[40];
  for (int i = 0; i < 40; i++) {
    xs[i] = (float)i;
    // The sine swings between 20 and 80 and the remainder adds 0 to 10 as repeatable scatter, so a
    // run draws the same points as the one before.
    ys[i] = 50 + 30 * std::sin(i * 0.45f) + (float)((i * 37) % 11);
  }
  place(2, 1);
  if (ImChart::BeginChart("Sensor readings", cell)) {
    ImChart::SetNextLineStyle(ImGui::ColorConvertU32ToFloat4(kScatterColor));
    ImChart::SetNextMarkerStyle(ImChartMarker_Square, 3.5f);
    ImChart::PlotScatter("temperature", xs, ys, 40);
    ImChart::EndChart();
  }
}

// Counts the pixels within 2 steps of `col` in red, green and blue. Alpha is ignored, and the
// small tolerance absorbs rounding but not the blended pixels along anti-aliased edges.
int CountNear(const std::vector<unsigned char>& rgba, ImU32 col) {
  // The shifts are Dear ImGui's own, so the channels come out right whichever byte order ImU32 is
  // built with.
  const int r = (int)(col >> IM_COL32_R_SHIFT & 0xff), g = (int)(col >> IM_COL32_G_SHIFT & 0xff),
            b = (int)(col >> IM_COL32_B_SHIFT & 0xff);
  int n = 0;
  // Written as i + 3 < size because size - 3 would wrap around for an empty buffer.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    n += std::abs(rgba[i] - r) <= 2 && std::abs(rgba[i + 1] - g) <= 2 && std::abs(rgba[i + 2] - b) <= 2;
  return n;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when no window can be opened or a check fails, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
    return 2;
  }
  if (!glfwInit()) {
    std::fprintf(stderr, "cannot initialise GLFW (is there a display?)\n");
    return 1;
  }
  // Hints apply to windows created after them. macOS gives out a 3.2 core context only when it is
  // also forward compatible.
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, "ImChart", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "cannot open an OpenGL 3.2 core window\n");
    glfwTerminate();
    return 1;
  }
  // The OpenGL backend's setup and the GL calls below need this context to be current.
  glfwMakeContextCurrent(window);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImChart::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without an ini file no window layout is read or written, so one run cannot influence the next.
  io.IniFilename = nullptr;
  ImGui::StyleColorsLight();
  // With false the backend installs no GLFW callbacks; the pointer position is set by hand in the
  // loop.
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  // GLSL 1.50 is the shading language version of OpenGL 3.2.
  ImGui_ImplOpenGL3_Init("#version 150");

  int fb_w = 0, fb_h = 0;
  std::vector<unsigned char> pixels;
  const int frames = 75;  // 2.5 s at a fixed 30 frames per second: every entry animation has finished
  for (int frame = 0; frame < frames; frame++) {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // Set after the GLFW backend's NewFrame, which writes a measured frame time, and before
    // ImGui::NewFrame, which uses it. The animations thus advance equally on fast and slow
    // machines.
    io.DeltaTime = 1.0f / 30.0f;
    io.MousePos = ImVec2(10 + (kWidth - 50) / 4.0f * 0.62f, 150);  // over the line chart: guide and tooltip
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("charts", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    DrawCharts();
    ImGui::End();
    ImGui::Render();
    // On a high-density display the framebuffer has more pixels than the window's 1200 x 720, so
    // the viewport, the buffer and the PNG all use this size.
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Only the last frame is read, and before the swap, since the back buffer's contents are
    // undefined after it.
    if (frame == frames - 1) {
      glFinish();
      pixels.assign((size_t)fb_w * fb_h * 4, 0);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glfwSwapBuffers(window);
  }

  // The backends go first, while the OpenGL context and the Dear ImGui context they use still
  // exist. The pixels are already in memory, so the checks can wait until the window is gone.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImChart::DestroyContext();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();

  int failures = 0;
  // glReadPixels returns the bottom row first, hence bottom_up. A failed write is counted and the
  // checks on the pixels still run.
  if (!WritePng(argv[1], pixels.data(), fb_w, fb_h, 4, /*bottom_up=*/true)) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    failures++;
  }
  // Packs red, green and blue into one 24-bit key; alpha is left out.
  std::set<unsigned> colours;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    colours.insert((unsigned)pixels[i] << 16 | (unsigned)pixels[i + 1] << 8 | pixels[i + 2]);
  std::printf("%zu distinct colours in %dx%d\n", colours.size(), fb_w, fb_h);
  if (colours.size() < 100) {
    std::fprintf(stderr, "the picture is blank or nearly so\n");
    failures++;
  }
  struct Expected {
    const char* what;
    ImU32 col;
  };
  const Expected expected[] = {
      {"palette 0 (pie slice, first line, area outline)", IMCHART_DEFAULT_PALETTE[0]},
      {"palette 1 (pie slice, second line)", IMCHART_DEFAULT_PALETTE[1]},
      {"palette 2 (pie slice)", IMCHART_DEFAULT_PALETTE[2]},
      {"palette 3 (pie slice)", IMCHART_DEFAULT_PALETTE[3]},
      {"palette 4 (pie slice)", IMCHART_DEFAULT_PALETTE[4]},
      {"bar fill", kBarColor},
      {"scatter markers", kScatterColor},
      {"returned bars", kReturnColor},
  };
  for (const Expected& e : expected) {
    const int n = CountNear(pixels, e.col);
    std::printf("%-50s %7d px\n", e.what, n);
    // Forty pixels ask for a filled area or a solid stroke, more than a few chance matches from
    // blended edges.
    if (n < 40) {
      std::fprintf(stderr, "colour missing: %s\n", e.what);
      failures++;
    }
  }
  std::printf("wrote %s\n", argv[1]);
  return failures == 0 ? 0 : 1;
}
