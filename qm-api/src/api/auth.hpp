#pragma once
// Password login and the session token.
//
//     auto tok = api::auth::login(client, cfg, "alice", "secret");   // Result<AuthToken>
//     if (tok) use(tok->token);                                      // the bearer token text
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

// The login body: Base64 of the user name's and the password's UTF-8 bytes.
struct UserLogin {
  std::string username;
  std::string password;
};
bool json_read(json::Reader& r, json::Value& v, UserLogin& out);
bool json_read(json::Reader& r, json::Cursor& c, UserLogin& out);
void json_write(json::Writer& w, const UserLogin& x);

// The claims of a login token that are read: its expiry in Unix seconds.
struct Claims {
  int64_t exp = 0;
  bool operator==(const Claims&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, Claims& out);
bool json_read(json::Reader& r, json::Cursor& c, Claims& out);
void json_write(json::Writer& w, const Claims& x);

struct AuthToken {
  std::string token;
  std::optional<DateTime> expires_at;  // none: never expires

  // Lifetime 0: no expiry; otherwise now + lifetime seconds (negative: already expired), clamped to the
  // representable range.
  static AuthToken create(std::string token, int64_t lifetime_seconds);
  // Reads the expiry from the token's claims (no signature check); "Failed to decode JWT: ..." or
  // "Invalid exp timestamp in JWT".
  static Result<AuthToken> from_jwt(std::string_view token);

  bool is_expired() const;
  // -1 without expiry; otherwise whole seconds until the expiry, 0 once passed.
  int64_t remaining_seconds() const;

  bool operator==(const AuthToken&) const = default;
};

namespace auth {

// POST auth/login on the server root; only 201 succeeds.
Result<AuthToken> login(const HttpClient& client, const Config& cfg, std::string_view username,
                        std::string_view password);

}  // namespace auth
}  // namespace qm::api
