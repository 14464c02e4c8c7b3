#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "fake_file_dialogs.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_inv_sensor.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;

class InvView : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    sensor_register_forget_state();  // the MPN lists an earlier test read
    platform::set_file_dialogs(&dialogs_);
  }
  void TearDown() override {
    background().drain();  // the register window's jobs
    platform::set_file_dialogs(nullptr);
    ViewTest::TearDown();
  }

  // One selected container with these dimensions, and the slot sensors of `slots` (x, y, sensor).
  struct SlotSensor {
    uint16_t x, y;
    qm::sensors::Sensor sensor;
  };
  void OneContainer(uint16_t x, uint16_t y, std::vector<SlotSensor> slots = {}) {
    box_ = container(7, "00ff00ff00ff00ff00ff00ff00ff00ff", x, y);
    slots_ = std::move(slots);
    auto& f = fake::core();
    f.cache_get_num_container = [](DataCache**) -> size_t { return 1; };
    f.cache_get_all_containers = [this](DataCache**, Container**** out) {
      return fake::hand_out<Container>({box_}, out);
    };
    f.cache_get_selected_container = [this](DataCache**) { return fake::cell<Container>(box_); };
    f.cache_is_selected_container = [](DataCache**, int64_t ipn) { return ipn == 7; };
    f.cache_container_get_sensor = [this](DataCache**, int64_t, uint16_t x, uint16_t y) -> Sensor** {
      for (const SlotSensor& s : slots_)
        if (s.x == x && s.y == y) return fake::cell<Sensor>(s.sensor);
      return nullptr;
    };
  }

  void Show() { show_inv_view(cache_, 0, ImVec2(1260, 760)); }
  // A frame, then the jobs the frames started (a type's MPNs, the part "Apply" looks up) end, and the frames
  // take their answers.
  static void Settle(UiDriver& ui) {
    ui.Frame();
    background().drain();
    ui.Frames(2);
  }
  // Opens the register window of the slot through its menu.
  static void Assign(UiDriver& ui, const char* slot) {
    ui.Click(slot, 1);
    ui.Frame();
    ASSERT_TRUE(ui.Click("Assign Part"));
    ui.Frame();
  }

  FakeFileDialogs dialogs_;
  qm::containers::Container box_;
  std::vector<SlotSensor> slots_;
};

// The part on a sensor that the cache lacks is fetched off the frame: the slot says "Loading..." meanwhile
// and shows the part once the fetch has cached it.
TEST_F(InvView, APartOnASensorTheCacheLacksLoadsOffTheFrame) {
  OneContainer(1, 1, {{0, 0, sensor("S-21", 12, "resistor", 4, g_now - 60)}});
  JobGate gate;
  std::atomic<bool> cached{false};
  std::atomic<int> fetches{0};
  const std::thread::id ui_thread = std::this_thread::get_id();
  fake::core().cache_sensor_get_part = [&](DataCache**, char**) -> Part** {
    if (!cached) {
      // The window's thread fetches nothing: the cache alone answers it.
      if (std::this_thread::get_id() == ui_thread) return nullptr;
      gate.pass();
      fetches++;
      cached = true;
      vk::note_edit();
    }
    return fake::cell<Part>(part("resistor", 4, "RC0603-10K", "Yageo"));
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(3);
  EXPECT_EQ(fetches, 0);
  EXPECT_TRUE(ui.HasText("Loading..."));
  EXPECT_FALSE(ui.HasText("RC0603-10K"));
  gate.open();
  ui.Frames(3);
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(ui.HasText("RC0603-10K"));
  EXPECT_FALSE(ui.HasText("Loading..."));
}

TEST_F(InvView, GridHasAColumnPerYAndARowPerXAndReadsEachSlotOnce) {
  OneContainer(3, 2, {{2, 1, sensor("S-21", 12, "resistor", 4, g_now - 90060)}});
  fake::core().cache_sensor_get_part = [](DataCache**, char**) {
    return fake::cell<Part>(part("resistor", 4, "RC0603-10K", "Yageo"));
  };
  UiDriver ui([&] { Show(); });
  testing::internal::CaptureStdout();
  ui.Frames(4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // a container shown anew writes nothing

  const ProbeItem* first = ui.Find("spos#0#0");
  const ProbeItem* right = ui.Find("spos#0#1");
  const ProbeItem* below = ui.Find("spos#1#0");
  const ProbeItem* last = ui.Find("spos#2#1");
  ASSERT_TRUE(first && right && below && last);
  EXPECT_EQ(ui.Find("spos#0#2"), nullptr);  // 2 columns
  EXPECT_EQ(ui.Find("spos#3#0"), nullptr);  // 3 rows
  EXPECT_FLOAT_EQ(right->rect.Min.y, first->rect.Min.y);
  EXPECT_GT(right->rect.Min.x, first->rect.Min.x);
  EXPECT_GT(below->rect.Min.y, first->rect.Min.y);
  EXPECT_FLOAT_EQ(last->rect.Min.x, right->rect.Min.x);  // the last cell of the last row
  EXPECT_GT(last->rect.Min.y, below->rect.Min.y);

  for (const char* text :
       {"S-21", "Last message: 1 days, 1 hr", "Part type: resistor", "Yageo", "RC0603-10K", "Items: 12"})
    EXPECT_TRUE(ui.HasText(text)) << text;
  // Read once, not every frame; the serial handed over is the slot's.
  EXPECT_EQ(fake::core().calls<&cache_container_get_sensor>(), 6u);
  EXPECT_EQ(fake::core().calls<&cache_sensor_get_part>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_sensor_get_part>()), "S-21");
  // The data changed: read again.
  vk::note_edit();
  ui.Frame();
  EXPECT_EQ(fake::core().calls<&cache_container_get_sensor>(), 12u);
}

TEST_F(InvView, GridWithoutSlotsOrWiderThanATableIsGuarded) {
  OneContainer(3, 0);
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("This container has no slots."));
  EXPECT_EQ(ui.Find("spos#0#0"), nullptr);

  // 70 columns: shown 64 at a time.
  OneContainer(1, 70);
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Columns 0 to 63 of 70"));
  EXPECT_NE(ui.Find("spos#0#63"), nullptr);
  EXPECT_EQ(ui.Find("spos#0#64"), nullptr);
  EXPECT_TRUE(ui.Find("Previous Columns")->disabled);
  ui.Click("Next Columns");
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Columns 64 to 69 of 70"));
  EXPECT_NE(ui.Find("spos#0#64"), nullptr);
  EXPECT_EQ(ui.Find("spos#0#70"), nullptr);
  EXPECT_TRUE(ui.Find("Next Columns")->disabled);
}

TEST_F(InvView, NoContainerSelectedLeavesTheGridEmpty) {
  OneContainer(3, 2);
  fake::core().cache_get_selected_container = [](DataCache**) -> Container** { return nullptr; };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  EXPECT_EQ(ui.Find("spos#0#0"), nullptr);
  EXPECT_TRUE(ui.HasText(box_.sn));  // listed on the left

  ui.ClickText(box_.sn);
  EXPECT_EQ(fake::core().calls<&cache_select_container>(), 1u);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_select_container>()), 7);
}

TEST_F(InvView, SetupRegistersOnlyWithSerialFolderAndTypeAndReadsTypesOnlyWhenAsked) {
  std::vector<std::string> types;  // the server is away at first
  fake::core().cache_get_container_type_names = [&](DataCache**, char*** out) {
    return fake::hand_out_strings(types, out);
  };
  UiDriver ui([&] { Show(); });
  ui.Frame();
  EXPECT_TRUE(ui.HasText("No containers have been found."));
  ui.Click("Setup Container");
  Settle(ui);  // the types are read off the frame
  ASSERT_NE(ui.Find("Register"), nullptr);
  EXPECT_TRUE(ui.Find("Register")->disabled);
  EXPECT_TRUE(ui.HasText("Serial Number"));
  EXPECT_EQ(ui.FindText("Serial Number")->colour, U32(QM_STATUS_DANGER));

  ui.Type("##setup_sn", "00ff00ff00ff00ff00ff00ff00ff00ff");
  EXPECT_TRUE(ui.Find("Register")->disabled);  // no folder
  dialogs_.Choose("/tmp/certs");
  ui.Click("Browse");
  ui.Frame();
  EXPECT_TRUE(ui.Find("Register")->disabled);  // no container type
  EXPECT_EQ(fake::core().calls<&cache_get_container_type_names>(), 1u);

  // Cancel empties the form; the next opening reads the types again (the server is back).
  ui.Click("Cancel");
  types = {"bin-3x2", "rack-8x8"};
  ui.Click("Setup Container");
  Settle(ui);
  EXPECT_EQ(fake::core().calls<&cache_get_container_type_names>(), 2u);
  EXPECT_TRUE(ui.Find("Register")->disabled);
  ui.Type("##setup_sn", "00ff00ff00ff00ff00ff00ff00ff00ff");
  dialogs_.Choose("/tmp/certs");
  ui.Click("Browse");
  ui.Frame();
  ASSERT_FALSE(ui.Find("Register")->disabled);  // the first type is chosen by default

  // A failed set-up shows the core's reason in the form and reads the types again; the fields stay.
  fake::core().cache_setup_container = [](DataCache**, const char*, const char*, const char*, const char*) {
    return false;
  };
  fake::core().cache_get_write_error = [] {
    return fake::string_cell("the certificate folder is not writable");
  };
  ui.Click("Register");
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Could not set up container 00ff00ff00ff00ff00ff00ff00ff00ff:"));
  ASSERT_NE(ui.FindText("the certificate folder is not writable"), nullptr);
  EXPECT_EQ(ui.FindText("the certificate folder is not writable")->colour, U32(QM_STATUS_DANGER));
  EXPECT_EQ(fake::core().calls<&cache_get_container_type_names>(), 3u);
  ui.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_get_container_type_names>(), 3u);  // not every frame
  EXPECT_TRUE(ui.HasText("00ff00ff00ff00ff00ff00ff00ff00ff"));
  ASSERT_NE(ui.Find("Register"), nullptr);  // still open

  fake::core().cache_setup_container = [](DataCache**, const char*, const char*, const char*, const char*) {
    return true;
  };
  ui.Click("Register");
  ui.Frame();
  auto [c, sn, location, ctype, folder] = *fake::core().last<&cache_setup_container>();
  EXPECT_EQ(sn, "00ff00ff00ff00ff00ff00ff00ff00ff");
  EXPECT_EQ(location, "");
  EXPECT_EQ(ctype, "bin-3x2");
  EXPECT_EQ(folder, "/tmp/certs");
  EXPECT_EQ(ui.Find("Register"), nullptr);  // closed
  EXPECT_EQ(
      log_.count("Container 00ff00ff00ff00ff00ff00ff00ff00ff registered, certificates saved to /tmp/certs"),
      1);
}

TEST_F(InvView, SlotMenuRegistersUnregistersAndKeepsOneRegisterWindow) {
  OneContainer(2, 1, {{0, 0, sensor("S-A", 3)}, {1, 0, sensor("S-B", 5)}});
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"capacitor", "resistor"}, out);
  };
  fake::core().cache_get_part_mpns = [](DataCache**, const char* ptype, char*** out) {
    return std::string(ptype) == "capacitor" ? fake::hand_out_strings({"CL10-1U", "CL10-10U"}, out) : 0;
  };
  fake::core().cache_get_part_from_mpn = [](DataCache**, const char* ptype, const char* mpn) {
    return fake::cell<Part>(part(ptype, 31, mpn, "Samsung"));
  };
  fake::core().cache_sensor_register_part = [](DataCache**, const char*, const char*, int64_t, int64_t) {
    return true;
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);

  Assign(ui, "spos#0#0");
  Assign(ui, "spos#1#0");  // replaces the first window
  Settle(ui);
  int windows = 0;
  for (ImGuiWindow* w : GImGui->Windows) windows += w->Active && std::string(w->Name) == "RegisterSensorPart";
  EXPECT_EQ(windows, 1);
  ui.TypeItem(*ui.FindIn("##register-sensor-q", ""), "40");
  ui.Click("Apply");
  Settle(ui);
  auto [c, sn, ptype, ipn, q] = *fake::core().last<&cache_sensor_register_part>();
  EXPECT_EQ(sn, "S-B");
  EXPECT_EQ(ptype, "capacitor");
  EXPECT_EQ(ipn, 31);
  EXPECT_EQ(q, 40);
  EXPECT_EQ(std::get<2>(*fake::core().last<&cache_get_part_from_mpn>()), "CL10-1U");
  EXPECT_EQ(log_.count("Registered part to sensor"), 1);
  EXPECT_EQ(ImGuiHeadless::FindWindow("RegisterSensorPart")->Active, false);

  ui.Click("spos#0#0", 1);
  ui.Frame();
  ui.Click("Unassign Part");
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_sensor_unregister_part>()), "S-A");
  EXPECT_EQ(log_.count("Could not unregister part from sensor"), 1);
}

// On a slot whose sensor holds a part, the window opens on that part and its quantity: Apply alone keeps
// them. On one without, it opens on the first type and part with quantity 0.
TEST_F(InvView, RegisterWindowOpensOnWhatTheSensorHolds) {
  OneContainer(2, 1, {{0, 0, sensor("S-A", 37, "capacitor", 32)}, {1, 0, sensor("S-B", 5)}});
  fake::core().cache_sensor_get_part = [](DataCache**, char**) {
    return fake::cell<Part>(part("capacitor", 32, "CL10-10U", "Samsung"));
  };
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"bulk", "capacitor", "resistor"}, out);
  };
  fake::core().cache_get_part_mpns = [](DataCache**, const char* ptype, char*** out) {
    return std::string(ptype) == "capacitor" ? fake::hand_out_strings({"CL10-1U", "CL10-10U"}, out)
                                             : fake::hand_out_strings({"X-1"}, out);
  };
  fake::core().cache_get_part_from_mpn = [](DataCache**, const char* ptype, const char* mpn) {
    return fake::cell<Part>(part(ptype, std::string(mpn) == "CL10-10U" ? 32 : 31, mpn, "Samsung"));
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  struct Case {
    const char* slot;
    const char* ptype;
    int64_t ipn;
    int64_t quantity;
  };
  for (const Case& c : {Case{"spos#0#0", "capacitor", 32, 37}, Case{"spos#1#0", "bulk", 31, 0}}) {
    SCOPED_TRACE(c.slot);
    ui.Click(c.slot, 1);
    ui.Frame();
    ASSERT_TRUE(ui.Click("Assign Part"));
    Settle(ui);
    ui.Click("Apply");
    Settle(ui);
    auto [cache, sn, ptype, ipn, q] = *fake::core().last<&cache_sensor_register_part>();
    EXPECT_EQ(ptype, c.ptype);
    EXPECT_EQ(ipn, c.ipn);
    EXPECT_EQ(q, c.quantity);
  }
}

// A type's MPNs are read off the UI thread (a walk of the type): until the chosen type's list arrives the
// window says it is counting and "Apply" waits; while a list of newer data is read the last one stays in
// view; another type's list never stands for the chosen type's.
TEST_F(InvView, RegisterWindowReadsATypesMpnsOffTheFrame) {
  OneContainer(1, 1, {{0, 0, sensor("S-A", 3)}});
  DataVersionsFfi versions{1, 1, 1, 1, 1};
  fake::core().cache_get_data_versions = [&](DataCache**, DataVersionsFfi* out) {
    *out = versions;
    return true;
  };
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"capacitor", "resistor"}, out);
  };
  auto gate = std::make_unique<JobGate>();
  std::atomic<int> edition{1};  // the capacitors' list changes with the catalogue
  fake::core().cache_get_part_mpns = [&](DataCache**, const char* ptype, char*** out) {
    gate->pass();
    if (std::string(ptype) == "resistor") return fake::hand_out_strings({"RC0603"}, out);
    return fake::hand_out_strings({"CL10-" + std::to_string(edition.load()) + "U"}, out);
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  Assign(ui, "spos#0#0");
  ui.Frames(2);
  EXPECT_FALSE(gate->passed_on_ui());
  EXPECT_TRUE(ui.HasText("Counting..."));
  EXPECT_FALSE(ui.HasText("CL10-1U"));
  ASSERT_NE(ui.Find("Apply"), nullptr);
  EXPECT_TRUE(ui.Find("Apply")->disabled);
  gate->open();
  Settle(ui);
  EXPECT_TRUE(ui.HasText("CL10-1U"));
  EXPECT_FALSE(ui.HasText("Counting..."));
  EXPECT_FALSE(ui.Find("Apply")->disabled);

  gate = std::make_unique<JobGate>();
  edition = 2;
  versions.catalogue++;  // a sync changed the parts
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("CL10-1U"));  // the last list, until the new one arrives
  gate->open();
  Settle(ui);
  // The part chosen left with the new list: nothing is chosen in its place, and the window says so.
  EXPECT_TRUE(ui.HasText("Part number \"CL10-1U\" is no longer in the list: choose again"));
  ASSERT_TRUE(ui.Click("##register-sensor-mpn"));
  ASSERT_TRUE(ui.ClickText("CL10-2U"));
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("CL10-2U"));
  EXPECT_FALSE(ui.HasText("is no longer in the list"));

  gate = std::make_unique<JobGate>();
  ASSERT_TRUE(ui.Click("##register-sensor-ptype"));
  ASSERT_TRUE(ui.Click("resistor"));
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Counting..."));
  EXPECT_FALSE(ui.HasText("CL10-2U"));
  gate->open();
  Settle(ui);
  EXPECT_TRUE(ui.HasText("RC0603"));
  gate.reset();
}

// The part the sensor holds is chosen by its MPN: while the list of newer data is read, and once it arrives
// with a part sorted before the held one, the window shows the held part and never the one in its place.
TEST_F(InvView, RegisterWindowChoosesTheHeldPartInTheListOfTheDataAsItIs) {
  OneContainer(1, 1, {{0, 0, sensor("S-A", 3, "capacitor", 32)}});
  DataVersionsFfi versions{1, 1, 1, 1, 1};
  fake::core().cache_get_data_versions = [&](DataCache**, DataVersionsFfi* out) {
    *out = versions;
    return true;
  };
  fake::core().cache_sensor_get_part = [](DataCache**, char**) {
    return fake::cell<Part>(part("capacitor", 32, "CL10-10U", "Samsung"));
  };
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"capacitor"}, out);
  };
  auto gate = std::make_unique<JobGate>();
  std::atomic<bool> grown{false};  // a part sorted before the held one has come
  fake::core().cache_get_part_mpns = [&](DataCache**, const char*, char*** out) {
    gate->pass();
    if (grown) return fake::hand_out_strings({"CL10-05U", "CL10-10U"}, out);
    return fake::hand_out_strings({"CL10-10U", "CL10-1U"}, out);
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  gate->open();  // the first list answers at once
  Assign(ui, "spos#0#0");
  Settle(ui);
  ASSERT_EQ(ui.CountText("CL10-10U"), 2);  // the slot's and the combo's
  ASSERT_TRUE(ui.Click("Cancel"));

  gate = std::make_unique<JobGate>();
  grown = true;
  versions.catalogue++;
  Assign(ui, "spos#0#0");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("CL10-10U"), 2);
  EXPECT_FALSE(ui.HasText("CL10-1U"));
  gate->open();
  Settle(ui);
  EXPECT_EQ(ui.CountText("CL10-10U"), 2);
  EXPECT_FALSE(ui.HasText("CL10-05U"));
  gate.reset();
}

// A type's MPNs may be most of a catalogue: the list opens on the chosen part, wherever it is in the list,
// drawn where the list shows it.
TEST_F(InvView, RegisterWindowsMpnListOpensOnTheChosenPart) {
  constexpr size_t kParts = 500'000;
  std::vector<std::string> mpns(kParts);
  for (size_t i = 0; i < kParts; i++) {
    char mpn[16];
    std::snprintf(mpn, sizeof mpn, "MPN-%06zu", i);
    mpns[i] = mpn;
  }
  OneContainer(1, 1, {{0, 0, sensor("S-A", 3, "capacitor", 32)}});
  DataVersionsFfi versions{1, 1, 1, 1, 1};
  fake::core().cache_get_data_versions = [&](DataCache**, DataVersionsFfi* out) {
    *out = versions;
    return true;
  };
  std::string held;
  fake::core().cache_sensor_get_part = [&](DataCache**, char**) {
    return fake::cell<Part>(part("capacitor", 32, held, "Samsung"));
  };
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"capacitor"}, out);
  };
  fake::core().cache_get_part_mpns = [&](DataCache**, const char*, char*** out) {
    return fake::hand_out_strings(mpns, out);
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  for (const size_t at : {size_t{0}, size_t{4}, kParts / 2, kParts - 1}) {
    SCOPED_TRACE(at);
    held = mpns[at];
    versions.inventory++;  // the sensor holds another part
    Assign(ui, "spos#0#0");
    Settle(ui);
    ASSERT_TRUE(ui.Click("##register-sensor-mpn"));
    ui.Frames(2);
    const ProbeItem* chosen = ui.FindIn(static_cast<int>(at), held);
    ASSERT_NE(chosen, nullptr);
    const ImGuiWindow* list = ImGuiHeadless::FindWindow(chosen->window.c_str());
    ASSERT_NE(list, nullptr);
    // Within the rows it shows (a selectable reaches into the sides' padding).
    EXPECT_GE(chosen->rect.Min.y, list->InnerClipRect.Min.y);
    EXPECT_LE(chosen->rect.Max.y, list->InnerClipRect.Max.y);
    ASSERT_TRUE(ui.Click("##register-sensor-mpn"));  // closes the list
    ASSERT_TRUE(ui.Click("Cancel"));
  }
}

// "Apply" looks the part up by its MPN off the UI thread (a walk of its type) and registers it there; the
// window closes once it is registered. A part the cache no longer holds registers nothing: the window stays
// and says so.
TEST_F(InvView, ApplyLooksThePartUpOffTheFrame) {
  OneContainer(1, 1, {{0, 0, sensor("S-A", 3)}});
  fake::core().cache_get_part_type_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"capacitor"}, out);
  };
  fake::core().cache_get_part_mpns = [](DataCache**, const char*, char*** out) {
    return fake::hand_out_strings({"CL10-1U"}, out);
  };
  auto gate = std::make_unique<JobGate>();
  std::atomic<bool> held{true};
  fake::core().cache_get_part_from_mpn = [&](DataCache**, const char* ptype, const char* mpn) -> Part** {
    gate->pass();
    return held ? fake::cell<Part>(part(ptype, 31, mpn, "Samsung")) : nullptr;
  };
  fake::core().cache_sensor_register_part = [](DataCache**, const char*, const char*, int64_t, int64_t) {
    return true;
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached);
    held = cached;
    const size_t registered = fake::core().calls<&cache_sensor_register_part>();
    Assign(ui, "spos#0#0");
    Settle(ui);
    ASSERT_TRUE(ui.Click("Apply"));
    ui.Frames(2);
    EXPECT_FALSE(gate->passed_on_ui());
    EXPECT_EQ(fake::core().calls<&cache_sensor_register_part>(), registered);
    EXPECT_TRUE(ImGuiHeadless::FindWindow("RegisterSensorPart")->Active);
    gate->open();
    Settle(ui);
    EXPECT_EQ(fake::core().calls<&cache_sensor_register_part>(), registered + (cached ? 1 : 0));
    if (cached) {
      EXPECT_EQ(std::get<3>(*fake::core().last<&cache_sensor_register_part>()), 31);
    }
    EXPECT_EQ(ImGuiHeadless::FindWindow("RegisterSensorPart")->Active, !cached);
    EXPECT_EQ(ui.HasText("the part is no longer in the catalogue"), !cached);
    gate = std::make_unique<JobGate>();
  }
  gate.reset();
}

TEST_F(InvView, SensorsTabListsPartAndLastSeen) {
  fake::core().cache_get_all_sensors = [](DataCache**, Sensor**** out) {
    return fake::hand_out<Sensor>({sensor("S-1", 4, "resistor", 2, g_now - 3660), sensor("S-2", 0)}, out);
  };
  UiDriver ui([&] { Show(); });
  ui.Frames(2);  // tabs are laid out at the end of their first frame
  ui.Click("Sensors");
  ui.Frame();
  for (const char* text : {"S-1", "Yes", "1 hr, 1 min", "S-2", "No", "Never"})
    EXPECT_TRUE(ui.HasText(text)) << text;
  ui.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_get_all_sensors>(), 1u);
}

// No containers or sensors yet (behind the Syncing window) is not none: until the data has arrived both tabs
// say they are loading; then an empty list says what it says.
TEST_F(InvView, EmptyTabsSayTheyAreLoadingUntilTheDataArrives) {
  const std::pair<const char*, const char*> tabs[] = {
      {ICON_CONTAINERS " Containers", "No containers have been found."},
      {"Sensors", "No sensors have been found in the system."}};
  for (const auto& [tab, none] : tabs) {
    SCOPED_TRACE(none);
    DataArrived(false);
    UiDriver ui([&] { Show(); });
    ui.Frames(2);  // tabs are laid out at the end of their first frame
    ui.Click(tab);
    ui.Frame();
    EXPECT_TRUE(ui.HasText("Loading..."));
    EXPECT_FALSE(ui.HasText(none));
    DataArrived();
    ui.Frame();
    EXPECT_FALSE(ui.HasText("Loading..."));
    EXPECT_TRUE(ui.HasText(none));
  }
}

// A full download brings no containers or sensors: until they have been read both tabs say they are loading,
// not that none were found, and read nothing; then they list what was read.
TEST_F(InvView, TabsSayTheyAreLoadingUntilTheInventoryIsRead) {
  box_ = container(7, "00ff00ff", 3, 2);
  fake::core().cache_get_all_containers = [this](DataCache**, Container**** out) {
    return fake::hand_out<Container>({box_}, out);
  };
  fake::core().cache_get_all_sensors = [](DataCache**, Sensor**** out) {
    return fake::hand_out<Sensor>({sensor("S-1", 3)}, out);
  };
  const std::pair<const char*, const char*> tabs[] = {{ICON_CONTAINERS " Containers", "00ff00ff"},
                                                      {"Sensors", "S-1"}};
  const auto reads = [] {
    return fake::core().calls<&cache_get_all_containers>() + fake::core().calls<&cache_get_all_sensors>();
  };
  for (const auto& [tab, listed] : tabs) {
    SCOPED_TRACE(listed);
    const size_t read_before = reads();
    InventoryRead(false);
    UiDriver ui([&] { Show(); });
    ui.Frames(2);  // tabs are laid out at the end of their first frame
    ui.Click(tab);
    ui.Frames(2);
    EXPECT_TRUE(ui.HasText("Loading..."));
    EXPECT_FALSE(ui.HasText("have been found"));
    EXPECT_FALSE(ui.HasText(listed));
    EXPECT_EQ(reads(), read_before);
    InventoryRead();
    ui.Frame();
    EXPECT_FALSE(ui.HasText("Loading..."));
    EXPECT_TRUE(ui.HasText(listed));
  }
}

// Each tab waits for its own list: refused the containers (as the server may refuse a user), the
// containers' tab says so, and why, while the sensors' tab lists the sensors. The slots of a container read
// before hold sensors: while those cannot be read the grid says why, rather than show empty slots.
TEST_F(InvView, EachTabWaitsForItsOwnListAndOneThatCannotBeReadSaysWhy) {
  OneContainer(3, 2, {{0, 0, sensor("S-1", 3)}});
  fake::core().cache_get_all_sensors = [](DataCache**, Sensor**** out) {
    return fake::hand_out<Sensor>({sensor("S-1", 3)}, out);
  };
  ListsRead(false, true);
  ListFailures("Client user is not allowed to access container", std::nullopt);
  UiDriver ui([&] { Show(); });
  ui.Frames(2);
  ui.Click(ICON_CONTAINERS " Containers");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText("The containers cannot be read: Client user is not allowed to access container"), 1);
  EXPECT_FALSE(ui.HasText("Loading..."));
  EXPECT_FALSE(ui.HasText("have been found"));
  EXPECT_EQ(fake::core().calls<&cache_get_all_containers>(), 0u);
  ui.Click("Sensors");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("Part Assigned"));
  EXPECT_TRUE(ui.HasText("S-1"));

  const std::string why = "The sensors cannot be read: Error parsing json: expected a string";
  ListsRead(true, false);
  ListFailures(std::nullopt, "Error parsing json: expected a string");
  ui.Frames(2);
  EXPECT_EQ(ui.CountText(why), 2);  // the tab, and the grid of the container selected
  EXPECT_EQ(ui.Find("spos#0#0"), nullptr);
  ui.Click(ICON_CONTAINERS " Containers");
  ui.Frames(2);
  EXPECT_TRUE(ui.HasText("3x2"));  // the containers read before stay listed
}

}  // namespace
