#ifndef QM_RECORDS_PART_H
#define QM_RECORDS_PART_H
// A catalogue part as a record: building, reading, changing, JSON, validation and sorting, without the
// cache or the server. Lifecycle index: 0 Unknown, 1 Production, 2 NRND, 3 Last Time Buy, 4 Obsolete (5
// only in parts read from JSON). Text getters hand out a new string in a cell (`free_string`) unless said.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new part: ipn 0, the quantity, the lifecycle (Unknown for any index outside 1 to 4), the three texts,
// both times now, nothing else. Null when a text is null. Released with `free_part`.
QM_API Part** new_part(int64_t q, uint64_t lifecycle, const char* mpn, const char* mfg, const char* ptype);
// True when the cell held a part; the part and the cell are released.
QM_API bool free_part(Part** part);
QM_API bool free_part_vec(Part*** array, size_t count);

// 0 for a null cell.
QM_API int64_t part_get_ipn(Part* const* part);
QM_API int64_t part_get_q(Part* const* part);
// The stored lifecycle index, 0 to 5; 0 for a null cell.
QM_API int32_t part_get_status(Part* const* part);
// The lifecycle index when 1 to 4, else 0; -1 for a null cell.
QM_API int32_t part_get_lifecycle(Part* const* part);
QM_API char** part_get_mpn(Part* const* part);
QM_API char** part_get_mfg(Part* const* part);
QM_API char** part_get_ptype(Part* const* part);
// The version of the project that produces the part; null when none.
QM_API char** part_get_prj_version(Part* const* part);
// The ipn of the project that produces the part; -1 when none or for a null cell.
QM_API int64_t part_get_prj_ipn(Part* const* part);
QM_API int64_t part_get_time_created(Part* const* part);
QM_API int64_t part_get_time_modified(Part* const* part);

// Information fields.
QM_API size_t part_info_get_len(Part* const* part);
// The keys, sorted, as a string list (`free_string_vec`).
QM_API size_t part_get_info_keys(Part* const* part, char*** out);
// The value of that key; null when absent.
QM_API char** part_get_info_val(Part* const* part, const char* key);

// The alternates' ipns in the part's own order, not sorted (`free_i64_vec`).
QM_API size_t part_get_alternates(Part* const* part, int64_t** out);
QM_API size_t part_get_alternates_len(Part* const* part);

// Distributor entries and their price breaks.
QM_API size_t part_dist_get_len(Part* const* part);
// The distributor names, sorted, as a bare array of `part_dist_get_len` strings (`free_string_vec` with
// that length); null for a null cell.
QM_API char** part_dist_get_names(Part* const* part);
// The distributor's part number; null when the part has no entry for that name.
QM_API char** part_get_dist_pn(Part* const* part, const char* dist);
QM_API size_t part_get_dist_pb_len(Part* const* part, const char* dist);
// The entry's price-break quantities sorted ascending, duplicates kept (`free_u64_vec`).
QM_API size_t part_dist_get_pb_quantities(Part* const* part, const char* dist, uint64_t** out);
// The price of the first break whose quantity is exactly this one; 0.0 when there is none.
QM_API double part_dist_get_pb(Part* const* part, const char* dist, uint64_t quantity);
// The entry's smallest price-break quantity; 0 without entry or breaks.
QM_API int64_t part_dist_get_moq(Part* const* part, const char* dist);
// The smallest order quantity over all distributors, with the name of the distributor giving it written
// through `out` as a bare string (`free_cstring`); 0 and nothing written without distributors.
QM_API int64_t part_get_moq(Part* const* part, char** out);

// Setters change the record in the cell and return true, false for a null cell.
QM_API bool part_set_ipn(Part** part, int64_t ipn);
// An index outside 1 to 4 stores Unknown.
QM_API bool part_set_status(Part** part, int status);
// These three take over the string the cell holds (it must come from malloc or strdup) and leave the
// cell holding null; with a null part cell the caller keeps the string.
QM_API bool part_set_mpn(Part** part, char** mpn);
QM_API bool part_set_mfg(Part** part, char** mfg);
QM_API bool part_set_ptype(Part** part, char** ptype);
// Sets or replaces one information field.
QM_API bool part_add_info(Part** part, const char* key, const char* value);
// True also when the key was absent.
QM_API bool part_rm_info(Part** part, const char* key);
// A new entry for the distributor without price breaks; an existing entry of that name is replaced.
QM_API bool part_add_dist(Part** part, const char* dist, const char* dist_pn);
QM_API bool part_rm_dist(Part** part, const char* dist);
// Appends a price break to the entry (an unknown name or a price that is not finite changes nothing).
QM_API bool part_dist_add_pb(Part** part, const char* dist, uint64_t quantity, double price);
// Removes every break of that quantity from the entry.
QM_API bool part_dist_rm_pb(Part** part, const char* dist, uint64_t quantity);
// Appends the ipn unless listed; false for a null or empty cell.
QM_API bool part_add_alternate(Part** part, int64_t alternate);
// Removes every occurrence; false for a null or empty cell.
QM_API bool part_rm_alternate(Part** part, int64_t alternate);

// The compact JSON of a one-element array holding the part, written through `out` as a bare string
// (`free_cstring`); returns its length plus one, 0 and nothing written for a null argument.
QM_API size_t part_to_json(Part* const* part, char** out);
// Takes over the text the cell holds and reads the first part of a JSON array of parts. Text that does
// not hold one gives a new cell holding no part (released with `free_part`, which then gives false);
// null for a null argument.
QM_API Part** part_from_json(char** json);

// Compares the part's information keys with the required ones (null entries skipped): null when they
// match, else a result listing "missing required field" and "unexpected field" by field name, released
// with `free_validation_result`.
QM_API PartValidationResult** validate_part_info(Part* const* part, const char* const* required,
                                                 size_t count);
QM_API size_t validation_result_error_count(PartValidationResult* const* result);
// The field names, sorted, as a string list (`free_string_vec`).
QM_API size_t validation_result_get_error_fields(PartValidationResult* const* result, char*** out);
// The message for that field; null when the field has none.
QM_API char** validation_result_get_field_error(PartValidationResult* const* result, const char* field);
QM_API bool free_validation_result(PartValidationResult** result);

// Stable sorts of a part list in place, each by part type name first; fewer than 2 parts or a null array
// are left alone.
QM_API void part_vec_sort_ipn(Part*** array, size_t count);
QM_API void part_vec_sort_mfg(Part*** array, size_t count);
QM_API void part_vec_sort_mpn(Part*** array, size_t count);
// By part type, lifecycle index, then ipn.
QM_API void part_vec_sort_status(Part*** array, size_t count);

// A part's stock history (from `cache_get_stock_history`): the part and the quantities its sensors
// reported, in the server's order. A copy of the part, released with `free_part`.
QM_API Part** stock_history_get_part(PartStockHistory* const* history);
QM_API size_t stock_history_get_entry_count(PartStockHistory* const* history);
// A copy of one entry, released with `free_stock_history_entry`; null for an index not below the count.
QM_API PartStockHistoryEntry** stock_history_get_entry(PartStockHistory* const* history, size_t index);
QM_API char** stock_history_entry_get_sensor_sn(PartStockHistoryEntry* const* entry);
QM_API int64_t stock_history_entry_get_quantity(PartStockHistoryEntry* const* entry);
QM_API int64_t stock_history_entry_get_timestamp(PartStockHistoryEntry* const* entry);
// Null when the entry records no part type.
QM_API char** stock_history_entry_get_part_type(PartStockHistoryEntry* const* entry);
// -1 when the entry records no ipn.
QM_API int64_t stock_history_entry_get_part_ipn(PartStockHistoryEntry* const* entry);
// Release a history and an entry; true for every non-null cell.
QM_API bool free_stock_history(PartStockHistory** history);
QM_API bool free_stock_history_entry(PartStockHistoryEntry** entry);

// Releases an array of part names handed out by the core: each `ptype` (null ones skipped), then the
// array. False for a null array; count 0 releases nothing.
QM_API bool free_part_id_vec(PartIdFfi* array, size_t count);

// Releases the array `*array` of parts to order: each part and its cell, then the array; the caller's
// pointer is not changed. Count 0 releases nothing and gives true; false for a null pointer, and when a
// record's cell is null or holds no part (every other record and the array are still released).
QM_API bool free_vec_partquantity(PartQuantity** array, size_t count);
// Releases one record that was allocated on its own, with its part and cell; false when it held none.
QM_API bool free_partquantity(PartQuantity* record);

QM_EXTERN_C_END

#endif
