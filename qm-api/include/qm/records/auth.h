#ifndef QM_RECORDS_AUTH_H
#define QM_RECORDS_AUTH_H
// The server's sign-in methods and the answers of a provider login, as records. Text getters hand out a
// new string in a cell (`free_string`); a null cell gives null, 0 or false.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Whether the server accepts user name and password.
QM_API bool auth_methods_get_password(AuthMethodsResponse* const* methods);
QM_API size_t auth_methods_get_oidc_count(AuthMethodsResponse* const* methods);
// The identity providers, sorted by name, released with `free_oidc_provider_info_vec`. None is an empty
// list like any other (0, with `out` written); 0 and `out` untouched for a null argument.
QM_API size_t auth_methods_get_oidc_providers(AuthMethodsResponse* const* methods, OidcProviderInfo**** out);
QM_API bool free_auth_methods_response(AuthMethodsResponse** methods);

QM_API char** oidc_provider_get_name(OidcProviderInfo* const* provider);
QM_API char** oidc_provider_get_login_url(OidcProviderInfo* const* provider);
// Null when the provider offers no device login.
QM_API char** oidc_provider_get_device_flow_url(OidcProviderInfo* const* provider);
QM_API bool free_oidc_provider_info(OidcProviderInfo** provider);
QM_API bool free_oidc_provider_info_vec(OidcProviderInfo*** array, size_t count);

// A browser login started: where to send the user, and the state to hand back with the code.
QM_API char** login_init_get_auth_url(LoginInitResponse* const* init);
QM_API char** login_init_get_state(LoginInitResponse* const* init);
QM_API bool free_login_init_response(LoginInitResponse** init);

// A device login started: the codes to show and poll with, where the user confirms, and the lifetime and
// polling interval in seconds as the server sends them.
QM_API char** device_init_get_device_code(DeviceInitResponse* const* init);
QM_API char** device_init_get_user_code(DeviceInitResponse* const* init);
QM_API char** device_init_get_verification_uri(DeviceInitResponse* const* init);
// Null when the server sends none.
QM_API char** device_init_get_verification_uri_complete(DeviceInitResponse* const* init);
QM_API uint64_t device_init_get_expires_in(DeviceInitResponse* const* init);
QM_API uint64_t device_init_get_interval(DeviceInitResponse* const* init);
QM_API bool free_device_init_response(DeviceInitResponse** init);

QM_EXTERN_C_END

#endif
