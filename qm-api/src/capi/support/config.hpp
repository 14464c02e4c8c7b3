#pragma once
// The connection settings as they cross the C interface (qm/config_ffi.h).
#include <optional>

#include "api/config.hpp"
#include "qm/config_ffi.h"

namespace qm::api {

// The settings as they cross the core interface (qm/config_ffi.h). Strings handed out by the core are
// malloc'ed and owned by the receiver.
using ::ConfigFfi;

// A new record of the settings: no port gives 0; the strings are new allocations (null when out of memory).
ConfigFfi config_to_ffi(Config config);
// Takes over both strings (they must come from malloc) and releases them; a port of 0 or less is none.
Config config_from_ffi(ConfigFfi&& ffi);

// Copies the settings; none for a null pointer, a null string pointer, a string that is not UTF-8 or a port
// above 65535. A port of 0 or less means none.
std::optional<Config> convert_config(const ConfigFfi* ffi);

}  // namespace qm::api
