// The projects view against the fake core: the project list and tree, the Info tab's fields, costs,
// missing parts and charts, and the BOM and Production tabs.
#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/background.hpp"
#include "capi/support/plain.hpp"
#include "fake_core.hpp"
#include "imchart.h"
#include "screen_text.hpp"
#include "test_support.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_prj_view.hpp"
#include "ui/ui_prj_wizard.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/views.hpp"
#include "view_records.hpp"
#include "view_test_support.hpp"

namespace {

using qm::prjs::PrjBom;

// A frame of the view, once the jobs of the frames before it ended (the project list is read off the UI
// thread): what the program shows once they answered.
void ShowPrjView() {
  background().drain();
  show_prj_view(fake::cache(), QM_VIEW_TABLE_FLAGS, ImGui::GetContentRegionAvail());
}
using qm::prjs::Subprj;

bool SameColour(const ImVec4& a, const ImVec4& b) {
  return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
}

class PrjView : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::core().reset();
    view_test::DataArrived();
    rec::new_data();
    prj_view_forget_state();
    wizard::reset_wizard_state();
    ClearToasts();
    auto& core = fake::core();
    core.cache_prj_len = [this](DataCache**) { return prjs_.size(); };
    core.cache_get_prj_ipns = [this](DataCache**, uint64_t** out) {
      std::vector<uint64_t> ipns;
      for (const auto& p : prjs_) ipns.push_back(static_cast<uint64_t>(p.ipn));
      return fake::hand_out_numbers(ipns, out);
    };
    core.cache_get_all_toplevel_prj_ipns = [this](DataCache**, uint64_t** out) {
      return fake::hand_out_numbers(top_, out);
    };
    core.cache_get_prj = [this](DataCache**, uint64_t ipn) { return Find(ipn); };
    core.cache_get_selected_prj = [this](DataCache**) { return Find(selected_); };
    core.cache_is_selected_prj = [this](DataCache**, uint64_t ipn) { return ipn == selected_; };
    core.cache_select_prj = [this](DataCache**, uint64_t ipn) {
      selected_ = ipn;
      return true;
    };
  }
  void TearDown() override { fake::core().reset(); }

  Prj** Find(uint64_t ipn) {
    for (const auto& p : prjs_)
      if (static_cast<uint64_t>(p.ipn) == ipn) return fake::cell<Prj>(p);
    return nullptr;
  }

  // One project, selected, with version "A" and BOM "Main" of the given lines.
  void OneProject(std::vector<qm::boms::Item> lines) {
    prjs_ = {rec::project("Board", 1, {rec::version("A", rec::kT0, {PrjBom{40, "1.0.0", 1}})})};
    top_ = {1};
    selected_ = 1;
    bom_ = rec::bom("Main", 40, "1.0.0", std::move(lines));
    auto& core = fake::core();
    core.cache_get_bom_names_for_prj_version = [](DataCache**, uint64_t, const char*, char*** out) {
      return fake::hand_out_strings({"Main"}, out);
    };
    core.cache_get_bom_from_prj_version = [this](DataCache**, uint64_t, const char*,
                                                 const char* name) -> Bom** {
      return std::string(name) == "Main" ? fake::cell<Bom>(bom_) : nullptr;
    };
    core.cache_bom_line_to_part = [this](DataCache**, BomItem** item) -> Part** {
      const auto* line = qm::ffi_string::record_of(item);
      for (const auto& p : parts_)
        if (p.ptype == line->part_type && p.ipn == line->part_ipn) return fake::cell<Part>(p);
      return nullptr;
    };
  }

  std::vector<qm::prjs::Prj> prjs_;
  std::vector<uint64_t> top_;
  uint64_t selected_ = 0;
  qm::boms::Bom bom_;
  std::vector<qm::parts::Part> parts_;
  ViewDriver view_{ShowPrjView};
};

TEST(ScreenText, ReadsRunsWithTheirBlanksAndColours) {
  ViewDriver view([] {
    ImGui::Text("Total: %d  |  Reserved: %d", 3, 2);
    ImGui::TextColored(QM_STATUS_DANGER, "-1");
    ImGui::SameLine();
    ImGui::Button("Save");
  });
  const ScreenText& s = view.Frame();
  EXPECT_TRUE(s.Has("Total: 3  |  Reserved: 2")) << s.Dump();
  ASSERT_TRUE(s.Has("-1"));
  EXPECT_TRUE(SameColour(s.Find("-1")->Colour(), QM_STATUS_DANGER));
  ASSERT_TRUE(s.Has("Save"));
  EXPECT_EQ(s.Row(s.Find("-1")->rect.Min.y), (std::vector<std::string>{"-1", "Save"}));
}

// Once the data has arrived, and only then: no projects yet (behind the Syncing window) is not no projects.
TEST_F(PrjView, WithoutProjectsOnlyTheTwoHintsShow) {
  view_test::DataArrived(false);
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("Loading..."));
  EXPECT_FALSE(view_.screen().Has("No projects exist in the database."));
  view_test::DataArrived();
  const ScreenText& s = view_.Frame();
  EXPECT_FALSE(s.Has("Loading..."));
  EXPECT_TRUE(s.Has("No projects exist in the database."));
  EXPECT_TRUE(s.Has("Please create a new project."));
  EXPECT_FALSE(s.Has("Info"));
}

// The tree lists top-level projects; a sub-project's row shows the version its parent builds in, not its
// own latest. A click on the name selects; a click on the arrow only opens or closes.
TEST_F(PrjView, TreeShowsSubProjectsWithTheVersionTheParentBuildsIn) {
  prjs_ = {rec::project("Board", 1, {rec::version("2.0", rec::kT0, {}, {Subprj{2, "1.1", 2}})}),
           rec::project("PSU", 2, {rec::version("1.1", rec::kT0), rec::version("1.2", rec::kT0 + 60)}),
           rec::project("Case", 3)};
  top_ = {1, 3};
  view_.Frames(2);
  ASSERT_TRUE(view_.screen().Has("Board")) << view_.screen().Dump();
  EXPECT_FALSE(view_.screen().Has("PSU"));
  EXPECT_EQ(view_.screen().Row(view_.screen().Find("Case")->rect.Min.y).back(), "N/A");

  ASSERT_TRUE(view_.Click("Board"));
  EXPECT_EQ(selected_, 1u);
  EXPECT_FALSE(view_.screen().Has("PSU"));

  view_.ClickAt(view_.screen().Find("Board")->rect.GetCenter(), /*double_click=*/true);
  view_.Frame();
  const ScreenRun* psu = view_.screen().Find("PSU");
  ASSERT_NE(psu, nullptr) << view_.screen().Dump();
  EXPECT_EQ(view_.screen().Row(psu->rect.Min.y).back(), "1.1");

  const size_t selects = fake::core().calls<&cache_select_prj>();
  const ScreenRun* board = view_.screen().Find("Board");
  view_.ClickAt(ImVec2(board->rect.Min.x - ImGui::GetFontSize(), board->rect.GetCenter().y));  // the arrow
  view_.Frame();
  EXPECT_FALSE(view_.screen().Has("PSU"));
  EXPECT_EQ(fake::core().calls<&cache_select_prj>(), selects);
}

// Thousands of projects: each is read once when the data changes, and a frame asks only about the rows in
// view.
TEST_F(PrjView, FlatListReadsProjectsOnceAndDrawsOnlyVisibleRows) {
  for (int i = 1; i <= 5000; i++) prjs_.push_back(rec::project("P" + std::to_string(10000 + i), i));
  top_ = {1};
  view_.Frame();
  ASSERT_TRUE(view_.Click("All Projects"));
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("P10001"));
  EXPECT_FALSE(view_.screen().Has("P14000"));
  EXPECT_EQ(fake::core().calls<&cache_get_prj>(), 5000u);
  const size_t asked = fake::core().calls<&cache_is_selected_prj>();
  view_.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_get_prj>(), 5000u);
  EXPECT_LT(fake::core().calls<&cache_is_selected_prj>() - asked, 3 * 100u);

  rec::new_data();
  view_.Frames(2);
  EXPECT_EQ(fake::core().calls<&cache_get_prj>(), 10000u);
}

// The projects are read off the UI thread: until they arrive the list says it is counting, and no empty
// table stands for them.
TEST_F(PrjView, ListSaysItIsCountingUntilTheProjectsArrive) {
  prjs_ = {rec::project("Board", 1), rec::project("Case", 2)};
  top_ = {1, 2};
  JobGate gate;
  fake::core().cache_get_prj = [this, &gate](DataCache**, uint64_t ipn) {
    gate.pass();
    return Find(ipn);
  };
  ViewDriver view([] { show_prj_view(fake::cache(), QM_VIEW_TABLE_FLAGS, ImGui::GetContentRegionAvail()); });
  view.Frames(3);
  EXPECT_TRUE(view.screen().Has("Counting...")) << view.screen().Dump();
  EXPECT_FALSE(view.screen().Has("Latest Version"));
  gate.open();
  view.Frames(2);
  EXPECT_FALSE(view.screen().Has("Counting..."));
  EXPECT_TRUE(view.screen().Has("Board"));
  EXPECT_TRUE(view.screen().Has("Case"));
  EXPECT_FALSE(gate.passed_on_ui());
}

TEST_F(PrjView, InfoTabShowsCostsAndMissingParts) {
  struct Case {
    double unit_cost;
    int64_t missing;  // the insufficient-stock answer: a count or a failure code
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {12.5,
       0,
       {"Cost per unit: $12.5000", "Optimal Cost per unit: $11.2500", "All parts are available!"},
       {"Could not calculate cost"}},
      {0.0,
       -3,
       {"Could not calculate cost", "Could not work out the parts to order"},
       {"Optimal Cost per unit: $0.0000"}},
      {-1.0,
       2,
       {"Could not calculate cost", "Requires order of the following parts for the quantities requested",
        "R10", "C7", "Quantitiy", "20"},
       {"All parts are available!"}},
  };
  OneProject({});
  const qm::parts::Part r10 = rec::part("resistor", 5, "R10"), c7 = rec::part("capacitor", 9, "C7");
  for (const Case& c : cases) {
    auto& core = fake::core();
    core.cache_prj_get_unit_cost = [&](DataCache**, Prj**, const char*, uint64_t) { return c.unit_cost; };
    core.cache_prj_get_optimal_unit_cost = [&](DataCache**, Prj**, const char*, uint64_t) {
      return c.unit_cost * 0.9;
    };
    core.get_prj_insufficient_stock = [&](DataCache**, Prj**, const char*, uint64_t, PartQuantity** out) {
      if (c.missing <= 0) return c.missing;
      return static_cast<int64_t>(qm::ffi_string::part_quantities_out({{&r10, 20}, {&c7, 100}}, out));
    };
    rec::new_data();
    view_.Frames(2);
    for (const std::string& text : c.shown)
      EXPECT_TRUE(view_.screen().Has(text)) << text << view_.screen().Dump();
    for (const std::string& text : c.absent) EXPECT_FALSE(view_.screen().Has(text)) << text;
  }
}

// The stock is what the sensors hold, which a full download does not bring: until they have been read the
// parts to order say they are loading, rather than every part of the version.
TEST_F(PrjView, PartsToOrderSayTheyAreLoadingUntilTheInventoryIsRead) {
  OneProject({});
  const qm::parts::Part r10 = rec::part("resistor", 5, "R10");
  fake::core().get_prj_insufficient_stock = [&](DataCache**, Prj**, const char*, uint64_t,
                                                PartQuantity** out) {
    return static_cast<int64_t>(qm::ffi_string::part_quantities_out({{&r10, 20}}, out));
  };
  view_test::InventoryRead(false);
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("Loading...")) << view_.screen().Dump();
  EXPECT_FALSE(view_.screen().Has("R10"));
  view_test::InventoryRead();
  view_.Frames(2);
  EXPECT_FALSE(view_.screen().Has("Loading..."));
  EXPECT_TRUE(view_.screen().Has("R10"));
}

// The parts to order wait for the sensors alone (the stock is theirs): refused the containers they are
// shown; sensors that cannot be read say so, and why, in their place, and nothing is worked out of them.
TEST_F(PrjView, PartsToOrderWaitForTheSensorsAloneAndSayWhyTheyCannotBeRead) {
  OneProject({});
  const qm::parts::Part r10 = rec::part("resistor", 5, "R10");
  fake::core().get_prj_insufficient_stock = [&](DataCache**, Prj**, const char*, uint64_t,
                                                PartQuantity** out) {
    return static_cast<int64_t>(qm::ffi_string::part_quantities_out({{&r10, 20}}, out));
  };
  view_test::ListsRead(false, true);
  view_test::ListFailures("Client user is not allowed to access container", std::nullopt);
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("R10")) << view_.screen().Dump();
  EXPECT_FALSE(view_.screen().Has("Loading..."));

  view_test::ListsRead(true, false);
  view_test::ListFailures(std::nullopt, "Client user is not allowed to access sensor");
  const size_t asked = fake::core().calls<&get_prj_insufficient_stock>();
  view_.Frames(2);
  EXPECT_FALSE(view_.screen().Has("R10"));
  EXPECT_FALSE(view_.screen().Has("Loading..."));
  EXPECT_TRUE(view_.screen().HasPart("The sensors cannot be read: Client user is not")) << view_.screen().Dump();
  EXPECT_EQ(fake::core().calls<&get_prj_insufficient_stock>(), asked);
}

// A failed analysis says why, as the core tells it; the reason is logged once, not again while the same
// project and version fail for the same reason (however often the data is read again), but again for
// another reason.
TEST_F(PrjView, AFailedAnalysisSaysWhyAndIsLoggedOnce) {
  OneProject({});
  std::string why;
  auto& core = fake::core();
  core.get_prj_insufficient_stock = [](DataCache**, Prj**, const char*, uint64_t, PartQuantity**) {
    return int64_t{-3};
  };
  core.cache_prj_analysis_error = [&](DataCache**, Prj**, const char*, uint64_t, char** out) {
    *out = fake::cstring(why);
    return why.size();
  };
  LogCapture log;
  const char* const reasons[] = {"Did not find distributor information for pricing for part: resistor:50",
                                 "Sub-project 12 version 1.0 is not in the cache",
                                 "Sub-projects form a cycle at project PRJ-012 version 1.0"};
  int logged = 0;
  for (const char* reason : reasons) {
    why = reason;
    for (int pass = 0; pass < 3; pass++) {  // sync passes: the data is read again each time
      rec::new_data();
      view_.Frames(2);
      EXPECT_TRUE(view_.screen().Has(reason)) << view_.screen().Dump();
    }
    EXPECT_EQ(log.count(std::string("Could not analyse project Board:A: ") + reason), 1) << reason;
    logged++;
  }
  EXPECT_EQ(log.count("Could not analyse project"), logged);
}

// The unit-cost chart draws a point only where the costing has an answer; a failed costing draws no chart
// (a line at $0 would read as free), and a box in its place says that there is no unit cost, and why.
TEST_F(PrjView, AFailedCostingDrawsNoCostLineAndSaysWhy) {
  OneProject({});
  const std::string why = "Sub-project 12 is missing";
  uint64_t costed_up_to = 0;  // the quantities above fail
  auto& core = fake::core();
  core.cache_prj_get_unit_cost = [&](DataCache**, Prj**, const char*, uint64_t q) {
    return q <= costed_up_to ? 2.5 : 0.0;
  };
  core.cache_prj_analysis_error = [&](DataCache**, Prj**, const char*, uint64_t, char** out) {
    *out = fake::cstring(why);
    return why.size();
  };
  for (const uint64_t up_to : {100, 0}) {
    SCOPED_TRACE(up_to);
    costed_up_to = up_to;
    rec::new_data();
    view_.Frames(2);
    const ImChartChart* chart = nullptr;  // the view's one chart that is no pie
    ImChartContext& charts = *ImChart::GetCurrentContext();
    for (int i = 0; i < charts.Charts.GetBufSize(); i++)
      if (!charts.Charts.GetByIndex(i)->IsPie) chart = charts.Charts.GetByIndex(i);
    ASSERT_NE(chart, nullptr);
    if (up_to == 0)
      EXPECT_NE(chart->LastFrame, ImGui::GetFrameCount()) << "the chart was drawn";
    else
      EXPECT_EQ(chart->YAxis.DataMin, 2.5) << "a failed quantity was drawn";
    const ScreenRun* none = view_.screen().Find("No unit cost: " + why);
    EXPECT_EQ(none != nullptr, up_to == 0) << view_.screen().Dump();
    if (none != nullptr) {
      EXPECT_GT(none->rect.Min.x, view_.screen().Find("Unit Cost")->rect.Min.x - 20);
    }
  }
}

// On a short screen the missing parts come below the charts: scrolled down to, their rows are there.
TEST_F(PrjView, MissingPartsBelowTheChartsShowWhenScrolledTo) {
  OneProject({});
  auto& core = fake::core();
  const qm::parts::Part r10 = rec::part("resistor", 5, "R10"), c7 = rec::part("capacitor", 9, "C7");
  core.get_prj_insufficient_stock = [&](DataCache**, Prj**, const char*, uint64_t, PartQuantity** out) {
    return static_cast<int64_t>(qm::ffi_string::part_quantities_out({{&r10, 20}, {&c7, 100}}, out));
  };
  ImGui::GetIO().DisplaySize = ImVec2(1280, 600);
  view_.Frames(2);
  ASSERT_TRUE(view_.screen().Has("Requires order of the following parts for the quantities requested"));
  ImGuiWindow* info = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string_view name(w->Name);  // "<parent>/Project Information_<id>", its tables below it
    const size_t at = name.find("/Project Information_");
    if (at != std::string_view::npos && name.find('/', at + 1) == std::string_view::npos) info = w;
  }
  ASSERT_NE(info, nullptr);
  for (int i = 0; i < 5; i++) {
    ImGui::SetScrollY(info, info->ScrollMax.y);
    view_.Frames(2);
  }
  EXPECT_TRUE(view_.screen().Has("R10")) << view_.screen().Dump();
  EXPECT_TRUE(view_.screen().Has("C7")) << view_.screen().Dump();
}

// The parts to order are listed below the charts at their full height, the view scrolling to them: in a
// short window the last of a long list is reached by scrolling the view.
TEST_F(PrjView, EveryPartToOrderCanBeScrolledTo) {
  OneProject({});
  std::vector<qm::parts::Part> parts;
  for (int64_t i = 0; i < 15; i++) parts.push_back(rec::part("Bulk", 1000 + i, "BUL-" + std::to_string(i)));
  parts.push_back(rec::part("Resistor", 1, "RES-000001"));
  std::vector<std::pair<const qm::parts::Part*, int64_t>> rows;
  for (const qm::parts::Part& p : parts) rows.push_back({&p, p.ptype == "Resistor" ? 9000 : 2});
  fake::core().get_prj_insufficient_stock = [&](DataCache**, Prj**, const char*, uint64_t,
                                                PartQuantity** out) {
    return static_cast<int64_t>(qm::ffi_string::part_quantities_out(rows, out));
  };
  ViewDriver small(ShowPrjView, ImVec2(1280, 560));
  small.Frames(2);
  ASSERT_TRUE(small.screen().Has("Project Information Tab"));
  EXPECT_FALSE(small.screen().Has("RES-000001"));
  ImGuiHeadless::SetMouse(small.screen().Find("Project Information Tab")->rect.GetCenter());
  for (int i = 0; i < 30; i++) {
    ImGui::GetIO().MouseWheel = -5.0f;
    small.Frame();
  }
  EXPECT_TRUE(small.screen().Has("RES-000001")) << small.screen().Dump();
  EXPECT_TRUE(small.screen().Has("9000"));
}

// Costs and missing parts are computed again only when the units, the project, the version or the data
// change; the lifecycle counts only when the project, the version or the data change.
TEST_F(PrjView, AnalysesRunOnceUntilTheirInputsChange) {
  OneProject({});
  fake::core().cache_get_prj_part_for_lifecycle = [](DataCache**, Prj**, const char*, Part****, int32_t) {
    return int64_t{-3};  // a failed count is drawn as none
  };
  view_.Frames(5);
  EXPECT_EQ(fake::core().calls<&get_prj_insufficient_stock>(), 1u);
  EXPECT_EQ(fake::core().calls<&cache_get_prj_part_for_lifecycle>(), 5u);
  EXPECT_EQ(std::get<3>(*fake::core().last<&get_prj_insufficient_stock>()), 1u);

  ASSERT_TRUE(view_.Click("+"));  // two units
  view_.Frames(2);
  EXPECT_EQ(fake::core().calls<&get_prj_insufficient_stock>(), 2u);
  EXPECT_EQ(std::get<3>(*fake::core().last<&get_prj_insufficient_stock>()), 2u);
  EXPECT_EQ(fake::core().calls<&cache_get_prj_part_for_lifecycle>(), 5u);

  rec::new_data();
  view_.Frames(2);
  EXPECT_EQ(fake::core().calls<&get_prj_insufficient_stock>(), 3u);
  EXPECT_EQ(fake::core().calls<&cache_get_prj_part_for_lifecycle>(), 10u);
}

TEST_F(PrjView, EditNeedsANameAndARefusedEditKeepsWhatWasTypedAndSaysWhy) {
  OneProject({});
  fake::core().cache_get_write_error = [] { return fake::string_cell("409 a project of that name exists"); };
  view_.Frame();
  ASSERT_TRUE(view_.Click("Edit"));
  ASSERT_TRUE(view_.ClickRightOf("Project Name", 250));
  view_.Press(ViewDriver::kBackspace, 5);  // "Board" gone
  view_.MoveAway();
  ASSERT_TRUE(view_.Click("Save"));
  view_.Frame();  // a save is sent off the frame: it would have answered by the next
  EXPECT_EQ(fake::core().calls<&cache_edit_prj>(), 0u);  // disabled while the name is empty

  ASSERT_TRUE(view_.ClickRightOf("Project Name", 250));
  view_.Type("Main Board");
  ASSERT_TRUE(view_.Click("Save"));
  view_.Frame();  // its answer
  ASSERT_EQ(fake::core().calls<&cache_edit_prj>(), 1u);
  const auto edited = std::get<1>(*fake::core().last<&cache_edit_prj>());
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->name, "Main Board");
  EXPECT_EQ(edited->mpn, "Board-PN");
  EXPECT_FALSE(edited->output_ptype);  // "None"
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("Could not save project 'Main Board':")) << view_.screen().Dump();
  EXPECT_TRUE(view_.screen().Has("409 a project of that name exists"));
  EXPECT_TRUE(view_.screen().Has("Main Board"));  // still editing what was typed
  EXPECT_TRUE(view_.screen().Has("Save"));
  EXPECT_FALSE(view_.screen().Has("Edit"));
  EXPECT_TRUE(QueuedToasts().empty());
}

// The project changes between the Edit click and the Save (a sync, another client's save): the save puts
// only what the user changed into the project as the cache holds it when the save runs. One that has left by
// then is not sent: the tab says why and keeps what was typed.
TEST_F(PrjView, AnEditPutsWhatWasTypedIntoTheProjectAsTheSaveFindsIt) {
  auto& core = fake::core();
  core.cache_check_login = [](DataCache**) { return true; };
  core.cache_edit_prj = [](DataCache**, Prj**) { return true; };
  for (const bool left : {false, true}) {
    SCOPED_TRACE(left ? "the project left" : "a newer project arrived");
    prj_view_forget_state();
    OneProject({});
    core.cache_get_prj = [this](DataCache**, uint64_t ipn) { return Find(ipn); };
    const size_t sent = core.calls<&cache_edit_prj>();
    view_.Frame();
    ASSERT_TRUE(view_.Click("Edit"));
    ASSERT_TRUE(view_.ClickRightOf("Manufacturer", 250));
    view_.Type("Acme Labs");
    view_.MoveAway();
    background().drain();  // nothing reads the projects meanwhile
    if (left) {
      const std::thread::id window = std::this_thread::get_id();
      core.cache_get_prj = [this, window](DataCache**, uint64_t ipn) {
        return std::this_thread::get_id() == window ? Find(ipn) : nullptr;
      };
    } else {
      prjs_[0].name = "Main Board";
      prjs_[0].mpn = "MB-2";
      rec::new_data();
      view_.Frame();
    }
    ASSERT_TRUE(view_.Click("Save"));
    view_.Frames(2);
    if (left) {
      EXPECT_EQ(core.calls<&cache_edit_prj>(), sent);
      EXPECT_TRUE(view_.screen().Has("Could not save project 'Board':")) << view_.screen().Dump();
      EXPECT_TRUE(view_.screen().Has("the project is no longer in the project list"));
      EXPECT_TRUE(view_.screen().Has("Acme Labs"));  // still editing what was typed
      EXPECT_TRUE(view_.screen().Has("Save"));
      continue;
    }
    ASSERT_EQ(core.calls<&cache_edit_prj>(), sent + 1);
    const auto edited = std::get<1>(*core.last<&cache_edit_prj>());
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->name, "Main Board");
    EXPECT_EQ(edited->mpn, "MB-2");
    EXPECT_EQ(edited->mfg, "Acme Labs");
    EXPECT_TRUE(view_.screen().Has("Edit"));  // saved
  }
  EXPECT_TRUE(QueuedToasts().empty());
}

// An edit belongs to the project it began on: another project shown in its place is not in edit mode, and
// what was typed for the first is neither shown as the other's nor saved over it.
TEST_F(PrjView, ChoosingAnotherProjectEndsTheEdit) {
  OneProject({});
  prjs_.push_back(rec::project("Case", 2, {rec::version("A")}));
  top_ = {1, 2};
  view_.Frame();
  ASSERT_TRUE(view_.Click("Edit"));
  ASSERT_TRUE(view_.ClickRightOf("Project Name", 250));
  view_.Type(" Rev B");
  view_.MoveAway();
  ASSERT_TRUE(view_.screen().Has("Board Rev B"));
  ASSERT_TRUE(view_.Click("Case"));
  view_.Frames(2);
  EXPECT_EQ(selected_, 2u);
  EXPECT_FALSE(view_.screen().Has("Board Rev B")) << view_.screen().Dump();
  EXPECT_FALSE(view_.screen().Has("Save"));
  ASSERT_TRUE(view_.Click("Edit"));  // the other project's own fields
  EXPECT_TRUE(view_.screen().Has("Case-PN"));
  EXPECT_EQ(fake::core().calls<&cache_edit_prj>(), 0u);
}

TEST_F(PrjView, NewVersionOpensTheWizardAtTheVersionStep) {
  OneProject({});
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("New Version"));
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("New Version Wizard")) << view_.screen().Dump();
  EXPECT_TRUE(view_.screen().Has("New version of project 'Board'"));
  EXPECT_EQ(wizard::state().step, wizard::STEP_VERSION);
  ASSERT_TRUE(view_.Click("BOM"));  // another tab: the wizard stays
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("New Version Wizard"));
}

// A New Version left open while another view is shown is taken over by File > New Project, which opens the
// wizard afresh; once that is closed, showing this view again opens nothing by itself.
TEST_F(PrjView, ANewVersionTakenOverByNewProjectDoesNotOpenAgain) {
  OneProject({});
  bool shown = true, new_project = false;
  ViewDriver ui([&] {
    if (shown) ShowPrjView();
    if (new_project) prj_wizard_new(&new_project, fake::cache());
  });
  ui.Frames(2);
  ASSERT_TRUE(ui.Click("New Version"));
  ui.Frames(2);
  std::snprintf(wizard::state().version, sizeof wizard::state().version, "%s", "2.0");
  shown = false;  // another view
  ui.Frame();
  new_project = true;
  ui.Frames(2);
  EXPECT_TRUE(ui.screen().Has("New Project Wizard")) << ui.screen().Dump();
  EXPECT_STREQ(wizard::state().version, "");
  ASSERT_TRUE(ui.Click("Cancel"));
  shown = true;
  ui.Frames(3);
  EXPECT_TRUE(ui.screen().Has("New Version"));  // the view's button
  EXPECT_FALSE(ui.screen().Has("New Version Wizard")) << ui.screen().Dump();
  EXPECT_FALSE(ui.screen().Has("New Project Wizard"));
}

// A line whose part cannot be had shows only its position, and that part is not asked for again by the
// Production tab's stock table.
TEST_F(PrjView, BomTabListsLinesAndAMissingPartIsAskedForOnce) {
  OneProject({rec::line("resistor", 5, 2), rec::line("capacitor", 9, 1)});
  parts_ = {rec::part("resistor", 5, "R10", 40)};
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("BOM"));
  view_.Frames(3);
  const ScreenText& s = view_.screen();
  ASSERT_TRUE(s.Has("R10")) << s.Dump();
  EXPECT_EQ(s.Row(s.Find("R10")->rect.Min.y),
            (std::vector<std::string>{"0", "R10", "ACME", "2", "resistor"}));
  EXPECT_EQ(s.Row(s.Find("1")->rect.Min.y), (std::vector<std::string>{"1"}));
  // The frames read the cache; the capacitor, which it lacks, is fetched off the frame, once.
  ASSERT_EQ(fake::core().calls<&cache_get_part>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_part>()), "capacitor");

  ASSERT_TRUE(view_.Click("Production"));
  view_.Frames(3);
  EXPECT_TRUE(view_.screen().Has("Stock Availability (per BOM: Main)"));
  EXPECT_EQ(fake::core().calls<&cache_get_part>(), 1u);  // known missing
}

// A part the cache lacks is fetched off the frame: the frames read the cache alone, the line says
// "Loading..." meanwhile, and shows the part once the fetch has cached it.
TEST_F(PrjView, BomLineOfAPartTheCacheLacksLoadsOffTheFrame) {
  OneProject({rec::line("resistor", 5, 2)});
  JobGate gate;
  std::atomic<bool> cached{false};
  fake::core().cache_bom_line_to_part = [&](DataCache**, BomItem**) -> Part** {
    return cached ? fake::cell<Part>(rec::part("resistor", 5, "R10")) : nullptr;
  };
  fake::core().cache_get_part = [&](DataCache**, const char*, int64_t) -> Part** {
    gate.pass();
    cached = true;
    vk::note_edit();  // the catalogue moved
    return fake::cell<Part>(rec::part("resistor", 5, "R10"));
  };
  // Frames that do not wait for the background thread (the fetch is held there).
  ViewDriver ui([] { show_prj_view(fake::cache(), QM_VIEW_TABLE_FLAGS, ImGui::GetContentRegionAvail()); });
  ui.Frame();
  background().drain();  // the project list
  ui.Frames(2);
  ASSERT_TRUE(ui.Click("BOM"));
  ui.Frames(2);
  EXPECT_FALSE(gate.passed_on_ui()) << "a frame fetched the part";
  EXPECT_TRUE(ui.screen().Has("Loading..."));
  EXPECT_FALSE(ui.screen().Has("R10"));
  gate.open();
  ui.Frames(3);
  EXPECT_TRUE(ui.screen().Has("R10"));
  EXPECT_FALSE(ui.screen().Has("Loading..."));
  EXPECT_EQ(fake::core().calls<&cache_get_part>(), 1u);
}

// The BOM tab lists the version of the BOM that the chosen project version uses, not the BOM's latest.
TEST_F(PrjView, BomTabShowsTheBomVersionTheProjectVersionNames) {
  OneProject({});
  prjs_ = {rec::project("Board", 1,
                        {rec::version("1.0", rec::kT0, {PrjBom{40, "A", 1}}),
                         rec::version("2.0", rec::kT0 + 60, {PrjBom{40, "B", 1}})})};
  bom_ = rec::bom("Main", 40, "A", {rec::line("resistor", 5, 2)});
  qm::boms::BomVersion b;
  b.version = "B";
  b.time_created = rec::at(rec::kT0 + 120);
  b.parts = {rec::line("capacitor", 9, 4)};
  bom_.versions.push_back(b);
  parts_ = {rec::part("resistor", 5, "R10"), rec::part("capacitor", 9, "C7")};
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("BOM"));
  view_.Frames(3);
  // The text on the line of `label`, right of it.
  auto beside = [&](const char* label) -> const ScreenRun* {
    const ScreenText& s = view_.screen();
    const ScreenRun* l = s.Find(label);
    if (l == nullptr) return nullptr;
    for (const ScreenRun& r : s.runs())
      if (r.rect.Min.x > l->rect.Max.x && std::fabs(r.rect.Min.y - l->rect.Min.y) < 4) return &r;
    return nullptr;
  };
  auto expect = [&](const char* bom_version, const char* shown, const char* absent) {
    const ScreenRun* v = beside("BOM Version");
    ASSERT_NE(v, nullptr) << view_.screen().Dump();
    EXPECT_EQ(v->text, bom_version);
    EXPECT_TRUE(view_.screen().Has(shown)) << view_.screen().Dump();
    EXPECT_FALSE(view_.screen().Has(absent));
  };
  expect("B", "C7", "R10");  // the latest project version, 2.0, is chosen first
  const ScreenRun* chosen = beside("Project Version");
  ASSERT_NE(chosen, nullptr);
  view_.ClickAt(chosen->rect.GetCenter());
  view_.Frames(2);
  ASSERT_TRUE(view_.screen().Has("1.0")) << view_.screen().Dump();
  view_.ClickAt(view_.screen().Find("1.0")->rect.GetCenter());
  view_.Frames(3);
  expect("A", "R10", "C7");
}

// Stock 5, 2 units reserved, 3 per unit: 6 reserved and -1 available, in the danger colour.
TEST_F(PrjView, ProductionTabCountsUnitsAndShowsStockLeftSigned) {
  OneProject({rec::line("resistor", 5, 3)});
  parts_ = {rec::part("resistor", 5, "R10", 5)};
  fake::core().cache_get_produced_for_project = [](DataCache**, const char* pn, const char* version,
                                                   ProducedProject**** out) -> size_t {
    if (std::string(pn) != "Board-PN" || std::string(version) != "A") return 0;
    std::vector<qm::production::ProducedProject> units(3);
    for (int i = 0; i < 3; i++) {
      units[i].id = 11 + i;
      units[i].serial_number = 1 + i;
      units[i].order_id = 7;
    }
    units[2].time_completed = rec::at(rec::kT0);
    return fake::hand_out<ProducedProject>(units, out);
  };
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Production"));
  view_.Frames(2);
  const ScreenText& s = view_.screen();
  EXPECT_TRUE(s.Has("Total: 3  |  Reserved: 2  |  Completed: 1")) << s.Dump();
  const ScreenRun* available = s.Find("-1");
  ASSERT_NE(available, nullptr);
  EXPECT_TRUE(SameColour(available->Colour(), QM_STATUS_DANGER));
  EXPECT_EQ(s.Row(available->rect.Min.y), (std::vector<std::string>{"R10", "3", "5", "6", "-1"}));
  EXPECT_EQ(s.Count("Complete"), 2) << s.Dump();  // only on the reserved units

  ASSERT_TRUE(view_.Click("Complete", 1));
  view_.Frames(1);  // the write is sent off the frame; the next frame's start lets it end
  ASSERT_EQ(fake::core().calls<&cache_produced_complete>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_produced_complete>()), 12);
}

}  // namespace
