#pragma once
// The server's user accounts and the session's API tokens, reached through the cache's session. Each
// call needs the login: it copies settings and token in one read section and sends its one request with
// no lock held; the cache's data is never touched.
//
//     auto users = data::accounts::get_all_users(cache);        // "Not signed in" while logged out
//     data::accounts::update_user_role(cache, "alice", 2);
//
// While logged out (or without a token) every call fails with "Not signed in" and sends nothing.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/api_token.hpp"
#include "api/user.hpp"
#include "core/error.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data::accounts {

// Settings and token for a request that needs the login; none while logged out or without a token.
std::optional<Session> signed_in_session(const DataCache& cache);

Result<std::vector<api::User>> get_all_users(const DataCache& cache);
Result<api::User> get_user(const DataCache& cache, std::string_view username);
Result<api::User> create_user(const DataCache& cache, const api::NewUser& user);
Status edit_user(const DataCache& cache, std::string_view username, const api::User& user);
// The role number goes to the server as given.
Status update_user_role(const DataCache& cache, std::string_view username, int32_t role);
Status change_user_password(const DataCache& cache, std::string_view username, std::string_view old_password,
                            std::string_view new_password);

Result<std::vector<api::ApiTokenInfo>> list_api_tokens(const DataCache& cache);
Result<api::CreateApiTokenResponse> create_api_token(const DataCache& cache,
                                                     const api::CreateApiTokenRequest& request);
Status revoke_api_token(const DataCache& cache, std::string_view label);

}  // namespace qm::data::accounts
