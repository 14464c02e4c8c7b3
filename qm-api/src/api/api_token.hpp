#pragma once
// API token records. Readers: json::from_text<std::vector<ApiTokenInfo>>(body),
// json::from_text<CreateApiTokenResponse>(body).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

struct ApiTokenInfo {
  std::string label;
  int32_t tokenType = 0;
  DateTime createdAt;
  std::optional<DateTime> expires;  // none: no expiry
  bool revoked = false;
  std::optional<DateTime> revokedAt;
  bool operator==(const ApiTokenInfo&) const = default;
};
// Tokens are ordered by label, byte by byte.
inline bool operator<(const ApiTokenInfo& a, const ApiTokenInfo& b) {
  return a.label < b.label;
}
bool json_read(json::Reader& r, json::Value& v, ApiTokenInfo& out);
bool json_read(json::Reader& r, json::Cursor& c, ApiTokenInfo& out);
void json_write(json::Writer& w, const ApiTokenInfo& x);

struct CreateApiTokenResponse {
  std::string token;
  std::string label;
  DateTime createdAt;
  std::optional<DateTime> expires;
  bool operator==(const CreateApiTokenResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, CreateApiTokenResponse& out);
bool json_read(json::Reader& r, json::Cursor& c, CreateApiTokenResponse& out);
void json_write(json::Writer& w, const CreateApiTokenResponse& x);

// The token creation body: keys "label" and "expires" (RFC 3339 in UTC with "Z", null: never expires).
struct CreateApiTokenRequest {
  std::string label;
  std::optional<DateTime> expires;
  bool operator==(const CreateApiTokenRequest&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, CreateApiTokenRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, CreateApiTokenRequest& out);
void json_write(json::Writer& w, const CreateApiTokenRequest& x);

// Long-lived API tokens of the signed-in user. Token labels are path segments (encoded).
namespace api_token {

// GET tokens. Succeeds exactly when the bearer token is accepted, so it also checks a token.
Result<std::vector<ApiTokenInfo>> list(const HttpClient& client, const Config& cfg, std::string_view token);
// POST tokens; 201 gives the new token's text. A reply that cannot be read is reported without the
// token's text.
Result<CreateApiTokenResponse> create(const HttpClient& client, const Config& cfg, std::string_view token,
                                      const CreateApiTokenRequest& request);
// DELETE tokens/<label>; 200 and 204 succeed.
Status revoke(const HttpClient& client, const Config& cfg, std::string_view token, std::string_view label);

}  // namespace api_token
}  // namespace qm::api
