/*
 * Runs each user-account and token request on behalf of the signed-in session. The public
 * functions wrap one api call in a lambda and hand it to signed_in, which gets the session and
 * either refuses or passes client, settings and token on. The request works on its own Session
 * value, so a logout during the call does not change what is being sent. Answers and errors go
 * back to the caller as they came.
 */
#include "data/services/accounts.hpp"

#include <type_traits>

#include "data/store/write_exchange.hpp"

namespace qm::data::accounts {

namespace {

// Sends `request(client, config, token)` on behalf of the signed-in session.
template <class F>
std::invoke_result_t<F, const api::HttpClient&, const api::Config&, std::string_view> signed_in(
    const DataCache& cache, F&& request) {
  // Kept in a local until the request returns: the config goes out as a reference and the token as
  // a view into this session, so neither may outlive it.
  const std::optional<Session> session = signed_in_session(cache);
  // The return type is the request's own, so this value has to convert to Status as well as to
  // each Result used below.
  if (!session) return not_signed_in();
  return request(cache.client(), session->config, std::string_view(session->token.token));
}

}  // namespace

std::optional<Session> signed_in_session(const DataCache& cache) {
  // A token alone is not enough: while check_login says no, none is returned even if the cache
  // still holds one. The result may be empty after this test too, when session() has nothing to
  // give.
  if (!cache.check_login()) return std::nullopt;
  return cache.session();
}

Result<std::vector<api::User>> get_all_users(const DataCache& cache) {
  return signed_in(cache, [](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::user::get_all(client, cfg, token);
  });
}

Result<api::User> get_user(const DataCache& cache, std::string_view username) {
  // Capturing by reference is enough here and below, since signed_in calls the lambda before it
  // returns and does not keep it.
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::user::get(client, cfg, token, username);
  });
}

Result<api::User> create_user(const DataCache& cache, const api::NewUser& user) {
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::user::create(client, cfg, token, user);
  });
}

// `username` picks the account and `user` is the record sent for it; the two are passed on
// separately and not compared here.
Status edit_user(const DataCache& cache, std::string_view username, const api::User& user) {
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::user::edit(client, cfg, token, username, user);
  });
}

Status update_user_role(const DataCache& cache, std::string_view username, int32_t role) {
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::user::update_role(client, cfg, token, username, role);
  });
}

// The two passwords are neighbours of the same type, so swapping them still compiles: the order is
// old, then new, here and in the api call.
Status change_user_password(const DataCache& cache, std::string_view username, std::string_view old_password,
                            std::string_view new_password) {
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::user::change_password(client, cfg, token, username, old_password, new_password);
  });
}

Result<std::vector<api::ApiTokenInfo>> list_api_tokens(const DataCache& cache) {
  return signed_in(cache, [](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::api_token::list(client, cfg, token);
  });
}

Result<api::CreateApiTokenResponse> create_api_token(const DataCache& cache,
                                                     const api::CreateApiTokenRequest& request) {
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::api_token::create(client, cfg, token, request);
  });
}

Status revoke_api_token(const DataCache& cache, std::string_view label) {
  return signed_in(cache, [&](const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return api::api_token::revoke(client, cfg, token, label);
  });
}

}  // namespace qm::data::accounts
