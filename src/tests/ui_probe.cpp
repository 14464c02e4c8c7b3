/*
 * Drives a view through headless ImGui frames and keeps what the last one drew. Each input step
 * sets the mouse or key state and then runs Frame, since ImGui reacts to input only while a frame
 * is built. Clicks and typing by label or text look up their target in the last recorded frame, so
 * at least one frame must have run before them.
 */
#include "ui_probe.hpp"

#include <cstring>
#include <utility>

#include "app/background.hpp"
#include "write_answers.hpp"

namespace {

// Above the character codes, so neither key shares a slot with 'A' (65) in ImGui's key array.
constexpr int kKeyBackspace = 300;
constexpr int kKeyEnter = 301;

}  // namespace

// ---- the driver
// ---------------------------------------------------------------------------------------------

UiDriver::UiDriver(std::function<void()> body, ImVec2 display) : gui_(display), body_(std::move(body)) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
  io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
  MouseAway();
}

UiDriver::UiDriver(TopLevel, std::function<void()> body, ImVec2 display)
    : UiDriver(std::move(body), display) {
  // Setting this after the delegated constructor is soon enough, as that one draws no frame.
  host_ = false;
}

UiDriver::~UiDriver() {
  ProbeRecord(nullptr);
}

void UiDriver::Frame() {
  TakeWriteAnswersAsFrameBegins();
  // Pointers got from Find or FindText before this point must not be used after it.
  frame_.Clear();
  ProbeRecord(&frame_);
  if (host_)
    gui_.WindowFrame([&] { body_(); });
  else
    gui_.Frame([&] { body_(); });
  ProbeRecord(nullptr);
  if (after_frame_) after_frame_(frame_);
}

void UiDriver::Settle() {
  Frame();
  background().drain();
  Frames(2);
}

void UiDriver::MouseAway() {
  ImGuiHeadless::SetMouse(ImVec2(-1000, -1000));
}

bool UiDriver::ClickAt(ImVec2 pos, int button) {
  ImGuiHeadless::SetMouse(pos);
  Frame();  // hovered
  ImGuiHeadless::SetMouseDown(button, true);
  Frame();
  ImGuiHeadless::SetMouseDown(button, false);
  Frame();  // released: the click acts
  Frame();  // what it changed is laid out
  return true;
}

bool UiDriver::ClickItem(const ProbeItem& item, int button) {
  const ImVec2 centre = item.rect.GetCenter();
  return ClickAt(centre, button);
}

bool UiDriver::Click(std::string_view label, int button) {
  const ProbeItem* item = Find(label);
  if (item == nullptr) return false;
  // The found item lives in frame_, which the click's first frame clears, so a copy is passed on.
  return ClickItem(ProbeItem(*item), button);
}

bool UiDriver::ClickText(std::string_view part, int button) {
  const ProbeText* text = FindText(part);
  if (text == nullptr) return false;
  // Just inside the first glyph, at half height: text at (100, 50) with font size 14 is clicked at
  // (102, 57).
  const ImVec2 at(text->pos.x + 2.0f, text->pos.y + ImGui::GetFontSize() * 0.5f);
  return ClickAt(at, button);
}

void UiDriver::Enter() {
  Key(kKeyEnter);
}

void UiDriver::Key(int key, bool ctrl) {
  ImGuiHeadless::SetCtrl(ctrl);
  ImGuiHeadless::SetKey(key, true);
  Frame();
  ImGuiHeadless::SetKey(key, false);
  // Ctrl goes up along with the key, so the second frame sees both released and later input is
  // unmodified.
  ImGuiHeadless::SetCtrl(false);
  Frame();
}

bool UiDriver::TypeItem(const ProbeItem& item, std::string_view text) {
  // A click at the field's left edge focuses it; select all, then the typed text replaces the selection
  // (or, for nothing typed, a backspace empties it).
  ClickAt(ImVec2(item.rect.Min.x + 3.0f, item.rect.GetCenter().y));
  Key('A', true);
  if (text.empty()) {
    Key(kKeyBackspace);
  } else {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    Frame();
  }
  MouseAway();
  Frame();  // what depends on the text (messages above fields) settles, and with it the layout
  return true;
}

bool UiDriver::Type(std::string_view label, std::string_view text) {
  const ProbeItem* item = Find(label);
  if (item == nullptr) return false;
  return TypeItem(ProbeItem(*item), text);
}
