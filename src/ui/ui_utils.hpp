#pragma once
// Layout helpers, and the few widgets of newer GUI versions written once for the one this program uses
// (Dear ImGui 1.86). Views use these instead of passing flags this version does not know.
#include <imgui.h>

// Table flags of the list views: resizable, reorderable, context menu in the body, outer horizontal and all
// vertical borders, columns stretched in proportion. (Highlighting the hovered column needs a newer GUI.)
inline constexpr ImGuiTableFlags QM_VIEW_TABLE_FLAGS =
    ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_ContextMenuInBody |
    ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
    ImGuiTableFlags_SizingStretchProp;

// For the current table, right after its columns are set up: lays the table out now with `width` as the
// smallest column width and locks that layout for this frame.
void imgui_LockTableLayoutWithMinColumnWidth(float width);

// Moves the cursor right so that `text` (as a framed item) sits at `fraction` of the free width; 0.5 centres.
void imgui_set_center_text(const char* text, float fraction);

// Right after BeginTable of a view's split table (whose ID no other view uses): the selector column
// "##Search" `width` wide but never more than half the table, the information column "##Info" stretching; no
// column narrower than `min_width`, or than 40% of the table when that is less (the layout is locked as
// imgui_LockTableLayoutWithMinColumnWidth does).
void SetupSplitColumns(float width, float min_width);

namespace ui {

// Thickness, padding and alignment of SeparatorText's line and label.
inline constexpr float kSeparatorTextBorderSize = 2.0f;
inline const ImVec2 kSeparatorTextPadding(20.0f, 3.0f);

// ImGui::SameLine() when the next item, `width` wide, still fits on the line; otherwise it starts the next
// line. A row of buttons wraps so in a narrow window.
void SameLineIfFits(float width);
// The width of a button labelled `label` (what precedes its "##").
float ButtonWidth(const char* label);

// A horizontal line with `label` set into it near its left end.
void SeparatorText(const char* label);

// A bordered child window `width` wide (0: the rest of the line) whose height follows its content (measured
// each frame, applied the next) up to `max_height`; a taller content scrolls inside it. Always pair with
// EndAutoHeightChild(), whatever Begin returned.
bool BeginAutoHeightChild(const char* str_id, float width, ImGuiWindowFlags flags = 0,
                          float max_height = FLT_MAX);
void EndAutoHeightChild();

// ImGui::Begin and ImGui::BeginPopupModal for a window that sizes itself (a tool window, a modal), kept
// within the main viewport: centred when it appears, then staying where it is while it grows to the right
// and downwards up to the work area's edges, its content scrolling inside (sideways too) beyond them.
// `min_width` keeps wrapped text from making it narrow. End them as their ImGui counterparts.
bool BeginFittedWindow(const char* name, bool* p_open, ImGuiWindowFlags flags, float min_width = 0.0f);
bool BeginFittedModal(const char* name, ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize,
                      float min_width = 0.0f);

// Placing the next modal that cannot be moved: centred when it appears, then staying where it is while it
// grows; when the work area changes size, centred in it again, whole as far as it fits.
void PlaceFixedModal(const char* name);
// Closes the popup `name`, opened from the current window, when it is open, without beginning it (with
// any popup opened from it).
void ClosePopup(const char* name);
// Whether the popup `name` was begun in this frame as it opened: it takes its size in that frame and is not
// drawn (Dear ImGui's way), so what it tells must show elsewhere for that frame. Asks for the next frame at
// once.
bool OpensUnseen(const char* name);

// A combo exactly as wide as its preview text and arrow.
bool BeginComboFitPreview(const char* label, const char* preview, ImGuiComboFlags flags = 0);

// True in the frame in which `key` goes down while exactly the modifiers `mods` are held, give or take those
// of `optional` (key repeat does not count). Letters are named by their upper-case character ('R'), as the
// window system's key codes do.
bool IsKeyChordPressed(ImGuiKeyModFlags mods, int key, ImGuiKeyModFlags optional = 0);

// A tooltip for the last item while it is hovered.
void ItemTooltip(const char* format, ...) IM_FMTARGS(1);

// Overwrites `size` bytes of `buffer` with zeros, in a way the compiler does not drop.
void WipeText(char* buffer, size_t size);
// Forgets what the GUI keeps of the text field edited last: its own copy of the text, the text as it was
// when editing began, and its undo history. Call after a password typed into a field has been used.
void ForgetInputText();

}  // namespace ui
