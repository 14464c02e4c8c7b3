// The views' writes in headless frames against the fake core, the core's write held back until the test
// lets it go, as a server that has not answered yet: the frame of the click never makes the call, the form
// shows the write pending and cannot send it twice, and the answer comes in a later frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "api/user.hpp"
#include "app/background.hpp"
#include "production/production.hpp"
#include "settings/settings.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_toast.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;

struct WriteCase {
  const char* name;
  std::function<void()> draw;              // the view or window
  const char* call;                        // the core's function the write calls
  std::function<void(JobGate&)> hold;      // sets that function (and what the view reads) up
  std::function<void(UiDriver&)> open;     // the way to the click
  const char* send;                        // the item clicked to send it
  const char* pending;                     // the item drawn in its place while it waits; null: none
  const char* pending_text;                // what the frame says meanwhile
  std::function<void(UiDriver&)> answered;  // what the answer shows
};

class ViewWrites : public ViewTest {
 protected:
  void TearDown() override {
    writes().drain();
    ViewTest::TearDown();
  }
  bool open_ = true;
  QMSettings settings_{"/nonexistent/settings.toml"};
};

TEST_F(ViewWrites, NoFrameWaitsForAWriteWhichShowsItPendingAndAnswersLater) {
  auto& core = fake::core();
  auto distributors = [&] {
    core.cache_get_distributor_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"DigiKey"}, out);
    };
    core.cache_get_distributor = [](DataCache**, const char* name) -> Distributor** {
      qm::api::distributor::Distributor d;
      d.name = name;
      return fake::cell<Distributor>(d);
    };
  };
  const std::vector<WriteCase> cases = {
      {"Distributors > Save", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); }, "cache_edit_distributor",
       [&](JobGate& gate) {
         distributors();
         core.cache_edit_distributor = [&gate](DataCache**, const char* name, const char**, size_t, const char*,
                                               int) -> Distributor** {
           gate.pass();
           qm::api::distributor::Distributor d;
           d.name = name;
           return fake::cell<Distributor>(d);
         };
       },
       [](UiDriver& ui) { ui.ClickText("DigiKey"); }, "Save", "Saving...###Save", "Saving...",
       [](UiDriver& ui) {
         EXPECT_NE(ui.Find("Save"), nullptr);
         EXPECT_TRUE(QueuedToasts().empty());
       }},
      {"Distributors > Trigger Sync", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_trigger_sync",
       [&](JobGate& gate) {
         distributors();
         core.cache_trigger_sync = [&gate](DataCache**, const char*) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) { ui.ClickText("DigiKey"); }, "Trigger Sync", "Syncing...###Trigger Sync", "Syncing...",
       [](UiDriver& ui) { EXPECT_TRUE(ui.HasText("Sync triggered")); }},
      {"Orders > Confirmed", [&] { show_orders_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_update_order_status",
       [&](JobGate& gate) {
         qm::production::ProductionOrder order;
         order.id = 5;
         order.requestor = "Lab";
         order.status = qm::production::ProductionStatus::Pending;
         core.cache_get_all_orders = [order](DataCache**, ProductionOrder**** out) {
           return fake::hand_out<ProductionOrder>({order}, out);
         };
         core.cache_get_order = [order](DataCache**, int32_t) { return fake::cell<ProductionOrder>(order); };
         core.cache_update_order_status = [&gate](DataCache**, int32_t, uint32_t) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) {
         ui.Click("5##order_5");
         ui.Click("##change_status");
       },
       "Confirmed", nullptr, "Saving...",
       [](UiDriver& ui) {
         EXPECT_FALSE(ui.HasText("Saving..."));
         EXPECT_NE(ui.Find("##change_status"), nullptr);
       }},
      {"Sources > Create", [&] { show_orders_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_create_order_source",
       [&](JobGate& gate) {
         core.cache_create_order_source = [&gate](DataCache**, const char*, const char*) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) {
         ui.Click("Sources");
         ui.Click("Create Source");
         ui.Frames(2);  // a new modal is measured in its first frame
         ui.Type("##src_name", "Lab");
       },
       "Create", "Saving...###Create", "Saving...",
       [](UiDriver& ui) { EXPECT_EQ(ui.Find("##src_name"), nullptr); }},  // the modal closed
      {"Parts > Edit > Save", [&] { edit_part_window(&open_, cache_); }, "cache_edit_part",
       [&](JobGate& gate) {
         core.cache_get_selected_part = [](DataCache**) {
           return fake::cell<Part>(part("resistor", 4, "RC0603", "Yageo"));
         };
         core.cache_edit_part = [&gate](DataCache**, const char*, Part**) -> int64_t {
           gate.pass();
           return 4;
         };
       },
       [](UiDriver&) {}, "Save", "Saving...###Save", "Saving...",
       [this](UiDriver&) { EXPECT_FALSE(open_); }},
      {"File > New Part > Save", [&] { new_part_window(&open_, cache_); }, "cache_add_part_with_error",
       [&](JobGate& gate) {
         core.cache_add_part_with_error = [&gate](DataCache**, const char*, Part**, char**) -> int64_t {
           gate.pass();
           return 9;
         };
       },
       [](UiDriver&) {}, "Save", "Saving...###Save", "Saving...",
       [this](UiDriver&) { EXPECT_FALSE(open_); }},
      {"Users > Create User", [&] { show_users_view(cache_, &settings_, ImVec2(1200, 700)); },
       "cache_create_user",
       [&](JobGate& gate) {
         settings_.set_user_username("root");
         core.cache_check_login = [](DataCache**) { return true; };
         core.cache_get_user = [](DataCache**, const char*) {
           qm::api::User u;
           u.username = "root";
           u.role = qm::api::UserRole::AdminRole;
           return fake::cell<User>(u);
         };
         core.cache_create_user = [&gate](DataCache**, const char*, const char*, const char*, const char*,
                                          const char*, int32_t) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) {
         background().drain();  // the users are read off the frame
         ui.Frames(2);
         ui.Click("Create User");
         ui.Frames(2);
         ui.Type("Username", "ann");
         ui.Type("Email", "ann@example.com");
         ui.Type("Password", "s3cret");
       },
       "Create", "Saving...###Create", "Saving...",
       [](UiDriver& ui) { EXPECT_EQ(ui.Find("Password"), nullptr); }},  // the modal closed
      {"File > Import Parts", [&] { import_part_window(&open_, cache_); }, "import_part_csv_with_error",
       [&](JobGate& gate) {
         core.import_part_csv_with_error = [&gate](DataCache**, const char*, const char*, char**) -> int64_t {
           gate.pass();
           return 3;
         };
       },
       [](UiDriver& ui) {
         ui.Type("Part Type", "resistor");
         ui.Type("File Path", "/tmp/resistor.csv");
       },
       "Import", "Importing...###Import", "Importing...",
       [this](UiDriver&) {
         EXPECT_FALSE(open_);
         ASSERT_EQ(QueuedToasts().size(), 1u);
         EXPECT_EQ(QueuedToasts()[0].text, "Imported 3 new parts into 'resistor'");
       }},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    reset_dist_view();
    reset_orders_view();
    ClearToasts();
    open_ = true;
    {
      JobGate gate;
      c.hold(gate);
      UiDriver ui(c.draw);
      ui.Frames(2);
      c.open(ui);
      ui.Frames(2);
      ASSERT_TRUE(ui.Click(c.send));
      EXPECT_FALSE(gate.passed_on_ui()) << "the frame of the click made the call";
      ui.Frames(2);
      EXPECT_TRUE(ui.HasText(c.pending_text));
      if (c.pending != nullptr) {
        const ProbeItem* pending = ui.Find(c.pending);
        ASSERT_NE(pending, nullptr);
        EXPECT_TRUE(pending->disabled);
        ui.Click(c.pending);  // sends nothing
      }
      gate.open();
      ui.Frames(3);
      EXPECT_EQ(core.calls(c.call), 1u);
      EXPECT_FALSE(ui.HasText(c.pending_text));
      c.answered(ui);
    }
    writes().drain();
    ClearToasts();
  }
}

}  // namespace
