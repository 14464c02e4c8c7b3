// The incremental sync while the user writes without pause: one thread edits parts through the cache one
// after another (each edit a request to the local test server, whose change log lists it), while the sync
// runs every 200 ms as the update thread runs it (the check, then the sync when the check says so). Beside
// it, the baseline of the same run: the same edits sent by another client, so that the syncs bring as much
// while the cache writes nothing itself. For each: how far the sync position is behind the server's clock
// at the end and at most (a sync starts a couple of seconds back, the overlap with which it asks), the
// longest pass and the median one, the process's memory at the start and at the end (the test server's
// change log grows alike in both), and the cache's journal at its largest (sampled every 5 ms).
//
//     sync_writer_bench [--parts 2000] [--seconds 40] [--baseline-seconds 40] [--runs 3]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/http_client.hpp"
#include "api/part.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/data_cache.hpp"
#include "proc_status.hpp"
#include "run_figures.hpp"
#include "server.hpp"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSyncEvery{200};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sync_writer_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Phase {
  size_t syncs = 0;
  size_t edits = 0;
  double lag_end = 0;                 // s behind the server's clock after the last sync
  double lag_most = 0;                // s, at most after a sync
  double longest = 0;                 // s, the longest pass (check and sync)
  double median = 0;                  // s
  double rss_start = 0, rss_end = 0;  // MB
  size_t journal_most = 0;            // keys
};

double seconds_behind(const data::DataCache& cache) {
  const auto at = cache.with_read([](const data::DataCacheInner& s) { return s.last_sync_time; });
  if (!at) die("no sync time");
  const DateTime now = DateTime::now();  // the server's clock is the machine's here
  return double(now.unix_seconds() - at->unix_seconds()) + (double(now.nanos()) - double(at->nanos())) / 1e9;
}

// Syncs every 200 ms for `length`, while a writer edits the parts of `keys` in turn: through the cache
// (`through_cache`), else through a client of its own.
Phase run_phase(data::DataCache& cache, const std::vector<std::pair<std::string, parts::Part>>& keys,
                bool through_cache, std::chrono::seconds length) {
  Phase out;
  out.rss_start = double(bench::status_bytes("VmRSS:")) / 1e6;
  std::atomic<bool> stop{false};
  std::atomic<size_t> edits{0};
  std::thread writer([&] {
    api::HttpClient own;
    const data::Session session = *cache.session();
    for (size_t i = 0; !stop.load(); ++i) {
      const auto& [ptype, part] = keys[i % keys.size()];
      parts::Part edited = part;
      edited.mpn += '-';
      edited.mpn += std::to_string(i);
      const bool done = through_cache
                            ? bool(data::catalogue::edit_part(cache, ptype, edited))
                            : bool(api::part::edit(own, session.config, session.token.token, edited));
      if (done) edits.fetch_add(1);
    }
  });
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling.load()) {
      out.journal_most = std::max(
          out.journal_most, cache.with_read([](const data::DataCacheInner& s) { return s.journal.size(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<double> passes;
  const Clock::time_point end = Clock::now() + length;
  do {  // one pass at least, so that a run of no length still has figures
    const Clock::time_point start = Clock::now();
    if (cache.check_sync_needed() && !cache.sync_incremental()) die("a sync failed");
    passes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    out.lag_end = seconds_behind(cache);
    out.lag_most = std::max(out.lag_most, out.lag_end);
    std::this_thread::sleep_until(start + kSyncEvery);
  } while (Clock::now() < end);
  stop.store(true);
  writer.join();
  sampling.store(false);
  sampler.join();
  out.syncs = passes.size();
  out.edits = edits.load();
  out.longest = *std::max_element(passes.begin(), passes.end());
  out.median = bench::median_of(passes);
  out.rss_end = double(bench::status_bytes("VmRSS:")) / 1e6;
  return out;
}

void print(const char* name, const Phase& p) {
  std::printf(
      "  %-9s %4zu syncs, %6zu edits; behind %5.1f s at the end, %5.1f s at most; pass longest %.3f s, "
      "median %.3f s; memory %.0f -> %.0f MB; journal at most %zu keys\n",
      name, p.syncs, p.edits, p.lag_end, p.lag_most, p.longest, p.median, p.rss_start, p.rss_end,
      p.journal_most);
}

struct Figures {
  std::vector<double> lag_end, lag_most, longest, rss_growth, journal;
  void add(const Phase& p) {
    lag_end.push_back(p.lag_end);
    lag_most.push_back(p.lag_most);
    longest.push_back(p.longest);
    rss_growth.push_back(p.rss_end - p.rss_start);
    journal.push_back(double(p.journal_most));
  }
  void print(const char* name) const {
    auto row = [](const char* what, const std::vector<double>& v, const char* unit) {
      std::printf("    %-24s %8.2f / %8.2f %s\n", what, bench::min_of(v), bench::median_of(v), unit);
    };
    std::printf("  %s, min / median:\n", name);
    row("behind at the end", lag_end, "s");
    row("behind at most", lag_most, "s");
    row("longest pass", longest, "s");
    row("memory growth", rss_growth, "MB");
    row("journal at most", journal, "keys");
  }
};

}  // namespace

int main(int argc, char** argv) {
  size_t parts = 2000, seconds = 40, baseline_seconds = 40, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const size_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--parts")
      parts = value;
    else if (flag == "--seconds")
      seconds = value;
    else if (flag == "--baseline-seconds")
      baseline_seconds = value;
    else if (flag == "--runs")
      runs = value;
    else
      die("unknown flag " + flag);
  }
  std::printf(
      "%zu parts; syncs every %lld ms, %zu s while another client writes, then %zu s while the cache "
      "writes; %zu runs\n",
      parts, static_cast<long long>(kSyncEvery.count()), baseline_seconds, seconds, runs);
  std::printf("load average before: %s\n", bench::load_average().c_str());
  Figures quiet, written;  // the baseline, and the cache's own writes
  for (size_t r = 0; r < runs; ++r) {
    test::StatefulServer server(test::generate_dataset(test::DatasetSpec::for_parts(parts)));
    data::DataCache cache(server.config(), 256, 256, 256);
    if (!cache.login("admin", std::string(test::kAdminPassword)) || !cache.init()) die("no download");
    const auto keys = cache.with_read([](const data::DataCacheInner& s) {
      std::vector<std::pair<std::string, parts::Part>> out;
      for (const auto& t : s.part_type.data)
        for (const auto& p : t.value.parts.data) out.emplace_back(t.key, p.value);
      return out;
    });
    if (keys.empty()) die("no parts");
    std::printf("run %zu:\n", r + 1);
    const Phase baseline = run_phase(cache, keys, false, std::chrono::seconds(baseline_seconds));
    print("another", baseline);
    const Phase writing = run_phase(cache, keys, true, std::chrono::seconds(seconds));
    print("the cache", writing);
    quiet.add(baseline);
    written.add(writing);
  }
  quiet.print("another client writes without pause (the baseline)");
  written.print("the cache writes without pause");
  std::printf("load average after: %s\n", bench::load_average().c_str());
}
