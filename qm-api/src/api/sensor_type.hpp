#pragma once
// Sensor-type record. Reader: json::from_text<SensorType>(body) or a std::vector of them.
#include <cstdint>
#include <string>

#include "json/fwd.hpp"

namespace qm::api {

struct SensorType {
  int32_t id = 0;
  std::string name;
  bool operator==(const SensorType&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, SensorType& out);
void json_write(json::Writer& w, const SensorType& x);

}  // namespace qm::api
