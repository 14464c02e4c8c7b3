// The server's users, the session's API tokens and the server's workers, through the C interface. Each
// export sends one request through the cache's session; a refusal or any failure gives the failure value,
// and a write leaves its outcome, the server's message included, for the calling thread (write_call).
// The cache's data is never touched.
#include <optional>
#include <string>

#include "api/api_token.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/write_call.hpp"
#include "data/services/accounts.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/user.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;
namespace accounts = qm::data::accounts;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

// ---- users ----

size_t cache_get_all_users(DataCache* const* cache, User**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto users = accounts::get_all_users(c);
    // When the request fails, vec_to_tptr isn't called and `out` is not written. The caller must
    // go by the returned count before it looks at the array.
    return users ? fs::vec_to_tptr<User>(std::move(*users), out) : 0;
  });
}

User** cache_get_user(DataCache* const* cache, const char* username) {
  return with_cache<User**>(__func__, cache, nullptr, [&](Cache& c) -> User** {
    auto name = fs::borrow(username);
    // Checked before the request, so a null name never reaches the server.
    if (!name) return nullptr;
    auto user = accounts::get_user(c, *name);
    // An unknown user and a failed request both end in null, as the error held in `user` isn't
    // passed on by this read.
    return user ? fs::new_cell<User>(std::move(*user)) : nullptr;
  });
}

namespace {

// Builds the shared start of the messages on users, so that they name an account in the same way.
// Callers put words in front where needed, which gives "role of user ..." or "password of user
// ...".
std::string user_named(std::string_view name) {
  return "user " + qm::quoted(name);
}

}  // namespace

bool cache_create_user(DataCache* const* cache, const char* username, const char* email,
                       const char* first_name, const char* last_name, const char* password, int32_t role) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // The five texts are checked together and a failure ends the call before a request is made.
    // The role is a plain number and isn't part of this check.
    auto args = Write::text_args({{username, "user name"},
                                  {email, "e-mail address"},
                                  {first_name, "first name"},
                                  {last_name, "last name"},
                                  {password, "password"}});
    if (!args) return tl::unexpected(args.error());
    // The names are bound by position, so their order must follow the list above. They are all
    // texts, and a swap of, say, first and last name would still compile.
    const auto [name, mail, first, last, pass] = *args;
    // Only the user name goes into the message. The e-mail address and the password are left out
    // of it.
    w.about(user_named(name), "created");
    // The fields are filled by position as well. The std::string copies give the request its own
    // text instead of views of the caller's memory, and the numeric role is converted by
    // role_from_code on the way.
    const api::NewUser user{std::string(name), std::string(mail), std::string(first),
                            std::string(last), std::string(pass), api::role_from_code(role)};
    auto made = accounts::create_user(c, user);
    if (!made) return tl::unexpected(std::move(made.error()));
    // The value in `made` is dropped, since the export answers only true or false. An error is
    // moved out above so that its message reaches write_call.
    return {};
  });
}

bool cache_edit_user(DataCache* const* cache, const char* username, User* const* user) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto name = Write::text(username, "user name");
    if (!name) return tl::unexpected(name.error());
    // `username` picks the account and the record supplies the new values. The two are not
    // compared here, so a record with another name in it is passed on as it is.
    auto values = Write::record(user, "user");
    if (!values) return tl::unexpected(values.error());
    w.about(user_named(*name), "saved");
    // `values` is a result that holds a pointer to the record, hence the two dereferences. Both
    // are valid only after the test above.
    return accounts::edit_user(c, *name, **values);
  });
}

bool cache_update_user_role(DataCache* const* cache, const char* username, int32_t role) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto name = Write::text(username, "user name");
    if (!name) return tl::unexpected(name.error());
    w.about("role of " + user_named(*name), "changed");
    // The role goes on as the caller's number, while cache_create_user converts it with
    // role_from_code first. A change to the role codes has to look at both paths.
    return accounts::update_user_role(c, *name, role);
  });
}

bool cache_change_user_password(DataCache* const* cache, const char* username, const char* old_password,
                                const char* new_password) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto args = Write::text_args(
        {{username, "user name"}, {old_password, "old password"}, {new_password, "new password"}});
    if (!args) return tl::unexpected(args.error());
    // Old before new, as in the list above and in the call below. Both are texts, so the compiler
    // wouldn't notice an exchange.
    const auto [name, old_pass, new_pass] = *args;
    w.about("password of " + user_named(name), "changed");
    return accounts::change_user_password(c, name, old_pass, new_pass);
  });
}

// ---- API tokens ----

size_t cache_list_api_tokens(DataCache* const* cache, ApiTokenInfo**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto tokens = accounts::list_api_tokens(c);
    // As with the user list, a failed request gives 0 and leaves `out` unwritten.
    return tokens ? fs::vec_to_tptr<ApiTokenInfo>(std::move(*tokens), out) : 0;
  });
}

CreateApiTokenResponse** cache_create_api_token(DataCache* const* cache,
                                                CreateApiTokenRequest* const* request) {
  // The result type is spelled out because this write returns a handle instead of a bool. Its
  // failure value is therefore null, and the lambda's result carries either the cell or the error.
  return fs::write_call<CreateApiTokenResponse**>(
      __func__, cache, nullptr, [&](Cache& c, Write& w) -> qm::Result<CreateApiTokenResponse**> {
        auto r = Write::record(request, "token request");
        if (!r) return tl::unexpected(r.error());
        // The label is taken from the request record, so this may stand only after the test of
        // `r`. It is the one field of the request that the message shows.
        w.about("API token " + qm::quoted((*r)->label), "created");
        auto made = accounts::create_api_token(c, **r);
        if (!made) return tl::unexpected(std::move(made.error()));
        // The server's answer is moved into a cell that becomes the return value. On failure the
        // caller gets null and finds the reason in the stored outcome.
        return fs::cell_of<CreateApiTokenResponse>(std::move(*made));
      });
}

bool cache_revoke_api_token(DataCache* const* cache, const char* label) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto text = Write::text(label, "token's label");
    if (!text) return tl::unexpected(text.error());
    w.about("API token " + qm::quoted(*text), "revoked");
    // The token is revoked by its label, the same text that cache_create_api_token puts into its
    // message.
    return accounts::revoke_api_token(c, *text);
  });
}

// ---- workers ----

size_t cache_get_worker_status(DataCache* const* cache, WorkerStatus**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    // This request is made on the cache object directly, not through the accounts service. Its
    // result is treated like the lists above: 0 on failure, with `out` left alone.
    auto workers = c.get_worker_status();
    return workers ? fs::vec_to_tptr<WorkerStatus>(std::move(*workers), out) : 0;
  });
}
