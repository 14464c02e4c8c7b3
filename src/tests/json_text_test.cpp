/*
 * Runs tables of texts through the two JSON text helpers. What json_quote returns is compared with
 * an exact literal and then parsed by the core's parser, while json_object_strings is checked both
 * for the texts it refuses and for the members it keeps.
 */
#include "ui/json_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/value.hpp"

namespace {

TEST(JsonQuote, EscapesWhatJsonRequiresAndTheCoreReadsItBack) {
  // Texts with control bytes carry an explicit length where a NUL would cut them short: "nul\0end"
  // is 3 + 1 + 3 = 7 bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"Ann", R"("Ann")"},
      {"", R"("")"},
      {R"(Bob "B" Jones)", R"("Bob \"B\" Jones")"},
      {R"(C:\parts)", R"("C:\\parts")"},
      {"a\nb\tc\rd\be\f", R"("a\nb\tc\rd\be\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      {"\x7f / \xc3\xa9 \xe2\x82\xac", "\"\x7f / \xc3\xa9 \xe2\x82\xac\""},  // passed as they are
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(json_quote(text), quoted);
    const auto parsed = qm::json::parse(json_quote(text));
    // Stops the test here, as the next line dereferences the result.
    ASSERT_TRUE(parsed) << quoted;
    EXPECT_EQ(parsed->as_string(), text);
  }
}

TEST(JsonObjectStrings, TakesTheTopLevelStringMembersOfOneObject) {
  using Members = std::map<std::string, std::string>;
  const std::pair<std::string, std::optional<Members>> cases[] = {
      // As the core hands contact information out: pretty, keys sorted.
      {"{\n  \"email\": \"a@b.example\",\n  \"name\": \"Ann\"\n}",
       Members{{"email", "a@b.example"}, {"name", "Ann"}}},
      {R"({"name":"Bob \"B\"","n":1.5e3,"x":[1,{"phone":"no"}],"y":{"account":"no"},"t":true,"z":null})",
       Members{{"name", "Bob \"B\""}}},
      {R"({"name":"caf\u00e9 \ud83d\ude00 \ud800"})",
       Members{{"name", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd"}}},
      {"{}", Members{}},
      {"  {\"a\":\"1\"}  ", Members{{"a", "1"}}},
      {"call Bob on Monday", std::nullopt},  // a JSON string is handed out as its plain text
      {R"("quoted")", std::nullopt},
      {"[1,2]", std::nullopt},
      {"42", std::nullopt},
      {R"({"a":"1"} x)", std::nullopt},
      {R"({"a":"1")", std::nullopt},
      {R"({"a":01})", std::nullopt},
      {"{\"a\":\"line\nbreak\"}", std::nullopt},
      {"{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", std::nullopt},  // too deep
      {"", std::nullopt},
  };
  // The cut at 60 characters keeps the 10,006-character nested case from flooding a failure
  // message.
  for (const auto& [text, members] : cases)
    EXPECT_EQ(json_object_strings(text), members) << text.substr(0, 60);
}

}  // namespace
