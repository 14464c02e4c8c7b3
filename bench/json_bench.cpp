// Reading and writing large JSON documents: a server answer of 100,000 part-like records.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/record.hpp"

namespace {

// Times JSON reading and writing over the same synthetic records. make_document builds them and
// turns them into text before either timed loop starts; one benchmark then parses that text
// repeatedly, the other parses it once and writes the result repeatedly. Both directions go
// through the field list in item_fields, so a member added here is measured only once it is listed
// there.
struct Item {
  int64_t ipn = 0;
  int64_t q = 0;
  std::string mpn;
  std::string mfg;
  std::optional<std::string> prj_version;
  std::vector<int64_t> alternates;
  std::unordered_map<std::string, std::string> info;
};
template <class S, class V>
void item_fields(S& s, V& v) {
  v("ipn", s.ipn);
  v("q", s.q, qm::json::defaulted);
  v("mpn", s.mpn);
  v("mfg", s.mfg);
  v("prjVersion", s.prj_version);
  v("alternates", s.alternates, qm::json::defaulted);
  v("info", s.info, qm::json::defaulted);
}
QM_JSON_RECORD(Item, item_fields)

std::string make_document(size_t n) {
  std::vector<Item> items(n);
  for (size_t i = 0; i < n; ++i) {
    auto& it = items[i];
    it.ipn = int64_t(i) + 1;
    // Cycles through 0 to 999: i = 1000 gives ipn 1001 and q 0. prj_version stays unset in every
    // record.
    it.q = int64_t(i % 1000);
    it.mpn = "RC0603FR-07" + std::to_string(i) + "L";
    it.mfg = "Yageo";
    it.alternates = {int64_t(i) + 7, int64_t(i) + 9};
    it.info = {{"resistance", "10k"}, {"tolerance", "1%"}, {"package", "0603"}};
  }
  return qm::json::to_text(items, qm::json::Writer::Style::Pretty);
}

void BM_ReadRecords(benchmark::State& state) {
  std::string doc = make_document(size_t(state.range(0)));
  for (auto _ : state) {
    // The parsed vector dies at the end of each pass, so freeing its strings and maps is timed
    // too.
    auto items = qm::json::from_text<std::vector<Item>>(doc);
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ReadRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
  std::string doc = make_document(size_t(state.range(0)));
  auto items = qm::json::from_text<std::vector<Item>>(doc);
  for (auto _ : state) {
    std::string out = qm::json::to_text(*items, qm::json::Writer::Style::Pretty);
    benchmark::DoNotOptimize(out);
  }
  // The text was written in the same Pretty style, so its length stands for the bytes written per
  // pass.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_WriteRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
