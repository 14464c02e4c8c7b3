// A project's life through the program: the wizard creates it with a BOM typed in line by line, a second BOM
// read from a CSV file through the real file dialog, and an existing project as sub-project; the projects
// view shows its cost, the parts missing for the units asked for and the lifecycle pie; the orders view makes
// a production order of it; the dashboard shows the new order among the others.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "api/bom.hpp"
#include "api/prj.hpp"
#include "api/production.hpp"
#include "e2e_driver.hpp"

using namespace std::chrono_literals;

namespace {

// Parts of the seeded catalogue (ipn n has the n-th ordinary type, its MPN the type's first three letters
// and the ipn) and its first project.
constexpr const char* kTypedType = "resistor";
constexpr const char* kTypedMpn = "RES-000001";
constexpr int64_t kTypedIpn = 1;
constexpr const char* kSubproject = "Project 001";
// More than any seeded part has in stock (at most 5,000), so one unit cannot be built from stock.
constexpr int kShortQuantity = 9000;

constexpr const char* kCsv =
    "Type,MPN,MFG,Quantity,DNP\n"
    "capacitor,CAP-000002,Aster Semi,4,\n"
    "inductor,IND-000003,Borealis Devices,2,\n";

}  // namespace

class E2eProjects : public E2eTest {
 protected:
  void SetUp() override {
    // GTK's dialogs read their settings from memory: no settings daemon runs under the virtual X server.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    E2eTest::SetUp();
  }

  // Picks `path` in the GTK "Open File" dialog: the location field (ctrl+L) takes the whole path, and Return
  // opens it.
  void ChooseInOpenDialog(const std::string& path) {
    const std::string dialog = WaitFor("the \"Open File\" dialog", [&] { return OpenFileDialog(); });
    // Nothing is typed once the dialog has closed (a late answer to an earlier Return).
    const auto type_path = [&] {
      if (!FocusOpenFileDialog(dialog)) return;
      // GTK takes the keys in order: the field ctrl+L opens is there for the path typed after it.
      try {
        Run({"xdotool", "key", "--window", dialog, "ctrl+l", "ctrl+a"});
        Run({"xdotool", "type", "--window", dialog, "--delay", "20", path});
      } catch (const E2eFailure&) {
        if (!OpenFileDialog().empty()) throw;
      }
    };
    type_path();
    // The field's completion list, while it follows the typing, may take a Return: Return is pressed again
    // while the dialog stays, and every third time the path is typed anew first. (A Return that comes after
    // the dialog closed finds no text field active in the program: the click on the button ended the
    // field's editing.)
    PressUntilOpenFileDialogCloses(dialog, "Return", [&](int returns) {
      if (returns % 3 == 0) type_path();
      return true;
    });
  }

  // Turns the mouse wheel over (x, y), down (or up), until a text holding `part` is drawn.
  void ScrollUntilText(float x, float y, std::string_view part, bool up = false) {
    for (int turns = 0; !HasText(part); turns++) {
      if (turns == 40) Fail("no text \"" + std::string(part) + "\" after scrolling");
      ClickAt(x, y, up ? 4 : 5);
    }
  }
};

TEST_F(E2eProjects, WizardProjectViewOrderAndDashboard) {
  const std::string csv_path = Work() + "/power.csv";
  std::ofstream(csv_path) << kCsv;
  StartAndLogin();

  // ---- the wizard: project, version ----
  Menu("File", "New Project");
  WaitText("Project Name");
  TypeInto("##wiz_prj_name", "Sensor Hub");
  TypeInto("##wiz_prj_pn", "SH-100");
  TypeInto("##wiz_prj_author", "tester");
  Click("Next");
  TypeInto("##wiz_version", "1.0");
  Click("Next");

  // ---- BOM 1 typed in ----
  Click("Add BOM");
  TypeInto("##wiz_bom_name_0", "Main");
  Click("Add Line Item##wiz_addline_0");
  Click("##wiz_ptype_combo##b0_l0");
  Type(kTypedType);
  Click(kTypedType);
  Click("##wiz_mpn_combo##b0_l0");
  Type(kTypedMpn);
  Click(kTypedMpn);
  TypeIntoItem(WaitItemIn("##wiz_qty##b0_l0", ""), std::to_string(kShortQuantity));
  Shot("wizard_bom_typed");

  // ---- BOM 2 from the CSV file ----
  Click("Add BOM");
  Click("BOM 2##wiz_bom_tab_1");
  TypeInto("##wiz_bom_name_1", "Power");
  PressOpeningDialog("Import from CSV##wiz_csv_1");
  ChooseInOpenDialog(csv_path);
  WaitLog("Imported 2 BOM lines from CSV");
  WaitText("CAP-000002");
  Shot("wizard_bom_csv");

  // ---- the sub-project, then Save ----
  Click("Next");
  Click("Add Subproject");
  Click("##wiz_sp_combo##sp_0");
  Type(kSubproject);
  Click(kSubproject);
  WaitText("Save");
  Shot("wizard_subproject");
  Click("Save");
  WaitLog("Wizard save complete for version: 1.0");
  WaitGone("##wiz_sp_combo##sp_0");

  // The server holds the project with both BOMs and the sub-project in its version.
  auto all = qm::api::prj::get_all(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(all.has_value()) << all.error().message;
  const auto prj = std::find_if(all->begin(), all->end(), [](const auto& p) { return p.name == "Sensor Hub"; });
  ASSERT_NE(prj, all->end());
  EXPECT_EQ(prj->mpn, "SH-100");
  ASSERT_EQ(prj->versions.size(), 1u);
  const auto& version = prj->versions[0];
  EXPECT_EQ(version.version, "1.0");
  ASSERT_EQ(version.sub_projects.size(), 1u);
  ASSERT_EQ(version.boms.size(), 2u);
  std::vector<std::string> bom_lines;
  for (const auto& ref : version.boms) {
    EXPECT_EQ(ref.bom_version, "1.0.0");
    auto bom = qm::api::bom::get(Http(), ServerConfig(), ServerToken(), ref.bom_ipn);
    ASSERT_TRUE(bom.has_value()) << bom.error().message;
    EXPECT_EQ(bom->project_ipn, prj->ipn);
    for (const auto& v : bom->versions)
      for (const auto& item : v.parts)
        bom_lines.push_back(bom->name + " " + item.part_type + " " + std::to_string(item.part_ipn) + " x" +
                            std::to_string(item.quantity));
  }
  std::sort(bom_lines.begin(), bom_lines.end());
  EXPECT_EQ(bom_lines, (std::vector<std::string>{"Main " + std::string(kTypedType) + " " + std::to_string(kTypedIpn) + " x" +
                                                      std::to_string(kShortQuantity), "Power capacitor 2 x4",
                                                  "Power inductor 3 x2"}));

  // ---- the projects view: cost, what is missing for one unit, the lifecycle pie ----
  ClickText("Sensor Hub");
  WaitText("Project Version: 1.0");
  WaitItem("##part_status_pichart");
  Settle(3);
  Shot("project_info");
  // The cost and the missing parts are below the charts.
  const ImVec2 info = WaitText("Part Status").pos;
  ScrollUntilText(info.x + 300, info.y, "Requires order of the following parts");
  WaitText("Cost per unit: $");
  // The table lists the parts with their shortfall, row by row, at its full height: the typed part, short
  // of all but what its sensors hold, sorts last (by part type) and is reached by scrolling the panel.
  ScrollUntilText(info.x + 300, info.y, kTypedMpn);
  Settle(3);
  Shot("project_cost");

  // ---- a production order of it ----
  Menu("View", "Orders View");
  Click("Create Order");
  Click("##requestor");
  Click("Internal");
  Click("##prj_select");
  Type("Sensor Hub");
  Click("Sensor Hub");
  Click("Add Line");
  Shot("new_order");
  Click("Create");
  WaitLog("Created production order with 1 line items");
  auto orders = qm::api::production::get_all_orders(Http(), ServerConfig(), ServerToken());
  ASSERT_TRUE(orders.has_value()) << orders.error().message;
  const auto order = std::find_if(orders->begin(), orders->end(), [](const auto& o) {
    return o.lines.size() == 1 && o.lines[0].project_mpn == "SH-100";
  });
  ASSERT_NE(order, orders->end());
  EXPECT_EQ(order->requestor, "Internal");
  EXPECT_EQ(order->lines[0].project_version, "1.0");
  EXPECT_EQ(order->lines[0].q_ordered, 1);

  // ---- the dashboard ----
  Menu("View", "Dashboard View");
  WaitText("Order Status");
  WaitText("Part Lifecycle");
  Settle(3);
  Shot("dashboard");
}

// The wizard left at its last step of a New Version while another view is shown: File > New Project opens it
// afresh, at its first step and empty (nothing of the version is shown, nor can it be saved as a nameless
// project), and the projects view, shown again, opens no wizard by itself. With 100,000 parts, at 1280 x 720
// and 640 x 480.
class E2eWizardTakenOver : public E2eTest {
 protected:
  int ServerParts() const override { return 100000; }
};

TEST_F(E2eWizardTakenOver, NewProjectAfterAnUnfinishedNewVersionStartsAfresh) {
  StartAndLogin();
  // The whole path at each size, as a user of that size of window walks it.
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{640, 480}}) {
    SCOPED_TRACE(width);
    if (width == 640) ResizeWindow(width, height);
    Menu("View", "Project View");
    ClickIn(0, "##prj");
    Click("New Version");
    WaitText("New version of project '");
    TypeInto("##wiz_version", "9.9-unfinished");
    TypeInto("##wiz_ver_author", "unfinished-author");
    Click("Next");
    Click("Next");
    WaitItem("Add Subproject");
    Menu("View", "Part View");
    Menu("File", "New Project");

    WaitText("New Project Wizard");
    WaitItem("##wiz_prj_name");
    EXPECT_NE(Frame().Find("##wiz_prj_pn"), nullptr);
    EXPECT_NE(Frame().Find("Next"), nullptr);
    EXPECT_EQ(Frame().Find("Back"), nullptr);
    EXPECT_EQ(Frame().Find("Save"), nullptr);
    EXPECT_FALSE(HasText("New Version Wizard"));
    EXPECT_FALSE(HasText("unfinished")) << "the version's texts";
    MouseAway();
    Shot(std::to_string(width) + "_new_project_after_unfinished_new_version");

    Click("Cancel");
    WaitGone("##wiz_prj_name");
    Menu("View", "Project View");
    WaitItem("New Version");
    Settle(5);
    EXPECT_FALSE(HasText("New Version Wizard")) << "opened again by itself";
    EXPECT_FALSE(HasText("New Project Wizard"));
  }
  ResizeWindow(1280, 720);
}
