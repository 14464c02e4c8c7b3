#pragma once
// Many requests that each wait on the server, a few under way at once: one answer is read while the
// server prepares the next.
//
//     run_in_flight(names.size(), 3, [&](size_t i) { lists[i] = send_get_all(c, cfg, token, names[i]); });
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace qm::data {

// Runs job(i) for every i below n, in order of i, `in_flight` at once (this thread is one of them); each
// call runs on one thread. Returns when every call has returned.
template <class Job>
void run_in_flight(size_t n, size_t in_flight, Job job) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) job(i);
  };
  std::vector<std::jthread> helpers;
  for (size_t k = 1; k < std::min(in_flight, n); ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: fewer at once
    }
  }
  work();
}

}  // namespace qm::data
