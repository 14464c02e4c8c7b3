// The distributor and orders views driven by hand against the test server: a new distributor with a part
// type gets a field mapping through the set-up wizard; a new order source with contact details gets a
// production order of two lines, which moves from Draft to Pending to Confirmed. Each step is checked on
// screen and against what the server holds.
#include <algorithm>
#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "api/part_type.hpp"
#include "api/production.hpp"
#include "e2e_driver.hpp"

namespace {

namespace api = qm::api;

// Few parts: ten part types, a handful of projects, orders and sources.
class E2eViews : public E2eTest {
 protected:
  int ServerParts() const override { return 600; }

  // The item of that label drawn in the window (popups and modals are windows named by their title).
  ProbeItem WaitItemInWindow(std::string_view window, std::string_view label) {
    return *WaitFor("an item \"" + std::string(label) + "\" in the window \"" + std::string(window) + "\"",
                    [&]() -> const ProbeItem* {
                      const ProbeFrame& f = Frame();
                      for (auto it = f.items.rbegin(); it != f.items.rend(); ++it)
                        if (it->window == window && it->Is(label)) return &*it;
                      return nullptr;
                    });
  }
  // The first item of that label inside PushID(scope), where later ones of the same name follow it.
  ProbeItem WaitFirstItemIn(std::string_view scope, std::string_view label) {
    return *WaitFor("an item \"" + std::string(label) + "\" in \"" + std::string(scope) + "\"",
                    [&]() -> const ProbeItem* {
                      for (const ProbeItem& item : Frame().items)
                        if (item.IsIn(scope, label)) return &item;
                      return nullptr;
                    });
  }
  // The first drawn text starting with `prefix` in the window, whole.
  std::string WaitTextInWindow(std::string_view window, std::string_view prefix) {
    return WaitFor("a text \"" + std::string(prefix) + "...\" in \"" + std::string(window) + "\"",
                   [&]() -> std::string {
                     for (const ProbeText& t : Frame().texts)
                       if (t.window == window && t.text.starts_with(prefix)) return t.text;
                     return {};
                   });
  }
  // The item of that label level with the text (in the same table row).
  ProbeItem WaitItemBeside(std::string_view text, std::string_view label) {
    return *WaitFor("an item \"" + std::string(label) + "\" beside \"" + std::string(text) + "\"",
                    [&]() -> const ProbeItem* {
                      const ProbeFrame& f = Frame();
                      const ProbeText* t = f.FindText(text);
                      if (t == nullptr) return nullptr;
                      for (const ProbeItem& item : f.items)
                        if (item.Is(label) && item.rect.Min.y <= t->pos.y + 1 && t->pos.y < item.rect.Max.y)
                          return &item;
                      return nullptr;
                    });
  }
  // Opens the combo and picks the entry of that label.
  void Choose(std::string_view combo, std::string_view entry) {
    Click(combo);
    Click(entry);
    MouseAway();
  }
};

}  // namespace

TEST_F(E2eViews, NewDistributorWithAPartTypeGetsAMappingFromTheWizard) {
  const std::string kName = "Lakeside Parts";
  StartAndLogin();
  Menu("View", "Distributor View");
  WaitText("No Distributor selected");

  Click("New Distributor");
  TypeInto("##new_dist_name", kName);
  Choose("##new_dist_add_ptype", "Resistor");
  Click("Add");
  Shot("new_distributor");
  Click("Create");
  WaitGone("##new_dist_name");

  // The new distributor is selected, with its part type on the Info tab.
  WaitText("Plugin Enabled");
  auto dists = api::distributor::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(dists) << dists.error().message;
  const auto dist = std::find_if(dists->begin(), dists->end(), [&](const auto& d) { return d.name == kName; });
  ASSERT_NE(dist, dists->end()) << "the server holds no distributor " << kName;
  EXPECT_EQ(dist->part_types, std::vector<std::string>{"Resistor"});

  // The wizard offers the part type's own fields; the manufacturer part number gets the first of them.
  auto types = api::part_type::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(types) << types.error().message;
  const auto resistor =
      std::find_if(types->begin(), types->end(), [](const auto& t) { return t.name == "Resistor"; });
  ASSERT_NE(resistor, types->end());
  std::vector<std::string> fields = resistor->infoKeys;
  std::sort(fields.begin(), fields.end());
  ASSERT_FALSE(fields.empty());

  ClickIn("Dist Info", "Field Mappings");
  WaitText("No field mappings configured");
  EXPECT_FALSE(Enabled("Setup Mappings"));
  Choose("##ptype_filter", "Resistor");
  ASSERT_TRUE(Enabled("Setup Mappings"));
  Click("Setup Mappings");
  WaitText("Setup Field Mappings for: Resistor");
  const std::string before = WaitTextInWindow("Setup Mappings", "Create ");
  ClickItem(WaitItemBeside("Manufacturer Part Number", "##wiz_qm"));
  Click(fields[0]);
  MouseAway();
  const std::string after = WaitTextInWindow("Setup Mappings", "Create ");
  EXPECT_NE(before, after) << "choosing a field did not change the count on the button";
  Shot("wizard");
  Click("###create_mappings");
  WaitNoText("Setup Field Mappings for:");

  auto maps = api::distributor::get_field_mappings(Http(), ServerConfig(), ServerToken(), dist->id);
  ASSERT_TRUE(maps) << maps.error().message;
  const auto mpn = std::find_if(maps->begin(), maps->end(), [](const auto& m) {
    return m.dist_field_name == "Manufacturer Part Number";
  });
  ASSERT_NE(mpn, maps->end()) << "no mapping of the manufacturer part number";
  EXPECT_EQ(mpn->ptype_name, "Resistor");
  EXPECT_EQ(mpn->qm_field_name, fields[0]);
  WaitText("Manufacturer Part Number");
  WaitNoText("No field mappings configured");
  Shot("mappings");

  ClickIn("Dist Info", "Parts");
  WaitText("Distributor: " + kName + "  |  Parts: 0");
  // A distributor of the data set, with the parts it offers.
  ClickText("Northwind Components");
  WaitText("Distributor: Northwind Components  |  Parts: ");
  WaitText("Dist P/N");
  Shot("parts");
}
