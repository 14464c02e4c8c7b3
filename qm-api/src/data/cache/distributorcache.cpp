/*
 * Keeps distributors cached by name in step with a server that addresses them by number.
 * Operations on a cached distributor first turn the name into the cached id, send with that id,
 * then apply the answer under the name; an unknown name stops before any request. Creation runs
 * the other way: it sends a name and gets the id back, either from the new record or from an
 * existing one of that name that is adopted.
 */
#include "data/cache/distributorcache.hpp"

#include "data/cache/entity_cache_json.hpp"

namespace qm::data::cache {

namespace dist_api = ::qm::api::distributor;

// Returns a copy of the number, so callers keep no pointer into the cache while a request runs or
// the entry is removed.
std::optional<int32_t> DistributorCache::id_of(std::string_view name) const {
  const Distributor* d = data.get_value(name);
  if (!d) return std::nullopt;
  return d->id;
}

// ---- requests ----

Result<dist_api::Distributor> DistributorCache::send_get(const api::HttpClient& client,
                                                         const api::Config& cfg, std::string_view token,
                                                         int32_t id) {
  return dist_api::get(client, cfg, token, id);
}

Result<std::vector<dist_api::Distributor>> DistributorCache::send_get_all(const api::HttpClient& client,
                                                                          const api::Config& cfg,
                                                                          std::string_view token) {
  return dist_api::get_all(client, cfg, token);
}

Status DistributorCache::send_rm(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, int32_t id) {
  return dist_api::rm(client, cfg, token, id);
}

CreateAnswer<dist_api::Distributor> DistributorCache::send_add(const api::HttpClient& client,
                                                               const api::Config& cfg, std::string_view token,
                                                               const Distributor& distributor,
                                                               bool key_cached, bool name_cached) {
  // Both requests are passed as callables, so each is sent only if its turn comes: the create when
  // the key is not cached, the full list only after a refusal containing kExists for a name that
  // is not cached.
  return send_create_or_adopt<Distributor>(
      kExists, key_cached, name_cached,
      [&] {
        return dist_api::create(client, cfg, token,
                                dist_api::NewDistributor{distributor.name, distributor.plugin});
      },
      [&] { return dist_api::get_all(client, cfg, token); });
}

Result<dist_api::Distributor> DistributorCache::send_edit(const api::HttpClient& client,
                                                          const api::Config& cfg, std::string_view token,
                                                          int32_t id, const Distributor& distributor) {
  return dist_api::edit(
      client, cfg, token, id,
      dist_api::EditDistributor{distributor.part_types, distributor.plugin, distributor.plugin_enabled});
}

// ---- applying the answers ----

std::pair<bool, int32_t> DistributorCache::apply_add(std::string_view name,
                                                     CreateAnswer<Distributor> answer) {
  // The result points at the entry inside `data`, so its id is copied out before anything else can
  // change the cache.
  const Distributor* stored = apply_create_or_adopt(
      data, name, std::move(answer), [](const Distributor& d) -> const std::string& { return d.name; },
      kAddFailLog, kFetchExistingFailLog);
  // The 0 only fills the pair; callers must test the flag before using the number.
  if (!stored) return {false, 0};
  return {true, stored->id};
}

bool DistributorCache::apply_edit(std::string_view key, Result<Distributor> answer) {
  if (!answer) {
    log_failure(kEditFailLog, answer.error());
    return false;
  }
  // The name is the key, so a renamed record cannot stay under the old one. With key "Acme" and an
  // answer named "Acme Ltd", the "Acme" entry is removed and the record is added as "Acme Ltd"; an
  // answer still named "Acme" is edited under its key.
  if (answer->name != key) {
    data.rm(key);
    return data.add_item(into_item(std::move(*answer)));
  }
  return data.edit(key, std::move(*answer));
}

// ---- whole operations ----

std::pair<bool, int32_t> DistributorCache::add_remote(const api::HttpClient& client, const api::Config& cfg,
                                                      std::string_view token, std::string_view key,
                                                      const Distributor& distributor) {
  // `key` and the distributor's name may differ, and they are checked for different reasons. If
  // key "A" is cached, nothing is sent and the result is {false, 0}. If only the name "B" is
  // cached, the create is sent, and a refusal because it exists yields the cached B's id without
  // fetching the list.
  return apply_add(distributor.name, send_add(client, cfg, token, distributor, data.exists(key),
                                              data.exists(distributor.name)));
}

// Hides the base version, which would hand the name itself to send_get, where an id is needed. As
// the name must already be cached, an answer that still carries it adds nothing and gives false.
bool DistributorCache::get_remote(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, std::string_view name) {
  const std::optional<int32_t> id = id_of(name);
  if (!id) return false;
  return apply_get(send_get(client, cfg, token, *id));
}

bool DistributorCache::update_local(const api::HttpClient& client, const api::Config& cfg,
                                    std::string_view token, std::string_view name) {
  const std::optional<int32_t> id = id_of(name);
  if (!id) return false;
  // The id serves the request only; the answer is applied to the entry under `name`.
  return apply_update(name, send_get(client, cfg, token, *id));
}

bool DistributorCache::edit_remote(const api::HttpClient& client, const api::Config& cfg,
                                   std::string_view token, std::string_view key,
                                   const Distributor& distributor) {
  // The id comes from the entry cached under `key`; the one inside `distributor` is ignored.
  const std::optional<int32_t> id = id_of(key);
  if (!id) return false;
  return apply_edit(key, send_edit(client, cfg, token, *id, distributor));
}

bool DistributorCache::rm_remote(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, std::string_view name) {
  const std::optional<int32_t> id = id_of(name);
  if (!id) return false;
  return apply_rm(name, send_rm(client, cfg, token, *id));
}

// Reading fills a temporary cache and moves it into `data` only on success, so a document that
// fails to parse leaves the current entries as they were.
QM_ENTITY_CACHE_JSON(DistributorCache)

}  // namespace qm::data::cache
