#ifndef QM_CACHE_DISTRIBUTOR_H
#define QM_CACHE_DISTRIBUTOR_H
// Distributors, their field mappings, field discovery and sync. Names are matched byte for byte against
// the cached distributors; an unknown name, a null argument or (for the server calls) a logged-out cache
// gives the failure value and sends nothing. The marks [cache] and [server] say how long a call may wait
// (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [server] Edits through the cache (the server first, then the cache); they need a login. Each is a
// write (qm/types.h), and so are the creations, edits and removals of field mappings and the sync below.
// Creates a distributor with that plugin, disabled; false when the name is already cached.
QM_API bool cache_add_distributor(DataCache** cache, const char* name, const char* plugin);
// Changes a distributor and returns the cached record afterwards, released with `free_distributor`. A
// non-null part type array replaces the part types (count 0 empties them); a null plugin keeps the
// plugin; enabled 0 or 1 sets the flag, anything else keeps it.
QM_API Distributor** cache_edit_distributor(DataCache** cache, const char* name,
                                            const char* const* part_types, size_t count, const char* plugin,
                                            int plugin_enabled);
QM_API bool cache_rm_distributor(DataCache** cache, const char* name);

// [server] Direct server calls; the cache is not changed.
QM_API bool cache_create_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                       const char* dist_field, const char* qm_field);
// Creates `count` mappings in one request (element i of the three arrays forms mapping i) and returns
// the created ones, released with `free_field_map_vec`; 0 for count 0, with nothing sent and no failure.
QM_API size_t cache_create_field_mappings(DataCache* const* cache, const char* dist,
                                          const char* const* ptypes, const char* const* dist_fields,
                                          const char* const* qm_fields, size_t count, FieldMap**** out);
// The changed mapping as the server returns it, released with `free_field_map`.
QM_API FieldMap** cache_edit_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                           const char* dist_field, const char* qm_field);
QM_API bool cache_delete_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                       const char* dist_field);
// The distributor's mappings, all or of one part type by its server id, released with
// `free_field_map_vec`.
QM_API size_t cache_get_field_mappings(DataCache* const* cache, const char* dist, FieldMap**** out);
QM_API size_t cache_get_field_mappings_by_ptype(DataCache* const* cache, const char* dist, int32_t ptype_id,
                                                FieldMap**** out);
// The fields the distributor offers per part type, released with `free_discovery_result_vec`.
QM_API size_t cache_discover_fields(DataCache* const* cache, const char* dist, DiscoveryResult**** out);
// Asks the server to sync the distributor now.
QM_API bool cache_trigger_sync(DataCache* const* cache, const char* dist);

// [cache] Reads of the cache; they work while logged out. A copy of one distributor (`free_distributor`),
// all of them sorted (`free_distributor_vec`), their names sorted (`free_string_vec`).
QM_API Distributor** cache_get_distributor(DataCache* const* cache, const char* name);
QM_API size_t cache_get_all_distributors(DataCache* const* cache, Distributor**** out);
QM_API size_t cache_get_distributor_names(DataCache* const* cache, char*** out);
// [cache] Copies of the cached parts with an offer from that distributor, released with `free_part_vec`.
// Walked a slice at a time, as the views' lists (qm/cache/views.h).
QM_API size_t cache_get_parts_from_dist(DataCache* const* cache, const char* dist, Part**** out);

QM_EXTERN_C_END

#endif
