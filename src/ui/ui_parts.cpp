// The new-part window (File > New Part) and the part editor window of the selected part.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

// More rows than a window can sensibly show are not offered.
constexpr int kMaxRows = 100;
constexpr float kInputColumn = 250.0f;
constexpr ImGuiWindowFlags kWindowFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The part type a typed name stands for: the existing type of exactly that name; else the first (in the
// sorted list) whose name differs from it only in case; else the name in lower case (as new types are
// named).
std::string ResolvePartType(DataCache** cache, const char* typed) {
  const std::string lower = LowerCase(typed);
  auto names = vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); });
  const char* caseless = nullptr;
  for (const char* name : names) {
    if (name == nullptr) continue;
    if (std::strcmp(name, typed) == 0) return name;
    if (caseless == nullptr && LowerCase(name) == lower) caseless = name;
  }
  return caseless != nullptr ? caseless : lower;
}

void CopyInto(char* buffer, size_t size, const char* text) {
  std::snprintf(buffer, size, "%s", text != nullptr ? text : "");
}

// The state both windows share: the part's texts, its lifecycle, and its information and distributor rows.
struct PartForm {
  char ptype[256] = "";
  char mpn[512] = "";
  char mfg[512] = "";
  int status_sel_idx = -1;
  int ninfo = 0;
  int ndist = 0;
  std::vector<std::string> info_keys, info_vals, dist_names, dist_pns;

  void clear_texts() {
    ptype[0] = mpn[0] = mfg[0] = '\0';
    info_keys.clear();
    info_vals.clear();
    dist_names.clear();
    dist_pns.clear();
  }
};

// The form is laid out in two columns: labels, and fields from `column` (from the left edge of the window
// it is drawn in).
void LabelAt(const char* label, float column) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine(column);
}

// A row count: never below 0 nor above kMaxRows.
void RowCount(const char* label, const char* id, int* n, float column) {
  LabelAt(label, column);
  ImGui::InputInt(id, n, 1, 100);
  *n = std::clamp(*n, 0, kMaxRows);
}

// Rows of two text fields, the second at `column`; the lists follow the count (surplus entries dropped),
// except that a count of 0 hides the rows and keeps the lists. `first_flags` and `second_flags` are the
// fields' input flags.
void Rows(float column, int n, std::vector<std::string>& first, std::vector<std::string>& second,
          const char* title, const char* first_head, const char* second_head, const char* first_id,
          const char* second_id, ImGuiInputTextFlags first_flags, ImGuiInputTextFlags second_flags) {
  if (n < 1) return;
  first.resize(static_cast<size_t>(n));
  second.resize(static_cast<size_t>(n));
  ImGui::TextUnformatted(title);
  ImGui::TextUnformatted(first_head);
  ImGui::SameLine(column);
  ImGui::TextUnformatted(second_head);
  const float first_width =
      column - ImGui::GetStyle().ItemSpacing.x - (ImGui::GetCursorScreenPos().x - ImGui::GetWindowPos().x);
  for (int i = 0; i < n; i++) {
    const std::string a = first_id + std::to_string(i), b = second_id + std::to_string(i);
    ImGui::SetNextItemWidth(first_width);
    ImGui::InputText(a.c_str(), &first[static_cast<size_t>(i)], first_flags);
    ImGui::SameLine(column);
    ImGui::InputText(b.c_str(), &second[static_cast<size_t>(i)], second_flags);
  }
}

void StatusItems(int* idx) {
  for (int i = 0; i < 5; i++) {
    const bool selected = *idx == i;
    if (ImGui::Selectable(vk::LIFECYCLE_LABELS[i], selected)) *idx = i;
    if (selected) ImGui::SetItemDefaultFocus();
  }
}

// The form's fields and rows, as both windows lay them out.
void FormInputs(PartForm& f, bool fit_status_combo, float column) {
  LabelAt("Part Type", column);
  ImGui::InputText("##new_part_type", f.ptype, sizeof f.ptype - 1);
  LabelAt("Part Number", column);
  ImGui::InputText("##new_part_pn", f.mpn, sizeof f.mpn - 1, ImGuiInputTextFlags_CharsNoBlank);
  LabelAt("Manufacturer", column);
  ImGui::InputText("##new_part_mfg", f.mfg, sizeof f.mfg - 1);
  LabelAt("Part Status", column);
  const char* preview = vk::lifecycle_label(f.status_sel_idx);
  const bool open =
      fit_status_combo ? ui::BeginComboFitPreview("##new-part-status", preview, ImGuiComboFlags_HeightRegular)
                       : ImGui::BeginCombo("##new-part-status", preview);
  if (open) {
    StatusItems(&f.status_sel_idx);
    ImGui::EndCombo();
  }
  if (!fit_status_combo) ImGui::Spacing();
  RowCount("Number of custom part fields", "##newpart_ninfo", &f.ninfo, column);
  RowCount("Number of Distributors", "##newpart_ndist", &f.ndist, column);
  // Values ("100 nF") and distributor names ("Harbor Electronics") keep their blanks; keys and part numbers
  // take none.
  constexpr ImGuiInputTextFlags kNoBlank = ImGuiInputTextFlags_CharsNoBlank;
  Rows(column, f.ninfo, f.info_keys, f.info_vals, "Info Fields", "Field Name", "Value", "##info_key",
       "##info_val", kNoBlank, ImGuiInputTextFlags_None);
  ImGui::Spacing();
  Rows(column, f.ndist, f.dist_names, f.dist_pns, "Distributor Information", "Name", "Part Number",
       "##dist_name", "##dist_pn", ImGuiInputTextFlags_None, kNoBlank);
}

// Save and Cancel (and what the window says below them) stay in view: the form above them stands in a region
// that takes at most the height left down to the work area's bottom, less what follows it as last drawn,
// and scrolls within it. The window keeps its place as the rows grow.
class PartFormRegion {
 public:
  void Form(PartForm& f, bool fit_status_combo) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float bottom = viewport->WorkPos.y + viewport->WorkSize.y - window->WindowPadding.y;
    const float room = bottom - ImGui::GetCursorScreenPos().y - style.ItemSpacing.y - below_;
    const float at_least = kRowsAtLeast * ImGui::GetFrameHeightWithSpacing() + 2 * style.WindowPadding.y;
    // As wide as the fields need from their column, and the scrollbar beside them.
    const float field_width = ImGui::CalcItemWidth();
    const float left = ImGui::GetCursorScreenPos().x - window->Pos.x;
    const float width = kInputColumn - left + field_width + style.WindowPadding.x + style.ScrollbarSize;
    if (ui::BeginAutoHeightChild("##part_form", width, 0, std::max(room, at_least))) {
      ImGui::PushItemWidth(field_width);
      FormInputs(f, fit_status_combo, kInputColumn - (ImGui::GetWindowPos().x - window->Pos.x));
      ImGui::PopItemWidth();
    }
    ui::EndAutoHeightChild();
    below_top_ = ImGui::GetCursorScreenPos().y;
  }
  // After what follows the form.
  void EndBelow() { below_ = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y - below_top_; }

 private:
  static constexpr float kRowsAtLeast = 3.0f;  // in a window placed lower, the window scrolls beyond these
  float below_ = 0.0f;
  float below_top_ = 0.0f;
};

int rows_in(const std::vector<std::string>& list, int n) {
  return std::min(n, static_cast<int>(list.size()));
}

// The rows a form shows (the first `n`), by their first text; of two rows of one text, the later one counts.
std::map<std::string, std::string> shown_rows(const std::vector<std::string>& first,
                                              const std::vector<std::string>& second, int n) {
  std::map<std::string, std::string> rows;
  for (int i = 0; i < rows_in(first, n); i++)
    rows[first[static_cast<size_t>(i)]] = second[static_cast<size_t>(i)];
  return rows;
}

// What the user changed of a form's rows, as the part stores them: each row whose text or value differs
// from the rows shown at first (`stored` the first texts as the part holds them), and the first rows whose
// text is no longer shown.
void row_changes(const std::vector<std::string>& from_first, const std::vector<std::string>& from_second,
                 int from_n, const std::vector<std::string>& stored, const std::vector<std::string>& first,
                 const std::vector<std::string>& second, int n,
                 std::vector<std::pair<std::string, std::string>>& set, std::vector<std::string>& removed) {
  const std::map<std::string, std::string> before = shown_rows(from_first, from_second, from_n);
  const std::map<std::string, std::string> now = shown_rows(first, second, n);
  for (const auto& [text, value] : now)
    if (const auto it = before.find(text); it == before.end() || it->second != value)
      set.emplace_back(sanitize_redis_string(text), sanitize_redis_string(value));
  for (int i = 0; i < rows_in(from_first, from_n) && static_cast<size_t>(i) < stored.size(); i++)
    if (!now.contains(from_first[static_cast<size_t>(i)])) removed.push_back(stored[static_cast<size_t>(i)]);
}

// The part an Edit Part window was filled from: its key, the form as first filled, and the info keys and
// distributor names as the part stores them (the form shows them unescaped).
struct EditedPart {
  std::string ptype;
  int64_t ipn = 0;
  PartForm form;
  std::vector<std::string> info_keys, dist_names;

  // What the user changed in `f` since (the part type as typed: it is resolved at the save).
  vk::PartChanges changes(const PartForm& f) const {
    vk::PartChanges c;
    if (std::strcmp(f.ptype, form.ptype) != 0) c.ptype = f.ptype;
    if (std::strcmp(f.mpn, form.mpn) != 0) c.mpn = f.mpn;
    if (std::strcmp(f.mfg, form.mfg) != 0) c.mfg = f.mfg;
    if (f.status_sel_idx != form.status_sel_idx) c.status = f.status_sel_idx;
    row_changes(form.info_keys, form.info_vals, form.ninfo, info_keys, f.info_keys, f.info_vals, f.ninfo,
                c.info, c.info_removed);
    row_changes(form.dist_names, form.dist_pns, form.ndist, dist_names, f.dist_names, f.dist_pns, f.ndist,
                c.dists, c.dists_removed);
    return c;
  }
};

}  // namespace

void new_part_window(bool* p_open, DataCache** cache) {
  static vk::Writes<> save;
  if (p_open == nullptr || !*p_open) {
    save.forget();  // closed by its opener: a refusal is told in a toast
    return;
  }
  static PartForm f;
  static std::string refusal;  // why the last Save failed: the window stays with its inputs
  static bool saved = false;  // the save answered: the window closes
  if (f.status_sel_idx < 0 || f.status_sel_idx > 4) f.status_sel_idx = 1;
  if (saved) {
    saved = false;
    f.clear_texts();
    refusal.clear();
    qm_log(QM_LOG_DEBUG, "Cleared out part, finished writing");
    *p_open = false;
    return;
  }
  const vk::Pending sending = save.pending();

  constexpr const char* kTitle = "New Part Popup";
  const ImGuiWindow* shown = ImGui::FindWindowByName(kTitle);
  if (shown == nullptr || !shown->WasActive) ImGui::SetNextWindowFocus();  // when it opens, not later
  static PartFormRegion form;
  // No closing while the save is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow(kTitle, sending ? nullptr : p_open, kWindowFlags)) {
    ImGui::TextUnformatted("Enter part details below");
    ImGui::Separator();
    ImGui::BeginDisabled(sending);  // the part stays as it was sent until it answers
    form.Form(f, true);
    ImGui::EndDisabled();

    if (vk::WriteButton("Save", sending)) {
      std::string ptype = ResolvePartType(cache, f.ptype);
      vk::Handle<Part> part(
          new_part(0, static_cast<uint64_t>(f.status_sel_idx), f.mpn, f.mfg, ptype.c_str()));
      for (int i = 0; i < rows_in(f.info_keys, f.ninfo); i++)
        part_add_info(part.get(), sanitize_redis_string(f.info_keys[static_cast<size_t>(i)]).c_str(),
                      sanitize_redis_string(f.info_vals[static_cast<size_t>(i)]).c_str());
      for (int i = 0; i < rows_in(f.dist_names, f.ndist); i++)
        part_add_dist(part.get(), sanitize_redis_string(f.dist_names[static_cast<size_t>(i)]).c_str(),
                      sanitize_redis_string(f.dist_pns[static_cast<size_t>(i)]).c_str());
      // What the server said of a refused part ("" when it said nothing); none when it took the part.
      save.send(
          [cache, ptype, part = std::move(part)]() -> std::optional<std::string> {
            char* error = nullptr;
            const bool added = vk::after_edit(cache_add_part_with_error(cache, ptype.c_str(), part.get(), &error)) != 0;
            const vk::CString why(error);
            if (added) return std::nullopt;
            return why.c_str();
          },
          [ptype, mpn = std::string(f.mpn)](std::optional<std::string> refused, const vk::Answer& a) {
            if (!refused) {
              qm_log(QM_LOG_INFO, "Created part: type=%s", quote_outside(ptype).c_str());
              saved = a.waited;
              return;
            }
            if (refused->empty()) *refused = a.reason.empty() ? "The part could not be sent." : a.reason;
            qm_log(QM_LOG_ERROR, "Could not add part to data storage: %s", refused->c_str());
            if (a.waited)
              refusal = std::move(*refused);
            else  // the window was closed meanwhile
              ShowToast(TOAST_ERROR, "Could not add part %s (%s): %s", quote_outside(mpn).c_str(),
                        quote_outside(ptype).c_str(), refused->c_str());
          });
    }
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (vk::CancelButton(sending)) {
      f.clear_texts();
      refusal.clear();
      qm_log(QM_LOG_DEBUG, "Cleared out part, exiting window");
      *p_open = false;
    }
    if (!refusal.empty() && !sending) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 2.0f * kInputColumn);
      ImGui::TextColored(QM_STATUS_DANGER, "%s", "Could not add part to data storage:");
      ImGui::TextColored(QM_STATUS_DANGER, "%s", refusal.c_str());
      ImGui::PopTextWrapPos();
    }
    form.EndBelow();
  }
  ImGui::End();
  if (!*p_open) save.forget();  // closed (Cancel or its title bar): a save under way is no longer waited for
}

void edit_part_window(bool* p_open, DataCache** cache) {
  static PartForm f;
  static bool first_run = false;
  static bool missing_logged = false;
  static EditedPart opened;  // the selected part as the form was filled from it
  static vk::Writes<> save;
  static bool saved = false;  // the save answered: the window closes
  auto forget = [&] {
    f.clear_texts();
    opened = EditedPart{};
    first_run = false;
    missing_logged = false;
    save.forget();
  };
  if (p_open == nullptr || !*p_open) {
    if (first_run) forget();  // closed with its title-bar button: the next showing reads the part again
    return;
  }
  if (saved) {
    saved = false;
    forget();
    qm_log(QM_LOG_DEBUG, "Cleared out part, finished writing");
    *p_open = false;
    return;
  }
  const vk::Pending sending = save.pending();
  if (f.status_sel_idx < 0 || f.status_sel_idx > 4) f.status_sel_idx = 0;

  if (!first_run) {
    vk::Handle<Part> selected(cache_get_selected_part(cache));
    if (!selected) {
      if (!missing_logged) qm_log(QM_LOG_ERROR, "Could not find selected part to edit");
      missing_logged = true;
      return;
    }
    Part** p = selected.get();
    opened = EditedPart{};
    opened.ptype = vk::String(part_get_ptype(p)).c_str();
    opened.ipn = part_get_ipn(p);
    CopyInto(f.mfg, sizeof f.mfg, vk::String(part_get_mfg(p)).c_str());
    CopyInto(f.mpn, sizeof f.mpn, vk::String(part_get_mpn(p)).c_str());
    CopyInto(f.ptype, sizeof f.ptype, opened.ptype.c_str());
    f.status_sel_idx = std::clamp(part_get_status(p), 0, 4);
    // Stored rows were escaped when they were written: shown as typed, escaped once again on save.
    f.info_keys.clear();
    f.info_vals.clear();
    auto keys = vk::StringList::from([&](char*** out) { return part_get_info_keys(p, out); });
    for (const char* key : keys) {
      if (key == nullptr) continue;
      opened.info_keys.emplace_back(key);
      f.info_keys.push_back(unsanitize_redis_string(key));
      f.info_vals.push_back(unsanitize_redis_string(vk::String(part_get_info_val(p, key)).c_str()));
    }
    f.dist_names.clear();
    f.dist_pns.clear();
    const vk::StringList names = vk::dist_names(p);
    for (const char* name : names) {
      if (name == nullptr) continue;
      opened.dist_names.emplace_back(name);
      f.dist_names.push_back(unsanitize_redis_string(name));
      f.dist_pns.push_back(unsanitize_redis_string(vk::String(part_get_dist_pn(p, name)).c_str()));
    }
    f.ninfo = std::min(static_cast<int>(f.info_keys.size()), kMaxRows);
    f.ndist = std::min(static_cast<int>(f.dist_names.size()), kMaxRows);
    opened.form = f;
    first_run = true;
  }

  static PartFormRegion form;
  // No closing while the save is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow("Edit Part Popup", sending ? nullptr : p_open, kWindowFlags)) {
    ImGui::TextUnformatted("Enter part details below");
    ImGui::Separator();
    ImGui::BeginDisabled(sending);  // the part stays as it was sent until it answers
    form.Form(f, false);
    ImGui::EndDisabled();

    if (vk::WriteButton("Save", sending)) {
      vk::PartChanges changes = opened.changes(f);
      if (changes.ptype) *changes.ptype = ResolvePartType(cache, f.ptype);
      const std::string ptype = changes.ptype.value_or(opened.ptype);
      // Saves run one after another on the write thread: the part they change is read there, as the saves
      // sent before this one left it, and only what the user changed is put into it.
      save.send(
          [cache, ptype, from = opened.ptype, ipn = opened.ipn, changes = std::move(changes)] {
            vk::Handle<Part> edited(cache_get_part(cache, from.c_str(), ipn));
            if (!edited) {
              vk::refuse_missing_record(cache, "the part is no longer in the catalogue");
              return false;
            }
            if (!changes.apply(edited.get())) {
              vk::refuse_write("the changes could not be put into the part");
              return false;
            }
            return vk::after_edit(cache_edit_part(cache, ptype.c_str(), edited.get())) != 0;
          },
          [ptype, mpn = std::string(f.mpn)](bool stored, const vk::Answer& a) {
            if (!stored) {
              a.refused("Could not save part " + quote_outside(mpn) + " (" + quote_outside(ptype) +
                        ")");  // the window stays as typed
              return;
            }
            qm_log(QM_LOG_INFO, "Edited part: type=%s", quote_outside(ptype).c_str());
            saved = a.waited;
          });
    }
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (vk::CancelButton(sending)) {
      forget();
      qm_log(QM_LOG_DEBUG, "Cleared out part, exiting window");
      *p_open = false;
    }
    vk::FailureText(save.failure());
    form.EndBelow();
  }
  ImGui::End();
}
