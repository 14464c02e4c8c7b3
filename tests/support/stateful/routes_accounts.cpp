// Health check, password login, sign-in providers, users, API tokens and worker status.
//
// The one sign-in provider is "local": its browser callback signs in as the user named by the code, and
// a device sign-in completes once a test approves its user code (ServerState::approve_device).
#include "api/api_token.hpp"
#include "api/auth.hpp"
#include "api/oidc.hpp"
#include "api/user.hpp"
#include "core/base64.hpp"
#include "routes.hpp"

namespace qm::test {
namespace {

// The routes take any name as ":provider", so each provider handler calls this first to answer 404
// for a name other than kProvider.
void need_provider(const Call& c) {
  if (c.param(0) != ServerState::kProvider) refuse(404, "Unknown provider");
}

// `param` is the position of the username in the path. Handlers that change the account work on a
// copy and store it with put_account, so a refusal on the way leaves the state as it was.
const Account& need_user(const Call& c, size_t param) {
  return need(c.state.account(c.param(param)), 404, "User does not exist");
}

// Both bounds are needed: the role route casts an integer from the body to the enum, and that can
// hold a number no role has, a negative one included.
bool valid_role(api::UserRole role) {
  return role >= api::UserRole::GuestRole && role < api::UserRole::NumRoles;
}

void add_sign_in(Router& r) {
  r.add("GET", "/server/health_check", Access::Open,
        [](Call&) { return json_reply(200, std::string("Health check good")); });

  r.add("POST", "/auth/login", Access::Open, [](Call& c) {
    // Name and password arrive base64-encoded. A body that does not read leaves both empty, so it
    // ends in the same 400 as text that does not decode.
    auto login = json::from_text<api::UserLogin>(c.body);
    auto user = login ? base64::decode(login->username) : std::nullopt;
    auto password = login ? base64::decode(login->password) : std::nullopt;
    if (!user || !password) refuse(400, "Client sent incorrect login data");
    const Account* a = c.state.account(*user);
    // An unknown user and a wrong password get the same answer, so the client cannot tell which of
    // the two was wrong.
    if (!a || a->password != *password) refuse(401, "Invalid credentials");
    return json_reply(201, c.state.issue_session(*user));
  });

  r.add("GET", "/auth/methods", Access::Open, [](Call& c) {
    const std::string base = c.base_url + "/auth/oidc/" + std::string(ServerState::kProvider);
    return json_reply(200,
                      api::AuthMethodsResponse{
                          true, {{std::string(ServerState::kProvider), base + "/login", base + "/device"}}});
  });

  r.add("GET", "/auth/oidc/:provider/login", Access::Open, [](Call& c) {
    need_provider(c);
    std::string state = c.state.new_oidc_state();
    return json_reply(
        200, api::LoginInitResponse{c.base_url + "/auth/oidc/local/authorize?state=" + state, state});
  });

  r.add("POST", "/auth/oidc/:provider/callback", Access::Open, [](Call& c) {
    need_provider(c);
    auto body = read_body<api::CallbackRequest>(c);
    // The code is the username itself. The state is taken first, and the account is looked up only
    // when the state was accepted; an unknown user gets the same 403 as a bad state.
    if (!c.state.take_oidc_state(body.state) || !c.state.account(body.code))
      refuse(403, "Invalid or expired state");
    return json_reply(201, c.state.issue_session(body.code));
  });

  r.add("POST", "/auth/oidc/:provider/device", Access::Open, [](Call& c) {
    need_provider(c);
    std::string code = c.state.start_device_sign_in();
    const std::string verify = c.base_url + "/auth/oidc/local/verify";
    // The sign-in was started just above and the state's mutex is held throughout, so no other
    // request can end it before this look-up.
    const DeviceSignIn& d = *c.state.device_sign_in(code);
    return json_reply(
        200, api::DeviceInitResponse{code, d.user_code, verify, verify + "?code=" + d.user_code, 600, 1});
  });

  r.add("POST", "/auth/oidc/:provider/device/token", Access::Open, [](Call& c) {
    need_provider(c);
    auto body = read_body<api::DeviceTokenRequest>(c);
    DeviceSignIn* d = c.state.device_sign_in(body.deviceCode);
    // The device polls this route: 410 for an unknown or expired code, 202 while nobody has
    // approved it, 201 with a session afterwards. The expiry time itself already counts as
    // expired.
    if (!d || c.state.clock() >= d->expires) {
      c.state.end_device_sign_in(body.deviceCode);
      return text_reply(410, "Device code expired");
    }
    if (!d->approved_user) return text_reply(202, "Authorization pending");
    // Copied out because `d` points to the sign-in that the next line ends.
    std::string user = *d->approved_user;
    c.state.end_device_sign_in(body.deviceCode);
    return json_reply(201, c.state.issue_session(user));
  });
}

void add_users(Router& r) {
  r.add("GET", "/api/v1/users", Access::Admin, [](Call& c) {
    // Each element pairs a key with an Account; only its `user` part is written, which keeps the
    // password beside it out of the list.
    return json_list(c.state.accounts(),
                     [](json::Writer& w, const auto& e) { json_write(w, e.second.user); });
  });

  r.add("GET", "/api/v1/users/:name", Access::Read, [](Call& c) {
    // Checked before the look-up, so a user who is not an admin gets 403 for another name whether
    // or not that account exists.
    if (!c.is_admin() && c.caller->user.username != c.param(0)) refuse(403, "Not allowed for this user");
    return json_reply(200, need_user(c, 0).user);
  });

  r.add("POST", "/api/v1/users", Access::Admin, [](Call& c) {
    auto body = read_body<api::NewUser>(c);
    if (body.username.empty() || body.passwd.empty() || !valid_role(body.role))
      refuse(400, "Client sent incorrect data");
    if (c.state.account(body.username)) refuse(409, "User already exists");
    Account a{{body.username, body.first_name, body.last_name, body.email, body.role}, body.passwd};
    c.state.put_account(a);
    return json_reply(201, a.user);
  });

  r.add("PUT", "/api/v1/users/:name", Access::Admin, [](Call& c) {
    auto body = read_body<api::User>(c);
    // A copy, because the stored account is removed below before the changed one is put back.
    Account a = need_user(c, 0);
    if (body.username.empty() || !valid_role(body.role)) refuse(400, "Client sent incorrect data");
    // An unchanged name is exempt, since the look-up would find the very account being edited.
    if (body.username != a.user.username && c.state.account(body.username))
      refuse(409, "User already exists");
    // Accounts are found by username. After a rename from "bob" to "rob", storing the new record
    // alone would leave "bob" behind as a second account.
    c.state.remove_account(a.user.username);
    // Only the user part is replaced; the password stays in `a` and goes on working after the
    // edit.
    a.user = body;
    c.state.put_account(a);
    return json_reply(200, a.user);
  });

  r.add("PUT", "/api/v1/users/:name/role", Access::Admin, [](Call& c) {
    // The body is a bare JSON integer, not an object.
    auto role = json::from_text<int32_t>(c.body);
    if (!role || !valid_role(api::UserRole(*role))) refuse(400, "Client sent incorrect data");
    Account a = need_user(c, 0);
    a.user.role = api::UserRole(*role);
    c.state.put_account(a);
    return json_reply(200, a.user);
  });

  r.add("PUT", "/api/v1/users/:name/passwd", Access::Read, [](Call& c) {
    auto body = read_body<api::ChangePassword>(c);
    Account a = need_user(c, 0);
    // The route is open to every signed-in user, so the rule is kept here: users change their own
    // password by giving the old one, and an admin sets another user's without it. An admin
    // changing their own password needs the old one too.
    const bool self = c.caller->user.username == a.user.username;
    if (!self && !c.is_admin()) refuse(403, "Not allowed for this user");
    if (self && body.old_password != a.password) refuse(403, "Old password is incorrect");
    if (body.new_password.empty()) refuse(400, "Client sent incorrect data");
    a.password = body.new_password;
    c.state.put_account(a);
    return json_reply(200, std::string("Password changed"));
  });

  r.add("GET", "/api/v1/status/workers", Access::Admin,
        [](Call& c) { return json_reply(200, c.state.workers()); });
}

void add_tokens(Router& r) {
  r.add("GET", "/api/v1/tokens", Access::Read, [](Call& c) {
    std::vector<api::ApiTokenInfo> out;
    // Revoked tokens are listed as well; only the owner is compared.
    for (const auto& t : c.state.api_tokens())
      if (t.owner == c.caller->user.username) out.push_back(t.info);
    return json_reply(200, out);
  });

  r.add("POST", "/api/v1/tokens", Access::Read, [](Call& c) {
    auto body = read_body<api::CreateApiTokenRequest>(c);
    if (body.label.empty()) refuse(400, "Client sent incorrect data");
    // A label has to be unique only among the caller's own tokens that are not revoked, so the
    // label of a revoked token can be used again.
    for (const auto& t : c.state.api_tokens())
      if (t.owner == c.caller->user.username && t.info.label == body.label && !t.info.revoked)
        refuse(409, "Token with this label already exists");
    ApiTokenEntry e{c.caller->user.username, c.state.new_api_token_text(), {}};
    e.info.label = body.label;
    e.info.tokenType = 1;
    e.info.createdAt = c.state.now();
    e.info.expires = body.expires;
    c.state.api_tokens().push_back(e);
    // The token text is part of this answer, while the list route sends only `info`.
    return json_reply(201,
                      api::CreateApiTokenResponse{e.token, e.info.label, e.info.createdAt, e.info.expires});
  });

  r.add("DELETE", "/api/v1/tokens/:label", Access::Read, [](Call& c) {
    // The entry is marked in place and stays in the list. Skipping revoked entries matters when a
    // label was reused: the older, revoked token is passed over and the live one is found.
    // Deleting the same token twice gives 404 the second time.
    for (auto& t : c.state.api_tokens())
      if (t.owner == c.caller->user.username && t.info.label == c.param(0) && !t.info.revoked) {
        t.info.revoked = true;
        t.info.revokedAt = c.state.now();
        return Reply{204, "", "text/plain"};
      }
    refuse(404, "Token not found");
  });
}

}  // namespace

void add_account_routes(Router& r) {
  add_sign_in(r);
  add_users(r);
  add_tokens(r);
}

}  // namespace qm::test
