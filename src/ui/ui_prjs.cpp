// The searchable project combo that the order, BOM and project windows embed.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <string>

#include "ui/view_kit.hpp"
#include "ui/views.hpp"

// Returns true in the frame an entry is activated, even when the lookup leaves nothing chosen, so
// a caller that needs a project must still test `chosen_`.
bool prj_search_dropdown(DataCache** cache, PrjChooser& chooser) {
  PrjChooser& s = chooser;
  bool picked = false;
  if (ImGui::BeginCombo("##prj_select", s.chosen_ ? s.chosen_name_.c_str() : "Select project...")) {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##prj_select_search", &s.search_);
    // Searching on a changed text, not on each frame, keeps the results, and the `name` pointers
    // taken from them, in place while the popup stays open.
    if (s.search_ != s.last_search_) {
      s.result_.fill([&](char*** out) { return cache_search_project_name(cache, s.search_.c_str(), out); });
      s.last_search_ = s.search_;
    }
    ImGui::Separator();
    if (s.result_.empty()) vk::PopupNote(vk::NothingFound("project", "projects", s.search_));
    for (size_t i = 0; i < s.result_.size(); i++) {
      const char* name = s.result_[i];
      if (name == nullptr) continue;
      const bool selected = s.chosen_ && s.chosen_name_ == name;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name, selected)) {
        // The name is resolved to an ipn, then to the project. When that yields nothing, the name
        // is emptied too, so the two fields agree.
        s.chosen_.reset(cache_get_prj(cache, cache_get_prj_ipn_from_name(cache, name)));
        s.chosen_name_ = s.chosen_ ? name : "";
        picked = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}
