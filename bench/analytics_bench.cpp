// Analytics over a catalogue of 100,000 parts (10 part types, two offers each, 20,000 stock sensors) and
// a project of six levels: two projects per level, every version naming both projects of the level
// below (so each is reached by many paths) and one BOM of `lines` lines, at 500 and 5,000 lines.
//
//   BM_Cost/lines            plain and best cost of 10 units (get_prj_unit_cost + get_prj_optimal_unit_cost)
//   BM_Shortage/lines        the shortage list of 10 units
//   BM_Flatten/lines         the flattened line list alone
//   BM_BareLookups/lines     baseline: every BOM line of the graph looked up once in a bare
//                            std::unordered_map of the parts, its first price summed in decimal
//   BM_LifecycleCounts       the number of the 1x version's parts at each of the five lifecycles (us)
//   BM_PtypeLifecycleCount   the number of one part type's 10,000 parts at one lifecycle (us)
//   BM_SharedLevels/levels   the plain cost of 10 units of a project over 30 levels of shared sub-projects
//                            (two projects a level, each naming both of the level below, each with a BOM
//                            of 100 lines): 2^30 ways down, 60 versions
//   BM_SameLinesOneBom       baseline: the same 6,000 lines in one BOM of one version, nothing shared
//   BM_CycleBelowShared      the check every analysis starts with, on 23 levels of shared sub-projects
//                            whose last names the first (46 projects): it finds the cycle at once (us)
//
// Goals: each analysis at 5,000 lines takes at most 12 times its time at 500; the shared levels cost time
// of the order of their distinct lines, beside the same lines without sharing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/analytics/mod.hpp"
#include "data/analytics/part_lists.hpp"
#include "data/store/data_cache.hpp"
#include "data/analytics/resolve.hpp"

namespace {

namespace analytics = qm::data::analytics;
using qm::Decimal;
using qm::parts::Part;
using qm::prjs::PrjVersion;

constexpr int kTypes = 10, kPartsPerType = 10000, kLevels = 6, kPerLevel = 2;

std::string type_name(int t) {
  return "Type" + std::to_string(t);
}

// "S12": built by appending (GCC 12 warns falsely about a one-letter literal + std::string).
std::string named(char prefix, int64_t n) {
  std::string s(1, prefix);
  s += std::to_string(n);
  return s;
}

struct Fixture {
  qm::data::cache::PartTypes ptypes{kTypes};
  qm::data::cache::PrjCache prjs{64};
  qm::data::cache::BomCache boms{64};
  qm::data::cache::SensorCache sensors{20000};
  PrjVersion root;

  analytics::CacheView view() const { return {ptypes, prjs, boms, sensors}; }
};

Part make_part(int t, int64_t ipn, std::mt19937& rng) {
  Part p = Part::create(ipn, 0, qm::Lifecycle(1 + rng() % 4), type_name(t), "Maker",
                        "MPN-" + std::to_string(t) + "-" + std::to_string(ipn));
  p.add_info("package", std::to_string(rng() % 20));
  p.add_info("value", std::to_string(rng() % 1000));
  for (const char* dist : {"Mouser", "Digikey"}) {
    auto offer = qm::parts::DistPart::create(dist, std::string(dist) + "-" + std::to_string(ipn));
    const int64_t moq = int64_t(1 + rng() % 10);
    // A unit price of 0.1 to 1, then a tenth and a hundredth of that size.
    auto price = [&](int64_t per) {
      return *Decimal::from_int(int64_t(100 + rng() % 900)).checked_div(Decimal::from_int(per));
    };
    offer.prices = {{price(1000), moq}, {price(10000), moq * 100}, {price(100000), moq * 1000}};
    p.add_dist(dist, std::move(offer));
  }
  return p;
}

// Built once per line count; the catalogue and sensors are the same for both.
const Fixture& fixture(int64_t lines) {
  static std::map<int64_t, std::unique_ptr<Fixture>> made;
  auto& f = made[lines];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  std::mt19937 rng(7);
  for (int t = 0; t < kTypes; ++t) {
    std::vector<Part> list;
    list.reserve(kPartsPerType);
    for (int64_t ipn = 1; ipn <= kPartsPerType; ++ipn) list.push_back(make_part(t, ipn, rng));
    f->ptypes.add_vec_inner(type_name(t), list);
  }
  for (int s = 0; s < 20000; ++s) {
    auto sensor = qm::sensors::Sensor::create("load", named('S', s), int64_t(rng() % 500));
    sensor.assign_part(type_name(int(rng() % kTypes)), int64_t(1 + rng() % kPartsPerType));
    f->sensors.add(std::move(sensor));
  }
  auto bom_of = [&](int64_t ipn) {
    qm::boms::Bom bom = qm::boms::Bom::create("BOM" + std::to_string(ipn), 0);
    bom.ipn = ipn;
    auto v = qm::boms::BomVersion::create("A");
    for (int64_t l = 1; l <= lines; ++l) {
      v.parts.push_back(
          {type_name(int(rng() % kTypes)), int64_t(1 + rng() % kPartsPerType), int64_t(1 + rng() % 4), l});
    }
    bom.versions.push_back(std::move(v));
    f->boms.data.add(ipn, std::move(bom));
  };
  // Levels 1 (under the root) to 5; projects 10 + 2 * level + k.
  auto version_at = [&](int level, int64_t bom) {
    bom_of(bom);
    std::vector<qm::prjs::Subprj> subs;
    if (level + 1 < kLevels)
      for (int k = 0; k < kPerLevel; ++k) subs.push_back({10 + 2 * (level + 1) + k, "v1", 2});
    return PrjVersion::create("v1", "bench", std::vector<qm::prjs::PrjBom>{{bom, "A", 1}}, subs);
  };
  for (int level = 1; level < kLevels; ++level) {
    for (int k = 0; k < kPerLevel; ++k) {
      const int64_t ipn = 10 + 2 * level + k;
      f->prjs.data.add(ipn, qm::prjs::Prj::create(ipn, named('P', ipn), "M",
                                                  std::vector<PrjVersion>{version_at(level, 100 + ipn)}));
    }
  }
  f->root = version_at(0, 100);
  return *f;
}

void BM_Cost(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    auto plain = analytics::get_prj_unit_cost(f.view(), f.root, 10);
    auto best = analytics::get_prj_optimal_unit_cost(f.view(), f.root, 10);
    if (!plain || !best) state.SkipWithError("no cost");
    benchmark::DoNotOptimize(plain);
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_Cost)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Shortage(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    auto list = analytics::get_prj_insufficient_stock(f.view(), f.root, 10);
    if (!list) state.SkipWithError("no shortage list");
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_Shortage)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Flatten(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    auto lines = analytics::get_all_parts_for_prjver(f.view(), f.root);
    state.counters["lines"] = double(lines->size());
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_Flatten)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_BareLookups(benchmark::State& state) {
  const Fixture& f = fixture(state.range(0));
  struct Key {
    std::string ptype;
    int64_t ipn;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const { return std::hash<std::string>{}(k.ptype) ^ size_t(k.ipn); }
  };
  std::unordered_map<Key, const Part*, Hash> parts;
  for (const auto& t : f.ptypes.data)
    for (const auto& e : t.value.parts.data) parts.emplace(Key{t.key, e.key}, &e.value);
  std::vector<Key> keys;
  for (const auto& b : f.boms.entries())
    for (const auto& line : b.value.versions[0].parts) keys.push_back({line.part_type, line.part_ipn});
  for (auto _ : state) {
    Decimal total;
    for (const Key& k : keys) total = *total.checked_add(parts.at(k)->dist.begin()->second.prices[0].price);
    benchmark::DoNotOptimize(total);
  }
  state.counters["lines"] = double(keys.size());
}
BENCHMARK(BM_BareLookups)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Projects over `levels` levels of two, each version naming both projects of the level below (the last
// level's naming the first level's when `cycle`), each with a BOM of 100 lines of the catalogue; and one
// project holding all their lines in one BOM. The catalogue and sensors are those of fixture(500).
struct Shared {
  qm::data::cache::PrjCache prjs{128};
  qm::data::cache::BomCache boms{128};
  PrjVersion root, flat;

  analytics::CacheView view() const {
    const Fixture& f = fixture(500);
    return {f.ptypes, prjs, boms, f.sensors};
  }
};

constexpr int64_t kSharedLines = 100;

const Shared& shared(int levels, bool cycle) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Shared>> made;
  auto& f = made[{levels, cycle}];
  if (f) return *f;
  f = std::make_unique<Shared>();
  std::mt19937 rng(11);
  qm::boms::BomVersion all = qm::boms::BomVersion::create("A");
  auto ipn_at = [](int level, int k) { return int64_t(1000 + 2 * level + k); };
  for (int level = 0; level < levels; ++level) {
    for (int k = 0; k < 2; ++k) {
      const int64_t ipn = ipn_at(level, k);
      qm::boms::Bom bom = qm::boms::Bom::create("BOM" + std::to_string(ipn), 0);
      bom.ipn = ipn;
      auto v = qm::boms::BomVersion::create("A");
      for (int64_t l = 1; l <= kSharedLines; ++l) {
        v.parts.push_back({type_name(int(rng() % kTypes)), int64_t(1 + rng() % kPartsPerType), 1, l});
        all.parts.push_back(v.parts.back());
      }
      bom.versions.push_back(std::move(v));
      f->boms.data.add(ipn, std::move(bom));
      std::vector<qm::prjs::Subprj> below;
      if (level + 1 < levels)
        for (int j = 0; j < 2; ++j) below.push_back({int32_t(ipn_at(level + 1, j)), "v1", 1});
      else if (cycle)
        below.push_back({int32_t(ipn_at(0, 0)), "v1", 1});
      PrjVersion version = PrjVersion::create("v1", "bench", std::vector<qm::prjs::PrjBom>{{ipn, "A", 1}}, below);
      f->prjs.data.add(ipn, qm::prjs::Prj::create(ipn, named('P', ipn), "M", std::vector<PrjVersion>{version}));
    }
  }
  f->root = *f->prjs.entries().get_value(ipn_at(0, 0))->find_ver("v1");
  qm::boms::Bom one = qm::boms::Bom::create("All", 0);
  one.ipn = 1;
  one.versions.push_back(std::move(all));
  f->boms.data.add(1, std::move(one));
  f->flat = PrjVersion::create("v1", "bench", std::vector<qm::prjs::PrjBom>{{1, "A", 1}}, {});
  return *f;
}

void BM_SharedLevels(benchmark::State& state) {
  const Shared& f = shared(int(state.range(0)), false);
  for (auto _ : state) {
    auto cost = analytics::get_prj_cost(f.view(), f.root, 10);
    if (!cost) state.SkipWithError("no cost");
    benchmark::DoNotOptimize(cost);
  }
  state.counters["distinct_lines"] = double(2 * state.range(0) * kSharedLines);
}
BENCHMARK(BM_SharedLevels)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_SameLinesOneBom(benchmark::State& state) {
  const Shared& f = shared(30, false);
  for (auto _ : state) {
    auto cost = analytics::get_prj_cost(f.view(), f.flat, 10);
    if (!cost) state.SkipWithError("no cost");
    benchmark::DoNotOptimize(cost);
  }
  state.counters["distinct_lines"] = double(2 * 30 * kSharedLines);
}
BENCHMARK(BM_SameLinesOneBom)->Unit(benchmark::kMillisecond);

void BM_CycleBelowShared(benchmark::State& state) {
  const Shared& f = shared(23, true);
  for (auto _ : state) {
    // What an analysis runs before anything else, and fails on (the analysis would then also write the
    // reference to standard output).
    auto bad = analytics::TreeCheck(f.view(), analytics::TreeCheck::kMissingFails).first_unresolved(f.root);
    if (!bad || bad->why != analytics::Unresolved::Why::Cycle) state.SkipWithError("no cycle found");
    benchmark::DoNotOptimize(bad);
  }
  state.counters["projects"] = 46;
}
BENCHMARK(BM_CycleBelowShared)->Unit(benchmark::kMicrosecond);

void BM_LifecycleCounts(benchmark::State& state) {
  const Fixture& f = fixture(500);
  for (auto _ : state) {
    size_t all = 0;
    for (int32_t lc = 0; lc < 5; ++lc)
      all += *analytics::get_prj_part_for_lifecycle_len(f.view(), f.root, lc);
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_LifecycleCounts)->Unit(benchmark::kMicrosecond);

void BM_PtypeLifecycleCount(benchmark::State& state) {
  const Fixture& f = fixture(500);
  qm::data::DataCache cache(qm::api::Config{}, 64, 64, kTypes);
  cache.with_write([&](qm::data::DataCacheInner& s) {
    s.part_type = f.ptypes;
    return true;
  });
  for (auto _ : state) {
    auto n = analytics::get_ptype_parts_lifecycle_len(cache, type_name(3), 1);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_PtypeLifecycleCount)->Unit(benchmark::kMicrosecond);

}  // namespace
