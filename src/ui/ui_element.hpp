#pragma once
// Shared widgets of the views: status colours, badges, error tooltips and text with clickable links.
#include <imgui.h>

#include <string_view>

// Status colours (RGBA).
inline const ImVec4 QM_STATUS_SUCCESS(0.20f, 0.72f, 0.35f, 1.0f);
inline const ImVec4 QM_STATUS_DANGER(0.90f, 0.25f, 0.20f, 1.0f);
inline const ImVec4 QM_STATUS_INFO(0.30f, 0.55f, 0.82f, 1.0f);
inline const ImVec4 QM_STATUS_WARNING(0.80f, 0.58f, 0.08f, 1.0f);
inline const ImVec4 QM_STATUS_COMPLETE(0.35f, 0.80f, 0.40f, 1.0f);
inline const ImVec4 QM_STATUS_DRAFT(0.55f, 0.51f, 0.47f, 1.0f);
inline const ImVec4 LINK_COLOR(0.30f, 0.55f, 0.82f, 1.0f);

// Icon glyphs of the merged icon font, as UTF-8 text.
#define ICON_CONTAINERS "\xee\xa6\xb0"    // U+E9B0
#define ICON_CONNECTED "\xee\xb1\xbc"     // U+EC7C
#define ICON_DISCONNECTED "\xee\xb2\x80"  // U+EC80
#define ICON_SUCCESS "\xee\xb4\xb1"       // U+ED31
#define ICON_WARNING "\xee\xb6\xa4"       // U+EDA4
#define ICON_INFO "\xee\xb7\xb4"          // U+EDF4

// A filled, rounded badge with `text` at the cursor, as tall as a line of text (it reaches a little into the
// spacing around it); the text is dark on light colours, light on dark ones. Cut by its column, it shows
// whole in a tooltip.
void StatusBadge(const char* text, const ImVec4& color);
// The badge's text colour for a badge of `color`.
ImU32 StatusBadgeTextColor(const ImVec4& color);

// A tooltip with `message` in the danger colour while the last item is hovered.
void ErrorTooltip(const char* message);

// For the item drawn last, whose text `text` starts at `left` (screen x): shows the text whole in a tooltip
// while the item is hovered and the clip rectangle it was drawn in (its table column's, or its window's)
// cuts the text. `text` ends at `text_end`, or when that is null at its first NUL or "##".
void TooltipWhenCut(const char* text, float left, const char* text_end = nullptr);

// The label of a required input: in the danger colour, with `message` as its error tooltip, while `missing`.
void RequiredLabel(const char* label, bool missing, const char* message);

// `text` with each http:// or https:// link drawn in the link colour, cut with "..." when it does not fit.
// A click opens the link in the browser (`open_in_browser`) or copies it to the clipboard with a toast.
void TextWithLinks(const char* text, bool open_in_browser);

// What a link click with `open_in_browser` calls (the system's browser by default); returns the previous
// one. For tests.
using LinkOpener = bool (*)(std::string_view url);
LinkOpener SetLinkOpener(LinkOpener opener);
