/*
 * Sends container requests through api::container and folds the answers into the keyed cache
 * `data`. The cache is keyed by ipn while the server removes and edits by serial, so the removals
 * look up the missing half in the cache before they send. Each whole operation finishes its send
 * before the matching apply runs, so the entries stay unchanged until the server has answered.
 */
#include "data/cache/containercache.hpp"

#include "api/container.hpp"
#include "data/cache/entity_cache_json.hpp"

namespace qm::data::cache {

// A linear scan, because the cache is indexed by ipn and not by serial.
std::optional<int64_t> ContainerCache::ipn_for_sn(std::string_view sn) const {
  for (const auto& e : data)
    if (e.value.sn == sn) return e.value.ipn;
  return std::nullopt;
}

Result<containers::Container> ContainerCache::send_get(const api::HttpClient& client, const api::Config& cfg,
                                                       std::string_view token, int64_t ipn) {
  return api::container::get(client, cfg, token, ipn);
}

// Feeds both init_remote and import_remote: a failed list empties the cache in the first, without
// a log line, and changes nothing in the second.
Result<std::vector<containers::Container>> ContainerCache::send_get_all(const api::HttpClient& client,
                                                                        const api::Config& cfg,
                                                                        std::string_view token) {
  return api::container::get_all(client, cfg, token);
}

Status ContainerCache::send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                               std::string_view sn) {
  auto removed = api::container::remove(client, cfg, token, sn);
  if (!removed) return tl::unexpected(std::move(removed.error()));
  return {};
}

Result<containers::Container> ContainerCache::send_edit(const api::HttpClient& client, const api::Config& cfg,
                                                        std::string_view token, const Container& container) {
  std::optional<std::string_view> location;
  // The view borrows from `container`, which outlives the call.
  if (!container.location.empty()) location = container.location;
  return api::container::edit(client, cfg, token, container.sn, location);
}

bool ContainerCache::apply_edit(int64_t key, Result<Container> answer) {
  if (!answer) {
    log_failure(kEditFailLog, answer.error());
    return false;
  }
  return data.edit(key, std::move(*answer));
}

bool ContainerCache::replaces(const Container& cached, const Container& fetched) {
  // A fetched container that differs only in location, with equal sensors, is therefore not taken
  // by an import.
  return cached.sensors != fetched.sensors;
}

bool ContainerCache::edit_remote(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, int64_t key, const Container& container) {
  return apply_edit(key, send_edit(client, cfg, token, container));
}

bool ContainerCache::rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                               int64_t ipn) {
  const Container* cached = data.get_value(ipn);
  if (!cached) return false;
  // `cached` points into the cache, so its serial is read for the request before apply_rm drops
  // the entry.
  return apply_rm(ipn, send_rm(client, cfg, token, cached->sn));
}

bool ContainerCache::delete_by_sn(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, std::string_view sn) {
  const std::optional<int64_t> ipn = ipn_for_sn(sn);
  if (!ipn) return false;
  return apply_rm(*ipn, send_rm(client, cfg, token, sn));
}

QM_ENTITY_CACHE_JSON(ContainerCache)

}  // namespace qm::data::cache
