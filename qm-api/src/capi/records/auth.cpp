// The server's sign-in methods and the answers of a provider login on the caller's side of the C
// interface.
#include <cstdint>
#include <string>

#include "api/oidc.hpp"
#include "capi/support/guard.hpp"
#include "qm/records/auth.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;

namespace {
using Methods = api::AuthMethodsResponse;
using Provider = api::OidcProviderInfo;
using LoginInit = api::LoginInitResponse;
using DeviceInit = api::DeviceInitResponse;
}  // namespace

// ---- sign-in methods and provider logins ----

bool auth_methods_get_password(AuthMethodsResponse* const* methods) {
  // False is also the answer for a null handle, so it doesn't prove that the server has password
  // sign-in turned off.
  return fs::with_record<bool>(__func__, methods, false, [](const Methods& m) { return m.password; });
}

size_t auth_methods_get_oidc_count(AuthMethodsResponse* const* methods) {
  return fs::with_record<size_t>(__func__, methods, 0, [](const Methods& m) { return m.oidc.size(); });
}

size_t auth_methods_get_oidc_providers(AuthMethodsResponse* const* methods, OidcProviderInfo**** out) {
  return fs::with_record<size_t>(__func__, methods, 0, [&](const Methods& m) -> size_t {
    // A null `out` gives 0 even when there are providers. A caller that wants only the number uses
    // auth_methods_get_oidc_count.
    if (!out) return 0;
    // The record is const here, so its list can't be moved out. Providers are handed out as copies
    // and a later call finds the same list again.
    return fs::vec_to_tptr<OidcProviderInfo>(m.oidc, out);
  });
}

bool free_auth_methods_response(AuthMethodsResponse** methods) {
  // Takes the same handle that the getters read, so none of them may be called with it afterwards.
  // The same holds for the other releases of a single record below.
  return fs::free_cell(methods);
}

char** oidc_provider_get_name(OidcProviderInfo* const* provider) {
  // The text is made from the record's field for this call and null stands for a null handle. The
  // getters below that return `char**` work in the same way.
  return fs::with_record<char**>(__func__, provider, nullptr,
                                 [](const Provider& p) { return fs::string_to_cchar_ptr(p.name); });
}

char** oidc_provider_get_login_url(OidcProviderInfo* const* provider) {
  return fs::with_record<char**>(__func__, provider, nullptr,
                                 [](const Provider& p) { return fs::string_to_cchar_ptr(p.loginUrl); });
}

char** oidc_provider_get_device_flow_url(OidcProviderInfo* const* provider) {
  return fs::with_record<char**>(__func__, provider, nullptr,
                                 [](const Provider& p) { return fs::string_to_cchar_ptr(p.deviceFlowUrl); });
}

bool free_oidc_provider_info(OidcProviderInfo** provider) {
  return fs::free_cell(provider);
}

bool free_oidc_provider_info_vec(OidcProviderInfo*** array, size_t count) {
  // `array` and `count` belong together: pass the number that auth_methods_get_oidc_providers
  // returned with this array, not a count taken from elsewhere.
  return fs::free_cell_array(array, count);
}

char** login_init_get_auth_url(LoginInitResponse* const* init) {
  return fs::with_record<char**>(__func__, init, nullptr,
                                 [](const LoginInit& l) { return fs::string_to_cchar_ptr(l.authUrl); });
}

char** login_init_get_state(LoginInitResponse* const* init) {
  return fs::with_record<char**>(__func__, init, nullptr,
                                 [](const LoginInit& l) { return fs::string_to_cchar_ptr(l.state); });
}

bool free_login_init_response(LoginInitResponse** init) {
  return fs::free_cell(init);
}

char** device_init_get_device_code(DeviceInitResponse* const* init) {
  // In the device flow the client polls with this code, while the user code below is the one a
  // person types in. They are not interchangeable.
  return fs::with_record<char**>(__func__, init, nullptr,
                                 [](const DeviceInit& d) { return fs::string_to_cchar_ptr(d.deviceCode); });
}

char** device_init_get_user_code(DeviceInitResponse* const* init) {
  return fs::with_record<char**>(__func__, init, nullptr,
                                 [](const DeviceInit& d) { return fs::string_to_cchar_ptr(d.userCode); });
}

char** device_init_get_verification_uri(DeviceInitResponse* const* init) {
  return fs::with_record<char**>(__func__, init, nullptr, [](const DeviceInit& d) {
    return fs::string_to_cchar_ptr(d.verificationUri);
  });
}

char** device_init_get_verification_uri_complete(DeviceInitResponse* const* init) {
  return fs::with_record<char**>(__func__, init, nullptr, [](const DeviceInit& d) {
    // Handed out separately from the plain address above. In the device flow this form already
    // includes the user code, so it suits a link or a QR code.
    return fs::string_to_cchar_ptr(d.verificationUriComplete);
  });
}

uint64_t device_init_get_expires_in(DeviceInitResponse* const* init) {
  // The fallback 0 looks like a login that has already expired, so the handle should be checked
  // before this number is used as a deadline.
  return fs::with_record<uint64_t>(__func__, init, 0, [](const DeviceInit& d) { return d.expiresIn; });
}

uint64_t device_init_get_interval(DeviceInitResponse* const* init) {
  // A null handle gives 0 here too. A caller that used it unchecked as the pause between two polls
  // would poll without waiting.
  return fs::with_record<uint64_t>(__func__, init, 0, [](const DeviceInit& d) { return d.interval; });
}

bool free_device_init_response(DeviceInitResponse** init) {
  return fs::free_cell(init);
}
