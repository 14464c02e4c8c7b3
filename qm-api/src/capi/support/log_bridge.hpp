#pragma once
// The bridge from the core's log facade to a host: each line goes, as its message text alone, to the
// host's callback when one is registered, otherwise to standard error followed by a line end.
//
//     logging::init();                         // what creating the cache does: the callback stays
//     logging::set_log_callback(on_log);       // what registering a callback does
#include <cstdint>
#include <string_view>

#include "core/log.hpp"
#include "qm/types.h"

namespace qm::logging {

// The level code a host receives: Error 3, Warn 2, Info 1, Debug and Trace 0.
uint32_t level_code(log::Level level) noexcept;

// Installs the bridge as the facade's sink (skipped without notice when another sink is installed) and
// sets the maximum level to Debug, so Trace lines never reach the host. The callback stays as it is.
void init();
// init(), then registers the callback (null: standard error again). Lines logged afterwards on any
// thread see it; a line logged meanwhile goes to the old or the new one.
void set_log_callback(LogCallback callback);
// The registered callback; null when none.
LogCallback callback() noexcept;

// The bridge's sink for one line. A message holding a NUL byte is dropped when a callback is registered
// (the host could not read past it).
void deliver(log::Level level, std::string_view message) noexcept;

}  // namespace qm::logging
