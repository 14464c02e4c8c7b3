// Filling and merging the part cache: 10,000 and 100,000 catalogue parts, each figure beside the same
// records inserted into a bare std::unordered_map in the same run.
//
//   BM_AddVec/n            add_vec of n parts into one empty part cache (copies of the list)
//   BM_MapInsert/n         the same copies inserted into std::unordered_map<ipn, Part>
//   BM_Import/n/changed%   a server list of n parts merged into a cache holding them, with 0, 1 or
//                          100 percent of them modified later on the server
//   BM_MapAssign/n         the same list moved into std::unordered_map<ipn, Part> with insert_or_assign
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/cache/partcache.hpp"

namespace {

using qm::DateTime;
using qm::data::cache::PartCache;
using qm::parts::Part;

std::vector<Part> make_parts(size_t n, int64_t modified) {
  std::vector<Part> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Part p = Part::create(int64_t(i) + 1, int64_t(i % 1000), qm::Lifecycle::Production, "Resistor", "Yageo",
                          "RC0603FR-07" + std::to_string(i) + "L");
    p.time_created = *DateTime::from_unix(1700000000);
    p.time_modified = *DateTime::from_unix(modified);
    p.add_info("resistance", std::to_string(i % 977) + "k");
    p.add_info("tolerance", "1%");
    p.add_info("package", "0603");
    auto offer = qm::parts::DistPart::create("Mouser", "603-RC0603FR-07" + std::to_string(i));
    offer.prices = {{*qm::Decimal::from_double(0.1), 1}, {*qm::Decimal::from_double(0.02), 100}};
    p.add_dist("Mouser", std::move(offer));
    out.push_back(std::move(p));
  }
  return out;
}

void BM_AddVec(benchmark::State& state) {
  const auto parts = make_parts(size_t(state.range(0)), 1700000000);
  for (auto _ : state) {
    PartCache cache("Resistor");
    cache.data.add_vec(parts);
    benchmark::DoNotOptimize(cache.data.len());
    state.PauseTiming();
    { PartCache gone = std::move(cache); }  // freeing is not part of the figure
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AddVec)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MapInsert(benchmark::State& state) {
  const auto parts = make_parts(size_t(state.range(0)), 1700000000);
  for (auto _ : state) {
    std::unordered_map<int64_t, Part> map;
    for (const Part& p : parts) map.try_emplace(p.ipn, p);
    benchmark::DoNotOptimize(map.size());
    state.PauseTiming();
    { auto gone = std::move(map); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MapInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The server's list: every `stride`-th part modified a day later (stride 0: none).
std::vector<Part> server_list(const std::vector<Part>& cached, size_t stride) {
  std::vector<Part> out = cached;
  if (stride == 0) return out;
  for (size_t i = 0; i < out.size(); i += stride) {
    out[i].time_modified = *DateTime::from_unix(1700086400);
    out[i].q += 1;
  }
  return out;
}

void BM_Import(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  const int64_t percent = state.range(1);
  const auto cached = make_parts(n, 1700000000);
  const auto fetched = server_list(cached, percent == 0 ? 0 : size_t(100 / percent));
  PartCache base("Resistor", n);
  base.data.add_vec(cached);
  for (auto _ : state) {
    state.PauseTiming();
    PartCache cache = base;
    std::vector<Part> answer = fetched;
    state.ResumeTiming();
    cache.apply_import(std::move(answer));
    benchmark::DoNotOptimize(cache.data.len());
    state.PauseTiming();
    { PartCache gone = std::move(cache); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Import)
    ->ArgsProduct({{10000, 100000}, {0, 1, 100}})
    ->ArgNames({"n", "changed%"})
    ->Unit(benchmark::kMillisecond);

void BM_MapAssign(benchmark::State& state) {
  const auto fetched = make_parts(size_t(state.range(0)), 1700000000);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Part> answer = fetched;
    state.ResumeTiming();
    std::unordered_map<int64_t, Part> map;
    for (Part& p : answer) {
      const int64_t ipn = p.ipn;
      map.insert_or_assign(ipn, std::move(p));
    }
    benchmark::DoNotOptimize(map.size());
    state.PauseTiming();
    { auto gone = std::move(map); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MapAssign)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
