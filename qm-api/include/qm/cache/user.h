#ifndef QM_CACHE_USER_H
#define QM_CACHE_USER_H
// The server's users, the caller's API tokens and the server's workers. Each is [server] (qm/types.h):
// it sends one request and needs a login (the worker status only a token); a refusal or failure gives
// false, null or 0, with nothing sent while logged out. The cache is not changed. The creations, edits,
// role and password changes of users and the creation and revocation of tokens are writes (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// All users sorted by user name, released with `free_user_vec`.
QM_API size_t cache_get_all_users(DataCache* const* cache, User**** out);
// One user, released with `free_user`.
QM_API User** cache_get_user(DataCache* const* cache, const char* username);
// Role 0 guest, 2 administrator, anything else default user.
QM_API bool cache_create_user(DataCache* const* cache, const char* username, const char* email,
                              const char* first_name, const char* last_name, const char* password,
                              int32_t role);
// Replaces that user's values with those of `user` (made with `new_user_ffi`); the caller keeps it.
QM_API bool cache_edit_user(DataCache* const* cache, const char* username, User* const* user);
// Sends the role number as given.
QM_API bool cache_update_user_role(DataCache* const* cache, const char* username, int32_t role);
QM_API bool cache_change_user_password(DataCache* const* cache, const char* username,
                                       const char* old_password, const char* new_password);

// The caller's tokens sorted by label, released with `free_api_token_info_vec`.
QM_API size_t cache_list_api_tokens(DataCache* const* cache, ApiTokenInfo**** out);
// Creates a token from a request cell (`new_api_token_request_ffi`; the caller keeps it); the answer
// holds the token's text and is released with `free_api_token_response`.
QM_API CreateApiTokenResponse** cache_create_api_token(DataCache* const* cache,
                                                       CreateApiTokenRequest* const* request);
QM_API bool cache_revoke_api_token(DataCache* const* cache, const char* label);

// The server's workers sorted by name, released with `free_worker_status_vec`; needs a token, not the
// login.
QM_API size_t cache_get_worker_status(DataCache* const* cache, WorkerStatus**** out);

QM_EXTERN_C_END

#endif
