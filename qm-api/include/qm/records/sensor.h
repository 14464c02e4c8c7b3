#ifndef QM_RECORDS_SENSOR_H
#define QM_RECORDS_SENSOR_H
// A sensor in a container slot, as a record: its serial, kind, reported quantity and registered part.
// Text getters hand out a new string in a cell (`free_string`); a null cell gives null, false, 0 or -1
// as said.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new sensor: the serial and quantity, no kind, no part, first registered now. Null for a null serial.
// Released with `free_sensor`.
QM_API Sensor** new_sensor(const char* sn, int64_t quantity);
QM_API bool free_sensor(Sensor** sensor);
QM_API bool free_sensor_vec(Sensor*** array, size_t count);

QM_API char** sensor_get_serial(Sensor* const* sensor);
QM_API char** sensor_get_sensor_type(Sensor* const* sensor);
// -1 for a null cell.
QM_API int64_t sensor_get_quantity(Sensor* const* sensor);
// Whether a part is registered on the sensor.
QM_API bool sensor_check_registered(Sensor* const* sensor);
// The registered part; null or -1 when none.
QM_API char** sensor_get_part_type(Sensor* const* sensor);
QM_API int64_t sensor_get_part_ipn(Sensor* const* sensor);
QM_API int64_t sensor_get_first_registered(Sensor* const* sensor);
// 0 when never updated.
QM_API int64_t sensor_get_last_updated(Sensor* const* sensor);

QM_EXTERN_C_END

#endif
