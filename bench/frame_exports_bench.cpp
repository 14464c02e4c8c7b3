// The C exports one frame of the projects view and one frame of the dashboard call, on the benchmark's
// data set (100 part types sharing 50,000 parts plus one type of 50,000; 200 projects) downloaded from
// the stateful test server into a cache made through the C interface. Goal: each frame's exports under
// 2 ms of CPU in total.
//
//   BM_PrjFrame/steady      what the projects view calls in every frame: the project count, the selected
//                           project, the selection test of each visible row, the data age of its memos
//   BM_PrjFrame/recompute   the same frame when its memos are recomputed (the data changed, or a depth-6
//                           project was just selected): project and top-level lists, the version's BOM
//                           names and first BOM, unit and optimal unit cost, the parts to order, the five
//                           lifecycle counts
//   BM_PrjUnitCostCurve     the thirteen unit costs of the cost chart (recomputed with the memos)
//   BM_DashFrame/steady     what the dashboard calls in every frame: the data age of its six memos
//   BM_DashFrame/lifecycle  the lifecycle pie and end-of-life alert as a view without memo would ask every
//                           frame: eight lifecycle counts per part type, without lists (the type names
//                           are read once beforehand: their list belongs to the part exports)
//   BM_DashMostUsed         the most-used table's rebuild: every top-level project's flattened part list
//
// Baselines in the same run: each of the frames above on the small data set (4 part types, 24 parts), and
// BM_BareLookups, the selected project's part lines looked up once each in a bare std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "data/store/data_cache.hpp"
#include "qm/qm_api.h"
#include "server.hpp"

namespace {

namespace test = qm::test;
using qm::data::DataCacheInner;

// Rows of the project list in view at once.
constexpr size_t kVisibleRows = 40;

struct Fixture {
  test::StatefulServer server;
  std::string host;
  std::string version_text;
  ConfigFfi cfg{};
  DataCache** cache = nullptr;
  Prj** selected = nullptr;   // the project of the deepest sub-project chain
  std::string version;        // its latest version
  std::vector<uint64_t> rows;  // the ipns of the visible rows
  std::vector<std::string> ptypes;
  std::vector<std::pair<std::string, int64_t>> part_lines;  // the selected version's flattened lines

  explicit Fixture(test::Dataset data) : server(std::move(data)) {
    const qm::api::Config c = server.config();
    host = c.base_url;
    version_text = c.version;
    cfg = {c.https, host.data(), c.port ? int32_t(*c.port) : 0, version_text.data()};
    cache = new_cache(&cfg, 256, 256, 256);
    if (!cache || !cache_login(cache, "admin", std::string(test::kAdminPassword).c_str()) || !init_cache(cache))
      std::abort();
    cache_update_inv(cache);
    pick_deepest_project();
    ptypes = qm::data::cache_of(cache)->with_read(
        [](const DataCacheInner& s) { return s.part_type.data.keys(); });
    uint64_t* ipns = nullptr;
    const size_t n = cache_get_prj_ipns(cache, &ipns);
    for (size_t i = 0; i < n && i < kVisibleRows; ++i) rows.push_back(ipns[i]);
    free_u64_vec(ipns, n);
    BomItem*** lines = nullptr;
    const size_t nlines = get_all_parts_for_prjver(cache, selected, version.c_str(), &lines);
    for (size_t i = 0; i < nlines; ++i) {
      char** type = bom_item_get_ptype(lines[i]);
      part_lines.emplace_back(*type, bom_item_get_ipn(lines[i]));
      free_string(type);
    }
    free_item_vec(lines, nlines);
    cache_select_prj(cache, prj_get_ipn(selected));
  }
  ~Fixture() {
    free_prj(selected);
    free_cache(cache);
  }

  // The project whose latest version has the longest chain of sub-projects below it.
  void pick_deepest_project() {
    const auto [ipn, name] = qm::data::cache_of(cache)->with_read([](const DataCacheInner& s) {
      std::unordered_map<int64_t, size_t> depth;
      std::function<size_t(int64_t)> depth_of = [&](int64_t ipn) -> size_t {
        if (auto known = depth.find(ipn); known != depth.end()) return known->second;
        const qm::prjs::Prj* p = s.prj.data.get_value(ipn);
        const qm::prjs::PrjVersion* v = p ? p->find_latest_ver() : nullptr;
        size_t d = 1;
        if (v)
          for (const auto& sub : v->sub_projects) d = std::max(d, 1 + depth_of(sub.ipn));
        depth[ipn] = d;
        return d;
      };
      std::pair<int64_t, std::string> best{0, ""};
      size_t best_depth = 0;
      for (const auto& e : s.prj.data) {
        const size_t d = depth_of(e.key);
        if (d > best_depth && e.value.find_latest_ver()) {
          best_depth = d;
          best = {e.key, e.value.find_latest_ver()->version};
        }
      }
      return best;
    });
    selected = cache_get_prj(cache, uint64_t(ipn));
    version = name;
    if (!selected) std::abort();
  }
};

Fixture& large() {
  static Fixture f(test::generate_dataset(test::DatasetSpec::large()));
  return f;
}

Fixture& small() {
  static Fixture f(test::generate_dataset(test::DatasetSpec::small()));
  return f;
}

Fixture& fixture(const benchmark::State& state) {
  return state.range(0) == 0 ? small() : large();
}

void label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "small data set (baseline)" : "100,000 parts");
}

// ---- the projects view ----

void prj_steady(Fixture& f) {
  benchmark::DoNotOptimize(cache_prj_len(f.cache));
  for (int memo = 0; memo < 5; ++memo) benchmark::DoNotOptimize(cache_get_last_updated(f.cache));
  for (uint64_t ipn : f.rows) benchmark::DoNotOptimize(cache_is_selected_prj(f.cache, ipn));
  benchmark::DoNotOptimize(cache_prj_len(f.cache));
  free_prj(cache_get_selected_prj(f.cache));
}

void prj_recompute(Fixture& f) {
  const uint64_t ipn = prj_get_ipn(f.selected);
  const char* v = f.version.c_str();
  uint64_t* ipns = nullptr;
  size_t n = cache_get_prj_ipns(f.cache, &ipns);
  free_u64_vec(ipns, n);
  n = cache_get_all_toplevel_prj_ipns(f.cache, &ipns);
  free_u64_vec(ipns, n);
  char** names = nullptr;
  n = cache_get_bom_names_for_prj_version(f.cache, ipn, v, &names);
  if (n > 0) free_bom(cache_get_bom_from_prj_version(f.cache, ipn, v, names[0]));
  free_string_vec(names, n);
  benchmark::DoNotOptimize(cache_prj_get_optimal_unit_cost(f.cache, f.selected, v, 1));
  benchmark::DoNotOptimize(cache_prj_get_unit_cost(f.cache, f.selected, v, 1));
  PartQuantity* missing = nullptr;
  const int64_t nmissing = get_prj_insufficient_stock(f.cache, f.selected, v, 1, &missing);
  if (nmissing >= 0) free_vec_partquantity(&missing, size_t(nmissing));
  for (int32_t life = 0; life < 5; ++life)
    benchmark::DoNotOptimize(cache_get_prj_part_for_lifecycle(f.cache, f.selected, v, nullptr, life));
}

void BM_PrjFrame_steady(benchmark::State& state) {
  Fixture& f = fixture(state);
  for (auto _ : state) prj_steady(f);
  label(state);
}

void BM_PrjFrame_recompute(benchmark::State& state) {
  Fixture& f = fixture(state);
  for (auto _ : state) {
    prj_steady(f);
    prj_recompute(f);
  }
  label(state);
  state.counters["lines"] = double(f.part_lines.size());
}

void BM_PrjUnitCostCurve(benchmark::State& state) {
  Fixture& f = fixture(state);
  static constexpr uint64_t kQuantities[] = {1, 2, 5, 10, 25, 50, 100, 250, 1000, 2000, 5000, 10000, 20000};
  for (auto _ : state)
    for (uint64_t q : kQuantities)
      benchmark::DoNotOptimize(cache_prj_get_unit_cost(f.cache, f.selected, f.version.c_str(), q));
  label(state);
}

// Baseline: each of the selected version's lines found once in a bare hash map of the catalogue.
void BM_BareLookups(benchmark::State& state) {
  Fixture& f = large();
  std::unordered_map<std::string, int64_t> catalogue;
  qm::data::cache_of(f.cache)->with_read([&](const DataCacheInner& s) {
    for (const auto& type : s.part_type.data)
      for (const auto& e : type.value.parts.data) catalogue.emplace(type.key + ":" + std::to_string(e.key), e.key);
    return 0;
  });
  for (auto _ : state)
    for (const auto& [type, ipn] : f.part_lines)
      benchmark::DoNotOptimize(catalogue.find(type + ":" + std::to_string(ipn)));
  state.counters["lines"] = double(f.part_lines.size());
}

// ---- the dashboard ----

void BM_DashFrame_steady(benchmark::State& state) {
  Fixture& f = fixture(state);
  for (auto _ : state)
    for (int memo = 0; memo < 6; ++memo) benchmark::DoNotOptimize(cache_get_last_updated(f.cache));
  label(state);
}

void BM_DashFrame_lifecycle(benchmark::State& state) {
  Fixture& f = fixture(state);
  for (auto _ : state) {
    // The pie (lifecycles 0 to 4), then the alert's end-of-life sum (2 to 4), as the dashboard asks.
    for (const std::string& type : f.ptypes)
      for (int32_t life = 0; life < 5; ++life)
        benchmark::DoNotOptimize(get_ptype_parts_lifecycle(f.cache, type.c_str(), nullptr, life));
    for (const std::string& type : f.ptypes)
      for (int32_t life = 2; life < 5; ++life)
        benchmark::DoNotOptimize(get_ptype_parts_lifecycle(f.cache, type.c_str(), nullptr, life));
  }
  label(state);
  state.counters["types"] = double(f.ptypes.size());
}

void BM_DashMostUsed(benchmark::State& state) {
  Fixture& f = fixture(state);
  size_t projects = 0;
  for (auto _ : state) {
    Prj*** top = nullptr;
    projects = cache_get_all_toplevel_prj(f.cache, &top);
    for (size_t i = 0; i < projects; ++i) {
      char* latest = nullptr;
      prj_get_latest_version_name(top[i], &latest);
      if (!latest) continue;
      BomItem*** lines = nullptr;
      const size_t n = get_all_parts_for_prjver(f.cache, top[i], latest, &lines);
      free_item_vec(lines, n);
      free_cstring(latest);
    }
    cache_free_toplevel_prj_vec(top, projects);
  }
  label(state);
  state.counters["projects"] = double(projects);
}

BENCHMARK(BM_PrjFrame_steady)->Name("BM_PrjFrame/steady")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrjFrame_recompute)->Name("BM_PrjFrame/recompute")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrjUnitCostCurve)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashFrame_steady)->Name("BM_DashFrame/steady")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashFrame_lifecycle)->Name("BM_DashFrame/lifecycle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DashMostUsed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
