#include "ui/ui_menu_bar.hpp"

#include <imgui.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "platform/file_dialog.hpp"
#include "platform/log.hpp"
#include "platform/open_url.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

struct MenuState {
  bool show_new_part_window = false;
  bool show_prj_wizard = false;
  bool show_import_part_window = false;
  bool show_import_bom_window = false;
  bool show_new_bom_window = false;  // no menu item opens it
  bool show_debug_windows = false;
  bool do_hard_refresh = false;
  vk::Writes<> import_type;  // a part type definition's import, sent off the frame
};

MenuState& menu_state() {
  static MenuState state;
  return state;
}

const platform::FileFilter kJsonFilter{"JSON", "json"};

// Asks the dialog facility for a path; none when there is no facility or the user did not choose one.
std::string choose_path(bool save) {
  platform::FileDialogs* dialogs = platform::file_dialogs();
  if (dialogs == nullptr) return {};
  const platform::DialogResult result =
      save ? dialogs->save_file(kJsonFilter) : dialogs->open_file(kJsonFilter);
  if (result.status == platform::DialogStatus::Failed)
    qm_log(QM_LOG_ERROR, "File dialog error: %s", quote_outside(result.error).c_str());
  return result.status == platform::DialogStatus::Chosen ? result.path : std::string();
}

void export_part_type(DataCache** cache) {
  const vk::String type(cache_get_selected_part_type(cache));
  if (type.view().empty()) {
    qm_log(QM_LOG_WARNING, "No part type selected for export");
    return;
  }
  const std::string path = choose_path(true);
  if (path.empty()) return;
  qm_log(QM_LOG_INFO, "Exporting part type '%s' to '%s'", quote_outside(type.view()).c_str(),
         quote_outside(path).c_str());
  if (export_part_type_def(cache, type.c_str(), path.c_str()))
    qm_log(QM_LOG_INFO, "Exported part type definition successfully");
  else
    qm_log(QM_LOG_ERROR, "Failed to export part type definition");
}

void import_part_type(DataCache** cache, vk::Writes<>& import) {
  const std::string path = choose_path(false);
  if (path.empty()) return;
  qm_log(QM_LOG_INFO, "Importing part type definition from '%s'", quote_outside(path).c_str());
  import.send([cache, path] { return vk::after_edit(import_part_type_def(cache, path.c_str())); },
              [path](bool imported, const vk::Answer& a) {
                if (!imported) {
                  a.refused_in_toast("Failed to import part type definition " + quote_outside(path));
                  return;
                }
                qm_log(QM_LOG_INFO, "Imported part type definition successfully");
                ShowToast(TOAST_SUCCESS, "Imported the part type definition of '%s'",
                          quote_outside(path).c_str());
              });
}

// Why the documentation was not opened, handed over by whichever thread learnt it (the one that waits for
// xdg-open, mostly); the next frame tells it. Never freed: that thread may outlive the program's statics.
struct OpenFailures {
  std::mutex mu;
  std::vector<std::string> reasons;
};

OpenFailures& open_failures() {
  static auto* failures = new OpenFailures;
  return *failures;
}

void open_documentation() {
  platform::open_url(QM_DOCUMENTATION_URL, [](const std::string& reason) {
    OpenFailures& failures = open_failures();
    {
      std::lock_guard lock(failures.mu);
      failures.reasons.push_back(reason);
    }
    wake_ui();
  });
}

void tell_open_failures() {
  OpenFailures& failures = open_failures();
  std::vector<std::string> reasons;
  {
    std::lock_guard lock(failures.mu);
    reasons = std::exchange(failures.reasons, {});
  }
  for (const std::string& reason : reasons) {
    qm_log(QM_LOG_ERROR, "Could not open the documentation at %s: %s", QM_DOCUMENTATION_URL, reason.c_str());
    // In short lines: a toast is as wide as its longest, and the window may be narrow.
    ShowToast(TOAST_ERROR, "The documentation could not be opened\n(%s):\n%s.", QM_DOCUMENTATION_URL,
              reason.c_str());
  }
}

void open_window(bool& flag, const char* log_line) {
  qm_log(QM_LOG_DEBUG, "%s", log_line);
  flag = true;
}

}  // namespace

bool show_menu_bar(uint32_t* current_view, DataCache*** holder, const QMSettings* settings) {
  MenuState& m = menu_state();
  DataCache** cache = holder != nullptr ? *holder : nullptr;

  // Ctrl+R, with or without Shift.
  if (ui::IsKeyChordPressed(ImGuiKeyModFlags_Ctrl, 'R', ImGuiKeyModFlags_Shift)) m.do_hard_refresh = true;
  if (m.do_hard_refresh) {
    // The snapshot of the data in the cache, under the server it came from, which the download asks again.
    const int failed = hard_refresh(
        cache, app_flags(),
        settings != nullptr ? snapshot_path(cache, settings->get_user_username()) : std::string());
    // In short lines: a toast is as wide as its longest, and the window may be narrow.
    if (failed > 0)
      ShowToast(TOAST_ERROR,
                "Hard refresh: the saved copy of the data could not\n"
                "be deleted (%s).\n"
                "Everything is downloaded again now, but the next\n"
                "start will read that old copy.",
                std::strerror(failed));
    m.do_hard_refresh = false;
  }
  tell_open_failures();

  if (m.show_new_part_window) new_part_window(&m.show_new_part_window, cache);
  if (m.show_prj_wizard) prj_wizard_new(&m.show_prj_wizard, cache);
  if (m.show_import_part_window) import_part_window(&m.show_import_part_window, cache);
  if (m.show_import_bom_window) import_bom_window(&m.show_import_bom_window, cache, nullptr);
  if (m.show_new_bom_window) new_bom_window(&m.show_new_bom_window, cache);
  if (m.show_debug_windows) ImGui::ShowMetricsWindow(&m.show_debug_windows);

  if (!ImGui::BeginMenuBar()) return true;
  bool keep_running = true;
  if (ImGui::BeginMenu("File")) {
    if (ImGui::MenuItem("New Part")) open_window(m.show_new_part_window, "New Part menu clicked");
    if (ImGui::MenuItem("New Project")) open_window(m.show_prj_wizard, "New Project menu clicked");
    if (ImGui::MenuItem("Import Parts")) open_window(m.show_import_part_window, "Import Parts menu clicked");
    if (ImGui::MenuItem("Import BOM")) open_window(m.show_import_bom_window, "Import Bom menu clicked");
    ImGui::Separator();
    if (ImGui::MenuItem("Export Part Type Def")) export_part_type(cache);
    // While one is imported its item says so, and takes no other.
    const vk::Pending importing = m.import_type.pending();
    const char* shortcut = importing ? vk::PendingLabel(importing, "Importing...") : nullptr;
    if (ImGui::MenuItem("Import Part Type Def", shortcut, false, !importing))
      import_part_type(cache, m.import_type);
    ImGui::Separator();
    if (ImGui::MenuItem("Hard Refresh", "Ctrl+R")) m.do_hard_refresh = !m.do_hard_refresh;
    if (ImGui::MenuItem("Quit")) keep_running = false;
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    if (ImGui::MenuItem("Application Settings")) *current_view = VIEW_SETTINGS;
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    static constexpr std::pair<const char*, uint32_t> kViews[] = {
        {"Dashboard View", VIEW_DASHBOARD}, {"Project View", VIEW_PROJECT},
        {"Part View", VIEW_PART},           {"Inventory View", VIEW_INVENTORY},
        {"User View", VIEW_USER},           {"Distributor View", VIEW_DISTRIBUTOR},
        {"Orders View", VIEW_ORDERS}};
    for (const auto& [label, view] : kViews)
      if (ImGui::MenuItem(label)) *current_view = view;
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Help")) {
    ImGui::MenuItem("About");
    if (ImGui::MenuItem("Documentation")) open_documentation();
    if (ImGui::MenuItem("Debug Logs")) m.show_debug_windows = !m.show_debug_windows;
    ImGui::MenuItem("Contact Support");
    ImGui::EndMenu();
  }
  ImGui::EndMenuBar();
  return keep_running;
}

void reset_menu_bar() {
  writes().drain();  // an import under way answers no one
  menu_state() = MenuState{};
  std::lock_guard lock(open_failures().mu);
  open_failures().reasons.clear();
}
