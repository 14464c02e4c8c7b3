// The views' reads that ask the server, in headless frames against the fake core, the core's read held
// back until the test lets it go, as a server that has not answered yet: no frame makes the call, the view
// says "Loading..." meanwhile, and the answer shows in a later frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "api/user.hpp"
#include "app/background.hpp"
#include "settings/settings.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;

// The test runs the members in a fixed order: `hold` before the driver exists, so that no frame
// meets an unset function, then `open` to click up to the read, then the checks on `answer`.
// `call` is a name because the fake counts calls by name.
struct ReadCase {
  const char* name;
  std::function<void()> draw;           // the view
  const char* call;                     // the core's function that asks the server
  std::function<void(JobGate&)> hold;   // sets that function (and what the view reads) up
  std::function<void(UiDriver&)> open;  // the way to the read
  const char* answer;                   // a text of the answer
};

class ViewServerReads : public ViewTest {
 protected:
  // Background jobs call the fake core's functions, so they are drained before the base class
  // resets that core.
  void TearDown() override {
    background().drain();
    reset_dist_view();
    ViewTest::TearDown();
  }
  // The path names no real file, so a case that needs a signed-in user sets the username itself in
  // `hold`.
  QMSettings settings_{"/nonexistent/settings.toml"};
};

TEST_F(ViewServerReads, NoFrameWaitsForTheServerAndTheAnswerShowsLater) {
  auto& core = fake::core();
  auto distributor = [&] {
    core.cache_get_distributor_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"Mouser"}, out);
    };
    // Echoes the name it was asked for. Its one part type, "resistor", is the type of the mapping
    // and of the discovered fields below, and the one the Setup Mappings case picks in the filter.
    core.cache_get_distributor = [](DataCache**, const char* name) -> Distributor** {
      qm::api::distributor::Distributor d;
      d.name = name;
      d.part_types = {"resistor"};
      return fake::cell<Distributor>(d);
    };
  };
  auto mappings = [](DataCache**, const char*, FieldMap**** out) {
    qm::api::distributor::FieldMap m;
    m.ptype_name = "resistor";
    m.dist_field_name = "Resistance";
    m.qm_field_name = "resistance";
    return fake::hand_out<FieldMap>({m}, out);
  };
  // Discovery gives "Tolerance" where the mapping gives "Resistance": the mappings are already on
  // screen when discovery is asked, so the awaited text has to be one they cannot supply.
  auto discovered = [](DataCache**, const char*, DiscoveryResult**** out) {
    qm::api::distributor::DiscoveryResult r;
    r.ptype_name = "resistor";
    r.dist_fields = {"Tolerance"};
    r.qm_fields = {"tolerance"};
    return fake::hand_out<DiscoveryResult>({r}, out);
  };
  auto to_mappings = [](UiDriver& ui) {
    ui.Frames(2);
    ui.ClickText("Mouser");
    ui.Frame();
    ui.Click("Field Mappings");
  };
  // Holds back discovery alone. The mappings come first on the way there and are answered at once,
  // or the button that starts discovery could not be reached with the gate shut.
  auto hold_discovery = [&](JobGate& gate) {
    distributor();
    core.cache_get_field_mappings = mappings;
    core.cache_discover_fields = [&gate, discovered](DataCache** c, const char* d, DiscoveryResult**** out) {
      gate.pass();
      return discovered(c, d, out);
    };
  };
  // The Field Mappings tab with its mappings read.
  auto mappings_read = [&](UiDriver& ui) {
    // The drain can finish because the mappings are not gated here. With them read, a "Loading..."
    // seen afterwards belongs to discovery.
    to_mappings(ui);
    ui.Frames(2);
    background().drain();
    ui.Frames(2);
  };
  const std::vector<ReadCase> cases = {
      {"Users", [&] { show_users_view(cache_, &settings_, ImVec2(1200, 700)); }, "cache_get_all_users",
       [&](JobGate& gate) {
         settings_.set_user_username("root");
         core.cache_check_login = [](DataCache**) { return true; };
         // The look-up of the signed-in user passes the same gate as the list, so a frame that
         // made either call would be caught. The awaited text is bob's, which the record of root
         // cannot supply.
         core.cache_get_user = [&gate](DataCache**, const char*) {
           gate.pass();
           qm::api::User u;
           u.username = "root";
           u.role = qm::api::UserRole::AdminRole;
           return fake::cell<User>(u);
         };
         core.cache_get_all_users = [&gate](DataCache**, User**** out) {
           gate.pass();
           qm::api::User u;
           u.username = "bob";
           u.email = "bob@example.com";
           return fake::hand_out<User>({u}, out);
         };
       },
       [](UiDriver&) {}, "bob@example.com"},
      {"Distributors > Field Mappings", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_get_field_mappings",
       [&](JobGate& gate) {
         distributor();
         core.cache_get_field_mappings = [&gate, mappings](DataCache** c, const char* d, FieldMap**** out) {
           gate.pass();
           return mappings(c, d, out);
         };
       },
       to_mappings, "Resistance"},
      {"Distributors > Discover Fields", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_discover_fields",
       hold_discovery,
       [&](UiDriver& ui) {
         mappings_read(ui);
         ui.Click("Discover Fields");
       },
       "Tolerance"},
      {"Distributors > Setup Mappings", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_discover_fields",
       hold_discovery,
       [&](UiDriver& ui) {
         mappings_read(ui);
         ui.Click("##ptype_filter");
         ui.Frame();
         ui.Click("resistor");
         ui.Frames(2);
         ui.Click("Setup Mappings");
       },
       "Tolerance"},
      {"Inventory > Setup Container", [&] { show_inv_view(cache_, 0, ImVec2(1260, 760)); },
       "cache_get_container_type_names",
       [&](JobGate& gate) {
         InventoryRead();
         core.cache_get_container_type_names = [&gate](DataCache**, char*** out) {
           gate.pass();
           return fake::hand_out_strings({"rack-8x8"}, out);
         };
       },
       [](UiDriver& ui) {
         ui.Frame();
         ui.Click("Setup Container");
       },
       "rack-8x8"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has run SetUp once for the whole test; each case runs it again for a fresh core, and
    // the resets drop what the views kept from the case before.
    SetUp();
    reset_dist_view();
    reset_users_view();
    reset_inv_setup_form();
    {
      JobGate gate;
      c.hold(gate);
      UiDriver ui(c.draw);
      c.open(ui);
      ui.Frames(3);
      // These three checks belong before gate.open(): afterwards the answer may arrive in any
      // frame.
      EXPECT_FALSE(gate.passed_on_ui()) << "a frame asked the server";
      EXPECT_TRUE(ui.HasText("Loading..."));
      EXPECT_FALSE(ui.HasText(c.answer));
      gate.open();
      ui.Frames(3);
      // At least one call, not exactly one: a read may be repeated, while the write tests demand a
      // single call.
      EXPECT_GE(core.calls(c.call), 1u);
      EXPECT_FALSE(ui.HasText("Loading..."));
      EXPECT_TRUE(ui.HasText(c.answer));
    }
    background().drain();
  }
}

}  // namespace
