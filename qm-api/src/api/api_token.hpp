#pragma once
// API token records. Readers: json::from_text<std::vector<ApiTokenInfo>>(body),
// json::from_text<CreateApiTokenResponse>(body).
#include <cstdint>
#include <optional>
#include <string>

#include "core/datetime.hpp"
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
bool json_read(json::Reader& r, json::Value& v, ApiTokenInfo& out);
void json_write(json::Writer& w, const ApiTokenInfo& x);

struct CreateApiTokenResponse {
  std::string token;
  std::string label;
  DateTime createdAt;
  std::optional<DateTime> expires;
  bool operator==(const CreateApiTokenResponse&) const = default;
};
bool json_read(json::Reader& r, json::Value& v, CreateApiTokenResponse& out);
void json_write(json::Writer& w, const CreateApiTokenResponse& x);

}  // namespace qm::api
