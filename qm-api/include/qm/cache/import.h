#ifndef QM_CACHE_IMPORT_H
#define QM_CACHE_IMPORT_H
// Bringing files in and taking data out: part and BOM CSV files and part-type definition files. Error
// texts handed out through `error` are new bare strings (`free_cstring`), written only on failure and
// only when `error` is not null.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Imports the parts of a CSV file into the part type, creating what is missing on the server.
QM_API bool import_part_csv(DataCache** cache, const char* ptype, const char* path);
// Imports a BOM CSV file as a new version of the BOM of that name (created for the project when
// missing); returns the BOM's ipn, 0 on failure. The project ipn must not be negative.
QM_API int64_t import_bom_csv(DataCache** cache, const char* bom_name, const char* version, const char* path,
                              int32_t prj_ipn, char** error);
// Reads a BOM CSV file for preview, in file order (`free_bom_csv_line_vec`); changes nothing and needs
// no cache or login.
QM_API size_t parse_bom_csv_file(const char* path, BomCsvLine**** out, char** error);
// Writes the cached part type's definition file (its name and information keys); works while logged
// out.
QM_API bool export_part_type_def(DataCache** cache, const char* ptype, const char* path);
// Reads a definition file and creates the part type on the server and in the cache; needs a login.
QM_API bool import_part_type_def(DataCache** cache, const char* path);

QM_EXTERN_C_END

#endif
