// The inventory view: containers and sensors on the left, the selected container's slot grid on the right.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "platform/file_dialog.hpp"
#include "platform/log.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_inv_sensor.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "utils.hpp"

namespace {

// The lists of the left column: resizable, alternating rows, scrolling.
constexpr ImGuiTableFlags kListFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                       ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_NoBordersInBody |
                                       ImGuiTableFlags_ScrollY;

// A table holds at most this many columns in this GUI version; wider grids are shown a page at a time.
constexpr int kMaxGridColumns = 64;
const ImVec2 kSlotSize(250.0f, 150.0f);

float TextWidth(const char* text) {
  return ImGui::CalcTextSize(text).x;
}

void CopyInto(char* buffer, size_t capacity, const std::string& text) {
  std::snprintf(buffer, capacity, "%s", text.c_str());
}

// ---- set-up form ----------------------------------------------------------------------------------------

struct SetupForm {
  char sn[256] = "";
  char location[256] = "";
  char save_dir[1024] = "";
  // The container type, kept by name: the types are read again after a failed set-up, and a list that
  // changed meanwhile never moves the choice to another type. The first type until the user chooses.
  vk::Choice<> ctype;
  vk::StringList ctypes;  // read when the modal opens and after a failed set-up
  // The container types asked of the server at the modal's last opening, read off the frame: the combo
  // says "Loading..." until they come.
  std::future<vk::StringList> ctypes_read;
};
SetupForm g_setup;
// The set-up, sent off the frame, and what its answer asks of the modal in the modal's next frame; a refused
// one is told in the modal (its Writes' failure), which keeps what was typed.
struct SetupWrite {
  vk::Writes<> setup;
  bool close = false;
};
SetupWrite g_setup_write;

}  // namespace

namespace {

void fetch_container_types(DataCache** cache) {
  g_setup.ctypes.reset();
  g_setup.ctypes_read = background().run(Job::ForFrame, [cache] {
    vk::StringList types;
    types.fill([&](char*** out) { return cache_get_container_type_names(cache, out); });
    return types;
  });
}

// The set-up form as it first opens.
void clear_setup_form() {
  g_setup.sn[0] = g_setup.location[0] = g_setup.save_dir[0] = '\0';
  g_setup.ctype.clear();
  g_setup.ctypes.reset();
  g_setup.ctypes_read = {};  // an answer for this opening is for no one
  g_setup_write = SetupWrite{};  // a set-up under way is no longer waited for
}

void reset_setup_form() {
  clear_setup_form();
  ImGui::CloseCurrentPopup();
}

void browse_folder(char* buffer, size_t capacity) {
  platform::FileDialogs* dialogs = platform::file_dialogs();
  if (dialogs == nullptr) {
    qm_log(QM_LOG_ERROR, "Folder dialog error: %s", "no file dialogs");
    return;
  }
  const platform::DialogResult r = dialogs->pick_folder();
  if (r.status == platform::DialogStatus::Chosen)
    CopyInto(buffer, capacity, r.path);
  else if (r.status == platform::DialogStatus::Failed)
    qm_log(QM_LOG_ERROR, "Folder dialog error: %s", quote_outside(r.error).c_str());
}

void setup_container_modal(DataCache** cache) {
  if (!ui::BeginFittedModal("Setup Container", ImGuiWindowFlags_AlwaysAutoResize, 500.0f)) return;
  // Closed as it was in its last frame, emptied once it is gone.
  const bool closing = std::exchange(g_setup_write.close, false);
  if (closing) ImGui::CloseCurrentPopup();
  const vk::Pending sending = g_setup_write.setup.pending();

  if (is_ready(g_setup.ctypes_read)) g_setup.ctypes = g_setup.ctypes_read.get();
  const bool types_loading = g_setup.ctypes_read.valid();
  const vk::StringList& types = g_setup.ctypes;
  if (!types_loading)
    g_setup.ctype.keep_if([&](const std::string& name) {
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return t != nullptr && name == t; });
  });
  if (g_setup.ctype.get() == nullptr && !g_setup.ctype.left() && !types.empty() && types[0] != nullptr)
    g_setup.ctype.choose(types[0]);
  const bool sn_missing = g_setup.sn[0] == '\0';
  const bool dir_missing = g_setup.save_dir[0] == '\0';

  ImGui::BeginDisabled(sending);  // the container stays as it was sent until it answers
  if (ImGui::BeginTable("##setup_form", 2)) {
    ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableSetupColumn("##input", ImGuiTableColumnFlags_WidthStretch);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    RequiredLabel("Serial Number", sn_missing, "Serial number is required");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##setup_sn", g_setup.sn, sizeof g_setup.sn);
    if (sn_missing) ErrorTooltip("Serial number is required");

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Location");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##setup_location", g_setup.location, sizeof g_setup.location);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Container Type");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (types_loading) {
      vk::LoadingText();
    } else if (ImGui::BeginCombo("##setup_ctype",
                          g_setup.ctype.get() != nullptr ? g_setup.ctype.get()->c_str() : "")) {
      for (size_t i = 0; i < types.size(); i++) {
        const char* name = types[i] != nullptr ? types[i] : "";
        const bool selected = g_setup.ctype.is(name);
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(name, selected)) g_setup.ctype.choose(name);
        if (selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (g_setup.ctype.left()) vk::LeftText("Container type", *g_setup.ctype.left(), "choose again");

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    RequiredLabel("Save Directory", dir_missing, "Save directory is required");
    ImGui::TableNextColumn();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x -
                            (TextWidth("Browse") + 2.0f * style.FramePadding.x) - style.ItemSpacing.x);
    ImGui::InputText("##setup_save_dir", g_setup.save_dir, sizeof g_setup.save_dir);
    if (dir_missing) ErrorTooltip("Save directory is required");
    ImGui::SameLine();
    if (ImGui::Button("Browse")) browse_folder(g_setup.save_dir, sizeof g_setup.save_dir);
    ImGui::EndTable();
  }
  ImGui::EndDisabled();

  ImGui::Spacing();
  const std::string ctype = g_setup.ctype.get() != nullptr ? *g_setup.ctype.get() : std::string();
  const bool can_register = !sn_missing && !dir_missing && g_setup.ctype.get() != nullptr;
  ImGui::BeginDisabled(!can_register);
  if (vk::WriteButton("Register", sending)) {
    struct SetUp {
      bool done = false;
      vk::StringList ctypes;  // after a failure: read again (the server may have been away at the opening)
    };
    g_setup_write.setup.send(
        [cache, sn = std::string(g_setup.sn), location = std::string(g_setup.location),
         type = std::string(ctype), dir = std::string(g_setup.save_dir)] {
          SetUp answer;
          answer.done = cache_setup_container(cache, sn.c_str(), location.c_str(), type.c_str(), dir.c_str());
          if (!answer.done)
            answer.ctypes.fill([&](char*** out) { return cache_get_container_type_names(cache, out); });
          return answer;
        },
        [sn = std::string(g_setup.sn), dir = std::string(g_setup.save_dir)](SetUp answer,
                                                                            const vk::Answer& a) {
          if (answer.done) {
            qm_log(QM_LOG_INFO, "Container %s registered, certificates saved to %s",
                   quote_outside(sn).c_str(), quote_outside(dir).c_str());
            if (a.waited) g_setup_write.close = true;
            return;
          }
          a.refused("Could not set up container " + quote_outside(sn));
          if (a.waited) g_setup.ctypes = std::move(answer.ctypes);
        });
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (vk::CancelButton(sending)) reset_setup_form();
  vk::FailureText(g_setup_write.setup.failure());
  ImGui::EndPopup();
  if (closing) clear_setup_form();
}

// ---- left column ----------------------------------------------------------------------------------------

struct ContainerRow {
  int64_t ipn = 0;
  std::string serial;
  unsigned x = 0, y = 0;
};

std::string container_serial(Container** container) {
  char* sn = nullptr;
  container_get_serial(container, &sn);
  return vk::CString(sn).c_str();
}

std::vector<ContainerRow> read_containers(DataCache** cache) {
  std::vector<ContainerRow> rows;
  auto all =
      vk::List<Container>::from([&](Container**** out) { return cache_get_all_containers(cache, out); });
  rows.reserve(all.size());
  for (Container** c : all) {
    if (c == nullptr) continue;
    rows.push_back({container_get_ipn(c), container_serial(c), container_get_dimension_x(c),
                    container_get_dimension_y(c)});
  }
  return rows;
}

void containers_tab(DataCache** cache) {
  if (ImGui::Button("Setup Container")) {
    fetch_container_types(cache);
    ImGui::OpenPopup("Setup Container");
  }
  setup_container_modal(cache);

  ImGui::Spacing();
  // No containers yet (before the first download, or since the last one until they are read) is not no
  // containers; nor is a list read as a download emptied it (read again in the next frame).
  const vk::ListWatch watch(cache, vk::InvList::Containers);
  if (!watch.read()) {
    vk::NotReadText(cache, vk::InvList::Containers);
    return;
  }
  static vk::FrameMemo<std::vector<ContainerRow>> memo(vk::kInventory);
  const auto& rows = memo.get(cache, [&] { return read_containers(cache); });
  if (!watch.held()) {
    vk::NotReadText(cache, vk::InvList::Containers);
    return;
  }
  if (rows.empty()) {
    ImGui::TextWrapped("No containers have been found. Ensure the container is powered on and connected.");
    return;
  }
  ImGui::TextUnformatted("Containers");
  // The rest of the column's height, scrolling under its header.
  const float pad = ImGui::GetStyle().FramePadding.x;
  if (!vk::BeginListTable(
          "containers",
          {{"Serial Number", vk::CharsWidth(vk::kNameChars),
            ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch},
           {"Dimensions", TextWidth("999x999") + 2.0f * pad, ImGuiTableColumnFlags_WidthFixed}},
          kListFlags, ImVec2(0.0f, ImGui::GetContentRegionAvail().y)))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const ContainerRow& row = rows[i];
    ImGui::TableNextColumn();
    ImGuiTreeNodeFlags node =
        ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanFullWidth;
    if (cache_is_selected_container(cache, row.ipn)) node |= ImGuiTreeNodeFlags_Selected;
    ImGui::PushID(static_cast<int>(i));
    vk::TreeNodeCut("container", node, row.serial.c_str());
    if (ImGui::IsItemClicked()) {
      qm_log(QM_LOG_DEBUG, "Container %" PRId64 " clicked", row.ipn);
      cache_select_container(cache, row.ipn);
    }
    ImGui::PopID();
    ImGui::TableNextColumn();
    vk::CellTextF("%ux%u", row.x, row.y);
  });
  ImGui::EndTable();
}

struct SensorRow {
  std::string serial;
  bool registered = false;
  int64_t last_updated = 0;
};

std::vector<SensorRow> read_sensors(DataCache** cache) {
  std::vector<SensorRow> rows;
  auto all = vk::List<Sensor>::from([&](Sensor**** out) { return cache_get_all_sensors(cache, out); });
  rows.reserve(all.size());
  for (Sensor** s : all) {
    if (s == nullptr) continue;
    rows.push_back(
        {vk::String(sensor_get_serial(s)).c_str(), sensor_check_registered(s), sensor_get_last_updated(s)});
  }
  return rows;
}

void sensors_tab(DataCache** cache) {
  const vk::ListWatch watch(cache, vk::InvList::Sensors);  // as the containers' tab
  if (!watch.read()) {
    vk::NotReadText(cache, vk::InvList::Sensors);
    return;
  }
  static vk::FrameMemo<std::vector<SensorRow>> memo(vk::kInventory);
  const auto& rows = memo.get(cache, [&] { return read_sensors(cache); });
  if (!watch.held()) {
    vk::NotReadText(cache, vk::InvList::Sensors);
    return;
  }
  if (rows.empty()) {
    ImGui::TextUnformatted("No sensors have been found in the system.");
    return;
  }
  ImGui::TextUnformatted("Sensors");
  const float pad = ImGui::GetStyle().FramePadding.x;
  constexpr ImGuiTableColumnFlags kText = ImGuiTableColumnFlags_NoHide | ImGuiTableColumnFlags_WidthStretch;
  if (!vk::BeginListTable("sensors",
                          {{"Serial Number", vk::CharsWidth(vk::kNameChars), kText},
                           {"Part Assigned", vk::CharsWidth(vk::kTextChars), kText},
                           {"Last Seen", TextWidth("999 days, 23 hr") + 2.0f * pad,
                            ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoHide}},
                          kListFlags | ImGuiTableFlags_SizingStretchProp,
                          ImVec2(0.0f, ImGui::GetContentRegionAvail().y)))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  const int64_t now = vk::clock().unix_seconds();
  vk::ClippedTableRows(rows.size(), [&](size_t i) {
    const SensorRow& row = rows[i];
    ImGui::TableNextColumn();
    vk::CellText(row.serial.c_str());
    ImGui::TableNextColumn();
    vk::CellText(row.registered ? "Yes" : "No");
    ImGui::TableNextColumn();
    vk::CellText(vk::formatTimeDuration(now - row.last_updated).c_str());
  });
  ImGui::EndTable();
}

// ---- right column: the slot grid ------------------------------------------------------------------------

struct GridKey {
  int64_t ipn = 0;
  std::string serial;
  unsigned x = 0, y = 0;
  bool operator==(const GridKey&) const = default;
};

// The slots read so far for the selected container, by x * 65536 + y; read as they come into view and
// kept until the data or the container changes.
using SlotMap = std::unordered_map<uint32_t, SensorSlot>;

void container_grid(DataCache** cache) {
  static GridKey last;         // the container whose grid was laid out last
  static int column_page = 0;  // first column shown is column_page * kMaxGridColumns
  static vk::FrameMemo<std::unique_ptr<SlotMap>, GridKey> slots(vk::kInventory | vk::kCatalogue);

  vk::Handle<Container> selected(cache_get_selected_container(cache));
  if (!selected) return;
  GridKey key{container_get_ipn(selected.get()), container_serial(selected.get()),
              container_get_dimension_x(selected.get()), container_get_dimension_y(selected.get())};
  selected.reset();

  ImGui::TextUnformatted(key.serial.c_str());
  ImGui::Separator();
  if (!(key == last)) {
    // Another container, or this one with other dimensions: the register window and the page belong to
    // the old grid.
    last = key;
    close_sensor_register_window();
    column_page = 0;
  }
  if (key.x == 0 || key.y == 0) {
    ImGui::TextUnformatted("This container has no slots.");
    return;
  }
  // The slots hold sensors: an empty slot is not one until the sensors are read, nor one read as a download
  // emptied them.
  const vk::ListWatch watch(cache, vk::InvList::Sensors);
  if (!watch.read()) {
    vk::NotReadText(cache, vk::InvList::Sensors);
    return;
  }

  const int pages = (static_cast<int>(key.y) + kMaxGridColumns - 1) / kMaxGridColumns;
  if (pages > 1) {
    if (column_page >= pages) column_page = pages - 1;
    const int first = column_page * kMaxGridColumns;
    const int last_col = std::min(static_cast<int>(key.y), first + kMaxGridColumns) - 1;
    ImGui::BeginDisabled(column_page == 0);
    if (ImGui::Button("Previous Columns")) column_page--;
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::Text("Columns %d to %d of %u", first, last_col, key.y);
    ImGui::SameLine();
    ImGui::BeginDisabled(column_page + 1 >= pages);
    if (ImGui::Button("Next Columns")) column_page++;
    ImGui::EndDisabled();
  }
  const int first_y = column_page * kMaxGridColumns;
  const int columns = std::min(kMaxGridColumns, static_cast<int>(key.y) - first_y);

  SlotMap& read = *slots.get(cache, key, [] { return std::make_unique<SlotMap>(); });
  const ImGuiTableFlags flags = ImGuiTableFlags_NoClip | ImGuiTableFlags_PadOuterX | ImGuiTableFlags_ScrollX |
                                ImGuiTableFlags_ScrollY | ImGuiTableFlags_SortTristate;
  if (!ImGui::BeginTable("container_sensors", columns, flags)) return;
  bool replaced = false;  // the sensors, as a slot was read: no slot is drawn from then on in this frame
  vk::ClippedTableRows(key.x, [&](size_t row) {
    const int x = static_cast<int>(row);
    for (int c = 0; c < columns && !replaced; c++) {
      if (!ImGui::TableSetColumnIndex(c)) continue;
      const int y = first_y + c;
      const uint32_t at = static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y);
      auto it = read.find(at);
      if (it == read.end()) {
        vk::Handle<Sensor> sensor(
            cache_container_get_sensor(cache, key.ipn, static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
        SensorSlot slot = read_sensor_slot(cache, sensor.get());
        replaced = !watch.held();
        if (replaced) break;
        it = read.emplace(at, std::move(slot)).first;
      }
      char id[48];
      std::snprintf(id, sizeof id, "%s#%d#%d", "spos", x, y);
      drawSensorWidget(id, it->second, kSlotSize);
      sensor_context_window(cache, it->second, x, y);
      if (it->second.part_fetching) read.erase(it);  // read again until its part is there or missing
    }
  });
  ImGui::EndTable();  // replaced: the slots are read again in the next frame
}

}  // namespace

void show_inv_view(DataCache** cache, int table_flags, ImVec2 size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float fp = 2.0f * style.FramePadding.x;
  const float cp = style.CellPadding.x;
  const float search_width = std::max(TextWidth("Serial Number") + fp + TextWidth("999x999") + fp + 4.0f * cp,
                                      TextWidth("Serial Number") + fp + TextWidth("Part Assigned") + fp +
                                          TextWidth("999 days, 23 hr") + fp + 6.0f * cp);

  if (ImGui::BeginTable("inv_view_split", 2, table_flags)) {
    SetupSplitColumns(search_width, 100.0f);
    ImGui::TableNextRow();

    ImGui::TableNextColumn();
    // As tall as the view: the lists below scroll inside it, and the status bar stays below the view.
    ImGui::BeginChild("Inventory Selector", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                                   size.y - style.WindowPadding.y));
    if (cache != nullptr && ImGui::BeginTabBar("Inventory Selectors")) {
      if (ImGui::BeginTabItem(ICON_CONTAINERS " Containers")) {
        containers_tab(cache);
        ImGui::EndTabItem();
      }
      if (ImGui::BeginTabItem("Sensors")) {
        sensors_tab(cache);
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
    ImGui::EndChild();

    ImGui::TableNextColumn();
    ImGui::BeginChild("Container Inventory", ImVec2(ImGui::GetContentRegionAvail().x - style.WindowPadding.x,
                                                    size.y - style.WindowPadding.y));
    if (cache != nullptr && cache_get_num_container(cache) > 0) container_grid(cache);
    ImGui::EndChild();
    ImGui::EndTable();
  }
  if (cache != nullptr) sensor_register_window(cache);
}

void reset_inv_setup_form() {
  background().drain();  // a read of the container types answers no one
  writes().drain();
  clear_setup_form();
}
