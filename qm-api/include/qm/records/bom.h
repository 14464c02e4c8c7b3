#ifndef QM_RECORDS_BOM_H
#define QM_RECORDS_BOM_H
// A bill of materials and its lines as records, without the cache or the server, and the lines of a BOM
// CSV file read for preview. A version name always means the first version of that name. Length getters
// behave as the project's (see qm/records/prj.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new BOM: ipn 0, the name, the project ipn, no versions, both times now. Released with `free_bom`.
QM_API Bom** new_bom(const char* name, int32_t prj_ipn);
QM_API bool free_bom(Bom** bom);
QM_API bool free_bom_vec(Bom*** array, size_t count);

// 0 for a null cell.
QM_API int64_t bom_get_ipn(Bom* const* bom);
QM_API size_t bom_get_name(Bom* const* bom, char** out);
// The version created last; on equal times the later one in the list.
QM_API size_t bom_get_latest_version_name(Bom* const* bom, char** out);
QM_API int64_t bom_get_time_created(Bom* const* bom);
QM_API int64_t bom_get_time_mod(Bom* const* bom);
QM_API size_t bom_get_version_len(Bom* const* bom);
// The version names, sorted (`free_string_vec`).
QM_API size_t bom_get_version_names(Bom* const* bom, char*** out);
// 0 without that version.
QM_API int64_t bom_get_version_time_created(Bom* const* bom, const char* version);
// Appends a new empty version even when the name exists.
QM_API bool bom_new_version(Bom** bom, const char* version);
// Removes every version of that name; true also when none matched.
QM_API bool bom_rm_version(Bom** bom, const char* version);

// Lines of a version, in stored order.
QM_API size_t bom_version_item_len(Bom* const* bom, const char* version);
// A copy of line `index` (`free_item`); null without that version or line.
QM_API BomItem** bom_version_get_item(Bom* const* bom, const char* version, size_t index);
// Appends a line; false without that version.
QM_API bool bom_version_add_item(Bom** bom, const char* version, const char* ptype, int64_t ipn,
                                 int64_t quantity);
// Every line of that ipn, whatever its part type, takes this part type and quantity; false without that
// version.
QM_API bool bom_version_edit_item(Bom** bom, const char* version, const char* ptype, int64_t ipn,
                                  int64_t quantity);
// Removes every line of that part type and ipn; false without that version.
QM_API bool bom_version_rm_item(Bom** bom, const char* version, const char* ptype, int64_t ipn);

// One line: its part type (cell, `free_string`), ipn and quantity (0 for a null cell).
QM_API char** bom_item_get_ptype(BomItem* const* item);
QM_API int64_t bom_item_get_ipn(BomItem* const* item);
QM_API int64_t bom_item_get_q(BomItem* const* item);
QM_API bool free_item(BomItem** item);
QM_API bool free_item_vec(BomItem*** array, size_t count);

// The BOM versions `cache_get_many_bom_versions` hands out: one version's compact JSON object through
// `out` (`free_cstring`; its length plus one, 0 when `out` is null), and the release of the list.
QM_API size_t bom_version_to_json(BomVersion* const* version, char** out);
QM_API bool free_bom_version_vec(BomVersion*** array, size_t count);

// The compact JSON of a one-element array holding the BOM, through `out` (`free_cstring`); returns its
// length plus one, 0 and nothing kept when `out` is null.
QM_API size_t bom_to_json(Bom* const* bom, char** out);
// Takes over the text the cell holds and reads the first BOM of a JSON array. Text that does not hold
// one gives a new cell holding no BOM (`free_bom` then gives false); null for a null argument.
QM_API Bom** bom_from_json(char** json);

// One line of a BOM CSV file: its line number (the record's number, from 1, the header not counted), texts
// (cells, `free_string`), quantity, and the file line the record starts on (from 1, the header's line
// counted: what a message names as "record <n> (line <m>)"); 0 or null for a null cell.
QM_API uint64_t bom_csv_line_get_line_number(BomCsvLine* const* line);
QM_API char** bom_csv_line_get_mfg(BomCsvLine* const* line);
QM_API char** bom_csv_line_get_mpn(BomCsvLine* const* line);
QM_API char** bom_csv_line_get_ptype(BomCsvLine* const* line);
QM_API int64_t bom_csv_line_get_quantity(BomCsvLine* const* line);
QM_API uint64_t bom_csv_line_get_file_line(BomCsvLine* const* line);
QM_API bool free_bom_csv_line_vec(BomCsvLine*** array, size_t count);

QM_EXTERN_C_END

#endif
