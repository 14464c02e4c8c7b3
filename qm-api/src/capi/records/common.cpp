// Releasing strings, number arrays and connection records handed out by the core, and quoting outside
// text for a message or a log line as the core quotes it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "capi/support/guard.hpp"
#include "capi/support/handout.hpp"
#include "core/quote.hpp"
#include "qm/records/common.h"

static_assert(QM_QUOTED_SIZE == qm::kQuoteLimit + sizeof("\u2026"),
              "the quoted text, its ellipsis and its NUL");

using namespace qm::ffi_string;

bool free_cstring(char* text) {
  if (!text) return false;
  std::free(text);
  return true;
}

bool free_string(char** cell) {
  if (!cell) return false;
  std::free(*cell);
  std::free(cell);
  return true;
}

bool free_string_vec(char** array, size_t count) {
  return free_cchar_array(array, count);
}

bool free_u64_vec(uint64_t* array, size_t count) {
  return free_number_array(array, count);
}

bool free_i64_vec(int64_t* array, size_t count) {
  return free_number_array(array, count);
}

bool free_i32_vec(int32_t* array, size_t count) {
  return free_number_array(array, count);
}

bool free_config(ConfigFfi* config) {
  if (!config) return false;
  // Const for the callers who fill a record; one handed out by the core holds its own allocations.
  std::free(const_cast<char*>(config->base_url));
  std::free(const_cast<char*>(config->version));
  std::free(config);
  return true;
}

bool quote_outside_text(const char* text, size_t length, char* out, size_t size) {
  return guarded(__func__, false, [&] {
    if (!out || (!text && length > 0)) return false;
    const std::string quoted = qm::quote_outside(text ? std::string_view(text, length) : std::string_view());
    if (quoted.size() >= size) return false;
    std::memcpy(out, quoted.data(), quoted.size());
    out[quoted.size()] = '\0';
    return true;
  });
}
