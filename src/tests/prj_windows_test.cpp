// The BOM and project windows against the fake core: the new BOM of a project with its line count, the new
// project, and the new project version with its BOMs and sub-projects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fake_core.hpp"
#include "screen_text.hpp"
#include "ui/views.hpp"
#include "view_records.hpp"

namespace {

using qm::ffi_string::record_of;

class PrjWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::core().reset();
    rec::new_data();
    auto& core = fake::core();
    // Every MPN that holds the text, as the core searches.
    core.cache_search_ptype_part_mpn = [](DataCache**, const char* type, const char* query, Part**** out) {
      std::vector<qm::parts::Part> found;
      for (const auto& p : {rec::part("resistor", 5, "R1"), rec::part("resistor", 70, "R70"),
                            rec::part("capacitor", 8, "C1")})
        if (p.ptype == type && p.mpn.find(query) != std::string::npos) found.push_back(p);
      return fake::hand_out<Part>(found, out);
    };
    core.cache_add_bom = [this](DataCache**, Bom** bom) -> int64_t {
      added_bom_ = *record_of(bom);
      return 300;
    };
    core.cache_get_bom = [](DataCache**, int64_t ipn) -> Bom** {
      return ipn == 300 ? fake::cell<Bom>(rec::bom("Main", 300, "1.0-rc", {})) : nullptr;
    };
  }
  void TearDown() override {
    free_prj(project_);
    fake::core().reset();
  }

  // Types `text` into the input right of the `nth` label reading `label`.
  static void Fill(ViewDriver& view, const char* label, const char* text, int nth = 0, float dx = 40) {
    ASSERT_TRUE(view.ClickRightOf(label, dx, nth)) << label << view.screen().Dump();
    view.Type(text);
  }
  static void Step(ViewDriver& view, const char* button, int times, int nth = 0) {
    for (int i = 0; i < times; i++) ASSERT_TRUE(view.Click(button, nth)) << button;
    view.Frames(2);
  }

  Prj** project_ = fake::cell<Prj>(rec::project("Board", 12));
  qm::boms::Bom added_bom_;
};

// Lowering the line count drops the last lines, 0 drops them all; a line whose MPN names no part exactly
// is left out of the BOM.
TEST_F(PrjWindows, NewBomOfAProjectKeepsItsFirstLinesAndFindsPartsByExactMpn) {
  bool open = true;
  int64_t stored = 0;
  ViewDriver view([&] {
    if (const int64_t id = new_bom_window_with_prj(&open, fake::cache(), project_)) stored = id;
  });
  view.Frames(2);
  Fill(view, "BOM Name", "Main");
  Step(view, "+", 1);
  Fill(view, "Part Type", "resistor");
  Step(view, "-", 1);
  EXPECT_FALSE(view.screen().Has("#1"));
  Step(view, "+", 1);
  EXPECT_FALSE(view.screen().Has("resistor"));  // 0 lines dropped the first one

  Fill(view, "Part Type", "resistor");
  Fill(view, "Manufacturer Part Number", "R1");
  Step(view, "+", 2, 1);  // its quantity
  Step(view, "+", 2);
  Fill(view, "Part Type", "resistor", 1);
  Fill(view, "Manufacturer Part Number", "R7", 1);
  Fill(view, "Part Type", "capacitor", 2);
  Fill(view, "Manufacturer Part Number", "C1", 2);
  Step(view, "-", 1);
  EXPECT_FALSE(view.screen().Has("capacitor"));
  EXPECT_TRUE(view.screen().Has("R7"));

  view.MoveAway();
  ASSERT_TRUE(view.Click("Save"));
  view.Frames(2);  // the save's answer, then the window closes handing its number over
  EXPECT_EQ(stored, 300);
  EXPECT_FALSE(open);
  EXPECT_EQ(added_bom_.name, "Main");
  EXPECT_EQ(added_bom_.project_ipn, 12);
  ASSERT_EQ(added_bom_.versions.size(), 1u);
  EXPECT_EQ(added_bom_.versions[0].version, "1.0.0");
  ASSERT_EQ(added_bom_.versions[0].parts.size(), 1u);  // "R7" is not "R70"
  EXPECT_EQ(added_bom_.versions[0].parts[0].part_ipn, 5);
  EXPECT_EQ(added_bom_.versions[0].parts[0].quantity, 2);
}

TEST_F(PrjWindows, NewProjectIsStoredOnceEveryFieldIsFilled) {
  bool open = true;
  ViewDriver view([&] { new_prj_window(&open, fake::cache()); });
  view.Frames(2);
  Fill(view, "Project Name", "Board", 0, 300);
  Fill(view, "Part Number", "B-1", 0, 300);
  view.MoveAway();
  ASSERT_TRUE(view.Click("Save"));
  view.Frame();  // a save is sent off the frame: it would have answered by the next
  EXPECT_EQ(fake::core().calls<&cache_add_prj>(), 0u);  // no author yet
  Fill(view, "Author", "ann", 0, 300);
  view.MoveAway();
  ASSERT_TRUE(view.Click("Save"));
  view.Frames(2);  // refused (the fake answers false): the window stays as typed, saying so
  ASSERT_EQ(fake::core().calls<&cache_add_prj>(), 1u);
  const auto prj = std::get<1>(*fake::core().last<&cache_add_prj>());
  ASSERT_TRUE(prj);
  EXPECT_EQ(prj->name, "Board");
  EXPECT_EQ(prj->mpn, "B-1");
  EXPECT_TRUE(open);
  EXPECT_TRUE(view.screen().Has("Could not create project 'Board'"));
  fake::core().cache_add_prj = [](DataCache**, Prj**) { return true; };
  ASSERT_TRUE(view.Click("Save"));
  view.Frames(2);  // the save's answer, then the window closes
  EXPECT_EQ(fake::core().calls<&cache_add_prj>(), 2u);
  EXPECT_FALSE(open);
}

// The version names its BOMs' versions as the BOMs hold them ("1.0-rc", not escaped).
TEST_F(PrjWindows, NewVersionCarriesItsBomsAndSubProjects) {
  auto& core = fake::core();
  core.cache_search_project_name = [](DataCache**, const char*, char*** out) {
    return fake::hand_out_strings({"PSU"}, out);
  };
  core.cache_get_prj_ipn_from_name = [](DataCache**, const char* name) -> uint64_t {
    return std::string(name) == "PSU" ? 30 : 0;
  };
  core.cache_get_prj = [](DataCache**, uint64_t ipn) -> Prj** {
    return ipn == 30 ? fake::cell<Prj>(rec::project("PSU", 30, {rec::version("2.0")})) : nullptr;
  };
  core.cache_prj_add_version = [](DataCache**, Prj**, const char*) { return true; };
  bool open = true;
  ViewDriver view([&] { new_prjversion_window(&open, fake::cache(), project_); });
  view.Frames(2);
  EXPECT_TRUE(view.screen().Has("No BOMs assigned to project"));
  Step(view, "Add Subproject", 1);
  EXPECT_TRUE(view.screen().Has("IPN: 30 | Version 2.0 | Quantity: 1")) << view.screen().Dump();

  Step(view, "Add BOM", 1);
  Fill(view, "BOM Name", "Main");
  Fill(view, "Version", "1.0-rc", 1);  // the BOM window's
  view.MoveAway();
  ASSERT_TRUE(view.Click("Save", 1));
  view.Frames(2);
  EXPECT_TRUE(view.screen().Has("IPN: 300 | Version 1.0-rc")) << view.screen().Dump();

  Fill(view, "Author", "ann", 0, 300);
  Fill(view, "Version", "3.0", 0, 300);
  view.MoveAway();
  ASSERT_TRUE(view.Click("Save"));
  view.Frames(2);  // the save's answer, then the window closes
  EXPECT_FALSE(open);
  const auto prj = std::get<1>(*fake::core().last<&cache_prj_add_version>());
  ASSERT_TRUE(prj);
  const auto& v = prj->versions.at(0);
  EXPECT_EQ(v.version, "3.0");
  EXPECT_EQ(v.author, "ann");
  ASSERT_EQ(v.boms.size(), 1u);
  EXPECT_EQ(v.boms[0].bom_ipn, 300);
  EXPECT_EQ(v.boms[0].bom_version, "1.0-rc");
  ASSERT_EQ(v.sub_projects.size(), 1u);
  EXPECT_EQ(v.sub_projects[0].ipn, 30);
  EXPECT_EQ(v.sub_projects[0].version, "2.0");
}

// The sub-project chosen among the search results is kept by its name when a new search puts it elsewhere
// in the list: "Add Subproject" adds it, not whichever project now stands in its place.
TEST_F(PrjWindows, NewVersionKeepsTheChosenSubProjectWhereverASearchPutsIt) {
  static const std::vector<std::pair<std::string, uint64_t>> kProjects = {{"Amp", 31}, {"Bass", 32}, {"Cab", 33}};
  auto& core = fake::core();
  core.cache_search_project_name = [](DataCache**, const char* query, char*** out) {
    std::vector<std::string> names;
    for (const auto& [name, ipn] : kProjects)
      if (name.find(query) != std::string::npos) names.push_back(name);
    return fake::hand_out_strings(names, out);
  };
  core.cache_get_prj_ipn_from_name = [](DataCache**, const char* name) -> uint64_t {
    for (const auto& [known, ipn] : kProjects)
      if (known == name) return ipn;
    return 0;
  };
  core.cache_get_prj = [](DataCache**, uint64_t ipn) -> Prj** {
    return fake::cell<Prj>(rec::project("P" + std::to_string(ipn), int64_t(ipn), {rec::version("1.0")}));
  };
  bool open = true;
  ViewDriver view([&] { new_prjversion_window(&open, fake::cache(), project_); });
  view.Frames(2);
  // Added with nothing typed: the projects are listed again for the next one, not "No Results".
  Step(view, "Add Subproject", 1);
  EXPECT_TRUE(view.screen().Has("IPN: 31 | Version 1.0 | Quantity: 1")) << view.screen().Dump();
  EXPECT_FALSE(view.screen().Has("No Results")) << view.screen().Dump();
  ASSERT_TRUE(view.Click("Amp"));  // the first result, until another is chosen
  view.Frames(2);
  ASSERT_TRUE(view.Click("Cab"));
  view.Frames(2);
  Fill(view, "Subproject Name", "a", 0, 300);  // "Bass" and "Cab": "Cab" now second
  view.Frames(2);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_search_project_name>()), "a");
  EXPECT_TRUE(view.screen().Has("Cab")) << view.screen().Dump();
  Step(view, "Add Subproject", 1);
  EXPECT_TRUE(view.screen().Has("IPN: 33 | Version 1.0 | Quantity: 1")) << view.screen().Dump();

  // A search that finds nothing: the combo says so when opened, rather than opening on an empty list.
  Fill(view, "Subproject Name", "zz", 0, 300);  // after the "a" typed before
  view.Frames(2);
  ASSERT_TRUE(view.Click("No Results"));
  view.Frames(2);
  EXPECT_TRUE(view.screen().Has("No project matches \"azz\"")) << view.screen().Dump();
}

}  // namespace
