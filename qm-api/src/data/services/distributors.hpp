#pragma once
// Distributors through the cache object: the cached list read under the read lock, distributors created,
// changed and removed on the server together with the cache, and the requests about one distributor
// (field mappings, discovery, sync) that leave the cache alone.
//
//     distributors::add(cache, "Acme", "acme_plugin");                    // disabled, no part types
//     distributors::Change change{.plugin_enabled = true};
//     auto acme = distributors::edit(cache, "Acme", change);             // the cached record afterwards
//     auto maps = distributors::send_to(cache, "Acme", [](auto& client, auto& cfg, auto token, int32_t id) {
//       return api::distributor::get_field_mappings(client, cfg, token, id); });
//
// Every change needs the login and a token, and names a distributor by its exact cached name: the
// server knows it by the cached entry's id. Requests go out with no lock held; the answer is applied in a
// short write section. A failure says why: "Not signed in", a name the cache does not hold (nothing
// sent), or the server's refusal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/distributor.hpp"
#include "data/store/data_cache.hpp"
#include "parts/part.hpp"

namespace qm::data::distributors {

using api::distributor::Distributor;

// ---- reads of the cache (no login needed) ----

std::optional<Distributor> get(const DataCache& cache, std::string_view name);
std::vector<Distributor> all(const DataCache& cache);
std::vector<std::string> names(const DataCache& cache);
// Copies of the cached parts with an offer under exactly that distributor name (walked a slice at a time;
// the error Ended once the program's end has begun).
Result<std::vector<parts::Part>> parts_offered(const DataCache& cache, std::string_view name);

// ---- changes on the server and in the cache ----

// Creates {name, plugin} (plugin disabled, no part types) and caches the server's record, or adopts the
// server's distributor of exactly that name when it says one exists. Fails without a request when the
// name is cached.
Status add(DataCache& cache, std::string_view name, std::string_view plugin);

// What an edit changes; what is absent stays as cached.
struct Change {
  std::optional<std::vector<std::string>> part_types;
  std::optional<std::string> plugin;
  std::optional<bool> plugin_enabled;
};
// Sends the cached distributor with the change applied; the server's answer replaces the cached record.
// The record cached under `name` once the write is done, its re-read included (as_cached: the server's
// answer when another client removed it meanwhile). Not cached: nothing sent; refused: logged.
Result<Distributor> edit(DataCache& cache, std::string_view name, const Change& change);
// Removes the distributor on the server, then from the cache. Fails without a request when not cached.
Status rm(DataCache& cache, std::string_view name);

// ---- requests about one distributor; the cache is not changed ----

// Whom to send a request about the cached distributor `name` to; "Not signed in" while logged out or
// without a token, and a failure when the name is not cached.
struct Target {
  Session session;
  int32_t id = 0;
};
Result<Target> target(const DataCache& cache, std::string_view name);

// request(client, config, token, distributor id)'s answer (a Result), sent with no lock held; the
// target's failure, and nothing sent, when there is none.
template <class F>
auto send_to(const DataCache& cache, std::string_view name, F&& request)
    -> std::invoke_result_t<F, const api::HttpClient&, const api::Config&, std::string_view, int32_t> {
  Result<Target> t = target(cache, name);
  if (!t) return tl::unexpected(std::move(t.error()));
  return request(cache.client(), t->session.config, std::string_view(t->session.token.token), t->id);
}

}  // namespace qm::data::distributors
