// The distributor view in headless frames against the fake core: what it shows, and what it sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "app/background.hpp"
#include "fake_core.hpp"
#include "parts/part.hpp"
#include "test_support.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/views.hpp"
#include "view_harness.hpp"

namespace {

using DistRecord = qm::api::distributor::Distributor;
using DiscoveryRecord = qm::api::distributor::DiscoveryResult;
using MapRecord = qm::api::distributor::FieldMap;
using Strings = std::optional<std::vector<fake::OptString>>;

// An empty input still yields an engaged optional holding an empty array, so Texts({}) matches an
// array of length zero and does not match std::nullopt, which stands for a null pointer.
Strings Texts(std::vector<std::string> texts) {
  std::vector<fake::OptString> out(texts.begin(), texts.end());
  return out;
}

// The expected colour is packed to 32 bits first, because a drawn run carries the packed form;
// comparing floats would fail on rounding to 8 bits per channel. The conversion applies no style
// alpha, so text drawn dimmed does not match.
bool SameColour(const TextRun& run, const ImVec4& colour) {
  return run.colour == ImGui::ColorConvertFloat4ToU32(colour);
}

// The view is a free function whose state outlives a test, so the fixture resets it on both sides
// of each one. The handlers set here are defaults that a test replaces by assigning its own; a
// write without a handler is refused by the fake.
class DistView : public ::testing::Test {
 protected:
  // Also called by hand inside a test that loops. Resetting the core drops handlers and call
  // counts, so the handlers have to be assigned after it.
  void SetUp() override {
    fake::core().reset();
    reset_dist_view();
    ClearToasts();
    fake::core().cache_get_distributor_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"DigiKey", "Mouser"}, out);
    };
    // Whatever name is asked for gets the same plugin and the same two part types, so a freshly
    // created distributor can be loaded too, and a reload after an edit brings both types back.
    fake::core().cache_get_distributor = [](DataCache**, const char* name) -> Distributor** {
      DistRecord d;
      d.name = name;
      d.plugin = "octopart";
      d.plugin_enabled = true;
      d.part_types = {"capacitor", "resistor"};
      return fake::cell<Distributor>(d);
    };
    // "inductor" is known to the cache but not held by the distributor above, so the two lists
    // differ.
    fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"capacitor", "inductor", "resistor"}, out);
    };
  }
  void TearDown() override {
    reset_dist_view();
    fake::core().reset();
    ClearToasts();
  }

  // Chooses a distributor and one of its tabs.
  void Show(const char* distributor, const char* tab) {
    // The order matters: the names have to be drawn before one can be clicked, and the tabs exist
    // once a distributor is selected. The closing Settle lets reads that run off the frame finish,
    // so callers see loaded data.
    ui_.Frames(2);
    ui_.Click(distributor);
    ui_.Frame();
    ui_.Click(tab);
    ui_.Frames(2);
    ui_.Settle();
  }

  DataCache** cache_ = fake::cache();
  // The lambda reads cache_ through this on each frame, so cache_ is declared before the harness
  // and is initialised by the time a frame can run.
  ViewHarness ui_{[this] { show_dist_view(cache_, QM_VIEW_TABLE_FLAGS, ImVec2(1280, 780)); }};
};

// ---- list and Info tab --------------------------------------------------------------------------------

TEST_F(DistView, NothingSelectedShowsOnlyThePrompt) {
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("No Distributor selected"));
  EXPECT_FALSE(ui_.Shows("Info"));
  // No record is loaded until a distributor is chosen.
  EXPECT_EQ(fake::core().calls<&cache_get_distributor>(), 0u);
}

// The add call carries the name but has no room for part types, so they follow in an edit of the
// same distributor. Without chosen types that second call must not be sent.
TEST_F(DistView, NewDistributorSendsOneAddAndWithPartTypesOneEdit) {
  for (const bool with_types : {false, true}) {
    SCOPED_TRACE(with_types);
    // The second round needs zeroed call counts, or the expected single add would read 2, and a
    // view that no longer has "Arrow" selected.
    SetUp();
    fake::core().cache_add_distributor = [](DataCache**, const char*, const char*) { return true; };
    fake::core().cache_edit_distributor = [](DataCache**, const char* name, const char**, size_t, const char*,
                                             int) -> Distributor** {
      DistRecord d;
      d.name = name;
      return fake::cell<Distributor>(d);
    };
    ui_.Frames(2);
    ui_.Click("New Distributor");
    ui_.Frames(2);
    // An empty name blocks creation, and the label turns to the danger colour to say which field
    // is missing.
    EXPECT_TRUE(ui_.Disabled("Create"));
    EXPECT_TRUE(SameColour(ui_.Run("Name:"), QM_STATUS_DANGER));
    // The empty input has no text of its own to aim at, so it is reached through the label above
    // it.
    ui_.ClickBelow("Name:");
    ui_.Type("Arrow");
    EXPECT_FALSE(ui_.Disabled("Create"));
    if (with_types) {
      // Picking a type in the combo does not choose it yet; "Add" moves it into the list that is
      // sent.
      ui_.Open("Select...");
      ui_.Click("resistor");
      ui_.Frame();
      ui_.Click("Add");
      ui_.Frame();
    }
    ui_.Click("Create");
    ui_.Frames(2);
    EXPECT_FALSE(ui_.Shows("Create"));  // the modal closed
    EXPECT_EQ(fake::core().calls<&cache_add_distributor>(), 1u);
    const auto add = fake::core().last<&cache_add_distributor>();
    EXPECT_EQ(std::get<1>(*add), "Arrow");
    EXPECT_EQ(std::get<2>(*add), "");
    EXPECT_EQ(fake::core().calls<&cache_edit_distributor>(), with_types ? 1u : 0u);
    if (with_types) {
      const auto edit = fake::core().last<&cache_edit_distributor>();
      EXPECT_EQ(std::get<2>(*edit), Texts({"resistor"}));
      EXPECT_EQ(std::get<3>(*edit), 1u);
      EXPECT_EQ(std::get<4>(*edit), std::nullopt);  // plugin unchanged
      EXPECT_EQ(std::get<5>(*edit), -1);            // flag unchanged
    }
    // The new distributor is the one shown.
    EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_distributor>()), "Arrow");
    // Success is silent: the closed modal and the new selection are the feedback.
    EXPECT_TRUE(QueuedToasts().empty());
  }
}

TEST_F(DistView, RefusedCreationKeepsTheModalOpenSayingWhy) {
  // The reason is fetched by a separate call after the refused write, and the modal prints it
  // under its own message.
  fake::core().cache_get_write_error = [] { return fake::string_cell("409 the name is taken"); };
  ui_.Frames(2);
  ui_.Click("New Distributor");
  ui_.Frames(2);
  ui_.ClickBelow("Name:");
  ui_.Type("Mouser");
  ui_.Click("Create");  // the fake refuses
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("Could not create distributor Mouser:"));
  EXPECT_TRUE(ui_.Shows("409 the name is taken"));
  EXPECT_TRUE(ui_.Shows("Create"));
  EXPECT_TRUE(ui_.Shows("Mouser"));  // as typed
  EXPECT_TRUE(QueuedToasts().empty());
  // A refused add stops the sequence, so no edit goes out for a distributor that was not made.
  EXPECT_EQ(fake::core().calls<&cache_edit_distributor>(), 0u);
  ui_.Click("Cancel");
  ui_.Frames(2);
  EXPECT_FALSE(ui_.Shows("409 the name is taken"));
}

// A distributor made whose part types the server refuses: the window stays with the chosen part types and
// says what was made and what was not; its Save sends only the part types, and closes it once they are set.
// The Info tab, which read the distributor before that, then shows them, and its own Save keeps them.
TEST_F(DistView, NewDistributorWhosePartTypesAreRefusedKeepsTheWindowAndSavesOnlyThem) {
  fake::core().cache_get_write_error = [] {
    return fake::string_cell("403 not allowed to edit distributors");
  };
  fake::core().cache_add_distributor = [](DataCache**, const char*, const char*) { return true; };
  // Both handlers share this by reference, which lets an accepted edit show up in the next read.
  // It starts empty, so the Info tab first reads a distributor without types, and holds "resistor"
  // after the second edit.
  std::vector<std::string> types;  // the distributor's, as the cache holds them
  fake::core().cache_get_distributor = [&types](DataCache**, const char* name) -> Distributor** {
    DistRecord d;
    d.name = name;
    d.part_types = types;
    return fake::cell<Distributor>(d);
  };
  ui_.Frames(2);
  ui_.Click("New Distributor");
  ui_.Frames(2);
  ui_.ClickBelow("Name:");
  ui_.Type("Arrow");
  ui_.Open("Select...");
  ui_.Click("resistor");
  ui_.Frame();
  ui_.Click("Add");
  ui_.Frame();
  ui_.Click("Create");  // made; its part types refused by the fake
  ui_.Frames(2);
  // Passing false accepts a part of a drawn text instead of the whole of it, needed here because
  // wrapping splits the sentence into several runs.
  EXPECT_TRUE(ui_.Shows("Created Arrow, but could not set its", false));  // wrapped in the window
  EXPECT_TRUE(ui_.Shows("part types:", false));
  EXPECT_TRUE(ui_.Shows("403 not allowed to edit distributors"));
  EXPECT_TRUE(ui_.Shows("resistor"));   // as chosen
  EXPECT_TRUE(ui_.Disabled("Arrow"));   // the name is the one made
  EXPECT_TRUE(QueuedToasts().empty());  // told in the window

  fake::core().cache_edit_distributor = [&types](DataCache**, const char* name, const char** list, size_t n,
                                                 const char*, int) -> Distributor** {
    // Copies the n C strings into the test's own vector, so nothing points into the caller's array
    // after the call returns.
    types.assign(list, list + n);
    DistRecord d;
    d.name = name;
    d.part_types = types;
    return fake::cell<Distributor>(d);
  };
  // The Info tab behind the window has a "Save" as well, so the click is limited to the popup.
  ui_.ClickInPopup("Save");
  ui_.Frames(2);
  EXPECT_EQ(fake::core().calls<&cache_add_distributor>(), 1u);  // not made twice
  // One edit was refused during "Create" and one accepted from "Save".
  EXPECT_EQ(fake::core().calls<&cache_edit_distributor>(), 2u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_edit_distributor>()), "Arrow");
  EXPECT_EQ(std::get<2>(*fake::core().last<&cache_edit_distributor>()), Texts({"resistor"}));
  EXPECT_FALSE(ui_.Shows("Created Arrow", false));  // the window closed
  EXPECT_FALSE(ui_.Shows("Part Types:"));
  EXPECT_TRUE(QueuedToasts().empty());

  // Gives the Info tab time to read the distributor again; its earlier copy had no part types.
  ui_.Settle();
  EXPECT_TRUE(ui_.Shows("resistor"));  // in the Info tab
  ui_.Click("Save");
  ui_.Frames(2);
  // Saving from the stale copy would send an empty array and wipe the type just set, so the tab
  // has to hold the reloaded list by now.
  EXPECT_EQ(std::get<2>(*fake::core().last<&cache_edit_distributor>()), Texts({"resistor"}));
}

TEST_F(DistView, SavingWithEveryPartTypeRemovedSendsAnEmptyArray) {
  Show("Mouser", "Info");
  EXPECT_TRUE(ui_.Shows("capacitor"));
  EXPECT_TRUE(ui_.Shows("resistor"));
  // Each part type has its own "X". After the first is removed the same click finds the button of
  // the one that remains, so two clicks empty the list.
  ui_.Click("X");
  ui_.Frame();
  ui_.Click("X");
  ui_.Frame();
  EXPECT_FALSE(ui_.Shows("capacitor"));
  EXPECT_FALSE(ui_.Shows("resistor"));

  ui_.Click("Save");  // refused: the fake answers null
  ui_.Frame();
  auto edit = fake::core().last<&cache_edit_distributor>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(std::get<1>(*edit), "Mouser");
  EXPECT_EQ(std::get<2>(*edit), Texts({}));  // an array, not null: the types are emptied
  EXPECT_EQ(std::get<3>(*edit), 0u);
  // Unlike the creation window, which sends null and -1 for "unchanged", the Info tab sends the
  // plugin and the flag as loaded: "octopart" and true as 1.
  EXPECT_EQ(std::get<4>(*edit), "octopart");
  EXPECT_EQ(std::get<5>(*edit), 1);
  EXPECT_TRUE(ui_.Shows("Could not save distributor Mouser"));
  EXPECT_FALSE(ui_.Shows("resistor"));  // the edits stay on screen

  // Accepted: the tab loads the distributor again.
  fake::core().cache_edit_distributor = [](DataCache**, const char* name, const char**, size_t, const char*,
                                           int) -> Distributor** {
    DistRecord d;
    d.name = name;
    return fake::cell<Distributor>(d);
  };
  // Counted just before the click, so the later comparison proves a load caused by this save and
  // not by opening the tab.
  const size_t loads = fake::core().calls<&cache_get_distributor>();
  ui_.Click("Save");
  ui_.Frames(2);
  EXPECT_FALSE(ui_.Shows("Could not save distributor Mouser"));
  EXPECT_TRUE(QueuedToasts().empty());
  EXPECT_GT(fake::core().calls<&cache_get_distributor>(), loads);
  // The read handler still answers with both types, so seeing one again after they were removed on
  // screen shows that the tab displays reloaded data and not its edited copy.
  EXPECT_TRUE(ui_.Shows("resistor"));
}

TEST_F(DistView, SyncResultStaysUntilAnotherDistributorIsChosen) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    // Clears the selection and the sync message of the first round; the fake keeps its handlers,
    // so the fixture's defaults stay in force.
    reset_dist_view();
    fake::core().cache_trigger_sync = [accepted](DataCache**, const char*) { return accepted; };
    Show("Mouser", "Info");
    // The fake's record sets no sync time, which the tab shows as "Never".
    EXPECT_TRUE(ui_.Shows("Never"));
    ui_.Click("Trigger Sync");
    ui_.Frames(5);  // the reload for the new sync time has run
    const char* label = accepted ? "Sync triggered" : "Could not trigger a sync of Mouser";
    ASSERT_TRUE(ui_.Shows(label));
    EXPECT_TRUE(SameColour(ui_.Run(label), accepted ? QM_STATUS_SUCCESS : QM_STATUS_DANGER));
    EXPECT_EQ(std::get<1>(*fake::core().last<&cache_trigger_sync>()), "Mouser");
    // The message belongs to the distributor it was sent for, so it must not appear beside another
    // one.
    ui_.Click("DigiKey");
    ui_.Frames(2);
    EXPECT_FALSE(ui_.Shows(label));
  }
}

// ---- Parts tab ----------------------------------------------------------------------------------------

qm::ffi_string::DistPartRowText OfferedPart(int64_t ipn, qm::Lifecycle lifecycle, const char* mpn,
                                            const char* mouser_pn, int64_t moq) {
  // The row's field order differs from the parameter order: part type, part number, maker,
  // distributor's number, then the ids and the lifecycle as a plain 32-bit number. Swapping two
  // neighbouring texts would still compile.
  return {"resistor", mpn, "Yageo", mouser_pn, ipn, moq, int32_t(lifecycle)};
}

// An empty distributor number is drawn as "-", while a minimum order of 0 stays "0": the second
// row gives "-" and "0" where the first gives "603-RC0603" and "10".
TEST_F(DistView, PartsTabShowsCountPartNumberOrDashAndMinimumOrder) {
  fake::core().cache_get_dist_part_rows = [](DataCache**, const char*, DistPartRowFfi** out) {
    return fake::hand_out_rows({OfferedPart(1, qm::Lifecycle::NRND, "RC0603", "603-RC0603", 10),
                                OfferedPart(2, qm::Lifecycle::Production, "RC0805", "", 0)},
                               out);
  };
  Show("Mouser", "Parts");
  EXPECT_TRUE(ui_.Shows("Distributor: Mouser  |  Parts: 2"));
  EXPECT_EQ(ui_.LineOf("RC0603"),
            (std::vector<std::string>{"RC0603", "Yageo", "resistor", "NRND", "603-RC0603", "10"}));
  EXPECT_EQ(ui_.LineOf("RC0805"),
            (std::vector<std::string>{"RC0805", "Yageo", "resistor", "Production", "-", "0"}));
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_dist_part_rows>()), "Mouser");
}

TEST_F(DistView, PartsTabReadsOncePerDataChangeAndDrawsOnlyVisibleRows) {
  // Captured by reference below, so raising a counter here is what the view sees at its next
  // version check.
  DataVersionsFfi versions{1, 1, 1, 1, 1};
  fake::core().cache_get_data_versions = [&](DataCache**, DataVersionsFfi* out) {
    *out = versions;
    return true;
  };
  fake::core().cache_get_dist_part_rows = [](DataCache**, const char*, DistPartRowFfi** out) {
    std::vector<std::string> mpns;
    // The names are all in place before a row takes c_str() of one. A growing vector moves its
    // strings, and a pointer taken earlier would dangle.
    for (int64_t i = 0; i < 5000; i++) mpns.push_back("P" + std::to_string(i));
    std::vector<qm::ffi_string::DistPartRowText> rows;
    for (int64_t i = 0; i < 5000; i++)
      rows.push_back(OfferedPart(i + 1, qm::Lifecycle::Production, mpns[size_t(i)].c_str(), "X", 1));
    return fake::hand_out_rows(rows, out);
  };
  Show("Mouser", "Parts");
  ui_.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_get_dist_part_rows>(), 1u);
  EXPECT_TRUE(ui_.Shows("Distributor: Mouser  |  Parts: 5000"));
  EXPECT_TRUE(ui_.Shows("P0"));
  EXPECT_FALSE(ui_.Shows("P4999"));
  // Each drawn row prints its lifecycle once, so this count is the number of rows drawn: under 100
  // out of 5000, which means rows outside the visible area are skipped.
  EXPECT_LT(ui_.text().Count("Production"), 100);
  // Goes from 1 to 2 without a second read, because the parts list depends on the catalogue
  // counter and not on this one.
  versions.inventory++;  // data the list does not show
  ui_.Settle();
  EXPECT_EQ(fake::core().calls<&cache_get_dist_part_rows>(), 1u);
  versions.catalogue++;  // a sync changed the parts
  ui_.Settle();
  EXPECT_EQ(fake::core().calls<&cache_get_dist_part_rows>(), 2u);
}

// Until a distributor's offered parts are counted the tab says so: not "Parts: 0", and never the rows of
// the distributor chosen before.
TEST_F(DistView, PartsTabSaysItIsCountingUntilThisDistributorsRowsArrive) {
  // Holds the read back at pass() until the test opens it, which makes the counting state last
  // long enough to look at.
  auto gate = std::make_unique<JobGate>();
  fake::core().cache_get_dist_part_rows = [&gate](DataCache**, const char* name, DistPartRowFfi** out) {
    gate->pass();
    // Each distributor gets a part number of its own, so a row left over from the other one can be
    // recognised.
    const bool mouser = std::string(name) == "Mouser";
    return fake::hand_out_rows(
        {OfferedPart(1, qm::Lifecycle::Production, mouser ? "RC0603" : "GRM188", mouser ? "603-RC" : "81-GRM", 1)},
        out);
  };
  // These are the steps of Show without its final Settle, since the read is still held at the
  // closed gate while the first checks run.
  ui_.Frames(2);
  for (const char* shown : {"Mouser", "DigiKey"}) {
    SCOPED_TRACE(shown);
    ui_.Click(shown);
    ui_.Frame();
    ui_.Click("Parts");
    ui_.Frames(2);
    EXPECT_TRUE(ui_.Shows("Counting..."));
    EXPECT_TRUE(ui_.Shows(std::string("Distributor: ") + shown));
    EXPECT_FALSE(ui_.Shows("Parts: 0", false));
    EXPECT_FALSE(ui_.Shows("RC0603"));  // the rows of the one chosen before
    gate->open();
    ui_.Settle();
    EXPECT_FALSE(ui_.Shows("Counting..."));
    EXPECT_TRUE(ui_.Shows(std::string("Distributor: ") + shown + "  |  Parts: 1"));
    EXPECT_TRUE(ui_.Shows(std::string(shown) == "Mouser" ? "RC0603" : "GRM188"));
    // A fresh closed gate for the next distributor. It is swapped after Settle, when no read is
    // still inside the old one.
    gate = std::make_unique<JobGate>();
  }
  gate.reset();
}

// ---- field mappings -----------------------------------------------------------------------------------

TEST(FuzzyMatch, CaseInsensitiveContainmentEitherWayNeverEmpty) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  // Containment counts in both directions, so "Tolerance" and "tol" match in either order. An
  // empty text is contained in every other and would match everything, hence the explicit
  // rejections. Case folding covers ASCII letters: "Ä" and "ä" stay different.
  const Case cases[] = {
      {"Resistance", "resistance", true},
      {"Tolerance", "tol", true},
      {"tol", "Tolerance", true},
      {"Package / Case", "package", true},
      {"Voltage", "Power", false},
      {"", "power", false},
      {"power", "", false},
      {"", "", false},
      {"Ä", "ä", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

// The plain fixture sets no handler for mappings, so the fake hands out none and the tab has to
// explain the empty table.
TEST_F(DistView, NoMappingsSaysSoInSight) {
  Show("Mouser", "Field Mappings");
  EXPECT_TRUE(ui_.Shows("No field mappings configured"));
}

// Adds two saved capacitor mappings and a discovery result for two part types. The data covers
// each way a row is filled: "Resistance" by name match, "Tolerance" by an existing mapping and
// "Package" by neither.
class FieldMappings : public DistView {
 protected:
  void SetUp() override {
    // Runs first because it resets the core, which would drop the handlers assigned below.
    DistView::SetUp();
    fake::core().cache_get_field_mappings = [](DataCache**, const char*, FieldMap**** out) {
      MapRecord m;
      m.ptype_name = "capacitor";
      m.dist_field_name = "Capacitance";
      m.qm_field_name = "capacitance";
      MapRecord n = m;
      n.dist_field_name = "Voltage Rating";
      n.qm_field_name = "voltage";
      return fake::hand_out<FieldMap>({m, n}, out);
    };
    fake::core().cache_discover_fields = [](DataCache**, const char*, DiscoveryResult**** out) {
      DiscoveryRecord r;
      r.ptype_name = "resistor";
      r.dist_fields = {"Package", "Resistance", "Tolerance"};
      r.qm_fields = {"resistance", "tolerance"};
      // Points at "power" although "tolerance" would match by name, so a test can tell whether the
      // existing mapping or the name match won.
      r.existing_mappings = {{"Tolerance", "power"}};
      DiscoveryRecord c;
      c.ptype_name = "capacitor";
      c.dist_fields = {"Capacitance"};
      c.qm_fields = {"capacitance"};
      return fake::hand_out<DiscoveryResult>({c, r}, out);
    };
  }
};

TEST_F(FieldMappings, DiscoveryKeepsExistingMappingsAndPreselectsTheOthers) {
  Show("Mouser", "Field Mappings");
  EXPECT_EQ(fake::core().calls<&cache_get_field_mappings>(), 1u);
  EXPECT_EQ(ui_.LineOf("Capacitance"),
            (std::vector<std::string>{"capacitor", "Capacitance", "capacitance", "Save", "Delete"}));
  ui_.Click("Discover Fields");
  ui_.Settle();  // the fields are discovered off the frame
  EXPECT_EQ(fake::core().calls<&cache_discover_fields>(), 1u);
  // Every part type with the filter on "All Part Types".
  EXPECT_EQ(ui_.LineOf("Tolerance"), (std::vector<std::string>{"resistor", "Tolerance", "power", "Create"}));
  EXPECT_EQ(ui_.LineOf("Resistance"),
            (std::vector<std::string>{"resistor", "Resistance", "resistance", "Create"}));
  EXPECT_EQ(ui_.LineOf("Package"), (std::vector<std::string>{"resistor", "Package", "(select)", "Create"}));
  EXPECT_FALSE(ui_.Shows("Discovery failed \xe2\x80\x94 check plugin config"));

  // A row's "Create" sends that mapping and reloads the list; a refusal is a toast.
  ui_.ClickBeside("Resistance", "Create");
  // The fake refuses the creation, yet the list is read again, so the count goes from 1 to 2 and
  // one toast is queued.
  ui_.Settle();  // the list is read again off the frame
  const auto created = fake::core().last<&cache_create_field_mapping>();
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, std::make_tuple(cache_, fake::OptString("Mouser"), fake::OptString("resistor"),
                                      fake::OptString("Resistance"), fake::OptString("resistance")));
  EXPECT_EQ(fake::core().calls<&cache_get_field_mappings>(), 2u);
  ASSERT_EQ(QueuedToasts().size(), 1u);
}

TEST_F(FieldMappings, ARowWithoutAnOwnFieldCannotBeCreated) {
  Show("Mouser", "Field Mappings");
  ui_.Click("Discover Fields");
  ui_.Settle();  // the fields are discovered off the frame
  // Every discovered row has a button with the same label, so the right one is found by its row.
  // ImGui draws disabled items with reduced alpha, and 0.9 separates them from enabled ones.
  EXPECT_LT(ui_.RunBeside("Package", "Create").alpha(), 0.9f);
  EXPECT_GT(ui_.RunBeside("Resistance", "Create").alpha(), 0.9f);
}

TEST_F(FieldMappings, SetupMappingsNeedsAPartType) {
  Show("Mouser", "Field Mappings");
  EXPECT_TRUE(ui_.Disabled("Setup Mappings"));
  ui_.Hover("Setup Mappings");
  EXPECT_TRUE(ui_.Shows("Select a part type first"));
  // A click on the disabled button must not open the wizard; it needs one part type, which the
  // filter supplies further down.
  ui_.Click("Setup Mappings");
  ui_.Frames(2);
  EXPECT_FALSE(ui_.Shows("Setup Field Mappings for:", false));
  ui_.Open("All Part Types");
  ui_.Click("resistor");
  ui_.Frames(2);
  EXPECT_FALSE(ui_.Disabled("Setup Mappings"));
  ui_.Hover("Setup Mappings");
  EXPECT_FALSE(ui_.Shows("Select a part type first"));
}

TEST_F(FieldMappings, WizardCountsChosenFieldsAndCreatesThemInOneRequest) {
  Show("Mouser", "Field Mappings");
  ui_.Open("All Part Types");
  ui_.Click("resistor");
  ui_.Frames(2);
  ui_.Click("Setup Mappings");
  ui_.Settle();  // the wizard discovers the fields off the frame
  ASSERT_TRUE(ui_.Shows("Setup Field Mappings for: resistor"));
  // Pre-selected by name; the existing mapping of "Tolerance" is not used here.
  EXPECT_EQ(ui_.LineOf("Tolerance"), (std::vector<std::string>{"Tolerance", "tolerance"}));
  EXPECT_EQ(ui_.LineOf("Package"), (std::vector<std::string>{"Package", "(select)"}));
  // Resistance and Tolerance are pre-selected and Package is not, which makes 2. The button counts
  // chosen fields, not rows.
  EXPECT_FALSE(ui_.Disabled("Create 2 Mappings"));

  ui_.Open("tolerance");
  ui_.Click("(none)");
  ui_.Frames(2);
  // One field is left, and the label switches to the singular.
  EXPECT_FALSE(ui_.Disabled("Create 1 Mapping"));
  ui_.Open("resistance", 0);
  ui_.Click("(none)");
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Disabled("Create 0 Mappings"));
  // With both choices cleared all three combos read "(select)", so the zero-based index 2 picks
  // the one of Tolerance.
  ui_.Open("(select)", 2);  // Package, Resistance, Tolerance
  ui_.Click("tolerance");
  ui_.Frames(2);
  ASSERT_TRUE(ui_.Shows("Create 1 Mapping"));
  const size_t loads = fake::core().calls<&cache_get_field_mappings>();
  ui_.Click("Create 1 Mapping");  // the fake creates none: the wizard stays, saying so
  ui_.Settle();  // the list is read again off the frame
  const auto sent = fake::core().last<&cache_create_field_mappings>();
  ASSERT_TRUE(sent);
  // Part type, distributor field and own field travel as parallel arrays, one entry per chosen
  // mapping, with the length after them. Fields left at "(select)" are not sent.
  EXPECT_EQ(std::get<2>(*sent), Texts({"resistor"}));
  EXPECT_EQ(std::get<3>(*sent), Texts({"Tolerance"}));
  EXPECT_EQ(std::get<4>(*sent), Texts({"tolerance"}));
  EXPECT_EQ(std::get<5>(*sent), 1u);
  EXPECT_TRUE(ui_.Shows("Setup Field Mappings for: resistor"));
  EXPECT_TRUE(ui_.Shows("Created 0 of 1 field mappings for resistor"));
  EXPECT_EQ(ui_.LineOf("Tolerance"), (std::vector<std::string>{"Tolerance", "tolerance"}));  // as chosen
  // The list is read again even though nothing was created.
  EXPECT_GT(fake::core().calls<&cache_get_field_mappings>(), loads);
  EXPECT_TRUE(QueuedToasts().empty());

  // Created: the wizard closes.
  fake::core().cache_create_field_mappings = [](DataCache**, const char* name, const char* const* ptypes,
                                                const char* const* dist, const char* const* qm, size_t n,
                                                FieldMap**** out) {
    std::vector<MapRecord> made;
    // Entry i of the three arrays describes one mapping. Answering with as many records as were
    // asked for is what counts as full success and lets the wizard close.
    for (size_t i = 0; i < n; i++) {
      MapRecord m;
      m.dist_name = name;
      m.ptype_name = ptypes[i];
      m.dist_field_name = dist[i];
      m.qm_field_name = qm[i];
      made.push_back(m);
    }
    return fake::hand_out<FieldMap>(made, out);
  };
  ui_.Click("Create 1 Mapping");
  ui_.Settle();
  EXPECT_FALSE(ui_.Shows("Setup Field Mappings for: resistor"));
}

TEST_F(FieldMappings, RowSaveAndDeleteToastOnRefusalAndDeleteReloads) {
  Show("Mouser", "Field Mappings");
  // Takes the first row, Capacitance, and sends its current choice although nothing was changed.
  ui_.Click("Save");
  ui_.Frame();
  const auto saved = fake::core().last<&cache_edit_field_mapping>();
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::get<3>(*saved), "Capacitance");
  EXPECT_EQ(std::get<4>(*saved), "capacitance");
  ASSERT_EQ(QueuedToasts().size(), 1u);

  // The index is zero-based, so this is the second row, Voltage Rating.
  ui_.Click("Delete", 1);
  ui_.Settle();  // the list is read again off the frame
  const auto deleted = fake::core().last<&cache_delete_field_mapping>();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(std::get<3>(*deleted), "Voltage Rating");
  EXPECT_EQ(QueuedToasts().size(), 2u);
  // One read from opening the tab and one after the delete, which reloads even when refused; the
  // refused save caused none.
  EXPECT_EQ(fake::core().calls<&cache_get_field_mappings>(), 2u);
}

}  // namespace
