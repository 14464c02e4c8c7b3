#include "ui_fonts.hpp"

#include "platform/log.hpp"

// The font files embedded at build time.
extern const unsigned char qm_font_hack_regular[];
extern const unsigned int qm_font_hack_regular_size;
extern const unsigned char qm_font_icons[];
extern const unsigned int qm_font_icons_size;

// The icon font keeps its glyphs at its own code points; each is shown at the code point the views use.
const IconRemap QM_ICON_REMAPS[6] = {
    {0xE9B0, 0xF187},  // containers: archive box
    {0xEC7C, 0xF0C1},  // server connected: link
    {0xEC80, 0xF127},  // server disconnected: broken link
    {0xED31, 0xF058},  // success: check in a circle
    {0xEDA4, 0xF071},  // warning and error: exclamation in a triangle
    {0xEDF4, 0xF05A},  // info: i in a circle
};

namespace {

// Latin with Latin-1 (µ ± °), Latin Extended-A, Greek (Ω), general punctuation (– — …), letterlike symbols,
// arrows and mathematical operators (≤ ≥ ≈).
const ImWchar kTextRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x0370, 0x03FF, 0x2000, 0x206F,
    0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0,
};

const ImWchar kIconRanges[] = {
    0xF058, 0xF058, 0xF05A, 0xF05A, 0xF071, 0xF071, 0xF0C1, 0xF0C1, 0xF127, 0xF127, 0xF187, 0xF187, 0,
};

constexpr float kPixels[] = {13.0f, 16.0f, 17.0f};
ImFont* g_fonts[3] = {};

int IndexOf(FontSize size) {
  switch (size) {
    case FontSize::Small:
      return 0;
    case FontSize::Root:
      return 1;
    default:
      return 2;
  }
}

ImFont* AddFont(ImFontAtlas* atlas, float pixels) {
  ImFontConfig cfg;
  cfg.OversampleH = 2;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  cfg.FontDataOwnedByAtlas = false;  // static data
  ImFont* font =
      atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(qm_font_hack_regular),
                                  static_cast<int>(qm_font_hack_regular_size), pixels, &cfg, kTextRanges);
  if (font == nullptr) return nullptr;
  cfg.MergeMode = true;
  if (atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(qm_font_icons),
                                  static_cast<int>(qm_font_icons_size), pixels, &cfg, kIconRanges) == nullptr)
    return nullptr;
  return font;
}

}  // namespace

float FontPixels(FontSize size) {
  return kPixels[IndexOf(size)];
}

bool LoadFonts(ImFontAtlas* atlas) {
  qm_log(QM_LOG_DEBUG, "Getting font file");
  // The default size goes first: the atlas's first font is the one every window starts with.
  ImFont* fonts[3] = {};
  for (int i : {2, 0, 1}) {
    fonts[i] = AddFont(atlas, kPixels[i]);
    if (fonts[i] == nullptr) return false;
  }
  if (!atlas->Build()) return false;
  for (ImFont* font : fonts)
    for (const IconRemap& r : QM_ICON_REMAPS) font->AddRemapChar(r.code_point, r.source);
  for (int i = 0; i < 3; i++) g_fonts[i] = fonts[i];
  return true;
}

void PushFontSize(FontSize size) {
  // Only a font that the current atlas holds is pushed (a test may have replaced the context since).
  ImFont* font = g_fonts[IndexOf(size)];
  const ImVector<ImFont*>& current = ImGui::GetIO().Fonts->Fonts;
  ImGui::PushFont(font != nullptr && current.contains(font) ? font : ImGui::GetFont());
}
