// Placeholders for the views and windows not written yet: an empty panel of the view's size, or an empty
// window that closes with its close button. A view's own file replaces its placeholder here.
#include <imgui.h>

#include "ui/views.hpp"

namespace {

// The result of BeginChild is ignored because ImGui wants EndChild after it in either case, even
// when the panel is clipped. The "##" ids show no label, and each view passes its own so the
// panels stay distinct.
void placeholder_panel(const char* id, ImVec2 size) {
  ImGui::BeginChild(id, size, true);
  ImGui::EndChild();
}

void placeholder_window(const char* title, bool* open) {
  // A null or cleared flag draws nothing, so a caller may call this every frame without checking
  // first.
  if (open == nullptr || !*open) return;
  // The size applies only when the window first appears. NoSavedSettings keeps it out of the ini
  // file, so each run starts again at 400 by 200.
  ImGui::SetNextWindowSize(ImVec2(400, 200), ImGuiCond_FirstUseEver);
  // Given the flag, Begin adds a title bar close button that clears it, just as the button below
  // does.
  if (ImGui::Begin(title, open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    if (ImGui::Button("Close")) *open = false;
  }
  // End pairs with Begin even when Begin returned false, so it stays outside the if.
  ImGui::End();
}

}  // namespace

void show_dashboard_view(DataCache**, QMSettings*, ImVec2 size) {
  placeholder_panel("##dashboard_view", size);
}
void show_prj_view(DataCache**, int, ImVec2 size) {
  placeholder_panel("##prj_view", size);
}
void show_part_view(DataCache**, int, ImVec2 size, QMSettings*) {
  placeholder_panel("##part_view", size);
}
void show_inv_view(DataCache**, int, ImVec2 size) {
  placeholder_panel("##inv_view", size);
}
void show_orders_view(DataCache**, int, ImVec2 size) {
  placeholder_panel("##orders_view", size);
}
void show_dist_view(DataCache**, int, ImVec2 size) {
  placeholder_panel("##dist_view", size);
}
void show_users_view(DataCache**, QMSettings*, ImVec2 size) {
  placeholder_panel("##users_view", size);
}

void new_part_window(bool* p_open, DataCache**) {
  placeholder_window("New Part", p_open);
}
void prj_wizard_new(bool* open, DataCache**) {
  placeholder_window("Project Wizard", open);
}
void import_part_window(bool* open, DataCache**) {
  placeholder_window("Import Parts", open);
}
int64_t import_bom_window(bool* open, DataCache**, Prj**) {
  placeholder_window("Import BOM", open);
  // Zero is the header's answer for a frame without an import.
  return 0;
}
void new_bom_window(bool* open, DataCache**) {
  placeholder_window("New BOM Window", open);
}

void edit_part_window(bool* p_open, DataCache**) {
  placeholder_window("Edit Part", p_open);
}
void partinfo_window(DataCache**, QMSettings*) {}

// ImGui identifies a window by its title, so this shares position and size with prj_wizard_new.
void prj_wizard_new_version(bool* open, DataCache**, Prj**) {
  placeholder_window("Project Wizard", open);
}

void prj_search_dropdown(DataCache**, Prj***) {}
int64_t new_bom_window_with_prj(bool* open, DataCache**, Prj**) {
  placeholder_window("New BOM Window", open);
  return 0;
}
void new_prj_window(bool* open, DataCache**) {
  placeholder_window("New Project Window", open);
}
void new_prjversion_window(bool* open, DataCache**, Prj**) {
  placeholder_window("New Project Version", open);
}
