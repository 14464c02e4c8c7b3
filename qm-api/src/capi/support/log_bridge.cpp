/*
 * Routes core log lines to a host callback or to standard error. init installs a sink that
 * forwards each line to deliver, which looks up the atomic callback anew every time, so
 * registering another one needs no new sink.
 */
#include "capi/support/log_bridge.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace qm::logging {
namespace {

std::atomic<LogCallback> g_callback{nullptr};

}  // namespace

uint32_t level_code(log::Level level) noexcept {
  switch (level) {
    case log::Level::Error:
      return 3;
    case log::Level::Warn:
      return 2;
    case log::Level::Info:
      return 1;
    case log::Level::Debug:
    case log::Level::Trace:
    case log::Level::Off:
      break;
  }
  return 0;
}

void init() {
  log::set_sink_if_none(
      [](log::Level level, std::string_view, std::string_view message) { deliver(level, message); });
  log::set_max_level(log::Level::Debug);
}

void set_log_callback(LogCallback cb) {
  init();
  g_callback.store(cb, std::memory_order_seq_cst);
}

LogCallback callback() noexcept {
  return g_callback.load(std::memory_order_acquire);
}

void deliver(log::Level level, std::string_view message) noexcept {
  try {
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // clears the callback in between.
    if (LogCallback cb = callback()) {
      if (message.find('\0') != std::string_view::npos) return;
      const std::string text(message);  // NUL-terminated, valid for the call only
      cb(level_code(level), text.c_str());
      return;
    }
    std::string line;
    // Text and line end go out in one fwrite call rather than two.
    line.reserve(message.size() + 1);
    line.append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
    // Out of memory for the line: it is dropped.
  }
}

}  // namespace qm::logging
