/*
 * Copies text one character or one escape at a time, so that the length limit is tested before
 * each piece goes in. The sequence check of utf8.hpp decides which high bytes stay as they are.
 * The quotes that quoted() adds come on top of the limit.
 */
#include "core/quote.hpp"

#include <cstdint>

#include "core/utf8.hpp"

namespace qm {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string hex_escape(std::string_view prefix, unsigned value) {
  std::string out(prefix);
  out += kHex[(value >> 4) & 15];
  out += kHex[value & 15];
  return out;
}

}  // namespace

std::string quote_outside(std::string_view text) {
  std::string out;
  // The 3 is the size of the ellipsis in UTF-8.
  out.reserve(text.size() < kQuoteLimit ? text.size() : kQuoteLimit + 3);
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    std::string escaped;
    size_t len = 1;
    if (c == '\n') {
      escaped = "\\n";
    } else if (c == '\r') {
      escaped = "\\r";
    } else if (c == '\t') {
      escaped = "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      escaped = hex_escape("\\u00", c);
    } else if (c >= 0x80) {
      len = utf8_sequence_length(text, i);
      if (len == 0) {
        len = 1;
        escaped = hex_escape("\\x", c);
      } else if (len == 2 && c == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
        // C2 85 is U+0085: after this lead byte the second byte equals the code point, so it alone
        // gives the digits.
        escaped = hex_escape("\\u00", static_cast<uint8_t>(text[i + 1]));  // U+0080 to U+009F
      }
    }
    const size_t piece = escaped.empty() ? len : escaped.size();
    // With 199 bytes out, a two-byte character would make 201, so the ellipsis takes its place and
    // 202 bytes return.
    if (out.size() + piece > kQuoteLimit) {
      out += "\u2026";
      return out;
    }
    if (escaped.empty())
      out.append(text.substr(i, len));
    else
      out += escaped;
    i += len;
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += quote_outside(text);
  out += '"';
  return out;
}

}  // namespace qm
