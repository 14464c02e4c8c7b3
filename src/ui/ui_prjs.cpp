// The searchable project combo that the order, BOM and project windows embed.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <cfloat>
#include <string>

#include "ui/view_kit.hpp"
#include "ui/views.hpp"

namespace {

struct PrjSearchState {
  std::string search;
  std::string last_search =
      std::string(1, '\x01');  // differs from every typed text: the first open lists all
  vk::StringList result;
  size_t chosen = 0;
  std::string preview;
};

PrjSearchState& prj_search() {
  static PrjSearchState state;
  return state;
}

}  // namespace

void prj_search_dropdown(DataCache** cache, Prj*** chosen) {
  PrjSearchState& s = prj_search();
  if (ImGui::BeginCombo("##prj_select", s.preview.c_str())) {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##prj_select_search", &s.search);
    if (s.search != s.last_search) {
      s.result.fill([&](char*** out) { return cache_search_project_name(cache, s.search.c_str(), out); });
      s.last_search = s.search;
      // A shorter result than the last one: the choice moves back to its first name.
      if (s.chosen >= s.result.size()) s.chosen = 0;
    }
    ImGui::Separator();
    for (size_t i = 0; i < s.result.size(); i++) {
      const char* name = s.result[i];
      if (name == nullptr) continue;
      const bool selected = i == s.chosen;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name, selected)) {
        s.chosen = i;
        Prj** prj = cache_get_prj(cache, cache_get_prj_ipn_from_name(cache, name));
        if (chosen != nullptr) {
          if (*chosen != nullptr) free_prj(*chosen);
          *chosen = prj;
        } else {
          free_prj(prj);
        }
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  const char* at = s.chosen < s.result.size() ? s.result[s.chosen] : nullptr;
  s.preview = at != nullptr ? at : "No Results";
}

void prj_search_dropdown_reset() {
  prj_search() = PrjSearchState{};
}
