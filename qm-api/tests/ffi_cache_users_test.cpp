// Users, API tokens, worker status and provider sign-in through the C interface, against the stateful
// server over real HTTP. Lists and records handed out are read through their accessors and released with
// their free functions (the sanitizer build checks for leaks and double frees).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"

namespace qm::test {
namespace {

using api::WorkerState;

// Helpers here copy what they need into plain C++ values and release the handles before returning,
// so a test can compare names and roles without owning anything. They check with EXPECT because
// gtest's ASSERT macros need a function returning void.
class FfiUsersTest : public FfiCacheTest {
 protected:
  // The body of the last request the server received.
  std::string last_body() { return server.requests().back().body; }

  // The names keep the order of the list handed out, so a comparison also checks the sorting. The
  // count has to be kept with the array, because the free function takes both.
  std::vector<std::string> user_names() {
    User*** users = nullptr;
    const size_t n = cache_get_all_users(cache, &users);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i) names.push_back(*take(user_get_username(users[i])));
    EXPECT_TRUE(free_user_vec(users, n));
    return names;
  }
  // A missing user gives nullopt, which keeps it apart from role 0, a valid role. The role is read
  // before the handle is released.
  std::optional<int32_t> role_of(const char* name) {
    User** user = cache_get_user(cache, name);
    if (!user) return std::nullopt;
    const int32_t role = user_get_role(user);
    EXPECT_TRUE(free_user(user));
    return role;
  }
};

// Logged out, every user and token export answers its failure value, sends nothing and leaves its
// out-parameter alone; the worker status needs only a token, so it goes out after a failed login.
TEST_F(FfiUsersTest, LoggedOutNothingIsSentButWorkerStatusNeedsOnlyAToken) {
  // Makes the same calls in whatever login state the cache is in, and returns the worker count
  // together with whether the server's request count moved during the run. A false there covers
  // all the calls at once, the user and token ones included.
  auto none_sent = [&] {
    // The fixture's own address serves as a recognisable non-null value. It is compared but never
    // dereferenced, and a call that wrote null or an array would change it.
    User*** users = reinterpret_cast<User***>(this);  // a mark that must survive
    ApiTokenInfo*** tokens = reinterpret_cast<ApiTokenInfo***>(this);
    WorkerStatus*** workers = reinterpret_cast<WorkerStatus***>(this);
    // Both arguments are properly filled in, so a refusal below can't be put down to a missing
    // value.
    User** values = new_user_ffi("alice", "a@example.com", "A", "L", 1);
    CreateApiTokenRequest** request = new_api_token_request_ffi("ci", 0);
    const size_t before = server.request_count();
    EXPECT_EQ(cache_get_all_users(cache, &users), 0u);
    EXPECT_EQ(users, reinterpret_cast<User***>(this));
    EXPECT_EQ(cache_get_user(cache, "alice"), nullptr);
    EXPECT_FALSE(cache_create_user(cache, "zed", "z@example.com", "Z", "Z", "pw", 1));
    EXPECT_FALSE(cache_edit_user(cache, "alice", values));
    EXPECT_FALSE(cache_update_user_role(cache, "alice", 2));
    EXPECT_FALSE(cache_change_user_password(cache, "alice", "alice-pass", "new"));
    EXPECT_EQ(cache_list_api_tokens(cache, &tokens), 0u);
    EXPECT_EQ(tokens, reinterpret_cast<ApiTokenInfo***>(this));
    EXPECT_EQ(cache_create_api_token(cache, request), nullptr);
    EXPECT_FALSE(cache_revoke_api_token(cache, "ci"));
    const size_t worker_count = cache_get_worker_status(cache, &workers);
    const bool sent = server.request_count() != before;
    // With a count of 0 the pointer still holds the mark, and releasing that would hand the
    // fixture object itself to the free function.
    if (worker_count > 0) {
      EXPECT_TRUE(free_worker_status_vec(workers, worker_count));
    }
    EXPECT_TRUE(free_user(values));
    EXPECT_TRUE(free_api_token_request(request));
    return std::pair{worker_count, sent};
  };
  EXPECT_EQ(none_sent(), (std::pair<size_t, bool>{0, false}));  // no token at all

  login_admin();
  EXPECT_FALSE(cache_login(cache, "admin", "wrong"));  // logged out, the token kept
  // The server starts with two workers, hence the 2.
  EXPECT_EQ(none_sent(), (std::pair<size_t, bool>{2, true}));
}

TEST_F(FfiUsersTest, CreateReadEditAndRoleCodes) {
  login_admin();
  struct Case {
    const char* name;
    int32_t given;
    int32_t stored;
  };
  // Creating a user keeps the roles 0 and 2 as given, while 7 and -1 are both stored as 1. "Dan"
  // has a capital letter to show how the list below is sorted.
  const std::vector<Case> cases = {{"zed", 0, 0}, {"carol", 2, 2}, {"bob", 7, 1}, {"Dan", -1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cache_create_user(cache, c.name, "x@example.com", "First", "Last", "pw-1", c.given));
    EXPECT_EQ(role_of(c.name), c.stored);
  }
  EXPECT_FALSE(cache_create_user(cache, "bob", "x@example.com", "F", "L", "pw", 1));  // exists
  // The four new users join admin, alice and guest. Sorting goes by character code, so "Dan" comes
  // before "admin", and the refused second "bob" has left no extra entry.
  EXPECT_EQ(user_names(),
            (std::vector<std::string>{"Dan", "admin", "alice", "bob", "carol", "guest", "zed"}));

  User** values = new_user_ffi("bob", "bob@example.com", "Bob", "Stone", 2);
  // The edit borrows the values: the handle still belongs to the caller and is released right
  // after. Bob was stored with role 1, so reading back 2 shows that the edit changes the role as
  // well.
  ASSERT_TRUE(cache_edit_user(cache, "bob", values));
  EXPECT_TRUE(free_user(values));
  User** bob = cache_get_user(cache, "bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(take(user_get_email(bob)), "bob@example.com");
  EXPECT_EQ(take(user_get_first_name(bob)), "Bob");
  EXPECT_EQ(take(user_get_last_name(bob)), "Stone");
  EXPECT_EQ(user_get_role(bob), 2);
  EXPECT_TRUE(free_user(bob));
  EXPECT_EQ(cache_get_user(cache, "nobody"), nullptr);

  // A cell holding no user sends nothing.
  auto** empty = static_cast<User**>(std::malloc(sizeof(User*)));
  *empty = nullptr;
  // Taken just before the call, so that an equal count afterwards proves the refusal happened
  // without the server.
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_edit_user(cache, "bob", empty));
  EXPECT_EQ(server.request_count(), before);
  EXPECT_FALSE(free_user(empty));

  // The role number goes out as given; the server refuses 7.
  EXPECT_FALSE(cache_update_user_role(cache, "bob", 7));
  // The body shows that the 7 really reached the server, unlike in creation, where 7 ends up as
  // role 1.
  EXPECT_EQ(last_body(), "7");
  EXPECT_TRUE(cache_update_user_role(cache, "bob", 0));
  EXPECT_EQ(role_of("bob"), 0);

  // An administrator can set another user's password with the current one left empty. Logging in
  // with the new password proves the change, but it also turns the cache's session into bob's, so
  // it has to come last.
  EXPECT_TRUE(cache_change_user_password(cache, "bob", "", "pw-2"));
  EXPECT_TRUE(cache_login(cache, "bob", "pw-2"));
}

TEST_F(FfiUsersTest, ARefusedCallerGetsNothing) {
  // Guest is logged in, so these refusals concern what the account may do, not a missing login.
  // Reading its own record still works, as the last line shows.
  ASSERT_TRUE(cache_login(cache, "guest", "guest-pass"));
  User*** users = reinterpret_cast<User***>(this);
  EXPECT_EQ(cache_get_all_users(cache, &users), 0u);
  EXPECT_EQ(users, reinterpret_cast<User***>(this));
  EXPECT_FALSE(cache_create_user(cache, "eve", "e@example.com", "E", "E", "pw", 2));
  EXPECT_FALSE(cache_change_user_password(cache, "guest", "wrong", "pw"));
  EXPECT_EQ(role_of("guest"), 0);
}

// A string the core handed out may be handed back to a function that takes strings over: the core then
// owns it, the cell holds null and releasing the cell frees the string no second time.
TEST_F(FfiUsersTest, AHandedOutStringTakenOverIsFreedOnce) {
  login_admin();
  User** alice = cache_get_user(cache, "alice");
  char** name = user_get_username(alice);
  Part** part = new_part(0, 1, "M", "F", "R");
  ASSERT_TRUE(part_set_mpn(part, name));
  EXPECT_EQ(*name, nullptr);
  // The cell outlives the string it held and still has to be released, which succeeds even though
  // it now holds null.
  EXPECT_TRUE(free_string(name));
  EXPECT_EQ(take(part_get_mpn(part)), "alice");
  EXPECT_TRUE(free_part(part));
  EXPECT_TRUE(free_user(alice));
}

TEST_F(FfiUsersTest, ApiTokensCreatedListedByLabelAndRevoked) {
  login_admin();
  struct Made {
    const char* label;
    int64_t expires;
  };
  // The labels are created as "build" then "backup", the reverse of the order expected from the
  // listing, so the listing can't pass by keeping the order of creation.
  for (const Made& m : {Made{"build", 0}, Made{"backup", 4102444800}}) {
    SCOPED_TRACE(m.label);
    CreateApiTokenRequest** request = new_api_token_request_ffi(m.label, m.expires);
    CreateApiTokenResponse** made = cache_create_api_token(cache, request);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(take(api_token_response_get_label(made)), m.label);
    // A missing token and an empty one both end up as an empty string here, so one check catches
    // either.
    EXPECT_FALSE(take(api_token_response_get_token(made)).value_or("").empty());
    EXPECT_EQ(api_token_response_get_expires(made), m.expires);
    EXPECT_GT(api_token_response_get_created_at(made), 1704067200);
    EXPECT_TRUE(free_api_token_response(made));
    // The request is not used up by the first call. The same handle is sent again to provoke the
    // duplicate and is released afterwards.
    EXPECT_EQ(cache_create_api_token(cache, request), nullptr);  // the label is taken
    EXPECT_TRUE(free_api_token_request(request));
  }
  EXPECT_EQ(cache_create_api_token(cache, nullptr), nullptr);
  EXPECT_TRUE(cache_revoke_api_token(cache, "backup"));
  EXPECT_FALSE(cache_revoke_api_token(cache, "backup"));
  EXPECT_FALSE(cache_revoke_api_token(cache, "missing"));

  ApiTokenInfo*** tokens = nullptr;
  // Revoking marks a token but keeps it in the list, and the refused duplicates added nothing, so
  // two remain. This must be an ASSERT because the loop below indexes the array by the expected
  // size.
  ASSERT_EQ(cache_list_api_tokens(cache, &tokens), 2u);
  struct Listed {
    std::string label;
    int64_t expires;
    bool revoked;
    bool revoked_at;
  };
  const std::vector<Listed> want = {{"backup", 4102444800, true, true}, {"build", 0, false, false}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].label);
    EXPECT_EQ(take(api_token_info_get_label(tokens[i])), want[i].label);
    EXPECT_EQ(api_token_info_get_expires(tokens[i]), want[i].expires);
    EXPECT_EQ(api_token_info_get_revoked(tokens[i]), want[i].revoked);
    EXPECT_EQ(api_token_info_get_revoked_at(tokens[i]) > 0, want[i].revoked_at);
    EXPECT_EQ(api_token_info_get_token_type(tokens[i]), 1);
    EXPECT_GT(api_token_info_get_created_at(tokens[i]), 1704067200);
  }
  EXPECT_TRUE(free_api_token_info_vec(tokens, 2));
}

TEST_F(FfiUsersTest, WorkerStatusesSortedByNameWithTheirStates) {
  // The workers are put in as sync, backup, archive, so the sorted result below differs from the
  // stored order. Words such as "yesterday" show that the times are passed through as text and not
  // parsed.
  server.with_state([](ServerState& s) {
    s.workers() = {{"sync", {WorkerState::Kind::Running, "half way"}, "2024-05-01T10:00:00Z", std::nullopt},
                   {"backup", {WorkerState::Kind::Error, "disk full"}, "yesterday", "today"},
                   {"archive", {}, std::nullopt, std::nullopt}};
  });
  login_admin();
  WorkerStatus*** workers = nullptr;
  ASSERT_EQ(cache_get_worker_status(cache, &workers), 3u);
  struct Row {
    std::string name;
    int32_t kind;
    std::optional<std::string> message, started, completed;
  };
  // A default state reads as kind 0 without a message, Running as 1 and Error as 2. Absent times
  // come back as nullopt, not as empty strings.
  const std::vector<Row> want = {{"archive", 0, std::nullopt, std::nullopt, std::nullopt},
                                 {"backup", 2, "disk full", "yesterday", "today"},
                                 {"sync", 1, "half way", "2024-05-01T10:00:00Z", std::nullopt}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(take(worker_status_get_name(workers[i])), want[i].name);
    EXPECT_EQ(worker_status_get_state_kind(workers[i]), want[i].kind);
    EXPECT_EQ(take(worker_status_get_state_message(workers[i])), want[i].message);
    EXPECT_EQ(take(worker_status_get_last_started(workers[i])), want[i].started);
    EXPECT_EQ(take(worker_status_get_last_completed(workers[i])), want[i].completed);
  }
  EXPECT_TRUE(free_worker_status_vec(workers, 3));

  ASSERT_TRUE(cache_login(cache, "alice", "alice-pass"));  // not an administrator
  // The old pointer refers to an array already released. Resetting it lets the check below show
  // that the refused call wrote nothing.
  workers = nullptr;
  EXPECT_EQ(cache_get_worker_status(cache, &workers), 0u);
  EXPECT_EQ(workers, nullptr);
}

// ---- provider sign-in ----

TEST_F(FfiUsersTest, BrowserSignInThroughAProvider) {
  // No login comes first: the sign-in methods can be asked for by a cache that has no session yet.
  AuthMethodsResponse** methods = cache_get_auth_methods(cache);
  ASSERT_NE(methods, nullptr);
  EXPECT_TRUE(auth_methods_get_password(methods));
  EXPECT_EQ(auth_methods_get_oidc_count(methods), 1u);
  OidcProviderInfo*** providers = nullptr;
  ASSERT_EQ(auth_methods_get_oidc_providers(methods, &providers), 1u);
  const std::string base = server.url() + "/auth/oidc/local";
  EXPECT_EQ(take(oidc_provider_get_name(providers[0])), "local");
  EXPECT_EQ(take(oidc_provider_get_login_url(providers[0])), base + "/login");
  EXPECT_EQ(take(oidc_provider_get_device_flow_url(providers[0])), base + "/device");
  EXPECT_TRUE(free_oidc_provider_info_vec(providers, 1));
  EXPECT_TRUE(free_auth_methods_response(methods));

  EXPECT_EQ(cache_oidc_login_init(cache, "elsewhere"), nullptr);
  LoginInitResponse** init = cache_oidc_login_init(cache, "local");
  ASSERT_NE(init, nullptr);
  // Copied out because the state is needed for the callback after the response is released.
  const std::string state = *take(login_init_get_state(init));
  EXPECT_EQ(take(login_init_get_auth_url(init)), base + "/authorize?state=" + state);
  EXPECT_TRUE(free_login_init_response(init));

  // The state ties the callback to the sign-in begun above. Success logs the cache in and leaves
  // it with a token that still has time to run.
  ASSERT_TRUE(cache_oidc_callback(cache, "local", "alice", state.c_str()));
  EXPECT_TRUE(cache_check_login(cache));
  EXPECT_GT(cache_get_token_remaining_seconds(cache), 0);
  // A failed callback ends the login but keeps the token, the same outcome as a failed password
  // login.
  EXPECT_FALSE(cache_oidc_callback(cache, "local", "alice", state.c_str()));  // the state is used up
  EXPECT_FALSE(cache_check_login(cache));
  EXPECT_FALSE(cache_is_token_expired(cache));  // the earlier token stays
}

TEST_F(FfiUsersTest, DeviceSignInPendingThenConfirmedThenGone) {
  DeviceInitResponse** init = cache_oidc_device_init(cache, "local");
  ASSERT_NE(init, nullptr);
  // The two codes have different uses: the device code is what the cache polls with, the user code
  // is what the approval on the server is given for. Both are copied before the response is
  // released.
  const std::string device_code = *take(device_init_get_device_code(init));
  const std::string user_code = *take(device_init_get_user_code(init));
  const std::string verify = *take(device_init_get_verification_uri(init));
  EXPECT_EQ(verify, server.url() + "/auth/oidc/local/verify");
  EXPECT_EQ(take(device_init_get_verification_uri_complete(init)), verify + "?code=" + user_code);
  EXPECT_EQ(device_init_get_expires_in(init), 600u);
  EXPECT_EQ(device_init_get_interval(init), 1u);
  EXPECT_TRUE(free_device_init_response(init));

  // The poll answers 0 while approval is pending, 2 once it is confirmed, 1 when the code is no
  // longer valid and 3 for an unknown provider.
  EXPECT_EQ(cache_oidc_device_poll(cache, "local", device_code.c_str()), 0);
  EXPECT_FALSE(cache_check_login(cache));
  ASSERT_TRUE(server.with_state([&](ServerState& s) { return s.approve_device(user_code, "alice"); }));
  EXPECT_EQ(cache_oidc_device_poll(cache, "local", device_code.c_str()), 2);
  EXPECT_TRUE(cache_check_login(cache));
  EXPECT_EQ(cache_oidc_device_poll(cache, "local", device_code.c_str()), 1);  // used up: expired
  // Unlike a failed callback, a poll that finds the code used up leaves the existing login in
  // place.
  EXPECT_TRUE(cache_check_login(cache));
  EXPECT_EQ(cache_oidc_device_poll(cache, "elsewhere", device_code.c_str()), 3);
  EXPECT_EQ(cache_oidc_device_init(cache, "elsewhere"), nullptr);
}

}  // namespace
}  // namespace qm::test
