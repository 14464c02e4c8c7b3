// A write never holds up the window, with 100,000 parts and a server that takes its time over writes alone:
// saving a distributor, creating an order source and changing an order's status each show that they are
// pending while frames follow the pointer, against a server that answers writes after 2 s (the answer then
// comes in a later frame) and against one that never answers them (the window's close then ends the program
// at once). The longest frame from the click on (what the program did between ImGui::NewFrame and Render) is
// printed beside the longest while the pointer moves and nothing waits, measured in the same test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "api/production.hpp"
#include "e2e_driver.hpp"

namespace {

using namespace std::chrono_literals;
namespace api = qm::api;
using Clock = std::chrono::steady_clock;

// The writes whose answers the server keeps back.
std::vector<std::string> Delayed(const std::string& ms) {
  return {"PUT /api/v1/distributors/* " + ms, "POST /api/v1/production/sources " + ms,
          "PUT /api/v1/production/orders/*/status " + ms};
}

class E2eWrites : public E2eTest {
 protected:
  int ServerParts() const override { return 100000; }

  // Clicks through `send` and moves the pointer as a person waiting would, until `answered()` or for `most`;
  // the longest frame from the click on.
  std::chrono::milliseconds LongestFrameOf(const std::function<void()>& send,
                                           const std::function<bool()>& answered, std::chrono::milliseconds most) {
    MarkFrames();
    const auto start = Clock::now();
    send();
    while (!answered() && Clock::now() - start < most) MovePointerFor(200ms);
    Settle(2);
    return LongestFrame();
  }
  std::chrono::milliseconds IdleLongestFrame() {
    MarkFrames();
    MovePointerFor(3s);
    Settle(2);
    return LongestFrame();
  }
  // Opens the New Source modal of the orders view and sends a source of that name.
  void CreateSource(const std::string& name) {
    Menu("View", "Orders View");
    ClickIn("Order Selectors", "Sources");
    Click("Create Source");
    ClickItem(WaitItem("##src_name"));
    Type(name);
    Click("Create");
  }

  // The three writes, each from its view, in an order that leaves the one whose modal stays open while it
  // waits for last.
  struct Write {
    const char* name;
    const char* shot;
    std::function<void()> open;  // the view, up to the click
    std::function<void()> send;  // the click
  };
  std::vector<Write> Writes() {
    return {
        {"Orders > Confirmed", "order",
         [&] {
           Menu("View", "Orders View");
           ClickIn("Order Selectors", "Orders");
           auto orders = api::production::get_all_orders(Http(), ServerConfig(), ServerToken());
           if (!orders) Fail("the server's orders: " + orders.error().message);
           std::sort(orders->begin(), orders->end(), [](auto& a, auto& b) { return a.id < b.id; });
           const auto pending = std::find_if(orders->begin(), orders->end(), [](const auto& o) {
             return o.status == qm::production::ProductionStatus::Pending;
           });
           if (pending == orders->end()) Fail("the server holds no pending order");
           order_ = pending->id;
           const std::string id = std::to_string(order_);
           Click(id + "##order_" + id);
           WaitText("Order #" + id);
           Click("##change_status");
         },
         [&] { Click("Confirmed"); }},
        {"Distributors > Save", "distributor",
         [&] {
           Menu("View", "Distributor View");
           auto all = api::distributor::get_all(Http(), ServerConfig(), ServerToken());
           if (!all || all->empty()) Fail("the server holds no distributor");
           dist_ = all->front().name;
           ClickText(dist_);
           WaitText("Plugin Enabled");
         },
         [&] { Click("Save"); }},
        {"Sources > Create", "source",
         [&] {
           Menu("View", "Orders View");
           ClickIn("Order Selectors", "Sources");
           Click("Create Source");
           ClickItem(WaitItem("##src_name"));
           Type("Writes Source");
         },
         [&] { Click("Create"); }},
    };
  }

  int32_t order_ = 0;
  std::string dist_;
};

class E2eSlowWrites : public E2eWrites {
 protected:
  std::vector<std::string> ServerDelays() const override { return Delayed("2000"); }
};

// Longer than the client's time limit of a request (30 s): as far as the client knows, no answer comes.
class E2eSilentWrites : public E2eWrites {
 protected:
  std::vector<std::string> ServerDelays() const override { return Delayed("600000"); }
};

// Most of the close's time is the snapshot of the 100,000 parts it writes, encoded on one thread: about 6 s
// in the AddressSanitizer build, 13 to 22 s in the ThreadSanitizer build, which checks every memory access.
// The bound leaves room for that; that the close ended the write waiting on the server, rather than the
// write's time limit, the log tells.
#if defined(__SANITIZE_THREAD__)
#define QM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QM_THREAD_SANITIZER 1
#endif
#endif
#ifndef QM_THREAD_SANITIZER
#define QM_THREAD_SANITIZER 0
#endif
constexpr std::chrono::seconds kCloseBound = QM_THREAD_SANITIZER ? 40s : 10s;

}  // namespace

TEST_F(E2eSlowWrites, EachWriteShowsItPendingAndItsAnswerComesLater) {
  StartAndLogin();
  WaitText("Server Connected");
  const auto idle = IdleLongestFrame();
  std::printf("longest frame in 3 s of pointer moves, nothing waiting: %lld ms\n",
              static_cast<long long>(idle.count()));
  for (const Write& w : Writes()) {
    SCOPED_TRACE(w.name);
    w.open();
    bool seen_pending = false;
    const auto longest = LongestFrameOf(
        [&] {
          w.send();
          seen_pending = HasText("Saving...");
        },
        [&] { return !HasText("Saving..."); }, 20s);
    std::printf("longest frame from the click of %s to its answer, server answering after 2 s: %lld ms "
                "(nothing waiting: %lld ms)\n",
                w.name, static_cast<long long>(longest.count()), static_cast<long long>(idle.count()));
    EXPECT_TRUE(seen_pending) << "no \"Saving...\" after the click";
    EXPECT_LT(longest, 1s) << "a frame waited on the server";
  }
  // The answers: the source's modal closed, the order confirmed on the server.
  WaitGone("##src_name");
  auto order = api::production::get_order(Http(), ServerConfig(), ServerToken(), order_);
  ASSERT_TRUE(order) << order.error().message;
  EXPECT_EQ(order->status, qm::production::ProductionStatus::Confirmed);

  // A write pending, in the first window size and in the smallest.
  CreateSource("Writes Source 2");
  WaitText("Saving...");
  Shot("pending_source_1280x720");
  WaitGone("##src_name");
  ResizeWindow(640, 480);
  CreateSource("Writes Source 3");
  WaitText("Saving...");
  Shot("pending_source_640x480");
  WaitGone("##src_name");
}

TEST_F(E2eSilentWrites, NoFrameWaitsAndTheCloseEndsAtOnce) {
  StartAndLogin();
  WaitText("Server Connected");
  const auto idle = IdleLongestFrame();
  bool first = true;  // the writes after the first wait behind it, and say so
  for (const Write& w : Writes()) {
    SCOPED_TRACE(w.name);
    w.open();
    const auto longest = LongestFrameOf([&] { w.send(); }, [] { return false; }, 4s);
    std::printf("longest frame in 4 s from the click of %s, server not answering: %lld ms "
                "(nothing waiting: %lld ms)\n",
                w.name, static_cast<long long>(longest.count()), static_cast<long long>(idle.count()));
    EXPECT_LT(longest, 1s) << "a frame waited on the server";
    EXPECT_TRUE(HasText(first ? "Saving..." : "Waiting for an earlier change..."));
    first = false;
    Shot(std::string("silent_") + w.shot);
  }
  // The order's change waits on the server, the distributor's save and the source's behind it, the source's
  // modal still open: the close ends them all at once. The order's change reached the server, which may have
  // made it; the two behind it are logged as not made, whether the close came before the order's change
  // ended or after.
  const auto start = Clock::now();
  EXPECT_EQ(CloseWindow(), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("writes waiting on a silent server: from the close to the end in %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_LT(took, kCloseBound);
  for (const std::string& ended :
       {"status of order " + std::to_string(order_) +
           ": the program is closing before the server answered; the server may have made the change",
        "distributor \"" + dist_ + "\" not saved: the program is closing",
        std::string("order source \"Writes Source\" not created: the program is closing")})
    EXPECT_NE(ProgramLog().find(ended), std::string::npos) << ended << "\n" << ProgramLog();
}
