#pragma once
// The core library's levelled logging facade.
//
//     if (qm::log::enabled(qm::log::Level::Debug))
//       qm::log::write(qm::log::Level::Debug, "qm_api::api::part", "[qm-api] POST parts/R");
//
// Lines go to the installed sink, or to standard error when none is installed. The maximum level starts
// at Off: nothing is written until someone (the cache's creation, a test) raises it.
#include <functional>
#include <string_view>

namespace qm::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

void set_max_level(Level level);
Level max_level();
// Whether a message of this level would be written now.
bool enabled(Level level);

// Installs the sink (an empty function restores standard error).
void set_sink(Sink sink);
// Installs the sink only when none is installed; false (nothing changed) otherwise.
bool set_sink_if_none(Sink sink);

// Writes one message when `level` is enabled.
void write(Level level, std::string_view target, std::string_view message);

}  // namespace qm::log
