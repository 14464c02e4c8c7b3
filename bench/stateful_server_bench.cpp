// The stateful test server serving the lists of a full download of the benchmark's data set (100 part
// types sharing 50,000 parts, plus one type of 50,000): a bare libcurl download of every list, beside the
// baseline of writing the same lists as JSON in-process (the server's own share of the work).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "api/config.hpp"
#include "bare_download.hpp"
#include "json/record.hpp"
#include "server.hpp"

namespace {

using qm::test::ServerState;

struct Fixture {
  qm::test::StatefulServer server{qm::test::generate_dataset(qm::test::DatasetSpec::large())};
  std::string token = server.with_state([](ServerState& s) { return s.issue_session("admin"); });
  std::vector<std::string> urls = qm::bench::full_download_urls(server);
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DownloadAllLists(benchmark::State& state) {
  Fixture& f = fixture();
  qm::bench::BareDownload bare(f.token);
  size_t bytes = 0;
  for (auto _ : state) {
    auto got = bare.fetch(f.urls);
    if (!got) state.SkipWithError("download failed");
    bytes += got.value_or(0);
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_DownloadAllLists)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same lists written with the project's JSON writer, without HTTP.
void BM_WriteAllLists(benchmark::State& state) {
  Fixture& f = fixture();
  size_t bytes = 0;
  for (auto _ : state) {
    f.server.with_state([&](ServerState& s) {
      std::string out;
      qm::json::Writer w(out);
      auto write_values = [&](const auto& map) {
        out.clear();
        w.begin_array();
        for (const auto& [key, record] : map) json_write(w, record);
        w.end_array();
        bytes += out.size();
      };
      for (const auto& [name, type] : s.part_types()) write_values(type.parts);
      write_values(s.boms());
      write_values(s.projects());
      write_values(s.orders());
      write_values(s.produced_projects());
      write_values(s.distributors());
    });
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_WriteAllLists)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
