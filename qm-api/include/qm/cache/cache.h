#ifndef QM_CACHE_CACHE_H
#define QM_CACHE_CACHE_H
// The cache handle and the session: creation, health check, login, the initial load, refreshes and
// incremental sync, progress, the snapshot file and the log callback. Every function taking the cache
// gives false, null, 0 or the value named for a null handle or argument, and does nothing then. The
// marks [cache], [server] and [file] say how long a call may wait (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Installs the core's logging (maximum level debug, any earlier callback kept), then creates the cache
// with these settings and room for the given numbers of projects (and produced projects), BOMs and part
// types. Null for a null config. Released with `free_cache`, the last call on the handle: no other call
// may run or start on any thread. Neither sends anything. After `api_shutdown`, `free_cache` leaves the
// cached records to the process's end, which gives their memory back at once, instead of freeing them one
// by one.
QM_API DataCache** new_cache(const ConfigFfi* config, size_t projects, size_t boms, size_t part_types);
QM_API bool free_cache(DataCache** cache);

// [server] Whether the server answers its health check as healthy; builds a client for this one call
// and uses no cache. The same function under two names.
QM_API bool api_check_server(const ConfigFfi* config);
QM_API bool api_check_server_static(const ConfigFfi* config);
// [cache] For the program's end, from any thread: every request of the core under way ends at once and
// fails (changing nothing it would not change on a failure), a wait for the server's Retry-After ends, a
// snapshot read under way stops unread, and every later request fails without being sent, with "Ended: the
// program is closing". A list being read stops between pieces, and a download is not installed. What the
// end cuts short is not freed record by record: the process gives that memory back when it ends. What
// works without the server (reading the cache, writing the snapshot) goes on, but for a list or count over
// a whole part type or the catalogue, which fails (qm/cache/views.h). Cannot be undone.
QM_API void api_shutdown(void);
// Whether the [fetch] reads that the calling thread makes from now on may ask the server for a record the
// cache lacks: true on every thread until it says otherwise. With false they are [cache] reads: a record
// the cache lacks gives the failure value at once, and nothing is sent or remembered as missing, so that
// the thread that draws has another thread fetch it. Returns the setting before the call. Never waits.
QM_API bool cache_fetch_on_miss_here(bool allowed);

// [cache] A copy of the current connection settings, released with `free_config`; port 0 when none.
QM_API ConfigFfi* cache_get_config(DataCache* const* cache);
// [cache] Replaces the connection settings with a copy of `config` (the caller keeps its record); false
// for a null string in it or a port above 65535. Settings equal to the current ones change nothing.
// Otherwise the cache is no longer filled (`cache_get_status` false, so the next `init_cache` downloads
// everything) while its data stays readable; another server (scheme, address or port) also drops the
// token and the login and forgets the sync time. A new API version alone keeps the session.
QM_API bool cache_update_cfg(DataCache** cache, const ConfigFfi* config);

// [server] Log in with user name and password, or with an API token (which then has no expiry). On
// success the token is stored and the cache is logged in; on failure it is logged out and any earlier
// token kept.
QM_API bool cache_login(DataCache** cache, const char* username, const char* password);
QM_API bool cache_login_token(DataCache** cache, const char* token);
// [cache] Whether the cache is logged in (an atomic flag: never waits at all).
QM_API bool cache_check_login(DataCache* const* cache);
// [cache] Marks the cache logged out; the token stays.
QM_API void cache_invalidate_login(DataCache** cache);
// [cache] Why the server's refusal of the session token logged the cache out (the token stays, as with
// `cache_invalidate_login`), released with
// `free_string`: a sync's change-log or follow-up request answered 401 or 403, or a list that the full
// download or a refresh reads answered 401. A refusal answered for a token that a new login has replaced
// meanwhile signs nobody out. Null when the login ended otherwise, or a login, a sign-out or new settings
// came since.
QM_API char** cache_get_session_refusal(DataCache* const* cache);
// [cache] Signs out: drops the token and the login, and forgets why the last full download failed and
// its pause, so that the next login starts afresh. A full download still running for the session that
// ended installs nothing and leaves no reason. The data stays.
QM_API void cache_logout(DataCache** cache);
// [cache] True without a token or a null handle; false for a token without expiry.
QM_API bool cache_is_token_expired(DataCache* const* cache);
// [cache] Whole seconds until the token expires, at least 0; -1 without a token, without expiry or for a
// null handle.
QM_API int64_t cache_get_token_remaining_seconds(DataCache* const* cache);

// [server, many] Fills the cache: an incremental sync after a loaded snapshot, else a full download in
// phases. Needs a login and a healthy server. The download is installed in one step once every list
// arrived; the data already cached stays readable meanwhile. A failed one changes no data or flag, and for
// a while after it (longer after each failure) `init_cache` returns false at once without a request,
// unless a login, `cache_mark_clear`, `cache_clear` or new settings ask for a download at once. It keeps
// the login, except when the server refused the session's token (a list answered 401): then the cache is
// logged out, saying why (`cache_get_session_refusal`), and the next login downloads at once.
QM_API bool init_cache(DataCache** cache);
// [cache] Whether the cache has been filled (an atomic flag: never waits at all).
QM_API bool cache_get_status(DataCache* const* cache);
// [cache] Whether the containers and sensors have been read since the last full download installed. A full
// download brings none: until `cache_update_inv` or `cache_update_local` has had an answer for each of the
// two lists (a server holding none answers so; the two may answer in different refreshes), their caches
// are empty because they were not read, not because the server holds none. False for a new cache and after `cache_clear`; after
// `cache_load_from_file`, as the snapshot says they were when it was written (the inventory last known; a
// file written before they were read holds none, and a file of an earlier version counts as read). An
// atomic flag: never waits at all.
QM_API bool cache_inventory_read(DataCache* const* cache);
// [cache] The same of one list, the containers or the sensors: a view that shows one list waits for that
// one alone (the stock is what the sensors hold). `cache_inventory_read` is true when both are.
QM_API bool cache_containers_read(DataCache* const* cache);
QM_API bool cache_sensors_read(DataCache* const* cache);
// [cache] Why the last asking of the containers, or of the sensors, by `cache_update_inv` or
// `cache_update_local` failed: the server refused the list (403), answered another error, or sent what
// cannot be read. Each refresh asks again; a list read before keeps its records meanwhile. Released with
// `free_string`; null once the list answered, before any failure, and after `cache_clear`,
// `cache_load_from_file` or new settings for another server. An asking that found no server
// (`cache_connection_failed`) or that the program's end cut short, and a list the refresh did not reach,
// change nothing. Never waits for another call.
QM_API char** cache_get_containers_error(DataCache* const* cache);
QM_API char** cache_get_sensors_error(DataCache* const* cache);
// [cache] Marks the cache not filled, so the next `init_cache` downloads everything; the data stays
// readable meanwhile, but is not written to a snapshot file until that download installs. A snapshot
// write under way then renames nothing into place, and a snapshot read under way fills nothing.
QM_API bool cache_mark_clear(DataCache** cache);
// [cache] A hard refresh: marks the cache as `cache_mark_clear` does and, in the same step, deletes the
// snapshot file at `snapshot_path` (null or empty: none), so that no snapshot write or read under way
// brings its data back and the next start downloads everything, whatever ends the program first. Only the
// name goes in the call: the folder is synced, and the file's storage freed, on a thread of the cache's,
// which `free_cache` waits for, so the call never waits for a large file. 0 when done (also when there
// was no file), the error number when the file could not be deleted (the cache is marked all the same), -1
// for a null handle.
QM_API int32_t cache_hard_refresh(DataCache** cache, const char* snapshot_path);
// [cache] The same, telling also whether there was a snapshot file to delete: `deleted`, when not null, is
// set to true when a file was at `snapshot_path` and its name is gone, else to false (no path, no file
// there, a deletion that failed, a null handle). The same answers.
QM_API int32_t cache_hard_refresh_deleting(DataCache** cache, const char* snapshot_path, bool* deleted);
// [cache] Empties every entity cache and selection and forgets both times; token and login stay.
QM_API bool cache_clear(DataCache** cache);
// [server] Whether the server's change log lists changes since the last sync, or cannot be read and a
// full download is due. The list read is kept for the `cache_sync_incremental` that follows, which then
// does not ask for it again. A rejected token logs the cache out (the token stays), unless a new login
// replaced that token meanwhile.
QM_API bool cache_check_sync_needed(DataCache** cache);
// [server, many] Applies the server's changes since the last sync, all of them or none; true also when
// there were none. False, nothing applied and the sync time kept, when the change log or a follow-up
// request failed (a rejected token logs the cache out, the token kept, unless a new login replaced that
// token meanwhile). A change log that cannot be read is replaced by
// a full download, at most once an hour, which keeps the data readable until it installs as in
// `init_cache`. The next sync time is taken from the server's clock.
QM_API bool cache_sync_incremental(DataCache** cache);
// [server, many] Re-read from the server: containers and sensors; projects and BOMs; part types and
// parts; everything. They do nothing unless logged in. A refresh whose every list arrived (an empty
// inventory included) moves the last-updated time; a list answered 401 logs the cache out, saying why
// (`cache_get_session_refusal`), while what did arrive is still merged. A request that finds no server
// (`cache_connection_failed`) ends the refresh: no further list is asked for, so it waits at most one
// time limit for a silent server, and what arrived before is merged.
QM_API void cache_update_inv(DataCache** cache);
QM_API void cache_update_prjs(DataCache** cache);
QM_API void cache_update_parts(DataCache** cache);
QM_API void cache_update_local(DataCache** cache);

// [cache] Progress of the initial load, read from atomic counters (never waits at all). Phase: 0 idle, 1
// part types, 2 parts, 3 BOMs, 4 projects, 5 production sources, 6 production orders, 7 produced
// projects, 8 distributors, 9 done. From the moment the cache is no longer filled (`cache_mark_clear`,
// `cache_hard_refresh`, `cache_clear`, new settings) they are all 0 again, before the next download has
// begun; a download under way keeps its own.
QM_API uint8_t cache_get_progress_phase(DataCache* const* cache);
// Steps done in the current phase, steps in it, steps of the whole load, steps done in all.
QM_API uint32_t cache_get_progress_current(DataCache* const* cache);
QM_API uint32_t cache_get_progress_phase_total(DataCache* const* cache);
QM_API uint32_t cache_get_progress_total(DataCache* const* cache);
QM_API uint32_t cache_get_progress_completed(DataCache* const* cache);
// [cache] Progress of `cache_load_from_file`, read from atomic counters (never waits at all): the bytes of
// the snapshot file read so far, and the file's size. Both 0 until a load has opened its file, and again
// after a load that filled nothing; a load that filled the cache leaves them equal, until the cache is no
// longer filled. A file read a second time (another file renamed over the path, or a value too long for
// the stretch read ahead) counts its bytes from 0 again.
QM_API uint64_t cache_get_progress_file_read(DataCache* const* cache);
QM_API uint64_t cache_get_progress_file_size(DataCache* const* cache);

// [cache] Why the last full download failed, naming the part type or the kind whose list failed,
// released with `free_string`; null when none failed since the last that succeeded.
QM_API char** cache_get_download_error(DataCache* const* cache);
// [cache] When that failed download is tried again: the milliseconds left of the pause after it (longer
// after each failure, from 5 s up to 5 minutes), 0 once it is over (the next `init_cache` downloads), -1
// when none failed since the last that succeeded (as `cache_get_download_error`, and for a null handle).
// A login, `cache_mark_clear`, `cache_hard_refresh`, `cache_clear` and new settings end the pause at once.
// Never waits for another call.
QM_API int64_t cache_get_download_retry_ms(DataCache* const* cache);
// [cache] Why the last write the calling thread made failed (qm/types.h: every call that asks the server to
// change something), released with `free_string`: the server's own words as the core has them (its
// message for the status, with the status or the answer's text where the endpoint quotes them), or what
// kept the write from the server: "Not signed in", a record the cache does not hold, an argument that is
// missing or wrong (a container serial that is not 32 hexadecimal characters), no answer ("Error with
// connecting to server: ..." saying when it timed out, and after how long), or the program closing ("Ended:
// the program is closing"). A change whose request reached the server, and whose answer was lost, could not
// be read or did not come before the program's end, may have been made: "The server may have made the
// change, but its answer was lost (<why>): the next sync will show it" ("... its answer could not be
// read ...", "... the program ended before its answer came ..."). An answer that came after the settings
// moved to another server says what
// that server did, and that the cache was not changed. Null when that write succeeded, and on a thread that
// has made none. Each thread has its own: reads and the other threads' writes leave it as it is. Never
// waits.
QM_API char** cache_get_write_error(void);
// [cache] Whether a request of the last `init_cache`, `cache_update_*`, `cache_check_sync_needed` or
// `cache_sync_incremental` found no server: it could not connect, or no answer came within the time limit
// (its reason says "Error with connecting to server"). A refused session (401), an error status or an
// answer too large to take in are answers; a call that sent nothing found nothing. Never waits.
QM_API bool cache_connection_failed(DataCache* const* cache);
// [cache] The most bytes one answer to the cache's requests may take from now on (by default 4 GiB, room
// for the largest list of a 1,000,000-part catalogue); a longer answer fails its request. False for 0.
QM_API bool cache_set_max_response_bytes(DataCache** cache, uint64_t bytes);

// [cache] Time of the last full download or applied sync; of those or the last refresh. 0 when none.
QM_API int64_t cache_get_last_sync_time(DataCache* const* cache);
QM_API int64_t cache_get_last_updated(DataCache* const* cache);

// [file, large] Writes the snapshot through a temporary file moved over `path` (readable by the user
// alone); the folder must exist. The cache is copied in one read section and the file written after it;
// the old file's storage is freed after the move, outside the cache's lock.
// False, and the file left as it is, when the cache holds no complete data set (never filled, emptied, a
// failed download) or one that a new download is to replace (`cache_mark_clear`).
QM_API bool cache_dump_to_file(DataCache* const* cache, const char* path);
// [file, large] Loads a snapshot written by `cache_dump_to_file`: its data and both times replace the
// cache's, and the cache is marked filled. The connection settings are never changed: a snapshot written
// for other settings (another server or API version) is refused, as is a file that cannot be read or
// parsed, one that changed while it was read (when another file was renamed over the path meanwhile, that
// one is read instead, three readings at most), and any file when `cache_mark_clear`, `cache_hard_refresh`,
// `cache_clear` or another server came while it was read; false then, and nothing changes.
QM_API bool cache_load_from_file(DataCache** cache, const char* path);
// [cache] Clears the part type, part, BOM and project selections; container and sensor selections stay.
QM_API bool cache_unselect_all(DataCache** cache);

// Sends the core's log lines to `callback` instead of standard error; null returns them to standard
// error. Never waits.
QM_API void cache_set_log_callback(LogCallback callback);

QM_EXTERN_C_END

#endif
