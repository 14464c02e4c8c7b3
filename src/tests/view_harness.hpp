// Drives a view in headless frames the way a user would, and reads back what it drew.
//
// The texts of a frame are read from its draw lists: every glyph quad is mapped back to its character
// through the font atlas, and glyphs drawn one after another on one baseline, in one colour, form a run
// (spaces come back from the gaps between them). A run knows where it is, so a test clicks a button, a
// selectable, a combo or a text field by the text it shows:
//
//     ViewHarness ui([&] { show_dist_view(cache, flags, size); });
//     ui.Frames(2);
//     ui.Click("New Distributor");
//     ui.Frames(2);                                  // a new modal is measured in its first frame
//     EXPECT_TRUE(ui.Disabled("Create"));
//     ui.ClickRightOf("Name:");                      // the field beside its label
//     ui.Type("Mouser");
//     EXPECT_TRUE(ui.Shows("Distributor: Mouser  |  Parts: 2"));
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "imgui_headless.hpp"
#include "write_answers.hpp"

// One run of text as drawn.
struct TextRun {
  std::string text;
  std::vector<float> x;  // left edge of each byte's glyph (every byte of a character shares it)
  float right = 0;       // where the run's last glyph ends
  float top = 0;
  float bottom = 0;
  ImU32 colour = 0;
  int list = 0;  // which draw list (window) drew it

  float alpha() const { return static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f; }
  ImVec4 colour4() const { return ImGui::ColorConvertU32ToFloat4(colour); }
  // The middle of the bytes [pos, pos + len).
  ImVec2 centre(size_t pos, size_t len) const {
    const float l = x[pos];
    const float r = pos + len < x.size() ? x[pos + len] : right;
    return ImVec2((l + r) / 2, (top + bottom) / 2);
  }
};

class DrawnText {
 public:
  // Reads the runs of the frame rendered last.
  void Read() {
    runs_.clear();
    lists_.clear();
    MapGlyphs();
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    for (int l = 0; l < data->CmdListsCount; l++) {
      lists_.push_back(data->CmdLists[l]);
      ReadList(data->CmdLists[l], l);
    }
  }

  const std::vector<TextRun>& runs() const { return runs_; }

  // The `nth` run whose text is exactly `text`, or that holds it when `whole` is false (its place in the
  // run through `pos`); null when there is none.
  const TextRun* Find(std::string_view text, bool whole = true, int nth = 0, size_t* pos = nullptr) const {
    for (const TextRun& r : runs_) {
      const size_t at = whole ? (r.text == text ? 0 : std::string::npos) : r.text.find(text);
      if (at == std::string::npos || nth-- > 0) continue;
      if (pos != nullptr) *pos = at;
      return &r;
    }
    return nullptr;
  }
  int Count(std::string_view text) const {
    int n = 0;
    for (const TextRun& r : runs_) n += r.text == text;
    return n;
  }

  // The runs drawn by the same window on the line of `anchor`, left to right.
  std::vector<const TextRun*> RunsOnLineOf(const TextRun& anchor) const {
    std::vector<const TextRun*> line;
    const float mid = (anchor.top + anchor.bottom) / 2;
    for (const TextRun& r : runs_)
      if (r.list == anchor.list && r.top <= mid && mid <= r.bottom) line.push_back(&r);
    std::sort(line.begin(), line.end(), [](const TextRun* a, const TextRun* b) { return a->x[0] < b->x[0]; });
    return line;
  }
  std::vector<std::string> LineOf(const TextRun& anchor) const {
    std::vector<std::string> texts;
    for (const TextRun* r : RunsOnLineOf(anchor)) texts.push_back(r->text);
    return texts;
  }

  // The texts `list` drew, in drawing order.
  std::vector<std::string> TextsOf(const ImDrawList* list) const {
    std::vector<std::string> texts;
    for (const TextRun& r : runs_)
      if (lists_[static_cast<size_t>(r.list)] == list) texts.push_back(r.text);
    return texts;
  }

  // The first run of `list` showing exactly `text`.
  const TextRun* FindIn(const ImDrawList* list, std::string_view text) const {
    for (const TextRun& r : runs_)
      if (lists_[static_cast<size_t>(r.list)] == list && r.text == text) return &r;
    return nullptr;
  }

  // Every run, one a line, for failure messages.
  std::string Dump() const {
    std::string out;
    for (const TextRun& r : runs_) out += "[" + std::to_string(r.list) + "] " + r.text + "\n";
    return out;
  }

 private:
  struct Glyph {
    const ImFontGlyph* glyph;
    const ImFont* font;
  };

  void MapGlyphs() {
    glyphs_.clear();
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) glyphs_.emplace(std::make_pair(g.U0, g.V0), Glyph{&g, font});
  }

  static void AppendUtf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  void ReadList(const ImDrawList* list, int index) {
    const ImDrawIdx* idx = list->IdxBuffer.Data;
    const ImDrawVert* vtx = list->VtxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      TextRun run;
      float pen = 0, baseline = 0;  // where the next glyph of the run would start
      auto flush = [&] {
        if (!run.text.empty() && run.right > cmd.ClipRect.x && run.x[0] < cmd.ClipRect.z &&
            run.bottom > cmd.ClipRect.y && run.top < cmd.ClipRect.w)
          runs_.push_back(run);
        run = TextRun{};
      };
      const unsigned end = cmd.IdxOffset + cmd.ElemCount;
      for (unsigned k = cmd.IdxOffset; k + 3 <= end;) {
        const Glyph* g = k + 6 <= end ? QuadGlyph(idx + k, vtx + cmd.VtxOffset) : nullptr;
        if (g == nullptr) {
          flush();
          k += 3;
          continue;
        }
        const ImDrawVert& a = vtx[cmd.VtxOffset + idx[k]];
        const ImDrawVert& c = vtx[cmd.VtxOffset + idx[k] + 2];
        const float glyph_h = g->glyph->Y1 - g->glyph->Y0;
        const float scale = glyph_h > 0 ? (c.pos.y - a.pos.y) / glyph_h : 1.0f;
        const float x = a.pos.x - g->glyph->X0 * scale;
        const float base = a.pos.y - g->glyph->Y0 * scale;
        const ImFontGlyph* space = g->font->FindGlyphNoFallback(' ');
        const float space_w = (space ? space->AdvanceX : g->font->FallbackAdvanceX) * scale;
        bool joins = !run.text.empty() && a.col == run.colour && std::fabs(base - baseline) < 0.5f;
        int spaces = 0;
        if (joins) {
          const float gap = (x - pen) / space_w;
          spaces = static_cast<int>(std::lround(gap));
          joins = gap > -0.05f && spaces <= 16 && std::fabs(gap - static_cast<float>(spaces)) < 0.05f;
        }
        if (!joins) {
          spaces = 0;
          flush();
          run.colour = a.col;
          run.list = index;
          run.top = base;
          run.bottom = base + g->font->FontSize * scale;
        }
        for (int sp = 0; sp < spaces; sp++) {
          run.x.push_back(pen + static_cast<float>(sp) * space_w);
          run.text += ' ';
        }
        AppendUtf8(run.text, g->glyph->Codepoint);
        run.x.resize(run.text.size(), x);
        pen = x + g->glyph->AdvanceX * scale;
        baseline = base;
        run.right = pen;
        k += 6;
      }
      flush();
    }
  }

  // The glyph of the rectangle whose six indices start at `i`, or null when they draw something else.
  const Glyph* QuadGlyph(const ImDrawIdx* i, const ImDrawVert* vtx) const {
    const ImDrawIdx a = i[0];
    if (i[1] != a + 1 || i[2] != a + 2 || i[3] != a || i[4] != a + 2 || i[5] != a + 3) return nullptr;
    const auto it = glyphs_.find(std::make_pair(vtx[a].uv.x, vtx[a].uv.y));
    if (it == glyphs_.end()) return nullptr;
    const ImVec2 uv1 = vtx[a + 2].uv;
    if (uv1.x != it->second.glyph->U1 || uv1.y != it->second.glyph->V1) return nullptr;
    return &it->second;
  }

  std::map<std::pair<float, float>, Glyph> glyphs_;
  std::vector<TextRun> runs_;
  std::vector<const ImDrawList*> lists_;
};

// Key codes the harness gives Dear ImGui for the keys it presses (as the window system's would be).
inline constexpr int kHarnessKeyBackspace = 259;
inline constexpr int kHarnessKeyEnter = 257;

class ViewHarness {
 public:
  explicit ViewHarness(std::function<void()> draw, ImVec2 display = ImVec2(1280, 800))
      : gui_(display), draw_(std::move(draw)) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = kHarnessKeyBackspace;
    io.KeyMap[ImGuiKey_Enter] = kHarnessKeyEnter;
    io.KeyMap[ImGuiKey_A] = 'A';
    ImGuiHeadless::SetMouse(ImVec2(-100, -100));
  }

  // One frame of the view in a window covering the display; what it drew is read back. The frame first takes
  // the answers of the writes sent before it (write_answers.hpp).
  void Frame() {
    TakeWriteAnswersAsFrameBegins();
    gui_.WindowFrame([&] { draw_(); });
    text_.Read();
  }
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }
  // A frame, then the jobs the frames started (reads made off the frame) end, and the frames take their
  // answers (a table shown anew takes its column widths in its second frame).
  void Settle() {
    Frame();
    background().drain();
    Frames(2);
  }

  const DrawnText& text() const { return text_; }
  bool Shows(std::string_view text, bool whole = true) const { return text_.Find(text, whole) != nullptr; }
  // The run showing exactly `text`; fails the test when there is none.
  const TextRun& Run(std::string_view text, int nth = 0) const {
    const TextRun* r = text_.Find(text, true, nth);
    if (r == nullptr) ADD_FAILURE() << "no text \"" << text << "\" drawn; drawn:\n" << text_.Dump();
    return r != nullptr ? *r : missing_;
  }
  // Drawn while disabled (at the style's disabled alpha).
  bool Disabled(std::string_view text) const { return Run(text).alpha() < 0.9f; }
  std::vector<std::string> LineOf(std::string_view text) const { return text_.LineOf(Run(text)); }
  // The run showing `text` on the line of the run showing `anchor`.
  const TextRun& RunBeside(std::string_view anchor, std::string_view text) const {
    for (const TextRun* r : text_.RunsOnLineOf(Run(anchor)))
      if (r->text == text) return *r;
    ADD_FAILURE() << "no text \"" << text << "\" beside \"" << anchor << "\"";
    return missing_;
  }
  // Clicks the text `text` on the line of `anchor` (a row's button).
  void ClickBeside(std::string_view anchor, std::string_view text) {
    const TextRun& r = RunBeside(anchor, text);
    if (!r.text.empty()) ClickAt(r.centre(0, r.text.size()));
  }

  // Moves the mouse onto a text and lets two frames pass (hover, tooltips).
  void Hover(std::string_view text, int nth = 0) {
    const TextRun& r = Run(text, nth);
    if (r.text.empty()) return;
    ImGuiHeadless::SetMouse(r.centre(0, r.text.size()));
    Frames(2);
  }
  // Clicks the middle of a text: hover, press and release, one frame each. What the click does happens in
  // the last of them.
  void Click(std::string_view text, int nth = 0) {
    const TextRun& r = Run(text, nth);
    if (!r.text.empty()) ClickAt(r.centre(0, r.text.size()));
  }
  // Clicks `dx` pixels right of a text's end (the field beside a label).
  void ClickRightOf(std::string_view text, float dx = 24) {
    const TextRun& r = Run(text);
    if (!r.text.empty()) ClickAt(ImVec2(r.right + dx, (r.top + r.bottom) / 2));
  }
  // Clicks the field on the line below a label.
  void ClickBelow(std::string_view text) {
    const TextRun& r = Run(text);
    if (r.text.empty()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    ClickAt(ImVec2(r.x[0] + 24, r.bottom + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2));
  }
  void ClickAt(ImVec2 at) {
    ImGuiHeadless::SetMouse(at);
    Frame();
    ImGuiHeadless::SetMouseDown(0, true);
    Frame();
    ImGuiHeadless::SetMouseDown(0, false);
    Frame();
  }
  // Opens a combo (or anything whose popup appears the frame after the click) and lets it be measured.
  void Open(std::string_view text, int nth = 0) {
    Click(text, nth);
    Frames(2);
  }

  // The texts of the popup opened last (a combo's list, a modal), in drawing order.
  std::vector<std::string> PopupTexts() const {
    const ImDrawList* popup = PopupList();
    return popup != nullptr ? text_.TextsOf(popup) : std::vector<std::string>{};
  }
  // Clicks a text of the popup opened last (an item of an open combo).
  void ClickInPopup(std::string_view text) {
    const TextRun* r = text_.FindIn(PopupList(), text);
    if (r == nullptr) {
      ADD_FAILURE() << "no text \"" << text << "\" in the popup; drawn:\n" << text_.Dump();
      return;
    }
    ClickAt(r->centre(0, r->text.size()));
  }

  // Types into the active text field in one frame.
  void Type(std::string_view utf8) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
    Frame();
  }
  // Selects all of the active field (Ctrl+A) and types over it.
  void Retype(std::string_view utf8) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[int{'A'}] = true;
    Frame();
    io.KeysDown[int{'A'}] = false;
    io.KeyCtrl = false;
    Frame();
    Type(utf8);
  }
  void Press(int key) {
    ImGui::GetIO().KeysDown[key] = true;
    Frame();
    ImGui::GetIO().KeysDown[key] = false;
    Frame();
  }

 private:
  static const ImDrawList* PopupList() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return nullptr;
    return g.OpenPopupStack.back().Window->DrawList;
  }

  ImGuiHeadless gui_;
  std::function<void()> draw_;
  DrawnText text_;
  TextRun missing_;
};
