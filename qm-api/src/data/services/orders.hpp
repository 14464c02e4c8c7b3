#pragma once
// Production through the cache object: order sources, production orders and produced projects read
// from the cache (a missing order or source fetched once), created, changed and removed on the server
// with the server's answer stored in the cache.
//
//     orders::create_source(cache, "Lab", orders::contact_from_text(R"({"mail": "lab@example.com"})"));
//     orders::create_order(cache, "alice", {{"PRJ-1", "v1", 5, 0}});   // draft, the server's id
//     orders::update_status(cache, 7, production::ProductionStatus::Confirmed);
//
// Every change needs the login and a token. Requests go out with no lock held; the answers are applied
// in short write sections, one per step, so another thread may change the cache between two steps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "data/store/data_cache.hpp"
#include "json/value.hpp"
#include "production/production.hpp"

namespace qm::data::orders {

using production::OrderLine;
using production::OrderSource;
using production::ProducedProject;
using production::ProductionOrder;
using production::ProductionStatus;

// ---- contact information as the user types it ----

// For a new source: none for no text or empty text; text that is JSON as that value; any other text as
// a JSON string.
std::optional<json::Value> contact_from_text(std::optional<std::string_view> text);
// For an edit: the text as a JSON string, never parsed; none for no text.
std::optional<json::Value> contact_as_text(std::optional<std::string_view> text);

// ---- reads of the cache ----

std::vector<OrderSource> all_sources(const DataCache& cache);
std::vector<ProductionOrder> all_orders(const DataCache& cache);
std::vector<ProducedProject> all_produced(const DataCache& cache);
// The produced projects of exactly that project part number and version, in cache order.
std::vector<ProducedProject> produced_for_project(const DataCache& cache, std::string_view project_mpn,
                                                  std::string_view project_version);

// A copy of the cached order (source); when not cached and logged in with a token, fetched into the
// cache first. None when neither holds it; one the server lacked is not asked for again for 30 seconds.
std::optional<ProductionOrder> get_order(DataCache& cache, int32_t id);
std::optional<OrderSource> get_source(DataCache& cache, std::string_view name);

// ---- changes ----
// A failure says why (write_exchange): "Not signed in", a record the cache does not hold (nothing sent),
// the server's refusal in its own words as the endpoint quotes them, or an answer from a server that the
// settings have left meanwhile.

// Creates the source and caches the server's, or adopts the server's source of that name when it says
// one exists. Fails without a request when the name is cached.
Status create_source(DataCache& cache, std::string_view name, std::optional<json::Value> contact_info);
// Sends {new name, contact info} to the source `name` (a rename when the names differ); the server's
// source replaces the cached one. The source cached under the new name once the write is done, its re-read
// included (as_cached: the server's answer when another client removed it meanwhile).
Result<OrderSource> edit_source(DataCache& cache, std::string_view name, std::string_view new_name,
                                std::optional<json::Value> contact_info);
Status delete_source(DataCache& cache, std::string_view name);
// Creates a draft order of these lines; the server's order is cached under its id, replacing a stale
// entry with that id. A success when the server created it.
Status create_order(DataCache& cache, std::string_view requestor, std::vector<OrderLine> lines);
// Changes the status of a cached order (not cached: nothing sent); the server's order replaces the cached
// one. Confirming or cancelling then re-reads every produced project.
Status update_status(DataCache& cache, int32_t id, ProductionStatus status);
// Replaces the order's lines on the server and caches the order the server answers. A success once the
// server accepted.
Status update_lines(DataCache& cache, int32_t id, const production::LinesUpdate& lines);
// Removes the order on the server, then from the cache (with its selection).
Status delete_order(DataCache& cache, int32_t id);
// The order's status as the server reports it; the cache is not changed.
Result<ProductionStatus> server_status(const DataCache& cache, int32_t id);

// Marks a cached produced project completed (not cached: nothing sent) and caches the server's copy, then
// re-reads its order and itself.
Status complete_produced(DataCache& cache, int32_t id);
// Moves the produced project to order `order_id` on the server, caches the server's copy and re-reads
// its former order and the target order. A success once the server accepted.
Status reassign_produced(DataCache& cache, int32_t id, int32_t order_id);
// The produced projects the server holds without an order; not cached.
Result<std::vector<ProducedProject>> orphaned_produced(const DataCache& cache);

}  // namespace qm::data::orders
