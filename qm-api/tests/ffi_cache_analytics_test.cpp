// The analytics exports: costs, parts to order, lifecycle counts, the flattened part list and the projects
// using a part. The tables run on a cache filled in place, with project records of the caller's own; the
// last test runs the whole family over HTTP on a downloaded cache and checks that nothing is sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "ffi_prj_fixture.hpp"
#include "ffi_take.hpp"

namespace qm::test {
namespace {

using Boms = std::vector<prjs::PrjBom>;
using Subs = std::vector<prjs::Subprj>;

// "C:2x3 R:1x10": part type, ipn and quantity of each row, in the order handed out.
std::string rows(PartQuantity* array, int64_t n) {
  std::string out;
  for (int64_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += *take(part_get_ptype(array[i].part)) + ":" + std::to_string(part_get_ipn(array[i].part)) + "x" +
           std::to_string(array[i].quantity);
  }
  return out;
}

// "R:1 R:4": part type and ipn of each part of a list; the list is released.
std::string part_keys(Part*** parts, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += *take(part_get_ptype(parts[i])) + ":" + std::to_string(part_get_ipn(parts[i]));
  }
  EXPECT_TRUE(free_part_vec(parts, n));
  return out;
}

// "R:1x40": the lines of a BOM-line list; the list is released.
std::string line_keys(BomItem*** lines, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (!out.empty()) out += ' ';
    out += *take(bom_item_get_ptype(lines[i])) + ":" + std::to_string(bom_item_get_ipn(lines[i])) + "x" +
           std::to_string(bom_item_get_q(lines[i]));
  }
  EXPECT_TRUE(free_item_vec(lines, n));
  return out;
}

// A cache filled in place:
//   R:1  Production, breaks {10: 0.10}, stock 25 from two sensors     BOM 10: 10 x R:1
//   R:4  Production, breaks {1: 1.00}, stock 25                       BOM 13: 10 x R:4
//   R:5  NRND,       breaks {10: 0.10}, stock 30                      BOM 15: 10 x R:5
//   R:3  Obsolete,   no distributor, stock 100                        BOM 12: 1 x R:3
//   (R:9 not cached)                                                  BOM 16: 1 x R:9
//   project 7, version "2.0": BOM 10
//   project 8, version "3.0": BOM 13 and sub-project 99 "1.0" (not cached)
class AnalyticsTableTest : public FfiCacheTest {
 protected:
  void SetUp() override {
    FfiCacheTest::SetUp();
    part(1, Lifecycle::Production, {{10, "0.10"}}, {15, 10});
    part(4, Lifecycle::Production, {{1, "1.00"}}, {25});
    part(5, Lifecycle::NRND, {{10, "0.10"}}, {30});
    part(3, Lifecycle::Obsolete, std::nullopt, {100});
    using Line = std::tuple<int64_t, int64_t, int64_t>;  // BOM ipn, part ipn, quantity
    for (auto [ipn, part_ipn, q] : {Line{10, 1, 10}, Line{13, 4, 10}, Line{15, 5, 10}, Line{12, 3, 1}, Line{16, 9, 1}}) {
      boms::BomVersion v = boms::BomVersion::create("A");
      v.parts = {{"R", part_ipn, q, 1}};
      boms::Bom b = boms::Bom::create("BOM " + std::to_string(ipn), 7, std::vector<boms::BomVersion>{v});
      b.ipn = ipn;
      fill([&](data::DataCacheInner& s) { s.bom.data.add(b.ipn, b); });
    }
    prjs::Prj p = prjs::Prj::create(7, "Sub", "SUB-1",
                                    std::vector<prjs::PrjVersion>{prjs::PrjVersion::create("2.0", "ann", Boms{{10, "A", 1}})});
    prjs::Prj broken = prjs::Prj::create(
        8, "Broken", "BRK-1",
        std::vector<prjs::PrjVersion>{prjs::PrjVersion::create("3.0", "ann", Boms{{13, "A", 1}}, Subs{{99, "1.0", 1}})});
    fill([&](data::DataCacheInner& s) {
      s.prj.data.add(7, p);
      s.prj.data.add(8, broken);
    });
  }

  template <class F>
  void fill(F f) {
    data::cache_of(cache)->with_write([&](data::DataCacheInner& s) { f(s); });
  }

  void part(int64_t ipn, Lifecycle life, std::optional<std::pair<int64_t, const char*>> offer,
            std::vector<int64_t> stock) {
    parts::Part p = parts::Part::create(ipn, 0, life, "R", "Maker", "R-" + std::to_string(ipn));
    if (offer) {
      parts::DistPart d = parts::DistPart::create("Mouser", "M-" + std::to_string(ipn));
      d.prices.push_back({*Decimal::parse(offer->second), offer->first});
      p.dist.emplace("Mouser", std::move(d));
    }
    fill([&](data::DataCacheInner& s) {
      s.part_type.add_inner("R", ipn, p);
      for (size_t i = 0; i < stock.size(); ++i) {
        sensors::Sensor sensor = sensors::Sensor::create("Load cell", "S" + std::to_string(ipn) + std::to_string(i), stock[i]);
        sensor.assign_part("R", ipn);
        s.sensor.add(std::move(sensor));
      }
    });
  }

  // The caller's project record: one version "1.0" with these references.
  static Prj** caller(Boms boms, Subs subs = {}) {
    return ffi_string::new_cell<Prj>(prjs::Prj::create(
        1, "Mine", "MINE-1",
        std::vector<prjs::PrjVersion>{prjs::PrjVersion::create("1.0", "ann", std::move(boms), std::move(subs))}));
  }

  // The answer of get_prj_insufficient_stock and its rows; the array is released.
  std::pair<int64_t, std::string> shortage(Prj** p, const char* version, uint64_t q) {
    PartQuantity* array = nullptr;
    const int64_t n = get_prj_insufficient_stock(cache, p, version, q, &array);
    if (n < 0) {
      EXPECT_EQ(array, nullptr);
      return {n, ""};
    }
    std::string text = rows(array, n);
    EXPECT_TRUE(free_vec_partquantity(&array, static_cast<size_t>(n)));
    return {n, text};
  }
};

// The shortfall is raised to a whole number of minimum order quantities; a failed analysis is never
// "all parts available".
TEST_F(AnalyticsTableTest, InsufficientStock) {
  struct Case {
    const char* what;
    Boms boms;
    Subs subs;
    uint64_t q;
    int64_t want;
    std::string rows;
  };
  const Case cases[] = {
      {"need 30, stock 25, MOQ 10: one order of 10", {{10, "A", 1}}, {}, 3, 1, "R:1x10"},
      {"MOQ 1: the shortfall itself", {{13, "A", 1}}, {}, 3, 1, "R:4x5"},
      {"stock 30 covers 30", {{15, "A", 1}}, {}, 3, 0, ""},
      {"sorted by part, each once", {{13, "A", 1}, {10, "A", 1}, {15, "A", 1}}, {}, 3, 2, "R:1x10 R:4x5"},
      {"through a sub-project", {}, {{7, "2.0", 1}}, 3, 1, "R:1x10"},
      {"build 0 needs nothing", {{10, "A", 1}}, {}, 0, 0, ""},
      {"an empty version", {}, {}, 3, 0, ""},
      {"no distributor fails even in stock", {{12, "A", 1}}, {}, 3, -3, ""},
      {"a part not cached fails", {{16, "A", 1}}, {}, 3, -3, ""},
      {"a sub-project not cached fails", {{10, "A", 1}}, {{99, "1.0", 1}}, 3, -3, ""},
      {"one not cached further down fails too", {{10, "A", 1}}, {{8, "3.0", 1}}, 3, -3, ""},
      {"a build beyond the signed range fails", {{10, "A", 1}}, {}, UINT64_MAX, -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prj** p = caller(c.boms, c.subs);
    EXPECT_EQ(shortage(p, "1.0", c.q), std::make_pair(c.want, c.rows));
    EXPECT_TRUE(free_prj(p));
  }
}

// Why an analysis fails names what keeps it from an answer: the part it cannot price, the sub-project
// version it cannot find (at any depth), or the sub-project that contains itself.
TEST_F(AnalyticsTableTest, AFailedAnalysisSaysWhy) {
  // Project 9 "1.0" names itself.
  prjs::Prj loop = prjs::Prj::create(9, "Loop", "LOOP-1",
                                     std::vector<prjs::PrjVersion>{prjs::PrjVersion::create(
                                         "1.0", "ann", Boms{{10, "A", 1}}, Subs{{9, "1.0", 1}})});
  fill([&](data::DataCacheInner& s) { s.prj.data.add(9, loop); });
  struct Case {
    const char* what;
    Boms boms;
    Subs subs;
    std::string why;
  };
  const Case cases[] = {
      {"an answer", {{10, "A", 1}}, {}, ""},
      {"a part without an offer",
       {{12, "A", 1}},
       {},
       "Did not find distributor information for pricing for part: R-3 (R)"},
      {"a sub-project not cached",
       {{10, "A", 1}},
       {{99, "1.0", 1}},
       "Sub-project 99 version 1.0 is not in the cache"},
      {"one further down", {{10, "A", 1}}, {{8, "3.0", 1}}, "Sub-project 99 version 1.0 is not in the cache"},
      {"a version its project lacks",
       {},
       {{7, "9.9", 1}},
       "Sub-project Sub (7) version 9.9 is not in the cache"},
      {"a cycle",
       {},
       {{9, "1.0", 1}},
       "Sub-project Loop (9) version 1.0 contains itself: the sub-projects form a cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prj** p = caller(c.boms, c.subs);
    char* why = nullptr;
    EXPECT_EQ(cache_prj_analysis_error(cache, p, "1.0", 3, &why), c.why.size());
    EXPECT_EQ(why != nullptr ? std::string(why) : "", c.why);
    free_cstring(why);
    EXPECT_TRUE(free_prj(p));
  }
}

TEST_F(AnalyticsTableTest, CountsTellMissingArgumentsFromUnknownVersions) {
  Prj** p = caller({{10, "A", 1}});
  PartQuantity* array = nullptr;
  EXPECT_EQ(get_prj_insufficient_stock(nullptr, p, "1.0", 3, &array), -1);
  EXPECT_EQ(get_prj_insufficient_stock(cache, nullptr, "1.0", 3, &array), -1);
  EXPECT_EQ(get_prj_insufficient_stock(cache, p, nullptr, 3, &array), -1);
  EXPECT_EQ(get_prj_insufficient_stock(cache, p, "1.0", 3, nullptr), -1);
  EXPECT_EQ(get_prj_insufficient_stock(cache, p, "9.9", 3, &array), -2);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(cache_get_prj_part_for_lifecycle(nullptr, p, "1.0", nullptr, 1), -1);
  EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, nullptr, "1.0", nullptr, 1), -1);
  EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, p, nullptr, nullptr, 1), -1);
  EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, p, "9.9", nullptr, 1), -2);
  EXPECT_TRUE(free_prj(p));
}

// Costs as decimals summed; 0.0 whenever there is no cost to tell: build 0, an unknown version, a failed
// analysis (a part without price, a sub-project not cached).
TEST_F(AnalyticsTableTest, Costs) {
  using Cost = double (*)(DataCache* const*, Prj* const*, const char*, uint64_t);
  const Cost costs[] = {cache_prj_get_cost, cache_prj_get_unit_cost, cache_prj_get_optimal_cost,
                        cache_prj_get_optimal_unit_cost};
  struct Case {
    const char* what;
    Boms boms;
    Subs subs;
    const char* version;
    uint64_t q;
    std::vector<double> want;  // total, unit, optimal total, optimal unit
  };
  const Case cases[] = {
      {"30 of R:4 at 1.00", {{13, "A", 1}}, {}, "1.0", 3, {30.0, 10.0, 30.0, 10.0}},
      {"and 30 of R:1 at 0.10", {{13, "A", 1}, {10, "A", 1}}, {}, "1.0", 3, {33.0, 11.0, 33.0, 11.0}},
      {"build 0", {{13, "A", 1}}, {}, "1.0", 0, {0, 0, 0, 0}},
      {"unknown version", {{13, "A", 1}}, {}, "9.9", 3, {0, 0, 0, 0}},
      {"a part without price", {{13, "A", 1}, {12, "A", 1}}, {}, "1.0", 3, {0, 0, 0, 0}},
      {"a sub-project not cached further down", {{13, "A", 1}}, {{8, "3.0", 1}}, "1.0", 3, {0, 0, 0, 0}},
      {"an empty version", {}, {}, "1.0", 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prj** p = caller(c.boms, c.subs);
    std::vector<double> got;
    for (Cost cost : costs) got.push_back(cost(cache, p, c.version, c.q));
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(free_prj(p));
  }
  EXPECT_EQ(cache_prj_get_cost(cache, nullptr, "1.0", 3), 0.0);
}

TEST_F(AnalyticsTableTest, LifecycleCounts) {
  Prj** p = caller({{10, "A", 1}, {13, "A", 1}, {15, "A", 1}});
  struct Case {
    int32_t lifecycle;
    int64_t want;
  };
  for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{0, 0}, Case{4, 0}, Case{9, 0}}) {
    SCOPED_TRACE(c.lifecycle);
    EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, p, "1.0", nullptr, c.lifecycle), c.want);
  }
  Part*** parts = nullptr;
  ASSERT_EQ(cache_get_prj_part_for_lifecycle(cache, p, "1.0", &parts, 1), 2);
  EXPECT_EQ(part_keys(parts, 2), "R:1 R:4");
  EXPECT_TRUE(free_prj(p));

  // A version whose analysis fails answers -3 with the list out or not.
  for (Prj** failing : {caller({{16, "A", 1}}), caller({{10, "A", 1}}, {{8, "3.0", 1}})}) {
    Part*** untouched = nullptr;
    EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, failing, "1.0", nullptr, 1), -3);
    EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, failing, "1.0", &untouched, 1), -3);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_TRUE(free_prj(failing));
  }

  EXPECT_EQ(get_ptype_parts_lifecycle(cache, "R", nullptr, 1), 2u);
  EXPECT_EQ(get_ptype_parts_lifecycle(cache, "R", nullptr, 4), 1u);
  ASSERT_EQ(get_ptype_parts_lifecycle(cache, "R", &parts, 1), 2u);
  EXPECT_EQ(part_keys(parts, 2), "R:1 R:4");
  EXPECT_EQ(get_ptype_parts_lifecycle(cache, "X", nullptr, 1), 0u);
  EXPECT_EQ(get_ptype_parts_lifecycle(cache, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(get_ptype_parts_lifecycle(nullptr, "R", nullptr, 1), 0u);
}

// The flattened list multiplies a sub-project's lines out and merges them per part; a sub-project not
// cached, at any depth, empties the whole list (and the composite BOM's version).
TEST_F(AnalyticsTableTest, FlattenedPartsAndCompositeBom) {
  Prj** p = caller({{10, "A", 1}}, {{7, "2.0", 3}});
  BomItem*** lines = nullptr;
  ASSERT_EQ(get_all_parts_for_prjver(cache, p, "1.0", &lines), 1u);
  EXPECT_EQ(line_keys(lines, 1), "R:1x40");
  EXPECT_EQ(get_all_parts_for_prjver(cache, p, "9.9", &lines), 0u);

  Bom** composite = get_composite_bom_for_prjver(cache, p, "1.0");
  ASSERT_NE(composite, nullptr);
  char* name = nullptr;
  bom_get_name(composite, &name);
  EXPECT_EQ(take_bare(name), "Composite");
  EXPECT_EQ(bom_get_ipn(composite), 0);
  EXPECT_EQ(bom_version_item_len(composite, "composite"), 1u);
  EXPECT_TRUE(free_bom(composite));
  EXPECT_EQ(get_composite_bom_for_prjver(cache, p, "9.9"), nullptr);
  EXPECT_TRUE(free_prj(p));

  Prj** broken = caller({{10, "A", 1}}, {{7, "2.0", 3}, {8, "3.0", 1}});
  EXPECT_EQ(get_all_parts_for_prjver(cache, broken, "1.0", &lines), 0u);
  composite = get_composite_bom_for_prjver(cache, broken, "1.0");
  ASSERT_NE(composite, nullptr);
  EXPECT_EQ(bom_version_item_len(composite, "composite"), 0u);
  EXPECT_TRUE(free_bom(composite));
  EXPECT_TRUE(free_prj(broken));
}

TEST_F(AnalyticsTableTest, ProjectsUsingAPart) {
  Part** r1 = ffi_string::new_cell<Part>(parts::Part::create(1, 0, Lifecycle::Production, "R", "Maker", "R-1"));
  Part** r5 = ffi_string::new_cell<Part>(parts::Part::create(5, 0, Lifecycle::NRND, "R", "Maker", "R-5"));
  Prj*** prjs = nullptr;
  ASSERT_EQ(get_all_prj_for_part(cache, r1, &prjs), 1u);
  EXPECT_EQ(prj_get_ipn(prjs[0]), 7u);
  EXPECT_TRUE(free_prj_vec(prjs, 1));
  EXPECT_EQ(get_all_prj_for_part(cache, r5, &prjs), 0u);
  EXPECT_EQ(get_all_prj_for_part(cache, nullptr, &prjs), 0u);
  EXPECT_TRUE(free_part(r1));
  EXPECT_TRUE(free_part(r5));
}

// The whole family over HTTP on a downloaded cache: the figures of the known inventory, and not one
// request while the analyses run.
TEST_F(KnownCacheTest, AnalysesOfADownloadedCacheSendNothing) {
  download();
  Prj** board = cache_get_prj(cache, 20);
  Prj** box = cache_get_prj(cache, 21);
  ASSERT_NE(board, nullptr);
  ASSERT_NE(box, nullptr);
  const size_t before = server.request_count();

  PartQuantity* array = nullptr;
  const int64_t n = get_prj_insufficient_stock(cache, board, "1.0", 3, &array);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(rows(array, n), "C:2x3 R:1x10");
  EXPECT_TRUE(free_vec_partquantity(&array, 2));
  EXPECT_DOUBLE_EQ(cache_prj_get_cost(cache, board, "1.0", 3), 4.5);  // 30 x 0.10 + 3 x 0.50
  EXPECT_DOUBLE_EQ(cache_prj_get_unit_cost(cache, board, "1.0", 3), 1.5);
  EXPECT_DOUBLE_EQ(cache_prj_get_optimal_unit_cost(cache, board, "1.0", 3), 1.5);
  EXPECT_EQ(cache_prj_get_cost(cache, board, "1.0", 0), 0.0);
  EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, board, "1.0", nullptr, 1), 1);
  EXPECT_EQ(cache_get_prj_part_for_lifecycle(cache, board, "1.0", nullptr, 2), 1);

  BomItem*** lines = nullptr;
  const size_t nlines = get_all_parts_for_prjver(cache, box, "1.0", &lines);
  EXPECT_EQ(line_keys(lines, nlines), "C:2x4 R:1x20");  // 2 boards and the spare BOM's 2 x C:2
  Part*** r = nullptr;
  ASSERT_EQ(get_ptype_parts_lifecycle(cache, "R", &r, 1), 1u);
  Prj*** users = nullptr;
  ASSERT_EQ(get_all_prj_for_part(cache, r[0], &users), 2u);
  EXPECT_EQ(prj_get_ipn(users[0]), 20u);  // Board, then Panel
  EXPECT_EQ(prj_get_ipn(users[1]), 22u);
  EXPECT_TRUE(free_prj_vec(users, 2));
  EXPECT_TRUE(free_part_vec(r, 1));

  EXPECT_EQ(server.request_count(), before);
  EXPECT_TRUE(free_prj(board));
  EXPECT_TRUE(free_prj(box));
}

// The seeded inventory of 2,000 parts (RES-000001 is resistor:1, CAP-000002 capacitor:2, IND-000003
// inductor:3; every part's smallest break is 1) and a project made as the desktop program makes one:
// version "1.0" with BOM "Main" (9000 x resistor:1), BOM "Power" (4 x capacitor:2, 2 x inductor:3) and
// the seeded "Project 001" as sub-project.
class SeededShortageTest : public FfiCacheTest {
 protected:
  SeededShortageTest() : FfiCacheTest(generate_dataset(DatasetSpec::for_parts(2000))) {}

  void SetUp() override {
    FfiCacheTest::SetUp();
    login_admin();
    ASSERT_TRUE(init_cache(cache));
    cache_update_inv(cache);
  }

  // The stock of a part: the sum of what the seeded sensors registered to it report.
  int64_t seeded_stock(const char* ptype, int64_t ipn) {
    int64_t sum = 0;
    server.with_state([&](ServerState& s) {
      for (const auto& [sn, sensor] : s.sensors())
        if (sensor.part_type == ptype && sensor.part_ipn == ipn) sum += sensor.quantity;
    });
    return sum;
  }

  // Stores a BOM of the project with one version "A" holding the lines; its ipn.
  int64_t add_bom(uint64_t prj, const char* name,
                  std::vector<std::pair<const char*, std::pair<int64_t, int64_t>>> lines) {
    Bom** b = new_bom(name, static_cast<int32_t>(prj));
    EXPECT_TRUE(bom_new_version(b, "A"));
    for (const auto& [ptype, line] : lines)
      EXPECT_TRUE(bom_version_add_item(b, "A", ptype, line.first, line.second));
    const int64_t ipn = cache_add_bom(cache, b);
    EXPECT_TRUE(free_bom(b));
    return ipn;
  }

  // A new stored project with version "1.0" made of these BOMs and sub-projects; the cached record.
  Prj** make_project(const char* name, const std::vector<const char*>& boms, bool with_sub) {
    Prj** p = new_prj(name, (std::string(name) + "-PN").c_str());
    EXPECT_TRUE(cache_add_prj(cache, p));
    const uint64_t ipn = prj_get_ipn(p);
    EXPECT_TRUE(prj_add_version(p, "1.0", "ann"));
    for (const char* bom : boms) {
      const int64_t bom_ipn = std::string(bom) == "Main"
                                  ? add_bom(ipn, "Main", {{"resistor", {1, 9000}}})
                                  : add_bom(ipn, "Power", {{"capacitor", {2, 4}}, {"inductor", {3, 2}}});
      EXPECT_NE(bom_ipn, 0);
      EXPECT_TRUE(prj_version_add_bom(p, "1.0", "A", static_cast<uint64_t>(bom_ipn)));
    }
    if (with_sub) {
      const uint64_t sub = cache_get_prj_ipn_from_name(cache, "Project 001");
      EXPECT_NE(sub, 0u);
      EXPECT_TRUE(prj_version_add_subprj(p, "1.0", "1.0", static_cast<int32_t>(sub), 1));
    }
    EXPECT_TRUE(cache_prj_add_version(cache, p, "1.0"));
    EXPECT_TRUE(free_prj(p));
    return cache_get_prj(cache, ipn);
  }
};

TEST_F(SeededShortageTest, TheResistorShortOfNineThousandIsListed) {
  const int64_t resistor_stock = seeded_stock("resistor", 1);
  ASSERT_LT(resistor_stock, 9000);
  struct Case {
    const char* name;
    std::vector<const char*> boms;
    bool with_sub;
  };
  for (const Case& c :
       {Case{"Sensor Hub", {"Main", "Power"}, true}, Case{"Sensor Hub 2", {"Main", "Power"}, false},
        Case{"Sensor Hub 3", {"Main"}, false}}) {
    SCOPED_TRACE(c.name);
    Prj** p = make_project(c.name, c.boms, c.with_sub);
    ASSERT_NE(p, nullptr);
    PartQuantity* array = nullptr;
    const int64_t n = get_prj_insufficient_stock(cache, p, "1.0", 1, &array);
    ASSERT_GT(n, 0);
    const std::string got = rows(array, n);
    EXPECT_NE(got.find("resistor:1x" + std::to_string(9000 - resistor_stock)), std::string::npos) << got;
    EXPECT_TRUE(free_vec_partquantity(&array, static_cast<size_t>(n)));
    EXPECT_TRUE(free_prj(p));
  }
}

}  // namespace
}  // namespace qm::test
