#include "log.hpp"

#include <yder.h>

#include <cstdarg>
#include <cstdio>
#include <forward_list>

#include "xdg.hpp"

namespace {

constexpr const char* kAppName = "quillmere";

// yder keeps the log file's name by pointer and opens it again at later starts, even of other outputs: every
// name handed to it stays alive until the process ends.
const char* KeepLogFileName(const std::string& name) {
  static std::forward_list<std::string> names;
  for (const std::string& kept : names)
    if (kept == name) return kept.c_str();
  names.push_front(name);
  return names.front().c_str();
}

}  // namespace

void qm_log(uint16_t level, const char* format, ...) {
  char stack_buf[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(stack_buf, sizeof stack_buf, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof stack_buf) {
    va_end(again);
    y_log_message(level, "%s", stack_buf);
    return;
  }
  std::string line(static_cast<size_t>(n), '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  y_log_message(level, "%s", line.c_str());
}

bool is_log_level(uint32_t level) {
  return level == QM_LOG_ERROR || level == QM_LOG_WARNING || level == QM_LOG_INFO || level == QM_LOG_DEBUG;
}

bool is_log_output(uint32_t output) {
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
      s.output = QM_LOG_CONSOLE;
      s.warnings.emplace_back(
          dir ? "Could not create the log folder " + folder + ": " + made.error() + ", logging to the console"
              : std::string("No folder for the log file (HOME is not set), logging to the console"));
    }
  }
  return s;
}

void log_start() {
  y_init_logs(kAppName, QM_LOG_CONSOLE, QM_LOG_DEBUG, nullptr,
              "quillmere Inventory Management: initialization");
}

void log_restart(const LogSetup& setup) {
  y_close_logs();
  const char* file = setup.file.empty() ? nullptr : KeepLogFileName(setup.file);
  if (y_init_logs(kAppName, setup.output, setup.level, file, "quillmere Inventory Management") == 0) {
    y_close_logs();
    y_init_logs(kAppName, QM_LOG_CONSOLE, setup.level, nullptr, "quillmere Inventory Management");
    qm_log(QM_LOG_WARNING, "Could not open the configured log output %u, logging to the console",
           setup.output);
  }
  for (const std::string& w : setup.warnings) qm_log(QM_LOG_WARNING, "%s", w.c_str());
}

void log_close() {
  y_close_logs();
}
