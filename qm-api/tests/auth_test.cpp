/*
 * Tests base64 coding, the reading of a JWT's expiry, token lifetimes, and the login and
 * health-check calls. The token tests work on strings alone, with jwt() building tokens from raw
 * claims. The request tests share a fixture holding a fake server and a client: each sets an
 * answer for a route, makes the call, then reads back the recorded request. The answer has to be
 * set before the call that is meant to receive it.
 */
#include "api/auth.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/server.hpp"
#include "core/base64.hpp"
#include "fake_server.hpp"

namespace qm::api {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The signature is appended as given, without encoding, so a test can pass text that is not
// base64url at all.
std::string jwt(std::string_view claims, std::string_view signature = "c2ln") {
  return base64::encode_url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64::encode_url(claims) + "." +
         std::string(signature);
}

TEST(Base64, Encodes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"foobar", "Zm9vYmFy"},
               {"\xC3\xBC\xFF\xFE", "w7z//g=="}};
  for (const auto& c : cases) EXPECT_EQ(base64::encode(c.in), c.out) << c.in;
  // The URL form swaps '/' for '_' and may come with or without its padding; both spellings give
  // the same four bytes.
  EXPECT_EQ(base64::decode_url("w7z__g"), "\xC3\xBC\xFF\xFE");
  EXPECT_EQ(base64::decode_url("w7z__g=="), "\xC3\xBC\xFF\xFE");
  EXPECT_FALSE(base64::decode_url("w7z/"));
  // Five characters leave one over after a group of four, and its 6 bits cannot fill a byte.
  EXPECT_FALSE(base64::decode_url("abcde"));
  EXPECT_EQ(base64::encode_url("\xC3\xBC\xFF\xFE"), "w7z__g");
  for (const auto& c : cases) EXPECT_EQ(base64::decode(c.out), c.in) << c.out;
  // The standard decoder is strict: padding must be complete and stand at the end, and the URL
  // alphabet is refused.
  for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v=Yg=", "w7z__g=="})
    EXPECT_FALSE(base64::decode(bad)) << bad;
}

TEST(Jwt, ReadsExpiryWithoutCheckingSignature) {
  // '!' is outside the base64url alphabet, so success here shows that the signature is not even
  // decoded.
  auto t = AuthToken::from_jwt(jwt(R"({"sub":"alice","iat":1,"roles":["a"],"exp":1700000000})", "bad!sig"));
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->expires_at, DateTime::from_unix(1700000000));
  EXPECT_TRUE(t->is_expired());
  EXPECT_EQ(t->remaining_seconds(), 0);

  // An exp of 0 is a real moment, the epoch, and not "no expiry" as a lifetime of 0 is in
  // AuthToken::create.
  auto epoch = AuthToken::from_jwt(jwt(R"({"exp":0})"));
  ASSERT_TRUE(epoch);
  EXPECT_EQ(epoch->expires_at->to_rfc3339(), "1970-01-01T00:00:00Z");
  EXPECT_TRUE(epoch->is_expired());
  EXPECT_EQ(epoch->remaining_seconds(), 0);

  auto before = AuthToken::from_jwt(jwt(R"({"exp":-86400})"));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->expires_at->to_rfc3339(), "1969-12-31T00:00:00Z");

  auto future = AuthToken::from_jwt(jwt(R"({"exp":4102444800})"));  // 2100-01-01
  ASSERT_TRUE(future);
  EXPECT_FALSE(future->is_expired());
  // 4102444800 minus the current time stays above this bound while the clock is below 2102444800,
  // in 2036.
  EXPECT_GT(future->remaining_seconds(), 2'000'000'000);
}

// 253402300800 is the first second of the year 10000, one past the calendar, so it parses as an
// integer and fails as a date. The same goes for 9223372036854775807, the largest int64_t; one
// more no longer fits the type and fails in decoding instead.
TEST(Jwt, Errors) {
  struct Case {
    std::string token;
    const char* message;  // the whole message, or its start when it ends in ": "
  } cases[] = {
      {jwt(R"({"exp":253402300800})"), "Invalid exp timestamp in JWT"},
      {jwt(R"({"exp":9223372036854775807})"), "Invalid exp timestamp in JWT"},
      {jwt(R"({"sub":"x"})"), "Failed to decode JWT: "},
      {jwt(R"({"exp":1.5})"), "Failed to decode JWT: "},
      {jwt(R"({"exp":"1"})"), "Failed to decode JWT: "},
      {jwt(R"({"exp":9223372036854775808})"), "Failed to decode JWT: "},
      {jwt("not json"), "Failed to decode JWT: "},
      {"only.two", "Failed to decode JWT: "},
      {"a.b.c.d", "Failed to decode JWT: "},
      {"", "Failed to decode JWT: "},
  };
  for (const auto& c : cases) {
    auto t = AuthToken::from_jwt(c.token);
    ASSERT_FALSE(t) << c.token;
    if (std::string_view(c.message).ends_with(": ")) {
      EXPECT_THAT(t.error().message, StartsWith(c.message)) << c.token;
    } else {
      EXPECT_EQ(t.error().message, c.message) << c.token;
    }
  }
  EXPECT_THAT(AuthToken::from_jwt(jwt(R"({"sub":"x"})")).error().message, HasSubstr("exp"));
}

TEST(AuthTokenTest, Lifetimes) {
  auto forever = AuthToken::create("api-token", 0);
  EXPECT_EQ(forever.token, "api-token");
  EXPECT_FALSE(forever.expires_at);
  EXPECT_FALSE(forever.is_expired());
  // -1 is kept for tokens without expiry; an expired token gives 0, however long ago it ended.
  EXPECT_EQ(forever.remaining_seconds(), -1);

  auto hour = AuthToken::create("t", 3600);
  EXPECT_FALSE(hour.is_expired());
  // Two seconds of slack cover the time that passes between create and this check.
  EXPECT_GE(hour.remaining_seconds(), 3598);
  EXPECT_LE(hour.remaining_seconds(), 3600);

  auto past = AuthToken::create("t", -10);
  EXPECT_TRUE(past.is_expired());
  EXPECT_EQ(past.remaining_seconds(), 0);

  // Lifetimes beyond the calendar are clamped to its ends, never overflowing.
  auto far = AuthToken::create("t", INT64_MAX);
  ASSERT_TRUE(far.expires_at);
  EXPECT_EQ(far.expires_at->unix_seconds(), DateTime::kMaxUnix);
  EXPECT_FALSE(far.is_expired());
  auto ancient = AuthToken::create("t", INT64_MIN);
  ASSERT_TRUE(ancient.expires_at);
  EXPECT_EQ(ancient.expires_at->unix_seconds(), DateTime::kMinUnix);
  EXPECT_TRUE(ancient.is_expired());
}

class ServerRoot : public testing::Test {
 protected:
  test::FakeServer server;
  HttpClient client;
};

TEST_F(ServerRoot, LoginSucceedsOnlyOn201) {
  std::string token = jwt(R"({"exp":4102444800})");
  // The token travels as a JSON string, hence the added quotes.
  server.answer("POST", "/auth/login", {201, "\"" + token + "\""});
  auto t = auth::login(client, server.config(), "\xC3\xA4lice", "p\xC3\xA4ss");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(t->token, token);
  EXPECT_EQ(t->expires_at, DateTime::from_unix(4102444800));

  auto req = server.last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/auth/login");
  // Both fields carry the base64 of their UTF-8 bytes, so the non-ASCII letters reach the body as
  // plain ASCII.
  EXPECT_EQ(req.body, R"({"username":"w6RsaWNl","password":"cMOkc3M="})");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_FALSE(req.header("Authorization"));

  // The status is judged first: 200 fails even with a good token. With 201, a bare token fails as
  // JSON, while "abc" parses as JSON and then fails as a JWT.
  struct Case {
    test::Answer answer;
    const char* message;
  } cases[] = {
      {{200, "\"" + token + "\""}, "Unexpected error response from server"},
      {{400, ""}, "Client sent incorrect login data"},
      {{401, ""}, "Invalid credentials"},
      {{403, ""}, "User is not allowed to login"},
      {{500, ""}, "Unexpected error response from server"},
      {{201, token}, "Error parsing json: "},
      {{201, "\"abc\""}, "Failed to decode JWT: "},
  };
  for (auto& c : cases) {
    server.answer("POST", "/auth/login", c.answer);
    auto r = auth::login(client, server.config(), "u", "p");
    ASSERT_FALSE(r) << c.message;
    EXPECT_THAT(r.error().message, StartsWith(c.message));
    if (!std::string_view(c.message).ends_with(": ")) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
}

TEST_F(ServerRoot, HealthCheck) {
  // An error and "not healthy" are different results: a 200 with any other JSON string gives
  // false, down to a changed capital or a trailing space. A 503 is an error even when its body has
  // the right text.
  struct Case {
    test::Answer answer;
    bool healthy;
    const char* error;  // prefix of the error, or nullptr
  } cases[] = {
      {{200, "\"Health check good\""}, true, nullptr},
      {{200, "\"health check good\""}, false, nullptr},
      {{200, "\"Health check good \""}, false, nullptr},
      {{200, "Health check good", {}, "text/plain"}, false, "Error parsing text: "},
      {{400, ""}, false, "Client sent incorrect data"},
      {{503, "\"Health check good\""}, false, "Unexpected error response from server"},
  };
  for (auto& c : cases) {
    server.answer("GET", "/server/health_check", c.answer);
    auto r = server::health_check(client, server.config());
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_THAT(r.error().message, StartsWith(c.error));
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.healthy);
    }
    auto req = server.last();
    EXPECT_EQ(req.target, "/server/health_check");
    EXPECT_FALSE(req.header("Authorization"));
  }
}

}  // namespace
}  // namespace qm::api
