#include "api/config.hpp"
#include "capi/support/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "api/http_client.hpp"
#include "fake_server.hpp"
#include "json/record.hpp"

namespace qm::api {
namespace {

Config cfg(bool https, std::string base, std::optional<uint32_t> port, std::string version = "v1") {
  return Config{https, std::move(base), port, std::move(version)};
}

TEST(ConfigUri, Forms) {
  struct Case {
    Config config;
    bool base;
    const char* path;
    const char* expected;
  } cases[] = {
      {cfg(false, "inv.local", 8118), false, "parts/batch", "http://inv.local:8118/api/v1/parts/batch"},
      {cfg(true, "inv.local", 443), false, "parts", "https://inv.local:443/api/v1/parts"},
      {cfg(true, "inv.local", std::nullopt), true, "auth/login", "https://inv.local/auth/login"},
      {cfg(false, "10.0.0.2", 80), true, "server/health_check", "http://10.0.0.2:80/server/health_check"},
      {cfg(false, "h/", 1), false, "/x", "http://h/:1/api/v1//x"},
      {cfg(false, "h", std::nullopt, ""), false, "x", "http://h/api//x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.base ? c.config.get_base_uri(c.path) : c.config.get_uri(c.path), c.expected) << c.expected;
  }
}

TEST(ConfigUri, EncodesEachSegment) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Resistor", "Resistor"},
      {"A-Z_a.z~+:@!$&'()*,;=", "A-Z_a.z~+:@!$&'()*,;="},
      {"a/b", "a%2Fb"},
      {"x?y#z", "x%3Fy%23z"},
      {"100% 5", "100%25%205"},
      {"\"<>\\`{}", "%22%3C%3E%5C%60%7B%7D"},
      {"tab\there\x7f", "tab%09here%7F"},
      {"Kondensator \xC3\xA4", "Kondensator%20%C3%A4"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a..b", "a..b"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_segment(c.in), c.out) << c.in;

  Config c = cfg(false, "h", 1);
  EXPECT_EQ(c.get_uri({"parts", "a/b", "5"}), "http://h:1/api/v1/parts/a%2Fb/5");
  EXPECT_EQ(c.get_base_uri({"auth", "oidc", ".."}), "http://h:1/auth/oidc/%2E%2E");
}

// Over real HTTP: an encoded segment reaches the server as one segment; ordinary names unchanged.
TEST(ConfigUri, SegmentsReachTheServerIntact) {
  test::FakeServer server;
  HttpClient client;
  Config c = server.config();
  server.answer("GET", "/api/v1/parts/a%2Fb/M%23%3F%201", {200, "[]"});
  server.answer("GET", "/api/v1/parts/Resistor/5", {200, "[]"});
  server.answer("GET", "/server/health_check", {200, "[]"});
  for (auto uri : {c.get_uri({"parts", "a/b", "M#? 1"}), c.get_uri({"parts", "Resistor", "5"}),
                   c.get_base_uri("server/health_check")}) {
    auto res = http_client::with_retry(client, uri, std::nullopt, Method::Get);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->status, 200) << uri;
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/api/v1/parts/a/b/M#? 1");
  EXPECT_EQ(reqs[1].target, "/api/v1/parts/Resistor/5");
}

TEST(ConfigJson, ReadsAndWrites) {
  Config c = cfg(true, "srv", std::nullopt);
  std::string text = json::to_text(c);
  EXPECT_EQ(text, R"({"https":true,"base_url":"srv","port":null,"version":"v1"})");
  EXPECT_EQ(json::from_text<Config>(text), c);

  struct Case {
    const char* text;
    std::optional<uint32_t> port;  // expected port when it reads
    const char* error;             // part of the error, or nullptr
  } cases[] = {
      {R"({"https":false,"base_url":"h","version":"v1"})", std::nullopt, nullptr},
      {R"({"https":false,"base_url":"h","port":null,"version":"v1","extra":1})", std::nullopt, nullptr},
      {R"({"https":false,"base_url":"h","port":0,"version":"v1"})", 0u, nullptr},
      {R"({"https":false,"base_url":"h","port":4294967295,"version":"v1"})", 4294967295u, nullptr},
      {R"({"https":false,"base_url":"h","port":-1,"version":"v1"})", std::nullopt, "out of range"},
      {R"({"https":false,"base_url":"h","port":4294967296,"version":"v1"})", std::nullopt, "out of range"},
      {R"({"https":false,"base_url":"h","port":80.0,"version":"v1"})", std::nullopt, "wrong type"},
      {R"({"https":false,"base_url":"h","port":8})", std::nullopt, "missing key \"version\""},
      {R"([false,"h",null,"v1"])", std::nullopt, nullptr},
      {R"([false,"h","v1"])", std::nullopt, "wrong array length"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<Config>(c.text);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
    } else {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(r->port, c.port) << c.text;
    }
  }
}

TEST(ConfigFfiTest, Conversions) {
  ConfigFfi ffi{true, "inv.local", 0, "v1"};
  auto c = convert_config(&ffi);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, cfg(true, "inv.local", std::nullopt));
  EXPECT_EQ(c->get_uri("x"), "https://inv.local/api/v1/x");

  auto out = config_to_ffi(*c);
  EXPECT_TRUE(out.https);
  EXPECT_STREQ(out.base_url, "inv.local");
  EXPECT_EQ(out.port, 0);
  EXPECT_EQ(config_from_ffi(std::move(out)), *c);
}

// The port crosses as a signed number: none at 0 or below, refused above 65535.
TEST(ConfigFfiTest, Port) {
  struct Case {
    int32_t port;
    bool accepted;
    std::optional<uint32_t> kept;
  };
  for (const Case& c : std::vector<Case>{{-1, true, std::nullopt},
                                         {0, true, std::nullopt},
                                         {1, true, 1},
                                         {65535, true, 65535},
                                         {65536, false, std::nullopt}}) {
    ConfigFfi ffi{false, "h", c.port, "v1"};
    auto cfg = convert_config(&ffi);
    ASSERT_EQ(cfg.has_value(), c.accepted) << c.port;
    if (!cfg) continue;
    EXPECT_EQ(cfg->port, c.kept) << c.port;
    auto back = config_to_ffi(*cfg);
    EXPECT_EQ(back.port, c.kept ? c.port : 0) << c.port;
    config_from_ffi(std::move(back));
  }
}

// A null record or a null string inside it is "no settings", never a crash.
TEST(ConfigFfiTest, NullOrBrokenInputGivesNone) {
  ConfigFfi no_base{false, nullptr, 1, "h"};
  ConfigFfi no_version{false, "h", 1, nullptr};
  ConfigFfi not_utf8{false, "\xff", 1, "h"};
  EXPECT_FALSE(convert_config(nullptr));
  EXPECT_FALSE(convert_config(&no_base));
  EXPECT_FALSE(convert_config(&no_version));
  EXPECT_FALSE(convert_config(&not_utf8));
}

}  // namespace
}  // namespace qm::api
