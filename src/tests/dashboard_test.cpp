// The dashboard against the fake core: the open-orders series and its dates, the cards, the alerts, the
// low-stock and most-used tables, the produced projects, and that all of it is read when the data changes.
#include "ui/ui_dashboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "fake_core.hpp"
#include "imchart.h"
#include "screen_text.hpp"
#include "test_support.hpp"
#include "ui/ui_element.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_records.hpp"
#include "view_test_support.hpp"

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
    view_test::DataArrived();
    rec::new_data();
    dashboard::forget_state();
  }
  void TearDown() override { fake::core().reset(); }

  void Orders(std::vector<qm::production::ProductionOrder> orders) {
    fake::core().cache_get_all_orders = [orders](DataCache**, ProductionOrder**** out) {
      return fake::hand_out<ProductionOrder>(orders, out);
    };
  }
  // The core's answer to the most-used query.
  void Usage(std::vector<qm::ffi_string::PartUsageText> uses) {
    fake::core().cache_get_most_used_parts = [uses](DataCache**, size_t, PartUsageFfi** out) {
      return fake::hand_out_rows(uses, out);
    };
  }
  // The versions of the data, handed to the view.
  void Versions() {
    fake::core().cache_get_data_versions = [this](DataCache**, DataVersionsFfi* out) {
      *out = versions_;
      return true;
    };
  }

  // Frames, each followed by the end of the background jobs it may have started (the low-stock rows, the
  // most-used totals): what the program shows once they answered.
  static void Answered(ViewDriver& view, int frames) {
    for (int i = 0; i < frames; i++) {
      view.Frame();
      background().drain();
    }
  }

  // Types `text` over the two digits of the low-stock threshold; false when no threshold is shown.
  static bool TypeThreshold(ViewDriver& view, const char* text) {
    const ScreenRun* label = view.screen().Find("Threshold");
    if (label == nullptr) return false;
    view.ClickAt(ImVec2(label->rect.Min.x - 90, label->rect.GetCenter().y));  // the text field
    view.Press(ViewDriver::kBackspace, 2);
    view.Type(text);
    view.Press(ViewDriver::kEnter);
    view.MoveAway();
    return true;
  }

  DataVersionsFfi versions_{1, 1, 1, 1, 1};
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

// The core's low-stock rows in its order, their texts read for the rows shown, the empty stock in the
// danger colour; the threshold typed is what the core is asked with, a negative one 0.
TEST_F(Dashboard, LowStockListsTheCoreRowsBelowTheThreshold) {
  fake::core().cache_get_low_stock_rows = [](DataCache**, int64_t threshold, PartRowFfi** out) {
    std::vector<qm::ffi_string::PartRowText> rows = {{"resistor", {}, {}, 2, 0, 1}, {"resistor", {}, {}, 1, 3, 1}};
    std::erase_if(rows, [&](const auto& r) { return *r.stock >= threshold; });
    return fake::hand_out_rows(rows, out);
  };
  fake::core().cache_get_part_rows_of = [](DataCache**, const PartIdFfi* ids, size_t count, PartRowFfi** out) {
    std::vector<qm::ffi_string::PartRowText> rows;
    for (size_t i = 0; i < count; i++)
      rows.push_back({ids[i].ptype, ids[i].ipn == 2 ? "R2" : "R1", "ACME", ids[i].ipn, 0, 1});
    return fake::hand_out_rows(rows, out);
  };
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  Answered(view, 2);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_low_stock_rows>()), 10);
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows_of>(), 1u);  // the rows shown, once
  ASSERT_TRUE(view.screen().Has("R2"));
  EXPECT_LT(view.screen().Find("R2")->rect.Min.y, view.screen().Find("R1")->rect.Min.y);
  const ScreenRun* zero = nullptr;
  for (const ScreenRun& r : view.screen().runs())
    if (r.text == "0" && std::fabs(r.rect.Min.y - view.screen().Find("R2")->rect.Min.y) < 2) zero = &r;
  ASSERT_NE(zero, nullptr) << view.screen().Dump();
  EXPECT_NEAR(zero->Colour().x, QM_STATUS_DANGER.x, 0.01);
  ASSERT_TRUE(TypeThreshold(view, "-5"));
  Answered(view, 3);  // the count of the threshold typed last may start once the one before answered
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_low_stock_rows>()), 0);
  EXPECT_FALSE(view.screen().Has("R2"));
  EXPECT_EQ(view.screen().Row(view.screen().Find("Threshold")->rect.Min.y).front(), "0");
}

TEST_F(Dashboard, MostUsedPartsAsTheCoreCountsThemNamedFromTheCatalogue) {
  Usage({{"capacitor", "stale", "stale", 1, 9, 1}, {"resistor", std::nullopt, std::nullopt, 1, 7, 3}});
  auto used = dashboard::read_most_used(fake::cache());
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_most_used_parts>()), dashboard::kMostUsedShown);
  ASSERT_EQ(used.size(), 2u);
  EXPECT_EQ(used[0].ptype, "capacitor");
  EXPECT_EQ(used[1].total, 7u);
  EXPECT_EQ(used[1].count, 3);

  fake::core().cache_get_part_rows_of = [](DataCache**, const PartIdFfi*, size_t, PartRowFfi** out) {
    return fake::hand_out_rows({{"capacitor", "C9", "ACME", 1, 0, 1}}, out);  // the resistor is not cached
  };
  used = dashboard::with_part_texts(fake::cache(), std::move(used));
  const auto asked = std::get<1>(*fake::core().last<&cache_get_part_rows_of>());
  EXPECT_EQ(asked, (std::vector<fake::PartId>{{"capacitor", 1}, {"resistor", 1}}));
  EXPECT_EQ(used[0].mpn, "C9");
  EXPECT_EQ(used[0].mfg, "ACME");
  EXPECT_EQ(used[1].mpn, "-");
  EXPECT_EQ(used[1].mfg, "-");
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
  Answered(view, 2);
  EXPECT_TRUE(view.screen().Has("No alerts at this time.")) << view.screen().Dump();

  fake::core().cache_get_lifecycle_counts = [](DataCache**, uint64_t* counts, size_t count) {
    for (size_t k = 0; k < count; k++) counts[k] = k >= 2 ? 2 : 10;  // two each of NRND, LTB, obsolete
    return true;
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
  Answered(view, 2);
  const ScreenText& s = view.screen();
  EXPECT_TRUE(s.Has("Stale Sensors (2):")) << s.Dump();
  EXPECT_TRUE(s.Has("| resistor | Last seen: 2 days, 1 hr ago"));
  EXPECT_TRUE(s.Has("| Unassigned | Last seen: Never"));
  EXPECT_FALSE(s.Has("S-3"));
  EXPECT_TRUE(s.Has("6 part(s) at end-of-life (NRND/Last Time Buy/Obsolete)"));
  EXPECT_FALSE(s.Has("No alerts at this time."));
}

// The cards show their counts; nothing is read again until what it shows changed: a change of the
// inventory reads the inventory's figures again, and only those.
TEST_F(Dashboard, FiguresAreReadWhenTheirDataChangesNotEveryFrame) {
  using S = qm::production::ProductionStatus;
  Orders({Order(1, S::Pending, kNow - kDay), Order(2, S::InProgress, kNow - kDay),
          Order(3, S::Completed, kNow - kDay)});
  fake::core().cache_get_num_container = [](DataCache**) { return size_t{4}; };
  fake::core().cache_get_num_sensor = [](DataCache**) { return size_t{7}; };
  Usage({{"resistor", "R1", "ACME", 1, 2, 1}});
  Versions();
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  Answered(view, 4);
  std::vector<std::string> figures;
  for (const ScreenRun& r : view.screen().runs())
    if (std::fabs(r.scale - 2.0f) < 0.01f) figures.push_back(r.text);
  EXPECT_EQ(figures, (std::vector<std::string>{"2", "4", "7"})) << view.screen().Dump();
  EXPECT_TRUE(view.screen().Has("Open Orders"));
  // The figures each read: orders, containers, lifecycle counts, low stock, most used, their texts,
  // produced projects, sensors.
  const char* const readers[] = {"cache_get_all_orders",      "cache_get_num_container",
                                 "cache_get_lifecycle_counts", "cache_get_low_stock_rows",
                                 "cache_get_most_used_parts",  "cache_get_part_rows_of",
                                 "cache_get_all_produced",     "cache_get_all_sensors"};
  auto reads = [&] {
    std::vector<size_t> n;
    for (const char* fn : readers) n.push_back(fake::core().calls(fn));
    return n;
  };
  EXPECT_EQ(reads(), (std::vector<size_t>{1, 1, 1, 1, 1, 1, 1, 1}));

  versions_.inventory++;  // an inventory refresh that changed a sensor: the lifecycle counts stay
  Answered(view, 2);
  EXPECT_EQ(reads(), (std::vector<size_t>{1, 2, 1, 2, 1, 1, 1, 2}));
  versions_.catalogue++;  // a sync of part edits: the most-used totals stay, their texts are read again
  Answered(view, 2);
  EXPECT_EQ(reads(), (std::vector<size_t>{1, 2, 2, 3, 1, 2, 1, 2}));
  versions_.projects++;
  Answered(view, 2);
  EXPECT_EQ(reads(), (std::vector<size_t>{1, 2, 2, 3, 2, 3, 1, 2}));

  rec::new_data();  // an edit: everything is read again
  Answered(view, 1);
  EXPECT_EQ(reads(), (std::vector<size_t>{2, 3, 3, 4, 3, 4, 2, 3}));
}

// The counts over the whole catalogue (the low-stock rows) or every project (the most-used totals) are made
// off the UI thread: the frames go on with the rows answered before until the new ones are.
TEST_F(Dashboard, CountsOverAllTheDataAreMadeOffTheUiThread) {
  using Count = std::function<const char*()>;  // the part type of the one row the count answers
  struct Case {
    const char* name;
    void (*install)(Count count);
    uint64_t DataVersionsFfi::*changed;
  };
  const Case cases[] = {
      {"low stock",
       [](Count count) {
         fake::core().cache_get_low_stock_rows = [count](DataCache**, int64_t, PartRowFfi** out) {
           return fake::hand_out_rows({{count(), {}, {}, 1, 3, 1}}, out);
         };
       },
       &DataVersionsFfi::inventory},
      {"most used",
       [](Count count) {
         fake::core().cache_get_most_used_parts = [count](DataCache**, size_t, PartUsageFfi** out) {
           return fake::hand_out_rows({{count(), std::nullopt, std::nullopt, 1, 5, 1}}, out);
         };
       },
       &DataVersionsFfi::projects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::core().reset();
    view_test::DataArrived();
    dashboard::forget_state();
    std::atomic<int> counts{0};
    JobGate gate;
    c.install([&]() -> const char* {
      const bool first = counts++ == 0;
      if (!first) gate.pass();  // the second count takes until the gate opens
      return first ? "inductor" : "ferrite";
    });
    Versions();
    ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
    Answered(view, 3);  // the table takes its column widths in the frame after its first
    EXPECT_TRUE(view.screen().Has("inductor")) << view.screen().Dump();

    versions_.*c.changed += 1;
    view.Frames(3);  // the new count waits at the gate meanwhile
    EXPECT_TRUE(view.screen().Has("inductor"));
    EXPECT_FALSE(view.screen().Has("ferrite"));

    gate.open();
    view.Frame();
    EXPECT_TRUE(view.screen().Has("ferrite")) << view.screen().Dump();
    EXPECT_FALSE(view.screen().Has("inductor"));
    EXPECT_EQ(counts.load(), 2);
    EXPECT_FALSE(gate.passed_on_ui());
  }
}

// Until their counts answer, the low-stock and most-used tables and the lifecycle pie say they are
// counting: no empty table (which would read as "no part is low"), and no "No alerts" before the parts at
// end of life are counted. Then the rows; a new threshold is counted again, its table not filled with
// the rows of the one before.
TEST_F(Dashboard, WhatIsCountedOffTheFrameSaysSoUntilItsAnswerArrives) {
  auto gate = std::make_unique<JobGate>();
  fake::core().cache_get_low_stock_rows = [&gate](DataCache**, int64_t threshold, PartRowFfi** out) {
    gate->pass();
    return fake::hand_out_rows({{threshold == 10 ? "inductor" : "choke", {}, {}, 1, 3, 1}}, out);
  };
  fake::core().cache_get_most_used_parts = [&gate](DataCache**, size_t, PartUsageFfi** out) {
    gate->pass();
    return fake::hand_out_rows({{"ferrite", std::nullopt, std::nullopt, 1, 5, 1}}, out);
  };
  fake::core().cache_get_lifecycle_counts = [&gate](DataCache**, uint64_t* counts, size_t count) {
    gate->pass();
    std::fill(counts, counts + count, 0);
    return true;
  };
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  view.Frames(3);
  const ScreenText& s = view.screen();
  EXPECT_EQ(s.Count("Counting..."), 4) << s.Dump();  // the pie, the end-of-life alert, the two tables
  for (const char* header : {"Stock", "Total Qty", "No alerts at this time."}) EXPECT_FALSE(s.Has(header)) << header;
  ASSERT_TRUE(s.Has("Threshold"));
  const float threshold_y = s.Find("Threshold")->rect.Min.y;

  gate->open();
  Answered(view, 2);
  EXPECT_FALSE(view.screen().Has("Counting...")) << view.screen().Dump();
  EXPECT_NEAR(view.screen().Find("Threshold")->rect.Min.y, threshold_y, 1.0f);  // nothing below moved
  for (const char* shown : {"inductor", "ferrite", "Stock", "Total Qty", "No alerts at this time."})
    EXPECT_TRUE(view.screen().Has(shown)) << shown;

  gate = std::make_unique<JobGate>();
  ASSERT_TRUE(TypeThreshold(view, "5"));
  view.Frames(2);
  EXPECT_EQ(view.screen().Count("Counting..."), 1) << view.screen().Dump();
  EXPECT_FALSE(view.screen().Has("inductor"));
  gate->open();
  Answered(view, 3);
  EXPECT_TRUE(view.screen().Has("choke")) << view.screen().Dump();
  gate.reset();
}

// Behind the Syncing window (the first download, or the snapshot being read) the empty cache is no answer:
// every figure, chart, alert and table says it is loading, and nothing is read. Once the data has arrived
// it is shown, and it stays in view while a hard refresh downloads everything again.
TEST_F(Dashboard, UntilTheDataArrivesEverythingSaysItIsLoading) {
  bool filled = false;
  fake::core().cache_get_status = [&filled](DataCache**) { return filled; };
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  const char* const answers[] = {"No alerts at this time.", "No produced projects recorded.", "Stock",
                                 "Total Qty", "Counting..."};
  Answered(view, 3);
  // The three cards, the two pies, the alerts, the two tables and the produced projects' two lists.
  EXPECT_EQ(view.screen().Count("Loading..."), 10) << view.screen().Dump();
  for (const ScreenRun& r : view.screen().runs()) EXPECT_NE(r.scale, 2.0f) << r.text;  // no figure
  for (const char* answer : answers) EXPECT_FALSE(view.screen().Has(answer)) << answer;
  for (const char* reader : {"cache_get_all_orders", "cache_get_num_container", "cache_get_lifecycle_counts",
                             "cache_get_low_stock_rows", "cache_get_most_used_parts", "cache_get_all_sensors",
                             "cache_get_all_produced"})
    EXPECT_EQ(fake::core().calls(reader), 0u) << reader;

  filled = true;
  Answered(view, 3);
  EXPECT_FALSE(view.screen().Has("Loading...")) << view.screen().Dump();
  for (const char* answer : {"No alerts at this time.", "No produced projects recorded.", "Stock"})
    EXPECT_TRUE(view.screen().Has(answer)) << answer;

  filled = false;  // a hard refresh: the data stays until the new download replaces it
  Answered(view, 3);
  EXPECT_FALSE(view.screen().Has("Loading..."));
  EXPECT_TRUE(view.screen().Has("No alerts at this time."));
}

// A full download brings no containers or sensors: until they have been read the two cards, the stale
// sensors and the low-stock table (its stock is the sensors') say they are loading, never 0, "no alerts" or
// every part low, and nothing of them is read; what the download brought is shown meanwhile.
TEST_F(Dashboard, UntilTheInventoryIsReadItsFiguresSayTheyAreLoading) {
  Usage({{"resistor", "R1", "ACME", 1, 7, 2}});
  fake::core().cache_get_num_container = [](DataCache**) -> size_t { return 40; };
  fake::core().cache_get_num_sensor = [](DataCache**) -> size_t { return 600; };
  view_test::InventoryRead(false);
  ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); });
  Answered(view, 3);
  EXPECT_EQ(view.screen().Count("Loading..."), 4) << view.screen().Dump();
  const auto figures = [&] {
    std::vector<std::string> shown;
    for (const ScreenRun& r : view.screen().runs())
      if (r.scale == 2.0f) shown.push_back(r.text);
    return shown;
  };
  EXPECT_EQ(figures(), std::vector<std::string>{"0"});  // the open orders alone
  for (const char* answer : {"No alerts at this time.", "Stock"})
    EXPECT_FALSE(view.screen().Has(answer)) << answer;
  EXPECT_TRUE(view.screen().Has("Total Qty"));
  for (const char* reader : {"cache_get_num_container", "cache_get_num_sensor", "cache_get_all_sensors",
                             "cache_get_low_stock_rows"})
    EXPECT_EQ(fake::core().calls(reader), 0u) << reader;

  view_test::InventoryRead(true);
  Answered(view, 3);
  EXPECT_FALSE(view.screen().Has("Loading...")) << view.screen().Dump();
  EXPECT_EQ(figures(), (std::vector<std::string>{"0", "40", "600"}));
  for (const char* shown : {"No alerts at this time.", "Stock"})
    EXPECT_TRUE(view.screen().Has(shown)) << shown;
}

// Each figure waits for its own list alone. Refused the containers (as a server may refuse one user), the
// dashboard shows the sensors, the stale ones and the low-stock table, and its Containers card says that the
// containers cannot be read, and why, whole within the card at 1280 x 720 and at 640 x 480; with both lists
// failing every place of the inventory says why; a list not read yet, nor failed, says it is loading.
TEST_F(Dashboard, EachFigureWaitsForItsOwnListAndOneThatCannotBeReadSaysWhy) {
  fake::core().cache_get_num_container = [](DataCache**) -> size_t { return 40; };
  fake::core().cache_get_num_sensor = [](DataCache**) -> size_t { return 600; };
  fake::core().cache_get_low_stock_rows = [](DataCache**, int64_t, PartRowFfi** out) {
    return fake::hand_out_rows({{"resistor", {}, {}, 1, 3, 1}}, out);
  };
  const std::string refused = "Client user is not allowed to access container";
  const std::string internal = "Unexpected error response from the server: 500 Internal Server Error";
  struct Case {
    const char* name;
    bool containers, sensors;
    std::optional<std::string> containers_why, sensors_why;
    std::vector<std::string> shown;  // exactly as drawn, each once (seen at 1280 x 720)
    int loading;
  };
  const Case cases[] = {
      {"containers refused", false, true, refused, {}, {"600", "No alerts at this time.", "Stock"}, 0},
      {"both answer 500", false, false, internal, internal, {"Sensors", "Low Stock Parts"}, 0},
      {"the sensors not read yet", true, false, {}, {}, {"40", "Sensors"}, 3},
  };
  for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(640, 480)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(display.x)));
      dashboard::forget_state();
      view_test::ListsRead(c.containers, c.sensors);
      view_test::ListFailures(c.containers_why, c.sensors_why);
      UiDriver ui([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); }, display);
      ImChartContext* charts = ImChart::CreateContext();
      for (int i = 0; i < 3; i++) {
        ui.Frame();
        background().drain();
      }
      if (c.containers_why) {
        EXPECT_EQ(ui.CountText("The containers cannot be read: " + *c.containers_why), 1);
      }
      // What lies below the cards is seen at 1280 x 720 without scrolling.
      if (display.x == 1280) {
        for (const std::string& text : c.shown) EXPECT_EQ(ui.CountText(text), 1) << text;
        EXPECT_EQ(ui.CountText("Loading..."), c.loading);
        // The card, the stale sensors' place and the low-stock table's.
        EXPECT_EQ(ui.CountText("The sensors cannot be read: " + internal), c.sensors_why ? 3 : 0);
        EXPECT_EQ(ui.CountText("0"), 1);  // the open orders; no inventory figure of a list not read
      }
      // A reason is whole within its card.
      for (const ProbeText& t : ui.Texts())
        if (t.window.find("##kpi_") != std::string::npos) {
          EXPECT_LE(t.rect().Max.y, t.clip.Max.y + 0.5f) << t.text;
          EXPECT_LE(t.rect().Max.x, t.clip.Max.x + 0.5f) << t.text;
        }
      ImChart::DestroyContext(charts);
    }
  }
}

// 600 stale sensors: every line is kept, in a region of bounded height that scrolls, so that scrolled to the
// alerts the tables below start within the window; the last line is reached by scrolling the region.
TEST_F(Dashboard, StaleSensorsScrollInARegionOfBoundedHeight) {
  fake::core().cache_get_all_sensors = [](DataCache**, Sensor**** out) {
    std::vector<qm::sensors::Sensor> sensors;
    for (int i = 0; i < 600; i++) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "S-%03d", i);
      sensors.push_back(RegisteredSensor(serial, "resistor", kNow - 2 * kDay));
    }
    return fake::hand_out<Sensor>(sensors, out);
  };
  auto window = [](const char* part) -> ImGuiWindow* {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
    return nullptr;
  };
  for (const ImVec2 display : {ImVec2(1280, 720), ImVec2(640, 480)}) {
    SCOPED_TRACE(display.y);
    dashboard::forget_state();
    ViewDriver view([] { show_dashboard_view(fake::cache(), nullptr, ImGui::GetContentRegionAvail()); },
                    display);
    Answered(view, 3);
    ImGuiWindow* dashboard = window("##dashboard_scroll");
    ASSERT_NE(dashboard, nullptr);
    // Scrolled to the alerts: the tables below start within the window.
    const ScreenRun* alerts = view.screen().Find("Alerts & Warnings");
    ASSERT_NE(alerts, nullptr) << view.screen().Dump();
    ImGui::SetScrollY(dashboard, dashboard->Scroll.y + alerts->rect.Min.y - dashboard->InnerRect.Min.y);
    Answered(view, 2);
    EXPECT_TRUE(view.screen().Has("Stale Sensors (600):"));
    const ScreenRun* tables = view.screen().Find("Low Stock Parts");
    ASSERT_NE(tables, nullptr) << view.screen().Dump();
    EXPECT_LE(tables->rect.Max.y, dashboard->InnerClipRect.Max.y);
    ImGuiWindow* region = window("##stale_sensors");
    ASSERT_NE(region, nullptr);
    EXPECT_LE(region->Size.y,
              dashboard::kStaleShareOfView * dashboard->Size.y + 2 * ImGui::GetStyle().WindowPadding.y);
    EXPECT_TRUE(region->ScrollbarY);

    EXPECT_FALSE(view.screen().Has("S-599"));
    ImGui::SetScrollY(region, 1e9f);
    Answered(view, 2);
    ASSERT_TRUE(view.screen().Has("S-599"));
    EXPECT_LE(view.screen().Find("S-599")->rect.Max.y, region->InnerClipRect.Max.y + 1);
  }
}

}  // namespace
