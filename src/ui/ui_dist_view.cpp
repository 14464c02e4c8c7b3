// The distributor view: the list of distributors on the left, and for the chosen one its settings, its field
// mappings (with discovery and the set-up wizard) and the parts it offers.
#include "ui/ui_dist_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"

namespace {

struct FieldMappingRow {
  std::string ptype;
  std::string dist_field;
  std::string qm_field;
};

struct WizardRow {
  std::string dist_field;
  std::string qm_field;
};

// One row of the Parts tab, read once per change of the data.
struct NewDistributorState {
  std::string name;
  std::vector<std::string> types;
  std::string pending;
  bool create_failed = false;
};

struct InfoState {
  std::string distributor;  // whose values these are; the sync result belongs to it too
  std::string loaded_for;   // empty: load again
  std::string plugin;
  bool plugin_enabled = false;
  std::string last_synced;
  std::vector<std::string> types;
  std::string pending;
  bool sync_attempted = false;
  bool sync_result = false;
};

struct MappingState {
  bool needs_reload = false;
  std::string loaded_for;
  std::vector<FieldMappingRow> rows;
  std::string discovery_for;
  std::vector<DiscoveryRow> discovery_rows;
  std::vector<std::string> discovery_fields;
  bool discovery_done = false;
  bool discover_failed = false;
  std::string filter;
};

struct WizardState {
  std::string ptype_request;
  bool open_popup = false;
  std::string ptype;
  std::vector<WizardRow> rows;
  std::vector<std::string> fields;
  bool discovered = false;
  bool failed = false;
};

struct AddMappingState {
  std::string ptype;
  std::string dist_field;
  std::string qm_field;
  bool create_failed = false;
};

struct DistViewState {
  std::string selected;
  bool open_new_dist_popup = false;
  NewDistributorState create;
  InfoState info;
  MappingState maps;
  WizardState wizard;
  AddMappingState add_mapping;
  // The offered parts, walked for over the whole catalogue off the UI thread (at a million parts the walk
  // takes longer than a frame may), by distributor.
  vk::OffFrameMemo<vk::DistPartRows, std::string> parts{vk::kCatalogue};
};

DistViewState& view() {
  static DistViewState state;
  return state;
}

constexpr const char* kWideCombo = "MMMMMMMMMMMMMMMM";

float TextWidth(const char* text) {
  return ImGui::CalcTextSize(text).x;
}

// The texts as an array for the core; never null, so that an empty list is passed as an empty array.
std::vector<const char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<const char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(t.c_str());
  out.push_back(nullptr);  // keeps data() non-null; not counted
  return out;
}

std::vector<std::string> Strings(const vk::StringList& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const char* s : list)
    if (s != nullptr) out.emplace_back(s);
  return out;
}

// The chosen part types with their remove buttons, then a combo of every part type and "Add".
void PartTypeListEditor(DataCache** cache, const char* combo_id, std::vector<std::string>& types,
                        std::string& pending) {
  for (size_t i = 0; i < types.size(); i++) {
    ImGui::PushID(static_cast<int>(i));
    const bool remove = ImGui::SmallButton("X");
    if (!remove) {
      ImGui::SameLine();
      vk::CellText(types[i].c_str());
    }
    ImGui::PopID();
    if (remove) {
      types.erase(types.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  ImGui::SetNextItemWidth(TextWidth(kWideCombo));
  if (ImGui::BeginCombo(combo_id, pending.empty() ? "Select..." : pending.c_str())) {
    vk::SelectableNames(
        vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); }), pending);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(pending.empty());
  if (ImGui::SmallButton("Add")) {
    if (std::find(types.begin(), types.end(), pending) == types.end()) types.push_back(pending);
    pending.clear();
  }
  ImGui::EndDisabled();
}

// ---- left side ----------------------------------------------------------------------------------------

void DistributorSelector(DataCache** cache) {
  DistViewState& s = view();
  ImGui::TextUnformatted("Distributors");
  if (ImGui::Button("New Distributor", ImVec2(-FLT_MIN, 0))) s.open_new_dist_popup = true;
  const bool arrived = vk::DataArrived(cache);  // before the list (as the parts view's type list)
  auto names = vk::StringList::from([&](char*** out) { return cache_get_distributor_names(cache, out); });
  if (names.empty() && !arrived) {
    vk::LoadingText();  // no distributors yet is not no distributors
    return;
  }
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody;
  if (!vk::BeginListTable("distributors_list",
                          {{"Name", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch}},
                          flags))
    return;
  ImGui::TableHeadersRow();
  for (size_t i = 0; i < names.size(); i++) {
    const char* name = names[i];
    if (name == nullptr) continue;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGuiTreeNodeFlags node =
        ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanFullWidth;
    if (s.selected == name) node |= ImGuiTreeNodeFlags_Selected;
    vk::TreeNodeCut(reinterpret_cast<void*>(static_cast<intptr_t>(i)), node, name);
    if (ImGui::IsItemClicked()) s.selected = name;
  }
  ImGui::EndTable();
}

void NewDistributorPopup(DataCache** cache) {
  DistViewState& s = view();
  NewDistributorState& c = s.create;
  if (!ui::BeginFittedModal("New Distributor")) return;
  auto reset = [&] { c = NewDistributorState{}; };

  RequiredLabel("Name:", c.name.empty(), "Distributor name is required");
  ImGui::InputText("##new_dist_name", &c.name);
  ImGui::Separator();
  ImGui::TextUnformatted("Part Types:");
  PartTypeListEditor(cache, "##new_dist_add_ptype", c.types, c.pending);
  ImGui::Separator();

  ImGui::BeginDisabled(c.name.empty());
  if (ImGui::Button("Create", ImVec2(120, 0))) {
    if (vk::after_edit(cache_add_distributor(cache, c.name.c_str(), ""))) {
      if (!c.types.empty()) {
        const std::vector<const char*> types = CStrings(c.types);
        vk::Handle<Distributor> edited(vk::after_edit(cache_edit_distributor(
            cache, c.name.c_str(), const_cast<const char**>(types.data()), c.types.size(), nullptr, -1)));
        if (!edited) ShowToast(TOAST_ERROR, "Created %s, but could not set its part types", c.name.c_str());
      }
      s.selected = c.name;
      reset();
      ImGui::CloseCurrentPopup();
    } else {
      c.create_failed = true;
      qm_log(QM_LOG_ERROR, "Failed to create distributor: %s", c.name.c_str());
      ShowToast(TOAST_ERROR, "Could not create distributor %s", c.name.c_str());
    }
  }
  ImGui::EndDisabled();
  if (c.create_failed) ImGui::TextColored(QM_STATUS_DANGER, "Failed to create distributor");
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- Info tab -----------------------------------------------------------------------------------------

void DistInfoTab(DataCache** cache, const std::string& name) {
  InfoState& info = view().info;
  if (info.distributor != name) {
    // Another distributor: its values are loaded anew and the last sync result no longer applies.
    info.distributor = name;
    info.loaded_for.clear();
    info.sync_attempted = false;
  }
  if (info.loaded_for != name) {
    vk::Handle<Distributor> d(cache_get_distributor(cache, name.c_str()));
    if (d) {
      info.plugin = vk::String(distributor_get_plugin(d.get())).c_str();
      info.plugin_enabled = distributor_get_plugin_enabled(d.get());
      info.last_synced = vk::String(distributor_get_last_synced(d.get())).c_str();
      info.types = Strings(
          vk::StringList::from([&](char*** out) { return distributor_get_part_types(d.get(), out); }));
    }
    info.pending.clear();
    info.loaded_for = name;
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  if (ImGui::BeginTable("##dist_info", 2)) {
    ImGui::TableSetupColumn("##Label", ImGuiTableColumnFlags_WidthFixed,
                            TextWidth("Plugin Enabled") + 2 * style.FramePadding.x + 2 * style.CellPadding.x);
    ImGui::TableSetupColumn("##Value", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Plugin");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##plugin", &info.plugin);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Plugin Enabled");
    ImGui::TableNextColumn();
    ImGui::Checkbox("##plugin_enabled", &info.plugin_enabled);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Last Synced");
    ImGui::TableNextColumn();
    if (info.last_synced.empty())
      ImGui::TextDisabled("Never");
    else
      vk::CellText(info.last_synced.c_str());
    ImGui::EndTable();
  }

  ImGui::Separator();
  ImGui::TextUnformatted("Part Types");
  PartTypeListEditor(cache, "##add_ptype", info.types, info.pending);
  ImGui::Separator();

  if (ImGui::Button("Save")) {
    // Always an array, so that removing every part type empties them on the server.
    const std::vector<const char*> types = CStrings(info.types);
    vk::Handle<Distributor> saved(vk::after_edit(cache_edit_distributor(
        cache, name.c_str(), const_cast<const char**>(types.data()), info.types.size(),
        info.plugin.empty() ? nullptr : info.plugin.c_str(), info.plugin_enabled ? 1 : 0)));
    if (saved)
      info.loaded_for.clear();
    else
      ShowToast(TOAST_ERROR, "Could not save distributor %s", name.c_str());
  }
  ImGui::SameLine();
  if (ImGui::Button("Trigger Sync")) {
    qm_log(QM_LOG_INFO, "Triggering sync for distributor: %s", name.c_str());
    info.sync_result = cache_trigger_sync(cache, name.c_str());
    info.sync_attempted = true;
    if (info.sync_result)
      qm_log(QM_LOG_INFO, "Sync triggered successfully for: %s", name.c_str());
    else
      qm_log(QM_LOG_ERROR, "Sync trigger failed for: %s", name.c_str());
    info.loaded_for.clear();  // the last sync time moves
  }
  if (info.sync_attempted) {
    ImGui::SameLine();
    if (info.sync_result)
      ImGui::TextColored(QM_STATUS_SUCCESS, "Sync triggered");
    else
      ImGui::TextColored(QM_STATUS_DANGER, "Sync failed");
  }
}

// ---- Parts tab ----------------------------------------------------------------------------------------

// The parts the distributor offers, with its part number and minimum order of each, read in one call.
vk::DistPartRows ReadDistParts(DataCache** cache, const std::string& name) {
  return vk::DistPartRows::from(
      [&](DistPartRowFfi** out) { return cache_get_dist_part_rows(cache, name.c_str(), out); });
}

void DistPartsTab(DataCache** cache, const std::string& name) {
  const vk::DistPartRows* answered =
      view().parts.get(cache, name, [cache](const std::string& asked) { return ReadDistParts(cache, asked); });
  if (answered == nullptr) {
    // Until this distributor's rows arrive, neither another one's nor an empty list.
    vk::CellTextF("Distributor: %s", name.c_str());
    ImGui::Separator();
    vk::CountingText();
    return;
  }
  const vk::DistPartRows& rows = *answered;
  vk::CellTextF("Distributor: %s  |  Parts: %zu", name.c_str(), rows.size());
  ImGui::Separator();

  // The rows in the core's order: no sort arrows, as nothing sorts them.
  const ImGuiTableFlags flags =
      ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_NoSavedSettings |
      ImGuiTableFlags_ContextMenuInBody | ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
      ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
  const ImGuiStyle& style = ImGui::GetStyle();
  float status_width = 0;
  for (const char* label : vk::LIFECYCLE_LABELS) status_width = std::max(status_width, TextWidth(label));
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  const float text = vk::CharsWidth(vk::kTextChars);
  if (!vk::BeginListTable("DistParts",
                          {{"MPN", vk::CharsWidth(vk::kNameChars)},
                           {"Manufacturer", text},
                           {"Part Type", text},
                           {"Status", status_width + 12 + 2 * style.FramePadding.x, kFixed},
                           {"Dist P/N", text},
                           {"MOQ", TextWidth("000000") + 2 * style.FramePadding.x, kFixed}},
                          flags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const DistPartRowFfi& row = rows[i];
    ImGui::TableNextColumn();
    vk::CellText(row.mpn);
    ImGui::TableNextColumn();
    vk::CellText(row.mfg);
    ImGui::TableNextColumn();
    vk::CellText(row.ptype);
    ImGui::TableNextColumn();
    vk::LifecycleBadge(row.lifecycle, false);
    ImGui::TableNextColumn();
    vk::CellText(row.dist_pn[0] != '\0' ? row.dist_pn : "-");
    ImGui::TableNextColumn();
    vk::CellTextF("%" PRId64, row.moq);
  });
  ImGui::EndTable();
}

// ---- field mappings -----------------------------------------------------------------------------------

// The first of `fields` (sorted) that is alike `dist_field`, or empty.
std::string Preselect(const std::string& dist_field, const std::vector<std::string>& fields) {
  for (const std::string& f : fields)
    if (fuzzy_match(dist_field, f)) return f;
  return {};
}

void LoadMappings(DataCache** cache, const std::string& name) {
  MappingState& m = view().maps;
  m.rows.clear();
  auto maps = vk::List<FieldMap>::from(
      [&](FieldMap**** out) { return cache_get_field_mappings(cache, name.c_str(), out); });
  for (FieldMap** map : maps) {
    if (map == nullptr) continue;
    m.rows.push_back(FieldMappingRow{vk::String(field_map_get_ptype_name(map)).c_str(),
                                     vk::String(field_map_get_dist_field_name(map)).c_str(),
                                     vk::String(field_map_get_qm_field_name(map)).c_str()});
  }
  m.loaded_for = name;
}

constexpr ImGuiTableFlags kMappingTableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                               ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                               ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_ScrollY;

void MappingsTable(DataCache** cache, const std::string& name) {
  MappingState& m = view().maps;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Without rows the table leaves a line below it for the message that says so.
  const float height = m.discovery_done ? 0.4f * ImGui::GetContentRegionAvail().y
                       : m.rows.empty() ? -ImGui::GetTextLineHeightWithSpacing()
                                        : 0.0f;
  const float text = vk::CharsWidth(vk::kTextChars);
  if (!vk::BeginListTable(
          "##field_mappings",
          {{"Part Type", text},
           {"Dist Field", vk::CharsWidth(vk::kNameChars)},
           {"QM Field", text, ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide},
           {"##Actions", TextWidth("Save Delete") + 4 * style.FramePadding.x + style.ItemSpacing.x,
            ImGuiTableColumnFlags_WidthFixed}},
          kMappingTableFlags, ImVec2(0, height)))
    return;
  ImGui::TableHeadersRow();
  for (size_t i = 0; i < m.rows.size(); i++) {
    FieldMappingRow& row = m.rows[i];
    if (!m.filter.empty() && row.ptype != m.filter) continue;
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    vk::CellText(row.ptype.c_str());
    ImGui::TableNextColumn();
    vk::CellText(row.dist_field.c_str());
    ImGui::TableNextColumn();
    if (m.discovery_fields.empty()) {
      ImGui::SetNextItemWidth(-FLT_MIN);
      ImGui::InputText("##qm_field", &row.qm_field);
    } else {
      qm_field_combo("##qm_field", row.qm_field, m.discovery_fields);
    }
    ImGui::TableNextColumn();
    if (ImGui::SmallButton("Save")) {
      vk::Handle<FieldMap> saved(cache_edit_field_mapping(cache, name.c_str(), row.ptype.c_str(),
                                                          row.dist_field.c_str(), row.qm_field.c_str()));
      if (!saved) ShowToast(TOAST_ERROR, "Could not save the mapping of %s", row.dist_field.c_str());
    }
    ImGui::SameLine();
    const bool remove = ImGui::SmallButton("Delete");
    if (remove) {
      if (!cache_delete_field_mapping(cache, name.c_str(), row.ptype.c_str(), row.dist_field.c_str()))
        ShowToast(TOAST_ERROR, "Could not delete the mapping of %s", row.dist_field.c_str());
      m.loaded_for.clear();
    }
    ImGui::PopID();
    if (remove) break;  // the rows are reloaded at the next frame
  }
  ImGui::EndTable();
}

void DiscoveryTable(DataCache** cache, const std::string& name) {
  MappingState& m = view().maps;
  if (!ImGui::TreeNodeEx("Discovery Results", ImGuiTreeNodeFlags_DefaultOpen)) return;
  const float text = vk::CharsWidth(vk::kTextChars);
  if (vk::BeginListTable("##discovery",
                         {{"Part Type", text},
                          {"Dist Field", vk::CharsWidth(vk::kNameChars)},
                          {"QM Field", text},
                          {"##Create", TextWidth("Create") + 2 * ImGui::GetStyle().FramePadding.x,
                           ImGuiTableColumnFlags_WidthFixed}},
                         kMappingTableFlags, ImVec2(0, ImGui::GetContentRegionAvail().y))) {
    ImGui::TableHeadersRow();
    for (size_t j = 0; j < m.discovery_rows.size(); j++) {
      DiscoveryRow& row = m.discovery_rows[j];
      ImGui::PushID(static_cast<int>(j + 1000));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      vk::CellText(row.ptype.c_str());
      ImGui::TableNextColumn();
      vk::CellText(row.dist_field.c_str());
      ImGui::TableNextColumn();
      qm_field_combo("##disc_qm", row.qm_field, m.discovery_fields);
      ImGui::TableNextColumn();
      ImGui::BeginDisabled(row.qm_field.empty());
      if (ImGui::SmallButton("Create")) {
        if (!cache_create_field_mapping(cache, name.c_str(), row.ptype.c_str(), row.dist_field.c_str(),
                                        row.qm_field.c_str()))
          ShowToast(TOAST_ERROR, "Could not create the mapping of %s", row.dist_field.c_str());
        m.loaded_for.clear();
      }
      ImGui::EndDisabled();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::TreePop();
}

void DistFieldMappingsTab(DataCache** cache, const std::string& name) {
  DistViewState& s = view();
  MappingState& m = s.maps;
  if (m.needs_reload) {
    m.loaded_for.clear();
    m.needs_reload = false;
  }
  if (m.discovery_for != name) {
    m.discovery_rows.clear();
    m.discovery_fields.clear();
    m.discovery_done = false;
    m.discover_failed = false;
    m.filter.clear();
    m.discovery_for = name;
  }
  if (m.loaded_for != name) LoadMappings(cache, name);

  vk::Handle<Distributor> dist(cache_get_distributor(cache, name.c_str()));
  auto types = vk::StringList::from([&](char*** out) { return distributor_get_part_types(dist.get(), out); });
  ImGui::SetNextItemWidth(TextWidth("MMMMMMMMMMMMMMMMMMMM"));
  if (ImGui::BeginCombo("##ptype_filter", m.filter.empty() ? "All Part Types" : m.filter.c_str())) {
    if (ImGui::Selectable("All Part Types", m.filter.empty())) m.filter.clear();
    vk::SelectableNames(types, m.filter);
    ImGui::EndCombo();
  }
  ui::SameLineIfFits(ui::ButtonWidth("Refresh"));
  if (ImGui::Button("Refresh")) m.loaded_for.clear();
  ui::SameLineIfFits(ui::ButtonWidth("Discover Fields"));
  if (ImGui::Button("Discover Fields")) {
    m.discover_failed = false;
    m.discovery_fields = run_discovery(cache, name.c_str(), m.filter, m.discovery_rows);
    m.discovery_done = true;
    m.discover_failed = m.discovery_rows.empty();
    for (DiscoveryRow& row : m.discovery_rows)
      if (row.qm_field.empty()) row.qm_field = Preselect(row.dist_field, m.discovery_fields);
  }
  ui::SameLineIfFits(ui::ButtonWidth("Setup Mappings"));
  ImGui::BeginDisabled(m.filter.empty());
  if (ImGui::Button("Setup Mappings")) {
    s.wizard.ptype_request = m.filter;
    s.wizard.open_popup = true;
  }
  ImGui::EndDisabled();
  if (m.filter.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Select a part type first");
  if (m.discover_failed)
    ImGui::TextColored(QM_STATUS_DANGER, "Discovery failed \xe2\x80\x94 check plugin config");

  ImGui::Separator();
  MappingsTable(cache, name);
  if (m.rows.empty()) ImGui::TextDisabled("No field mappings configured");
  if (m.discovery_done) {
    ImGui::Separator();
    if (m.discovery_rows.empty())
      ImGui::TextDisabled("No fields discovered");
    else
      DiscoveryTable(cache, name);
  }
}

void SetupMappingsWizard(DataCache** cache, const std::string& name) {
  DistViewState& s = view();
  WizardState& w = s.wizard;
  ImGui::SetNextWindowSize(ImVec2(600, 400), ImGuiCond_Appearing);
  if (!ui::BeginFittedModal("Setup Mappings", 0)) return;
  auto reset = [&] {
    w.rows.clear();
    w.fields.clear();
    w.discovered = false;
    w.failed = false;
  };
  if (!w.ptype_request.empty()) {
    w.ptype = w.ptype_request;
    w.ptype_request.clear();
    reset();
  }
  if (!w.discovered && !w.ptype.empty()) {
    std::vector<DiscoveryRow> found;
    w.fields = run_discovery(cache, name.c_str(), w.ptype, found);
    w.rows.clear();
    for (const DiscoveryRow& row : found)
      w.rows.push_back(WizardRow{row.dist_field, Preselect(row.dist_field, w.fields)});
    w.discovered = true;
    w.failed = found.empty();
  }

  ImGui::Text("Setup Field Mappings for: %s", w.ptype.c_str());
  ImGui::Separator();
  if (w.failed) {
    ImGui::TextColored(QM_STATUS_DANGER, "Discovery returned no fields for this part type");
  } else if (!w.rows.empty()) {
    // Wrapped: the modal is narrower than the line.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextWrapped("Map distributor fields to QuillMere fields. Pre-selected by name similarity.");
    ImGui::PopStyleColor();
    ImGui::Spacing();
    const float height = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                  ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                  ImGuiTableFlags_ScrollY;
    if (vk::BeginListTable("##wizard_mappings",
                           {{"Dist Field", vk::CharsWidth(vk::kNameChars)},
                            {"QM Field", vk::CharsWidth(vk::kTextChars),
                             ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide}},
                           flags, ImVec2(0, height))) {
      ImGui::TableHeadersRow();
      for (size_t i = 0; i < w.rows.size(); i++) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        vk::CellText(w.rows[i].dist_field.c_str());
        ImGui::TableNextColumn();
        qm_field_combo("##wiz_qm", w.rows[i].qm_field, w.fields);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }

  std::vector<const char*> ptypes, dist_fields, qm_fields;
  for (const WizardRow& row : w.rows) {
    if (row.qm_field.empty()) continue;
    ptypes.push_back(w.ptype.c_str());
    dist_fields.push_back(row.dist_field.c_str());
    qm_fields.push_back(row.qm_field.c_str());
  }
  const size_t k = qm_fields.size();
  char label[64];
  std::snprintf(label, sizeof label, "Create %zu Mapping%s###create_mappings", k, k == 1 ? "" : "s");
  ImGui::BeginDisabled(k == 0);
  if (ImGui::Button(label, ImVec2(180, 0))) {
    auto created = vk::List<FieldMap>::from([&](FieldMap**** out) {
      return cache_create_field_mappings(cache, name.c_str(), ptypes.data(), dist_fields.data(),
                                         qm_fields.data(), k, out);
    });
    const size_t c = created.size();
    qm_log(QM_LOG_INFO, "Wizard created %zu field mappings for %s", c, w.ptype.c_str());
    if (c < k) ShowToast(TOAST_ERROR, "Created %zu of %zu field mappings for %s", c, k, w.ptype.c_str());
    s.maps.needs_reload = true;
    reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Nothing in the view opens this modal; it is kept so that a control can.
void AddFieldMappingPopup(DataCache** cache, const std::string& name) {
  DistViewState& s = view();
  AddMappingState& a = s.add_mapping;
  if (!ui::BeginFittedModal("Add Field Mapping")) return;
  auto reset = [&] { a = AddMappingState{}; };
  RequiredLabel("Part Type:", a.ptype.empty(), "Part type is required");
  ImGui::InputText("##map_ptype", &a.ptype);
  RequiredLabel("Dist Field:", a.dist_field.empty(), "Dist field is required");
  ImGui::InputText("##map_dist_field", &a.dist_field);
  RequiredLabel("QM Field:", a.qm_field.empty(), "QM field is required");
  ImGui::InputText("##map_qm_field", &a.qm_field);
  ImGui::BeginDisabled(a.ptype.empty() || a.dist_field.empty() || a.qm_field.empty());
  if (ImGui::Button("Create", ImVec2(120, 0))) {
    if (cache_create_field_mapping(cache, name.c_str(), a.ptype.c_str(), a.dist_field.c_str(),
                                   a.qm_field.c_str())) {
      reset();
      s.maps.needs_reload = true;
      ImGui::CloseCurrentPopup();
    } else {
      a.create_failed = true;
      qm_log(QM_LOG_ERROR, "Failed to create field mapping: %s -> %s -> %s", a.ptype.c_str(),
             a.dist_field.c_str(), a.qm_field.c_str());
      ShowToast(TOAST_ERROR, "Could not create the mapping of %s", a.dist_field.c_str());
    }
  }
  ImGui::EndDisabled();
  if (a.create_failed) ImGui::TextColored(QM_STATUS_DANGER, "Failed to create mapping");
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    reset();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- right side ---------------------------------------------------------------------------------------

void DistDataWindow(DataCache** cache) {
  DistViewState& s = view();
  if (s.selected.empty()) {
    ImGui::TextUnformatted("No Distributor selected");
    return;
  }
  // A copy: a click inside may choose another distributor.
  const std::string name = s.selected;
  if (s.wizard.open_popup) {
    ImGui::OpenPopup("Setup Mappings");
    s.wizard.open_popup = false;
  }
  AddFieldMappingPopup(cache, name);
  SetupMappingsWizard(cache, name);
  if (!ImGui::BeginTabBar("Dist Info", ImGuiTabBarFlags_FittingPolicyScroll)) return;
  if (ImGui::BeginTabItem("Info")) {
    DistInfoTab(cache, name);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Field Mappings")) {
    DistFieldMappingsTab(cache, name);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Parts")) {
    DistPartsTab(cache, name);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

}  // namespace

std::vector<std::string> run_discovery(DataCache** cache, const char* distributor,
                                       const std::string& ptype_filter, std::vector<DiscoveryRow>& rows) {
  rows.clear();
  qm_log(QM_LOG_INFO, "Discovering fields for distributor: %s", distributor);
  auto results = vk::List<DiscoveryResult>::from(
      [&](DiscoveryResult**** out) { return cache_discover_fields(cache, distributor, out); });
  qm_log(QM_LOG_INFO, "Discover fields returned %zu results for: %s", results.size(), distributor);
  std::vector<std::string> fields;
  for (DiscoveryResult** r : results) {
    if (r == nullptr) continue;
    const std::string ptype = vk::String(discovery_result_get_ptype_name(r)).c_str();
    if (!ptype_filter.empty() && ptype_filter != ptype) continue;
    auto qm = vk::StringList::from([&](char*** out) { return discovery_result_get_qm_fields(r, out); });
    for (const char* f : qm)
      if (f != nullptr) fields.emplace_back(f);
    auto dist = vk::StringList::from([&](char*** out) { return discovery_result_get_dist_fields(r, out); });
    qm_log(QM_LOG_INFO, "  Discovery: ptype=%s, dist_fields=%zu, qm_fields=%zu", ptype.c_str(), dist.size(),
           qm.size());
    for (const char* f : dist) {
      if (f == nullptr) continue;
      rows.push_back(DiscoveryRow{ptype, f, vk::String(discovery_result_get_mapping(r, f)).c_str()});
    }
  }
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  return fields;
}

bool fuzzy_match(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string la = lower(a), lb = lower(b);
  return la.find(lb) != std::string::npos || lb.find(la) != std::string::npos;
}

void qm_field_combo(const char* label, std::string& value, const std::vector<std::string>& fields) {
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (!ImGui::BeginCombo(label, value.empty() ? "(select)" : value.c_str())) return;
  if (ImGui::Selectable("(none)", value.empty())) value.clear();
  for (size_t i = 0; i < fields.size(); i++) {
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(fields[i].c_str(), fields[i] == value)) value = fields[i];
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void reset_dist_view() {
  background().drain();  // a job that may be running answers no one
  view() = DistViewState{};
}

void show_dist_view(DataCache** cache, int table_flags, ImVec2 size) {
  DistViewState& s = view();
  const ImGuiStyle& style = ImGui::GetStyle();
  if (ImGui::BeginTable("dist_view_split", 2, table_flags, ImVec2(0, 0))) {
    // A name of 20 letters beside the tree's arrow space.
    SetupSplitColumns(20 * TextWidth("A") + ImGui::GetFontSize() + 4 * style.FramePadding.x +
                          2 * style.CellPadding.x + style.ScrollbarSize,
                      100);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::BeginChild("Distributor Selector", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                                     size.y - style.WindowPadding.y));
    if (cache != nullptr) DistributorSelector(cache);
    ImGui::EndChild();
    ImGui::TableNextColumn();
    ImGui::BeginChild(
        "Distributor Information",
        ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x, size.y - style.WindowPadding.y));
    if (cache != nullptr) DistDataWindow(cache);
    ImGui::EndChild();
    ImGui::EndTable();
  }
  if (s.open_new_dist_popup) {
    ImGui::OpenPopup("New Distributor");
    s.open_new_dist_popup = false;
  }
  if (cache != nullptr) NewDistributorPopup(cache);
}
