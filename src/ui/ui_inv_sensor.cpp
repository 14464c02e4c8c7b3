#include "ui/ui_inv_sensor.hpp"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <string>

#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "utils.hpp"

namespace {

// The register window: at most one, for the slot whose "Assign Part" was pressed last.
struct RegisterWindow {
  bool open = false;
  int x = 0, y = 0;
  std::string sn;  // the slot's sensor
  // The part type and the part number chosen, kept by name: a sync that adds or removes parts of the type
  // never moves the choice to another part. It opens on the part the sensor holds, or on the first type
  // and its first part (taken by name as their lists arrive).
  vk::Choice<> ptype;
  vk::Choice<> mpn;
  int q = 0;
  // After "Apply": the chosen part, looked up and registered with the type and quantity on the write thread.
  // Registered, the window closes; refused, it stays with the choice and says why.
  vk::Writes<> apply;
  bool registered = false;
};
RegisterWindow g_register;

void reset_register_window() {
  g_register = RegisterWindow{};
}

// A combo over a list that may be long (a part type's MPNs): only the visible entries are drawn, the chosen
// one marked. It opens on the chosen entry, a few entries above it in view: `find(name)` gives its place
// in the list (none when the list does not hold it), asked as the combo opens. True in the frame in which
// another entry is chosen.
template <class Find>
bool ListCombo(const char* id, const vk::StringList& list, vk::Choice<>& choice, Find&& find) {
  constexpr size_t kAboveChosen = 3;
  bool changed = false;
  const std::string* chosen = choice.get();
  if (ImGui::BeginCombo(id, chosen != nullptr ? chosen->c_str() : "")) {
    if (ImGui::IsWindowAppearing() && chosen != nullptr)
      if (const std::optional<size_t> at = find(*chosen); at && *at > kAboveChosen)
        ImGui::SetScrollY(static_cast<float>(*at - kAboveChosen) * ImGui::GetTextLineHeightWithSpacing());
    vk::ClippedRows(list.size(), [&](size_t i) {
      const char* name = list[i] != nullptr ? list[i] : "";
      const bool selected = choice.is(name);
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name, selected) && !selected) {
        choice.choose(name);
        changed = true;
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
using MpnLists = vk::OffFrameMemo<vk::NameList, std::string>;
MpnLists& mpn_lists() {
  static MpnLists lists(vk::kCatalogue);
  return lists;
}
// Null until the list of this type is read (never another type's).
const vk::NameList* type_mpns(DataCache** cache, const std::string& type) {
  return mpn_lists().get(cache, type, [cache](const std::string& asked) {
    return vk::NameList::of(
        vk::StringList::from([&](char*** out) { return cache_get_part_mpns(cache, asked.c_str(), out); }));
  });
}

// The parts on sensors that the cache lacks, fetched off the frame, by serial.
vk::MissFetches<std::string>& part_fetches() {
  static vk::MissFetches<std::string> fetches(vk::kInventory | vk::kCatalogue);
  return fetches;
}

// The sensors' changes from their menus, by serial: one at a time for a sensor.
vk::Writes<std::string>& sensor_changes() {
  static vk::Writes<std::string> changes;
  return changes;
}

// A menu button that closes the menu and sends one change of the sensor off the frame, logging how it went.
void SensorAction(const char* label, bool (*change)(DataCache**, const char*), DataCache** cache,
                  const std::string& serial, const char* done, const char* failed) {
  if (!vk::WriteButton(label, sensor_changes().pending(serial))) return;
  ImGui::CloseCurrentPopup();
  sensor_changes().send(
      serial, [cache, change, serial] { return vk::after_edit(change(cache, serial.c_str())); },
      [done, failed, serial](bool changed, const vk::Answer& a) {
        if (changed)
          qm_log(QM_LOG_INFO, "%s", done);
        else
          a.refused_in_toast(std::string(failed) + " " + quote_outside(serial));
      });
}

}  // namespace

SensorSlot read_sensor_slot(DataCache** cache, Sensor** sensor) {
  SensorSlot slot;
  if (sensor == nullptr || *sensor == nullptr) return slot;
  slot.occupied = true;
  slot.serial = vk::String(sensor_get_serial(sensor)).c_str();
  slot.quantity = sensor_get_quantity(sensor);
  slot.last_updated = sensor_get_last_updated(sensor);
  // Only a sensor with a registered part has one to read: from the cache, and one the cache lacks is
  // fetched off the frame.
  if (!sensor_check_registered(sensor)) return slot;
  vk::String sn(sensor_get_serial(sensor));
  vk::Handle<Part> part(cache_sensor_get_part(cache, sn.get()));  // takes over the serial
  if (!part) {
    slot.part_fetching = !part_fetches().missing(cache, slot.serial, [cache, serial = slot.serial] {
      char* taken = ::strdup(serial.c_str());  // the core takes it over
      return vk::Handle<Part>(cache_sensor_get_part(cache, &taken));
    });
    return slot;
  }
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
    if (slot.part_fetching) put("Loading...");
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
      g_register.ptype.choose(slot.ptype);
      g_register.mpn.choose(slot.mpn);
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
  writes().drain();
  sensor_changes() = vk::Writes<std::string>{};
  reset_register_window();
  mpn_lists() = MpnLists(vk::kCatalogue);
}

void sensor_register_window(DataCache** cache) {
  if (!g_register.open) return;
  if (g_register.registered) {
    reset_register_window();
    return;
  }
  // The type names are read when the catalogue changes, not every frame; a type's MPNs off the frame.
  static vk::FrameMemo<vk::StringList> types(vk::kCatalogue);
  const vk::StringList& type_names = types.get(cache, [&] {
    return vk::StringList::from([&](char*** out) { return cache_get_part_type_names(cache, out); });
  });
  // The choices are checked against the lists of the data as it is: a type or part that left is no longer
  // chosen, and the window says so. Nothing chosen yet (and nothing left): the first of the list.
  g_register.ptype.keep_if([&](const std::string& name) {
    return std::any_of(type_names.begin(), type_names.end(),
                       [&](const char* t) { return t != nullptr && name == t; });
  });
  if (g_register.ptype.get() == nullptr && !g_register.ptype.left() && !type_names.empty() &&
      type_names[0] != nullptr)
    g_register.ptype.choose(type_names[0]);
  const std::string* chosen_type = g_register.ptype.get();
  static const vk::NameList kNone;
  const vk::NameList* mpns = chosen_type == nullptr ? &kNone : type_mpns(cache, *chosen_type);
  // Only the list of the data as it is tells whether the part is still there: while newer data is read,
  // the list before stays in view, and the choice with it.
  if (chosen_type == nullptr) {
    g_register.mpn.clear();  // no type, no part of it
  } else if (mpns != nullptr && !mpn_lists().counting()) {
    g_register.mpn.keep_if([&](const std::string& number) { return mpns->holds(number); });
    if (g_register.mpn.get() == nullptr && !g_register.mpn.left() && !mpns->names.empty() &&
        mpns->names[0] != nullptr)
      g_register.mpn.choose(mpns->names[0]);
  }
  const vk::Pending finding = g_register.apply.pending();

  bool open = true;
  // No closing while the registration is under way: it lands whatever the window does.
  if (ui::BeginFittedWindow("RegisterSensorPart", finding ? nullptr : &open,
                            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextUnformatted("Register Part");
    ImGui::Separator();
    ImGui::BeginDisabled(finding);  // what "Apply" registers is taken
    ImGui::TextUnformatted("Part Type");
    ImGui::SameLine(200.0f);
    auto type_at = [&](const std::string& name) -> std::optional<size_t> {
      for (size_t i = 0; i < type_names.size(); i++)
        if (type_names[i] != nullptr && name == type_names[i]) return i;
      return std::nullopt;
    };
    if (ListCombo("##register-sensor-ptype", type_names, g_register.ptype, type_at))
      g_register.mpn.clear();  // the MPNs of another type
    if (g_register.ptype.left()) vk::LeftText("Part type", *g_register.ptype.left(), "choose again");
    ImGui::TextUnformatted("Part Number");
    ImGui::SameLine(200.0f);
    if (mpns == nullptr)
      vk::CountingText();
    else
      ListCombo("##register-sensor-mpn", mpns->names, g_register.mpn,
                [&](const std::string& mpn) { return mpns->find(mpn); });
    if (g_register.mpn.left()) vk::LeftText("Part number", *g_register.mpn.left(), "choose again");
    ImGui::TextUnformatted("Quantity");
    ImGui::SameLine(200.0f);
    ImGui::InputInt("##register-sensor-q", &g_register.q, 1, 100);
    ImGui::EndDisabled();

    // The part is looked up by its MPN (a walk of its type) and registered on the write thread; the window
    // closes in the frame after it was registered. Without a part chosen (it left the list) there is nothing
    // to apply: the line above says so.
    const char* ptype = g_register.ptype.get() != nullptr ? g_register.ptype.get()->c_str() : nullptr;
    const char* mpn =
        mpns != nullptr && g_register.mpn.get() != nullptr ? g_register.mpn.get()->c_str() : nullptr;
    ImGui::BeginDisabled(ptype == nullptr || mpn == nullptr);
    if (vk::WriteButton("Apply", finding)) {
      g_register.apply.send(
          [cache, sn = g_register.sn, type = std::string(ptype), number = std::string(mpn),
           q = g_register.q] {
            vk::Handle<Part> part(cache_get_part_from_mpn(cache, type.c_str(), number.c_str()));
            if (!part) {
              vk::refuse_write("the part is no longer in the catalogue");
              return false;
            }
            return vk::after_edit(
                cache_sensor_register_part(cache, sn.c_str(), type.c_str(), part_get_ipn(part.get()), q));
          },
          [sn = g_register.sn, number = std::string(mpn)](bool registered, const vk::Answer& a) {
            if (!registered) {
              a.refused("Could not register " + quote_outside(number) + " to sensor " + quote_outside(sn));
              return;
            }
            qm_log(QM_LOG_INFO, "Registered part to sensor");
            if (a.waited) g_register.registered = true;
          });
    }
    ImGui::EndDisabled();
    ImGui::SetItemDefaultFocus();
    ImGui::SameLine();
    if (vk::CancelButton(finding)) open = false;
    vk::FailureText(g_register.apply.failure());
  }
  ImGui::End();
  if (!open) reset_register_window();
}
