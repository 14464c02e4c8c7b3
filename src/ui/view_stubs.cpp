// Placeholders for the views not written yet: an empty panel of the view's size. A view's own file
// replaces its placeholder here.
#include <imgui.h>

#include "ui/views.hpp"

namespace {

void placeholder_panel(const char* id, ImVec2 size) {
  ImGui::BeginChild(id, size, true);
  ImGui::EndChild();
}

}  // namespace

void show_settings_view(DataCache***, QMSettings*, ImVec2 size) {
  placeholder_panel("##settings_view", size);
}
