// Users, API tokens and server workers on the caller's side of the C interface.
#include <cstdint>
#include <string>

#include "api/api_token.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "capi/support/guard.hpp"
#include "qm/records/user.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;

namespace {
using CUser = api::User;
using TokenInfo = api::ApiTokenInfo;
using TokenRequest = api::CreateApiTokenRequest;
using TokenResponse = api::CreateApiTokenResponse;
using Worker = api::WorkerStatus;
}  // namespace

// ---- users ----

User** new_user_ffi(const char* username, const char* email, const char* first_name, const char* last_name,
                    int32_t role) {
  // Four string copies and the allocation of the cell can each run out of memory; guarded makes
  // every such case a null result.
  return fs::guarded<User**>(__func__, nullptr, [&]() -> User** {
    auto name = fs::borrow(username);
    auto mail = fs::borrow(email);
    auto first = fs::borrow(first_name);
    auto last = fs::borrow(last_name);
    // All four strings are required, and one refused string fails the whole call. The test
    // precedes the copies, so the dereferences below never touch an empty result.
    if (!name || !mail || !first || !last) return nullptr;
    // The record's order differs from the parameter order: the email comes second in the call but
    // fourth in the record, after both names. All four are strings, so the compiler would not
    // notice a swap. The role number goes through role_from_code instead of a bare cast.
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
  // The role goes out as the number of its enum value, with -1 for a failed access.
  return fs::with_record<int32_t>(__func__, user, -1,
                                  [](const CUser& u) { return static_cast<int32_t>(u.role); });
}

bool free_user(User** user) {
  return fs::free_cell(user);
}

bool free_user_vec(User*** array, size_t count) {
  // The count has to come from the caller, as the array alone does not tell how many users it
  // holds.
  return fs::free_cell_array(array, count);
}

// ---- API tokens ----

CreateApiTokenRequest** new_api_token_request_ffi(const char* label, int64_t expires) {
  // Unlike the strings of new_user_ffi, the label may be left out: a null pointer gives an empty
  // label, while a label that is present but refused by borrow still fails the call.
  return fs::guarded<CreateApiTokenRequest**>(__func__, nullptr, [&]() -> CreateApiTokenRequest** {
    std::string text;
    if (label) {
      auto l = fs::borrow(label);
      if (!l) return nullptr;
      text = std::string(*l);
    }
    // The text is moved since it is not needed again. The expiry goes through time_from_i64, the
    // reverse direction of the time_to_i64 used by the getters, so both sides share one
    // representation of time.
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
  // The type is passed on as the stored number, without a check against known types.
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
  // False means either a token that is not revoked or a record that could not be read, so a caller
  // that must be sure should first know that its handle is good.
  return fs::with_record<bool>(__func__, info, false, [](const TokenInfo& t) { return t.revoked; });
}

int64_t api_token_info_get_revoked_at(ApiTokenInfo* const* info) {
  // This reads its own field and does not look at the revoked flag; the two getters are
  // independent of each other.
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
  // The getters for ApiTokenInfo above offer no token text, so a caller has to take it from this
  // response before releasing it.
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
  // Releases the response record; strings fetched through its getters are separate results that
  // the caller handles on their own.
  return fs::free_cell(response);
}

// ---- workers ----

char** worker_status_get_name(WorkerStatus* const* status) {
  return fs::with_record<char**>(__func__, status, nullptr,
                                 [](const Worker& w) { return fs::string_to_cchar_ptr(w.name); });
}

int32_t worker_status_get_state_kind(WorkerStatus* const* status) {
  // The failure value is 2 here and not the -1 of user_get_role, so a null handle reads as a state
  // kind and cannot be recognised as an error by a negative number.
  return fs::with_record<int32_t>(__func__, status, 2,
                                  [](const Worker& w) { return static_cast<int32_t>(w.state.kind); });
}

char** worker_status_get_state_message(WorkerStatus* const* status) {
  return fs::with_record<char**>(__func__, status, nullptr, [](const Worker& w) -> char** {
    // An idle worker has no message to report, so the message field is not even read. Null alone
    // therefore does not prove a failure; worker_status_get_state_kind tells which state applies.
    if (w.state.kind == api::WorkerState::Kind::Idle) return nullptr;
    return fs::string_to_cchar_ptr(w.state.message);
  });
}

char** worker_status_get_last_started(WorkerStatus* const* status) {
  // Worker times go out as text, just as the record holds them, unlike the token times, which are
  // converted to integers.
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
  // As with the other lists, the count travels separately and must be supplied by the caller.
  return fs::free_cell_array(array, count);
}
