// A Dear ImGui context with a display and a built font atlas but no renderer, for driving chart frames.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "imchart.h"
#include "imchart_items.h"
#include "imgui_headless.hpp"

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = std::make_unique<ImGuiHeadless>();
    imgui_ = gui_->context();
    // Without anti-aliasing every line segment and rectangle is one quad of four vertices, which lets the
    // tests read the geometry back from the draw lists.
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedLinesUseTex = false;
    style.AntiAliasedFill = false;
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0;
    charts_ = ImChart::CreateContext();
    // The host window is there before a test's frames, as a program's window is: Dear ImGui finds the window
    // under the pointer among those of earlier frames, and a chart answers the pointer only in that window.
    Idle(1);
  }

  void TearDown() override {
    ImChart::DestroyContext(charts_);
    gui_.reset();
  }

  // One frame with a borderless window covering the display; `body` runs inside it.
  void Frame(const std::function<void()>& body) { gui_->WindowFrame(body); }

  // Runs `frames` frames that draw nothing.
  void Idle(int frames) {
    for (int i = 0; i < frames; i++) Frame([] {});
  }

  static void SetMouse(ImVec2 pos) { ImGuiHeadless::SetMouse(pos); }

  std::unique_ptr<ImGuiHeadless> gui_;
  ImGuiContext* imgui_ = nullptr;
  ImChartContext* charts_ = nullptr;
};

// A four-vertex primitive (a line segment or a rectangle without anti-aliasing).
struct Quad {
  ImVec2 v[4];
  ImU32 col[4];
  ImVec2 Min() const {
    return ImVec2(ImMin(ImMin(v[0].x, v[1].x), ImMin(v[2].x, v[3].x)),
                  ImMin(ImMin(v[0].y, v[1].y), ImMin(v[2].y, v[3].y)));
  }
  ImVec2 Max() const {
    return ImVec2(ImMax(ImMax(v[0].x, v[1].x), ImMax(v[2].x, v[3].x)),
                  ImMax(ImMax(v[0].y, v[1].y), ImMax(v[2].y, v[3].y)));
  }
  // A line segment's end points: the middles of its two short edges.
  ImVec2 From() const { return (v[0] + v[3]) * 0.5f; }
  ImVec2 To() const { return (v[1] + v[2]) * 0.5f; }
};

// The vertices [from, to) of a draw list read as quads.
inline std::vector<Quad> Quads(const ImDrawList& dl, int from, int to) {
  std::vector<Quad> out;
  for (int i = from; i + 3 < to; i += 4) {
    Quad q;
    for (int k = 0; k < 4; k++) {
      q.v[k] = dl.VtxBuffer[i + k].pos;
      q.col[k] = dl.VtxBuffer[i + k].col;
    }
    out.push_back(q);
  }
  return out;
}

// Records the window draw list's vertex range that `draw` adds.
struct Drawn {
  const ImDrawList* list = nullptr;
  int from = 0, to = 0;
  std::vector<Quad> quads() const { return Quads(*list, from, to); }
  int count_color(ImU32 col) const {
    int n = 0;
    for (int i = from; i < to; i++) n += list->VtxBuffer[i].col == col;
    return n;
  }
};

inline Drawn Record(const std::function<void()>& draw) {
  Drawn d;
  d.list = ImGui::GetWindowDrawList();
  d.from = d.list->VtxBuffer.Size;
  draw();
  d.to = d.list->VtxBuffer.Size;
  return d;
}

#define EXPECT_VEC2_NEAR(a, b, eps)  \
  do {                               \
    const ImVec2 a_ = (a), b_ = (b); \
    EXPECT_NEAR(a_.x, b_.x, eps);    \
    EXPECT_NEAR(a_.y, b_.y, eps);    \
  } while (0)
