// The views of the real program against the seeded test server: a part created in an existing type typed
// with capitals and blanks, a sensor's part kept by Register Part on its slot (both checked on the server
// over HTTP), one screenshot of every view with the 100,000-part set at the program's first size, and the
// dashboard's lifecycle pie under the New Part window at two sizes.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where the dashboard's lifecycle pie is drawn: its centre and radius, from its frame and the first row of
// its legend (the pie's area ends 15 px above the legend's box, whose text starts 6 px inside it).
struct PieDisc {
  ImVec2 centre;
  float radius = 0;
};

PieDisc LifecyclePie(const ProbeItem& pie, const std::vector<ProbeText>& texts) {
  float legend_text = pie.rect.Max.y;
  for (const ProbeText& t : texts)
    if (t.window == pie.window && pie.rect.Contains(t.pos)) legend_text = std::min(legend_text, t.pos.y);
  const ImRect area(ImVec2(pie.rect.Min.x + 15, pie.rect.Min.y + 15),
                    ImVec2(pie.rect.Max.x - 15, legend_text - 6 - 15));
  return {area.GetCenter(), 0.4f * std::min(area.GetWidth(), area.GetHeight())};
}

// What the window `name` (and its child windows) drew: a rectangle inside it.
ImRect DrawnIn(const ProbeFrame& frame, std::string_view name) {
  ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const ProbeItem& i : frame.items)
    if (i.window.rfind(name, 0) == 0) r.Add(i.rect);
  for (const ProbeText& t : frame.texts)
    if (t.window.rfind(name, 0) == 0) r.Add(t.rect());
  return r;
}

// With the New Part window over the lifecycle pie, the pointer over the part of the Production slice under
// the window neither moves the slice out nor shows its tooltip; once the window is closed, the same point
// shows it. At the program's first size and at 640 x 480.
TEST_F(E2eViewShots, ChartUnderAWindowDoesNotAnswerThePointer) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1280, 720}, Size{640, 480}}) {
    const std::string tag = std::to_string(size.width);
    SCOPED_TRACE(tag);
    if (size.width != 1280) ResizeWindow(size.width, size.height);
    Menu("View", "Dashboard View");
    WaitItem("##lifecycle_pie");
    Linger(1500ms);  // the pie grows in
    const PieDisc pie = LifecyclePie(WaitItem("##lifecycle_pie"), Frame().texts);

    Menu("File", "New Part");
    WaitItem("##new_part_type");
    Settle();
    const ImRect form = DrawnIn(Frame(), "New Part Popup");
    // Production (83.9 % of the parts, after Unknown from the top) holds the pie's whole lower half.
    std::optional<ImVec2> under;
    for (const float degrees : {90.0f, 60.0f, 120.0f, 30.0f, 150.0f, 10.0f, 170.0f})
      for (const float share : {0.5f, 0.3f, 0.7f}) {
        const float a = degrees * 3.14159265f / 180.0f;
        const ImVec2 p(pie.centre.x + std::cos(a) * share * pie.radius,
                       pie.centre.y + std::sin(a) * share * pie.radius);
        const bool on_screen = p.x > 5 && p.y > 30 && p.x < size.width - 5 && p.y < size.height - 30;
        if (!under && on_screen && form.Contains(p)) under = p;
      }
    ASSERT_TRUE(under) << "the New Part window covers none of the pie's lower half at " << tag;

    PointAt(under->x, under->y);
    for (int frame = 0; frame < 5; frame++) {
      Settle(1);
      EXPECT_FALSE(HasText("Production:")) << "a tooltip through the window at " << tag;
    }
    Shot(tag + "_chart_under_window");

    Click("Cancel");
    WaitGone("##new_part_type");
    PointAt(under->x, under->y);
    WaitText("Production:");  // the same point, uncovered
    MouseAway();
  }
}
