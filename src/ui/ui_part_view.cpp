// The parts view: the part types on the left; on the right the selected type's analytics, its parts, and
// a closable tab for every part opened from that list, in which the part can be edited. Also the
// "PartInfo" modal of the selected part.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "imchart.h"
#include "imchart_items.h"
#include "platform/log.hpp"
#include "settings/settings.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

const char* const* part_status_str = vk::LIFECYCLE_LABELS;

// The part lists: their rows are in the core's order (no sort arrows, as nothing sorts them).
constexpr ImGuiTableFlags kListTableFlags =
    ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable | ImGuiTableFlags_NoSavedSettings |
    ImGuiTableFlags_ContextMenuInBody | ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
    ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;

float TextWidth(const char* text) {
  return ImGui::CalcTextSize(text).x;
}

// ---- what the view reads from the core, kept until the data changes --------------------------------------

struct TypeRow {
  std::string name;
  size_t parts = 0;
};

std::vector<TypeRow> read_types(DataCache** cache) {
  std::vector<TypeRow> rows;
  auto names = vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); });
  for (const char* name : names) {
    if (name == nullptr) continue;
    rows.push_back({name, cache_part_type_parts_len(cache, name)});
  }
  return rows;
}

// A part is low in stock below 10 units on all its sensors together; a part without sensors has 0.
constexpr int64_t kLowStock = 9;

// The cached parts of a type in ascending ipn with their stock, and what the analytics show of them, read
// in one call when the catalogue or the inventory changes. A part whose stock the core cannot report
// counts 0.
struct TypeParts {
  vk::PartRows rows;
  std::array<double, 5> lifecycle{};
  // Whether the sensors, which hold the stock, were read all through the reading: only then are the rows'
  // stock and the low list an answer. An answer read before is never drawn as stock.
  bool stock = false;
  std::vector<size_t> low;  // the rows of the parts low in stock (with the stock)
};
vk::ShownTexts g_part_texts;  // of the rows shown of TypeParts::rows

TypeParts read_parts(DataCache** cache, const std::string& type) {
  TypeParts parts;
  const vk::StockWatch watch(cache);
  parts.rows.fill([&](PartRowFfi** out) { return cache_get_part_rows(cache, type.c_str(), out); });
  parts.stock = watch.held();
  for (size_t i = 0; i < parts.rows.size(); i++) {
    const PartRowFfi& row = parts.rows[i];
    if (row.lifecycle >= 0 && row.lifecycle < 5) parts.lifecycle[static_cast<size_t>(row.lifecycle)] += 1;
    if (!parts.stock) continue;  // no stock is worked out from sensors not read
    if (!row.stock_known)
      qm_log(QM_LOG_ERROR, "Could not get quantity for %s:%" PRId64, quote_outside(type).c_str(), row.ipn);
    if (row.stock <= kLowStock) parts.low.push_back(i);
  }
  return parts;
}

// How the stock of the rows read is to be shown: drawn, counted again (the sensors were read after the
// rows), or not known (the sensors not read: loading, or failed).
enum class Stock { Shown, Counting, NotRead };
Stock stock_of(DataCache** cache, const TypeParts& parts) {
  if (!vk::ListRead(cache, vk::InvList::Sensors)) return Stock::NotRead;
  return parts.stock ? Stock::Shown : Stock::Counting;
}

// A stock cell while the sensors cannot be read: it says so, and why when hovered (the line above the
// table says it too).
void StockNotRead(const std::string& failure) {
  vk::CellText(QM_STATUS_DANGER, "Not read");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", failure.c_str());
}

// The parts of the type, read off the UI thread: a type may hold most of a catalogue of a million parts,
// too many to walk in a frame. Null until the parts of this type are read (never another type's).
struct PartsMemo {
  vk::OffFrameMemo<TypeParts, std::string> parts{vk::kCatalogue | vk::kInventory};
  uint64_t texts_answer = 0;  // the answer the texts shown belong to
};
PartsMemo g_parts;

const TypeParts* parts_of(DataCache** cache, const std::string& type) {
  const TypeParts* parts =
      g_parts.parts.get(cache, type, [cache](const std::string& asked) { return read_parts(cache, asked); });
  if (g_parts.texts_answer != g_parts.parts.answers()) {
    g_parts.texts_answer = g_parts.parts.answers();
    g_part_texts.forget();
  }
  return parts;
}

// ---- part tabs ------------------------------------------------------------------------------------------

// The part's values that a tab's form was last filled from: an input that differs from its value here is
// one the user changed.
struct FilledFrom {
  std::string mpn, mfg;
  int status = 0;
  std::vector<std::string> info;  // of the fixed info rows
};

struct PartTab {
  vk::Handle<Part> part;  // the part as the cache held it when last read (none before the first reading)
  std::string ptype;
  int64_t ipn = 0;
  std::string id;     // "###part_tab_<n>", which no other tab has
  std::string label;  // the MPN, then the id
  bool open = true;
  bool edit = false;
  std::string mpn, mfg;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> info_rows;
  size_t fixed_rows = 0;  // the part's own fields, first in info_rows: their keys are not edited
  FilledFrom from;
  bool save_failed = false;  // the save answered a failure: the tab opens its error modal
  // When the part was last read: it is read again once the catalogue changes (or while it is fetched).
  std::optional<vk::DataAge> read_at;
  bool loading = false;  // the cache lacks the part, which is fetched
  bool gone = false;     // neither the cache nor the server holds the part any more
};

std::vector<PartTab> part_tab_items;
uint64_t next_tab_id = 0;  // the id after "###" of the next tab opened
// The tabs' saves, by their ids.
vk::Writes<std::string> g_tab_saves;

std::string tab_label(const PartTab& tab) {
  std::string shown = tab.part ? std::string(vk::String(part_get_mpn(tab.part.get())).c_str())
                               : tab.ptype + ":" + std::to_string(tab.ipn);
  return shown + tab.id;
}

using PartKey = std::pair<std::string, int64_t>;

// The parts the tabs show, read from the cache; one the cache lacks is fetched off the frame, and one the
// server lacks is not asked for again for a while.
vk::MissFetches<PartKey> g_part_fetches(vk::kCatalogue);

// The part of `key`; none while it is fetched (`loading` then true) or when it is missing.
vk::Handle<Part> read_part(DataCache** cache, const PartKey& key, bool& loading) {
  return g_part_fetches.find(
      cache, key,
      [cache](const PartKey& k) { return vk::Handle<Part>(cache_get_part(cache, k.first.c_str(), k.second)); },
      loading);
}

void open_part_tab(const std::string& type, int64_t ipn) {
  PartTab tab;  // its part is read as it is first drawn
  tab.ptype = type;
  tab.ipn = ipn;
  tab.id = "###part_tab_" + std::to_string(next_tab_id++);
  tab.label = tab_label(tab);
  part_tab_items.push_back(std::move(tab));
}

// Fills the form's inputs from `part`, each but those the user changed (at the start of an edit, every one).
// The part's info fields come first, in the part's order, then the rows the user added; a field the part no
// longer has stays only when the user changed it.
void fill_inputs(PartTab& tab, Part** part) {
  auto follow = [](auto& input, auto& from, auto now) {
    if (input == from) input = now;
    from = std::move(now);
  };
  follow(tab.mpn, tab.from.mpn, std::string(vk::String(part_get_mpn(part)).c_str()));
  follow(tab.mfg, tab.from.mfg, std::string(vk::String(part_get_mfg(part)).c_str()));
  follow(tab.status, tab.from.status, static_cast<int>(part_get_status(part)));

  struct Row {
    std::string key, input, from;
  };
  std::vector<Row> fixed;
  std::vector<bool> matched(tab.fixed_rows, false);
  auto keys = vk::StringList::from([&](char*** out) { return part_get_info_keys(part, out); });
  for (const char* key : keys) {
    if (key == nullptr) continue;
    Row row{key, {}, {}};
    const std::string now = vk::String(part_get_info_val(part, key)).c_str();
    size_t i = 0;
    while (i < tab.fixed_rows && tab.info_rows[i].first != row.key) i++;
    if (i < tab.fixed_rows) {
      matched[i] = true;
      row.input = tab.info_rows[i].second;
      row.from = tab.from.info[i];
    } else {
      row.input = row.from = now;
    }
    follow(row.input, row.from, now);
    fixed.push_back(std::move(row));
  }
  for (size_t i = 0; i < tab.fixed_rows; i++)
    if (!matched[i] && tab.info_rows[i].second != tab.from.info[i])
      fixed.push_back({tab.info_rows[i].first, tab.info_rows[i].second, tab.from.info[i]});
  std::stable_sort(fixed.begin(), fixed.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  std::vector<std::pair<std::string, std::string>> rows;
  tab.from.info.clear();
  for (Row& row : fixed) {
    rows.emplace_back(std::move(row.key), std::move(row.input));
    tab.from.info.push_back(std::move(row.from));
  }
  for (size_t i = tab.fixed_rows; i < tab.info_rows.size(); i++) rows.push_back(std::move(tab.info_rows[i]));
  tab.info_rows = std::move(rows);
  tab.fixed_rows = fixed.size();
}

// Reads the tab's part again when the catalogue changed since it was last read, or while it is fetched: the
// tab shows the part as the cache holds it now, and an edit's inputs that the user has not changed follow
// it. A part that is no longer there leaves the form as it was, for the tab to say so.
void follow_part(DataCache** cache, PartTab& tab, const vk::DataAge& age) {
  if (tab.read_at == age && !tab.loading) return;
  tab.read_at = age;
  vk::Handle<Part> now = read_part(cache, {tab.ptype, tab.ipn}, tab.loading);
  tab.gone = !now && !tab.loading;
  if (!now) return;
  tab.part = std::move(now);
  tab.label = vk::String(part_get_mpn(tab.part.get())).c_str() + tab.id;
  if (tab.edit) fill_inputs(tab, tab.part.get());
}

void begin_edit(PartTab& tab) {
  tab.edit = true;
  tab.mpn = tab.from.mpn = tab.mfg = tab.from.mfg = {};
  tab.status = tab.from.status = 0;
  tab.info_rows.clear();
  tab.from.info.clear();
  tab.fixed_rows = 0;
  fill_inputs(tab, tab.part.get());
}

// What the user changed in a tab's form: a field that differs from what the part held when it was last
// filled in, and each added row (a row without a key is left out).
vk::PartChanges changes_of(const PartTab& tab) {
  vk::PartChanges c;
  if (tab.mpn != tab.from.mpn) c.mpn = tab.mpn;
  if (tab.mfg != tab.from.mfg) c.mfg = tab.mfg;
  if (tab.status != tab.from.status) c.status = tab.status;
  for (size_t i = 0; i < tab.info_rows.size(); i++) {
    const auto& [key, value] = tab.info_rows[i];
    const bool changed = i >= tab.fixed_rows || value != tab.from.info[i];
    if (changed && !key.empty()) c.info.emplace_back(key, value);
  }
  return c;
}

// Sends the user's changes off the frame. Saves run one after another on the write thread, so the part they
// are applied to is read there, as the saves sent before this one left it; one that neither the cache nor
// the server holds any more is not sent. The answer finds the tab by its id (it may have been closed
// meanwhile).
void save_edit(DataCache** cache, PartTab& tab, const std::string& type) {
  const std::string& id = tab.id;
  g_tab_saves.send(
      id,
      [cache, type, ptype = tab.ptype, ipn = tab.ipn, changes = changes_of(tab)] {
        vk::Handle<Part> saved(cache_get_part(cache, ptype.c_str(), ipn));
        if (!saved) {
          vk::refuse_missing_record(cache, "the part is no longer in the catalogue");
        } else if (!changes.apply(saved.get())) {
          vk::refuse_write("the changes could not be put into the part");
          saved.reset();
        } else if (vk::after_edit(cache_edit_part(cache, type.c_str(), saved.get())) == 0) {
          saved.reset();
        }
        return saved;
      },
      [id, type, mpn = tab.mpn](vk::Handle<Part> stored, const vk::Answer& a) {
        if (stored)
          qm_log(QM_LOG_INFO, "Edited part: type=%s", quote_outside(type).c_str());
        else
          qm_log(QM_LOG_ERROR, "Failed to edit part: type=%s", quote_outside(type).c_str());
        auto tab = std::find_if(part_tab_items.begin(), part_tab_items.end(),
                                [&](const PartTab& t) { return t.id == id; });
        const bool shown = tab != part_tab_items.end();
        if (!stored) {
          a.refused("Could not save part " + quote_outside(mpn) + " (" + quote_outside(type) +
                    ")");  // closed or not shown: a toast
          if (shown) tab->save_failed = a.waited;
          return;
        }
        if (!shown) return;  // closed meanwhile
        const bool waited = a.waited;
        tab->part = std::move(stored);
        tab->label = vk::String(part_get_mpn(tab->part.get())).c_str() + id;
        if (!waited) return;  // its edit was cancelled meanwhile
        tab->edit = false;
      });
}

void save_error_modal(const PartTab& tab, const std::string& type, const vk::Failure& failure) {
  if (!ui::BeginFittedModal("Save Error", ImGuiWindowFlags_AlwaysAutoResize, 400.0f)) return;
  ImGui::TextUnformatted("Failed to save part changes.");
  ImGui::Spacing();
  ImGui::Text("Part Type: %s", type.c_str());
  ImGui::Text("IPN: %" PRId64, tab.ipn);
  ImGui::Text("MPN: %s", tab.mpn.c_str());
  ImGui::Spacing();
  vk::FailureText(failure);
  ImGui::Spacing();
  if (ImGui::Button("OK")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void LifecycleText(int32_t lifecycle) {
  const vk::StatusLook look = vk::lifecycle_look(lifecycle, true);
  if (look.plain)
    vk::CellText(look.label);
  else
    vk::CellText(look.colour, look.label);
}

// Two columns: the first as wide as what it holds (labels, keys, names), the second taking the rest.
void begin_two_columns(const char* first, const char* second, bool headers) {
  ImGui::TableSetupColumn(first, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide);
  ImGui::TableSetupColumn(second, ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide);
  if (headers) ImGui::TableHeadersRow();
}

struct SensorRow {
  std::string serial;
  int64_t quantity = 0;
};

void part_sensors(DataCache** cache, const std::string& type, int64_t ipn, const std::string& key) {
  ui::SeparatorText("Sensors");
  // None yet (since the last full download, until the sensors are read) is not none, nor are none read as a
  // download emptied them (read again in the next frame).
  const vk::ListWatch watch(cache, vk::InvList::Sensors);
  if (!watch.read()) {
    vk::NotReadText(cache, vk::InvList::Sensors);
    return;
  }
  // Read when the data changes, not every frame; none while the cache lacks the part, which is fetched
  // off the frame.
  static vk::FrameMemo<std::optional<std::vector<SensorRow>>, PartKey> memo(vk::kInventory | vk::kCatalogue);
  const auto& read = memo.get(cache, {type, ipn}, [&]() -> std::optional<std::vector<SensorRow>> {
    if (!vk::Handle<Part>(cache_get_part(cache, type.c_str(), ipn))) return std::nullopt;
    std::vector<SensorRow> out;
    auto sensors = vk::List<Sensor>::from(
        [&](Sensor**** list) { return cache_part_get_all_sensor(cache, type.c_str(), ipn, list); });
    for (Sensor** s : sensors)
      if (s != nullptr) out.push_back({vk::String(sensor_get_serial(s)).c_str(), sensor_get_quantity(s)});
    return out;
  });
  if (!watch.held()) {
    vk::NotReadText(cache, vk::InvList::Sensors);
    return;
  }
  if (!read) {
    bool loading = false;
    if (read_part(cache, {type, ipn}, loading) || loading) {
      vk::LoadingText();
      memo.forget();  // read again until the part is there or missing
      return;
    }
  }
  static const std::vector<SensorRow> kNone;
  const std::vector<SensorRow>& rows = read ? *read : kNone;
  if (rows.empty()) {
    ImGui::TextUnformatted("No Sensors Found");
    return;
  }
  if (!ImGui::BeginTable((key + "sensors").c_str(), 2,
                         ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersInnerV))
    return;
  begin_two_columns("Serial Number", "Quantity", true);
  for (const SensorRow& row : rows) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    vk::CellText(row.serial.c_str());
    ImGui::TableNextColumn();
    vk::CellTextF("%" PRId64, row.quantity);
  }
  ImGui::EndTable();
}

void part_distributors(Part** part, const std::string& key) {
  ui::SeparatorText("Distributors");
  const vk::StringList list = vk::dist_names(part);
  if (list.empty()) {
    ImGui::TextUnformatted("No Distributor Information Found");
    return;
  }
  const std::string id = key + "distrubutors";
  const ImGuiTableFlags flags = ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersInnerV;
  if (!ImGui::BeginTable(id.c_str(), 2, flags)) return;
  begin_two_columns("Distributor Name", "Price Breaks", true);
  for (size_t d = 0; d < list.size(); d++) {
    const char* name = list[d];
    if (name == nullptr) continue;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    vk::CellText(name);
    ImGui::TableNextColumn();
    vk::CellText(vk::String(part_get_dist_pn(part, name)).c_str());
    ui::SeparatorText("Price Breaks");
    ImGui::Indent();
    ImGui::PushID(static_cast<int>(d));
    if (ImGui::BeginTable(id.c_str(), 2, flags)) {
      begin_two_columns("Distributor Name", "Price Breaks", true);
      auto quantities =
          vk::U64List::from([&](uint64_t** out) { return part_dist_get_pb_quantities(part, name, out); });
      for (uint64_t q : quantities) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        vk::CellTextF("Quantity: %" PRIu64 ":", q);
        ImGui::TableNextColumn();
        vk::CellTextF("Price: $%0.6f", part_dist_get_pb(part, name, q));
      }
      ImGui::EndTable();
    }
    ImGui::PopID();
    ImGui::Unindent();
  }
  ImGui::EndTable();
}

void part_fields(PartTab& tab, Part** part, const std::string& key, bool open_browser) {
  ui::SeparatorText("Part Fields");
  if (!ImGui::BeginTable((key + "pfields").c_str(), 2,
                         ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersInnerV))
    return;
  begin_two_columns("##Name", "##Info", false);
  if (!tab.edit) {
    auto keys = vk::StringList::from([&](char*** out) { return part_get_info_keys(part, out); });
    for (const char* k : keys) {
      if (k == nullptr) continue;
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      vk::CellText(k);
      ImGui::TableNextColumn();
      TextWithLinks(vk::String(part_get_info_val(part, k)).c_str(), open_browser);
    }
  } else {
    // The part's fields are known by their keys (a sync may add one before the field being typed in), the
    // rows added by their place among those added.
    for (size_t i = 0; i < tab.info_rows.size(); i++) {
      auto& [k, v] = tab.info_rows[i];
      const bool added = i >= tab.fixed_rows;
      const std::string n = added ? std::to_string(i - tab.fixed_rows) : std::string();
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (!added) {
        vk::CellText(k.c_str());
      } else {
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText(("##edit_new_info_key_" + n).c_str(), &k);
      }
      ImGui::TableNextColumn();
      if (added) {
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - TextWidth("X") -
                                2.0f * ImGui::GetStyle().FramePadding.x - ImGui::GetStyle().ItemSpacing.x);
        ImGui::InputText(("##edit_new_info_val_" + n).c_str(), &v);
        ImGui::SameLine();
        if (ImGui::Button(("X##rm_info_" + n).c_str())) {
          tab.info_rows.erase(tab.info_rows.begin() + static_cast<std::ptrdiff_t>(i));
          i--;  // the next row moves up and is drawn in this frame
        }
      } else {
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::PushID(k.c_str());
        ImGui::InputText("##edit_info_val", &v);
        ImGui::PopID();
      }
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (ImGui::Button("+ Add Field")) tab.info_rows.emplace_back();
  }
  ImGui::EndTable();
}

// A row of the identification table: the stored text, or while editing a required input for it.
void TextRow(const char* label, const std::string& stored, bool edit, const char* id, std::string* input,
             const char* message) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  if (!edit) {
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    vk::CellText(stored.c_str());
    return;
  }
  RequiredLabel(label, input->empty(), message);
  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText(id, input);
  if (input->empty()) ErrorTooltip(message);
}

void part_tab_content(DataCache** cache, PartTab& tab, bool open_browser) {
  // A form keeps what the user typed whatever became of the part; in view mode a part that has gone is
  // gone.
  if (!tab.part || (tab.gone && !tab.edit)) {
    if (tab.loading)
      vk::LoadingText();
    else
      ImGui::TextUnformatted("Part Number not found");
    return;
  }
  Part** part = tab.part.get();
  const int64_t ipn = part_get_ipn(part);
  const int32_t lifecycle = part_get_status(part);
  const std::string mfg = vk::String(part_get_mfg(part)).c_str();
  const std::string mpn = vk::String(part_get_mpn(part)).c_str();
  const std::string type = vk::String(part_get_ptype(part)).c_str();

  // Named after the tab, not the part's texts, which may change under an input the user is typing in.
  const std::string_view tab_name = std::string_view(tab.id).substr(3);
  ImGui::BeginChild(std::string("Part Info ").append(tab_name).c_str(), ImVec2(0, 0), false,
                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse);
  ui::SeparatorText("Part Info");
  const vk::Pending saving = g_tab_saves.pending(tab.id);
  if (!tab.edit) {
    if (ImGui::Button("Edit")) begin_edit(tab);
  } else {
    ImGui::BeginDisabled(tab.mpn.empty() || tab.mfg.empty() || tab.gone);
    if (vk::WriteButton("Save", saving)) save_edit(cache, tab, type);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (vk::CancelButton(saving)) {
      tab.edit = false;
      g_tab_saves.forget(tab.id);
    }
    if (tab.gone) vk::FailureText("This part is no longer in the catalogue: the changes cannot be saved.");
  }
  if (tab.save_failed) {
    tab.save_failed = false;
    ImGui::OpenPopup("Save Error");
  }
  save_error_modal(tab, type, g_tab_saves.failure(tab.id));

  ImGui::BeginDisabled(saving);  // the part stays as it was sent until it answers
  const std::string key = std::string("Part Info for ").append(tab_name);
  if (ImGui::BeginTable(key.c_str(), 2, ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_BordersInnerV)) {
    begin_two_columns("##Name", "##Info", false);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Part Type");
    ImGui::TableNextColumn();
    vk::CellText(type.c_str());

    TextRow("Part Number", mpn, tab.edit, "##edit_mpn", &tab.mpn, "Part number is required");
    TextRow("Manufacturer", mfg, tab.edit, "##edit_mfg", &tab.mfg, "Manufacturer is required");

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Lifecycle Status");
    ImGui::TableNextColumn();
    if (!tab.edit) {
      LifecycleText(lifecycle);
    } else if (ImGui::BeginCombo("##edit_status", vk::lifecycle_label(tab.status))) {
      for (int i = 0; i < 5; i++)
        if (ImGui::Selectable(part_status_str[i], tab.status == i)) tab.status = i;
      ImGui::EndCombo();
    }
    ImGui::EndTable();
  }

  part_fields(tab, part, key, open_browser);
  ImGui::EndDisabled();
  part_sensors(cache, type, ipn, key);
  part_distributors(part, key);
  ImGui::EndChild();
}

void draw_part_tabs(DataCache** cache, QMSettings* settings) {
  const bool open_browser = settings != nullptr && settings->get_link_open_browser();
  const vk::DataAge age = vk::data_age(cache, vk::kCatalogue);
  for (size_t i = 0; i < part_tab_items.size();) {
    PartTab& tab = part_tab_items[i];
    follow_part(cache, tab, age);
    ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoCloseWithMiddleMouseButton;
    if (tab.edit) flags |= ImGuiTabItemFlags_UnsavedDocument;
    // No closing while its save is under way: it lands whatever the tab does.
    const bool saving = g_tab_saves.pending(tab.id);
    if (ImGui::BeginTabItem(tab.label.c_str(), saving ? nullptr : &tab.open, flags)) {
      part_tab_content(cache, tab, open_browser);
      ImGui::EndTabItem();
    }
    if (!tab.open) {
      const std::string shown = tab.label.substr(0, tab.label.find("###"));
      qm_log(QM_LOG_INFO, "Closing part tab item: %s", quote_outside(shown).c_str());
      g_tab_saves.forget(tab.id);
      part_tab_items.erase(part_tab_items.begin() + static_cast<std::ptrdiff_t>(i));  // releases both parts
      continue;
    }
    i++;
  }
}

// ---- the fixed tabs -------------------------------------------------------------------------------------

void part_analytic_tab(DataCache** cache, const std::string& type) {
  static std::string last_type;
  vk::CellText("Part Analytics Tab");
  ImGui::Separator();
  vk::CellTextF("Type: %s", type.c_str());
  const TypeParts* counted = parts_of(cache, type);
  if (counted == nullptr) {
    vk::CountingText();
    return;
  }
  const TypeParts& a = *counted;
  if (type != last_type) {
    ImChart::ResetAnimations();  // the pie grows again for each newly chosen type
    last_type = type;
  }
  const size_t nparts = a.rows.size();

  vk::CellTextF("Number of unique parts: %zu", nparts);
  ImGui::Spacing();
  if (ImChart::BeginChart("##part_status_pichart", ImVec2(ImGui::GetContentRegionAvail().x, 300.0f),
                          ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes)) {
    ImChart::SetupLegend(4, 2);
    ImChart::PlotPie(part_status_str, a.lifecycle.data(), 5, 0.5, 0.5, 0.4, ImChartPieFlags_NoLabels);
    ImChart::EndChart();
  }
  ImGui::Separator();
  // The stock is what the sensors hold: not known until they are read since the last full download, nor
  // from rows read before they were.
  switch (stock_of(cache, a)) {
    case Stock::NotRead:
      vk::NotReadText(cache, vk::InvList::Sensors);
      return;
    case Stock::Counting:
      vk::CountingText();
      return;
    case Stock::Shown:
      break;
  }
  if (a.low.empty()) return;
  vk::CellText("The following parts are in low quantity");
  const float fp = ImGui::GetStyle().FramePadding.x;
  // The room left below the chart, but never less than the header and a few rows: in a low window the tab
  // scrolls down to them (at the window's first size the room left holds more).
  constexpr size_t kRowsAtLeast = 3;
  const float row = ImGui::GetFrameHeightWithSpacing();
  const float least = static_cast<float>(std::min(a.low.size(), kRowsAtLeast) + 1) * row + row / 2;
  if (!vk::BeginListTable("LowStockParts",
                          {{"Manufacturer", vk::CharsWidth(vk::kTextChars)},
                           {"MPN", vk::CharsWidth(vk::kNameChars)},
                           {"Quantity", TextWidth("Quantity") + 2.0f * fp, ImGuiTableColumnFlags_WidthFixed}},
                          kListTableFlags, ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y, least))))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(a.low.size(), [&](size_t i) {
    const vk::ShownTexts::Texts& texts = g_part_texts.of(cache, a.rows, a.low[i]);
    ImGui::TableNextColumn();
    vk::CellText(texts.mfg.c_str());
    ImGui::TableNextColumn();
    vk::CellText(texts.mpn.c_str());
    ImGui::TableNextColumn();
    vk::CellTextF("%" PRId64, a.rows[a.low[i]].stock);
  });
  ImGui::EndTable();
}

void part_info_tab(DataCache** cache, const std::string& type) {
  ImGui::TextUnformatted("Parts");
  const TypeParts* parts = parts_of(cache, type);
  if (parts == nullptr) {
    vk::CountingText();
    return;
  }
  const std::string failure =
      stock_of(cache, *parts) == Stock::NotRead ? vk::ListFailure(cache, vk::InvList::Sensors) : "";
  if (!failure.empty()) vk::FailureText(failure);  // above the table, whose stock cells say "Not read"
  const ImGuiStyle& style = ImGui::GetStyle();
  const float fp = style.FramePadding.x;
  // The status column holds the badges as this table spells them out.
  float status_width = 0.0f;
  for (int64_t lifecycle = 0; lifecycle < 5; lifecycle++)
    status_width = std::max(status_width, TextWidth(vk::lifecycle_look(lifecycle, true).label));
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  if (!vk::BeginListTable(
          "Part",
          {{"P/N", vk::CharsWidth(vk::kNameChars)},
           {"Manufacturer", vk::CharsWidth(vk::kTextChars)},
           {"Quantity", TextWidth("Quantity") + 2.0f * fp + 2.0f * style.CellPadding.x, kFixed},
           {"Type", vk::CharsWidth(vk::kTextChars)},
           {"Status", status_width + 12.0f + 2.0f * fp, kFixed}},
          kListTableFlags))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();

  const vk::PartRows& rows = parts->rows;
  // The sensors hold it, read after a full download; rows read before they were are counted again.
  const Stock stock = stock_of(cache, *parts);
  std::optional<size_t> clicked;
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const PartRowFfi& row = rows[i];
    const vk::ShownTexts::Texts& texts = g_part_texts.of(cache, rows, i);
    ImGui::TableNextColumn();
    char label[96];
    const size_t cut = utf8_floor(texts.mpn, 63);
    std::snprintf(label, sizeof label, "%.*s##%" PRId64, static_cast<int>(cut), texts.mpn.c_str(), row.ipn);
    if (vk::SelectableCut(label, false, ImGuiSelectableFlags_SpanAllColumns)) clicked = i;
    ImGui::TableNextColumn();
    vk::CellText(texts.mfg.c_str());
    ImGui::TableNextColumn();
    if (stock == Stock::Shown)
      vk::CellTextF("%" PRId64, row.stock);
    else if (!failure.empty())
      StockNotRead(failure);
    else
      vk::CellText(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                   stock == Stock::Counting ? "Counting..." : "Loading...");
    ImGui::TableNextColumn();
    vk::CellText(type.c_str());
    ImGui::TableNextColumn();
    vk::LifecycleBadge(row.lifecycle, true);
  });
  ImGui::EndTable();

  if (clicked) {
    // A copy: opening the tab may call the core, and the rows belong to a memo.
    const int64_t ipn = rows[*clicked].ipn;
    qm_log(QM_LOG_DEBUG, "%s was selected", g_part_texts.of(cache, rows, *clicked).mpn.c_str());
    cache_unselect_part(cache);
    cache_select_part(cache, type.c_str(), ipn);
    open_part_tab(type, ipn);
  }
}

void part_data_window(DataCache** cache, QMSettings* settings) {
  vk::String selected(cache_get_selected_part_type(cache));
  if (!ImGui::BeginTabBar("Part Info", ImGuiTabBarFlags_FittingPolicyScroll)) return;
  if (!selected.has_value()) {
    for (const char* name : {"Analytics", "Info"})
      if (ImGui::BeginTabItem(name)) {
        ImGui::TextUnformatted("No Part Type selected");
        ImGui::EndTabItem();
      }
    ImGui::EndTabBar();
    return;
  }
  const std::string type = selected.c_str();
  if (ImGui::BeginTabItem("Analytics")) {
    part_analytic_tab(cache, type);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Info")) {
    part_info_tab(cache, type);
    ImGui::EndTabItem();
  }
  draw_part_tabs(cache, settings);
  ImGui::EndTabBar();
}

// ---- the new-part-type modal ------------------------------------------------------------------------------

struct NewTypeForm {
  char name_buf[256] = "";
  std::vector<std::string> keys;
  std::string pending;
  vk::Writes<> create;
  bool close = false;  // the create answered: the modal closes in its next frame
  void clear() {
    name_buf[0] = '\0';
    keys.clear();
    pending.clear();
    create.forget();
    close = false;
  }
};
NewTypeForm g_new_type;

void new_part_type_popup(DataCache** cache) {
  if (!ui::BeginFittedModal("New Part Type")) return;
  NewTypeForm& f = g_new_type;
  // Closed as it was in its last frame, emptied once it is gone.
  const bool closing = std::exchange(f.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  const vk::Pending sending = f.create.pending();
  ImGui::BeginDisabled(sending);  // the type stays as it was sent until it answers
  RequiredLabel("Name:", f.name_buf[0] == '\0', "Part type name is required");
  ImGui::InputText("##new_ptype_name", f.name_buf, sizeof f.name_buf);
  ImGui::Separator();
  ImGui::TextUnformatted("Custom Fields (info_keys):");
  ImGui::TextDisabled("Define the columns for parts of this type");
  for (size_t i = 0; i < f.keys.size(); i++) {
    ImGui::PushID(static_cast<int>(i));
    const bool remove = ImGui::SmallButton("X");
    ImGui::SameLine();
    ImGui::TextUnformatted(f.keys[i].c_str());
    ImGui::PopID();
    if (remove) {
      f.keys.erase(f.keys.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  ImGui::SetNextItemWidth(TextWidth("MMMMMMMMMMMMMMMM"));
  ImGui::InputText("##new_info_key", &f.pending);
  ImGui::SameLine();
  ImGui::BeginDisabled(f.pending.empty());
  if (ImGui::SmallButton("Add")) {
    if (std::find(f.keys.begin(), f.keys.end(), f.pending) == f.keys.end()) f.keys.push_back(f.pending);
    f.pending.clear();
  }
  ImGui::EndDisabled();
  ImGui::Separator();
  ImGui::EndDisabled();

  ImGui::BeginDisabled(f.name_buf[0] == '\0');
  if (vk::WriteButton("Create", sending, ImVec2(120, 0))) {
    qm_log(QM_LOG_INFO, "Creating part type '%s' with %zu info keys", quote_outside(f.name_buf).c_str(),
           f.keys.size());
    f.create.send(
        [cache, name = std::string(f.name_buf), keys = f.keys] {
          std::vector<const char*> list;
          for (const std::string& k : keys) list.push_back(k.c_str());
          return vk::after_edit(
              cache_add_part_type(cache, name.c_str(), 32, list.empty() ? nullptr : list.data(), list.size()));
        },
        [cache, name = std::string(f.name_buf)](bool created, const vk::Answer& a) {
          NewTypeForm& form = g_new_type;
          if (!created) {
            a.refused("Could not create part type '" + quote_outside(name) + "'");
            return;
          }
          qm_log(QM_LOG_INFO, "Created part type '%s' successfully", quote_outside(name).c_str());
          if (!a.waited) return;
          cache_select_part_type(cache, name.c_str());
          form.close = true;
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending, ImVec2(120, 0))) {
    f.clear();
    ImGui::CloseCurrentPopup();
  }
  vk::FailureText(f.create.failure());
  ImGui::EndPopup();
  if (closing) f.clear();
}

void part_type_list(DataCache** cache, bool& open_new_ptype_popup) {
  ImGui::TextUnformatted("Parts");
  if (ImGui::Button("New Part Type", ImVec2(-FLT_MIN, 0))) open_new_ptype_popup = true;
  // The ready flag before the list: once it is seen set, the list read after it is the arrived data's.
  const bool arrived = vk::DataArrived(cache);
  static vk::FrameMemo<std::vector<TypeRow>> memo(vk::kCatalogue);
  const auto& rows = memo.get(cache, [&] { return read_types(cache); });
  if (rows.empty() && !arrived) {
    vk::LoadingText();  // no part types yet is not no part types
    return;
  }
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody;
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!vk::BeginListTable("parts",
                          {{"Type", vk::CharsWidth(vk::kNameChars),
                            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
                           {"Quantity",
                            std::max(TextWidth("000000"), TextWidth("Quantity")) +
                                2.0f * style.FramePadding.x + 2.0f * style.CellPadding.x,
                            ImGuiTableColumnFlags_WidthFixed}},
                          flags))
    return;
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const TypeRow& row = rows[i];
    ImGui::TableNextColumn();
    ImGui::PushID(static_cast<int>(i));
    vk::TreeNodeCut(
        "ptype",
        ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanFullWidth,
        row.name.c_str());
    if (ImGui::IsItemClicked()) {
      qm_log(QM_LOG_DEBUG, "Part cache: type %s clicked", row.name.c_str());
      cache_select_part_type(cache, row.name.c_str());
    }
    ImGui::PopID();
    ImGui::TableNextColumn();
    vk::CellTextF("%zu", row.parts);
  });
  ImGui::EndTable();
}

}  // namespace

void close_part_tabs() {
  part_tab_items.clear();
  next_tab_id = 0;
}

void part_view_forget_state() {
  background().drain();  // a job that may be running answers no one
  writes().drain();
  g_tab_saves = vk::Writes<std::string>{};
  g_new_type = NewTypeForm{};
  g_part_fetches.forget();
  g_parts = PartsMemo{};
  g_part_texts.forget();
}

void show_part_view(DataCache** cache, int table_flags, ImVec2 size, QMSettings* settings) {
  static bool open_new_ptype_popup = false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float number = std::max(TextWidth("000000"), TextWidth("Quantity"));
  if (ImGui::BeginTable("part_view_split", 2, table_flags)) {
    // A type name of 20 letters beside the tree's arrow space, and the parts count.
    SetupSplitColumns(20.0f * TextWidth("A") + ImGui::GetFontSize() + number + 6.0f * style.FramePadding.x +
                          4.0f * style.CellPadding.x + style.ScrollbarSize,
                      static_cast<float>(static_cast<int>(number + 2.0f * style.FramePadding.x +
                                                          4.0f * style.CellPadding.x)));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::BeginChild("Part Type Selector", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                                   size.y - style.WindowPadding.y));
    if (cache != nullptr) part_type_list(cache, open_new_ptype_popup);
    ImGui::EndChild();
    ImGui::TableNextColumn();
    ImGui::BeginChild(
        "Part Type Information",
        ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x, size.y - style.WindowPadding.y));
    if (cache != nullptr) part_data_window(cache, settings);
    ImGui::EndChild();
    ImGui::EndTable();
  }
  if (open_new_ptype_popup) {
    ImGui::OpenPopup("New Part Type");
    open_new_ptype_popup = false;
  }
  if (cache != nullptr) new_part_type_popup(cache);
}

void partinfo_window(DataCache** cache, QMSettings* settings) {
  if (!ImGui::IsPopupOpen("PartInfo")) return;
  if (!ui::BeginFittedModal("PartInfo")) return;
  vk::Handle<Part> part(cache_get_selected_part(cache));
  ImGui::TextUnformatted("Part Info");
  ImGui::Separator();
  if (!part) {
    ImGui::TextUnformatted("Part Number not found");
  } else {
    Part** p = part.get();
    const bool open_browser = settings != nullptr && settings->get_link_open_browser();
    auto row = [](const char* label) {
      ImGui::TextUnformatted(label);
      ImGui::SameLine(300.0f);
    };
    row("Part Number:");
    ImGui::TextUnformatted(vk::String(part_get_mpn(p)).c_str());
    row("Part Status:");
    vk::LifecycleBadge(part_get_status(p), true);
    ImGui::TextUnformatted("Part Fields:");
    ImGui::Indent();
    auto keys = vk::StringList::from([&](char*** out) { return part_get_info_keys(p, out); });
    for (const char* key : keys) {
      if (key == nullptr) continue;
      ImGui::TextUnformatted(key);
      ImGui::SameLine();
      TextWithLinks(vk::String(part_get_info_val(p, key)).c_str(), open_browser);
    }
    ImGui::Unindent();
    ImGui::Spacing();
    ImGui::TextUnformatted("Distributor P/Ns:");
    ImGui::Indent();
    const vk::StringList names = vk::dist_names(p);
    for (const char* name : names) {
      if (name == nullptr) continue;
      ImGui::TextUnformatted(name);
      ImGui::SameLine();
      ImGui::TextUnformatted(vk::String(part_get_dist_pn(p, name)).c_str());
      ImGui::TextUnformatted("Price Breaks:");
      ImGui::Indent();
      auto quantities =
          vk::U64List::from([&](uint64_t** out) { return part_dist_get_pb_quantities(p, name, out); });
      for (uint64_t q : quantities) {
        ImGui::Text("Quantity: %" PRIu64 ":", q);
        ImGui::SameLine();
        ImGui::Text("Price: $%0.6f", part_dist_get_pb(p, name, q));
      }
      ImGui::Unindent();
    }
    ImGui::Unindent();
  }
  ImGui::Separator();
  if (ImGui::Button("OK", ImVec2(120, 0))) ImGui::CloseCurrentPopup();
  ImGui::SetItemDefaultFocus();
  ImGui::EndPopup();
}
