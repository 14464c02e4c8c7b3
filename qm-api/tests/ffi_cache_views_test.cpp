// The rows the core computes for the views, through the C interface on the seeded data set: they agree
// with what the per-record exports give for the same question, and they are released whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"

namespace qm::test {
namespace {

// (part type, ipn, mpn, mfg, lifecycle, stock when known)
using Row = std::tuple<std::string, int64_t, std::string, std::string, int32_t, std::optional<int64_t>>;

std::vector<Row> take_rows(PartRowFfi* rows, size_t n) {
  std::vector<Row> out;
  for (size_t i = 0; i < n; ++i) {
    const PartRowFfi& r = rows[i];
    out.emplace_back(r.ptype, r.ipn, r.mpn ? r.mpn : "(null)", r.mfg ? r.mfg : "(null)", r.lifecycle,
                     r.stock_known ? std::optional(r.stock) : std::nullopt);
  }
  EXPECT_TRUE(free_part_row_vec(rows, n));
  return out;
}

class FfiViewRows : public FfiCacheTest {
 protected:
  FfiViewRows() : FfiCacheTest(generate_dataset(DatasetSpec::for_parts(2000, 4))) {}

  void SetUp() override {
    FfiCacheTest::SetUp();
    // One part is a project's product; another holds two sensors whose sum no 64-bit number holds; a
    // third has a sensor reading below zero (a scale tared with a load on it).
    server.with_state([](ServerState& s) {
      const auto& [type, entry] = *s.part_types().begin();
      auto part = entry.parts.begin();
      parts::Part product = *s.part((part++)->first);
      product.prj_ipn = s.projects().begin()->first;
      s.put_part(std::move(product));
      const int64_t overflowing = part->first;
      const std::vector<sensors::Sensor> two(
          {s.sensors().begin()->second, std::next(s.sensors().begin())->second});
      for (sensors::Sensor full : two) {
        full.assign_part(type, overflowing);
        full.quantity = INT64_MAX;
        s.put_sensor(std::move(full));
      }
      sensors::Sensor below_zero = std::next(s.sensors().begin(), 2)->second;
      below_zero.assign_part(type, (++part)->first);
      below_zero.quantity = -1'000'000;
      s.put_sensor(std::move(below_zero));
    });
    login_admin();
    ASSERT_TRUE(init_cache(cache));
    cache_update_inv(cache);
  }

  std::vector<std::string> types() {
    char** names = nullptr;
    const size_t n = cache_get_part_type_names(cache, &names);
    return take_list(names, n);
  }

  // The rows of one type as the per-record exports give them: every part (sorted), its stock asked one
  // by one.
  std::vector<Row> rows_one_by_one(const std::string& type) {
    Part*** parts = nullptr;
    const size_t n = cache_ptype_get_all_parts(cache, type.c_str(), &parts);
    return take_records(
        parts, n,
        [&](Part** p) {
          int64_t stock = 0;
          const bool known = cache_get_part_all_sensor_quantity(cache, type.c_str(), part_get_ipn(p), &stock);
          return Row{type,
                     part_get_ipn(p),
                     *take(part_get_mpn(p)),
                     *take(part_get_mfg(p)),
                     int32_t(part_get_status(p)),
                     known ? std::optional(stock) : std::nullopt};
        },
        free_part_vec);
  }
};

// A type's rows carry no texts; the rows of the parts they name do.
TEST_F(FfiViewRows, PartRowsOfATypeAgreeWithThePartsAndTheirStock) {
  size_t with_stock = 0, unknown = 0, ignored = 0;
  for (const std::string& type : types()) {
    SCOPED_TRACE(type);
    PartRowFfi* rows = nullptr;
    const size_t n = cache_get_part_rows(cache, type.c_str(), &rows);
    std::vector<PartIdFfi> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back({const_cast<char*>(type.c_str()), rows[i].ipn});
    const auto listed = take_rows(rows, n);
    PartRowFfi* named = nullptr;
    const size_t nnamed = cache_get_part_rows_of(cache, ids.data(), ids.size(), &named);
    const auto shown = take_rows(named, nnamed);
    const std::vector<Row> expected = rows_one_by_one(type);
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      auto [t, ipn, mpn, mfg, lifecycle, stock] = expected[i];
      EXPECT_EQ(listed[i], Row(t, ipn, "(null)", "(null)", lifecycle, stock));
    }
    for (const Row& r : shown) (!std::get<5>(r) ? unknown : *std::get<5>(r) > 0 ? with_stock : ignored)++;
  }
  EXPECT_GT(with_stock, 0u);  // the data set has parts in stock
  EXPECT_EQ(unknown, 1u);     // and one whose stock is no 64-bit number

  PartRowFfi* untouched = nullptr;
  EXPECT_EQ(cache_get_part_rows(cache, "No such type", &untouched), 0u);
  EXPECT_EQ(cache_get_part_rows(cache, nullptr, &untouched), 0u);
  EXPECT_EQ(cache_get_part_rows(nullptr, "Resistor", &untouched), 0u);
  EXPECT_EQ(cache_get_part_rows(cache, types().front().c_str(), nullptr), 0u);
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(FfiViewRows, RowsOfNamedPartsAreThoseOfTheirTypeInTheOrderNamed) {
  const std::string type = types().back();
  const std::vector<Row> all = rows_one_by_one(type);
  ASSERT_GE(all.size(), 3u);
  std::vector<PartIdFfi> ids = {{const_cast<char*>(type.c_str()), std::get<1>(all[2])},
                                {const_cast<char*>("No such type"), 1},
                                {const_cast<char*>(type.c_str()), -5},
                                {const_cast<char*>(type.c_str()), std::get<1>(all[0])}};
  PartRowFfi* rows = nullptr;
  const size_t n = cache_get_part_rows_of(cache, ids.data(), ids.size(), &rows);
  EXPECT_EQ(take_rows(rows, n), (std::vector<Row>{all[2], all[0]}));
  EXPECT_EQ(cache_get_part_rows_of(cache, nullptr, 1, &rows), 0u);
}

// Parts that are no project's product, with a known stock below the threshold, lowest stock first; their
// texts are left out (read for the rows shown).
TEST_F(FfiViewRows, LowStockAgreesWithThePartsAndTheirStock) {
  std::vector<Row> all;
  std::map<std::pair<std::string, int64_t>, bool> product;
  for (const std::string& type : types()) {
    for (const Row& r : rows_one_by_one(type)) all.push_back(r);
    Part*** parts = nullptr;
    const size_t n = cache_ptype_get_all_parts(cache, type.c_str(), &parts);
    for (size_t i = 0; i < n; ++i) product[{type, part_get_ipn(parts[i])}] = part_get_prj_ipn(parts[i]) >= 0;
    free_part_vec(parts, n);
  }
  ASSERT_EQ(std::count_if(product.begin(), product.end(), [](const auto& p) { return p.second; }), 1);
  ASSERT_TRUE(std::any_of(all.begin(), all.end(), [](const Row& r) { return std::get<5>(r).value_or(0) < 0; }));
  for (int64_t threshold : {0, 1, 10, 1000}) {
    SCOPED_TRACE(threshold);
    std::vector<Row> expected;
    for (const Row& r : all) {
      const auto& [type, ipn, mpn, mfg, lifecycle, stock] = r;
      if (!product[{type, ipn}] && stock && *stock < threshold)
        expected.emplace_back(type, ipn, "(null)", "(null)", lifecycle, stock);
    }
    std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
      return std::tie(std::get<5>(a), std::get<0>(a), std::get<1>(a)) <
             std::tie(std::get<5>(b), std::get<0>(b), std::get<1>(b));
    });
    PartRowFfi* rows = nullptr;
    const size_t n = cache_get_low_stock_rows(cache, threshold, &rows);
    EXPECT_EQ(take_rows(rows, n), expected);
  }
}

// The parts a distributor offers, with its part number and the offer's minimum order.
TEST_F(FfiViewRows, DistributorPartRowsAgreeWithThePartsOffered) {
  char** names = nullptr;
  const size_t ndists = cache_get_distributor_names(cache, &names);
  const std::vector<std::string> dists = take_list(names, ndists);
  ASSERT_FALSE(dists.empty());
  for (const std::string& dist : dists) {
    SCOPED_TRACE(dist);
    Part*** parts = nullptr;
    const size_t n = cache_get_parts_from_dist(cache, dist.c_str(), &parts);
    const auto expected = take_records(
        parts, n,
        [&](Part** p) {
          return std::tuple(*take(part_get_ptype(p)), part_get_ipn(p), *take(part_get_mpn(p)),
                            *take(part_get_mfg(p)), *take(part_get_dist_pn(p, dist.c_str())),
                            part_dist_get_moq(p, dist.c_str()), int32_t(part_get_status(p)));
        },
        free_part_vec);
    DistPartRowFfi* rows = nullptr;
    const size_t m = cache_get_dist_part_rows(cache, dist.c_str(), &rows);
    std::vector<decltype(expected)::value_type> shown;
    for (size_t i = 0; i < m; ++i)
      shown.emplace_back(rows[i].ptype, rows[i].ipn, rows[i].mpn, rows[i].mfg, rows[i].dist_pn, rows[i].moq,
                         rows[i].lifecycle);
    EXPECT_TRUE(free_dist_part_row_vec(rows, m));
    EXPECT_EQ(shown, expected);
  }
}

// The parts of a type whose MPN holds the text are those the search that copies whole parts finds: each
// with its MPN, ipn and producing project, those whose MPN is the text itself first, the others in the
// search's order, as many as the limit lets in; the count is that of every part found.
TEST_F(FfiViewRows, MpnRowsAreThePartsTheMpnSearchFinds) {
  using Hit = std::tuple<std::string, int64_t, int64_t>;
  const std::string type = types().front();  // its first part is a project's product
  Part*** all = nullptr;
  const size_t nall = cache_ptype_get_all_parts(cache, type.c_str(), &all);
  ASSERT_GT(nall, 2u);
  const std::string mpn = *take(part_get_mpn(all[nall / 2]));
  free_part_vec(all, nall);
  ASSERT_GE(mpn.size(), 4u);
  std::string flipped = mpn;  // the same MPN in the other case: no match, the search is case-sensitive
  for (char& c : flipped) c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  ASSERT_NE(flipped, mpn);
  const std::string queries[] = {"", mpn, mpn.substr(mpn.size() - 2), mpn.substr(0, 3), flipped, "No such MPN"};
  size_t products = 0;
  for (const std::string& query : queries) {
    Part*** parts = nullptr;
    const size_t n = cache_search_ptype_part_mpn(cache, type.c_str(), query.c_str(), &parts);
    std::vector<Hit> expected = take_records(
        parts, n, [](Part** p) { return Hit{*take(part_get_mpn(p)), part_get_ipn(p), part_get_prj_ipn(p)}; },
        free_part_vec);
    std::stable_partition(expected.begin(), expected.end(),
                          [&](const Hit& h) { return !query.empty() && std::get<0>(h) == query; });
    for (const size_t limit : {size_t(0), size_t(1), n / 2, n, SIZE_MAX}) {
      SCOPED_TRACE("\"" + query + "\" limit " + std::to_string(limit));
      PartMpnRowFfi* rows = nullptr;
      uint64_t found = 0;
      const size_t m = cache_search_part_mpn_rows(cache, type.c_str(), query.c_str(), limit, &rows, &found);
      ASSERT_NE(rows, nullptr);  // an empty list too is handed out
      std::vector<Hit> got;
      for (size_t i = 0; i < m; ++i) got.emplace_back(rows[i].mpn, rows[i].ipn, rows[i].prj_ipn);
      EXPECT_TRUE(free_part_mpn_row_vec(rows, m));
      EXPECT_EQ(got, std::vector<Hit>(expected.begin(), expected.begin() + ptrdiff_t(std::min(limit, n))));
      EXPECT_EQ(found, n);
      if (query.empty()) {
        EXPECT_EQ(found, nall);
      }
      for (const Hit& h : got) products += std::get<2>(h) >= 0 ? 1 : 0;
    }
  }
  EXPECT_GT(products, 0u);

  // Nothing is handed out for a type not cached, a missing argument, or a walk no longer wanted.
  PartMpnRowFfi* untouched = nullptr;
  uint64_t found = 7;
  EXPECT_EQ(cache_search_part_mpn_rows(cache, "No such type", "", 10, &untouched, &found), 0u);
  EXPECT_EQ(cache_search_part_mpn_rows(cache, nullptr, "", 10, &untouched, &found), 0u);
  EXPECT_EQ(cache_search_part_mpn_rows(cache, type.c_str(), nullptr, 10, &untouched, &found), 0u);
  EXPECT_EQ(cache_search_part_mpn_rows(nullptr, type.c_str(), "", 10, &untouched, &found), 0u);
  EXPECT_EQ(cache_search_part_mpn_rows(cache, type.c_str(), "", 10, nullptr, &found), 0u);
  EXPECT_EQ(cache_search_part_mpn_rows(cache, type.c_str(), "", 10, &untouched, nullptr), 0u);
  cache_walks_stop_when([](void*) { return true; }, nullptr);
  EXPECT_EQ(cache_search_part_mpn_rows(cache, type.c_str(), "", 10, &untouched, &found), 0u);
  cache_walks_stop_when(nullptr, nullptr);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(found, 7u);
}

TEST_F(FfiViewRows, LifecycleCountsAgreeWithTheCountsOfEachType) {
  std::array<uint64_t, 6> expected{};
  for (const std::string& type : types())
    for (int32_t k = 0; k < 5; ++k) expected[size_t(k)] += get_ptype_parts_lifecycle(cache, type.c_str(), nullptr, k);
  std::array<uint64_t, 6> counts{9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(cache_get_lifecycle_counts(cache, counts.data(), 5));
  EXPECT_EQ(counts, (std::array<uint64_t, 6>{expected[0], expected[1], expected[2], expected[3], expected[4], 9}));
  EXPECT_GT(expected[1], 0u);
  EXPECT_FALSE(cache_get_lifecycle_counts(cache, nullptr, 5));
}

// A thread's walks end once the test it registered says so, the calls failing as after the end and handing
// nothing out; another thread's walks, and this thread's once the test is taken away, answer.
TEST_F(FfiViewRows, AThreadsWalksStopWhenItsTestSaysSo) {
  const std::string type = types().front();
  char** whole = nullptr;
  const size_t n = cache_get_part_mpns(cache, type.c_str(), &whole);
  ASSERT_GT(n, 0u);
  const std::vector<std::string> expected = take_list(whole, n);
  bool unwanted = true;
  cache_walks_stop_when([](void* flag) { return *static_cast<bool*>(flag); }, &unwanted);
  char** none = nullptr;
  EXPECT_EQ(cache_get_part_mpns(cache, type.c_str(), &none), 0u);
  EXPECT_EQ(none, nullptr);
  std::array<uint64_t, 5> counts{};
  EXPECT_FALSE(cache_get_lifecycle_counts(cache, counts.data(), counts.size()));
  std::thread([&] {
    char** other = nullptr;
    const size_t m = cache_get_part_mpns(cache, type.c_str(), &other);
    EXPECT_EQ(take_list(other, m), expected);
  }).join();
  unwanted = false;
  char** wanted = nullptr;
  size_t m = cache_get_part_mpns(cache, type.c_str(), &wanted);
  EXPECT_EQ(take_list(wanted, m), expected);
  unwanted = true;
  cache_walks_stop_when(nullptr, nullptr);
  wanted = nullptr;
  m = cache_get_part_mpns(cache, type.c_str(), &wanted);
  EXPECT_EQ(take_list(wanted, m), expected);
}

// Per part: the units the top-level projects' latest versions need, summed, and how many need it; the
// largest totals first, then by part type and ipn.
TEST_F(FfiViewRows, MostUsedPartsAgreeWithTheFlattenedProjects) {
  struct Use {
    uint64_t total = 0;
    int32_t projects = 0;
  };
  std::map<std::pair<std::string, int64_t>, Use> uses;
  Prj*** top = nullptr;
  const size_t ntop = cache_get_all_toplevel_prj(cache, &top);
  ASSERT_GT(ntop, 1u);
  for (size_t i = 0; i < ntop; ++i) {
    char* latest = nullptr;
    prj_get_latest_version_name(top[i], &latest);
    const std::string version = take_bare(latest);
    BomItem*** lines = nullptr;
    const size_t n = get_all_parts_for_prjver(cache, top[i], version.c_str(), &lines);
    for (size_t l = 0; l < n; ++l) {
      Use& u = uses[{*take(bom_item_get_ptype(lines[l])), bom_item_get_ipn(lines[l])}];
      u.total += uint64_t(bom_item_get_q(lines[l]));
      u.projects++;
    }
    if (n > 0) free_item_vec(lines, n);
  }
  cache_free_toplevel_prj_vec(top, ntop);
  std::vector<std::tuple<uint64_t, std::string, int64_t, int32_t>> expected;
  for (const auto& [key, u] : uses) expected.emplace_back(u.total, key.first, key.second, u.projects);
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
  });
  ASSERT_GT(expected.size(), 3u);

  for (size_t most : {size_t(3), expected.size() + 5}) {
    SCOPED_TRACE(most);
    PartUsageFfi* rows = nullptr;
    const size_t n = cache_get_most_used_parts(cache, most, &rows);
    ASSERT_EQ(n, std::min(most, expected.size()));
    for (size_t i = 0; i < n; ++i) {
      const auto& [total, type, ipn, projects] = expected[i];
      EXPECT_EQ(std::tuple(rows[i].total, std::string(rows[i].ptype), rows[i].ipn, rows[i].projects),
                expected[i]);
      Part** part = cache_get_part(cache, type.c_str(), ipn);
      EXPECT_EQ(rows[i].mpn ? std::optional<std::string>(rows[i].mpn) : std::nullopt,
                part ? take(part_get_mpn(part)) : std::nullopt);
      free_part(part);
    }
    EXPECT_TRUE(free_part_usage_vec(rows, n));
  }
}

TEST_F(FfiViewRows, DataVersionsMoveWithTheData) {
  DataVersionsFfi before{}, after{};
  ASSERT_TRUE(cache_get_data_versions(cache, &before));
  cache_update_inv(cache);  // the server changed nothing
  ASSERT_TRUE(cache_get_data_versions(cache, &after));
  EXPECT_EQ(std::tie(after.catalogue, after.projects, after.inventory, after.production, after.distributors),
            std::tie(before.catalogue, before.projects, before.inventory, before.production, before.distributors));
  ASSERT_TRUE(cache_clear(cache));
  ASSERT_TRUE(cache_get_data_versions(cache, &after));
  EXPECT_GT(after.catalogue, before.catalogue);
  EXPECT_GT(after.distributors, before.distributors);
  EXPECT_FALSE(cache_get_data_versions(cache, nullptr));
  EXPECT_FALSE(cache_get_data_versions(nullptr, &after));
}

}  // namespace
}  // namespace qm::test
