#pragma once
// Strings across the core interface: NUL-terminated UTF-8, allocated with malloc by the core.
#include <string>

namespace qm::ffi_string {

// A new malloc'ed NUL-terminated copy of the text, owned by the receiver (null when out of memory).
// Text after an embedded NUL byte is cut off.
char* string_to_cchar(std::string text);
// A copy of the bytes before the NUL; the caller keeps its string. Null gives an empty text.
std::string const_cchar_to_string(const char* s);

// The address handed out for an empty list: never read and never released (count 0 releases nothing).
void* empty_list() noexcept;

}  // namespace qm::ffi_string
