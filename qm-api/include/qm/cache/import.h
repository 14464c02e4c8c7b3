#ifndef QM_CACHE_IMPORT_H
#define QM_CACHE_IMPORT_H
// Bringing files in and taking data out: part and BOM CSV files and part-type definition files. Error
// texts handed out through `error` are new bare strings released with `free_cstring`, written only on
// failure and only when `error` is not null. Every call here reads or writes a file; the marks say what
// else it may wait for (qm/types.h). The three imports are writes (qm/types.h): `cache_get_write_error`
// gives the same reason as `error`, whatever failed (a missing argument, or no cache, included).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// [file, large] [server, many] Imports the parts of a CSV file into the part type, creating on the
// server the parts that are missing, one request each. A part type the cache lacks is added to the cache
// alone (nothing is sent for it, so the server must know it), and stays there when the import fails.
QM_API bool import_part_csv(DataCache** cache, const char* ptype, const char* path);
// [file, large] [server, many] The same import, telling how it went: the number of parts it created
// (records whose MPN the type already holds create none), or -1 with the failure's text (the record,
// its line and what is wrong, or the part the server refused) handed out through `error`.
QM_API int64_t import_part_csv_with_error(DataCache** cache, const char* ptype, const char* path,
                                          char** error);
// [file, large] [server, many] Imports a BOM CSV file as a new version of the BOM of that name (created
// for the project when missing); returns the BOM's ipn, 0 on failure. The project ipn must not be
// negative.
QM_API int64_t import_bom_csv(DataCache** cache, const char* bom_name, const char* version, const char* path,
                              int32_t prj_ipn, char** error);
// [file, large] Reads a BOM CSV file for preview, in file order, released with `free_bom_csv_line_vec`;
// changes nothing and needs no cache or login.
QM_API size_t parse_bom_csv_file(const char* path, BomCsvLine**** out, char** error);
// [file] Writes the cached part type's definition file (its name and information keys) through a
// temporary file moved over `path`, with the permissions the user's umask gives; works while logged out.
QM_API bool export_part_type_def(DataCache* const* cache, const char* ptype, const char* path);
// [file] [server] Reads a definition file and creates the part type on the server and in the cache;
// needs a login (logged out, the file is not even read).
QM_API bool import_part_type_def(DataCache** cache, const char* path);

QM_EXTERN_C_END

#endif
