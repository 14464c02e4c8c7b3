// The server's users, the session's API tokens and the server's workers, through the C interface. Each
// export sends one request through the cache's session; a refusal or any failure gives the failure value
// with the server's message dropped. The cache's data is never touched.
#include <optional>
#include <string>

#include "api/api_token.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "data/services/accounts.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/user.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;
namespace accounts = qm::data::accounts;
using qm::data::with_cache;
using Cache = qm::data::DataCache;

// ---- users ----

size_t cache_get_all_users(DataCache* const* cache, User**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto users = accounts::get_all_users(c);
    return users ? fs::vec_to_tptr<User>(std::move(*users), out) : 0;
  });
}

User** cache_get_user(DataCache* const* cache, const char* username) {
  return with_cache<User**>(__func__, cache, nullptr, [&](Cache& c) -> User** {
    auto name = fs::borrow(username);
    if (!name) return nullptr;
    auto user = accounts::get_user(c, *name);
    return user ? fs::new_cell<User>(std::move(*user)) : nullptr;
  });
}

bool cache_create_user(DataCache* const* cache, const char* username, const char* email,
                       const char* first_name, const char* last_name, const char* password, int32_t role) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(username);
    auto mail = fs::borrow(email);
    auto first = fs::borrow(first_name);
    auto last = fs::borrow(last_name);
    auto pass = fs::borrow(password);
    if (!name || !mail || !first || !last || !pass) return false;
    const api::NewUser user{std::string(*name), std::string(*mail), std::string(*first),
                            std::string(*last), std::string(*pass), api::role_from_code(role)};
    return bool(accounts::create_user(c, user));
  });
}

bool cache_edit_user(DataCache* const* cache, const char* username, User* const* user) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(username);
    const api::User* values = fs::record_of(user);
    return name && values && accounts::edit_user(c, *name, *values);
  });
}

bool cache_update_user_role(DataCache* const* cache, const char* username, int32_t role) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(username);
    return name && accounts::update_user_role(c, *name, role);
  });
}

bool cache_change_user_password(DataCache* const* cache, const char* username, const char* old_password,
                                const char* new_password) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(username);
    auto old_pass = fs::borrow(old_password);
    auto new_pass = fs::borrow(new_password);
    return name && old_pass && new_pass && accounts::change_user_password(c, *name, *old_pass, *new_pass);
  });
}

// ---- API tokens ----

size_t cache_list_api_tokens(DataCache* const* cache, ApiTokenInfo**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto tokens = accounts::list_api_tokens(c);
    return tokens ? fs::vec_to_tptr<ApiTokenInfo>(std::move(*tokens), out) : 0;
  });
}

CreateApiTokenResponse** cache_create_api_token(DataCache* const* cache,
                                                CreateApiTokenRequest* const* request) {
  return with_cache<CreateApiTokenResponse**>(
      __func__, cache, nullptr, [&](Cache& c) -> CreateApiTokenResponse** {
        const api::CreateApiTokenRequest* r = fs::record_of(request);
        if (!r) return nullptr;
        auto made = accounts::create_api_token(c, *r);
        return made ? fs::new_cell<CreateApiTokenResponse>(std::move(*made)) : nullptr;
      });
}

bool cache_revoke_api_token(DataCache* const* cache, const char* label) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto text = fs::borrow(label);
    return text && accounts::revoke_api_token(c, *text);
  });
}

// ---- workers ----

size_t cache_get_worker_status(DataCache* const* cache, WorkerStatus**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto workers = c.get_worker_status();
    return workers ? fs::vec_to_tptr<WorkerStatus>(std::move(*workers), out) : 0;
  });
}
