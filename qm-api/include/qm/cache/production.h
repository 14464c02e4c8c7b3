#ifndef QM_CACHE_PRODUCTION_H
#define QM_CACHE_PRODUCTION_H
// Order sources, production orders and produced projects in the cache and on the server. A null handle
// or required argument gives the failure value and sends nothing; changes need a login and a token. The
// marks [cache], [fetch] and [server] say how long a call may wait (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [cache] Reads of the cache, sorted (sources by name, the others by id) and released with
// `free_order_source_vec`, `free_production_order_vec` and `free_produced_project_vec`. Orders and
// sources answer while logged out; produced projects need a login.
QM_API size_t cache_get_all_order_sources(DataCache* const* cache, OrderSource**** out);
QM_API size_t cache_get_all_orders(DataCache* const* cache, ProductionOrder**** out);
QM_API size_t cache_get_all_produced(DataCache* const* cache, ProducedProject**** out);
// The produced units of exactly that project part number and version.
QM_API size_t cache_get_produced_for_project(DataCache* const* cache, const char* project_mpn,
                                             const char* project_version, ProducedProject**** out);
// [fetch] A copy from the cache, fetched when missing and logged in, released with
// `free_production_order` and `free_order_source`. A cached record needs no login.
QM_API ProductionOrder** cache_get_order(DataCache** cache, int32_t id);
QM_API OrderSource** cache_get_order_source(DataCache** cache, const char* name);
// [server] Batch fetches with a token: the number found written through `found`
// (`free_production_order_vec`, `free_order_source_vec`), the keys the server lacks through `missing`
// (`free_i32_vec`, `free_string_vec`) and `missing_count`; found records not yet cached are cached. 0 and
// nothing written on failure.
QM_API size_t cache_get_many_production_orders(DataCache** cache, const int32_t* ids, size_t count,
                                               ProductionOrder**** found, int32_t** missing,
                                               size_t* missing_count);
QM_API size_t cache_get_many_production_sources(DataCache** cache, const char* const* names, size_t count,
                                                OrderSource**** found, char*** missing,
                                                size_t* missing_count);

// [server] Changes on the server, taken into the cache. All but the two reads of the server (an order's
// status, the orphaned units) are writes (qm/types.h).
// Creates a source; contact text that is JSON is stored as that value, other text as a JSON string,
// null or empty text as none.
QM_API bool cache_create_order_source(DataCache** cache, const char* name, const char* contact_info);
// Renames or changes a source and returns it as cached afterwards, released with `free_order_source`;
// the contact text is stored as a JSON string, null as none.
QM_API OrderSource** cache_edit_order_source(DataCache** cache, const char* name, const char* new_name,
                                             const char* contact_info);
QM_API bool cache_delete_order_source(DataCache** cache, const char* name);
// Creates a draft order with one line per array element (the arrays may be null for count 0).
QM_API bool cache_create_order(DataCache** cache, const char* requestor, const char* const* project_mpns,
                               const char* const* project_versions, const int* quantities, size_t count);
// Changes a cached order's status (code 0 to 5); confirming or cancelling then re-reads the produced
// projects (a second request).
QM_API bool cache_update_order_status(DataCache** cache, int32_t id, uint32_t status);
// Replaces an order's lines with those of a JSON object {"lines": [...]}.
QM_API bool cache_update_order_lines(DataCache** cache, int32_t id, const char* lines_json);
QM_API bool cache_delete_order(DataCache** cache, int32_t id);
// The order's status code as the server reports it; -1 on any failure. The cache is not changed.
QM_API int32_t cache_get_order_status(DataCache* const* cache, int32_t id);
// Marks a cached produced unit completed, then re-reads it and its order.
QM_API bool cache_produced_complete(DataCache** cache, int32_t id);
// Moves a produced unit to another order, then re-reads both orders.
QM_API bool cache_reassign_produced(DataCache** cache, int32_t id, int32_t order_id);
// The produced units the server reports without an order, released with `free_produced_project_vec`;
// not cached.
QM_API size_t cache_get_orphaned_produced(DataCache* const* cache, ProducedProject**** out);

QM_EXTERN_C_END

#endif
