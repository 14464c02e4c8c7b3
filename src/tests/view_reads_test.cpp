// What a view draws from the core's lock-free flags (the data has arrived, a list of the inventory is read)
// and from the data they tell of, read as one state: a download that installs between the view's reads of
// the two is never drawn as an empty list. The fake core installs the download at the moment a case names,
// inside one of the view's calls.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "imchart.h"
#include "ui/ui_dashboard.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_prj_view.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;

// The calls a download installs in (before the call answers).
enum class At { ReadyFlag, Containers, Sensors, Counts, Slot };

class ViewReads : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ImChart::CreateContext();
    part_view_forget_state();
    reset_orders_view();
    reset_dist_view();
    prj_view_forget_state();
    dashboard::forget_state();
    vk::ForgetDataArrived();
    // The data not arrived yet, the inventory (once it is) read.
    ready_ = false;
    lists_read_ = true;
    version_ = 1;
    catalogue_ = false;
    inventory_ = true;
    install_at_.reset();
    read_again_ = false;
    auto& f = fake::core();
    f.cache_get_status = [this](DataCache**) {
      Reached(At::ReadyFlag);
      return ready_.load();
    };
    f.cache_get_data_versions = [this](DataCache**, DataVersionsFfi* out) {
      const uint64_t v = version_;
      *out = {v, v, v, v, v};
      return true;
    };
    f.cache_containers_read = [this](DataCache**) { return lists_read_.load(); };
    f.cache_sensors_read = [this](DataCache**) { return lists_read_.load(); };
    f.cache_inventory_read = [this](DataCache**) { return lists_read_.load(); };
    // The data set: one record of each list when filled, none when emptied (as a download leaves the
    // inventory).
    f.cache_get_part_type_names = [this](DataCache**, char*** out) {
      return fake::hand_out_strings(
          catalogue_ ? std::vector<std::string>{"resistor"} : std::vector<std::string>{}, out);
    };
    f.cache_get_all_orders = [this](DataCache**, ProductionOrder**** out) {
      qm::production::ProductionOrder order;
      order.id = 7;
      order.requestor = "ACME";
      return fake::hand_out<ProductionOrder>(catalogue_ ? std::vector{order} : std::vector<decltype(order)>{},
                                             out);
    };
    f.cache_get_all_order_sources = [this](DataCache**, OrderSource**** out) {
      qm::production::OrderSource source{"Fab", std::nullopt};
      return fake::hand_out<OrderSource>(catalogue_ ? std::vector{source} : std::vector<decltype(source)>{},
                                         out);
    };
    f.cache_get_distributor_names = [this](DataCache**, char*** out) {
      return fake::hand_out_strings(
          catalogue_ ? std::vector<std::string>{"digikey"} : std::vector<std::string>{}, out);
    };
    f.cache_prj_len = [this](DataCache**) -> size_t { return catalogue_ ? 1 : 0; };
    f.cache_get_all_containers = [this](DataCache**, Container**** out) {
      return Answer(At::Containers, [&] {
        return fake::hand_out<Container>(inventory_ ? std::vector{box_} : std::vector<decltype(box_)>{}, out);
      });
    };
    f.cache_get_all_sensors = [this](DataCache**, Sensor**** out) {
      return Answer(At::Sensors, [&] {
        return fake::hand_out<Sensor>(inventory_ ? std::vector{stale_} : std::vector<decltype(stale_)>{},
                                      out);
      });
    };
    f.cache_get_num_container = [this](DataCache**) {
      return Answer(At::Counts, [&] { return size_t{inventory_ ? 1u : 0u}; });
    };
    f.cache_get_num_sensor = [this](DataCache**) -> size_t { return inventory_ ? 1 : 0; };
    f.cache_get_selected_container = [this](DataCache**) { return fake::cell<Container>(box_); };
    f.cache_container_get_sensor = [this](DataCache**, int64_t, uint16_t x, uint16_t y) {
      return Answer(At::Slot,
                    [&] { return inventory_ && x == 0 && y == 0 ? fake::cell<Sensor>(stale_) : nullptr; });
    };
  }
  void TearDown() override {
    background().drain();
    ImChart::DestroyContext();
    ViewTest::TearDown();
  }

  // The download installs when the view next reaches `at`; with `read_again`, the next pass reads the
  // inventory again right after the call that the download came before has answered.
  void InstallAt(At at, bool read_again = false) {
    install_at_ = at;
    read_again_ = read_again;
  }
  bool Installed() const { return !install_at_; }
  // A download: the catalogue arrives, the inventory is emptied and not read, every version moves.
  bool Reached(At at) {
    if (install_at_ != at) return false;
    install_at_.reset();
    catalogue_ = true;
    inventory_ = false;
    lists_read_ = false;
    version_++;
    ready_ = true;
    return true;
  }
  // The pass reads the inventory.
  void ReadAgain() {
    inventory_ = true;
    version_++;
    lists_read_ = true;
  }
  // What `answer` gives, at `at`.
  template <class F>
  auto Answer(At at, F answer) -> decltype(answer()) {
    const bool installed = Reached(at);
    auto given = answer();
    if (installed && read_again_) ReadAgain();
    return given;
  }

  std::atomic<bool> ready_{false}, lists_read_{true};
  std::atomic<uint64_t> version_{1};
  std::atomic<bool> catalogue_{false}, inventory_{true};
  std::optional<At> install_at_;
  bool read_again_ = false;
  qm::containers::Container box_ = container(7, "00ff00ff", 1, 1);
  qm::sensors::Sensor stale_ = sensor("S-1", 3, "resistor", 1, 1);
};

struct ViewCase {
  const char* name;
  std::function<void(DataCache**)> show;
  const char* tab;  // clicked first; null for none
};

const ImVec2 kSize(1260, 760);

// The data arrives between a view's read of its list (before the download: empty) and its read of the
// ready flag: never drawn as an empty list, but as loading, or as the list arrived.
TEST_F(ViewReads, AListReadBeforeTheDataArrivedIsNeverDrawnAsTheArrivedOne) {
  struct Case : ViewCase {
    const char* arrived;  // a text of the list arrived
  };
  const Case cases[] = {
      {{"part types", [](DataCache** c) { show_part_view(c, 0, kSize, nullptr); }, nullptr}, "resistor"},
      {{"orders", [](DataCache** c) { show_orders_view(c, 0, kSize); }, "Orders"}, "ACME"},
      {{"order sources", [](DataCache** c) { show_orders_view(c, 0, kSize); }, "Sources"}, "Fab"},
      {{"distributors", [](DataCache** c) { show_dist_view(c, 0, kSize); }, nullptr}, "digikey"},
      {{"projects", [](DataCache** c) { show_prj_view(c, 0, kSize); }, nullptr}, "All Projects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    UiDriver ui([&] { c.show(cache_); });
    ui.Frames(2);
    if (c.tab != nullptr) ui.Click(c.tab);
    ui.Frames(2);
    ASSERT_TRUE(ui.HasText("Loading..."));
    InstallAt(At::ReadyFlag);
    ui.Frame();
    ASSERT_TRUE(Installed());
    EXPECT_TRUE(ui.HasText("Loading...") || ui.HasText(c.arrived));
    background().drain();
    ui.Frames(2);
    EXPECT_TRUE(ui.HasText(c.arrived));
  }
}

// A download empties the inventory (not read until the next pass) as a view reads a list it saw read, and
// the next pass reads it again before the view's next look: what the view read is never drawn as none, but
// as loading; the list read again is drawn in the next frames.
TEST_F(ViewReads, AListReadAsADownloadEmptiedItIsNeverDrawnAsNone) {
  using Check = std::function<bool(const UiDriver&)>;
  struct Case : ViewCase {
    At at;
    Check listed;         // the list before the download, as drawn
    Check none_drawn;     // the emptied list drawn as none
    bool loading = true;  // "Loading..." in its place (the grid draws no slot of that frame instead)
  };
  const auto has = [](const char* text) -> Check {
    return [text](const UiDriver& ui) { return ui.HasText(text); };
  };
  // A text of the dashboard's containers card.
  const auto card = [](const char* text) -> Check {
    return [text](const UiDriver& ui) {
      for (const ProbeText& t : ui.Texts())
        if (t.window.find("##kpi_containers") != std::string::npos && t.text == text) return true;
      return false;
    };
  };
  const auto inventory = [](DataCache** c) { show_inv_view(c, 0, kSize); };
  const auto dashboard = [](DataCache** c) { show_dashboard_view(c, nullptr, kSize); };
  const Case cases[] = {
      {{"containers", inventory, nullptr},
       At::Containers,
       has("00ff00ff"),
       has("No containers have been found.")},
      {{"sensors", inventory, "Sensors"},
       At::Sensors,
       has("S-1"),
       has("No sensors have been found in the system.")},
      {{"container slots", inventory, nullptr},
       At::Slot,
       has("S-1"),
       [](const UiDriver& ui) { return ui.Find("spos#0#0") != nullptr && !ui.HasText("S-1"); },
       false},
      {{"inventory cards", dashboard, nullptr}, At::Counts, card("1"), card("0")},
      {{"stale sensors", dashboard, nullptr},
       At::Sensors,
       has("Stale Sensors (1):"),
       has("No alerts at this time.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    catalogue_ = true;
    ready_ = true;
    UiDriver ui([&] { c.show(cache_); });
    ui.Frames(2);
    if (c.tab != nullptr) ui.Click(c.tab);
    background().drain();
    ui.Frames(2);
    ASSERT_TRUE(c.listed(ui));
    version_++;  // a sensor reading: each list is read again
    InstallAt(c.at, true);
    ui.Frame();
    ASSERT_TRUE(Installed());
    EXPECT_FALSE(c.none_drawn(ui));
    EXPECT_EQ(ui.HasText("Loading..."), c.loading);
    background().drain();
    ui.Frames(2);
    EXPECT_TRUE(c.listed(ui));
  }
}

}  // namespace
