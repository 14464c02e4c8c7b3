#pragma once
// The program's fonts: Hack for text with the icon glyphs merged in, at the three sizes the views draw with.
#include <imgui.h>

enum class FontSize {
  Small,    // 13 px: sensor slots
  Root,     // 16 px: everything inside the main window
  Default,  // 17 px: the atlas's first font, used by the toasts
};

float FontPixels(FontSize size);

// Adds the three fonts to `atlas` (which should be empty), builds it and places the icon glyphs on the code
// points the views write them with. False when a font cannot be loaded.
bool LoadFonts(ImFontAtlas* atlas);

// Pushes the font of `size` (pop with ImGui::PopFont()). Before LoadFonts it pushes the current font.
void PushFontSize(FontSize size);

// The icon code points the views use, and the glyph of the icon font each one shows.
struct IconRemap {
  ImWchar code_point;
  ImWchar source;
};
extern const IconRemap QM_ICON_REMAPS[6];
