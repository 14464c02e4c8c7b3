/*
 * Drives the distributor calls through a fake HTTP server and compares what they send and return
 * with a table. A row holds the expected method, path and body, a closure that makes the call, and
 * scripted answers paired with the text the call must yield. run_endpoints repeats the closure for
 * every answer, and outcome turns the result into "= " plus a summary, or into the error message.
 * The JSON constants serve as both single answers and, put in brackets, list answers, so the
 * summaries and the expected texts depend on their values.
 */
#include <gtest/gtest.h>

#include "api/distributor.hpp"
#include "endpoint_table.hpp"

namespace qm::test::endpoint_table {
namespace {

using api::Config;
using api::HttpClient;
namespace distributor = api::distributor;

// Leaves out the part types, the last sync time and the order source, so a successful read also
// shows that these may be missing. The plugin is on here because off is what a missing key reads
// as.
const std::string kAcme = R"({"id":2,"name":"Acme","plugin":"acme","pluginEnabled":true})";
// The price is JSON text here, while new_part must send it as a JSON number. 0.125 is an exact
// binary fraction, so its conversion to double adds no rounding to the expected text.
const std::string kDistPart =
    R"({"distName":"Acme","distPn":"A-1","id":11,"ptype":"R","partIpn":5,"prices":[{"price":"0.125","quantity":10}]})";
// Answers name the part type with ptypeName and ptypeId; the request bodies further down use the
// key ptype instead.
const std::string kFieldMap =
    R"({"distId":2,"distName":"Acme","ptypeId":4,"ptypeName":"R","distFieldName":"Res","qmFieldName":"Resistance"})";
const std::string kDiscovery =
    R"({"ptypeName":"R","ptypeId":4,"distFields":["Res"],"qmFields":["Resistance"],"existingMappings":{"Res":"Resistance"}})";

// Joins id, name and plugin state, so kAcme reads "2 Acme on".
std::string show(const distributor::Distributor& d) {
  return std::to_string(d.id) + " " + d.name + (d.plugin_enabled ? " on" : " off");
}
// std::to_string prints a double with six decimals, which is why the table expects 0.125000 for a
// price of 0.125. The part needs at least one price, as at(0) throws on an empty list.
std::string show_part(const distributor::DistPart& p) {
  return std::to_string(p.id) + " " + p.dist_pn + " @" + std::to_string(p.prices.at(0).price.to_double());
}
// Every mapping ends in ";", so one mapping gives "R:Res->Resistance;" and an empty list gives an
// empty string, which outcome turns into the "= " expected for a creation with no mappings.
std::string show_maps(const std::vector<distributor::FieldMap>& v) {
  std::string s;
  for (const auto& m : v) s += m.ptype_name + ":" + m.dist_field_name + "->" + m.qm_field_name + ";";
  return s;
}

// Builds the closure for an edit of distributor 2. The changes are captured by value, because the
// closure runs after this function has returned, and once per scripted answer. Fields left as
// nullopt must not appear in the body: an edit without changes still sends "{}".
Call edit(distributor::EditDistributor changes) {
  return [=](const HttpClient& c, const Config& cfg) {
    return outcome(distributor::edit(c, cfg, kToken, 2, changes), show);
  };
}

// Captures the list by value for the same reason as edit, and sends it unchanged on each run.
Call create_maps(std::vector<distributor::NewFieldMap> maps) {
  return [=](const HttpClient& c, const Config& cfg) {
    return outcome(distributor::create_field_mappings(c, cfg, kToken, 2, maps), show_maps);
  };
}

TEST(DistributorApi, Endpoints) {
  // A reply with two values has an empty body, so its expected message has to come from the
  // client, picked by status. k500 and kBare differ in whether the message repeats the status, and
  // the rows pin which one each call gives. A call that sends no request, or more than one, ends
  // the whole table at that row.
  run_endpoints({
      {"get_all",
       "GET",
       "/api/v1/distributors",
       [](const HttpClient& c, const Config& cfg) {
         // Only the first element is summarized. The second answer lacks the plugin, so the read
         // fails despite status 200; its expected text ends in "...", so just the beginning of the
         // message is compared.
         return outcome(distributor::get_all(c, cfg, kToken), [](const auto& v) { return show(v.at(0)); });
       },
       std::nullopt,
       {{200, "[" + kAcme + "]", "= 2 Acme on"},
        {200, R"([{"id":2,"name":"Acme"}])", "Error parsing json: ..."},
        {403, "Client user is not allowed to access distributors"},
        {500, k500}}},
      {"get",
       "GET",
       "/api/v1/distributors/2",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(distributor::get(c, cfg, kToken, 2), show);
       },
       std::nullopt,
       {{200, kAcme, "= 2 Acme on"},
        {403, "Client user is not allowed to access distributor"},
        {404, "Distributor does not exist"},
        {500, k500}}},
      {"create",
       "POST",
       "/api/v1/distributors",
       [](const HttpClient& c, const Config& cfg) {
         // Success is scripted as 201 here, and a 409 has its own message, unlike in new_part,
         // where 409 gives the general one.
         return outcome(distributor::create(c, cfg, kToken, {"Acme", "acme"}), show);
       },
       R"({"name":"Acme","plugin":"acme"})",
       {{201, kAcme, "= 2 Acme on"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create distributors"},
        {409, "Distributor already exists"},
        {500, kBare}}},
      {"edit, nothing to change",
       "PUT",
       "/api/v1/distributors/2",
       edit({}),
       "{}",
       {{200, kAcme, "= 2 Acme on"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit distributors"},
        {404, "Distributor does not exist"},
        {500, k500}}},
      {"edit, plugin on",
       "PUT",
       "/api/v1/distributors/2",
       edit({std::nullopt, std::nullopt, true}),
       R"({"pluginEnabled":true})",
       {{200, kAcme, "= 2 Acme on"}}},
      {"edit, all three",
       "PUT",
       "/api/v1/distributors/2",
       edit({std::vector<std::string>{"R", "C"}, "acme2", false}),
       R"({"partTypes":["R","C"],"plugin":"acme2","pluginEnabled":false})",
       {{200, kAcme, "= 2 Acme on"}}},
      {"rm",
       "DELETE",
       "/api/v1/distributors/2",
       [](const HttpClient& c, const Config& cfg) { return outcome(distributor::rm(c, cfg, kToken, 2)); },
       std::nullopt,
       {{200, "= ok"},
        {403, "Client user is not allowed to delete distributors"},
        {404, "Distributor does not exist"},
        {500, kBare}}},
      {"trigger_sync",
       "POST",
       "/api/v1/distributors/2/sync",
       [](const HttpClient& c, const Config& cfg) {
         // The answer is plain text, not JSON. The brackets make an empty body visible as "[]",
         // which counts as success. The byte 0xff can't occur in UTF-8, so that answer becomes an
         // error although its status is 200.
         return outcome(distributor::trigger_sync(c, cfg, kToken, 2),
                        [](const auto& s) { return "[" + s + "]"; });
       },
       std::nullopt,
       {{200, "sync started", "= [sync started]"},
        {200, "", "= []"},
        {200, "started \xff", "Error reading response: the body is not valid UTF-8"},
        {403, "Client user is not allowed to trigger sync"},
        {404, "Distributor does not exist"},
        {500, k500}}},
      {"get_all_parts",
       "GET",
       "/api/v1/distributors/2/parts",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(distributor::get_all_parts(c, cfg, kToken, 2),
                        [](const auto& v) { return show_part(v.at(0)); });
       },
       std::nullopt,
       {{200, "[" + kDistPart + "]", "= 11 A-1 @0.125000"},
        {403, "Client user is not allowed to access distributor parts"},
        {404, "Distributor does not exist"},
        {500, k500}}},
      {"get_part",
       "GET",
       "/api/v1/distributors/2/parts/11",
       [](const HttpClient& c, const Config& cfg) {
         // The distributor's id comes before the part's: 2 and 11 must give /2/parts/11. Swapped
         // arguments would compile but fail the path check.
         return outcome(distributor::get_part(c, cfg, kToken, 2, 11), show_part);
       },
       std::nullopt,
       {{200, kDistPart, "= 11 A-1 @0.125000"},
        {403, "Client user is not allowed to access distributor part"},
        {404, "Distributor part does not exist"},
        {500, k500}}},
      {"new_part",
       "POST",
       "/api/v1/distributors/2/parts",
       [](const HttpClient& c, const Config& cfg) {
         // The price is built from decimal text and must go out as the bare number 0.125, without
         // quotes. The nested braces make a list of one price break, with quantity 10.
         distributor::NewDistPart p{"Acme", "A-1", "R", 5, {{Decimal::parse("0.125").value(), 10}}};
         return outcome(distributor::new_part(c, cfg, kToken, 2, p), show_part);
       },
       R"({"distName":"Acme","distPn":"A-1","ptype":"R","partIpn":5,"prices":[{"price":0.125,"quantity":10}]})",
       {{201, kDistPart, "= 11 A-1 @0.125000"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create distributor parts"},
        {409, kBare}}},
      {"rm_part",
       "DELETE",
       "/api/v1/distributors/2/parts/11",
       [](const HttpClient& c, const Config& cfg) {
         // Without a summary function, outcome reports "= ok" for success. The scripted 200 has an
         // empty body, so the call must not require JSON in it.
         return outcome(distributor::rm_part(c, cfg, kToken, 2, 11));
       },
       std::nullopt,
       {{200, "= ok"},
        {403, "Client user is not allowed to delete distributor parts"},
        {404, "Distributor part does not exist"},
        {500, kBare}}},
      {"discover_fields",
       "GET",
       "/api/v1/distributors/2/discover-fields",
       [](const HttpClient& c, const Config& cfg) {
         // Looks up the mapping by the distributor's field name, "Res", and shows the name it maps
         // to. at() throws if the key was not read.
         return outcome(distributor::discover_fields(c, cfg, kToken, 2), [](const auto& v) {
           return v.at(0).ptype_name + " " + v.at(0).existing_mappings.at("Res");
         });
       },
       std::nullopt,
       {{200, "[" + kDiscovery + "]", "= R Resistance"},
        {403, "Client user is not allowed to discover fields"},
        {404, "Distributor does not exist"},
        {500, k500}}},
      {"get_field_mappings",
       "GET",
       "/api/v1/distributors/2/field-mappings",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(distributor::get_field_mappings(c, cfg, kToken, 2), show_maps);
       },
       std::nullopt,
       {{200, "[" + kFieldMap + "]", "= R:Res->Resistance;"},
        {403, "Client user is not allowed to access field mappings"},
        {404, "Distributor does not exist"},
        {500, k500}}},
      {"get_field_mappings_by_ptype",
       "GET",
       "/api/v1/distributors/2/field-mappings/4",
       [](const HttpClient& c, const Config& cfg) {
         // The last argument is the part type's id, 4, which ends the path. One 404 message covers
         // both an unknown distributor and an unknown part type.
         return outcome(distributor::get_field_mappings_by_ptype(c, cfg, kToken, 2, 4), show_maps);
       },
       std::nullopt,
       {{200, "[" + kFieldMap + "]", "= R:Res->Resistance;"},
        {403, "Client user is not allowed to access field mappings"},
        {404, "Distributor or part type does not exist"},
        {500, k500}}},
      {"create_field_mappings",
       "POST",
       "/api/v1/distributors/2/field-mappings",
       create_maps({{"R", "Res", "Resistance"}, {"C", "Cap", "Capacitance"}}),
       R"([{"ptype":"R","distFieldName":"Res","qmFieldName":"Resistance"},)"
       R"({"ptype":"C","distFieldName":"Cap","qmFieldName":"Capacitance"}])",
       {{201, "[" + kFieldMap + "]", "= R:Res->Resistance;"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create field mappings"},
        {404, "Distributor does not exist"},
        {500, kBare}}},
      {"create_field_mappings, none",
       "POST",
       "/api/v1/distributors/2/field-mappings",
       create_maps({}),
       "[]",
       {{201, "[]", "= "}}},
      {"edit_field_mapping",
       "PUT",
       "/api/v1/distributors/2/field-mappings",
       [](const HttpClient& c, const Config& cfg) {
         // The path carries no id for the mapping, so the body alone says which one is meant. The
         // answer is a single record, wrapped in a one-element list so that show_maps can print
         // it.
         return outcome(distributor::edit_field_mapping(c, cfg, kToken, 2, {"R", "Res", "Resistance"}),
                        [](const auto& m) { return show_maps({m}); });
       },
       R"({"ptype":"R","distFieldName":"Res","qmFieldName":"Resistance"})",
       {{200, kFieldMap, "= R:Res->Resistance;"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit field mappings"},
        {404, "Field mapping does not exist"},
        {500, k500}}},
      {"delete_field_mapping",
       "DELETE",
       "/api/v1/distributors/2/field-mappings",
       [](const HttpClient& c, const Config& cfg) {
         // A DELETE that does carry a body: the part type and the distributor's field name pick
         // the mapping. Because the row has a body, run_endpoints also checks the JSON content
         // type.
         return outcome(distributor::delete_field_mapping(c, cfg, kToken, 2, "R", "Res"));
       },
       R"({"ptype":"R","distFieldName":"Res"})",
       {{200, "= ok"},
        {403, "Client user is not allowed to delete field mappings"},
        {404, "Field mapping does not exist"},
        {500, kBare}}},
  });
}

}  // namespace
}  // namespace qm::test::endpoint_table
