#pragma once
// Sensors: each reports the quantity of the one part registered on it.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "core/datetime.hpp"
#include "json/fwd.hpp"

namespace qm::sensors {

// Ordered by serial alone (byte order); equality compares every field.
struct Sensor {
  std::string sn;
  std::string sensor_type;
  int64_t quantity = 0;
  // A part is registered when both are present; the operations set and clear them together.
  std::optional<std::string> part_type;
  std::optional<int64_t> part_ipn;
  DateTime first_registered;
  std::optional<DateTime> last_updated;

  // First registered now; no part, never updated.
  static Sensor create(std::string sensor_type, std::string sn, int64_t quantity);

  // Registers the part; lastUpdated becomes absent.
  Sensor& assign_part(std::string ptype, int64_t ipn);
  // Clears the part and lastUpdated.
  Sensor& unassign_part();
  // Sets the quantity; lastUpdated becomes now.
  Sensor& update_quantity(int64_t q);

  std::weak_ordering cmp(const Sensor& o) const { return sn.compare(o.sn) <=> 0; }
  std::weak_ordering operator<=>(const Sensor& o) const { return cmp(o); }
  bool operator==(const Sensor&) const = default;
};

// Body of the registration of a part on a sensor.
struct SensorPartRegister {
  std::string ptype;
  int64_t ipn = 0;
  std::optional<int64_t> q;
};

bool json_read(json::Reader& r, json::Value& v, Sensor& out);
bool json_read(json::Reader& r, json::Cursor& c, Sensor& out);
void json_write(json::Writer& w, const Sensor& in);
bool json_read(json::Reader& r, json::Value& v, SensorPartRegister& out);
bool json_read(json::Reader& r, json::Cursor& c, SensorPartRegister& out);
void json_write(json::Writer& w, const SensorPartRegister& in);

}  // namespace qm::sensors
