/*
 * Copies text between std::string and the NUL-terminated malloc buffers of the core interface, and
 * supplies a non-null address to stand for an empty list.
 */
#include "ffi_string/ffi_string.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace qm::ffi_string {

char* string_to_cchar(std::string text) {
  size_t n = std::strlen(text.c_str());  // stops at an embedded NUL
  auto* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return out;
}

void* empty_list() noexcept {
  // Aligned for any scalar type, so the address also suits a typed list pointer.
  alignas(std::max_align_t) static unsigned char placeholder[sizeof(void*)];
  return placeholder;
}

std::string const_cchar_to_string(const char* s) {
  return s ? std::string(s) : std::string();
}

}  // namespace qm::ffi_string
