#pragma once
// Every view the root view shows and every tool window the menu bar and the views open, one function each.
// Each is called every frame on the UI thread while it is shown; it keeps its own state in statics and
// releases everything the core hands it.
//
// Views (the root view's current view; `size` is the view area, `table_flags` the list views' table flags):
//   0 show_dashboard_view  1 show_prj_view  2 show_part_view  3 show_inv_view  4 show_orders_view
//   5 show_dist_view  6 show_users_view  7 show_settings_view
//
// Tool windows take the flag that keeps them open and clear it when they close.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "qm/types.h"
#include "ui/view_kit.hpp"

class QMSettings;

// ---- views ------------------------------------------------------------------------------------------------

void show_dashboard_view(DataCache** cache, QMSettings* settings, ImVec2 size);
void show_prj_view(DataCache** cache, int table_flags, ImVec2 size);
void show_part_view(DataCache** cache, int table_flags, ImVec2 size, QMSettings* settings);
// Closes every part tab of the parts view, as at the program's start.
void close_part_tabs();
// Forgets the parts the parts view read, as at the program's start (tests).
void part_view_forget_state();
void show_inv_view(DataCache** cache, int table_flags, ImVec2 size);
// The inventory's Setup Container form as at the program's start (tests).
void reset_inv_setup_form();
void show_orders_view(DataCache** cache, int table_flags, ImVec2 size);
void show_dist_view(DataCache** cache, int table_flags, ImVec2 size);
void show_users_view(DataCache** cache, QMSettings* settings, ImVec2 size);
// The users view as at the program's start (tests).
void reset_users_view();
// Takes the holder of the cache handle, as the root view does.
void show_settings_view(DataCache*** cache, QMSettings* settings, ImVec2 size);

// ---- windows of the File menu -----------------------------------------------------------------------------

void new_part_window(bool* p_open, DataCache** cache);
// The project wizard for a new project; opened while it held a new version, it starts afresh.
void prj_wizard_new(bool* open, DataCache** cache);
void import_part_window(bool* open, DataCache** cache);
// With a project the BOM goes to it; without one the window offers a project search. Returns what the
// import returned in the frame of an import (the BOM's identifier, 0 on failure), else 0.
int64_t import_bom_window(bool* open, DataCache** cache, Prj** project);
// Both import windows as at the program's start: empty forms, no import waited for.
void forget_import_windows();
void new_bom_window(bool* open, DataCache** cache);

// ---- windows and widgets the views share ------------------------------------------------------------------

// The part editor window and the "PartInfo" modal of the parts view.
void edit_part_window(bool* p_open, DataCache** cache);
void partinfo_window(DataCache** cache, QMSettings* settings);

// The project wizard for a new version of `project`, which it keeps while it stays open (whichever project
// the caller shows later). Opened in the other mode, or for another project, it starts afresh.
void prj_wizard_new_version(bool* open, DataCache** cache, Prj** project);

// What one searchable project combo keeps: the text typed in its popup, what that text found, and the
// project its caller chose there (held until another is chosen, or the chooser is reset or goes). Each
// caller keeps a chooser of its own, so that each shows only its own choice.
class PrjChooser {
 public:
  // The project chosen; null until one is.
  Prj** chosen() const { return chosen_.get(); }
  // Forgets the choice, the search text and its result.
  void reset() { *this = PrjChooser{}; }

 private:
  friend bool prj_search_dropdown(DataCache** cache, PrjChooser& chooser);
  vk::Handle<Prj> chosen_;
  std::string chosen_name_;  // what the combo previews while a project is chosen
  std::string search_;
  // The text of the last search; it differs from every typed text at first, so the first open lists all.
  std::string last_search_ = std::string(1, '\x01');
  vk::StringList result_;
};
// A searchable project combo previewing the chooser's project; true in the frame in which the user picks one
// (the chooser then holds it).
bool prj_search_dropdown(DataCache** cache, PrjChooser& chooser);
// New BOM of a project; returns the new BOM's identifier in the frame it was stored, else 0.
int64_t new_bom_window_with_prj(bool* open, DataCache** cache, Prj** project);
void new_prj_window(bool* open, DataCache** cache);
void new_prjversion_window(bool* open, DataCache** cache, Prj** project);
// Empties the forms of the BOM windows, and of the project and project-version windows, as at the program's
// start (tests): each keeps what it held when it closed.
void forget_bom_forms();
void forget_prj_forms();

// What the sub-project lists of the wizard and the project-version window say about sub-projects.
inline constexpr const char* SUBPROJECT_HELP =
    "Sub-assemblies whose full component list will be\n"
    "included in this project's BOM (transparent).\n\n"
    "To use a pre-assembled module as a single unit,\n"
    "add it as a BOM line item instead (opaque).";

// A two-column table of labelled inputs whose columns are at least `min_width` wide; EndTable when true.
bool BeginEntryTable(const char* table_id, const char* left, const char* right, float min_width = 300);
// One row of it: the label, and beside it a full-width text input on `buffer`. A required input (with
// `message`) shows its label in the danger colour and the message as a tooltip while it is empty.
void EntryRow(const char* label, const char* input_id, char* buffer, size_t size, const char* message,
              ImGuiInputTextFlags flags = 0);

// The ipn of the cached part of type `ptype` whose MPN is exactly `mpn` ("R1" is not "R10"); with `picked`
// not 0, that part, when the search still finds it. 0 when there is none.
int64_t find_part_ipn_exact(DataCache** cache, const char* ptype, const char* mpn, int64_t picked = 0);
