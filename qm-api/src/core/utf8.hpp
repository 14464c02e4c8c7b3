#pragma once
#include <cstddef>
#include <string_view>

namespace qm {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Length of the well-formed UTF-8 sequence that starts at s[i] (a byte >= 0x80), or 0 when it is not one.
size_t utf8_sequence_length(std::string_view s, size_t i);

// Equality with ASCII letters compared without regard to case (header names, zone and month names).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace qm
