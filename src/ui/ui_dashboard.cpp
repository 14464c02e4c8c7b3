// The dashboard: key figures with the open-orders chart, the order-state and lifecycle pies, the alerts, the
// low-stock and most-used tables and the produced projects.
#include "ui/ui_dashboard.hpp"

#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <string>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "imchart.h"
#include "imchart_items.h"
#include "ui/ui_element.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"

namespace dashboard {

namespace {

constexpr int64_t kDay = 86400;
constexpr std::array<int, kTicks> kTickDays = {0, 17, 35, 53, 71, 89};

std::string text_or(char** cell, const char* none) {
  const vk::String text(cell);
  return text.has_value() ? std::string(text.view()) : none;
}

}  // namespace

Orders read_orders(DataCache** cache, int64_t now) {
  Orders o;
  for (int j = 0; j < kDays; j++) o.day[static_cast<size_t>(j)] = static_cast<float>(j);
  for (size_t t = 0; t < kTicks; t++) {
    o.tick_at[t] = kTickDays[t];
    o.tick_text[t] = vk::format_local_time(now - (kDays - 1 - kTickDays[t]) * kDay, "%b %d", "");
  }
  auto orders = vk::List<ProductionOrder>::from(
      [&](ProductionOrder**** out) { return cache_get_all_orders(cache, out); });
  for (ProductionOrder** order : orders) {
    if (order == nullptr) continue;
    const int32_t status = production_order_get_status(order);
    if (status >= 0 && status < 4) o.open++;
    if (status >= 0 && status <= 5) o.by_status[static_cast<size_t>(status)] += 1;
    const int64_t created = production_order_get_time_created(order);
    const int64_t completed = production_order_get_time_completed(order);
    for (int j = 0; j < kDays; j++) {
      const int64_t t = now - (kDays - 1 - j) * kDay;
      if (created <= t && (completed == 0 || completed > t)) o.open_on_day[static_cast<size_t>(j)] += 1;
    }
  }
  return o;
}

int64_t end_of_life(const LifecycleCounts& counts) {
  return static_cast<int64_t>(counts[2] + counts[3] + counts[4]);
}

Inventory read_inventory(DataCache** cache) {
  Inventory inv;
  inv.containers = cache_get_num_container(cache);
  inv.sensors = cache_get_num_sensor(cache);
  return inv;
}

LifecycleCounts read_lifecycle_counts(DataCache** cache) {
  LifecycleCounts by_lifecycle{};
  std::array<uint64_t, 5> counts{};
  if (cache_get_lifecycle_counts(cache, counts.data(), counts.size()))
    for (size_t k = 0; k < counts.size(); k++) by_lifecycle[k] = static_cast<double>(counts[k]);
  return by_lifecycle;
}

std::vector<StaleSensor> read_stale_sensors(DataCache** cache, int64_t now) {
  std::vector<StaleSensor> stale;
  auto sensors = vk::List<Sensor>::from([&](Sensor**** out) { return cache_get_all_sensors(cache, out); });
  for (Sensor** sensor : sensors) {
    if (sensor == nullptr || !sensor_check_registered(sensor)) continue;
    const int64_t last = sensor_get_last_updated(sensor);
    if (now - last <= kStaleAfter) continue;
    stale.push_back({text_or(sensor_get_serial(sensor), ""), text_or(sensor_get_part_type(sensor), ""), last,
                     now - last});
  }
  return stale;
}

vk::PartRows read_low_stock(DataCache** cache, int threshold) {
  return vk::PartRows::from([&](PartRowFfi** out) { return cache_get_low_stock_rows(cache, threshold, out); });
}

std::vector<BomUsageEntry> read_most_used(DataCache** cache) {
  const auto uses = vk::PartUsages::from(
      [&](PartUsageFfi** out) { return cache_get_most_used_parts(cache, kMostUsedShown, out); });
  std::vector<BomUsageEntry> used;
  used.reserve(uses.size());
  for (const PartUsageFfi& u : uses) {
    BomUsageEntry& e = used.emplace_back();
    e.ptype = u.ptype;
    e.ipn = static_cast<uint64_t>(u.ipn);
    e.total = u.total;
    e.count = u.projects;
  }
  return used;
}

std::vector<BomUsageEntry> with_part_texts(DataCache** cache, std::vector<BomUsageEntry> used) {
  if (used.empty()) return used;
  std::vector<PartIdFfi> ids;
  ids.reserve(used.size());
  for (BomUsageEntry& e : used) {
    e.mpn = e.mfg = "-";
    ids.push_back({e.ptype.data(), static_cast<int64_t>(e.ipn)});
  }
  const auto rows = vk::PartRows::from(
      [&](PartRowFfi** out) { return cache_get_part_rows_of(cache, ids.data(), ids.size(), out); });
  // The rows come in the order asked, the parts the cache lacks left out.
  size_t at = 0;
  for (const PartRowFfi& row : rows) {
    while (at < used.size() && !(used[at].ptype == row.ptype && static_cast<int64_t>(used[at].ipn) == row.ipn)) at++;
    if (at == used.size()) break;
    used[at].mpn = row.mpn;
    used[at].mfg = row.mfg;
  }
  return used;
}

Produced read_produced(DataCache** cache) {
  Produced p;
  auto list = vk::List<ProducedProject>::from(
      [&](ProducedProject**** out) { return cache_get_all_produced(cache, out); });
  p.any = !list.empty();
  for (ProducedProject** pp : list) {
    if (pp == nullptr) continue;
    ProducedEntry e;
    e.serial = produced_project_get_serial_number(pp);
    e.order_id = produced_project_get_order_id(pp);
    e.mpn = text_or(produced_project_get_project_mpn(pp), "-");
    e.version = text_or(produced_project_get_project_version(pp), "-");
    e.completed = produced_project_get_time_completed(pp);
    (e.completed == 0 ? p.pending : p.completed).push_back(std::move(e));
  }
  std::stable_sort(p.completed.begin(), p.completed.end(), [](const auto& a, const auto& b) {
    return static_cast<uint64_t>(a.completed) > static_cast<uint64_t>(b.completed);
  });
  if (p.completed.size() > kCompletedShown) p.completed.resize(kCompletedShown);
  for (ProducedEntry& e : p.completed) e.completed_text = vk::format_local_time(e.completed);
  return p;
}

namespace {

// The parts low in stock, and whether the sensors, which hold the stock, were read all through their
// count: an answer counted before they were is never drawn as stock.
struct LowStock {
  vk::PartRows rows;
  bool stock = false;
};

LowStock read_low_stock_counted(DataCache** cache, int threshold) {
  LowStock low;
  const vk::StockWatch watch(cache);
  if (!vk::ListRead(cache, vk::InvList::Sensors)) return low;  // nothing asked of stock the sensors do not hold yet
  low.rows = read_low_stock(cache, threshold);
  low.stock = watch.held();
  return low;
}

// Everything the dashboard shows, each part read again when the data changes; the parts that depend on
// the time also when the minute changes.
struct Model {
  int threshold = 10;
  vk::FrameMemo<Orders, int64_t> orders{vk::kProduction};
  vk::FrameMemo<Inventory> inventory{vk::kInventory};
  vk::FrameMemo<std::vector<StaleSensor>, int64_t> stale{vk::kInventory};
  // The counts over the whole catalogue or every project are made off the UI thread: at 100,000 parts and
  // 5,000 projects the low-stock and most-used counts take longer than a frame may, the more so while the
  // other runs, and at 1,000,000 parts so does the lifecycle count.
  vk::OffFrameMemo<LifecycleCounts> lifecycle{vk::kCatalogue};
  vk::OffFrameMemo<LowStock, int> low_stock{vk::kCatalogue | vk::kInventory};
  vk::ShownTexts low_stock_texts;  // of the rows of low_stock shown
  uint64_t low_stock_answer = 0;   // the answer of low_stock the texts belong to
  vk::OffFrameMemo<std::vector<BomUsageEntry>> most_used{vk::kProjects};
  vk::FrameMemo<std::vector<BomUsageEntry>, uint64_t> most_used_named{vk::kCatalogue};  // by answer
  vk::FrameMemo<Produced> produced{vk::kProduction};
};
Model g_model;

constexpr ImGuiTableFlags kListFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                       ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
constexpr ImGuiTableColumnFlags kFixedColumn =
    ImGuiTableColumnFlags_NoResize | ImGuiTableColumnFlags_NoReorder | ImGuiTableColumnFlags_NoHide |
    ImGuiTableColumnFlags_NoClip | ImGuiTableColumnFlags_NoSort;

bool BeginCard(const char* id, const char* title, float width, float height) {
  const bool shown = ImGui::BeginChild(id, ImVec2(width, height), true);
  if (shown) ImGui::TextUnformatted(title);
  return shown;
}

void BigFigure(const std::string& figure) {
  ImGui::SetWindowFontScale(2.0f);
  ImGui::TextUnformatted(figure.c_str());
  ImGui::SetWindowFontScale(1.0f);
}

// What stands in for a figure or a table not known yet: the data has not arrived, or it is being counted.
void Pending(bool arrived, float height = 0.0f) {
  if (arrived)
    vk::CountingText(height);
  else
    vk::LoadingText(height);
}

// The open orders' figure, and their count over the last 90 days as a chart beside it.
void OpenOrders(const Orders& orders) {
  BigFigure(std::to_string(orders.open));
  ImGui::SameLine();
  constexpr int flags = ImChartFlags_NoTitle | ImChartFlags_NoLegend | ImChartFlags_NoGridX |
                        ImChartFlags_NoGridY | ImChartFlags_NoAnimRestart | ImChartFlags_NoAxes;
  if (!ImChart::BeginChart("##orders_area", ImGui::GetContentRegionAvail(), flags)) return;
  const char* labels[kTicks];
  for (size_t t = 0; t < kTicks; t++) labels[t] = orders.tick_text[t].c_str();
  ImChart::SetupAxisTicksX(orders.tick_at.data(), labels, kTicks);
  // Counts from 0, so that 4 then 5 does not read as 0 then 5, and with room above the highest, so that a
  // count that never changed is drawn as a line with its area under it.
  const float highest = *std::max_element(orders.open_on_day.begin(), orders.open_on_day.end());
  ImChart::SetupAxisY(nullptr, 0.0, std::max(1.0, 1.1 * highest));
  ImChart::SetupAxisScaleY(ImChartScale_Linear, ImChartAxisFormat_Integer);
  ImChart::PlotArea("##open_orders", orders.day.data(), orders.open_on_day.data(), kDays,
                    ImChartAreaFlags_Straight);
  ImChart::EndChart();
}

// What a card of the inventory shows: its figure, or what stands in for it.
struct CardFigure {
  const size_t* count = nullptr;  // null until the list is read
  std::string failure;            // why the list cannot be read, while it is not
};

// `watch` made before `inv` was read.
CardFigure card_figure(DataCache** cache, bool arrived, vk::InvList list, const vk::ListWatch& watch,
                       const Inventory* inv) {
  if (!arrived) return {};
  if (watch.held() && inv != nullptr)
    return {list == vk::InvList::Containers ? &inv->containers : &inv->sensors, {}};
  return {nullptr, vk::ListFailure(cache, list)};
}

// `orders` null until the data has arrived. A card is as tall as its title and figure, or, where a list
// cannot be read, its title and the reason wrapped within its width: all three as tall as the tallest.
void draw_cards(const Orders* orders, const CardFigure& containers, const CardFigure& sensors) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = (ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3;
  float height = 6 * ImGui::GetFontSize();
  for (const CardFigure* card : {&containers, &sensors}) {
    if (card->failure.empty()) continue;
    const float text = ImGui::CalcTextSize(card->failure.c_str(), nullptr, false,
                                           width - 2 * style.WindowPadding.x).y;
    height = std::max(height, ImGui::GetTextLineHeightWithSpacing() + text + style.ItemSpacing.y +
                                  2 * style.WindowPadding.y);
  }
  if (BeginCard("##kpi_orders", "Open Orders", width, height)) {
    if (orders != nullptr)
      OpenOrders(*orders);
    else
      vk::LoadingText();
  }
  ImGui::EndChild();
  auto figure = [&](const char* id, const char* title, const CardFigure& card) {
    ImGui::SameLine();
    if (BeginCard(id, title, width, height)) {
      if (card.count != nullptr)
        BigFigure(std::to_string(*card.count));
      else if (!card.failure.empty())
        vk::FailureText(card.failure);
      else
        vk::LoadingText();
    }
    ImGui::EndChild();
  };
  figure("##kpi_containers", "Containers", containers);
  figure("##kpi_sensors", "Sensors", sensors);
  ImGui::Spacing();
}

void pie(const char* id, const char* const* labels, const double* values, int count) {
  if (!ImChart::BeginChart(id, ImVec2(ImGui::GetContentRegionAvail().x, 300),
                           ImChartFlags_NoGridX | ImChartFlags_NoGridY | ImChartFlags_NoAxes))
    return;
  ImChart::SetupLegend(4, 2);
  ImChart::PlotPie(labels, values, count, 0.5, 0.5, 0.4, ImChartPieFlags_NoLabels);
  ImChart::EndChart();
}

bool BeginPairTable(const char* id, const char* left, const char* right) {
  if (!ImGui::BeginTable(id, 2)) return false;
  ImGui::TableSetupColumn(left, kFixedColumn);
  ImGui::TableSetupColumn(right, kFixedColumn);
  ImGui::TableHeadersRow();
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  return true;
}

// `orders` null until the data has arrived; `lifecycle` null until then and while it is being counted.
void draw_charts(bool arrived, const Orders* orders, const LifecycleCounts* lifecycle) {
  if (!BeginPairTable("##dashboard_charts", "Order Status", "Part Lifecycle")) return;
  if (orders != nullptr)
    pie("##order_status_pie", vk::ORDER_STATUS_LABELS, orders->by_status.data(), 6);
  else
    vk::LoadingText(300);
  ImGui::TableSetColumnIndex(1);
  if (lifecycle != nullptr)
    pie("##lifecycle_pie", vk::LIFECYCLE_LABELS, lifecycle->data(), 5);
  else
    Pending(arrived, 300);
  ImGui::EndTable();
  ImGui::Spacing();
}

// The height the stale sensors' lines take at most: a share of the view's height, but room for a few lines.
float StaleSensorsHeight(float view_height) {
  const float line = ImGui::GetTextLineHeightWithSpacing();
  return std::max(kStaleLinesAtLeast * line, kStaleShareOfView * view_height) +
         2 * ImGui::GetStyle().WindowPadding.y;
}

// `sensors` made as the frame began: not read while the sensors have not been read since the last full
// download.
void draw_alerts(DataCache** cache, bool arrived, const vk::ListWatch& sensors,
                 const LifecycleCounts* lifecycle, int64_t now, float view_height) {
  if (!ImGui::CollapsingHeader("Alerts & Warnings", ImGuiTreeNodeFlags_DefaultOpen)) return;
  if (!arrived) {
    vk::LoadingText();  // no "No alerts" about data that is not there yet
    ImGui::Spacing();
    return;
  }
  // Null until the sensors have been read, and when a download emptied them as they were read.
  const std::vector<StaleSensor>* stale =
      sensors.read() ? &g_model.stale.get(cache, now / 60, [&] { return read_stale_sensors(cache, now); })
                     : nullptr;
  if (stale != nullptr && !sensors.held()) stale = nullptr;
  if (stale == nullptr) {
    vk::NotReadText(cache, vk::InvList::Sensors);  // the stale sensors, once the sensors are read
  } else if (!stale->empty()) {
    ImGui::Text("Stale Sensors (%zu):", stale->size());
    ImGui::Indent();
    // Every line, in a region that scrolls beyond its height: the alerts and tables below stay within reach.
    if (ui::BeginAutoHeightChild("##stale_sensors", 0.0f, 0, StaleSensorsHeight(view_height))) {
      vk::ClippedRows(stale->size(), [&](size_t i) {
        const StaleSensor& s = (*stale)[i];
        vk::CellText(QM_STATUS_WARNING, s.serial.c_str());
        ImGui::SameLine();
        const std::string seen = s.last_seen == 0 ? "Never" : vk::formatTimeDuration(s.age) + " ago";
        vk::CellTextF("| %s | Last seen: %s", s.ptype.empty() ? "Unassigned" : s.ptype.c_str(), seen.c_str());
      });
    }
    ui::EndAutoHeightChild();
    ImGui::Unindent();
  }
  // No alert is told to be absent before the parts at end of life are counted.
  const int64_t at_end = lifecycle != nullptr ? end_of_life(*lifecycle) : 0;
  if (lifecycle == nullptr) {
    vk::CountingText();
  } else if (at_end > 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, QM_STATUS_WARNING);
    vk::CellTextF("%" PRId64 " part(s) at end-of-life (NRND/Last Time Buy/Obsolete)", at_end);
    ImGui::PopStyleColor();
  }
  if (stale != nullptr && stale->empty() && lifecycle != nullptr && at_end == 0)
    ImGui::TextDisabled("No alerts at this time.");
  ImGui::Spacing();
}

// `arrived` false until the data has arrived; `sensors` false while the sensors, which hold the stock, have
// not been read since the last full download.
void draw_low_stock(DataCache** cache, bool arrived, bool sensors) {
  const int threshold = g_model.threshold;
  const LowStock* answered =
      arrived && sensors ? g_model.low_stock.get(cache, threshold,
                                                 [cache](int asked) { return read_low_stock_counted(cache, asked); })
                         : nullptr;
  if (g_model.low_stock_answer != g_model.low_stock.answers()) {
    g_model.low_stock_answer = g_model.low_stock.answers();
    g_model.low_stock_texts.forget();
  }
  // A count made before the sensors were read is no answer: counted again meanwhile.
  if (answered != nullptr && !answered->stock) answered = nullptr;
  static const vk::PartRows kNone;
  const vk::PartRows& low = answered != nullptr ? answered->rows : kNone;
  constexpr ImGuiTableColumnFlags kText = ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoHide;
  if (answered == nullptr) {
    // Not an empty table: that would read as "no part is low".
    if (arrived && !sensors)
      vk::NotReadText(cache, vk::InvList::Sensors, 300);
    else
      Pending(arrived, 300);
  } else if (vk::BeginListTable("LowStockDash",
                                {{"Part Type", vk::CharsWidth(vk::kTextChars), kText},
                                 {"MPN", vk::CharsWidth(vk::kNameChars), kText},
                                 {"Mfg", vk::CharsWidth(vk::kTextChars), kText},
                                 {"Stock", 60, ImGuiTableColumnFlags_WidthFixed}},
                                kListFlags, ImVec2(0, 300))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    vk::ClippedTableRows(low.size(), [&](size_t i) {
      const PartRowFfi& item = low[i];
      const vk::ShownTexts::Texts& texts = g_model.low_stock_texts.of(cache, low, i);
      ImGui::TableSetColumnIndex(0);
      vk::CellText(item.ptype);
      ImGui::TableSetColumnIndex(1);
      vk::CellText(texts.mpn.c_str());
      ImGui::TableSetColumnIndex(2);
      vk::CellText(texts.mfg.c_str());
      ImGui::TableSetColumnIndex(3);
      vk::CellText(item.stock == 0 ? QM_STATUS_DANGER : QM_STATUS_WARNING,
                   std::to_string(item.stock).c_str());
    });
    ImGui::EndTable();
  }
  ImGui::SetNextItemWidth(100);
  ImGui::InputInt("Threshold##low_stock", &g_model.threshold, 1, 100);
  if (g_model.threshold < 0) g_model.threshold = 0;
}

void draw_most_used(DataCache** cache, bool arrived) {
  const auto* totals =
      arrived ? g_model.most_used.get(cache, [cache] { return read_most_used(cache); }) : nullptr;
  if (totals == nullptr) {
    Pending(arrived, 300);
    return;
  }
  const auto& used = g_model.most_used_named.get(cache, g_model.most_used.answers(),
                                                 [&] { return with_part_texts(cache, *totals); });
  if (!vk::BeginListTable("MostUsedDash",
                          {{"Part Type", vk::CharsWidth(vk::kTextChars)},
                           {"MPN", vk::CharsWidth(vk::kNameChars)},
                           {"Mfg", vk::CharsWidth(vk::kTextChars)},
                           {"Total Qty", 70, ImGuiTableColumnFlags_WidthFixed},
                           {"# Prjs", 50, ImGuiTableColumnFlags_WidthFixed}},
                          kListFlags, ImVec2(0, 300)))
    return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  for (const BomUsageEntry& e : used) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    vk::CellText(e.ptype.c_str());
    ImGui::TableSetColumnIndex(1);
    vk::CellText(e.mpn.c_str());
    ImGui::TableSetColumnIndex(2);
    vk::CellText(e.mfg.c_str());
    ImGui::TableSetColumnIndex(3);
    vk::CellTextF("%" PRIu64, e.total);
    ImGui::TableSetColumnIndex(4);
    vk::CellTextF("%d", e.count);
  }
  ImGui::EndTable();
}

void draw_tables(DataCache** cache, bool arrived, bool sensors) {
  if (!BeginPairTable("##dashboard_tables", "Low Stock Parts", "Most Used Parts")) return;
  draw_low_stock(cache, arrived, sensors);
  ImGui::TableSetColumnIndex(1);
  draw_most_used(cache, arrived);
  ImGui::EndTable();
  ImGui::Spacing();
}

// The produced units' tables: pending ones, and completed ones with their completion time.
bool BeginProducedTable(const char* id, bool completed, float height) {
  constexpr ImGuiTableColumnFlags kFixed = ImGuiTableColumnFlags_WidthFixed;
  const vk::ListColumn columns[] = {{"Serial #", 60, kFixed},
                                    {"Project MPN", vk::CharsWidth(vk::kNameChars)},
                                    {"Version", 80, kFixed},
                                    {"Order ID", 60, kFixed},
                                    {"Completed", vk::CharsWidth(16)}};  // "%Y-%m-%d %H:%M"
  if (!vk::BeginListTable(id, std::span(columns, completed ? 5 : 4), kListFlags, ImVec2(0, height)))
    return false;
  ImGui::TableSetupScrollFreeze(0, 1);
  return true;
}

void produced_cells(const ProducedEntry& e) {
  ImGui::TableSetColumnIndex(0);
  vk::CellTextF("%d", e.serial);
  ImGui::TableSetColumnIndex(1);
  vk::CellText(e.mpn.c_str());
  ImGui::TableSetColumnIndex(2);
  vk::CellText(e.version.c_str());
  ImGui::TableSetColumnIndex(3);
  vk::CellTextF("%d", e.order_id);
}

void draw_produced(DataCache** cache, bool arrived) {
  if (!arrived) {
    ui::SeparatorText("Pending Production");
    vk::LoadingText();
    ui::SeparatorText("Latest Completed");
    vk::LoadingText();
    return;
  }
  const Produced& p = g_model.produced.get(cache, [&] { return read_produced(cache); });
  if (!p.any) {
    ui::SeparatorText("Pending Production");
    ImGui::TextDisabled("No produced projects recorded.");
    ui::SeparatorText("Latest Completed");
    ImGui::TextDisabled("No produced projects recorded.");
    return;
  }
  ui::SeparatorText("Pending Production");
  if (p.pending.empty()) {
    ImGui::TextDisabled("No pending items.");
  } else if (BeginProducedTable("PendingProduced", false, 200)) {
    ImGui::TableHeadersRow();
    vk::ClippedTableRows(p.pending.size(), [&](size_t i) { produced_cells(p.pending[i]); });
    ImGui::EndTable();
  }
  ImGui::Spacing();
  ui::SeparatorText("Latest Completed");
  if (p.completed.empty()) {
    ImGui::TextDisabled("No completed items.");
  } else if (BeginProducedTable("CompletedProduced", true, 250)) {
    ImGui::TableHeadersRow();
    for (const ProducedEntry& e : p.completed) {
      ImGui::TableNextRow();
      produced_cells(e);
      ImGui::TableSetColumnIndex(4);
      vk::CellText(e.completed_text.c_str());
    }
    ImGui::EndTable();
  }
}

}  // namespace

void forget_state() {
  background().drain();  // a job that may be running answers no one
  g_model = Model{};
}

}  // namespace dashboard

void show_dashboard_view(DataCache** cache, QMSettings* /*settings*/, ImVec2 size) {
  using namespace dashboard;
  if (cache == nullptr) return;
  // Padded, so that nothing of its tables reaches past the window's edge.
  if (ImGui::BeginChild("##dashboard_scroll", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    const int64_t now = vk::clock().unix_seconds();
    ui::SeparatorText("Dashboard");
    // Until the data has arrived an empty cache is no answer: nothing is read, every figure says so.
    const bool arrived = vk::DataArrived(cache);
    // Nor are the empty containers or sensors after a full download, each until it has been read, nor what
    // was read of them as a download emptied them (watched).
    const vk::ListWatch containers_watch(cache, vk::InvList::Containers);
    const vk::ListWatch sensors_watch(cache, vk::InvList::Sensors);
    const bool containers = arrived && containers_watch.read();
    const bool sensors = arrived && sensors_watch.read();
    const Orders* orders =
        arrived ? &g_model.orders.get(cache, now / 60, [&] { return read_orders(cache, now); }) : nullptr;
    const Inventory* inv = containers || sensors
                               ? &g_model.inventory.get(cache, [&] { return read_inventory(cache); })
                               : nullptr;
    const LifecycleCounts* lifecycle =
        arrived ? g_model.lifecycle.get(cache, [cache] { return read_lifecycle_counts(cache); }) : nullptr;
    draw_cards(orders, card_figure(cache, arrived, vk::InvList::Containers, containers_watch, inv),
               card_figure(cache, arrived, vk::InvList::Sensors, sensors_watch, inv));
    draw_charts(arrived, orders, lifecycle);
    draw_alerts(cache, arrived, sensors_watch, lifecycle, now, size.y);
    draw_tables(cache, arrived, sensors);
    draw_produced(cache, arrived);
  }
  ImGui::EndChild();
}
