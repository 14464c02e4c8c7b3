#ifndef QM_CACHE_CONTAINER_H
#define QM_CACHE_CONTAINER_H
// Containers in the cache and on the server, their slots' sensors, set-up and certificates, and
// container types. A null handle or required argument gives the failure value and sends nothing. The
// marks [cache] and [server] say how long a call may wait (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [cache] Reads of the cache; they work while logged out. Lists sorted by ipn, released with
// `free_container_vec`; one container with `free_container`.
QM_API size_t cache_get_all_containers(DataCache* const* cache, Container**** out);
QM_API size_t cache_get_num_container(DataCache* const* cache);
QM_API Container** cache_get_container(DataCache* const* cache, int64_t ipn);
// [cache] All container ipns (released with `free_i64_vec`) and serials (`free_string_vec`).
QM_API size_t cache_get_container_ipns(DataCache* const* cache, int64_t** out);
QM_API size_t cache_get_container_serials(DataCache* const* cache, char*** out);
// [cache] The part type names, the same list as `cache_get_part_type_names` (`free_string_vec`).
QM_API size_t cache_get_inv_names(DataCache* const* cache, char*** out);
// [server] Batch fetch with a token, as for sensors: found containers not yet cached are cached. The
// number found, written through `found` (`free_container_vec`); the serials the server lacks through
// `missing` (`free_string_vec`) and `missing_count`. 0 and nothing written on failure.
QM_API size_t cache_get_many_containers(DataCache** cache, const char* const* serials, size_t count,
                                        Container**** found, char*** missing, size_t* missing_count);

// [cache] The container selection; selecting an uncached ipn gives false and keeps the selection. The
// selected container comes as a copy released with `free_container`; null when none.
QM_API bool cache_select_container(DataCache** cache, int64_t ipn);
QM_API bool cache_unselect_container(DataCache** cache);
QM_API bool cache_is_selected_container(DataCache* const* cache, int64_t ipn);
QM_API Container** cache_get_selected_container(DataCache* const* cache);

// [cache] Copies of the sensors in the container's slots, sorted by serial and released with
// `free_sensor_vec`; 0 when any of them is not cached.
QM_API size_t cache_container_get_all_sensors(DataCache* const* cache, int64_t ipn, Sensor**** out);
// [cache] A copy of the sensor in slot (x, y), released with `free_sensor`; null for an empty or unknown
// slot.
QM_API Sensor** cache_container_get_sensor(DataCache* const* cache, int64_t ipn, uint16_t x, uint16_t y);

// [server] Server calls; they need a login (the new certificate only a token). All but the list of
// container type names are writes (qm/types.h).
// Changes the location (null means empty) and returns the container as cached afterwards, released with
// `free_container`.
QM_API Container** cache_edit_container(DataCache** cache, const char* sn, const char* location);
QM_API bool cache_delete_container(DataCache** cache, const char* sn);
// [server] [file] Registers a new container on the server and writes its certificate and key files into
// `folder` (the key readable by the user alone), then reads the container back: it joins the cached
// containers at once (should that read fail, the next `cache_update_inv` brings it). A serial that is not
// 32 hexadecimal characters, or a folder that is missing, not writable or holds files that cannot be
// replaced, sends nothing; the reason is logged and handed out (`cache_get_write_error`).
QM_API bool cache_setup_container(DataCache* const* cache, const char* sn, const char* location,
                                  const char* container_type, const char* folder);
// A new certificate and private key for the container, written through the two outs as bare strings,
// each released with `free_cstring`; nothing written on failure.
QM_API bool container_new_cert(DataCache* const* cache, Container* const* container, char** cert_out,
                               char** key_out);
QM_API bool cache_create_container_type(DataCache* const* cache, const char* name, int32_t nx, int32_t ny);
// The product names of all container types on the server, released with `free_string_vec`.
QM_API size_t cache_get_container_type_names(DataCache* const* cache, char*** out);

QM_EXTERN_C_END

#endif
