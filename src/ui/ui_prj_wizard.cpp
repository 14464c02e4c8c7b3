// The project wizard: a window that walks through a new project (or a new version of the selected project),
// its BOMs typed in or read from CSV files, and its sub-projects, then stores them on the server.
#include "ui/ui_prj_wizard.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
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

namespace wizard {

namespace {

State g_state;

// The open flag of the entry point that has the wizard open, and the frame it last drew it in.
bool* g_owner = nullptr;
// The save, sent off the frame.
vk::Writes<> g_save;
int g_owner_frame = INT_MIN;

const char* const kStepNames[4] = {"Project", "Version", "BOMs", "Subprojects"};
const ImVec4 kCurrentStepColour(1.0f, 0.4f, 0.0f, 1.0f);
const ImVec4 kErrorColour(1.0f, 0.2f, 0.2f, 1.0f);
const ImVec4 kUnresolvedRowColour(0.80f, 0.58f, 0.08f, 0.25f);

// A quantity field with its - and + buttons, wide enough for seven digits.
float qty_column_width() {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::CalcTextSize("0000000").x + 2 * style.FramePadding.x +
         2 * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
}

// Lines shown at once in a BOM's table before it scrolls.
constexpr size_t kVisibleLines = 12;

void copy_text(char* buffer, size_t size, std::string_view text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

const char* window_title(const State& s) {
  return s.version_mode ? "New Version Wizard" : "New Project Wizard";
}

template <class Fill>
std::vector<std::string> strings(Fill&& fill) {
  auto list = vk::StringList::from(std::forward<Fill>(fill));
  return std::vector<std::string>(list.begin(), list.end());
}

std::vector<std::string> version_names(Prj** prj) {
  return strings([&](char*** out) { return prj_get_version_names(prj, out); });
}

// ---- searchable combos --------------------------------------------------------------------------------

// Runs `search` when the text differs from that of the last search.
template <class F>
void search_when_changed(const std::string& text, std::string& last, F&& search) {
  if (text == last) return;
  search();
  last = text;
}

// A combo whose popup starts with the search field; its preview is the chosen value or "Select...".
bool BeginSearchCombo(const char* combo_id, const char* search_id, const std::string& chosen,
                      std::string* search, float width = -FLT_MIN) {
  ImGui::SetNextItemWidth(width);
  if (!ImGui::BeginCombo(combo_id, chosen.empty() ? "Select..." : chosen.c_str(),
                         ImGuiComboFlags_HeightLarge))
    return false;
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText(search_id, search);
  ImGui::Separator();
  return true;
}

std::string id(const char* base, size_t a) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%zu", base, a);
  return text;
}
std::string id(const char* base, const char* middle, size_t a, size_t b) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%zu%s%zu", base, a, middle, b);
  return text;
}

// ---- steps --------------------------------------------------------------------------------------------

void project_step(DataCache** cache, State& s) {
  if (!BeginEntryTable("##wiz_prj_table", "##Description", "##EntryField")) return;
  EntryRow("Project Name", "##wiz_prj_name", s.prj_name, sizeof s.prj_name, "Project name is required");
  EntryRow("Part Number", "##wiz_prj_pn", s.prj_pn, sizeof s.prj_pn, "Part number is required");
  EntryRow("Author", "##wiz_prj_author", s.prj_author, sizeof s.prj_author, "Author is required");
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::Checkbox("Output Part Type", &s.ptype_enabled);
  ImGui::TableSetColumnIndex(1);
  if (s.ptype_enabled) {
    if (s.ptype_selection.empty())
      ImGui::TextColored(QM_STATUS_DANGER, "%s", "Part Type is required when enabled");
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##wiz_ptype_search", &s.ptype_search);
    search_when_changed(s.ptype_search, s.ptype_last, [&] {
      s.ptype_results =
          strings([&](char*** out) { return cache_search_ptype(cache, s.ptype_search.c_str(), out); });
    });
    ImGui::SetNextItemWidth(-FLT_MIN);
    const char* preview = s.ptype_selection.empty() ? "Select..." : s.ptype_selection.c_str();
    if (ImGui::BeginCombo("##wiz_ptype_combo", preview)) {
      if (s.ptype_results.empty()) vk::PopupNote(vk::NothingFound("part type", "part types", s.ptype_search));
      vk::ClippedRows(s.ptype_results.size(), [&](size_t i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string& name = s.ptype_results[i];
        if (ImGui::Selectable(name.c_str(), name == s.ptype_selection)) s.ptype_selection = name;
        ImGui::PopID();
      });
      ImGui::EndCombo();
    }
    if (s.ptype_selection.empty()) ErrorTooltip("Select an output part type");
  }
  ImGui::EndTable();
}

void version_step(State& s) {
  if (!BeginEntryTable("##wiz_ver_table", "##Description", "##EntryField")) return;
  EntryRow("Version", "##wiz_version", s.version, sizeof s.version, "Version string is required",
           ImGuiInputTextFlags_CharsNoBlank);
  EntryRow("Author", "##wiz_ver_author", s.ver_author, sizeof s.ver_author, nullptr);
  ImGui::EndTable();
}

// Records named one by one in the note on those left out; the rest are counted.
constexpr size_t kNamedLeftOut = 3;

// Where a line of a BOM CSV file stands, as the imports name it: "record 3 (line 4)".
std::string csv_place(BomCsvLine** line) {
  char text[64];
  std::snprintf(text, sizeof text, "record %" PRIu64 " (line %" PRIu64 ")",
                bom_csv_line_get_line_number(line), bom_csv_line_get_file_line(line));
  return text;
}

// "Left out, without a quantity (empty or 0): record 3 (line 4), record 5 (line 6)"; empty for none.
std::string left_out_note(const std::vector<std::string>& places) {
  if (places.empty()) return {};
  std::string note = "Left out, without a quantity (empty or 0): ";
  for (size_t i = 0; i < places.size() && i < kNamedLeftOut; i++) note += (i > 0 ? ", " : "") + places[i];
  if (places.size() > kNamedLeftOut)
    note += " and " + std::to_string(places.size() - kNamedLeftOut) + " more";
  return note;
}

// Replaces the BOM's lines with those of a BOM CSV file the user picks. A line without a quantity (an
// empty or 0 cell, or no "Quantity" column) is left out, as the Import BOM window leaves it out of the
// version it adds, and the BOM says which records those were.
void import_csv(State& s, WizardBom& bom) {
  platform::FileDialogs* dialogs = platform::file_dialogs();
  if (dialogs == nullptr) return;
  const platform::DialogResult chosen = dialogs->open_file({"CSV", "csv"});
  if (chosen.status == platform::DialogStatus::Cancelled) return;
  if (chosen.status == platform::DialogStatus::Failed) {
    qm_log(QM_LOG_ERROR, "File dialog error: %s", quote_outside(chosen.error).c_str());
    return;
  }
  char* error_out = nullptr;
  vk::List<BomCsvLine> lines;
  const size_t n = lines.fill(
      [&](BomCsvLine**** out) { return parse_bom_csv_file(chosen.path.c_str(), out, &error_out); });
  const vk::CString error(error_out);
  if (n == 0 || lines.empty()) {
    s.errors = {error.has_value() ? std::string(error.view()) : "CSV file is empty or has no valid lines"};
    s.refused_step = -1;
    return;
  }
  std::vector<BomLine> kept;
  std::vector<std::string> left_out;
  for (BomCsvLine** csv : lines) {
    const int64_t quantity = bom_csv_line_get_quantity(csv);
    if (quantity == 0) {
      left_out.push_back(csv_place(csv));
      continue;
    }
    BomLine line;
    line.ptype = line.ptype_search = vk::String(bom_csv_line_get_ptype(csv)).c_str();
    line.mpn = line.mpn_search = vk::String(bom_csv_line_get_mpn(csv)).c_str();
    line.quantity = static_cast<int>(std::clamp<int64_t>(quantity, INT_MIN, INT_MAX));
    line.resolved = !line.ptype.empty() && !line.mpn.empty();
    kept.push_back(std::move(line));
  }
  std::string note = left_out_note(left_out);
  if (kept.empty()) {
    s.errors = {"CSV file is empty or has no valid lines", std::move(note)};
    s.refused_step = -1;
    return;
  }
  bom.lines = std::move(kept);
  bom.left_out = std::move(note);
  qm_log(QM_LOG_INFO, "Imported %zu BOM lines from CSV", bom.lines.size());
  ShowToast(TOAST_SUCCESS, "Imported %zu line%s from '%s'", bom.lines.size(),
            bom.lines.size() == 1 ? "" : "s",
            quote_outside(std::filesystem::path(chosen.path).filename().string()).c_str());
  if (!left_out.empty()) qm_log(QM_LOG_INFO, "Left out %zu BOM lines without a quantity", left_out.size());
}

// The sub-project the line's chosen part is the product of, when the wizard adds that project too.
const Subprj* linked_subprj(const State& s, const BomLine& line) {
  if (!line.resolved || line.picked_prj < 0) return nullptr;
  for (const Subprj& sp : s.subprjs)
    if (sp.ipn == static_cast<uint64_t>(line.picked_prj)) return &sp;
  return nullptr;
}

// ---- the MPN search ------------------------------------------------------------------------------------

// What a line's MPN search looks for: the text within the chosen part type.
struct MpnQuery {
  std::string ptype, text;
  bool operator==(const MpnQuery&) const = default;
};
// The parts a line's MPN search lists, and how many it found.
struct MpnHits {
  vk::PartMpnRows rows;
  uint64_t found = 0;
};
using MpnSearch = vk::OffFrameMemo<MpnHits, MpnQuery>;

// The search of the line whose MPN popup is open (one popup is open at a time), made off the UI thread: a
// part type may hold most of a catalogue of a million parts, too many to walk in a frame. It runs again
// when the text, the type or the catalogue changes.
MpnSearch g_mpn_search(vk::kCatalogue);

// The parts a popup lists at most: more than anyone scrolls through. The text finds more in a large type
// (the empty text every part); the popup says how many, and more of the MPN typed narrows them.
constexpr size_t kMpnRowsListed = 1000;

// The parts of the type whose MPN holds the text (run on the background thread): their MPN, ipn and
// producing project, all the popup draws or keeps of a part, read by the core from the parts in place; the
// part whose MPN is the text itself first, so that an MPN typed whole is found however many hold it.
MpnHits search_mpns(DataCache** cache, const MpnQuery& query) {
  MpnHits hits;
  hits.rows.fill([&](PartMpnRowFfi** out) {
    return cache_search_part_mpn_rows(cache, query.ptype.c_str(), query.text.c_str(), kMpnRowsListed, out,
                                      &hits.found);
  });
  return hits;
}

// A row of the line or sub-project table, marked while unresolved, with its number (from 1).
void numbered_row(bool resolved, size_t index) {
  ImGui::TableNextRow();
  if (!resolved) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, ImGui::GetColorU32(kUnresolvedRowColour));
  ImGui::TableSetColumnIndex(0);
  ImGui::Text("%zu", index + 1);
}

void line_row(DataCache** cache, State& s, size_t b, size_t j, BomLine& line, size_t* remove) {
  numbered_row(line.resolved, j);

  ImGui::TableSetColumnIndex(1);
  const std::string suffix = id("##b", "_l", b, j);
  if (BeginSearchCombo(("##wiz_ptype_combo" + suffix).c_str(), ("##wiz_ptype_search" + suffix).c_str(),
                       line.ptype, &line.ptype_search)) {
    search_when_changed(line.ptype_search, line.ptype_last, [&] {
      line.ptype_results =
          strings([&](char*** out) { return cache_search_ptype(cache, line.ptype_search.c_str(), out); });
    });
    if (line.ptype_results.empty())
      vk::PopupNote(vk::NothingFound("part type", "part types", line.ptype_search));
    vk::ClippedRows(line.ptype_results.size(), [&](size_t i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(line.ptype_results[i].c_str(), line.ptype_results[i] == line.ptype)) {
        line.ptype = line.ptype_results[i];
        line.mpn_search.clear();
        line.mpn.clear();
        line.picked_ipn = 0;
        line.picked_prj = -1;
        line.resolved = false;
      }
      ImGui::PopID();
    });
    ImGui::EndCombo();
  }
  if (line.ptype.empty()) ErrorTooltip("Part Type is required");

  ImGui::TableSetColumnIndex(2);
  const Subprj* linked = linked_subprj(s, line);
  const float width = linked != nullptr ? ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize("(!)").x -
                                              ImGui::GetStyle().ItemSpacing.x
                                        : -FLT_MIN;
  if (BeginSearchCombo(("##wiz_mpn_combo" + suffix).c_str(), ("##wiz_mpn_search" + suffix).c_str(), line.mpn,
                       &line.mpn_search, width)) {
    // Parts are looked for only within a chosen part type. Until the search for this text answers, the
    // popup says so: the parts found for an earlier text are not its answer.
    const MpnHits* hits = nullptr;
    if (!line.ptype.empty())
      hits = g_mpn_search.get(cache, MpnQuery{line.ptype, line.mpn_search},
                              [cache](const MpnQuery& query) { return search_mpns(cache, query); });
    if (line.ptype.empty()) {
      vk::PopupNote("Choose a part type first");
    } else if (hits == nullptr) {
      vk::SearchingText();
    } else if (hits->rows.empty()) {
      // A search that found nothing says so, rather than an empty list.
      const std::string of_type = " of type '" + quote_outside(line.ptype) + "'";
      vk::PopupNote(vk::NothingFound("part" + of_type, "parts" + of_type, line.mpn_search));
    } else {
      if (hits->found > hits->rows.size())
        vk::PopupNote("Showing " + std::to_string(hits->rows.size()) + " of " + std::to_string(hits->found) +
                      " parts: type more of the MPN to narrow them");
      vk::ClippedRows(hits->rows.size(), [&](size_t i) {
        const PartMpnRowFfi& hit = hits->rows.data()[i];
        const char* mpn = hit.mpn != nullptr ? hit.mpn : "???";
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(mpn, line.picked_ipn != 0 && hit.ipn == line.picked_ipn)) {
          line.mpn = mpn;
          line.picked_ipn = hit.ipn;
          line.picked_prj = hit.prj_ipn;
          line.resolved = !line.ptype.empty();
        }
        ImGui::PopID();
      });
    }
    ImGui::EndCombo();
  }
  if (line.mpn.empty()) ErrorTooltip("MPN is required");
  if (linked != nullptr) {
    ImGui::SameLine();
    ImGui::TextColored(QM_STATUS_WARNING, "(!)");
    ui::ItemTooltip(
        "This part is linked to project '%s' which is already\nadded as a subproject. Adding it here may "
        "cause\ndouble-counting in BOM calculations.",
        linked->name.c_str());
  }

  ImGui::TableSetColumnIndex(3);
  if (line.quantity < 1) line.quantity = 1;
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputInt(("##wiz_qty" + suffix).c_str(), &line.quantity, 1, 100);

  ImGui::TableSetColumnIndex(4);
  if (ImGui::SmallButton(id("X##wiz_rmitem_", "_", b, j).c_str())) *remove = j;
}

void bom_tab(DataCache** cache, State& s, size_t b) {
  WizardBom& bom = s.boms[b];
  if (BeginEntryTable(id("##wiz_bom_detail_", b).c_str(), "##Label", "##Field")) {
    EntryRow("BOM Name", id("##wiz_bom_name_", b).c_str(), bom.name, sizeof bom.name, "BOM name is required");
    EntryRow("BOM Version", id("##wiz_bom_ver_", b).c_str(), bom.version, sizeof bom.version,
             "BOM version is required", ImGuiInputTextFlags_CharsNoBlank);
    ImGui::EndTable();
  }
  ImGui::Separator();
  if (ImGui::Button(id("Import from CSV##wiz_csv_", b).c_str())) import_csv(s, bom);
  ImGui::SameLine();
  if (ImGui::Button(id("Add Line Item##wiz_addline_", b).c_str())) bom.lines.emplace_back();
  if (!bom.left_out.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_WARNING);
    ImGui::TextWrapped("%s", bom.left_out.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  if (bom.lines.empty()) return;

  // A long BOM scrolls inside its table, so that the window's buttons stay on the screen.
  const bool scroll = bom.lines.size() > kVisibleLines;
  const float row = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().CellPadding.y;
  ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
  if (scroll) flags |= ImGuiTableFlags_ScrollY;
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  const float name = vk::CharsWidth(vk::kNameChars);
  if (!vk::BeginListTable(id("##wiz_bom_items_", b).c_str(),
                          {{"#", 30, kFixed},
                           {"Part Type", name},
                           {"MPN", name},
                           {"Qty", qty_column_width(), kFixed},
                           {"##rm", 30, kFixed}},
                          flags, ImVec2(0, scroll ? row * (kVisibleLines + 1) : 0)))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  size_t remove = SIZE_MAX;
  vk::ClippedRows(bom.lines.size(), [&](size_t j) { line_row(cache, s, b, j, bom.lines[j], &remove); });
  ImGui::EndTable();
  if (remove < bom.lines.size()) bom.lines.erase(bom.lines.begin() + static_cast<std::ptrdiff_t>(remove));
}

void boms_step(DataCache** cache, State& s) {
  if (ImGui::Button("Add BOM")) s.boms.emplace_back();
  if (s.boms.empty()) {
    ImGui::TextUnformatted("No BOMs added. Click 'Add BOM' or skip with Next.");
    return;
  }
  if (!ImGui::BeginTabBar("##wiz_bom_tabs")) return;
  for (size_t b = 0; b < s.boms.size(); b++) {
    char label[64];
    std::snprintf(label, sizeof label, "BOM %zu##wiz_bom_tab_%zu", b + 1, b);
    if (ImGui::BeginTabItem(label)) {
      bom_tab(cache, s, b);
      ImGui::EndTabItem();
    }
  }
  ImGui::EndTabBar();
}

void choose_subprj(DataCache** cache, Subprj& sp, const std::string& name) {
  sp.name = name;
  sp.ipn = cache_get_prj_ipn_from_name(cache, sp.name.c_str());
  sp.version.clear();
  sp.resolved = false;
  if (sp.ipn == 0) return;
  vk::Handle<Prj> prj(cache_get_prj(cache, sp.ipn));
  if (!prj) return;
  char* latest = nullptr;
  prj_get_latest_version_name(prj.get(), &latest);
  const vk::CString version(latest);
  if (!version.has_value()) return;
  sp.version = version.c_str();
  sp.resolved = true;
}

void subprjs_step(DataCache** cache, State& s) {
  if (ImGui::Button("Add Subproject")) s.subprjs.emplace_back();
  ImGui::SameLine();
  ImGui::TextDisabled("(?)");
  ui::ItemTooltip("%s", SUBPROJECT_HELP);
  if (s.subprjs.empty()) {
    ImGui::TextUnformatted("No subprojects added. Click 'Add Subproject' or Save to finish.");
    return;
  }
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("##wiz_subprj_table",
                          {{"#", 30, kFixed},
                           {"Project", vk::CharsWidth(vk::kNameChars)},
                           {"Version", 80, kFixed},
                           {"Qty", qty_column_width(), kFixed},
                           {"##rm", 30, kFixed}},
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders))
    return;
  ImGui::TableHeadersRow();
  size_t remove = SIZE_MAX;
  for (size_t k = 0; k < s.subprjs.size(); k++) {
    Subprj& sp = s.subprjs[k];
    const std::string suffix = id("##sp_", k);
    numbered_row(sp.resolved, k);
    ImGui::TableSetColumnIndex(1);
    if (BeginSearchCombo(("##wiz_sp_combo" + suffix).c_str(), ("##wiz_sp_search" + suffix).c_str(), sp.name,
                         &sp.search)) {
      search_when_changed(sp.search, sp.last, [&] {
        sp.results =
            strings([&](char*** out) { return cache_search_project_name(cache, sp.search.c_str(), out); });
      });
      if (sp.results.empty()) vk::PopupNote(vk::NothingFound("project", "projects", sp.search));
      vk::ClippedRows(sp.results.size(), [&](size_t i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(sp.results[i].c_str(), sp.results[i] == sp.name))
          choose_subprj(cache, sp, sp.results[i]);
        ImGui::PopID();
      });
      ImGui::EndCombo();
    }
    if (!sp.resolved)
      ErrorTooltip(sp.name.empty() ? "Project selection is required"
                   : sp.ipn == 0   ? "Could not resolve project"
                                   : "No version found for project");
    ImGui::TableSetColumnIndex(2);
    ImGui::TextUnformatted(sp.version.empty() ? "-" : sp.version.c_str());
    ImGui::TableSetColumnIndex(3);
    if (sp.quantity < 1) sp.quantity = 1;
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputInt(("##wiz_sp_qty" + suffix).c_str(), &sp.quantity, 1, 100);
    if (sp.quantity < 1) sp.quantity = 1;
    ImGui::TableSetColumnIndex(4);
    if (ImGui::SmallButton(id("X##wiz_rm_sp_", k).c_str())) remove = k;
  }
  ImGui::EndTable();
  if (remove < s.subprjs.size()) s.subprjs.erase(s.subprjs.begin() + static_cast<std::ptrdiff_t>(remove));
}

// ---- Next -------------------------------------------------------------------------------------------

// What keeps "Next" from leaving `step`; none when it may.
std::vector<std::string> step_errors(const State& s, int step) {
  std::vector<std::string> e;
  switch (step) {
    case STEP_PROJECT:
      if (s.prj_name[0] == '\0') e.emplace_back("Project name is required");
      if (s.prj_pn[0] == '\0') e.emplace_back("Part number is required");
      if (s.prj_author[0] == '\0') e.emplace_back("Author is required");
      if (s.ptype_enabled && s.ptype_selection.empty())
        e.emplace_back("Output part type is required when enabled");
      break;
    case STEP_VERSION:
      if (s.version[0] == '\0') e.emplace_back("Version string is required");
      break;
    case STEP_BOMS:
      for (size_t n = 1; n <= s.boms.size(); n++) {
        const WizardBom& bom = s.boms[n - 1];
        const std::string number = std::to_string(n);
        if (bom.name[0] == '\0') {
          if (!bom.lines.empty()) e.push_back("BOM " + number + ": has line items but no BOM name");
          continue;
        }
        if (bom.lines.empty()) {
          e.push_back("BOM " + number + " '" + quote_outside(bom.name) + "': has no line items");
          continue;
        }
        for (size_t m = 1; m <= bom.lines.size(); m++) {
          const BomLine& line = bom.lines[m - 1];
          if (!line.ptype.empty() && !line.mpn.empty()) continue;  // (checked in every frame of a long BOM)
          const std::string prefix = "BOM " + number + " line " + std::to_string(m) + ": ";
          if (line.ptype.empty()) e.push_back(prefix + "Part Type is required");
          if (line.mpn.empty()) e.push_back(prefix + "MPN is required");
        }
      }
      break;
    default:
      break;
  }
  return e;
}

// A hash of what step_errors reads of the state, and no more: the step, which of its required fields are
// empty, and of each BOM its name and, line by line, which of the line's two choices is empty. It is worked
// out in every frame a refused "Next" shows its messages, without allocating.
class InputsHash {
 public:
  void add(uint64_t value) {
    for (int i = 0; i < 8; i++) byte(static_cast<uint8_t>(value >> (8 * i)));
  }
  void add(std::string_view text) {
    add(text.size());  // so that names running into each other hash apart
    for (const char c : text) byte(static_cast<uint8_t>(c));
  }
  void byte(uint8_t b) {
    hash_ = (hash_ ^ b) * 0x100000001b3u;  // FNV-1a
  }
  uint64_t hash() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325u;
};

uint64_t error_inputs(const State& s) {
  InputsHash in;
  in.add(static_cast<uint64_t>(static_cast<int64_t>(s.step)));
  switch (s.step) {
    case STEP_PROJECT:
      in.add((s.prj_name[0] == '\0' ? 1u : 0u) | (s.prj_pn[0] == '\0' ? 2u : 0u) |
             (s.prj_author[0] == '\0' ? 4u : 0u) | (s.ptype_enabled && s.ptype_selection.empty() ? 8u : 0u));
      break;
    case STEP_VERSION:
      in.add(s.version[0] == '\0' ? 1u : 0u);
      break;
    case STEP_BOMS:
      in.add(s.boms.size());
      for (const WizardBom& bom : s.boms) {
        in.add(bom.name);
        in.add(bom.lines.size());
        for (const BomLine& line : bom.lines)  // 1 no part type, 2 no MPN
          in.byte(static_cast<uint8_t>((line.ptype.empty() ? 1 : 0) | (line.mpn.empty() ? 2 : 0)));
      }
      break;
    default:
      break;
  }
  return in.hash();
}

// The messages of a refused "Next", worked out again only when what they are worked out from changed: a frame
// that changed nothing builds no message (of a BOM that may hold thousands of lines).
vk::FrameMemo<std::vector<std::string>, uint64_t> g_step_errors(0);

void next(State& s) {
  if (s.step >= STEP_SUBPROJECTS) return;
  s.errors = step_errors(s, s.step);
  if (!s.errors.empty()) {
    s.refused_step = s.step;
    return;
  }
  if (s.step == STEP_PROJECT && s.ver_author[0] == '\0')
    copy_text(s.ver_author, sizeof s.ver_author, s.prj_author);
  s.refused_step = -1;
  s.step++;
}

// "Save" sends nothing that a "Next" would refuse: the checks of every step run again, and the first step
// whose checks fail is shown with their messages, as its "Next" would have left it. False then.
bool every_step_passes(State& s) {
  for (int step = s.first_step(); step < STEP_SUBPROJECTS; step++) {
    std::vector<std::string> errors = step_errors(s, step);
    if (errors.empty()) continue;
    s.step = s.refused_step = step;
    s.errors = std::move(errors);
    return false;
  }
  return true;
}

// ---- Save -------------------------------------------------------------------------------------------

std::string prj_key(const State& s) {
  std::string key = s.prj_name;
  key += '\n';
  key += s.prj_pn;
  key += '\n';
  if (s.ptype_enabled) key += s.ptype_selection;
  return key;
}

std::string bom_key(uint64_t prj_ipn, const WizardBom& bom, const std::vector<int64_t>& ipns) {
  std::string key = std::to_string(prj_ipn) + '\n' + bom.name + '\n' + bom.version;
  for (size_t i = 0; i < bom.lines.size(); i++)
    key += '\n' + bom.lines[i].ptype + ':' + std::to_string(ipns[i]) + 'x' +
           std::to_string(bom.lines[i].quantity);
  return key;
}

bool has_version(Prj** prj, const char* version) {
  const std::vector<std::string> names = version_names(prj);
  return std::find(names.begin(), names.end(), version) != names.end();
}

// ": " and why the core refused the write just made, or "" when it gave no reason.
std::string why_refused() {
  const std::string reason = vk::core_write_reason();
  return reason.empty() ? reason : ": " + reason;
}

void fail(State& s, std::string message) {
  qm_log(QM_LOG_ERROR, "%s", message.c_str());
  s.errors = {std::move(message)};
}

// Every line of every named BOM must name a part the cache holds; the parts' ipns, BOM by BOM.
bool check_lines(DataCache** cache, State& s, std::vector<std::vector<int64_t>>* ipns) {
  bool ok = true;
  ipns->assign(s.boms.size(), {});
  for (size_t b = 0; b < s.boms.size(); b++) {
    const WizardBom& bom = s.boms[b];
    if (bom.name[0] == '\0' || bom.lines.empty()) continue;
    for (size_t m = 0; m < bom.lines.size(); m++) {
      const BomLine& line = bom.lines[m];
      const std::string prefix = "BOM '" + quote_outside(bom.name) + "' line " + std::to_string(m + 1) + ": ";
      int64_t ipn = 0;
      if (line.ptype.empty()) {
        s.errors.push_back(prefix + "Part Type is required");
      } else if (line.mpn.empty()) {
        s.errors.push_back(prefix + "MPN is required");
      } else {
        ipn = find_part_ipn_exact(cache, line.ptype.c_str(), line.mpn.c_str(), line.picked_ipn);
        if (ipn == 0)
          s.errors.push_back(prefix + "Could not find part '" + quote_outside(line.mpn) + "' with type '" +
                             quote_outside(line.ptype) + "' in cache");
      }
      ok = ok && ipn != 0;
      (*ipns)[b].push_back(ipn);
    }
  }
  return ok;
}

// Stores a new project; on a project name the server already holds (which it answers with that other
// project) nothing is kept and nothing will be attached to it.
vk::Handle<Prj> create_project(DataCache** cache, State& s) {
  const auto known = vk::U64List::from([&](uint64_t** out) { return cache_get_prj_ipns(cache, out); });
  vk::Handle<Prj> local(new_prj(s.prj_name, s.prj_pn));
  if (s.ptype_enabled && !s.ptype_selection.empty())
    prj_set_output_ptype(local.get(), s.ptype_selection.c_str());
  if (!vk::after_edit(cache_add_prj(cache, local.get()))) {
    fail(s, "Could not add project to data storage" + why_refused());
    return {};
  }
  qm_log(QM_LOG_INFO, "Created new project: %s", quote_outside(s.prj_name).c_str());
  const uint64_t ipn = prj_get_ipn(local.get());
  vk::Handle<Prj> stored(ipn != 0 ? cache_get_prj(cache, ipn) : nullptr);
  if (!stored) {
    if (ipn != 0) {
      s.stored.prj_key = prj_key(s);
      s.stored.prj_ipn = ipn;
    }
    fail(s, "Project created but could not re-fetch from cache");
    return {};
  }
  if (std::find(known.begin(), known.end(), ipn) != known.end() || prj_get_version_len(stored.get()) > 0) {
    fail(s, "A project named '" + quote_outside(s.prj_name) + "' already exists");
    return {};
  }
  s.stored.prj_key = prj_key(s);
  s.stored.prj_ipn = ipn;
  s.stored.boms.clear();
  return stored;
}

// The project the new version goes to: the one the wizard was opened for (as the write thread finds it),
// or the one this wizard creates (or created in an earlier "Save" that stopped later on).
vk::Handle<Prj> find_project(DataCache** cache, State& s, bool* create) {
  *create = false;
  if (s.version_mode) {
    vk::Handle<Prj> prj(s.version_prj != 0 ? cache_get_prj(cache, s.version_prj) : nullptr);
    if (!prj)
      fail(s, s.version_prj == 0
                  ? std::string("No project selected")
                  : "Project '" + quote_outside(s.version_prj_name) + "' is no longer in the project list");
    return prj;
  }
  if (s.stored.prj_ipn != 0 && s.stored.prj_key == prj_key(s)) {
    vk::Handle<Prj> stored(cache_get_prj(cache, s.stored.prj_ipn));
    if (!stored) fail(s, "Project created but could not re-fetch from cache");
    return stored;
  }
  if (cache_get_prj_ipn_from_name(cache, s.prj_name) != 0) {
    fail(s, "A project named '" + quote_outside(s.prj_name) + "' already exists");
    return {};
  }
  *create = true;
  return {};
}

// Checks and stores what `s` holds, on the write thread (on a copy of the wizard's state, whose errors and
// stored records the answer takes back), once every step passed its checks. True when everything was stored.
bool save(DataCache** cache, State& s) {
  // Everything that can be checked is checked before anything is written.
  bool create = false;
  vk::Handle<Prj> prj = find_project(cache, s, &create);
  if (!prj && !create) return false;
  s.errors.clear();
  std::vector<std::vector<int64_t>> ipns;
  if (!check_lines(cache, s, &ipns)) return false;
  if (prj && has_version(prj.get(), s.version)) {
    fail(s, "Version '" + quote_outside(s.version) + "' already exists in this project");
    return false;
  }
  if (create) {
    prj = create_project(cache, s);
    if (!prj) return false;
  }

  const char* author = s.version_mode ? s.ver_author : s.prj_author;
  if (!prj_add_version(prj.get(), s.version, author)) {
    qm_log(QM_LOG_ERROR, "Could not create project version: %s", quote_outside(s.version).c_str());
    s.errors = {"Could not create project version"};
    return false;
  }
  s.errors.clear();

  const uint64_t prj_ipn = prj_get_ipn(prj.get());
  for (size_t b = 0; b < s.boms.size(); b++) {
    const WizardBom& bom = s.boms[b];
    if (bom.name[0] == '\0') continue;
    const std::string key = bom_key(prj_ipn, bom, ipns[b]);
    const auto earlier =
        std::find_if(s.stored.boms.begin(), s.stored.boms.end(), [&](auto& e) { return e.key == key; });
    int64_t bom_ipn = earlier != s.stored.boms.end() ? earlier->ipn : 0;
    if (bom_ipn == 0) {
      vk::Handle<Bom> record(new_bom(bom.name, static_cast<int32_t>(prj_ipn)));
      bom_new_version(record.get(), bom.version);
      for (size_t m = 0; m < bom.lines.size(); m++)
        bom_version_add_item(record.get(), bom.version, bom.lines[m].ptype.c_str(), ipns[b][m],
                             bom.lines[m].quantity);
      bom_ipn = vk::after_edit(cache_add_bom(cache, record.get()));
      if (bom_ipn == 0) {
        fail(s, "Could not add BOM '" + quote_outside(bom.name) + "' to data storage" + why_refused());
        return false;
      }
      s.stored.boms.push_back({key, bom_ipn});
    }
    prj_version_add_bom(prj.get(), s.version, bom.version, static_cast<uint64_t>(bom_ipn));
  }
  for (const Subprj& sp : s.subprjs)
    if (sp.ipn != 0)
      prj_version_add_subprj(prj.get(), s.version, sp.version.c_str(), static_cast<int32_t>(sp.ipn),
                             sp.quantity);

  if (!vk::after_edit(cache_prj_add_version(cache, prj.get(), s.version))) {
    fail(s, "Could not save project version to data storage" + why_refused());
    return false;
  }
  qm_log(QM_LOG_INFO, "Wizard save complete for version: %s", quote_outside(s.version).c_str());
  return true;
}

// Sends the save off the frame with a copy of the state; its answer shows the errors, keeps what was stored
// (a later "Save" goes on from there) and, when all was stored, closes the wizard.
void send_save(DataCache** cache, const State& s, bool* open) {
  struct Saved {
    bool done = false;
    std::vector<std::string> errors;
    Stored stored;
  };
  g_save.send(
      [cache, state = s]() mutable {
        Saved saved;
        saved.done = save(cache, state);
        saved.errors = std::move(state.errors);
        saved.stored = std::move(state.stored);
        return saved;
      },
      [open, what = (s.version_mode ? "Could not save the new version '" + quote_outside(s.version) +
                                          "' of project '" + quote_outside(s.version_prj_name) + "'"
                                    : "Could not save project '" + quote_outside(s.prj_name) + "'")](
          Saved saved, const vk::Answer& a) {
        // Closed meanwhile, or not on screen (its view is not shown): a failure names what it was for.
        if (!saved.done && (!a.waited || !a.shown))
          ShowToast(TOAST_ERROR, "%s: %s", what.c_str(),
                    saved.errors.empty() ? "" : saved.errors.back().c_str());
        if (!a.waited) return;
        if (saved.done) {
          reset_wizard_state();
          *open = false;
          return;
        }
        g_state.errors = std::move(saved.errors);
        g_state.stored = std::move(saved.stored);
      });
}

// ---- the window ---------------------------------------------------------------------------------------

void breadcrumb(const State& s) {
  for (int step = s.first_step(); step <= STEP_SUBPROJECTS; step++) {
    if (step > s.first_step()) {
      ImGui::SameLine();
      ImGui::TextDisabled(">");
      ImGui::SameLine();
    }
    if (step == s.step)
      ImGui::TextColored(kCurrentStepColour, "%s", kStepNames[step]);
    else
      ImGui::TextDisabled("%s", kStepNames[step]);
  }
}

// The messages, wrapped within the part of the window shown (a window wider than the screen scrolls
// sideways): they never widen it.
void error_lines(const std::vector<std::string>& errors) {
  const float shown = ImGui::GetCurrentWindow()->InnerRect.Max.x - ImGui::GetStyle().WindowPadding.x -
                      ImGui::GetCursorScreenPos().x;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(shown, vk::CharsWidth(20)));
  ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
  for (const std::string& message : errors) ImGui::TextUnformatted(message.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

void render_wizard(bool* open, DataCache** cache) {
  if (open == nullptr || !*open) return;
  g_owner = open;
  g_owner_frame = ImGui::GetFrameCount();
  State& s = g_state;
  ImGui::SetNextWindowSize(ImVec2(700, 0), ImGuiCond_Appearing);
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  const vk::Pending sending = g_save.pending();
  // No closing while the save is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow(window_title(s), sending ? nullptr : open, flags)) {
    (void)g_save.failure();  // notes the wizard on screen for its save's answer (its messages are its own)
    breadcrumb(s);
    if (s.version_mode) ImGui::Text("New version of project '%s'", s.version_prj_name.c_str());
    ImGui::Separator();
    ImGui::BeginDisabled(sending);  // the wizard stays as it was sent until the save answers
    switch (s.step) {
      case STEP_PROJECT:
        project_step(cache, s);
        break;
      case STEP_VERSION:
        version_step(s);
        break;
      case STEP_BOMS:
        boms_step(cache, s);
        break;
      default:
        subprjs_step(cache, s);
        break;
    }
    // The messages of a refused "Next" say what still keeps it from going on, as the user mends it.
    if (s.refused_step == s.step) {
      bool changed = false;
      const std::vector<std::string>& errors = g_step_errors.get(cache, error_inputs(s), [&] {
        changed = true;
        return step_errors(s, s.step);
      });
      if (changed) s.errors = errors;
    }
    if (!s.errors.empty()) {
      ImGui::Separator();
      error_lines(s.errors);
    }
    ImGui::Separator();
    bool same_line = false;
    if (s.step > s.first_step()) {
      if (ImGui::Button("Back")) {
        s.errors.clear();
        s.refused_step = -1;
        s.step--;
      }
      same_line = true;
    }
    ImGui::EndDisabled();
    if (same_line) ImGui::SameLine();
    if (s.step < STEP_SUBPROJECTS) {
      if (ImGui::Button("Next")) next(s);
    } else if (vk::WriteButton("Save", sending) && every_step_passes(s)) {
      send_save(cache, s, open);
    }
    ImGui::SameLine();
    if (vk::CancelButton(sending)) {
      reset_wizard_state();
      *open = false;
    }
  }
  ImGui::End();
  if (!*open) g_owner = nullptr;
}

// Says why the entry point just used opened no wizard of its own: the other one's is open, unfinished.
void tell_wizard_kept(const State& s) {
  std::string open = s.version_mode
                         ? "the unfinished new version of project '" + quote_outside(s.version_prj_name) + "'"
                         : "the unfinished new project";
  if (!s.version_mode && s.prj_name[0] != '\0') open += " '" + quote_outside(s.prj_name) + "'";
  ShowToast(TOAST_INFO, "No %s wizard was opened: %s is open; finish or cancel it first",
            s.version_mode ? "New Project" : "New Version", open.c_str());
}

// Only one wizard window is open at a time: an entry point that opens it while the other one has it open
// brings that window to the front, says so and closes its own flag. False then. Once the other one no
// longer draws it (its view is not shown), this one takes it over and closes the other's flag: nothing
// opens it again by itself when that view is shown again.
bool claim(bool* open) {
  if (open != nullptr && !*open && g_owner == open) {  // closed by its opener: a refusal is told in a toast
    g_save.forget();
    g_owner = nullptr;
  }
  if (open == nullptr || !*open) return false;
  if (g_owner != nullptr && g_owner != open) {
    if (g_owner_frame >= ImGui::GetFrameCount() - 1) {
      ImGui::SetWindowFocus(window_title(g_state));
      tell_wizard_kept(g_state);
      *open = false;
      return false;
    }
    *g_owner = false;
  }
  return true;
}

}  // namespace

State& state() {
  return g_state;
}

void reset_wizard_state() {
  g_state = State{};
  g_mpn_search = MpnSearch(vk::kCatalogue);  // a search under way answers nobody
  g_save.forget();                           // nor does a save
  g_owner = nullptr;
}

}  // namespace wizard

// The wizard starts afresh whenever it is opened in the other mode, at whichever step it was left: nothing
// typed for a new version is sent as a new project's, nor the other way round.
void prj_wizard_new(bool* open, DataCache** cache) {
  using namespace wizard;
  if (!claim(open)) return;
  if (g_state.version_mode) reset_wizard_state();
  render_wizard(open, cache);
}

void prj_wizard_new_version(bool* open, DataCache** cache, Prj** project) {
  using namespace wizard;
  if (!claim(open)) return;
  State& s = g_state;
  const uint64_t ipn = project != nullptr ? prj_get_ipn(project) : 0;
  const bool opening = g_owner != open;  // not drawn by this entry point until now
  if (!s.version_mode || (opening && ipn != s.version_prj)) {
    reset_wizard_state();
    s.version_mode = true;
    s.step = STEP_VERSION;
    s.version_prj = ipn;
    if (project != nullptr) {
      char* name = nullptr;
      prj_get_name(project, &name);
      s.version_prj_name = vk::CString(name).c_str();
    }
  }
  render_wizard(open, cache);
}
