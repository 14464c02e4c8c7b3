#ifndef QM_TYPES_H
#define QM_TYPES_H
// Handles, plain records and conventions shared by every header of the core's C interface.
//
// Ownership, in short:
// - A record crosses as a handle cell `T**`: a one-pointer cell holding a pointer to the record. Every
//   record handed out is a new copy owned by the caller and released with its `free_*` function; a cell
//   passed in is only read (or, for setters, changed in place) and stays the caller's.
// - A record list is a count result plus an out-parameter `T****` that receives an array of exactly that
//   many cells (`T***`), released with `free_*_vec(array, count)`. An empty list returns 0 and writes a
//   pointer that must not be read; releasing it with count 0 is harmless.
// - A string list is a count plus `char***` receiving sorted new strings (`free_string_vec`); a number
//   list is a count plus an array of 64-bit integers sorted ascending (`free_u64_vec`, `free_i64_vec`).
// - Strings handed out are new NUL-terminated UTF-8, either bare (`char*`, `free_cstring`) or in a cell
//   (`char**`, `free_string`). Strings passed in are borrowed and copied unless a function says it takes
//   the string over: then it must come from malloc/strdup, and after the call the cell holds null.
// - A failure or a missing (null) argument gives false, null, 0 or the value a function names, and
//   leaves every out-parameter untouched.
// - Times are signed Unix seconds (the whole second at or before the instant), 0 when absent; money is a
//   double, 0.0 when absent.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "qm/config_ffi.h"

#if defined(__GNUC__)
#define QM_API __attribute__((visibility("default")))
#else
#define QM_API
#endif

#ifdef __cplusplus
#define QM_EXTERN_C_BEGIN extern "C" {
#define QM_EXTERN_C_END }
#else
#define QM_EXTERN_C_BEGIN
#define QM_EXTERN_C_END
#endif

// The core's cache of everything downloaded from the server, and the session with it.
typedef struct DataCache DataCache;

// Catalogue.
typedef struct Part Part;
typedef struct PartValidationResult PartValidationResult;
typedef struct PartStockHistory PartStockHistory;
typedef struct PartStockHistoryEntry PartStockHistoryEntry;

// Projects and bills of materials.
typedef struct Prj Prj;
typedef struct PrjVersion PrjVersion;
typedef struct Bom Bom;
typedef struct BomVersion BomVersion;
typedef struct BomItem BomItem;        // one line of a BOM version
typedef struct BomCsvLine BomCsvLine;  // one line of a BOM CSV file, read for preview

// Distributors.
typedef struct Distributor Distributor;
typedef struct FieldMap FieldMap;
typedef struct DiscoveryResult DiscoveryResult;

// Production.
typedef struct OrderSource OrderSource;
typedef struct ProductionOrder ProductionOrder;
typedef struct ProducedProject ProducedProject;
typedef struct StatusUpdate StatusUpdate;

// Inventory.
typedef struct Container Container;
typedef struct Sensor Sensor;

// Users, tokens, workers, sign-in and the change log.
typedef struct User User;
typedef struct ApiTokenInfo ApiTokenInfo;
typedef struct CreateApiTokenRequest CreateApiTokenRequest;
typedef struct CreateApiTokenResponse CreateApiTokenResponse;
typedef struct WorkerStatus WorkerStatus;
typedef struct AuthMethodsResponse AuthMethodsResponse;
typedef struct OidcProviderInfo OidcProviderInfo;
typedef struct LoginInitResponse LoginInitResponse;
typedef struct DeviceInitResponse DeviceInitResponse;
typedef struct ChangeLogEntry ChangeLogEntry;

// A part and the quantity of it to order; handed out in plain arrays (not cells), sorted by part type
// and then ipn. The part cell belongs to the array and is released with it.
typedef struct PartQuantity {
  Part** part;
  int64_t quantity;
} PartQuantity;

// A part named by its part type and ipn. In arrays handed out by the core each `ptype` is a new string
// owned by the array; in arrays passed in the strings stay the caller's.
typedef struct PartIdFfi {
  char* ptype;
  int64_t ipn;
} PartIdFfi;

// One version of one project or BOM, named by the record's ipn and the version's name. Strings as in
// `PartIdFfi`.
typedef struct VersionIdFfi {
  int32_t ipn;
  char* version;
} VersionIdFfi;

// Receives the core's log lines once registered with `cache_set_log_callback`: level 3 error, 2 warning,
// 1 info, 0 debug. The message is valid only during the call; the callback may run on any thread, on
// two at once.
typedef void (*LogCallback)(uint32_t level, const char* message);

#endif
