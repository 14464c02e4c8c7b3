// The import windows of the File menu: parts from one CSV file or a folder of them, and a BOM from a CSV
// file. The core reads, matches and sends; the windows collect the inputs, say which columns a file needs,
// and show the outcome: a failed import keeps its window open with the core's reason (the record, its line
// and what is wrong), a good one closes it with a toast.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_dialog.hpp"
#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

constexpr ImGuiWindowFlags kWindowFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
// Wide enough for the column notes to wrap into a few lines.
constexpr float kWindowMinWidth = 520.0f;

constexpr const char* kPartColumns =
    "Columns, names as written: \"MFG\", \"MPN\", \"Lifecycle\" (Production, NRND, Last Time Buy or "
    "Obsolete); \"<distributor>:PN\" for a distributor's part number and \"<distributor>:Cost:<quantity>\" "
    "for its price at that quantity; any other column without \":\" is an information field of the part.";
constexpr const char* kBomColumns =
    "Columns, names as written: \"MFG\", \"MPN\" and \"Type\" name a cached part; \"Quantity\" is how many "
    "one unit needs (a line without one is left out); \"DNP\" holding DNP marks a part not placed. Other "
    "columns are ignored.";

void column_note(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void show_failure(const std::string& text) {
  if (text.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

void CopyPath(char* buffer, size_t capacity, const std::string& path) {
  std::snprintf(buffer, capacity, "%s", path.c_str());
}

// Asks for one CSV file and copies the chosen path into `buffer`.
void browse_csv_file(char* buffer, size_t capacity) {
  platform::FileDialogs* dialogs = platform::file_dialogs();
  if (dialogs == nullptr) {
    qm_log(QM_LOG_ERROR, "File dialog error: %s", "no file dialogs");
    return;
  }
  const platform::DialogResult r = dialogs->open_file({"CSV", "csv"});
  switch (r.status) {
    case platform::DialogStatus::Chosen:
      CopyPath(buffer, capacity, r.path);
      qm_log(QM_LOG_INFO, "New file to import: %s", quote_outside(buffer).c_str());
      break;
    case platform::DialogStatus::Cancelled:
      qm_log(QM_LOG_DEBUG, "File selection cancelled");
      break;
    case platform::DialogStatus::Failed:
      qm_log(QM_LOG_ERROR, "File dialog error: %s", quote_outside(r.error).c_str());
      break;
  }
}

// A BOM file's import: the BOM's number and the lines of the version it added (-1: not read back), or 0
// and why.
struct BomImported {
  int64_t id = 0;
  int64_t lines = -1;
  std::string why;
};

struct FolderImport {
  int total = 0, ok = 0, fail = 0;
  int64_t parts = 0;                  // the parts the files created
  std::vector<std::string> failures;  // "<file name>: <reason>" of each file that failed
  std::string not_read;               // why the folder itself could not be read (nothing was imported)
};

// Imports one file into the part type; the number of parts created, or -1 with the reason in `why`.
int64_t import_part_file(DataCache** cache, const char* ptype, const char* path, std::string* why) {
  char* error = nullptr;
  const int64_t created = vk::after_edit(import_part_csv_with_error(cache, ptype, path, &error));
  const vk::CString text(error);
  if (created >= 0) return created;
  *why = text.has_value() ? text.c_str() : vk::core_write_reason();
  if (why->empty()) *why = "unknown";
  return created;
}

// The CSV files of a folder (not its sub-folders), with the part type each is imported into: the file's
// name without its last extension. Only the extensions ".csv" and ".CSV" count. Sorted by name.
std::vector<std::filesystem::path> csv_files(const std::filesystem::path& folder, std::error_code& ec) {
  std::vector<std::filesystem::path> files;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return files;
  for (const auto& entry : it) {
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec)) continue;  // follows symbolic links
    const std::string ext = entry.path().extension().string();
    if (ext == ".csv" || ext == ".CSV") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Why `folder` cannot be imported from, as the window says it; empty when it is a folder.
std::string not_a_folder(const char* folder, std::error_code& ec) {
  if (*folder == '\0') return "No directory given";
  const std::filesystem::file_status status = std::filesystem::status(folder, ec);
  if (std::filesystem::is_directory(status)) return {};
  const std::string why = ec                                         ? ec.message()  // not there, not allowed
                          : std::filesystem::is_regular_file(status) ? "it is a file"
                                                                     : "it is not a directory";
  return "Not a valid directory: " + quote_outside(folder) + " (" + why + ")";
}

FolderImport import_part_folder(DataCache** cache, const char* folder) {
  FolderImport result;
  std::error_code ec;
  result.not_read = not_a_folder(folder, ec);
  std::vector<std::filesystem::path> files;
  if (result.not_read.empty()) {
    files = csv_files(folder, ec);
    if (ec) result.not_read = "Not a valid directory: " + quote_outside(folder) + " (" + ec.message() + ")";
  }
  if (!result.not_read.empty()) {
    qm_log(QM_LOG_ERROR, "Not a valid directory: %s", quote_outside(folder).c_str());
    return result;
  }
  for (const auto& file : files) {
    result.total++;
    const std::string path = file.string();
    const std::string ptype = file.stem().string();
    const std::string shown = quote_outside(path);  // a file's name may hold anything but "/" and NUL
    qm_log(QM_LOG_INFO, "Importing '%s' as part type '%s'", shown.c_str(), quote_outside(ptype).c_str());
    std::string why;
    if (const int64_t created = import_part_file(cache, ptype.c_str(), path.c_str(), &why); created >= 0) {
      qm_log(QM_LOG_INFO, "Imported '%s' successfully", shown.c_str());
      result.ok++;
      result.parts += created;
    } else {
      qm_log(QM_LOG_ERROR, "Failed to import '%s'", shown.c_str());
      result.fail++;
      result.failures.push_back(quote_outside(file.filename().string()) + ": " + why);
    }
  }
  return result;
}

}  // namespace

namespace {

// What the import windows keep between frames.
struct PartImportForm {
  bool dir_mode = false;
  char filepath[1024] = "";
  char ptype_selection[256] = "";
  bool dir_import_done = false;
  FolderImport last;
  std::string failure;  // why the last single-file import failed
  // An import runs off the frame; a file's that answered well closes the window in the next frame.
  vk::Writes<> import;
  bool imported = false;
};
PartImportForm g_part_import;

struct BomImportForm {
  char bom_name[256] = "";
  char bom_version[256] = "";
  char filepath[1024] = "";
  PrjChooser prj_dropdown;
  std::string failure;  // why the last import failed
  // The import runs off the frame; one that answered well closes the window in the next frame, handing the
  // stored BOM's number to the caller then.
  vk::Writes<> import;
  bool imported = false;
  int64_t stored = 0;
};
BomImportForm g_bom_import;

}  // namespace

void forget_import_windows() {
  g_part_import = PartImportForm{};
  g_bom_import = BomImportForm{};
}

void import_part_window(bool* open, DataCache** cache) {
  if (open == nullptr || !*open) {
    g_part_import.import.forget();  // closed by its menu: a refusal is told in a toast
    return;
  }
  // References to the form's fields: the answers' callbacks use them too, later.
  bool& dir_mode = g_part_import.dir_mode;
  char(&filepath)[1024] = g_part_import.filepath;
  char(&ptype_selection)[256] = g_part_import.ptype_selection;
  bool& dir_import_done = g_part_import.dir_import_done;
  FolderImport& last = g_part_import.last;
  std::string& failure = g_part_import.failure;
  vk::Writes<>& import = g_part_import.import;
  bool& imported = g_part_import.imported;
  if (imported) {
    imported = false;
    *open = false;
    return;
  }
  const vk::Pending sending = import.pending();

  // No closing while the import is under way: it goes on whatever the window does.
  if (ui::BeginFittedWindow("Import Parts", sending ? nullptr : open, kWindowFlags, kWindowMinWidth)) {
    if (ImGui::IsWindowAppearing()) failure.clear();
    ImGui::BeginDisabled(sending);  // the import's inputs stay as they were sent until it answers
    ImGui::Checkbox("Import Directory", &dir_mode);
    ImGui::Separator();
    if (dir_mode) {
      ImGui::TextUnformatted("Select directory with CSV files");
      ImGui::TextDisabled("Each file's name (without extension) becomes the part type");
      column_note(kPartColumns);
      ImGui::Separator();
      ImGui::InputText("Directory", filepath, sizeof filepath);
      ImGui::SameLine();
      if (ImGui::Button("Browse##import_dirpath")) {
        platform::FileDialogs* dialogs = platform::file_dialogs();
        const platform::DialogResult r =
            dialogs != nullptr
                ? dialogs->pick_folder()
                : platform::DialogResult{platform::DialogStatus::Failed, {}, "no file dialogs"};
        if (r.status == platform::DialogStatus::Chosen) {
          CopyPath(filepath, sizeof filepath, r.path);
          qm_log(QM_LOG_INFO, "Directory to import: %s", quote_outside(filepath).c_str());
          dir_import_done = false;
        } else if (r.status == platform::DialogStatus::Cancelled) {
          qm_log(QM_LOG_DEBUG, "Folder selection cancelled");
        } else {
          qm_log(QM_LOG_ERROR, "Folder dialog error: %s", quote_outside(r.error).c_str());
        }
      }
      ImGui::EndDisabled();
      if (vk::WriteButton("Import", sending, ImVec2(0, 0), "Importing...")) {
        import.send([cache, folder = std::string(filepath)] { return import_part_folder(cache, folder.c_str()); },
                    [folder = std::string(filepath)](FolderImport done, const vk::Answer& a) {
                      if (done.ok > 0)
                        ShowToast(TOAST_SUCCESS,
                                  "Imported %" PRId64 " new part%s from %d of %d file%s in '%s'", done.parts,
                                  done.parts == 1 ? "" : "s", done.ok, done.total, done.total == 1 ? "" : "s",
                                  quote_outside(folder).c_str());
                      if (!a.waited) {
                        if (!done.not_read.empty())
                          ShowToast(TOAST_ERROR, "%s", done.not_read.c_str());
                        else if (done.fail > 0)
                          ShowToast(TOAST_ERROR, "Could not import %d of %d file%s in '%s': %s", done.fail,
                                    done.total, done.total == 1 ? "" : "s", quote_outside(folder).c_str(),
                                    done.failures.front().c_str());
                        return;
                      }
                      last = std::move(done);
                      dir_import_done = true;
                    });
      }
    } else {
      ImGui::TextUnformatted("Select parts file to import");
      column_note(kPartColumns);
      ImGui::Separator();
      ImGui::InputText("Part Type", ptype_selection, sizeof ptype_selection);
      ImGui::InputText("File Path", filepath, sizeof filepath);
      ImGui::SameLine();
      if (ImGui::Button("Browse##import_filepath")) browse_csv_file(filepath, sizeof filepath);
      ImGui::EndDisabled();
      if (vk::WriteButton("Import", sending, ImVec2(0, 0), "Importing...")) {
        qm_log(QM_LOG_DEBUG, "Path received: %s", filepath);
        failure.clear();
        struct Imported {
          int64_t created = -1;
          std::string why;
        };
        import.send(
            [cache, ptype = std::string(ptype_selection), path = std::string(filepath)] {
              Imported done;
              done.created = import_part_file(cache, ptype.c_str(), path.c_str(), &done.why);
              return done;
            },
            [ptype = std::string(ptype_selection), path = std::string(filepath)](Imported done,
                                                                                 const vk::Answer& a) {
              if (done.created >= 0) {
                qm_log(QM_LOG_INFO, "Imported parts file succesfully: %s", quote_outside(path).c_str());
                ShowToast(TOAST_SUCCESS, "Imported %" PRId64 " new part%s into '%s'", done.created,
                          done.created == 1 ? "" : "s", quote_outside(ptype).c_str());
                imported = a.waited;
              } else {
                qm_log(QM_LOG_ERROR, "Imported parts file failed: %s", quote_outside(path).c_str());
                if (a.waited)
                  failure = "Import failed: " + done.why;
                else
                  ShowToast(TOAST_ERROR, "Could not import '%s' into '%s': %s", quote_outside(path).c_str(),
                            quote_outside(ptype).c_str(), done.why.c_str());
              }
            });
      }
    }
    ImGui::SameLine();
    if (vk::CancelButton(sending)) {
      dir_import_done = false;
      *open = false;
    }
    if (dir_mode && dir_import_done) {
      ImGui::Separator();
      ImGui::Text("Imported %d of %d file%s (%d failed), %" PRId64 " new part%s", last.ok, last.total,
                  last.total == 1 ? "" : "s", last.fail, last.parts, last.parts == 1 ? "" : "s");
      show_failure(last.not_read);
      for (const std::string& f : last.failures) show_failure(f);
    }
    if (!dir_mode) show_failure(failure);
  }
  ImGui::End();
  if (!*open) import.forget();  // closed: an import under way is no longer waited for
}

int64_t import_bom_window(bool* open, DataCache** cache, Prj** project) {
  if (open == nullptr || !*open) {
    g_bom_import.import.forget();  // closed by its opener: a refusal is told in a toast
    return 0;
  }
  // References to the form's fields: the answers' callbacks use them too, later.
  char(&bom_name)[256] = g_bom_import.bom_name;
  char(&bom_version)[256] = g_bom_import.bom_version;
  char(&filepath)[1024] = g_bom_import.filepath;
  PrjChooser& prj_dropdown = g_bom_import.prj_dropdown;
  std::string& failure = g_bom_import.failure;
  vk::Writes<>& import = g_bom_import.import;
  bool& imported = g_bom_import.imported;
  int64_t& stored = g_bom_import.stored;
  if (imported) {
    imported = false;
    *open = false;
    return std::exchange(stored, 0);
  }
  const vk::Pending sending = import.pending();

  // No closing while the import is under way: it goes on whatever the window does.
  if (ui::BeginFittedWindow("Import BOM", sending ? nullptr : open, kWindowFlags, kWindowMinWidth)) {
    if (ImGui::IsWindowAppearing()) failure.clear();
    ImGui::BeginDisabled(sending);  // the import's inputs stay as they were sent until it answers
    ImGui::TextUnformatted("Select parts file to import");
    column_note(kBomColumns);
    ImGui::Separator();
    ImGui::InputText("Bom Name", bom_name, sizeof bom_name);
    ImGui::InputText("Bom Version", bom_version, sizeof bom_version);
    if (project == nullptr) prj_search_dropdown(cache, prj_dropdown);
    ImGui::InputText("File Path", filepath, sizeof filepath);
    ImGui::SameLine();
    if (ImGui::Button("Browse##import_filepath")) browse_csv_file(filepath, sizeof filepath);
    ImGui::EndDisabled();

    if (vk::WriteButton("Import", sending, ImVec2(0, 0), "Importing...")) {
      qm_log(QM_LOG_DEBUG, "Path received: %s", filepath);
      Prj** prj = project != nullptr ? project : prj_dropdown.chosen();
      const uint64_t ipn = prj != nullptr ? prj_get_ipn(prj) : 0;
      qm_log(QM_LOG_DEBUG, "Project IPN: %" PRIu64, ipn);
      const std::string path = filepath, name = bom_name, version = bom_version;
      // What the import answered: the BOM's number and the lines of the version it added (-1: not read
      // back), or 0 and why.
      auto told = [path, name, version](BomImported done, bool waited) {
        if (done.id != 0) {
          qm_log(QM_LOG_INFO, "Imported bom file succesfully: %s", quote_outside(path).c_str());
          if (done.lines >= 0)
            ShowToast(TOAST_SUCCESS, "Imported %" PRId64 " line%s as version '%s' of BOM '%s'", done.lines,
                      done.lines == 1 ? "" : "s", quote_outside(version).c_str(), quote_outside(name).c_str());
          else
            ShowToast(TOAST_SUCCESS, "Imported version '%s' of BOM '%s'", quote_outside(version).c_str(),
                      quote_outside(name).c_str());
          if (!waited) return;
          imported = true;
          stored = done.id;
        } else {
          qm_log(QM_LOG_ERROR, "Imported bom file failed: %s, error: %s", quote_outside(path).c_str(),
                 done.why.c_str());
          if (waited)
            failure = "Import failed: " + done.why;
          else
            ShowToast(TOAST_ERROR, "Could not import version '%s' of BOM '%s': %s",
                      quote_outside(version).c_str(), quote_outside(name).c_str(), done.why.c_str());
        }
      };
      failure.clear();
      if (ipn > static_cast<uint64_t>(INT32_MAX)) {
        // The import takes a 32-bit project number; a larger one would name another project.
        told({0, -1, "the project's IPN is too large for the BOM import"}, true);
      } else {
        import.send(
            [cache, path, name, version, ipn = static_cast<int32_t>(ipn)] {
              char* error = nullptr;
              BomImported done;
              done.id =
                  vk::after_edit(import_bom_csv(cache, name.c_str(), version.c_str(), path.c_str(), ipn, &error));
              const vk::CString error_text(error);
              if (done.id == 0) {
                done.why = error_text.has_value() ? error_text.c_str() : vk::core_write_reason();
                if (done.why.empty()) done.why = "unknown";
              } else if (const vk::Handle<Bom> bom(cache_get_bom(cache, done.id)); bom) {
                done.lines = static_cast<int64_t>(bom_version_item_len(bom.get(), version.c_str()));
              }
              return done;
            },
            [told](BomImported done, const vk::Answer& a) { told(std::move(done), a.waited); });
      }
    }
    ImGui::SameLine();
    if (vk::CancelButton(sending)) *open = false;
    if (!sending) show_failure(failure);
  }
  ImGui::End();
  if (!*open) import.forget();  // closed: an import under way is no longer waited for
  return 0;
}
