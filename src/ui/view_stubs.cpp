// Placeholders for the views and windows not written yet: an empty panel of the view's size, or an empty
// window that closes with its close button. A view's own file replaces its placeholder here.
#include <imgui.h>

#include "ui/views.hpp"

namespace {

void placeholder_panel(const char* id, ImVec2 size) {
  ImGui::BeginChild(id, size, true);
  ImGui::EndChild();
}

void placeholder_window(const char* title, bool* open) {
  if (open == nullptr || !*open) return;
  ImGui::SetNextWindowSize(ImVec2(400, 200), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(title, open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    if (ImGui::Button("Close")) *open = false;
  }
  ImGui::End();
}

}  // namespace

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
void show_settings_view(DataCache***, QMSettings*, ImVec2 size) {
  placeholder_panel("##settings_view", size);
}

void new_part_window(bool* p_open, DataCache**) {
  placeholder_window("New Part", p_open);
}
void import_part_window(bool* open, DataCache**) {
  placeholder_window("Import Parts", open);
}
int64_t import_bom_window(bool* open, DataCache**, Prj**) {
  placeholder_window("Import BOM", open);
  return 0;
}

void edit_part_window(bool* p_open, DataCache**) {
  placeholder_window("Edit Part", p_open);
}
void partinfo_window(DataCache**, QMSettings*) {}

void prj_search_dropdown(DataCache**, Prj***) {}
