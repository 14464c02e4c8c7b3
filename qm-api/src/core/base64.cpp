/*
 * Converts bytes to and from base64 text in two alphabets that differ in their last two
 * characters. Both encoders share encode_with and both decoders share decode_with, which works on
 * unpadded text after strip_padding has run. The standard form writes padding and requires it,
 * while the URL form writes none and accepts text with or without it.
 */
#include "core/base64.hpp"

#include <cstdint>

namespace qm::base64 {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The 6-bit value of a character of the alphabet whose last two characters are c62 and c63; -1 otherwise.
int value_of(char c, char c62, char c63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == c62) return 62;
  if (c == c63) return 63;
  return -1;
}

std::string encode_with(std::string_view bytes, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The uint8_t casts stop a negative char from spreading its sign bits over the other bytes.
    // "Man" gives 0x4D616E, split into 19, 22, 5 and 46: "TWFu".
    uint32_t n =
        uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    // One byte fills two characters, the second padded with four zero bits: "M" gives "TQ".
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    if (pad) out += '=';
  }
  return out;
}

// Decodes unpadded text (its length must not leave a single character over).
std::optional<std::string> decode_with(std::string_view text, char c62, char c63) {
  // A single leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value_of(c, c62, c63);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    // At most 6 bits wait between characters, so one character completes at most one byte. Older
    // bits in acc are masked off, and the 2 or 4 left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Removes the one or two trailing "=" of a text whose length is a multiple of four.
std::string_view strip_padding(std::string_view text) {
  // An "=" that stays, as in "TQ=" or "====", is in neither alphabet and makes decoding fail.
  if (text.size() % 4 == 0)
    for (int k = 0; k < 2 && !text.empty() && text.back() == '='; ++k) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string encode(std::string_view bytes) {
  return encode_with(bytes, kStd, true);
}

std::optional<std::string> decode(std::string_view text) {
  // Refuses unpadded text: "TQ==" decodes to "M", but "TQ" gives none here, unlike in decode_url.
  if (text.size() % 4 != 0) return std::nullopt;
  return decode_with(strip_padding(text), '+', '/');
}

std::string encode_url(std::string_view bytes) {
  return encode_with(bytes, kUrl, false);
}

std::optional<std::string> decode_url(std::string_view text) {
  return decode_with(strip_padding(text), '-', '_');
}

}  // namespace qm::base64
