/*
 * Carries connection settings between the core's Config and the C struct ConfigFfi. config_to_ffi
 * hands out newly allocated strings, and config_from_ffi is its counterpart, copying them back and
 * releasing them. convert_config instead reads a struct that stays the caller's, and it alone can
 * refuse its input.
 */
#include "capi/support/config.hpp"

#include <cstdlib>

#include "capi/support/handout.hpp"
#include "core/utf8.hpp"

namespace qm::api {

namespace {
constexpr uint32_t kMaxPort = 65535;
}  // namespace

ConfigFfi config_to_ffi(Config config) {
  ConfigFfi out{};
  out.https = config.https;
  out.base_url = ffi_string::string_to_cchar(std::move(config.base_url));
  // A missing port and one above the limit both become 0: 8080 stays 8080, 70000 turns into 0. The
  // limit also keeps the cast within int32_t.
  out.port = config.port && *config.port <= kMaxPort ? static_cast<int32_t>(*config.port) : 0;
  out.version = ffi_string::string_to_cchar(std::move(config.version));
  return out;
}

Config config_from_ffi(ConfigFfi&& ffi) {
  Config out;
  out.https = ffi.https;
  out.base_url = ffi_string::const_cchar_to_string(ffi.base_url);
  out.version = ffi_string::const_cchar_to_string(ffi.version);
  if (ffi.port > 0) out.port = static_cast<uint32_t>(ffi.port);
  // Freed only after both strings were copied above; the pointers are then cleared so the emptied
  // struct holds no dangling ones.
  std::free(const_cast<char*>(ffi.base_url));  // the core's own allocations (config_to_ffi)
  std::free(const_cast<char*>(ffi.version));
  ffi.base_url = nullptr;
  ffi.version = nullptr;
  return out;
}

std::optional<Config> convert_config(const ConfigFfi* ffi) {
  if (!ffi || !ffi->base_url || !ffi->version) return std::nullopt;
  Config out;
  out.https = ffi->https;
  out.base_url = ffi_string::const_cchar_to_string(ffi->base_url);
  out.version = ffi_string::const_cchar_to_string(ffi->version);
  if (!is_valid_utf8(out.base_url) || !is_valid_utf8(out.version)) return std::nullopt;
  // The limit is cast to signed so that -1 compares as negative and passes as no port; an unsigned
  // comparison would see 4294967295 and refuse it.
  if (ffi->port > static_cast<int32_t>(kMaxPort)) return std::nullopt;
  if (ffi->port > 0) out.port = static_cast<uint32_t>(ffi->port);
  return out;
}

}  // namespace qm::api
