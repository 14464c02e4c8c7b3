/*
 * Checks UTF-8 by the lead byte, which fixes the length and, for some leads, a narrower range for
 * the second byte. The whole-text check steps over ASCII itself, because the sequence check
 * answers 0 for it.
 */
#include "core/utf8.hpp"

#include <cstdint>

namespace qm {

size_t utf8_sequence_length(std::string_view s, size_t i) {
  // Past the end this gives 0, which is no continuation byte, so a cut-off sequence fails without
  // a read out of range.
  auto b = [&](size_t k) -> unsigned { return i + k < s.size() ? uint8_t(s[i + k]) : 0u; };
  auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  unsigned c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (c == 0xE0 && (b(1) < 0xA0 || b(1) > 0xBF)) return 0;
    // ED A0 80 would encode the surrogate U+D800, so the second byte stops at 9F.
    if (c == 0xED && (b(1) < 0x80 || b(1) > 0x9F)) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (c == 0xF0 && (b(1) < 0x90 || b(1) > 0xBF)) return 0;
    // F4 90 80 80 would be U+110000, one above the last code point.
    if (c == 0xF4 && (b(1) < 0x80 || b(1) > 0x8F)) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (uint8_t(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = utf8_sequence_length(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace qm
