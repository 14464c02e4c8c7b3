#include "ui_utils.hpp"

#include <imgui_internal.h>

#include <cstdarg>
#include <cstring>

#include "app/frame_pacer.hpp"

void imgui_LockTableLayoutWithMinColumnWidth(float width) {
  ImGuiTable* table = ImGui::GetCurrentTable();
  if (table == nullptr || table->IsLayoutLocked) return;
  // The minimum column width follows the frame padding; this version reads it when the table begins, so it
  // is set on the table as well.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(width, ImGui::GetStyle().FramePadding.y));
  table->MinColumnWidth = ImMax(1.0f, width);
  ImGui::TableUpdateLayout(table);
  ImGui::PopStyleVar();
  table->IsLayoutLocked = true;
}

void imgui_set_center_text(const char* text, float fraction) {
  const float free_width = ImGui::GetContentRegionAvail().x -
                           (ImGui::CalcTextSize(text).x + 2.0f * ImGui::GetStyle().FramePadding.x);
  const float shift = free_width * fraction;
  if (shift > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
}

void SetupSplitColumns(float width, float min_width) {
  ImGuiTable* table = ImGui::GetCurrentTable();
  const float room = table->WorkRect.GetWidth();
  min_width = ImMin(min_width, 0.4f * room);  // both columns get it: together they must fit
  const float most = ImMax(room / 2.0f, min_width);
  ImGui::TableSetupColumn("##Search", ImGuiTableColumnFlags_WidthFixed, ImMin(width, most));
  ImGui::TableSetupColumn("##Info", ImGuiTableColumnFlags_WidthStretch);
  // The table keeps the width it started with (or was dragged to): a narrower window still leaves the
  // information column half of it.
  ImGuiTableColumn& selector = table->Columns[0];
  if (selector.WidthRequest > most) selector.WidthRequest = most;
  imgui_LockTableLayoutWithMinColumnWidth(min_width);
}

namespace ui {

void SameLineIfFits(float width) {
  const float right = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width;
  if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

float ButtonWidth(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

namespace {

void FitNextWindow(const char* name, float min_width) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 start = viewport->WorkPos, area = viewport->WorkSize;
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImVec2 room = area;
  // A window shown in the last frame keeps its place, so that what the user clicks stays under the mouse: it
  // grows to the right and downwards as far as the area goes, and then scrolls. It moves only to show at
  // least half the area (or all of itself) after the area shrank or it was dragged to an edge.
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window != nullptr && window->WasActive && !window->Hidden) {
    const ImVec2 keep = ImMin(window->Size, ImVec2(area.x * 0.5f, area.y * 0.5f));
    const ImVec2 pos(ImClamp(window->Pos.x, start.x, start.x + area.x - keep.x),
                     ImClamp(window->Pos.y, start.y, start.y + area.y - keep.y));
    if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
    room = ImVec2(start.x + area.x - pos.x, start.y + area.y - pos.y);
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(ImMin(min_width, room.x), 0.0f), room);
}

}  // namespace

bool BeginFittedWindow(const char* name, bool* p_open, ImGuiWindowFlags flags, float min_width) {
  FitNextWindow(name, min_width);
  return ImGui::Begin(name, p_open, flags | ImGuiWindowFlags_HorizontalScrollbar);
}

void PlaceFixedModal(const char* name) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr || !window->WasActive || window->Hidden) {
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return;
  }
  const ImVec2 start = viewport->WorkPos, area = viewport->WorkSize;
  const ImVec2 end(start.x + area.x, start.y + area.y);
  // The size of the area it was last placed in, kept with the window: a window made smaller or larger puts
  // it in the middle again (as far up and left as it must to show whole, as far as it fits).
  ImGuiStorage& kept = window->StateStorage;
  const ImGuiID kept_w = ImHashStr("##placed_in_w"), kept_h = ImHashStr("##placed_in_h");
  const bool resized = kept.GetFloat(kept_w, -1.0f) != area.x || kept.GetFloat(kept_h, -1.0f) != area.y;
  kept.SetFloat(kept_w, area.x);
  kept.SetFloat(kept_h, area.y);
  ImVec2 pos = window->Pos;
  if (resized)
    pos = ImVec2(viewport->GetCenter().x - window->Size.x * 0.5f,
                 viewport->GetCenter().y - window->Size.y * 0.5f);
  pos = ImVec2(ImMax(start.x, ImMin(pos.x, end.x - window->Size.x)),
               ImMax(start.y, ImMin(pos.y, end.y - window->Size.y)));
  if (pos.x != window->Pos.x || pos.y != window->Pos.y) ImGui::SetNextWindowPos(pos);
}

bool OpensUnseen(const char* name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr || !window->Active || !window->Appearing) return false;
  request_frame_within(0);  // the frame that shows it, at once
  return true;
}

void ClosePopup(const char* name) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = ImGui::GetID(name);
  for (int level = 0; level < g.OpenPopupStack.Size; level++) {
    if (g.OpenPopupStack[level].PopupId == id) {
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
  }
}

bool BeginFittedModal(const char* name, ImGuiWindowFlags flags, float min_width) {
  FitNextWindow(name, min_width);
  return ImGui::BeginPopupModal(name, nullptr, flags | ImGuiWindowFlags_HorizontalScrollbar);
}

void SeparatorText(const char* label) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* label_end = ImGui::FindRenderedTextEnd(label);
  const ImVec2 label_size = ImGui::CalcTextSize(label, label_end, false);
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 padding = kSeparatorTextPadding;
  const ImVec2 min_size(label_size.x + padding.x * 2.0f,
                        ImMax(label_size.y + padding.y * 2.0f, kSeparatorTextBorderSize));
  const ImRect bb(pos, ImVec2(window->WorkRect.Max.x, pos.y + min_size.y));
  const float text_baseline_y = ImFloor((bb.GetHeight() - label_size.y) * 0.5f + 0.99999f);
  ImGui::ItemSize(min_size, text_baseline_y);
  if (!ImGui::ItemAdd(bb, window->GetID(label))) return;

  const float line_y = ImFloor((bb.Min.y + bb.Max.y) * 0.5f + 0.99999f);
  const ImVec2 label_pos(pos.x + padding.x, pos.y + text_baseline_y);
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Separator);
  ImDrawList* dl = window->DrawList;
  if (label_size.x > 0.0f) {
    const float left_end = label_pos.x - style.ItemSpacing.x;
    const float right_start = label_pos.x + label_size.x + style.ItemSpacing.x;
    if (left_end > bb.Min.x)
      dl->AddLine(ImVec2(bb.Min.x, line_y), ImVec2(left_end, line_y), col, kSeparatorTextBorderSize);
    if (bb.Max.x > right_start)
      dl->AddLine(ImVec2(right_start, line_y), ImVec2(bb.Max.x, line_y), col, kSeparatorTextBorderSize);
    ImGui::RenderTextEllipsis(dl, label_pos, ImVec2(bb.Max.x, bb.Max.y), bb.Max.x, bb.Max.x, label, label_end,
                              &label_size);
  } else {
    dl->AddLine(ImVec2(bb.Min.x, line_y), ImVec2(bb.Max.x, line_y), col, kSeparatorTextBorderSize);
  }
}

namespace {
// The auto-height children being drawn, innermost last: the storage key of each one's height, and for one
// laid out as a group (below) its width and top.
struct AutoHeightChild {
  ImGuiID key;
  bool group;
  float width;
  float top;
};
ImVector<AutoHeightChild> g_auto_children;
}  // namespace

bool BeginAutoHeightChild(const char* str_id, float width, ImGuiWindowFlags flags, float max_height) {
  ImGuiWindow* parent = ImGui::GetCurrentWindow();
  const ImGuiID key = ImHashStr("##auto_height", 0, parent->GetID(str_id));
  float height = parent->StateStorage.GetFloat(key, 0.0f);
  if (height <= 0.0f && parent->Hidden && !parent->SkipItems) {
    // A window that measures itself before it shows would clip the child out, unmeasured, and show at the
    // wrong size: until it is measured the content is laid out in the child's place as a group, so that the
    // window shows at its size in its first frame.
    g_auto_children.push_back({key, true, width, ImGui::GetCursorScreenPos().y});
    ImGui::BeginGroup();
    ImGui::PushID(str_id);
    return true;
  }
  g_auto_children.push_back({key, false, width, 0.0f});
  // Before any measurement: as high as it may be, or a line.
  if (height <= 0.0f) height = max_height < FLT_MAX ? max_height : ImGui::GetFrameHeightWithSpacing();
  if (height < max_height)
    flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  else
    height = max_height;
  return ImGui::BeginChild(str_id, ImVec2(width, height), true, flags);
}

void EndAutoHeightChild() {
  IM_ASSERT(!g_auto_children.empty());
  const AutoHeightChild c = g_auto_children.back();
  g_auto_children.pop_back();
  const ImGuiStyle& style = ImGui::GetStyle();
  if (c.group) {
    ImGui::PopID();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float height = window->DC.CursorMaxPos.y - c.top + 2.0f * style.WindowPadding.y;
    // The group takes the child's room: its width, and its padding below the content.
    ImGui::Dummy(ImVec2(c.width, ImMax(0.0f, 2.0f * style.WindowPadding.y - style.ItemSpacing.y)));
    ImGui::EndGroup();
    window->StateStorage.SetFloat(c.key, height);
    return;
  }
  ImGuiWindow* child = ImGui::GetCurrentWindow();
  const bool measured = !child->SkipItems;  // a hidden child laid nothing out: keep the last height
  const float height = child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y + child->WindowPadding.y * 2.0f;
  ImGui::EndChild();
  if (measured) ImGui::GetCurrentWindow()->StateStorage.SetFloat(c.key, height);
}

bool BeginComboFitPreview(const char* label, const char* preview, ImGuiComboFlags flags) {
  const float width =
      ImGui::CalcTextSize(preview).x + ImGui::GetStyle().FramePadding.x * 2.0f + ImGui::GetFrameHeight();
  ImGui::SetNextItemWidth(width);
  return ImGui::BeginCombo(label, preview, flags);
}

bool IsKeyChordPressed(ImGuiKeyModFlags mods, int key, ImGuiKeyModFlags optional) {
  return (ImGui::GetIO().KeyMods & ~optional) == mods && ImGui::IsKeyPressed(key, false);
}

void ItemTooltip(const char* format, ...) {
  if (!ImGui::IsItemHovered()) return;
  va_list args;
  va_start(args, format);
  ImGui::SetTooltipV(format, args);
  va_end(args);
}

void WipeText(char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) explicit_bzero(buffer, size);
}

template <class T>
static void WipeVector(ImVector<T>& v) {
  if (v.Data != nullptr) explicit_bzero(v.Data, static_cast<size_t>(v.Capacity) * sizeof(T));
}

void ForgetInputText() {
  ImGuiContext& g = *GImGui;
  ImGuiInputTextState& state = g.InputTextState;
  if (state.ID != 0 && g.ActiveId == state.ID) ImGui::ClearActiveID();
  WipeVector(state.TextW);
  WipeVector(state.TextA);
  WipeVector(state.InitialTextA);
  explicit_bzero(&state.Stb, sizeof state.Stb);
  state.ID = 0;
  state.CurLenW = state.CurLenA = 0;
  state.TextAIsValid = false;
}

}  // namespace ui
