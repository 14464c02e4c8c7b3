// Reading a container's slot map from the server's JSON: a container whose slot positions were chosen
// to share one bucket of a weak position hash, beside an ordinary grid of the same number of slots
// (the baseline), in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "containers/container.hpp"
#include "json/record.hpp"

namespace {

using qm::containers::Container;
using qm::containers::ContainerPos;
using qm::containers::SlotMap;

constexpr size_t kSlots = 50'000;  // about 1.3 MB of JSON

std::string container_text(bool colliding) {
  Container c;
  c.ipn = 1;
  c.sn = "0123456789abcdef0123456789abcdef";
  c.location = "Shelf 3";
  c.container_type = "Bin";
  c.xmax = 65535;
  c.ymax = 65535;
  if (!colliding) {
    c.xmax = 250;
    c.ymax = kSlots / 250;
    for (uint16_t x = 0; x < c.xmax; ++x)
      for (uint16_t y = 0; y < c.ymax; ++y) c.sensors.emplace(ContainerPos{x, y}, std::nullopt);
  } else {
    // The bucket count a map of this many slots ends up with; positions whose packed value
    // (x << 16 | y) is a multiple of it all land in one bucket when that value is the hash.
    SlotMap probe;
    for (uint32_t i = 0; i < kSlots; ++i)
      probe.emplace(ContainerPos{uint16_t(i >> 8), uint16_t(i & 255)}, "");
    const uint64_t buckets = probe.bucket_count();
    for (uint64_t k = 0; k < kSlots; ++k) {
      const uint64_t packed = k * buckets;
      c.sensors.emplace(ContainerPos{uint16_t(packed >> 16), uint16_t(packed & 0xFFFF)}, std::nullopt);
    }
  }
  return qm::json::to_text(c);
}

void read_container(benchmark::State& state, bool colliding) {
  const std::string text = container_text(colliding);
  for (auto _ : state) {
    auto c = qm::json::from_text<Container>(text);
    if (!c || c->sensors.size() != kSlots) state.SkipWithError("container not read");
    benchmark::DoNotOptimize(c);
  }
  state.counters["json_bytes"] = double(text.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_ReadContainer_Ordinary(benchmark::State& state) {
  read_container(state, false);
}
BENCHMARK(BM_ReadContainer_Ordinary)->Unit(benchmark::kMillisecond);

void BM_ReadContainer_Colliding(benchmark::State& state) {
  read_container(state, true);
}
BENCHMARK(BM_ReadContainer_Colliding)->Unit(benchmark::kMillisecond);

}  // namespace
