// A choice made in a list is kept by what was chosen, never by its place. Every view that keeps such a choice
// across frames shares one shape: the list CL10-A, CL10-B, CL10-C; CL10-B chosen; CL10-A leaves (a sync, a
// list read again) and what the view does with its choice is still CL10-B's; then CL10-B leaves too, and the
// window says so and does not take CL10-C in its place (or, where the view always shows one, shows its
// default and says why).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "fake_core.hpp"
#include "fake_file_dialogs.hpp"
#include "imchart.h"
#include "platform/file_dialog.hpp"
#include "ui/ui_inv_sensor.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_prj_view.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "view_harness.hpp"
#include "view_records.hpp"
#include "view_test_support.hpp"

namespace {

using Names = std::vector<std::string>;

// The list every case's view reads, and the version of the data that moves when it changes.
Names g_list;
uint64_t g_version = 1;

// Lets the jobs the frames started end and the frames take their answers.
void Settle(ViewHarness& ui) {
  ui.Frame();
  background().drain();
  ui.Frames(3);
}

void RightClick(ViewHarness& ui, std::string_view text) {
  const TextRun& r = ui.Run(text);
  ImGuiHeadless::SetMouse(r.centre(0, r.text.size()));
  ui.Frame();
  ImGuiHeadless::SetMouseDown(1, true);
  ui.Frame();
  ImGuiHeadless::SetMouseDown(1, false);
  ui.Frames(2);
}

// The text drawn right of `label` on its line (a combo's preview beside its label); "" when none.
std::string Beside(const ViewHarness& ui, std::string_view label, int nth = 0) {
  const TextRun* anchor = ui.text().Find(label, true, nth);
  if (anchor == nullptr) return "";
  for (const TextRun* r : ui.text().RunsOnLineOf(*anchor))
    if (r->x.front() > anchor->right) return r->text;
  return "";
}

struct ChoiceCase {
  const char* name;
  const char* what;  // `What "CL10-B" is no longer in the list`
  // After the chosen entry left, the view does nothing with the list ("") or shows this entry.
  const char* then_shown;
  std::function<void()> fake;  // the fake functions the view reads the list and its records through
  std::function<void()> draw;
  std::function<void(ViewHarness&)> open;  // shows the combo, its first entry chosen
  // Reads the list again as the view does when it changed: a sync (none given) or a failed set-up.
  std::function<void(ViewHarness&)> reread;
  // The entry the view acts on or shows as chosen ("" for none).
  std::function<std::string(ViewHarness&)> act;
};

// ---- the sensor register -----------------------------------------------------------------------------

SensorSlot g_slot;
void DrawSlot() {
  drawSensorWidget("spos#0#0", g_slot, ImVec2(250, 150));
  sensor_context_window(fake::cache(), g_slot, 0, 0);
  sensor_register_window(fake::cache());
}
void OpenRegister(ViewHarness& ui) {
  g_slot = SensorSlot{};
  g_slot.occupied = true;
  g_slot.serial = "S-A";
  ui.Frames(2);
  RightClick(ui, "S-A");
  ui.Click("Assign Part");
  Settle(ui);
}
// "Apply": the part type it registered to the sensor, or the MPN of the part it registered ("" for none:
// then the window stays, saying why).
std::string Apply(ViewHarness& ui, bool mpn) {
  const size_t before = fake::core().calls<&cache_sensor_register_part>();
  ui.Click("Apply");
  Settle(ui);
  if (fake::core().calls<&cache_sensor_register_part>() == before) {
    EXPECT_TRUE(ui.Shows("is no longer in the list", false)) << "closed without a word";
    return "";
  }
  if (mpn) return std::get<2>(*fake::core().last<&cache_get_part_from_mpn>()).value_or("?");
  return std::get<2>(*fake::core().last<&cache_sensor_register_part>()).value_or("?");
}
void FakeRegister() {
  fake::core().cache_sensor_register_part = [](DataCache**, const char*, const char*, int64_t, int64_t) {
    return true;
  };
  fake::core().cache_get_part_from_mpn = [](DataCache**, const char* ptype, const char* mpn) {
    return fake::cell<Part>(rec::part(ptype, 31, mpn));
  };
}

// ---- the container set-up ----------------------------------------------------------------------------

FakeFileDialogs g_dialogs;
void OpenSetup(ViewHarness& ui) {
  ui.Frames(2);
  ui.Click("Setup Container");
  Settle(ui);  // the container types are read off the frame
  ui.ClickRightOf("Serial Number", 60);
  ui.Type("00ff00ff00ff00ff00ff00ff00ff00ff");
  g_dialogs.Choose("/tmp/certs");
  ui.Click("Browse");
  ui.Frames(2);
}
void FailSetupOnce(ViewHarness& ui) {
  fake::core().cache_setup_container = [](DataCache**, const char*, const char*, const char*, const char*) {
    return false;
  };
  ui.Click("Register");
  ui.Frames(2);
  Settle(ui);  // the container types are read again off the frame
  fake::core().cache_setup_container = [](DataCache**, const char*, const char*, const char*, const char*) {
    return true;
  };
}

// ---- the projects view -------------------------------------------------------------------------------

// One project, selected, with a version of each name of the list (created in the list's order, the last
// the latest), each naming the BOMs of the list.
void FakeProject() {
  fake::core().cache_get_selected_prj = [](DataCache**) {
    std::vector<qm::prjs::PrjVersion> versions;
    for (size_t i = 0; i < g_list.size(); i++)
      versions.push_back(rec::version(g_list[i], rec::kT0 + int64_t(i)));
    return fake::cell<Prj>(rec::project("Board", 1, versions));
  };
  fake::core().cache_prj_len = [](DataCache**) -> size_t { return 1; };
  fake::core().cache_is_selected_prj = [](DataCache**, uint64_t ipn) { return ipn == 1; };
  fake::core().cache_get_bom_names_for_prj_version = [](DataCache**, uint64_t, const char*, char*** out) {
    return fake::hand_out_strings(g_list, out);
  };
}
void DrawPrjView() {
  background().drain();  // the project list is read off the UI thread
  show_prj_view(fake::cache(), QM_VIEW_TABLE_FLAGS, ImVec2(1600, 900));
}

const std::vector<ChoiceCase>& Cases() {
  static const std::vector<ChoiceCase> cases = {
      {"sensor register, part number",
       "Part number",
       "",
       [] {
         fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
           return fake::hand_out_strings({"capacitor"}, out);
         };
         fake::core().cache_get_part_mpns = [](DataCache**, const char*, char*** out) {
           return fake::hand_out_strings(g_list, out);
         };
         FakeRegister();
       },
       DrawSlot,
       OpenRegister,
       {},
       [](ViewHarness& ui) { return Apply(ui, true); }},
      // The ipn the fake finds is the same for every part: the MPN looked up is the one registered.
      {"sensor register, part type",
       "Part type",
       "",
       [] {
         fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
           return fake::hand_out_strings(g_list, out);
         };
         fake::core().cache_get_part_mpns = [](DataCache**, const char* ptype, char*** out) {
           return fake::hand_out_strings({std::string(ptype) + "-1"}, out);
         };
         FakeRegister();
       },
       DrawSlot,
       OpenRegister,
       {},
       [](ViewHarness& ui) { return Apply(ui, false); }},
      {"container set-up, container type", "Container type", "",
       [] {
         fake::core().cache_get_container_type_names = [](DataCache**, char*** out) {
           return fake::hand_out_strings(g_list, out);
         };
       },
       [] { show_inv_view(fake::cache(), 0, ImVec2(1260, 760)); }, OpenSetup, FailSetupOnce,
       [](ViewHarness& ui) {
         const size_t before = fake::core().calls<&cache_setup_container>();
         ui.Click("Register");
         ui.Frames(2);
         if (fake::core().calls<&cache_setup_container>() == before) return std::string();
         return std::get<3>(*fake::core().last<&cache_setup_container>()).value_or("?");
       }},
      {"new order, requestor",
       "Source",
       "",
       [] {
         fake::core().cache_get_all_order_sources = [](DataCache**, OrderSource**** out) {
           std::vector<qm::production::OrderSource> sources;
           for (const std::string& name : g_list) sources.emplace_back().name = name;
           return fake::hand_out<OrderSource>(sources, out);
         };
       },
       [] { show_orders_view(fake::cache(), QM_VIEW_TABLE_FLAGS, ImVec2(1280, 780)); },
       [](ViewHarness& ui) {
         ui.Frames(2);
         ui.Click("Create Order");
         ui.Frames(2);
         ui.Open("Select source...");
         ui.ClickInPopup("CL10-A");
         ui.Frame();
       },
       {},
       [](ViewHarness& ui) {
         const std::string shown = Beside(ui, "Requestor:");
         return shown == "Select source..." ? std::string() : shown;
       }},
      {"projects view, BOM",
       "BOM",
       "CL10-C",
       FakeProject,
       DrawPrjView,
       [](ViewHarness& ui) {
         ui.Frames(2);
         ui.Click("BOM");
         ui.Frames(2);
       },
       {},
       [](ViewHarness& ui) { return Beside(ui, "BOM", 1); }},
      {"projects view, version",
       "Version",
       "CL10-C",
       FakeProject,
       DrawPrjView,
       [](ViewHarness& ui) {
         ui.Frames(3);
         ui.Open("CL10-C");  // the latest version is shown first
         ui.ClickInPopup("CL10-A");
         ui.Frames(2);
       },
       {},
       [](ViewHarness& ui) {
         for (const TextRun& r : ui.text().runs())
           if (r.text.rfind("Project Version: ", 0) == 0) return r.text.substr(17);
         return std::string();
       }},
  };
  return cases;
}

void Reread(const ChoiceCase& c, ViewHarness& ui) {
  if (c.reread) {
    c.reread(ui);
  } else {
    g_version++;
    Settle(ui);
  }
}

class Choices : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    charts_ = ImChart::CreateContext();  // the projects view draws charts
    platform::set_file_dialogs(&g_dialogs);
    g_version = 1;
    fake::core().cache_get_data_versions = [](DataCache**, DataVersionsFfi* out) {
      *out = DataVersionsFfi{g_version, g_version, g_version, g_version, g_version};
      return true;
    };
  }
  void TearDown() override {
    background().drain();
    platform::set_file_dialogs(nullptr);
    ImChart::DestroyContext(charts_);
    ViewTest::TearDown();
  }
  ImChartContext* charts_ = nullptr;
  // The view of `c` opened on the full list, with CL10-B chosen in place of the one shown first.
  static std::unique_ptr<ViewHarness> ChooseB(const ChoiceCase& c) {
    sensor_register_forget_state();
    prj_view_forget_state();
    reset_orders_view();
    g_list = {"CL10-A", "CL10-B", "CL10-C"};
    g_version++;
    c.fake();
    auto ui = std::make_unique<ViewHarness>(c.draw, ImVec2(1600, 900));
    c.open(*ui);
    const char* shown = ui->Shows("CL10-A") ? "CL10-A" : "CL10-C";
    ui->Open(shown);
    ui->ClickInPopup("CL10-B");
    Settle(*ui);
    return ui;
  }
};

TEST_F(Choices, AChoiceStaysOnWhatWasChosenAndOneThatLeftIsClearedAndTold) {
  for (const ChoiceCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    {
      auto ui = ChooseB(c);
      g_list = {"CL10-B", "CL10-C"};  // a record before the chosen one left
      Reread(c, *ui);
      EXPECT_EQ(c.act(*ui), "CL10-B") << ui->text().Dump();
    }
    {
      auto ui = ChooseB(c);
      g_list = {"CL10-C"};  // the chosen one left
      Reread(c, *ui);
      const std::string told = std::string(c.what) + " \"CL10-B\" is no longer in the list";
      EXPECT_TRUE(ui->Shows(told, false)) << ui->text().Dump();
      EXPECT_EQ(c.act(*ui), c.then_shown) << ui->text().Dump();
    }
  }
}

}  // namespace
