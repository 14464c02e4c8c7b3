// The views of the real program against the seeded test server: a part created in an existing type typed
// with capitals and blanks, a sensor's part kept by Register Part on its slot (both checked on the server
// over HTTP), and one screenshot of every view with the 100,000-part set at the program's first size.
#include <algorithm>
#include <chrono>

#include "api/part.hpp"
#include "api/part_type.hpp"
#include "api/sensor.hpp"
#include "e2e_driver.hpp"

using namespace std::chrono_literals;

class E2eEdits : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    StartAndLogin();
  }
};

// "Part Type 021" names the seeded type "part type 021"; the value "100 nF" keeps its blank.
TEST_F(E2eEdits, NewPartGoesIntoTheExistingTypeWithItsValueAsTyped) {
  Menu("File", "New Part");
  TypeInto("##new_part_type", "Part Type 021");
  TypeInto("##new_part_pn", "E2E-100N");
  TypeInto("##new_part_mfg", "E2E Labs");
  TypeIntoItem(WaitItemIn("##newpart_ninfo", ""), "1");
  TypeInto("##info_key0", "Value");
  TypeInto("##info_val0", "100 nF");
  Shot("new_part");
  Click("Save");
  WaitLog("Created part: type=part type 021");
  WaitGone("##new_part_type");

  auto parts = qm::api::part::get_all(Http(), ServerConfig(), ServerToken(), "part type 021");
  ASSERT_TRUE(parts) << parts.error().message;
  const auto made =
      std::find_if(parts->begin(), parts->end(), [](const auto& p) { return p.mpn == "E2E-100N"; });
  ASSERT_NE(made, parts->end());
  EXPECT_EQ(made->ptype, "part type 021");
  EXPECT_EQ(made->info.at("Value"), "100 nF");
  // No type was made of the text as typed.
  auto types = qm::api::part_type::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(types) << types.error().message;
  EXPECT_EQ(
      std::count_if(types->begin(), types->end(), [](const auto& t) { return t.name == "Part Type 021"; }),
      0);
}

// Apply in the window opened on an occupied slot, with nothing changed, leaves the sensor as it was.
TEST_F(E2eEdits, RegisterPartOnAnOccupiedSlotKeepsItsPart) {
  Menu("View", "Inventory View");
  ClickIn(0, "container");
  const ProbeItem slot = WaitItem("spos#0#0");
  std::string serial;
  for (const ProbeText& t : TextsWithin(slot.rect))
    if (serial.empty()) serial = t.text;
  ASSERT_FALSE(serial.empty()) << "the slot at (0, 0) is empty";
  auto before = qm::api::sensor::get(Http(), ServerConfig(), ServerToken(), serial);
  ASSERT_TRUE(before) << before.error().message;
  ASSERT_TRUE(before->part_ipn.has_value()) << "the sensor at (0, 0) holds no part";

  ClickItem(slot, 3);
  Click("Assign Part");
  WaitItem("##register-sensor-ptype");
  Shot("register_part");
  Click("Apply");
  WaitLog("Registered part to sensor");
  WaitGone("##register-sensor-ptype");

  auto after = qm::api::sensor::get(Http(), ServerConfig(), ServerToken(), serial);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->part_type, before->part_type);
  EXPECT_EQ(after->part_ipn, before->part_ipn);
  EXPECT_EQ(after->quantity, before->quantity);
}

class E2eViewShots : public E2eEdits {
 protected:
  int ServerParts() const override { return 100000; }
};

// One screenshot of each view at 1280 x 720 with 100,000 parts (to be looked at: nothing cut, nothing
// overlapping), each view with something chosen and no tooltip over it.
TEST_F(E2eViewShots, EveryView) {
  Menu("View", "Dashboard View");
  WaitText("Open Orders");
  Linger(1500ms);  // the charts grow in
  MouseAway();
  Shot("dashboard");

  Menu("View", "Project View");
  ClickIn(0, "##prj");
  WaitItem("##select-prj-ver");
  Linger(1500ms);
  MouseAway();
  Shot("projects");

  Menu("View", "Part View");
  ClickIn(0, "ptype");
  WaitItem("Analytics");
  Linger(1500ms);
  MouseAway();
  Shot("parts");

  Menu("View", "Inventory View");
  ClickIn(0, "container");
  WaitItem("spos#0#0");
  Settle();
  MouseAway();
  Shot("inventory");

  Menu("View", "Orders View");
  ClickIn("Order Selectors", "Orders");
  ClickText("Planning");
  WaitText("Total Ordered:");
  MouseAway();
  Shot("orders");

  Menu("View", "Distributor View");
  ClickText("Harbor Electronics");
  WaitItem("Trigger Sync");
  MouseAway();
  Shot("distributors");

  Menu("Edit", "Application Settings");
  WaitText("Server");
  MouseAway();
  Shot("settings");

  Menu("View", "User View");
  WaitItem("Create User");
  MouseAway();
  Shot("users");
}
