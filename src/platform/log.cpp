/*
 * Formats each line, then either queues it in memory or passes it to yder, depending on one flag
 * shared by all threads. log_start raises the flag, and log_restart or log_close lowers it after
 * opening a log, so queued lines have somewhere to go. A mutex guards the queue and the changes of
 * the flag, while the atomic lets later lines skip the lock.
 */
#include "log.hpp"

#include <yder.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <forward_list>
#include <mutex>
#include <utility>

#include "utils.hpp"
#include "xdg.hpp"

namespace {

constexpr const char* kAppName = "quillmere";

// yder keeps the log file's name by pointer and opens it again at later starts, even of other outputs: every
// name handed to it stays alive until the process ends.
const char* KeepLogFileName(const std::string& name) {
  // List nodes don't move when another name is added, so pointers handed out earlier stay valid; a
  // vector could relocate its strings.
  static std::forward_list<std::string> names;
  for (const std::string& kept : names)
    if (kept == name) return kept.c_str();
  names.push_front(name);
  return names.front().c_str();
}

// The lines logged between log_start and the log's restart, when the level to write them at is known.
struct HeldLine {
  uint16_t level;
  std::string text;
};
std::atomic<bool> g_holding{false};
std::mutex g_held_mu;
std::vector<HeldLine> g_held;

// Keeps the line when lines are being held; false when they are not (the line is to be written).
bool hold(uint16_t level, const char* text) {
  if (!g_holding.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(g_held_mu);
  // Checked again because write_held may have emptied the queue while this thread waited for the
  // mutex; a line added after that would not be written.
  if (!g_holding.load(std::memory_order_relaxed)) return false;
  g_held.push_back(HeldLine{level, text});
  return true;
}

// Writes the held lines to the log as it is now open (it drops those above its level), and holds no more.
void write_held() {
  std::vector<HeldLine> held;
  {
    std::lock_guard lock(g_held_mu);
    held.swap(g_held);
    // Cleared under the same lock as the swap, so no line can join the queue between the two. The
    // writing happens after the lock is released, so another thread's new line may come out ahead
    // of held ones.
    g_holding.store(false, std::memory_order_release);
  }
  for (const HeldLine& line : held) y_log_message(line.level, "%s", line.text.c_str());
}

void write_line(uint16_t level, const char* text) {
  if (!hold(level, text)) y_log_message(level, "%s", text);
}

}  // namespace

void qm_log(uint16_t level, const char* format, ...) {
  char stack_buf[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass for a long line needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(stack_buf, sizeof stack_buf, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // n leaves out the terminator: 511 characters fit the buffer, while 512 take the heap path
  // below.
  if (static_cast<size_t>(n) < sizeof stack_buf) {
    va_end(again);
    write_line(level, stack_buf);
    return;
  }
  std::string line(static_cast<size_t>(n), '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  write_line(level, line.c_str());
}

void log_core_line(uint32_t code, const char* message) {
  static constexpr uint16_t kLevels[] = {QM_LOG_DEBUG, QM_LOG_INFO, QM_LOG_WARNING, QM_LOG_ERROR};
  // A code of 4 or more is logged at debug level, and a null message as an empty line.
  qm_log(code < 4 ? kLevels[code] : QM_LOG_DEBUG, "%s", message != nullptr ? message : "");
}

bool is_log_level(uint32_t level) {
  return level == QM_LOG_ERROR || level == QM_LOG_WARNING || level == QM_LOG_INFO || level == QM_LOG_DEBUG;
}

bool is_log_output(uint32_t output) {
  // Exactly one output passes: console and file combined, 0xF0F0, equals none of these and is
  // refused.
  return output == QM_LOG_CONSOLE || output == QM_LOG_SYSLOG || output == QM_LOG_FILE ||
         output == QM_LOG_JOURNALD;
}

LogSetup resolve_log_setup(uint32_t level, uint32_t output) {
  LogSetup s;
  char line[160];
  if (is_log_level(level)) {
    s.level = static_cast<uint16_t>(level);
  } else {
    std::snprintf(line, sizeof line, "Invalid log level %u, using info", level);
    s.warnings.emplace_back(line);
  }
  if (is_log_output(output)) {
    s.output = output;
  } else {
    std::snprintf(line, sizeof line, "Invalid log output %u, using console", output);
    s.warnings.emplace_back(line);
  }
  if (s.output == QM_LOG_FILE) {
    auto dir = platform::xdg_base_dir("XDG_STATE_HOME", ".local/state");
    std::string folder = dir ? *dir + "/quillmere" : std::string();
    auto made = dir ? platform::make_private_dirs(folder) : platform::DirResult();
    if (dir && made) {
      s.file = folder + "/quillmere.log";
    } else {
      // Only the output changes here; the level resolved above still applies.
      s.output = QM_LOG_CONSOLE;
      s.warnings.emplace_back(
          dir ? "Could not create the log folder " + quote_outside(folder) + ": " + made.error() +
                    ", logging to the console"
              : std::string("No folder for the log file (HOME is not set), logging to the console"));
    }
  }
  return s;
}

void log_start() {
  {
    std::lock_guard lock(g_held_mu);
    g_held.clear();
    g_holding.store(true, std::memory_order_release);
  }
  qm_log(QM_LOG_INFO, "quillmere Inventory Management: initialization");
}

void log_restart(const LogSetup& setup) {
  y_close_logs();
  const char* file = setup.file.empty() ? nullptr : KeepLogFileName(setup.file);
  const bool opened = y_init_logs(kAppName, setup.output, setup.level, file, nullptr) != 0;
  if (!opened) {
    y_close_logs();
    // The fallback keeps the configured level, so held lines are filtered the same way on the
    // console.
    y_init_logs(kAppName, QM_LOG_CONSOLE, setup.level, nullptr, nullptr);
  }
  write_held();
  qm_log(QM_LOG_INFO, "quillmere Inventory Management");
  if (!opened)
    qm_log(QM_LOG_WARNING, "Could not open the configured log output %u, logging to the console",
           setup.output);
  for (const std::string& w : setup.warnings) qm_log(QM_LOG_WARNING, "%s", w.c_str());
}

void log_close() {
  // Still holding means log_restart never ran, as when main finds no settings folder. The console
  // is opened first so that the held lines, the reason for the exit among them, get written.
  if (g_holding.load(std::memory_order_acquire)) {
    y_init_logs(kAppName, QM_LOG_CONSOLE, QM_LOG_INFO, nullptr, nullptr);
    write_held();
  }
  y_close_logs();
}
