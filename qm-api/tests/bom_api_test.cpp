/*
 * Checks the BOM client calls against tables of HTTP exchanges. A row gives the method and path, a
 * lambda that makes the call, the request body or std::nullopt, and the answers paired with the
 * text the call's outcome must give. Small printers turn a returned record into that text, so one
 * table can hold calls of different result types. The JSON builders and the sample BOM share the
 * same name, project and ipn 7, so requests and answers agree with the literal paths. Removing a
 * version takes two requests, so it is tested apart, as ordered steps.
 */
#include <gtest/gtest.h>

#include "api/bom.hpp"
#include "endpoint_table.hpp"
#include "json/record.hpp"

namespace qm::test::endpoint_table {
namespace {

using api::Config;
using api::HttpClient;
namespace bom = api::bom;

// Serves both as an answer and as the body expected from new_version, so an edit here changes both
// sides. Its single part line is why ver prints "A 1 lines".
const std::string kVersionA = R"({"version":"A","timeCreated":")" + kTime +
                              R"(","parts":[{"partType":"R","partIpn":5,"quantity":2,"lineNumber":1}]})";

// The ipn is a parameter so that a row for BOM 7 can be answered with another BOM: bom_json(8)
// must end in the "Incorrect bom was received" text. The one version inside gives the "1 versions"
// that ident prints.
std::string bom_json(int64_t ipn) {
  return R"({"name":"Main","ipn":)" + std::to_string(ipn) + R"(,"projectIpn":3,"timeCreated":")" + kTime +
         R"(","timeModified":")" + kTime + R"(","versions":[)" + kVersionA + "]}";
}

// The BOM sent by create and edit. Its ipn and its version are set although both expected bodies
// hold just name and projectIpn, which shows that neither is sent.
boms::Bom the_bom() {
  auto b = boms::Bom::create("Main", 3);
  // Bom::create leaves the ipn at 0; edit takes it for the path, which must end in /7.
  b.ipn = 7;
  b.versions.push_back(boms::BomVersion::create("A"));
  return b;
}

// Parsed from kVersionA, not built with BomVersion::create, so that it keeps the fixed time and
// the part line that new_version's expected body contains.
boms::BomVersion version_a() {
  return json::from_text<boms::BomVersion>(kVersionA).value();
}

// The version count is printed so that an answer whose versions were lost in parsing would not
// pass.
std::string ident(const boms::Bom& b) {
  return std::to_string(b.ipn) + " " + b.name + " " + std::to_string(b.versions.size()) + " versions";
}
// For batch rows, where the ipn alone tells which records were found: "= found 7, missing 8".
std::string ipn_of(const boms::Bom& x) {
  return std::to_string(x.ipn);
}
// A version's JSON does not say which BOM it belongs to, so a found one prints as "A" while a
// missing key prints as "7:B".
std::string name_of(const boms::BomVersion& v) {
  return v.version;
}
std::string ver(const boms::BomVersion& v) {
  return v.version + " " + std::to_string(v.parts.size()) + " lines";
}

// The name is captured by value because the returned call runs after this function has ended. In
// the path it is expected percent-encoded: "v/2" becomes v%2F2 and stays one path segment.
Call get_version(std::string name) {
  return [=](const HttpClient& c, const Config& cfg) {
    return outcome(bom::get_version(c, cfg, kToken, 7, name), ver);
  };
}

// An answer with two entries has just a status and the expected text; one with three has the
// answer body in between. The same status can read differently per call: a 400 shows the server's
// text for create but a fixed sentence for get.
TEST(BomApi, Endpoints) {
  run_endpoints({
      {"create",
       "POST",
       "/api/v1/boms",
       [](const HttpClient& c, const Config& cfg) {
         // A 201 is not enough: the body must parse as a BOM, so "{}" is an error. The 409 text
         // ignores the body, while 400 and 500 quote it with line breaks escaped and cut after 200
         // characters: 300 letters b come out as 200 and an ellipsis.
         return outcome(bom::create(c, cfg, kToken, the_bom()), ident);
       },
       R"({"name":"Main","projectIpn":3})",
       {{201, bom_json(7), "= 7 Main 1 versions"},
        {201, "{}", "Error parsing json: ..."},
        {403, "Client user is not allowed to create new boms"},
        {409, bom_json(7), "Bom already exists"},
        {400, "no name", "Server error (400 Bad Request): no name"},
        {500, "oops", "Server error (500 Internal Server Error): oops"},
        {500, "line\r\nX-Forged: 1", "Server error (500 Internal Server Error): line\\r\\nX-Forged: 1"},
        {400, std::string(300, 'b'), "Server error (400 Bad Request): " + std::string(200, 'b') + "…"}}},
      {"get",
       "GET",
       "/api/v1/boms/7",
       [](const HttpClient& c, const Config& cfg) { return outcome(bom::get(c, cfg, kToken, 7), ident); },
       std::nullopt,
       {{200, bom_json(7), "= 7 Main 1 versions"},
        {200, bom_json(8), "Incorrect bom was received! Received ipn: 8, expected: 7"},
        {200, "[]", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access bom"},
        {404, "Bom does not exist"},
        {500, k500}}},
      {"check_exists",
       "GET",
       "/api/v1/boms/7",
       [](const HttpClient& c, const Config& cfg) {
         // The result is a plain bool, so no reason for a failure reaches the caller. A 200 alone
         // does not count as existing: with BOM 8 in the answer the result is false, just as for a
         // 404.
         return std::string(bom::check_exists(c, cfg, kToken, 7) ? "true" : "false");
       },
       std::nullopt,
       {{200, bom_json(7), "true"}, {200, bom_json(8), "false"}, {404, "false"}}},
      {"edit",
       "PUT",
       "/api/v1/boms/7",
       [](const HttpClient& c, const Config& cfg) { return outcome(bom::edit(c, cfg, kToken, the_bom())); },
       R"({"name":"Main","projectIpn":3})",
       {{200, "= ok"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit boms"},
        {409, "Bom already exists"},
        {500, kBare}}},
      {"rm",
       "DELETE",
       "/api/v1/boms/7",
       [](const HttpClient& c, const Config& cfg) { return outcome(bom::rm(c, cfg, kToken, 7)); },
       std::nullopt,
       {{200, "= ok"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to delete boms"},
        {404, kBare}}},
      {"get_all",
       "GET",
       "/api/v1/boms",
       [](const HttpClient& c, const Config& cfg) {
         // No single ipn was asked for, so BOMs 7 and 8 are both accepted.
         return outcome(bom::get_all(c, cfg, kToken),
                        [](const auto& v) { return std::to_string(v.size()) + " boms"; });
       },
       std::nullopt,
       {{200, "[" + bom_json(7) + "," + bom_json(8) + "]", "= 2 boms"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access bom"},
        {404, "Bom does not exist"},
        {500, k500}}},
      {"get_many",
       "POST",
       "/api/v1/boms/batch",
       batch_call(bom::get_many, std::vector<int32_t>{7, 8}, ipn_of),
       "[7,8]",
       {{200, R"({"found":[)" + bom_json(7) + R"(],"missing":[8]})", "= found 7, missing 8"},
        {200, R"({"found":[]})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access boms"},
        {500, k500}}},
      {"get_many, no keys",
       "POST",
       "/api/v1/boms/batch",
       batch_call(bom::get_many, std::vector<int32_t>{}, ipn_of),
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= found, missing"}}},
      {"get_version",
       "GET",
       "/api/v1/boms/7/version/A",
       get_version("A"),
       std::nullopt,
       {{200, kVersionA, "= A 1 lines"},
        {403, "Client user is not allowed to access bom version"},
        {404, "Bom version does not exist"},
        {500, k500}}},
      {"get_version, a name with a slash",
       "GET",
       "/api/v1/boms/7/version/v%2F2",
       get_version("v/2"),
       std::nullopt,
       {{404, "Bom version does not exist"}}},
      {"get_all_versions",
       "GET",
       "/api/v1/boms/7/version",
       [](const HttpClient& c, const Config& cfg) {
         // A 404 means here that the BOM is absent, whereas for get_version it means the version
         // is.
         return outcome(bom::get_all_versions(c, cfg, kToken, 7),
                        [](const auto& v) { return std::to_string(v.size()) + " versions"; });
       },
       std::nullopt,
       {{200, "[" + kVersionA + "]", "= 1 versions"},
        {403, "Client user is not allowed to access bom versions"},
        {404, "Bom does not exist"},
        {500, k500}}},
      {"new_version",
       "POST",
       "/api/v1/boms/7/version/A",
       [](const HttpClient& c, const Config& cfg) {
         // The ipn 7 appears in the path alone, and the version's name in both path and body.
         // Unlike create, a 409 gets no sentence of its own but is quoted with its body; an empty
         // body leaves the text ending after the colon.
         return outcome(bom::new_version(c, cfg, kToken, version_a(), 7), ver);
       },
       kVersionA,
       {{201, kVersionA, "= A 1 lines"},
        {201, "{}", "Error parsing json: ..."},
        {403, "Client user is not allowed to create new bom versions"},
        {409, "body", "Server error (409 Conflict): body"},
        {400, "bad line", "Server error (400 Bad Request): bad line"},
        {404, "", "Server error (404 Not Found): "}}},
      {"get_many_versions",
       "POST",
       "/api/v1/boms/versions/batch",
       batch_call(bom::get_many_versions, std::vector<api::VersionKey>{{7, "A"}, {7, "B"}}, name_of),
       R"([[7,"A"],[7,"B"]])",
       {{200, R"({"found":[)" + kVersionA + R"(],"missing":[[7,"B"]]})", "= found A, missing 7:B"},
        {403, "Client user is not allowed to access bom versions"},
        {500, k500}}},
      {"get_many_versions, no keys",
       "POST",
       "/api/v1/boms/versions/batch",
       batch_call(bom::get_many_versions, std::vector<api::VersionKey>{}, name_of),
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= found, missing"}}},
  });
}

// The version's removal is followed by a read of the BOM, whose result is the removal's.
TEST(BomApi, RmVersionReadsTheBomAgain) {
  // Prints a BOM, since the call returns the one it read after the removal.
  const Call rm_a = [](const HttpClient& c, const Config& cfg) {
    return outcome(bom::rm_version(c, cfg, kToken, 7, "A"), ident);
  };
  // The server answers a removal with the version's name as a JSON string, hence the inner quotes.
  // An answer of "{}" is a parse error even though the status is 200.
  const Step removed{"DELETE", "/api/v1/boms/7/version/A", 200, "\"A\""};
  // Steps are listed in the order the requests are expected. Where the removal fails or its answer
  // cannot be parsed, the DELETE stands alone: no read is to follow. A failed read makes the whole
  // call fail, although the version is already gone.
  run_sequences({
      {"removed, then read",
       rm_a,
       {removed, {"GET", "/api/v1/boms/7", 200, bom_json(7)}},
       "= 7 Main 1 versions"},
      {"removed, read fails", rm_a, {removed, {"GET", "/api/v1/boms/7", 404, ""}}, "Bom does not exist"},
      {"removed, read finds another BOM",
       rm_a,
       {removed, {"GET", "/api/v1/boms/7", 200, bom_json(8)}},
       "Incorrect bom was received! Received ipn: 8, expected: 7"},
      {"removal answer not a string",
       rm_a,
       {{"DELETE", "/api/v1/boms/7/version/A", 200, "{}"}},
       "Error parsing json: ..."},
      {"removal refused",
       rm_a,
       {{"DELETE", "/api/v1/boms/7/version/A", 400, ""}},
       "Client sent incorrect data"},
      {"removal forbidden",
       rm_a,
       {{"DELETE", "/api/v1/boms/7/version/A", 403, ""}},
       "Client user is not allowed to delete bom versions"},
      {"version unknown", rm_a, {{"DELETE", "/api/v1/boms/7/version/A", 404, ""}}, kBare},
  });
}

}  // namespace
}  // namespace qm::test::endpoint_table
