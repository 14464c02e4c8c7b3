#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "app/frame_pacer.hpp"
#include "imgui_headless.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui_probe.hpp"

namespace {

class UiKit : public ::testing::Test {
 protected:
  void SetUp() override { ClearToasts(); }
  void TearDown() override { ClearToasts(); }

  // How many vertices of the draw lists drawn this frame have colour `col`.
  static int CountColour(ImU32 col) {
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; i++)
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) n += v.col == col;
    return n;
  }
  static ImU32 U32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

  ImGuiHeadless gui_;
};

// ---- toasts -------------------------------------------------------------------------------------------

TEST(ToastTiming, FadesInStaysAndFadesOut) {
  const double cases[][3] = {
      {0, 2300, 0},    {75, 2300, 0.5},   {149, 2300, 149 / 150.0}, {150, 2300, 1},  {1000, 2300, 1},
      {2150, 2300, 1}, {2225, 2300, 0.5}, {2299, 2300, 1 / 150.0},  {2300, 2300, 0}, {2300, 8000, 1},
      {7850, 8000, 1}, {7925, 8000, 0.5}, {8000, 8000, 0}};
  for (const auto& c : cases) EXPECT_NEAR(ToastOpacity(c[0], c[1]), c[2], 1e-5) << c[0] << " of " << c[1];
}

// Info, success and warning toasts stay 2.3 s whatever their length; an error stays long enough to be read:
// 8 s at least, 60 ms a byte for a longer text.
TEST(ToastTiming, AnErrorStaysLongEnoughToBeRead) {
  const struct {
    int type;
    size_t bytes;
    double lifetime_ms;
  } cases[] = {{TOAST_INFO, 10, 2300},    {TOAST_SUCCESS, 255, 2300}, {TOAST_WARNING, 255, 2300},
               {TOAST_ERROR, 10, 8000},   {TOAST_ERROR, 133, 8000},   {TOAST_ERROR, 255, 15300},
               {TOAST_ERROR, 1024, 61440}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ToastLifetimeMs(Toast{1, c.type, std::string(c.bytes, 'x'), 0}), c.lifetime_ms)
        << c.type << " " << c.bytes;
}

TEST_F(UiKit, ToastIsDrawnInItsColourAndRemovedAfterItsLifetime) {
  // Drawn over a main window that covers the display and is never brought to the front, as the program's.
  auto frame_with_toasts = [&] {
    gui_.Frame([] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::End();
      RenderToasts();
    });
  };
  const struct {
    int type;
    const ImVec4* colour;
    const ImVec4* not_colour;
    float lifetime_s;
  } cases[] = {{TOAST_INFO, &QM_STATUS_INFO, &QM_STATUS_DANGER, 2.3f},
               {TOAST_ERROR, &QM_STATUS_DANGER, &QM_STATUS_INFO, 8.0f}};
  gui_.Idle(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ShowToast(c.type, "Could not save %s", "R1");
    ASSERT_EQ(QueuedToasts().size(), 1u);
    EXPECT_EQ(QueuedToasts()[0].text, "Could not save R1");
    const std::string name = "##toast_" + std::to_string(QueuedToasts()[0].id);

    gui_.Advance(1.0f);   // fully shown
    frame_with_toasts();
    frame_with_toasts();
    ImGuiWindow* window = ImGuiHeadless::FindWindow(name.c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_EQ(data->CmdListsCount, 2);
    EXPECT_EQ(data->CmdLists[1], window->DrawList);  // on top
    EXPECT_GT(CountColour(U32(*c.colour)), 0);       // the glyph
    EXPECT_EQ(CountColour(U32(*c.not_colour)), 0);
    // Bottom-right corner of the display, 10 px in.
    EXPECT_FLOAT_EQ(window->Pos.x + window->Size.x, 1280 - 10);
    EXPECT_FLOAT_EQ(window->Pos.y + window->Size.y, 800 - 10);

    gui_.Advance(c.lifetime_s - 1.2f);  // shortly before its end
    frame_with_toasts();
    EXPECT_EQ(QueuedToasts().size(), 1u);
    EXPECT_TRUE(window->Active);
    gui_.Advance(0.2f);  // past its lifetime
    frame_with_toasts();
    EXPECT_TRUE(QueuedToasts().empty());
    EXPECT_FALSE(window->Active);
  }
}

TEST_F(UiKit, ToastsStackOldestLowestWithGrowingIds) {
  gui_.Idle(1);
  ShowToast(TOAST_INFO, "first");
  ShowToast(TOAST_SUCCESS, "second");
  ShowToast(12, "unknown type");
  ASSERT_EQ(QueuedToasts().size(), 3u);
  EXPECT_LT(QueuedToasts()[0].id, QueuedToasts()[1].id);
  EXPECT_LT(QueuedToasts()[1].id, QueuedToasts()[2].id);
  const std::string first = "##toast_" + std::to_string(QueuedToasts()[0].id);
  const std::string second = "##toast_" + std::to_string(QueuedToasts()[1].id);
  const uint64_t last_id = QueuedToasts()[2].id;

  gui_.Advance(0.5f);
  gui_.Frame([] { RenderToasts(); });
  gui_.Frame([] { RenderToasts(); });
  const ImGuiWindow* a = ImGuiHeadless::FindWindow(first.c_str());
  const ImGuiWindow* b = ImGuiHeadless::FindWindow(second.c_str());
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_FLOAT_EQ(b->Pos.y + b->Size.y, a->Pos.y - 10);
  EXPECT_GT(CountColour(U32(QM_STATUS_SUCCESS)), 0);
  EXPECT_GT(CountColour(U32(QM_STATUS_INFO)), 0);  // "first" and the unknown type

  ClearToasts();
  ShowToast(TOAST_INFO, "later");
  EXPECT_GT(QueuedToasts()[0].id, last_id);  // never reused, so a new toast never takes an old window
}

// A toast's text is cut to 255 bytes, an error's to 1024, never inside a character.
TEST_F(UiKit, ToastTextIsCutOnACharacterBoundary) {
  gui_.Idle(1);
  for (const auto& [type, max] : {std::pair{TOAST_INFO, size_t{255}}, std::pair{TOAST_ERROR, size_t{1024}}}) {
    const std::string long_text(max + 45, 'x');
    ShowToast(type, "%s", long_text.c_str());
    EXPECT_EQ(QueuedToasts().back().text, std::string(max, 'x'));

    const std::string omega_at_cut = std::string(max - 1, 'a') + "\xce\xa9" + "tail";  // Ω across the cut
    ShowToast(type, "%s", omega_at_cut.c_str());
    EXPECT_EQ(QueuedToasts().back().text, std::string(max - 1, 'a'));
  }
}

// The program's frame at 640 x 480: the main window covering the display, then the toasts.
class SmallWindowToasts : public ::testing::Test {
 protected:
  void SetUp() override { ClearToasts(); }
  void TearDown() override { ClearToasts(); }

  // The main window with its menu bar, then the toasts below that bar.
  static void DrawFrame() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin(
        "Root", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_MenuBar);
    if (ImGui::BeginMenuBar()) {
      ImGui::TextUnformatted("File");
      ImGui::EndMenuBar();
    }
    menu_bar_bottom = ImGui::GetCurrentWindow()->MenuBarRect().Max.y;
    ImGui::End();
    RenderToasts(menu_bar_bottom);
  }
  static inline float menu_bar_bottom = 0.0f;
  // The rectangles of the toasts drawn in the last frame, oldest first.
  static std::vector<ImRect> Shown() {
    std::vector<ImRect> shown;
    for (const Toast& t : QueuedToasts()) {
      const ImGuiWindow* w = ImGuiHeadless::FindWindow(("##toast_" + std::to_string(t.id)).c_str());
      if (w != nullptr && w->Active) shown.push_back(w->Rect());
    }
    return shown;
  }
  static size_t Waiting() {
    return static_cast<size_t>(
        std::count_if(QueuedToasts().begin(), QueuedToasts().end(), [](const Toast& t) { return t.held; }));
  }
  // A failure as the core words a silent server's, made `bytes` long with more words.
  static std::string LongFailure(size_t bytes) {
    std::string text =
        "Could not delete order source Lab: Error with connecting to server: Operation timed out: nothing "
        "sent "
        "or received for 30000 ms, 0 bytes received";
    for (int i = 0; text.size() < bytes; i++) text += " word" + std::to_string(i);
    return text.substr(0, bytes);
  }
  // Whether the text was drawn whole and wrapped within the window's margins; its rectangle.
  std::optional<ImRect> DrawnInside(const std::string& text) {
    const ProbeText* drawn = ui_.FindText(text);
    if (drawn == nullptr || drawn->text != text) return std::nullopt;
    const ImRect r = drawn->rect();
    EXPECT_GE(r.Min.x, 10);
    EXPECT_LE(r.Max.x, 640 - 10);
    EXPECT_GE(r.Min.y, 0);
    EXPECT_LE(r.Max.y, 480 - 10);
    return r;
  }

  UiDriver ui_{UiDriver::TopLevel{}, [] { DrawFrame(); }, ImVec2(640, 480)};
};

// An error toast shows its whole text, wrapped inside a window of 640 x 480, and stays past 2.3 s until it is
// clicked away; a click leaves an info toast as it is.
TEST_F(SmallWindowToasts, AnErrorShowsItsWholeTextWrappedAndAClickTakesItAway) {
  ui_.Frame();
  ShowToast(TOAST_INFO, "Imported 3 new parts");
  const std::string failure = LongFailure(400);
  ShowToast(TOAST_ERROR, "%s", failure.c_str());
  ui_.gui().Advance(2.5f);
  ui_.Frames(2);
  const std::optional<ImRect> error = DrawnInside(failure);
  ASSERT_TRUE(error.has_value()) << "the whole failure";
  EXPECT_GT(error->GetHeight(), 3 * ImGui::GetTextLineHeight());  // wrapped
  EXPECT_FALSE(ui_.HasText("Imported 3 new parts"));              // 2.3 s are past
  ASSERT_EQ(QueuedToasts().size(), 1u);

  ShowToast(TOAST_INFO, "Imported 3 new parts");
  ui_.Frames(2);
  const ProbeText* info = ui_.FindText("Imported 3 new parts");
  ASSERT_NE(info, nullptr);
  ui_.ClickAt(info->rect().GetCenter());
  EXPECT_EQ(QueuedToasts().size(), 2u);  // an info toast is not clicked away
  ui_.gui().Advance(1.0f);               // the error moved down when the first info toast went
  ui_.ClickAt(error->GetCenter());
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].type, TOAST_INFO);
  EXPECT_FALSE(ui_.HasText(failure));
}

// Long errors stacked beyond the window's height: the newest are shown whole inside it; the oldest that find
// no room wait, their time standing still, and are shown once the newer ones are clicked away.
TEST_F(SmallWindowToasts, SeveralLongErrorsKeepTheNewestInView) {
  ui_.Frame();
  std::vector<std::string> failures;
  for (int i = 0; i < 4; i++) {
    failures.push_back(std::to_string(i) + " " + LongFailure(1000));
    ShowToast(TOAST_ERROR, "%s", failures.back().c_str());
  }
  ui_.Frames(3);
  EXPECT_TRUE(DrawnInside(failures[3]).has_value()) << "the newest";
  EXPECT_FALSE(ui_.HasText(failures[0]));  // no room
  ui_.gui().Advance(30.0f);
  ui_.Frames(2);
  for (int shown = 0; shown < 3 && !ui_.HasText(failures[0]); shown++) {
    const std::optional<ImRect> newest = DrawnInside(QueuedToasts().back().text);
    ASSERT_TRUE(newest.has_value());
    ui_.gui().Advance(1.0f);  // it stands still long enough to take a click
    ui_.ClickAt(newest->GetCenter());
  }
  EXPECT_TRUE(DrawnInside(failures[0]).has_value()) << "the oldest, once there is room";
  ui_.gui().Advance(40.0f);  // 70 s after it was queued: its 60 s are not over, as it waited 30 s
  ui_.Frames(2);
  EXPECT_TRUE(DrawnInside(failures[0]).has_value());
}

// Seven failures at once, in a window of the least size and of the usual one: the newest toasts are shown in
// the lower half of the window; the oldest that find no room there wait, none lost.
TEST_F(SmallWindowToasts, SevenFailuresAtOnceKeepToTheLowerHalfOfTheWindow) {
  for (const ImVec2 display : {ImVec2(640, 480), ImVec2(1280, 720)}) {
    SCOPED_TRACE(display.x);
    ClearToasts();
    UiDriver ui{UiDriver::TopLevel{}, [] { DrawFrame(); }, display};
    ui.Frame();
    for (int i = 0; i < 7; i++) ShowToast(TOAST_ERROR, "%d %s", i, LongFailure(200).c_str());
    ui.Frames(2);
    const std::vector<ImRect> shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.size() + Waiting(), 7u);
    for (size_t i = 0; i < Waiting(); i++) EXPECT_TRUE(QueuedToasts()[i].held) << "the oldest wait";
    for (const ImRect& r : shown) {
      EXPECT_GE(r.Min.y, display.y / 2);
      EXPECT_EQ(r.Max.x, display.x - 10);
      EXPECT_LE(r.Max.y, display.y - 10);
    }
    EXPECT_TRUE(ui.HasText("6 Could not delete")) << "the newest";
  }
}

// The newest toast, taller than half the window, is shown whole above it, below the menu bar; one taller than
// all the room below the menu bar is cut there, its text scrolled with the mouse wheel.
TEST_F(SmallWindowToasts, ATallToastGoesUpToTheMenuBarAndNeverOverIt) {
  ui_.Frame();
  auto lines = [](int n) {
    std::string text;
    for (int i = 0; i < n; i++) text += "line " + std::to_string(i) + "\n";
    return text;
  };
  // Lines for two thirds of the window's height, and 1 KiB of them (more than the window holds).
  const int two_thirds = static_cast<int>(480 * 2 / 3 / ImGui::GetTextLineHeight());
  const struct {
    std::string text;
    bool whole;
  } cases[] = {{lines(two_thirds), true}, {lines(200), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.whole);
    ClearToasts();
    ShowToast(TOAST_INFO, "older");
    ShowToast(TOAST_ERROR, "%s", c.text.c_str());
    ui_.Frames(2);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Waiting(), 1u);
    const ImGuiWindow* w =
        ImGuiHeadless::FindWindow(("##toast_" + std::to_string(QueuedToasts()[1].id)).c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Pos.y, menu_bar_bottom + 10);
    EXPECT_EQ(w->Pos.y + w->Size.y, 480 - 10);
    if (c.whole) {
      EXPECT_LT(w->Pos.y, 240) << "taller than half the window";
      EXPECT_EQ(w->ScrollMax.y, 0.0f);
      EXPECT_TRUE(DrawnInside(QueuedToasts()[1].text).has_value());
      continue;
    }
    EXPECT_EQ(w->Pos.y, menu_bar_bottom + 10);
    ASSERT_GT(w->ScrollMax.y, 0.0f);
    ImGuiHeadless::SetMouse(w->Rect().GetCenter());
    ui_.Frame();
    ImGui::GetIO().MouseWheel = -3.0f;
    ui_.Frame();
    EXPECT_GT(w->Scroll.y, 0.0f) << "the rest is read by scrolling";
    EXPECT_EQ(QueuedToasts().size(), 2u);
  }
}

// One click takes away one toast. The toast that comes into its place, moved down from above or shown after
// waiting, takes neither that click nor one that follows at once (a double click); it takes one once it has
// stood still for a moment. So too when the place is made by an older toast's end just as the pointer gets
// there: the click is not taken by the toast that slid under it.
TEST_F(SmallWindowToasts, AToastThatComesIntoTheClickedPlaceTakesNoClickAtOnce) {
  const struct {
    const char* what;
    int toasts;
    size_t bytes;
    size_t aimed;      // of those shown, oldest first
    bool oldest_ends;  // else the one aimed at is clicked away
  } cases[] = {{"the middle one of three clicked: the one above moves down", 3, 60, 1, false},
               {"the lowest of seven clicked: a waiting one comes", 7, 200, 0, false},
               {"the oldest of three ends: the one above the middle moves down", 3, 60, 1, true}};
  ui_.Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearToasts();
    for (int i = 0; i < c.toasts; i++) {
      ShowToast(TOAST_ERROR, "%d %s", i, LongFailure(c.bytes).c_str());
      if (i == 0 && c.oldest_ends) {
        ui_.Frame();
        ui_.gui().Advance(7.5f);
        ui_.Frame();
      }
    }
    ui_.Frames(2);
    const std::vector<ImRect> before = Shown();
    ASSERT_GT(before.size(), c.aimed + 1);
    const ImVec2 at = before[c.aimed].GetCenter();
    const size_t queued = QueuedToasts().size();
    ui_.gui().Advance(1.0f);
    if (c.oldest_ends)
      ui_.Frame();
    else
      ui_.ClickAt(at);
    ASSERT_EQ(QueuedToasts().size(), queued - 1);
    const std::vector<ImRect> after = Shown();
    ASSERT_TRUE(std::any_of(after.begin(), after.end(), [&](const ImRect& r) { return r.Contains(at); }))
        << "another toast came into the place";
    ui_.ClickAt(at);  // clicked at once
    EXPECT_EQ(QueuedToasts().size(), queued - 1);
    ui_.gui().Advance(static_cast<float>(QM_TOAST_STILL_MS / 1000.0));
    ui_.ClickAt(at);
    EXPECT_EQ(QueuedToasts().size(), queued - 2);
  }
}

// A toast asks for frames while it fades, and none while it is fully shown until its fade-out begins, so the
// frame loop waits for events while an error shows for seconds.
TEST_F(SmallWindowToasts, AToastThatStaysAsksForFramesOnlyWhileItFades) {
  ui_.Frame();
  FramePacer pacer;
  for (int i = 0; i < FramePacer::kSettleFrames; i++) pacer.wait_after_frame(0.0, false);
  ShowToast(TOAST_ERROR, "Could not delete order #5: 403 not allowed");
  auto wait_after = [&](float seconds) {
    ui_.gui().Advance(seconds);
    ui_.Frame();
    return pacer.wait_after_frame(100.0, false);
  };
  EXPECT_EQ(wait_after(0.05f), 0.0);                   // fading in
  EXPECT_EQ(wait_after(1.0f), FramePacer::kIdleWait);  // shown: no frame until its fade-out but the clock's
  EXPECT_NEAR(wait_after(6.45f), 0.35, 0.01);          // at 7.5 s: its fade-out begins at 7.85 s
  EXPECT_EQ(wait_after(0.4f), 0.0);                    // fading out
  wait_after(0.2f);
  EXPECT_TRUE(QueuedToasts().empty());
  EXPECT_EQ(pacer.wait_after_frame(100.0, false), FramePacer::kIdleWait);  // gone: no more frames asked
}

// ---- badges, tooltips, links --------------------------------------------------------------------------

TEST(StatusBadge, TextIsDarkOnlyOnColoursBrighterThanHalf) {
  const ImU32 dark = IM_COL32(26, 22, 20, 255), light = IM_COL32(253, 252, 251, 255);
  const struct {
    ImVec4 colour;
    ImU32 text;
  } cases[] = {
      {ImVec4(1, 1, 1, 1), dark},  {ImVec4(0.5f, 0.5f, 0.5f, 1), light},  // exactly one half
      {QM_STATUS_WARNING, dark},   {QM_STATUS_SUCCESS, dark},
      {QM_STATUS_DANGER, light},   {QM_STATUS_DRAFT, dark},
      {ImVec4(0, 0, 0, 1), light},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusBadgeTextColor(c.colour), c.text) << c.colour.x;
}

TEST_F(UiKit, StatusBadgeIsAsTallAsALineOfText) {
  ImVec2 before, after, text;
  gui_.WindowFrame([&] {
    before = ImGui::GetCursorScreenPos();
    text = ImGui::CalcTextSize("Draft");
    StatusBadge("Draft", QM_STATUS_DRAFT);
    after = ImGui::GetItemRectMax();
  });
  EXPECT_FLOAT_EQ(after.x - before.x, text.x + 12);
  EXPECT_FLOAT_EQ(after.y - before.y, text.y);      // a row holding a badge is as tall as one holding text
  EXPECT_EQ(CountColour(U32(QM_STATUS_DRAFT)), 4);  // the filled rectangle
}

// A text, badge or tree node cut by its column shows whole in a tooltip while hovered; one that fits shows
// none.
TEST_F(UiKit, TextCutByItsColumnShowsWholeInATooltip) {
  const char* const kText = "Not Recommended for New Designs";
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"text", [&] { vk::CellText(kText); }},
      {"badge", [&] { StatusBadge(kText, QM_STATUS_DANGER); }},
      {"tree node",
       [&] { vk::TreeNodeCut("n", ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen, kText); }},
      {"selectable", [&] { vk::SelectableCut((std::string(kText) + "##7").c_str(), false); }},
      {"indented tree node",
       [&] {
         ImGui::Indent(4);
         vk::TreeNodeCut("n",
                         ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen |
                             ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_Selected,
                         kText);
         ImGui::Unindent(4);
       }},
  };
  for (const Case& c : cases) {
    for (const float width : {80.0f, 600.0f}) {
      SCOPED_TRACE(std::string(c.what) + " in a column " + std::to_string(int(width)) + " wide");
      ImGuiHeadless gui;
      auto frame = [&] {
        gui.WindowFrame([&] {
          if (!ImGui::BeginTable("t", 2)) return;
          ImGui::TableSetupColumn("a", ImGuiTableColumnFlags_WidthFixed, width);
          ImGui::TableSetupColumn("b", ImGuiTableColumnFlags_WidthFixed, 100);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          c.draw();
          ImGui::EndTable();
        });
      };
      ImGuiHeadless::SetMouse(ImVec2(50, 16));  // on the start of the text
      for (int i = 0; i < 3; i++) frame();
      const ImGuiWindow* tip = ImGuiHeadless::FindWindow("##Tooltip_00");
      EXPECT_EQ(tip != nullptr && tip->Active, width < 100);
    }
  }
}

TEST_F(UiKit, ErrorTooltipShowsOnlyWhileHovered) {
  auto frame = [&] {
    gui_.WindowFrame([] {
      ImGui::Button("Save");
      ErrorTooltip("Part number is required");
    });
  };
  ImGuiHeadless::SetMouse(ImVec2(-100, -100));
  frame();
  frame();
  EXPECT_EQ(CountColour(U32(QM_STATUS_DANGER)), 0);
  ImGuiHeadless::SetMouse(ImVec2(20, 12));
  frame();
  frame();
  EXPECT_GT(CountColour(U32(QM_STATUS_DANGER)), 0);
}

bool RecordOpen(std::string_view url);
std::vector<std::string> g_opened;
bool RecordOpen(std::string_view url) {
  g_opened.emplace_back(url);
  return true;
}

class Links : public UiKit {
 protected:
  void SetUp() override {
    UiKit::SetUp();
    g_opened.clear();
    previous_ = SetLinkOpener(&RecordOpen);
  }
  void TearDown() override {
    SetLinkOpener(previous_);
    UiKit::TearDown();
  }
  // Draws `text` in a window `width` wide and returns the screen rectangle of its last item.
  ImRect Draw(const char* text, bool open_in_browser, float width = 1280) {
    ImRect last;
    gui_.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 200));
      ImGui::Begin("links", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      TextWithLinks(text, open_in_browser);
      last = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::End();
    });
    return last;
  }
  void Click(const char* text, bool open_in_browser) {
    const ImRect link = Draw(text, open_in_browser);
    ImGuiHeadless::SetMouse(link.GetCenter());
    Draw(text, open_in_browser);
    ImGuiHeadless::SetMouseDown(0, true);
    Draw(text, open_in_browser);
    ImGuiHeadless::SetMouseDown(0, false);
    Draw(text, open_in_browser);
  }
  LinkOpener previous_ = nullptr;
};

TEST_F(Links, PlainTextAndLinkShareOneLine) {
  ImGuiHeadless::SetMouse(ImVec2(-100, -100));
  Draw("see https://example.test/x now", true);
  const ImGuiWindow* w = ImGuiHeadless::FindWindow("links");
  float min_y = 1e9f, max_y = -1e9f;
  int link_vertices = 0, text_vertices = 0;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
    const bool link = v.col == U32(LINK_COLOR), text = v.col == ImGui::GetColorU32(ImGuiCol_Text);
    link_vertices += link;
    text_vertices += text;
    if (link || text) {
      min_y = std::min(min_y, v.pos.y);
      max_y = std::max(max_y, v.pos.y);
    }
  }
  // One quad per glyph of the built-in font; blanks draw nothing: 22 link glyphs, "see" and "now" plain.
  EXPECT_EQ(link_vertices, 22 * 4);
  EXPECT_EQ(text_vertices, 6 * 4);
  EXPECT_LE(max_y - min_y, ImGui::GetTextLineHeight() + 1);
}

TEST_F(Links, ClickOpensTheLinkOrCopiesIt) {
  Click("docs: https://example.test/a?b=1", true);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], "https://example.test/a?b=1");
  EXPECT_TRUE(QueuedToasts().empty());

  Click("docs: https://example.test/c", false);
  EXPECT_EQ(g_opened.size(), 1u);
  EXPECT_STREQ(ImGui::GetClipboardText(), "https://example.test/c");
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].text, "Copied to clipboard");
}

TEST_F(Links, ALinkWiderThanTheSpaceLeftIsShortenedAndTheTooltipShowsItWhole) {
  const char* text = "https://example.test/a/very/long/path/that/does/not/fit/at/all";
  const ImRect link = Draw(text, true, 200);
  const float avail = 200 - 2 * ImGui::GetStyle().WindowPadding.x;
  EXPECT_LE(link.GetWidth(), avail);
  EXPECT_GT(link.GetWidth(), avail - 2 * ImGui::CalcTextSize("W").x);
  ImGuiHeadless::SetMouse(link.GetCenter());
  Draw(text, true, 200);
  Draw(text, true, 200);
  const ImGuiWindow* tip = ImGuiHeadless::FindWindow("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active);
  EXPECT_GT(tip->Size.x, ImGui::CalcTextSize(text).x);
}

// ---- widgets of newer GUI versions --------------------------------------------------------------------

TEST_F(UiKit, SeparatorTextDrawsTheLabelBetweenTwoLines) {
  ImVec2 before, after;
  float label_x = 0;
  gui_.WindowFrame([&] {
    before = ImGui::GetCursorScreenPos();
    ui::SeparatorText("Server");
    after = ImGui::GetCursorScreenPos();
    label_x = ImGui::GetItemRectMin().x;
  });
  const float label_h = ImGui::CalcTextSize("Server").y;
  EXPECT_FLOAT_EQ(after.y - before.y,
                  label_h + 2 * ui::kSeparatorTextPadding.y + ImGui::GetStyle().ItemSpacing.y);
  EXPECT_FLOAT_EQ(label_x, before.x);
  // Two line segments of the separator colour, four vertices each or more with anti-aliasing.
  EXPECT_GE(CountColour(ImGui::GetColorU32(ImGuiCol_Separator)), 8);
}

// Its height follows its content up to the most it may take; beyond that the content scrolls inside it.
TEST_F(UiKit, AutoHeightChildFollowsItsContent) {
  int lines = 3;
  float most = FLT_MAX;
  auto frame = [&] {
    gui_.WindowFrame([&] {
      ui::BeginAutoHeightChild("section", 300, 0, most);
      for (int i = 0; i < lines; i++) ImGui::Text("line %d", i);
      ui::EndAutoHeightChild();
    });
  };
  auto expected = [&] {
    const ImGuiStyle& s = ImGui::GetStyle();
    return lines * ImGui::GetTextLineHeight() + (lines - 1) * s.ItemSpacing.y + 2 * s.WindowPadding.y;
  };
  auto child = []() -> const ImGuiWindow* {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string(w->Name).find("section") != std::string::npos) return w;
    return nullptr;
  };
  auto child_height = [&] { return child() != nullptr ? child()->Size.y : -1.0f; };
  frame();
  frame();
  EXPECT_FLOAT_EQ(child_height(), expected());
  lines = 7;
  frame();
  frame();
  EXPECT_FLOAT_EQ(child_height(), expected());
  most = 60;
  frame();
  frame();
  EXPECT_FLOAT_EQ(child_height(), most);
  EXPECT_TRUE(child()->ScrollbarY);
  most = FLT_MAX;
  frame();
  frame();
  EXPECT_FLOAT_EQ(child_height(), expected());
  EXPECT_FALSE(child()->ScrollbarY);
}

// A window that sizes itself shows at its size, centred, in its first frame on screen, also when what it
// holds stands in such a region (which the window, measuring itself while hidden, would cut away).
TEST_F(UiKit, ARegionInASelfSizingWindowIsMeasuredBeforeTheWindowShows) {
  auto frame = [&] {
    gui_.Frame([&] {
      ui::BeginFittedWindow("Form", nullptr,
                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
      ui::BeginAutoHeightChild("fields", 300, 0, 600);
      for (int i = 0; i < 12; i++) ImGui::Text("field %d", i);
      ui::EndAutoHeightChild();
      ImGui::Button("Save");
      ImGui::End();
    });
  };
  frame();  // measured while hidden
  frame();
  const ImGuiWindow* form = ImGuiHeadless::FindWindow("Form");
  ASSERT_NE(form, nullptr);
  ASSERT_FALSE(form->Hidden);
  const ImVec2 shown = form->Size;
  EXPECT_NEAR(form->Rect().GetCenter().y, ImGui::GetIO().DisplaySize.y / 2, 1.0f);
  frame();
  frame();
  EXPECT_EQ(form->Size.y, shown.y);
  EXPECT_NEAR(form->Rect().GetCenter().y, ImGui::GetIO().DisplaySize.y / 2, 1.0f);
}

TEST_F(UiKit, FitPreviewComboIsAsWideAsItsPreview) {
  float width = 0;
  gui_.WindowFrame([&] {
    if (ui::BeginComboFitPreview("##level", "Warning")) ImGui::EndCombo();
    width = ImGui::GetItemRectSize().x;
  });
  EXPECT_FLOAT_EQ(width, ImGui::CalcTextSize("Warning").x + 2 * ImGui::GetStyle().FramePadding.x +
                             ImGui::GetFrameHeight());
}

TEST_F(UiKit, KeyChordFiresOnceWhileHeldAndOnlyWithExactlyItsModifiers) {
  auto count_frames = [&](bool ctrl, bool shift, int frames) {
    ImGui::GetIO().KeyCtrl = ctrl;
    ImGui::GetIO().KeyShift = shift;
    ImGuiHeadless::SetKey('R', true);
    int fired = 0;
    for (int i = 0; i < frames; i++)
      gui_.Frame([&] { fired += ui::IsKeyChordPressed(ImGuiKeyModFlags_Ctrl, 'R'); });
    ImGuiHeadless::SetKey('R', false);
    gui_.Idle(1);
    return fired;
  };
  EXPECT_EQ(count_frames(true, false, 120), 1);  // two seconds held: key repeat does not count
  EXPECT_EQ(count_frames(false, false, 5), 0);
  EXPECT_EQ(count_frames(true, true, 5), 0);
  EXPECT_EQ(count_frames(true, false, 5), 1);
}

TEST_F(UiKit, LockedTableLayoutKeepsColumnsAtTheMinimumWidth) {
  float narrowest = 0;
  gui_.Frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(160, 200));
    ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    if (ImGui::BeginTable("t", 3, ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("a");
      ImGui::TableSetupColumn("b");
      ImGui::TableSetupColumn("c");
      imgui_LockTableLayoutWithMinColumnWidth(70);
      ImGuiTable* table = ImGui::GetCurrentTable();
      narrowest = 1e9f;
      for (int i = 0; i < 3; i++) narrowest = std::min(narrowest, table->Columns[i].WidthGiven);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted("x");
      ImGui::EndTable();
    }
    ImGui::End();
  });
  EXPECT_GE(narrowest, 70.0f);
}

// The selector column of a view's split table never takes more than half the table, also when the window
// narrows after the table took its width; it keeps its width where that is less.
TEST_F(UiKit, SplitSelectorColumnTakesAtMostHalf) {
  float selector = 0;
  auto frame = [&](float window_width, float wanted) {
    gui_.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(window_width, 400));
      ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      if (ImGui::BeginTable("split", 2, ImGuiTableFlags_Resizable)) {
        SetupSplitColumns(wanted, 100);
        selector = ImGui::GetCurrentTable()->Columns[0].WidthGiven;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::EndTable();
      }
      ImGui::End();
    });
  };
  struct Case {
    float window, wanted, most;
  };
  for (const Case& c :
       {Case{1200, 500, 500}, Case{600, 500, 300}, Case{1200, 500, 300}, Case{300, 500, 150}}) {
    frame(c.window, c.wanted);
    frame(c.window, c.wanted);
    EXPECT_LE(selector, c.most) << c.window;
    EXPECT_GE(selector, std::min(c.most, 100.0f) - 1) << c.window;
  }
}

// A window that sizes itself opens centred and is never larger than the display: grown to an edge, its
// content scrolls.
TEST_F(UiKit, SelfSizingWindowStaysWithinTheDisplay) {
  int lines = 3;
  auto frame = [&] {
    gui_.Frame([&] {
      ui::BeginFittedWindow("Growing", nullptr,
                            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
      for (int i = 0; i < lines; i++) ImGui::Text("line %d", i);
      ImGui::End();
    });
  };
  const ImRect display(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  frame();
  frame();
  const ImGuiWindow* w = ImGuiHeadless::FindWindow("Growing");
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Rect().GetCenter().y, display.GetCenter().y, 1.0f);
  for (int n : {30, 300}) {
    lines = n;
    for (int i = 0; i < 3; i++) frame();
    SCOPED_TRACE(n);
    EXPECT_TRUE(display.Contains(w->Rect()));
  }
  EXPECT_TRUE(w->ScrollbarY);  // 300 lines are taller than the display
}

TEST_F(UiKit, CenterTextShiftsTheCursorByTheFreeWidth) {
  float shift = 0, none = 0;
  gui_.WindowFrame([&] {
    const float x0 = ImGui::GetCursorPosX();
    const float free_w = ImGui::GetContentRegionAvail().x -
                         (ImGui::CalcTextSize("login").x + 2 * ImGui::GetStyle().FramePadding.x);
    imgui_set_center_text("login", 0.5f);
    shift = ImGui::GetCursorPosX() - x0 - free_w * 0.5f;
    ImGui::NewLine();
    const float x1 = ImGui::GetCursorPosX();
    imgui_set_center_text(std::string(400, 'w').c_str(), 0.5f);  // wider than the window: no move
    none = ImGui::GetCursorPosX() - x1;
  });
  EXPECT_FLOAT_EQ(shift, 0);
  EXPECT_FLOAT_EQ(none, 0);
}

// ---- fonts --------------------------------------------------------------------------------------------

TEST_F(UiKit, FontsHoldTheTextRangesAndTheIconsAtTheirCodePoints) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  ASSERT_TRUE(LoadFonts(atlas));
  ASSERT_EQ(atlas->Fonts.Size, 3);
  EXPECT_FLOAT_EQ(atlas->Fonts[0]->FontSize, 17);  // the first font is every window's font
  const ImWchar text[] = {u'A', u'µ', u'±', u'°', u'Ω', u'ω', u'–', u'—', u'…', u'≤', u'≥', u'\u2126', u'→'};
  for (ImFont* font : atlas->Fonts) {
    for (ImWchar c : text)
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c << " " << font->FontSize;
    for (const IconRemap& r : QM_ICON_REMAPS) {
      const ImFontGlyph* g = font->FindGlyphNoFallback(r.code_point);
      ASSERT_NE(g, nullptr) << std::hex << r.code_point;
      EXPECT_EQ(g, font->FindGlyphNoFallback(r.source));
      EXPECT_TRUE(g->Visible);
    }
  }
  float root = 0, small = 0, outside = 0;
  gui_.Frame([&] {
    outside = ImGui::GetFontSize();
    PushFontSize(FontSize::Root);
    root = ImGui::GetFontSize();
    ImGui::PopFont();
    PushFontSize(FontSize::Small);
    small = ImGui::GetFontSize();
    ImGui::PopFont();
  });
  EXPECT_FLOAT_EQ(outside, 17);
  EXPECT_FLOAT_EQ(root, 16);
  EXPECT_FLOAT_EQ(small, 13);
}

}  // namespace
