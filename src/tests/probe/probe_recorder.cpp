/*
 * Turns the item and text calls of Dear ImGui into a frame that can be searched, written out as
 * lines and read back. A wrapped call lands in its __wrap_ function, which notes it in the frame
 * that g_frame points at and passes it on to the __real_ one. Items carry no label, only hashes,
 * so the lookups hash the wanted label again with the recorded ID stack as seed and compare.
 * Serialise and Parse share one line format: a field added to one must be added to the other,
 * along with the field count that Parse checks.
 */
#include "probe_recorder.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

// Not owned: the caller keeps the frame alive until ProbeRecord is given another one or null.
// Nothing guards it, so recording and drawing belong on one thread.
ProbeFrame* g_frame = nullptr;

// Gives an empty name when there is no context or no current window, as text can be added to a
// draw list outside any window.
const char* CurrentWindowName() {
  ImGuiWindow* w = ImGui::GetCurrentContext() ? GImGui->CurrentWindow : nullptr;
  return w != nullptr ? w->Name : "";
}

// Notes one text before it is drawn. Empty text leaves no entry, so a text that is found had at
// least one character.
void RecordText(const ImDrawList* list, const ImFont* font, float size, ImU32 col, const ImVec2& pos,
                const char* begin, const char* end, float wrap_width) {
  if (g_frame == nullptr || begin == nullptr) return;
  if (end == nullptr) end = begin + std::strlen(begin);
  if (begin == end) return;
  // A null font and a size of 0 mean the draw list's current ones. They are filled in here because
  // the measuring below needs real values.
  if (font == nullptr) font = list->_Data->Font;
  if (size == 0.0f) size = list->_Data->FontSize;
  // This is the clip rectangle of the draw list, not the finer one a caller may pass to AddText,
  // which is not recorded.
  const ImVec4& clip = list->_CmdHeader.ClipRect;
  g_frame->texts.push_back(ProbeText{std::string(begin, end), pos, col, CurrentWindowName(),
                                     font->CalcTextSizeA(size, FLT_MAX, wrap_width, begin, end),
                                     ImRect(clip.x, clip.y, clip.z, clip.w)});
}

// Tabs and newlines separate fields and lines, so they must not appear raw in a value: a, tab, b
// is written as the four characters a, backslash, t, b. The backslash is doubled so that Unescape
// can tell a written one from an escape.
void Escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

// Keeps empty fields, so n separators give n + 1 fields and the result has at least one, which
// lets Parse read v[0] unchecked. The fields are views into the given text and live no longer than
// it does.
std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(sep, start);
    fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

// True only if the whole field is a number: "12x" and an empty field fail. An integer that does
// not fit its type fails too.
template <typename T>
bool Number(std::string_view s, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    // strtod needs a terminated string, which a view into a line is not.
    std::string copy(s);
    char* end = nullptr;
    out = static_cast<T>(std::strtod(copy.c_str(), &end));
    return !copy.empty() && *end == '\0';
  } else {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  }
}

// One decimal: 12.34 is written as 12.3, so a parsed frame matches the recorded one only to about
// a tenth of a pixel.
void AppendFloat(std::string& out, float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  out += buf;
}

}  // namespace

void ProbeRecord(ProbeFrame* frame) {
  g_frame = frame;
}

// ---- the wrapped functions (linked with --wrap) -----------------------------------------------------------

extern "C" {
// The linker matches these by mangled symbol, so each name must spell out the exact signature in
// ImGui; extern "C" keeps the compiler from mangling it again. The member functions take their
// object as the first parameter, self.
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
  // Items without an ID, such as plain text, could not be looked up by label and are left out.
  const bool record = g_frame != nullptr && id != 0;
  if (record) {
    ImGuiWindow* window = GImGui->CurrentWindow;
    item.id = id;
    // A copy, since the window's stack changes with the next PushID or PopID.
    item.id_stack.assign(window->IDStack.begin(), window->IDStack.end());
    item.rect = bb;
    item.window = window->Name;
  }
  const bool shown = __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, nav_bb, extra_flags);
  if (record) {
    // Read after the real call, because it is ItemAdd that fills LastItemData for this item.
    item.disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    // Recorded whatever the real call returned, so an item scrolled out of view is found as well.
    g_frame->items.push_back(std::move(item));
  }
  return shown;
}

void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* self, const ImFont* font,
                                                                         float size, const ImVec2& pos,
                                                                         ImU32 col, const char* begin,
                                                                         const char* end, float wrap_width,
                                                                         const ImVec4* clip) {
  RecordText(self, font, size, col, pos, begin, end, wrap_width);
  __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(self, font, size, pos, col, begin, end,
                                                                      wrap_width, clip);
}

void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* self, const ImVec2& pos, ImU32 col,
                                                     const char* begin, const char* end) {
  RecordText(self, nullptr, 0.0f, col, pos, begin, end, 0.0f);
  // The call inside imgui_draw goes to the unwrapped overload with the font, so the text counts once.
  __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(self, pos, col, begin, end);
}
}

// ---- items ------------------------------------------------------------------------------------------------

bool ProbeItem::Is(std::string_view label) const {
  if (id_stack.empty()) return false;
  if (id == ImHashStr(label.data(), label.size(), id_stack.back())) return true;
  // A menu pushes its own ID before it adds its item.
  return id_stack.size() >= 2 && id_stack.back() == id &&
         id == ImHashStr(label.data(), label.size(), id_stack[id_stack.size() - 2]);
}

// Only the innermost scope counts. With a stack ending in W, S, S must be the hash of the scope
// seeded with W, and the item's ID the hash of the label seeded with S.
bool ProbeItem::IsIn(std::string_view scope, std::string_view label) const {
  if (id_stack.size() < 2) return false;
  const ImGuiID outer = id_stack[id_stack.size() - 2];
  return id_stack.back() == ImHashStr(scope.data(), scope.size(), outer) &&
         id == ImHashStr(label.data(), label.size(), id_stack.back());
}

// Hashes the bytes of the number, as PushID(int) does, so scope 3 and scope "3" are different IDs.
bool ProbeItem::IsIn(int scope, std::string_view label) const {
  if (id_stack.size() < 2) return false;
  const ImGuiID outer = id_stack[id_stack.size() - 2];
  return id_stack.back() == ImHashData(&scope, sizeof scope, outer) &&
         id == ImHashStr(label.data(), label.size(), id_stack.back());
}

// ---- a frame ----------------------------------------------------------------------------------------------

const ProbeItem* ProbeFrame::Find(std::string_view label) const {
  // Searched from the end for the latest match. The pointer returned goes stale once items grows
  // or is cleared.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->Is(label)) return &*it;
  return nullptr;
}

const ProbeItem* ProbeFrame::FindIn(std::string_view scope, std::string_view label) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->IsIn(scope, label)) return &*it;
  return nullptr;
}

const ProbeItem* ProbeFrame::FindIn(int scope, std::string_view label) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->IsIn(scope, label)) return &*it;
  return nullptr;
}

// In drawing order, so the last entry is the one Find would return.
std::vector<const ProbeItem*> ProbeFrame::FindAll(std::string_view label) const {
  std::vector<const ProbeItem*> found;
  for (const ProbeItem& item : items)
    if (item.Is(label)) found.push_back(&item);
  return found;
}

// Looks inside one recorded text at a time: a phrase drawn in two calls is not found.
const ProbeText* ProbeFrame::FindText(std::string_view part) const {
  for (const ProbeText& t : texts)
    if (t.text.find(part) != std::string::npos) return &t;
  return nullptr;
}

int ProbeFrame::CountText(std::string_view exact) const {
  int n = 0;
  for (const ProbeText& t : texts) n += t.text == exact;
  return n;
}

// frame <n> <long gaps> <stalls> <longest frame since the mark, ms>
// item <id> <disabled> <x0> <y0> <x1> <y1> <window> <id stack, comma-separated>
// text <colour> <x> <y> <width> <height> <clip x0> <clip y0> <clip x1> <clip y1> <window> <text>
std::string ProbeFrame::Serialise() const {
  std::string out = "frame\t" + std::to_string(frame) + "\t" + std::to_string(long_gaps) + "\t" +
                    std::to_string(stalls) + "\t" + std::to_string(longest_frame_ms) + "\n";
  for (const ProbeItem& item : items) {
    out += "item\t" + std::to_string(item.id) + (item.disabled ? "\t1\t" : "\t0\t");
    for (float v : {item.rect.Min.x, item.rect.Min.y, item.rect.Max.x, item.rect.Max.y}) {
      AppendFloat(out, v);
      out += '\t';
    }
    Escape(out, item.window);
    out += '\t';
    // Outermost ID first, as in "12,34", where 34 is the innermost; an empty stack leaves the
    // field empty.
    for (size_t i = 0; i < item.id_stack.size(); i++) {
      if (i > 0) out += ',';
      out += std::to_string(item.id_stack[i]);
    }
    out += '\n';
  }
  for (const ProbeText& t : texts) {
    out += "text\t" + std::to_string(t.colour) + '\t';
    for (float v :
         {t.pos.x, t.pos.y, t.size.x, t.size.y, t.clip.Min.x, t.clip.Min.y, t.clip.Max.x, t.clip.Max.y}) {
      AppendFloat(out, v);
      out += '\t';
    }
    Escape(out, t.window);
    out += '\t';
    Escape(out, t.text);
    out += '\n';
  }
  return out;
}

// Strict: an unknown line, a wrong field count or a bad number rejects the whole input, never
// giving a partial frame.
std::optional<ProbeFrame> ProbeFrame::Parse(std::string_view data) {
  ProbeFrame f;
  bool header = false;
  for (std::string_view line : Split(data, '\n')) {
    // The newline that ends the last line leaves an empty piece after it.
    if (line.empty()) continue;
    const std::vector<std::string_view> v = Split(line, '\t');
    if (v[0] == "frame" && v.size() == 5) {
      if (!Number(v[1], f.frame) || !Number(v[2], f.long_gaps) || !Number(v[3], f.stalls) ||
          !Number(v[4], f.longest_frame_ms))
        return std::nullopt;
      header = true;
    } else if (v[0] == "item" && v.size() == 9) {
      ProbeItem item;
      if (!Number(v[1], item.id) || !Number(v[3], item.rect.Min.x) || !Number(v[4], item.rect.Min.y) ||
          !Number(v[5], item.rect.Max.x) || !Number(v[6], item.rect.Max.y))
        return std::nullopt;
      item.disabled = v[2] == "1";
      item.window = Unescape(v[7]);
      // Splitting an empty field would give one empty ID, which Number refuses.
      if (!v[8].empty()) {
        for (std::string_view id : Split(v[8], ',')) {
          ImGuiID n = 0;
          if (!Number(id, n)) return std::nullopt;
          item.id_stack.push_back(n);
        }
      }
      f.items.push_back(std::move(item));
    } else if (v[0] == "text" && v.size() == 12) {
      ProbeText t;
      // In the order Serialise writes them: entry 0 comes from v[2] and entry 7 from v[9], just
      // before the window in v[10].
      float* fields[] = {&t.pos.x,      &t.pos.y,      &t.size.x,     &t.size.y,
                         &t.clip.Min.x, &t.clip.Min.y, &t.clip.Max.x, &t.clip.Max.y};
      if (!Number(v[1], t.colour)) return std::nullopt;
      for (size_t i = 0; i < std::size(fields); i++)
        if (!Number(v[2 + i], *fields[i])) return std::nullopt;
      t.window = Unescape(v[10]);
      t.text = Unescape(v[11]);
      f.texts.push_back(std::move(t));
    } else {
      return std::nullopt;
    }
  }
  // Without its frame line the input is refused, even if its items and texts were read.
  if (!header) return std::nullopt;
  return f;
}
