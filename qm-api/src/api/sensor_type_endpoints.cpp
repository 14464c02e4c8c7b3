// Sensor-type registry endpoints.
#include <optional>
#include <string>

#include "api/call.hpp"
#include "api/sensor_type.hpp"
#include "json/record.hpp"

namespace qm::api {

namespace {
template <class S, class V>
void new_sensor_type_fields(S& s, V& v) {
  // The name is the sole key: a type that is being created has no id to send.
  v("name", s.name);
}
}  // namespace

QM_JSON_RECORD(NewSensorType, new_sensor_type_fields)

namespace sensor_type {

// An empty list is passed on as a success, unlike sensor::get_all, which turns it into a NotFound
// error.
Result<std::vector<SensorType>> get_all(const HttpClient& client, const Config& cfg, std::string_view token) {
  return call<std::vector<SensorType>>(client, cfg.get_uri("sensor_types"), token, Method::Get, std::nullopt,
                                       {200}, {{403, "Client user is not allowed to access sensor types"}},
                                       kWithStatus);
}

Result<SensorType> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  // The id becomes a decimal path segment: 7 gives sensor_types/7. The id in the answer is not
  // compared with the one asked for.
  return call<SensorType>(
      client, cfg.get_uri({"sensor_types", std::to_string(id)}), token, Method::Get, std::nullopt, {200},
      {{403, "Client user is not allowed to access sensor type"}, {404, "Sensor type does not exist"}},
      kWithStatus);
}

Result<SensorType> create(const HttpClient& client, const Config& cfg, std::string_view token,
                          const NewSensorType& type) {
  // Only 201 counts as created. The caller learns the new type's id from the SensorType read out
  // of the reply.
  return call<SensorType>(client, cfg.get_uri("sensor_types"), token, Method::Post, to_json(type), {201},
                          {{400, "Client sent incorrect data"},
                           {403, "Client user is not allowed to create sensor types"},
                           {409, "Sensor type already exists"}},
                          kBare);
}

Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id) {
  // call<void> gives no record, just success or failure. A 404 is a failure too, so a caller that
  // repeats a removal must be ready for that error.
  return call<void>(
      client, cfg.get_uri({"sensor_types", std::to_string(id)}), token, Method::Delete, std::nullopt, {200},
      {{403, "Client user is not allowed to delete sensor types"}, {404, "Sensor type does not exist"}},
      kBare);
}

}  // namespace sensor_type
}  // namespace qm::api
