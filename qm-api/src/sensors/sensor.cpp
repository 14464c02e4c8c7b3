/*
 * Creates and changes sensor records in place, and lists the JSON keys of the two record types
 * once each. Every operation except create returns the same sensor, so calls can be chained; the
 * last one decides whether lastUpdated is present.
 */
#include "sensors/sensor.hpp"

#include "json/record.hpp"

namespace qm::sensors {

Sensor Sensor::create(std::string sensor_type, std::string sn, int64_t quantity) {
  Sensor s;
  s.sn = std::move(sn);
  s.sensor_type = std::move(sensor_type);
  s.quantity = quantity;
  s.first_registered = DateTime::now();
  return s;
}

Sensor& Sensor::assign_part(std::string ptype, int64_t ipn) {
  part_type = std::move(ptype);
  part_ipn = ipn;
  // The quantity stays while its date goes; calling update_quantity before this would lose the
  // date of the new count.
  last_updated.reset();
  return *this;
}

Sensor& Sensor::unassign_part() {
  part_type.reset();
  part_ipn.reset();
  last_updated.reset();
  return *this;
}

Sensor& Sensor::update_quantity(int64_t q) {
  quantity = q;
  last_updated = DateTime::now();
  return *this;
}

template <class S, class V>
void sensor_fields(S& s, V& v) {
  v("sn", s.sn);
  v("sensorType", s.sensor_type);
  v("quantity", s.quantity);
  v("partType", s.part_type);
  v("partIpn", s.part_ipn);
  v("firstRegistered", s.first_registered);
  v("lastUpdated", s.last_updated);
}
QM_JSON_RECORD(Sensor, sensor_fields)

template <class S, class V>
void sensor_part_register_fields(S& s, V& v) {
  v("ptype", s.ptype);
  v("ipn", s.ipn);
  v("q", s.q);
}
QM_JSON_RECORD(SensorPartRegister, sensor_part_register_fields)

}  // namespace qm::sensors
