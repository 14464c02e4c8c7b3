// The stateful test server serving the lists of a full download of the benchmark's data set (100 part
// types sharing 50,000 parts, plus one type of 50,000): a bare libcurl download of every list, beside the
// baseline of writing the same lists as JSON in-process (the server's own share of the work).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "api/config.hpp"
#include "json/record.hpp"
#include "server.hpp"

namespace {

using qm::test::ServerState;

struct Fixture {
  qm::test::StatefulServer server{qm::test::generate_dataset(qm::test::DatasetSpec::large())};
  std::string token = server.with_state([](ServerState& s) { return s.issue_session("admin"); });
  std::vector<std::string> urls;

  Fixture() {
    const auto cfg = server.config();
    urls.push_back(cfg.get_uri("part_types"));
    server.with_state([&](ServerState& s) {
      for (const auto& [name, type] : s.part_types()) urls.push_back(cfg.get_uri({"parts", name}));
    });
    for (const char* path :
         {"boms", "prjs", "production/sources", "production/orders", "production/produced", "distributors"})
      urls.push_back(cfg.get_uri(path));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

void BM_DownloadAllLists(benchmark::State& state) {
  Fixture& f = fixture();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  const std::string auth = "Authorization: Bearer " + f.token;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& url : f.urls) {
      body.clear();
      curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
      if (curl_easy_perform(curl.get()) != CURLE_OK) state.SkipWithError("download failed");
      bytes += body.size();
    }
  }
  curl_slist_free_all(headers);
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
