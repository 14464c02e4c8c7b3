// Records what Dear ImGui frames draw: every item with an ID (its rectangle in screen pixels, its window, its
// ID stack, whether it was disabled) and every text (with its colour, position and window). The linker's
// --wrap of ImGui::ItemAdd and both ImDrawList::AddText sends each call here first (see the link options in
// src/tests/CMakeLists.txt); the wrappers only forward while nothing records, so the views carry no test
// code. Used by the headless frames of the view tests and by the probed program of the end-to-end tests,
// which writes each recorded frame to a file (ProbeFrame::Serialise / Parse).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ProbeItem {
  ImGuiID id = 0;
  std::vector<ImGuiID> id_stack;  // the window's ID stack when the item was added
  ImRect rect;
  bool disabled = false;
  std::string window;
  // Whether `label` names this item in its scope (as window->GetID(label) would; for a menu, in the scope
  // around the ID it pushes).
  bool Is(std::string_view label) const;
  // Whether it was added as `label` inside PushID(scope) (InputInt's text field is "" inside its label).
  bool IsIn(std::string_view scope, std::string_view label) const;
  bool IsIn(int scope, std::string_view label) const;  // inside PushID(int), as a table row
};

struct ProbeText {
  std::string text;
  ImVec2 pos;
  ImU32 colour = 0;
  std::string window;
  ImVec2 size;  // as its font measures it
  ImRect clip;  // the draw list's clip rectangle when it was drawn: what of it can be seen
  ImRect rect() const { return ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)); }
};

// What one frame drew, in drawing order.
struct ProbeFrame {
  int frame = 0;  // ImGui's frame count
  // Of the probed program's frames up to this one: how many ended more than 100 ms, and more than 1 s, after
  // the one before.
  int long_gaps = 0;
  int stalls = 0;
  // The longest frame (from ImGui::NewFrame to the end of ImGui::Render: what the program did in it) since
  // the probe's file "<probe file>.mark" was last made (and taken away by the probe), or since the start.
  int longest_frame_ms = 0;
  std::vector<ProbeItem> items;
  std::vector<ProbeText> texts;

  void Clear() {
    items.clear();
    texts.clear();
  }
  // The last item of that label (popups and windows opened later are drawn last), or null.
  const ProbeItem* Find(std::string_view label) const;
  const ProbeItem* FindIn(std::string_view scope, std::string_view label) const;
  const ProbeItem* FindIn(int scope, std::string_view label) const;
  std::vector<const ProbeItem*> FindAll(std::string_view label) const;
  // The first text that holds `part`, or null.
  const ProbeText* FindText(std::string_view part) const;
  int CountText(std::string_view exact) const;

  // One line per item and text, fields separated by tabs (tabs, newlines and backslashes escaped).
  std::string Serialise() const;
  static std::optional<ProbeFrame> Parse(std::string_view data);
};

// Starts recording every item and text into `frame` (appended); null stops.
void ProbeRecord(ProbeFrame* frame);
