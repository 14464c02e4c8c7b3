/*
 * Checks that quote_outside makes control characters and invalid UTF-8 visible as escapes, leaves
 * ordinary text alone, and cuts long results with an ellipsis.
 */
#include "core/quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(QuoteOutside, EscapesAndCuts) {
  const std::string ordinary =
      "plain \"quoted\" C:\\dir Gr\xC3\xB6\xC3\x9F"
      "e \xF0\x9F\x99\x82 \xC2\xA0";
  // Leaves two bytes of the 200 allowed in the output, the ellipsis not counted: the two-byte
  // escape \n just fits, but after one more 'a', or for a three-byte character, it is cut.
  const std::string a198(198, 'a');
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", ""},
      {ordinary, ordinary},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
      {std::string("nul\0del\x7f", 8), "nul\\u0000del\\u007f"},
      {"next line\xC2\x85", "next line\\u0085"},
      {"\xFF\xC3(\xED\xA0\x80", "\\xff\\xc3(\\xed\\xa0\\x80"},  // stray, cut short, a surrogate
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "\u2026"},
      {a198 + "\n", a198 + "\\n"},
      {a198 + "a\n", a198 + "a\u2026"},          // an escape is never split
      {a198 + "\xE2\x82\xAC", a198 + "\u2026"},  // nor a character
      {std::string(1 << 20, '\n'), repeat("\\n", 100) + "\u2026"},
  };
  // Prints only a prefix on failure, as the last input is a megabyte.
  for (const auto& c : cases) EXPECT_EQ(quote_outside(c.text), c.quoted) << c.text.substr(0, 64);
}

}  // namespace
}  // namespace qm
