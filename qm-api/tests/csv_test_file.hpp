#pragma once
// A CSV file with the given bytes in the test's temporary folder, removed at the end of its scope.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace qm::test {

struct CsvFile {
  std::string path;

  explicit CsvFile(std::string_view bytes) {
    static std::atomic<int> counter{0};
    path = (std::filesystem::path(::testing::TempDir()) /
            ("qm-csv-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".csv"))
               .string();
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~CsvFile() { std::filesystem::remove(path); }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;
};

}  // namespace qm::test
