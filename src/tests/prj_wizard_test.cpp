// The project wizard against the fake core: what "Next" says, the line combos, the CSV import, and what
// "Save" stores in which order, before which checks, and how a second "Save" goes on.
#include "ui/ui_prj_wizard.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "data/import/bom_import.hpp"
#include "data/store/data_cache.hpp"

#include "fake_core.hpp"
#include "fake_file_dialogs.hpp"
#include "screen_text.hpp"
#include "test_support.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_themes.hpp"
#include "ui/ui_toast.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_records.hpp"

namespace {

using qm::ffi_string::record_of;

const ImVec4 kErrorColour(1.0f, 0.2f, 0.2f, 1.0f);

void Set(char* buffer, size_t size, const char* text) {
  std::snprintf(buffer, size, "%s", text);
}
#define SET(field, text) Set(field, sizeof field, text)

wizard::BomLine Line(const char* ptype, const char* mpn, int quantity = 1, int64_t picked = 0) {
  wizard::BomLine line;
  line.ptype = ptype;
  line.mpn = mpn;
  line.quantity = quantity;
  line.picked_ipn = picked;
  line.resolved = *ptype != '\0' && *mpn != '\0';
  return line;
}

wizard::WizardBom WizBom(const char* name, std::vector<wizard::BomLine> lines) {
  wizard::WizardBom bom;
  SET(bom.name, name);
  bom.lines = std::move(lines);
  return bom;
}

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::core().reset();
    rec::new_data();
    wizard::reset_wizard_state();
    platform::set_file_dialogs(&dialogs_);
    auto& core = fake::core();
    core.cache_search_ptype = [](DataCache**, const char* query, char*** out) {
      std::vector<std::string> found;
      for (const char* t : {"capacitor", "resistor"})
        if (std::strstr(t, query) != nullptr) found.push_back(t);
      return fake::hand_out_strings(found, out);
    };
    // The core's search finds every MPN that holds the text, and lists as many as asked for.
    core.cache_search_part_mpn_rows = [this](DataCache**, const char* type, const char* query, size_t limit,
                                             PartMpnRowFfi** out, uint64_t* found) {
      if (search_gate_ != nullptr) search_gate_->pass();
      std::vector<qm::ffi_string::PartMpnRowText> rows;
      *found = 0;
      for (const auto& p : parts_) {
        if (p.ptype != type || p.mpn.find(query) == std::string::npos) continue;
        if (++*found <= limit) rows.push_back({p.mpn, p.ipn, p.prj_ipn});
      }
      return fake::hand_out_rows(rows, out);
    };
    // The check before a save looks a line's part up among the parts whose MPN holds the line's.
    core.cache_search_ptype_part_mpn = [this](DataCache**, const char* type, const char* query, Part**** out) {
      std::vector<qm::parts::Part> found;
      for (const auto& p : parts_)
        if (p.ptype == type && p.mpn.find(query) != std::string::npos) found.push_back(p);
      return fake::hand_out<Part>(found, out);
    };
    core.cache_get_prj_ipns = [](DataCache**, uint64_t** out) {
      return fake::hand_out_numbers<uint64_t>({1, 2}, out);
    };
    core.cache_add_prj = [this](DataCache**, Prj** prj) {
      calls_.push_back("add_prj");
      record_of(prj)->ipn = server_ipn_;
      return true;
    };
    core.cache_get_prj = [this](DataCache**, uint64_t ipn) -> Prj** {
      calls_.push_back("get_prj");
      if (ipn == 100) return fake::cell<Prj>(rec::project("Widget", 100, {}, "W-1"));
      if (ipn == 7) return fake::cell<Prj>(rec::project("Widget", 7, {rec::version("0.9")}));
      return nullptr;
    };
    core.cache_add_bom = [this](DataCache**, ::Bom** bom) -> int64_t {
      const auto* b = record_of(bom);
      calls_.push_back("add_bom:" + b->name);
      bom_lines_.push_back(b->versions.at(0).parts);
      if (b->name == fail_bom_) return 0;
      return b->name == "Main" ? 200 : 201;
    };
    core.cache_prj_add_version = [this](DataCache**, Prj**, const char*) {
      calls_.push_back("add_version");
      return true;
    };
    parts_ = {rec::part("resistor", 5, "R1"), rec::part("resistor", 6, "R10", 0, 42),
              rec::part("capacitor", 8, "C1"), rec::part("capacitor", 9, "C10")};
  }
  void TearDown() override {
    background().drain();  // the MPN searches
    platform::set_file_dialogs(nullptr);
    fake::core().reset();
    wizard::reset_wizard_state();
  }

  // The messages shown, each with its wrapped lines joined (they follow one another a line apart; messages
  // are an item's spacing further apart).
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    float last_top = -FLT_MAX;
    for (const ScreenRun& r : view_.screen().runs()) {
      const ImVec4 c = r.Colour();
      if (std::fabs(c.x - kErrorColour.x) >= 0.01f || std::fabs(c.y - kErrorColour.y) >= 0.01f ||
          std::fabs(c.z - kErrorColour.z) >= 0.01f)
        continue;
      if (r.rect.Min.y - last_top < ImGui::GetFontSize() + 1.0f)
        errors.back() += " " + r.text;
      else
        errors.push_back(r.text);
      last_top = r.rect.Min.y;
    }
    return errors;
  }

  // The wizard opened by the projects view for a new version of `project` (shown from then on), as the
  // user opens it: afresh, at the Version step.
  void OpenForVersionOf(qm::prjs::Prj project) {
    version_of_.reset(fake::cell<Prj>(std::move(project)));
    view_.Frame();
  }

  // A new project "Widget" with BOMs "Main" and "Aux" and one resolved and one unresolved sub-project, at
  // the Subprojects step.
  void ReadyToSave() {
    wizard::State& s = wizard::state();
    SET(s.prj_name, "Widget");
    SET(s.prj_pn, "W-1");
    SET(s.prj_author, "ann");
    SET(s.ver_author, "bob");
    s.ptype_enabled = true;
    s.ptype_selection = "assembly";
    SET(s.version, "1.0");
    s.boms = {WizBom("Main", {Line("resistor", "R10", 2, 6), Line("capacitor", "C1", 1)}),
              WizBom("Aux", {Line("resistor", "R1", 4, 5)})};
    s.subprjs.resize(2);
    s.subprjs[0].name = "PSU";
    s.subprjs[0].ipn = 30;
    s.subprjs[0].version = "2.0";
    s.subprjs[0].quantity = 3;
    s.subprjs[0].resolved = true;
    s.step = wizard::STEP_SUBPROJECTS;
  }
  // A window that sizes itself to its content takes its size a frame late: two frames show it all.
  void Save() {
    view_.Frames(2);
    ASSERT_TRUE(view_.Click("Save")) << view_.screen().Dump();
    view_.Frames(2);
  }

  FakeFileDialogs dialogs_;
  std::unique_ptr<JobGate> search_gate_;  // holds the MPN searches back while set
  std::vector<qm::parts::Part> parts_;
  std::vector<std::string> calls_;
  std::vector<std::vector<qm::boms::Item>> bom_lines_;
  std::string fail_bom_;
  int64_t server_ipn_ = 100;
  bool open_ = true;
  // The project the projects view shows while it draws the wizard for a new version; none: the menu bar
  // draws it for a new project.
  vk::Handle<Prj> version_of_;
  ViewDriver view_{[this] {
    if (version_of_)
      prj_wizard_new_version(&open_, fake::cache(), version_of_.get());
    else
      prj_wizard_new(&open_, fake::cache());
  }};
};

TEST_F(Wizard, NextNamesWhatIsMissingInOrderAndStaysOnTheStep) {
  struct Case {
    const char* what;
    std::function<void(wizard::State&)> set;
    std::vector<std::string> errors;
    int step_after;
  };
  const Case cases[] = {
      {"empty project",
       [](wizard::State& s) { s.ptype_enabled = true; },
       {"Project name is required", "Part number is required", "Author is required",
        "Output part type is required when enabled"},
       wizard::STEP_PROJECT},
      {"project filled",
       [](wizard::State& s) {
         SET(s.prj_name, "Widget");
         SET(s.prj_pn, "W-1");
         SET(s.prj_author, "ann");
       },
       {},
       wizard::STEP_VERSION},
      {"no version",
       [](wizard::State& s) { s.step = wizard::STEP_VERSION; },
       {"Version string is required"},
       wizard::STEP_VERSION},
      {"BOMs",
       [](wizard::State& s) {
         s.step = wizard::STEP_BOMS;
         s.boms = {WizBom("Main", {}),
                   WizBom("Power", {Line("resistor", "R1"), Line("resistor", "R10"), Line("capacitor", "")}),
                   WizBom("", {Line("resistor", "R1")}), WizBom("", {})};
       },
       {"BOM 1 'Main': has no line items", "BOM 2 line 3: MPN is required",
        "BOM 3: has line items but no BOM name"},
       wizard::STEP_BOMS},
  };
  for (const Case& c : cases) {
    wizard::reset_wizard_state();
    open_ = true;
    c.set(wizard::state());
    view_.Frames(2);
    ASSERT_TRUE(view_.Click("Next")) << c.what;
    view_.Frames(2);
    EXPECT_EQ(Errors(), c.errors) << c.what;
    EXPECT_EQ(wizard::state().step, c.step_after) << c.what;
  }
  // The project's author becomes the version's author once the Project step passes.
  EXPECT_STREQ(wizard::state().ver_author, "");
  wizard::reset_wizard_state();
  SET(wizard::state().prj_name, "Widget");
  SET(wizard::state().prj_pn, "W-1");
  SET(wizard::state().prj_author, "ann");
  view_.Frames(2);
  view_.Click("Next");
  EXPECT_STREQ(wizard::state().ver_author, "ann");
}

// The messages of a refused "Next" tell what still keeps it from going on while the user mends the step: a
// line added to a BOM that had none ends "has no line items" (and the line's part type and MPN are asked
// for until they are chosen). A file that could not be read says so in their place, until the next "Next".
TEST_F(Wizard, TheMessagesOfARefusedNextFollowWhatTheUserMends) {
  using Lines = std::vector<std::string>;
  wizard::State& s = wizard::state();
  s.step = wizard::STEP_BOMS;
  s.boms = {WizBom("Main", {}), WizBom("Aux", {Line("resistor", "R1")})};
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Next"));
  view_.Frames(2);
  EXPECT_EQ(Errors(), Lines{"BOM 1 'Main': has no line items"});

  ASSERT_TRUE(view_.Click("Add Line Item"));
  view_.Frames(2);
  EXPECT_EQ(Errors(), (Lines{"BOM 1 line 1: Part Type is required", "BOM 1 line 1: MPN is required"}));
  s.boms[0].lines[0] = Line("resistor", "R10", 1, 6);  // chosen in the line's combos
  view_.Frames(2);
  EXPECT_EQ(Errors(), Lines{});
  EXPECT_EQ(s.step, wizard::STEP_BOMS);

  s.boms[0].lines.clear();
  view_.Frames(2);
  fake::core().parse_bom_csv_file = [](const char*, BomCsvLine****, char** error) -> size_t {
    *error = fake::cstring("Missing column \"MPN\"");
    return 0;
  };
  dialogs_.Choose("/tmp/main.csv");
  ASSERT_TRUE(view_.Click("Import from CSV"));
  view_.Frames(2);
  EXPECT_EQ(Errors(), Lines{"Missing column \"MPN\""});
  ASSERT_TRUE(view_.Click("Next"));
  view_.Frames(2);
  EXPECT_EQ(Errors(), Lines{"BOM 1 'Main': has no line items"});
}

// While a "Next" is refused its messages are worked out again only when what they say changes: a frame that
// changed nothing builds none (a BOM read from a file may hold thousands of lines).
TEST_F(Wizard, TheMessagesOfARefusedNextAreWorkedOutAgainOnlyWhenTheStepChanges) {
  using Lines = std::vector<std::string>;
  wizard::State& s = wizard::state();
  s.step = wizard::STEP_BOMS;
  s.boms = {WizBom("Main", {Line("resistor", ""), Line("", "C1")})};
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Next"));
  view_.Frames(2);
  ASSERT_EQ(Errors(), (Lines{"BOM 1 line 1: MPN is required", "BOM 1 line 2: Part Type is required"}));
  s.errors = {"as worked out before"};  // stands for the messages the frames keep
  view_.Frames(2);
  EXPECT_EQ(Errors(), Lines{"as worked out before"});
  s.boms[0].lines[1] = Line("capacitor", "C1");  // chosen in the line's combos
  view_.Frames(2);
  EXPECT_EQ(Errors(), Lines{"BOM 1 line 1: MPN is required"});
}

TEST_F(Wizard, ANewBomStartsAtVersion100AndLinesAreFoundWithinTheChosenType) {
  wizard::state().step = wizard::STEP_BOMS;
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Add BOM"));
  ASSERT_EQ(wizard::state().boms.size(), 1u);
  EXPECT_STREQ(wizard::state().boms[0].version, "1.0.0");
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("1.0.0"));
  ASSERT_TRUE(view_.Click("Add Line Item"));
  view_.Frame();

  // The part-type popup lists every type the first time; the MPN popup every part of the chosen type.
  // A popup shows from its second frame on.
  ASSERT_TRUE(view_.Click("Select...", 0));
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("capacitor"));
  ASSERT_TRUE(view_.Click("resistor"));
  view_.Frame();
  ASSERT_TRUE(view_.Click("Select..."));
  view_.Frame();
  background().drain();  // the search runs off the frame
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("R1"));
  EXPECT_FALSE(view_.screen().Has("C10"));
  ASSERT_TRUE(view_.Click("R10"));
  const wizard::BomLine& line = wizard::state().boms[0].lines[0];
  EXPECT_EQ(line.ptype, "resistor");
  EXPECT_EQ(line.mpn, "R10");
  EXPECT_EQ(line.picked_ipn, 6);
  EXPECT_EQ(line.picked_prj, 42);  // the project producing the part chosen
  EXPECT_TRUE(line.resolved);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_search_ptype>()), "");
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_search_part_mpn_rows>()), "resistor");
}

// The text of the open popup's row drawn marked as the one chosen (the header colour behind it); "" for
// none.
std::string MarkedInPopup(const ScreenText& screen) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return "";
  const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
  float top = FLT_MAX, bottom = -FLT_MAX;
  for (const ImDrawVert& v : g.OpenPopupStack.back().Window->DrawList->VtxBuffer) {
    if (v.col != header) continue;
    top = std::min(top, v.pos.y);
    bottom = std::max(bottom, v.pos.y);
  }
  for (const ScreenRun& r : screen.runs())
    if (r.rect.GetCenter().y > top && r.rect.GetCenter().y < bottom) return r.text;
  return "";
}

// The part type chosen stays marked in its popup wherever a later search puts it in the list.
TEST_F(Wizard, TheChosenTypeStaysMarkedWhereverASearchPutsIt) {
  wizard::state().step = wizard::STEP_BOMS;
  wizard::state().boms = {WizBom("Main", {Line("", "")})};
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Select...", 0));
  view_.Frame();
  ASSERT_TRUE(view_.Click("resistor"));  // second of "capacitor", "resistor"
  view_.Frame();
  ASSERT_TRUE(view_.Click("resistor"));  // the combo, opened again
  view_.Frame();
  view_.Type("s");  // "resistor" alone, first
  view_.MoveAway();
  EXPECT_EQ(MarkedInPopup(view_.screen()), "resistor") << view_.screen().Dump();
}

// The MPN search walks the chosen type off the UI thread: until the answer for the text typed arrives the
// popup says it is searching, and the parts found for the text before are not shown as its answer.
TEST_F(Wizard, MpnSearchRunsOffTheFrameAndShowsOnlyTheAnswerForItsText) {
  wizard::State& s = wizard::state();
  s.boms = {WizBom("Main", {Line("resistor", "")})};
  s.step = wizard::STEP_BOMS;
  search_gate_ = std::make_unique<JobGate>();
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Select..."));  // the MPN combo: the line's type is chosen
  view_.Frames(2);
  EXPECT_FALSE(search_gate_->passed_on_ui());
  EXPECT_TRUE(view_.screen().Has("Searching..."));
  EXPECT_FALSE(view_.screen().Has("R1"));
  search_gate_->open();
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("R1"));
  EXPECT_TRUE(view_.screen().Has("R10"));
  EXPECT_FALSE(view_.screen().Has("Searching..."));

  search_gate_ = std::make_unique<JobGate>();
  view_.Type("10");
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("Searching..."));
  EXPECT_FALSE(view_.screen().Has("R1"));
  search_gate_->open();
  view_.Frame();
  EXPECT_TRUE(view_.screen().Has("R10"));
  EXPECT_FALSE(view_.screen().Has("R1"));
  ASSERT_TRUE(view_.Click("R10"));
  EXPECT_EQ(s.boms[0].lines[0].picked_ipn, 6);
  EXPECT_FALSE(search_gate_->passed_on_ui());
  search_gate_.reset();
}

// A type with more parts than a popup lists: the popup lists as many as it may and says how many the text
// found; more of the MPN typed narrows them.
TEST_F(Wizard, AnMpnPopupSaysHowManyPartsItLeftOut) {
  for (int i = 0; i < 1500; ++i) parts_.push_back(rec::part("inductor", 100 + i, "L" + std::to_string(10000 + i)));
  wizard::State& s = wizard::state();
  s.boms = {WizBom("Main", {Line("inductor", "")})};
  s.step = wizard::STEP_BOMS;
  view_.Frames(2);
  ASSERT_TRUE(view_.Click("Select..."));
  view_.Frames(2);
  background().drain();
  view_.Frames(2);
  auto said = [&] {
    std::string text;
    for (const ScreenRun& r : view_.screen().runs()) text += r.text + " ";
    return text;
  };
  EXPECT_NE(said().find("Showing 1000 of 1500 parts: type more of the MPN to narrow them"), std::string::npos)
      << view_.screen().Dump();
  EXPECT_TRUE(view_.screen().Has("L10000"));
  view_.Type("114");
  background().drain();
  view_.Frames(2);
  EXPECT_EQ(said().find("Showing"), std::string::npos) << view_.screen().Dump();
  ASSERT_TRUE(view_.Click("L11400"));
  EXPECT_EQ(s.boms[0].lines[0].picked_ipn, 1500);
}

// A search popup whose search finds nothing says so, and why, instead of opening on an empty list: the
// MPN popup, the part-type popups (the line's, and the project's output type with its search field above
// the combo) and the sub-project popup.
TEST_F(Wizard, ASearchThatFindsNothingSaysSo) {
  struct Case {
    std::function<void(wizard::State&)> set;  // the step, and what its lines hold
    int combo;                                // which "Select..." to open
    const char* typed;                        // into the popup's search field
    const char* said;
  };
  auto mpn_of = [](const char* ptype) {
    return [=](wizard::State& s) {
      s.step = wizard::STEP_BOMS;
      s.boms = {WizBom("Main", {Line(ptype, "")})};
    };
  };
  const Case cases[] = {
      {mpn_of("resistor"), 0, "XYZ", "No part of type 'resistor' matches \"XYZ\""},
      {mpn_of("inductor"), 0, "", "No parts of type 'inductor'"},
      {mpn_of(""), 1, "", "Choose a part type first"},
      {mpn_of(""), 0, "zz", "No part type matches \"zz\""},
      {[](wizard::State& s) {
         s.ptype_enabled = true;
         s.ptype_search = "zz";  // typed above the combo
       },
       0, "", "No part type matches \"zz\""},
      {[](wizard::State& s) {
         s.step = wizard::STEP_SUBPROJECTS;
         s.subprjs.resize(1);
       },
       0, "zz", "No project matches \"zz\""},
  };
  fake::core().cache_search_project_name = [](DataCache**, const char* query, char*** out) {
    return fake::hand_out_strings(std::string("PSU").find(query) != std::string::npos
                                      ? std::vector<std::string>{"PSU"}
                                      : std::vector<std::string>{},
                                  out);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    wizard::reset_wizard_state();
    c.set(wizard::state());
    view_.Frames(2);
    ASSERT_TRUE(view_.Click("Select...", c.combo));
    view_.Frames(2);
    if (*c.typed != '\0') view_.Type(c.typed);
    background().drain();  // the MPN search runs off the frame
    view_.Frames(2);
    // What the popup says, its lines joined as they wrap.
    std::string said;
    bool in_popup = false;
    for (const ScreenRun& r : view_.screen().runs()) {
      if (in_popup) said += (said.empty() ? "" : " ") + r.text;
      in_popup = in_popup || (r.text == (*c.typed != '\0' ? c.typed : "Cancel"));
    }
    EXPECT_EQ(said, c.said) << view_.screen().Dump();
    view_.ClickAt(ImVec2(1500, 950));  // elsewhere: the popup closes
  }
}

TEST_F(Wizard, CsvImportReplacesTheLinesOrShowsWhyNot) {
  wizard::State& s = wizard::state();
  s.step = wizard::STEP_BOMS;
  s.boms = {WizBom("Main", {Line("resistor", "R1"), Line("resistor", "R10"), Line("capacitor", "C1")})};
  int answer = 0;
  fake::core().parse_bom_csv_file = [&](const char*, BomCsvLine**** out, char** error) -> size_t {
    if (answer == 1) {
      *error = fake::cstring("Missing column \"MPN\"");
      return 0;
    }
    if (answer == 2) return 0;
    std::vector<qm::boms::BomCsvLine> lines(answer == 3 ? 1 : 2);
    lines[0] = {2, "Yageo", "R1", "resistor", 4};
    if (lines.size() > 1) lines[1] = {3, "Murata", "", "capacitor", 1};
    return fake::hand_out<BomCsvLine>(lines, out);
  };
  view_.Frames(2);
  dialogs_.Choose("/tmp/main.csv");
  ASSERT_TRUE(view_.Click("Import from CSV"));
  ASSERT_EQ(s.boms[0].lines.size(), 2u);
  EXPECT_EQ(s.boms[0].lines[0].mpn, "R1");
  EXPECT_EQ(s.boms[0].lines[0].quantity, 4);
  EXPECT_TRUE(s.boms[0].lines[0].resolved);
  EXPECT_FALSE(s.boms[0].lines[1].resolved);
  EXPECT_EQ(std::get<0>(*fake::core().last<&parse_bom_csv_file>()), "/tmp/main.csv");
  ASSERT_EQ(QueuedToasts().size(), 1u);  // a good import says how many lines it brought
  EXPECT_EQ(QueuedToasts()[0].text, "Imported 2 lines from 'main.csv'");
  EXPECT_EQ(QueuedToasts()[0].type, TOAST_SUCCESS);
  ClearToasts();
  ASSERT_EQ(dialogs_.calls.size(), 1u);
  EXPECT_EQ(dialogs_.calls[0].filter.extension, "csv");

  for (answer = 1; answer <= 2; answer++) {
    dialogs_.Choose("/tmp/empty.csv");
    ASSERT_TRUE(view_.Click("Import from CSV"));
    view_.Frames(2);
    EXPECT_EQ(Errors(), std::vector<std::string>{answer == 1 ? "Missing column \"MPN\""
                                                             : "CSV file is empty or has no valid lines"});
    EXPECT_EQ(s.boms[0].lines.size(), 2u);
    EXPECT_TRUE(QueuedToasts().empty());
  }
  dialogs_.Choose("/tmp/one.csv");  // answer 3: a single line
  ASSERT_TRUE(view_.Click("Import from CSV"));
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].text, "Imported 1 line from 'one.csv'");
}

// A file read into a BOM gives the lines the BOM import makes of the same file: a line without a quantity
// (an empty or 0 cell) is left out of both, and the BOM names the records left out.
TEST_F(Wizard, CsvImportKeepsTheLinesTheBomImportKeeps) {
  namespace import = qm::data::import;
  fake::core().parse_bom_csv_file = [](const char* path, BomCsvLine**** out, char** error) -> size_t {
    auto lines = import::bom_csv::parse_csv_bom_lines(path);
    if (!lines) {
      *error = fake::cstring(lines.error().message);
      return 0;
    }
    return fake::hand_out<BomCsvLine>(std::move(*lines), out);
  };
  const TempDir dir;  // of its own: the same test may run in another process at the same time
  const std::string path = dir / "wizard_bom.csv";
  std::ofstream(path) << "MFG,MPN,Type,Quantity,DNP\n"
                         "Yageo,R1,resistor,4,\n"
                         "Yageo,R10,resistor,,\n"
                         "\n"
                         "Murata,C1,capacitor,2,\n"
                         "Murata,C10,capacitor,0,\n"
                         "Murata,C10,capacitor,3,DNP\n";
  wizard::State& s = wizard::state();
  s.step = wizard::STEP_BOMS;
  s.boms = {WizBom("Main", {Line("resistor", "R1")})};
  view_.Frames(2);
  dialogs_.Choose(path);
  ASSERT_TRUE(view_.Click("Import from CSV"));

  // The import's lines of the same file, its parts found in a cache holding the fixture's parts.
  qm::data::DataCache cache(qm::api::Config{}, 8, 8, 8);
  cache.with_write([&](qm::data::DataCacheInner& c) {
    for (const auto& p : parts_) c.part_type.add_inner(p.ptype, p.ipn, p);
  });
  const auto table = import::csv_to_hash(path);
  ASSERT_TRUE(table);
  const auto found = import::bom_csv::look_up(cache, *table);
  ASSERT_TRUE(found);
  const auto imported = import::bom_csv::version_lines(*found, *table);
  ASSERT_TRUE(imported) << imported.error().message;
  std::vector<std::string> expected, got;
  for (const qm::boms::Item& item : *imported)
    for (const auto& p : parts_)
      if (p.ptype == item.part_type && p.ipn == item.part_ipn)
        expected.push_back(p.ptype + " " + p.mpn + " x" + std::to_string(item.quantity));
  for (const wizard::BomLine& line : s.boms[0].lines)
    got.push_back(line.ptype + " " + line.mpn + " x" + std::to_string(line.quantity));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got, (std::vector<std::string>{"resistor R1 x4", "capacitor C1 x2"}));
  EXPECT_EQ(s.boms[0].left_out, "Left out, without a quantity (empty or 0): record 2 (line 3), record 4 (line 6)");
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().HasPart("Left out, without a quantity (empty or 0): record 2 (line 3)"))
      << view_.screen().Dump();
  EXPECT_TRUE(Errors().empty());

  // A file of lines without a quantity changes nothing and says why; past three records the rest are counted.
  {
    std::ofstream no_quantity(path);
    no_quantity << "MFG,MPN,Type\n";
    for (int i = 0; i < 7; i++) no_quantity << "Yageo,R1,resistor\n";
  }
  dialogs_.Choose(path);
  ASSERT_TRUE(view_.Click("Import from CSV"));
  view_.Frames(2);
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "CSV file is empty or has no valid lines",
                          "Left out, without a quantity (empty or 0): record 1 (line 2), record 2 (line 3), "
                          "record 3 (line 4) and 4 more"}))
      << view_.screen().Dump();
  EXPECT_EQ(s.boms[0].lines.size(), 2u);
}

// The project, its version, each BOM, the sub-projects, and last the version with everything in it.
TEST_F(Wizard, SaveStoresProjectBomsAndVersionInOrder) {
  ReadyToSave();
  Save();
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"add_prj", "get_prj", "add_bom:Main", "add_bom:Aux", "add_version"}));
  const auto project = std::get<1>(*fake::core().last<&cache_add_prj>());
  ASSERT_TRUE(project);
  EXPECT_EQ(project->name, "Widget");
  EXPECT_EQ(project->mpn, "W-1");
  EXPECT_EQ(project->output_ptype, "assembly");

  // Lines picked from the combo keep their part; a line read from a file names its part by the exact MPN.
  ASSERT_EQ(bom_lines_.size(), 2u);
  ASSERT_EQ(bom_lines_[0].size(), 2u);
  EXPECT_EQ(bom_lines_[0][0].part_ipn, 6);
  EXPECT_EQ(bom_lines_[0][0].quantity, 2);
  EXPECT_EQ(bom_lines_[0][1].part_ipn, 8);  // "C1", not "C10"
  EXPECT_EQ(bom_lines_[1][0].part_ipn, 5);

  auto [cache, stored, name] = *fake::core().last<&cache_prj_add_version>();
  EXPECT_EQ(name, "1.0");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ipn, 100);
  ASSERT_EQ(stored->versions.size(), 1u);
  const auto& v = stored->versions[0];
  EXPECT_EQ(v.author, "ann");  // the Project step's author in a new project
  ASSERT_EQ(v.boms.size(), 2u);
  EXPECT_EQ(v.boms[0].bom_ipn, 200);
  EXPECT_EQ(v.boms[1].bom_version, "1.0.0");
  ASSERT_EQ(v.sub_projects.size(), 1u);  // the unresolved one is left out
  EXPECT_EQ(v.sub_projects[0].ipn, 30);
  EXPECT_EQ(v.sub_projects[0].version, "2.0");
  EXPECT_EQ(v.sub_projects[0].quantity, 3);
  EXPECT_FALSE(open_);
  EXPECT_EQ(wizard::state().step, wizard::STEP_PROJECT);
  EXPECT_TRUE(wizard::state().boms.empty());
}

// Nothing is written while a line names no part the cache holds, or while the project already has the
// version.
TEST_F(Wizard, ChecksRunBeforeAnythingIsWritten) {
  ReadyToSave();
  parts_.erase(parts_.begin());  // "R1" is gone; "R10" still holds the text
  Save();
  EXPECT_EQ(Errors(), std::vector<std::string>{
                          "BOM 'Aux' line 1: Could not find part 'R1' with type 'resistor' in cache"});
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(open_);

  parts_.push_back(rec::part("resistor", 5, "R1"));
  OpenForVersionOf(rec::project("Widget", 7, {rec::version("0.9")}));
  ReadyToSave();
  SET(wizard::state().version, "0.9");
  Save();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Version '0.9' already exists in this project"});
  EXPECT_EQ(calls_, std::vector<std::string>{"get_prj"});  // read, not written
}

// "Save" sends nothing that "Next" would refuse: whatever the wizard was left holding, every step's checks
// run again first, and the wizard shows the first step that fails them, with their messages.
TEST_F(Wizard, SaveSendsNothingThatNextWouldRefuse) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    bool version_mode;
    std::function<void(wizard::State&)> set;
    int step;
    Lines errors;
  };
  const Case cases[] = {
      {"a new project without a name or part number",
       false,
       [](wizard::State& s) {
         SET(s.prj_name, "");
         SET(s.prj_pn, "");
       },
       wizard::STEP_PROJECT,
       {"Project name is required", "Part number is required"}},
      {"an output part type enabled, none chosen",
       false,
       [](wizard::State& s) { s.ptype_selection.clear(); },
       wizard::STEP_PROJECT,
       {"Output part type is required when enabled"}},
      {"no version",
       false,
       [](wizard::State& s) { SET(s.version, ""); },
       wizard::STEP_VERSION,
       {"Version string is required"}},
      {"a BOM without lines",
       false,
       [](wizard::State& s) { s.boms.push_back(WizBom("Spare", {})); },
       wizard::STEP_BOMS,
       {"BOM 3 'Spare': has no line items"}},
      {"a new version without a version (its project's fields are not asked for)",
       true,
       [](wizard::State& s) {
         SET(s.prj_name, "");
         SET(s.version, "");
       },
       wizard::STEP_VERSION,
       {"Version string is required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wizard::reset_wizard_state();
    open_ = true;
    calls_.clear();
    version_of_.reset();
    if (c.version_mode) OpenForVersionOf(rec::project("Widget", 7, {rec::version("0.9")}));
    ReadyToSave();
    c.set(wizard::state());
    Save();
    EXPECT_EQ(calls_, Lines{});
    EXPECT_EQ(wizard::state().step, c.step);
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_TRUE(open_);
  }
}

// A new version goes to the project the wizard was opened for, and says which: another project shown and
// selected later (the list stays clickable while the wizard is open), and a refused "Save" sent again,
// change nothing. Opened anew for another project, the wizard starts afresh.
TEST_F(Wizard, ANewVersionGoesToTheProjectItWasOpenedFor) {
  fake::core().cache_get_selected_prj = [](DataCache**) {
    return fake::cell<Prj>(rec::project("Gadget", 100, {}));
  };
  std::vector<uint64_t> added_to;
  fake::core().cache_prj_add_version = [&](DataCache**, Prj** prj, const char*) {
    added_to.push_back(record_of(prj)->ipn);
    return added_to.size() > 1;  // the first is refused
  };
  OpenForVersionOf(rec::project("Widget", 7, {rec::version("0.9")}));
  ReadyToSave();
  view_.Frames(2);
  EXPECT_TRUE(view_.screen().Has("New version of project 'Widget'")) << view_.screen().Dump();
  version_of_.reset(fake::cell<Prj>(rec::project("Gadget", 100, {})));  // the view shows another
  Save();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Could not save project version to data storage"});
  EXPECT_TRUE(view_.screen().Has("New version of project 'Widget'"));
  Save();
  EXPECT_EQ(added_to, (std::vector<uint64_t>{7, 7}));
  EXPECT_FALSE(open_);

  // Closed with a version typed, then opened for another project: nothing of it is kept.
  OpenForVersionOf(rec::project("Widget", 7, {rec::version("0.9")}));
  open_ = true;
  view_.Frame();
  SET(wizard::state().version, "2.0");
  open_ = false;
  view_.Frame();
  open_ = true;
  OpenForVersionOf(rec::project("Gadget", 100, {}));
  view_.Frames(2);
  EXPECT_STREQ(wizard::state().version, "");
  EXPECT_EQ(wizard::state().version_prj, 100u);
  EXPECT_TRUE(view_.screen().Has("New version of project 'Gadget'"));
}

// A new version's Save refused while the projects view, which draws the wizard, is not shown: the refusal
// is told in a toast naming the version and its project, and the wizard, shown again, keeps what was typed
// and says why. Refused while the wizard is shown, it is told there alone.
TEST_F(Wizard, ARefusalWhileTheWizardIsNotShownIsToldInAToast) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    wizard::reset_wizard_state();
    ClearToasts();
    open_ = true;
    auto gate = std::make_unique<JobGate>();
    fake::core().cache_prj_add_version = [&gate](DataCache**, Prj**, const char*) {
      gate->pass();
      return false;
    };
    bool view_shown = true;
    const vk::Handle<Prj> widget(fake::cell<Prj>(rec::project("Widget", 7, {rec::version("0.9")})));
    ViewDriver view([&] {
      if (view_shown) prj_wizard_new_version(&open_, fake::cache(), widget.get());
    });
    view.Frame();
    ReadyToSave();
    view.Frames(2);
    ASSERT_TRUE(view.Click("Save")) << view.screen().Dump();
    view.Frames(2);
    view_shown = shown;
    view.Frames(2);
    gate->open();
    view.Frames(2);
    if (shown) {
      EXPECT_TRUE(QueuedToasts().empty());
    } else {
      ASSERT_EQ(QueuedToasts().size(), 1u);
      EXPECT_EQ(QueuedToasts()[0].type, TOAST_ERROR);
      EXPECT_EQ(QueuedToasts()[0].text,
                "Could not save the new version '1.0' of project 'Widget': Could not save project version to "
                "data storage");
    }
    view_shown = true;
    view.Frames(2);
    EXPECT_TRUE(view.screen().Has("Could not save project version to data storage")) << view.screen().Dump();
    EXPECT_STREQ(wizard::state().version, "1.0");
    EXPECT_TRUE(open_);
    gate.reset();
  }
  ClearToasts();
}

// A project name the cache or the server already holds: nothing is attached to that other project.
TEST_F(Wizard, ADuplicateProjectNameAttachesNothingToTheOtherProject) {
  for (const bool cached : {true, false}) {
    wizard::reset_wizard_state();
    calls_.clear();
    open_ = true;
    ReadyToSave();
    fake::core().cache_get_prj_ipn_from_name = [cached](DataCache**, const char*) -> uint64_t {
      return cached ? 7 : 0;
    };
    server_ipn_ = 7;  // the server answers with the project it already has
    Save();
    EXPECT_EQ(Errors(), std::vector<std::string>{"A project named 'Widget' already exists"}) << cached;
    const std::vector<std::string> expected =
        cached ? std::vector<std::string>{} : std::vector<std::string>{"add_prj", "get_prj"};
    EXPECT_EQ(calls_, expected);
    EXPECT_TRUE(open_);
  }
}

// A Save that stopped at a BOM goes on from there: the project and the BOMs already stored are not stored
// again.
TEST_F(Wizard, SaveAgainGoesOnWithWhatItStored) {
  ReadyToSave();
  fail_bom_ = "Aux";
  Save();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Could not add BOM 'Aux' to data storage"});
  EXPECT_TRUE(open_);
  calls_.clear();
  fail_bom_.clear();
  Save();
  EXPECT_EQ(calls_, (std::vector<std::string>{"get_prj", "add_bom:Aux", "add_version"}));
  const auto stored = std::get<1>(*fake::core().last<&cache_prj_add_version>());
  ASSERT_TRUE(stored);
  const auto& v = stored->versions.at(0);
  ASSERT_EQ(v.boms.size(), 2u);
  EXPECT_EQ(v.boms[0].bom_ipn, 200);
  EXPECT_FALSE(open_);
}

// Opened at the first step in the other mode, the wizard starts afresh; while one entry point has it open,
// the other brings it to the front instead of opening another, and says why in a toast.
TEST_F(Wizard, OnlyOneWizardIsOpenAtATime) {
  ClearToasts();
  const vk::Handle<Prj> gadget(fake::cell<Prj>(rec::project("Gadget", 7, {rec::version("0.9")})));
  bool version_open = false;
  bool new_open = true;
  ViewDriver both([&] {
    prj_wizard_new_version(&version_open, fake::cache(), gadget.get());
    prj_wizard_new(&new_open, fake::cache());
  });
  both.Frames(2);
  EXPECT_TRUE(both.screen().Has("New Project Wizard"));
  SET(wizard::state().prj_name, "Widget");
  version_open = true;
  both.Frames(2);
  EXPECT_FALSE(version_open);
  EXPECT_TRUE(both.screen().Has("New Project Wizard"));
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].text,
            "No New Version wizard was opened: the unfinished new project 'Widget' is open; finish or cancel "
            "it first");
  ClearToasts();
  new_open = false;  // closed at the Project step
  both.Frame();

  version_open = true;
  both.Frames(2);
  EXPECT_TRUE(both.screen().Has("New Version Wizard"));
  EXPECT_FALSE(both.screen().Has("Project"));  // the breadcrumb starts at "Version"
  EXPECT_FALSE(both.screen().Has("Back"));
  EXPECT_STREQ(wizard::state().prj_name, "");
  SET(wizard::state().version, "2.0");

  new_open = true;
  both.Frames(2);
  EXPECT_FALSE(new_open);
  EXPECT_TRUE(version_open);
  EXPECT_TRUE(both.screen().Has("New Version Wizard"));
  EXPECT_FALSE(both.screen().Has("New Project Wizard"));
  EXPECT_STREQ(ImGui::GetCurrentContext()->NavWindow->Name, "New Version Wizard");
  EXPECT_STREQ(wizard::state().version, "2.0");
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].type, TOAST_INFO);
  EXPECT_EQ(QueuedToasts()[0].text,
            "No New Project wizard was opened: the unfinished new version of project 'Gadget' is open; "
            "finish or cancel it first");
  ClearToasts();
}

// Opened in the other mode, the wizard starts afresh at that mode's first step, at whichever step it was
// left: by a new version whose view is no longer shown (the menu bar's New Project takes the wizard over,
// and the view does not open it again when shown), or by either mode closed with its window's close box.
TEST_F(Wizard, OpenedInTheOtherModeItStartsAfreshAtAnyStep) {
  const vk::Handle<Prj> widget(fake::cell<Prj>(rec::project("Widget", 7, {rec::version("0.9")})));
  bool view_shown = true, version_open = false, new_open = false;
  ViewDriver both([&] {
    if (view_shown) prj_wizard_new_version(&version_open, fake::cache(), widget.get());
    prj_wizard_new(&new_open, fake::cache());
  });
  struct Case {
    bool version_first;
    bool closed;  // else its view is not shown
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}}) {
    for (int step = c.version_first ? wizard::STEP_VERSION : wizard::STEP_PROJECT;
         step <= wizard::STEP_SUBPROJECTS; step++) {
      SCOPED_TRACE(std::string(c.version_first ? "new version" : "new project") +
                   (c.closed ? " closed at step " : " hidden at step ") + std::to_string(step));
      wizard::reset_wizard_state();
      view_shown = true;
      bool& first = c.version_first ? version_open : new_open;
      bool& second = c.version_first ? new_open : version_open;
      first = true;
      second = false;
      both.Frames(2);
      wizard::State& s = wizard::state();  // what the user typed, and where the wizard was left
      SET(s.prj_name, "Widget");
      SET(s.prj_pn, "W-1");
      SET(s.version, "2.0");
      SET(s.ver_author, "bob");
      s.boms = {WizBom("Main", {Line("resistor", "R1")})};
      s.subprjs.resize(1);
      s.step = step;
      both.Frame();
      if (c.closed)
        first = false;
      else
        view_shown = false;
      both.Frame();

      second = true;
      both.Frames(2);
      const char* title = c.version_first ? "New Project Wizard" : "New Version Wizard";
      EXPECT_TRUE(both.screen().Has(title)) << both.screen().Dump();
      EXPECT_EQ(s.version_mode, !c.version_first);
      EXPECT_EQ(s.step, s.first_step());
      EXPECT_FALSE(both.screen().Has("Back"));
      EXPECT_STREQ(s.prj_name, "");
      EXPECT_STREQ(s.prj_pn, "");
      EXPECT_STREQ(s.version, "");
      EXPECT_STREQ(s.ver_author, "");
      EXPECT_TRUE(s.boms.empty());
      EXPECT_TRUE(s.subprjs.empty());
      EXPECT_FALSE(first);  // taken over: not opened again by itself
      view_shown = true;
      both.Frames(2);
      EXPECT_TRUE(both.screen().Has(title));
      EXPECT_EQ(both.screen().Count("New Project Wizard") + both.screen().Count("New Version Wizard"), 1);
      second = false;
      both.Frame();
    }
  }
}

// The messages wrap within the part of the wizard shown, drawn as the program draws it, in its first size
// and its smallest: they neither widen the wizard nor hide behind a scrollbar.
TEST(WizardWindow, TheMessagesWrapWithinTheWizard) {
  fake::core().reset();
  const std::string refused =
      "Could not save project version to data storage: Server rejected project data (400): version 'Rev C "
      "with the new power stage' of project 'Widget' names BOM 202, which the server does not hold";
  for (const ImVec2 display : {ImVec2(640, 480), ImVec2(1280, 720)}) {
    SCOPED_TRACE(display.x);
    wizard::reset_wizard_state();
    wizard::state().step = wizard::STEP_SUBPROJECTS;
    bool open = true;
    UiDriver ui(
        UiDriver::TopLevel{},
        [&] {
          PushFontSize(FontSize::Root);
          prj_wizard_new(&open, fake::cache());
          ImGui::PopFont();
        },
        display);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ASSERT_TRUE(LoadFonts(io.Fonts));
    ImGui::StyleColorsLight();
    StyleColorsTarnwell();
    ui.Frames(3);
    const ImGuiWindow* window = ImGui::FindWindowByName("New Project Wizard");
    ASSERT_NE(window, nullptr);
    const float width = window->Size.x;
    wizard::state().errors = {refused, "Could not add BOM 'Main' to data storage"};
    ui.Frames(3);
    const ProbeText* said = ui.FindText(refused);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(window->Size.x, width);
    EXPECT_FALSE(window->ScrollbarX);
    EXPECT_LE(said->rect().Max.x, window->InnerRect.Max.x);
    EXPECT_TRUE(said->clip.Contains(said->rect()));
    EXPECT_LE(window->Pos.x + window->Size.x, display.x);
  }
  wizard::reset_wizard_state();
}

}  // namespace
