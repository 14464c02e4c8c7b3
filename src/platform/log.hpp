#pragma once
// The front end's logging through yder, at the level and to the output the settings name. Until the settings
// are read the level is not known: the lines logged meanwhile are held and written once it is, so that a
// start-up at the default level shows no debug line. The core's lines come through the same log.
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

// Holds the lines logged from now on, the first start-up line first, until log_restart (or log_close)
// knows their level.
void log_start();
// Closes the log and opens it again as `setup` says; writes the lines held since log_start that its level
// admits, then the second start-up line. A log that cannot be opened that way falls back to the console.
void log_restart(const LogSetup& setup);
// Closes the log; lines still held (the settings were never read) go to the console at info level first.
void log_close();

// A line of the core, with the core's level code (3 error, 2 warning, 1 info, 0 debug), logged at the
// matching level: the core's lines follow the level and output of the program's own.
void log_core_line(uint32_t code, const char* message);
