/*
 * Drives the user and API token calls against canned HTTP answers and checks both what is sent and
 * what comes back. Small factories wrap each call in a lambda taking a client and a config, so a
 * table row can hold the call until the runner makes it. Summary functions flatten a successful
 * result into one line of text, which lets success and failure share one expected string per row.
 * Two further tests stand outside the tables: one searches error messages for secrets, the other
 * sorts users and tokens by name.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "api/api_token.hpp"
#include "api/user.hpp"
#include "endpoint_table.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

using api::Config;
using api::HttpClient;
using api::User;
using api::UserRole;

// The same person as kUser, in JSON. It serves both as the server's answer and as the body
// expected from an edit, so a field changed here has to change in kUser as well.
constexpr const char* kUserJson =
    R"({"username":"ann","first_name":"Ann","last_name":"Lee","email":"ann@example.org","role":"AdminRole"})";
// Positional initialisation: User takes the email after the two names, while the NewUser built in
// create() takes it straight after the username.
const User kUser{"ann", "Ann", "Lee", "ann@example.org", UserRole::AdminRole};

// The role is printed as its number, so a reply naming "AdminRole" gives "ann 2". This shows that
// the role's text was mapped to the right enumerator.
std::string user_summary(const User& u) {
  return u.username + " " + std::to_string(int(u.role));
}
// Puts the count before the entries: one user gives "1 ann 2" and an empty list gives "0", so an
// empty answer still leaves something to compare.
std::string users_summary(const std::vector<User>& list) {
  std::string out = std::to_string(list.size());
  for (const auto& u : list) out += " " + user_summary(u);
  return out;
}

auto get_all() {
  return [](const HttpClient& c, const Config& cfg) {
    return describe(api::user::get_all(c, cfg, "tok"), users_summary);
  };
}
// The name is captured by value because the lambda runs after this function has returned. It goes
// in unescaped; the expected routes in the table show the escaping that the call itself must do.
auto get(std::string name) {
  return [name](const HttpClient& c, const Config& cfg) {
    return describe(api::user::get(c, cfg, "tok", name), user_summary);
  };
}
auto create() {
  return [](const HttpClient& c, const Config& cfg) {
    // The role asked for differs from the one in the canned reply. The expected "ok ann 2"
    // therefore proves that the result is read from the answer: echoing the request would not give
    // AdminRole's 2.
    const api::NewUser u{"ann", "ann@example.org", "Ann", "Lee", "pw-SECRET-1", UserRole::DefaultRole};
    return describe(api::user::create(c, cfg, "tok", u), user_summary);
  };
}
// Only the name in the route varies; the body is kUser whatever name is passed. The call yields no
// value, so there is no summary function and success reads just "ok".
auto edit(std::string name) {
  return [name](const HttpClient& c, const Config& cfg) {
    return describe(api::user::edit(c, cfg, "tok", name, kUser));
  };
}
// Takes a plain integer instead of UserRole so that a row can send a number such as 7 and check
// that it reaches the body unchanged.
auto role(std::string name, int32_t r) {
  return [=](const HttpClient& c, const Config& cfg) {
    return describe(api::user::update_role(c, cfg, "tok", name, r));
  };
}
auto passwd() {
  return [](const HttpClient& c, const Config& cfg) {
    // The old password comes before the new one. Both are strings, so swapping them would still
    // compile; passwd_body is what pins each to its key.
    return describe(api::user::change_password(c, cfg, "tok", "ann", "old-SECRET-2", "new-SECRET-3"));
  };
}

// Each row gives a name, method, route, canned answers, the call and the expected text, with the
// expected request body last where it matters. Rows marked "bare" fix the generic message without
// a status, whereas a 500 on get must add "500 Internal Server Error". The success code is exact
// too: create accepts 201 but not 200, and edit accepts 200 but not 204.
TEST(UserApi, Endpoints) {
  const std::string users = "/api/v1/users";
  const std::string ann = users + "/ann";
  const std::string create_body =
      R"({"username":"ann","email":"ann@example.org","first_name":"Ann","last_name":"Lee",)"
      R"("passwd":"pw-SECRET-1","role":"DefaultRole"})";
  const std::string passwd_body = R"({"old_password":"old-SECRET-2","new_password":"new-SECRET-3"})";
  run_cases(
      {
          {"list", "GET", users, {{200, std::string("[") + kUserJson + "]"}}, get_all(), "ok 1 ann 2"},
          {"list 403", "GET", users, {{403, ""}}, get_all(), "Client user is not allowed to list users"},
          {"list 500 is bare", "GET", users, {{500, ""}}, get_all(), "Unexpected error response from server"},
          {"list unreadable",
           "GET",
           users,
           {{200, R"([{"username":"ann"}])"}},
           get_all(),
           "Error parsing json: ..."},
          {"get", "GET", ann, {{200, kUserJson}}, get("ann"), "ok ann 2"},
          {"get is not compared with the name",
           "GET",
           users + "/bob",
           {{200, kUserJson}},
           get("bob"),
           "ok ann 2"},
          {"get a name with / and #",
           "GET",
           users + "/a%2Fb%23c",
           {{200, kUserJson}},
           get("a/b#c"),
           "ok ann 2"},
          {"get 403", "GET", ann, {{403, ""}}, get("ann"), "Client user is not allowed to access user"},
          {"get 404", "GET", ann, {{404, ""}}, get("ann"), "User does not exist"},
          {"get 500 with status",
           "GET",
           ann,
           {{500, ""}},
           get("ann"),
           "Unexpected error response from server: 500 Internal Server Error"},
          {"create", "POST", users, {{201, kUserJson}}, create(), "ok ann 2", create_body},
          {"create 200 is bare",
           "POST",
           users,
           {{200, kUserJson}},
           create(),
           "Unexpected error response from server"},
          {"create 400", "POST", users, {{400, ""}}, create(), "Client sent incorrect data"},
          {"create 403", "POST", users, {{403, ""}}, create(), "Client user is not allowed to create users"},
          {"create 409", "POST", users, {{409, ""}}, create(), "User already exists"},
          {"edit", "PUT", ann, {{200, "ignored"}}, edit("ann"), "ok", kUserJson},
          {"edit 400", "PUT", ann, {{400, ""}}, edit("ann"), "Client sent incorrect data"},
          {"edit 403", "PUT", ann, {{403, ""}}, edit("ann"), "Client user is not allowed to edit users"},
          {"edit 404", "PUT", ann, {{404, ""}}, edit("ann"), "User does not exist"},
          {"edit 204 is bare", "PUT", ann, {{204, ""}}, edit("ann"), "Unexpected error response from server"},
          {"role: a bare number", "PUT", ann + "/role", {{200, ""}}, role("ann", 2), "ok", "2"},
          {"role: sent as given", "PUT", ann + "/role", {{200, ""}}, role("ann", 7), "ok", "7"},
          {"role of a name with a space",
           "PUT",
           users + "/a%20b/role",
           {{200, ""}},
           role("a b", 0),
           "ok",
           "0"},
          {"role 400", "PUT", ann + "/role", {{400, ""}}, role("ann", 1), "Client sent incorrect data"},
          {"role 403",
           "PUT",
           ann + "/role",
           {{403, ""}},
           role("ann", 1),
           "Client user is not allowed to update user roles"},
          {"role 404", "PUT", ann + "/role", {{404, ""}}, role("ann", 1), "User does not exist"},
          {"role 500 is bare",
           "PUT",
           ann + "/role",
           {{500, ""}},
           role("ann", 1),
           "Unexpected error response from server"},
          {"password", "PUT", ann + "/passwd", {{200, ""}}, passwd(), "ok", passwd_body},
          {"password 400", "PUT", ann + "/passwd", {{400, ""}}, passwd(), "Client sent incorrect data"},
          {"password 403", "PUT", ann + "/passwd", {{403, ""}}, passwd(), "Old password is incorrect"},
          {"password 404", "PUT", ann + "/passwd", {{404, ""}}, passwd(), "User does not exist"},
          {"password 401 is bare",
           "PUT",
           ann + "/passwd",
           {{401, ""}},
           passwd(),
           "Unexpected error response from server"},
      },
      "tok");
}

// Failed calls whose request or answer carries a secret: the message never holds it.
TEST(UserApi, SecretsStayOutOfMessages) {
  // Only the first eight characters of each entry are searched for, so a new secret needs a
  // distinctive beginning that no ordinary error message contains. The last entry is all digits
  // because one case sends the token as a JSON number.
  const std::vector<std::string> secrets = {"pw-SECRET-1", "old-SECRET-2", "new-SECRET-3", "tok-SECRET-4",
                                            "8675309123456789"};
  struct Case {
    std::string name, method, route;
    Answer answer;
    // Returns the bare Error, not a described string, so that calls with different result types
    // fit one table.
    std::function<Error(const HttpClient&, const Config&)> run;
  };
  // Generic because the calls return different result types. A call that succeeds is turned into a
  // marker error, which the loop below rejects; without it, an unexpected success would pass for a
  // message free of secrets.
  auto err = [](auto r) { return r ? Error("unexpected success") : r.error(); };
  // The case lambdas capture this and err by reference, so both must outlive the loop that runs
  // them.
  const api::CreateApiTokenRequest req{"ci", std::nullopt};
  const std::vector<Case> cases = {
      {"password change answered with the body",
       "PUT",
       "/api/v1/users/ann/passwd",
       {403, R"({"old_password":"old-SECRET-2","new_password":"new-SECRET-3"})"},
       [&](auto& c, auto& cfg) {
         // The canned 403 echoes both passwords back, so a message that quoted the answer's body
         // would be caught, as would one that quoted the request.
         return err(api::user::change_password(c, cfg, "t", "ann", "old-SECRET-2", "new-SECRET-3"));
       }},
      {"user creation answered with the body",
       "POST",
       "/api/v1/users",
       {500, R"({"passwd":"pw-SECRET-1"})"},
       [&](auto& c, auto& cfg) {
         return err(
             api::user::create(c, cfg, "t", {"ann", "e", "f", "l", "pw-SECRET-1", UserRole::GuestRole}));
       }},
      {"token reply of the wrong shape",
       "POST",
       "/api/v1/tokens",
       {201, R"("tok-SECRET-4")"},
       [&](auto& c, auto& cfg) { return err(api::api_token::create(c, cfg, "t", req)); }},
      {"token reply with the token in a bad place",
       "POST",
       "/api/v1/tokens",
       {201, R"({"token":"x","label":"ci","createdAt":"tok-SECRET-4"})"},
       [&](auto& c, auto& cfg) { return err(api::api_token::create(c, cfg, "t", req)); }},
      {"token reply with a bad token value",
       "POST",
       "/api/v1/tokens",
       {201, R"({"token":["tok-SECRET-4"],"label":"ci","createdAt":"2026-01-01T00:00:00Z"})"},
       [&](auto& c, auto& cfg) { return err(api::api_token::create(c, cfg, "t", req)); }},
      {"token reply with the token as a number",
       "POST",
       "/api/v1/tokens",
       {201, R"({"token":8675309123456789,"label":"ci","createdAt":"2026-01-01T00:00:00Z"})"},
       [&](auto& c, auto& cfg) { return err(api::api_token::create(c, cfg, "t", req)); }},
      {"token creation refused with the body",
       "POST",
       "/api/v1/tokens",
       {409, R"({"token":"tok-SECRET-4"})"},
       [&](auto& c, auto& cfg) { return err(api::api_token::create(c, cfg, "t", req)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps an earlier answer from serving a later one, which matters
    // as several cases share the tokens route. The answer has to be registered before the call is
    // run.
    FakeServer server;
    server.answer(c.method, c.route, c.answer);
    HttpClient client;
    const Error e = c.run(client, server.config());
    EXPECT_NE(e.message, "unexpected success");
    // Searching for a prefix also catches a message that cuts the secret short: "tok-SECRET-4" is
    // looked for as "tok-SECR", and the numeric token as "86753091".
    for (const auto& s : secrets) EXPECT_EQ(e.message.find(s.substr(0, 8)), std::string::npos) << e.message;
  }
}

std::string opt_time(const std::optional<DateTime>& t) {
  return t ? t->to_rfc3339() : "none";
}

// Each entry reads label/type/expiry/state/revocation time, after the count. A token that has
// neither expired nor been revoked gives "ci/1/none/live/none"; its JSON has no "revoked" or
// "revokedAt" key, so the row also shows that both may be absent.
std::string tokens_summary(const std::vector<api::ApiTokenInfo>& list) {
  std::string out = std::to_string(list.size());
  for (const auto& t : list)
    out += " " + t.label + "/" + std::to_string(t.tokenType) + "/" + opt_time(t.expires) + "/" +
           (t.revoked ? "revoked" : "live") + "/" + opt_time(t.revokedAt);
  return out;
}

auto list() {
  return [](const HttpClient& c, const Config& cfg) {
    return describe(api::api_token::list(c, cfg, "tok"), tokens_summary);
  };
}
// The label is always "ci"; only the expiry varies. The summary prints the expiry found in the
// reply, not the one passed in, so the row that asks for 2027 still expects "ok abc none".
auto create_token(std::optional<DateTime> expires) {
  return [=](const HttpClient& c, const Config& cfg) {
    return describe(api::api_token::create(c, cfg, "tok", {"ci", expires}),
                    [](const api::CreateApiTokenResponse& r) { return r.token + " " + opt_time(r.expires); });
  };
}
// Copies the label for the later call. Rows pass "a/b c" and "..", whose expected routes are
// percent-encoded so that the label stays a single path segment.
auto revoke(std::string label) {
  return [=](const HttpClient& c, const Config& cfg) {
    return describe(api::api_token::revoke(c, cfg, "tok", label));
  };
}

// Works like the user table, with its own choices of status: revoke takes both 200 and 204 as
// success and ignores the body, while create insists on 201 even when a 200 carries a readable
// reply.
TEST(ApiTokenApi, Endpoints) {
  const std::string tokens = "/api/v1/tokens";
  const std::string reply =
      R"({"token":"abc","label":"ci","createdAt":"2026-01-01T00:00:00Z","expires":null})";
  // Midnight on 1 January 2027, which the request body must carry as "2027-01-01T00:00:00Z"; a
  // missing expiry is sent as an explicit null instead.
  const auto new_year = DateTime::from_civil({2027, 1, 1, 0, 0, 0, 0});
  run_cases(
      {
          {"list",
           "GET",
           tokens,
           {{200, R"([{"label":"ci","tokenType":1,"createdAt":"2026-01-01T00:00:00Z","expires":null},)"
                  R"({"label":"old","tokenType":2,"createdAt":"2026-01-01T00:00:00Z",)"
                  R"("expires":"2026-02-01T00:00:00Z","revoked":true,"revokedAt":"2026-01-15T00:00:00Z"}])"}},
           list(),
           "ok 2 ci/1/none/live/none old/2/2026-02-01T00:00:00Z/revoked/2026-01-15T00:00:00Z"},
          {"list 403", "GET", tokens, {{403, ""}}, list(), "Client user is not allowed to list tokens"},
          {"list 401 is bare", "GET", tokens, {{401, ""}}, list(), "Unexpected error response from server"},
          {"create without expiry",
           "POST",
           tokens,
           {{201, reply}},
           create_token(std::nullopt),
           "ok abc none",
           R"({"label":"ci","expires":null})"},
          {"create with expiry",
           "POST",
           tokens,
           {{201, reply}},
           create_token(new_year),
           "ok abc none",
           R"({"label":"ci","expires":"2027-01-01T00:00:00Z"})"},
          {"create 200 is bare",
           "POST",
           tokens,
           {{200, reply}},
           create_token(std::nullopt),
           "Unexpected error response from server"},
          {"create 400",
           "POST",
           tokens,
           {{400, ""}},
           create_token(std::nullopt),
           "Client sent incorrect data"},
          {"create 403",
           "POST",
           tokens,
           {{403, ""}},
           create_token(std::nullopt),
           "Client user is not allowed to create tokens"},
          {"create 409",
           "POST",
           tokens,
           {{409, ""}},
           create_token(std::nullopt),
           "Token with this label already exists"},
          {"create unreadable",
           "POST",
           tokens,
           {{201, R"({"token":"abc"})"}},
           create_token(std::nullopt),
           "Error parsing json: missing key \"label\""},
          {"revoke 200", "DELETE", tokens + "/ci", {{200, "ignored"}}, revoke("ci"), "ok"},
          {"revoke 204", "DELETE", tokens + "/ci", {{204, ""}}, revoke("ci"), "ok"},
          {"revoke a label with / and space",
           "DELETE",
           tokens + "/a%2Fb%20c",
           {{204, ""}},
           revoke("a/b c"),
           "ok"},
          {"revoke ..", "DELETE", tokens + "/%2E%2E", {{204, ""}}, revoke(".."), "ok"},
          {"revoke 403",
           "DELETE",
           tokens + "/ci",
           {{403, ""}},
           revoke("ci"),
           "Client user is not allowed to revoke tokens"},
          {"revoke 404", "DELETE", tokens + "/ci", {{404, ""}}, revoke("ci"), "Token not found"},
          {"revoke 500 with status",
           "DELETE",
           tokens + "/ci",
           {{500, ""}},
           revoke("ci"),
           "Unexpected error response from server: 500 Internal Server Error"},
      },
      "tok");
}

// Names compared byte by byte: upper case before lower case, "\xc3\xa9" (é) after "z".
const std::vector<std::string> kUnsorted = {"b", "\xc3\xa9", "B", "a", "z"};
// The first bytes are 0x42, 0x61, 0x62, 0x7A and 0xC3. std::string compares them as unsigned; as
// signed values 0xC3 would be negative and sort first. Keep the same names here as in kUnsorted.
const std::vector<std::string> kSorted = {"B", "a", "b", "z", "\xc3\xa9"};

TEST(UserApi, UsersAndTokensOrderByNameBytes) {
  std::vector<User> users;
  std::vector<api::ApiTokenInfo> tokens;
  for (const auto& n : kUnsorted) {
    // Every field but the name is the same for all users, so nothing else can decide the order.
    users.push_back({n, "f", "l", "e", UserRole::GuestRole});
    api::ApiTokenInfo t;
    t.label = n;
    tokens.push_back(t);
  }
  std::sort(users.begin(), users.end());
  std::sort(tokens.begin(), tokens.end());
  // Indexes both vectors by the length of kSorted, which relies on kUnsorted having at least as
  // many names.
  for (size_t i = 0; i < kSorted.size(); ++i) {
    EXPECT_EQ(users[i].username, kSorted[i]);
    EXPECT_EQ(tokens[i].label, kSorted[i]);
  }
}

}  // namespace
}  // namespace qm::test
