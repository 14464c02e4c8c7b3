#pragma once
// The front end's logging through yder: a console log at debug level while the program starts, then the log
// restarted with the level and output the settings name.
#include <cstdint>
#include <string>
#include <vector>

// yder's level and output masks, as the settings file stores them.
inline constexpr uint16_t QM_LOG_ERROR = 0x000F;
inline constexpr uint16_t QM_LOG_WARNING = 0x00F0;
inline constexpr uint16_t QM_LOG_INFO = 0x0F00;
inline constexpr uint16_t QM_LOG_DEBUG = 0xF000;
inline constexpr uint32_t QM_LOG_CONSOLE = 0x00F0;
inline constexpr uint32_t QM_LOG_SYSLOG = 0x0F00;
inline constexpr uint32_t QM_LOG_FILE = 0xF000;
inline constexpr uint32_t QM_LOG_JOURNALD = 0xF0000;

// Logs one line at `level`. The format is checked by the compiler; text from outside goes through "%s".
void qm_log(uint16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool is_log_level(uint32_t level);
bool is_log_output(uint32_t output);

// How the log is restarted: the level and output to use, the log file for file output, and the warnings to
// write once the restarted log is open (an invalid stored value, a log file that cannot be made).
struct LogSetup {
  uint16_t level = QM_LOG_INFO;
  uint32_t output = QM_LOG_CONSOLE;
  std::string file;
  std::vector<std::string> warnings;
};

// Resolves stored values: an unknown level or output falls back to info on the console; file output writes
// to $XDG_STATE_HOME/quillmere/quillmere.log (else ~/.local/state/...), whose folder is created here, and
// falls back to the console when that folder cannot be had.
LogSetup resolve_log_setup(uint32_t level, uint32_t output);

// Console at debug level with the first start-up line.
void log_start();
// Closes the log and opens it again as `setup` says, with the second start-up line; a log that cannot be
// opened that way falls back to the console.
void log_restart(const LogSetup& setup);
void log_close();
