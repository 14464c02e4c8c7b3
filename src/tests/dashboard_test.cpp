// The dashboard against the fake core: the open-orders series and its dates, the cards, the alerts, the
// low-stock and most-used tables, the produced projects, and that all of it is read when the data changes.
#include "ui/ui_dashboard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "fake_core.hpp"
#include "imchart.h"
#include "screen_text.hpp"
#include "test_support.hpp"
#include "ui/ui_element.hpp"
#include "ui/views.hpp"
#include "view_records.hpp"

namespace {

constexpr int64_t kNow = 1'711'886'400;  // 2024-03-31 12:00 UTC
constexpr int64_t kDay = 86400;

qm::production::ProductionOrder Order(int32_t id, qm::production::ProductionStatus status, int64_t created,
                                      int64_t completed = 0) {
  qm::production::ProductionOrder o;
  o.id = id;
  o.status = status;
  o.time_created = rec::at(created);
  if (completed != 0) o.time_completed = rec::at(completed);
  return o;
}

qm::sensors::Sensor RegisteredSensor(std::string sn, std::string ptype, int64_t last_updated) {
  qm::sensors::Sensor s;
  s.sn = std::move(sn);
  s.part_type = std::move(ptype);
  s.part_ipn = 1;
  if (last_updated != 0) s.last_updated = rec::at(last_updated);
  return s;
}

class Dashboard : public ::testing::Test {
 protected:
  void SetUp() override {
    tzset();
    fake::core().reset();
    rec::new_data();
    dashboard::forget_state();
  }
  void TearDown() override { fake::core().reset(); }

  void Orders(std::vector<qm::production::ProductionOrder> orders) {
    fake::core().cache_get_all_orders = [orders](DataCache**, ProductionOrder**** out) {
      return fake::hand_out<ProductionOrder>(orders, out);
    };
  }
  // Projects whose latest versions need the given (part type, ipn, quantity) lines, one list per project.
  void Usage(std::vector<std::vector<qm::boms::Item>> per_project) {
    fake::core().cache_get_all_toplevel_prj = [n = per_project.size()](DataCache**, Prj**** out) {
      std::vector<qm::prjs::Prj> prjs;
      for (size_t i = 0; i < n; i++)
        prjs.push_back(
            rec::project("P" + std::to_string(i), static_cast<int64_t>(i + 1), {rec::version("A")}));
      return fake::hand_out<Prj>(prjs, out);
    };
    fake::core().get_all_parts_for_prjver = [per_project](DataCache**, Prj** prj, const char*,
                                                          BomItem**** out) {
      const auto ipn = qm::ffi_string::record_of(prj)->ipn;
      return fake::hand_out<BomItem>(per_project[static_cast<size_t>(ipn - 1)], out);
    };
  }

  ScopedEnv tz_{"TZ", "UTC"};
  vk::ScopedClock clock_{vk::Clock{[] { return kNow; }, [] { return 100.0; }}};
};

// An order completed 3 days after it was created 10 days ago counts on days 79 to 85; a cancelled one
// without a completion time counts every day since its creation; only drafts to in-progress count as open.
TEST_F(Dashboard, OpenOrdersSeriesStatesAndDates) {
  using S = qm::production::ProductionStatus;
  Orders({Order(1, S::Completed, kNow - 10 * kDay, kNow - 3 * kDay), Order(2, S::Cancelled, kNow - 20 * kDay),
          Order(3, S::Pending, kNow - kDay), Order(4, S::Draft, kNow)});
  const dashboard::Orders o = dashboard::read_orders(fake::cache(), kNow);
  EXPECT_EQ(o.open, 2);
  const std::pair<int, float> days[] = {{68, 0}, {69, 1}, {78, 1}, {79, 2}, {85, 2},
                                        {86, 1}, {87, 1}, {88, 2}, {89, 3}};
  for (const auto& [day, open] : days) EXPECT_EQ(o.open_on_day[static_cast<size_t>(day)], open) << day;
  EXPECT_EQ(o.day[89], 89.0f);
  EXPECT_EQ(o.by_status, (std::array<double, 6>{1, 1, 0, 0, 1, 1}));
  EXPECT_EQ(o.tick_at, (std::array<double, 6>{0, 17, 35, 53, 71, 89}));
  EXPECT_EQ(o.tick_text,
            (std::array<std::string, 6>{"Jan 02", "Jan 19", "Feb 06", "Feb 24", "Mar 13", "Mar 31"}));

  Orders({});
  const dashboard::Orders none = dashboard::read_orders(fake::cache(), kNow);
  EXPECT_EQ(none.open, 0);
  EXPECT_EQ(none.open_on_day, (std::array<float, 90>{}));
}

// The open-orders chart counts from 0: 4 then 5 is drawn as 4 then 5, and a count that never changed as a
// line above the plot's bottom edge (no orders: along it).
TEST_F(Dashboard, OpenOrdersChartStartsAtZeroAndDrawsAFlatSeries) {
  using S = qm::production::ProductionStatus;
  struct Case {
    const char* name;
    std::vector<qm::production::ProductionOrder> orders;
    float highest;
  };
  std::vector<qm::production::ProductionOrder> five, four_then_five;
  for (int32_t id = 1; id <= 5; id++) {
    five.push_back(Order(id, S::Pending, kNow - 200 * kDay));
    four_then_five.push_back(Order(id, S::Pending, kNow - (id == 5 ? 30 : 200) * kDay));
  }
  const Case cases[] = {{"flat", five, 5}, {"four then five", four_then_five, 5}, {"none", {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orders(c.orders);
    rec::new_data();
    ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
    view.Frames(3);
    const ImChartChart* area = nullptr;  // the dashboard's one chart that is no pie
    ImChartContext& charts = *ImChart::GetCurrentContext();
    for (int i = 0; i < charts.Charts.GetBufSize(); i++)
      if (!charts.Charts.GetByIndex(i)->IsPie) area = charts.Charts.GetByIndex(i);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->YAxis.Min, 0.0);
    EXPECT_GT(area->YAxis.Max, c.highest);
    const float y = ImChart::AxisValueToPixel(area->YAxis, c.highest);
    EXPECT_GE(y, area->PlotRect.Min.y);
    if (c.highest > 0)
      EXPECT_LT(y, area->PlotRect.Max.y - 10);
    else
      EXPECT_EQ(y, area->PlotRect.Max.y);
  }
}

// Listed: parts that are no project's product, whose stock is known, below the threshold, lowest first.
TEST_F(Dashboard, LowStockRules) {
  struct Stock {
    int64_t quantity;
    bool known;
  };
  const std::vector<std::pair<qm::parts::Part, Stock>> parts = {
      {rec::part("resistor", 1, "R1"), {3, true}},       {rec::part("resistor", 2, "R2"), {0, true}},
      {rec::part("resistor", 3, "R3"), {0, false}},      {rec::part("resistor", 4, "R4"), {12, true}},
      {rec::part("resistor", 5, "R5", 0, 7), {3, true}},  // a project's product
      {rec::part("resistor", 6, "R6"), {5, false}},       // not reported, yet counted
  };
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"resistor"}, out);
  };
  fake::core().cache_ptype_get_all_parts = [&](DataCache**, const char*, Part**** out) {
    std::vector<qm::parts::Part> all;
    for (const auto& p : parts) all.push_back(p.first);
    return fake::hand_out<Part>(all, out);
  };
  fake::core().cache_get_part_all_sensor_quantity = [&](DataCache**, const char*, int64_t ipn, int64_t* out) {
    *out = parts[static_cast<size_t>(ipn - 1)].second.quantity;
    return parts[static_cast<size_t>(ipn - 1)].second.known;
  };
  const auto low = dashboard::read_low_stock(fake::cache(), 10);
  std::vector<std::string> listed;
  for (const auto& item : low) listed.push_back(item.mpn + ":" + std::to_string(item.stock));
  EXPECT_EQ(listed, (std::vector<std::string>{"R2:0", "R1:3", "R6:5"}));
  EXPECT_TRUE(dashboard::read_low_stock(fake::cache(), 0).empty());

  // In the view: the empty stock in the danger colour, and a negative threshold typed becomes 0.
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  view.Frames(2);
  ASSERT_TRUE(view.screen().Has("R2"));
  const ScreenRun* zero = nullptr;
  for (const ScreenRun& r : view.screen().runs())
    if (r.text == "0" && std::fabs(r.rect.Min.y - view.screen().Find("R2")->rect.Min.y) < 2) zero = &r;
  ASSERT_NE(zero, nullptr) << view.screen().Dump();
  EXPECT_NEAR(zero->Colour().x, QM_STATUS_DANGER.x, 0.01);
  const ScreenRun* label = view.screen().Find("Threshold");
  ASSERT_NE(label, nullptr);
  view.ClickAt(ImVec2(label->rect.Min.x - 90, label->rect.GetCenter().y));  // the text field
  view.Press(ViewDriver::kBackspace, 2);
  view.Type("-5");
  view.Press(ViewDriver::kEnter);
  view.MoveAway();
  view.Frame();
  EXPECT_FALSE(view.screen().Has("R2"));
  EXPECT_EQ(view.screen().Row(view.screen().Find("Threshold")->rect.Min.y).front(), "0");
}

TEST_F(Dashboard, MostUsedPartsAcrossTopLevelProjects) {
  // 25 distinct parts: the 20 with the largest totals, largest first.
  std::vector<qm::boms::Item> many;
  for (int i = 1; i <= 25; i++) many.push_back(rec::line("resistor", i, i));
  Usage({many});
  fake::core().cache_get_part = [](DataCache**, const char* type, int64_t ipn) -> Part** {
    return ipn == 25 ? fake::cell<Part>(rec::part(type, ipn, "R25")) : nullptr;
  };
  auto used = dashboard::read_most_used(fake::cache());
  ASSERT_EQ(used.size(), 20u);
  EXPECT_EQ(used.front().total, 25u);
  EXPECT_EQ(used.front().mpn, "R25");
  EXPECT_EQ(used.front().mfg, "ACME");
  EXPECT_EQ(used.back().total, 6u);
  EXPECT_EQ(used.back().mpn, "-");  // a part the core cannot give

  // Needed 4, 2 and 1 times by three projects: 7 in all, by 3 projects.
  Usage({{rec::line("resistor", 1, 4)},
         {rec::line("resistor", 1, 2), rec::line("capacitor", 1, 9)},
         {rec::line("resistor", 1, 1)}});
  used = dashboard::read_most_used(fake::cache());
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].ptype, "capacitor");
  EXPECT_EQ(used[1].ptype, "resistor");
  EXPECT_EQ(used[1].total, 7u);
  EXPECT_EQ(used[1].count, 3);
}

TEST_F(Dashboard, ProducedProjectsPendingInOrderAndTheTenLatestCompleted) {
  fake::core().cache_get_all_produced = [](DataCache**, ProducedProject**** out) {
    std::vector<qm::production::ProducedProject> all;
    for (int i = 0; i < 14; i++) {
      qm::production::ProducedProject p;
      p.id = i;
      p.serial_number = 100 + i;
      if (i >= 2) p.time_completed = rec::at(kNow - (i % 5) * kDay - i);  // in no particular order
      all.push_back(p);
    }
    return fake::hand_out<ProducedProject>(all, out);
  };
  const dashboard::Produced p = dashboard::read_produced(fake::cache());
  ASSERT_EQ(p.pending.size(), 2u);
  EXPECT_EQ(p.pending[0].serial, 100);
  EXPECT_EQ(p.pending[1].mpn, "");  // present, and empty
  ASSERT_EQ(p.completed.size(), 10u);
  for (size_t i = 1; i < p.completed.size(); i++)
    EXPECT_GT(p.completed[i - 1].completed, p.completed[i].completed);
  EXPECT_EQ(p.completed.front().serial, 105);  // completed 0 days and 5 s ago
}

TEST_F(Dashboard, AlertsNameStaleSensorsAndPartsAtEndOfLife) {
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"capacitor", "resistor"}, out);
  };
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  view.Frames(2);
  EXPECT_TRUE(view.screen().Has("No alerts at this time.")) << view.screen().Dump();

  fake::core().get_ptype_parts_lifecycle = [](DataCache**, const char*, Part****,
                                              int32_t lifecycle) -> size_t {
    return lifecycle >= 2 ? 1 : 5;  // per type: one each of NRND, last time buy and obsolete
  };
  fake::core().cache_get_all_sensors = [](DataCache**, Sensor**** out) {
    qm::sensors::Sensor unregistered;
    unregistered.sn = "S-0";
    return fake::hand_out<Sensor>(
        {RegisteredSensor("S-1", "resistor", kNow - 2 * kDay - 3600), RegisteredSensor("S-2", "", 0),
         RegisteredSensor("S-3", "resistor", kNow - 60), unregistered},
        out);
  };
  rec::new_data();
  view.Frames(2);
  const ScreenText& s = view.screen();
  EXPECT_TRUE(s.Has("Stale Sensors (2):")) << s.Dump();
  EXPECT_TRUE(s.Has("| resistor | Last seen: 2 days, 1 hr ago"));
  EXPECT_TRUE(s.Has("| Unassigned | Last seen: Never"));
  EXPECT_FALSE(s.Has("S-3"));
  EXPECT_TRUE(s.Has("6 part(s) at end-of-life (NRND/Last Time Buy/Obsolete)"));
  EXPECT_FALSE(s.Has("No alerts at this time."));
}

// The cards show their counts; nothing is read again until the data changes.
TEST_F(Dashboard, FiguresAreReadWhenTheDataChangesNotEveryFrame) {
  using S = qm::production::ProductionStatus;
  Orders({Order(1, S::Pending, kNow - kDay), Order(2, S::InProgress, kNow - kDay),
          Order(3, S::Completed, kNow - kDay)});
  fake::core().cache_get_num_container = [](DataCache**) { return size_t{4}; };
  fake::core().cache_get_num_sensor = [](DataCache**) { return size_t{7}; };
  Usage({{rec::line("resistor", 1, 2)}});
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  view.Frames(4);
  std::vector<std::string> figures;
  for (const ScreenRun& r : view.screen().runs())
    if (std::fabs(r.scale - 2.0f) < 0.01f) figures.push_back(r.text);
  EXPECT_EQ(figures, (std::vector<std::string>{"2", "4", "7"})) << view.screen().Dump();
  EXPECT_TRUE(view.screen().Has("Open Orders"));
  for (const char* fn : {"cache_get_all_orders", "cache_get_num_container", "get_all_parts_for_prjver",
                         "cache_get_all_produced", "cache_get_all_sensors"})
    EXPECT_EQ(fake::core().calls(fn), 1u) << fn;

  rec::new_data();
  view.Frame();
  for (const char* fn : {"cache_get_all_orders", "cache_get_num_container", "get_all_parts_for_prjver"})
    EXPECT_EQ(fake::core().calls(fn), 2u) << fn;
}

}  // namespace
