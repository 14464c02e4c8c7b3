#include "ui/ui_inv_sensor.hpp"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <future>
#include <optional>
#include <string>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"

namespace {

// The register window: at most one, for the slot whose "Assign Part" was pressed last.
struct RegisterWindow {
  bool open = false;
  int x = 0, y = 0;
  std::string sn;  // the slot's sensor
  int ptype_sel_idx = -1;
  int mpn_sel_idx = -1;
  int q = 0;
  // The part the sensor holds when the window opens, chosen in the combos once their lists are read.
  std::string held_ptype, held_mpn;
  // After "Apply": the chosen part, looked up off the UI thread (its ipn; none when the cache holds no
  // such part), and the type and quantity it is registered with once found.
  std::future<std::optional<int64_t>> lookup;
  std::string apply_ptype;
  int apply_q = 0;
};
RegisterWindow g_register;

void reset_register_window() {
  g_register = RegisterWindow{};
}

// The position of `name` in `list`, or -1.
int find_index(const vk::StringList& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] != nullptr && name == list[i]) return static_cast<int>(i);
  return -1;
}

// A list entry by index; an index outside the list becomes 0, none for an empty list.
const char* pick(const vk::StringList& list, int& idx) {
  if (list.empty()) return nullptr;
  if (idx < 0 || static_cast<size_t>(idx) >= list.size()) idx = 0;
  return list[static_cast<size_t>(idx)];
}

// A combo over a list that may be long (a part type's MPNs): only the visible entries are drawn.
bool ListCombo(const char* id, const vk::StringList& list, int& idx, const char* preview) {
  bool changed = false;
  if (ImGui::BeginCombo(id, preview != nullptr ? preview : "")) {
    vk::ClippedRows(list.size(), [&](size_t i) {
      const bool selected = static_cast<int>(i) == idx;
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(list[i] != nullptr ? list[i] : "", selected)) {
        changed = idx != static_cast<int>(i);
        idx = static_cast<int>(i);
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    });
    ImGui::EndCombo();
  }
  return changed;
}

// The MPNs of a part type, read off the UI thread: a type may hold most of a catalogue of a million parts,
// too many to walk in a frame.
using MpnLists = vk::OffFrameMemo<vk::StringList, std::string>;
MpnLists& mpn_lists() {
  static MpnLists lists(vk::kCatalogue);
  return lists;
}
// Null until the list of this type is read (never another type's).
const vk::StringList* type_mpns(DataCache** cache, const std::string& type) {
  return mpn_lists().get(cache, type, [cache](const std::string& asked) {
    return vk::StringList::from([&](char*** out) { return cache_get_part_mpns(cache, asked.c_str(), out); });
  });
}

// Registers the part "Apply" looked up, once the lookup answered; a part the cache does not hold registers
// nothing.
void register_looked_up(DataCache** cache) {
  const std::optional<int64_t> ipn = g_register.lookup.get();
  if (!ipn) return;
  if (vk::after_edit(cache_sensor_register_part(cache, g_register.sn.c_str(), g_register.apply_ptype.c_str(),
                                                *ipn, g_register.apply_q)))
    qm_log(QM_LOG_INFO, "Registered part to sensor");
  else
    qm_log(QM_LOG_ERROR, "Could not register part from sensor");
}

vk::MissMemo<std::string>& part_misses() {
  static vk::MissMemo<std::string> misses(vk::kInventory | vk::kCatalogue);
  return misses;
}

// A menu button that closes the menu and sends one change of the sensor, logging how it went.
void SensorAction(const char* label, bool (*change)(DataCache**, const char*), DataCache** cache,
                  const std::string& serial, const char* done, const char* failed) {
  if (!ImGui::Button(label)) return;
  ImGui::CloseCurrentPopup();
  if (vk::after_edit(change(cache, serial.c_str())))
    qm_log(QM_LOG_INFO, "%s", done);
  else
    qm_log(QM_LOG_ERROR, "%s", failed);
}

}  // namespace

SensorSlot read_sensor_slot(DataCache** cache, Sensor** sensor) {
  SensorSlot slot;
  if (sensor == nullptr || *sensor == nullptr) return slot;
  slot.occupied = true;
  slot.serial = vk::String(sensor_get_serial(sensor)).c_str();
  slot.quantity = sensor_get_quantity(sensor);
  slot.last_updated = sensor_get_last_updated(sensor);
  // Only a sensor with a registered part has one to read; the core fetches a part it lacks.
  if (!sensor_check_registered(sensor)) return slot;
  vk::Handle<Part> part = part_misses().find(cache, slot.serial, [&] {
    vk::String sn(sensor_get_serial(sensor));
    return vk::Handle<Part>(cache_sensor_get_part(cache, sn.get()));  // takes over the serial
  });
  if (!part) return slot;
  slot.has_part = true;
  slot.ptype = vk::String(part_get_ptype(part.get())).c_str();
  slot.mfg = vk::String(part_get_mfg(part.get())).c_str();
  slot.mpn = vk::String(part_get_mpn(part.get())).c_str();
  return slot;
}

void drawSensorWidget(const char* id, const SensorSlot& slot, ImVec2 size) {
  PushFontSize(FontSize::Small);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + size.x, p0.y + size.y);
  ImU32 fill, border;
  float thickness = 1.0f;
  if (slot.occupied && slot.has_part) {
    fill = ImGui::GetColorU32(ImGuiCol_TableRowBg);
    border = ImGui::GetColorU32(ImGuiCol_HeaderActive);
    thickness = 4.0f;
  } else if (slot.occupied) {
    fill = ImGui::GetColorU32(ImGuiCol_TableRowBg);
    border = ImGui::GetColorU32(ImGuiCol_TableBorderLight);
  } else {
    fill = ImGui::GetColorU32(ImGuiCol_TabUnfocused);  // the dimmed tab colour of the house theme
    border = ImGui::GetColorU32(ImGuiCol_TableBorderLight);
  }
  dl->AddRectFilled(p0, p1, fill, 8.0f);
  dl->AddRect(p0, p1, border, 8.0f, 0, thickness);
  ImGui::InvisibleButton(id, size);

  const ImU32 text =
      slot.occupied ? IM_COL32(26, 22, 20, 255) : ImGui::ColorConvertFloat4ToU32(QM_STATUS_DRAFT);
  ImVec2 line(p0.x + 10.0f, p0.y + 10.0f);
  auto put = [&](const std::string& s) {
    dl->AddText(line, text, s.c_str());
    line.y += 20.0f;
  };
  put(slot.serial);
  if (slot.occupied) {
    put("Last message: " + vk::formatTimeDuration(vk::clock().unix_seconds() - slot.last_updated));
    if (slot.has_part) {
      put("Part type: " + (slot.ptype.empty() ? std::string("None") : slot.ptype));
      put(slot.mfg);
      put(slot.mpn);
      char items[48];
      std::snprintf(items, sizeof items, "Items: %" PRId64, slot.quantity);
      put(items);
    }
  }
  ImGui::PopFont();
}

void sensor_context_window(DataCache** cache, const SensorSlot& slot, int x, int y) {
  if (!slot.occupied) return;
  char name[48];
  std::snprintf(name, sizeof name, "context_window_%d_%d", x, y);
  if (!ImGui::BeginPopupContextItem(name)) return;
  if (ImGui::Button("Assign Part")) {
    // One register window at a time: this slot's replaces any other.
    reset_register_window();
    g_register.open = true;
    g_register.x = x;
    g_register.y = y;
    g_register.sn = slot.serial.substr(0, 32);
    // It opens on what the sensor holds, so that Apply without a change keeps it.
    if (slot.has_part) {
      g_register.held_ptype = slot.ptype;
      g_register.held_mpn = slot.mpn;
      g_register.q = static_cast<int>(std::clamp<int64_t>(slot.quantity, INT_MIN, INT_MAX));
    }
    ImGui::CloseCurrentPopup();
  }
  SensorAction("Unassign Part", cache_sensor_unregister_part, cache, slot.serial,
               "Unregistered part from sensor", "Could not unregister part from sensor");
  SensorAction("Reset Sensor", cache_sensor_reset, cache, slot.serial, "Reset sensor",
               "Could not reset sensor");
  ImGui::EndPopup();
}

void close_sensor_register_window() {
  reset_register_window();
}

bool sensor_register_window_open() {
  return g_register.open;
}

void sensor_register_forget_state() {
  background().drain();  // a job that may be running answers no one
  reset_register_window();
  mpn_lists() = MpnLists(vk::kCatalogue);
}

void sensor_register_window(DataCache** cache) {
  if (!g_register.open) return;
  if (is_ready(g_register.lookup)) {
    register_looked_up(cache);
    reset_register_window();
    return;
  }
  // The type names are read when the catalogue changes, not every frame; a type's MPNs off the frame.
  static vk::FrameMemo<vk::StringList> types(vk::kCatalogue);
  const vk::StringList& type_names = types.get(cache, [&] {
    return vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); });
  });
  if (!g_register.held_ptype.empty())
    g_register.ptype_sel_idx = find_index(type_names, g_register.held_ptype);
  const char* ptype = pick(type_names, g_register.ptype_sel_idx);
  static const vk::StringList kNone;
  const vk::StringList* mpns = ptype == nullptr ? &kNone : type_mpns(cache, ptype);
  // The part the sensor holds is found in the list of the data as it is: in the list read before, its place
  // may be another part's once the new list arrives.
  if (ptype != nullptr && !g_register.held_ptype.empty() && mpn_lists().counting()) mpns = nullptr;
  if (mpns != nullptr && !g_register.held_ptype.empty()) {
    g_register.mpn_sel_idx = find_index(*mpns, g_register.held_mpn);
    g_register.held_ptype.clear();
    g_register.held_mpn.clear();
  }
  const char* mpn = mpns != nullptr ? pick(*mpns, g_register.mpn_sel_idx) : nullptr;
  const bool finding = g_register.lookup.valid();

  bool open = true;
  if (ui::BeginFittedWindow("RegisterSensorPart", &open,
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("Register Part");
    ImGui::Separator();
    ImGui::BeginDisabled(finding);  // what "Apply" registers is taken
    ImGui::TextUnformatted("Part Type");
    ImGui::SameLine(200.0f);
    if (ListCombo("##register-sensor-ptype", type_names, g_register.ptype_sel_idx, ptype)) {
      g_register.mpn_sel_idx = -1;  // the MPNs of another type
      g_register.held_ptype.clear();  // the user's choice stands
      g_register.held_mpn.clear();
    }
    ImGui::TextUnformatted("Part Number");
    ImGui::SameLine(200.0f);
    if (mpns == nullptr)
      vk::CountingText();
    else
      ListCombo("##register-sensor-mpn", *mpns, g_register.mpn_sel_idx, mpn);
    ImGui::TextUnformatted("Quantity");
    ImGui::SameLine(200.0f);
    ImGui::InputInt("##register-sensor-q", &g_register.q, 1, 100);
    ImGui::EndDisabled();

    // The part is looked up by its MPN off the UI thread (a walk of its type); it is registered in the
    // frame that takes the answer.
    ImGui::BeginDisabled(mpns == nullptr || finding);
    if (ImGui::Button("Apply")) {
      if (ptype != nullptr && mpn != nullptr) {
        g_register.apply_ptype = ptype;
        g_register.apply_q = g_register.q;
        g_register.lookup = background().run(
            Job::ForFrame,
            [cache, type = std::string(ptype), number = std::string(mpn)]() -> std::optional<int64_t> {
              vk::Handle<Part> part(cache_get_part_from_mpn(cache, type.c_str(), number.c_str()));
              if (!part) return std::nullopt;
              return part_get_ipn(part.get());
            });
      } else {
        open = false;
      }
    }
    ImGui::EndDisabled();
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) open = false;
  }
  ImGui::End();
  if (!open) reset_register_window();
}
