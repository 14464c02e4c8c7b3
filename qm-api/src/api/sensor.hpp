#pragma once
// Sensor endpoints. One path per sensor serves four operations told apart by the method: read (GET),
// register a part (POST), unregister it (PUT) and reset the sensor (DELETE); the three changes answer the
// sensor's new state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/batch.hpp"
#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "sensors/sensor.hpp"

namespace qm::api::sensor {

using sensors::Sensor;
using sensors::SensorPartRegister;

// Reads the sensor with this serial; a sensor with another serial in the answer is an error.
Result<Sensor> get(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view sn);
// Whether `get` succeeds for this serial.
bool check_exists(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view sn);
// Every sensor; an empty list is an error.
Result<std::vector<Sensor>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
// The sensors with these serials, and the serials the server does not know.
Result<BatchResponse<Sensor, std::string>> get_many(const HttpClient& client, const Config& cfg,
                                                    std::string_view token,
                                                    const std::vector<std::string>& sns);
// Registers the part (ptype, ipn) on the sensor, with its quantity when given.
Result<Sensor> register_part(const HttpClient& client, const Config& cfg, std::string_view token,
                             std::string_view sn, std::string_view ptype, int64_t ipn,
                             std::optional<int64_t> q);
Result<Sensor> unregister(const HttpClient& client, const Config& cfg, std::string_view token,
                          std::string_view sn);
Result<Sensor> reset(const HttpClient& client, const Config& cfg, std::string_view token,
                     std::string_view sn);

}  // namespace qm::api::sensor
