#pragma once
// Progress of the filling of the cache: five counters that the initial download writes, and two that the
// reading of the snapshot file writes, which any thread reads, one counter at a time, without a lock. A
// reader may therefore see counters from different moments (a new phase beside the previous phase's step
// count).
//
//     progress.begin_phase(2, n);                 // phase 2, 0 of n
//     ... progress.current += 1; progress.completed += 1;
//     progress.complete_phase(3);                 // phase 3, 1 of 1, one more step completed
//
//     progress.begin_file(size);                  // the snapshot file opened: 0 of its bytes read
//     ... progress.file_read = bytes;             // as the reading moves on
#include <atomic>
#include <cstdint>

namespace qm::data {

struct CacheProgress {
  std::atomic<uint32_t> current{0};      // steps done in the current phase
  std::atomic<uint32_t> phase_total{0};  // steps expected in the current phase
  std::atomic<uint32_t> total{0};        // steps expected in the whole download
  std::atomic<uint32_t> completed{0};    // steps done in the whole download
  std::atomic<uint8_t> phase{0};         // 0 idle, 1 to 8 the download phases, 9 done
  std::atomic<uint64_t> file_read{0};    // bytes of the snapshot file read so far
  std::atomic<uint64_t> file_size{0};    // the snapshot file's size, once the reading has opened it

  void begin_phase(uint8_t p, uint32_t steps) {
    phase = p;
    current = 0;
    phase_total = steps;
  }
  // The phase shows as finished, one of one, and counts as one completed step.
  void complete_phase(uint8_t p) {
    phase = p;
    current = 0;
    phase_total = 1;
    current += 1;
    completed += 1;
  }
  void reset() {
    phase = 0;
    current = 0;
    phase_total = 0;
    total = 0;
    completed = 0;
    end_file();
  }
  void begin_file(uint64_t size) {
    file_read = 0;
    file_size = size;
  }
  void end_file() {
    file_read = 0;
    file_size = 0;
  }
};

}  // namespace qm::data
