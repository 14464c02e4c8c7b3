#ifndef QM_CACHE_SENSOR_H
#define QM_CACHE_SENSOR_H
// Sensors in the cache and on the server: lists, selection, part registration and the part on a sensor.
// A null handle or required argument gives the failure value and sends nothing. The marks [cache],
// [fetch] and [server] say how long a call may wait (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [cache] Reads of the cache; they work while logged out. Lists sorted by serial, released with
// `free_sensor_vec`; one sensor with `free_sensor`.
QM_API size_t cache_get_all_sensors(DataCache* const* cache, Sensor**** out);
QM_API size_t cache_get_num_sensor(DataCache* const* cache);
QM_API Sensor** cache_get_sensor(DataCache* const* cache, const char* sn);
// [server] Fetches many sensors in one request with a token and caches those not yet cached: the number
// found written through `found` (`free_sensor_vec`), the serials the server lacks through `missing`
// (`free_string_vec`) and `missing_count`. 0 and nothing written on failure.
QM_API size_t cache_get_many_sensors(DataCache** cache, const char* const* serials, size_t count,
                                     Sensor**** found, char*** missing, size_t* missing_count);

// [cache] The sensor selection; selecting an uncached serial gives false and keeps the selection. The
// selected sensor comes as a copy released with `free_sensor`; null when none.
QM_API bool cache_select_sensor(DataCache** cache, const char* sn);
QM_API bool cache_unselect_sensor(DataCache** cache);
QM_API bool cache_is_selected_sensor(DataCache* const* cache, const char* sn);
QM_API Sensor** cache_get_selected_sensor(DataCache* const* cache);

// [server] Server changes of a sensor; they need a token. True only when the server accepted and the
// cache held the sensor, which is then replaced by the server's. Each is a write (qm/types.h).
QM_API bool cache_sensor_register_part(DataCache** cache, const char* sn, const char* ptype, int64_t ipn,
                                       int64_t quantity);
QM_API bool cache_sensor_unregister_part(DataCache** cache, const char* sn);
QM_API bool cache_sensor_reset(DataCache** cache, const char* sn);
// [fetch] The part registered on the sensor, fetched when not cached as `cache_get_part` does, released
// with `free_part`; needs a token, also for a cached part. Takes over the serial the cell holds (as
// `sensor_get_serial` hands it out) and leaves the cell holding null, on every path: also for a null
// cache or when nothing is found.
QM_API Part** cache_sensor_get_part(DataCache** cache, char** sn);

QM_EXTERN_C_END

#endif
