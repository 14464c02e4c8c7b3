#pragma once
// Sensor-type record. Reader: json::from_text<SensorType>(body) or a std::vector of them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

struct SensorType {
  int32_t id = 0;
  std::string name;
  bool operator==(const SensorType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, SensorType& out);
bool json_read(json::Reader& r, json::Cursor& c, SensorType& out);
void json_write(json::Writer& w, const SensorType& x);

// Body of a sensor-type creation: {"name"}.
struct NewSensorType {
  std::string name;
};
bool json_read(json::Reader& r, json::Value& v, NewSensorType& out);
bool json_read(json::Reader& r, json::Cursor& c, NewSensorType& out);
void json_write(json::Writer& w, const NewSensorType& x);

// The server's registry of sensor types. Every call sends the session token.
namespace sensor_type {
Result<std::vector<SensorType>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
Result<SensorType> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
Result<SensorType> create(const HttpClient& client, const Config& cfg, std::string_view token,
                          const NewSensorType& type);
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
}  // namespace sensor_type

}  // namespace qm::api
