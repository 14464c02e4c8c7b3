// The program's end and the data it cuts short: a long list stops being read between pieces, a list that
// arrives once the end has begun is not read, a download's install stops between part types, and what is
// cut short is left to the process (which gives its memory back at once) rather than freed record
// by record on the way out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/call.hpp"
#include "core/shutdown.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/services/view_rows.hpp"
#include "data/store/data_cache.hpp"
#include "json/record.hpp"
#include "parts/part.hpp"

namespace qm {
namespace {

// Whatever a test does, the tests after it run before the end.
class ProgramsEnd : public ::testing::Test {
 protected:
  void TearDown() override { shutdown::reset_for_tests(); }
};

std::vector<parts::Part> some_parts(size_t n, const std::string& ptype = "resistor") {
  std::vector<parts::Part> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    out.push_back(parts::Part::create(int64_t(i + 1), 0, Lifecycle::Production, ptype, "ACME",
                                      "MPN-" + std::to_string(i)));
  return out;
}

// Counts its copies alive, so that a test sees whether what was left to the process was freed.
struct Counted {
  static inline int alive = 0;
  bool owns = true;
  Counted() { ++alive; }
  Counted(Counted&& other) noexcept : owns(std::exchange(other.owns, false)) {}
  ~Counted() {
    if (owns) --alive;
  }
};

TEST_F(ProgramsEnd, WhatIsLeftToTheProcessIsFreedOnlyWithIt) {
  {
    std::vector<Counted> before(3);
    shutdown::leave_to_exit(before);  // no end yet: the owner frees it as usual
  }
  EXPECT_EQ(Counted::alive, 0);
  shutdown::begin();
  {
    std::vector<Counted> after(3);
    shutdown::leave_to_exit(after);
  }
  EXPECT_EQ(Counted::alive, 3) << "freed on the way out";
  shutdown::reset_for_tests();  // a test's next program life frees it
  EXPECT_EQ(Counted::alive, 0);
}

// A reader asked to stop between pieces fails within one piece of the stop, with what it read left in the
// list.
TEST_F(ProgramsEnd, ALongListStopsBeingReadBetweenPieces) {
  const std::string text = json::to_text(some_parts(5000));
  static int asked = 0;
  asked = 0;
  json::Reader r;
  r.stop = [] { return ++asked >= 2; };
  std::vector<parts::Part> read;
  EXPECT_FALSE(json::read_text(r, text, read));
  EXPECT_EQ(read.size(), 2 * json::Reader::kStopEvery);

  json::Reader never;
  never.stop = [] { return false; };
  EXPECT_TRUE(json::read_text(never, text, read));
  EXPECT_EQ(read.size(), 5000u);
}

// A list that has arrived when the end begins is not read: the call ends as the transfers do.
TEST_F(ProgramsEnd, AListThatArrivesAfterTheEndBeganIsNotRead) {
  api::Response answer;
  answer.status = 200;
  answer.body = json::to_text(some_parts(5000));
  ASSERT_TRUE(api::read_json<std::vector<parts::Part>>(answer));
  shutdown::begin();
  const auto read = api::read_json<std::vector<parts::Part>>(answer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::Ended);
}

// A download's lists, all in, are not installed once the end has begun: the staged catalogue stays empty.
TEST_F(ProgramsEnd, ADownloadIsNotInstalledOnceTheEndBegan) {
  auto download = [] {
    data::cache::PartTypes::Download d;
    d.types = std::vector<api::PartType>{{1, "resistor", 0, std::nullopt, {}}, {2, "capacitor", 0, std::nullopt, {}}};
    d.parts.push_back(some_parts(3, "resistor"));
    d.parts.push_back(some_parts(2, "capacitor"));
    return d;
  };
  data::cache::PartTypes now(8);
  ASSERT_TRUE(now.apply_init(download()));
  EXPECT_EQ(now.data.len(), 2u);

  shutdown::begin();
  data::cache::PartTypes ended(8);
  EXPECT_FALSE(ended.apply_init(download()));
  EXPECT_EQ(ended.data.len(), 0u);
}

// A count or a list over the catalogue (a view's job, waited for on the way out) stops once the end has
// begun: no frame is left to show it, and what it found is no answer.
TEST_F(ProgramsEnd, AWalkOverTheCatalogueStopsOnceTheEndBeganAndFails) {
  data::DataCache cache(api::Config{}, 8, 8, 8);
  cache.with_write([](data::DataCacheInner& s) {
    for (const parts::Part& p : some_parts(20'000)) s.part_type.add_inner("resistor", p.ipn, p);
    return true;
  });
  // Every part has no sensor: a stock of 0, below any threshold.
  ASSERT_EQ(data::view_rows::low_stock(cache, 10)->rows.size(), 20'000u);
  ASSERT_EQ((*data::view_rows::part_rows(cache, "resistor"))->rows.size(), 20'000u);
  // The end begins between two slices of a walk under way.
  data::WalkPace ending{std::chrono::microseconds(0), [] { shutdown::begin(); }};
  auto cut = data::view_rows::low_stock(cache, 10, ending);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::Ended);
  auto later = data::view_rows::part_rows(cache, "resistor");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, ErrorKind::Ended);
}

}  // namespace
}  // namespace qm
