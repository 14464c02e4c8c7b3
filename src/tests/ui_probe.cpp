#include "ui_probe.hpp"

#include <cstring>

namespace {

std::vector<ProbeItem>* g_items = nullptr;
std::vector<ProbeText>* g_texts = nullptr;

constexpr int kKeyBackspace = 300;
constexpr int kKeyEnter = 301;

const char* CurrentWindowName() {
  ImGuiWindow* w = ImGui::GetCurrentContext() ? GImGui->CurrentWindow : nullptr;
  return w != nullptr ? w->Name : "";
}

void RecordText(ImU32 col, const ImVec2& pos, const char* begin, const char* end) {
  if (g_texts == nullptr || begin == nullptr) return;
  if (end == nullptr) end = begin + std::strlen(begin);
  if (begin == end) return;
  g_texts->push_back(ProbeText{std::string(begin, end), pos, col, CurrentWindowName()});
}

}  // namespace

// ---- the wrapped functions (linked with --wrap) -----------------------------------------------------------

extern "C" {
bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                              ImGuiItemFlags extra_flags);
void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                         float size, const ImVec2& pos,
                                                                         ImU32 col, const char* begin,
                                                                         const char* end, float wrap_width,
                                                                         const ImVec4* clip);
void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col,
                                                     const char* begin, const char* end);

bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* nav_bb,
                                              ImGuiItemFlags extra_flags) {
  ProbeItem item;
  const bool record = g_items != nullptr && id != 0;
  if (record) {
    ImGuiWindow* window = GImGui->CurrentWindow;
    item.id = id;
    item.id_stack.assign(window->IDStack.begin(), window->IDStack.end());
    item.rect = bb;
    item.window = window->Name;
  }
  const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, extra_flags);
  if (record) {
    item.disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    g_items->push_back(std::move(item));
  }
  return shown;
}

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                         float size, const ImVec2& pos,
                                                                         ImU32 col, const char* begin,
                                                                         const char* end, float wrap_width,
                                                                         const ImVec4* clip) {
  RecordText(col, pos, begin, end);
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, pos, col, begin, end,
                                                                      wrap_width, clip);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col,
                                                     const char* begin, const char* end) {
  RecordText(col, pos, begin, end);
  // The call inside imgui_draw goes to the unwrapped overload with the font, so the text counts once.
  __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(self, pos, col, begin, end);
}
}

// ---- items
// --------------------------------------------------------------------------------------------------

bool ProbeItem::Is(std::string_view label) const {
  if (id_stack.empty()) return false;
  return id == ImHashStr(label.data(), label.size(), id_stack.back());
}

bool ProbeItem::IsIn(std::string_view scope, std::string_view label) const {
  if (id_stack.size() < 2) return false;
  const ImGuiID outer = id_stack[id_stack.size() - 2];
  return id_stack.back() == ImHashStr(scope.data(), scope.size(), outer) &&
         id == ImHashStr(label.data(), label.size(), id_stack.back());
}

bool ProbeItem::IsIn(int scope, std::string_view label) const {
  if (id_stack.size() < 2) return false;
  const ImGuiID outer = id_stack[id_stack.size() - 2];
  return id_stack.back() == ImHashData(&scope, sizeof scope, outer) &&
         id == ImHashStr(label.data(), label.size(), id_stack.back());
}

// ---- the driver
// ---------------------------------------------------------------------------------------------

UiDriver::UiDriver(std::function<void()> body, ImVec2 display) : gui_(display), body_(std::move(body)) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
  io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
  MouseAway();
}

UiDriver::~UiDriver() {
  g_items = nullptr;
  g_texts = nullptr;
}

void UiDriver::Frame() {
  items_.clear();
  texts_.clear();
  g_items = &items_;
  g_texts = &texts_;
  gui_.WindowFrame([&] { body_(); });
  g_items = nullptr;
  g_texts = nullptr;
}

const ProbeItem* UiDriver::Find(std::string_view label) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->Is(label)) return &*it;
  return nullptr;
}

const ProbeItem* UiDriver::FindIn(std::string_view scope, std::string_view label) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->IsIn(scope, label)) return &*it;
  return nullptr;
}

const ProbeItem* UiDriver::FindIn(int scope, std::string_view label) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if (it->IsIn(scope, label)) return &*it;
  return nullptr;
}

std::vector<const ProbeItem*> UiDriver::FindAll(std::string_view label) const {
  std::vector<const ProbeItem*> found;
  for (const ProbeItem& item : items_)
    if (item.Is(label)) found.push_back(&item);
  return found;
}

const ProbeText* UiDriver::FindText(std::string_view part) const {
  for (const ProbeText& t : texts_)
    if (t.text.find(part) != std::string::npos) return &t;
  return nullptr;
}

int UiDriver::CountText(std::string_view exact) const {
  int n = 0;
  for (const ProbeText& t : texts_) n += t.text == exact;
  return n;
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
  return ClickItem(ProbeItem(*item), button);
}

bool UiDriver::ClickText(std::string_view part, int button) {
  const ProbeText* text = FindText(part);
  if (text == nullptr) return false;
  const ImVec2 at(text->pos.x + 2.0f, text->pos.y + ImGui::GetFontSize() * 0.5f);
  return ClickAt(at, button);
}

void UiDriver::Key(int key, bool ctrl) {
  ImGuiHeadless::SetCtrl(ctrl);
  ImGuiHeadless::SetKey(key, true);
  Frame();
  ImGuiHeadless::SetKey(key, false);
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
