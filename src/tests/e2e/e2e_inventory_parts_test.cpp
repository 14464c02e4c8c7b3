// The inventory, parts, users and import views of the real program against the seeded test server: each
// view opened and photographed, a container and a part selected, a part registered on a container's
// sensor slot and a small part CSV imported, with what the server holds afterwards checked over HTTP.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include "api/part.hpp"
#include "api/sensor.hpp"
#include "e2e_driver.hpp"

namespace {

// The topmost text under a column header, in the header's window and column.
ProbeText FirstUnder(const std::vector<ProbeText>& texts, const ProbeText& header) {
  const ProbeText* best = nullptr;
  for (const ProbeText& t : texts)
    if (t.window == header.window && std::abs(t.pos.x - header.pos.x) < 40 && t.pos.y > header.pos.y + 1 &&
        (best == nullptr || t.pos.y < best->pos.y))
      best = &t;
  if (best == nullptr) throw E2eFailure("nothing under the column " + header.text);
  return *best;
}

}  // namespace

class E2eInventoryParts : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    StartAndLogin();
  }
};

TEST_F(E2eInventoryParts, RegistersAPartOnAContainerSlot) {
  Menu("View", "Inventory View");
  WaitItem("Setup Container");
  Shot("inventory");
  // The setup modal: Register waits for a serial number and a folder (the container type comes first).
  Click("Setup Container");
  WaitItem("##setup_sn");
  EXPECT_FALSE(Enabled("Register"));
  TypeInto("##setup_sn", "00ff00ff00ff00ff00ff00ff00ff00ff");
  TypeInto("##setup_save_dir", Work());
  EXPECT_TRUE(Enabled("Register"));
  Shot("setup_container");
  Click("Cancel");
  WaitGone("##setup_sn");
  Click("Sensors");
  WaitText("Part Assigned");
  Shot("inventory_sensors");
  ClickText("Containers");

  // The first container's grid: the slot at (0, 0) shows its sensor's serial first.
  ClickIn(0, "container");
  const ProbeItem slot = WaitItem("spos#0#0");
  const std::vector<ProbeText> inside = TextsWithin(slot.rect);
  ASSERT_FALSE(inside.empty()) << "the slot at (0, 0) is empty";
  const std::string serial = inside.front().text;
  Shot("container");

  ClickItem(slot, 3);  // the slot's context menu
  Click("Assign Part");
  WaitItem("##register-sensor-ptype");
  const std::string ptype = Choose("##register-sensor-ptype");
  const std::string mpn = Choose("##register-sensor-mpn");
  TypeIntoItem(WaitItemIn("##register-sensor-q", ""), "42");
  Shot("register_sensor");
  Click("Apply");
  WaitLog("Registered part to sensor");
  WaitGone("##register-sensor-ptype");
  WaitText("Items: 42");
  Shot("container_registered");

  auto sensor = qm::api::sensor::get(Http(), ServerConfig(), ServerToken(), serial);
  ASSERT_TRUE(sensor) << sensor.error().message;
  EXPECT_EQ(sensor->part_type, ptype);
  EXPECT_EQ(sensor->quantity, 42);
  ASSERT_TRUE(sensor->part_ipn.has_value());
  auto part = qm::api::part::get(Http(), ServerConfig(), ServerToken(), ptype, *sensor->part_ipn);
  ASSERT_TRUE(part) << part.error().message;
  EXPECT_EQ(part->mpn, mpn);
}

TEST_F(E2eInventoryParts, PartsViewTabsAndAPartCsvImport) {
  Menu("View", "Part View");
  ClickIn(0, "ptype");  // the first part type
  WaitItem("Analytics");
  Linger(std::chrono::milliseconds(1500));  // the pie grows in
  Shot("parts_analytics");
  Click("Info");
  const ProbeText header = WaitText("P/N");
  Shot("parts_info");

  // A part of the list opens its own tab, labelled with its MPN.
  const ProbeText first = FirstUnder(Frame().texts, header);
  ClickAt(first.pos.x + 3, first.pos.y + 6);
  const ProbeText tab = WaitFor("a tab labelled " + first.text, [&] {
                          std::optional<ProbeText> label;
                          for (const ProbeText& t : Frame().texts)
                            if (t.text == first.text && t.pos.y < header.pos.y - 10) label = t;
                          return label;
                        }).value();
  ClickAt(tab.pos.x + 3, tab.pos.y + 6);
  WaitItem("Edit");
  Shot("part_tab");

  const std::string csv = Work() + "/widgets.csv";
  std::ofstream(csv) << "MFG,MPN,Lifecycle,Package\n"
                        "E2E Labs,E2E-CAP-1,Production,0603\n"
                        "E2E Labs,E2E-CAP-2,NRND,0805\n";
  // Into a part type the server has (the server refuses parts of a type it does not know).
  Menu("File", "Import Parts");
  TypeInto("Part Type", "capacitor");
  TypeInto("File Path", csv);
  Shot("import_parts");
  Click("Import");
  WaitLog("Imported parts file succesfully");
  WaitGone("File Path");  // the window closes after an import

  auto parts = qm::api::part::get_all(Http(), ServerConfig(), ServerToken(), "capacitor");
  ASSERT_TRUE(parts) << parts.error().message;
  std::vector<std::pair<std::string, std::string>> imported;  // MPN, package
  for (const auto& p : *parts)
    if (p.mfg == "E2E Labs")
      imported.emplace_back(p.mpn, p.info.count("Package") ? p.info.at("Package") : "");
  std::sort(imported.begin(), imported.end());
  EXPECT_EQ(imported,
            (std::vector<std::pair<std::string, std::string>>{{"E2E-CAP-1", "0603"}, {"E2E-CAP-2", "0805"}}));

  Menu("File", "Import BOM");
  WaitItem("Bom Name");
  Shot("import_bom");
  Click("Cancel");
  WaitGone("Bom Name");
}

TEST_F(E2eInventoryParts, UsersView) {
  Menu("View", "User View");
  WaitItem("Create User");
  WaitText("admin");
  Shot("users");
}
