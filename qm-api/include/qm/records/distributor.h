#ifndef QM_RECORDS_DISTRIBUTOR_H
#define QM_RECORDS_DISTRIBUTOR_H
// Distributors, their field mappings and the server's field discovery, as records. Text getters hand out
// a new string in a cell (`free_string`), text lists a sorted string list (`free_string_vec`); a null
// cell gives null, 0, false or -1 as said.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// -1 for a null cell.
QM_API int32_t distributor_get_id(Distributor* const* dist);
QM_API char** distributor_get_name(Distributor* const* dist);
// The server-side plugin that fetches the distributor's offers, and whether it runs.
QM_API char** distributor_get_plugin(Distributor* const* dist);
QM_API bool distributor_get_plugin_enabled(Distributor* const* dist);
// The server's time of the last sync as text; null when never synced.
QM_API char** distributor_get_last_synced(Distributor* const* dist);
// The names of the part types the distributor serves.
QM_API size_t distributor_get_part_types(Distributor* const* dist, char*** out);
// The linked order source; -1 when none.
QM_API int32_t distributor_get_order_source_id(Distributor* const* dist);
QM_API bool free_distributor(Distributor** dist);
QM_API bool free_distributor_vec(Distributor*** array, size_t count);

// Which field of the distributor's data feeds which information field of a part type. Ids -1 for a
// null cell.
QM_API int32_t field_map_get_dist_id(FieldMap* const* map);
QM_API char** field_map_get_dist_name(FieldMap* const* map);
QM_API int32_t field_map_get_ptype_id(FieldMap* const* map);
QM_API char** field_map_get_ptype_name(FieldMap* const* map);
QM_API char** field_map_get_dist_field_name(FieldMap* const* map);
QM_API char** field_map_get_qm_field_name(FieldMap* const* map);
QM_API bool free_field_map(FieldMap** map);
QM_API bool free_field_map_vec(FieldMap*** array, size_t count);

// The fields a distributor offers for one part type, the part type's own fields, and the mappings set.
QM_API char** discovery_result_get_ptype_name(DiscoveryResult* const* result);
QM_API int32_t discovery_result_get_ptype_id(DiscoveryResult* const* result);
QM_API size_t discovery_result_get_dist_fields(DiscoveryResult* const* result, char*** out);
QM_API size_t discovery_result_get_qm_fields(DiscoveryResult* const* result, char*** out);
// The own field that this distributor field is mapped to; null when unmapped.
QM_API char** discovery_result_get_mapping(DiscoveryResult* const* result, const char* dist_field);
QM_API uint64_t discovery_result_get_mapping_count(DiscoveryResult* const* result);
QM_API bool free_discovery_result(DiscoveryResult** result);
QM_API bool free_discovery_result_vec(DiscoveryResult*** array, size_t count);

QM_EXTERN_C_END

#endif
