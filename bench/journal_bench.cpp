// The cache's journal of records written while answers are on their way, while refreshes overlap in a
// chain: three threads refresh the part lists one after another without pause, each beginning before the
// others end, while the user removes parts one by one through the cache (each removal a request to the
// local test server). The journal is sampled every 5 ms; beside its largest size stands the number of
// parts removed meanwhile, which is what it would hold if it kept every key written while any refresh was
// open.
//
//     journal_bench [--parts 40000] [--removals 30000] [--runs 3]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/services/catalogue.hpp"
#include "data/store/data_cache.hpp"
#include "run_figures.hpp"
#include "server.hpp"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "journal_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Run {
  size_t removed = 0;
  size_t largest = 0;      // the journal's largest size seen
  size_t at_end = 0;       // once every refresh ended
  double seconds = 0;      // the removals' time
  size_t refreshes = 0;    // refreshes that ended meanwhile
};

Run run_once(size_t parts, size_t removals) {
  test::StatefulServer server(test::generate_dataset(test::DatasetSpec::for_parts(parts)));
  data::DataCache cache(server.config(), 256, 256, 256);
  if (!cache.login("admin", std::string(test::kAdminPassword)) || !cache.init()) die("no download");
  auto keys = cache.with_read([](const data::DataCacheInner& s) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& t : s.part_type.data)
      for (const auto& p : t.value.parts.data) out.emplace_back(t.key, p.key);
    return out;
  });
  if (keys.size() < removals) die("fewer parts than removals");
  keys.resize(removals);

  std::atomic<bool> stop{false};
  std::atomic<size_t> refreshes{0};
  std::vector<std::thread> refreshers;
  for (int i = 0; i < 3; ++i) {
    refreshers.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30 * i));  // staggered: each overlaps the others
      while (!stop.load()) {
        cache.update_parts();
        refreshes.fetch_add(1);
      }
    });
  }
  Run run;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling.load()) {
      run.largest = std::max(run.largest, cache.with_read([](const data::DataCacheInner& s) { return s.journal.size(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const Clock::time_point start = Clock::now();
  for (const auto& [ptype, ipn] : keys)
    if (data::catalogue::rm_part(cache, ptype, ipn)) ++run.removed;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop.store(true);
  for (std::thread& t : refreshers) t.join();
  sampling.store(false);
  sampler.join();
  run.refreshes = refreshes.load();
  run.at_end = cache.with_read([](const data::DataCacheInner& s) { return s.journal.size(); });
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  size_t parts = 40000, removals = 30000, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const size_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--parts")
      parts = value;
    else if (flag == "--removals")
      removals = value;
    else if (flag == "--runs")
      runs = value;
    else
      die("unknown flag " + flag);
  }
  std::printf("load average before: %s\n", bench::load_average().c_str());
  std::vector<double> largest, removed;
  for (size_t r = 0; r < runs; ++r) {
    const Run run = run_once(parts, removals);
    std::printf("run %zu: %zu parts removed in %.1f s during %zu refreshes; journal largest %zu keys, %zu at the end\n",
                r + 1, run.removed, run.seconds, run.refreshes, run.largest, run.at_end);
    largest.push_back(double(run.largest));
    removed.push_back(double(run.removed));
  }
  std::printf("journal's largest size, min / median: %.0f / %.0f keys, beside %.0f / %.0f keys removed\n",
              bench::min_of(largest), bench::median_of(largest), bench::min_of(removed), bench::median_of(removed));
  std::printf("load average after: %s\n", bench::load_average().c_str());
}
