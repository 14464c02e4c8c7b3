#include "ui/view_kit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_core.hpp"
#include "imgui_headless.hpp"
#include "test_support.hpp"
#include "ui/ui_element.hpp"
#include "ui/ui_toast.hpp"

namespace {

// ---- owners ---------------------------------------------------------------------------------------------

// Counts releases per pointer, so a test sees both a missed and a doubled release.
std::multiset<const void*> g_released;
bool count_free(int* p) {
  g_released.insert(p);
  return true;
}
bool count_free_array(int* p, size_t) {
  g_released.insert(p);
  return true;
}
using OwnedInt = vk::Owned<int*, &count_free>;
using IntArray = vk::Array<int, &count_free_array>;

class Owners : public ::testing::Test {
 protected:
  void SetUp() override { g_released.clear(); }
  int a_ = 1, b_ = 2, c_ = 3;
};

TEST_F(Owners, EachPointerIsReleasedOnceWhateverPathItTakes) {
  {
    OwnedInt first(&a_);
    OwnedInt moved(std::move(first));  // the old owner holds nothing now
    OwnedInt other(&b_);
    other = std::move(moved);  // b released here, a now owned by `other`
    EXPECT_EQ(g_released.count(&b_), 1u);
    OwnedInt& same = other;
    other = std::move(same);  // self-move keeps it
    OwnedInt kept(&c_);
    int* given_up = kept.release();  // the caller's now: never released by the owner
    EXPECT_EQ(given_up, &c_);
    EXPECT_FALSE(kept);
    OwnedInt none;  // null is never released
  }
  EXPECT_EQ(g_released.count(&a_), 1u);
  EXPECT_EQ(g_released.count(&b_), 1u);
  EXPECT_EQ(g_released.count(&c_), 0u);
  EXPECT_EQ(g_released.size(), 2u);
}

TEST_F(Owners, ResetReleasesTheOldValueOnly) {
  OwnedInt owned(&a_);
  owned.reset(&b_);
  EXPECT_EQ(g_released, std::multiset<const void*>{&a_});
  owned.reset();
  EXPECT_EQ(g_released, (std::multiset<const void*>{&a_, &b_}));
  EXPECT_EQ(owned.get(), nullptr);
}

TEST_F(Owners, ArraysTakeTheCountTheCallReturns) {
  int items[3] = {7, 8, 9};
  IntArray list;
  // A failed call (0, out-parameter untouched) holds nothing and releases nothing.
  EXPECT_EQ(list.fill([](int**) { return size_t{0}; }), 0u);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(g_released.empty());

  list.fill([&](int** out) {
    *out = items;
    return size_t{3};
  });
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], 9);
  int sum = 0;
  for (int v : list) sum += v;
  EXPECT_EQ(sum, 24);

  // Filling again releases the first array; a negative count (an analysis' failure) holds no elements,
  // but an array written anyway is still released.
  int other[1] = {1};
  EXPECT_EQ(list.fill([&](int** out) {
    *out = other;
    return int64_t{-3};
  }),
            -3);
  EXPECT_EQ(g_released.count(items), 1u);
  EXPECT_EQ(list.size(), 0u);

  IntArray moved = std::move(list);
  EXPECT_EQ(list.data(), nullptr);
  moved.reset();
  EXPECT_EQ(g_released.count(other), 1u);
  EXPECT_EQ(g_released.size(), 2u);
}

// Record lists and strings from the (fake) core, released with the core's own functions: the sanitizer
// build reports a leak or a double release.
TEST(CoreOwners, StringsAndListsFromTheCoreAreReleased) {
  auto names = vk::StringList::from([](char*** out) { return fake::hand_out_strings({"a", "bb"}, out); });
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[1], "bb");
  auto empty = vk::StringList::from([](char*** out) { return fake::hand_out_strings({}, out); });
  EXPECT_TRUE(empty.empty());
  auto ipns = vk::U64List::from([](uint64_t** out) { return fake::hand_out_numbers<uint64_t>({4, 5}, out); });
  EXPECT_EQ(ipns[0] + ipns[1], 9u);
  vk::String text(fake::string_cell("R1"));
  EXPECT_EQ(text.view(), "R1");
  vk::CString bare(fake::cstring("C2"));
  EXPECT_STREQ(bare.c_str(), "C2");
  vk::String none;
  EXPECT_STREQ(none.c_str(), "");  // safe to print
}

// ---- memos ----------------------------------------------------------------------------------------------

int64_t g_unix_now = 1'000'000;
double g_steady_now = 100.0;
const vk::Clock kTestClock{[] { return g_unix_now; }, [] { return g_steady_now; }};

class Memos : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::core().reset();
    g_unix_now = 1'000'000;
    g_steady_now = 100.0;
    fake::core().cache_get_data_versions = [this](DataCache**, DataVersionsFfi* out) {
      *out = versions_;
      return true;
    };
  }
  void TearDown() override { fake::core().reset(); }

  vk::ScopedClock clock_{kTestClock};
  DataCache** cache_ = fake::cache();
  DataVersionsFfi versions_{3, 3, 3, 3, 3};
};

TEST_F(Memos, FrameMemoRecomputesOnlyWhenWhatItReadsEditsOrInputsMove) {
  vk::FrameMemo<int, std::string> memo(vk::kCatalogue | vk::kInventory);
  int computed = 0;
  auto get = [&](const std::string& input) { return memo.get(cache_, input, [&] { return ++computed; }); };

  EXPECT_EQ(get("res"), 1);
  EXPECT_EQ(get("res"), 1);  // same frame inputs, same data
  EXPECT_EQ(get("cap"), 2);  // the view's own input moved
  versions_.projects++;      // kinds it does not read
  versions_.production++;
  versions_.distributors++;
  EXPECT_EQ(get("cap"), 2);
  versions_.inventory++;  // the server-update thread changed what it reads
  EXPECT_EQ(get("cap"), 3);
  versions_.catalogue++;
  EXPECT_EQ(get("cap"), 4);
  g_unix_now += 5;  // the clock alone changes nothing
  EXPECT_EQ(get("cap"), 4);
  EXPECT_FALSE(vk::after_edit(false));  // a refused edit changes nothing
  EXPECT_EQ(get("cap"), 4);
  EXPECT_EQ(vk::after_edit(int64_t{42}), 42);  // an accepted edit (a new ipn) does
  EXPECT_EQ(get("cap"), 5);
  memo.forget();
  EXPECT_EQ(get("cap"), 6);
}

// An answer is given for the inputs it was counted for and no other: none until the first arrives, the one
// before while newer data is counted, none while another input's count runs or after it answered.
TEST_F(Memos, OffFrameMemoAnswersOnlyForTheInputsItCountedFor) {
  vk::OffFrameMemo<std::string, std::string> memo(vk::kCatalogue);
  std::atomic<int> counted{0};
  auto gate = std::make_unique<JobGate>();
  auto get = [&](const std::string& input) {
    const std::string* answer = memo.get(cache_, input, [&gate, &counted](const std::string& asked) {
      gate->pass();
      return asked + std::to_string(++counted);
    });
    return answer != nullptr ? *answer : std::string("counting");
  };
  auto answered = [&](const std::string& input) {
    gate->open();
    const std::string answer = get(input);
    gate = std::make_unique<JobGate>();
    return answer;
  };

  EXPECT_EQ(get("res"), "counting");
  EXPECT_EQ(answered("res"), "res1");
  versions_.catalogue++;
  EXPECT_EQ(get("res"), "res1");  // newer data is being counted: the answer before stays
  EXPECT_EQ(answered("res"), "res2");
  EXPECT_EQ(get("cap"), "counting");  // another input's count runs
  EXPECT_EQ(answered("cap"), "cap3");
  EXPECT_EQ(get("res"), "counting");  // the answer is another input's
  EXPECT_EQ(answered("res"), "res4");
  EXPECT_EQ(get("res"), "res4");
  EXPECT_EQ(memo.answers(), 4u);
  EXPECT_FALSE(gate->passed_on_ui());
  gate.reset();
}

// Whether the walks of the job running now are told to stop (what cache_walks_stop_when was given last).
bool WalksToldToStop() {
  const auto given = fake::core().last<&cache_walks_stop_when>();
  return given && std::get<0>(*given) != nullptr && std::get<0>(*given)(std::get<1>(*given));
}

// Only the count for what is shown now is worked on: an input typed on from stops the count under way
// for the one before (its walks are told to stop) and drops the one queued for another, and the count for
// the input shown starts at once.
TEST_F(Memos, OffFrameMemoStopsTheCountOfAnInputNoLongerShown) {
  vk::OffFrameMemo<std::string, std::string> memo(vk::kCatalogue);
  auto gate = std::make_unique<JobGate>();
  std::mutex mu;
  std::vector<std::string> counted;  // each input counted, with whether its walks were told to stop
  std::promise<void> started;  // the count for "1" is under way
  auto get = [&](const std::string& input) {
    const std::string* answer = memo.get(cache_, input, [&](const std::string& asked) {
      if (asked == "1") started.set_value();
      gate->pass();
      std::lock_guard lock(mu);
      counted.push_back(asked + (WalksToldToStop() ? " stopped" : ""));
      return asked;
    });
    return answer != nullptr ? *answer : std::string("counting");
  };
  EXPECT_EQ(get("1"), "counting");
  started.get_future().wait();
  EXPECT_EQ(get("12"), "counting");
  EXPECT_EQ(get("123"), "counting");
  gate->open();
  EXPECT_EQ(get("123"), "123");
  EXPECT_EQ(counted, (std::vector<std::string>{"1 stopped", "123"}));
  EXPECT_FALSE(WalksToldToStop());  // this thread's walks heed no test after a job
  gate.reset();
}

// A memo no frame asked for since the frame before (its popup closed, its view left) has its count
// stopped by the next memo asked, and counts again once it is asked again.
TEST_F(Memos, OffFrameMemoStopsTheCountOfAViewNoLongerDrawn) {
  ImGuiHeadless gui(ImVec2(800, 600));
  vk::OffFrameMemo<std::string> left(vk::kCatalogue), shown(vk::kCatalogue);
  auto gate = std::make_unique<JobGate>();
  std::mutex mu;
  std::vector<std::string> counted;
  std::promise<void> started;  // the first count of `left` is under way
  std::atomic<bool> once{false};
  auto count = [&](const char* what) {
    return [&, what] {
      if (std::string(what) == "left" && !once.exchange(true)) started.set_value();
      gate->pass();
      std::lock_guard lock(mu);
      counted.push_back(std::string(what) + (WalksToldToStop() ? " stopped" : ""));
      return std::string(what);
    };
  };
  const std::string* answer = nullptr;
  gui.Frame([&] { left.get(cache_, count("left")); });
  started.get_future().wait();
  gui.Frame([&] { shown.get(cache_, count("shown")); });
  gui.Frame([&] { shown.get(cache_, count("shown")); });
  gate->open();
  gui.Frame([&] { answer = shown.get(cache_, count("shown")); });
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(counted, (std::vector<std::string>{"left stopped", "shown"}));
  gui.Frame([&] { answer = left.get(cache_, count("left")); });
  EXPECT_EQ(answer, nullptr);  // what was cut short is not an answer
  background().drain();
  gui.Frame([&] { answer = left.get(cache_, count("left")); });
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(*answer, "left");
  EXPECT_EQ(counted.back(), "left");
  gate.reset();
}

TEST_F(Memos, MissMemoAsksAgainAfterThirtySecondsOrADataChange) {
  vk::MissMemo<std::pair<std::string, int64_t>> misses(vk::kCatalogue);
  int asked = 0;
  int found = 7;
  bool present = false;
  auto find = [&](int64_t ipn) {
    return misses.find(cache_, {"resistor", ipn}, [&] {
      ++asked;
      return OwnedInt(present ? &found : nullptr);
    });
  };
  g_released.clear();

  EXPECT_FALSE(find(5));
  EXPECT_FALSE(find(5));  // remembered: not asked
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(find(6));  // another key is asked for
  EXPECT_EQ(asked, 2);
  g_steady_now += 29.9;
  EXPECT_FALSE(find(5));
  EXPECT_EQ(asked, 2);
  g_steady_now += 0.1;  // 30 s after it was noted
  EXPECT_FALSE(find(5));
  EXPECT_EQ(asked, 3);

  EXPECT_FALSE(find(5));
  EXPECT_EQ(asked, 3);
  versions_.inventory++;  // a kind the parts are not
  EXPECT_FALSE(find(5));
  EXPECT_EQ(asked, 3);
  versions_.catalogue++;  // the parts changed: every miss is forgotten
  present = true;
  EXPECT_TRUE(find(5));
  EXPECT_TRUE(find(5));  // what is found is asked for every time
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(g_released.count(&found), 2u);
}

// The texts of a list's rows are read a batch at a time from the row asked for, once, until the catalogue
// changes; a part the cache no longer holds has none.
TEST_F(Memos, ShownTextsReadInBatchesUntilTheCatalogueChanges) {
  std::vector<qm::ffi_string::PartRowText> listed;
  for (int64_t ipn = 0; ipn < 100; ipn++) listed.push_back({"resistor", {}, {}, ipn, 0, 1});  // row i, ipn i
  const auto rows = vk::PartRows::from([&](PartRowFfi** out) { return fake::hand_out_rows(listed, out); });
  std::string maker = "ACME";
  fake::core().cache_get_part_rows_of = [&](DataCache**, const PartIdFfi* ids, size_t count, PartRowFfi** out) {
    std::vector<std::string> mpns;  // alive until handed out
    mpns.reserve(count);
    std::vector<qm::ffi_string::PartRowText> found;
    for (size_t i = 0; i < count; i++) {
      if (ids[i].ipn == 71) continue;
      mpns.push_back("R" + std::to_string(ids[i].ipn));
      found.push_back({ids[i].ptype, mpns.back(), maker, ids[i].ipn, 0, 1});
    }
    return fake::hand_out_rows(found, out);
  };
  vk::ShownTexts texts;
  EXPECT_EQ(texts.of(cache_, rows, 10).mpn, "R10");  // reads rows 10 to 73
  EXPECT_EQ(texts.of(cache_, rows, 73).mfg, "ACME");
  EXPECT_EQ(texts.of(cache_, rows, 71).mpn, "");  // not cached
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows_of>(), 1u);
  EXPECT_EQ(texts.of(cache_, rows, 74).mpn, "R74");
  EXPECT_EQ(texts.of(cache_, rows, 5).mpn, "R5");  // up to the rows already read
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_part_rows_of>())->size(), 5u);
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows_of>(), 3u);
  maker = "Yageo";
  versions_.inventory++;
  EXPECT_EQ(texts.of(cache_, rows, 10).mfg, "ACME");
  versions_.catalogue++;
  EXPECT_EQ(texts.of(cache_, rows, 10).mfg, "Yageo");
  EXPECT_EQ(fake::core().calls<&cache_get_part_rows_of>(), 4u);
}

// ---- clipped tables -------------------------------------------------------------------------------------

// A form's writes run off the UI thread in the order they were sent, one at a time for each key; each answer
// comes in a later frame, with what its write gave, and knows whether its form still waits for it (one
// that was closed, or reset, no longer does).
TEST(Writes, AnswersComeLaterInTheOrderSentEachToTheFormThatWaits) {
  JobGate gate;
  vk::Writes<int> form;
  std::vector<std::string> answers;
  auto send = [&](int key, int value) {
    return form.send(
        key,
        [&gate, value] {
          gate.pass();
          return value;
        },
        [&answers](int result, const vk::Answer& a) {
          answers.push_back(std::to_string(result) + (a.waited ? " waited" : " forgotten"));
        });
  };
  EXPECT_TRUE(send(1, 10));
  EXPECT_TRUE(send(2, 20));
  EXPECT_FALSE(send(1, 11));  // pending: not sent twice
  EXPECT_TRUE(form.pending(1));
  vk::TakeWriteAnswers();
  EXPECT_TRUE(answers.empty());  // no answer yet: nothing waits for it
  form.forget(2);                // its form closed
  EXPECT_FALSE(form.pending(2));
  EXPECT_TRUE(send(2, 21));  // sent anew
  vk::Writes<int> other;
  EXPECT_TRUE(other.send(
      3, [] { return 30; },
      [&answers](int result, const vk::Answer& a) {
        answers.push_back(std::to_string(result) + (a.waited ? " waited" : " forgotten"));
      }));
  other = vk::Writes<int>{};  // its form reset
  gate.open();
  EXPECT_EQ(vk::WritesUnanswered(), 4u);
  vk::TakeWriteAnswers();
  EXPECT_EQ(answers, (std::vector<std::string>{"10 waited", "20 forgotten", "21 waited", "30 forgotten"}));
  EXPECT_FALSE(form.any_pending());
  EXPECT_EQ(vk::WritesUnanswered(), 0u);
  EXPECT_FALSE(gate.passed_on_ui());
}

// Writes have a thread of their own: one never waits behind a view's count.
TEST(Writes, AWriteWaitsBehindNoCount) {
  std::promise<void> release;
  std::future<void> count =
      background().run(Job::ForFrame, [held = release.get_future().share()] { held.wait(); });
  vk::Writes<> form;
  bool answered = false;
  form.send([] { return true; }, [&answered](bool, const vk::Answer&) { answered = true; });
  writes().drain();
  vk::TakeWriteAnswers();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(is_ready(count));
  release.set_value();
  background().drain();
}

// Why a write was refused is read on the thread that made it, right after its job (the core keeps each
// thread's own), and told where the user sees it: in the form that still waits for it, else in a toast.
// A job that fails before it reaches the core gives its own reason in place of a stale one.
TEST(Writes, ARefusalCarriesTheWriteThreadsReasonToItsFormOrAToast) {
  ImGuiHeadless gui(ImVec2(800, 600));  // the toasts' clock
  fake::core().reset();
  ClearToasts();
  auto writer = std::make_shared<std::atomic<std::thread::id>>();
  fake::core().cache_get_write_error = [writer]() -> char** {
    return std::this_thread::get_id() == writer->load() ? fake::string_cell("403 not allowed") : nullptr;
  };
  auto refused_write = [writer] {
    writer->store(std::this_thread::get_id());  // the core's write call
    return false;
  };
  vk::Writes<int> form;
  std::vector<std::string> reasons;
  auto send = [&](int key, auto write) {
    form.send(key, write, [&reasons, key](bool, const vk::Answer& a) {
      reasons.push_back(a.reason);
      a.refused("Could not save " + std::to_string(key));
    });
  };
  send(1, refused_write);
  send(2, refused_write);
  form.forget(2);  // its form closed
  send(3, [] {
    vk::refuse_write("the part is gone");
    return false;
  });
  writes().drain();
  vk::TakeWriteAnswers();
  EXPECT_EQ(reasons, (std::vector<std::string>{"403 not allowed", "403 not allowed", "the part is gone"}));
  EXPECT_EQ(form.failure(1).text(), "Could not save 1: 403 not allowed");
  EXPECT_TRUE(form.failure(2).empty());
  EXPECT_EQ(form.failure(3).reason, "the part is gone");
  ASSERT_EQ(QueuedToasts().size(), 1u);  // the closed form's alone
  EXPECT_EQ(QueuedToasts()[0].text, "Could not save 2: 403 not allowed");
  EXPECT_EQ(QueuedToasts()[0].type, TOAST_ERROR);

  send(1, [] { return true; });  // sent again: the form no longer shows the last refusal
  EXPECT_TRUE(form.failure(1).empty());
  writes().drain();
  vk::TakeWriteAnswers();
  ClearToasts();

  // A form drawn in the frame before the answer shows the refusal alone; one that was not (another view or
  // record is shown) keeps it for when it is shown again, and it is told in a toast as well.
  {
    JobGate gate;
    auto held_refusal = [&gate, refused_write] {
      gate.pass();
      return refused_write();
    };
    send(4, held_refusal);
    send(5, held_refusal);
    vk::TakeWriteAnswers();  // the next frame, in which the form shows another record
    gate.open();
  }
  EXPECT_TRUE(form.failure(4).empty());  // the frame after: the form shows key 4's record
  vk::TakeWriteAnswers();
  EXPECT_EQ(form.failure(4).text(), "Could not save 4: 403 not allowed");
  EXPECT_EQ(form.failure(5).text(), "Could not save 5: 403 not allowed");
  ASSERT_EQ(QueuedToasts().size(), 1u);
  EXPECT_EQ(QueuedToasts()[0].text, "Could not save 5: 403 not allowed");
  ClearToasts();
  fake::core().reset();
}

// A write sent while an earlier one still runs shows that it waits for it, until that one has ended.
TEST(Writes, AWriteBehindAnotherIsQueuedUntilThatOneEnds) {
  JobGate gate;
  vk::Writes<int> form;
  form.send(
      1,
      [&gate] {
        gate.pass();
        return true;
      },
      [](bool, const vk::Answer&) {});
  EXPECT_FALSE(form.pending(1).queued);  // nothing before it
  form.send(
      2, [] { return true; }, [](bool, const vk::Answer&) {});
  EXPECT_TRUE(form.pending(2).queued);
  EXPECT_STREQ(vk::PendingLabel(form.pending(2)), "Waiting for an earlier change...");
  EXPECT_STREQ(vk::PendingLabel(form.pending(1)), "Saving...");
  gate.open();
  vk::TakeWriteAnswers();
  EXPECT_FALSE(form.any_pending());
}

TEST(ClippedRows, OnlyVisibleRowsCallTheCore) {
  fake::core().reset();
  ImGuiHeadless gui(ImVec2(800, 600));
  std::vector<size_t> drawn;
  auto frame = [&](float scroll) {
    drawn.clear();
    gui.WindowFrame([&] {
      if (ImGui::BeginTable("parts", 2, ImGuiTableFlags_ScrollY, ImVec2(0, 300))) {
        if (scroll >= 0) ImGui::SetScrollY(scroll);
        vk::ClippedTableRows(100'000, [&](size_t i) {
          drawn.push_back(i);
          ImGui::TableNextColumn();
          vk::Handle<Part> part(cache_get_part(fake::cache(), "resistor", static_cast<int64_t>(i)));
          ImGui::Text("%zu", i);
        });
        ImGui::EndTable();
      }
    });
  };
  frame(-1);
  frame(-1);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), 0u);
  EXPECT_LT(drawn.size(), 40u);
  EXPECT_LT(fake::core().calls<&cache_get_part>(), 200u);

  const float row = ImGui::GetTextLineHeight() + ImGui::GetStyle().CellPadding.y * 2;
  frame(row * 50'000);
  frame(-1);
  ASSERT_FALSE(drawn.empty());
  EXPECT_NEAR(static_cast<double>(drawn.back()), 50'000.0, 40.0);
  EXPECT_LT(fake::core().calls<&cache_get_part>(), 400u);
  fake::core().reset();
}

// ---- list tables ------------------------------------------------------------------------------------------

// Stretching columns share the room by their weights but keep at least their least widths; where the room is
// less, the table scrolls sideways and still shows every row and what follows it.
TEST(ListTable, ColumnsKeepTheirLeastWidthsAndANarrowTableScrollsSideways) {
  struct Case {
    float display;
    ImGuiTableFlags flags;
    ImVec2 size;
    const char* maker;  // the second column's label
    bool sideways;
  };
  const char* kLong = "The maker of the part, in full";  // weighs more than the names' column
  const Case cases[] = {
      {800, 0, ImVec2(0, 0), "Maker", false},
      {800, ImGuiTableFlags_ScrollY, ImVec2(0, 200), "Maker", false},
      {800, 0, ImVec2(0, 0), kLong, false},
      {340, 0, ImVec2(0, 0), kLong, true},    // both least widths fit, but not the names' share of the room
      {200, 0, ImVec2(0, 0), "Maker", true},  // as high as its rows
      {200, ImGuiTableFlags_ScrollY, ImVec2(0, 200), "Maker", true},
      {200, 0, ImVec2(0, 60), "Maker", true},  // scrolls up and down within the height given
  };
  for (const Case& k : cases) {
    ImGuiHeadless gui(ImVec2(k.display, 600));
    ImGuiTable* table = nullptr;
    float name = 0, maker = 0, below = 0;
    for (int frame = 0; frame < 3; frame++)
      gui.WindowFrame([&] {
        name = vk::CharsWidth(vk::kNameChars);
        maker = vk::CharsWidth(vk::kTextChars);
        if (vk::BeginListTable(
                "list", {{"Name", name}, {k.maker, maker}, {"Qty", 60, ImGuiTableColumnFlags_WidthFixed}},
                ImGuiTableFlags_Borders | k.flags, k.size)) {
          table = ImGui::GetCurrentTable();
          ImGui::TableHeadersRow();
          for (int i = 0; i < 6; i++) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::Text("part %d", i);
          }
          ImGui::EndTable();
        }
        below = ImGui::GetCursorScreenPos().y;
      });
    SCOPED_TRACE(testing::Message() << k.display << " wide, flags " << k.flags << ", height " << k.size.y
                                    << ", " << k.maker);
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->Columns[0].WidthGiven, name - 1);
    EXPECT_GE(table->Columns[1].WidthGiven, maker - 1);
    EXPECT_EQ((table->Flags & ImGuiTableFlags_ScrollX) != 0, k.sideways);
    if (k.sideways && k.size.y == 0) {
      EXPECT_LE(table->RowPosY2, table->InnerClipRect.Max.y + 1);  // the last row in view
      EXPECT_GE(below, table->RowPosY2);                           // what follows lies below the rows
    } else if (k.sideways) {
      EXPECT_NEAR(table->OuterRect.GetHeight(), k.size.y, 1);
      EXPECT_TRUE(table->Flags & ImGuiTableFlags_ScrollY);
    }
  }
}

// ---- labels and times -----------------------------------------------------------------------------------

TEST(Labels, LifecycleAndOrderStatus) {
  struct Case {
    int64_t lifecycle;
    bool spell_out;
    const char* label;
    bool plain;
    bool danger;
  };
  const Case cases[] = {
      {1, false, "Production", true, false},
      {2, false, "NRND", false, true},
      {2, true, "Not Recommended for New Designs", false, true},
      {3, false, "Last Time Buy", false, true},
      {4, true, "Obsolete", false, true},
      {0, false, "Unknown", false, false},
      {5, false, "Unknown", false, false},
      {-1, false, "Unknown", false, false},
  };
  for (const Case& c : cases) {
    const vk::StatusLook look = vk::lifecycle_look(c.lifecycle, c.spell_out);
    EXPECT_STREQ(look.label, c.label) << c.lifecycle;
    EXPECT_EQ(look.plain, c.plain) << c.lifecycle;
    if (!c.plain) {
      const ImVec4 want = c.danger ? QM_STATUS_DANGER : QM_STATUS_WARNING;
      EXPECT_EQ(look.colour.x, want.x) << c.lifecycle;
    }
  }
  EXPECT_STREQ(vk::lifecycle_label(3), "Last Time Buy");
  EXPECT_STREQ(vk::lifecycle_label(5), "Unknown");

  EXPECT_STREQ(vk::order_status_look(3).label, "In Progress");
  EXPECT_EQ(vk::order_status_look(3).colour.x, QM_STATUS_SUCCESS.x);
  EXPECT_EQ(vk::order_status_look(0).colour.x, QM_STATUS_DRAFT.x);
  EXPECT_STREQ(vk::order_status_look(6).label, "Unknown");
  EXPECT_STREQ(vk::order_status_look(-1).label, "Unknown");
}

TEST(Time, DurationTexts) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "Just Now"},         {-3, "-3 sec"},          {-3600, "-3600 sec"},
      {59, "59 sec"},          {60, "1 min"},           {3599, "59 min"},
      {3600, "1 hr, 0 min"},   {3660, "1 hr, 1 min"},   {86399, "23 hr, 59 min"},
      {86400, "1 days, 0 hr"}, {90060, "1 days, 1 hr"}, {1754780207, "20309 days, 22 hr"},
      {1754780208, "Never"},   {INT64_MAX, "Never"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(vk::formatTimeDuration(seconds), text) << seconds;
}

TEST(Time, LocalTimeText) {
  ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_EQ(vk::format_local_time(0), "-");
  EXPECT_EQ(vk::format_local_time(0, "%b %d", ""), "");
  EXPECT_EQ(vk::format_local_time(1754780208), "2025-08-09 22:56");
  EXPECT_EQ(vk::format_local_time(86400 * 45, "%b %d"), "Feb 15");
  {
    ScopedEnv berlin("TZ", "Europe/Berlin");
    tzset();
    EXPECT_EQ(vk::format_local_time(1754780208), "2025-08-10 00:56");
  }
  tzset();
}

}  // namespace
