#pragma once
// Collects the core's log lines of one level (error unless told otherwise), or of a range of levels, while
// it lives, then restores the quiet default.
//
//     LogCapture log;
//     cache.edit_remote(...);
//     EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] ... failed: ..."}));
//
//     LogCapture failures(log::Level::Error, log::Level::Warn);  // errors and warnings
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"

namespace qm::test {

class LogCapture {
 public:
  explicit LogCapture(log::Level wanted = log::Level::Error) : LogCapture(wanted, wanted) {}
  // The levels from `most_severe` to `least_severe`, both included.
  LogCapture(log::Level most_severe, log::Level least_severe) {
    log::set_sink(
        [this, most_severe, least_severe](log::Level level, std::string_view, std::string_view msg) {
          if (level < most_severe || level > least_severe) return;
          std::lock_guard lock(m_);
          lines_.emplace_back(msg);
        });
    log::set_max_level(least_severe);
  }
  ~LogCapture() {
    log::set_max_level(log::Level::Off);
    log::set_sink({});
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines so far; the list is emptied.
  std::vector<std::string> take() {
    std::lock_guard lock(m_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace qm::test
