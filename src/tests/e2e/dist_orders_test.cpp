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
  // The first drawn text starting with `prefix` in a window whose name starts with `window` (a child
  // window's name ends in its ID), whole.
  std::string WaitTextInWindow(std::string_view window, std::string_view prefix) {
    return WaitFor("a text \"" + std::string(prefix) + "...\" in \"" + std::string(window) + "\"",
                   [&]() -> std::string {
                     for (const ProbeText& t : Frame().texts)
                       if (t.window.starts_with(window) && t.text.starts_with(prefix)) return t.text;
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
  // Clicks into an empty text field and types. (No select-all first: a chord sent to a modal in its first
  // frames can reach it as the plain letter.)
  void TypeIntoEmpty(const ProbeItem& field, std::string_view text) {
    ClickAt(field.rect.Min.x + 4, field.rect.GetCenter().y);
    Type(text);
  }
  // Opens the status combo (left open) and gives the statuses it offers, in its order.
  std::vector<std::string> OfferedStatuses() {
    Click("##change_status");
    WaitFor("the status combo's entries", [&] {
      for (const ProbeItem& item : Frame().items)
        if (item.window.starts_with("##Combo")) return true;
      return false;
    });
    std::vector<std::string> offered;
    for (const ProbeItem& item : Frame().items)
      for (const char* status : {"Draft", "Pending", "Confirmed", "In Progress", "Completed", "Cancelled"})
        if (item.window.starts_with("##Combo") && item.Is(status)) offered.push_back(status);
    return offered;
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
  TypeIntoEmpty(WaitItem("##new_dist_name"), kName);
  Choose("##new_dist_add_ptype", "resistor");
  Click("Add");
  Shot("new_distributor");
  Click("Create");
  WaitGone("##new_dist_name");

  // The new distributor is selected, with its part type on the Info tab.
  WaitText("Plugin Enabled");
  auto dists = api::distributor::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(dists) << dists.error().message;
  const auto dist =
      std::find_if(dists->begin(), dists->end(), [&](const auto& d) { return d.name == kName; });
  ASSERT_NE(dist, dists->end()) << "the server holds no distributor " << kName;
  EXPECT_EQ(dist->part_types, std::vector<std::string>{"resistor"});

  // The wizard offers the part type's own fields; the manufacturer part number gets the first of them.
  auto types = api::part_type::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(types) << types.error().message;
  const auto resistor =
      std::find_if(types->begin(), types->end(), [](const auto& t) { return t.name == "resistor"; });
  ASSERT_NE(resistor, types->end());
  std::vector<std::string> fields = resistor->infoKeys;
  std::sort(fields.begin(), fields.end());
  ASSERT_FALSE(fields.empty());

  ClickIn("Dist Info", "Field Mappings");
  WaitText("No field mappings configured");
  EXPECT_FALSE(Enabled("Setup Mappings"));
  Choose("##ptype_filter", "resistor");
  ASSERT_TRUE(Enabled("Setup Mappings"));
  Click("Setup Mappings");
  WaitText("Setup Field Mappings for: resistor");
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
  EXPECT_EQ(mpn->ptype_name, "resistor");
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

TEST_F(E2eViews, NewSourceAndTwoLineOrderMoveFromDraftToConfirmed) {
  const std::string kSource = "Bench Lab";
  const std::string kContact = R"(Ada "Ace" Byron)";
  StartAndLogin();
  Menu("View", "Orders View");
  WaitText("Select an order or source from the left panel.");

  // A source whose contact name holds quotation marks.
  ClickIn("Order Selectors", "Sources");
  Click("Create Source");
  TypeIntoEmpty(WaitItem("##src_name"), kSource);
  TypeIntoEmpty(WaitItemInWindow("New Source", "Name"), kContact);
  TypeIntoEmpty(WaitItemInWindow("New Source", "Email"), "ada@lab.example");
  Shot("new_source");
  ClickItem(WaitItemInWindow("New Source", "Create"));
  WaitGone("##src_name");
  auto source = api::production::get_source(Http(), ServerConfig(), ServerToken(), kSource);
  ASSERT_TRUE(source) << source.error().message;
  ASSERT_TRUE(source->contact_info && source->contact_info->is_object());
  const qm::json::Object& contact = source->contact_info->as_object();
  ASSERT_EQ(contact.size(), 2u);  // the empty phone and account are left out
  const qm::json::Value* name = source->contact_info->find("name");
  const qm::json::Value* email = source->contact_info->find("email");
  ASSERT_TRUE(name && name->is_string() && email && email->is_string());
  EXPECT_EQ(name->as_string(), kContact);
  EXPECT_EQ(email->as_string(), "ada@lab.example");
  Click(kSource);
  WaitText("Source: " + kSource);
  WaitText("Name:    " + kContact);
  WaitText("Email:   ada@lab.example");
  Shot("source");

  // An order of two lines: three of one project at its latest version, one of another at a chosen version.
  ClickIn("Order Selectors", "Orders");
  Click("Create Order");
  EXPECT_FALSE(Enabled("Create"));
  Choose("##requestor", kSource);
  Click("##prj_select");
  Type("Project 00");
  Click("Project 002");
  MouseAway();
  ClickItem(WaitItemIn("##qty", ""));  // the quantity, 1 until now
  Key("End");
  Key("BackSpace");
  Type("3");
  Click("Add Line");
  WaitText("Order Lines (1):");
  Click("##prj_select");
  Click("Project 003");
  MouseAway();
  Choose("##version", "1.1");
  Click("Add Line");
  WaitText("Order Lines (2):");
  ASSERT_TRUE(Enabled("Create"));
  Shot("new_order");
  ClickItem(WaitItemInWindow("New Order", "Create"));
  WaitGone("##requestor");

  auto orders = api::production::get_all_orders(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(orders) << orders.error().message;
  const auto order =
      std::find_if(orders->begin(), orders->end(), [&](const auto& o) { return o.requestor == kSource; });
  ASSERT_NE(order, orders->end()) << "the server holds no order of " << kSource;
  const int32_t id = order->id;
  EXPECT_EQ(order->status, qm::production::ProductionStatus::Draft);
  ASSERT_EQ(order->lines.size(), 2u);
  EXPECT_EQ(order->lines[0].project_mpn, "PRJ-002");
  EXPECT_EQ(order->lines[0].project_version, "1.1");  // its latest, filled in
  EXPECT_EQ(order->lines[0].q_ordered, 3);
  EXPECT_EQ(order->lines[1].project_mpn, "PRJ-003");
  EXPECT_EQ(order->lines[1].project_version, "1.1");
  EXPECT_EQ(order->lines[1].q_ordered, 1);

  // Draft, then Pending, then Confirmed; only a draft can be deleted.
  const std::string row = std::to_string(id) + "##order_" + std::to_string(id);
  Click(row);
  WaitText("Order #" + std::to_string(id));
  WaitText("Total Ordered: 4  |  Total Completed: 0  |  Remaining: 4");
  WaitItem("Delete Order");
  Shot("order_draft");
  auto status_on_server = [&](qm::production::ProductionStatus want) {
    WaitFor("the order's status on the server", [&] {
      auto o = api::production::get_order(Http(), ServerConfig(), ServerToken(), id);
      return o && o->status == want;
    });
  };
  EXPECT_EQ(OfferedStatuses(), (std::vector<std::string>{"Pending", "Cancelled"}));
  Click("Pending");
  MouseAway();
  status_on_server(qm::production::ProductionStatus::Pending);
  WaitTextInWindow("Root/Order Information", "Pending");
  WaitGone("Delete Order");
  Choose("##change_status", "Confirmed");
  status_on_server(qm::production::ProductionStatus::Confirmed);
  WaitTextInWindow("Root/Order Information", "Confirmed");
  EXPECT_EQ(OfferedStatuses(), std::vector<std::string>{"Cancelled"});
  ClickText("Order #");  // outside: closes the combo
  WaitFor("the status combo to close", [&] {
    for (const ProbeItem& item : Frame().items)
      if (item.window.starts_with("##Combo")) return false;
    return true;
  });
  Shot("order_confirmed");

  ClickIn("Order Info", "Order Lines");
  WaitText("PRJ-002");
  WaitText("PRJ-003");
  Shot("order_lines");
}
