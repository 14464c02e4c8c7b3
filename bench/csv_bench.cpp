// Reading a part CSV file of 10,000 records into the parts to create, beside a bare read of the same
// file into a string.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "data/import/csv.hpp"
#include "data/import/part_csv.hpp"

namespace {

namespace fs = std::filesystem;

// A catalogue export: manufacturer, lifecycle, two distributors with three price breaks each, quoted
// descriptions holding commas, and information fields.
struct PartFile {
  std::string path;

  explicit PartFile(size_t rows) {
    // The process id in the name keeps two runs at the same time from writing to, or removing,
    // each other's file.
    path = (fs::temp_directory_path() / ("qm-csv-bench-" + std::to_string(::getpid()) + ".csv")).string();
    // Binary mode writes the \r\n record ends exactly as spelled on any platform.
    std::ofstream out(path, std::ios::binary);
    out << "MFG,MPN,Lifecycle,Description,Package,Resistance,Tolerance,Digikey:PN,Digikey:Cost:1,"
           "Digikey:Cost:100,Digikey:Cost:1000,Mouser:PN,Mouser:Cost:1,Mouser:Cost:500,Mouser:Cost:5000,"
           "Note:internal\r\n";
    const char* lifecycles[] = {"Production", "NRND", "Last Time Buy", "Obsolete"};
    for (size_t i = 0; i < rows; ++i) {
      const std::string mpn = "RC0603FR-07" + std::to_string(i) + "L";
      // Inside the quoted description a doubled quote stands for one quote character. The
      // 100-piece price cycles with the row: i = 10 gives 10 % 9 + 1 = 2, so $0.02.
      out << "Yageo," << mpn << ',' << lifecycles[i % 4] << ",\"RES SMD " << i % 1000
          << "K OHM 1% 1/10W, \"\"thick film\"\"\",0603," << i % 1000 << "k,1%,311-" << i
          << "-1-ND,$0.10,$0.0" << (i % 9 + 1) << ",0.005,"
          << "603-" << mpn
          << ",\xE2\x82\xAC"
             "0.09,"
          << "\xE2\x82\xAC"
             "0.04,0.004,x\r\n";
    }
  }
  ~PartFile() { fs::remove(path); }
};

const PartFile& file() {
  // Written on the first call and shared by all the benchmarks here; each calls this before its
  // timing loop, so generating the file is not measured.
  static const PartFile f(10000);
  return f;
}

void BM_BareRead(benchmark::State& state) {
  const auto& f = file();
  for (auto _ : state) {
    // Opened at the end so that tellg gives the size; without the seek back to 0 the read would
    // get nothing.
    std::ifstream in(f.path, std::ios::binary | std::ios::ate);
    std::string s(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.path)));
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

void BM_ReadCsv(benchmark::State& state) {
  const auto& f = file();
  for (auto _ : state) {
    auto table = qm::data::import::csv_to_hash(f.path);
    if (!table) state.SkipWithError(table.error().message.c_str());
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.path)));
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

void BM_PartsFromCsv(benchmark::State& state) {
  const auto& f = file();
  for (auto _ : state) {
    // The file is read and split again in each iteration, so this time includes the work of
    // BM_ReadCsv; the difference between the two is roughly the cost of building parts.
    auto table = qm::data::import::csv_to_hash(f.path);
    auto parts = qm::data::import::part_csv::parts_from_csv(*table, "Resistor");
    // The count must match the rows written by file(), so a dropped record fails the run.
    if (!parts || parts->size() != 10000) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.path)));
}
BENCHMARK(BM_PartsFromCsv)->Unit(benchmark::kMillisecond);

}  // namespace
