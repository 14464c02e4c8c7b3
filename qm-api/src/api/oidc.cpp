/*
 * Ties the sign-in records that the server sends to their JSON keys: a template per record pairs
 * each key with a member, and the QM_JSON_RECORD line below it takes that list.
 */
#include "api/oidc.hpp"

#include "json/record.hpp"

namespace qm::api {

template <class S, class V>
void oidc_provider_info_fields(S& s, V& v) {
  // The quoted text is the key on the wire, so renaming a member must leave it alone. S also
  // deduces to a const record.
  v("name", s.name);
  v("loginUrl", s.loginUrl);
  v("deviceFlowUrl", s.deviceFlowUrl);
}
QM_JSON_RECORD(OidcProviderInfo, oidc_provider_info_fields)

template <class S, class V>
void auth_methods_response_fields(S& s, V& v) {
  v("password", s.password);
  v("oidc", s.oidc);
}
QM_JSON_RECORD(AuthMethodsResponse, auth_methods_response_fields)

template <class S, class V>
void login_init_response_fields(S& s, V& v) {
  v("authUrl", s.authUrl);
  v("state", s.state);
}
QM_JSON_RECORD(LoginInitResponse, login_init_response_fields)

template <class S, class V>
void device_init_response_fields(S& s, V& v) {
  v("deviceCode", s.deviceCode);
  v("userCode", s.userCode);
  v("verificationUri", s.verificationUri);
  v("verificationUriComplete", s.verificationUriComplete);
  v("expiresIn", s.expiresIn);
  v("interval", s.interval);
}
QM_JSON_RECORD(DeviceInitResponse, device_init_response_fields)

}  // namespace qm::api
