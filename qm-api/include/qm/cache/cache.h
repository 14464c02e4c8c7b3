#ifndef QM_CACHE_CACHE_H
#define QM_CACHE_CACHE_H
// The cache handle and the session: creation, health check, login, the initial load, refreshes and
// incremental sync, progress, the snapshot file and the log callback. Every function taking the cache
// gives false, null, 0 or the value named for a null handle or argument, and does nothing then.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Installs the core's logging (maximum level debug, any earlier callback kept), then creates the cache
// with these settings and room for the given numbers of projects (and produced projects), BOMs and part
// types. Null for a null config. Released with `free_cache`, the last call on the handle.
QM_API DataCache** new_cache(const ConfigFfi* config, size_t projects, size_t boms, size_t part_types);
QM_API bool free_cache(DataCache** cache);

// Whether the server answers its health check as healthy; builds a client for this one call. The same
// function under two names.
QM_API bool api_check_server(const ConfigFfi* config);
QM_API bool api_check_server_static(const ConfigFfi* config);

// A copy of the current connection settings (`free_config`); port 0 when none.
QM_API ConfigFfi* cache_get_config(DataCache** cache);
// Replaces the connection settings; the caller keeps its record.
QM_API bool cache_update_cfg(DataCache** cache, const ConfigFfi* config);

// Log in with user name and password, or with an API token (which then has no expiry). On success the
// token is stored and the cache is logged in; on failure it is logged out and any earlier token kept.
QM_API bool cache_login(DataCache** cache, const char* username, const char* password);
QM_API bool cache_login_token(DataCache** cache, const char* token);
QM_API bool cache_check_login(DataCache** cache);
// Marks the cache logged out; the token stays.
QM_API void cache_invalidate_login(DataCache** cache);
// True without a token or a null handle; false for a token without expiry.
QM_API bool cache_is_token_expired(DataCache** cache);
// Whole seconds until the token expires, at least 0; -1 without a token, without expiry or for a null
// handle.
QM_API int64_t cache_get_token_remaining_seconds(DataCache** cache);

// Fills the cache: an incremental sync after a loaded snapshot, else a full download in phases. Needs a
// login and a healthy server. The download is installed in one step once every list arrived; a failed one
// changes no data, flag or login, and the next waits a while unless a login, `cache_mark_clear`,
// `cache_clear` or new settings ask for it at once.
QM_API bool init_cache(DataCache** cache);
// Whether the cache has been filled.
QM_API bool cache_get_status(DataCache** cache);
// Marks the cache not filled, so the next load downloads everything; the data stays meanwhile.
QM_API bool cache_mark_clear(DataCache** cache);
// Empties every entity cache and selection and forgets both times; token and login stay.
QM_API bool cache_clear(DataCache** cache);
// Whether the server's change log lists changes since the last sync.
QM_API bool cache_check_sync_needed(DataCache** cache);
// Applies the server's changes since the last sync; true also when there were none.
QM_API bool cache_sync_incremental(DataCache** cache);
// Re-read from the server: containers and sensors; projects and BOMs; part types and parts; everything.
// They do nothing unless logged in.
QM_API void cache_update_inv(DataCache** cache);
QM_API void cache_update_prjs(DataCache** cache);
QM_API void cache_update_parts(DataCache** cache);
QM_API void cache_update_local(DataCache** cache);

// Progress of the initial load. Phase: 0 idle, 1 part types, 2 parts, 3 BOMs, 4 projects, 5 production
// sources, 6 production orders, 7 produced projects, 8 distributors, 9 done.
QM_API uint8_t cache_get_progress_phase(DataCache** cache);
// Steps done in the current phase, steps in it, steps of the whole load, steps done in all.
QM_API uint32_t cache_get_progress_current(DataCache** cache);
QM_API uint32_t cache_get_progress_phase_total(DataCache** cache);
QM_API uint32_t cache_get_progress_total(DataCache** cache);
QM_API uint32_t cache_get_progress_completed(DataCache** cache);

// Why the last full download failed (`free_string`), naming the part type or the kind whose list failed;
// null when none failed since the last that succeeded.
QM_API char** cache_get_download_error(DataCache** cache);
// The most bytes one answer to the cache's requests may take from now on (by default 4 GiB, room for the
// largest list of a 1,000,000-part catalogue); a longer answer fails its request. False for 0.
QM_API bool cache_set_max_response_bytes(DataCache** cache, uint64_t bytes);

// Time of the last full download or applied sync; of those or the last refresh. 0 when none.
QM_API int64_t cache_get_last_sync_time(DataCache** cache);
QM_API int64_t cache_get_last_updated(DataCache** cache);

// Writes the snapshot through a temporary file moved over `path`; the folder must exist.
QM_API bool cache_dump_to_file(DataCache** cache, const char* path);
// Replaces settings, data and times with the snapshot's and marks the cache filled; a file that cannot
// be read changes nothing.
QM_API bool cache_load_from_file(DataCache** cache, const char* path);
// Clears the part type, part, BOM and project selections; container and sensor selections stay.
QM_API bool cache_unselect_all(DataCache** cache);

// Sends the core's log lines to `callback` instead of standard error; null returns them to standard
// error.
QM_API void cache_set_log_callback(LogCallback callback);

QM_EXTERN_C_END

#endif
