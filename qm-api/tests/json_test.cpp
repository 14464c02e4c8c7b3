/*
 * Tests the JSON library from single numbers and strings up to whole records. Rec and Inner are
 * sample records whose field functions drive both writing and reading, and Color is an enum stored
 * by name. The parse tests work on the Value tree, the record tests go through from_text and
 * to_text, and the last test requires reading straight from text and reading through a tree to
 * agree. Many cases sit on a limit, with one input just inside it and one just outside.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/record.hpp"

namespace {

using qm::json::Value;
using qm::json::Writer;

enum class Color { Red, Green, Blue };
// Indexed by the enumerator's value, so the order must match Color: Blue is 2 and gives "blue".
constexpr std::string_view kColorNames[] = {"red", "green", "blue"};
// Reads a Color out of a parsed tree; the overload below reads it directly from text. Both use the
// same name table, which TextAndTreeReadingsAgree relies on.
bool json_read(qm::json::Reader& r, Value& v, Color& out) {
  return qm::json::read_enum(r, v, kColorNames, out);
}
bool json_read(qm::json::Reader& r, qm::json::Cursor& c, Color& out) {
  return qm::json::read_enum(r, c, kColorNames, out);
}
void json_write(Writer& w, Color c) {
  w.string(kColorNames[size_t(c)]);
}

struct Inner {
  // The narrow type gives a range to test: 32768 is one more than it can hold.
  int16_t a = 0;
  std::string b = "default";
  bool operator==(const Inner&) const = default;
};
// The order of these calls is also the order of elements in the array form, where [1, "x"] means a
// = 1 and b = "x".
template <class S, class V>
void inner_fields(S& s, V& v) {
  v("a", s.a);
  v("b", s.b);
}
QM_JSON_RECORD(Inner, inner_fields)

struct Rec {
  int64_t id = 0;
  uint32_t count = 0;
  std::optional<std::string> note;
  std::vector<Inner> items;
  std::unordered_map<std::string, std::string> info;
  Color color = Color::Red;
  // Holds arbitrary JSON, so no shape is demanded of it; the array form test shows its object keys
  // coming back sorted.
  Value extra;
  std::optional<int64_t> hidden;
  bool operator==(const Rec&) const = default;
};
// The order here fixes the written key order, the positions in the array form and which missing
// key is reported first. A defaulted field may be absent when read but is still written.
template <class S, class V>
void rec_fields(S& s, V& v) {
  v("id", s.id);
  v("count", s.count, qm::json::defaulted);
  // An optional without a marker reads as none from a missing key or from null, and is written as
  // null when empty.
  v("note", s.note);
  v("items", s.items, qm::json::defaulted);
  v("info", s.info, qm::json::defaulted);
  v("color", s.color);
  v("extra", s.extra, qm::json::defaulted);
  // Unlike note, this key is left out of the written text when there is no value.
  v("hidden", s.hidden, qm::json::omit_if_none);
}
QM_JSON_RECORD(Rec, rec_fields)

std::string err_of(std::string_view text) {
  // An unexpected success fails the test here and returns an empty string, so the caller's search
  // for a fragment fails as well.
  auto r = qm::json::from_text<Rec>(text);
  EXPECT_FALSE(r.has_value()) << text;
  return r ? std::string() : r.error().message;
}

// Finite values always show a fraction or an exponent, so reading them back gives a Double and not
// an Int. Plain notation still holds at 1e15 and 1e-5, while 1e16 and 1.5e-7 take an exponent.
TEST(JsonNumbers, FormatsShortestWithFractionAndSignedExponent) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {3, "3.0"},           {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},      {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"},    {0.1, "0.1"},
      {-2.5, "-2.5"},       {0, "0.0"},
      {123.456, "123.456"}, {1.5e300, "1.5e+300"},
      {-1e-300, "-1e-300"}, {12345678.9, "12345678.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(qm::json::format_number(c.in), c.out) << c.in;
  // JSON has no notation for NaN or infinity, so both are written as null.
  EXPECT_EQ(qm::json::format_number(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(qm::json::format_number(std::numeric_limits<double>::infinity()), "null");
}

// Size picks the type of a whole number: 18446744073709551615 is the largest uint64_t, and one
// more becomes BigInt. A fraction or exponent makes a Double even if the value is whole, as with
// 5.0 and 1e2.
TEST(JsonParse, ClassifiesNumbers) {
  auto v = qm::json::parse("[5, 5.0, -9223372036854775808, 18446744073709551615, 18446744073709551616, 1e2]");
  ASSERT_TRUE(v);
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].type(), qm::json::Type::Int);
  EXPECT_EQ(a[1].type(), qm::json::Type::Double);
  EXPECT_EQ(a[2].as_int(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(a[3].as_uint(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(a[4].type(), qm::json::Type::BigInt);
  EXPECT_EQ(a[5].type(), qm::json::Type::Double);
}

TEST(JsonParse, NestingLimitIs128Levels) {
  auto nested = [](int n) { return std::string(size_t(n), '[') + std::string(size_t(n), ']'); };
  // The deepest accepted nesting is 127; the 128th level is refused.
  EXPECT_TRUE(qm::json::parse(nested(127)));
  EXPECT_FALSE(qm::json::parse(nested(128)));
  // Far deeper input fails cleanly too (no stack overflow).
  EXPECT_FALSE(qm::json::parse(nested(100000)));
  // Objects count towards the limit as arrays do: this builds 128 of them around a single 1.
  std::string objs;
  for (int i = 0; i < 128; ++i) objs += "{\"a\":";
  objs += "1" + std::string(128, '}');
  EXPECT_FALSE(qm::json::parse(objs));
}

TEST(JsonParse, RejectsMalformedTextWithPosition) {
  // Besides broken syntax, the list has a number too large for a double (1e400), a raw control
  // character, bytes that are not valid UTF-8 (a stray 0xff, an overlong form, an encoded
  // surrogate) and escapes naming half a surrogate pair.
  const char* bad[] = {
      "",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "01",
      "1.",
      "-",
      "\"abc",
      "\"\\x\"",
      "\"\x01\"",
      "tru",
      "[1] x",
      "{\"a\":1,}",
      "1e400",
      "\"\xff\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "nul",
  };
  for (const char* text : bad) {
    auto r = qm::json::parse(text);
    EXPECT_FALSE(r) << text;
    if (!r) {
      // The position must be in the message whatever the kind of error, even for empty input.
      EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
    }
  }
  // Lines and columns count from 1: two spaces, four characters for the key and colon and one more
  // space put the question mark in column 8.
  auto r = qm::json::parse("{\n  \"a\": ?\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("line 2 column 8"), std::string::npos) << r.error().message;
  // Trailing text is located where it starts, not at the start of the input.
  auto trailing = qm::json::parse("{\"a\":1}\n  x");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().message.find("trailing characters after the JSON value at line 2 column 3"),
            std::string::npos)
      << trailing.error().message;
}

TEST(JsonParse, DecodesEscapesAndUtf8) {
  auto v = qm::json::parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00é")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\té\xF0\x9F\x98\x80é");
  // Only what JSON requires is escaped on the way out: the slash, the accented letters and the
  // emoji are written as they are.
  EXPECT_EQ(qm::json::to_text(*v), R"("a\"\\/\b\f\n\r\té😀é")");
  EXPECT_EQ(qm::json::to_text(Value(std::string("\x01"))), R"("\u0001")");
  // Writing never fails: invalid UTF-8 handed in from outside becomes U+FFFD.
  EXPECT_EQ(qm::json::to_text(Value(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonArbitrary, SortsKeysAndKeepsLastDuplicate) {
  // Sorting and duplicate removal apply at each level: the inner z keeps 3, the outer b keeps 2.0.
  auto v = qm::json::parse_normalized(R"({"b":1,"a":{"z":1,"y":2,"z":3},"b":2.0})");
  ASSERT_TRUE(v);
  EXPECT_EQ(qm::json::to_text(*v), R"({"a":{"y":2,"z":3},"b":2.0})");
}

TEST(JsonWriter, PrettyUsesTwoSpaceIndentAndInlineEmpties) {
  auto v = qm::json::parse(R"({"a":[1,{}],"b":{},"c":[]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(qm::json::to_text(*v, Writer::Style::Pretty),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {},\n  \"c\": []\n}");
}

TEST(JsonRecord, WritesDeclaredOrderCompactAndPretty) {
  Rec r;
  r.id = 7;
  r.items = {{1, "x"}};
  r.color = Color::Blue;
  // count and info are written although they hold their defaults, note appears as null, and the
  // empty hidden is absent.
  EXPECT_EQ(
      qm::json::to_text(r),
      R"({"id":7,"count":0,"note":null,"items":[{"a":1,"b":"x"}],"info":{},"color":"blue","extra":null})");
  r.hidden = 3;
  EXPECT_NE(qm::json::to_text(r).find(R"("hidden":3)"), std::string::npos);
  // The round trip goes through the pretty style, so the added whitespace must not change what is
  // read.
  auto back = qm::json::from_text<Rec>(qm::json::to_text(r, Writer::Style::Pretty));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, r);
}

TEST(JsonRecord, PresenceRules) {
  // Keys may come in another order than declared, and an unknown key is skipped together with its
  // nested value.
  auto r = qm::json::from_text<Rec>(R"({"color":"red","id":1,"unknown":{"deep":[1,2]}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->count, 0u);
  EXPECT_FALSE(r->note);
  auto with_null = qm::json::from_text<Rec>(R"({"id":1,"color":"red","note":null})");
  ASSERT_TRUE(with_null);
  EXPECT_FALSE(with_null->note);

  // Each fragment need only occur somewhere in the message. The range cases lie one past a limit:
  // 9223372036854775808 for int64_t, 4294967296 for uint32_t, 32768 for int16_t and -1 for
  // unsigned. A number with a fraction or exponent is a wrong type for an integer, even 5.0.
  struct Case {
    const char* text;
    const char* fragment;
  } cases[] = {
      {R"({"count":1})", "missing key \"id\""},                  // first required key in declared order
      {R"({"id":1,"color":"red","count":null})", "wrong type"},  // null is not a default
      {R"({"id":1,"id":2,"color":"red"})", "duplicate key \"id\""},
      {R"({"id":5.0,"color":"red"})", "wrong type"},
      {R"({"id":"5","color":"red"})", "wrong type"},
      {R"({"id":9223372036854775808,"color":"red"})", "out of range"},
      {R"({"id":1e3,"color":"red"})", "wrong type"},
      {R"({"id":1,"count":-1,"color":"red"})", "out of range"},
      {R"({"id":1,"count":4294967296,"color":"red"})", "out of range"},
      {R"({"id":1,"color":"red","items":[{"a":32768,"b":""}]})", "out of range"},
      {R"({"id":1,"color":"Red"})", "unknown value \"Red\""},
      {R"({"id":1,"color":"Re\nd"})", R"(unknown value "Re\nd")"},
      {R"({"id":1,"color":1})", "wrong type"},
      {R"({"id":1,"color":{"red":1}})", "wrong type"},
      {R"({"id":1,"color":{"pink":1}})", "unknown value \"pink\""},  // the name is judged first
      {R"({"id":1,"color":{"red":null,"blue":null}})", "exactly one"},
      {R"({"id":1,"color":"red","x":[1,})", "at line"},  // an unknown key's value must be well-formed
      {R"("text")", "wrong type"},
      {R"({"id":1,"color":"red"} x)", "trailing"},
  };
  for (const auto& c : cases) EXPECT_NE(err_of(c.text).find(c.fragment), std::string::npos) << c.text;
}

// A long number literal is quoted cut short.
TEST(JsonRecord, LongNumberIsQuotedShort) {
  // 300 digits exceed the 200 that a message quotes; the rest is replaced by an ellipsis.
  const std::string digits(300, '7');
  EXPECT_EQ(qm::json::from_text<int64_t>(digits).error().message,
            "integer " + digits.substr(0, 200) + "\u2026 out of range for i64");
  EXPECT_EQ(qm::json::from_text<std::string>(digits).error().message,
            "wrong type: expected a string, found integer " + digits.substr(0, 200) + "\u2026");
}

// A string found in place of a record is quoted short, its control characters escaped (C1 and DEL too).
TEST(JsonRecord, StringFoundInsteadIsQuotedShort) {
  // text is the JSON literal with its quotes, found the part expected inside the message. The
  // spaces after the hex escapes are needed: C++ takes as many hex digits as follow, so a b
  // directly after \x7f would join the escape.
  const struct {
    std::string text, found;
  } cases[] = {
      {R"("plain")", "plain"},
      {"\"EVIL\\u001b[2J\\r\\nX-Forged: 1\"", "EVIL\\u001b[2J\\r\\nX-Forged: 1"},
      {"\"a\x7f b\xC2\x85 c\xC2\x9f\"", "a\\u007f b\\u0085 c\\u009f"},
      {"\"" + std::string(200'000, 'x') + "\"", std::string(200, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters to keep the trace readable for the row with the very long string.
    SCOPED_TRACE(c.found.substr(0, 40));
    EXPECT_EQ(err_of(c.text), "wrong type: expected an object or an array, found string \"" + c.found + "\"");
  }
}

TEST(JsonRecord, EnumAcceptsNullObjectForm) {
  // The object form names the value by its single key, with null as the content.
  auto r = qm::json::from_text<Rec>(R"({"id":1,"color":{"green":null}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->color, Color::Green);
}

TEST(JsonRecord, MapKeepsLaterDuplicate) {
  // In a map a repeated key replaces the earlier value, whereas a repeated field of a record is an
  // error.
  auto r = qm::json::from_text<Rec>(R"({"id":1,"color":"red","info":{"k":"a","k":"b"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.at("k"), "b");
}

TEST(JsonRecord, ArrayForm) {
  // id, count, note, items, info, color, extra, hidden: trailing defaulted/optional fields.
  auto r = qm::json::from_text<Rec>(R"([3, 2, "n", [[1, "x"]], {}, "green", {"b":1,"a":2}, null])");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->items[0], (Inner{1, "x"}));
  EXPECT_EQ(qm::json::to_text(r->extra), R"({"a":2,"b":1})");
  // Nine elements for eight fields: surplus elements are refused, not ignored.
  auto too_long = qm::json::from_text<Rec>(R"([3, 2, "n", [], {}, "green", null, null, 1])");
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().message.find("found 9"), std::string::npos);
  // An optional field needs its element (null for none); only defaulted fields may be left off.
  auto short_arr = qm::json::from_text<Rec>(R"([3, 2])");
  ASSERT_FALSE(short_arr);
  EXPECT_NE(short_arr.error().message.find("wrong array length"), std::string::npos);
}

TEST(JsonRecord, SingleArrayTextFunctions) {
  Rec r;
  r.id = 4;
  std::string text = qm::json::to_single_array_text(r);
  EXPECT_TRUE(text.starts_with("[{") && text.ends_with("}]")) << text;
  auto first = qm::json::first_of_array_text<Rec>(R"([{"id":1,"color":"red"},{"id":2,"color":"blue"}])");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 1);
  EXPECT_FALSE(qm::json::first_of_array_text<Rec>("[]"));
  // The second element lacks its color, and that fails the whole call although only the first is
  // returned: the later elements are checked too.
  EXPECT_FALSE(qm::json::first_of_array_text<Rec>(R"([{"id":1,"color":"red"},{"id":2}])"));
}

TEST(JsonWriter, StreamsThroughFlushCallback) {
  const std::string long_text(100000, 'x');  // more than the writer gathers at a time
  std::string flushed, buf;
  Writer w(
      buf, Writer::Style::Compact,
      [&](std::string_view s) {
        // The pieces are appended in the order they arrive, so together they must form the
        // complete text.
        flushed += s;
        return true;
      },
      8);
  w.begin_array();
  for (int i = 0; i < 20; ++i) w.string("abcdef");
  w.string(long_text);
  w.end_array();
  // finish hands over what is still gathered, which is why buf is empty afterwards.
  ASSERT_TRUE(w.finish());
  EXPECT_TRUE(buf.empty());
  auto v = qm::json::parse(flushed);
  ASSERT_TRUE(v);
  // 20 short strings and the long one.
  EXPECT_EQ(v->as_array().size(), 21u);
  EXPECT_EQ(v->as_array().back().as_string(), long_text);
  EXPECT_EQ(qm::json::to_text(*v), flushed);  // the same text written in one piece
}

}  // namespace

namespace {

// Records read straight from text and through a tree agree on every input.
TEST(JsonRecord, TextAndTreeReadingsAgree) {
  const char* texts[] = {
      R"({"id":1,"color":"red"})",
      R"({"color":{"blue":null},"id":-4,"count":3,"note":"n","items":[{"b":"x","a":2},[3,"y"]],"info":{"k":"a","k":"b"},"extra":{"z":[1,2.0,{"b":1,"a":null}]},"hidden":7})",
      R"([3, 2, "n", [[1, "x"]], {}, "green", {"b":1,"a":2}, null])",
      R"({"id":1,"id":2,"color":"red"})",
      R"({"id":1,"color":"red","unknown":{"deep":[1,{"x":null}]}})",
      R"({"id":1,"color":"red","unknown":[1,})",
      R"({"id":1,"color":"red","items":[{"a":1}]})",
      R"({"id":1,"color":"red","info":{"k":1}})",
      R"({"id":1,"color":"red","note":5})",
      R"({"id":1,"color":"red","items":{}})",
      R"({"id":1,"color":"red"} [])",
      R"({"id":1,"color":"red",})",
      R"({"id":1 "color":"red"})",
      R"({"count":1})",
      R"(null)",
      R"([])",
      // Escaped keys and names, and strings that cannot be read in place.
      R"({"i\u0064":1,"col\u006fr":"gr\u0065en","note":"a\"b\\c\u00e9"})",
      R"({"id":1,"color":"red","items":[{"\u0062":"caf\u00e9","a":1}],"info":{"k\u0020":"v"}})",
      R"({"id":1,"color":"purple"})",
      R"({"id":1,"color":"gr\u0065en","i\u0064":2})",
  };
  for (const char* text : texts) {
    // Each text is read twice: directly into the record, and by way of a parsed tree.
    auto direct = qm::json::from_text<Rec>(text);
    auto tree = qm::json::parse(text);
    // Moving the value out leaves tree itself engaged, so the check further down can still tell a
    // text that did not parse from one whose content did not fit.
    auto via_tree = tree ? qm::json::from_value<Rec>(std::move(*tree)) : tl::unexpected(tree.error());
    ASSERT_EQ(direct.has_value(), via_tree.has_value()) << text;
    if (direct) {
      // Malformed text is held only to failing both ways; messages are compared just when the tree
      // could be built.
      EXPECT_EQ(*direct, *via_tree) << text;
    } else if (tree) {
      // What the text means is judged alike: the same message.
      EXPECT_EQ(direct.error().message, via_tree.error().message) << text;
    }
  }
  // Deep nesting is limited the same way inside records.
  std::string deep =
      R"({"id":1,"color":"red","extra":)" + std::string(126, '[') + std::string(126, ']') + "}";
  // The record's own object is one level, so 126 arrays inside it reach the permitted 127 and one
  // more exceeds it.
  EXPECT_TRUE(qm::json::from_text<Rec>(deep));
  deep = R"({"id":1,"color":"red","extra":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_FALSE(qm::json::from_text<Rec>(deep));
  EXPECT_FALSE(qm::json::from_text<std::vector<Rec>>(std::string(200000, '[')));
}

}  // namespace
