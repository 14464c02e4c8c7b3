/*
 * Checks the client calls for part types against scripted server replies, and the text form of a
 * part-type definition file. The endpoint test is a table passed to run_endpoints: a row pairs the
 * expected request with a call and a list of replies, and outcome turns the call's result into a
 * line of text to compare. The definition-file tests need no server; they fix the exact text
 * written and the inputs that reading accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "api/part_type.hpp"
#include "endpoint_table.hpp"

namespace qm::test::endpoint_table {
namespace {

using api::Config;
using api::HttpClient;
namespace part_type = api::part_type;

const std::string kPartType = R"({"id":4,"name":"R","total":10,"parentId":1,"infoKeys":["A","B"]})";

std::string show(const api::PartType& t) {
  // For kPartType this gives "4 R parent 1 keys 2"; a type without a parent prints "none".
  return std::to_string(t.id) + " " + t.name + " parent " +
         (t.parentId ? std::to_string(*t.parentId) : "none") + " keys " + std::to_string(t.infoKeys.size());
}

TEST(PartTypeApi, Endpoints) {
  // A row holds a name, method, path, call, request body or nullopt, and replies. A reply is a
  // status, a body where it matters, and the expected text, which starts with "= " on success.
  // Success is tied to one status: create takes 201 and gives kBare for 200, while rm takes 200
  // and gives kBare for 204. The rm reply "not json" still succeeds because its body is not
  // parsed.
  run_endpoints({
      {"get_all",
       "GET",
       "/api/v1/part_types",
       [](const HttpClient& c, const Config& cfg) {
         // The list's size is printed before its first element. at(0) throws on an empty list, so
         // the success reply needs at least one part type.
         return outcome(part_type::get_all(c, cfg, kToken),
                        [](const auto& v) { return std::to_string(v.size()) + " " + show(v.at(0)); });
       },
       std::nullopt,
       {{200, "[" + kPartType + "]", "= 1 4 R parent 1 keys 2"},
        {200, R"({"id":4})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access part types"},
        {500, k500}}},
      {"get",
       "GET",
       "/api/v1/part_types/4",
       [](const HttpClient& c, const Config& cfg) {
         // A reply may omit parentId and infoKeys, which become none and an empty list, but one
         // without total is a parsing error.
         return outcome(part_type::get(c, cfg, kToken, 4), show);
       },
       std::nullopt,
       {{200, kPartType, "= 4 R parent 1 keys 2"},
        {200, R"({"id":4,"name":"R","total":0})", "= 4 R parent none keys 0"},
        {200, R"({"id":4,"name":"R"})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access part type"},
        {404, "Part type does not exist"},
        {599, "Unexpected error response from server: 599 <unknown status code>"}}},
      {"create",
       "POST",
       "/api/v1/part_types",
       [](const HttpClient& c, const Config& cfg) {
         // The request spells the key list "info_keys", whereas replies use "infoKeys"; the two
         // names are not interchangeable.
         return outcome(part_type::create(c, cfg, kToken, {"R", {"A", "B"}}), show);
       },
       R"({"name":"R","info_keys":["A","B"]})",
       {{201, kPartType, "= 4 R parent 1 keys 2"},
        {201, "[]", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create part types"},
        {409, "Part type already exists"},
        {200, kPartType, kBare}}},
      {"rm",
       "DELETE",
       "/api/v1/part_types/4",
       [](const HttpClient& c, const Config& cfg) { return outcome(part_type::rm(c, cfg, kToken, 4)); },
       std::nullopt,
       {{200, "not json", "= ok"},
        {403, "Client user is not allowed to delete part types"},
        {404, "Part type does not exist"},
        {204, kBare}}},
      {"get_info_keys",
       "GET",
       "/api/v1/part_types/4/info_keys",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(part_type::get_info_keys(c, cfg, kToken, 4), [](const auto& v) {
           // Joining the keys shows their order as well as their number. One element that isn't a
           // string, as in ["A",1], rejects the whole list.
           std::string s;
           for (const auto& k : v) s += k + ";";
           return s;
         });
       },
       std::nullopt,
       {{200, R"(["A","B"])", "= A;B;"},
        {200, R"(["A",1])", "Error parsing json: ..."},
        {403, "Client user is not allowed to access part type info keys"},
        {404, "Part type does not exist"},
        {500, k500}}},
  });
}

TEST(PartTypeDefFile, WrittenPrettyWithoutFinalNewline) {
  const std::string two = part_type::def_file_text({"Resistor", {"A", "Ω \"x\""}});
  EXPECT_EQ(two,
            "{\n"
            "  \"name\": \"Resistor\",\n"
            "  \"info_keys\": [\n"
            "    \"A\",\n"
            "    \"Ω \\\"x\\\"\"\n"
            "  ]\n"
            "}");
  // The last line has no newline, so the number of lines is one more than the number of newlines:
  // 6 + 1 = 7.
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n') + 1, 7);

  const std::string none = part_type::def_file_text({"Resistor", {}});
  // An empty key list stays on one line as [], which brings the text down to 4 lines.
  EXPECT_EQ(none,
            "{\n"
            "  \"name\": \"Resistor\",\n"
            "  \"info_keys\": []\n"
            "}");
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n') + 1, 4);
}

TEST(PartTypeDefFile, Read) {
  struct Case {
    std::string text;
    std::optional<api::NewPartType> want;  // none: rejected
  };
  // Reading takes back what def_file_text writes and allows surrounding white space, unknown keys
  // and a missing info_keys, which becomes an empty list. It rejects anything but white space
  // after the object, a missing name and a repeated name.
  const Case cases[] = {
      {part_type::def_file_text({"C", {"A", "B"}}), api::NewPartType{"C", {"A", "B"}}},
      {R"(  {"name":"C"}
)",
       api::NewPartType{"C", {}}},
      {R"({"comment":"x","name":"C","info_keys":["K"]})", api::NewPartType{"C", {"K"}}},
      {R"({"name":"C"} x)", std::nullopt},
      {R"({"name":"C"}{})", std::nullopt},
      {R"({"info_keys":[]})", std::nullopt},
      {R"({"name":"C","name":"D"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = part_type::read_def_file_text(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

}  // namespace
}  // namespace qm::test::endpoint_table
