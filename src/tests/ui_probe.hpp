// Drives headless frames of a view and sees what they drew: every item with an ID (by its label, its
// rectangle and whether it was disabled) and every text (with its colour and position), as the probe's
// recorder (probe/probe_recorder.hpp) saw them.
//
//     UiDriver ui([&] { show_inv_view(cache, 0, ImVec2(1200, 700)); });
//     ui.Frame();
//     ui.Click("Setup Container");
//     ui.Type("##setup_sn", "00ff...");
//     EXPECT_TRUE(ui.Find("Register")->disabled);
//     EXPECT_TRUE(ui.HasText("Serial number is required"));
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui_headless.hpp"
#include "probe/probe_recorder.hpp"

class UiDriver {
 public:
  explicit UiDriver(std::function<void()> body, ImVec2 display = ImVec2(1280, 800));
  // A body that draws its own windows, as the program's frame loop does (no "host" around it).
  struct TopLevel {};
  UiDriver(TopLevel, std::function<void()> body, ImVec2 display);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // One frame of the body inside a window covering the display ("host"), or at the top level.
  void Frame();
  void Frames(int n) {
    for (int i = 0; i < n; i++) Frame();
  }
  // A frame, then the jobs the frames started (reads made off the frame) end, and the frames take their
  // answers (a table shown anew takes its column widths in its second frame).
  void Settle();

  // What the last frame drew. Find gives the last item of that label (popups are drawn last).
  const ProbeItem* Find(std::string_view label) const { return frame_.Find(label); }
  const ProbeItem* FindIn(std::string_view scope, std::string_view label) const {
    return frame_.FindIn(scope, label);
  }
  const ProbeItem* FindIn(int scope, std::string_view label) const { return frame_.FindIn(scope, label); }
  std::vector<const ProbeItem*> FindAll(std::string_view label) const { return frame_.FindAll(label); }
  const std::vector<ProbeText>& Texts() const { return frame_.texts; }
  // The first text that holds `part`, or null.
  const ProbeText* FindText(std::string_view part) const { return frame_.FindText(part); }
  bool HasText(std::string_view part) const { return FindText(part) != nullptr; }
  int CountText(std::string_view exact) const { return frame_.CountText(exact); }

  // Moves the mouse onto the item (by label) and clicks it with `button`; false when the last frame drew
  // no such item. The click takes four frames (hover, press, release, and one that lays out its outcome).
  bool Click(std::string_view label, int button = 0);
  bool ClickItem(const ProbeItem& item, int button = 0);
  bool ClickAt(ImVec2 pos, int button = 0);
  bool ClickText(std::string_view part, int button = 0);
  // Clicks the text field and types `text` over what it held.
  bool Type(std::string_view label, std::string_view text);
  bool TypeItem(const ProbeItem& item, std::string_view text);
  // Sets the mouse away from every item.
  void MouseAway();
  // Presses and releases Enter (two frames): the focused field gets it.
  void Enter();

  // Runs `check` on what each frame drew, right after the frame (null: nothing).
  void AfterEachFrame(std::function<void(const ProbeFrame&)> check) { after_frame_ = std::move(check); }

  ImGuiHeadless& gui() { return gui_; }

 private:
  void Key(int key, bool ctrl = false);
  ImGuiHeadless gui_;
  std::function<void()> body_;
  bool host_ = true;
  std::function<void(const ProbeFrame&)> after_frame_;
  ProbeFrame frame_;
};

// Colours as the draw lists hold them.
inline ImU32 U32(const ImVec4& c) {
  return ImGui::ColorConvertFloat4ToU32(c);
}
