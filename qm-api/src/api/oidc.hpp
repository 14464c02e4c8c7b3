#pragma once
// Sign-in method and provider records. Readers: json::from_text<AuthMethodsResponse>(body), ...
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/auth.hpp"
#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {

struct OidcProviderInfo {
  std::string name;
  std::string loginUrl;
  std::optional<std::string> deviceFlowUrl;  // none: no device sign-in
  bool operator==(const OidcProviderInfo&) const = default;
};
// Providers are ordered by name, byte by byte.
inline bool operator<(const OidcProviderInfo& a, const OidcProviderInfo& b) {
  return a.name < b.name;
}
bool json_read(json::Reader& r, json::Value& v, OidcProviderInfo& out);
bool json_read(json::Reader& r, json::Cursor& c, OidcProviderInfo& out);
void json_write(json::Writer& w, const OidcProviderInfo& x);

struct AuthMethodsResponse {
  bool password = false;
  std::vector<OidcProviderInfo> oidc;
  bool operator==(const AuthMethodsResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, AuthMethodsResponse& out);
bool json_read(json::Reader& r, json::Cursor& c, AuthMethodsResponse& out);
void json_write(json::Writer& w, const AuthMethodsResponse& x);

struct LoginInitResponse {
  std::string authUrl;
  std::string state;
  bool operator==(const LoginInitResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, LoginInitResponse& out);
bool json_read(json::Reader& r, json::Cursor& c, LoginInitResponse& out);
void json_write(json::Writer& w, const LoginInitResponse& x);

struct DeviceInitResponse {
  std::string deviceCode;
  std::string userCode;
  std::string verificationUri;
  std::optional<std::string> verificationUriComplete;
  uint64_t expiresIn = 0;
  uint64_t interval = 0;
  bool operator==(const DeviceInitResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, DeviceInitResponse& out);
bool json_read(json::Reader& r, json::Cursor& c, DeviceInitResponse& out);
void json_write(json::Writer& w, const DeviceInitResponse& x);

// The browser sign-in callback body: keys "code" then "state".
struct CallbackRequest {
  std::string code;
  std::string state;
  bool operator==(const CallbackRequest&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, CallbackRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, CallbackRequest& out);
void json_write(json::Writer& w, const CallbackRequest& x);

// The device sign-in poll body: the one key "deviceCode".
struct DeviceTokenRequest {
  std::string deviceCode;
  bool operator==(const DeviceTokenRequest&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, DeviceTokenRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, DeviceTokenRequest& out);
void json_write(json::Writer& w, const DeviceTokenRequest& x);

// The outcome of one device sign-in poll.
struct DevicePollResult {
  enum class Kind : uint8_t { Pending = 0, Expired = 1, Success = 2, Error = 3 };
  Kind kind = Kind::Pending;
  std::optional<AuthToken> token;  // Success only
  std::string message;             // Error only
  bool operator==(const DevicePollResult&) const = default;
};

// Sign-in through the server's external providers. Every request goes to the server root without a
// bearer token; provider names are path segments (encoded). The core only makes these requests: opening
// the browser and the polling cadence are the caller's.
namespace oidc {

// GET auth/methods.
Result<AuthMethodsResponse> get_auth_methods(const HttpClient& client, const Config& cfg);
// GET auth/oidc/<provider>/login: the address to open and the state to send back.
Result<LoginInitResponse> oidc_login_init(const HttpClient& client, const Config& cfg,
                                          std::string_view provider);
// POST auth/oidc/<provider>/callback; 201 carries the session token as a JSON string.
Result<AuthToken> oidc_callback(const HttpClient& client, const Config& cfg, std::string_view provider,
                                std::string_view code, std::string_view state);
// POST auth/oidc/<provider>/device: starts a device sign-in.
Result<DeviceInitResponse> oidc_device_init(const HttpClient& client, const Config& cfg,
                                            std::string_view provider);
// POST auth/oidc/<provider>/device/token: one poll (202 pending, 410 expired, 201 the token); every
// failure is an Error result.
DevicePollResult oidc_device_poll(const HttpClient& client, const Config& cfg, std::string_view provider,
                                  std::string_view device_code);

}  // namespace oidc
}  // namespace qm::api
