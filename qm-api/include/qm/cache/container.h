#ifndef QM_CACHE_CONTAINER_H
#define QM_CACHE_CONTAINER_H
// Containers in the cache and on the server, their slots' sensors, set-up and certificates, and
// container types. A null handle or required argument gives the failure value and sends nothing.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Reads of the cache; they work while logged out. Lists sorted by ipn (`free_container_vec`).
QM_API size_t cache_get_all_containers(DataCache** cache, Container**** out);
QM_API size_t cache_get_num_container(DataCache** cache);
QM_API Container** cache_get_container(DataCache** cache, int64_t ipn);
// All container ipns (`free_i64_vec`) and serials (`free_string_vec`).
QM_API size_t cache_get_container_ipns(DataCache** cache, int64_t** out);
QM_API size_t cache_get_container_serials(DataCache** cache, char*** out);
// The part type names, the same list as `cache_get_part_type_names`.
QM_API size_t cache_get_inv_names(DataCache** cache, char*** out);
// Batch fetch with a token, as for sensors (missing serials `free_string_vec`).
QM_API size_t cache_get_many_containers(DataCache** cache, const char** serials, size_t count,
                                        Container**** found, char*** missing, size_t* missing_count);

// The container selection; selecting an uncached ipn gives false and keeps the selection.
QM_API bool cache_select_container(DataCache** cache, int64_t ipn);
QM_API bool cache_unselect_container(DataCache** cache);
QM_API bool cache_is_selected_container(DataCache** cache, int64_t ipn);
QM_API Container** cache_get_selected_container(DataCache** cache);

// Copies of the sensors in the container's slots, sorted by serial (`free_sensor_vec`); 0 when any of
// them is not cached.
QM_API size_t cache_container_get_all_sensors(DataCache** cache, int64_t ipn, Sensor**** out);
// A copy of the sensor in slot (x, y) (`free_sensor`); null for an empty or unknown slot.
QM_API Sensor** cache_container_get_sensor(DataCache** cache, int64_t ipn, uint16_t x, uint16_t y);

// Server calls; they need a login (the new certificate only a token).
// Changes the location (null means empty) and returns the container as cached afterwards.
QM_API Container** cache_edit_container(DataCache** cache, const char* sn, const char* location);
QM_API bool cache_delete_container(DataCache** cache, const char* sn);
// Registers a new container on the server and writes its certificate and key files into `folder`.
QM_API bool cache_setup_container(DataCache** cache, const char* sn, const char* location,
                                  const char* container_type, const char* folder);
// A new certificate and private key for the container, written through the two outs as bare strings
// (`free_cstring`); nothing written on failure.
QM_API bool container_new_cert(DataCache** cache, Container** container, char** cert_out, char** key_out);
QM_API bool cache_create_container_type(DataCache** cache, const char* name, int32_t nx, int32_t ny);
// The product names of all container types on the server (`free_string_vec`).
QM_API size_t cache_get_container_type_names(DataCache** cache, char*** out);

QM_EXTERN_C_END

#endif
