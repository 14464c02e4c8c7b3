#pragma once
// What the benchmarks that print their own tables say of several runs: the min and median of a figure, and
// the machine's load average beside them.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace qm::bench {

inline double min_of(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

inline double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "/proc/loadavg"'s first three figures.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace qm::bench
