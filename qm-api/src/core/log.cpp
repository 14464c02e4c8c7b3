/*
 * Filters messages by one process-wide level and hands those that pass to a replaceable sink, or
 * to standard error. The level is atomic and read without the mutex, so a disabled message costs
 * one load; the mutex guards only the sink pointer.
 */
#include "core/log.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qm::log {
namespace {

std::atomic<Level> g_max_level{Level::Off};
std::mutex g_sink_mutex;
std::shared_ptr<const Sink> g_sink;

const char* level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "OFF";
}

}  // namespace

void set_max_level(Level level) {
  g_max_level.store(level, std::memory_order_relaxed);
}
Level max_level() {
  return g_max_level.load(std::memory_order_relaxed);
}
bool enabled(Level level) {
  // Off is 0 and would pass the comparison at every maximum, so it is refused first. With the
  // maximum at Warn (2), Error (1) passes and Info (3) does not.
  return level != Level::Off && level <= max_level();
}

void set_sink(Sink sink) {
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(next);
}

bool set_sink_if_none(Sink sink) {
  auto next = std::make_shared<const Sink>(std::move(sink));
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) return false;
  g_sink = std::move(next);
  return true;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // This reference keeps the sink alive if another thread replaces it meanwhile. The call runs
  // with the mutex free, so a sink may itself log or install another.
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) {
    (*sink)(level, target, message);
    return;
  }
  std::string line =
      std::string(level_name(level)) + " " + std::string(target) + ": " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qm::log
