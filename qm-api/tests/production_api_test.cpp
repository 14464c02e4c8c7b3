/*
 * Runs the production API calls against tables of scripted server replies, one test for sources,
 * one for orders and one for produced projects. A table row gives a name, the HTTP method and
 * path, a lambda making the call, the request body (std::nullopt where none is given) and a list
 * of replies with the outcome text expected for each. The lambdas pass the call's result through a
 * small projection, so a success reads as "= " plus a short text and a failure as its message. The
 * JSON builders supply the reply bodies, and their values must agree with what the projections
 * print.
 */
#include <gtest/gtest.h>

#include "api/production.hpp"
#include "endpoint_table.hpp"
#include "json/value.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

using api::Config;
using api::HttpClient;
namespace production = api::production;
using qm::production::OrderLine;
using qm::production::ProductionStatus;

// Expected for a 400 from calls that have no wording of their own for that status, such as
// get_order. Calls that do, such as new_order, expect their own message instead.
const std::string k400 = "Unexpected error response from server: 400 Bad Request";

// Only the id varies, so order_id can show which reply was parsed. The null timeCompleted also
// checks that an unfinished order is accepted.
std::string order_json(int32_t id) {
  // Adjacent literals join before + is applied, so the last three pieces form one operand. The
  // std::to_string result makes the first + a string concatenation rather than pointer arithmetic.
  return R"({"id":)" + std::to_string(id) +
         R"(,"requestor":"ann","status":"draft","timeCreated":"2024-01-01T00:00:00Z","timeCompleted":null,)"
         R"("lines":[{"projectMpn":"P","projectVersion":"v1","qOrdered":4,"qCompleted":0}]})";
}
// Both ids vary so that a mix-up between them shows: produced_json(12, 7) must come back through
// produced_ids as "12 in order 7".
std::string produced_json(int32_t id, int32_t order) {
  return R"({"id":)" + std::to_string(id) + R"(,"serialNumber":1,"projectMpn":"P","projectVersion":"v1",)" +
         R"("prjIpn":3,"orderId":)" + std::to_string(order) + R"(,"timeCompleted":null})";
}
// The name is pasted in without JSON escaping, so pass only names that need none. Names with a
// quote, such as Q"R, are written out by hand in the tables.
std::string source_json(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","contactInfo":{"mail":"a@b"}})";
}

// Compares by id alone; a row using this does not check the status, times or lines of the parsed
// order.
std::string order_id(const qm::production::ProductionOrder& o) {
  return "order " + std::to_string(o.id);
}
std::string produced_ids(const qm::production::ProducedProject& p) {
  return std::to_string(p.id) + " in order " + std::to_string(p.order_id);
}
std::string source_name(const qm::production::OrderSource& s) {
  return s.name;
}
// Where it is handed over as a projection the element type is spelled out, as in
// count<ProductionOrder>; a direct call such as count(b.found) deduces it.
template <class T>
std::string count(const std::vector<T>& v) {
  return std::to_string(v.size());
}

// Must stay equal to kLineJson field by field, since requests are built from this value and
// compared with that text.
const OrderLine kLine{"P", "v1", 4, 0};
constexpr std::string_view kLineJson =
    R"({"projectMpn":"P","projectVersion":"v1","qOrdered":4,"qCompleted":0})";

// Covers names as path segments, contact information of different JSON kinds, and the status each
// call takes as success.
TEST(ProductionApi, OrderSources) {
  // The contact information is a bare JSON string here and an object in source_json, so both kinds
  // pass through the calls. The lambdas capture this by reference, which works because it outlives
  // the run_endpoints call.
  const production::NewOrderSource acme{"Acme Ltd", json::Value(std::string("x"))};
  // A reply is either status, body and expected outcome, or just status and expected outcome where
  // the body does not matter to the row.
  run_endpoints({
      {"get_source",
       "GET",
       "/api/v1/production/sources/Acme%20Ltd%2F2",
       [](const HttpClient& c, const Config& cfg) {
         // The name must be percent-encoded as one segment: "Acme Ltd/2" becomes Acme%20Ltd%2F2,
         // because a raw slash would split it in two. The second reply has status 200 but no name,
         // and must end as a parse error rather than a source with an empty name.
         return outcome(production::get_source(c, cfg, kToken, "Acme Ltd/2"), source_name);
       },
       std::nullopt,
       {{200, source_json("Acme Ltd/2"), "= Acme Ltd/2"},
        {200, R"({"contactInfo":null})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access order source"},
        {404, "Order source does not exist"},
        {400, k400}}},
      {"new_source",
       "POST",
       "/api/v1/production/sources",
       [&](const HttpClient& c, const Config& cfg) {
         // Success means exactly 201. A 200 with the same valid body is still reported as a
         // failure, so the status is decided on before the body counts.
         return outcome(production::new_source(c, cfg, kToken, acme), source_name);
       },
       R"({"name":"Acme Ltd","contactInfo":"x"})",
       {{201, source_json("Acme Ltd"), "= Acme Ltd"},
        {200, source_json("Acme Ltd"), kBare},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create order sources"},
        {409, "Order source already exists"}}},
      {"edit_source",
       "PUT",
       "/api/v1/production/sources/Acme",
       [&](const HttpClient& c, const Config& cfg) {
         // The path carries the current name, Acme, and the body the new one, Acme Ltd, which is
         // how a source is renamed.
         return outcome(production::edit_source(c, cfg, kToken, "Acme", acme), source_name);
       },
       R"({"name":"Acme Ltd","contactInfo":"x"})",
       {{200, source_json("Acme Ltd"), "= Acme Ltd"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to edit order sources"},
        {404, "Order source does not exist"},
        {500, k500}}},
      {"get_all_sources",
       "GET",
       "/api/v1/production/sources",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(production::get_all_sources(c, cfg, kToken), count<qm::production::OrderSource>);
       },
       std::nullopt,
       {{200, "[" + source_json("A") + "," + source_json("B") + "]", "= 2"},
        {403, "Client user is not allowed to access order sources"},
        {500, k500}}},
      {"get_many_sources",
       "POST",
       "/api/v1/production/sources/batch",
       [](const HttpClient& c, const Config& cfg) {
         // The quote in the second name must be escaped in the request and unescaped from the
         // reply. Using at(0) makes an empty list throw instead of reading out of bounds.
         return outcome(production::get_many_sources(c, cfg, kToken, {"A", "Q\"R"}),
                        [](const auto& b) { return b.found.at(0).name + ", missing " + b.missing.at(0); });
       },
       R"(["A","Q\"R"])",
       {{200, R"({"found":[)" + source_json("A") + R"(],"missing":["Q\"R"]})", "= A, missing Q\"R"},
        {403, "Client user is not allowed to access order sources"},
        {500, k500}}},
      {"rm_source",
       "DELETE",
       "/api/v1/production/sources/Acme",
       [](const HttpClient& c, const Config& cfg) {
         // No projection is passed since there is no record to show, and success reads "= ok".
         // Only 200 counts; even 204 is expected as a failure.
         return outcome(production::rm_source(c, cfg, kToken, "Acme"));
       },
       std::nullopt,
       {{200, "", "= ok"},
        {403, "Client user is not allowed to delete order sources"},
        {404, "Order source does not exist"},
        {204, kBare}}},
  });
}

// Covers ids in paths and bodies, the status names in both directions, and request bodies that
// carry only part of an order.
TEST(ProductionApi, Orders) {
  run_endpoints({
      {"get_order",
       "GET",
       "/api/v1/production/orders/5",
       [](const HttpClient& c, const Config& cfg) {
         // The second reply holds nothing but the id, and must be a parse error: a partly filled
         // order is not returned.
         return outcome(production::get_order(c, cfg, kToken, 5), order_id);
       },
       std::nullopt,
       {{200, order_json(5), "= order 5"},
        {200, R"({"id":5})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access production order"},
        {404, "Production order does not exist"},
        {400, k400}}},
      {"new_order",
       "POST",
       "/api/v1/production/orders",
       [](const HttpClient& c, const Config& cfg) {
         // Only the requestor and lines are sent; id, status and times appear in the reply alone.
         // 409 has no wording of its own here, unlike in new_source.
         return outcome(production::new_order(c, cfg, kToken, {"ann", {kLine}}), order_id);
       },
       R"({"requestor":"ann","lines":[)" + std::string(kLineJson) + "]}",
       {{201, order_json(6), "= order 6"},
        {200, order_json(6), kBare},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to create production orders"},
        {409, kBare}}},
      {"get_all_orders",
       "GET",
       "/api/v1/production/orders",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(production::get_all_orders(c, cfg, kToken), count<qm::production::ProductionOrder>);
       },
       std::nullopt,
       {{200, "[" + order_json(1) + "]", "= 1"},
        {403, "Client user is not allowed to access production orders"},
        {500, k500}}},
      {"get_many_orders",
       "POST",
       "/api/v1/production/orders/batch",
       [](const HttpClient& c, const Config& cfg) {
         // Ids are signed, so -1 must survive both the request and the missing list of the reply.
         return outcome(production::get_many_orders(c, cfg, kToken, {3, -1}), [](const auto& b) {
           return order_id(b.found.at(0)) + ", missing " + std::to_string(b.missing.at(0));
         });
       },
       "[3,-1]",
       {{200, R"({"found":[)" + order_json(3) + R"(],"missing":[-1]})", "= order 3, missing -1"},
        {403, "Client user is not allowed to access production orders"},
        {500, k500}}},
      {"get_many_orders of none",
       "POST",
       "/api/v1/production/orders/batch",
       [](const HttpClient& c, const Config& cfg) {
         // An empty id list is still sent, as the body [], instead of being answered locally.
         return outcome(production::get_many_orders(c, cfg, kToken, {}),
                        [](const auto& b) { return count(b.found); });
       },
       "[]",
       {{200, R"({"found":[],"missing":[]})", "= 0"}}},
      {"get_order_status",
       "GET",
       "/api/v1/production/orders/5/status",
       [](const HttpClient& c, const Config& cfg) {
         // The wire name inProgress must map to InProgress, and " other" would reveal a wrong
         // mapping. A status name that is not known, such as started, is a parse error and does
         // not fall back to a default.
         return outcome(production::get_order_status(c, cfg, kToken, 5), [](const auto& s) {
           return std::to_string(s.id) +
                  (s.status == ProductionStatus::InProgress ? " in progress" : " other");
         });
       },
       std::nullopt,
       {{200, R"({"id":5,"status":"inProgress"})", "= 5 in progress"},
        {200, R"({"id":5,"status":"started"})", "Error parsing json: ..."},
        {403, "Client user is not allowed to access production order status"},
        {404, "Production order does not exist"},
        {500, k500}}},
      {"update_order_status",
       "PUT",
       "/api/v1/production/orders/5/status",
       [](const HttpClient& c, const Config& cfg) {
         // Checks the status sent, not the one received: the reply from order_json still says
         // draft, and only its id is compared.
         return outcome(production::update_order_status(c, cfg, kToken, 5, {ProductionStatus::Confirmed}),
                        order_id);
       },
       R"({"status":"confirmed"})",
       {{200, order_json(5), "= order 5"},
        {400, "Client sent incorrect data"},
        {403, "Client user is not allowed to update production orders"},
        {404, "Production order does not exist"},
        {500, k500}}},
      {"update_order_lines",
       "PUT",
       "/api/v1/production/orders/5/lines",
       [](const HttpClient& c, const Config& cfg) {
         // The outer braces build the request object and the inner ones its list of lines, giving
         // an object with the single key lines. A 400 has a message specific to this call.
         return outcome(production::update_order_lines(c, cfg, kToken, 5, {{kLine}}), order_id);
       },
       R"({"lines":[)" + std::string(kLineJson) + "]}",
       {{200, order_json(5), "= order 5"},
        {400, "Order is not in Draft status or invalid line data"},
        {403, "Client user is not allowed to update production order lines"},
        {404, "Production order does not exist"},
        {500, k500}}},
      {"rm_order",
       "DELETE",
       "/api/v1/production/orders/5",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(production::rm_order(c, cfg, kToken, 5));
       },
       std::nullopt,
       {{200, "", "= ok"},
        {204, kBare},
        {403, "Client user is not allowed to delete production orders"},
        {404, "Production order does not exist"}}},
  });
}

// Covers reading, completing and reassigning; completing has no request body, while reassigning
// sends the target order.
TEST(ProductionApi, ProducedProjects) {
  run_endpoints({
      {"get_produced",
       "GET",
       "/api/v1/production/produced/12",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(production::get_produced(c, cfg, kToken, 12), produced_ids);
       },
       std::nullopt,
       {{200, produced_json(12, 3), "= 12 in order 3"},
        {403, "Client user is not allowed to access produced project"},
        {404, "Produced project does not exist"},
        {500, k500}}},
      {"get_all_produced",
       "GET",
       "/api/v1/production/produced",
       [](const HttpClient& c, const Config& cfg) {
         return outcome(production::get_all_produced(c, cfg, kToken), count<qm::production::ProducedProject>);
       },
       std::nullopt,
       {{200, "[" + produced_json(1, 3) + "," + produced_json(2, 3) + "]", "= 2"},
        {403, "Client user is not allowed to access produced projects"},
        {500, k500}}},
      {"get_orphaned_produced",
       "GET",
       "/api/v1/production/produced/orphaned",
       [](const HttpClient& c, const Config& cfg) {
         // An empty array is a valid answer and gives a count of 0, not an error.
         return outcome(production::get_orphaned_produced(c, cfg, kToken),
                        count<qm::production::ProducedProject>);
       },
       std::nullopt,
       {{200, "[]", "= 0"},
        {403, "Client user is not allowed to access orphaned produced projects"},
        {500, k500}}},
      {"complete_produced",
       "PUT",
       "/api/v1/production/produced/12",
       [](const HttpClient& c, const Config& cfg) {
         // Completion is expressed by the PUT alone, so no body is expected. A 400 gets the
         // general message here, while reassign_produced has one of its own.
         return outcome(production::complete_produced(c, cfg, kToken, 12), produced_ids);
       },
       std::nullopt,
       {{200, produced_json(12, 3), "= 12 in order 3"},
        {403, "Client user is not allowed to complete produced projects"},
        {404, "Produced project does not exist"},
        {400, k400}}},
      {"reassign_produced",
       "PUT",
       "/api/v1/production/produced/12/reassign",
       [](const HttpClient& c, const Config& cfg) {
         // The request key is order_id, in snake case, although the records in replies use
         // orderId. Reassigning 12 to order 7 must return the updated record, "12 in order 7".
         return outcome(production::reassign_produced(c, cfg, kToken, 12, 7), produced_ids);
       },
       R"({"order_id":7})",
       {{200, produced_json(12, 7), "= 12 in order 7"},
        {400, "Produced project is not completed or target order is invalid"},
        {403, "Client user is not allowed to reassign produced projects"},
        {404, "Produced project does not exist"},
        {500, k500}}},
  });
}

}  // namespace
}  // namespace qm::test
