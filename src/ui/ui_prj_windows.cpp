// The project windows: a new project, and a new version of a project with its BOMs and sub-projects.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

bool BeginEntryTable(const char* table_id, const char* left, const char* right, float min_width) {
  if (!ImGui::BeginTable(table_id, 2, ImGuiTableFlags_NoBordersInBody)) return false;
  ImGui::TableSetupColumn(left);
  ImGui::TableSetupColumn(right);
  imgui_LockTableLayoutWithMinColumnWidth(min_width);
  return true;
}

void EntryRow(const char* label, const char* input_id, char* buffer, size_t size, const char* message,
              ImGuiInputTextFlags flags) {
  const bool missing = message != nullptr && buffer[0] == '\0';
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  RequiredLabel(label, missing, message);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText(input_id, buffer, size, flags);
  if (missing) ErrorTooltip(message);
}

namespace {

constexpr ImGuiWindowFlags kFormFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

std::string latest_version(Prj** prj) {
  char* out = nullptr;
  prj_get_latest_version_name(prj, &out);
  return std::string(vk::CString(out).view());
}

struct NewPrjForm {
  char name[1024] = "";
  char pn[512] = "";
  char author[512] = "";
  vk::Writes<> save;
  bool saved = false;  // the save answered: the window closes
};
NewPrjForm g_new_prj;

struct VersionBom {
  int64_t ipn = 0;
  std::string version;
};
struct VersionSubprj {
  uint64_t ipn = 0;
  std::string version;
  int quantity = 1;
};
// What the last search looked for before any: no text is it, so the first frame searches.
const std::string kNotSearched(1, '\x01');
struct NewVersionForm {
  char author[512] = "";
  char version[256] = "";
  std::vector<VersionBom> boms;
  std::vector<VersionSubprj> subprjs;
  std::string search;
  std::string last_search = kNotSearched;
  std::vector<std::string> results;
  std::string pick;  // the sub-project chosen among the results, by name; the first result while none is
  int quantity = 1;
  bool show_new_bom = false;
  bool show_import_bom = false;
  vk::Writes<> save;
  bool saved = false;  // the save answered: the window closes

  void clear(const char* why) {
    boms.clear();
    subprjs.clear();
    qm_log(QM_LOG_DEBUG, "%s", why);
  }
};
NewVersionForm g_new_version;

void add_stored_bom(DataCache** cache, int64_t id) {
  if (id == 0) return;
  vk::Handle<Bom> bom(cache_get_bom(cache, id));
  if (!bom) return;
  char* out = nullptr;
  bom_get_latest_version_name(bom.get(), &out);
  const vk::CString version(out);
  if (version.has_value()) g_new_version.boms.push_back({id, version.c_str()});
}

void add_subprj(DataCache** cache, const std::string& name) {
  NewVersionForm& f = g_new_version;
  const uint64_t ipn = cache_get_prj_ipn_from_name(cache, name.c_str());
  qm_log(QM_LOG_DEBUG, "Found ipn for subproject %s: %" PRIu64, name.c_str(), ipn);
  vk::Handle<Prj> prj(cache_get_prj(cache, ipn));
  const std::string version = prj ? latest_version(prj.get()) : std::string();
  qm_log(QM_LOG_DEBUG, "Found latest project version for %s: %s", name.c_str(), version.c_str());
  if (!version.empty()) {
    f.subprjs.push_back({ipn, version, f.quantity});
    f.pick.clear();
    f.quantity = 1;
  }
  // The search is made again in the next frame, for whatever the field then holds: nothing typed lists
  // every project again.
  f.results.clear();
  f.last_search = kNotSearched;
}

void boms_row() {
  NewVersionForm& f = g_new_version;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("Project BOMs");
  ImGui::TableSetColumnIndex(1);
  if (f.boms.empty()) ImGui::TextUnformatted("No BOMs assigned to project");
  for (const VersionBom& bom : f.boms)
    ImGui::Text("IPN: %" PRId64 " | Version %s", bom.ipn, remove_escape_char(bom.version).c_str());
  if (ImGui::Button("Add BOM")) f.show_new_bom = true;
  ImGui::SameLine();
  if (ImGui::Button("Add BOM from File")) f.show_import_bom = true;
}

void subprjs_row(DataCache** cache) {
  NewVersionForm& f = g_new_version;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("Subprojects");
  ImGui::TableSetColumnIndex(1);
  if (f.subprjs.empty()) ImGui::TextUnformatted("No Subprojects assigned to project");
  for (const VersionSubprj& sp : f.subprjs)
    ImGui::Text("IPN: %" PRIu64 " | Version %s | Quantity: %d", sp.ipn,
                remove_escape_char(sp.version).c_str(), sp.quantity);

  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("Subproject Name");
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText("##newprj_subprj_name_search", &f.search);
  if (f.search != f.last_search) {
    auto names = vk::StringList::from(
        [&](char*** out) { return cache_search_project_name(cache, f.search.c_str(), out); });
    f.results.assign(names.begin(), names.end());
    f.last_search = f.search;
  }
  // A new search that no longer finds the name chosen before goes back to its first result; one that
  // still finds it keeps it, wherever it now stands.
  if (std::find(f.results.begin(), f.results.end(), f.pick) == f.results.end())
    f.pick = f.results.empty() ? std::string() : f.results.front();
  const std::string preview = f.results.empty() ? "No Results" : f.pick;
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::BeginCombo("##newprjver_subprj_select", preview.c_str())) {
    if (f.results.empty()) vk::PopupNote(vk::NothingFound("project", "projects", f.last_search));
    vk::ClippedRows(f.results.size(), [&](size_t i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(f.results[i].c_str(), f.results[i] == f.pick)) f.pick = f.results[i];
      ImGui::PopID();
    });
    ImGui::EndCombo();
  }

  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("Sub Project Quantity");
  ImGui::TableSetColumnIndex(1);
  ImGui::InputInt("##subprjq", &f.quantity);
  if (f.quantity < 1) f.quantity = 1;
  if (!f.results.empty()) {
    if (ImGui::Button("Add Subproject")) add_subprj(cache, preview);
    ImGui::SameLine();
  }
  ImGui::TextDisabled("(?)");
  ui::ItemTooltip("%s", SUBPROJECT_HELP);
}

// Sends the new version off the frame, added to a copy of the project as shown; the window closes when it
// is stored, and stays as typed, saying why, when it is refused.
void save_version(DataCache** cache, Prj** project) {
  NewVersionForm& f = g_new_version;
  std::string name;
  if (project != nullptr) {
    char* out = nullptr;
    prj_get_name(project, &out);
    name = vk::CString(out).c_str();
  }
  f.save.send(
      [cache, prj = vk::copy_prj(project), version = std::string(f.version), author = std::string(f.author),
       boms = f.boms, subprjs = f.subprjs] {
        if (!prj || !prj_add_version(prj.get(), version.c_str(), author.c_str())) {
          qm_log(QM_LOG_ERROR, "Could not create project version: %s", quote_outside(version).c_str());
          vk::refuse_write(prj ? "the project does not take this version" : "no project is selected");
          return false;
        }
        // The references keep the versions as the BOMs and projects name them: an escaped name would name no
        // version at all.
        for (const VersionBom& bom : boms)
          prj_version_add_bom(prj.get(), version.c_str(), bom.version.c_str(), static_cast<uint64_t>(bom.ipn));
        for (const VersionSubprj& sp : subprjs)
          prj_version_add_subprj(prj.get(), version.c_str(), sp.version.c_str(), static_cast<int32_t>(sp.ipn),
                                 sp.quantity);
        const bool added = vk::after_edit(cache_prj_add_version(cache, prj.get(), version.c_str()));
        if (added) qm_log(QM_LOG_INFO, "Added version to remote");
        return added;
      },
      [name, version = std::string(f.version)](bool added, const vk::Answer& a) {
        if (!added) {
          a.refused("Could not add version '" + quote_outside(version) + "' to project '" +
                    quote_outside(name) + "'");
          return;
        }
        if (a.waited) g_new_version.saved = true;
      });
}

}  // namespace

void forget_prj_forms() {
  g_new_prj = NewPrjForm{};
  g_new_version = NewVersionForm{};
}

void new_prj_window(bool* open, DataCache** cache) {
  NewPrjForm& f = g_new_prj;
  if (open == nullptr || !*open) {
    f.save.forget();  // closed by its opener: a refusal is told in a toast
    return;
  }
  if (f.saved) {
    f.saved = false;
    qm_log(QM_LOG_DEBUG, "Cleared out project, finished writing");
    *open = false;
    return;
  }
  const vk::Pending sending = f.save.pending();
  // No closing while the save is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow("New Project Window", sending ? nullptr : open, kFormFlags)) {
    ImGui::BeginDisabled(sending);  // the project stays as it was sent until it answers
    if (BeginEntryTable("##new_prj_window_table", "##Description", "##EntryField")) {
      EntryRow("Project Name", "##newprj_name", f.name, sizeof f.name, "Project name is required");
      EntryRow("Part Number", "##newprj_pn", f.pn, sizeof f.pn, "Part number is required");
      EntryRow("Author", "##newprj_author", f.author, sizeof f.author, "Author is required");
      ImGui::EndTable();
    }
    ImGui::EndDisabled();
    ImGui::BeginDisabled(f.name[0] == '\0' || f.pn[0] == '\0' || f.author[0] == '\0');
    const bool save = vk::WriteButton("Save", sending);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (vk::CancelButton(sending)) {
      qm_log(QM_LOG_DEBUG, "Cancled: Cleared out project, finished writing");
      *open = false;
    } else if (save) {
      vk::Handle<Prj> prj(new_prj(f.name, f.pn));
      f.save.send(
          [cache, name = std::string(f.name), prj = std::move(prj)] {
            const bool added = vk::after_edit(cache_add_prj(cache, prj.get()));
            if (added) qm_log(QM_LOG_INFO, "Created project: %s", quote_outside(name).c_str());
            return added;
          },
          [name = std::string(f.name)](bool added, const vk::Answer& a) {
            if (!added) {
              a.refused("Could not create project '" + quote_outside(name) + "'");
              return;
            }
            if (a.waited) g_new_prj.saved = true;
          });
    }
    vk::FailureText(f.save.failure());
  }
  ImGui::End();
  if (!*open) f.save.forget();  // closed: a save under way is no longer waited for
}

void new_prjversion_window(bool* open, DataCache** cache, Prj** project) {
  NewVersionForm& f = g_new_version;
  if (open == nullptr || !*open) {
    f.save.forget();  // closed by its opener: a refusal is told in a toast
    return;
  }
  if (f.saved) {
    f.saved = false;
    f.clear("Cleared out project, finished writing");
    *open = false;
    return;
  }
  const vk::Pending sending = f.save.pending();
  // No closing while the save is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow("New Project Version", sending ? nullptr : open, kFormFlags)) {
    ImGui::BeginDisabled(sending);  // the version stays as it was sent until it answers
    if (BeginEntryTable("#newprjversion_table", "##Description", "##EntryField")) {
      EntryRow("Author", "##newprj_author", f.author, sizeof f.author, "Author is required");
      EntryRow("Version", "##newprj_version", f.version, sizeof f.version, "Version string is required",
               ImGuiInputTextFlags_CharsNoBlank);
      boms_row();
      subprjs_row(cache);
      ImGui::EndTable();
    }
    ImGui::EndDisabled();
    ImGui::BeginDisabled(f.author[0] == '\0' || f.version[0] == '\0');
    const bool save = vk::WriteButton("Save", sending);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (vk::CancelButton(sending)) {
      f.clear("Cancled: Cleared out project, finished writing");
      *open = false;
    } else if (save) {
      save_version(cache, project);
    }
    vk::FailureText(f.save.failure());
  }
  ImGui::End();
  if (!*open) f.save.forget();  // closed: a save under way is no longer waited for
  if (f.show_new_bom) add_stored_bom(cache, new_bom_window_with_prj(&f.show_new_bom, cache, project));
  if (f.show_import_bom) add_stored_bom(cache, import_bom_window(&f.show_import_bom, cache, project));
}
