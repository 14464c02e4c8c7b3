#include "capi/support/guard.hpp"

#include <cstdio>
#include <string>

#include "core/log.hpp"

namespace qm::ffi_string {

void log_failure(const char* function, const char* what) noexcept {
  try {
    log::write(log::Level::Error, "qm_api::ffi",
               std::string("[qm-api] ") + function + " failed: " + (what ? what : ""));
  } catch (...) {
    // Out of memory even for the message: nothing more can be said.
  }
}

void print_json_failure(std::string_view message) noexcept {
  static constexpr std::string_view kPrefix = "JSON Parsing failed: ";
  std::fwrite(kPrefix.data(), 1, kPrefix.size(), stdout);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fflush(stdout);
}

}  // namespace qm::ffi_string
