/*
 * Logs a user in with a name and password and turns the server's answer into a session token that
 * knows its expiry. login posts the encoded credentials and hands the returned text to from_jwt,
 * which takes the expiry from the claims inside it. create instead derives the expiry from the
 * local clock, and is_expired and remaining_seconds compare the stored expiry with that same
 * clock.
 */
#include "api/auth.hpp"

#include <vector>

#include "api/call.hpp"
#include "core/base64.hpp"
#include "json/record.hpp"

namespace qm::api {

template <class S, class V>
void user_login_fields(S& s, V& v) {
  v("username", s.username);
  v("password", s.password);
}
QM_JSON_RECORD(UserLogin, user_login_fields)

template <class S, class V>
void claims_fields(S& s, V& v) {
  v("exp", s.exp);
}
QM_JSON_RECORD(Claims, claims_fields)

namespace {

Result<Claims> decode_claims(std::string_view token) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Empty parts are kept: "a..b" yields three parts, "a.b" two and a text without a dot one. The
  // count check below is what makes parts[0] and parts[1] valid to index.
  while (true) {
    auto dot = token.find('.', start);
    parts.push_back(
        token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return fail("the token does not have three parts");
  auto header = base64::decode_url(parts[0]);
  if (!header) return fail("the header is not valid base64url");
  // The header has to be a JSON object, but none of its members is used here.
  auto header_value = json::parse(*header);
  if (!header_value || !header_value->is_object()) return fail("the header is not a JSON object");
  auto payload = base64::decode_url(parts[1]);
  if (!payload) return fail("the claims are not valid base64url");
  return json::from_text<Claims>(*payload);
}

}  // namespace

AuthToken AuthToken::create(std::string token, int64_t lifetime_seconds) {
  AuthToken out{std::move(token), std::nullopt};
  if (lifetime_seconds == 0) return out;
  DateTime now = DateTime::now();
  int64_t secs = 0;
  // An overflowed sum has wrapped around and could pass for an ordinary time, so the sign of the
  // lifetime picks the bound instead.
  if (__builtin_add_overflow(now.unix_seconds(), lifetime_seconds, &secs)) {
    secs = lifetime_seconds > 0 ? DateTime::kMaxUnix : DateTime::kMinUnix;
  }
  if (secs > DateTime::kMaxUnix) {
    out.expires_at = DateTime::from_unix(DateTime::kMaxUnix, 999'999'999);
  } else if (secs < DateTime::kMinUnix) {
    out.expires_at = DateTime::from_unix(DateTime::kMinUnix, 0);
  } else {
    out.expires_at = DateTime::from_unix(secs, now.nanos());
  }
  return out;
}

Result<AuthToken> AuthToken::from_jwt(std::string_view token) {
  auto claims = decode_claims(token);
  if (!claims) return fail("Failed to decode JWT: " + claims.error().message);
  auto expiry = DateTime::from_unix(claims->exp);
  if (!expiry) return fail("Invalid exp timestamp in JWT");
  return AuthToken{std::string(token), *expiry};
}

bool AuthToken::is_expired() const {
  // The instant of expiry itself already counts as expired; a token without an expiry gives false.
  return expires_at && DateTime::now() >= *expires_at;
}

int64_t AuthToken::remaining_seconds() const {
  if (!expires_at) return -1;
  DateTime now = DateTime::now();
  // Borrows like a subtraction by hand: expiry 10.2 s and now 8.7 s give 2, then 1 because .2 is
  // less than .7.
  int64_t secs = expires_at->unix_seconds() - now.unix_seconds();
  if (expires_at->nanos() < now.nanos()) --secs;  // truncated toward zero; negative ends as 0 below
  return secs < 0 ? 0 : secs;
}

namespace auth {

Result<AuthToken> login(const HttpClient& client, const Config& cfg, std::string_view username,
                        std::string_view password) {
  UserLogin body{base64::encode(username), base64::encode(password)};
  // No session exists yet, so no token is sent. The 201 body is read as a JSON string, which gives
  // from_jwt the bare text without quotes.
  auto token = call<std::string>(client, cfg.get_base_uri("auth/login"), std::nullopt, Method::Post,
                                 to_json(body), {201},
                                 {{400, "Client sent incorrect login data"},
                                  {401, "Invalid credentials"},
                                  {403, "User is not allowed to login"}},
                                 kBare);
  if (!token) return tl::unexpected(std::move(token.error()));
  return AuthToken::from_jwt(*token);
}

}  // namespace auth
}  // namespace qm::api
