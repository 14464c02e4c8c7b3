// Production endpoints.
#include "api/production.hpp"

#include <string>

#include "api/batch_json.hpp"
#include "api/call.hpp"
#include "json/record.hpp"

namespace qm::api::production {

namespace {

// Order sources are addressed by name, not by number as orders and produced projects are. The name
// is its own segment, after the fixed "production" and "sources".
std::string source_uri(const Config& cfg, std::string_view name) {
  return cfg.get_uri({"production", "sources", name});
}
// The tail selects a part of the order: id 5 alone gives production/orders/5, and with "status" it
// gives production/orders/5/status.
std::string order_uri(const Config& cfg, int32_t id, std::string_view tail = {}) {
  auto id_text = std::to_string(id);
  // An empty tail takes the shorter list, so no empty segment is handed to get_uri.
  return tail.empty() ? cfg.get_uri({"production", "orders", id_text})
                      : cfg.get_uri({"production", "orders", id_text, tail});
}
// Works as order_uri does, under "produced": id 8 with "reassign" gives
// production/produced/8/reassign.
std::string produced_uri(const Config& cfg, int32_t id, std::string_view tail = {}) {
  auto id_text = std::to_string(id);
  return tail.empty() ? cfg.get_uri({"production", "produced", id_text})
                      : cfg.get_uri({"production", "produced", id_text, tail});
}

}  // namespace

// ---- order sources ----

Result<OrderSource> get_source(const HttpClient& client, const Config& cfg, std::string_view token,
                               std::string_view name) {
  // The source is returned as read, without comparing its name to the one asked for.
  return call<OrderSource>(
      client, source_uri(cfg, name), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access order source"}, {404, "Order source does not exist"}},
      kWithStatus);
}

// The name is not in the path because the source does not exist yet; the request goes to the
// collection and expects 201. A 409 is an error here, and the existing source is not adopted as
// projects and their versions are.
Result<OrderSource> new_source(const HttpClient& client, const Config& cfg, std::string_view token,
                               const NewOrderSource& source) {
  return call<OrderSource>(client, cfg.get_uri("production/sources"), token, Method::Post, to_json(source),
                           {201},
                           {{400, "Client sent incorrect data"},
                            {403, "Client user is not allowed to create order sources"},
                            {409, "Order source already exists"}},
                           kBare);
}

// The path uses the name argument and nothing from the body, so it must be the name the server
// knows the source by now. The answer is the source as the server returns it, and callers should
// go on with that record instead of the one they sent.
Result<OrderSource> edit_source(const HttpClient& client, const Config& cfg, std::string_view token,
                                std::string_view name, const NewOrderSource& source) {
  return call<OrderSource>(client, source_uri(cfg, name), token, Method::Put, to_json(source), {200},
                           {{400, "Client sent incorrect data"},
                            {403, "Client user is not allowed to edit order sources"},
                            {404, "Order source does not exist"}},
                           kWithStatus);
}

// Reads the collection path that new_source posts to. This list has an entry for kSessionRefused,
// which the calls for a single source lack.
Result<std::vector<OrderSource>> get_all_sources(const HttpClient& client, const Config& cfg,
                                                 std::string_view token) {
  return call<std::vector<OrderSource>>(
      client, cfg.get_uri("production/sources"), token, Method::Get, std::nullopt, {200},
      {kSessionRefused, {403, "Client user is not allowed to access order sources"}}, kWithStatus);
}

// The names go in the POST body as a JSON array, so they need no path encoding, and the answer is
// keyed by the same string type. The path is fixed, with "batch" where a single source's name
// would stand.
Result<BatchResponse<OrderSource, std::string>> get_many_sources(const HttpClient& client, const Config& cfg,
                                                                 std::string_view token,
                                                                 const std::vector<std::string>& names) {
  return call<BatchResponse<OrderSource, std::string>>(
      client, cfg.get_uri("production/sources/batch"), token, Method::Post, to_json(names), {200},
      {{403, "Client user is not allowed to access order sources"}}, kWithStatus);
}

// A 404 is a failure, so a second removal of the same name reports that the source does not exist,
// provided the server answers it that way.
Status rm_source(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view name) {
  return call<void>(
      client, source_uri(cfg, name), token, Method::Delete, std::nullopt, {200},
      {{403, "Client user is not allowed to delete order sources"}, {404, "Order source does not exist"}},
      kBare);
}

// ---- production orders ----

Result<ProductionOrder> get_order(const HttpClient& client, const Config& cfg, std::string_view token,
                                  int32_t id) {
  // Uses the order's plain path, without a tail; rm_order uses the same one with Delete.
  return call<ProductionOrder>(client, order_uri(cfg, id), token, Method::Get, std::nullopt, {200},
                               {{403, "Client user is not allowed to access production order"},
                                {404, "Production order does not exist"}},
                               kWithStatus);
}

// The order's id comes from the server, so callers must take it from the returned record before
// using the calls below. No message is listed for 409, as creation has no conflict case of its own
// here.
Result<ProductionOrder> new_order(const HttpClient& client, const Config& cfg, std::string_view token,
                                  const NewProductionOrder& order) {
  return call<ProductionOrder>(
      client, cfg.get_uri("production/orders"), token, Method::Post, to_json(order), {201},
      {{400, "Client sent incorrect data"}, {403, "Client user is not allowed to create production orders"}},
      kBare);
}

// Returns the orders in one vector from a single request; no paging or filter is sent.
Result<std::vector<ProductionOrder>> get_all_orders(const HttpClient& client, const Config& cfg,
                                                    std::string_view token) {
  return call<std::vector<ProductionOrder>>(
      client, cfg.get_uri("production/orders"), token, Method::Get, std::nullopt, {200},
      {kSessionRefused, {403, "Client user is not allowed to access production orders"}}, kWithStatus);
}

// Ids are sent as a JSON array and the BatchResponse uses int32_t keys, the same type the
// single-order calls take, so no conversion is needed between the two.
Result<BatchResponse<ProductionOrder, int32_t>> get_many_orders(const HttpClient& client, const Config& cfg,
                                                                std::string_view token,
                                                                const std::vector<int32_t>& ids) {
  return call<BatchResponse<ProductionOrder, int32_t>>(
      client, cfg.get_uri("production/orders/batch"), token, Method::Post, to_json(ids), {200},
      {{403, "Client user is not allowed to access production orders"}}, kWithStatus);
}

// Asks for the status alone and yields a StatusResponse. The update on the same path yields the
// whole order, so the two results are not interchangeable.
Result<StatusResponse> get_order_status(const HttpClient& client, const Config& cfg, std::string_view token,
                                        int32_t id) {
  return call<StatusResponse>(client, order_uri(cfg, id, "status"), token, Method::Get, std::nullopt, {200},
                              {{403, "Client user is not allowed to access production order status"},
                               {404, "Production order does not exist"}},
                              kWithStatus);
}

// Puts to the path get_order_status reads. Whether the change of status is permitted is left to
// the server; nothing is checked before sending. The returned order replaces the caller's copy,
// which still holds the old status.
Result<ProductionOrder> update_order_status(const HttpClient& client, const Config& cfg,
                                            std::string_view token, int32_t id, const StatusUpdate& status) {
  return call<ProductionOrder>(client, order_uri(cfg, id, "status"), token, Method::Put, to_json(status),
                               {200},
                               {{400, "Client sent incorrect data"},
                                {403, "Client user is not allowed to update production orders"},
                                {404, "Production order does not exist"}},
                               kWithStatus);
}

// Going by the 400 message, lines can be changed while the order is in Draft status. That rule is
// enforced by the server, so a caller learns of a breach from the failed result and not before the
// request. Lines have their own path beside "status", so the two are updated by separate requests.
Result<ProductionOrder> update_order_lines(const HttpClient& client, const Config& cfg,
                                           std::string_view token, int32_t id, const LinesUpdate& lines) {
  return call<ProductionOrder>(client, order_uri(cfg, id, "lines"), token, Method::Put, to_json(lines), {200},
                               {{400, "Order is not in Draft status or invalid line data"},
                                {403, "Client user is not allowed to update production order lines"},
                                {404, "Production order does not exist"}},
                               kWithStatus);
}

// Success returns no order, so anything the caller still needs from it must be read before the
// removal.
Status rm_order(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  return call<void>(client, order_uri(cfg, id), token, Method::Delete, std::nullopt, {200},
                    {{403, "Client user is not allowed to delete production orders"},
                     {404, "Production order does not exist"}},
                    kBare);
}

// ---- produced projects ----

Result<ProducedProject> get_produced(const HttpClient& client, const Config& cfg, std::string_view token,
                                     int32_t id) {
  // The id here is the produced project's own, not that of its order; the two are both int32_t,
  // and mixing them up compiles and asks for another record.
  return call<ProducedProject>(client, produced_uri(cfg, id), token, Method::Get, std::nullopt, {200},
                               {{403, "Client user is not allowed to access produced project"},
                                {404, "Produced project does not exist"}},
                               kWithStatus);
}

// Lists the produced projects from the collection path. The narrower list of orphaned ones has its
// own function below.
Result<std::vector<ProducedProject>> get_all_produced(const HttpClient& client, const Config& cfg,
                                                      std::string_view token) {
  return call<std::vector<ProducedProject>>(
      client, cfg.get_uri("production/produced"), token, Method::Get, std::nullopt, {200},
      {kSessionRefused, {403, "Client user is not allowed to access produced projects"}}, kWithStatus);
}

// The fixed word "orphaned" stands where an id would be in produced_uri, so the path is passed
// whole. The selection is made by the server, and the result is not filtered here. There is no
// entry for kSessionRefused, unlike the full list above.
Result<std::vector<ProducedProject>> get_orphaned_produced(const HttpClient& client, const Config& cfg,
                                                           std::string_view token) {
  return call<std::vector<ProducedProject>>(
      client, cfg.get_uri("production/produced/orphaned"), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access orphaned produced projects"}}, kWithStatus);
}

// Puts to the project's own path with no body: the request itself is the instruction to complete
// it, and no other data can be sent along. reassign_produced lists a 400 message for a project
// that is not completed, so this call comes first when both are needed.
Result<ProducedProject> complete_produced(const HttpClient& client, const Config& cfg, std::string_view token,
                                          int32_t id) {
  return call<ProducedProject>(client, produced_uri(cfg, id), token, Method::Put, std::nullopt, {200},
                               {{403, "Client user is not allowed to complete produced projects"},
                                {404, "Produced project does not exist"}},
                               kWithStatus);
}

// The first number names the produced project and goes in the path, the second names the target
// order and goes in the body. With id 8 and order_id 3 the request goes to
// production/produced/8/reassign and carries 3. Both are int32_t, so swapped arguments compile.
Result<ProducedProject> reassign_produced(const HttpClient& client, const Config& cfg, std::string_view token,
                                          int32_t id, int32_t order_id) {
  ::qm::production::ReassignRequest body{order_id};
  // The project must already be completed and the target order valid, or the server answers 400;
  // neither is checked before sending. The 404 message speaks of the produced project, while a bad
  // target order falls under 400.
  return call<ProducedProject>(client, produced_uri(cfg, id, "reassign"), token, Method::Put, to_json(body),
                               {200},
                               {{400, "Produced project is not completed or target order is invalid"},
                                {403, "Client user is not allowed to reassign produced projects"},
                                {404, "Produced project does not exist"}},
                               kWithStatus);
}

}  // namespace qm::api::production
