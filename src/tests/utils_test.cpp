/*
 * Checks the string helpers against tables of inputs and expected outputs: escaping and
 * unescaping, finding links, quoting outside text and cutting UTF-8 at a character boundary. Most
 * tests loop over such a table and print the input or output with a failure, so a new case is
 * usually one more row. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qm/records/common.h"
#include "utils.hpp"

namespace {

TEST(Escaping, SanitizeEscapesTheSevenCharactersAndNeverTruncates) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a+b", "a\\+b"},
      {"", ""},
      {"plain text", "plain text"},
      {"+-/[]{}", "\\+\\-\\/\\[\\]\\{\\}"},
      {"10k 1% (0603)", "10k 1% (0603)"},
      {"±5 µF – Ω", "±5 µF \xe2\x80\x93 Ω"},  // UTF-8 passes untouched
      {std::string(1500, 'x') + "-", std::string(1500, 'x') + "\\-"},
      {std::string(2000, '-'),
       [] {
         // Every dash gains a backslash, so 2000 bytes in must give 4000 bytes out.
         std::string s;
         for (int i = 0; i < 2000; i++) s += "\\-";
         return s;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_redis_string(c.in), c.out) << c.in.substr(0, 40);
}

// The character after a dropped backslash is kept even if it is itself a backslash, so two become
// one. A NUL ends the text: of the five bytes in that row only "ab" comes back.
TEST(Escaping, RemoveEscapeCharDropsBackslashesButATrailingOne) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\\+b", "a+b"},   {"v1\\.0\\-rc", "v1.0-rc"},        {"\\\\", "\\"},
      {"end\\", "end\\"}, {std::string("ab\0\\c", 5), "ab"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_escape_char(c.in), c.out) << c.in;
  // This round trip works because the text holds no backslash of its own; one in the input would
  // be dropped too.
  EXPECT_EQ(remove_escape_char(sanitize_redis_string("a+b/[c]")), "a+b/[c]");
}

TEST(Escaping, UnsanitizeUndoesSanitizeExactlyBackslashesIncluded) {
  for (const std::string text : {"a+b", "C:\\tmp\\x", "\\+", "\\\\-", "end\\", "{[/]}", "", "\\"})
    EXPECT_EQ(unsanitize_redis_string(sanitize_redis_string(text)), text) << text;
  EXPECT_EQ(unsanitize_redis_string("a\\+b\\x"), "a+b\\x");  // a backslash before another character stays
}

TEST(LinkSearch, FindLinkStopsAtBlanksAndNul) {
  // Offsets count from the start of the text, not from `from`, and `end` is one past the link:
  // searching from 10 gives 12 to 21.
  const struct {
    std::string text;
    size_t from, begin, end;
  } cases[] = {
      {"see https://x.test/a now", 0, 4, 20},
      {"http://a\tb", 0, 0, 8},
      {"x http://a\r\nhttps://b", 0, 2, 10},
      {"x http://a\r\nhttps://b", 10, 12, 21},
      {std::string("https://a\0b", 11), 0, 0, 9},
      {"https://a http://b", 0, 0, 9},
      {"http://b https://a", 0, 0, 8},
  };
  for (const auto& c : cases) {
    const LinkSpan s = find_link(c.text, c.from);
    // Ends the test at a missing link, before its offsets are compared.
    ASSERT_TRUE(s.found()) << c.text;
    EXPECT_EQ(s.begin, c.begin) << c.text;
    EXPECT_EQ(s.end, c.end) << c.text;
  }
  for (const char* none : {"no link here", "ftp://x.test", "http:/x", ""})
    EXPECT_FALSE(find_link(none).found()) << none;
  EXPECT_FALSE(find_link("https://a", 1).found());
}

// Outside text as a message or log line quotes it, through the core's export: escaped, cut short.
TEST(Quoting, OutsideTextIsEscapedAndCutShort) {
  const std::string big(200'000, 'x');
  const struct {
    std::string in, out;
  } cases[] = {
      {"Resistor 10k \xce\xa9", "Resistor 10k \xce\xa9"},  // ordinary text, UTF-8 included, unchanged
      {"", ""},
      {"EVIL\x1b[2J\r\nX-Forged: 1", "EVIL\\u001b[2J\\r\\nX-Forged: 1"},
      {"a\x7f b\xc2\x85 c\xc2\x9f d\te", "a\\u007f b\\u0085 c\\u009f d\\te"},
      {std::string("a\0b\xff", 4), "a\\u0000b\\xff"},
      {big, big.substr(0, 200) + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_outside(c.in), c.out) << c.out.substr(0, 40);

  // The export writes only into room that holds the whole text and its NUL.
  char out[QM_QUOTED_SIZE];
  EXPECT_TRUE(quote_outside_text(big.data(), big.size(), out, sizeof out));
  EXPECT_EQ(std::string(out), big.substr(0, 200) + "\u2026");
  // Fills the buffer with a known text, so the check after the refused calls shows that they wrote
  // nothing.
  std::memcpy(out, "kept", 5);
  EXPECT_FALSE(quote_outside_text("a\nb", 3, out, 4));  // "a\\nb" and its NUL need 5 bytes
  EXPECT_FALSE(quote_outside_text(nullptr, 1, out, sizeof out));
  EXPECT_FALSE(quote_outside_text("a", 1, nullptr, 0));
  EXPECT_STREQ(out, "kept");
  EXPECT_TRUE(quote_outside_text("a\nb", 3, out, 5));
  EXPECT_STREQ(out, "a\\nb");
  // Null is accepted with length 0, and the single byte of room takes the NUL.
  EXPECT_TRUE(quote_outside_text(nullptr, 0, out, 1));
  EXPECT_STREQ(out, "");
}

TEST(Utf8, FloorNeverSplitsASequence) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  const std::string s =
      "a\xce\xa9"
      "b\xe2\x80\x94";  // a Ω b —
  // Ω fills bytes 1 and 2 and the dash 4 to 6, so 2 falls back to 1, 6 to 4, and 99 to the length,
  // 7.
  const size_t cases[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 4}, {6, 4}, {7, 7}, {99, 7}};
  for (const auto& c : cases) EXPECT_EQ(utf8_floor(s, c[0]), c[1]) << c[0];
}

}  // namespace
