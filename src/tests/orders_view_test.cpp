// The orders view in headless frames against the fake core: lists, the detail panel, and the two modals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "app/background.hpp"
#include "fake_core.hpp"
#include "json/value.hpp"
#include "test_support.hpp"
#include "prjs/prj.hpp"
#include "production/production.hpp"
#include "ui/json_text.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_fonts.hpp"
#include "ui/ui_orders_view.hpp"
#include "ui/ui_themes.hpp"
#include "ui/ui_toast.hpp"
#include "ui/ui_utils.hpp"
#include "ui/view_kit.hpp"
#include "ui/views.hpp"
#include "ui_probe.hpp"
#include "view_harness.hpp"

namespace {

using OrderRecord = qm::production::ProductionOrder;
using SourceRecord = qm::production::OrderSource;
using PrjRecord = qm::prjs::Prj;
using qm::production::OrderLine;
using qm::production::ProductionStatus;
using Strings = std::optional<std::vector<fake::OptString>>;

// The status is a plain number so that a test can walk through the values 0 to 5: 0 is shown as
// Draft, 2 is sent for Confirmed, 5 for Cancelled. The times keep their defaults, which the view
// shows as "-".
OrderRecord Order(int32_t id, const char* requestor, int status, std::vector<OrderLine> lines = {}) {
  OrderRecord o;
  o.id = id;
  o.requestor = requestor;
  o.status = static_cast<ProductionStatus>(status);
  o.lines = std::move(lines);
  return o;
}

// The contact must be text that parses as JSON, since the result is unwrapped without a check; a
// bare string therefore needs its own quotes, as in "call Bob". Without a contact the record keeps
// its default.
SourceRecord Source(const char* name, std::optional<std::string> contact_json = std::nullopt) {
  SourceRecord s;
  s.name = name;
  if (contact_json) s.contact_info = qm::json::parse(*contact_json).value();
  return s;
}

// The versions keep the order given, and the view takes the last as the latest: {"1.0", "2.0"}
// makes "2.0" the one filled in for a new order.
PrjRecord Project(int64_t ipn, const char* name, std::string mpn, std::vector<std::string> versions) {
  std::vector<qm::prjs::PrjVersion> list;
  for (std::string& v : versions) list.push_back(qm::prjs::PrjVersion::create(std::move(v), "ann"));
  return PrjRecord::create(ipn, name, std::move(mpn), std::move(list));
}

// A drawn run holds its colour packed into 32 bits while the theme's colours are floats, so the
// theme's colour is packed the same way before the two are compared.
bool SameColour(const TextRun& run, const ImVec4& colour) {
  return run.colour == ImGui::ColorConvertFloat4ToU32(colour);
}

// The fake core answers from orders_ and sources_ each time it is called, so a test may fill them
// after SetUp and the next frames show them. The view keeps its choice between frames outside this
// class, which is why reset_orders_view() runs before and after each test and between the cases of
// a loop.
class OrdersView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before any function is set: done later, it would drop the answers given
    // below.
    fake::core().reset();
    reset_orders_view();
    ClearToasts();
    Core& core = fake::core();
    DataArrived(true);
    // Only the fourth number can change. A test raises production_ to tell the view that orders
    // and sources may differ from what it last read; the other data stays at version 1.
    core.cache_get_data_versions = [this](DataCache**, DataVersionsFfi* out) {
      *out = DataVersionsFfi{1, 1, 1, production_, 1};
      return true;
    };
    core.cache_get_all_orders = [this](DataCache**, ProductionOrder**** out) {
      return fake::hand_out<ProductionOrder>(orders_, out);
    };
    // With gone_ set a single read finds nothing, while the list above still holds the order. That
    // gives a row that can be clicked but whose record is missing.
    core.cache_get_order = [this](DataCache**, int32_t id) -> ProductionOrder** {
      for (const OrderRecord& o : orders_)
        if (o.id == id && !gone_) return fake::cell<ProductionOrder>(o);
      return nullptr;
    };
    core.cache_get_all_order_sources = [this](DataCache**, OrderSource**** out) {
      return fake::hand_out<OrderSource>(sources_, out);
    };
    core.cache_get_order_source = [this](DataCache**, const char* name) -> OrderSource** {
      for (const SourceRecord& s : sources_)
        if (s.name == name && !gone_) return fake::cell<OrderSource>(s);
      return nullptr;
    };
  }
  // The functions set in SetUp hold a pointer to this fixture, so the fake has to let go of them
  // before the fixture is destroyed.
  void TearDown() override {
    reset_orders_view();
    fake::core().reset();
    ClearToasts();
  }
  using Core = fake::Core;

  // The cache as after its first download (true), or not filled yet.
  void DataArrived(bool filled) {
    // An arrival noted earlier must not outlast the new status: the loading test goes from filled
    // back to not filled for its second tab. The flag is captured by value because the function
    // runs long after this call has returned.
    vk::ForgetDataArrived();
    fake::core().cache_get_status = [filled](DataCache**) { return filled; };
  }

  // Shows the order with this id on the right.
  void ChooseOrder(const char* id) {
    // A click needs the row to have been drawn, hence the frames before it; those after it let the
    // panel on the right take up the choice. The id is the row's text, such as "7".
    ui_.Frames(2);
    ui_.Click(id);
    ui_.Frames(2);
  }
  // The frame between the two clicks draws the list of sources, without which the name could not
  // be found.
  void ChooseSource(const char* name) {
    ui_.Frames(2);
    ui_.Click("Sources");
    ui_.Frame();
    ui_.Click(name);
    ui_.Frames(2);
  }

  // The functions set in this fixture ignore this handle; it is only what the view passes on to
  // the core.
  DataCache** cache_ = fake::cache();
  uint64_t production_ = 1;  // the version of the production data
  bool gone_ = false;  // the records vanished from the cache and the server
  std::vector<OrderRecord> orders_;
  std::vector<SourceRecord> sources_;
  // Declared last, so it is destroyed before the records and the handle that its draw function
  // reads through the fixture.
  ViewHarness ui_{[this] { show_orders_view(cache_, QM_VIEW_TABLE_FLAGS, ImVec2(1280, 780)); }};
};

// ---- lists and the order panel ------------------------------------------------------------------------

TEST_F(OrdersView, ListsOrdersAndShowsTheChosenOne) {
  orders_ = {Order(7, "ACME", 0)};
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("Select an order or source from the left panel."));
  EXPECT_EQ(ui_.LineOf("7"), (std::vector<std::string>{"7", "ACME", "Draft", "-"}));  // created at time 0
  ui_.Click("7");
  ui_.Frames(2);
  for (const char* line : {"Order #7", "Requestor: ACME", "Created:   -", "Completed: -",
                           "Total Ordered: 0  |  Total Completed: 0  |  Remaining: 0"})
    EXPECT_TRUE(ui_.Shows(line)) << line;
  EXPECT_EQ(ui_.LineOf("Status:"), (std::vector<std::string>{"Status:", "Draft", "Change..."}));
}

// No orders or sources yet (behind the Syncing window) is not none: until the data has arrived both lists
// say they are loading in their place.
TEST_F(OrdersView, EmptyListsSayTheyAreLoadingUntilTheDataArrives) {
  for (const char* tab : {"Orders", "Sources"}) {
    SCOPED_TRACE(tab);
    // Each tab starts again from a cache that is not filled, since the round before it left the
    // data arrived.
    DataArrived(false);
    ui_.Frames(2);
    ui_.Click(tab);
    ui_.Frame();
    EXPECT_TRUE(ui_.Shows("Loading..."));
    DataArrived(true);
    ui_.Frames(2);
    EXPECT_FALSE(ui_.Shows("Loading..."));
    // The lists are empty here, so a column heading is what proves that the table has taken the
    // place of the loading text.
    EXPECT_TRUE(ui_.Shows(tab == std::string("Orders") ? "Requestor" : "Name"));
  }
}

TEST_F(OrdersView, OffersExactlyThePermittedStatusChangesAndDeletionOnlyForDrafts) {
  // The index is the order's status. Every list that is not empty ends with "Cancelled", which the
  // loop relies on: it picks the last entry and expects status 5 to be sent each time. The two
  // empty lists are for statuses 4 and 5, where no "Change..." is drawn.
  const std::vector<std::vector<std::string>> offered = {
      {"Pending", "Cancelled"}, {"Confirmed", "Cancelled"}, {"Cancelled"}, {"Cancelled"}, {}, {}};
  for (int status = 0; status < 6; status++) {
    SCOPED_TRACE(status);
    // The order has id 7 for every status, so the choice and the failure shown in the round before
    // are dropped first.
    reset_orders_view();
    orders_ = {Order(7, "ACME", status)};
    ChooseOrder("7");
    EXPECT_EQ(ui_.Shows("Delete Order"), status == 0);
    if (offered[status].empty()) {
      EXPECT_FALSE(ui_.Shows("Change..."));
      continue;
    }
    ui_.Open("Change...");
    EXPECT_EQ(ui_.PopupTexts(), offered[status]);
    ui_.ClickInPopup(offered[status].back());
    ui_.Frames(2);
    ui_.Click("Cancel Order");  // cancelling is confirmed first
    ui_.Frames(2);
    // The recorded arguments stand in the order of the call: 0 is the cache, 1 the order's id, 2
    // the new status.
    const auto sent = fake::core().last<&cache_update_order_status>();
    ASSERT_TRUE(sent);
    EXPECT_EQ(std::get<1>(*sent), 7);
    EXPECT_EQ(std::get<2>(*sent), 5u);
    // Refused by the fake: a toast names the order, and so does the order's detail.
    ASSERT_FALSE(QueuedToasts().empty());
    EXPECT_EQ(QueuedToasts().back().text, "Could not change order #7 to Cancelled");
    EXPECT_TRUE(ui_.Shows("Could not change order #7 to Cancelled"));
    ClearToasts();
  }
}

// A status change refused after another order was chosen names its own order in a toast, whichever order is
// shown by then; the reason stays beside that order's status, not beside the one shown.
TEST_F(OrdersView, ARefusedStatusChangeNamesItsOrderWhicheverIsShown) {
  orders_ = {Order(5, "ACME", 1), Order(6, "ACME", 1)};
  fake::core().cache_get_write_error = [] { return fake::string_cell("409 the order has changed"); };
  // Holds the status change in its thread while the frames go on, so that another order can be
  // chosen before the answer comes. The frames run between the click and gate.open() would hang if
  // the change were sent on the window's thread.
  JobGate gate;
  fake::core().cache_update_order_status = [&gate](DataCache**, int32_t, uint32_t) {
    gate.pass();  // a server that has not answered yet
    return false;
  };
  ChooseOrder("5");
  ui_.Open("Change...");
  ui_.ClickInPopup("Confirmed");
  ui_.Frames(2);
  ui_.Click("6");  // another order, while the change waits
  ui_.Frames(2);
  ASSERT_TRUE(ui_.Shows("Order #6"));
  gate.open();
  ui_.Frames(2);
  // The toast names order #5 although #6 is on screen, and there is just one: choosing another
  // order neither drops the answer nor repeats it.
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].text, "Could not change order #5 to Confirmed: 409 the order has changed");
  EXPECT_FALSE(ui_.Shows("409 the order has changed"));  // not beside order #6
  ui_.Click("5");
  ui_.Frames(2);
  // Beside the order the failure is drawn as two texts, a heading ending in a colon and the
  // reason, whereas the toast holds both in one string. So they are looked for separately.
  EXPECT_TRUE(ui_.Shows("Could not change order #5 to Confirmed:"));
  EXPECT_TRUE(ui_.Shows("409 the order has changed"));
}

TEST_F(OrdersView, TotalsAndDeficitsAreSummedIn64Bits) {
  // Ordered: 2147483647 + 2147483647 + 5 = 4294967299, which does not fit in 32 bits. Completed: 1
  // + 0 + 7 = 8. Remaining: 4294967299 - 8 = 4294967291, so the two pieces made beyond the third
  // line's order lower the total.
  orders_ = {Order(7, "ACME", 2,
                   {{"AMP-1", "1.0", INT32_MAX, 1}, {"AMP-2", "1.0", INT32_MAX, 0}, {"AMP-3", "2.0", 5, 7}})};
  ChooseOrder("7");
  EXPECT_TRUE(ui_.Shows("Total Ordered: 4294967299  |  Total Completed: 8  |  Remaining: 4294967291"));
  ui_.Click("Order Lines");
  ui_.Frames(2);
  // The columns are the line's number counted from 1, the part, its version, the ordered and
  // completed quantities, and the deficit: 2147483647 - 1 = 2147483646.
  EXPECT_EQ(ui_.LineOf("AMP-1"),
            (std::vector<std::string>{"1", "AMP-1", "1.0", "2147483647", "1", "2147483646"}));
  EXPECT_TRUE(SameColour(ui_.RunBeside("AMP-1", "2147483646"), QM_STATUS_WARNING));
  EXPECT_EQ(ui_.LineOf("AMP-3"), (std::vector<std::string>{"3", "AMP-3", "2.0", "5", "7", "-2"}));
  // A line with more completed than ordered keeps its negative deficit, 5 - 7 = -2, and has the
  // colour of success instead of the warning.
  EXPECT_TRUE(SameColour(ui_.RunBeside("AMP-3", "-2"), QM_STATUS_SUCCESS));
}

TEST_F(OrdersView, AMissingOrderOrSourceIsAskedForOnceUntilTheDataChanges) {
  orders_ = {Order(9, "Gone", 1)};
  sources_ = {Source("Gone")};
  gone_ = true;
  // The fetches: the reads off the window's thread (the frames read the cache alone).
  const std::thread::id ui_thread = std::this_thread::get_id();
  // Atomic because the fetches are counted in another thread while the test reads the numbers in
  // this one.
  std::atomic<int> order_fetches{0}, source_fetches{0};
  Core& core = fake::core();
  // The function set before is copied into the new one, which counts and then passes the call on.
  // Calling through core.cache_get_order instead would call itself without end.
  core.cache_get_order = [&, read = core.cache_get_order](DataCache** c, int32_t id) {
    if (std::this_thread::get_id() != ui_thread) order_fetches++;
    return read(c, id);
  };
  core.cache_get_order_source = [&, read = core.cache_get_order_source](DataCache** c, const char* name) {
    if (std::this_thread::get_id() != ui_thread) source_fetches++;
    return read(c, name);
  };
  // The first frames let the view notice the missing record and start its fetch, drain() waits for
  // that job to finish, and the last frames take up its answer.
  auto settled = [&] {
    ui_.Frames(2);
    background().drain();
    ui_.Frames(2);
  };
  ChooseOrder("9");
  settled();
  EXPECT_TRUE(ui_.Shows("Order 9 not found."));
  EXPECT_EQ(order_fetches, 1);
  const size_t reads = fake::core().calls<&cache_get_order>();
  ui_.Frames(3);
  EXPECT_EQ(fake::core().calls<&cache_get_order>(), reads);  // known missing: not even the cache is read
  // A new version of the production data makes the earlier answer void: the missing order is asked
  // for once more, which brings the count from 1 to 2, and not once in every frame.
  production_++;
  settled();
  EXPECT_EQ(order_fetches, 2);

  ChooseSource("Gone");
  settled();
  EXPECT_TRUE(ui_.Shows("Source \"Gone\" not found."));
  EXPECT_EQ(source_fetches, 1);
}

TEST_F(OrdersView, DeletingADraftClearsTheSelectionAndARefusalIsAToast) {
  orders_ = {Order(7, "ACME", 0)};
  ChooseOrder("7");
  ui_.Click("Delete Order");
  ui_.Frames(2);
  ui_.Click("Delete Order", 1);  // the confirmation's button, below the panel's
  ui_.Frames(2);
  // No answer was set for the deletion, so the fake refuses it; the order stays chosen and its
  // panel stays on screen.
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].type, TOAST_ERROR);
  EXPECT_TRUE(ui_.Shows("Order #7"));
  fake::core().cache_delete_order = [](DataCache**, int32_t) { return true; };
  ui_.Click("Delete Order");
  ui_.Frames(2);
  ui_.Click("Delete Order", 1);
  ui_.Frames(2);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_delete_order>()), 7);
  // orders_ still holds order 7, so the hint can only come from the choice having been cleared,
  // not from the record being gone.
  EXPECT_TRUE(ui_.Shows("Select an order or source from the left panel."));
}

TEST_F(OrdersView, CancellingOrDeletingAnOrderIsConfirmedFirst) {
  struct Case {
    int status;
    const char* change;  // chosen in "Change...", or none for the "Delete Order" button
    const char* question;
    const char* confirm;
    // Kept as a name because the calls are counted by a table entry here; the form
    // calls<&function>() needs its function at compile time.
    const char* call;
  };
  const Case cases[] = {
      {1, "Cancelled", "Cancel production order #7?", "Cancel Order", "cache_update_order_status"},
      {0, nullptr, "Delete production order #7?", "Delete Order", "cache_delete_order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirm);
    reset_orders_view();
    // Clears the calls counted for the case before, so that 0 and then 1 hold for each case on its
    // own. SetUp() then gives the fake its answers again.
    fake::core().reset();
    SetUp();
    orders_ = {Order(7, "ACME", c.status)};
    ChooseOrder("7");
    auto ask = [&] {
      if (c.change != nullptr) {
        ui_.Open("Change...");
        ui_.ClickInPopup(c.change);
      } else {
        ui_.Click("Delete Order");
      }
      ui_.Frames(2);
    };
    ask();
    EXPECT_TRUE(ui_.Shows(c.question));
    EXPECT_TRUE(ui_.Shows("This cannot be undone."));
    ui_.Click("Keep Order");
    ui_.Frames(2);
    EXPECT_FALSE(ui_.Shows(c.question));
    // Keeping the order closes the question without a call to the core, and asking again
    // afterwards still works.
    EXPECT_EQ(fake::core().calls(c.call), 0u);
    ask();
    // "Cancel Order" stands only on the question's button, so it is the first match. "Delete
    // Order" is also on the panel behind the question, which makes the confirming button the
    // second match, index 1.
    ui_.Click(c.confirm, c.change != nullptr ? 0 : 1);
    ui_.Frames(2);
    EXPECT_EQ(fake::core().calls(c.call), 1u);
    EXPECT_FALSE(ui_.Shows(c.question));
  }
  // Any other change is sent at once.
  reset_orders_view();
  orders_ = {Order(7, "ACME", 1)};
  ChooseOrder("7");
  ui_.Open("Change...");
  ui_.ClickInPopup("Confirmed");
  ui_.Frames(2);
  EXPECT_EQ(std::get<2>(*fake::core().last<&cache_update_order_status>()), 2u);
}

// ---- the source panel ---------------------------------------------------------------------------------

TEST_F(OrdersView, SourceContactIsShownAsPaddedLinesOrAsItsText) {
  struct Case {
    std::optional<std::string> contact;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  const std::string long_phone(200, '9');
  // The labels are padded to nine characters so that the values line up: "Name:" is followed by
  // four spaces, "Account:" by one. An empty field gets no line, and of a phone of 200 digits the
  // first 127 are shown. A contact that is a plain string, or an object with none of the four
  // known fields, appears as its text.
  const Case cases[] = {
      {R"({"name":"Ann","email":"a@b.example","phone":"+1 555","account":"A-7"})",
       {"Name:    Ann", "Email:   a@b.example", "Phone:   +1 555", "Account: A-7"},
       {}},
      {R"({"email":"a@b.example","name":""})", {"Email:   a@b.example"}, {"Name:"}},
      {R"({"name":"Bob \"B\" Jones"})", {"Name:    Bob \"B\" Jones"}, {}},
      {R"({"phone":")" + long_phone + "\"}", {"Phone:   " + long_phone.substr(0, 127)}, {}},
      {R"("call Bob")", {"call Bob"}, {"Name:"}},
      {R"({"other":"x"})", {"\"other\": \"x\""}, {"Name:"}},
      {std::nullopt, {"No contact information."}, {}},
  };
  // Wide enough for the longest line.
  ViewHarness wide([this] { show_orders_view(cache_, QM_VIEW_TABLE_FLAGS, ImVec2(2400, 780)); },
                   ImVec2(2400, 800));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contact.value_or("none"));
    reset_orders_view();
    sources_ = {Source("ACME", c.contact)};
    wide.Frames(2);
    wide.Click("Sources");
    wide.Frame();
    wide.Click("ACME");
    wide.Frames(2);
    EXPECT_TRUE(wide.Shows("Source: ACME"));
    for (const std::string& line : c.shown)
      EXPECT_TRUE(wide.Shows(line)) << line << "\n" << wide.text().Dump();
    // A label and its value are one text, so the label is searched for within longer texts
    // (false); a search for the whole text "Name:" would miss "Name:    Ann".
    for (const std::string& line : c.not_shown) EXPECT_FALSE(wide.Shows(line, false)) << line;
  }
}

TEST_F(OrdersView, ASourcesOrdersTabLeadsToTheOrder) {
  // A source's orders are those whose requestor equals its name: 7 and 9 belong to ACME, while 8
  // belongs to Beta and must not be listed.
  orders_ = {Order(7, "ACME", 0), Order(8, "Beta", 1), Order(9, "ACME", 4)};
  sources_ = {Source("ACME"), Source("Beta")};
  ChooseSource("ACME");
  ui_.Click("Orders", 1);  // the panel's tab, beside the left side's
  ui_.Frames(2);
  // The row leaves out the requestor, which is the source already shown: only the id, the status
  // and the creation time remain.
  EXPECT_EQ(ui_.LineOf("9"), (std::vector<std::string>{"9", "Completed", "-"}));
  EXPECT_TRUE(ui_.Shows("7"));
  EXPECT_FALSE(ui_.Shows("8"));
  ui_.Click("9");
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("Order #9"));
}

TEST_F(OrdersView, DeletingASourceClearsTheSelectionAndARefusalIsAToast) {
  sources_ = {Source("ACME")};
  ChooseSource("ACME");
  // Unlike an order, a source is deleted without a question: this one click already calls the
  // core, which refuses here.
  ui_.Click("Delete Source");
  ui_.Frames(2);
  EXPECT_EQ(QueuedToasts().size(), 1u);
  EXPECT_TRUE(ui_.Shows("Source: ACME"));
  fake::core().cache_delete_order_source = [](DataCache**, const char*) { return true; };
  ui_.Click("Delete Source");
  ui_.Frames(2);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_delete_order_source>()), "ACME");
  // As with orders, sources_ still holds ACME, so this shows that the choice was cleared.
  EXPECT_TRUE(ui_.Shows("Select an order or source from the left panel."));
}

// In a window of 640 x 480 a long failure beside an order or a source wraps within its pane: no part of it is
// cut off by the pane's edge.
TEST_F(OrdersView, AFailureBesideAnOrderOrASourceWrapsWithinItsPaneInASmallWindow) {
  orders_ = {Order(7, "ACME", 0)};
  sources_ = {Source("ACME")};
  const char* reason =
      "Error with connecting to server: Operation timed out: nothing sent or received for 30000 ms, 0 bytes "
      "received";
  fake::core().cache_get_write_error = [reason] { return fake::string_cell(reason); };
  // Draws the view at the program's root text size, because where a line wraps depends on the size
  // of its letters.
  UiDriver ui(
      [this] {
        PushFontSize(FontSize::Root);
        show_orders_view(cache_, QM_VIEW_TABLE_FLAGS, ImVec2(640, 440));
        ImGui::PopFont();
      },
      ImVec2(640, 480));
  ImGuiIO& io = ImGui::GetIO();  // the program's fonts and theme
  // The fonts and the theme are put in place before the first frame, so that every width and
  // margin measured below is the one the program has.
  io.Fonts->Clear();
  ASSERT_TRUE(LoadFonts(io.Fonts));
  ImGui::StyleColorsLight();
  StyleColorsTarnwell();
  // Compares the right edge of the drawn text with that of its clip rectangle: whatever lies
  // beyond the clip is not visible. A text that was not drawn at all fails here too, instead of
  // passing unnoticed.
  auto within_its_pane = [&](const char* text) {
    const ProbeText* drawn = ui.FindText(text);
    ASSERT_NE(drawn, nullptr) << text;
    EXPECT_LE(drawn->rect().Max.x, drawn->clip.Max.x) << text;
  };
  ui.Frames(2);
  ui.Click("7##order_7");
  ui.Click("Delete Order");
  ui.Frames(2);
  // The panel and the question both have a button of this name, so the one in the question's
  // window is picked. The loop ends right after the click, as the items were found in a frame that
  // is over by then.
  for (const ProbeItem* confirm : ui.FindAll("Delete Order"))
    if (confirm->window == "Confirm Order Change") {
      ui.ClickItem(*confirm);
      break;
    }
  ui.Frames(2);
  within_its_pane("Could not delete production order #7:");
  within_its_pane(reason);

  ui.Click("Sources");
  ui.ClickText("ACME");
  ui.Click("Delete Source");
  ui.Frames(2);
  within_its_pane("Could not delete order source ACME:");
  within_its_pane(reason);
}

// ---- New Source ---------------------------------------------------------------------------------------

TEST(ContactInfoJson, HoldsTheFilledFieldsInOrderAsValidJson) {
  // Four empty fields give an empty text, not "{}", which lets the caller send null for no
  // contact. Filled fields keep the order name, email, phone, account, and quotes, backslashes and
  // line breaks are escaped: a real line break in the account comes out as the two characters \n.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"", "", "", ""}, ""},
      {{"", "a@b.example", "", ""}, R"({"email":"a@b.example"})"},
      {{"Ann", "a@b", "+1 555-0100", "A-7"},
       R"({"name":"Ann","email":"a@b","phone":"+1 555-0100","account":"A-7"})"},
      {{"Bob \"B\" Jones", "", "", "C:\\x\n"}, R"({"name":"Bob \"B\" Jones","account":"C:\\x\n"})"},
  };
  for (const auto& [f, json] : cases) {
    const std::string out = contact_info_json(f[0], f[1], f[2], f[3]);
    EXPECT_EQ(out, json);
    if (!json.empty()) {
      EXPECT_TRUE(qm::json::parse(out)) << out;
    }
  }
}

TEST_F(OrdersView, NewSourceSendsItsContactAsJsonAndNullWithoutOne) {
  ui_.Frames(2);
  ui_.Click("Sources");
  ui_.Frame();
  ui_.Click("Create Source");
  ui_.Frames(2);
  // Without a name the source cannot be created, and the label's danger colour shows which field
  // is missing.
  EXPECT_TRUE(ui_.Disabled("Create"));
  EXPECT_TRUE(SameColour(ui_.Run("Source Name:"), QM_STATUS_DANGER));
  // The name field has no text of its own to click on, so it is reached from its label; the
  // contact fields are found by the hint shown in them while they are empty.
  ui_.ClickBelow("Source Name:");
  ui_.Type("ACME");
  ui_.Click("Contact name");
  ui_.Type("Bob \"B\" Jones");
  ui_.Click("Create");  // refused by the fake: the modal stays, saying so
  ui_.Frames(2);
  auto sent = fake::core().last<&cache_create_order_source>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::get<1>(*sent), "ACME");
  EXPECT_EQ(std::get<2>(*sent), R"({"name":"Bob \"B\" Jones"})");
  // Parsed back to make sure that the quotes typed by the user survive the trip through JSON
  // unchanged.
  const auto parsed = qm::json::parse(*std::get<2>(*sent));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->find("name")->as_string(), "Bob \"B\" Jones");
  EXPECT_TRUE(QueuedToasts().empty());
  EXPECT_TRUE(ui_.Shows("Could not create order source ACME"));
  EXPECT_TRUE(ui_.Shows("Contact Information:"));

  fake::core().cache_create_order_source = [](DataCache**, const char*, const char*) { return true; };
  ui_.Click("Create");
  ui_.Frames(2);
  EXPECT_FALSE(ui_.Shows("Contact Information:"));
  // The next source starts empty; with no contact field the contact is null, not an empty object.
  ui_.Click("Create Source");
  ui_.Frames(2);
  // The hint is visible only in an empty field, so this proves that the name typed for the first
  // source is gone.
  EXPECT_TRUE(ui_.Shows("Contact name"));
  ui_.ClickBelow("Source Name:");
  ui_.Type("Beta");
  ui_.Click("Create");
  ui_.Frames(2);
  sent = fake::core().last<&cache_create_order_source>();
  EXPECT_EQ(std::get<1>(*sent), "Beta");
  EXPECT_EQ(std::get<2>(*sent), std::nullopt);
}

// ---- New Order ----------------------------------------------------------------------------------------

class NewOrder : public OrdersView {
 protected:
  void SetUp() override {
    // Runs first because it resets the fake, which would otherwise drop the project functions set
    // below.
    OrdersView::SetUp();
    sources_ = {Source("ACME"), Source("Beta")};
    projects_ = {Project(11, "Amp", "AMP-1", {"1.0", "2.0"}), Project(12, "Filter", "FLT-1", {"3.1"})};
    Core& core = fake::core();
    // Finds names that contain the query, with regard to case. An empty query is contained in
    // every name, so the first opening of the combo lists all projects.
    core.cache_search_project_name = [this](DataCache**, const char* query, char*** out) {
      std::vector<std::string> names;
      for (const PrjRecord& p : projects_)
        if (p.name.find(query) != std::string::npos) names.push_back(p.name);
      return fake::hand_out_strings(names, out);
    };
    // Gives 0 for a name it does not know; no project of these tests has that number.
    core.cache_get_prj_ipn_from_name = [this](DataCache**, const char* name) -> uint64_t {
      for (const PrjRecord& p : projects_)
        if (p.name == name) return static_cast<uint64_t>(p.ipn);
      return 0;
    };
    core.cache_get_prj = [this](DataCache**, uint64_t ipn) -> Prj** {
      for (const PrjRecord& p : projects_)
        if (static_cast<uint64_t>(p.ipn) == ipn) return fake::cell<Prj>(p);
      return nullptr;
    };
  }

  void OpenNewOrder() {
    ui_.Frames(2);
    ui_.Click("Create Order");
    ui_.Frames(2);
  }
  void ChooseRequestor(const char* name) {
    ui_.Open("Select source...");
    ui_.ClickInPopup(name);
    ui_.Frame();
  }
  // Picks a project in the search combo, whose preview is `preview`.
  void ChooseProject(const char* preview, const char* name) {
    ui_.Open(preview);
    ui_.ClickInPopup(name);
    ui_.Frames(2);
  }

  std::vector<PrjRecord> projects_;
};

TEST_F(NewOrder, FillsTheLatestVersionAndEnablesCreateWithARequestorAndALine) {
  OpenNewOrder();
  EXPECT_TRUE(ui_.Disabled("Create"));
  ChooseRequestor("ACME");
  // A requestor alone is not enough; the button is enabled only once a line has been added as
  // well.
  EXPECT_TRUE(ui_.Disabled("Create"));  // no line yet
  ChooseProject("Select project...", "Amp");
  EXPECT_EQ(fake::core().calls<&cache_search_project_name>(), 1u);  // once, with the empty text
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_search_project_name>()), "");
  EXPECT_TRUE(ui_.Shows("2.0"));  // the latest version
  ui_.Click("Add Line");
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("Order Lines (1):"));
  EXPECT_EQ(ui_.RunBeside("Remove", "Amp").text, "Amp");
  EXPECT_FALSE(ui_.Disabled("Create"));

  ui_.Click("Create");  // refused by the fake: the modal stays, saying so
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("Order Lines (1):"));
  EXPECT_TRUE(ui_.Shows("Could not create the production order of", false));
  EXPECT_TRUE(QueuedToasts().empty());
  fake::core().cache_create_order = [](DataCache**, const char*, const char**, const char**, const int*,
                                       size_t) { return true; };
  ui_.Click("Create");
  ui_.Frames(2);
  EXPECT_FALSE(ui_.Shows("Order Lines (1):"));
  const auto sent = fake::core().last<&cache_create_order>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::get<1>(*sent), "ACME");
  // The order carries the project's part number "AMP-1", not the name "Amp" that was picked and is
  // shown in the line.
  EXPECT_EQ(std::get<2>(*sent), (Strings{{"AMP-1"}}));
  EXPECT_EQ(std::get<3>(*sent), (Strings{{"2.0"}}));
  // The quantity was never touched, so its starting value of 1 is sent. The last argument is the
  // number of lines, which is the length of all three arrays.
  EXPECT_EQ(std::get<4>(*sent), (std::optional<std::vector<int>>{{1}}));
  EXPECT_EQ(std::get<5>(*sent), 1u);
}

TEST_F(NewOrder, ChoosingAnotherProjectClearsTheChosenVersion) {
  OpenNewOrder();
  ChooseProject("Select project...", "Amp");
  // The version's combo is found by what it shows, the latest version filled in with the project.
  ui_.Open("2.0");
  ui_.ClickInPopup("1.0");
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("1.0"));
  ChooseProject("Amp", "Amp");  // the same project again keeps the version
  EXPECT_TRUE(ui_.Shows("1.0"));
  // "1.0" does not exist for Filter, so keeping it would order a version the project does not
  // have; its latest, "3.1", takes its place.
  ChooseProject("Amp", "Filter");
  EXPECT_TRUE(ui_.Shows("3.1"));
  EXPECT_FALSE(ui_.Shows("1.0"));
}

TEST_F(NewOrder, LineTextsAreKeptWholeAndQuantitiesBelowOneBecomeOne) {
  // Lengths of 200 and 100 characters show that neither text is cut anywhere between the project
  // and the core.
  projects_ = {Project(11, "Amp", std::string(200, 'P'), {std::string(100, 'v')})};
  OpenNewOrder();
  ChooseRequestor("Beta");
  ChooseProject("Select project...", "Amp");
  ui_.Click("1");  // the quantity field
  ui_.Retype("-5");
  ui_.Click("Add Line");
  ui_.Frames(2);
  ui_.Click("Add Line");  // the same project and version: a second line
  ui_.Frames(2);
  EXPECT_TRUE(ui_.Shows("Order Lines (2):"));
  fake::core().cache_create_order = [](DataCache**, const char*, const char**, const char**, const int*,
                                       size_t) { return true; };
  ui_.Click("Create");
  ui_.Frames(2);
  const auto sent = fake::core().last<&cache_create_order>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::get<2>(*sent), (Strings{{std::string(200, 'P'), std::string(200, 'P')}}));
  EXPECT_EQ(std::get<3>(*sent), (Strings{{std::string(100, 'v'), std::string(100, 'v')}}));
  // -5 was raised to 1, and the two equal lines were sent as two entries of 1, not merged into one
  // of 2.
  EXPECT_EQ(std::get<4>(*sent), (std::optional<std::vector<int>>{{1, 1}}));
}

// ---- the project search combo -------------------------------------------------------------------------

TEST_F(NewOrder, ProjectSearchListsAllFirstSearchesOnChangeAndKeepsTheChoice) {
  // The chooser belongs to this test and is drawn alone, without the order view, so the searches
  // counted are only its own.
  PrjChooser chooser;
  ViewHarness combo([&] { prj_search_dropdown(cache_, chooser); });
  combo.Frames(2);
  EXPECT_TRUE(combo.Shows("Select project..."));
  EXPECT_EQ(fake::core().calls<&cache_search_project_name>(), 0u);
  combo.Open("Select project...");
  EXPECT_EQ(combo.PopupTexts(), (std::vector<std::string>{"Amp", "Filter"}));
  combo.ClickInPopup("Amp");
  combo.Frames(2);
  combo.Open("Amp");
  combo.ClickInPopup("Filter");  // replaces the choice
  combo.Frames(2);
  EXPECT_EQ(prj_get_ipn(chooser.chosen()), 12u);
  EXPECT_TRUE(combo.Shows("Filter"));
  // The combo was opened twice with the same empty text, yet searched once: the second opening
  // reused the list.
  EXPECT_EQ(fake::core().calls<&cache_search_project_name>(), 1u);

  combo.Open("Filter");
  // The two letters cost one search together, which brings the count to 2.
  combo.Type("zz");
  combo.Frames(2);
  EXPECT_EQ(fake::core().calls<&cache_search_project_name>(), 2u);
  EXPECT_TRUE(combo.Shows("No project matches \"zz\""));
  combo.Press(kHarnessKeyEnter);
  combo.ClickAt(ImVec2(1000, 700));  // closes the popup
  combo.Frames(2);
  EXPECT_TRUE(combo.Shows("Filter"));  // a search picks nothing
  EXPECT_EQ(prj_get_ipn(chooser.chosen()), 12u);
}

// Each chooser previews its own caller's choice, and the order's version agrees with its project.
TEST_F(NewOrder, TheProjectComboShowsOnlyTheOrdersOwnChoice) {
  PrjChooser other;  // another window's chooser, drawn above the view
  ViewHarness ui([&] {
    // Both choosers draw the same widgets, so this one gets an id of its own to keep the two
    // apart.
    ImGui::PushID("elsewhere");
    prj_search_dropdown(cache_, other);
    ImGui::PopID();
    show_orders_view(cache_, QM_VIEW_TABLE_FLAGS, ImVec2(1280, 740));
  });
  ui.Frames(2);
  ui.Open("Select project...");
  ui.ClickInPopup("Filter");
  ui.Frames(2);
  ASSERT_TRUE(ui.Shows("Filter"));

  using Texts = std::vector<std::string>;
  // Looks only at the texts of the popup: "Filter" is on screen all the time in the other chooser,
  // so a search of the whole window could not tell whether the order shows it.
  auto modal_shows = [&](const char* text) {
    const Texts texts = ui.PopupTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  ui.Click("Create Order");
  ui.Frames(2);
  EXPECT_TRUE(modal_shows("Select project..."));
  EXPECT_FALSE(modal_shows("Filter"));
  EXPECT_FALSE(modal_shows("3.1"));
  ui.Open("Select project...");
  ui.Click("Add Line Item:");  // closed without a pick
  ui.Frames(2);
  EXPECT_TRUE(modal_shows("Select project..."));
  EXPECT_FALSE(modal_shows("Amp"));

  ui.Open("Select project...");
  ui.ClickInPopup("Amp");
  ui.Frames(2);
  EXPECT_TRUE(modal_shows("Amp"));
  EXPECT_TRUE(modal_shows("2.0"));
  EXPECT_EQ(ui.text().Count("Filter"), 1);  // the other chooser keeps its own
  // Cancelling gives up the chosen project and version; the next order must not begin with them.
  ui.Click("Cancel");
  ui.Frames(2);
  ui.Click("Create Order");  // the order starts again with nothing chosen
  ui.Frames(2);
  EXPECT_TRUE(modal_shows("Select project..."));
  EXPECT_FALSE(modal_shows("Amp"));
  EXPECT_FALSE(modal_shows("2.0"));
}

}  // namespace

// Makes the fake's reads lack their record once `on`, until a thread that fetches (not the window's) asks for
// it: that read waits at the gate, then caches it.
struct Lacking {
  // Held by reference, so the gate has to outlive the reads that wait at it.
  JobGate& gate;
  std::thread::id ui_thread;
  // Read by the frames and cleared by the fetching thread, hence atomic.
  std::atomic<bool> on{false};
  std::atomic<int> fetches{0};

  // Fits any read of the core that returns a pointer, whatever its arguments, since a lacking
  // record is answered with null.
  template <class R, class... A>
  void wrap(std::function<R(A...)>& read) {
    // The original read is copied into the new function before it is replaced, and answers again
    // once the record counts as cached.
    read = [this, cached = read](A... args) -> R {
      if (on) {
        if (std::this_thread::get_id() == ui_thread) return nullptr;
        // Waits before `on` is cleared, so the frames drawn meanwhile still find nothing, and
        // before the count goes up, so `fetches` stays 0 until the gate opens.
        gate.pass();
        fetches++;
        on = false;
        // Announces the change only after `on` is false: a frame that reads the cache again
        // because of it then finds the record.
        vk::note_edit();
      }
      return cached(args...);
    };
  }
};

// A record the cache lacks (never cached, or dropped since) is fetched off the frame: no frame fetches it,
// the view says "Loading..." meanwhile and shows the record once the fetch has cached it.
TEST_F(NewOrder, ARecordTheCacheLacksLoadsOffTheFrame) {
  struct Case {
    const char* name;
    std::function<void()> before;  // with the record still cached
    std::function<void()> open;    // once the cache lacks it
    std::function<bool()> shown;   // the record is shown
  };
  const std::vector<Case> cases = {  // the modal last: it stays open
      {"an order", [] {}, [&] { ChooseOrder("9"); }, [&] { return ui_.Shows("Order Lines"); }},
      {"a source", [] {}, [&] { ChooseSource("ACME"); }, [&] { return ui_.Shows("Delete Source"); }},
      {"the project of an order line",
       [&] {
         ui_.Click("Orders");  // from the Sources tab
         OpenNewOrder();
         ChooseProject("Select project...", "Amp");
         ui_.Click("Add Line");
         ui_.Frames(2);
         ChooseProject("Amp", "Filter");  // the line's version alone reads "2.0"
       },
       [&] { ui_.Frames(2); },
       [&] {  // its versions are offered
         // Checked first because the combo can be opened only by a text that is drawn; while the
         // project loads the answer is simply no.
         if (!ui_.Shows("2.0")) return false;
         ui_.Open("2.0");
         const std::vector<std::string> offered = ui_.PopupTexts();
         return std::find(offered.begin(), offered.end(), "1.0") != offered.end();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives the fake fresh functions for each case. Those left by the case before still point to
    // its own gate and `Lacking`, which no longer exist.
    SetUp();
    orders_ = {Order(9, "Ann", 1)};
    const std::thread::id ui_thread = std::this_thread::get_id();
    JobGate gate;
    // The cache lacks the record until a thread that fetches (not the window's) asks for it.
    Lacking lacking{gate, ui_thread};
    Core& core = fake::core();
    lacking.wrap(core.cache_get_order);
    lacking.wrap(core.cache_get_order_source);
    lacking.wrap(core.cache_get_prj);
    // The order matters: the steps before need the record, then it is made to vanish, and only
    // then is it opened. Set earlier, `on` would leave the combo without the project that the line
    // is made of.
    c.before();
    lacking.on = true;
    c.open();
    ui_.Frames(3);
    EXPECT_EQ(lacking.fetches, 0);
    EXPECT_TRUE(ui_.Shows("Loading..."));
    EXPECT_FALSE(c.shown());
    gate.open();
    ui_.Frames(3);
    // One fetch, although several frames asked in vain while it waited: the view does not start a
    // second one for a record already on its way.
    EXPECT_EQ(lacking.fetches, 1);
    EXPECT_FALSE(ui_.Shows("Loading..."));
    EXPECT_TRUE(c.shown());
  }
}
