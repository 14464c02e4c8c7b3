#pragma once
// A figure of this process's memory from /proc/self/status, in bytes ("VmRSS:", "VmHWM:"; 0 when absent).
#include <cstddef>
#include <fstream>
#include <string>

namespace qm::bench {

inline size_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  return 0;
}

}  // namespace qm::bench
