// The views' writes in headless frames against the fake core, the core's write held back until the test
// lets it go, as a server that has not answered yet: the frame of the click never makes the call, the form
// shows the write pending and cannot send it twice, and the answer comes in a later frame. Each write
// refused by the core tells the core's reason on screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/distributor.hpp"
#include "api/user.hpp"
#include "app/background.hpp"
#include "fake_file_dialogs.hpp"
#include "fresh_views.hpp"
#include "imchart.h"
#include "production/production.hpp"
#include "settings/settings.hpp"
#include "ui/ui_dist_view.hpp"
#include "ui/ui_menu_bar.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_toast.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_records.hpp"
#include "view_test_support.hpp"

namespace {

using namespace view_test;

// One write, run in the order hold, open, click on `send`, checks while it waits, gate opened,
// `answered`. In labels such as "Saving...###Save", Dear ImGui draws what stands before the ###
// and uses the rest for the item's identity, so `pending` is the full label and `pending_text` is
// what can be read on screen.
struct WriteCase {
  const char* name;
  std::function<void()> draw;              // the view or window
  const char* call;                        // the core's function the write calls
  std::function<void(JobGate&)> hold;      // sets that function (and what the view reads) up
  std::function<void(UiDriver&)> open;     // the way to the click
  const char* send;                        // the item clicked to send it
  const char* pending;                     // the item drawn in its place while it waits; null: none
  const char* pending_text;                // what the frame says meanwhile
  std::function<void(UiDriver&)> answered;  // what the answer shows
  bool cancel = false;                      // the form has a Cancel, which waits with the write
};

// Holds what the cases share by reference: `open_` is the flag the windows get a pointer to and
// clear when they close, so a case can read from it whether its window closed.
class ViewWrites : public ViewTest {
 protected:
  // A write still queued would call the fake core, so the queue is emptied before the base class
  // resets that core.
  void TearDown() override {
    writes().drain();
    ViewTest::TearDown();
  }
  bool open_ = true;
  QMSettings settings_{"/nonexistent/settings.toml"};
};

// Each case goes through two phases. With the gate shut the write must be off the frame, shown as
// pending and impossible to repeat or cancel; with the gate open it must have been made exactly
// once and its answer shown. The lambdas capture locals and fixture members by reference, so the
// table must not outlive this function.
TEST_F(ViewWrites, NoFrameWaitsForAWriteWhichShowsItPendingAndAnswersLater) {
  auto& core = fake::core();
  auto distributors = [&] {
    core.cache_get_distributor_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"DigiKey"}, out);
    };
    core.cache_get_distributor = [](DataCache**, const char* name) -> Distributor** {
      qm::api::distributor::Distributor d;
      d.name = name;
      return fake::cell<Distributor>(d);
    };
  };
  const std::vector<WriteCase> cases = {
      {"Distributors > Save", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); }, "cache_edit_distributor",
       [&](JobGate& gate) {
         distributors();
         // A record handed back means the edit was accepted; the refusal test below answers the
         // same call with a null pointer.
         core.cache_edit_distributor = [&gate](DataCache**, const char* name, const char**, size_t, const char*,
                                               int) -> Distributor** {
           gate.pass();
           qm::api::distributor::Distributor d;
           d.name = name;
           return fake::cell<Distributor>(d);
         };
       },
       [](UiDriver& ui) { ui.ClickText("DigiKey"); }, "Save", "Saving...###Save", "Saving...",
       [](UiDriver& ui) {
         // An accepted save is quiet: the plain Save label returns in place of the pending one and
         // no toast is queued.
         EXPECT_NE(ui.Find("Save"), nullptr);
         EXPECT_TRUE(QueuedToasts().empty());
       }},
      {"Distributors > Trigger Sync", [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_trigger_sync",
       [&](JobGate& gate) {
         distributors();
         core.cache_trigger_sync = [&gate](DataCache**, const char*) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) { ui.ClickText("DigiKey"); }, "Trigger Sync", "Syncing...###Trigger Sync",
       "Syncing...", [](UiDriver& ui) { EXPECT_TRUE(ui.HasText("Sync triggered")); }},
      {"Orders > Confirmed", [&] { show_orders_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_update_order_status",
       [&](JobGate& gate) {
         // The lambdas below copy this record, because it is gone once `hold` returns, while the
         // view goes on reading the order in later frames. Its id 5 gives the row label
         // "5##order_5".
         qm::production::ProductionOrder order;
         order.id = 5;
         order.requestor = "Lab";
         order.status = qm::production::ProductionStatus::Pending;
         core.cache_get_all_orders = [order](DataCache**, ProductionOrder**** out) {
           return fake::hand_out<ProductionOrder>({order}, out);
         };
         core.cache_get_order = [order](DataCache**, int32_t) { return fake::cell<ProductionOrder>(order); };
         // Answers true but leaves the stored order Pending, so the case can judge how the form
         // behaves, not a new status on screen.
         core.cache_update_order_status = [&gate](DataCache**, int32_t, uint32_t) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) {
         ui.Click("5##order_5");
         ui.Click("##change_status");
       },
       "Confirmed", nullptr, "Saving...",
       [](UiDriver& ui) {
         // The click is on a menu entry, which has no pending twin to look for (`pending` is
         // null). That the write is over shows in the text going away and the status button being
         // there again.
         EXPECT_FALSE(ui.HasText("Saving..."));
         EXPECT_NE(ui.Find("##change_status"), nullptr);
       }},
      {"Sources > Create", [&] { show_orders_view(cache_, 0, ImVec2(1200, 700)); },
       "cache_create_order_source",
       [&](JobGate& gate) {
         core.cache_create_order_source = [&gate](DataCache**, const char*, const char*) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) {
         // The source form is a modal behind a tab and a button, so both are clicked before there
         // is a field to type in.
         ui.Click("Sources");
         ui.Click("Create Source");
         ui.Frames(2);  // a new modal is measured in its first frame
         ui.Type("##src_name", "Lab");
       },
       "Create", "Saving...###Create", "Saving...",
       [](UiDriver& ui) { EXPECT_EQ(ui.Find("##src_name"), nullptr); },  // the modal closed
       true},
      {"Parts > Edit > Save", [&] { edit_part_window(&open_, cache_); }, "cache_edit_part",
       [&](JobGate& gate) {
         // The selected part and the look-up by number answer with the same record, so the window
         // edits part 4 whichever of the two it reads.
         core.cache_get_selected_part = [](DataCache**) {
           return fake::cell<Part>(part("resistor", 4, "RC0603", "Yageo"));
         };
         core.cache_get_part = [](DataCache**, const char*, int64_t) {
           return fake::cell<Part>(part("resistor", 4, "RC0603", "Yageo"));
         };
         // The answer is the part's own number, 4, for an accepted edit; a refused one answers 0
         // in the test further down.
         core.cache_edit_part = [&gate](DataCache**, const char*, Part**) -> int64_t {
           gate.pass();
           return 4;
         };
       },
       [](UiDriver&) {}, "Save", "Saving...###Save", "Saving...", [this](UiDriver&) { EXPECT_FALSE(open_); },
       true},
      {"File > New Part > Save", [&] { new_part_window(&open_, cache_); }, "cache_add_part_with_error",
       [&](JobGate& gate) {
         // 9 stands for the number given to the new part; 0 is the refusal. On acceptance the
         // window clears `open_`, which is what the case checks.
         core.cache_add_part_with_error = [&gate](DataCache**, const char*, Part**, char**) -> int64_t {
           gate.pass();
           return 9;
         };
       },
       [](UiDriver&) {}, "Save", "Saving...###Save", "Saving...", [this](UiDriver&) { EXPECT_FALSE(open_); },
       true},
      {"Users > Create User", [&] { show_users_view(cache_, &settings_, ImVec2(1200, 700)); },
       "cache_create_user",
       [&](JobGate& gate) {
         // The form for new users is reached as an administrator, so root is signed in with that
         // role. These reads are not gated: the case is about the write, and its drain of the
         // background must be able to finish.
         settings_.set_user_username("root");
         core.cache_check_login = [](DataCache**) { return true; };
         core.cache_get_user = [](DataCache**, const char*) {
           qm::api::User u;
           u.username = "root";
           u.role = qm::api::UserRole::AdminRole;
           return fake::cell<User>(u);
         };
         core.cache_create_user = [&gate](DataCache**, const char*, const char*, const char*, const char*,
                                          const char*, int32_t) {
           gate.pass();
           return true;
         };
       },
       [](UiDriver& ui) {
         background().drain();  // the users are read off the frame
         ui.Frames(2);
         ui.Click("Create User");
         ui.Frames(2);
         ui.Type("Username", "ann");
         ui.Type("Email", "ann@example.com");
         ui.Type("Password", "s3cret");
       },
       "Create", "Saving...###Create", "Saving...",
       [](UiDriver& ui) { EXPECT_EQ(ui.Find("Password"), nullptr); },  // the modal closed
       true},
      {"File > Import Parts", [&] { import_part_window(&open_, cache_); }, "import_part_csv_with_error",
       [&](JobGate& gate) {
         // The result is the count of new parts: 3 here, which the toast checked below repeats as
         // "Imported 3 new parts into 'resistor'". The type in that text is the one typed into the
         // form, as the fake ignores its arguments.
         core.import_part_csv_with_error = [&gate](DataCache**, const char*, const char*, char**) -> int64_t {
           gate.pass();
           return 3;
         };
       },
       [](UiDriver& ui) {
         ui.Type("Part Type", "resistor");
         ui.Type("File Path", "/tmp/resistor.csv");
       },
       "Import", "Importing...###Import", "Importing...",
       [this](UiDriver&) {
         EXPECT_FALSE(open_);
         // Asserted, not expected, because the next line reads the first toast and there must be
         // one.
         ASSERT_EQ(QueuedToasts().size(), 1u);
         EXPECT_EQ(QueuedToasts()[0].text, "Imported 3 new parts into 'resistor'");
       },
       true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for each case: it resets the fake core, so functions set by one case are not found
    // by the next and the call count below starts from zero.
    SetUp();
    reset_dist_view();
    reset_orders_view();
    ClearToasts();
    // A window of an earlier case may have cleared the flag by closing, and a window drawn with it
    // false would show nothing to click.
    open_ = true;
    {
      JobGate gate;
      // Set up before the driver, so the first frame already reads this case's data and cannot
      // reach the write without the gate.
      c.hold(gate);
      UiDriver ui(c.draw);
      ui.Frames(2);
      c.open(ui);
      ui.Frames(2);
      // Without the click nothing was sent and the remaining checks would mean nothing, so a
      // missing button ends the test here.
      ASSERT_TRUE(ui.Click(c.send));
      EXPECT_FALSE(gate.passed_on_ui()) << "the frame of the click made the call";
      ui.Frames(2);
      EXPECT_TRUE(ui.HasText(c.pending_text));
      if (c.pending != nullptr) {
        const ProbeItem* pending = ui.Find(c.pending);
        ASSERT_NE(pending, nullptr);
        EXPECT_TRUE(pending->disabled);
        // The result is ignored on purpose. Whether the click sent anything shows in the call
        // count after the gate opens, which must be 1: a second write would make it 2.
        ui.Click(c.pending);  // sends nothing
      }
      // What was sent cannot be called back: the form's Cancel waits with it, and a click on it does nothing.
      if (c.cancel) {
        const ProbeItem* cancel = ui.Find("Cancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->disabled);
        // Clicks the found item directly. The pending text must still be there afterwards, which
        // shows that the form neither closed nor forgot its write.
        ui.ClickItem(*cancel);
        EXPECT_TRUE(ui.HasText(c.pending_text));
      }
      gate.open();
      ui.Frames(3);
      // Counted after the gate has opened, when a second write queued behind the first would have
      // had its turn as well.
      EXPECT_EQ(core.calls(c.call), 1u);
      EXPECT_FALSE(ui.HasText(c.pending_text));
      c.answered(ui);
    }
    // Finishes what is still queued before the next case resets the core, and then drops the
    // toasts, which the next case must not find.
    writes().drain();
    ClearToasts();
  }
}

// A write sent while an earlier one still waits on the server says it waits for that one, not that it is
// saving, until it starts; then it runs and answers as any other.
TEST_F(ViewWrites, AWriteBehindAHeldOneSaysItWaitsForIt) {
  // Two writes of one view are sent in turn, with the gate on the first alone. The second has
  // nothing of its own to wait for, so its delay shows that writes run one after another.
  auto& core = fake::core();
  core.cache_get_distributor_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"DigiKey"}, out);
  };
  core.cache_get_distributor = [](DataCache**, const char* name) -> Distributor** {
    qm::api::distributor::Distributor d;
    d.name = name;
    return fake::cell<Distributor>(d);
  };
  JobGate gate;
  // Only the save waits at the gate. The sync below answers at once, so if it were not queued
  // behind the save it would be counted as called well before the gate opens.
  core.cache_edit_distributor = [&gate](DataCache**, const char* name, const char**, size_t, const char*,
                                        int) -> Distributor** {
    gate.pass();  // a server that has not answered yet
    qm::api::distributor::Distributor d;
    d.name = name;
    return fake::cell<Distributor>(d);
  };
  core.cache_trigger_sync = [](DataCache**, const char*) { return true; };
  UiDriver ui([&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); });
  ui.Frames(2);
  ui.ClickText("DigiKey");
  ui.Frames(2);
  ASSERT_TRUE(ui.Click("Save"));
  // The write starts on another thread, so the click does not mean that the call has begun. This
  // polls for up to 200 x 5 ms = 1 second until the fake has counted it; otherwise the sync might
  // be sent while the save was itself still queued.
  for (int i = 0; i < 200 && core.calls<&cache_edit_distributor>() == 0; i++)  // under way
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ui.Frames(2);
  EXPECT_NE(ui.Find("Saving...###Save"), nullptr);
  ASSERT_TRUE(ui.Click("Trigger Sync"));
  ui.Frames(2);
  // Looked up by the part from ### on, which names the button whatever text is drawn before it.
  // The drawn text is checked separately below, as it differs from the "Syncing..." of a write
  // under way.
  const ProbeItem* waiting = ui.Find("###Trigger Sync");
  ASSERT_NE(waiting, nullptr);
  EXPECT_TRUE(waiting->disabled);
  EXPECT_TRUE(ui.HasText("Waiting for an earlier change..."));
  // Exactly one: a second "Saving..." would mean that the waiting sync claims to be running.
  EXPECT_EQ(ui.CountText("Saving..."), 1);  // the save's alone
  // The button reacted to the click, yet the core has not been called: the write is queued and no
  // more.
  EXPECT_EQ(core.calls<&cache_trigger_sync>(), 0u);
  gate.open();
  // Opening the gate frees the save, and the sync behind it then runs without another click; the
  // checks below need both to be over.
  ui.Frames(3);
  EXPECT_EQ(core.calls<&cache_trigger_sync>(), 1u);
  EXPECT_FALSE(ui.HasText("Waiting for an earlier change..."));
  EXPECT_TRUE(ui.HasText("Sync triggered"));
}

// ---- every write refused ------------------------------------------------------------------------------

constexpr const char* kReason = "403 not allowed to change this";

// What a test types into a field: the field clicked, the text typed over what it held.
void TypeInto(UiDriver& ui, const char* field, const char* text) {
  // In gtest an ASSERT in a helper leaves the helper alone, so the test carries on after a missing
  // field. The field's name in the message tells which one it was.
  ASSERT_TRUE(ui.Type(field, text)) << field;
}
// The toast that names `record` and gives the core's reason; null when there is none.
const Toast* ToastNaming(const std::string& record) {
  // Needs an error toast that holds both texts. An empty `record` is found in any string, so
  // ToastNaming("") asks whether any error toast at all gives the reason. Callers only compare the
  // result with null.
  for (const Toast& t : QueuedToasts())
    if (t.type == TOAST_ERROR && t.text.find(record) != std::string::npos &&
        t.text.find(kReason) != std::string::npos)
      return &t;
  return nullptr;
}
// For failure messages: each queued toast in brackets, or an empty string when there is none,
// which tells a missing toast from one that names the wrong record.
std::string Toasts() {
  std::string all;
  for (const Toast& t : QueuedToasts()) all += "[" + t.text + "] ";
  return all;
}

// Clicks the item `send` names: "<window>|<label>" the item of that label in a window whose name holds
// <window>, else the item of that label or, failing that, the text.
bool ClickSend(UiDriver& ui, const std::string& send) {
  // For "Confirm Order Change|Delete Order" the bar is at 20: characters 0 to 19 are the window's
  // name and the text from 21 on is the label. Without a bar the text is tried only when no item
  // was clicked, so one call never clicks twice.
  const size_t bar = send.find('|');
  if (bar == std::string::npos) return ui.Click(send) || ui.ClickText(send);
  // The same label can stand in several windows, as a page's button and the one that confirms it
  // do, so each match is checked for its window and the first that fits is clicked. False when
  // none does.
  for (const ProbeItem* item : ui.FindAll(send.substr(bar + 1)))
    if (item->window.find(send.substr(0, bar)) != std::string::npos) return ui.ClickItem(*item);
  return false;
}

// A case runs once with the gate open from the start, and a second time, refused late, when
// `close` is set. `kept` decides where the first run looks for the reason: in the form when set,
// in a toast when null. The second run looks for a toast in either case.
struct RefusedWrite {
  const char* name;
  std::function<void()> draw;
  const char* call;                      // the core's function the write calls
  std::function<void(JobGate&)> refuse;  // what the way reads, and that function refusing (past the gate)
  std::function<void(UiDriver&)> open;   // the way to the click, typing what the form takes
  const char* send;  // the item clicked (or, failing that, a text); "<window>|<item>" for one in a window
  // A form: it is still open and shows what was typed (with the reason in it). Null: a write of a row or
  // a menu, told in a toast that names `record`.
  std::function<void(UiDriver&)> kept;
  // Compared as part of the toast's text, so a piece of the name is enough. It is not used for a
  // form that has `kept` and no `close`, since neither run of the check for toasts applies there.
  const char* record;                    // what the toast of a row's or a late refusal names
  // Closes the form while its write waits, or shows another record in its place; null: it cannot be.
  std::function<void(UiDriver&)> close;
  // `close` shows another view: the form is kept, and shown again it holds what was typed and the reason.
  bool comes_back = false;
};

class RefusedWrites : public ViewWrites {
 protected:
  // Done once for the whole test. The loop over the cases calls ViewWrites::SetUp instead of this
  // one, as TearDown destroys a single chart context.
  void SetUp() override {
    ViewWrites::SetUp();
    ImChart::CreateContext();  // the part view's charts
    platform::set_file_dialogs(&dialogs_);
  }
  // Undone in the reverse order. The pointer to `dialogs_` is withdrawn while that member still
  // exists, and the base class then drains the writes and resets the core.
  void TearDown() override {
    platform::set_file_dialogs(nullptr);
    ImChart::DestroyContext();
    ViewWrites::TearDown();
  }

  // The distributor "DigiKey" (of the part types capacitor and resistor) with one field mapping and one
  // field to discover, and another one, "Mouser".
  void Distributors() {
    // The two part types play different parts: capacitor already has a mapping, which the Save and
    // Delete cases use, while resistor has none and is what discovery offers, which the two Create
    // cases use.
    auto& core = fake::core();
    core.cache_get_distributor_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"DigiKey", "Mouser"}, out);
    };
    // Both distributors get the same part types, as the answer only takes over the name. A switch
    // from one to the other therefore shows in the name.
    core.cache_get_distributor = [](DataCache**, const char* name) -> Distributor** {
      qm::api::distributor::Distributor d;
      d.name = name;
      d.part_types = {"capacitor", "resistor"};
      return fake::cell<Distributor>(d);
    };
    core.cache_get_part_type_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"capacitor", "resistor"}, out);
    };
    core.cache_get_field_mappings = [](DataCache**, const char*, FieldMap**** out) {
      qm::api::distributor::FieldMap m;
      m.ptype_name = "capacitor";
      m.dist_field_name = "Capacitance";
      m.qm_field_name = "capacitance";
      return fake::hand_out<FieldMap>({m}, out);
    };
    core.cache_discover_fields = [](DataCache**, const char*, DiscoveryResult**** out) {
      qm::api::distributor::DiscoveryResult r;
      r.ptype_name = "resistor";
      r.dist_fields = {"Resistance"};
      r.qm_fields = {"resistance"};
      return fake::hand_out<DiscoveryResult>({r}, out);
    };
  }
  // Static and with the signature of `open`, so the table can name it directly as the whole way to
  // the click, and longer ways can begin by calling it.
  static void MappingsTab(UiDriver& ui) {
    ui.ClickText("DigiKey");
    ui.Frames(2);
    ui.Click("Field Mappings");
    ui.Settle();
  }
  // The order #5 in `status`, from the source "Lab".
  void Orders(int status) {
    // `status` is cast to the enum unchecked, so the caller must pass a value it has. The delete
    // case passes 0 and the others 1. The lambdas copy the order and the source, which are locals
    // of this method.
    qm::production::ProductionOrder order;
    order.id = 5;
    order.requestor = "Lab";
    order.status = static_cast<qm::production::ProductionStatus>(status);
    auto& core = fake::core();
    core.cache_get_all_orders = [order](DataCache**, ProductionOrder**** out) {
      return fake::hand_out<ProductionOrder>({order}, out);
    };
    core.cache_get_order = [order](DataCache**, int32_t) { return fake::cell<ProductionOrder>(order); };
    // Has the name the order gives as its requestor, and is the one entry the New Order case can
    // choose there.
    qm::production::OrderSource lab;
    lab.name = "Lab";
    core.cache_get_all_order_sources = [lab](DataCache**, OrderSource**** out) {
      return fake::hand_out<OrderSource>({lab}, out);
    };
    core.cache_get_order_source = [lab](DataCache**, const char*) { return fake::cell<OrderSource>(lab); };
    // Any search finds "Amp", its name leads to number 11, and that number to a project with the
    // version "1.0". The New Order form needs this whole chain before a line can be added.
    core.cache_search_project_name = [](DataCache**, const char*, char*** out) {
      return fake::hand_out_strings({"Amp"}, out);
    };
    core.cache_get_prj_ipn_from_name = [](DataCache**, const char*) -> uint64_t { return 11; };
    core.cache_get_prj = [](DataCache**, uint64_t) {
      return fake::cell<Prj>(rec::project("Amp", 11, {rec::version("1.0")}));
    };
  }
  // The project "Board" (version "A"), selected, with two units made of it, one reserved; and the project
  // "Case".
  void Projects() {
    auto& core = fake::core();
    // Set back for every case, since a case that clicks "Case" leaves 2 here.
    selected_prj_ = 1;
    core.cache_prj_len = [](DataCache**) -> size_t { return 2; };
    core.cache_get_prj_ipns = [](DataCache**, uint64_t** out) {
      return fake::hand_out_numbers<uint64_t>({1, 2}, out);
    };
    core.cache_get_all_toplevel_prj_ipns = [](DataCache**, uint64_t** out) {
      return fake::hand_out_numbers<uint64_t>({1, 2}, out);
    };
    // Builds the project from its number: 1 is "Board" and any other number is "Case". The list
    // and the selection both use it, so they cannot disagree on a name.
    auto project = [](DataCache**, uint64_t ipn) {
      return fake::cell<Prj>(rec::project(ipn == 1 ? "Board" : "Case", ipn, {rec::version("A")}));
    };
    core.cache_get_prj = project;
    // Reads the member at the time of the call, not a copy, so that a selection made by a click is
    // what the next read returns. That is how clicking "Case" puts another project in place of the
    // form for "Board".
    core.cache_get_selected_prj = [this, project](DataCache** c) { return project(c, selected_prj_); };
    core.cache_is_selected_prj = [this](DataCache**, uint64_t ipn) { return ipn == selected_prj_; };
    core.cache_select_prj = [this](DataCache**, uint64_t ipn) {
      selected_prj_ = ipn;
      return true;
    };
    // One unit whose id (12), serial number (2) and order (7) all differ, so a message can be
    // traced to the field it used: the refusal of Complete is expected to say "unit 2", the serial
    // number.
    core.cache_get_produced_for_project = [](DataCache**, const char*, const char*, ProducedProject**** out) {
      std::vector<qm::production::ProducedProject> units(1);
      units[0].id = 12;
      units[0].serial_number = 2;
      units[0].order_id = 7;
      return fake::hand_out<ProducedProject>(units, out);
    };
  }
  // The part type "resistor" holding the part RC0603 (ipn 4), selected.
  void Parts() {
    auto& core = fake::core();
    core.cache_get_selected_part_type = [](DataCache**) { return fake::string_cell("resistor"); };
    core.cache_get_part_type_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"resistor"}, out);
    };
    core.cache_part_type_parts_len = [](DataCache**, const char*) -> size_t { return 1; };
    // The rows of a type come without part number and maker, only with the type and the number 4;
    // the function below fills in both texts for the rows asked by id. Both must describe the same
    // part, 4, as must the two full records after them.
    core.cache_get_part_rows = [](DataCache**, const char*, PartRowFfi** out) {
      return fake::hand_out_rows({{"resistor", {}, {}, 4, 0, 1}}, out);
    };
    core.cache_get_part_rows_of = [](DataCache**, const PartIdFfi*, size_t, PartRowFfi** out) {
      return fake::hand_out_rows({{"resistor", "RC0603", "Yageo", 4, 0, 1}}, out);
    };
    core.cache_get_part = [](DataCache**, const char*, int64_t) {
      return fake::cell<Part>(part("resistor", 4, "RC0603", "Yageo"));
    };
    core.cache_get_selected_part = [](DataCache**) {
      return fake::cell<Part>(part("resistor", 4, "RC0603", "Yageo"));
    };
  }
  // A container with the sensor S-A in its first slot, and the part CL10 to register.
  void Sensors() {
    auto& core = fake::core();
    // Static, so the lambdas can use it without a capture and it outlives this call. It has 2
    // columns and 1 row, hence the two slots spos#0#0 and spos#1#0 that the cases click.
    static const qm::containers::Container box = container(7, "00ff00ff00ff00ff00ff00ff00ff00ff", 2, 1);
    core.cache_get_num_container = [](DataCache**) -> size_t { return 1; };
    core.cache_get_all_containers = [](DataCache**, Container**** out) {
      return fake::hand_out<Container>({box}, out);
    };
    core.cache_get_selected_container = [](DataCache**) { return fake::cell<Container>(box); };
    core.cache_is_selected_container = [](DataCache**, int64_t ipn) { return ipn == 7; };
    // Row 0 alone is filled: column 0 holds S-A and any other column S-B. A null pointer stands
    // for a slot without a sensor.
    core.cache_container_get_sensor = [](DataCache**, int64_t, uint16_t x, uint16_t y) -> Sensor** {
      if (y != 0) return nullptr;
      return fake::cell<Sensor>(sensor(x == 0 ? "S-A" : "S-B", 3));
    };
    core.cache_get_part_type_names = [](DataCache**, char*** out) {
      return fake::hand_out_strings({"capacitor"}, out);
    };
    core.cache_get_part_mpns = [](DataCache**, const char*, char*** out) {
      return fake::hand_out_strings({"CL10"}, out);
    };
    // Passes the type and part number on into the record, so a form that asks for "CL10" gets a
    // part of that name with the number 31.
    core.cache_get_part_from_mpn = [](DataCache**, const char* ptype, const char* mpn) {
      return fake::cell<Part>(part(ptype, 31, mpn, "Samsung"));
    };
  }
  // The slot's click opens its menu, and the frame in between draws the entry that is clicked
  // next. The sensor cases use it both to open the form for S-A and, with the second slot, to put
  // S-B's form in its place.
  static void Assign(UiDriver& ui, const char* slot) {
    ui.Click(slot, 1);
    ui.Frame();
    ui.Click("Assign Part");
    ui.Settle();
  }
  // The users bob and root, root signed in as administrator.
  void Users() {
    // Any user looked up by name is an administrator, which is how root gets the role, while the
    // list holds bob alone with the default role. The row buttons clicked by the cases are
    // therefore bob's, and so is the name in `record`.
    settings_.set_user_username("root");
    auto& core = fake::core();
    core.cache_check_login = [](DataCache**) { return true; };
    auto user = [](const char* name, qm::api::UserRole role) {
      qm::api::User u;
      u.username = name;
      u.email = std::string(name) + "@example.com";
      u.role = role;
      return u;
    };
    core.cache_get_user = [user](DataCache**, const char* name) {
      return fake::cell<User>(user(name, qm::api::UserRole::AdminRole));
    };
    core.cache_get_all_users = [user](DataCache**, User**** out) {
      return fake::hand_out<User>({user("bob", qm::api::UserRole::DefaultRole)}, out);
    };
  }
  // Prefers the opener found by FindIn and falls back on a plain look-up by label, so the same
  // helper serves the buttons of a user's row and "Create User". A failed look-up stops this
  // helper but not the test, as in TypeInto.
  static void OpenUserForm(UiDriver& ui, const char* opener) {
    ui.Settle();
    const ProbeItem* row = ui.FindIn(0, opener);
    ASSERT_TRUE(row != nullptr ? ui.ClickItem(*row) : ui.Click(opener)) << opener;
    ui.Frames(2);
  }

  FakeFileDialogs dialogs_;
  TempDir dir_;
  // Atomic because the fake's functions that read and set it may be called from a job's thread as
  // well as from the test's own.
  std::atomic<uint64_t> selected_prj_{1};
  uint32_t view_ = 0;
  // The menu bar takes the address of the cache handle and of the view number, so both are members
  // that it can point to in each frame.
  DataCache** cache_handle_ = fake::cache();
};

// Each write of the views, refused by the core with its reason: the reason is on screen, in the form that
// sent it (still open with what was typed) or, for a write of a row or a menu, in a toast naming its record;
// and a form that can be closed while its write waits tells a late refusal in a toast naming the record, as
// does one not on screen when the answer comes (it keeps what was typed for when it is shown again).
TEST_F(RefusedWrites, EveryWriteTellsTheCoresReasonAndKeepsWhatWasTyped) {
  auto& core = fake::core();
  // A refusal past the gate: `value` is what the core answers for it.
  auto refused = [](JobGate& gate, auto value) {
    // Takes any arguments, so one helper replaces functions of different signatures. The return
    // type is that of `value`, which is why callers spell it out: int64_t{0}, size_t{0} or a null
    // pointer cast to the record's type. The gate is held by reference and must outlive the call.
    return [&gate, value](auto...) {
      gate.pass();
      return value;
    };
  };
  // Keeps the pointer, not a copy of the text, so the text must live as long as the table:
  // literals do, and so does the folder's path, which is a local of this test.
  auto shows = [](const char* text) {
    return [text](UiDriver& ui) { EXPECT_TRUE(ui.HasText(text)) << text; };
  };
  const auto dist = [&] { show_dist_view(cache_, 0, ImVec2(1200, 700)); };
  const auto orders = [&] { show_orders_view(cache_, 0, ImVec2(1200, 700)); };
  // Drains the background before each frame, so the part reads are over when the view draws. The
  // held write does not get in the way, as the writes have a queue of their own.
  const auto parts = [&] {
    background().drain();
    show_part_view(cache_, 0, ImVec2(1260, 760), nullptr);
  };
  // With `open_` false the frame draws nothing, as when the user has gone to another view. Setting
  // it again brings the part view back, which the case with `comes_back` relies on.
  const auto parts_or_another_view = [&] {
    if (open_) parts();
  };
  const auto inv = [&] { show_inv_view(cache_, 0, ImVec2(1260, 760)); };
  const auto prjs = [&] {
    background().drain();
    show_prj_view(cache_, 0, ImVec2(1260, 760));
  };
  const auto users = [&] {
    background().drain();
    show_users_view(cache_, &settings_, ImVec2(1200, 700));
  };
  // One project record lent to the three windows that take a project. It is made before the loop
  // and freed after it, since the same pointer is drawn from in several cases.
  Prj** amp = fake::cell<Prj>(rec::project("Amp", 3, {rec::version("1.0")}));
  const std::string csv_dir = dir_.path();
  // A header without rows is enough: the window has to find a file in the folder, and the fake
  // refuses without reading it. The file's name is what the toast has to give.
  WriteFile(csv_dir + "/resistor.csv", "MFG,MPN\n");
  // Clears the flag from outside, as closing the window would, even though Cancel waits with the
  // write and cannot do it.
  const auto closes = [this](UiDriver&) { open_ = false; };
  const auto other_distributor = [](UiDriver& ui) { ui.ClickText("Mouser"); };

  const std::vector<RefusedWrite> cases = {
      // ---- distributors
      {"New Distributor", dist, "cache_add_distributor",
       [&](JobGate& g) {
         Distributors();
         core.cache_add_distributor = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Click("New Distributor");
         ui.Frames(2);
         TypeInto(ui, "##new_dist_name", "Arrow");
       },
       "Create", shows("Arrow"), "Arrow", nullptr},
      {"Distributor Info > Save", dist, "cache_edit_distributor",
       [&](JobGate& g) {
         Distributors();
         core.cache_edit_distributor = refused(g, static_cast<Distributor**>(nullptr));
       },
       [](UiDriver& ui) {
         ui.ClickText("DigiKey");
         ui.Frames(2);
         TypeInto(ui, "##plugin", "octopart");
       },
       "Save", shows("octopart"), "DigiKey", other_distributor},
      {"Distributor Info > Trigger Sync", dist, "cache_trigger_sync",
       [&](JobGate& g) {
         // Nothing is typed here, so `kept` looks for the view's own sentence about the failed
         // sync, next to the core's reason.
         Distributors();
         core.cache_trigger_sync = refused(g, false);
       },
       [](UiDriver& ui) { ui.ClickText("DigiKey"); }, "Trigger Sync",
       shows("Could not trigger a sync of DigiKey"), "DigiKey", other_distributor},
      {"Field mapping > Save", dist, "cache_edit_field_mapping",
       [&](JobGate& g) {
         Distributors();
         core.cache_edit_field_mapping = refused(g, static_cast<FieldMap**>(nullptr));
       },
       MappingsTab, "Save", nullptr, "Capacitance", nullptr},
      {"Field mapping > Delete", dist, "cache_delete_field_mapping",
       [&](JobGate& g) {
         Distributors();
         core.cache_delete_field_mapping = refused(g, false);
       },
       MappingsTab, "Delete", nullptr, "Capacitance", nullptr},
      {"Discovered field > Create", dist, "cache_create_field_mapping",
       [&](JobGate& g) {
         Distributors();
         core.cache_create_field_mapping = refused(g, false);
       },
       [](UiDriver& ui) {
         // The discovered fields have a Create button only once they have been asked for, so the
         // case opens the tab and starts discovery first.
         MappingsTab(ui);
         ui.Click("Discover Fields");
         ui.Settle();
       },
       "Create", nullptr, "Resistance", nullptr},
      {"Setup Mappings > Create", dist, "cache_create_field_mappings",
       [&](JobGate& g) {
         Distributors();
         // The result is a count of mappings made; 0 together with the core's reason is the
         // refusal.
         core.cache_create_field_mappings = refused(g, size_t{0});
       },
       [](UiDriver& ui) {
         MappingsTab(ui);
         // Resistor is chosen because it is the type without a mapping. The button that sends is
         // then named by its ### part alone, so the case does not depend on the text drawn on it.
         ui.Click("##ptype_filter");
         ui.Frames(2);
         ui.ClickText("resistor");
         ui.Frames(2);
         ui.Click("Setup Mappings");
         ui.Settle();
       },
       "###create_mappings", shows("Setup Field Mappings for: resistor"), "resistor", nullptr},
      // ---- production
      {"Orders > New Order > Create", orders, "cache_create_order",
       [&](JobGate& g) {
         Orders(1);
         core.cache_create_order = refused(g, false);
       },
       [](UiDriver& ui) {
         // Each choice opens a list that is drawn in later frames, hence the frames before an
         // entry is clicked. Adding one line for "Amp" makes the heading "Order Lines (1):", and
         // its still being there after the refusal proves the line was kept.
         ui.Click("Create Order");
         ui.Frames(2);
         ui.Click("##requestor");
         ui.Frames(2);
         ui.ClickText("Lab");
         ui.Click("##prj_select");
         ui.Frames(2);
         ui.ClickText("Amp");
         ui.Frames(2);
         ui.Click("Add Line");
         ui.Frames(2);
       },
       "Create", shows("Order Lines (1):"), "Lab", nullptr},
      {"Sources > New Source > Create", orders, "cache_create_order_source",
       [&](JobGate& g) {
         Orders(1);
         core.cache_create_order_source = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Click("Sources");
         ui.Click("Create Source");
         ui.Frames(2);
         TypeInto(ui, "##src_name", "Bench");
       },
       "Create", shows("Bench"), "Bench", nullptr},
      {"Order > Change... > Confirmed", orders, "cache_update_order_status",
       [&](JobGate& g) {
         Orders(1);
         core.cache_update_order_status = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Click("5##order_5");
         ui.Click("##change_status");
       },
       "Confirmed", nullptr, "order #5", nullptr},
      {"Order > Delete Order", orders, "cache_delete_order",
       [&](JobGate& g) {
         Orders(0);
         core.cache_delete_order = refused(g, false);
       },
       [](UiDriver& ui) {
         // The first "Delete Order" only opens the window that asks for confirmation. The write is
         // sent by the button of the same label in that window, which is why `send` names the
         // window too.
         ui.Click("5##order_5");
         ui.Click("Delete Order");
         ui.Frames(2);
       },
       "Confirm Order Change|Delete Order", nullptr, "order #5", nullptr},
      {"Source > Delete Source", orders, "cache_delete_order_source",
       [&](JobGate& g) {
         Orders(1);
         core.cache_delete_order_source = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Click("Sources");
         ui.ClickText("Lab");
         ui.Frames(2);
       },
       "Delete Source", nullptr, "Lab", nullptr},
      // ---- parts
      {"Part tab > Edit > Save", parts_or_another_view, "cache_edit_part",
       [&](JobGate& g) {
         Parts();
         core.cache_edit_part = refused(g, int64_t{0});
       },
       [](UiDriver& ui) {
         // Goes from the list of parts to the part's own tab and starts the edit there. The maker
         // is changed and the part number is not, so the toast of a late refusal is expected to
         // give the stored number, RC0603. This is the one case that is hidden and shown again.
         ui.Settle();
         ui.Click("Info");
         ui.Settle();
         ui.ClickText("RC0603");
         ui.Frames(2);
         ui.Click("RC0603###part_tab_0");
         ui.Frames(2);
         ui.Click("Edit");
         ui.Frame();
         TypeInto(ui, "##edit_mfg", "Vishay");
       },
       "Save", shows("Vishay"), "RC0603", closes, true},
      {"Parts > New Part Type > Create", parts, "cache_add_part_type",
       [&](JobGate& g) {
         Parts();
         core.cache_add_part_type = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Click("New Part Type");
         ui.Frames(2);
         TypeInto(ui, "##new_ptype_name", "inductor");
       },
       "Create", shows("inductor"), "inductor", nullptr},
      {"File > New Part > Save", [&] { new_part_window(&open_, cache_); }, "cache_add_part_with_error",
       [&](JobGate& g) { core.cache_add_part_with_error = refused(g, int64_t{0}); },
       [](UiDriver& ui) {
         TypeInto(ui, "##new_part_type", "resistor");
         TypeInto(ui, "##new_part_pn", "RC0805");
         TypeInto(ui, "##new_part_mfg", "Yageo");
       },
       "Save", shows("RC0805"), "RC0805", closes},
      {"Parts > Edit Part > Save", [&] { edit_part_window(&open_, cache_); }, "cache_edit_part",
       [&](JobGate& g) {
         // Unlike the edit in the part tab, this one changes the part number itself, and the toast
         // of a late refusal must give the new text, RC0603-X.
         Parts();
         core.cache_edit_part = refused(g, int64_t{0});
       },
       [](UiDriver& ui) { TypeInto(ui, "##new_part_pn", "RC0603-X"); }, "Save", shows("RC0603-X"), "RC0603-X",
       closes},
      {"File > Import Parts (a folder)", [&] { import_part_window(&open_, cache_); },
       "import_part_csv_with_error",
       [&](JobGate& g) {
         // -1 is the failed import. The form keeps the folder as it was typed, whereas the toast
         // of a late refusal names the file in it, as one folder can mean several imports.
         core.import_part_csv_with_error = [&g](DataCache**, const char*, const char*, char**) -> int64_t {
           g.pass();
           return -1;
         };
       },
       [&](UiDriver& ui) {
         ui.Click("Import Directory");
         ui.Frames(2);
         TypeInto(ui, "Directory", csv_dir.c_str());
       },
       "Import", shows(csv_dir.c_str()), "resistor.csv", closes},
      {"File > Import Parts (a file)", [&] { import_part_window(&open_, cache_); },
       "import_part_csv_with_error",
       [&](JobGate& g) {
         // The path need not exist, since the fake never opens it. With a single file the toast
         // gives the path as typed.
         core.import_part_csv_with_error = [&g](DataCache**, const char*, const char*, char**) -> int64_t {
           g.pass();
           return -1;
         };
       },
       [](UiDriver& ui) {
         TypeInto(ui, "Part Type", "resistor");
         TypeInto(ui, "File Path", "/data/resistors.csv");
       },
       "Import", shows("/data/resistors.csv"), "/data/resistors.csv", closes},
      {"File > Import BOM", [&] { import_bom_window(&open_, cache_, amp); }, "import_bom_csv",
       [&](JobGate& g) {
         core.import_bom_csv = [&g](DataCache**, const char*, const char*, const char*, int32_t, char**) {
           g.pass();
           return int64_t{0};
         };
       },
       [](UiDriver& ui) {
         TypeInto(ui, "Bom Name", "main");
         TypeInto(ui, "Bom Version", "A");
         TypeInto(ui, "File Path", "/data/bom.csv");
       },
       "Import", shows("/data/bom.csv"), "main", closes},
      {"File > Import Part Type Def",
       [&] {
         // A menu bar can be drawn only in a window that has the menu bar flag, so the case
         // supplies a child window with it. Dear ImGui wants EndChild called whatever BeginChild
         // returned, hence its place outside the `if`.
         if (ImGui::BeginChild("bar", ImVec2(600, 400), false, ImGuiWindowFlags_MenuBar))
           show_menu_bar(&view_, &cache_handle_, nullptr);
         ImGui::EndChild();
       },
       "import_part_type_def",
       [&](JobGate& g) {
         core.import_part_type_def = refused(g, false);
         // The path is given before any click, so the fake dialog has its answer ready when the
         // menu entry asks for a file. The same path is what the toast must name, as a menu has no
         // form to show the reason in.
         dialogs_.Choose("/data/cap.json");
       },
       [](UiDriver& ui) {
         ui.ClickText("File");
         ui.Frames(2);
       },
       "Import Part Type Def", nullptr, "/data/cap.json", nullptr},
      // ---- inventory
      {"Setup Container > Register", inv, "cache_setup_container",
       [&](JobGate& g) {
         // The form is filled from this read, so it has to offer a type, here "bin", before
         // anything can be registered.
         core.cache_get_container_type_names = [](DataCache**, char*** out) {
           return fake::hand_out_strings({"bin"}, out);
         };
         core.cache_setup_container = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Click("Setup Container");
         ui.Settle();
         TypeInto(ui, "##setup_sn", "00ff00ff");
         TypeInto(ui, "##setup_save_dir", "/tmp/certs");
       },
       "Register", shows("00ff00ff"), "00ff00ff", nullptr},
      {"Sensor > Assign Part > Apply", inv, "cache_sensor_register_part",
       [&](JobGate& g) {
         Sensors();
         core.cache_sensor_register_part = refused(g, false);
       },
       [](UiDriver& ui) {
         // The form is opened for S-A at column 0. In the late run `close` opens it for S-B at
         // column 1, and the refusal that follows must still name S-A, the sensor the write was
         // for.
         ui.Frames(2);
         Assign(ui, "spos#0#0");
       },
       "Apply", shows("CL10"), "S-A", [](UiDriver& ui) { Assign(ui, "spos#1#0"); }},
      {"Sensor > Unassign Part", inv, "cache_sensor_unregister_part",
       [&](JobGate& g) {
         Sensors();
         core.cache_sensor_unregister_part = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Frames(2);
         // Opens the slot's menu; the next frame draws the entry that sends the write. The menu
         // has nothing to keep, so the reason is looked for in a toast naming the sensor.
         ui.Click("spos#0#0", 1);
         ui.Frame();
       },
       "Unassign Part", nullptr, "S-A", nullptr},
      {"Sensor > Reset Sensor", inv, "cache_sensor_reset",
       [&](JobGate& g) {
         Sensors();
         core.cache_sensor_reset = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Frames(2);
         ui.Click("spos#0#0", 1);
         ui.Frame();
       },
       "Reset Sensor", nullptr, "S-A", nullptr},
      // ---- projects
      {"Project Info > Edit > Save", prjs, "cache_edit_prj",
       [&](JobGate& g) {
         Projects();
         core.cache_edit_prj = refused(g, false);
       },
       [](UiDriver& ui) {
         // In the late run a click on "Case" selects project 2 while the edit of project 1 waits,
         // so the toast must name "Board", not the project then on screen.
         ui.Frames(2);
         ui.Click("Edit");
         ui.Frame();
         TypeInto(ui, "##edit_prj_mfg", "Acme Labs");
       },
       "Save", shows("Acme Labs"), "Board", [](UiDriver& ui) { ui.ClickText("Case"); }},
      {"Project Production > Complete", prjs, "cache_produced_complete",
       [&](JobGate& g) {
         Projects();
         core.cache_produced_complete = refused(g, false);
       },
       [](UiDriver& ui) {
         ui.Frames(2);
         ui.Click("Production");
         ui.Frames(2);
       },
       "Complete", nullptr, "unit 2", nullptr},
      {"New Project > Save", [&] { new_prj_window(&open_, cache_); }, "cache_add_prj",
       [&](JobGate& g) { core.cache_add_prj = refused(g, false); },
       [](UiDriver& ui) {
         TypeInto(ui, "##newprj_name", "Mixer");
         TypeInto(ui, "##newprj_pn", "MX-1");
         TypeInto(ui, "##newprj_author", "ann");
       },
       "Save", shows("Mixer"), "Mixer", closes},
      {"New Project Version > Save", [&] { new_prjversion_window(&open_, cache_, amp); },
       "cache_prj_add_version", [&](JobGate& g) { core.cache_prj_add_version = refused(g, false); },
       [](UiDriver& ui) {
         // The window is opened for the project "Amp", yet `record` is the version typed here,
         // "2.0", as that is what failed to be saved.
         TypeInto(ui, "##newprj_author", "ann");
         TypeInto(ui, "##newprj_version", "2.0");
       },
       "Save", shows("2.0"), "2.0", closes},
      {"New BOM > Save", [&] { new_bom_window_with_prj(&open_, cache_, amp); }, "cache_add_bom",
       [&](JobGate& g) { core.cache_add_bom = refused(g, int64_t{0}); },
       [](UiDriver& ui) { TypeInto(ui, "##newbom_name", "Power"); }, "Save", shows("Power"), "Power", closes},
      {"Project wizard > Save", [&] { prj_wizard_new(&open_, cache_); }, "cache_add_prj",
       [&](JobGate& g) {
         core.cache_add_prj = refused(g, false);
         // Fills the wizard's shared state directly and jumps to the step that has Save, sparing
         // the case the pages before it. Each snprintf is bounded by the size of its own array.
         wizard::State& s = wizard::state();
         std::snprintf(s.prj_name, sizeof s.prj_name, "%s", "Widget");
         std::snprintf(s.prj_pn, sizeof s.prj_pn, "%s", "W-1");
         std::snprintf(s.prj_author, sizeof s.prj_author, "%s", "ann");
         std::snprintf(s.version, sizeof s.version, "%s", "1.0");
         s.step = wizard::STEP_SUBPROJECTS;
       },
       [](UiDriver&) {}, "Save",
       [](UiDriver& ui) {
         // Reads the name back from the wizard's state instead of the screen; the Save button
         // still being there shows that the wizard stayed on its step.
         EXPECT_STREQ(wizard::state().prj_name, "Widget");
         EXPECT_NE(ui.Find("Save"), nullptr);
       },
       "Widget", closes},
      // ---- users
      {"Users > Edit > Save", users, "cache_edit_user",
       [&](JobGate& g) {
         Users();
         core.cache_edit_user = refused(g, false);
       },
       [](UiDriver& ui) {
         OpenUserForm(ui, "Edit");
         TypeInto(ui, "First Name", "Robert");
       },
       "Save", shows("Robert"), "bob", nullptr},
      {"Users > Role > Save", users, "cache_update_user_role",
       [&](JobGate& g) {
         Users();
         // Nothing is typed in this form, so the text "Change Role" still on screen stands for the
         // form being open.
         core.cache_update_user_role = refused(g, false);
       },
       [](UiDriver& ui) { OpenUserForm(ui, "Role##action"); }, "Save", shows("Change Role"), "bob", nullptr},
      {"Users > Password > Save", users, "cache_change_user_password",
       [&](JobGate& g) {
         Users();
         core.cache_change_user_password = refused(g, false);
       },
       [](UiDriver& ui) {
         // The new password is entered twice alike, so that the form has no reason of its own to
         // hold the write back. Afterwards the case checks that the field is there and not what it
         // holds.
         OpenUserForm(ui, "Password");
         TypeInto(ui, "Old Password", "0ld");
         TypeInto(ui, "New Password", "n3w");
         TypeInto(ui, "Confirm Password", "n3w");
       },
       "Save", [](UiDriver& ui) { EXPECT_NE(ui.Find("Old Password"), nullptr); }, "bob", nullptr},
      {"Users > Create User > Create", users, "cache_create_user",
       [&](JobGate& g) {
         Users();
         core.cache_create_user = refused(g, false);
       },
       [](UiDriver& ui) {
         OpenUserForm(ui, "Create User");
         TypeInto(ui, "Username", "ann");
         TypeInto(ui, "Email", "ann@example.com");
         TypeInto(ui, "Password", "s3cret");
       },
       "Create", shows("ann@example.com"), "ann", nullptr},
  };

  for (const RefusedWrite& c : cases) {
    for (const bool late : {false, true}) {
      // A form that cannot be closed while its write waits, and a write without a form, have no
      // late run.
      if (late && !c.close) continue;
      SCOPED_TRACE(std::string(c.name) + (late ? ", closed while it waits" : ""));
      // The views keep forms and selections between drivers, so they are cleared together with the
      // core, or one case would begin in the form of the last.
      ForgetEveryView();
      ViewWrites::SetUp();
      open_ = true;
      // Set after SetUp, whose reset of the core would drop it, and before the driver, so that the
      // reason is there whenever a refusal is read.
      core.cache_get_write_error = [] { return fake::string_cell(kReason); };
      JobGate gate;
      c.refuse(gate);
      // For the plain run the gate is open before the click, so the refusal comes without a wait.
      // The late run leaves it shut until the form has gone.
      if (!late) gate.open();
      {
        UiDriver ui(c.draw);
        ui.Frames(2);
        c.open(ui);
        ui.Frames(2);
        ASSERT_TRUE(ClickSend(ui, c.send)) << c.send;
        if (late) {
          // The order matters: the write is sent, the form is closed or replaced, and only then
          // does the core answer. With the gate opened earlier the form could still take the
          // refusal itself.
          ui.Frames(2);
          c.close(ui);
          ui.Frames(2);
          gate.open();
        }
        ui.Frames(3);
        // A refused write is not tried again without the user, neither by the form that stays open
        // nor after it was closed.
        EXPECT_EQ(core.calls(c.call), 1u);
        if (late || !c.kept) {
          EXPECT_NE(ToastNaming(c.record), nullptr) << Toasts();
          if (late && c.comes_back) {
            // Shows the view again after the toast has been checked: the reason must now stand in
            // the form as well, and the typed text must still be there.
            open_ = true;
            ui.Frames(3);
            EXPECT_TRUE(ui.HasText(kReason));
            c.kept(ui);
          }
        } else {
          EXPECT_TRUE(ui.HasText(kReason));
          c.kept(ui);
          // The empty name matches any error toast with the reason, so this fails on a toast about
          // whatever record.
          EXPECT_EQ(ToastNaming(""), nullptr) << Toasts();  // told in the form alone
        }
        // Left as a user would leave it: the windows keep their forms in statics.
        open_ = true;
        ui.Frames(2);
        // Reopened above if it was closed, a form is left through its Cancel where there is one
        // that can be clicked, so that nothing typed here turns up in the next run.
        if (const ProbeItem* cancel = ui.Find("Cancel"); cancel != nullptr && !cancel->disabled)
          ui.ClickItem(*cancel);
      }
      // Both runs of a case expect the same record in a toast, so one left in the queue could make
      // the next run pass wrongly.
      ClearToasts();
    }
  }
  // The last driver that drew from it ended with the loop, so the record can be released here.
  // This test made it and has to free it.
  free_prj(amp);
}

}  // namespace
