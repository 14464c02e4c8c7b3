/*
 * Draws badges, labels and link text as Dear ImGui items, then queries the last item for hover and
 * clicks, so those checks must run before another item is submitted. TextWithLinks walks its text
 * with find_link, sending plain stretches through TooltipWhenCut and links through DrawLink. The
 * one state kept here between calls is the link opener, which SetLinkOpener swaps and DrawLink
 * calls on a click.
 */
#include "ui_element.hpp"

#include <imgui_internal.h>

#include <string>

#include "platform/open_url.hpp"
#include "ui_toast.hpp"
#include "utils.hpp"

namespace {

LinkOpener g_link_opener = &platform::open_url;

float TextWidth(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// The longest prefix of `link` that fits `avail` together with "...", found by binary search over the
// prefix length and kept whole in UTF-8.
size_t FittingPrefix(std::string_view link, float avail) {
  const float ellipsis = TextWidth("...");
  size_t low = 0, high = link.size();
  while (low < high) {
    // Rounds up so that the range shrinks on each pass: with low 4 and high 5 the candidate is 5,
    // while rounding down would give 4 and loop forever once that fits.
    const size_t candidate = (low + high + 1) / 2;
    if (TextWidth(link.substr(0, candidate)) + ellipsis <= avail)
      low = candidate;
    else
      high = candidate - 1;
  }
  // When not even one byte fits beside the dots, low is still 0 and the caller shows just "...".
  return utf8_floor(link, low);
}

void DrawLink(std::string_view link, bool open_in_browser) {
  const float avail = ImGui::GetContentRegionAvail().x;
  std::string shown(link);
  if (avail > 0.0f && avail < TextWidth(link))
    shown = std::string(link.substr(0, FittingPrefix(link, avail))) + "...";

  ImGui::PushStyleColor(ImGuiCol_Text, LINK_COLOR);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
  // The view need not end in a NUL, but the tooltip and clipboard calls need a C string. This copy
  // also holds the whole link even when the drawn text was shortened.
  const std::string url(link);
  if (ImGui::IsItemHovered()) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), ImVec2(max.x, max.y),
                                        ImGui::ColorConvertFloat4ToU32(LINK_COLOR), 1.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Passing the link through "%s" keeps an escape such as %20 from being read as a format.
    ImGui::SetTooltip("%s", url.c_str());
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    if (open_in_browser) {
      g_link_opener(url);
    } else {
      ImGui::SetClipboardText(url.c_str());
      ShowToast(TOAST_INFO, "Copied to clipboard");
    }
  }
}

}  // namespace

// For example, LINK_COLOR gives 89.7 + 322.85 + 93.48 = 506.03 and gets dark text, while
// QM_STATUS_DANGER gives 438.65 and gets light text.
ImU32 StatusBadgeTextColor(const ImVec4& c) {
  // Luminance above one half, weighted in thousandths so that a grey of exactly 0.5 compares exactly.
  return 299.0f * c.x + 587.0f * c.y + 114.0f * c.z > 500.0f ? IM_COL32(26, 22, 20, 255)
                                                             : IM_COL32(253, 252, 251, 255);
}

void StatusBadge(const char* text, const ImVec4& color) {
  const ImVec2 text_size = ImGui::CalcTextSize(text);
  const ImVec2 size(text_size.x + 12.0f, text_size.y);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // 2 px above and below the line, within the spacing of the rows and lines around it.
  dl->AddRectFilled(ImVec2(pos.x, pos.y - 2.0f), ImVec2(pos.x + size.x, pos.y + size.y + 2.0f),
                    ImGui::ColorConvertFloat4ToU32(color), ImGui::GetStyle().FrameRounding);
  dl->AddText(ImVec2(pos.x + 6.0f, pos.y), StatusBadgeTextColor(color), text);
  // Draw list calls create no item, so this reserves the layout space and gives TooltipWhenCut
  // something to test for hovering. The size includes 6 px of padding on either side but not the 2
  // px overhang, so the row grows no taller.
  ImGui::Dummy(size);
  TooltipWhenCut(text, pos.x + 6.0f);
}

void TooltipWhenCut(const char* text, float left, const char* text_end) {
  if (!ImGui::IsItemHovered()) return;  // measured only under the mouse
  const char* end = text_end != nullptr ? text_end : ImGui::FindRenderedTextEnd(text);
  const float right = left + ImGui::CalcTextSize(text, end).x;
  // The half pixel of tolerance keeps rounding from raising a tooltip for text that just fits.
  if (right <= ImGui::GetCurrentWindow()->ClipRect.Max.x + 0.5f) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text, end);
  ImGui::EndTooltip();
}

void RequiredLabel(const char* label, bool missing, const char* message) {
  if (missing) {
    ImGui::TextColored(QM_STATUS_DANGER, "%s", label);
    ErrorTooltip(message);
  } else {
    ImGui::TextUnformatted(label);
  }
}

void ErrorTooltip(const char* message) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
  ImGui::TextUnformatted(message);
  ImGui::PopStyleColor();
  ImGui::EndTooltip();
}

void TextWithLinks(const char* text, bool open_in_browser) {
  if (text == nullptr || *text == '\0') return;
  const std::string_view s(text);
  size_t pos = 0;
  // Plain text cut by its column shows whole in a tooltip; a link shows itself whole anyway.
  auto plain = [&](size_t begin, size_t end) {
    // Read before drawing, because submitting the text moves the cursor.
    const float left = ImGui::GetCursorScreenPos().x;
    ImGui::TextUnformatted(s.data() + begin, s.data() + end);
    TooltipWhenCut(s.data() + begin, left, s.data() + end);
  };
  while (pos < s.size()) {
    const LinkSpan link = find_link(s, pos);
    if (!link.found()) {
      plain(pos, s.size());
      return;
    }
    if (link.begin > pos) {
      plain(pos, link.begin);
      // Zero spacing joins the pieces into one unbroken line.
      ImGui::SameLine(0.0f, 0.0f);
    }
    DrawLink(s.substr(link.begin, link.end - link.begin), open_in_browser);
    pos = link.end;
    if (pos < s.size()) ImGui::SameLine(0.0f, 0.0f);
  }
}

// Returning the previous opener lets a caller restore it afterwards.
LinkOpener SetLinkOpener(LinkOpener opener) {
  LinkOpener previous = g_link_opener;
  g_link_opener = opener;
  return previous;
}
