// The projects view: the project selector (a flat list or a tree of sub-projects) on the left, and the
// selected project's "Info", "BOM" and "Production" tabs on the right.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "imchart.h"
#include "imchart_items.h"
#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_prj_view.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

constexpr const char* kDateFormat = "%Y-%m-%d %H:%M";
// Deep enough for any real assembly; a loop of sub-projects cannot be opened further than this.
constexpr size_t kMaxTreeDepth = 32;

// The detail tables of the tabs: proportional columns that can be resized and moved, scrolling.
constexpr ImGuiTableFlags kDetailTableFlags =
    ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
    ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_ContextMenuInBody | ImGuiTableFlags_BordersOuterH |
    ImGuiTableFlags_BordersV | ImGuiTableFlags_ScrollY;

std::string take(vk::CString text) {
  return std::string(text.view());
}

// A text getter of the project record (name, part number, ...) as a string; "" when it hands out none.
template <class Getter>
std::string prj_text(Prj** prj, Getter getter) {
  char* out = nullptr;
  getter(prj, &out);
  return take(vk::CString(out));
}

std::string latest_version(Prj** prj) {
  return prj_text(prj, &prj_get_latest_version_name);
}

std::vector<std::string> version_names(Prj** prj) {
  auto names = vk::StringList::from([&](char*** out) { return prj_get_version_names(prj, out); });
  return std::vector<std::string>(names.begin(), names.end());
}

// ---- the project selector ------------------------------------------------------------------------------

// What a row of the selector shows of one project, and the sub-projects of its latest version.
struct PrjNode {
  bool found = false;
  std::string name;
  std::string date;
  std::string latest;                                      // "" when the project has no version
  std::vector<std::pair<uint64_t, std::string>> children;  // ipn and the version the parent builds in
};

// Every cached project once, read when the data changes.
struct PrjIndex {
  std::vector<uint64_t> all;
  std::vector<uint64_t> top;
  std::unordered_map<uint64_t, PrjNode> nodes;
};

PrjNode read_node(DataCache** cache, uint64_t ipn) {
  PrjNode node;
  vk::Handle<Prj> prj(cache_get_prj(cache, ipn));
  if (!prj) return node;
  node.found = true;
  node.name = prj_text(prj.get(), &prj_get_name);
  node.date = vk::format_local_time(prj_get_time_mod(prj.get()), kDateFormat);
  node.latest = latest_version(prj.get());
  if (!node.latest.empty() && prj_get_version_subprjs_len(prj.get(), node.latest.c_str()) > 0) {
    auto ipns = vk::U64List::from(
        [&](uint64_t** out) { return prj_get_version_subprjs_ipns(prj.get(), node.latest.c_str(), out); });
    auto versions = vk::StringList::from(
        [&](char*** out) { return prj_get_version_subprjs_versions(prj.get(), node.latest.c_str(), out); });
    for (size_t i = 0; i < ipns.size(); i++)
      node.children.emplace_back(ipns[i], i < versions.size() ? versions[i] : "");
  }
  return node;
}

PrjIndex read_index(DataCache** cache) {
  PrjIndex index;
  auto all = vk::U64List::from([&](uint64_t** out) { return cache_get_prj_ipns(cache, out); });
  auto top = vk::U64List::from([&](uint64_t** out) { return cache_get_all_toplevel_prj_ipns(cache, out); });
  index.all.assign(all.begin(), all.end());
  index.top.assign(top.begin(), top.end());
  for (uint64_t ipn : index.all) index.nodes.emplace(ipn, read_node(cache, ipn));
  // Sub-projects the cache does not hold yet: asked for once here (the core fetches them).
  std::vector<uint64_t> wanted;
  for (const auto& [ipn, node] : index.nodes)
    for (const auto& child : node.children)
      if (!index.nodes.contains(child.first)) wanted.push_back(child.first);
  for (uint64_t ipn : wanted)
    if (!index.nodes.contains(ipn)) index.nodes.emplace(ipn, read_node(cache, ipn));
  return index;
}

// One visible row of the tree.
struct TreeRow {
  uint64_t ipn = 0;
  size_t depth = 0;
  const std::string* version_label = nullptr;  // what the parent builds in; null for a top-level row
  std::vector<uint64_t> path;                  // the ipns from the top-level row down to this one
};

// The visible rows of the tree, and the depth of the deepest.
struct TreeRows {
  std::vector<TreeRow> rows;
  size_t deepest = 0;
};

struct Selector {
  bool show_all = false;
  // Read off the UI thread: every project is read, which at some thousands takes longer than a frame may.
  vk::OffFrameMemo<PrjIndex> index{vk::kProjects};
  std::set<std::vector<uint64_t>> open_paths;  // the tree nodes the user opened
  uint64_t open_generation = 0;
  // By the open nodes and the index's answer they point into.
  vk::FrameMemo<TreeRows, std::pair<uint64_t, uint64_t>> rows{vk::kProjects};
};
Selector g_selector;

TreeRows visible_tree_rows(const PrjIndex& index) {
  TreeRows tree;
  std::vector<TreeRow>& rows = tree.rows;
  std::vector<TreeRow> stack;
  for (auto it = index.top.rbegin(); it != index.top.rend(); ++it)
    stack.push_back(TreeRow{*it, 0, nullptr, {*it}});
  while (!stack.empty()) {
    TreeRow row = std::move(stack.back());
    stack.pop_back();
    const auto node = index.nodes.find(row.ipn);
    if (node != index.nodes.end() && node->second.found && !node->second.children.empty() &&
        row.depth + 1 < kMaxTreeDepth && g_selector.open_paths.contains(row.path)) {
      const auto& children = node->second.children;
      for (auto c = children.rbegin(); c != children.rend(); ++c) {
        const auto child = index.nodes.find(c->first);
        if (child == index.nodes.end() || !child->second.found) continue;
        TreeRow sub{c->first, row.depth + 1, &c->second, row.path};
        sub.path.push_back(c->first);
        stack.push_back(std::move(sub));
      }
    }
    tree.deepest = std::max(tree.deepest, row.depth);
    rows.push_back(std::move(row));
  }
  return tree;
}

void select_on_click(DataCache** cache, uint64_t ipn) {
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen())
    cache_select_prj(cache, ipn);
}

void date_and_version_columns(const PrjNode& node, const std::string* version_label) {
  ImGui::TableSetColumnIndex(1);
  vk::CellText(node.date.c_str());
  ImGui::TableSetColumnIndex(2);
  const char* version = version_label != nullptr ? version_label->c_str()
                        : !node.latest.empty()   ? node.latest.c_str()
                                                 : "N/A";
  vk::CellText(version);
}

void flat_row(DataCache** cache, const PrjIndex& index, size_t i) {
  const uint64_t ipn = index.all[i];
  const auto it = index.nodes.find(ipn);
  if (it == index.nodes.end() || !it->second.found) return;
  const PrjNode& node = it->second;
  ImGui::TableSetColumnIndex(0);
  ImGui::PushID(static_cast<int>(i));
  ImGuiTreeNodeFlags flags =
      ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanFullWidth;
  if (cache_is_selected_prj(cache, ipn)) flags |= ImGuiTreeNodeFlags_Selected;
  vk::TreeNodeCut("##prj", flags, node.name.c_str());
  select_on_click(cache, ipn);
  ImGui::PopID();
  date_and_version_columns(node, nullptr);
}

void tree_row(DataCache** cache, const PrjIndex& index, const TreeRow& row, size_t i) {
  ImGui::TableSetColumnIndex(0);
  const auto it = index.nodes.find(row.ipn);
  if (it == index.nodes.end() || !it->second.found) return;
  const PrjNode& node = it->second;
  const bool selected = cache_is_selected_prj(cache, row.ipn);
  const float indent = static_cast<float>(row.depth) * ImGui::GetStyle().IndentSpacing;
  ImGui::PushID(static_cast<int>(i));
  if (indent > 0) ImGui::Indent(indent);
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_NoTreePushOnOpen;
  if (selected) flags |= ImGuiTreeNodeFlags_Selected;
  if (!node.children.empty() && row.depth + 1 < kMaxTreeDepth) {
    flags |= ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_OpenOnDoubleClick |
             ImGuiTreeNodeFlags_FramePadding;
    const bool was_open = g_selector.open_paths.contains(row.path);
    ImGui::SetNextItemOpen(was_open);
    const bool open = vk::TreeNodeCut("##prj", flags, node.name.c_str());
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen()) {
      cache_select_prj(cache, row.ipn);
      qm_log(QM_LOG_DEBUG, "In display: Node %s clicked", node.name.c_str());
    }
    if (open != was_open) {
      if (open)
        g_selector.open_paths.insert(row.path);
      else
        g_selector.open_paths.erase(row.path);
      g_selector.open_generation++;
    }
  } else {
    vk::TreeNodeCut("##prj", flags | ImGuiTreeNodeFlags_Leaf, node.name.c_str());
    select_on_click(cache, row.ipn);
  }
  if (indent > 0) ImGui::Unindent(indent);
  ImGui::PopID();
  date_and_version_columns(node, row.version_label);
}

void show_prj_select_window(DataCache** cache, ImVec2 size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!ImGui::BeginChild("Project Selector", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                                    size.y - style.WindowPadding.y))) {
    ImGui::EndChild();
    return;
  }
  const bool arrived = vk::DataArrived(cache);  // before the list (as the parts view's type list)
  if (cache_prj_len(cache) == 0) {
    if (!arrived) {
      vk::LoadingText();  // no projects yet is not no projects
      ImGui::EndChild();
      return;
    }
    ImGui::TextUnformatted("No projects exist in the database.");
    ImGui::TextUnformatted("Please create a new project.");
    ImGui::EndChild();
    return;
  }
  ImGui::TextUnformatted("Projects");
  ImGui::Checkbox("All Projects", &g_selector.show_all);
  const PrjIndex* counted = g_selector.index.get(cache, [cache] { return read_index(cache); });
  if (counted == nullptr) {
    vk::CountingText();
    ImGui::EndChild();
    return;
  }
  const PrjIndex& index = *counted;
  constexpr ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                    ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersV |
                                    ImGuiTableFlags_NoBordersInBody | ImGuiTableFlags_ScrollY;
  const float pad = 2 * style.FramePadding.x;
  const float date_width =
      ImGui::CalcTextSize(vk::format_local_time(vk::clock().unix_seconds(), kDateFormat).c_str()).x + pad;
  const float version_width = ImGui::CalcTextSize("Latest Version").x + pad;
  const TreeRows* tree =
      g_selector.show_all
          ? nullptr
          : &g_selector.rows.get(cache, {g_selector.open_generation, g_selector.index.answers()},
                                 [&] { return visible_tree_rows(index); });
  // Never narrower than a name of 12 letters, at the depth of the deepest row shown, beside the date and the
  // version: a narrower column scrolls sideways, so that every row's arrow and the start of its name stay
  // within reach.
  const float indent = tree != nullptr ? static_cast<float>(tree->deepest) * style.IndentSpacing : 0.0f;
  const float name_width = vk::CharsWidth(vk::kNameChars) + ImGui::GetFontSize() + 2 * pad + indent;
  // The names take what the date and the version labels leave.
  if (vk::BeginListTable(
          "projects",
          {{"Name", name_width, ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
           {"Date", date_width, ImGuiTableColumnFlags_WidthFixed},
           {"Latest Version", version_width,
            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthFixed}},
          flags, ImVec2(0, ImGui::GetContentRegionAvail().y))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    if (tree == nullptr)
      vk::ClippedTableRows(index.all.size(), [&](size_t i) { flat_row(cache, index, i); });
    else
      vk::ClippedTableRows(tree->rows.size(), [&](size_t i) { tree_row(cache, index, tree->rows[i], i); });
    ImGui::EndTable();
  }
  ImGui::EndChild();
}

// ---- the version combo -----------------------------------------------------------------------------------

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A combo over `names` marking and setting `choice`, no wider than the room left on its line; `preview` is
// what it shows closed, and is marked while nothing is chosen.
void name_combo(const char* id, const std::vector<std::string>& names, vk::Choice<>& choice,
                const std::string& preview) {
  ImGui::SetNextItemWidth(std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x));
  if (!ImGui::BeginCombo(id, preview.c_str())) return;
  for (size_t i = 0; i < names.size(); i++) {
    const bool selected = choice.get() != nullptr ? choice.is(names[i]) : names[i] == preview;
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(names[i].c_str(), selected)) choice.choose(names[i]);
    if (selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// A version chosen in a project's version combo, kept by name for the project it was chosen in: a version
// that a sync adds never moves it to another. Another project opens on its latest version.
struct VersionChoice {
  uint64_t prj = 0;
  vk::Choice<> version;
};

// The chosen version of `project` (its latest while none is chosen, or once the chosen one left the
// project, which the window then says); false when the project has no version.
bool chosen_version(Prj** project, const std::vector<std::string>& names, VersionChoice& choice,
                    std::string* chosen) {
  if (names.empty()) return false;
  const uint64_t ipn = prj_get_ipn(project);
  if (choice.prj != ipn) {
    choice.prj = ipn;
    choice.version.clear();  // another project's
  }
  choice.version.keep_if([&](const std::string& name) { return listed(names, name); });
  if (const std::string* version = choice.version.get()) {
    *chosen = *version;
  } else {
    *chosen = latest_version(project);
    if (!listed(names, *chosen)) *chosen = names.back();
  }
  return true;
}

void version_combo(const std::vector<std::string>& names, VersionChoice& choice, const std::string& chosen) {
  ImGui::TextUnformatted("Project Version");
  ImGui::SameLine(200);
  name_combo("##select-prj-ver", names, choice.version, chosen);
  if (choice.version.left()) vk::LeftText("Version", *choice.version.left(), "the latest version is shown");
}

// The version combo of the Info and Production tabs: writes the chosen version's name through `chosen`;
// false, drawing nothing, when the project has no version.
bool prj_version_selection(Prj** project, VersionChoice& choice, std::string* chosen) {
  const std::vector<std::string> names = version_names(project);
  if (!chosen_version(project, names, choice, chosen)) return false;
  if (chosen->size() > 512) chosen->resize(512);
  version_combo(names, choice, *chosen);
  return true;
}

// ---- Info tab -----------------------------------------------------------------------------------------

// The quantities of the unit-cost chart.
constexpr std::array<double, 13> kCostQuantities = {1,   2,    5,    10,   25,    50,   100,
                                                    250, 1000, 2000, 5000, 10000, 20000};

struct MissingRow {
  std::string ptype, mfg, mpn;
  int64_t quantity = 0;
};
struct Costs {
  double normal = 0;
  double optimal = 0;
  // Whether the parts to order were worked out: only with the sensors read, which hold the stock.
  bool stock = false;
  int64_t nmissing = 0;  // a negative count is the analysis' failure code
  std::vector<MissingRow> missing;
  std::string why;  // why the cost or the parts to order could not be worked out
};
using CostKey = std::tuple<uint64_t, std::string, int>;

// The unit-cost chart's curve: the quantities that have a cost, and their unit costs. A quantity whose
// costing failed has no point (its 0 would read as free); when none has one, `none` says so, and why.
struct CostCurve {
  std::vector<double> quantities, costs;
  std::string none;
};

Costs compute_costs(DataCache** cache, Prj** prj, const std::string& version, int units) {
  qm_log(QM_LOG_DEBUG, "Updating cost");
  Costs costs;
  const auto q = static_cast<uint64_t>(units);
  costs.optimal = cache_prj_get_optimal_unit_cost(cache, prj, version.c_str(), q);
  costs.normal = cache_prj_get_unit_cost(cache, prj, version.c_str(), q);
  vk::PartQuantityList list;
  // No stock is worked out from sensors not read (the memo's age moves once they are).
  const vk::StockWatch watch(cache);
  if (vk::ListRead(cache, vk::InvList::Sensors))
    costs.nmissing = list.fill(
        [&](PartQuantity** out) { return get_prj_insufficient_stock(cache, prj, version.c_str(), q, out); });
  costs.stock = watch.held();
  for (const PartQuantity& pq : list) {
    MissingRow row;
    row.ptype = vk::String(part_get_ptype(pq.part)).c_str();
    row.mfg = vk::String(part_get_mfg(pq.part)).c_str();
    row.mpn = vk::String(part_get_mpn(pq.part)).c_str();
    row.quantity = pq.quantity;
    costs.missing.push_back(std::move(row));
  }
  if (costs.normal <= 0 || costs.nmissing < 0) {
    char* why = nullptr;
    cache_prj_analysis_error(cache, prj, version.c_str(), q, &why);
    costs.why = vk::CString(why).c_str();
  }
  return costs;
}

// The fields of the project that its edit changes.
struct PrjFields {
  std::string name, pn, mfg, ptype;
};

struct InfoTab {
  VersionChoice version;
  bool edit_mode = false;
  uint64_t edit_ipn = 0;  // the project being edited
  PrjFields edit_from;    // its fields as they were when the edit began
  std::string edit_name, edit_pn, edit_mfg, edit_ptype;
  int nunits = 1;
  vk::FrameMemo<Costs, CostKey> costs{vk::kProjects | vk::kCatalogue | vk::kInventory};
  vk::FrameMemo<std::array<double, 5>, std::pair<uint64_t, std::string>> lifecycle{vk::kProjects |
                                                                                   vk::kCatalogue};
  vk::FrameMemo<CostCurve, std::pair<uint64_t, std::string>> unit_costs{vk::kProjects | vk::kCatalogue};
  vk::FrameMemo<std::vector<std::string>> ptype_names{vk::kCatalogue};
  std::array<std::string, 3> logged;  // the failure logged last (project, version, why): not logged again
  vk::Writes<uint64_t> saves;         // by project
};
InfoTab g_info;
// The produced units' completions, by unit.
vk::Writes<int32_t> g_completions;

// A failed analysis is logged once, not in every frame (or sync pass) that works it out again: a frame only
// compares it with the one logged last.
void log_failure(const std::string& name, const std::string& version, const std::string& why) {
  const std::array<std::string, 3>& last = g_info.logged;
  if (why.empty() || (why == last[2] && name == last[0] && version == last[1])) return;
  g_info.logged = {name, version, why};
  qm_log(QM_LOG_ERROR, "Could not analyse project %s:%s: %s", quote_outside(name).c_str(),
         quote_outside(version).c_str(), why.c_str());
}

// The tool windows the view opens; drawn by the view every frame while open, whichever tab is shown. The
// wizard clears its flag when it closes, and when File > New Project takes it over while the view is not
// shown.
bool g_show_newprj_window = false;

void display_unit_cost_plot(DataCache** cache, Prj** prj, const std::string& version) {
  const CostCurve& curve = g_info.unit_costs.get(cache, {prj_get_ipn(prj), version}, [&] {
    CostCurve c;
    for (const double q : kCostQuantities) {
      const double cost = cache_prj_get_unit_cost(cache, prj, version.c_str(), static_cast<uint64_t>(q));
      if (cost <= 0) continue;  // not worked out
      c.quantities.push_back(q);
      c.costs.push_back(cost);
    }
    if (c.costs.empty()) {
      char* why = nullptr;
      cache_prj_analysis_error(cache, prj, version.c_str(), 1, &why);
      const vk::CString reason(why);
      c.none = reason.view().empty() ? "No unit cost" : "No unit cost: " + std::string(reason.view());
    }
    return c;
  });
  // Without a cost no chart is drawn (no axes to read a value from): a box of its size says so instead.
  const ImVec2 size(ImGui::GetContentRegionAvail().x, 300);
  if (!curve.none.empty()) {
    if (ImGui::BeginChild("##no_unit_cost", size, true)) {
      const float height =
          ImGui::CalcTextSize(curve.none.c_str(), nullptr, false, ImGui::GetContentRegionAvail().x).y;
      ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), (size.y - height) / 2));
      ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
      ImGui::TextWrapped("%s", curve.none.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::EndChild();
    return;
  }
  if (ImChart::BeginChart("##unitprice_quantity", size, ImChartFlags_NoLegend)) {
    ImChart::SetupAxisX("Quantity", 1, 20000);
    ImChart::SetupAxisScaleX(ImChartScale_Log10, ImChartAxisFormat_SI);
    ImChart::SetupAxisTicksX(kCostQuantities.data(), static_cast<int>(kCostQuantities.size()));
    ImChart::SetupAxisY("Unit Cost", -1, -1);
    ImChart::PlotLine("##quantity", curve.quantities.data(), curve.costs.data(),
                      static_cast<int>(curve.costs.size()), ImChartLineFlags_Straight);
    ImChart::EndChart();
  }
}

// A row of the project fields: the label, and the value or, while editing, its input. A required field
// left empty shows `required` on its label and its input.
void text_field(const char* label, const char* input_id, const std::string& shown, std::string* edited,
                const char* required = nullptr) {
  const bool missing = g_info.edit_mode && required != nullptr && edited->empty();
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  RequiredLabel(label, missing, required);
  ImGui::TableSetColumnIndex(1);
  if (!g_info.edit_mode) {
    vk::CellText(shown.c_str());
    return;
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText(input_id, edited);
  if (missing) ErrorTooltip(required);
}

// Sends the edit off the frame. Saves run one after another on the write thread: the project is read there,
// as the saves sent before this one left it, and only the fields the user changed are put into it, so that a
// field left alone never takes a value back over a newer one. The edit ends when it is saved; refused, the
// fields stay as typed and the tab says why.
void save_project_edit(DataCache** cache, uint64_t ipn) {
  const PrjFields& from = g_info.edit_from;
  std::optional<std::string> name, pn, mfg, ptype;
  if (g_info.edit_name != from.name) name = g_info.edit_name;
  if (g_info.edit_pn != from.pn) pn = g_info.edit_pn;
  if (g_info.edit_mfg != from.mfg) mfg = g_info.edit_mfg;
  if (g_info.edit_ptype != from.ptype) ptype = g_info.edit_ptype;
  g_info.saves.send(
      ipn,
      [cache, ipn, name, pn, mfg, ptype] {
        vk::Handle<Prj> edited(cache_get_prj(cache, ipn));
        if (!edited) {
          vk::refuse_missing_record(cache, "the project is no longer in the project list");
          return false;
        }
        if (name) prj_set_name(edited.get(), name->c_str());
        if (pn) prj_set_pn(edited.get(), pn->c_str());
        if (mfg) prj_set_mfg(edited.get(), mfg->c_str());
        if (ptype) prj_set_output_ptype(edited.get(), ptype->empty() ? nullptr : ptype->c_str());
        return vk::after_edit(cache_edit_prj(cache, edited.get()));
      },
      [name = g_info.edit_name](bool edited, const vk::Answer& a) {
        if (!edited) {
          a.refused("Could not save project '" + quote_outside(name) + "'");
          return;
        }
        qm_log(QM_LOG_INFO, "Edited project '%s' successfully", quote_outside(name).c_str());
        if (a.waited) g_info.edit_mode = false;
      });
}

// An edit belongs to the project it began on: once another project (or none) is shown, it ends, and its save
// still under way is no longer waited for (a refusal is told in a toast that names the project).
void follow_shown_project(const std::optional<uint64_t>& shown) {
  if (!g_info.edit_mode || shown == g_info.edit_ipn) return;
  g_info.edit_mode = false;
  g_info.saves.forget(g_info.edit_ipn);
}

void project_fields(DataCache** cache, const std::string& name, const std::string& pn, const std::string& mfg,
                    const std::string& ptype) {
  if (!ImGui::BeginTable("##PrjInfoFields", 2)) return;
  ImGui::TableSetupColumn("##Label", ImGuiTableColumnFlags_WidthFixed);  // as wide as its labels
  ImGui::TableSetupColumn("##Value", ImGuiTableColumnFlags_WidthStretch);
  text_field("Project Name", "##edit_prj_name", name, &g_info.edit_name, "Project name is required");
  text_field("Part Number", "##edit_prj_pn", pn, &g_info.edit_pn);
  text_field("Manufacturer", "##edit_prj_mfg", mfg, &g_info.edit_mfg);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("Output Part Type");
  ImGui::TableSetColumnIndex(1);
  if (g_info.edit_mode) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    const char* preview = g_info.edit_ptype.empty() ? "None" : g_info.edit_ptype.c_str();
    if (ImGui::BeginCombo("##edit_prj_output_ptype", preview)) {
      if (ImGui::Selectable("None", g_info.edit_ptype.empty())) g_info.edit_ptype.clear();
      const auto& names = g_info.ptype_names.get(cache, [&] {
        auto list = vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); });
        return std::vector<std::string>(list.begin(), list.end());
      });
      vk::ClippedRows(names.size(), [&](size_t i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(names[i].c_str(), names[i] == g_info.edit_ptype)) g_info.edit_ptype = names[i];
        ImGui::PopID();
      });
      ImGui::EndCombo();
    }
  } else {
    vk::CellText(ptype.empty() ? "None" : ptype.c_str());
  }
  ImGui::EndTable();
}

void missing_parts_table(const Costs& costs) {
  ImGui::TextWrapped("Requires order of the following parts for the quantities requested");
  // As tall as its rows, the view scrolling to them: a table scrolling on its own would only get the
  // height left under the charts, a few rows or none in a short window.
  const float pad = 2 * ImGui::GetStyle().FramePadding.x;
  const float text = vk::CharsWidth(vk::kTextChars);
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("MissingParts",
                          {{"#", ImGui::CalcTextSize("0000").x + pad, kFixed},
                           {"Type", text},
                           {"Manufacturer", text},
                           {"MPN", vk::CharsWidth(vk::kNameChars)},
                           {"Quantitiy", ImGui::CalcTextSize("Quantity").x + pad, kFixed}},
                          kDetailTableFlags & ~ImGuiTableFlags_ScrollY, ImVec2(0, 0)))
    return;
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(costs.missing.size(), [&](size_t i) {
    const MissingRow& row = costs.missing[i];
    ImGui::TableSetColumnIndex(0);
    vk::CellTextF("%zu", i);
    ImGui::TableSetColumnIndex(1);
    vk::CellText(row.ptype.c_str());
    ImGui::TableSetColumnIndex(2);
    vk::CellText(row.mfg.c_str());
    ImGui::TableSetColumnIndex(3);
    vk::CellText(row.mpn.c_str());
    ImGui::TableSetColumnIndex(4);
    vk::CellTextF("%" PRId64, row.quantity);
  });
  ImGui::EndTable();
}

void prj_info_tab(DataCache** cache, Prj** prj) {
  const std::string name = prj_text(prj, &prj_get_name);
  const std::string pn = prj_text(prj, &prj_get_pn);
  const std::string mfg = prj_text(prj, &prj_get_mfg);
  const std::string ptype = prj_text(prj, &prj_get_output_ptype);
  const uint64_t ipn = prj_get_ipn(prj);

  std::string version;
  const bool has_version = prj_version_selection(prj, g_info.version, &version);
  if (!has_version) ImGui::TextUnformatted("No versions available for this project");
  ImGui::TextUnformatted("Project Information Tab");
  ImGui::Separator();

  if (!g_info.edit_mode) {
    if (ImGui::Button("Edit")) {
      g_info.edit_mode = true;
      g_info.edit_ipn = ipn;
      g_info.edit_from = {name, pn, mfg, ptype};
      g_info.edit_name = name;
      g_info.edit_pn = pn;
      g_info.edit_mfg = mfg;
      g_info.edit_ptype = ptype;
    }
  } else {
    ImGui::BeginDisabled(g_info.edit_name.empty());
    const bool save = vk::WriteButton("Save", g_info.saves.pending(ipn));
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (vk::CancelButton(g_info.saves.pending(ipn))) {
      g_info.edit_mode = false;
      g_info.saves.forget(ipn);
    }
    if (save) save_project_edit(cache, ipn);
    vk::FailureText(g_info.saves.failure(ipn));
  }
  ImGui::BeginDisabled(g_info.saves.pending(ipn));  // the fields stay as they were sent until it answers
  project_fields(cache, name, pn, mfg, ptype);
  ImGui::EndDisabled();

  if (has_version)
    ImGui::Text("Project Version: %s", version.c_str());
  else
    ImGui::TextUnformatted("No version found for this project.");
  ImGui::Separator();
  if (ImGui::Button("New Version")) g_show_newprj_window = true;
  if (!has_version) return;

  ImGui::TextUnformatted("Number of units");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x));
  ImGui::InputInt("##project_units", &g_info.nunits, 1, 100);
  if (g_info.nunits < 1) g_info.nunits = 1;
  const Costs& costs = g_info.costs.get(cache, {ipn, version, g_info.nunits},
                                        [&] { return compute_costs(cache, prj, version, g_info.nunits); });
  // A failed count (negative) would be a negative slice: it counts as none.
  const auto& lifecycle = g_info.lifecycle.get(cache, {ipn, version}, [&] {
    std::array<double, 5> counts{};
    for (int32_t v = 0; v < 5; v++) {
      const int64_t n = cache_get_prj_part_for_lifecycle(cache, prj, version.c_str(), nullptr, v);
      counts[static_cast<size_t>(v)] = n > 0 ? static_cast<double>(n) : 0.0;
    }
    return counts;
  });

  constexpr ImGuiTableColumnFlags column_flags =
      ImGuiTableColumnFlags_NoResize | ImGuiTableColumnFlags_NoReorder | ImGuiTableColumnFlags_NoHide |
      ImGuiTableColumnFlags_NoClip | ImGuiTableColumnFlags_NoSort;
  if (ImGui::BeginTable("#PrjAnalyticsPlots", 2)) {
    ImGui::TableSetupColumn("Part Status", column_flags);
    ImGui::TableSetupColumn("Unit Cost", column_flags);
    ImGui::TableHeadersRow();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    if (ImChart::BeginChart("##part_status_pichart", ImVec2(ImGui::GetContentRegionAvail().x, 300),
                            ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes)) {
      ImChart::SetupLegend(4, 2);
      ImChart::PlotPie(vk::LIFECYCLE_LABELS, lifecycle.data(), 5, 0.5, 0.5, 0.4, ImChartPieFlags_NoLabels);
      ImChart::EndChart();
    }
    ImGui::TableSetColumnIndex(1);
    display_unit_cost_plot(cache, prj, version);
    ImGui::EndTable();
  }

  log_failure(name, version, costs.why);
  if (costs.normal > 0) {
    ImGui::Text("Cost per unit: $%.4lf", costs.normal);
    ImGui::Text("Optimal Cost per unit: $%.4lf", costs.optimal);
  } else {
    ImGui::TextUnformatted("Could not calculate cost");
  }
  if (!costs.stock || !vk::ListRead(cache, vk::InvList::Sensors))
    vk::NotReadText(cache, vk::InvList::Sensors);  // the stock is what the sensors hold, read after a download
  else if (costs.nmissing > 0)
    missing_parts_table(costs);
  else if (costs.nmissing < 0)
    ImGui::TextUnformatted("Could not work out the parts to order");
  else
    ImGui::TextUnformatted("All parts are available!");
  if (!costs.why.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_DANGER);
    ImGui::TextWrapped("%s", costs.why.c_str());
    ImGui::PopStyleColor();
  }
}

// ---- BOM tab ----------------------------------------------------------------------------------------------

using PartKey = std::pair<std::string, int64_t>;
using VersionKey = std::pair<uint64_t, std::string>;

// The part a BOM line names, read from the cache; one the cache lacks is fetched off the frame, and one the
// server lacks is not asked for again for a while.
vk::MissFetches<PartKey> g_part_fetches(vk::kCatalogue);

// The part of the line; none while it is fetched (`fetching` then true) or when it is missing.
vk::Handle<Part> line_part(DataCache** cache, BomItem** line, bool& fetching) {
  vk::Handle<Part> part(cache_bom_line_to_part(cache, line));  // the frame fetches nothing
  if (part) return part;
  const vk::String ptype(bom_item_get_ptype(line));
  PartKey key(ptype.c_str(), bom_item_get_ipn(line));
  fetching = !g_part_fetches.missing(cache, key, [cache, key] {
    return vk::Handle<Part>(cache_get_part(cache, key.first.c_str(), key.second));
  });
  return part;
}

std::vector<std::string> bom_names(DataCache** cache, const VersionKey& key) {
  auto names = vk::StringList::from([&](char*** out) {
    return cache_get_bom_names_for_prj_version(cache, key.first, key.second.c_str(), out);
  });
  return std::vector<std::string>(names.begin(), names.end());
}

struct BomLineRow {
  bool found = false;
  bool fetching = false;  // its part is being fetched
  std::string mpn, mfg, ptype;
  int64_t quantity = 0;
};

// The version of `bom` that the project version uses ("" when it names none).
std::string named_bom_version(Prj** prj, const std::string& version, Bom** bom) {
  char* out = nullptr;
  prj_get_version_bom_version(prj, version.c_str(), static_cast<uint64_t>(bom_get_ipn(bom)), &out);
  return take(vk::CString(out));
}

struct BomLines {
  std::string version;  // the BOM's version that the project version uses
  std::vector<BomLineRow> rows;
  bool fetching = false;  // a line's part is being fetched: read again in the next frame
};

BomLines read_bom_lines(DataCache** cache, Prj** prj, const VersionKey& key, const std::string& bom_name) {
  BomLines lines;
  vk::Handle<Bom> bom(cache_get_bom_from_prj_version(cache, key.first, key.second.c_str(), bom_name.c_str()));
  if (!bom) return lines;
  lines.version = named_bom_version(prj, key.second, bom.get());
  const size_t n = bom_version_item_len(bom.get(), lines.version.c_str());
  std::vector<BomLineRow>& rows = lines.rows;
  rows.resize(n);
  for (size_t i = 0; i < n; i++) {
    vk::Handle<BomItem> line(bom_version_get_item(bom.get(), lines.version.c_str(), i));
    if (!line) continue;
    rows[i].quantity = bom_item_get_q(line.get());
    vk::Handle<Part> part = line_part(cache, line.get(), rows[i].fetching);
    lines.fetching = lines.fetching || rows[i].fetching;
    if (!part) continue;
    rows[i].found = true;
    rows[i].mpn = vk::String(part_get_mpn(part.get())).c_str();
    rows[i].mfg = vk::String(part_get_mfg(part.get())).c_str();
    rows[i].ptype = vk::String(part_get_ptype(part.get())).c_str();
  }
  return lines;
}

struct BomTab {
  VersionChoice version;
  // The BOM chosen, by name, and the version it is checked against: another version keeps it when it
  // holds a BOM of that name, else opens on its first.
  VersionKey bom_of;
  vk::Choice<> bom;
  vk::FrameMemo<std::vector<std::string>, VersionKey> names{vk::kProjects};
  vk::FrameMemo<BomLines, std::tuple<uint64_t, std::string, std::string>> lines{vk::kProjects |
                                                                                vk::kCatalogue};
};
BomTab g_bom_tab;

void prj_bom_tab(DataCache** cache, Prj** prj) {
  const std::vector<std::string> versions = version_names(prj);
  if (versions.empty()) {
    ImGui::TextUnformatted("No versions available for this project");
    return;
  }
  std::string version;
  chosen_version(prj, versions, g_bom_tab.version, &version);
  const VersionKey key{prj_get_ipn(prj), version};
  const auto& boms = g_bom_tab.names.get(cache, key, [&] { return bom_names(cache, key); });
  vk::Choice<>& chosen_bom = g_bom_tab.bom;
  if (g_bom_tab.bom_of != key) {
    g_bom_tab.bom_of = key;
    if (chosen_bom.get() == nullptr || !listed(boms, *chosen_bom.get())) chosen_bom.clear();
  }
  chosen_bom.keep_if([&](const std::string& name) { return listed(boms, name); });
  const std::string bom = chosen_bom.get() != nullptr ? *chosen_bom.get()
                          : boms.empty()              ? "No BOMs Found"
                                                      : boms[0];

  version_combo(versions, g_bom_tab.version, key.second);
  ImGui::TextUnformatted("BOM");
  ImGui::SameLine(200);
  if (!boms.empty())
    name_combo("##select-prj-bom", boms, chosen_bom, bom);
  else
    ImGui::NewLine();
  if (chosen_bom.left()) vk::LeftText("BOM", *chosen_bom.left(), "the first BOM is shown");
  const BomLines& lines = g_bom_tab.lines.get(cache, {key.first, key.second, bom}, [&] {
    return boms.empty() ? BomLines{} : read_bom_lines(cache, prj, key, bom);
  });
  ImGui::TextUnformatted("BOM Version");
  ImGui::SameLine(200);
  vk::CellText(lines.version.empty() ? "-" : lines.version.c_str());

  const float pad = 2 * ImGui::GetStyle().FramePadding.x;
  const float text = vk::CharsWidth(vk::kTextChars);
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("BOM",
                          {{"#", ImGui::CalcTextSize("0000").x + pad, kFixed},
                           {"MPN", vk::CharsWidth(vk::kNameChars)},
                           {"Manufacturer", text},
                           {"Quantitiy", ImGui::CalcTextSize("Quantity").x + pad, kFixed},
                           {"Type", text}},
                          kDetailTableFlags, ImVec2(0, 0)))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  const std::vector<BomLineRow>& rows = lines.rows;
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const BomLineRow& row = rows[i];
    ImGui::TableSetColumnIndex(0);
    vk::CellTextF("%zu", i);
    if (row.fetching) {
      ImGui::TableSetColumnIndex(1);
      vk::LoadingText();
    }
    if (!row.found) return;
    ImGui::TableSetColumnIndex(1);
    vk::CellText(row.mpn.c_str());
    ImGui::TableSetColumnIndex(2);
    vk::CellText(row.mfg.c_str());
    ImGui::TableSetColumnIndex(3);
    vk::CellTextF("%" PRId64, row.quantity);
    ImGui::TableSetColumnIndex(4);
    vk::CellText(row.ptype.c_str());
  });
  ImGui::EndTable();
  if (lines.fetching) g_bom_tab.lines.forget();
}

// ---- Production tab ------------------------------------------------------------------------------------

struct ProducedUnit {
  int32_t id = 0, serial = 0, order_id = 0;
  int64_t completed = 0;
  std::string completed_text;
};
struct Produced {
  std::vector<ProducedUnit> units;
  int reserved = 0, completed = 0;
};

Produced read_produced(DataCache** cache, const std::string& pn, const std::string& version) {
  Produced produced;
  auto list = vk::List<ProducedProject>::from([&](ProducedProject**** out) {
    return cache_get_produced_for_project(cache, pn.c_str(), version.c_str(), out);
  });
  for (ProducedProject** p : list) {
    if (p == nullptr) continue;
    ProducedUnit unit;
    unit.id = produced_project_get_id(p);
    unit.serial = produced_project_get_serial_number(p);
    unit.order_id = produced_project_get_order_id(p);
    unit.completed = produced_project_get_time_completed(p);
    unit.completed_text = vk::format_local_time(unit.completed, kDateFormat);
    (unit.completed != 0 ? produced.completed : produced.reserved)++;
    produced.units.push_back(std::move(unit));
  }
  return produced;
}

struct StockRow {
  std::string mpn;
  int64_t per_unit = 0, stock = 0, reserved = 0, available = 0;
};
struct Stock {
  std::string bom;  // "" when the version has no BOM with lines
  std::vector<StockRow> rows;
  bool fetching = false;  // a line's part is being fetched (its row is not there yet): read again
};

int64_t mul_saturated(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t sub_saturated(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The first BOM (by name) of the version, with what its lines need for the units reserved so far. The
// stock left may well be negative: that is what is missing.
Stock read_stock(DataCache** cache, Prj** prj, const VersionKey& key, int reserved) {
  Stock stock;
  const std::vector<std::string> names = bom_names(cache, key);
  if (names.empty()) return stock;
  vk::Handle<Bom> bom(cache_get_bom_from_prj_version(cache, key.first, key.second.c_str(), names[0].c_str()));
  if (!bom) return stock;
  const std::string bom_version = named_bom_version(prj, key.second, bom.get());
  const size_t n = bom_version_item_len(bom.get(), bom_version.c_str());
  if (n == 0) return stock;
  stock.bom = names[0];
  for (size_t i = 0; i < n; i++) {
    vk::Handle<BomItem> line(bom_version_get_item(bom.get(), bom_version.c_str(), i));
    if (!line) continue;
    bool fetching = false;
    vk::Handle<Part> part = line_part(cache, line.get(), fetching);
    stock.fetching = stock.fetching || fetching;
    if (!part) continue;
    StockRow row;
    const vk::String mpn(part_get_mpn(part.get()));
    row.mpn = mpn.has_value() ? mpn.c_str() : "-";
    row.per_unit = bom_item_get_q(line.get());
    row.stock = part_get_q(part.get());
    row.reserved = mul_saturated(reserved, row.per_unit);
    row.available = sub_saturated(row.stock, row.reserved);
    stock.rows.push_back(std::move(row));
  }
  return stock;
}

struct ProductionTab {
  VersionChoice version;
  vk::FrameMemo<Produced, std::pair<std::string, std::string>> produced{vk::kProduction};
  vk::FrameMemo<Stock, std::tuple<uint64_t, std::string, int>> stock{vk::kProjects | vk::kCatalogue};
};
ProductionTab g_production_tab;

void stock_table(const Stock& stock) {
  ImGui::Separator();
  vk::CellTextF("Stock Availability (per BOM: %s)", stock.bom.c_str());
  constexpr ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg |
                                    ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersV;
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("StockAvail",
                          {{"Part MPN", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
                           {"Qty/Unit", 70, kFixed},
                           {"Stock", 70, kFixed},
                           {"Reserved", 80, kFixed},
                           {"Available", 80, kFixed}},
                          flags, ImVec2(0, 150)))
    return;
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(stock.rows.size(), [&](size_t i) {
    const StockRow& row = stock.rows[i];
    ImGui::TableSetColumnIndex(0);
    vk::CellText(row.mpn.c_str());
    ImGui::TableSetColumnIndex(1);
    vk::CellTextF("%" PRId64, row.per_unit);
    ImGui::TableSetColumnIndex(2);
    vk::CellTextF("%" PRId64, row.stock);
    ImGui::TableSetColumnIndex(3);
    vk::CellTextF("%" PRId64, row.reserved);
    ImGui::TableSetColumnIndex(4);
    const std::string available = std::to_string(row.available);
    if (row.available < 0)
      vk::CellText(QM_STATUS_DANGER, available.c_str());
    else
      vk::CellText(available.c_str());
  });
  ImGui::EndTable();
}

void produced_table(DataCache** cache, const Produced& produced) {
  ImGui::TextUnformatted("Produced Units");
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable("ProducedUnits",
                          {{"Serial #", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_DefaultSort | ImGuiTableColumnFlags_WidthStretch},
                           {"Order ID", vk::CharsWidth(vk::kTextChars)},
                           {"Status", 80, kFixed},
                           {"Time Completed", vk::CharsWidth(16)},  // "%Y-%m-%d %H:%M"
                           {"##Action", 80, kFixed}},
                          kDetailTableFlags, ImVec2(0, 200)))
    return;
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(produced.units.size(), [&](size_t i) {
    const ProducedUnit& unit = produced.units[i];
    ImGui::TableSetColumnIndex(0);
    vk::CellTextF("%d", unit.serial);
    ImGui::TableSetColumnIndex(1);
    vk::CellTextF("%d", unit.order_id);
    ImGui::TableSetColumnIndex(2);
    if (unit.completed != 0) {
      StatusBadge("Completed", QM_STATUS_COMPLETE);
      ImGui::TableSetColumnIndex(3);
      vk::CellText(unit.completed_text.c_str());
    } else {
      StatusBadge("Reserved", QM_STATUS_WARNING);
      ImGui::TableSetColumnIndex(3);
      vk::CellText("-");
      ImGui::TableSetColumnIndex(4);
      ImGui::PushID(unit.id);
      if (vk::SmallWriteButton("Complete", g_completions.pending(unit.id)))
        g_completions.send(
            unit.id, [cache, id = unit.id] { return vk::after_edit(cache_produced_complete(cache, id)); },
            [serial = unit.serial](bool completed, const vk::Answer& a) {
              if (!completed) a.refused_in_toast("Could not complete unit " + std::to_string(serial));
            });
      ImGui::PopID();
    }
  });
  ImGui::EndTable();
}

void prj_production_tab(DataCache** cache, Prj** prj) {
  if (prj == nullptr) {
    ImGui::TextUnformatted("No project selected");
    return;
  }
  std::string version;
  if (!prj_version_selection(prj, g_production_tab.version, &version)) {
    ImGui::TextUnformatted("No versions available for this project");
    return;
  }
  ImGui::Separator();
  const std::string pn = prj_text(prj, &prj_get_pn);
  const Produced& produced =
      g_production_tab.produced.get(cache, {pn, version}, [&] { return read_produced(cache, pn, version); });
  vk::CellTextF("Total: %zu  |  Reserved: %d  |  Completed: %d", produced.units.size(), produced.reserved,
                produced.completed);
  const VersionKey key{prj_get_ipn(prj), version};
  const Stock& stock = g_production_tab.stock.get(cache, {key.first, key.second, produced.reserved}, [&] {
    return read_stock(cache, prj, key, produced.reserved);
  });
  if (!stock.bom.empty()) stock_table(stock);
  if (stock.fetching) {
    vk::LoadingText();
    g_production_tab.stock.forget();
  }
  ImGui::Separator();
  if (produced.units.empty())
    ImGui::TextWrapped("No produced units recorded for this version.");
  else
    produced_table(cache, produced);
}

// ---- the tabs -------------------------------------------------------------------------------------------

void prj_data_window(DataCache** cache, Prj** prj) {
  if (!ImGui::BeginTabBar("Project Info")) return;
  if (ImGui::BeginTabItem("Info")) {
    prj_info_tab(cache, prj);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("BOM")) {
    prj_bom_tab(cache, prj);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Production")) {
    prj_production_tab(cache, prj);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

}  // namespace

void prj_view_forget_state() {
  background().drain();  // a job that may be running answers no one
  writes().drain();
  g_completions = vk::Writes<int32_t>{};
  g_selector = Selector{};
  g_info = InfoTab{};
  g_show_newprj_window = false;
  g_part_fetches.forget();
  g_bom_tab = BomTab{};
  g_production_tab = ProductionTab{};
}

void show_prj_view(DataCache** cache, int table_flags, ImVec2 size) {
  if (!ImGui::BeginTable("prj_view_split", 2, table_flags, ImVec2(0, 0))) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float pad = 2 * style.FramePadding.x;
  const float cells = 6 * style.CellPadding.x;
  const float date_part =
      ImGui::CalcTextSize(vk::format_local_time(vk::clock().unix_seconds(), kDateFormat).c_str()).x + pad;
  const float name_part = ImGui::CalcTextSize("A").x * 25 + pad;
  const float version_part = ImGui::CalcTextSize("Latest Version").x + pad;
  SetupSplitColumns(date_part + name_part + version_part + cells, date_part + cells);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  show_prj_select_window(cache, size);
  ImGui::TableSetColumnIndex(1);
  if (ImGui::BeginChild("Project Information", ImVec2(0, size.y - style.WindowPadding.y))) {
    const bool any = cache_prj_len(cache) > 0;
    vk::Handle<Prj> selected(any ? cache_get_selected_prj(cache) : nullptr);
    follow_shown_project(selected ? std::optional(prj_get_ipn(selected.get())) : std::nullopt);
    if (any) {
      if (selected) prj_data_window(cache, selected.get());
      // The new version is for the project shown when the wizard opens; it keeps that one.
      if (g_show_newprj_window) prj_wizard_new_version(&g_show_newprj_window, cache, selected.get());
    }
  }
  ImGui::EndChild();
  ImGui::EndTable();
}
