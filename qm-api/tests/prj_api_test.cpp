/*
 * Runs the project client calls against prepared server answers and compares what each call makes
 * of them. A table row gives the HTTP method, path and request body expected of a call, then pairs
 * of a server answer and the outcome it should lead to. The JSON helpers build the server's
 * bodies, and small formatters shrink a returned project or version to a line of text, so that
 * successes and error messages compare alike. Calls that make a single request go through
 * run_endpoints, while removing a version needs two requests in order and goes through
 * run_sequences.
 */
#include <gtest/gtest.h>

#include "api/prj.hpp"
#include "endpoint_table.hpp"
#include "json/record.hpp"

namespace qm::test::endpoint_table {
namespace {

using api::Config;
using api::HttpClient;
namespace prj = api::prj;

// The name goes into the JSON unescaped, so it must already be valid inside a JSON string. The
// version carries no project ipn, which is why the calls take that number separately.
std::string version_json(std::string_view name) {
  return R"({"version":")" + std::string(name) +
         R"(","projectMpn":"B-1","author":"ann","lifecycle":"production",)" + R"("timeCreated":")" + kTime +
         R"(","boms":[{"bomIpn":7,"bomVersion":"A","quantity":2}],"subProjects":[]})";
}
const std::string kVersion1 = version_json("1.0");

// Each project holds one version, while the_prj has none. An outcome of "1 versions" therefore
// shows that the result was read from the server's answer and is not the argument handed back. The
// name is inserted unescaped: "Other\\n" in the table is a JSON newline escape on the wire, and
// the expected message shows it as a backslash and an n again, not as a line break.
std::string prj_json(int64_t ipn, std::string_view name = "Board") {
  return R"({"name":")" + std::string(name) + R"(","ipn":)" + std::to_string(ipn) +
         R"(,"mfg":"Acme","mpn":"B-1","outputPtype":null,"timeCreated":")" + kTime + R"(","timeModified":")" +
         kTime + R"(","versions":[)" + kVersion1 + "]}";
}

// The ipn of 3 is what puts /prjs/3 into the path when this project is edited.
prjs::Prj the_prj() {
  auto p = prjs::Prj::create(3, "Board", "B-1");
  p.mfg = "Acme";
  return p;
}
// The request body for both create and edit. It has no ipn and no times, although the_prj has an
// ipn: on creation that number is not sent, and on an edit only the path carries it.
const std::string kNewPrj = R"({"name":"Board","mfg":"Acme","mpn":"B-1","outputPtype":null,"versions":[]})";

// Parsed from the same text that the table expects as new_version's request body, so a field lost
// in reading or writing would show up there.
prjs::PrjVersion version_1() {
  return json::from_text<prjs::PrjVersion>(kVersion1).value();
}

// Holds the ipn and the name because the client checks these: get compares the ipn, create the
// name.
std::string ident(const prjs::Prj& p) {
  return std::to_string(p.ipn) + " " + p.name + " " + std::to_string(p.versions.size()) + " versions";
}
std::string ipn_of(const prjs::Prj& x) {
  return std::to_string(x.ipn);
}
std::string name_of(const prjs::PrjVersion& v) {
  return v.version;
}
std::string ver(const prjs::PrjVersion& v) {
  return v.version + " " + std::to_string(v.boms.size()) + " boms";
}

// The lambda captures by copy because it runs after this function has returned, when a reference
// to name would dangle. The name reaches the path percent-encoded: "rev#1" becomes rev%231, since
// a bare # would begin the URL's fragment and cut the name short.
Call get_version(std::string name) {
  return [=](const HttpClient& c, const Config& cfg) {
    return outcome(prj::get_version(c, cfg, kToken, 3, name), ver);
  };
}

// Statuses a call has no wording of its own for end in the general kBare or k500 outcome, so the
// same status can read differently from row to row: 404 is "Project does not exist" for get but
// kBare for create, edit and rm. The batch rows without keys still expect a request, with the body
// [], and an answer in which both lists are empty.
TEST(PrjApi, Endpoints) {
  run_endpoints({
      {"create",
       "POST",
       "/api/v1/prjs",
       [](const HttpClient& c, const Config& cfg) {
         // A 409 counts as success when its body is a project of the same name. The ipn is not
         // compared: 12 is accepted although the_prj has 3, and the caller gets the existing
         // project. An empty body or another name turns the 409 into an error.
         return outcome(prj::create(c, cfg, kToken, the_prj()), ident);
       },
       kNewPrj,
       {{201, prj_json(3), "= 3 Board 1 versions"},
        {201, "{}", "Error parsing json: ..."},
        {409, prj_json(12), "= 12 Board 1 versions"},
        {409, "", "Project already exists but server failed to return existing project: ..."},
        {409, prj_json(12, "Other"),
         "Project already exists but server returned a different project! Received name: Other, expected: "
         "Board"},
        {409, prj_json(12, "Other\\n"),
         "Project already exists but server returned a different project! Received name: Other\\n, expected: "
         "Board"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create new projects"},
        {404, kBare}}},
      {"get",
       "GET",
       "/api/v1/prjs/3",
       [](const HttpClient& c, const Config& cfg) { return outcome(prj::get(c, cfg, kToken, 3), ident); },
       std::nullopt,
       {{200, prj_json(3), "= 3 Board 1 versions"},
        {200, prj_json(4), "Incorrect project was received! Received ipn: 4, expected: 3"},
        {200, "[]", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access project"},
        {404, "Project does not exist"},
        {500, k500}}},
      {"check_exists",
       "GET",
       "/api/v1/prjs/3",
       [](const HttpClient& c, const Config& cfg) {
         // The call returns a plain bool, so the reason for a failure is lost. A 200 alone is not
         // enough: an answer with ipn 4 to a request for 3 gives false.
         return std::string(prj::check_exists(c, cfg, kToken, 3) ? "true" : "false");
       },
       std::nullopt,
       {{200, prj_json(3), "true"}, {200, prj_json(4), "false"}, {404, "false"}}},
      {"edit",
       "PUT",
       "/api/v1/prjs/3",
       [](const HttpClient& c, const Config& cfg) { return outcome(prj::edit(c, cfg, kToken, the_prj())); },
       kNewPrj,
       {{200, "= ok"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit projects"},
        {409, "Project may exist, but was not able to be edited"},
        {404, kBare}}},
      {"rm",
       "DELETE",
       "/api/v1/prjs/3",
       [](const HttpClient& c, const Config& cfg) { return outcome(prj::rm(c, cfg, kToken, 3)); },
       std::nullopt,
       {{200, "= ok"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to delete projects"},
        {404, kBare}}},
      {"get_all",
       "GET",
       "/api/v1/prjs",
       [](const HttpClient& c, const Config& cfg) {
         // Only the number of projects is compared here; the list has no requested ipn to check
         // its entries against.
         return outcome(prj::get_all(c, cfg, kToken),
                        [](const auto& v) { return std::to_string(v.size()) + " prjs"; });
       },
       std::nullopt,
       {{200, "[" + prj_json(3) + "," + prj_json(4) + "]", "= 2 prjs"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access project"},
        {404, "Project does not exist"},
        {500, k500}}},
      {"get_many",
       "POST",
       "/api/v1/prjs/batch",
       batch_call(prj::get_many, std::vector<int32_t>{3, 4}, ipn_of),
       "[3,4]",
       {{200, R"({"found":[)" + prj_json(3) + R"(],"missing":[4]})", "= found 3, missing 4"},
        {200, R"({"missing":[]})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access projects"},
        {500, k500}}},
      {"get_many, no keys",
       "POST",
       "/api/v1/prjs/batch",
       batch_call(prj::get_many, std::vector<int32_t>{}, ipn_of),
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= found, missing"}}},
      {"get_version",
       "GET",
       "/api/v1/prjs/3/version/1.0",
       get_version("1.0"),
       std::nullopt,
       {{200, kVersion1, "= 1.0 1 boms"},
        {403, "Client user is not allowed to access project version"},
        {404, "Project version does not exist"},
        {500, k500}}},
      {"get_version, a name with a hash",
       "GET",
       "/api/v1/prjs/3/version/rev%231",
       get_version("rev#1"),
       std::nullopt,
       {{404, "Project version does not exist"}}},
      {"get_all_versions",
       "GET",
       "/api/v1/prjs/3/version",
       [](const HttpClient& c, const Config& cfg) {
         // A 404 here is about the project, not about a version, and its message says so.
         return outcome(prj::get_all_versions(c, cfg, kToken, 3),
                        [](const auto& v) { return std::to_string(v.size()) + " versions"; });
       },
       std::nullopt,
       {{200, "[" + kVersion1 + "]", "= 1 versions"},
        {403, "Client user is not allowed to access project versions"},
        {404, "Project does not exist"},
        {500, k500}}},
      {"new_version",
       "POST",
       "/api/v1/prjs/3/version/1.0",
       [](const HttpClient& c, const Config& cfg) {
         // The path takes the project from the last argument and the version name from the version
         // itself. As with create, a 409 holding the same version name is a success, while "2.0"
         // in answer to "1.0" is an error.
         return outcome(prj::new_version(c, cfg, kToken, version_1(), 3), ver);
       },
       kVersion1,
       {{201, kVersion1, "= 1.0 1 boms"},
        {201, "{}", "Error parsing json: ..."},
        {409, kVersion1, "= 1.0 1 boms"},
        {409, "", "Project version already exists but server failed to return existing version: ..."},
        {409, version_json("2.0"),
         "Project version already exists but server returned a different version! Received version: 2.0, "
         "expected: 1.0"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create new project versions"},
        {404, kBare}}},
      {"get_many_versions",
       "POST",
       "/api/v1/prjs/versions/batch",
       batch_call(prj::get_many_versions, std::vector<api::VersionKey>{{3, "1.0"}, {3, "2.0"}}, name_of),
       R"([[3,"1.0"],[3,"2.0"]])",
       {{200, R"({"found":[)" + kVersion1 + R"(],"missing":[[3,"2.0"]]})", "= found 1.0, missing 3:2.0"},
        {403, "Client user is not allowed to access project versions"},
        {500, k500}}},
      {"get_many_versions, no keys",
       "POST",
       "/api/v1/prjs/versions/batch",
       batch_call(prj::get_many_versions, std::vector<api::VersionKey>{}, name_of),
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= found, missing"}}},
  });
}

// The version's removal is followed by a read of the project, whose result is the removal's.
TEST(PrjApi, RmVersionReadsTheProjectAgain) {
  const Call rm_1 = [](const HttpClient& c, const Config& cfg) {
    // Formatted as a project, not as a version, because the call hands back the project that
    // remains.
    return outcome(prj::rm_version(c, cfg, kToken, 3, "1.0"), ident);
  };
  const std::string path = "/api/v1/prjs/3/version/1.0";
  // The server confirms a removal with the version name as a JSON string, so the quotes belong to
  // the body. The bare number 1 fails to parse, and that sequence ends without a read.
  const Step removed{"DELETE", path, 200, "\"1.0\""};
  // The steps of a sequence are the requests in the order they are made. Where the removal fails
  // there is no GET step, as the project is read only after a confirmed removal. If that read
  // fails, the caller gets its error even though the version is already gone, so an error from
  // rm_version does not prove that the version still exists.
  run_sequences({
      {"removed, then read",
       rm_1,
       {removed, {"GET", "/api/v1/prjs/3", 200, prj_json(3)}},
       "= 3 Board 1 versions"},
      {"removed, read fails", rm_1, {removed, {"GET", "/api/v1/prjs/3", 500, ""}}, k500},
      {"removal answer not a string", rm_1, {{"DELETE", path, 200, "1"}}, "Error parsing json: ..."},
      {"removal refused", rm_1, {{"DELETE", path, 400, ""}}, "Client sent incorrect data"},
      {"removal forbidden",
       rm_1,
       {{"DELETE", path, 403, ""}},
       "Client user is not allowed to delete project versions"},
      {"version unknown", rm_1, {{"DELETE", path, 404, ""}}, kBare},
  });
}

}  // namespace
}  // namespace qm::test::endpoint_table
