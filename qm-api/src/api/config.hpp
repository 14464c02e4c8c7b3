#pragma once
// Connection settings and the URI builders; the one place where outside text is percent-encoded.
//
// Endpoints build their URI from segments; each segment is encoded, so a part type "a/b" or an MPN with
// "#" reaches its own resource:
//
//     cfg.get_uri({"parts", ptype, std::to_string(ipn)})   // .../api/v1/parts/a%2Fb/5
//     cfg.get_uri("parts/batch")                            // fixed text: inserted as is, never encoded
//     cfg.get_base_uri("auth/login")                        // server root: no "/api/" and version
//     cfg.get_uri({"changelog"}) + "?since=" + ...          // a query is the caller's own text
//
// Ordinary names (letters, digits, "-", "_", ".", "~", "+", ":", "@", ...) pass unchanged.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace qm::api {

// Percent-encodes one path segment: "%" "/" "?" "#", space, control characters, '"' "<" ">" "\" "`"
// "{" "}" and bytes >= 0x80 become %XX (upper-case hex); a segment that is exactly "." or ".." is
// encoded whole ("%2E", "%2E%2E").
std::string encode_segment(std::string_view segment);

struct Config {
  bool https = false;
  std::string base_url;
  std::optional<uint32_t> port;
  std::string version = "v1";

  // scheme, host[:port], "/api/", version, "/", path
  std::string get_uri(std::string_view path) const;
  std::string get_uri(std::initializer_list<std::string_view> segments) const;
  // scheme, host[:port], "/", path
  std::string get_base_uri(std::string_view path) const;
  std::string get_base_uri(std::initializer_list<std::string_view> segments) const;

  bool operator==(const Config&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, Config& out);
bool json_read(json::Reader& r, json::Cursor& c, Config& out);
void json_write(json::Writer& w, const Config& c);

// Fixed test settings: QM_TEST_HOST (else 127.0.0.1), QM_TEST_PORT (else 8118), plain HTTP, "v1".
Config test_config();

}  // namespace qm::api
