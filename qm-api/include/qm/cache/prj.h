#ifndef QM_CACHE_PRJ_H
#define QM_CACHE_PRJ_H
// Projects and BOMs in the cache and on the server. Project ipns cross as unsigned 64-bit numbers, BOM
// ipns as signed ones; the batch fetches take 32-bit ipns. A version name means the first version of
// that name. A null handle or argument gives the failure value and sends nothing. The marks [cache],
// [fetch] and [server] say how long a call may wait (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [cache] Reads of the cache; they work while logged out.
QM_API size_t cache_prj_len(DataCache* const* cache);
QM_API size_t cache_bom_len(DataCache* const* cache);
// All ipns, ascending, released with `free_u64_vec` and `free_i64_vec`.
QM_API size_t cache_get_prj_ipns(DataCache* const* cache, uint64_t** out);
QM_API size_t cache_get_bom_ipns(DataCache* const* cache, int64_t** out);
// All project names, sorted, released with `free_string_vec`.
QM_API size_t cache_get_all_prj_names(DataCache* const* cache, char*** out);
// The ipn of the first cached project with exactly that name; 0 when none.
QM_API uint64_t cache_get_prj_ipn_from_name(DataCache* const* cache, const char* name);
// The projects no other project builds in its latest version, sorted (`cache_free_toplevel_prj_vec`),
// and their ipns (`free_u64_vec`).
QM_API size_t cache_get_all_toplevel_prj(DataCache* const* cache, Prj**** out);
QM_API size_t cache_get_all_toplevel_prj_ipns(DataCache* const* cache, uint64_t** out);
// Sorted names, part numbers or BOM names containing the query, released with `free_string_vec`.
QM_API size_t cache_search_project_name(DataCache* const* cache, const char* query, char*** out);
QM_API size_t cache_search_project_pn(DataCache* const* cache, const char* query, char*** out);
QM_API size_t cache_search_bom_name(DataCache* const* cache, const char* query, char*** out);
// The BOMs a project version uses, sorted (`free_bom_vec`), and their names (`free_string_vec`); 0 when
// the project, the version or any of its BOMs is not cached.
QM_API size_t cache_get_boms_from_prjver(DataCache* const* cache, uint64_t prj_ipn, const char* version,
                                         Bom**** out);
QM_API size_t cache_get_bom_names_for_prj_version(DataCache* const* cache, uint64_t prj_ipn,
                                                  const char* version, char*** out);
// The first BOM of that name the project version uses, released with `free_bom`; null when none.
QM_API Bom** cache_get_bom_from_prj_version(DataCache* const* cache, uint64_t prj_ipn, const char* version,
                                            const char* bom_name);

// [cache] Selections. Selecting an uncached project keeps the old selection and still gives true;
// selecting an uncached BOM gives false.
QM_API bool cache_select_prj(DataCache** cache, uint64_t ipn);
QM_API bool cache_select_bom(DataCache** cache, int64_t ipn);
QM_API bool cache_unselect_prj(DataCache** cache);
QM_API bool cache_unselect_bom(DataCache** cache);
QM_API bool cache_is_selected_prj(DataCache* const* cache, uint64_t ipn);
QM_API bool cache_is_selected_bom(DataCache* const* cache, int64_t ipn);
// Copies of the selected records, released with `free_prj` and `free_bom`; null when none.
QM_API Prj** cache_get_selected_prj(DataCache* const* cache);
QM_API Bom** cache_get_selected_bom(DataCache* const* cache);

// [server] Edits on the server and in the cache; they need a token. Each is a write (qm/types.h).
// Stores a new project and writes the server's ipn into the caller's record.
QM_API bool cache_add_prj(DataCache** cache, Prj** prj);
QM_API bool cache_edit_prj(DataCache** cache, Prj* const* prj);
// Adds the caller's version of that name to the stored project with the caller's ipn.
QM_API bool cache_prj_add_version(DataCache** cache, Prj* const* prj, const char* version);
QM_API bool cache_rm_prj(DataCache** cache, uint64_t ipn);
// Stores a new BOM with its versions (one request for the BOM and one for each version); returns the
// stored BOM's ipn, 0 on failure. The caller's record is not changed.
QM_API int64_t cache_add_bom(DataCache** cache, Bom* const* bom);
QM_API bool cache_rm_bom(DataCache** cache, int64_t ipn);
// [fetch] A copy of the record, fetched when not cached, released with `free_prj` and `free_bom`; null
// without a token, also for a cached record.
QM_API Prj** cache_get_prj(DataCache** cache, uint64_t ipn);
QM_API Bom** cache_get_bom(DataCache** cache, int64_t ipn);
// [fetch] The part a BOM line names, fetched when not cached, released with `free_part`; needs a login.
QM_API Part** cache_bom_line_to_part(DataCache** cache, BomItem* const* line);

// [server] Batch fetches: one request each, with a token. Return the number found, written through
// `found`; the keys the server lacks go through `missing` and `missing_count`. 0 and nothing written on
// failure. Found projects and BOMs not yet cached are cached (`free_prj_vec`, `free_bom_vec`; missing
// ipns `free_i32_vec`).
QM_API size_t cache_get_many_prjs(DataCache** cache, const int32_t* ipns, size_t count, Prj**** found,
                                  int32_t** missing, size_t* missing_count);
QM_API size_t cache_get_many_boms(DataCache** cache, const int32_t* ipns, size_t count, Bom**** found,
                                  int32_t** missing, size_t* missing_count);
// Versions are not cached: read them with `prj_version_to_json` / `bom_version_to_json`, release the
// lists with `free_prj_version_vec` / `free_bom_version_vec`; missing keys `free_version_id_vec`.
QM_API size_t cache_get_many_prj_versions(DataCache* const* cache, const VersionIdFfi* keys, size_t count,
                                          PrjVersion**** found, VersionIdFfi** missing,
                                          size_t* missing_count);
QM_API size_t cache_get_many_bom_versions(DataCache* const* cache, const VersionIdFfi* keys, size_t count,
                                          BomVersion**** found, VersionIdFfi** missing,
                                          size_t* missing_count);

QM_EXTERN_C_END

#endif
