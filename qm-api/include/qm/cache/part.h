#ifndef QM_CACHE_PART_H
#define QM_CACHE_PART_H
// Part types and parts in the cache and on the server: lists, searches, selections, reads that fetch a
// missing part, edits, alternates, stock history and batch fetches. Part types and ipns are matched
// byte for byte; an ipn names a part only within its part type. A null handle or required argument gives
// the failure value and sends nothing.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Reads of the cache; they work while logged out.
QM_API size_t cache_part_type_len(DataCache** cache);
// All part type names, sorted (`free_string_vec`).
QM_API size_t cache_get_part_type_names(DataCache** cache, char*** out);
// The sorted names containing the query (case-sensitive; the empty query matches all).
QM_API size_t cache_search_ptype(DataCache** cache, const char* query, char*** out);
// The part type's server id and its parent's; -1 when unknown or without parent.
QM_API int32_t cache_get_part_type_id(DataCache** cache, const char* ptype);
QM_API int32_t cache_get_part_type_parent_id(DataCache** cache, const char* ptype);
// The part type's information keys, sorted (`free_string_vec`).
QM_API size_t cache_get_part_type_info_keys(DataCache** cache, const char* ptype, char*** out);
QM_API size_t cache_part_type_parts_len(DataCache** cache, const char* ptype);
// Copies of all cached parts of the type, sorted (`free_part_vec`).
QM_API size_t cache_ptype_get_all_parts(DataCache** cache, const char* ptype, Part**** out);
// Their ipns ascending (`free_u64_vec`), their MPNs sorted with duplicates kept (`free_string_vec`).
QM_API size_t cache_get_part_ipns(DataCache** cache, const char* ptype, uint64_t** out);
QM_API size_t cache_get_part_mpns(DataCache** cache, const char* ptype, char*** out);
// Parts whose MPN contains the query, in one part type or in all (`free_part_vec`).
QM_API size_t cache_search_ptype_part_mpn(DataCache** cache, const char* ptype, const char* query,
                                          Part**** out);
QM_API size_t cache_search_all_part_mpn(DataCache** cache, const char* query, Part**** out);

// Selections, kept in the cache for every caller.
// Selects a cached part type; an unknown one leaves the selection as it was.
QM_API bool cache_select_part_type(DataCache** cache, const char* ptype);
QM_API bool cache_is_selected_part_type(DataCache** cache, const char* ptype);
// The selected part type's name (`free_string`); null when none.
QM_API char** cache_get_selected_part_type(DataCache** cache);
QM_API bool cache_unselect_part_type(DataCache** cache);
// Selects the part type when cached and the part when cached in it; true only for the part.
QM_API bool cache_select_part(DataCache** cache, const char* ptype, int64_t ipn);
QM_API bool cache_is_selected_part(DataCache** cache, const char* ptype, int64_t ipn);
// A copy of the selected part of the selected part type (`free_part`); null when none.
QM_API Part** cache_get_selected_part(DataCache** cache);
// Clears the selected part type's part selection; false when no part type is selected.
QM_API bool cache_unselect_part(DataCache** cache);

// Reads that fetch a part the cache lacks; they need a token, even for a cached part.
// A copy of the part (`free_part`); null when neither the cache nor the server has it.
QM_API Part** cache_get_part(DataCache** cache, const char* ptype, int64_t ipn);
// The part of that type whose MPN is exactly this one.
QM_API Part** cache_get_part_from_mpn(DataCache** cache, const char* ptype, const char* mpn);
// Writes the summed quantity of the sensors holding the part through `out`.
QM_API bool cache_get_part_all_sensor_quantity(DataCache** cache, const char* ptype, int64_t ipn,
                                               int64_t* out);
// Copies of the sensors holding the part, sorted by serial (`free_sensor_vec`).
QM_API size_t cache_part_get_all_sensor(DataCache** cache, const char* ptype, int64_t ipn, Sensor**** out);
// Copies of the parts a BOM version names, one per line (`free_part_vec`); 0 when any is not cached.
QM_API size_t cache_get_parts_from_bom_version(DataCache** cache, int64_t bom_ipn, const char* version,
                                               Part**** out);

// Edits on the server and in the cache; they need a token.
// Sends a new part (ipn 0, or one the server does not have) and caches it; returns the server's ipn, 0
// on failure. The caller keeps its cell.
QM_API int64_t cache_add_part(DataCache** cache, const char* ptype, Part** part);
// cache_add_part that says why it failed: with 0 returned and `error` not null, `*error` is a new bare
// string (`free_cstring`) with the reason, the server's own words quoted and cut short as every error
// message quotes them. Nothing is written for a null cache handle, part type or part.
QM_API int64_t cache_add_part_with_error(DataCache** cache, const char* ptype, Part** part, char** error);
// Sends the changed part and caches it; returns its ipn, 0 on failure.
QM_API int64_t cache_edit_part(DataCache** cache, const char* ptype, Part** part);
QM_API bool cache_rm_part(DataCache** cache, const char* ptype, int64_t ipn);
// Logged in: the server creates the type and the cache adds it; logged out: only the cache adds it. Room
// for `capacity` parts; the keys array may be null. A name already cached stays as it was.
QM_API bool cache_add_part_type(DataCache** cache, const char* name, uint64_t capacity,
                                const char** info_keys, size_t count);
// Logged in: removed on the server, then from the cache; logged out: only from the cache (true also for
// an unknown name).
QM_API bool cache_rm_part_type(DataCache** cache, const char* name);

// Alternates, stock history and server-side reads.
// Links (or unlinks) an alternate on the server, then in the cached part, and with `symmetric` the other
// way too; true once the server accepted. Need a token.
QM_API bool cache_add_part_alternate(DataCache** cache, const char* ptype, int64_t ipn, int64_t alternate,
                                     bool symmetric);
QM_API bool cache_rm_part_alternate(DataCache** cache, const char* ptype, int64_t ipn, int64_t alternate,
                                    bool symmetric);
// The cached part's alternates in its own order (`free_i64_vec`); works while logged out.
QM_API size_t cache_get_part_alternates(DataCache** cache, const char* ptype, int64_t ipn, int64_t** out);
// The part's stock history from the server (`free_stock_history`); needs a token.
QM_API PartStockHistory** cache_get_stock_history(DataCache** cache, const char* ptype, int64_t ipn);
// Parts the server finds by MPN, sorted (`free_part_vec`); needs a login. Nothing is cached.
QM_API size_t cache_search_parts_by_mpn(DataCache** cache, const char* mpn, Part**** out);
// Fetches many parts in one request and caches those not yet cached. Returns the number found, written
// through `found` (`free_part_vec`); the pairs the server lacks go through `missing` (`free_part_id_vec`)
// and `missing_count`. 0 and nothing written on failure; needs a token.
QM_API size_t cache_get_many_parts(DataCache** cache, const PartIdFfi* ids, size_t count, Part**** found,
                                   PartIdFfi** missing, size_t* missing_count);

QM_EXTERN_C_END

#endif
