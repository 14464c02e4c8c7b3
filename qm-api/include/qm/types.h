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
// - Each declaration that hands something out, or the header or group it belongs to, names the function
//   that releases it.
// - A failure or a missing (null) argument gives false, null, 0 or the value a function names, and
//   leaves every out-parameter untouched.
// - Why a write failed: a write is a call that asks the server to change something, and each header
//   says which of its calls are writes: the additions, edits and removals of parts, part types,
//   alternates, projects and their versions, BOMs, containers, container types, distributors, field
//   mappings, order sources, orders, users and API tokens; a container's set-up and new certificate; a
//   sensor's registration, unregistration and reset; an order's status and lines; a produced project's
//   completion and reassignment; a distributor's sync; a user's role and password; and the part CSV, BOM
//   CSV and part-type file imports. Each write leaves its outcome for the thread that made it, also when
//   it fails for a null argument or sends nothing, and `cache_get_write_error` (qm/cache/cache.h) hands
//   out the reason of that thread's last one, null when it succeeded. Reads, logins and the cache's own
//   downloads, refreshes and syncs leave it as it is.
// - Times are signed Unix seconds (the whole second at or before the instant), 0 when absent; money is a
//   double, 0.0 when absent.
//
// Const, on what is passed in:
// - `const char*`, `const char* const*` (an array of strings) and the `const char*` fields of the plain
//   records are only read: string literals and arrays of them pass without a cast.
// - A record cell passed as `T* const*` is only read; one passed as `T**` is changed in place (setters,
//   `cache_add_prj`) or released (`free_*`). Both take the `T**` the core handed out, without a cast.
// - The cache handle as `DataCache* const*` marks a call that changes nothing in the cache (it may still
//   ask the server); as `DataCache**` a call that may change the cache's data, selections, session or
//   settings.
//
// Waiting. Nothing declared in qm/records/ touches the cache, a file or the server: those calls return
// at once. Every declaration of qm/cache/, or the group it heads, says how long it may block, so that a
// host knows what it may call from the thread that draws:
// - [cache]: answers from what the cache holds in memory. It never waits for the network or a file: no
//   request and no file runs under the cache's lock, so another thread holds it only for short moments.
// - [fetch]: as [cache] when the cache holds the record; otherwise one request asks the server for it.
//   A record the server did not have is not asked for again for 30 seconds. On a thread that turned
//   fetching off (`cache_fetch_on_miss_here`), as [cache] always: a record the cache lacks is none.
// - [server]: sends one request, or a fixed few one after the other, and waits for the answers.
// - [server, many]: sends requests one after the other, as many as the data or the input asks for.
// - [file]: reads or writes a file; [file, large] one of the data's size (the snapshot, a CSV file).
// One request gives up when connecting, or any stretch with nothing sent or received, lasts 30 seconds;
// an answer that keeps arriving is read to its end, so a large list takes as long as the link needs. A
// server that answers 429 (rate limited) is asked again after its Retry-After (at most 60 seconds), three
// times at most. A call that needs a login or a token and has none returns at once without a request.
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
// and then ipn. The part cell belongs to the array and is released with it (`free_vec_partquantity`).
typedef struct PartQuantity {
  Part** part;
  int64_t quantity;
} PartQuantity;

// A part named by its part type and ipn. In arrays handed out by the core each `ptype` is a new string
// owned by the array (`free_part_id_vec`); in arrays passed in the strings stay the caller's.
typedef struct PartIdFfi {
  const char* ptype;
  int64_t ipn;
} PartIdFfi;

// One version of one project or BOM, named by the record's ipn and the version's name. Strings as in
// `PartIdFfi` (arrays handed out: `free_version_id_vec`).
typedef struct VersionIdFfi {
  int32_t ipn;
  const char* version;
} VersionIdFfi;

// Receives the core's log lines once registered with `cache_set_log_callback`: level 3 error, 2 warning,
// 1 info, 0 debug. The message is valid only during the call; the callback may run on any thread, on
// two at once, and while the core holds the cache's lock: it must not call a function that takes the
// cache.
typedef void (*LogCallback)(uint32_t level, const char* message);

// Asked by the walks of a thread that registered it with `cache_walks_stop_when`, between two slices with
// no lock held: true when the answer being worked out is no longer wanted. It may run often (about once a
// millisecond of walking) and must not call a function that takes the cache.
typedef bool (*WalkStopTest)(void* context);

#endif
