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
#include <tuple>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

// Draws the distributor screen anew in each frame from one static state, which view() returns.
// Slow reads (mappings, discovery, offered parts) and server writes run off the frame in lambdas
// that hold copies of their input; a later frame takes the answer into the state. An answer or a
// button asks for a fresh read by clearing a `loaded_for` string or setting `needs_reload`.
// FollowShownDistributor has to run before the tabs, so that they don't show the values of the
// distributor chosen before. Modals are opened from flags, outside the nested windows whose
// buttons ask for them.
struct FieldMappingRow {
  std::string ptype;
  std::string dist_field;
  std::string qm_field;
};

// Carries no part type, as the wizard works on a single one, kept in WizardState::ptype. A row
// with an empty qm_field is not mapped: it is left out of the count on the button and of the batch
// sent.
struct WizardRow {
  std::string dist_field;
  std::string qm_field;
};

// One row of the Parts tab, read once per change of the data.
struct NewDistributorState {
  // Can't be edited while `made` is set: the Save that follows must reach the distributor already
  // created, not a new name.
  std::string name;
  std::vector<std::string> types;
  std::string pending;
  vk::Writes<> create;  // reset with the form once it closed
  bool close = false;   // the create answered: the modal closes in its next frame
  // The distributor this window created whose part types the server refused: a Save sends only those.
  std::string made;
};

struct InfoState {
  std::string distributor;  // whose values these are; the sync result belongs to it too
  // Compared with the shown name by DistInfoTab. The fields below are edited in place, so they may
  // be read only when the two differ; clearing this asks for a read that replaces whatever was
  // typed since.
  std::string loaded_for;   // empty: load again
  std::string plugin;
  bool plugin_enabled = false;
  std::string last_synced;
  std::vector<std::string> types;
  std::string pending;
  bool sync_attempted = false;
  bool sync_result = false;
  // By distributor: each tab's save and sync, sent off the frame.
  vk::Writes<std::string> saves;
  vk::Writes<std::string> syncs;
};

// What a discovery found: the distributor's fields (of the part type filtered for, if any) and the sorted
// fields they may map to.
struct Discovery {
  std::vector<DiscoveryRow> rows;
  std::vector<std::string> fields;
};

// A read made off the frame, asked for a distributor: each asking (a refresh, a button's click) is told
// apart by its number, so that only the answer to the latest is taken.
using AskedFor = std::pair<std::string, uint64_t>;

struct MappingState {
  // Set by the answers of the wizard and of the add modal, and turned into a cleared `loaded_for`
  // when the mappings tab is next drawn. Until then the flag stays set, so mappings created while
  // another tab is open are still picked up.
  bool needs_reload = false;
  std::string loaded_for;  // empty: read again
  // The mappings are read from the server off the frame; `rows` are those of `rows_for` (edited in place)
  // once the read answered.
  uint64_t asked = 0;
  // Compared with the read's own count of answers, so that one answer is copied into `rows` once
  // and edits made in the table afterwards are kept.
  uint64_t taken = 0;  // the read's answers taken into `rows`
  vk::OffFrameRead<std::vector<FieldMappingRow>, AskedFor> read;
  std::string rows_for;
  std::vector<FieldMappingRow> rows;
  // The distributor the discovery fields and `filter` belong to. When another one is shown they
  // are emptied, as its part types and fields may differ.
  std::string discovery_for;
  std::vector<DiscoveryRow> discovery_rows;
  std::vector<std::string> discovery_fields;
  bool discovery_done = false;
  bool discover_failed = false;
  // Discover Fields, asked off the frame: the clicks so far, and whether an answer is waited for.
  uint64_t discoveries = 0;
  bool discovering = false;
  // Kept apart from `filter`, which the user may change while the answer is awaited. The read is
  // asked for in each frame under the same key, so the part type it is given must not change in
  // between.
  std::string discover_filter;  // the part type filtered for at the click
  vk::OffFrameRead<Discovery, AskedFor> discovery;
  std::string filter;
  // A mapping by distributor, part type and distributor field: its save, removal and creation.
  using Key = std::tuple<std::string, std::string, std::string>;
  // The key leaves out the QM field, which is the value being edited: changing it while a save is
  // under way still finds that save as pending. Each table row thus has its own button state.
  vk::Writes<Key> saves, removals, creations;
};

struct WizardState {
  // Handed over by the Setup Mappings button and consumed in the modal's first frame. Being
  // non-empty is what tells a new opening from a further frame of the same one.
  std::string ptype_request;
  bool open_popup = false;
  std::string ptype;
  std::vector<WizardRow> rows;
  std::vector<std::string> fields;
  // True once the answer for this opening was copied into `rows` and `fields`. From then on the
  // discovery is not asked for again, so the choices made in the rows are kept.
  bool discovered = false;
  bool failed = false;
  // The discovery for the part type, read off the frame at each opening.
  uint64_t openings = 0;
  vk::OffFrameRead<Discovery, AskedFor> discovery;
  vk::Writes<> create;
  bool close = false;
};

struct AddMappingState {
  std::string ptype;
  std::string dist_field;
  std::string qm_field;
  vk::Writes<> create;
  bool close = false;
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

// One state for the whole process, made on first use. Answers call this again rather than capture
// a reference from the frame that sent them. They change the state without a lock, so they have to
// run on the same thread as the drawing.
DistViewState& view() {
  static DistViewState state;
  return state;
}

// Measured for a combo's width, not shown.
constexpr const char* kWideCombo = "MMMMMMMMMMMMMMMM";

// Depends on the font in use at the call, so the widths are worked out in each frame rather than
// kept.
float TextWidth(const char* text) {
  return ImGui::CalcTextSize(text).x;
}

// The texts as an array for the core; never null, so that an empty list is passed as an empty array.
std::vector<const char*> CStrings(const std::vector<std::string>& texts) {
  // The pointers refer to the strings in `texts`, so those must outlive the core call and stay
  // unchanged during it. Callers pass the size of `texts`, not of this array: for two part types
  // the array holds three entries and the count passed is 2.
  std::vector<const char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(t.c_str());
  out.push_back(nullptr);  // keeps data() non-null; not counted
  return out;
}

// Copies the texts, so the result stays valid after the core's list is released. Null entries are
// skipped, which can make the result shorter than the list.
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
    // The buttons all carry the label "X"; the index pushed here is what gives them different
    // ImGui ids.
    ImGui::PushID(static_cast<int>(i));
    const bool remove = ImGui::SmallButton("X");
    if (!remove) {
      ImGui::SameLine();
      vk::CellText(types[i].c_str());
    }
    ImGui::PopID();
    // The list is changed only after PopID, so that the id stack stays balanced, and the loop ends
    // at once because the later indices have moved. Removing entry 1 of 3 leaves the last one
    // undrawn for this frame; the next frame shows both that remain.
    if (remove) {
      types.erase(types.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  ImGui::SetNextItemWidth(TextWidth(kWideCombo));
  if (ImGui::BeginCombo(combo_id, pending.empty() ? "Select..." : pending.c_str())) {
    // Writes the picked name into `pending`, which joins `types` only when Add is pressed.
    vk::SelectableNames(
        vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); }), pending);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(pending.empty());
  if (ImGui::SmallButton("Add")) {
    // A type already in the list is not added twice, but the choice is cleared either way, which
    // disables Add until another one is picked.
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
  // The order matters: were the list read first, data arriving between the two calls would give an
  // empty list together with `arrived` true, and the table would stand empty instead of the
  // loading text.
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
    // The tree node's id is the index, not the name. The selection is kept by name, so it stays on
    // the same distributor when the list grows or changes order.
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
  // Closed as it was in its last frame, emptied once it is gone.
  const bool closing = std::exchange(c.close, false);
  // ImGui closes the popup that is being drawn, so this has to come between the modal's begin and
  // EndPopup. The form is emptied only after EndPopup, at the end of this function.
  if (closing) ImGui::CloseCurrentPopup();
  const vk::Pending sending = c.create.pending();

  // True after a create whose part types were refused. The button then reads "Save", the name is
  // locked, and the work skips the create call.
  const bool made = !c.made.empty();  // the name is the one made
  ImGui::BeginDisabled(sending);
  RequiredLabel("Name:", c.name.empty(), "Distributor name is required");
  // Nested inside the block for a write under way: ImGui disables an item if either condition
  // holds, so passing false here does not enable the name while the form is being sent.
  ImGui::BeginDisabled(made);
  ImGui::InputText("##new_dist_name", &c.name);
  ImGui::EndDisabled();
  ImGui::Separator();
  ImGui::TextUnformatted("Part Types:");
  PartTypeListEditor(cache, "##new_dist_add_ptype", c.types, c.pending);
  ImGui::Separator();
  ImGui::EndDisabled();

  ImGui::BeginDisabled(c.name.empty());
  if (vk::WriteButton(made ? "Save" : "Create", sending, ImVec2(120, 0))) {
    struct Created {
      bool created = false;
      bool typed = true;  // its part types were set (or none were chosen)
    };
    // The work gets copies of the name, types and `made`, as it runs off the frame while the form
    // goes on being drawn from `c`. It reports two results, since the create and the setting of
    // the part types can fail separately.
    c.create.send(
        [cache, name = c.name, types = c.types, made] {
          Created done;
          // The short circuit keeps a retry from creating the distributor again. First press: the
          // create succeeds, the types are refused, so `made` is filled. Second press: `created`
          // is true without a call and only the edit below is sent.
          done.created = made || vk::after_edit(cache_add_distributor(cache, name.c_str(), ""));
          if (done.created && !types.empty()) {
            const std::vector<const char*> list = CStrings(types);
            vk::Handle<Distributor> edited(vk::after_edit(cache_edit_distributor(
                cache, name.c_str(), const_cast<const char**>(list.data()), types.size(), nullptr, -1)));
            done.typed = static_cast<bool>(edited);
          }
          return done;
        },
        [name = c.name](Created done, const vk::Answer& a) {
          DistViewState& v = view();
          // Nothing was made, so neither the selection nor the form changes and the user can
          // correct the name and send it again.
          if (!done.created) {
            a.refused("Could not create distributor " + quote_outside(name));
            return;
          }
          // The Info tab may have read it before this answer's part types were set: it reads it again.
          if (v.info.loaded_for == name) v.info.loaded_for.clear();
          // Made, its part types refused: the window stays with what was chosen, for a Save of those alone.
          if (!done.typed) a.refused("Created " + quote_outside(name) + ", but could not set its part types");
          // An answer that is no longer waited for reports its refusal but leaves the window and
          // the selection alone, which may by now serve another entry.
          if (!a.waited) return;
          // The new distributor is selected even if its part types were refused, because it exists
          // by then.
          v.selected = name;
          if (done.typed)
            v.create.close = true;
          else
            v.create.made = name;
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending, ImVec2(120, 0))) {
    // Emptied here as well, since a cancelled form does not pass through the `closing` path;
    // without it the next opening would show the old entries.
    reset();
    ImGui::CloseCurrentPopup();
  }
  vk::FailureText(c.create.failure());
  ImGui::EndPopup();
  if (closing) reset();
}

// ---- Info tab -----------------------------------------------------------------------------------------

// The Info tab belongs to the distributor shown, whichever tab is: once another one is chosen, its values are
// loaded anew, the last sync result no longer applies, and a save or sync of the one before, still under
// way, is no longer waited for (a refusal is told in a toast that names that distributor).
void FollowShownDistributor(const std::string& name) {
  InfoState& info = view().info;
  // Called in every frame of the right side, so it has to return early while the name is
  // unchanged: going on would clear `loaded_for` each time, and typed values would be overwritten
  // in the next Info frame.
  if (info.distributor == name) return;
  // Uses the previous name as key and therefore has to come before info.distributor is replaced.
  info.saves.forget(info.distributor);
  info.syncs.forget(info.distributor);
  info.distributor = name;
  info.loaded_for.clear();
  info.sync_attempted = false;
}

void DistInfoTab(DataCache** cache, const std::string& name) {
  InfoState& info = view().info;
  // Runs only after the distributor changed or `loaded_for` was cleared. Reading in each frame
  // would replace what the user is typing. The texts are copied into the state within each
  // statement, before the temporary string that holds them is gone.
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

  // The values being saved stay as they were sent until the save answers.
  const vk::Pending saving = info.saves.pending(name);
  ImGui::BeginDisabled(saving);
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
  ImGui::EndDisabled();
  ImGui::Separator();

  if (vk::WriteButton("Save", saving)) {
    // Sends copies of all the values shown, so the save doesn't depend on the fields after the
    // click. The distributor's name is the key, which keeps saves of two distributors apart.
    info.saves.send(
        name,
        [cache, name, types = info.types, plugin = info.plugin, enabled = info.plugin_enabled] {
          // Always an array, so that removing every part type empties them on the server.
          const std::vector<const char*> list = CStrings(types);
          vk::Handle<Distributor> saved(vk::after_edit(cache_edit_distributor(
              cache, name.c_str(), const_cast<const char**>(list.data()), types.size(),
              plugin.empty() ? nullptr : plugin.c_str(), enabled ? 1 : 0)));
          return static_cast<bool>(saved);
        },
        [name](bool saved, const vk::Answer& a) {
          // Looked up again by name because another distributor may be shown by the time the save
          // answers. Its values must not be dropped on account of this save.
          InfoState& shown = view().info;
          if (!saved)
            a.refused("Could not save distributor " + quote_outside(name));  // the typed values stay
          else if (shown.loaded_for == name)
            shown.loaded_for.clear();  // its values as the server keeps them
        });
  }
  ImGui::SameLine();
  if (vk::WriteButton("Trigger Sync", info.syncs.pending(name), ImVec2(0, 0), "Syncing...")) {
    qm_log(QM_LOG_INFO, "Triggering sync for distributor: %s", quote_outside(name).c_str());
    info.syncs.send(
        name, [cache, name] { return cache_trigger_sync(cache, name.c_str()); },
        [name](bool triggered, const vk::Answer& a) {
          if (triggered)
            qm_log(QM_LOG_INFO, "Sync triggered successfully for: %s", quote_outside(name).c_str());
          else
            a.refused("Could not trigger a sync of " + quote_outside(name));
          // The result is kept only for the distributor it belongs to. The refusal above is
          // reported regardless of what is shown.
          InfoState& shown = view().info;
          if (shown.distributor != name) return;  // another one's tab: its result is not this one's
          shown.sync_result = triggered;
          shown.sync_attempted = true;
          // Not read again while a save is under way, as that would replace the values being saved
          // with those the core still holds. The save's own answer clears `loaded_for` if it
          // succeeds.
          if (shown.loaded_for == name && !shown.saves.pending(name))
            shown.loaded_for.clear();  // the last sync time moves
        });
  }
  // Shows success only; a refused sync appears through the failure text below.
  if (info.sync_attempted && info.sync_result) {
    ImGui::SameLine();
    ImGui::TextColored(QM_STATUS_SUCCESS, "Sync triggered");
  }
  vk::FailureText(info.saves.failure(name));
  vk::FailureText(info.syncs.failure(name));
}

// ---- Parts tab ----------------------------------------------------------------------------------------

// The parts the distributor offers, with its part number and minimum order of each, read in one call.
vk::DistPartRows ReadDistParts(DataCache** cache, const std::string& name) {
  return vk::DistPartRows::from(
      [&](DistPartRowFfi** out) { return cache_get_dist_part_rows(cache, name.c_str(), out); });
}

void DistPartsTab(DataCache** cache, const std::string& name) {
  // Keyed by the distributor's name and asked for in each frame. It gives null until rows for this
  // name are there, so the pointer has to be checked before use.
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
  // The widest lifecycle label sets the column's width, so that a badge isn't cut whichever state
  // a row has.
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
  // Keeps the header row in place while the rows scroll. ImGui needs this call before the first
  // row is started.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  // Only the rows in view are drawn, so the cost of a frame does not grow with the number of parts
  // offered. The callback must fill the columns in the order declared above.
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
    // An empty distributor part number is shown as "-", so the cell does not look unfilled.
    vk::CellText(row.dist_pn[0] != '\0' ? row.dist_pn : "-");
    ImGui::TableNextColumn();
    vk::CellTextF("%" PRId64, row.moq);
  });
  ImGui::EndTable();
}

// ---- field mappings -----------------------------------------------------------------------------------

// The first of `fields` (sorted) that is alike `dist_field`, or empty.
std::string Preselect(const std::string& dist_field, const std::vector<std::string>& fields) {
  // Takes the first match in sorted order, not the closest one. For "mfg_part" and the fields
  // "mfg" and "part" both match and "mfg" is returned. An empty result leaves the row without a
  // choice.
  for (const std::string& f : fields)
    if (fuzzy_match(dist_field, f)) return f;
  return {};
}

// On the background thread: the distributor's mappings as the server keeps them.
std::vector<FieldMappingRow> ReadMappings(DataCache** cache, const std::string& name) {
  std::vector<FieldMappingRow> rows;
  auto maps = vk::List<FieldMap>::from(
      [&](FieldMap**** out) { return cache_get_field_mappings(cache, name.c_str(), out); });
  for (FieldMap** map : maps) {
    if (map == nullptr) continue;
    // Builds each row from copied texts, as the rows travel to the UI thread and outlive the
    // core's list.
    rows.push_back(FieldMappingRow{vk::String(field_map_get_ptype_name(map)).c_str(),
                                   vk::String(field_map_get_dist_field_name(map)).c_str(),
                                   vk::String(field_map_get_qm_field_name(map)).c_str()});
  }
  return rows;
}

// The distributor's mappings, read again when asked (loaded_for cleared): the rows read before stay in
// view until the new ones arrive. False while none of this distributor's are there.
bool MappingsRead(DataCache** cache, const std::string& name) {
  // Choosing "A" sets loaded_for to "A" and `asked` to 1; the result is false until that read
  // answers and rows_for becomes "A". Refresh clears loaded_for, which makes `asked` 2 in the next
  // frame, while rows_for is still "A", so the old rows stay in view and the result stays true.
  MappingState& m = view().maps;
  if (m.loaded_for != name) {
    m.loaded_for = name;
    m.asked++;
  }
  const std::vector<FieldMappingRow>* answer = m.read.get(
      AskedFor(name, m.asked), [cache](const AskedFor& asked) { return ReadMappings(cache, asked.first); });
  // Without the count, the same answer would be copied over `rows` in each frame and a QM field
  // being typed would jump back.
  if (answer != nullptr && m.taken != m.read.answers()) {
    m.taken = m.read.answers();
    m.rows = *answer;
    m.rows_for = name;
  }
  return m.rows_for == name;
}

// On the background thread: the fields of the distributor's part types (of `ptype` only, if not empty).
Discovery ReadDiscovery(DataCache** cache, const std::string& name, const std::string& ptype) {
  Discovery d;
  // Writes only into its own result and leaves view() alone, as it runs beside the drawing.
  d.fields = run_discovery(cache, name.c_str(), ptype, d.rows);
  return d;
}

constexpr ImGuiTableFlags kMappingTableFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                               ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                               ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_ScrollY;

void MappingsTable(DataCache** cache, const std::string& name) {
  MappingState& m = view().maps;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Without rows the table leaves a line below it for the message that says so.
  const float height = m.discovery_done || m.discovering ? 0.4f * ImGui::GetContentRegionAvail().y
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
    // The index in the full list, not among the filtered rows: a row keeps its ImGui id, and with
    // it the state of its input, when the filter changes.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    vk::CellText(row.ptype.c_str());
    ImGui::TableNextColumn();
    vk::CellText(row.dist_field.c_str());
    ImGui::TableNextColumn();
    // Free text until a discovery has found the fields a mapping may point to, then a choice among
    // those. Both edit the row in place.
    if (m.discovery_fields.empty()) {
      ImGui::SetNextItemWidth(-FLT_MIN);
      ImGui::InputText("##qm_field", &row.qm_field);
    } else {
      qm_field_combo("##qm_field", row.qm_field, m.discovery_fields);
    }
    ImGui::TableNextColumn();
    const MappingState::Key key(name, row.ptype, row.dist_field);
    if (vk::SmallWriteButton("Save", m.saves.pending(key))) {
      // A successful save does not ask for a new read, because the row already shows the value
      // sent. After a refusal the typed value stays, so it can be saved again.
      m.saves.send(
          key,
          [cache, name, ptype = row.ptype, field = row.dist_field, qm = row.qm_field] {
            vk::Handle<FieldMap> saved(
                cache_edit_field_mapping(cache, name.c_str(), ptype.c_str(), field.c_str(), qm.c_str()));
            return static_cast<bool>(saved);
          },
          [field = row.dist_field](bool saved, const vk::Answer& a) {
            if (!saved) a.refused_in_toast("Could not save the mapping of " + quote_outside(field));
          });
    }
    ImGui::SameLine();
    if (vk::SmallWriteButton("Delete", m.removals.pending(key), "Deleting...")) {
      // The row is not erased here: it stays until the server's list is read again, so a refused
      // removal leaves the table as it was.
      m.removals.send(
          key,
          [cache, name, ptype = row.ptype, field = row.dist_field] {
            return cache_delete_field_mapping(cache, name.c_str(), ptype.c_str(), field.c_str());
          },
          [name, field = row.dist_field](bool removed, const vk::Answer& a) {
            if (!removed) a.refused_in_toast("Could not delete the mapping of " + quote_outside(field));
            MappingState& shown = view().maps;
            // Asks for the read after a refusal too. The name is compared because another
            // distributor's mappings may be shown by now, and these need no new read.
            if (shown.loaded_for == name) shown.loaded_for.clear();  // the rows as the server keeps them
          });
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// The rows may be edited before a mapping is created from them. A created one appears in the table
// above once the mappings were read again, and its row here stays.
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
      // A mapping needs a target, so Create is off until a QM field is chosen; "(none)" in the
      // combo switches it off again.
      ImGui::BeginDisabled(row.qm_field.empty());
      const MappingState::Key key(name, row.ptype, row.dist_field);
      if (vk::SmallWriteButton("Create", m.creations.pending(key))) {
        m.creations.send(
            key,
            [cache, name, ptype = row.ptype, field = row.dist_field, qm = row.qm_field] {
              return cache_create_field_mapping(cache, name.c_str(), ptype.c_str(), field.c_str(), qm.c_str());
            },
            [name, field = row.dist_field](bool created, const vk::Answer& a) {
              if (!created) a.refused_in_toast("Could not create the mapping of " + quote_outside(field));
              MappingState& shown = view().maps;
              if (shown.loaded_for == name) shown.loaded_for.clear();
            });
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
  // Has to come before MappingsRead, which sees the cleared `loaded_for` and asks for the new rows
  // in this same frame.
  if (m.needs_reload) {
    m.loaded_for.clear();
    m.needs_reload = false;
  }
  if (m.discovery_for != name) {
    m.discovery_rows.clear();
    m.discovery_fields.clear();
    m.discovery_done = false;
    m.discover_failed = false;
    // Stops waiting for a discovery of the distributor shown before, so that its fields are not
    // taken for this one's. The read's key holds the name as well.
    m.discovering = false;
    m.filter.clear();
    m.discovery_for = name;
  }
  const bool read = MappingsRead(cache, name);

  vk::Handle<Distributor> dist(cache_get_distributor(cache, name.c_str()));
  auto types = vk::StringList::from([&](char*** out) { return distributor_get_part_types(dist.get(), out); });
  ImGui::SetNextItemWidth(TextWidth("MMMMMMMMMMMMMMMMMMMM"));
  if (ImGui::BeginCombo("##ptype_filter", m.filter.empty() ? "All Part Types" : m.filter.c_str())) {
    if (ImGui::Selectable("All Part Types", m.filter.empty())) m.filter.clear();
    vk::SelectableNames(types, m.filter);
    ImGui::EndCombo();
  }
  ui::SameLineIfFits(ui::ButtonWidth("Refresh"));
  // MappingsRead has already run in this frame, so the new read is asked for in the next one.
  // Edits not yet saved are replaced when it answers.
  if (ImGui::Button("Refresh")) m.loaded_for.clear();
  ui::SameLineIfFits(ui::ButtonWidth("Discover Fields"));
  if (ImGui::Button("Discover Fields")) {
    m.discover_failed = false;
    // The new number makes a new key, so a second click with the same filter asks the server again
    // rather than getting the earlier answer.
    m.discoveries++;
    m.discovering = true;
    m.discover_filter = m.filter;
  }
  if (m.discovering) {
    const Discovery* found =
        m.discovery.get(AskedFor(name, m.discoveries), [cache, ptype = m.discover_filter](const AskedFor& a) {
          return ReadDiscovery(cache, a.first, ptype);
        });
    // Taken once, as `discovering` is cleared with it; the rows are copied because the table edits
    // them. A mapping the discovery reported is kept, and only rows without one get a suggestion
    // by name.
    if (found != nullptr) {
      m.discovering = false;
      m.discovery_rows = found->rows;
      m.discovery_fields = found->fields;
      m.discovery_done = true;
      // An answer without rows counts as failed, which includes a filter that none of the results
      // matched.
      m.discover_failed = m.discovery_rows.empty();
      for (DiscoveryRow& row : m.discovery_rows)
        if (row.qm_field.empty()) row.qm_field = Preselect(row.dist_field, m.discovery_fields);
    }
  }
  ui::SameLineIfFits(ui::ButtonWidth("Setup Mappings"));
  ImGui::BeginDisabled(m.filter.empty());
  if (ImGui::Button("Setup Mappings")) {
    s.wizard.ptype_request = m.filter;
    // Only a request: DistDataWindow opens the modal in the next frame, before the tabs are drawn.
    // ImGui ties a popup's id to where it is opened, so opening it here, inside the tab, would not
    // match the place where the wizard is drawn.
    s.wizard.open_popup = true;
  }
  ImGui::EndDisabled();
  // ImGui reports no hover for a disabled item unless asked to with this flag, and the hint
  // matters just when the button is disabled.
  if (m.filter.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Select a part type first");
  if (m.discover_failed)
    ImGui::TextColored(QM_STATUS_DANGER, "Discovery failed \xe2\x80\x94 check plugin config");

  ImGui::Separator();
  if (!read) {
    vk::LoadingText();
  } else {
    MappingsTable(cache, name);
    if (m.rows.empty()) ImGui::TextDisabled("No field mappings configured");
  }
  if (m.discovering) {
    ImGui::Separator();
    vk::LoadingText();
  } else if (m.discovery_done) {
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
    // Leaves `ptype` and `openings` alone: the number has to go on rising across openings so that
    // its keys differ from earlier ones.
    w.rows.clear();
    w.fields.clear();
    w.discovered = false;
    w.failed = false;
    w.create.forget();
    w.close = false;
  };
  const bool closing = std::exchange(w.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  const vk::Pending sending = w.create.pending();
  // Runs in the first frame of an opening. The rows of the last one are dropped and the raised
  // number makes a new key, so opening the wizard twice for one part type reads the fields twice.
  if (!w.ptype_request.empty()) {
    w.ptype = w.ptype_request;
    w.ptype_request.clear();
    reset();
    w.openings++;
  }
  if (!w.discovered && !w.ptype.empty()) {
    const Discovery* found =
        w.discovery.get(AskedFor(name, w.openings), [cache, ptype = w.ptype](const AskedFor& a) {
          return ReadDiscovery(cache, a.first, ptype);
        });
    if (found != nullptr) {
      w.fields = found->fields;
      w.rows.clear();
      // Each row starts from the name match alone, while the tab's own discovery table prefers the
      // mapping that the discovery reported.
      for (const DiscoveryRow& row : found->rows)
        w.rows.push_back(WizardRow{row.dist_field, Preselect(row.dist_field, w.fields)});
      w.discovered = true;
      // Told apart from "not yet answered", which shows the loading text instead.
      w.failed = found->rows.empty();
    }
  }

  ImGui::Text("Setup Field Mappings for: %s", w.ptype.c_str());
  ImGui::Separator();
  if (!w.discovered && !w.ptype.empty()) {
    vk::LoadingText();
  } else if (w.failed) {
    ImGui::TextColored(QM_STATUS_DANGER, "Discovery returned no fields for this part type");
  } else if (!w.rows.empty()) {
    // Wrapped: the modal is narrower than the line.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextWrapped("Map distributor fields to QuillMere fields. Pre-selected by name similarity.");
    ImGui::PopStyleColor();
    ImGui::Spacing();
    // Keeps two frame rows free under the table, so that the buttons stay in view while the rows
    // scroll.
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
      // The choices can't change while a batch is under way: after a partial success the rows that
      // remain have to be those that were sent.
      ImGui::BeginDisabled(sending);
      for (size_t i = 0; i < w.rows.size(); i++) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        vk::CellText(w.rows[i].dist_field.c_str());
        ImGui::TableNextColumn();
        qm_field_combo("##wiz_qm", w.rows[i].qm_field, w.fields);
        ImGui::PopID();
      }
      ImGui::EndDisabled();
      ImGui::EndTable();
    }
  }

  const auto chosen = [](const WizardRow& row) { return !row.qm_field.empty(); };
  const size_t k = static_cast<size_t>(std::count_if(w.rows.begin(), w.rows.end(), chosen));
  char label[64];
  // ImGui takes the id from the part after "###", so the button remains the same item while the
  // count in its label changes. The longest text, with a count of 20 digits, has 54 characters and
  // fits the buffer. A count of 1 reads "Create 1 Mapping", others take the "s".
  std::snprintf(label, sizeof label, "Create %zu Mapping%s###create_mappings", k, k == 1 ? "" : "s");
  ImGui::BeginDisabled(k == 0);
  if (vk::WriteButton(label, sending, ImVec2(180, 0))) {
    // The two lists are parallel: entry i of one belongs to entry i of the other. Rows without a
    // choice are left out of both, so their size equals `k`.
    std::vector<std::string> dist_fields, qm_fields;
    for (const WizardRow& row : w.rows) {
      if (!chosen(row)) continue;
      dist_fields.push_back(row.dist_field);
      qm_fields.push_back(row.qm_field);
    }
    w.create.send(
        [cache, name, ptype = w.ptype, dist_fields = std::move(dist_fields),
         qm_fields = std::move(qm_fields)] {
          // The core wants a part type for each mapping, so the same pointer is repeated once per
          // field. All the pointers refer to strings the lambda owns, which live until the call
          // returns.
          const std::vector<const char*> ptypes(dist_fields.size(), ptype.c_str());
          std::vector<const char*> dist, qm;
          for (size_t i = 0; i < dist_fields.size(); i++) {
            dist.push_back(dist_fields[i].c_str());
            qm.push_back(qm_fields[i].c_str());
          }
          auto created = vk::List<FieldMap>::from([&](FieldMap**** out) {
            return cache_create_field_mappings(cache, name.c_str(), ptypes.data(), dist.data(), qm.data(),
                                               dist.size(), out);
          });
          std::vector<std::string> fields;  // the distributor fields of the mappings created
          // The result is a list of names rather than a count, because the answer needs to know
          // which rows to take away after a partial success.
          for (FieldMap** map : created)
            fields.emplace_back(vk::String(field_map_get_dist_field_name(map)).view());
          return fields;
        },
        [ptype = w.ptype, k](std::vector<std::string> created, const vk::Answer& a) {
          const size_t c = created.size();
          qm_log(QM_LOG_INFO, "Wizard created %zu field mappings for %s", c, quote_outside(ptype).c_str());
          DistViewState& v = view();
          // Set after a partial success as well, since some of the mappings may be new then.
          v.maps.needs_reload = true;
          // With 5 sent and 3 created, those 3 rows are removed, the button offers the other 2 and
          // the message reads "Created 3 of 5". Rows that had no choice remain too, and the window
          // stays open. `k` is the count at the click, not the current one.
          if (c < k) {
            // The rows left are those not created, as they were chosen, to be sent again.
            if (a.waited)
              std::erase_if(v.wizard.rows, [&](const WizardRow& row) {
                return std::find(created.begin(), created.end(), row.dist_field) != created.end();
              });
            a.refused("Created " + std::to_string(c) + " of " + std::to_string(k) + " field mappings for " +
                      quote_outside(ptype));
            return;
          }
          if (a.waited) v.wizard.close = true;
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending, ImVec2(120, 0))) {
    reset();
    ImGui::CloseCurrentPopup();
  }
  vk::FailureText(w.create.failure());
  ImGui::EndPopup();
  if (closing) reset();
}

// Nothing in the view opens this modal; it is kept so that a control can.
void AddFieldMappingPopup(DataCache** cache, const std::string& name) {
  DistViewState& s = view();
  AddMappingState& a = s.add_mapping;
  if (!ui::BeginFittedModal("Add Field Mapping")) return;
  // Replaces the whole state, including the write that was sent, so the next opening starts
  // without old texts or an old failure message.
  auto reset = [&] { a = AddMappingState{}; };
  const bool closing = std::exchange(a.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  ImGui::BeginDisabled(a.create.pending());  // the mapping stays as it was sent until it answers
  RequiredLabel("Part Type:", a.ptype.empty(), "Part type is required");
  ImGui::InputText("##map_ptype", &a.ptype);
  RequiredLabel("Dist Field:", a.dist_field.empty(), "Dist field is required");
  ImGui::InputText("##map_dist_field", &a.dist_field);
  RequiredLabel("QM Field:", a.qm_field.empty(), "QM field is required");
  ImGui::InputText("##map_qm_field", &a.qm_field);
  ImGui::EndDisabled();
  // All three texts are needed to make a mapping, so an empty one keeps the button off.
  ImGui::BeginDisabled(a.ptype.empty() || a.dist_field.empty() || a.qm_field.empty());
  if (vk::WriteButton("Create", a.create.pending(), ImVec2(120, 0))) {
    a.create.send(
        [cache, name, ptype = a.ptype, field = a.dist_field, qm = a.qm_field] {
          return cache_create_field_mapping(cache, name.c_str(), ptype.c_str(), field.c_str(), qm.c_str());
        },
        [ptype = a.ptype, field = a.dist_field, qm = a.qm_field](bool created, const vk::Answer& told) {
          // The mappings are marked for a new read even if the window no longer waits for this
          // answer; closing it depends on `waited`, so that a later entry is not shut away.
          DistViewState& v = view();
          if (created) {
            v.maps.needs_reload = true;
            if (told.waited) v.add_mapping.close = true;
            return;
          }
          told.refused("Could not create the mapping " + quote_outside(ptype) + ": " + quote_outside(field) +
                       " -> " + quote_outside(qm));
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(a.create.pending(), ImVec2(120, 0))) {
    reset();
    ImGui::CloseCurrentPopup();
  }
  vk::FailureText(a.create.failure());
  ImGui::EndPopup();
  if (closing) reset();
}

// ---- right side ---------------------------------------------------------------------------------------

void DistDataWindow(DataCache** cache) {
  DistViewState& s = view();
  // Called before the test for an empty selection, so the values of the last distributor are
  // dropped in that case too.
  FollowShownDistributor(s.selected);
  if (s.selected.empty()) {
    ImGui::TextUnformatted("No Distributor selected");
    return;
  }
  // A copy: a click inside may choose another distributor.
  const std::string name = s.selected;
  // Opened at the same level as SetupMappingsWizard is called below, outside the tab bar, so that
  // both give the popup the same ImGui id. The flag is cleared at once, since opening it in each
  // frame would keep the modal from closing.
  if (s.wizard.open_popup) {
    ImGui::OpenPopup("Setup Mappings");
    s.wizard.open_popup = false;
  }
  // The modals are drawn before the tab bar and not inside a tab, so they don't depend on which
  // tab is open or on the early return below.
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
  // Fills `rows` with one entry per distributor field and returns the fields they may map to,
  // gathered over the part types that pass the filter. An empty filter lets all of them pass. It
  // uses only its arguments, which lets the background reads call it.
  rows.clear();
  qm_log(QM_LOG_INFO, "Discovering fields for distributor: %s", quote_outside(distributor).c_str());
  auto results = vk::List<DiscoveryResult>::from(
      [&](DiscoveryResult**** out) { return cache_discover_fields(cache, distributor, out); });
  qm_log(QM_LOG_INFO, "Discover fields returned %zu results for: %s", results.size(),
         quote_outside(distributor).c_str());
  std::vector<std::string> fields;
  for (DiscoveryResult** r : results) {
    if (r == nullptr) continue;
    const std::string ptype = vk::String(discovery_result_get_ptype_name(r)).c_str();
    // Skips the part type's QM fields along with its rows, so a filtered discovery does not offer
    // the fields of other types.
    if (!ptype_filter.empty() && ptype_filter != ptype) continue;
    auto qm = vk::StringList::from([&](char*** out) { return discovery_result_get_qm_fields(r, out); });
    for (const char* f : qm)
      if (f != nullptr) fields.emplace_back(f);
    auto dist = vk::StringList::from([&](char*** out) { return discovery_result_get_dist_fields(r, out); });
    qm_log(QM_LOG_INFO, "  Discovery: ptype=%s, dist_fields=%zu, qm_fields=%zu", quote_outside(ptype).c_str(),
           dist.size(), qm.size());
    for (const char* f : dist) {
      if (f == nullptr) continue;
      // The reported mapping becomes the row's starting choice; an empty text means the discovery
      // named none.
      rows.push_back(DiscoveryRow{ptype, f, vk::String(discovery_result_get_mapping(r, f)).c_str()});
    }
  }
  // unique removes only neighbours that are equal, so the sort has to come first: "mpn", "mfg",
  // "mpn" becomes "mfg", "mpn". Preselect relies on this order too, as it takes the first match.
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  return fields;
}

bool fuzzy_match(const std::string& a, const std::string& b) {
  // An empty text is found in any other, so without this test it would match every field.
  if (a.empty() || b.empty()) return false;
  auto lower = [](std::string s) {
    // Only the letters A to Z are lowered; other bytes, such as those of UTF-8 letters, are
    // compared as they are.
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string la = lower(a), lb = lower(b);
  // Either text may contain the other: "MFG" matches "mfg_name" and "Part_MFG" matches "mfg".
  // Separators count, so "part_no" and "partno" do not match.
  return la.find(lb) != std::string::npos || lb.find(la) != std::string::npos;
}

void qm_field_combo(const char* label, std::string& value, const std::vector<std::string>& fields) {
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (!ImGui::BeginCombo(label, value.empty() ? "(select)" : value.c_str())) return;
  // "(none)" empties the value, which the callers treat as no mapping chosen.
  if (ImGui::Selectable("(none)", value.empty())) value.clear();
  for (size_t i = 0; i < fields.size(); i++) {
    // The index keeps two fields apart in ImGui even if their texts would give the same id.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(fields[i].c_str(), fields[i] == value)) value = fields[i];
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void reset_dist_view() {
  // Both queues are drained before the state is replaced: an answer that came later would write
  // its result into the fresh state.
  background().drain();  // a job that may be running answers no one
  writes().drain();
  view() = DistViewState{};
}

void show_dist_view(DataCache** cache, int table_flags, ImVec2 size) {
  // The list is drawn first, so a distributor clicked there is already the one shown on the right
  // in the same frame. Without a cache the two panes are still laid out, but stay empty.
  DistViewState& s = view();
  const ImGuiStyle& style = ImGui::GetStyle();
  if (ImGui::BeginTable("dist_view_split", 2, table_flags, ImVec2(0, 0))) {
    // A name of 20 letters beside the tree's arrow space.
    SetupSplitColumns(20 * TextWidth("A") + ImGui::GetFontSize() + 4 * style.FramePadding.x +
                          2 * style.CellPadding.x + style.ScrollbarSize,
                      100);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Each side is a child window of its own, so the list and the details scroll separately.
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
  // The button sits in a child window with another id stack, so it only sets the flag. The popup
  // is opened here, at the level where NewDistributorPopup draws it, still within the frame of the
  // click.
  if (s.open_new_dist_popup) {
    ImGui::OpenPopup("New Distributor");
    s.open_new_dist_popup = false;
  }
  if (cache != nullptr) NewDistributorPopup(cache);
}
