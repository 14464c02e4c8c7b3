#pragma once
// Sign-in method and provider records. Readers: json::from_text<AuthMethodsResponse>(body), ...
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace qm::api {

struct OidcProviderInfo {
  std::string name;
  std::string loginUrl;
  std::optional<std::string> deviceFlowUrl;  // none: no device sign-in
  bool operator==(const OidcProviderInfo&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, OidcProviderInfo& out);
void json_write(json::Writer& w, const OidcProviderInfo& x);

struct AuthMethodsResponse {
  bool password = false;
  std::vector<OidcProviderInfo> oidc;
  bool operator==(const AuthMethodsResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, AuthMethodsResponse& out);
void json_write(json::Writer& w, const AuthMethodsResponse& x);

struct LoginInitResponse {
  std::string authUrl;
  std::string state;
  bool operator==(const LoginInitResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, LoginInitResponse& out);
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
void json_write(json::Writer& w, const DeviceInitResponse& x);

}  // namespace qm::api
