/*
 * Declares the calls for production work in three groups with different keys: order sources go by
 * name, production orders and produced projects by an integer id. Each call is a free function
 * that takes the HTTP client, the configuration and the token from its caller, so these
 * declarations share no state. Reads and changes give a Result with the record or an error, while
 * the two removals give a Status, which has no record to hand over. The record types belong to
 * qm::production and the using lines make them nameable here too.
 */
#pragma once
// Production endpoints: order sources, production orders with their status and lines, and produced
// projects (completion, reassignment to another order, the orphaned ones).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/batch.hpp"
#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "production/production.hpp"

namespace qm::api::production {

using ::qm::production::LinesUpdate;
using ::qm::production::NewOrderSource;
using ::qm::production::NewProductionOrder;
using ::qm::production::OrderSource;
using ::qm::production::ProducedProject;
using ::qm::production::ProductionOrder;
using ::qm::production::StatusResponse;
using ::qm::production::StatusUpdate;

// ---- order sources ----
Result<OrderSource> get_source(const HttpClient& client, const Config& cfg, std::string_view token,
                               std::string_view name);
Result<OrderSource> new_source(const HttpClient& client, const Config& cfg, std::string_view token,
                               const NewOrderSource& source);
// `name` picks the source to change and `source` carries the content, in the same type that
// creation takes.
Result<OrderSource> edit_source(const HttpClient& client, const Config& cfg, std::string_view token,
                                std::string_view name, const NewOrderSource& source);
Result<std::vector<OrderSource>> get_all_sources(const HttpClient& client, const Config& cfg,
                                                 std::string_view token);
// BatchResponse pairs the record type with the key type, here the name, so names the server does
// not know can be reported beside the sources found.
Result<BatchResponse<OrderSource, std::string>> get_many_sources(const HttpClient& client, const Config& cfg,
                                                                 std::string_view token,
                                                                 const std::vector<std::string>& names);
Status rm_source(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view name);

// ---- production orders ----
Result<ProductionOrder> get_order(const HttpClient& client, const Config& cfg, std::string_view token,
                                  int32_t id);
Result<ProductionOrder> new_order(const HttpClient& client, const Config& cfg, std::string_view token,
                                  const NewProductionOrder& order);
Result<std::vector<ProductionOrder>> get_all_orders(const HttpClient& client, const Config& cfg,
                                                    std::string_view token);
// The keys are ids here, so the second type is int32_t where the batch of sources has std::string.
Result<BatchResponse<ProductionOrder, int32_t>> get_many_orders(const HttpClient& client, const Config& cfg,
                                                                std::string_view token,
                                                                const std::vector<int32_t>& ids);
// Gives a StatusResponse, not the order; get_order is the call for the record itself.
Result<StatusResponse> get_order_status(const HttpClient& client, const Config& cfg, std::string_view token,
                                        int32_t id);
// Both changes answer the whole order as the server holds it afterwards.
Result<ProductionOrder> update_order_status(const HttpClient& client, const Config& cfg,
                                            std::string_view token, int32_t id, const StatusUpdate& status);
// Takes a LinesUpdate but gives a ProductionOrder, so a caller can replace its copy with the
// result instead of patching the lines itself.
Result<ProductionOrder> update_order_lines(const HttpClient& client, const Config& cfg,
                                           std::string_view token, int32_t id, const LinesUpdate& lines);
Status rm_order(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);

// ---- produced projects ----
Result<ProducedProject> get_produced(const HttpClient& client, const Config& cfg, std::string_view token,
                                     int32_t id);
Result<std::vector<ProducedProject>> get_all_produced(const HttpClient& client, const Config& cfg,
                                                      std::string_view token);
Result<std::vector<ProducedProject>> get_orphaned_produced(const HttpClient& client, const Config& cfg,
                                                           std::string_view token);
// `id` is the produced project's, not an order's. Both are int32_t, so the compiler does not catch
// a mix-up; in the reassignment below the project comes first and the order second.
Result<ProducedProject> complete_produced(const HttpClient& client, const Config& cfg, std::string_view token,
                                          int32_t id);
// Moves the produced project to order `order_id`.
Result<ProducedProject> reassign_produced(const HttpClient& client, const Config& cfg, std::string_view token,
                                          int32_t id, int32_t order_id);

}  // namespace qm::api::production
