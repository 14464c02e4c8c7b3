#ifndef QM_RECORDS_PRJ_H
#define QM_RECORDS_PRJ_H
// A project as a record: building, reading, changing and JSON, without the cache or the server. A
// version name always means the first version of that name.
//
// Text getters with a length result write a new bare string through `out` (`free_cstring`) and return
// its byte length. They return 0 and leave `*out` untouched when an argument is null or there is nothing
// to hand out (no such version, no output part type); an empty text also returns 0 but is handed out,
// so set `*out` to null before the call and test it afterwards.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new project: ipn 0, the name and part number, no manufacturer, output part type or versions, both
// times now. Released with `free_prj`.
QM_API Prj** new_prj(const char* name, const char* pn);
QM_API bool free_prj(Prj** prj);
// The same function under two names.
QM_API bool free_prj_vec(Prj*** array, size_t count);
QM_API bool cache_free_toplevel_prj_vec(Prj*** array, size_t count);

// 0 for a null cell.
QM_API uint64_t prj_get_ipn(Prj* const* prj);
QM_API size_t prj_get_name(Prj* const* prj, char** out);
QM_API size_t prj_get_pn(Prj* const* prj, char** out);
QM_API size_t prj_get_mfg(Prj* const* prj, char** out);
QM_API size_t prj_get_output_ptype(Prj* const* prj, char** out);
QM_API int64_t prj_get_time_created(Prj* const* prj);
QM_API int64_t prj_get_time_mod(Prj* const* prj);

QM_API size_t prj_get_version_len(Prj* const* prj);
// All version names, sorted, a name held twice listed twice (`free_string_vec`).
QM_API size_t prj_get_version_names(Prj* const* prj, char*** out);
// The version created last; on equal times the later one in the list.
QM_API size_t prj_get_latest_version_name(Prj* const* prj, char** out);
QM_API size_t prj_get_version_author(Prj* const* prj, const char* version, char** out);
// The version's BOM entries: their number, and their BOM ipns sorted (`free_u64_vec`).
QM_API size_t prj_get_version_boms_len(Prj* const* prj, const char* version);
QM_API size_t prj_get_version_boms(Prj* const* prj, const char* version, uint64_t** out);
// The version of the BOM `bom_ipn` that the project version uses (its first entry of that BOM).
QM_API size_t prj_get_version_bom_version(Prj* const* prj, const char* version, uint64_t bom_ipn, char** out);
// The version's sub-projects, in stored order and unsorted, so that entry i of the three arrays
// describes the same sub-project (`free_u64_vec`, `free_string_vec`, `free_u64_vec`).
QM_API size_t prj_get_version_subprjs_len(Prj* const* prj, const char* version);
QM_API size_t prj_get_version_subprjs_ipns(Prj* const* prj, const char* version, uint64_t** out);
QM_API size_t prj_get_version_subprjs_versions(Prj* const* prj, const char* version, char*** out);
QM_API size_t prj_get_version_subprjs_quantities(Prj* const* prj, const char* version, uint64_t** out);

// Setters: false for a null argument.
QM_API bool prj_set_name(Prj** prj, const char* name);
QM_API bool prj_set_pn(Prj** prj, const char* pn);
QM_API bool prj_set_mfg(Prj** prj, const char* mfg);
// A null text removes the output part type.
QM_API bool prj_set_output_ptype(Prj** prj, const char* ptype);

// Appends a new version (no BOMs, no sub-projects) even when the name exists.
QM_API bool prj_add_version(Prj** prj, const char* version, const char* author);
// Removes every version of that name; true also when none matched.
QM_API bool prj_rm_version(Prj** prj, const char* version);
// Appends the BOM version to the project version with quantity 1; false without that version.
QM_API bool prj_version_add_bom(Prj** prj, const char* version, const char* bom_version, uint64_t bom_ipn);
// Appends the sub-project; false without that version.
QM_API bool prj_version_add_subprj(Prj** prj, const char* version, const char* subprj_version,
                                   int32_t subprj_ipn, int32_t quantity);
// Removes the entries of that BOM ipn and BOM version and appends the entry anew at the end; false
// without that version.
QM_API bool prj_version_edit_bom(Prj** prj, const char* version, const char* bom_version, uint64_t bom_ipn);
QM_API bool prj_version_edit_subprj(Prj** prj, const char* version, const char* subprj_version,
                                    int32_t subprj_ipn, int32_t quantity);
// Removes the entries of that BOM ipn and BOM version; true also without that version.
QM_API bool prj_version_rm_bom(Prj** prj, const char* version, const char* bom_version, uint64_t bom_ipn);
// Removes the entries of that sub-project ipn and version; false without that version.
QM_API bool prj_version_rm_subprj(Prj** prj, const char* version, const char* subprj_version,
                                  int32_t subprj_ipn);

// The compact JSON of a one-element array holding the project, written through `out` as a bare string
// (`free_cstring`); returns its length plus one, 0 and nothing kept when `out` is null.
QM_API size_t prj_to_json(Prj* const* prj, char** out);
// Takes over the text the cell holds and reads the first project of a JSON array. Text that does not
// hold one gives a new cell holding no project (`free_prj` then gives false); null for a null argument.
QM_API Prj** prj_from_json(char** json);

// The project versions `cache_get_many_prj_versions` hands out: one version's compact JSON object through
// `out` (`free_cstring`; its length plus one, 0 when `out` is null), and the release of the list.
QM_API size_t prj_version_to_json(PrjVersion* const* version, char** out);
QM_API bool free_prj_version_vec(PrjVersion*** array, size_t count);

// Releases an array of version names handed out by the core: each `version` (null ones skipped), then
// the array. False for a null array; count 0 releases nothing.
QM_API bool free_version_id_vec(VersionIdFfi* array, size_t count);

QM_EXTERN_C_END

#endif
