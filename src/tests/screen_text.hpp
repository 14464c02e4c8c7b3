// Reads the text a headless frame drew back from its draw lists, with where it stands and its colour, and
// drives views by clicking on that text: a test finds "Save" as the user sees it, not through an ID.
//
//     ViewDriver view([&] { show_prj_view(cache, flags, size); });
//     view.Frame();
//     EXPECT_TRUE(view.screen().Has("All parts are available!"));
//     view.Click("Edit");
//
// Each glyph the font drew is one quad whose texture corners name the glyph; glyphs drawn one after the
// other on one line at the font's advance (or whole blanks apart) form one run of text.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imchart.h"
#include "imgui_headless.hpp"
#include "write_answers.hpp"

struct ScreenRun {
  std::string text;
  ImRect rect;
  ImU32 colour = 0;
  float scale = 1.0f;
  int list = 0;  // the draw list it was drawn into, in the order of the frame's draw data

  ImVec4 Colour() const { return ImGui::ColorConvertU32ToFloat4(colour); }
};

class ScreenText {
 public:
  // The text of the frame last rendered.
  static ScreenText Read() {
    ScreenText screen;
    const ImDrawData* data = ImGui::GetDrawData();
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    if (data == nullptr || !data->Valid) return screen;
    std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) by_uv.emplace(std::make_pair(g.U0, g.V0), &g);
    const float space = font->FindGlyph(' ')->AdvanceX;

    for (int l = 0; l < data->CmdListsCount; l++) {
      const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
      bool open = false;
      ScreenRun run;
      float pen_end = 0, top = 0;
      for (int i = 0; i + 3 < v.Size;) {
        const auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
        const ImFontGlyph* g = it == by_uv.end() ? nullptr : it->second;
        // A glyph cut at the clip rectangle's right or bottom edge keeps its top-left texture corner.
        const bool quad = g != nullptr && v[i + 1].uv.y == g->V0 && v[i + 3].uv.x == g->U0 &&
                          v[i + 2].uv.x == v[i + 1].uv.x && v[i + 2].uv.y == v[i + 3].uv.y;
        if (!quad) {
          i++;
          continue;
        }
        float scale = 1.0f;
        if (v[i + 1].uv.x == g->U1 && g->X1 > g->X0)
          scale = (v[i + 1].pos.x - v[i].pos.x) / (g->X1 - g->X0);
        else if (v[i + 3].uv.y == g->V1 && g->Y1 > g->Y0)
          scale = (v[i + 3].pos.y - v[i].pos.y) / (g->Y1 - g->Y0);
        const float pen = v[i].pos.x - g->X0 * scale;
        const float line_top = v[i].pos.y - g->Y0 * scale;
        const ImU32 colour = v[i].col;
        int blanks = -1;
        if (open && colour == run.colour && std::fabs(scale - run.scale) < 1e-3f &&
            std::fabs(line_top - top) < 0.5f) {
          const float gap = (pen - pen_end) / (space * scale);
          const float whole = std::round(gap);
          if (whole >= 0 && whole <= 3 && std::fabs(gap - whole) < 0.01f) blanks = static_cast<int>(whole);
        }
        if (blanks < 0) {
          if (open) screen.runs_.push_back(run);
          run = ScreenRun{};
          run.colour = colour;
          run.scale = scale;
          run.list = l;
          run.rect = ImRect(ImVec2(pen, line_top), ImVec2(pen, line_top + font->FontSize * scale));
          top = line_top;
          open = true;
        } else {
          run.text.append(static_cast<size_t>(blanks), ' ');
        }
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, g->Codepoint);
        run.text += utf8;
        pen_end = pen + g->AdvanceX * scale;
        run.rect.Max.x = pen_end;
        i += 4;
      }
      if (open) screen.runs_.push_back(run);
    }
    return screen;
  }

  const std::vector<ScreenRun>& runs() const { return runs_; }

  // The `nth` run (from 0) whose whole text is `text`; null when there is none.
  const ScreenRun* Find(std::string_view text, int nth = 0) const {
    for (const ScreenRun& r : runs_)
      if (r.text == text && nth-- == 0) return &r;
    return nullptr;
  }
  // The first run that holds `part`.
  const ScreenRun* FindPart(std::string_view part) const {
    for (const ScreenRun& r : runs_)
      if (r.text.find(part) != std::string::npos) return &r;
    return nullptr;
  }
  bool Has(std::string_view text) const { return Find(text) != nullptr; }
  bool HasPart(std::string_view part) const { return FindPart(part) != nullptr; }
  int Count(std::string_view text) const {
    int n = 0;
    for (const ScreenRun& r : runs_) n += r.text == text;
    return n;
  }
  // The runs whose top edge lies within half a line of `y` (one row of a table), left to right.
  std::vector<std::string> Row(float y) const {
    std::vector<const ScreenRun*> row;
    for (const ScreenRun& r : runs_)
      if (std::fabs(r.rect.Min.y - y) < ImGui::GetFontSize() / 2) row.push_back(&r);
    std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->rect.Min.x < b->rect.Min.x; });
    std::vector<std::string> texts;
    for (const ScreenRun* r : row) texts.push_back(r->text);
    return texts;
  }
  // Every run's text, in drawing order (for failure messages).
  std::string Dump() const {
    std::string all;
    for (const ScreenRun& r : runs_) all += "[" + r.text + "] ";
    return all;
  }

 private:
  std::vector<ScreenRun> runs_;
};

// A GUI and chart context with `draw` run inside a full-display window each frame, and the user's mouse
// and keyboard.
class ViewDriver {
 public:
  explicit ViewDriver(std::function<void()> draw, ImVec2 display = ImVec2(1600, 1000))
      : gui_(std::make_unique<ImGuiHeadless>(display)), draw_(std::move(draw)) {
    charts_ = ImChart::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = kBackspace;
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyMap[ImGuiKey_A] = 'A';
    ImGuiHeadless::SetMouse(ImVec2(-100, -100));
  }
  ~ViewDriver() {
    ImChart::DestroyContext(charts_);
    gui_.reset();
  }
  ViewDriver(const ViewDriver&) = delete;
  ViewDriver& operator=(const ViewDriver&) = delete;

  static constexpr int kBackspace = 300;
  static constexpr int kEnter = 301;

  // One frame; what it drew becomes screen(). It first takes the answers of the writes sent before it
  // (write_answers.hpp).
  const ScreenText& Frame() {
    TakeWriteAnswersAsFrameBegins();
    gui_->WindowFrame([&] { draw_(); }, "host",
                      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                          ImGuiWindowFlags_NoBringToFrontOnFocus);
    screen_ = ScreenText::Read();
    return screen_;
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }
  const ScreenText& screen() const { return screen_; }

  // Moves the mouse to `pos` and clicks the left button there, over three frames.
  void ClickAt(ImVec2 pos, bool double_click = false) {
    ImGuiHeadless::SetMouse(pos);
    Frame();
    for (int i = 0; i < (double_click ? 2 : 1); i++) {
      ImGuiHeadless::SetMouseDown(0, true);
      Frame();
      ImGuiHeadless::SetMouseDown(0, false);
      Frame();
    }
  }
  // Clicks the middle of the `nth` run reading `text` on the screen as it stands; false when there is none.
  bool Click(std::string_view text, int nth = 0) {
    const ScreenRun* run = screen_.Find(text, nth);
    if (run == nullptr) return false;
    ClickAt(run->rect.GetCenter());
    return true;
  }
  // Clicks `dx` to the right of the run reading `text` (the input beside a label).
  bool ClickRightOf(std::string_view text, float dx, int nth = 0) {
    const ScreenRun* run = screen_.Find(text, nth);
    if (run == nullptr) return false;
    ClickAt(ImVec2(run->rect.Max.x + dx, run->rect.GetCenter().y));
    return true;
  }
  // Types into the active input, one frame.
  void Type(std::string_view text) {
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
    Frame();
  }
  // Presses and releases a key (a KeyMap index above), one frame each.
  void Press(int key, int times = 1) {
    for (int i = 0; i < times; i++) {
      ImGuiHeadless::SetKey(key, true);
      Frame();
      ImGuiHeadless::SetKey(key, false);
      Frame();
    }
  }
  void MoveAway() {
    ImGuiHeadless::SetMouse(ImVec2(-100, -100));
    Frame();
  }

 private:
  std::unique_ptr<ImGuiHeadless> gui_;
  ImChartContext* charts_ = nullptr;
  std::function<void()> draw_;
  ScreenText screen_;
};
