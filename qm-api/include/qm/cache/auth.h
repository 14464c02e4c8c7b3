#ifndef QM_CACHE_AUTH_H
#define QM_CACHE_AUTH_H
// Signing in through an identity provider, in a browser or with a device code. None needs a login; a
// provider login that succeeds stores the token and logs the cache in as `cache_login` does. Each call
// is [server]: one request (qm/types.h).
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// How the server accepts logins, released with `free_auth_methods_response`; null on any failure.
QM_API AuthMethodsResponse** cache_get_auth_methods(DataCache* const* cache);
// Starts a browser login with that provider, released with `free_login_init_response`; null on any
// failure.
QM_API LoginInitResponse** cache_oidc_login_init(DataCache* const* cache, const char* provider);
// Completes a browser login with the provider's code and the state; a failure logs the cache out.
QM_API bool cache_oidc_callback(DataCache** cache, const char* provider, const char* code, const char* state);
// Starts a device login, released with `free_device_init_response`; null on any failure.
QM_API DeviceInitResponse** cache_oidc_device_init(DataCache* const* cache, const char* provider);
// Asks once whether the user has confirmed the device code: 0 pending, 1 expired, 2 logged in, 3 error
// (also for a null argument). The core never polls by itself: the caller chooses when to ask again.
QM_API int32_t cache_oidc_device_poll(DataCache** cache, const char* provider, const char* device_code);

QM_EXTERN_C_END

#endif
