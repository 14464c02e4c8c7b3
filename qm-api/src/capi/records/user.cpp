// The server's records on the caller's side of the C interface: users, API tokens, workers, sign-in
// methods and provider logins, distributors with their field mappings and field discovery.
#include <cstdint>
#include <string>

#include "api/api_token.hpp"
#include "api/distributor.hpp"
#include "api/oidc.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "ffi_string/guard.hpp"
#include "qm/records/auth.h"
#include "qm/records/distributor.h"
#include "qm/records/user.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;

namespace {
using CUser = api::User;
using TokenInfo = api::ApiTokenInfo;
using TokenRequest = api::CreateApiTokenRequest;
using TokenResponse = api::CreateApiTokenResponse;
using Worker = api::WorkerStatus;
using Methods = api::AuthMethodsResponse;
using Provider = api::OidcProviderInfo;
using LoginInit = api::LoginInitResponse;
using DeviceInit = api::DeviceInitResponse;
using Dist = api::distributor::Distributor;
using Map = api::distributor::FieldMap;
using Discovery = api::distributor::DiscoveryResult;
}  // namespace

// ---- users ----

User** new_user_ffi(const char* username, const char* email, const char* first_name, const char* last_name,
                    int32_t role) {
  return fs::guarded<User**>(__func__, nullptr, [&]() -> User** {
    auto name = fs::borrow(username);
    auto mail = fs::borrow(email);
    auto first = fs::borrow(first_name);
    auto last = fs::borrow(last_name);
    if (!name || !mail || !first || !last) return nullptr;
    return fs::new_cell<User>(CUser{std::string(*name), std::string(*first), std::string(*last),
                                    std::string(*mail), api::role_from_code(role)});
  });
}

char** user_get_username(User* const* user) {
  return fs::with_record<char**>(__func__, user, nullptr,
                                 [](const CUser& u) { return fs::string_to_cchar_ptr(u.username); });
}

char** user_get_first_name(User* const* user) {
  return fs::with_record<char**>(__func__, user, nullptr,
                                 [](const CUser& u) { return fs::string_to_cchar_ptr(u.first_name); });
}

char** user_get_last_name(User* const* user) {
  return fs::with_record<char**>(__func__, user, nullptr,
                                 [](const CUser& u) { return fs::string_to_cchar_ptr(u.last_name); });
}

char** user_get_email(User* const* user) {
  return fs::with_record<char**>(__func__, user, nullptr,
                                 [](const CUser& u) { return fs::string_to_cchar_ptr(u.email); });
}

int32_t user_get_role(User* const* user) {
  return fs::with_record<int32_t>(__func__, user, -1,
                                  [](const CUser& u) { return static_cast<int32_t>(u.role); });
}

bool free_user(User** user) {
  return fs::free_cell(user);
}

bool free_user_vec(User*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- API tokens ----

CreateApiTokenRequest** new_api_token_request_ffi(const char* label, int64_t expires) {
  return fs::guarded<CreateApiTokenRequest**>(__func__, nullptr, [&]() -> CreateApiTokenRequest** {
    std::string text;
    if (label) {
      auto l = fs::borrow(label);
      if (!l) return nullptr;
      text = std::string(*l);
    }
    return fs::new_cell<CreateApiTokenRequest>(TokenRequest{std::move(text), fs::time_from_i64(expires)});
  });
}

bool free_api_token_request(CreateApiTokenRequest** request) {
  return fs::free_cell(request);
}

char** api_token_info_get_label(ApiTokenInfo* const* info) {
  return fs::with_record<char**>(__func__, info, nullptr,
                                 [](const TokenInfo& t) { return fs::string_to_cchar_ptr(t.label); });
}

int32_t api_token_info_get_token_type(ApiTokenInfo* const* info) {
  return fs::with_record<int32_t>(__func__, info, -1, [](const TokenInfo& t) { return t.tokenType; });
}

int64_t api_token_info_get_created_at(ApiTokenInfo* const* info) {
  return fs::with_record<int64_t>(__func__, info, 0,
                                  [](const TokenInfo& t) { return fs::time_to_i64(t.createdAt); });
}

int64_t api_token_info_get_expires(ApiTokenInfo* const* info) {
  return fs::with_record<int64_t>(__func__, info, 0,
                                  [](const TokenInfo& t) { return fs::time_to_i64(t.expires); });
}

bool api_token_info_get_revoked(ApiTokenInfo* const* info) {
  return fs::with_record<bool>(__func__, info, false, [](const TokenInfo& t) { return t.revoked; });
}

int64_t api_token_info_get_revoked_at(ApiTokenInfo* const* info) {
  return fs::with_record<int64_t>(__func__, info, 0,
                                  [](const TokenInfo& t) { return fs::time_to_i64(t.revokedAt); });
}

bool free_api_token_info(ApiTokenInfo** info) {
  return fs::free_cell(info);
}

bool free_api_token_info_vec(ApiTokenInfo*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

char** api_token_response_get_token(CreateApiTokenResponse* const* response) {
  return fs::with_record<char**>(__func__, response, nullptr,
                                 [](const TokenResponse& t) { return fs::string_to_cchar_ptr(t.token); });
}

char** api_token_response_get_label(CreateApiTokenResponse* const* response) {
  return fs::with_record<char**>(__func__, response, nullptr,
                                 [](const TokenResponse& t) { return fs::string_to_cchar_ptr(t.label); });
}

int64_t api_token_response_get_created_at(CreateApiTokenResponse* const* response) {
  return fs::with_record<int64_t>(__func__, response, 0,
                                  [](const TokenResponse& t) { return fs::time_to_i64(t.createdAt); });
}

int64_t api_token_response_get_expires(CreateApiTokenResponse* const* response) {
  return fs::with_record<int64_t>(__func__, response, 0,
                                  [](const TokenResponse& t) { return fs::time_to_i64(t.expires); });
}

bool free_api_token_response(CreateApiTokenResponse** response) {
  return fs::free_cell(response);
}

// ---- workers ----

char** worker_status_get_name(WorkerStatus* const* status) {
  return fs::with_record<char**>(__func__, status, nullptr,
                                 [](const Worker& w) { return fs::string_to_cchar_ptr(w.name); });
}

int32_t worker_status_get_state_kind(WorkerStatus* const* status) {
  return fs::with_record<int32_t>(__func__, status, 2,
                                  [](const Worker& w) { return static_cast<int32_t>(w.state.kind); });
}

char** worker_status_get_state_message(WorkerStatus* const* status) {
  return fs::with_record<char**>(__func__, status, nullptr, [](const Worker& w) -> char** {
    if (w.state.kind == api::WorkerState::Kind::Idle) return nullptr;
    return fs::string_to_cchar_ptr(w.state.message);
  });
}

char** worker_status_get_last_started(WorkerStatus* const* status) {
  return fs::with_record<char**>(__func__, status, nullptr,
                                 [](const Worker& w) { return fs::string_to_cchar_ptr(w.lastStarted); });
}

char** worker_status_get_last_completed(WorkerStatus* const* status) {
  return fs::with_record<char**>(__func__, status, nullptr,
                                 [](const Worker& w) { return fs::string_to_cchar_ptr(w.lastCompleted); });
}

bool free_worker_status(WorkerStatus** status) {
  return fs::free_cell(status);
}

bool free_worker_status_vec(WorkerStatus*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- sign-in methods and provider logins ----

bool auth_methods_get_password(AuthMethodsResponse* const* methods) {
  return fs::with_record<bool>(__func__, methods, false, [](const Methods& m) { return m.password; });
}

size_t auth_methods_get_oidc_count(AuthMethodsResponse* const* methods) {
  return fs::with_record<size_t>(__func__, methods, 0, [](const Methods& m) { return m.oidc.size(); });
}

size_t auth_methods_get_oidc_providers(AuthMethodsResponse* const* methods, OidcProviderInfo**** out) {
  return fs::with_record<size_t>(__func__, methods, 0, [&](const Methods& m) -> size_t {
    if (!out) return 0;
    return fs::vec_to_tptr<OidcProviderInfo>(m.oidc, out);
  });
}

bool free_auth_methods_response(AuthMethodsResponse** methods) {
  return fs::free_cell(methods);
}

char** oidc_provider_get_name(OidcProviderInfo* const* provider) {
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
    return fs::string_to_cchar_ptr(d.verificationUriComplete);
  });
}

uint64_t device_init_get_expires_in(DeviceInitResponse* const* init) {
  return fs::with_record<uint64_t>(__func__, init, 0, [](const DeviceInit& d) { return d.expiresIn; });
}

uint64_t device_init_get_interval(DeviceInitResponse* const* init) {
  return fs::with_record<uint64_t>(__func__, init, 0, [](const DeviceInit& d) { return d.interval; });
}

bool free_device_init_response(DeviceInitResponse** init) {
  return fs::free_cell(init);
}

// ---- distributors ----

int32_t distributor_get_id(Distributor* const* dist) {
  return fs::with_record<int32_t>(__func__, dist, -1, [](const Dist& d) { return d.id; });
}

char** distributor_get_name(Distributor* const* dist) {
  return fs::with_record<char**>(__func__, dist, nullptr,
                                 [](const Dist& d) { return fs::string_to_cchar_ptr(d.name); });
}

char** distributor_get_plugin(Distributor* const* dist) {
  return fs::with_record<char**>(__func__, dist, nullptr,
                                 [](const Dist& d) { return fs::string_to_cchar_ptr(d.plugin); });
}

bool distributor_get_plugin_enabled(Distributor* const* dist) {
  return fs::with_record<bool>(__func__, dist, false, [](const Dist& d) { return d.plugin_enabled; });
}

char** distributor_get_last_synced(Distributor* const* dist) {
  return fs::with_record<char**>(__func__, dist, nullptr,
                                 [](const Dist& d) { return fs::string_to_cchar_ptr(d.last_synced); });
}

size_t distributor_get_part_types(Distributor* const* dist, char*** out) {
  return fs::with_record<size_t>(__func__, dist, 0, [&](const Dist& d) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(d.part_types, out);
  });
}

int32_t distributor_get_order_source_id(Distributor* const* dist) {
  return fs::with_record<int32_t>(__func__, dist, -1,
                                  [](const Dist& d) { return d.order_source_id.value_or(-1); });
}

bool free_distributor(Distributor** dist) {
  return fs::free_cell(dist);
}

bool free_distributor_vec(Distributor*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- field mappings ----

int32_t field_map_get_dist_id(FieldMap* const* map) {
  return fs::with_record<int32_t>(__func__, map, -1, [](const Map& m) { return m.dist_id; });
}

char** field_map_get_dist_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.dist_name); });
}

int32_t field_map_get_ptype_id(FieldMap* const* map) {
  return fs::with_record<int32_t>(__func__, map, -1, [](const Map& m) { return m.ptype_id; });
}

char** field_map_get_ptype_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.ptype_name); });
}

char** field_map_get_dist_field_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.dist_field_name); });
}

char** field_map_get_qm_field_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.qm_field_name); });
}

bool free_field_map(FieldMap** map) {
  return fs::free_cell(map);
}

bool free_field_map_vec(FieldMap*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- field discovery ----

char** discovery_result_get_ptype_name(DiscoveryResult* const* result) {
  return fs::with_record<char**>(__func__, result, nullptr,
                                 [](const Discovery& r) { return fs::string_to_cchar_ptr(r.ptype_name); });
}

int32_t discovery_result_get_ptype_id(DiscoveryResult* const* result) {
  return fs::with_record<int32_t>(__func__, result, -1, [](const Discovery& r) { return r.ptype_id; });
}

size_t discovery_result_get_dist_fields(DiscoveryResult* const* result, char*** out) {
  return fs::with_record<size_t>(__func__, result, 0, [&](const Discovery& r) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(r.dist_fields, out);
  });
}

size_t discovery_result_get_qm_fields(DiscoveryResult* const* result, char*** out) {
  return fs::with_record<size_t>(__func__, result, 0, [&](const Discovery& r) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(r.qm_fields, out);
  });
}

char** discovery_result_get_mapping(DiscoveryResult* const* result, const char* dist_field) {
  return fs::with_record<char**>(__func__, result, nullptr, [&](const Discovery& r) -> char** {
    auto field = fs::borrow(dist_field);
    if (!field) return nullptr;
    auto it = r.existing_mappings.find(std::string(*field));
    return it == r.existing_mappings.end() ? nullptr : fs::string_to_cchar_ptr(it->second);
  });
}

uint64_t discovery_result_get_mapping_count(DiscoveryResult* const* result) {
  return fs::with_record<uint64_t>(__func__, result, 0,
                                   [](const Discovery& r) { return r.existing_mappings.size(); });
}

bool free_discovery_result(DiscoveryResult** result) {
  return fs::free_cell(result);
}

bool free_discovery_result_vec(DiscoveryResult*** array, size_t count) {
  return fs::free_cell_array(array, count);
}
