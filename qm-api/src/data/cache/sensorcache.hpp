#pragma once
// The quantity sensors the client holds, by serial, kept in step with the server; registering a part
// on a sensor, unregistering it and resetting the sensor.
//
//     SensorCache sensors(128);
//     sensors.import_remote(client, cfg, token);     // a sensor is taken when it reports newer news
//     sensors.register_part(client, cfg, token, "S-01", "Resistor", 12, 100);
//     auto hits = sensors.search("S-0");
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"
#include "sensors/sensor.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<sensors::Sensor> {
  using Key = std::string;
  static Key key(const sensors::Sensor& s) { return s.sn; }
};

class SensorCache : public EntityCache<SensorCache, std::string, sensors::Sensor> {
 public:
  using Sensor = sensors::Sensor;
  using EntityCache::EntityCache;

  static constexpr std::string_view kInitFailLog = "";

  // Copies of the sensors whose serial holds the query (case-sensitive), in cache order.
  std::vector<Sensor> search(std::string_view query) const { return data.search(query); }

  // ---- requests ----
  static Result<Sensor> send_get(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, std::string_view sn);
  static Result<std::vector<Sensor>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                  std::string_view token);
  static Result<Sensor> send_register(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, std::string_view sn, std::string_view ptype,
                                      int64_t ipn, std::optional<int64_t> quantity);
  static Result<Sensor> send_unregister(const api::HttpClient& client, const api::Config& cfg,
                                        std::string_view token, std::string_view sn);
  static Result<Sensor> send_reset(const api::HttpClient& client, const api::Config& cfg,
                                   std::string_view token, std::string_view sn);

  // ---- applying the answers ----
  // The sensor the server answered a registration, unregistration or reset with replaces the cached
  // one of its serial; false when that serial is not cached (nothing is added) or the request failed.
  bool apply_change(Result<Sensor> answer);
  // A cached sensor gives way when it was never updated, or when the server's was updated later.
  static bool replaces(const Sensor& cached, const Sensor& fetched);

  // ---- whole operations (get_remote, update_local, init_remote and import_remote come from
  // EntityCache; sensors are neither created, edited nor removed through the cache) ----
  bool register_part(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                     std::string_view sn, std::string_view ptype, int64_t ipn,
                     std::optional<int64_t> quantity);
  bool unregister(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                  std::string_view sn);
  bool reset(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
             std::string_view sn);
  bool add_vec_remote(const api::HttpClient&, const api::Config&, std::string_view,
                      const std::vector<Sensor>&) = delete;
  bool rm_remote(const api::HttpClient&, const api::Config&, std::string_view, std::string_view) = delete;
};

bool json_read(json::Reader& r, json::Value& v, SensorCache& out);
bool json_read(json::Reader& r, json::Cursor& c, SensorCache& out);
void json_write(json::Writer& w, const SensorCache& in);

}  // namespace qm::data::cache
