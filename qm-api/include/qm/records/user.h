#ifndef QM_RECORDS_USER_H
#define QM_RECORDS_USER_H
// Users, API tokens and server workers as records. Text getters hand out a new string in a cell
// (`free_string`); a null cell gives null, 0 or the value named.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// A new user record with these values, to pass to `cache_edit_user`; sends nothing. Role 0 is a guest, 2
// an administrator, anything else a default user. Null when any text is null. Released with `free_user`.
QM_API User** new_user_ffi(const char* username, const char* email, const char* first_name,
                           const char* last_name, int32_t role);

QM_API char** user_get_username(User* const* user);
QM_API char** user_get_first_name(User* const* user);
QM_API char** user_get_last_name(User* const* user);
QM_API char** user_get_email(User* const* user);
// 0 guest, 1 default user, 2 administrator, 3 only when the server sends it; -1 for a null cell.
QM_API int32_t user_get_role(User* const* user);

// Release a user and a user list (list: false for a null array, count 0 releases nothing).
QM_API bool free_user(User** user);
QM_API bool free_user_vec(User*** array, size_t count);

// A new token request: a null label means none; an expiry (Unix seconds) of 0 or less, or beyond the
// dates the core can hold, means none. Null only for a label that is not UTF-8 (or out of memory).
// Released with `free_api_token_request`.
QM_API CreateApiTokenRequest** new_api_token_request_ffi(const char* label, int64_t expires);
QM_API bool free_api_token_request(CreateApiTokenRequest** request);

// A token as the server lists it.
QM_API char** api_token_info_get_label(ApiTokenInfo* const* info);
// The token type number as the server sends it; -1 for a null cell.
QM_API int32_t api_token_info_get_token_type(ApiTokenInfo* const* info);
QM_API int64_t api_token_info_get_created_at(ApiTokenInfo* const* info);
// 0 without expiry.
QM_API int64_t api_token_info_get_expires(ApiTokenInfo* const* info);
QM_API bool api_token_info_get_revoked(ApiTokenInfo* const* info);
// 0 when not revoked.
QM_API int64_t api_token_info_get_revoked_at(ApiTokenInfo* const* info);
QM_API bool free_api_token_info(ApiTokenInfo** info);
QM_API bool free_api_token_info_vec(ApiTokenInfo*** array, size_t count);

// A token just created: its text is shown only this once.
QM_API char** api_token_response_get_token(CreateApiTokenResponse* const* response);
QM_API char** api_token_response_get_label(CreateApiTokenResponse* const* response);
QM_API int64_t api_token_response_get_created_at(CreateApiTokenResponse* const* response);
// 0 without expiry.
QM_API int64_t api_token_response_get_expires(CreateApiTokenResponse* const* response);
QM_API bool free_api_token_response(CreateApiTokenResponse** response);

// A background worker of the server.
QM_API char** worker_status_get_name(WorkerStatus* const* status);
// 0 idle, 1 running, 2 failed; 2 for a null cell.
QM_API int32_t worker_status_get_state_kind(WorkerStatus* const* status);
// The message of a running or failed worker; null when idle.
QM_API char** worker_status_get_state_message(WorkerStatus* const* status);
// The server's own texts; null when absent.
QM_API char** worker_status_get_last_started(WorkerStatus* const* status);
QM_API char** worker_status_get_last_completed(WorkerStatus* const* status);
QM_API bool free_worker_status(WorkerStatus** status);
QM_API bool free_worker_status_vec(WorkerStatus*** array, size_t count);

QM_EXTERN_C_END

#endif
