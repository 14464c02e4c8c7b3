/*
 * Checks the OIDC calls of the API client by turning each result into one line of text and
 * comparing it with the text expected in a table. Small factories build the calls: each returns a
 * closure that takes a client and a config, performs one request and flattens the reply or the
 * error into a string. The table pairs such a closure with the request it should send and the
 * scripted answers it receives, so status handling, JSON parsing and path encoding are all checked
 * as strings. A separate test covers the sort order of provider records.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "api/oidc.hpp"
#include "endpoint_table.hpp"

namespace qm::test {
namespace {

using namespace endpoint_table;

using api::Config;
using api::HttpClient;

// Claims {"sub":"alice","exp":1893456000} (2030-01-01T00:00:00Z); the signature is not checked.
const std::string kJwt =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhbGljZSIsImV4cCI6MTg5MzQ1NjAwMH0.c2ln";
// Claims {"sub":"alice"}: no expiry claim.
const std::string kJwtWithoutExp = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJhbGljZSJ9.c2ln";

// Makes a JSON string body by adding quotes only. Nothing is escaped, so the input must hold no
// quote, backslash or control character; the JWT constants qualify, being base64url text and dots.
std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Reports whether the token came through unchanged and which expiry was read from its claims. For
// kJwt, exp 1893456000 gives "jwt 2030-01-01T00:00:00Z".
std::string token_summary(const api::AuthToken& t) {
  // The parentheses around both conditionals are needed because + binds tighter than ?:.
  return (t.token == kJwt ? "jwt " : "other ") + (t.expires_at ? t.expires_at->to_rfc3339() : "none");
}

auto methods() {
  return [](const HttpClient& c, const Config& cfg) {
    return describe(api::oidc::get_auth_methods(c, cfg), [](const api::AuthMethodsResponse& r) {
      std::string out = r.password ? "password" : "no-password";
      // An absent device URL prints as "none", so it can't be mistaken for an empty one. Provider
      // Q with "/d" yields "Q//d": the first slash is the separator, the second belongs to the
      // URL.
      for (const auto& p : r.oidc) out += " " + p.name + "/" + p.deviceFlowUrl.value_or("none");
      return out;
    });
  };
}
auto login_init(std::string provider) {
  // Captures by value because the closure runs after this function has returned; a reference to
  // provider would dangle.
  return [=](const HttpClient& c, const Config& cfg) {
    return describe(api::oidc::oidc_login_init(c, cfg, provider),
                    [](const api::LoginInitResponse& r) { return r.authUrl + " " + r.state; });
  };
}
// The code and state are fixed here, and the "callback" row repeats them in its expected request
// body, so both places must change together.
auto callback(std::string provider) {
  return [=](const HttpClient& c, const Config& cfg) {
    return describe(api::oidc::oidc_callback(c, cfg, provider, "the-code", "the-state"), token_summary);
  };
}
auto device_init(std::string provider) {
  return [=](const HttpClient& c, const Config& cfg) {
    return describe(api::oidc::oidc_device_init(c, cfg, provider), [](const api::DeviceInitResponse& r) {
      return r.deviceCode + " " + r.userCode + " " + r.verificationUri + " " +
             r.verificationUriComplete.value_or("none") + " " + std::to_string(r.expiresIn) + " " +
             std::to_string(r.interval);
    });
  };
}
// Doesn't go through describe, because a poll reports failure inside its result: a kind, an
// optional token and a message. That is why poll rows expect no "ok" prefix.
auto poll(std::string provider) {
  return [=](const HttpClient& c, const Config& cfg) {
    auto r = api::oidc::oidc_device_poll(c, cfg, provider, "dev-1");
    // Prints the enumerator's number, so reordering the enum breaks the rows. They expect 0 for
    // pending (202), 1 for expired (410), 2 for success (201) and 3 for an error.
    std::string out = "kind " + std::to_string(int(r.kind));
    // Token and message are added only when present, so a pending poll gives just "kind 0".
    if (r.token) out += " " + token_summary(*r.token);
    if (!r.message.empty()) out += " " + r.message;
    return out;
  };
}

TEST(OidcApi, Endpoints) {
  const std::string methods_path = "/auth/methods";
  // Path prefix for the plain name P. Rows whose names need percent-encoding spell out the whole
  // path instead, such as "my/idp#1" as my%2Fidp%231.
  const std::string p = "/auth/oidc/P";
  const std::string device_reply =
      R"({"deviceCode":"dc","userCode":"UC","verificationUri":"https://v","expiresIn":600,"interval":5})";
  // Must carry the same device code that poll() passes, "dev-1".
  const std::string poll_body = R"({"deviceCode":"dev-1"})";
  // A Retry-After of 0 seconds asks for no delay between attempts. The last row queues this answer
  // three times and expects the retries to be exhausted.
  const Answer too_many{429, "", {{"Retry-After", "0"}}};
  run_cases(
      {
          {"methods",
           "GET",
           methods_path,
           {{200, R"({"password":true,"oidc":[{"name":"P","loginUrl":"/l"},)"
                  R"({"name":"Q","loginUrl":"/m","deviceFlowUrl":"/d"}]})"}},
           methods(),
           "ok password P/none Q//d"},
          {"methods without oidc",
           "GET",
           methods_path,
           {{200, R"({"password":true})"}},
           methods(),
           "Failed to parse auth methods: ..."},
          {"methods 500",
           "GET",
           methods_path,
           {{500, ""}},
           methods(),
           "Unexpected status from auth/methods: 500 Internal Server Error"},
          {"login init",
           "GET",
           p + "/login",
           {{200, R"({"authUrl":"https://idp/a","state":"s1"})"}},
           login_init("P"),
           "ok https://idp/a s1"},
          {"login init for a name with / and #",
           "GET",
           "/auth/oidc/my%2Fidp%231/login",
           {{200, R"({"authUrl":"u","state":"s"})"}},
           login_init("my/idp#1"),
           "ok u s"},
          {"login init unreadable",
           "GET",
           p + "/login",
           {{200, R"({"authUrl":"u"})"}},
           login_init("P"),
           "Failed to parse login init response: ..."},
          {"login init 404", "GET", p + "/login", {{404, ""}}, login_init("P"), "Unknown OIDC provider: P"},
          {"login init 404, the name quoted short",
           "GET",
           "/auth/oidc/P%1B[2J%7F/login",
           {{404, ""}},
           login_init("P\x1b[2J\x7f"),
           "Unknown OIDC provider: P\\u001b[2J\\u007f"},
          {"login init 500",
           "GET",
           p + "/login",
           {{500, ""}},
           login_init("P"),
           "Unexpected status from oidc login init: 500 Internal Server Error"},
          {"callback",
           "POST",
           p + "/callback",
           {{201, quoted(kJwt)}},
           callback("P"),
           "ok jwt 2030-01-01T00:00:00Z",
           R"({"code":"the-code","state":"the-state"})"},
          {"callback token without exp",
           "POST",
           p + "/callback",
           {{201, quoted(kJwtWithoutExp)}},
           callback("P"),
           "Failed to decode JWT: ..."},
          {"callback body not a string",
           "POST",
           p + "/callback",
           {{201, "{}"}},
           callback("P"),
           "Failed to parse callback token: ..."},
          {"callback 200",
           "POST",
           p + "/callback",
           {{200, quoted(kJwt)}},
           callback("P"),
           "Unexpected status from oidc callback: 200 OK"},
          {"callback 403",
           "POST",
           p + "/callback",
           {{403, ""}},
           callback("P"),
           "OIDC callback rejected (invalid or expired state)"},
          {"callback 404", "POST", p + "/callback", {{404, ""}}, callback("P"), "Unknown OIDC provider: P"},
          {"device init",
           "POST",
           p + "/device",
           {{200, device_reply}},
           device_init("P"),
           "ok dc UC https://v none 600 5",
           ""},
          {"device init interval 5.0",
           "POST",
           p + "/device",
           {{200,
             R"({"deviceCode":"dc","userCode":"UC","verificationUri":"v","expiresIn":600,"interval":5.0})"}},
           device_init("P"),
           "Failed to parse device init response: ..."},
          {"device init negative expiry",
           "POST",
           p + "/device",
           {{200,
             R"({"deviceCode":"dc","userCode":"UC","verificationUri":"v","expiresIn":-1,"interval":5})"}},
           device_init("P"),
           "Failed to parse device init response: ..."},
          {"device init 400",
           "POST",
           p + "/device",
           {{400, ""}},
           device_init("P"),
           "Provider 'P' does not support device flow"},
          {"device init 400, the name quoted short",
           "POST",
           "/auth/oidc/P%C2%85/device",
           {{400, ""}},
           device_init("P\xc2\x85"),
           "Provider 'P\\u0085' does not support device flow"},
          {"device init 404",
           "POST",
           p + "/device",
           {{404, ""}},
           device_init("P"),
           "Unknown OIDC provider: P"},
          {"device init 500",
           "POST",
           p + "/device",
           {{500, ""}},
           device_init("P"),
           "Unexpected status from oidc device init: 500 Internal Server Error"},
          {"poll pending", "POST", p + "/device/token", {{202, ""}}, poll("P"), "kind 0", poll_body},
          {"poll expired", "POST", p + "/device/token", {{410, ""}}, poll("P"), "kind 1", poll_body},
          {"poll success",
           "POST",
           p + "/device/token",
           {{201, quoted(kJwt)}},
           poll("P"),
           "kind 2 jwt 2030-01-01T00:00:00Z",
           poll_body},
          {"poll 200 is not success",
           "POST",
           p + "/device/token",
           {{200, quoted(kJwt)}},
           poll("P"),
           "kind 3 Device poll failed with status: 200 OK"},
          {"poll 201 unreadable",
           "POST",
           p + "/device/token",
           {{201, "[]"}},
           poll("P"),
           "kind 3 Failed to parse device token: ..."},
          {"poll 201 bad claims",
           "POST",
           p + "/device/token",
           {{201, quoted(kJwtWithoutExp)}},
           poll("P"),
           "kind 3 Failed to decode JWT: ..."},
          {"poll rate limited is an error, not pending",
           "POST",
           p + "/device/token",
           {too_many, too_many, too_many},
           poll("P"),
           "kind 3 Rate limited: max retries exhausted"},
      },
      std::nullopt);
}

TEST(OidcApi, ProvidersOrderByNameBytes) {
  // The names start out of order and the other fields are equal, so the name alone decides the
  // result.
  std::vector<api::OidcProviderInfo> providers = {{"b", "/l", {}}, {"\xc3\xa9", "/l", {}}, {"B", "/l", {}}};
  std::sort(providers.begin(), providers.end());
  std::string names;
  for (const auto& p : providers) names += p.name + " ";
  // Byte order puts B (0x42) before b (0x62), and é last because its first byte is 0xC3. Comparing
  // bytes as signed values would put é first. The trailing space comes from the loop.
  EXPECT_EQ(names, "B b \xc3\xa9 ");
}

}  // namespace
}  // namespace qm::test
