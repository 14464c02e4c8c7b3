#ifndef QM_CACHE_PART_H
#define QM_CACHE_PART_H
// Part types and parts in the cache and on the server: lists, searches, selections, reads that fetch a
// missing part, edits, alternates, stock history and batch fetches. Part types and ipns are matched
// byte for byte; an ipn names a part only within its part type. A null handle or required argument gives
// the failure value and sends nothing. The marks [cache], [fetch] and [server] say how long a call may
// wait (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [cache] Reads of the cache; they work while logged out. Those that go over a whole part type or every
// part (all parts, ipns and MPNs of a type, the MPN searches) take the cache's lock a slice at a time and
// answer for one version of the catalogue, as the views' lists do (qm/cache/views.h); after `api_shutdown`
// they fail.
QM_API size_t cache_part_type_len(DataCache* const* cache);
// All part type names, sorted, released with `free_string_vec`.
QM_API size_t cache_get_part_type_names(DataCache* const* cache, char*** out);
// The sorted names containing the query (case-sensitive; the empty query matches all), released with
// `free_string_vec`.
QM_API size_t cache_search_ptype(DataCache* const* cache, const char* query, char*** out);
// The part type's server id and its parent's; -1 when unknown or without parent.
QM_API int32_t cache_get_part_type_id(DataCache* const* cache, const char* ptype);
QM_API int32_t cache_get_part_type_parent_id(DataCache* const* cache, const char* ptype);
// The part type's information keys, sorted, released with `free_string_vec`.
QM_API size_t cache_get_part_type_info_keys(DataCache* const* cache, const char* ptype, char*** out);
QM_API size_t cache_part_type_parts_len(DataCache* const* cache, const char* ptype);
// Copies of all cached parts of the type, sorted, released with `free_part_vec`.
QM_API size_t cache_ptype_get_all_parts(DataCache* const* cache, const char* ptype, Part**** out);
// Their ipns ascending (`free_u64_vec`), their MPNs sorted with duplicates kept (`free_string_vec`).
QM_API size_t cache_get_part_ipns(DataCache* const* cache, const char* ptype, uint64_t** out);
QM_API size_t cache_get_part_mpns(DataCache* const* cache, const char* ptype, char*** out);
// Parts whose MPN contains the query, in one part type or in all, released with `free_part_vec`.
QM_API size_t cache_search_ptype_part_mpn(DataCache* const* cache, const char* ptype, const char* query,
                                          Part**** out);
QM_API size_t cache_search_all_part_mpn(DataCache* const* cache, const char* query, Part**** out);

// [cache] Selections, kept in the cache for every caller.
// Selects a cached part type; an unknown one leaves the selection as it was.
QM_API bool cache_select_part_type(DataCache** cache, const char* ptype);
QM_API bool cache_is_selected_part_type(DataCache* const* cache, const char* ptype);
// The selected part type's name, released with `free_string`; null when none.
QM_API char** cache_get_selected_part_type(DataCache* const* cache);
QM_API bool cache_unselect_part_type(DataCache** cache);
// Selects the part type when cached and the part when cached in it; true only for the part.
QM_API bool cache_select_part(DataCache** cache, const char* ptype, int64_t ipn);
QM_API bool cache_is_selected_part(DataCache* const* cache, const char* ptype, int64_t ipn);
// A copy of the selected part of the selected part type, released with `free_part`; null when none.
QM_API Part** cache_get_selected_part(DataCache* const* cache);
// Clears the selected part type's part selection; false when no part type is selected.
QM_API bool cache_unselect_part(DataCache** cache);

// [fetch] Reads that fetch a part the cache lacks; they need a token, even for a cached part.
// A copy of the part, released with `free_part`; null when neither the cache nor the server has it.
QM_API Part** cache_get_part(DataCache** cache, const char* ptype, int64_t ipn);
// The part of that type whose MPN is exactly this one (looked up in the cache, the part then obtained as
// `cache_get_part` does), released with `free_part`.
QM_API Part** cache_get_part_from_mpn(DataCache** cache, const char* ptype, const char* mpn);
// Writes the summed quantity of the sensors holding the part through `out`.
QM_API bool cache_get_part_all_sensor_quantity(DataCache** cache, const char* ptype, int64_t ipn,
                                               int64_t* out);
// Copies of the sensors holding the part, sorted by serial, released with `free_sensor_vec`.
QM_API size_t cache_part_get_all_sensor(DataCache** cache, const char* ptype, int64_t ipn, Sensor**** out);
// Copies of the parts a BOM version names, one per line, released with `free_part_vec`; 0 when any is
// not cached. The BOM is fetched when the cache lacks it; the parts are not.
QM_API size_t cache_get_parts_from_bom_version(DataCache** cache, int64_t bom_ipn, const char* version,
                                               Part**** out);

// [server] Edits on the server and in the cache; they need a token. Each is a write (qm/types.h), and so
// are the two alternate links below.
// Sends a new part (ipn 0, or one the server does not have) and caches it; returns the server's ipn, 0
// on failure. The caller keeps its cell.
QM_API int64_t cache_add_part(DataCache** cache, const char* ptype, Part* const* part);
// cache_add_part that says why it failed: with 0 returned and `error` not null, `*error` is a new bare
// string released with `free_cstring`, holding the reason that `cache_get_write_error` gives too, the
// server's own words quoted and cut short as every error message quotes them. Nothing is written for a
// null cache handle, part type or part.
QM_API int64_t cache_add_part_with_error(DataCache** cache, const char* ptype, Part* const* part,
                                         char** error);
// Sends the changed part and caches it; returns its ipn, 0 on failure.
QM_API int64_t cache_edit_part(DataCache** cache, const char* ptype, Part* const* part);
QM_API bool cache_rm_part(DataCache** cache, const char* ptype, int64_t ipn);
// Logged in: the server creates the type and the cache adds it; logged out: only the cache adds it
// ([cache], a write that succeeds). Room for `capacity` parts; the keys array may be null. A name already
// cached stays as it was.
QM_API bool cache_add_part_type(DataCache** cache, const char* name, uint64_t capacity,
                                const char* const* info_keys, size_t count);
// Logged in: removed on the server, then from the cache; logged out: only from the cache ([cache]; true
// also for an unknown name).
QM_API bool cache_rm_part_type(DataCache** cache, const char* name);

// Alternates, stock history and server-side reads.
// [server] Links (or unlinks) an alternate on the server, then in the cached part, and with `symmetric`
// the other way too; true once the server accepted. Need a token.
QM_API bool cache_add_part_alternate(DataCache** cache, const char* ptype, int64_t ipn, int64_t alternate,
                                     bool symmetric);
QM_API bool cache_rm_part_alternate(DataCache** cache, const char* ptype, int64_t ipn, int64_t alternate,
                                    bool symmetric);
// [cache] The cached part's alternates in its own order, released with `free_i64_vec`; works while
// logged out.
QM_API size_t cache_get_part_alternates(DataCache* const* cache, const char* ptype, int64_t ipn,
                                        int64_t** out);
// [server] The part's stock history from the server, released with `free_stock_history`; needs a token.
QM_API PartStockHistory** cache_get_stock_history(DataCache* const* cache, const char* ptype, int64_t ipn);
// [server] Parts the server finds by MPN, sorted, released with `free_part_vec`; needs a login. Nothing
// is cached.
QM_API size_t cache_search_parts_by_mpn(DataCache* const* cache, const char* mpn, Part**** out);
// [server] Fetches many parts in one request and caches those not yet cached. Returns the number found,
// written through `found` (`free_part_vec`); the pairs the server lacks go through `missing`
// (`free_part_id_vec`) and `missing_count`. 0 and nothing written on failure; needs a token.
QM_API size_t cache_get_many_parts(DataCache** cache, const PartIdFfi* ids, size_t count, Part**** found,
                                   PartIdFfi** missing, size_t* missing_count);

QM_EXTERN_C_END

#endif
