// The program's end while a request waits, through the C interface: `api_check_server` runs on a thread of its
// own, `api_shutdown` comes 300 ms later, and the time from that call until the check returns is measured.
//
//   BM_EndDuringAWait/silent_server_by_address   baseline: the server is an address whose socket listens and
//                                                never answers (the request sent, no answer)
//   BM_EndDuringAWait/name_lookup_held_10s       the server is a name whose lookup gets no answer for 10 s
//
// The lookup is held in this process (tests/support/slow_lookup.hpp). Each figure is the time of one end; the
// repetitions give its minimum and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/shutdown.hpp"
#include "qm/qm_api.h"
#include "slow_lookup.hpp"
#include "stalled_listener.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Wait { SilentServer, NameLookup };

void BM_EndDuringAWait(benchmark::State& state, Wait wait) {
  qm::test::StalledListener silent;
  std::string host = wait == Wait::SilentServer ? "127.0.0.1" : qm::test::slow_lookup_name();
  std::string version = "v1";
  const ConfigFfi cfg{false, host.data(), static_cast<int32_t>(silent.port()), version.data()};
  for (auto _ : state) {
    qm::shutdown::reset_for_tests();
    qm::test::SlowLookups slow(10s);  // holds only the name's lookup
    bool answered = true;
    std::thread check([&] { answered = api_check_server(&cfg); });
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    api_shutdown();
    check.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (answered) state.SkipWithError("the check answered");
    if (wait == Wait::NameLookup && slow.started() != 1) state.SkipWithError("the lookup was not held");
  }
  qm::shutdown::reset_for_tests();
}

double min_of(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Each end timed once per repetition, by hand; the repetitions give its minimum and median.
void timed_ends(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(5)
      ->ComputeStatistics("min", min_of)
      ->ReportAggregatesOnly(false);
}

}  // namespace

BENCHMARK_CAPTURE(BM_EndDuringAWait, silent_server_by_address, Wait::SilentServer)->Apply(timed_ends);
BENCHMARK_CAPTURE(BM_EndDuringAWait, name_lookup_held_10s, Wait::NameLookup)->Apply(timed_ends);
