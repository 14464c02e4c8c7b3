/*
 * Runs the part endpoints against a fake server and compares both the request sent and the text
 * made from the result. Most of the work is one table: a row gives a method, a path, a call, the
 * body the call should send, and replies with the outcome expected for them. The calls are lambdas
 * over a client and a config, and helpers at the top build the reply JSON and shorten results to
 * text. Two further tests cover what the table does not: the debug lines of a rejected creation,
 * and the error several endpoints return when nothing listens at the address.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "api/bom.hpp"
#include "api/part.hpp"
#include "api/prj.hpp"
#include "core/log.hpp"
#include "endpoint_table.hpp"

namespace qm::test::endpoint_table {
namespace {

using api::Config;
using api::HttpClient;
namespace part = api::part;

// Builds a server reply by plain concatenation. The type and MPN go in unescaped, so callers pass
// text that is already valid inside a JSON string: "C\\t" puts the two characters \t into the
// document, which the parser then reads as a tab.
std::string part_json(int64_t ipn, std::string_view ptype = "R", std::string_view mpn = "RC0603") {
  return R"({"ipn":)" + std::to_string(ipn) + R"(,"q":3,"lifecycle":"production","ptype":")" +
         std::string(ptype) + R"(","mpn":")" + std::string(mpn) +
         R"(","mfg":"Yageo","prjVersion":null,"prjIpn":null,"timeCreated":")" + kTime +
         R"(","timeModified":")" + kTime + R"(","alternates":[],"dist":{},"info":{"Resistance":"10k"}})";
}

// The part being created or edited, and the creation body it gives.
parts::Part the_part() {
  // The ipn 5 matters for edit, which puts it in the path /parts/R/5. Neither it nor the quantity
  // 3 appears in the body sent.
  auto p = parts::Part::create(5, 3, Lifecycle::Production, "R", "Yageo", "RC0603");
  p.add_info("Resistance", "10k");
  return p;
}
// One text serves create, edit and the log test. The log test compares it character for character,
// so the key order and the explicit nulls must stay as the writer produces them.
const std::string kNewPart =
    R"({"lifecycle":"production","ptype":"R","mpn":"RC0603","mfg":"Yageo","prjVersion":null,"prjIpn":null,)"
    R"("dist":{},"info":{"Resistance":"10k"}})";

// Type and ipn together are enough to tell the part a reply carried from the part that was sent.
std::string ident(const parts::Part& p) {
  return p.ptype + " " + std::to_string(p.ipn);
}
// The noun is not inflected, so a single hit reads "1 parts" in the expectations.
std::string count(const std::vector<parts::Part>& v) {
  return std::to_string(v.size()) + " parts";
}

// The returned lambda captures by copy, because it runs after this function's parameters are gone.
Call get(std::string ptype, int64_t ipn) {
  return [=](const HttpClient& c, const Config& cfg) {
    return outcome(part::get(c, cfg, kToken, ptype, ipn), ident);
  };
}

// Takes the raw MPN; the row's path holds the encoded form. "A#B/C" has to arrive as A%23B%2FC, or
// the hash would start a fragment and the slash a new path segment.
Call search(std::string mpn) {
  return [=](const HttpClient& c, const Config& cfg) {
    return outcome(part::search_by_mpn(c, cfg, kToken, mpn), count);
  };
}

// In the expectations a success starts with "= " and an error is the bare message, so one cannot
// pass for the other. A reply of two values has no body of interest: the second value is then the
// outcome. A row whose call sends no body has nullopt in its place.
TEST(PartApi, Endpoints) {
  // The ipn 9 differs from the 5 of the part being created, so the outcome "= R 9" can come from
  // nowhere but the body of the 409 reply.
  const std::string existing = part_json(9);
  run_endpoints({
      {"create",
       "POST",
       "/api/v1/parts/R",
       [](const HttpClient& c, const Config& cfg) {
         // A 409 counts as success when the returned part has the type and MPN that were sent; its
         // ipn may differ. With RC0805 or type C in the reply the call fails and names both pairs.
         // Text from the server is made printable before it enters a message: a newline becomes
         // \n, and the bytes ff fe, which are not valid UTF-8, are replaced by a fixed phrase. A
         // 422 body is the type the part already exists under.
         return outcome(part::create(c, cfg, kToken, the_part()), ident);
       },
       kNewPart,
       {{201, part_json(5), "= R 5"},
        {201, "{}", "Error parsing json: ..."},
        {409, existing, "= R 9"},
        {409, "", "Part already exists but server failed to return existing part: ..."},
        {409, part_json(9, "R", "RC0805"),
         "Part already exists but server returned a different part! Received ptype: R, mpn: RC0805, "
         "expected ptype: R, mpn: RC0603"},
        {409, part_json(9, "C"),
         "Part already exists but server returned a different part! Received ptype: C, mpn: RC0603, "
         "expected ptype: R, mpn: RC0603"},
        {400, "ipn missing", "Server rejected part data (400): ipn missing"},
        {400, "bad\nmpn", "Server rejected part data (400): bad\\nmpn"},
        {400, "\xff\xfe", "Server rejected part data (400): the server's answer was not text"},
        {409, part_json(9, "R", "X\\u001b"),
         "Part already exists but server returned a different part! Received ptype: R, mpn: X\\u001b, "
         "expected ptype: R, mpn: RC0603"},
        {403, "Client user is not allowed to create new parts"},
        {422, "C", "Part exists under a different type: C"},
        {500, kBare}}},
      {"get",
       "GET",
       "/api/v1/parts/R/5",
       get("R", 5),
       std::nullopt,
       {{200, part_json(5), "= R 5"},
        {200, part_json(6), "Incorrect part was received! Received ipn: 6, expected: 5"},
        {200, part_json(6, "C"), "Incorrect part was received! Received ipn: 6, expected: 5"},
        {200, part_json(5, "C"), "Incorrect part type received! Received ptype: C, expected: R"},
        {200, part_json(5, "C\\t"), "Incorrect part type received! Received ptype: C\\t, expected: R"},
        {200, "[]", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access part"},
        {404, "Part does not exist"},
        {500, k500}}},
      {"get, a part type with a slash",
       "GET",
       "/api/v1/parts/a%2Fb/5",
       get("a/b", 5),
       std::nullopt,
       {{200, part_json(5, "a/b"), "= a/b 5"}}},
      {"check_exists",
       "GET",
       "/api/v1/parts/R/5",
       [](const HttpClient& c, const Config& cfg) {
         // The result is a plain bool, so a reply with the wrong part type gives the same false as
         // a 404.
         return std::string(part::check_exists(c, cfg, kToken, "R", 5) ? "true" : "false");
       },
       std::nullopt,
       {{200, part_json(5), "true"}, {200, part_json(5, "C"), "false"}, {404, "false"}}},
      {"edit",
       "PUT",
       "/api/v1/parts/R/5",
       [](const HttpClient& c, const Config& cfg) { return outcome(part::edit(c, cfg, kToken, the_part())); },
       kNewPart,
       {{200, "not read", "= ok"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit parts"},
        {409, "Part may exist, but was not able to be edited"},
        {500, kBare}}},
      {"rm",
       "DELETE",
       "/api/v1/parts/R/5",
       [](const HttpClient& c, const Config& cfg) { return outcome(part::rm(c, cfg, kToken, "R", 5)); },
       std::nullopt,
       {{200, "5", "= ok"},
        {200, "0", "Incorrect part was deleted! Received ipn: 0, expected: 5"},
        {200, "\"5\"", "Error parsing json: ..."},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to delete parts"},
        {404, kBare}}},
      {"get_all",
       "GET",
       "/api/v1/parts/R",
       [](const HttpClient& c, const Config& cfg) {
         // A 404 is an error here, whereas search_by_mpn turns it into an empty list.
         return outcome(part::get_all(c, cfg, kToken, "R"), count);
       },
       std::nullopt,
       {{200, "[" + part_json(5) + "," + part_json(6) + "]", "= 2 parts"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access part"},
        {404, "No parts found"},
        {500, k500}}},
      {"get_many",
       "POST",
       "/api/v1/parts/batch",
       batch_call(part::get_many, std::vector<part::PartRequestKey>{{"R", 12}, {"C", 7}}, ident),
       R"([["R",12],["C",7]])",
       {{200, R"({"found":[)" + part_json(12) + R"(],"missing":[["C",7]]})", "= found R 12, missing C:7"},
        {200, R"({"found":[]})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access parts"},
        {500, k500}}},
      {"get_many, no keys",
       "POST",
       "/api/v1/parts/batch",
       batch_call(part::get_many, std::vector<part::PartRequestKey>{}, ident),
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= found, missing"}}},
      {"search_by_mpn",
       "GET",
       "/api/v1/parts/search/RC0603",
       search("RC0603"),
       std::nullopt,
       {{200, "[" + part_json(5) + "]", "= 1 parts"},
        {404, "= 0 parts"},
        {403, "Client user is not allowed to search parts"},
        {500, k500}}},
      {"search_by_mpn, an MPN with a hash and a slash",
       "GET",
       "/api/v1/parts/search/A%23B%2FC",
       search("A#B/C"),
       std::nullopt,
       {{200, "[]", "= 0 parts"}}},
      {"get_all_ptypes",
       "GET",
       "/api/v1/part_types",
       [](const HttpClient& c, const Config& cfg) {
         // The call yields names, not whole records. The reply lists id 2 before id 1 and R before
         // C, so "R;C;" also shows that the server's order is kept.
         return outcome(part::get_all_ptypes(c, cfg, kToken), [](const auto& names) {
           std::string s;
           for (const auto& n : names) s += n + ";";
           return s;
         });
       },
       std::nullopt,
       {{200, R"([{"id":2,"name":"R","total":1},{"id":1,"name":"C","total":0}])", "= R;C;"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to access part types"},
        {404, "No part types exist"},
        {500, k500}}},
      {"get_alternates",
       "GET",
       "/api/v1/parts/R/5/alternates",
       [](const HttpClient& c, const Config& cfg) {
         // The separator follows each number, so an empty list would give an empty text.
         return outcome(part::get_alternates(c, cfg, kToken, "R", 5), [](const auto& v) {
           std::string s;
           for (auto i : v) s += std::to_string(i) + ";";
           return s;
         });
       },
       std::nullopt,
       {{200, "[6,7]", "= 6;7;"},
        {403, "Client user is not allowed to access part alternates"},
        {404, "Part does not exist"},
        {500, k500}}},
      {"add_alternate",
       "POST",
       "/api/v1/parts/R/5/alternates",
       [](const HttpClient& c, const Config& cfg) {
         // The 5 goes into the path, while 6 and true go into the body as altIpn and symmetric.
         return outcome(part::add_alternate(c, cfg, kToken, "R", 5, 6, true));
       },
       R"({"altIpn":6,"symmetric":true})",
       {{200, "= ok"},
        {400, "same part", "Server rejected alternate data (400): same part"},
        {403, "Client user is not allowed to add part alternates"},
        {404, "Part does not exist"},
        {409, "Alternate link already exists"},
        {500, k500}}},
      {"rm_alternate",
       "DELETE",
       "/api/v1/parts/R/5/alternates/6",
       [](const HttpClient& c, const Config& cfg) {
         // Unlike the add call, the alternate's ipn 6 is part of the path here, and the DELETE
         // still carries a body for the symmetric flag.
         return outcome(part::rm_alternate(c, cfg, kToken, "R", 5, 6, false));
       },
       R"({"symmetric":false})",
       {{200, "= ok"},
        {400, "no link", "Server rejected alternate delete (400): no link"},
        {403, "Client user is not allowed to delete part alternates"},
        {404, "Part or alternate link does not exist"},
        {500, k500}}},
      {"get_distributors",
       "GET",
       "/api/v1/parts/R/5/distributors",
       [](const HttpClient& c, const Config& cfg) {
         // at(0) throws on an empty list, so a successful reply in this row needs at least one
         // distributor.
         return outcome(part::get_distributors(c, cfg, kToken, "R", 5),
                        [](const auto& v) { return v.at(0).dist_name + " " + v.at(0).dist_pn; });
       },
       std::nullopt,
       {{200, R"([{"distName":"Acme","distPn":"A-1","ptype":"R","partIpn":5,"prices":[]}])", "= Acme A-1"},
        {403, "Client user is not allowed to access part distributors"},
        {404, "Part does not exist"},
        {500, k500}}},
      {"get_stock_history",
       "GET",
       "/api/v1/parts/R/5/history",
       [](const HttpClient& c, const Config& cfg) {
         // The reply nests a whole part beside the entries; showing both proves that the two
         // halves were read.
         return outcome(part::get_stock_history(c, cfg, kToken, "R", 5), [](const auto& h) {
           return ident(h.part) + ", " + std::to_string(h.entries.size()) + " entries";
         });
       },
       std::nullopt,
       {{200,
         R"({"part":)" + part_json(5) + R"(,"entries":[{"sensorSn":"S1","quantity":3,"timestamp":")" + kTime +
             R"("}]})",
         "= R 5, 1 entries"},
        {403, "Client user is not allowed to access stock history"},
        {404, "Part does not exist"},
        {500, k500}}},
  });
}

// The rejected creation body is logged at debug level, with the payload sent.
TEST(PartApi, CreationLogsPayloadAndRejection) {
  // Guards the lines, since the sink could be called from more than one thread.
  std::mutex m;
  std::vector<std::string> lines;
  // Keeps the debug lines of the part endpoints alone, so that messages from other targets cannot
  // upset the exact comparison below. The lambda holds references to the two locals above.
  log::set_sink([&](log::Level level, std::string_view target, std::string_view msg) {
    std::lock_guard lock(m);
    if (level == log::Level::Debug && target == "qm_api::api::part") lines.emplace_back(msg);
  });
  log::set_max_level(log::Level::Debug);
  FakeServer server;
  server.answer("POST", "/api/v1/parts/R", Reply(400, "mpn is empty", "").answer());
  HttpClient client;
  auto res = part::create(client, server.config(), kToken, the_part());
  log::set_max_level(log::Level::Off);
  // The sink has to go before the first ASSERT, which leaves the function on failure: a sink still
  // installed would then refer to a destroyed mutex and vector.
  log::set_sink({});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "Server rejected part data (400): mpn is empty");
  // The order counts as well: the payload is logged first, then the body of the reply.
  EXPECT_EQ(lines, (std::vector<std::string>{"[qm-api] POST parts/R\n payload: " + kNewPart,
                                             "[qm-api] Server 400 response body: mpn is empty"}));
}

// The endpoints that match statuses by hand hand the request wrapper's error on unchanged.
TEST(PartApi, HandWrittenPathsPassOnConnectionErrors) {
  // Declared outside the block so that the address outlives the server that had it.
  Config gone;
  {
    FakeServer server;
    // Copied while the server still runs. The end of the block destroys it, and the calls below
    // find nothing listening there.
    gone = server.config();
  }
  HttpClient client;
  // Compared as a prefix only; the rest of the message is not fixed by this test.
  const std::string want = "Error with connecting to server: ";
  const Call calls[] = {
      [](const HttpClient& c, const Config& cfg) {
        return outcome(part::create(c, cfg, kToken, the_part()), ident);
      },
      search("RC0603"),
      [](const HttpClient& c, const Config& cfg) {
        return outcome(api::bom::create(c, cfg, kToken, boms::Bom::create("Main", 3)));
      },
      [](const HttpClient& c, const Config& cfg) {
        return outcome(api::bom::new_version(c, cfg, kToken, boms::BomVersion::create("A"), 7));
      },
      [](const HttpClient& c, const Config& cfg) {
        return outcome(api::prj::create(c, cfg, kToken, prjs::Prj::create(0, "Board", "B-1")));
      },
      [](const HttpClient& c, const Config& cfg) {
        return outcome(api::prj::new_version(c, cfg, kToken, prjs::PrjVersion::create("1.0", "ann"), 3));
      },
      [](const HttpClient& c, const Config& cfg) {
        return outcome(api::distributor::trigger_sync(c, cfg, kToken, 2));
      },
  };
  // One client makes all the calls, so a failed connection must leave it usable for the next one.
  for (const auto& call : calls) {
    const std::string got = call(client, gone);
    // A success would start with "= " and fail this check, with the text it gave printed.
    EXPECT_TRUE(got.starts_with(want)) << got;
  }
}

}  // namespace
}  // namespace qm::test::endpoint_table
