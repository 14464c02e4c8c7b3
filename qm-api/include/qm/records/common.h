#ifndef QM_RECORDS_COMMON_H
#define QM_RECORDS_COMMON_H
// Releasing strings, number arrays and connection records handed out by the core, and quoting outside
// text for a message or a log line as the core quotes it.
#include "qm/types.h"

// Bytes that always hold the text `quote_outside_text` writes, its closing NUL included: at most 200
// bytes of quoted text and an ellipsis of 3.
#define QM_QUOTED_SIZE 204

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

// Text from outside (a file, the server, the user) as a message or a log line quotes it, so that the line
// can be neither flooded nor forged: control characters (C0, DEL, C1) are escaped ("\n", "\r", "\t", else
// "\u00NN"), and so is every byte that is not part of well-formed UTF-8 ("\xNN"); the result is cut after
// at most 200 bytes, never inside a character or an escape, and then ends in an ellipsis (U+2026, 3
// bytes). Ordinary text up to that length comes back unchanged. Reads the `length` bytes at `text` (a NUL
// among them is escaped; null text only with length 0) and writes the quoted text and a closing NUL into
// the `size` bytes at `out` (QM_QUOTED_SIZE bytes always hold it). False, with nothing written, for a null
// `out`, a `size` too small for the text, or null text with a length.
QM_API bool quote_outside_text(const char* text, size_t length, char* out, size_t size);

QM_EXTERN_C_END

#endif
