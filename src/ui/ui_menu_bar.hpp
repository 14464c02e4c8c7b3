#pragma once
// The main window's menu bar and the tool windows its File menu opens; also the hard refresh (File menu or
// Ctrl+R), which downloads everything again while the views keep the data they show.
#include <cstdint>

#include "qm/qm_api.h"

class QMSettings;

// The documentation site that Help > Documentation opens.
inline constexpr const char* QM_DOCUMENTATION_URL = "https://quillmere.example/docs";

// Draws the menu bar and the open tool windows; changes `current_view` from the Edit and View menus. False
// only in the frame in which Quit was chosen.
bool show_menu_bar(uint32_t* current_view, DataCache*** cache, const QMSettings* settings);

// Every window closed and no refresh pending (tests).
void reset_menu_bar();
