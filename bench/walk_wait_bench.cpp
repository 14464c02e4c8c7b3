// The views' walks over a large catalogue, and what waits for them, through the C interface on a cache
// filled from the local test server (inventory read):
//
//   alone            each walk's own time (the export, rows handed out and released)
//   longest section  the longest stretch the walk held the cache's lock: the longest time from the call's
//                    start, or the end of one of its slices (the walk's own pace hook, no lock held
//                    there), to the end of the next slice
//   write wait       the longest a short write section (cache_unselect_all, one every millisecond) waited
//                    while the walks ran one after the other on one thread, and on two threads at once
//   Ctrl+R           the longest cache_hard_refresh call (the window's hard refresh; no file to delete)
//                    made every 50 ms meanwhile, from a thread of its own
//   baseline         the same two waits with nothing running beside them
//
//     walk_wait_bench [--parts 1000000] [--runs 5]
//
// Timed figures are min / median of the runs (the waits: of each run's longest).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "data/analytics/part_lists.hpp"
#include "data/services/catalogue.hpp"
#include "data/services/view_rows.hpp"
#include "qm/qm_api.h"
#include "run_figures.hpp"
#include "server.hpp"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;
using bench::load_average;
using bench::median_of;
using bench::min_of;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "walk_wait_bench: %s\n", what.c_str());
  std::exit(1);
}



// One walk: through the C interface, and the same walk in the core with a pace whose pauses are timed.
struct Walk {
  const char* name;
  std::function<void()> run;
  std::function<void(const data::WalkPace&)> paced;
};

// The longest stretch from the start of `paced`, or the end of one of its slices, to the end of the next.
double longest_section(const std::function<void(const data::WalkPace&)>& paced) {
  Clock::time_point last = Clock::now();
  double longest = 0;
  paced(data::WalkPace{data::kWalkSlice, [&] {
                         longest = std::max(longest, ms_since(last));
                         last = Clock::now();
                       }});
  return longest;
}

struct Waits {
  double write = 0;   // the longest short write section
  double refresh = 0;  // the longest Ctrl+R call
};

// Short write sections (one every millisecond) and hard refreshes (one every 50 ms), each from a thread of
// its own, while `busy` runs.
Waits waits_beside(DataCache** cache, const std::function<void()>& busy) {
  std::atomic<bool> running{true};
  Waits w;
  auto probe = [&](double& longest, std::chrono::milliseconds every, const std::function<void()>& call) {
    return std::thread([&, every, call] {
      while (running.load()) {
        const Clock::time_point start = Clock::now();
        call();
        longest = std::max(longest, ms_since(start));
        std::this_thread::sleep_for(every);
      }
    });
  };
  std::thread writes = probe(w.write, std::chrono::milliseconds(1), [&] { cache_unselect_all(cache); });
  std::thread refreshes = probe(w.refresh, std::chrono::milliseconds(50), [&] {
    cache_hard_refresh(cache, "/nonexistent/quillmere-walk-bench/cache.json");
  });
  busy();
  running = false;
  writes.join();
  refreshes.join();
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  size_t parts = 1'000'000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--parts")
      parts = std::stoull(value);
    else if (flag == "--runs")
      runs = std::max(1, std::atoi(value.c_str()));
    else
      die("unknown option " + flag);
  }
  std::fprintf(stderr, "walk_wait_bench: %zu parts, filling the cache...\n", parts);
  test::StatefulServer server(test::generate_dataset(test::DatasetSpec::for_parts(parts)));
  const api::Config c = server.config();
  std::string host = c.base_url, version = c.version;
  ConfigFfi cfg{c.https, host.data(), c.port ? int32_t(*c.port) : 0, version.data()};
  DataCache** cache = new_cache(&cfg, 256, 256, 256);
  if (!cache || !cache_login(cache, "admin", std::string(test::kAdminPassword).c_str()) || !init_cache(cache))
    die("the download failed");
  cache_update_inv(cache);
  if (!cache_inventory_read(cache)) die("the inventory was not read");
  const data::DataCache& core = *data::cache_of(cache);

  // The largest part type, and the distributor with the most parts.
  std::string largest;
  {
    char** names = nullptr;
    const size_t n = cache_get_part_type_names(cache, &names);
    size_t most = 0;
    for (size_t i = 0; i < n; ++i)
      if (const size_t len = cache_part_type_parts_len(cache, names[i]); len > most) {
        most = len;
        largest = names[i];
      }
    free_string_vec(names, n);
  }
  std::string dist;
  {
    char** names = nullptr;
    const size_t n = cache_get_distributor_names(cache, &names);
    size_t most = 0;
    for (size_t i = 0; i < n; ++i) {
      DistPartRowFfi* rows = nullptr;
      const size_t len = cache_get_dist_part_rows(cache, names[i], &rows);
      free_dist_part_row_vec(rows, len);
      if (len > most) {
        most = len;
        dist = names[i];
      }
    }
    free_string_vec(names, n);
  }

  const std::vector<Walk> walks{
      {"low-stock rows",
       [&] {
         PartRowFfi* rows = nullptr;
         free_part_row_vec(rows, cache_get_low_stock_rows(cache, 10, &rows));
       },
       [&](const data::WalkPace& p) { (void)data::view_rows::low_stock(core, 10, p); }},
      {"lifecycle counts",
       [&] {
         uint64_t counts[5];
         cache_get_lifecycle_counts(cache, counts, 5);
       },
       [&](const data::WalkPace& p) { (void)data::view_rows::lifecycle_counts(core, 5, p); }},
      {"largest type's rows",
       [&] {
         PartRowFfi* rows = nullptr;
         free_part_row_vec(rows, cache_get_part_rows(cache, largest.c_str(), &rows));
       },
       [&](const data::WalkPace& p) { (void)data::view_rows::part_rows(core, largest, p); }},
      {"a distributor's rows",
       [&] {
         DistPartRowFfi* rows = nullptr;
         free_dist_part_row_vec(rows, cache_get_dist_part_rows(cache, dist.c_str(), &rows));
       },
       [&](const data::WalkPace& p) { (void)data::view_rows::dist_part_rows(core, dist, p); }},
      {"largest type's MPNs",
       [&] {
         char** mpns = nullptr;
         free_string_vec(mpns, cache_get_part_mpns(cache, largest.c_str(), &mpns));
       },
       [&](const data::WalkPace& p) { (void)data::catalogue::type_mpns(core, largest, p); }},
      {"MPN search, every type",
       [&] {
         Part*** found = nullptr;
         free_part_vec(found, cache_search_all_part_mpn(cache, "-00012", &found));
       },
       [&](const data::WalkPace& p) { (void)data::catalogue::search_mpn(core, std::nullopt, "-00012", p); }},
  };

  std::printf("walk_wait_bench: %zu parts (largest type '%s', distributor '%s'), %d runs\n", parts,
              largest.c_str(), dist.c_str(), runs);
  std::printf("load average before: %s\n\n", load_average().c_str());
  std::printf("| %-24s | %19s | %19s |\n", "walk", "alone ms", "longest section ms");
  std::printf("|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(21, '-').c_str(),
              std::string(21, '-').c_str());
  for (const Walk& w : walks) {
    std::vector<double> alone, section;
    for (int i = 0; i < runs; ++i) {
      const Clock::time_point start = Clock::now();
      w.run();
      alone.push_back(ms_since(start));
      section.push_back(longest_section(w.paced));
    }
    std::printf("| %-24s | %8.1f / %8.1f | %8.2f / %8.2f |\n", w.name, min_of(alone), median_of(alone),
                min_of(section), median_of(section));
  }

  auto all_walks = [&] {
    for (const Walk& w : walks) w.run();
  };
  std::vector<double> base_write, base_refresh, one_write, one_refresh, two_write, two_refresh;
  for (int i = 0; i < runs; ++i) {
    const Waits idle = waits_beside(cache, [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    base_write.push_back(idle.write);
    base_refresh.push_back(idle.refresh);
    const Waits one = waits_beside(cache, all_walks);
    one_write.push_back(one.write);
    one_refresh.push_back(one.refresh);
    const Waits two = waits_beside(cache, [&] {
      std::thread other(all_walks);
      all_walks();
      other.join();
    });
    two_write.push_back(two.write);
    two_refresh.push_back(two.refresh);
  }
  std::printf("\n| %-40s | %19s | %19s |\n", "longest wait, ms", "short write section", "Ctrl+R call");
  std::printf("|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(21, '-').c_str(),
              std::string(21, '-').c_str());
  auto row = [](const char* name, const std::vector<double>& w, const std::vector<double>& r) {
    std::printf("| %-40s | %8.2f / %8.2f | %8.2f / %8.2f |\n", name, min_of(w), median_of(w), min_of(r),
                median_of(r));
  };
  row("baseline: nothing beside", base_write, base_refresh);
  row("the walks, one after the other", one_write, one_refresh);
  row("the walks on two threads at once", two_write, two_refresh);
  std::printf("\nload average after: %s\n", load_average().c_str());
  free_cache(cache);
  return 0;
}
