// The cache object with the benchmark's data set on the stateful test server (100 part types sharing
// 50,000 parts, plus one type of 50,000):
//   - the full initial load, beside a bare libcurl download of the same lists (goal: at most 1.5 times);
//   - writing and loading the snapshot file, beside a bare parse of the same file with simdjson and with
//     the project's own tree parser (goal: a load in at most 3 times simdjson's parse);
//   - the peak memory a load adds, beside the file's size (goal: at most 2.5 times).
// Each ratio is printed as a counter beside the figures it divides.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bare_download.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/snapshot.hpp"
#include "json/value.hpp"
#include "proc_status.hpp"
#include "server.hpp"

namespace {

using qm::bench::status_bytes;
using qm::data::DataCache;
using qm::test::ServerState;

using Clock = std::chrono::steady_clock;

// Seconds spent in f.
template <class F>
double seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Fixture {
  qm::test::StatefulServer server{qm::test::generate_dataset(qm::test::DatasetSpec::large())};
  DataCache cache{server.config(), 256, 256, 256};
  std::vector<std::string> urls;
  std::string token;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qm-datacache-bench";
  std::string path = (dir / "cache.json").string();

  Fixture() {
    if (!cache.login("admin", std::string(qm::test::kAdminPassword))) std::abort();
    token = cache.get_token()->token;
    // The answers the full download asks for, in its order.
    urls.push_back(server.config().get_base_uri("server/health_check"));
    for (std::string& url : qm::bench::full_download_urls(server)) urls.push_back(std::move(url));
    std::filesystem::create_directories(dir);
    if (!cache.init() || !cache.dump_to_file(path)) std::abort();
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The two are timed in turns within each iteration, so that the machine's other work weighs on both alike.
void BM_FullInitBesideDownload(benchmark::State& state) {
  Fixture& f = fixture();
  qm::bench::BareDownload bare(f.token);
  double init = 0, download = 0;
  for (auto _ : state) {
    // Baseline: the same answers with one libcurl handle, bodies kept in memory, nothing read.
    download += seconds([&] {
      if (!bare.fetch(f.urls)) state.SkipWithError("download failed");
    });
    // A new cache each time, as after a start without a snapshot: the last one is freed untimed.
    auto cache = std::make_unique<DataCache>(f.server.config(), 256, 256, 256);
    if (!cache->login("admin", std::string(qm::test::kAdminPassword))) state.SkipWithError("login failed");
    init += seconds([&] {
      if (!cache->init()) state.SkipWithError("init failed");
    });
  }
  const double n = double(state.iterations());
  state.counters["init_ms"] = init / n * 1e3;
  state.counters["download_ms"] = download / n * 1e3;
  state.counters["init/download"] = init / download;
}
BENCHMARK(BM_FullInitBesideDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The file's write and load beside simdjson's parse of it and the project's tree parse, timed in turns.
// The file read is counted in each, as in the load; simdjson's parse alone is shown too.
void BM_SnapshotBesideParses(benchmark::State& state) {
  Fixture& f = fixture();
  simdjson::dom::parser parser;
  double dump = 0, load = 0, simd = 0, simd_parse = 0, tree = 0;
  for (auto _ : state) {
    dump += seconds([&] {
      if (!f.cache.dump_to_file(f.path)) state.SkipWithError("dump failed");
    });
    simd += seconds([&] {
      simdjson::padded_string text;
      if (simdjson::padded_string::load(f.path).get(text)) state.SkipWithError("read failed");
      simdjson::dom::element doc;
      simd_parse += seconds([&] {
        if (parser.parse(text).get(doc)) state.SkipWithError("parse failed");
      });
      benchmark::DoNotOptimize(doc);
    });
    tree += seconds([&] {
      std::ifstream in(f.path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto doc = qm::json::parse(text);
      if (!doc) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(doc);
    });
    load += seconds([&] {
      DataCache loaded(f.server.config(), 256, 256, 256);
      if (!loaded.load_from_file(f.path)) state.SkipWithError("load failed");
    });
  }
  const double n = double(state.iterations());
  state.counters["file_MB"] = double(std::filesystem::file_size(f.path)) / 1e6;
  state.counters["dump_ms"] = dump / n * 1e3;
  state.counters["load_ms"] = load / n * 1e3;
  state.counters["simdjson_ms"] = simd / n * 1e3;
  state.counters["tree_ms"] = tree / n * 1e3;
  state.counters["simdjson_parse_only_ms"] = simd_parse / n * 1e3;
  state.counters["load/simdjson"] = load / simd;
  state.counters["load/simdjson_parse_only"] = load / simd_parse;
  state.counters["load/tree"] = load / tree;
  state.counters["dump/simdjson"] = dump / simd;
}
BENCHMARK(BM_SnapshotBesideParses)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A /proc/self/status figure in bytes.
// The memory one load adds at its peak (the loaded cache included): the high-water mark is reset and the
// heap trimmed first, so only this load counts.
void BM_LoadPeakMemory(benchmark::State& state) {
  Fixture& f = fixture();
  const double file = double(std::filesystem::file_size(f.path));
  double peak = 0;
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const size_t before = status_bytes("VmRSS:");
    {
      DataCache loaded(f.server.config(), 256, 256, 256);
      if (!loaded.load_from_file(f.path)) state.SkipWithError("load failed");
      peak = double(status_bytes("VmHWM:") - before);
    }
  }
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["file_MB"] = file / 1e6;
  state.counters["peak/file"] = peak / file;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
