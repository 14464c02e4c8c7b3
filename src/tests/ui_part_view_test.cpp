#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/background.hpp"
#include "imchart.h"
#include "ui/ui_element.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_themes.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;
using qm::Lifecycle;

// A part with everything a form does not show: quantity, project link, alternates, times and an offer with
// two breaks.
qm::parts::Part full_part() {
  qm::parts::Part p = part("resistor", 42, "RC0603-10K", "Yageo");
  p.q = 7;
  p.prj_ipn = 3;
  p.prj_version = "B";
  p.alternates = {5, 9};
  p.time_created = *qm::DateTime::from_unix(1'600'000'000);
  p.time_modified = *qm::DateTime::from_unix(1'650'000'000);
  p.info = {{"tol\\/x", "5\\+"}, {"power", "0.1W"}};  // stored escaped
  auto offer = qm::parts::DistPart::create("digikey", "311\\-10K");
  (void)offer.add_price(10, 0.1);
  (void)offer.add_price(100, 0.05);
  p.dist.emplace("digikey", offer);
  return p;
}

// The ids of the part tabs that the last frame drew (a tab's item is known by its id alone, not by the MPN
// it shows).
std::vector<int> TabIds(const UiDriver& ui) {
  std::vector<int> ids;
  for (int id = 0; id < 100; id++)
    if (ui.Find("###part_tab_" + std::to_string(id)) != nullptr) ids.push_back(id);
  return ids;
}

class PartsView : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    part_view_forget_state();
    ImChart::CreateContext();
  }
  void TearDown() override {
    ImChart::DestroyContext();
    ViewTest::TearDown();
  }
  // The part type "resistor" selected, holding `parts`; `stock` the sensor sums by ipn (none: 0).
  void Select(std::vector<qm::parts::Part> parts, std::map<int64_t, int64_t> stock = {}) {
    parts_ = std::move(parts);
    stock_ = std::move(stock);
    auto& f = fake::core();
    f.cache_get_selected_part_type = [](DataCache**) { return fake::string_cell("resistor"); };
    f.cache_get_part_type_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"resistor"}, out);
    };
    f.cache_part_type_parts_len = [this](DataCache**, const char*) { return parts_.size(); };
    // The rows of the type without texts, the texts of the rows named.
    f.cache_get_part_rows = [this](DataCache**, const char*, PartRowFfi** out) {
      std::vector<qm::ffi_string::PartRowText> rows;
      for (const auto& p : parts_) {
        auto q = stock_.find(p.ipn);
        rows.push_back({p.ptype, {}, {}, p.ipn, q == stock_.end() ? 0 : q->second, int32_t(p.lifecycle)});
      }
      return fake::hand_out_rows(rows, out);
    };
    f.cache_get_part_rows_of = [this](DataCache**, const PartIdFfi* ids, size_t count, PartRowFfi** out) {
      std::vector<qm::ffi_string::PartRowText> rows;
      for (size_t i = 0; i < count; i++)
        for (const auto& p : parts_)
          if (p.ipn == ids[i].ipn) rows.push_back({p.ptype, p.mpn, p.mfg, p.ipn, 0, int32_t(p.lifecycle)});
      return fake::hand_out_rows(rows, out);
    };
    f.cache_get_part = [this](DataCache**, const char*, int64_t ipn) -> Part** {
      for (const auto& p : parts_)
        if (p.ipn == ipn) return fake::cell<Part>(p);
      return nullptr;
    };
  }
  // The Info tab of the selected type, once its rows and their stock are counted (`ui` draws the view alone,
  // frame by frame).
  void ShowInfo(UiDriver& ui) {
    for (int i = 0; i < 3; i++) {
      ui.Frame();
      background().drain();
    }
    ui.Click("Info");
    background().drain();
    ui.Frames(2);
  }
  // Opens the part of the Info table whose MPN is `mpn` in a tab of its own, and shows that tab.
  bool OpenPartTab(UiDriver& ui, const std::string& mpn) {
    if (!ui.ClickText(mpn)) return false;
    ui.Frames(2);
    const std::vector<int> tabs = TabIds(ui);
    if (tabs.empty() || !ui.Click(mpn + "###part_tab_" + std::to_string(tabs.back()))) return false;
    ui.Frames(2);
    return true;
  }
  // The Info tab, then the part of the MPN in a tab of its own, in edit mode.
  bool EditPartTab(UiDriver& ui, const std::string& mpn) {
    ShowInfo(ui);
    return OpenPartTab(ui, mpn) && ui.Click("Edit");
  }
  // A frame, once the jobs of the frames before it ended (the parts of a type are read off the UI thread):
  // what the program shows once they answered.
  void Show() {
    background().drain();
    show_part_view(cache_, 0, ImVec2(1260, 760), nullptr);
  }

  std::vector<qm::parts::Part> parts_;
  std::map<int64_t, int64_t> stock_;
};

TEST_F(PartsView, WithoutASelectedTypeBothTabsSayNoneIsSelected) {
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("No Part Type selected"), 1);
  ui.Click("Info");
  ui.Frame();
  EXPECT_EQ(ui.CountText("No Part Type selected"), 1);
}

TEST_F(PartsView, LowStockListsUpToNineUnitsAndPartsWithoutSensors) {
  Select({part("resistor", 1, "MPN-NINE", "A"), part("resistor", 2, "MPN-TEN", "B"),
          part("resistor", 3, "MPN-NOSENSOR", "C", Lifecycle::Obsolete)},
         {{1, 9}, {2, 10}});
  UiDriver ui([&] { Show(); });
  ui.Frames(3);
  EXPECT_TRUE(ui.HasText("Number of unique parts: 3"));
  EXPECT_TRUE(ui.HasText("The following parts are in low quantity"));
  EXPECT_TRUE(ui.HasText("MPN-NINE"));
  EXPECT_TRUE(ui.HasText("MPN-NOSENSOR"));
  EXPECT_FALSE(ui.HasText("MPN-TEN"));
  EXPECT_EQ(ui.CountText("9"), 1);
  EXPECT_EQ(ui.CountText("0"), 1);
  // Read once for the type, not every frame: the counts and the list come from the same rows.
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows>(), 1u);
  EXPECT_EQ(fake::core().calls<&get_ptype_parts_lifecycle>(), 0u);
}

// The parts of a type are read off the UI thread. Until they arrive both tabs say they are counting (no
// empty table, no pie of nothing), and never show the parts of the type chosen before.
TEST_F(PartsView, TabsSayTheyAreCountingUntilTheChosenTypesPartsArrive) {
  Select({part("resistor", 1, "RC0603", "Yageo"), part("capacitor", 2, "GRM188", "Murata")});
  std::string selected = "resistor";
  auto gate = std::make_unique<JobGate>();
  auto& f = fake::core();
  f.cache_get_selected_part_type = [&selected](DataCache**) { return fake::string_cell(selected.c_str()); };
  f.cache_get_part_rows = [this, &gate](DataCache**, const char* type, PartRowFfi** out) {
    gate->pass();
    std::vector<qm::ffi_string::PartRowText> rows;
    for (const auto& p : parts_)
      if (p.ptype == type) rows.push_back({p.ptype, {}, {}, p.ipn, 0, int32_t(p.lifecycle)});
    return fake::hand_out_rows(rows, out);
  };
  UiDriver ui([&] { show_part_view(cache_, 0, ImVec2(1260, 760), nullptr); });
  ui.Frames(3);
  EXPECT_TRUE(ui.HasText("Counting..."));
  EXPECT_FALSE(ui.HasText("Number of unique parts: 0"));
  ui.Click("Info");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Counting..."));
  EXPECT_EQ(ui.Find("P/N"), nullptr);  // no empty table
  gate->open();
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("RC0603"));
  EXPECT_FALSE(ui.HasText("Counting..."));

  gate = std::make_unique<JobGate>();
  selected = "capacitor";
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Counting..."));
  EXPECT_FALSE(ui.HasText("RC0603"));
  gate->open();
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("GRM188"));
  EXPECT_FALSE(gate->passed_on_ui());
  gate.reset();
}

// A full download brings no sensors, which hold the stock: until they have been read the low-stock list, the
// stock column and a part's sensors say they are loading, not that every part is low, 0 or "No Sensors
// Found".
TEST_F(PartsView, StockAndSensorsSayTheyAreLoadingUntilTheInventoryIsRead) {
  Select({part("resistor", 1, "MPN-ONE", "Acme")});  // no stock: the sensors are not there
  fake::core().cache_part_get_all_sensor = [](DataCache**, const char*, int64_t, Sensor**** out) {
    return fake::hand_out<Sensor>({sensor("S-1", 12, "resistor", 1)}, out);
  };
  InventoryRead(false);
  UiDriver ui([&] { Show(); });
  ui.Frames(3);
  EXPECT_TRUE(ui.HasText("Number of unique parts: 1"));
  EXPECT_EQ(ui.CountText("Loading..."), 1);
  EXPECT_FALSE(ui.HasText("The following parts are in low quantity"));
  ui.Click("Info");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("Loading..."), 1);  // the part's stock
  EXPECT_EQ(ui.CountText("0"), 0);
  ASSERT_TRUE(ui.ClickText("MPN-ONE"));  // the row's middle is the border of two columns
  ui.Frames(2);
  const std::vector<int> tabs = TabIds(ui);
  ASSERT_FALSE(tabs.empty());
  ASSERT_TRUE(ui.Click("MPN-ONE###part_tab_" + std::to_string(tabs.back())));
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Sensors"));
  EXPECT_EQ(ui.CountText("Loading..."), 1);  // the part's sensors
  EXPECT_FALSE(ui.HasText("No Sensors Found"));
  EXPECT_EQ(fake::core().calls<&cache_part_get_all_sensor>(), 0u);

  InventoryRead();
  stock_ = {{1, 12}};
  vk::note_edit();  // the refresh brought the sensors
  ui.Frames(2);
  EXPECT_FALSE(ui.HasText("Loading..."));
  EXPECT_TRUE(ui.HasText("S-1"));
  ui.Click("Info");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("12"), 1);
}

TEST_F(PartsView, InfoTableSpellsOutNrndAndEachClickOpensATabOfItsOwn) {
  std::vector<qm::parts::Part> parts;
  for (int64_t ipn = 1; ipn <= 5000; ipn++)
    parts.push_back(part("resistor", ipn, "P" + std::to_string(ipn), "M"));
  parts[0].mpn = "RC0603";
  parts[0].lifecycle = Lifecycle::NRND;
  Select(parts, {{1, 12}});
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.Click("Info");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Not Recommended for New Designs"));
  EXPECT_FALSE(ui.HasText("NRND"));
  EXPECT_FALSE(ui.HasText("P4000"));  // far below: not drawn
  // The rows and their stock are read once, the texts of the rows shown once, not per row or per frame.
  const size_t texts_read = fake::core().calls<&cache_get_part_rows_of>();
  ui.Frames(2);
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows>(), 1u);
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows_of>(), texts_read);
  EXPECT_LE(std::get<1>(*fake::core().last<&cache_get_part_rows_of>())->size(), 64u);
  EXPECT_EQ(fake::core().calls<&cache_get_part_all_sensor_quantity>(), 0u);
  EXPECT_EQ(ui.CountText("12"), 1);

  testing::internal::CaptureStdout();
  ASSERT_TRUE(ui.Click("RC0603##1"));
  ASSERT_TRUE(ui.Click("RC0603##1"));
  ui.Frames(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a click is told in the log alone
  EXPECT_EQ(fake::core().calls<&cache_unselect_part>(), 2u);
  auto [c, type, ipn] = *fake::core().last<&cache_select_part>();
  EXPECT_EQ(type, "resistor");
  EXPECT_EQ(ipn, 1);
  // Two tabs, both labelled with the MPN, each with an id of its own.
  EXPECT_EQ(TabIds(ui).size(), 2u);
  EXPECT_EQ(ui.CountText("RC0603"), 3);       // with the row
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);  // no popup that nothing would draw
}

TEST_F(PartsView, EditingSavesAFullCopyAndARefusalKeepsEditMode) {
  Select({full_part()}, {{42, 20}});
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.Click("Info");
  ui.Frames(2);
  ui.ClickText("RC0603-10K");  // the row (its middle may lie on a column border)
  ui.Frames(2);
  const std::vector<int> tabs = TabIds(ui);
  ASSERT_FALSE(tabs.empty());
  const std::string tab = "###part_tab_" + std::to_string(tabs.back());
  ui.Click("RC0603-10K" + tab);
  ui.Frames(2);
  ASSERT_TRUE(ui.Click("Edit"));
  ui.Frame();

  // Save needs both the part number and the manufacturer.
  ui.Type("##edit_mpn", "");
  EXPECT_TRUE(ui.Find("Save")->disabled);
  EXPECT_EQ(ui.FindText("Part Number")->colour, U32(QM_STATUS_DANGER));
  ui.Type("##edit_mpn", "RC0603-22K");
  ui.Type("##edit_mfg", "");
  EXPECT_TRUE(ui.Find("Save")->disabled);
  ui.Type("##edit_mfg", "Vishay");
  EXPECT_FALSE(ui.Find("Save")->disabled);
  ASSERT_NE(ui.FindIn("power", "##edit_info_val"), nullptr);
  ui.TypeItem(*ui.FindIn("power", "##edit_info_val"), "0.25W");
  ui.Click("+ Add Field");                // left with an empty key: ignored

  ui.Click("Save");  // refused (the fake answers 0)
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Failed to save part changes."));
  EXPECT_TRUE(ui.HasText("MPN: RC0603-22K"));
  EXPECT_EQ(log_.count("Failed to edit part: type=resistor"), 1);
  ui.Click("OK");
  ui.Frame();
  ASSERT_NE(ui.Find("Save"), nullptr);  // still editing

  fake::core().cache_edit_part = [](DataCache**, const char*, Part**) { return int64_t{42}; };
  ui.Click("Save");
  ui.Frame();
  auto sent = std::get<2>(*fake::core().last<&cache_edit_part>());
  ASSERT_TRUE(sent);
  qm::parts::Part want = full_part();
  want.mpn = "RC0603-22K";
  want.mfg = "Vishay";
  want.info["power"] = "0.25W";
  EXPECT_EQ(*sent, want);  // nothing stripped, nothing escaped again
  EXPECT_EQ(ui.Find("Save"), nullptr);
  EXPECT_NE(ui.Find("Edit"), nullptr);
  EXPECT_NE(ui.Find("RC0603-22K" + tab), nullptr);  // the label follows the saved MPN
}

TEST_F(PartsView, NewPartTypeKeepsKeysOnceAndPassesNoArrayWithoutKeys) {
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({}, out);
  };
  ui.Click("New Part Type");
  ui.Frames(2);
  EXPECT_TRUE(ui.Find("Create")->disabled);
  ui.Type("##new_ptype_name", "inductor");
  ui.Click("Create");  // refused
  ui.Frame();
  auto [c, name, capacity, keys, count] = *fake::core().last<&cache_add_part_type>();
  EXPECT_EQ(name, "inductor");
  EXPECT_EQ(capacity, 32u);
  EXPECT_EQ(keys, std::nullopt);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(ui.HasText("Could not create part type 'inductor'"));

  for (int i = 0; i < 2; i++) {
    ui.Type("##new_info_key", "inductance");
    ui.Click("Add");
  }
  fake::core().cache_add_part_type = [](DataCache**, const char*, uint64_t, const char**, size_t) {
    return true;
  };
  ui.Click("Create");
  ui.Frame();
  EXPECT_EQ(std::get<3>(*fake::core().last<&cache_add_part_type>()),
            (std::vector<fake::OptString>{"inductance"}));
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_select_part_type>()), "inductor");
  EXPECT_EQ(ui.Find("Create"), nullptr);
}

TEST_F(PartsView, PartInfoModalSpellsOutTheLifecycle) {
  qm::parts::Part p = full_part();
  p.lifecycle = Lifecycle::NRND;
  fake::core().cache_get_selected_part = [p](DataCache**) { return fake::cell<Part>(p); };
  bool opened = false;
  UiDriver ui([&] {
    if (!opened) ImGui::OpenPopup("PartInfo");
    opened = true;
    partinfo_window(cache_, nullptr);
  });
  ui.Frames(3);
  EXPECT_TRUE(ui.HasText("Not Recommended for New Designs"));
  EXPECT_TRUE(ui.HasText("Quantity: 100:"));
  EXPECT_TRUE(ui.HasText("Price: $0.050000"));
  ui.Click("OK");
  ui.Frame();
  EXPECT_FALSE(ui.HasText("Part Info"));
}

// ---- the new and edit part windows ------------------------------------------------------------------------

using PartWindows = ViewTest;

TEST_F(PartWindows, ARefusedNewPartKeepsTheWindowAndItsInputsAndSaysWhy) {
  fake::core().cache_add_part_with_error = [](DataCache**, const char*, Part**, char** error) {
    *error = fake::cstring("Server rejected part data (400): \"mpn taken\"");
    return int64_t{0};
  };
  bool open = true;
  UiDriver ui([&] { new_part_window(&open, cache_); });
  ui.Frames(2);
  ui.Type("##new_part_type", "ResIstor");
  ui.Type("##new_part_pn", "RC/0603");
  ui.Type("##new_part_mfg", "Ya/geo");
  ui.TypeItem(*ui.FindIn("##newpart_ninfo", ""), "1");
  ui.Type("##info_key0", "tol/x");
  ui.Type("##info_val0", "5+");

  ui.Click("Save");
  ui.Frame();
  auto [c, ptype, sent, error] = *fake::core().last<&cache_add_part_with_error>();
  EXPECT_EQ(ptype, "resistor");  // a new type, named in lower case
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->ipn, 0);
  EXPECT_EQ(sent->ptype, "resistor");
  EXPECT_EQ(sent->lifecycle, Lifecycle::Production);  // never touched
  EXPECT_EQ(sent->mpn, "RC/0603");                    // as typed
  EXPECT_EQ(sent->mfg, "Ya/geo");
  EXPECT_EQ(sent->info, (std::unordered_map<std::string, std::string>{{"tol\\/x", "5\\+"}}));
  EXPECT_TRUE(open);
  EXPECT_TRUE(ui.HasText("Server rejected part data (400): \"mpn taken\""));  // the server's own words
  EXPECT_EQ(log_.count("Could not add part to data storage: Server rejected part data (400): \"mpn taken\""),
            1);
  EXPECT_TRUE(ui.HasText("RC/0603"));  // the inputs stay

  fake::core().cache_add_part_with_error = [](DataCache**, const char*, Part**, char**) {
    return int64_t{77};
  };
  ui.Click("Save");
  EXPECT_FALSE(open);
  EXPECT_EQ(log_.count("Created part: type=resistor"), 1);
  open = true;
  ui.Frames(2);
  EXPECT_FALSE(ui.HasText("RC/0603"));  // emptied after a save
  EXPECT_FALSE(ui.HasText("Server rejected"));
  ui.Click("Cancel");
}

// The type typed is the existing type of exactly that name, else the first that differs from it only in
// case; otherwise it is new and named in lower case. Values and distributor names keep their blanks.
TEST_F(PartWindows, TypeIsMatchedExactlyElseWithoutRegardToCaseAndBlanksAreKept) {
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"Capacitor", "capacitor", "part type 021", "resistor"}, out);
  };
  fake::core().cache_add_part_with_error = [](DataCache**, const char*, Part**, char**) {
    return int64_t{5};
  };
  struct Case {
    const char* typed;
    const char* sent;
  };
  for (const Case& c : {Case{"Part Type 021", "part type 021"}, Case{"capacitor", "capacitor"},
                        Case{"Capacitor", "Capacitor"}, Case{"CAPACITOR", "Capacitor"},
                        Case{"RESISTOR", "resistor"}, Case{"Power Module", "power module"}}) {
    SCOPED_TRACE(c.typed);
    bool open = true;
    UiDriver ui([&] { new_part_window(&open, cache_); });
    ui.Frames(2);
    ui.Type("##new_part_type", c.typed);
    ui.Type("##new_part_pn", "C-100N");
    ui.TypeItem(*ui.FindIn("##newpart_ninfo", ""), "1");
    ui.Type("##info_key0", "Value");
    ui.Type("##info_val0", "100 nF");
    ui.TypeItem(*ui.FindIn("##newpart_ndist", ""), "1");
    ui.Type("##dist_name0", "Harbor Electronics");
    ui.Type("##dist_pn0", "H100N");
    ui.Click("Save");
    EXPECT_FALSE(open);
    auto [cache, ptype, sent, error] = *fake::core().last<&cache_add_part_with_error>();
    EXPECT_EQ(ptype, c.sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->ptype, c.sent);
    EXPECT_EQ(sent->info, (std::unordered_map<std::string, std::string>{{"Value", "100 nF"}}));
    ASSERT_EQ(sent->dist.count("Harbor Electronics"), 1u);
    EXPECT_EQ(sent->dist.at("Harbor Electronics").dist_pn, "H100N");
  }
}

// The window is brought to the front when it opens; after that another window keeps the focus it is given.
TEST_F(PartWindows, NewPartTakesTheFocusOnlyWhenItOpens) {
  bool open = true;
  std::string other;
  UiDriver ui([&] {
    ImGui::SetNextWindowPos(ImVec2(900, 600), ImGuiCond_Always);
    ImGui::Begin("Other", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::InputText("##other", &other);
    ImGui::End();
    new_part_window(&open, cache_);
  });
  ui.Frames(2);
  EXPECT_STREQ(GImGui->NavWindow->Name, "New Part Popup");
  ui.Type("##other", "typed here");
  EXPECT_EQ(other, "typed here");
  EXPECT_STREQ(GImGui->NavWindow->Name, "Other");
  ui.Click("Cancel");
}

TEST_F(PartWindows, RowCountsStayWithinBounds) {
  bool open = true;
  UiDriver ui([&] { new_part_window(&open, cache_); });
  ui.Frames(2);
  const ProbeItem count = *ui.FindIn("##newpart_ndist", "");
  ui.TypeItem(count, "-3");
  EXPECT_FALSE(ui.HasText("Distributor Information"));
  ui.TypeItem(*ui.FindIn("##newpart_ndist", ""), "100000");
  ui.Frame();
  EXPECT_NE(ui.Find("##dist_name99"), nullptr);
  EXPECT_EQ(ui.Find("##dist_name100"), nullptr);
  ui.TypeItem(*ui.FindIn("##newpart_ndist", ""), "0");
  ui.Click("Cancel");
  EXPECT_FALSE(open);
}

// Rows added with "+" make the window grow downwards from where it opened: it does not move, so the next
// click lands on "+" again; grown to the display's bottom, its rows scroll.
TEST_F(PartWindows, NewPartStaysWhereItOpenedWhileItGrows) {
  bool open = true;
  UiDriver ui([&] { new_part_window(&open, cache_); });
  ui.Frames(3);
  const ImGuiWindow* window = ImGui::FindWindowByName("New Part Popup");
  ASSERT_NE(window, nullptr);
  const ImVec2 opened_at = window->Pos;
  const ProbeItem plus = *ui.FindIn("##newpart_ninfo", "+");
  for (int i = 1; i <= 40; i++) {
    ASSERT_TRUE(ui.ClickAt(plus.rect.GetCenter())) << i;
    EXPECT_EQ(window->Pos.x, opened_at.x) << i;
    EXPECT_EQ(window->Pos.y, opened_at.y) << i;
    EXPECT_EQ(ui.FindIn("##newpart_ninfo", "+")->rect.Min.y, plus.rect.Min.y) << i;
  }
  EXPECT_NE(ui.Find("##info_key39"), nullptr);  // every click added a row
  EXPECT_LE(window->Rect().Max.y, 800.0f);      // within the display, its rows scrolling
  ASSERT_FALSE(window->DC.ChildWindows.empty());
  EXPECT_TRUE(window->DC.ChildWindows.back()->ScrollbarY);
  ui.TypeItem(*ui.FindIn("##newpart_ninfo", ""), "0");  // the count outlives the window
  ui.Click("Cancel");
}

// Whatever the rows, Save and Cancel stay in view inside the program's window, at its first size and at
// its smallest, drawn as the program draws them: the rows scroll in a region of their own, down to the last.
TEST_F(PartWindows, SaveAndCancelStayInViewWhileTheRowsScroll) {
  struct Case {
    ImVec2 display;
    const char* ninfo;
    const char* ndist;
  };
  const Case cases[] = {{ImVec2(1280, 720), "3", "1"},
                        {ImVec2(1280, 720), "40", "10"},
                        {ImVec2(640, 480), "3", "1"},
                        {ImVec2(640, 480), "40", "10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.display.y)) + " " + c.ninfo + "+" + c.ndist);
    bool open = true;
    UiDriver ui(
        UiDriver::TopLevel{},
        [&] {
          PushFontSize(FontSize::Root);
          new_part_window(&open, cache_);
          ImGui::PopFont();
        },
        c.display);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ASSERT_TRUE(LoadFonts(io.Fonts));
    ImGui::StyleColorsLight();
    StyleColorsTarnwell();
    ui.Frames(3);  // opened without rows, as at first
    ui.TypeItem(*ui.FindIn("##newpart_ninfo", ""), c.ninfo);
    ui.TypeItem(*ui.FindIn("##newpart_ndist", ""), c.ndist);
    ui.Frames(2);
    const ImRect display(ImVec2(0, 0), c.display);
    for (const char* button : {"Save", "Cancel"}) {
      ASSERT_NE(ui.Find(button), nullptr) << button;
      EXPECT_TRUE(display.Contains(ui.Find(button)->rect)) << button;
    }
    ImGuiWindow* window = ImGui::FindWindowByName("New Part Popup");
    EXPECT_FALSE(window->ScrollbarY);  // the buttons are not scrolled away either
    const std::string last = std::string("##dist_pn") + std::to_string(std::atoi(c.ndist) - 1);
    ASSERT_FALSE(window->DC.ChildWindows.empty());
    ImGui::SetScrollY(window->DC.ChildWindows.back(), 1e9f);
    ui.Frames(2);
    ASSERT_NE(ui.Find(last), nullptr);
    EXPECT_TRUE(display.Contains(ui.Find(last)->rect));
    EXPECT_TRUE(display.Contains(ui.Find("Save")->rect));
    ImGui::SetScrollY(window->DC.ChildWindows.back(), 0.0f);
    ui.Frames(2);
    ui.TypeItem(*ui.FindIn("##newpart_ninfo", ""), "0");  // the counts outlive the window
    ui.TypeItem(*ui.FindIn("##newpart_ndist", ""), "0");
    ui.Click("Cancel");
  }
}

TEST_F(PartWindows, EditWindowKeepsWhatItDoesNotShowAndEscapesOnce) {
  fake::core().cache_get_selected_part = [](DataCache**) { return fake::cell<Part>(full_part()); };
  fake::core().cache_get_part = [](DataCache**, const char*, int64_t) {
    return fake::cell<Part>(full_part());
  };
  fake::core().cache_edit_part = [](DataCache**, const char*, Part**) { return int64_t{42}; };
  bool open = true;
  UiDriver ui([&] { edit_part_window(&open, cache_); });
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("tol/x"));    // shown as it was typed
  EXPECT_TRUE(ui.HasText("311-10K"));  // the offer is loaded
  ui.Type("##new_part_mfg", "Vishay");
  ui.Click("Save");
  EXPECT_FALSE(open);
  auto sent = std::get<2>(*fake::core().last<&cache_edit_part>());
  ASSERT_TRUE(sent);
  qm::parts::Part want = full_part();
  want.mfg = "Vishay";
  EXPECT_EQ(*sent, want);
  EXPECT_EQ(log_.count("Edited part: type=resistor"), 1);
}

// The stock waits for the sensors alone: refused the containers, the stock and the low list are shown.
// Sensors that cannot be read say so, and why, where the stock goes (the low list's place, above the parts
// table, whose stock cells say "Not read", and a part's sensors), not "Loading..." for ever.
TEST_F(PartsView, TheStockWaitsForTheSensorsAloneAndSaysWhyTheyCannotBeRead) {
  Select({part("resistor", 1, "MPN-ONE", "Acme")}, {{1, 3}});
  fake::core().cache_part_get_all_sensor = [](DataCache**, const char*, int64_t, Sensor**** out) {
    return fake::hand_out<Sensor>({sensor("S-1", 3, "resistor", 1)}, out);
  };
  ListsRead(false, true);
  ListFailures("Client user is not allowed to access container", std::nullopt);
  UiDriver ui([&] { Show(); });
  ui.Frames(3);
  EXPECT_TRUE(ui.HasText("The following parts are in low quantity"));
  EXPECT_EQ(ui.CountText("3"), 1);
  EXPECT_FALSE(ui.HasText("cannot be read"));

  const std::string why = "The sensors cannot be read: Unexpected error response from the server: 500 "
                          "Internal Server Error";
  ListsRead(true, false);
  ListFailures(std::nullopt, "Unexpected error response from the server: 500 Internal Server Error");
  ui.Frames(3);
  EXPECT_EQ(ui.CountText(why), 1);
  EXPECT_FALSE(ui.HasText("Loading..."));
  EXPECT_FALSE(ui.HasText("The following parts are in low quantity"));
  ui.Click("Info");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText(why), 1);
  EXPECT_EQ(ui.CountText("Not read"), 1);  // the part's stock cell
  EXPECT_EQ(ui.CountText("3"), 0);
  ASSERT_TRUE(OpenPartTab(ui, "MPN-ONE"));
  EXPECT_EQ(ui.CountText(why), 1);  // the part's sensors
  EXPECT_FALSE(ui.HasText("S-1"));
  EXPECT_EQ(fake::core().calls<&cache_part_get_all_sensor>(), 0u);
}

// Rows read while the sensors were not (every stock 0) are never drawn as stock: once the sensors are read
// the type's rows are counted again, and until that count answers (a second for a large type) the stock
// cells and the low list say they are counting, not 0 and every part low. The sensors being read starts the
// count, even when their list changed nothing the cache held.
TEST_F(PartsView, RowsReadBeforeTheSensorsWereAreNeverDrawnAsStock) {
  Select({part("resistor", 1, "MPN-ONE", "Acme"), part("resistor", 2, "MPN-TWO", "Acme")});
  InventoryRead(false);
  UiDriver ui([&] { show_part_view(cache_, 0, ImVec2(1260, 760), nullptr); });
  for (int i = 0; i < 3; i++) {
    ui.Frame();
    background().drain();
  }
  EXPECT_TRUE(ui.HasText("Number of unique parts: 2"));
  ui.Click("Info");
  background().drain();
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("Loading..."), 2);

  // The sensors are read: the recount is held.
  auto gate = std::make_unique<JobGate>();
  const auto rows = fake::core().cache_get_part_rows;
  fake::core().cache_get_part_rows = [&gate, rows](DataCache** c, const char* type, PartRowFfi** out) {
    gate->pass();
    return rows(c, type, out);
  };
  stock_ = {{1, 5}, {2, 30}};
  InventoryRead();
  const auto no_stock_drawn = [&] {
    EXPECT_EQ(ui.CountText("0"), 0);
    EXPECT_EQ(ui.CountText("5"), 0);
    EXPECT_FALSE(ui.HasText("The following parts are in low quantity"));
  };
  ui.Frames(3);
  EXPECT_EQ(ui.CountText("Counting..."), 2);  // each part's stock
  EXPECT_TRUE(ui.HasText("MPN-TWO"));         // the rows stay
  no_stock_drawn();
  ui.Click("Analytics");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("Counting..."), 1);  // the low list
  no_stock_drawn();

  gate->open();
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("The following parts are in low quantity"));
  EXPECT_EQ(ui.CountText("5"), 1);
  EXPECT_FALSE(ui.HasText("MPN-TWO"));
  EXPECT_FALSE(ui.HasText("Counting..."));
  ui.Click("Info");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("30"), 1);
  EXPECT_FALSE(gate->passed_on_ui());
  gate.reset();
}

// A count under way when a download replaces the data (every version moves; the sensors are emptied, and
// not read until the next pass) took its stock from the emptied sensors, though they were read again
// before it ended: it is counted again, never drawn as stock.
TEST_F(PartsView, RowsCountedAcrossAReplacedDataSetAreNeverDrawnAsStock) {
  Select({part("resistor", 1, "MPN-ONE", "Acme"), part("resistor", 2, "MPN-TWO", "Acme")}, {{1, 5}, {2, 30}});
  std::atomic<uint64_t> catalogue{1}, inventory{1};
  fake::core().cache_get_data_versions = [&](DataCache**, DataVersionsFfi* out) {
    *out = {catalogue.load(), 1, inventory.load(), 1, 1};
    return true;
  };
  UiDriver ui([&] { show_part_view(cache_, 0, ImVec2(1260, 760), nullptr); });
  ShowInfo(ui);
  ASSERT_EQ(ui.CountText("30"), 1);

  // A sensor reading starts a recount; inside the core's call the download installs, the rows take their
  // stock from the emptied sensors, and the pass reads the sensors again before the call returns.
  auto gate = std::make_unique<JobGate>();
  const auto rows = fake::core().cache_get_part_rows;
  bool replaced = false;
  fake::core().cache_get_part_rows = [&, rows](DataCache** c, const char* type, PartRowFfi** out) {
    if (replaced) return rows(c, type, out);
    replaced = true;
    catalogue = 2;
    const auto kept = std::exchange(stock_, {});
    const size_t n = rows(c, type, out);
    stock_ = kept;
    gate->pass();
    return n;
  };
  inventory = 2;
  ui.Frames(2);
  gate->open();  // the count's answer is in
  ui.Frame();    // and taken: counted again, not drawn
  EXPECT_EQ(ui.CountText("0"), 0);
  EXPECT_EQ(ui.CountText("Counting..."), 2);
  background().drain();
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("30"), 1);
  gate.reset();
}

// A download installs between the two lock-free reads a count makes before it reads the rows (whether the
// sensors are read, and the catalogue's version): the count then takes its stock from the emptied
// sensors, and the next pass reads them again before it ends. Whichever of the two reads comes first, the
// count is not drawn as stock.
TEST_F(PartsView, ACountBegunAsADownloadInstallsIsNeverDrawnAsStock) {
  Select({part("resistor", 1, "MPN-ONE", "Acme"), part("resistor", 2, "MPN-TWO", "Acme")}, {{1, 5}, {2, 30}});
  // The core's lock-free state, and a download that installs right after the next such read made off the
  // UI thread (the count's).
  struct Core {
    std::atomic<uint64_t> catalogue{1}, inventory{1};
    std::atomic<bool> sensors_read{true};
    std::atomic<bool> install{false};
    const std::thread::id ui = std::this_thread::get_id();
    void after_read() {
      if (std::this_thread::get_id() == ui || !install.exchange(false)) return;
      sensors_read = false;  // the download brings no sensors
      catalogue++;
      inventory++;
    }
  };
  auto core = std::make_shared<Core>();
  fake::core().cache_sensors_read = [core](DataCache**) {
    const bool read = core->sensors_read;
    core->after_read();
    return read;
  };
  fake::core().cache_get_data_versions = [core](DataCache**, DataVersionsFfi* out) {
    *out = {core->catalogue.load(), 1, core->inventory.load(), 1, 1};
    core->after_read();
    return true;
  };
  const auto rows = fake::core().cache_get_part_rows;
  fake::core().cache_get_part_rows = [this, core, rows](DataCache** c, const char* type, PartRowFfi** out) {
    if (core->sensors_read) return rows(c, type, out);
    const auto kept = std::exchange(stock_, {});  // every stock 0
    const size_t n = rows(c, type, out);
    stock_ = kept;
    core->sensors_read = true;  // the pass reads the sensors again before the count ends
    core->inventory++;
    return n;
  };
  UiDriver ui([&] { show_part_view(cache_, 0, ImVec2(1260, 760), nullptr); });
  ShowInfo(ui);
  ASSERT_EQ(ui.CountText("30"), 1);

  // A sensor reading starts a count, and the download installs as it begins.
  core->install = true;
  core->inventory++;
  ui.Frame();
  background().drain();
  ui.Frame();  // the count's answer is taken
  EXPECT_FALSE(core->install);
  EXPECT_EQ(ui.CountText("0"), 0);
  EXPECT_EQ(ui.CountText("Counting..."), 2);
  background().drain();
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("30"), 1);
}

// A download empties the sensors as a part's tab reads them, and the next pass reads them again before the
// tab's next look: the emptied list is never drawn as none, but as loading, and the frame after reads them
// again.
TEST_F(PartsView, APartsSensorsReadAsADownloadEmptiedThemAreNeverDrawnAsNone) {
  Select({part("resistor", 1, "MPN-ONE", "Acme")}, {{1, 3}});
  std::atomic<uint64_t> version{1};
  std::atomic<bool> read{true}, install{false};
  fake::core().cache_get_data_versions = [&](DataCache**, DataVersionsFfi* out) {
    *out = {version.load(), 1, version.load(), 1, 1};
    return true;
  };
  fake::core().cache_sensors_read = [&](DataCache**) { return read.load(); };
  fake::core().cache_part_get_all_sensor = [&](DataCache**, const char*, int64_t, Sensor**** out) {
    if (!install.exchange(false)) return fake::hand_out<Sensor>({sensor("S-1", 3, "resistor", 1)}, out);
    read = false;  // the download
    version++;
    const size_t n = fake::hand_out<Sensor>({}, out);
    read = true;  // the pass
    version++;
    return n;
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.Click("Info");
  ui.Frames(2);
  ASSERT_TRUE(OpenPartTab(ui, "MPN-ONE"));
  ASSERT_TRUE(ui.HasText("S-1"));

  version++;  // a sensor reading: the tab reads the part's sensors again
  install = true;
  ui.Frame();
  ASSERT_FALSE(install);
  EXPECT_FALSE(ui.HasText("No Sensors Found"));
  EXPECT_TRUE(ui.HasText("Loading..."));
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("S-1"));
}

// ---- part tabs that the data changes under ----------------------------------------------------------------

// The part as the core's cache holds it, which the frames, the write thread and the fetches read: a save
// stores what it sends, a sync or a removal replaces it, and each change moves the catalogue's version.
class CachedPart {
 public:
  explicit CachedPart(qm::parts::Part part) : part_(std::move(part)) {
    fake::core().cache_get_part = [this](DataCache**, const char*, int64_t ipn) -> Part** {
      std::lock_guard lock(mu_);
      return part_ && part_->ipn == ipn ? fake::cell<Part>(*part_) : nullptr;
    };
    fake::core().cache_edit_part = [this](DataCache**, const char*, Part** sent) -> int64_t {
      if (JobGate* gate = gate_.load()) gate->pass();
      Set(*qm::ffi_string::record_of(sent));
      return qm::ffi_string::record_of(sent)->ipn;
    };
    fake::core().cache_get_data_versions = [this](DataCache**, DataVersionsFfi* out) {
      *out = {version_.load(), 1, 1, 1, 1};
      return true;
    };
  }
  // The core's functions no longer read it once nothing runs that may call them.
  ~CachedPart() {
    writes().drain();
    background().drain();
    fake::core().cache_get_part = nullptr;
    fake::core().cache_edit_part = nullptr;
    fake::core().cache_get_data_versions = nullptr;
  }
  CachedPart(const CachedPart&) = delete;
  CachedPart& operator=(const CachedPart&) = delete;
  void Set(std::optional<qm::parts::Part> part) {
    std::lock_guard lock(mu_);
    if (!part && !part_) return;  // no change
    part_ = std::move(part);
    version_++;
  }
  // Saves wait at the gate until it opens (none: they do not wait).
  void HoldSaves(JobGate* gate) { gate_ = gate; }

 private:
  std::mutex mu_;
  std::optional<qm::parts::Part> part_;
  std::atomic<uint64_t> version_{1};
  std::atomic<JobGate*> gate_{nullptr};
};

qm::parts::Part battery() {
  qm::parts::Part p = part("resistor", 18, "BAT-000018", "Duracell");
  p.info = {{"capacity", "2000mAh"}, {"voltage", "1.2V"}};
  return p;
}

// Shows the tab of that id, labelled with the part's MPN as it is now.
bool ShowTab(UiDriver& ui, int id, const std::string& mpn = "BAT-000018") {
  if (!ui.Click(mpn + "###part_tab_" + std::to_string(id))) return false;
  ui.Frames(2);
  return true;
}

// Two tabs of one part: a Manufacturer saved in the first is never sent back by a save in the second that
// changed nothing, whether the second tab was shown or already being edited as the first saved, and whether
// it sent its save before the first one's answer came.
TEST_F(PartsView, ASaveInOneTabIsNeverUndoneByAnotherTabOfThePart) {
  const struct {
    const char* what;
    bool second_editing;       // the second tab was put in edit mode before the first saved
    bool saved_before_answer;  // its save was sent while the first one's had not answered
  } cases[] = {
      {"second tab shown", false, false},
      {"second tab editing", true, false},
      {"second save sent before the first answered", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    close_part_tabs();
    part_view_forget_state();
    Select({battery()});
    CachedPart cached(battery());
    const size_t saves = fake::core().calls<&cache_edit_part>();
    UiDriver ui([&] { Show(); });
    ShowInfo(ui);
    ASSERT_TRUE(ui.ClickText("BAT-000018"));
    ASSERT_TRUE(ui.ClickText("BAT-000018"));
    ui.Frames(2);
    const std::vector<int> tabs = TabIds(ui);
    ASSERT_EQ(tabs.size(), 2u);
    if (c.second_editing) {
      ASSERT_TRUE(ShowTab(ui, tabs[1]));
      ASSERT_TRUE(ui.Click("Edit"));
    }
    ASSERT_TRUE(ShowTab(ui, tabs[0]));
    ASSERT_TRUE(ui.Click("Edit"));
    ui.Type("##edit_mfg", "Energizer");
    auto gate = c.saved_before_answer ? std::make_unique<JobGate>() : nullptr;
    cached.HoldSaves(gate.get());
    ASSERT_TRUE(ui.Click("Save"));
    ui.Frames(2);

    ASSERT_TRUE(ShowTab(ui, tabs[1]));
    EXPECT_EQ(ui.HasText("Energizer"), !c.saved_before_answer);
    EXPECT_EQ(ui.HasText("Duracell"), c.saved_before_answer);
    if (!c.second_editing) {
      ASSERT_TRUE(ui.Click("Edit"));
    }
    ASSERT_TRUE(ui.Click("Save"));
    if (gate) gate->open();
    ui.Frames(2);
    cached.HoldSaves(nullptr);
    ASSERT_EQ(fake::core().calls<&cache_edit_part>(), saves + 2);
    const auto sent = std::get<2>(*fake::core().last<&cache_edit_part>());
    ASSERT_TRUE(sent);
    qm::parts::Part want = battery();
    want.mfg = "Energizer";
    EXPECT_EQ(*sent, want);
    EXPECT_EQ(ui.Find("Save"), nullptr);  // both saved
  }
}

// A sync changes the part while it is edited: what the user typed stays as typed, the other inputs show the
// part as it is now (a field added before the one typed in included), and the save sends the part as it is
// now with the user's changes.
TEST_F(PartsView, AnEditedTabFollowsASyncInTheFieldsTheUserLeftAlone) {
  Select({battery()});
  CachedPart cached(battery());
  UiDriver ui([&] { Show(); });
  ASSERT_TRUE(EditPartTab(ui, "BAT-000018"));
  ui.Type("##edit_mpn", "BAT-000018-X");
  ASSERT_NE(ui.FindIn("voltage", "##edit_info_val"), nullptr);
  ui.TypeItem(*ui.FindIn("voltage", "##edit_info_val"), "1.25V");

  qm::parts::Part synced = battery();
  synced.mpn = "BAT-000018-B";
  synced.mfg = "Energizer";
  synced.lifecycle = Lifecycle::Obsolete;
  synced.info = {{"capacity", "2400mAh"}, {"chemistry", "NiMH"}, {"voltage", "1.3V"}};
  cached.Set(synced);
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("BAT-000018-X"));
  EXPECT_TRUE(ui.HasText("Energizer"));
  EXPECT_TRUE(ui.HasText("Obsolete"));
  EXPECT_TRUE(ui.HasText("2400mAh"));
  EXPECT_TRUE(ui.HasText("1.25V"));
  ASSERT_NE(ui.FindIn("chemistry", "##edit_info_val"), nullptr);
  ui.TypeItem(*ui.FindIn("chemistry", "##edit_info_val"), "NiZn");

  ASSERT_TRUE(ui.Click("Save"));
  ui.Frames(2);
  const auto sent = std::get<2>(*fake::core().last<&cache_edit_part>());
  ASSERT_TRUE(sent);
  qm::parts::Part want = synced;
  want.mpn = "BAT-000018-X";
  want.info = {{"capacity", "2400mAh"}, {"chemistry", "NiZn"}, {"voltage", "1.25V"}};
  EXPECT_EQ(*sent, want);
}

// A part that leaves while it is edited: a save sent as it left sends nothing and says it failed; the form
// keeps what was typed, says the part is gone and takes no save.
TEST_F(PartsView, AnEditedPartThatLeftIsToldAndNotSaved) {
  Select({battery()});
  CachedPart cached(battery());
  UiDriver ui([&] { Show(); });
  ASSERT_TRUE(EditPartTab(ui, "BAT-000018"));
  ui.Type("##edit_mfg", "Energizer");

  // It leaves just as the save reads it, off the window's thread.
  const std::thread::id window_thread = std::this_thread::get_id();
  const auto read = fake::core().cache_get_part;
  fake::core().cache_get_part = [&, read](DataCache** c, const char* type, int64_t ipn) {
    if (std::this_thread::get_id() != window_thread) cached.Set(std::nullopt);
    return read(c, type, ipn);
  };
  ASSERT_TRUE(ui.Click("Save"));
  ui.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_edit_part>(), 0u);
  EXPECT_TRUE(ui.HasText("Failed to save part changes."));
  ui.Click("OK");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("This part is no longer in the catalogue: the changes cannot be saved."));
  EXPECT_TRUE(ui.HasText("Energizer"));
  ASSERT_NE(ui.Find("Save"), nullptr);
  EXPECT_TRUE(ui.Find("Save")->disabled);

  ui.Click("Cancel");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Part Number not found"));
}

// The part changes between the Edit Part window's opening and its save (a sync, another save): the save puts
// what the user changed into the part as the cache holds it when the save runs, so that what changed
// meanwhile stays (a new part number for a distributor keeps that one's breaks as they are now). One that
// has left by then is not saved: the window stays as typed and says why.
TEST_F(PartWindows, EditWindowSavesWhatWasTypedIntoThePartAsTheSaveFindsIt) {
  fake::core().cache_check_login = [](DataCache**) { return true; };
  fake::core().cache_get_selected_part = [](DataCache**) { return fake::cell<Part>(full_part()); };
  qm::parts::Part newer = full_part();
  newer.mpn = "RC0603-10K-B";
  newer.lifecycle = Lifecycle::Obsolete;
  newer.info = {{"tol\\/x", "1\\+"}, {"power", "0.25W"}, {"tc", "100ppm"}};
  (void)newer.dist.at("digikey").add_price(1000, 0.03);
  for (const bool left : {false, true}) {
    SCOPED_TRACE(left ? "the part left" : "a newer part arrived");
    CachedPart cached(full_part());
    const size_t saves = fake::core().calls<&cache_edit_part>();
    bool open = true;
    UiDriver ui([&] { edit_part_window(&open, cache_); });
    ui.Frames(2);
    ui.Type("##new_part_mfg", "Vishay");
    ui.Type("##dist_pn0", "311-10K-ND");
    cached.Set(left ? std::nullopt : std::optional(newer));
    ui.Click("Save");
    ui.Frames(2);
    if (left) {
      EXPECT_EQ(fake::core().calls<&cache_edit_part>(), saves);
      EXPECT_TRUE(open);
      EXPECT_TRUE(ui.HasText("the part is no longer in the catalogue"));
      EXPECT_TRUE(ui.HasText("Vishay"));
      ui.Click("Cancel");
      continue;
    }
    EXPECT_FALSE(open);
    ASSERT_EQ(fake::core().calls<&cache_edit_part>(), saves + 1);
    const auto sent = std::get<2>(*fake::core().last<&cache_edit_part>());
    ASSERT_TRUE(sent);
    qm::parts::Part want = newer;
    want.mfg = "Vishay";
    auto offer = qm::parts::DistPart::create("digikey", "311\\-10K\\-ND");
    const std::pair<uint64_t, double> breaks[] = {{10, 0.1}, {100, 0.05}, {1000, 0.03}};
    for (const auto& [q, price] : breaks) (void)offer.add_price(q, price);
    want.dist.insert_or_assign("digikey", offer);
    EXPECT_EQ(*sent, want);
  }
}

}  // namespace
