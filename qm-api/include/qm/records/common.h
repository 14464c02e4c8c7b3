#ifndef QM_RECORDS_COMMON_H
#define QM_RECORDS_COMMON_H
// Releasing strings, number arrays and connection records handed out by the core.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Releases a bare string. False for null.
QM_API bool free_cstring(char* text);

// Releases the string a cell holds (if any) and the cell. False only for a null cell.
QM_API bool free_string(char** cell);

// Releases every string of a string list and the array. False for a null array; count 0 releases
// nothing and gives true.
QM_API bool free_string_vec(char** array, size_t count);

// Release a number array; true when the array pointer was not null (count 0 releases nothing).
// `free_u64_vec` and `free_i64_vec` are one function under two names.
QM_API bool free_u64_vec(uint64_t* array, size_t count);
QM_API bool free_i64_vec(int64_t* array, size_t count);
QM_API bool free_i32_vec(int32_t* array, size_t count);

// Releases a connection record handed out by `cache_get_config`: its two strings (each when not null),
// then the record. False for null.
QM_API bool free_config(ConfigFfi* config);

QM_EXTERN_C_END

#endif
