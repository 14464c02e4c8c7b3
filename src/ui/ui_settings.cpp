/*
 * Draws the settings panel as three sections, one below the other, whose edits live in one shared
 * state between frames and are copied to QMSettings when that section's Save is pressed. The log
 * and user interface sections fill their fields from the settings while `filled` is false and
 * clear it after saving, so the next frame reads the settings again. The server section instead
 * follows the settings on each frame and leaves the writing to a background job. Combos work with
 * positions in the choice tables, so stored values are translated to an index for display and back
 * again on Save.
 */
#include "ui/ui_settings.hpp"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/background.hpp"
#include "app/core_session.hpp"
#include "settings/settings.hpp"
#include "ui/ui_utils.hpp"
#include "ui/views.hpp"

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoCollapse;

// Gives the position of the first entry with this value: 300 among the sync intervals gives 4.
// `otherwise` is returned unchecked and may lie outside the table, as the -1 that stands for "no
// entry" does.
template <size_t N>
int index_of(const SettingsChoice (&choices)[N], uint32_t value, int otherwise) {
  for (size_t i = 0; i < N; i++)
    if (choices[i].value == value) return static_cast<int>(i);
  return otherwise;
}

// The reverse of index_of. The sign is tested before the cast to size_t, so -1 yields `otherwise`
// and does not become a huge index.
template <size_t N>
uint32_t value_at(const SettingsChoice (&choices)[N], int index, uint32_t otherwise) {
  return index >= 0 && static_cast<size_t>(index) < N ? choices[index].value : otherwise;
}

// A combo over `choices` that sets `selected` to the chosen index; `preview` is what it shows closed.
template <size_t N>
void choice_combo(const char* id, const char* preview, const SettingsChoice (&choices)[N], int& selected) {
  // EndCombo belongs to an open combo, so a closed one returns here without reaching it, and
  // `selected` stays as it was.
  if (!ui::BeginComboFitPreview(id, preview, ImGuiComboFlags_HeightRegular)) return;
  for (size_t i = 0; i < N; i++) {
    const bool is_selected = static_cast<int>(i) == selected;
    if (ImGui::Selectable(choices[i].name, is_selected)) selected = static_cast<int>(i);
    if (is_selected) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
}

// Takes a plain pointer, so the caller must pass the table's own length; a wrong one would defeat
// the range check.
const char* preview_of(const SettingsChoice* choices, size_t n, int index) {
  return index >= 0 && static_cast<size_t>(index) < n ? choices[index].name : "Unknown";
}

// One section: its title, a bordered child as wide as the view, a two-column table of rows, then Save.
// Returns whether Save was pressed.
template <class Rows>
bool section(const char* title, const char* child_id, const char* table_id, Rows&& rows) {
  ui::SeparatorText(title);
  bool saved = false;
  // The child's End call is outside this branch and runs whatever Begin returned, while EndTable
  // runs just for a table that was begun. When the child is skipped, `saved` stays false.
  if (ui::BeginAutoHeightChild(child_id, ImGui::GetWindowWidth() - ImGui::GetFontSize(), kPanelFlags)) {
    if (ImGui::BeginTable(table_id, 2)) {
      ImGui::TableSetupColumn("##Info", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide, 250);
      ImGui::TableSetupColumn("##Selection",
                              ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide);
      rows();
      ImGui::EndTable();
    }
    saved = ImGui::Button("Save");
  }
  ui::EndAutoHeightChild();
  return saved;
}

// Leaves the table in its second column, so the widgets drawn next stand beside the label. Further
// widgets without a new label stay in that cell, as the HTTPS checkbox does below the port.
void row_label(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(label);
  ImGui::TableNextColumn();
}

// On Save the settings in memory change at once, and the file and the server check follow in the
// job. The job holds `settings` by reference, so that object must outlive it; `cache` may be null
// here.
void server_settings(DataCache** cache, QMSettings& settings) {
  SettingsViewState::Server& s = settings_view_state().server;
  s.follow(settings);  // a server signed in to at the login popup shows here too
  const bool save = section("Server", "Server Settings", "##server_settings", [&] {
    row_label("Server Name");
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##server_name_setting", s.address, sizeof s.address, ImGuiInputTextFlags_CharsNoBlank);
    row_label("Server Port");
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##newpart_stock", s.port_text, sizeof s.port_text,
                     ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_CharsNoBlank);
    ImGui::Checkbox("Enable HTTPS", &s.https);
  });
  if (!save) return;
  // atoi gives 0 for an empty text, and the port of the last Save then stays, 443 before the first
  // one. "8080" replaces it with 8080.
  const int typed_port = std::atoi(s.port_text);
  if (typed_port != 0) s.port = static_cast<uint32_t>(typed_port);
  set_server(settings, s.address, s.port, s.https);
  // Writing the file and checking the new server are a background job, as the login's; one that the
  // program's end runs, as it keeps what the user saved.
  background().run(Job::Keeps, [cache, &settings] { return follow_server(cache, settings, app_flags()); });
  s.used(settings);
}

void log_settings(QMSettings& settings) {
  SettingsViewState::Log& s = settings_view_state().log;
  if (!s.filled) {
    const QMSettings defaults = get_default_settings();
    // A stored value without an entry falls back to the default's entry, and to index 1 (Console,
    // or Info for the level) if that has none either. A stored level of 0x00F0 gives index 2,
    // "Warning".
    s.output = index_of(QM_LOG_OUTPUT_CHOICES, settings.get_log_output(),
                        index_of(QM_LOG_OUTPUT_CHOICES, defaults.get_log_output(), 1));
    s.level = index_of(QM_LOG_LEVEL_CHOICES, settings.get_log_level(),
                       index_of(QM_LOG_LEVEL_CHOICES, defaults.get_log_level(), 1));
    s.filled = true;
  }
  const bool save = section("Log", "Log Settings", "##log_output_setting", [&] {
    row_label("Log Output");
    choice_combo("##log_output_combo",
                 preview_of(QM_LOG_OUTPUT_CHOICES, std::size(QM_LOG_OUTPUT_CHOICES), s.output),
                 QM_LOG_OUTPUT_CHOICES, s.output);
    row_label("Log Level");
    choice_combo("##log_level_combo",
                 preview_of(QM_LOG_LEVEL_CHOICES, std::size(QM_LOG_LEVEL_CHOICES), s.level),
                 QM_LOG_LEVEL_CHOICES, s.level);
  });
  if (!save) return;
  const QMSettings defaults = get_default_settings();
  settings.set_log_output(value_at(QM_LOG_OUTPUT_CHOICES, s.output, defaults.get_log_output()));
  settings.set_log_level(value_at(QM_LOG_LEVEL_CHOICES, s.level, defaults.get_log_level()));
  settings.write();
  // Makes the next frame refill the fields, so they show what the settings hold after the save.
  s.filled = false;
}

void ui_settings(QMSettings& settings) {
  SettingsViewState::Ui& s = settings_view_state().ui;
  if (!s.filled) {
    s.view = settings.get_default_view();
    s.link_open_browser = settings.get_link_open_browser();
    // An interval that is not in the table, such as 45, shows as index 3, "1 minute", and a Save
    // then stores 60.
    s.interval = index_of(QM_SYNC_INTERVAL_CHOICES, settings.get_sync_interval(), 3);
    s.filled = true;
  }
  const bool save = section("UI", "UI Settings", "##ui_settings_table", [&] {
    row_label("Default View");
    // The state keeps the view's number, not its index, so a view without an entry survives a
    // Save. With 4 the index is -1, the combo shows "Unknown", and 4 is written back unless the
    // user picks an entry.
    int view_index = index_of(QM_DEFAULT_VIEW_CHOICES, s.view, -1);
    choice_combo("##default_view_combo", default_view_name(s.view), QM_DEFAULT_VIEW_CHOICES, view_index);
    if (view_index >= 0) s.view = QM_DEFAULT_VIEW_CHOICES[view_index].value;
    row_label("Open links in browser");
    ImGui::Checkbox("##link_open_browser", &s.link_open_browser);
    row_label("Refresh Rate");
    choice_combo("##sync_interval_combo",
                 preview_of(QM_SYNC_INTERVAL_CHOICES, std::size(QM_SYNC_INTERVAL_CHOICES), s.interval),
                 QM_SYNC_INTERVAL_CHOICES, s.interval);
  });
  if (!save) return;
  settings.set_default_view(s.view);
  settings.set_link_open_browser(s.link_open_browser);
  settings.set_sync_interval(value_at(QM_SYNC_INTERVAL_CHOICES, s.interval, QM_DEFAULT_SYNC_INTERVAL));
  settings.write();
  s.filled = false;
}

}  // namespace

// The static is built on the first call and lasts until the program ends, so edits not yet saved
// are still there when the view is left and shown again.
SettingsViewState& settings_view_state() {
  static SettingsViewState state;
  return state;
}

// A view's number is not its position in the table: 6 is found at index 4, "User".
const char* default_view_name(uint32_t view) {
  const int index = index_of(QM_DEFAULT_VIEW_CHOICES, view, -1);
  return index >= 0 ? QM_DEFAULT_VIEW_CHOICES[index].name : "Unknown";
}

// A null `holder` is accepted and passes on a null cache, but `settings` is dereferenced unchecked
// and must not be null.
void show_settings_view(DataCache*** holder, QMSettings* settings, ImVec2 size) {
  DataCache** cache = holder != nullptr ? *holder : nullptr;
  // The panel scrolls when the view is shorter than the settings.
  if (ImGui::BeginChild("Settings", size, true, kPanelFlags & ~ImGuiWindowFlags_NoScrollbar)) {
    server_settings(cache, *settings);
    log_settings(*settings);
    ui_settings(*settings);
  }
  // ImGui requires EndChild after BeginChild even when that returned false.
  ImGui::EndChild();
}
