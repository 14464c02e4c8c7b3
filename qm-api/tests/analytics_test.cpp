/*
 * Checks the flattening of project versions into part lines, and the costs, shortages, lifecycle
 * lists, composite BOM and searches over the same caches. Tests fill a World by hand and pass its
 * view, or a cache copied from it, to the analytics functions; many compare outcomes as text,
 * which dump makes from a value or a failure. The last test fills seeded random Worlds instead and
 * compares the functions with Naive, a plain recomputation. Random projects refer only to deeper
 * levels, because Naive follows references without a cycle or overflow check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "data/analytics/mod.hpp"
#include "data/analytics/part_lists.hpp"
#include "data/store/data_cache.hpp"
#include "log_capture.hpp"

namespace qm::test {
namespace {

namespace analytics = data::analytics;
using boms::Item;
using parts::Part;
using prjs::PrjBom;
using prjs::PrjVersion;
using prjs::Subprj;

// to_chars without a precision gives the shortest text that reads back as the same double, so
// equal texts mean equal doubles. It writes no terminating zero, which is why the string ends at
// r.ptr.
std::string shortest(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Price breaks as (quantity, price text).
using Breaks = std::vector<std::pair<int64_t, std::string>>;

// Small hand-made caches.
struct World {
  data::cache::PartTypes ptypes;
  data::cache::PrjCache prjs;
  data::cache::BomCache boms;
  data::cache::SensorCache sensors;

  analytics::CacheView view() const { return {ptypes, prjs, boms, sensors}; }
  // A cache object holding these caches, for the lists walked over a whole type or the catalogue.
  std::unique_ptr<data::DataCache> cache() const {
    // The four caches are copied, so a part or BOM added to the World afterwards does not reach
    // the returned object; call this after the last addition.
    auto c = std::make_unique<data::DataCache>(api::Config{}, 8, 8, 8);
    c->with_write([&](data::DataCacheInner& s) {
      s.part_type = ptypes;
      s.prj = prjs;
      s.bom = boms;
      s.sensor = sensors;
      return true;
    });
    return c;
  }

  // A part with one offer from "D" holding these breaks (none: no offer at all).
  Part& part(std::string ptype, int64_t ipn, std::optional<Breaks> breaks = Breaks{{1, "1"}},
             Lifecycle lc = Lifecycle::Production) {
    Part p = Part::create(ipn, 0, lc, ptype, "mfg", "mpn" + std::to_string(ipn));
    // Absent and empty breaks differ: absent leaves the part without an offer, empty gives it an
    // offer from D that has no price.
    if (breaks) {
      auto offer = parts::DistPart::create("D", "D-" + std::to_string(ipn));
      for (const auto& [q, price] : *breaks) offer.prices.push_back({*Decimal::parse(price), q});
      p.add_dist("D", std::move(offer));
    }
    ptypes.add_inner(ptype, ipn, p);
    // The caller gets the cached part, not p, so w.part("U", 7).prj_ipn = 20 changes what the
    // analytics functions will read.
    return *ptypes.get_value_mut_inner(ptype, ipn);
  }
  void bom(int64_t ipn, std::string version, std::vector<Item> lines) {
    // The first version creates the BOM and later calls add versions to it, which is how
    // random_world gives one BOM both A and B. The ipn is set on the value as well as used as the
    // key, because Naive::bom_version searches by the value's.
    if (!boms.entries().exists(ipn)) {
      boms::Bom b = boms::Bom::create("B" + std::to_string(ipn), 0);
      b.ipn = ipn;
      boms.data.add(ipn, std::move(b));
    }
    boms::BomVersion v = boms::BomVersion::create(std::move(version));
    v.parts = std::move(lines);
    boms.data.get_mut_value(ipn)->versions.push_back(std::move(v));
  }
  PrjVersion& prj(int64_t ipn, std::string version, std::vector<PrjBom> bom_refs,
                  std::vector<Subprj> subs = {}) {
    if (!prjs.entries().exists(ipn))
      prjs.data.add(ipn, prjs::Prj::create(ipn, "P" + std::to_string(ipn), "M"));
    // Versions of one project are kept in call order, which decides between versions with equal
    // times in ProjectsUsingAPart.
    auto& versions = prjs.data.get_mut_value(ipn)->versions;
    versions.push_back(PrjVersion::create(std::move(version), "ann", std::move(bom_refs), std::move(subs)));
    // Use or copy the result before adding another version to the same project, as push_back may
    // move the earlier ones.
    return versions.back();
  }
  void stock(std::string sn, std::string ptype, int64_t ipn, int64_t q) {
    // create takes the sensor type first and the serial second; both are strings, so swapping them
    // would still compile.
    sensors::Sensor s = sensors::Sensor::create("load", sn, q);
    s.assign_part(std::move(ptype), ipn);
    sensors.add(std::move(s));
  }
};

// Makes a root that is in no cache: the functions under test take the version itself and look up
// only what it refers to.
PrjVersion version(std::vector<PrjBom> bom_refs, std::vector<Subprj> subs = {}) {
  return PrjVersion::create("root", "ann", std::move(bom_refs), std::move(subs));
}

// "C:1x2#7 R:1x5#1": part type, ipn, quantity, line number.
std::string dump(const std::vector<Item>& items) {
  std::string s;
  for (const Item& i : items) {
    s += (s.empty() ? "" : " ") + i.part_type + ":" + std::to_string(i.part_ipn) + "x" +
         std::to_string(i.quantity) + "#" + std::to_string(i.line_number);
  }
  return s;
}
// A failure becomes text beginning with "error: ", so one expected string covers both outcomes,
// and an empty list, which gives an empty string, is told from a failure.
std::string dump(const Result<std::vector<Item>>& r) {
  return r ? dump(*r) : "error: " + r.error().message;
}
std::string dump(const Result<double>& r) {
  return r ? shortest(*r) : "error: " + r.error().message;
}
// Writes each part with the quantity to buy, in list order, so the expected text checks the
// sorting too.
std::string dump(const Result<analytics::Shortage>& r) {
  if (!r) return "error: " + r.error().message;
  std::string s;
  for (const auto& [p, q] : *r)
    s += (s.empty() ? "" : " ") + p->ptype + ":" + std::to_string(p->ipn) + "x" + std::to_string(q);
  return s;
}
std::string dump(const Result<analytics::PartRefs>& r) {
  if (!r) return "error: " + r.error().message;
  std::string s;
  for (const Part* p : *r) s += (s.empty() ? "" : " ") + p->ptype + ":" + std::to_string(p->ipn);
  return s;
}
std::string dump(const Result<std::vector<Part>>& r) {
  if (!r) return "error: " + r.error().message;
  std::string s;
  for (const Part& p : *r) s += (s.empty() ? "" : " ") + p.ptype + ":" + std::to_string(p.ipn);
  return s;
}

// Runs `f`, handing back what it wrote to standard output.
template <class F>
std::string stdout_of(F f) {
  // GoogleTest allows one capture of standard output at a time, so f must not call stdout_of
  // itself.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Parts R:1, R:2, C:1; U:7 the built form of project 20, U:8 of project 99. BOMs 100, 101, 102 (the
// built forms), 200; project 20 (BOM 200) and project 21 (project 20 three times, BOM 101).
World flatten_world() {
  World w;
  w.part("R", 1);
  w.part("R", 2);
  w.part("C", 1);
  w.part("U", 7).prj_ipn = 20;
  w.part("U", 8).prj_ipn = 99;
  w.bom(100, "A", {{"R", 1, 2, 1}, {"C", 1, 1, 2}});
  w.bom(101, "A", {{"R", 1, 3, 7}, {"R", 2, 1, 8}});
  w.bom(102, "A", {{"U", 7, 1, 1}, {"U", 8, 1, 2}, {"R", 2, 4, 3}});
  w.bom(200, "A", {{"R", 1, 5, 4}});
  w.prj(20, "v1", {{200, "A", 1}});
  w.prj(21, "v1", {{101, "A", 1}}, {{20, "v1", 3}});
  return w;
}

// Worked example for project 21 taken twice: one of it holds 3 * 5 = 15 of R:1 through project 20
// and 3 from BOM 101, together 18, which doubled is 36; R:2 goes from 1 to 2. The line number 4 is
// BOM 200's, since sub-project lines come first.
TEST(Analytics, Flattening) {
  struct Case {
    const char* what;
    PrjVersion root;
    std::string lines;
    std::string out = "";
    std::vector<std::string> warnings = {};
  };
  // A sub-project that is not cached gives an empty list and no failure: the expected text is
  // empty, where a failure would begin with "error: ". It shows as a line on standard output, not
  // as a warning.
  const Case cases[] = {
      {"no BOMs and no sub-projects", version({}), ""},
      {"a BOM reference's quantity is not applied; a shared part is summed and keeps its first line number",
       version({{100, "A", 3}, {101, "A", 1}}), "C:1x1#2 R:1x5#1 R:2x1#8"},
      {"references to a BOM or version not cached are skipped",
       version({{100, "B", 1}, {999, "A", 1}, {100, "A", 1}}), "C:1x1#2 R:1x2#1"},
      {"a sub-project's quantity multiplies its lines, which come before the version's own",
       version({{100, "A", 1}}, {{20, "v1", 2}}), "C:1x1#2 R:1x12#4"},
      {"each level is summed before the level above multiplies it", version({}, {{21, "v1", 2}}),
       "R:1x36#4 R:2x2#8"},
      {"the built form of a sub-project is dropped; another project's stays",
       version({{102, "A", 1}}, {{20, "v1", 1}}),
       "R:1x5#4 R:2x4#3 U:8x1#2",
       "",
       {"[qm-api] analytics: skipping BOM item U:7 \u2014 already included as subproject (prj_ipn=20)"}},
      {"without sub-projects no line is dropped", version({{102, "A", 1}}), "R:2x4#3 U:7x1#1 U:8x1#2"},
      {"a sub-project not cached empties the whole list",
       version({{100, "A", 1}}, {{20, "v1", 1}, {20, "v9", 1}}), "",
       "Issue getting project version from cache: 20:v9\n"},
  };
  const World w = flatten_world();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so a warning from one case cannot count in the next.
    LogCapture warnings(log::Level::Warn);
    Result<std::vector<Item>> lines;
    EXPECT_EQ(stdout_of([&] { lines = analytics::get_all_parts_for_prjver(w.view(), c.root); }), c.out);
    EXPECT_EQ(dump(lines), c.lines);
    EXPECT_EQ(warnings.take(), c.warnings);
  }
}

TEST(Analytics, SubProjectCyclesAndDeepChainsEnd) {
  World w = flatten_world();
  // 30 and 31 name each other; 40 names itself.
  const PrjVersion v30 = w.prj(30, "v1", {{100, "A", 1}}, {{31, "v1", 1}});
  w.prj(31, "v1", {{200, "A", 1}}, {{30, "v1", 2}});
  const PrjVersion v40 = w.prj(40, "v1", {{100, "A", 1}}, {{40, "v1", 2}});
  // 1000 -> 1001 -> ... -> 1299, each with BOM 200 (R:1 five times).
  for (int i = 0; i < 300; ++i) {
    std::vector<Subprj> next;
    // The last project names no other, so the chain fails for its depth alone. With the root 1000
    // at depth 0, project 1256 is at depth 256 and 1257 is the first one refused.
    if (i < 299) next.push_back({1001 + i, "v1", 1});
    w.prj(1000 + i, "v1", {{200, "A", 1}}, next);
  }
  const PrjVersion chain = *w.prjs.entries().get_value(1000)->find_ver("v1");
  // Levels of two projects, each naming both projects of the level below, each with BOM 200: 2^30 ways
  // down from the top of 31 levels (600 + 2 * level + k), and 23 levels (500...) whose last names the
  // first again. Walked path by path, either would not end in a lifetime.
  auto shared_levels = [&](int64_t first, int levels, std::optional<int64_t> back_to) {
    for (int level = 0; level < levels; ++level) {
      for (int64_t k = 0; k < 2; ++k) {
        std::vector<Subprj> below;
        if (level + 1 < levels)
          for (int64_t j = 0; j < 2; ++j) below.push_back({int32_t(first + 2 * (level + 1) + j), "v1", 1});
        else if (back_to)
          below.push_back({int32_t(*back_to), "v1", 1});
        w.prj(first + 2 * level + k, "v1", {{200, "A", 1}}, below);
      }
    }
    return *w.prjs.entries().get_value(first)->find_ver("v1");
  };
  // The 31 levels add up to 5 * (2^31 - 1) = 10737418235, more than 32 bits hold, and stay far
  // above the depth bound of 256.
  const PrjVersion shared = shared_levels(600, 31, std::nullopt);
  const PrjVersion shared_cycle = shared_levels(500, 23, 500);
  struct Case {
    const char* what;
    const PrjVersion& root;
    std::string lines, out;
  };
  // The reported name is one step past the start: from v30 the walk meets 31, then 30, then 31
  // again, and that last reference is the first to repeat. In the same way v40 reports 40, and the
  // levels from 500 report 502.
  const Case cases[] = {
      // Found before anything is flattened: the reference closing the cycle is reported, nothing listed.
      {"a cycle", v30, "", "Issue getting project version from cache: 31:v1\n"},
      {"a self-reference", v40, "", "Issue getting project version from cache: 40:v1\n"},
      // Versions down to depth 256 may be reached; the reference one level below is reported.
      {"a chain deeper than the bound", chain, "", "Issue getting project version from cache: 1257:v1\n"},
      {"a cycle below shared sub-projects", shared_cycle, "",
       "Issue getting project version from cache: 502:v1\n"},
      // R:1 five times in each project: 5 * (1 + 2 + 4 + ... + 2^30).
      {"shared sub-projects are flattened once", shared, "R:1x10737418235#4", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::vector<Item>> lines;
    EXPECT_EQ(stdout_of([&] { lines = analytics::get_all_parts_for_prjver(w.view(), c.root); }), c.out);
    EXPECT_EQ(dump(lines), c.lines);
  }
}

TEST(Analytics, LeafVersionsUnderSubProjects) {
  World w = flatten_world();
  w.prj(30, "v1", {}, {{31, "v1", 1}, {20, "v1", 1}});
  w.prj(31, "v1", {}, {{30, "v1", 1}});
  const auto view = w.view();
  const PrjVersion* v20 = analytics::FromCache<PrjVersion>::from_cache({20, "v1", 1}, view);
  ASSERT_NE(v20, nullptr);
  // The quantity of a reference does not repeat a leaf: 21 names 20 three times and adds it once.
  // A leaf reached from several references is kept each time, so v20 is expected once for 21, once
  // for 20 itself and once for 30.
  const std::vector<Subprj> refs = {{21, "v1", 1}, {99, "v1", 1}, {20, "v1", 1}, {30, "v1", 1}};
  // 21 gives way to 20; 99 names nothing; 30 leads to 31, whose way back to 30 is left out, and to 20.
  EXPECT_EQ(analytics::FromCache<PrjVersion>::from_cache_vec(refs, view),
            (std::vector<const PrjVersion*>{v20, v20, v20}));
}

TEST(Analytics, OverflowingQuantitiesFail) {
  World w;
  // This is 2^62, so two of them make 2^63, one more than INT64_MAX. The checks get there through
  // a sub-project quantity of 2, through two references to one BOM, and through building 2 units,
  // for the cost and for the shortage.
  const int64_t half = INT64_MAX / 2 + 1;
  w.part("R", 1, Breaks{{10, "1"}});
  w.bom(300, "A", {{"R", 1, half, 1}});
  // The need alone fits: INT64_MAX ends in 807 and this quantity in 802. The next multiple of 10
  // ends in 810, so only the rounding overflows.
  w.bom(301, "A", {{"R", 1, INT64_MAX - 5, 1}});
  w.prj(50, "v1", {{300, "A", 1}});
  const std::string overflow = "error: Quantity overflow for part: R:1";
  const auto v = w.view();
  EXPECT_EQ(dump(analytics::get_all_parts_for_prjver(v, version({}, {{50, "v1", 2}}))), overflow);
  EXPECT_EQ(dump(analytics::get_all_parts_for_prjver(v, version({{300, "A", 1}, {300, "A", 1}}))), overflow);
  EXPECT_EQ(dump(analytics::get_prj_cost(v, version({{300, "A", 1}}), 2)), overflow);
  EXPECT_EQ(dump(analytics::get_prj_insufficient_stock(v, version({{300, "A", 1}}), 2)), overflow);
  // The shortfall rounded up to the next multiple of 10 passes the largest quantity.
  EXPECT_EQ(dump(analytics::get_prj_insufficient_stock(v, version({{301, "A", 1}}), 1)), overflow);
}

TEST(Analytics, Costs) {
  World w;
  w.part("R", 1, Breaks{{10, "1"}});                                   // 3 units cost 10 (the minimum order)
  w.part("R", 2, Breaks{{1, "0.10"}, {100, "0.05"}, {1000, "0.04"}});  // 90 cost 9, or 5 buying 100
  w.part("R", 3, std::nullopt);
  w.part("R", 4, Breaks{});  // an offer without breaks cannot be priced
  w.part("R", 6, std::nullopt).mpn.clear();
  w.bom(1, "A", {{"R", 1, 1, 1}});
  w.bom(2, "A", {{"R", 2, 9, 1}});
  w.bom(3, "A", {{"R", 3, 1, 1}});
  w.bom(4, "A", {{"R", 4, 1, 1}});
  w.bom(5, "A", {{"R", 9, 1, 1}});
  w.bom(6, "A", {{"R", 6, 1, 1}});
  using Op = Result<double> (*)(const analytics::CacheView&, const PrjVersion&, int64_t);
  struct Case {
    const char* what;
    Op op;
    PrjVersion root;
    int64_t build;
    std::string want;
  };
  const std::string no_pricing = "error: Did not find distributor information for pricing for part: ";
  // Ten units of BOM 2 need 9 * 10 = 90 of R:2. At 0.10 they cost 9, while 100 at 0.05 cost 5 and
  // 1000 at 0.04 would cost 40, so the best price is 5, or 0.5 per unit. A sub-project that is not
  // cached leaves no parts to pay for, hence 0 and no failure.
  const Case cases[] = {
      {"nothing to build costs 0", analytics::get_prj_cost, version({}), 5, "0"},
      {"a sub-project not cached costs 0", analytics::get_prj_optimal_cost, version({}, {{7, "v", 1}}), 5,
       "0"},
      {"ten over three units: the double nearest ten thirds", analytics::get_prj_unit_cost,
       version({{1, "A", 1}}), 3, shortest(10.0 / 3)},
      {"price-break price", analytics::get_prj_cost, version({{2, "A", 1}}), 10, "9"},
      {"best price", analytics::get_prj_optimal_cost, version({{2, "A", 1}}), 10, "5"},
      {"best price per unit", analytics::get_prj_optimal_unit_cost, version({{2, "A", 1}}), 10, "0.5"},
      {"a part without offers, named by its MPN and type", analytics::get_prj_cost, version({{3, "A", 1}}), 1,
       no_pricing + "mpn3 (R)"},
      {"a part whose offers cannot be priced", analytics::get_prj_optimal_cost, version({{4, "A", 1}}), 1,
       no_pricing + "mpn4 (R)"},
      {"a part without an MPN, named by type and ipn", analytics::get_prj_unit_cost, version({{6, "A", 1}}),
       1, no_pricing + "R:6"},
      {"a part not cached", analytics::get_prj_unit_cost, version({{5, "A", 1}}), 1,
       "error: Missing part: R:9"},
      {"no cost per unit of nothing", analytics::get_prj_unit_cost, version({{1, "A", 1}}), 0,
       "error: Build quantity must be at least 1 for a cost per unit: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<double> cost;
    // The captured text is dropped; Flattening already checks the line printed for a sub-project
    // that is not cached.
    stdout_of([&] { cost = c.op(w.view(), c.root, c.build); });
    EXPECT_EQ(dump(cost), c.want);
  }
}

// A shortfall below the minimum order is raised to it, and a larger one is rounded up to a
// multiple of it. Stock 25 leaves 5 short, so 10 are listed; stock 5 leaves 25, so 30; with a
// minimum of 12 the same 25 becomes 36. A part whose need is covered is not listed.
TEST(Analytics, ShortageList) {
  struct Case {
    const char* what;
    int64_t moq;
    std::vector<int64_t> stock;  // one sensor each
    std::string want;
  };
  // Three per unit, ten units: 30 needed.
  const Case cases[] = {
      {"stock 25, minimum order 10: the minimum", 10, {25}, "R:1x10"},
      {"stock 5: the shortfall rounded up", 10, {5}, "R:1x30"},
      {"no stock", 10, {}, "R:1x30"},
      {"the stock of every sensor of the part counts", 10, {20, 5}, "R:1x10"},
      {"stock 30 covers the need", 10, {30}, ""},
      {"more than enough", 10, {45}, ""},
      {"minimum order 12, stock 5", 12, {5}, "R:1x36"},
      {"minimum order 1: the shortfall itself", 1, {7}, "R:1x23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.part("R", 1, Breaks{{c.moq, "1"}});
    w.part("R", 2);
    w.bom(1, "A", {{"R", 1, 3, 1}});
    for (size_t i = 0; i < c.stock.size(); ++i) w.stock("S" + std::to_string(i), "R", 1, c.stock[i]);
    // Stock of another part, well above the need of 30: counting it for R:1 would empty the list
    // in every case.
    w.stock("other", "R", 2, 1000);
    EXPECT_EQ(dump(analytics::get_prj_insufficient_stock(w.view(), version({{1, "A", 1}}), 10)), c.want);
  }
}

TEST(Analytics, ShortageListOrderAndFailures) {
  World w;
  w.part("R", 1, Breaks{{10, "1"}});
  w.part("C", 2, Breaks{{5, "1"}});
  w.part("R", 3, std::nullopt);
  w.part("R", 5);
  // This covers the need of 10, so the expected failure shows that a missing distributor counts
  // even when nothing has to be bought.
  w.stock("S1", "R", 3, 1000);
  // Each quantity fits in 64 bits but the two together are one past INT64_MAX, so the summing has
  // to fail instead of wrapping to a negative stock.
  w.stock("S2", "R", 5, INT64_MAX);
  w.stock("S3", "R", 5, 1);
  // R stands first here and C first in the result. Ten units need 10 of R:1 and 20 of C:2, already
  // multiples of the minimum orders 10 and 5, so nothing is rounded.
  w.bom(1, "A", {{"R", 1, 1, 1}, {"C", 2, 2, 2}});
  w.bom(2, "A", {{"R", 3, 1, 1}});
  w.bom(3, "A", {{"R", 9, 1, 1}});
  w.bom(4, "A", {{"R", 5, 1, 1}});
  struct Case {
    const char* what;
    PrjVersion root;
    std::string want;
  };
  const Case cases[] = {
      {"sorted by part type, then ipn", version({{1, "A", 1}}), "C:2x20 R:1x10"},
      {"nothing to build: none missing, no failure", version({}), ""},
      {"a part in stock without distributor still fails", version({{2, "A", 1}}),
       "error: No distributor information for part: mpn3 (R)"},
      {"a part not cached", version({{3, "A", 1}}), "error: Missing part: R:9"},
      {"a stock beyond 64 bits", version({{4, "A", 1}}),
       "error: Database error, could not get quantity for part: mpn5 (R)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dump(analytics::get_prj_insufficient_stock(w.view(), c.root, 10)), c.want);
  }
}

TEST(Analytics, PartsAtALifecycle) {
  World w;
  w.part("R", 1, Breaks{}, Lifecycle::Production);
  w.part("R", 2, Breaks{}, Lifecycle::Obsolete);
  w.part("R", 3, Breaks{}, Lifecycle::Production);
  w.part("C", 1, Breaks{}, Lifecycle::Production);
  // R:3 stands before R:1 and C:1, so the expected "C:1 R:1 R:3" shows a sorted list and not the
  // order of the BOM.
  w.bom(1, "A", {{"R", 3, 1, 1}, {"R", 1, 1, 2}, {"C", 1, 1, 3}, {"R", 2, 1, 4}});
  w.bom(2, "A", {{"R", 1, 1, 1}, {"R", 9, 1, 2}});
  // The part type holds an escape character and a line break, which printed raw would act on a
  // terminal and split the line.
  w.bom(3, "A", {{"R\x1b[2J\r\n", 9, 1, 1}});
  const auto v = w.view();
  const int32_t production = 1, obsolete = 4, nrnd = 2;
  const PrjVersion ok = version({{1, "A", 1}}), missing = version({{2, "A", 1}});

  EXPECT_EQ(dump(analytics::get_prj_part_for_lifecycle(v, ok, production)), "C:1 R:1 R:3");
  // A failure would read as 0 here and so could not pass for the expected count.
  EXPECT_EQ(analytics::get_prj_part_for_lifecycle_len(v, ok, production).value_or(0), 3u);
  EXPECT_EQ(analytics::get_prj_part_for_lifecycle_len(v, ok, obsolete).value_or(0), 1u);
  Result<analytics::PartRefs> list;
  Result<size_t> count;
  // No part in this World is at nrnd, so without R:9 the result would be an empty list; the part
  // that is not cached must turn it into a failure, which is both printed and returned.
  EXPECT_EQ(stdout_of([&] { list = analytics::get_prj_part_for_lifecycle(v, missing, nrnd); }),
            "Missing part: R:9\n");
  EXPECT_EQ(dump(list), "error: Missing part: R:9");
  EXPECT_EQ(stdout_of([&] { count = analytics::get_prj_part_for_lifecycle_len(v, missing, nrnd); }),
            "Missing part: R:9\n");
  EXPECT_FALSE(count);
  // The cache's text is quoted short, on standard output as in the failure.
  EXPECT_EQ(stdout_of([&] {
              list = analytics::get_prj_part_for_lifecycle(v, version({{3, "A", 1}}), nrnd);
            }),
            "Missing part: R\\u001b[2J\\r\\n:9\n");
  EXPECT_EQ(dump(list), "error: Missing part: R\\u001b[2J\\r\\n:9");

  const auto cache = w.cache();
  EXPECT_EQ(dump(analytics::get_ptype_parts_lifecycle(*cache, "R", production)), "R:1 R:3");
  EXPECT_EQ(analytics::get_ptype_parts_lifecycle_len(*cache, "R", production).value_or(0), 2u);
  // Type names are matched with their case: R exists, r does not.
  EXPECT_EQ(dump(analytics::get_ptype_parts_lifecycle(*cache, "r", production)),
            "error: Part type: r does not exist.");
  EXPECT_EQ(analytics::get_ptype_parts_lifecycle_len(*cache, "r", production).error().message,
            "Part type: r does not exist.");
  EXPECT_EQ(analytics::get_ptype_parts_lifecycle_len(*cache, "r\x1b[2J\r\n", production).error().message,
            "Part type: r\\u001b[2J\\r\\n does not exist.");  // quoted short
}

TEST(Analytics, RelatedPartsAndPartsOfADistributor) {
  World w;
  w.part("R", 1).add_info("package", "0603");
  w.part("R", 2).add_info("package", "0805");
  w.part("R", 3).add_info("Package", "0603");
  w.part("C", 1).add_info("package", "0603");
  w.part("R", 2).add_dist("acme", parts::DistPart::create("acme", "a-2"));
  w.part("C", 1).add_dist("Acme", parts::DistPart::create("Acme", "A-1"));
  const auto cache = w.cache();
  // Type, key and value must all match exactly: C:1 has another type, R:3 has the key "Package",
  // and "060" is only the beginning of "0603". No match gives an empty list, while an unknown type
  // is a failure.
  EXPECT_EQ(dump(analytics::get_related_part(*cache, "R", "package", "0603")), "R:1");
  EXPECT_EQ(dump(analytics::get_related_part(*cache, "R", "package", "060")), "");
  EXPECT_EQ(dump(analytics::get_related_part(*cache, "X", "package", "0603")),
            "error: Part type: X does not exist.");
  // Types come in the order they were first added, R before C, and not sorted by name. Distributor
  // names keep their case, so "Acme" does not find the "acme" offer of R:2.
  EXPECT_EQ(dump(analytics::get_parts_from_dist(*cache, "D")), "R:1 R:2 R:3 C:1");
  EXPECT_EQ(dump(analytics::get_parts_from_dist(*cache, "Acme")), "C:1");
}

TEST(Analytics, ProjectsUsingAPart) {
  World w;
  // These are copies, so they stay usable whatever is added to the World later.
  const Part r1 = w.part("R", 1), r2 = w.part("R", 2), c1 = w.part("C", 1);
  w.bom(10, "A", {{"R", 1, 1, 1}});
  w.bom(11, "A", {{"R", 2, 1, 1}});
  // Sets the time on the version w.prj has just returned, before a further call can move it. The
  // times are fixed because the newest version of a project is the one searched.
  auto at = [](PrjVersion& pv, int64_t t) { pv.time_created = *DateTime::from_unix(t); };
  at(w.prj(60, "v1", {{10, "A", 1}}), 100);  // 60: only the older version uses R:1
  at(w.prj(60, "v2", {{11, "A", 1}}), 200);
  at(w.prj(61, "v1", {{11, "A", 1}}), 100);  // 61: equal times, the later in the list counts
  at(w.prj(61, "v2", {{10, "A", 1}}), 100);
  w.prjs.data.add(62, prjs::Prj::create(62, "P62", "M"));  // no versions
  at(w.prj(63, "v1", {{10, "B", 1}, {10, "A", 1}}), 100);  // the second reference holds it
  at(w.prj(64, "v1", {}, {{63, "v1", 1}}), 100);           // sub-projects are not followed
  auto ipns = [&](const Part& p) {
    std::vector<int64_t> out;
    for (const auto& prj : analytics::get_all_prj_for_part(w.view(), p)) out.push_back(prj.ipn);
    return out;
  };
  // Project 60 therefore turns up for R:2 and not for R:1, and 61 the other way round.
  EXPECT_EQ(ipns(r1), (std::vector<int64_t>{61, 63}));
  EXPECT_EQ(ipns(r2), (std::vector<int64_t>{60}));
  EXPECT_EQ(ipns(c1), (std::vector<int64_t>{}));
  // BOM 10 is cached but has no version Z, which counts as not holding the part and is no failure.
  EXPECT_FALSE(analytics::is_part_in_prj_bom(w.view(), {10, "Z", 1}, r1));
}

TEST(Analytics, CompositeBom) {
  const World w = flatten_world();
  // This root is also a case of Flattening: project 20 twice gives 2 * 5 of R:1 and BOM 100 adds
  // 2, so the composite must hold 12.
  auto bom = analytics::get_composite_bom_for_prjver(w.view(), version({{100, "A", 1}}, {{20, "v1", 2}}));
  ASSERT_TRUE(bom) << bom.error().message;
  EXPECT_EQ(bom->name, "Composite");
  EXPECT_EQ(bom->ipn, 0);
  EXPECT_EQ(bom->project_ipn, 0);
  ASSERT_EQ(bom->versions.size(), 1u);
  EXPECT_EQ(bom->versions[0].version, "composite");
  EXPECT_EQ(dump(bom->versions[0].parts), "C:1x1#2 R:1x12#4");
}

// ---- a deliberately naive reference, step by step as the flattening, costs and shortage go: linear
// scans, copies, no index, no memo ----

struct Naive {
  // Held by reference, so the World must outlive the Naive and the Part pointers that part and
  // shortage hand out.
  const World& w;

  const Part* part(std::string_view ptype, int64_t ipn) const {
    for (const auto& t : w.ptypes.data.items()) {
      if (t.key != ptype) continue;
      for (const auto& e : t.value.parts.data.items())
        if (e.key == ipn) return &e.value;
      return nullptr;
    }
    return nullptr;
  }
  std::optional<boms::BomVersion> bom_version(const PrjBom& ref) const {
    for (const auto& e : w.boms.entries().items())
      if (e.value.ipn == ref.bom_ipn) return e.value.get_ver(ref.bom_version);
    return std::nullopt;
  }
  std::optional<PrjVersion> prj_version(const Subprj& ref) const {
    for (const auto& e : w.prjs.entries().items())
      if (e.value.ipn == int64_t(ref.ipn)) return e.value.get_ver(ref.version);
    return std::nullopt;
  }

  // Recurses without a depth or cycle check and multiplies without an overflow check, so it suits
  // only Worlds like those of random_world, with references that lead downward and small
  // quantities.
  std::vector<Item> flatten(const PrjVersion& v) const {
    std::vector<Item> list;
    for (const Subprj& ref : v.sub_projects) {
      auto sub = prj_version(ref);
      // Empties the list of this version only. A caller one level up sees an empty list, not a
      // failure, and goes on with its other sub-projects and its BOMs.
      if (!sub) return {};
      for (Item i : flatten(*sub)) {
        // The call has already merged the lines of the sub-project, so this multiplies sums:
        // project 20 taken twice turns its 5 of R:1 into 10.
        i.quantity *= ref.quantity;
        list.push_back(i);
      }
    }
    // The quantity of the reference is not applied, as the Flattening table expects, and a BOM or
    // version that is not found adds nothing.
    for (const PrjBom& ref : v.boms)
      if (auto bv = bom_version(ref)) list.insert(list.end(), bv->parts.begin(), bv->parts.end());
    if (!v.sub_projects.empty()) {
      // Holds the direct sub-projects alone, but lines that came up from deeper levels are tested
      // against it too. Without this step a built part such as U:7 would be listed beside the
      // parts of project 20 that it stands for.
      std::set<int64_t> subs;
      for (const Subprj& ref : v.sub_projects) subs.insert(ref.ipn);
      std::erase_if(list, [&](const Item& i) {
        const Part* p = part(i.part_type, i.part_ipn);
        return p && p->prj_ipn && subs.count(*p->prj_ipn);
      });
    }
    auto same = [](const Item& a, const Item& b) {
      return a.part_type == b.part_type && a.part_ipn == b.part_ipn;
    };
    std::vector<Item> sorted = list;
    // The sort has to be stable: lines of one part then keep their order in the list, unique keeps
    // the first of them, and the result carries that line number.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) {
      return std::tie(a.part_type, a.part_ipn) < std::tie(b.part_type, b.part_ipn);
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end(), same), sorted.end());
    for (Item& s : sorted) {
      // The line kept still has its own quantity, which the loop over the untouched list adds
      // again; without the reset it would count twice.
      s.quantity = 0;
      for (const Item& i : list)
        if (same(s, i)) s.quantity += i.quantity;
    }
    return sorted;
  }

  Result<double> cost(const PrjVersion& v, int64_t build, bool optimal, bool unit) const {
    Decimal total;
    // The lines come sorted by type and ipn, so the part that fails first is well defined and its
    // message can be compared with the real function's.
    for (const Item& i : flatten(v)) {
      const Part* p = part(i.part_type, i.part_ipn);
      if (!p) return fail("Missing part: " + i.part_type + ":" + std::to_string(i.part_ipn));
      const int64_t need = i.quantity * build;
      // The price is for the whole need, not for one piece, so it is added to the total as it
      // stands.
      std::optional<double> price = p->get_pb(need);
      if (optimal) {
        auto best = p->get_best_pb(need);
        price = best ? std::optional(best->first) : std::nullopt;
      }
      if (!price) {
        return fail("Did not find distributor information for pricing for part: " + p->mpn + " (" + p->ptype +
                    ")");
      }
      total = *total.checked_add(*Decimal::from_double(*price));
    }
    // One division of the finished total: dividing each part's cost first could round differently
    // and break the exact comparison. The build quantity must not be 0 here.
    if (unit) return total.checked_div(Decimal::from_int(build))->to_double();
    return total.to_double();
  }

  Result<analytics::Shortage> shortage(const PrjVersion& v, int64_t build) const {
    analytics::Shortage out;
    for (const Item& i : flatten(v)) {
      const Part* p = part(i.part_type, i.part_ipn);
      if (!p) return fail("Missing part: " + i.part_type + ":" + std::to_string(i.part_ipn));
      int64_t stock = 0;
      // A sensor without a part has both fields empty, and an empty optional never equals a value,
      // so it is passed over.
      for (const auto& e : w.sensors.entries().items())
        if (e.value.part_type == p->ptype && e.value.part_ipn == p->ipn) stock += e.value.quantity;
      // Asked for before the stock is compared, so a part without a distributor fails even when
      // stock covers it, as ShortageListOrderAndFailures expects.
      auto moq = p->get_moq();
      if (!moq) return fail("No distributor information for part: " + p->mpn + " (" + p->ptype + ")");
      const int64_t need = i.quantity * build, m = moq->second;
      if (need <= stock) continue;
      const int64_t shortfall = need - stock;
      // With m = 10 a shortfall of 5 gives 10, and one of 25 gives (25 + 9) / 10 * 10 = 30, as the
      // integer division cuts 3.4 to 3.
      out.emplace_back(p, shortfall < m ? m : m == 1 ? shortfall : (shortfall + m - 1) / m * m);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::tie(a.first->ptype, a.first->ipn, a.second) < std::tie(b.first->ptype, b.first->ipn, b.second);
    });
    return out;
  }
};

// Part types of 25 parts (a few without offers, or with offers that cannot be priced, a few the built
// form of a project); BOMs of up to 8 lines (rarely a part not cached); projects in up to 6 levels whose
// versions name BOMs and projects of deeper levels, shared between several (rarely a reference that
// names nothing); sensors on random parts. The versions of the top level come back in `roots`.
World random_world(std::mt19937& rng, std::vector<PrjVersion>& roots) {
  // Each draw moves rng on, so adding, removing or reordering one changes what a seed produces
  // from there. n must be above 0.
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  const char* types[] = {"C", "IC", "R", "U"};
  // Gives 2 to 6 levels of four projects, numbered 10 + level * 4 + k, so 10 to 33 at the most.
  const int levels = 2 + pick(5), per_level = 4;
  World w;
  for (const char* t : types) {
    for (int64_t ipn = 1; ipn <= 25; ++ipn) {
      std::optional<Breaks> breaks = Breaks{};
      // Of the 100 values, 0 leaves the part without an offer from D, 1 gives an offer without
      // breaks, and the other 98 give one to three breaks.
      const int kind = pick(100);
      if (kind == 0) breaks.reset();
      if (kind > 1) {
        for (int b = 1 + pick(3); b > 0; --b) {
          const int64_t qs[] = {1, 5, 10, 25, 100};
          breaks->emplace_back(qs[pick(5)], std::to_string(pick(10)) + "." + std::to_string(10 + pick(90)));
        }
      }
      Part& p = w.part(t, ipn, breaks, Lifecycle(pick(5)));
      // About a third of the parts get a second offer, which makes the functions choose between
      // distributors and gives a price to a part that has none from D.
      if (pick(3) == 0) {
        auto offer = parts::DistPart::create("E", "E");
        offer.prices.push_back({*Decimal::parse(std::to_string(1 + pick(9)) + ".5"), 1 + pick(50)});
        p.add_dist("E", std::move(offer));
      }
      // The range covers the projects of all levels, so some parts are the built form of a project
      // that is used as a sub-project, and flattening has lines to drop.
      if (pick(15) == 0) p.prj_ipn = 10 + pick(levels * per_level);
    }
  }
  for (int64_t bom = 100; bom < 120; ++bom) {
    for (const char* name : {"A", "B"}) {
      // Version B exists for about half the BOMs, so some of the references to B drawn below name
      // nothing and must be skipped.
      if (name[0] == 'B' && pick(2)) continue;
      std::vector<Item> lines;
      for (int l = 1 + pick(8); l > 0; --l) {
        // Each type holds ipns 1 to 25, so 26 is the part that is not cached, in about one line of
        // 200.
        const int64_t ipn = pick(200) == 0 ? 26 : 1 + pick(25);
        lines.push_back({types[pick(4)], ipn, 1 + pick(5), int64_t(lines.size()) + 1});
      }
      w.bom(bom, name, std::move(lines));
    }
  }
  for (int level = levels - 1; level >= 0; --level) {
    for (int k = 0; k < per_level; ++k) {
      const int32_t ipn = 10 + level * per_level + k;
      for (const char* name : {"v1", "v2"}) {
        if (name[1] == '2' && pick(2)) continue;
        std::vector<PrjBom> bom_refs;
        for (int b = pick(3); b > 0; --b)
          bom_refs.push_back({100 + pick(20), pick(4) ? "A" : "B", 1 + pick(3)});
        std::vector<Subprj> subs;
        // Counts the projects in deeper levels. Targets come from these or are 999, which names
        // nothing, so no cycle can arise. With 3 levels, level 1 has 4 deeper projects, 18 to 21.
        // The last level has none, its loop does not run, and pick(0) is never reached.
        const int deeper = (levels - 1 - level) * per_level;
        for (int s = deeper ? 1 + pick(2) : 0; s > 0; --s) {
          const int32_t target = pick(40) == 0 ? 999 : 10 + (level + 1) * per_level + pick(deeper);
          subs.push_back({target, pick(8) ? "v1" : "v2", 1 + pick(4)});
        }
        PrjVersion& made = w.prj(ipn, name, std::move(bom_refs), std::move(subs));
        // Stores a copy, since made refers into the project's list and may move when v2 is added.
        if (level == 0) roots.push_back(made);
      }
    }
  }
  // With 60 sensors on 100 parts, at least 40 parts have no stock, while others can have several
  // sensors to add up.
  for (int s = 0; s < 60; ++s) {
    w.stock("S" + std::to_string(s), types[pick(4)], 1 + pick(25), pick(60));
  }
  return w;
}

TEST(Analytics, AgreesWithANaiveReferenceOnRandomProjects) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<PrjVersion> roots;
    const World w = random_world(rng, roots);
    const Naive naive{w};
    const auto v = w.view();
    // (what, ours, the reference's) for every top-level version
    std::vector<std::tuple<std::string, std::string, std::string>> results;
    stdout_of([&] {  // the lines of references that name nothing
      for (const PrjVersion& root : roots) {
        // At least 1, since a cost per unit of 0 units is a failure in the real function and a
        // division by zero in Naive.
        const int64_t build = 1 + int64_t(rng() % 20);
        const std::string at = root.to_string() + " x" + std::to_string(build) + ": ";
        // Both sides go through dump, failures included, so they must fail for the same part with
        // the same message, and costs must agree to the last digit.
        results.emplace_back(at + "lines", dump(analytics::get_all_parts_for_prjver(v, root)),
                             dump(naive.flatten(root)));
        results.emplace_back(at + "cost", dump(analytics::get_prj_cost(v, root, build)),
                             dump(naive.cost(root, build, false, false)));
        results.emplace_back(at + "unit cost", dump(analytics::get_prj_unit_cost(v, root, build)),
                             dump(naive.cost(root, build, false, true)));
        results.emplace_back(at + "optimal cost", dump(analytics::get_prj_optimal_cost(v, root, build)),
                             dump(naive.cost(root, build, true, false)));
        results.emplace_back(at + "optimal unit cost",
                             dump(analytics::get_prj_optimal_unit_cost(v, root, build)),
                             dump(naive.cost(root, build, true, true)));
        results.emplace_back(at + "shortage", dump(analytics::get_prj_insufficient_stock(v, root, build)),
                             dump(naive.shortage(root, build)));
      }
    });
    for (const auto& [what, ours, reference] : results) EXPECT_EQ(ours, reference) << what;
  }
}

}  // namespace
}  // namespace qm::test
