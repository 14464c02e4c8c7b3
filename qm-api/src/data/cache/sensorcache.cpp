#include "data/cache/sensorcache.hpp"

#include "api/sensor.hpp"
#include "data/cache/entity_cache_json.hpp"

namespace qm::data::cache {

Result<sensors::Sensor> SensorCache::send_get(const api::HttpClient& client, const api::Config& cfg,
                                              std::string_view token, std::string_view sn) {
  return api::sensor::get(client, cfg, token, sn);
}

Result<std::vector<sensors::Sensor>> SensorCache::send_get_all(const api::HttpClient& client,
                                                               const api::Config& cfg,
                                                               std::string_view token) {
  return api::sensor::get_all(client, cfg, token);
}

Result<sensors::Sensor> SensorCache::send_register(const api::HttpClient& client, const api::Config& cfg,
                                                   std::string_view token, std::string_view sn,
                                                   std::string_view ptype, int64_t ipn,
                                                   std::optional<int64_t> quantity) {
  return api::sensor::register_part(client, cfg, token, sn, ptype, ipn, quantity);
}

Result<sensors::Sensor> SensorCache::send_unregister(const api::HttpClient& client, const api::Config& cfg,
                                                     std::string_view token, std::string_view sn) {
  return api::sensor::unregister(client, cfg, token, sn);
}

Result<sensors::Sensor> SensorCache::send_reset(const api::HttpClient& client, const api::Config& cfg,
                                                std::string_view token, std::string_view sn) {
  return api::sensor::reset(client, cfg, token, sn);
}

bool SensorCache::apply_change(Result<Sensor> answer) {
  if (!answer) return false;
  const std::string sn = answer->sn;
  return data.edit(sn, std::move(*answer));
}

bool SensorCache::replaces(const Sensor& cached, const Sensor& fetched) {
  if (cached == fetched) return false;
  if (!cached.last_updated) return true;
  return fetched.last_updated && *fetched.last_updated > *cached.last_updated;
}

bool SensorCache::register_part(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                                std::string_view sn, std::string_view ptype, int64_t ipn,
                                std::optional<int64_t> quantity) {
  return apply_change(send_register(client, cfg, token, sn, ptype, ipn, quantity));
}

bool SensorCache::unregister(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                             std::string_view sn) {
  return apply_change(send_unregister(client, cfg, token, sn));
}

bool SensorCache::reset(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        std::string_view sn) {
  return apply_change(send_reset(client, cfg, token, sn));
}

QM_ENTITY_CACHE_JSON(SensorCache)

}  // namespace qm::data::cache
