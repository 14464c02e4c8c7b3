/*
 * The one field list here gives SensorType its JSON reader and writer.
 */
#include "api/sensor_type.hpp"

#include "json/record.hpp"

namespace qm::api {

template <class S, class V>
void sensor_type_fields(S& s, V& v) {
  v("id", s.id);
  v("name", s.name);
}
QM_JSON_RECORD(SensorType, sensor_type_fields)

}  // namespace qm::api
