#include "api/http_client.hpp"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <new>
#include <regex>
#include <thread>

#include "api/call.hpp"
#include "core/log.hpp"
#include "core/shutdown.hpp"
#include "fake_server.hpp"
#include "slow_lookup.hpp"

// The thread sanitizer's runtime defines operator new itself, so a build with it cannot replace it here;
// nor can clang's address sanitizer, whose runtime is linked into the program itself (the operator new
// found next would then be the C++ library's, whose blocks the sanitizer's operator delete refuses). The
// cases that need allocation failure on demand run in the other builds (gcc's, sanitized or optimised).
#if defined(__SANITIZE_THREAD__)
#define QM_FAILING_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || (defined(__clang__) && __has_feature(address_sanitizer))
#define QM_FAILING_NEW 0
#endif
#endif
#ifndef QM_FAILING_NEW
#define QM_FAILING_NEW 1
#endif

// Allocation failure on demand: on a thread that sets it, every request of the plain operator new for at
// least this many bytes throws std::bad_alloc (0: none does). The next allocator in line serves the rest.
static thread_local size_t t_fail_allocations_from = 0;

#if QM_FAILING_NEW
void* operator new(std::size_t n) {
  if (t_fail_allocations_from != 0 && n >= t_fail_allocations_from) throw std::bad_alloc();
  using New = void* (*)(std::size_t);
  static const New next = reinterpret_cast<New>(::dlsym(RTLD_NEXT, "_Znwm"));
  return next(n);
}
#endif

namespace qm::api {
namespace {

using std::chrono::steady_clock;
using testing::HasSubstr;
using testing::StartsWith;

double seconds_since(steady_clock::time_point t) {
  return std::chrono::duration<double>(steady_clock::now() - t).count();
}

test::Answer rate_limited(const char* retry_after) {
  return {429, "", {{"Retry-After", retry_after}}};
}

// The requests the server has recorded, once `n` of them are in or after five seconds: a request the
// client gave up on may reach the server's handler only later in a slow (sanitized) build.
size_t requests_once(const test::FakeServer& server, size_t n) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(5);
  while (server.requests().size() < n && steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.requests().size();
}

class WithRetry : public testing::Test {
 protected:
  test::FakeServer server;
  HttpClient client;
  std::string url = server.url("/api/v1/things");
};

TEST_F(WithRetry, SendsTokenAndBodyAsGiven) {
  struct Case {
    Method method;
    std::optional<std::string_view> token;
    std::optional<std::string_view> body;
  } cases[] = {
      {Method::Get, "tok", std::nullopt},
      {Method::Get, "", std::nullopt},
      {Method::Get, std::nullopt, std::nullopt},
      {Method::Post, "t", R"({"a":1})"},
      {Method::Post, "t", std::nullopt},
      {Method::Put, "t", std::nullopt},
      {Method::Put, "t", "7"},
      {Method::Delete, "t", R"({"symmetric":true})"},
      {Method::Delete, "t", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string m(method_name(c.method));
    server.answer(m, "/api/v1/things", {200, "ok"});
    auto res = http_client::with_retry(client, url, c.token, c.method, c.body);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "ok");
    auto req = server.last();
    EXPECT_EQ(req.method, m);
    // curl sends "Bearer " for an empty token; the test server's parser drops the trailing blank.
    EXPECT_EQ(req.header("Authorization"),
              c.token ? std::optional(c.token->empty() ? "Bearer" : "Bearer " + std::string(*c.token))
                      : std::nullopt)
        << m;
    EXPECT_EQ(req.body, c.body.value_or(""));
    if (c.body) {
      EXPECT_EQ(req.header("Content-Type"), "application/json") << m;
    } else {
      EXPECT_EQ(req.header("Content-Type"), std::nullopt) << m;
    }
    if (c.method == Method::Post || c.method == Method::Put) {
      EXPECT_EQ(req.header("Content-Length"), std::to_string(c.body ? c.body->size() : 0)) << m;
    }
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(WithRetry, UnroutedRequestIs599AndAnswersReturnUnread) {
  server.answer("GET", "/api/v1/things", {404, "not json at all", {{"X-Extra", "1"}}});
  auto res = http_client::with_retry(client, url, "t", Method::Get);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "not json at all");
  EXPECT_EQ(res->header("x-extra"), "1");
  EXPECT_EQ(res->url, url);
  auto other = http_client::with_retry(client, server.url("/api/v1/other"), "t", Method::Get);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 599);
}

TEST_F(WithRetry, WaitsOutRateLimitThenReturnsAnswer) {
  server.answer("GET", "/api/v1/things", rate_limited("1"));
  server.answer("GET", "/api/v1/things", {200, "done"});
  auto start = steady_clock::now();
  auto res = http_client::with_retry(client, url, "t", Method::Get);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "done");
  EXPECT_GE(seconds_since(start), 1.0);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(WithRetry, ThirdRateLimitIsWaitedOutThenGivesUp) {
  server.answer("POST", "/api/v1/things", rate_limited("0"));
  server.answer("POST", "/api/v1/things", rate_limited("0"));
  server.answer("POST", "/api/v1/things", rate_limited("1"));
  server.always("POST", "/api/v1/things", {200, "too late"});
  auto start = steady_clock::now();
  auto res = http_client::with_retry(client, url, "t", Method::Post, "[1]");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "Rate limited: max retries exhausted");
  EXPECT_GE(seconds_since(start), 1.0);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_EQ(r.body, "[1]");  // the body goes with every attempt
}

TEST_F(WithRetry, OtherStatusesReturnAtOnce) {
  for (int status : {503, 500, 401}) {
    server.answer("GET", "/api/v1/things", {status, "", {{"Retry-After", "30"}}});
    auto start = steady_clock::now();
    auto res = http_client::with_retry(client, url, "t", Method::Get);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status);
    EXPECT_LT(seconds_since(start), 1.0);
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(WithRetry, SendFailureIsNeverRetried) {
  HttpClient impatient(HttpClientOptions{std::chrono::milliseconds(150)});
  // First attempt fails: one request, no second one.
  server.answer("GET", "/api/v1/things",
                {200, "slow", {}, "application/json", std::chrono::milliseconds(600)});
  auto res = http_client::with_retry(impatient, url, "t", Method::Get);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().message, StartsWith("Error with connecting to server: "));
  EXPECT_EQ(requests_once(server, 1), 1u);

  // After a 429 the failure still ends the call: an earlier 429 is forgotten.
  server.clear();
  server.answer("GET", "/api/v1/things", rate_limited("0"));
  server.answer("GET", "/api/v1/things",
                {200, "slow", {}, "application/json", std::chrono::milliseconds(600)});
  server.always("GET", "/api/v1/things", {200, "fast"});
  res = http_client::with_retry(impatient, url, "t", Method::Get);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().message, StartsWith("Error with connecting to server: "));
  EXPECT_EQ(requests_once(server, 2), 2u);
}

// The program's end ends a wait for the server's Retry-After at once, and fails what is asked later without
// sending it, with a reason of its own rather than a connection fault.
TEST_F(WithRetry, TheProgramsEndEndsARetryWaitAndSendsNothingAfter) {
  server.answer("GET", "/api/v1/things", rate_limited("60"));
  auto call =
      std::async(std::launch::async, [&] { return http_client::with_retry(client, url, "t", Method::Get); });
  ASSERT_EQ(requests_once(server, 1), 1u);
  struct Reset {
    ~Reset() { shutdown::reset_for_tests(); }  // the tests after this one run as usual, whatever fails
  } reset;
  shutdown::begin();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto res = call.get();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), Error("Ended: the program is closing", ErrorKind::Ended));
  res = http_client::with_retry(client, url, "t", Method::Get);
  EXPECT_EQ(res.error(), Error("Ended: the program is closing", ErrorKind::Ended));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(WithRetry, ConnectionRefused) {
  std::string dead_url;
  {
    test::FakeServer gone;
    dead_url = gone.url("/x");
  }
  auto res = http_client::with_retry(client, dead_url, "t", Method::Get);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().message, StartsWith("Error with connecting to server: "));
  EXPECT_GT(res.error().message.size(), std::string("Error with connecting to server: ").size());
}

// A token that cannot be a header value (it would add a header line, or holds a control character)
// fails the send; the token never shows in the message.
TEST_F(WithRetry, TokenCannotInjectHeaders) {
  for (std::string token : {std::string("secret\r\nX-Admin: 1"), std::string("secret\x01"),
                            std::string("secret\x7f"), std::string("secret\0X", 8)}) {
    auto res = http_client::with_retry(client, url, token, Method::Get);
    ASSERT_FALSE(res) << token;
    EXPECT_THAT(res.error().message, StartsWith("Error with connecting to server: "));
    EXPECT_THAT(res.error().message, testing::Not(HasSubstr("secret")));
  }
  EXPECT_TRUE(server.requests().empty());
  // Tabs, blanks and bytes beyond ASCII are header text.
  server.always("GET", "/api/v1/things", {200, ""});
  auto res = http_client::with_retry(client, url, "a\tb c\xC3\xA4", Method::Get);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(server.last().header("Authorization"), "Bearer a\tb c\xC3\xA4");
}

// A URL with a NUL byte fails instead of being sent cut off at the NUL (".../things" for ".../things/rm").
TEST_F(WithRetry, UrlWithNulIsNotSentCutOff) {
  server.always("DELETE", "/api/v1/things", {200, ""});
  auto res = http_client::with_retry(client, url + std::string("\0/rm", 4), "t", Method::Delete);
  ASSERT_FALSE(res);
  EXPECT_THAT(res.error().message, StartsWith("Error with connecting to server: "));
  EXPECT_TRUE(server.requests().empty());
}

// A change request (any method but GET) that reached the server and got no answer, or one it could not take
// in, may have been carried out (maybe_done); one that reached no server was not, and a GET changes nothing.
TEST(HttpClientFaults, AChangeWhoseAnswerWasLostMayHaveBeenMade) {
  using std::chrono::milliseconds;
  test::FakeServer server;
  HttpClient client(HttpClientOptions{milliseconds(150), 1024});
  std::string dead_url;
  {
    test::FakeServer gone;
    dead_url = gone.url("/x");
  }
  const test::Answer silent(200, "late", {}, "application/json", milliseconds(600));
  test::Answer stalls(200, std::string(300, 'x'));
  stalls.chunked = true;
  stalls.chunk_bytes = 100;
  stalls.chunk_pause = milliseconds(600);
  const test::Answer too_long(200, std::string(4096, 'x'));
  const struct {
    const char* name;
    Method method;
    std::optional<test::Answer> answer;  // none: no server
    bool maybe_done;
  } cases[] = {
      {"no answer to a POST", Method::Post, silent, true},
      {"an answer to a PUT that stalls part way", Method::Put, stalls, true},
      {"an answer to a DELETE too long to take in", Method::Delete, too_long, true},
      {"no answer to a GET", Method::Get, silent, false},
      {"an answer to a GET that stalls part way", Method::Get, stalls, false},
      {"a POST to no server", Method::Post, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) server.answer(std::string(method_name(c.method)), "/x", *c.answer);
    const std::optional<std::string_view> body =
        c.method == Method::Get ? std::nullopt : std::optional<std::string_view>("{}");
    auto res = http_client::with_retry(client, c.answer ? server.url("/x") : dead_url, "t", c.method, body);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().maybe_done, c.maybe_done) << res.error().message;
  }
}

// A URL that cannot be used fails on this side: no fault of the connection, so the server is not shown away.
TEST(HttpClientFaults, AnUnusableUrlIsNoConnectionFault) {
  HttpClient client;
  for (const char* url : {"gopher://127.0.0.1/x", "http://127.0.0.1:99999/x", "http://[::1/x"}) {
    auto res = client.send(Request{Method::Get, url, {}, std::nullopt});
    ASSERT_FALSE(res) << url;
    EXPECT_EQ(res.error().kind, ErrorKind::General) << url << ": " << res.error().message;
  }
}

TEST(RetryAfter, Values) {
  DateTime now = *DateTime::from_unix(1'700'000'000, 600'000'000);  // 2023-11-14T22:13:20.6Z
  struct Case {
    std::optional<std::string_view> value;
    uint64_t wait;
  } cases[] = {
      {std::nullopt, 1},
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 1},
      {"100000000000000000000", 1},  // 21 digits
      {"-3", 1},
      {"+", 1},
      {"5.0", 1},
      {"5s", 1},
      {" 5", 1},
      {"5 ", 1},
      {"", 1},
      {"5\x80", 1},
      {"Tue, 14 Nov 2023 22:14:50 GMT", 89},  // 89.4 s ahead
      {"Tue, 14 Nov 2023 22:13:22 GMT", 1},   // 1.4 s ahead
      {"Tue, 14 Nov 2023 22:13:20 GMT", 1},   // the current second
      {"Mon, 13 Nov 2023 22:13:20 GMT", 1},   // in the past
      {"Tue, 14 Nov 2023 22:15:20 +0100", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_client::parse_retry_after_value(c.value, now), c.wait) << c.value.value_or("(none)");
  }
  Response r;
  r.headers = {{"RETRY-AFTER", "12"}, {"retry-after", "3"}};
  EXPECT_EQ(http_client::parse_retry_after(r), 12u);
}

// However long the server asks for, no caller is held more than a minute per wait.
TEST(RetryAfter, WaitIsCappedAtOneMinute) {
  auto far_date = DateTime::from_unix(DateTime::now().unix_seconds() + 7200)->to_rfc2822();
  struct Case {
    std::string value;
    uint64_t wait;
  } cases[] = {{"0", 0}, {"59", 59}, {"60", 60}, {"61", 60}, {"18446744073709551615", 60}, {far_date, 60}};
  for (const auto& c : cases) {
    Response r;
    r.headers = {{"Retry-After", c.value}};
    EXPECT_EQ(http_client::retry_wait_seconds(r), c.wait) << c.value;
  }
}

TEST(Trace, LineForms) {
  EXPECT_EQ(http_client::trace_line("/api/v1/parts", 200, 42), "[qm-api trace] /api/v1/parts 200     42ms");
  EXPECT_EQ(http_client::trace_line("/p", 5, 1234567), "[qm-api trace] /p   5 1234567ms");
  EXPECT_EQ(http_client::connect_error_trace_line(3, "refused"),
            "[qm-api trace] CONNECT_ERR      3ms refused");
}

// The switch is read once per process: each case runs in a fresh process.
TEST(TraceDeathTest, SwitchIsExactlyOneAndReadOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"true", "01", "1 ", "", "0"}) {
    EXPECT_EXIT(
        {
          setenv("QM_API_TRACE", value, 1);
          std::exit(http_client::is_trace_enabled() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << value;
  }
  EXPECT_EXIT(
      {
        setenv("QM_API_TRACE", "1", 1);
        std::exit(http_client::is_trace_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("QM_API_TRACE");
        bool first = http_client::is_trace_enabled();
        setenv("QM_API_TRACE", "1", 1);
        std::exit(!first && !http_client::is_trace_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// With tracing on, one debug line per attempt: the answering path, status and elapsed time; for a
// failed send the connect-error line.
TEST(TraceDeathTest, OneLinePerAttempt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QM_API_TRACE", "1", 1);
        std::mutex m;
        std::vector<std::string> lines;
        log::set_max_level(log::Level::Debug);
        log::set_sink([&](log::Level level, std::string_view target, std::string_view msg) {
          std::lock_guard lock(m);
          if (level == log::Level::Debug && target == "qm_api::api::http_client") lines.emplace_back(msg);
        });
        bool ok = true;
        std::string dead;
        {
          test::FakeServer gone;
          dead = gone.url("/gone");
        }
        {
          test::FakeServer server;
          HttpClient client;
          server.answer("GET", "/api/v1/a", rate_limited("0"));
          server.answer("GET", "/api/v1/a", {302, "", {{"Location", "/api/v1/b?x=1"}}});
          server.answer("GET", "/api/v1/b", {200, "{}"});
          auto res = http_client::with_retry(client, server.url("/api/v1/a?q=%20"), "t", Method::Get);
          ok = ok && res && res->status == 200;
          (void)http_client::with_retry(client, dead, "t", Method::Get);
        }
        std::regex first(R"(\[qm-api trace\] /api/v1/a 429 +\d+ms)");
        std::regex second(R"(\[qm-api trace\] /api/v1/b 200 +\d+ms)");
        std::regex third(R"(\[qm-api trace\] CONNECT_ERR +\d+ms .+)");
        ok = ok && lines.size() == 3 && std::regex_match(lines[0], first) &&
             std::regex_match(lines[1], second) && std::regex_match(lines[2], third);
        for (const auto& l : lines) fprintf(stderr, "%s\n", l.c_str());
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CallHelpers, StatusText) {
  EXPECT_EQ(status_text(409), "409 Conflict");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(CallHelpers, CallMapsStatuses) {
  test::FakeServer server;
  HttpClient client;
  std::string url = server.url("/api/v1/n");
  auto get = [&](std::initializer_list<int> ok) {
    return call<int>(client, url, "t", Method::Get, std::nullopt, ok,
                     {{403, "Client user is not allowed to count"}, {400, "Rejected: ", Append::Body}},
                     kWithStatus);
  };
  server.answer("GET", "/api/v1/n", {200, "42"});
  server.answer("GET", "/api/v1/n", {204, ""});
  server.answer("GET", "/api/v1/n", {200, "\"x\""});
  server.answer("GET", "/api/v1/n", {403, ""});
  server.answer("GET", "/api/v1/n", {400, "bad field"});
  server.answer("GET", "/api/v1/n", {409, ""});
  EXPECT_EQ(get({200}), 42);
  EXPECT_EQ(get({200}).error().message, "Unexpected error response from server: 204 No Content");
  EXPECT_THAT(get({200}).error().message, StartsWith("Error parsing json: "));
  EXPECT_EQ(get({200}).error().message, "Client user is not allowed to count");
  EXPECT_EQ(get({200}).error().message, "Rejected: bad field");
  EXPECT_EQ(get({200}).error().message, "Unexpected error response from server: 409 Conflict");
  // Quoted server text is escaped and cut short.
  server.answer("GET", "/api/v1/n", {400, "bad\tfield\x1b[0m"});
  server.answer("GET", "/api/v1/n", {400, std::string(199, 'x') + "\xC3\xA9 and more"});
  EXPECT_EQ(get({200}).error().message, "Rejected: bad\\tfield\\u001b[0m");
  EXPECT_EQ(get({200}).error().message, "Rejected: " + std::string(199, 'x') + "\u2026");

  server.answer("DELETE", "/api/v1/n", {204, ""});
  server.answer("DELETE", "/api/v1/n", {404, ""});
  auto rm = [&] { return call<void>(client, url, "t", Method::Delete, std::nullopt, {200, 204}, {}, kBare); };
  EXPECT_TRUE(rm());
  EXPECT_EQ(rm().error().message, "Unexpected error response from server");
}

// A success that cannot be read: a change request's was made by the server, so its error says the server may
// have made it (maybe_done); a read's does not.
TEST(CallHelpers, AnUnreadableSuccessOfAChangeMayHaveBeenMade) {
  test::FakeServer server;
  HttpClient client;
  for (Method m : {Method::Post, Method::Put, Method::Delete, Method::Get}) {
    SCOPED_TRACE(method_name(m));
    server.answer(std::string(method_name(m)), "/api/v1/n", {200, "{\"cut"});
    auto made = call<int>(client, server.url("/api/v1/n"), "t", m, std::nullopt, {200}, {}, kBare);
    ASSERT_FALSE(made);
    EXPECT_THAT(made.error().message, StartsWith("Error parsing json: "));
    EXPECT_EQ(made.error().maybe_done, m != Method::Get);
  }
}

}  // namespace
}  // namespace qm::api

namespace qm::api {
namespace {

// A redirect to another server keeps the request going but never takes the bearer token along.
TEST(Redirects, BearerStaysWithItsHost) {
  test::FakeServer first;
  test::FakeServer second;
  HttpClient client;
  first.answer("GET", "/api/v1/a", {302, "", {{"Location", second.url("/api/v1/b")}}});
  second.answer("GET", "/api/v1/b", {200, "moved"});
  auto res = http_client::with_retry(client, first.url("/api/v1/a"), "secret", Method::Get);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->body, "moved");
  EXPECT_EQ(res->url, second.url("/api/v1/b"));
  EXPECT_EQ(first.last().header("Authorization"), "Bearer secret");
  EXPECT_FALSE(second.last().header("Authorization"));
}

// Redirects are followed over http and https only, ten at most.
TEST(Redirects, OnlyHttpAndAtMostTen) {
  test::FakeServer server;
  HttpClient client;
  for (int i = 0; i < 10; ++i) {
    server.answer("GET", "/r" + std::to_string(i), {302, "", {{"Location", "/r" + std::to_string(i + 1)}}});
  }
  server.answer("GET", "/r10", {200, "end"});
  auto ten = http_client::with_retry(client, server.url("/r0"), "t", Method::Get);
  ASSERT_TRUE(ten) << ten.error().message;
  EXPECT_EQ(ten->body, "end");

  server.clear();
  server.always("GET", "/loop", {302, "", {{"Location", "/loop"}}});
  auto loop = http_client::with_retry(client, server.url("/loop"), "t", Method::Get);
  ASSERT_FALSE(loop);
  EXPECT_THAT(loop.error().message, StartsWith("Error with connecting to server: "));
  EXPECT_EQ(server.requests().size(), 11u);

  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
    server.answer("GET", "/away", {302, "", {{"Location", target}}});
    auto away = http_client::with_retry(client, server.url("/away"), "t", Method::Get);
    ASSERT_FALSE(away) << target;
    EXPECT_THAT(away.error().message, StartsWith("Error with connecting to server: ")) << target;
    EXPECT_EQ(away.error().kind, ErrorKind::General) << target << ": refused here, not the connection's fault";
  }
}

// Where a redirect may lead: http and https only, never down from https to http; an origin is scheme,
// host and port, written out or not.
TEST(Redirects, SchemesAndOrigins) {
  using enum http_client::RedirectStep;
  struct Case {
    Method method;
    int status;
    const char* from;
    const char* to;
    http_client::RedirectStep step;
  } cases[] = {
      {Method::Get, 302, "https://a.test/x", "http://a.test/y", RefuseDowngrade},
      {Method::Get, 302, "http://a.test/x", "https://b.test/y", Follow},
      {Method::Get, 301, "https://a.test/x", "https://b.test:8443/y", Follow},
      {Method::Get, 302, "http://a.test/x", "javascript:alert(1)", RefuseScheme},
      {Method::Get, 304, "http://a.test/x", "http://a.test/y", Return},
      {Method::Post, 307, "https://a.test/x", "http://a.test/y", Return},
      {Method::Put, 308, "https://a.test/x", "HTTPS://A.TEST:443/y", Follow},
      {Method::Put, 308, "https://a.test/x", "https://a.test:8443/y", Return},
      {Method::Delete, 301, "http://a.test/x", "http://b.test/x", Return},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_client::redirect_step(c.method, c.status, c.from, c.to), c.step)
        << method_name(c.method) << " " << c.status << " " << c.from << " -> " << c.to;
}

// GET follows a redirect anywhere (the token stays home); any other method follows only to its own
// origin, sending the same method and body again, and never a 303. A redirect not followed is the answer.
TEST(Redirects, WhatFollowsWhere) {
  test::FakeServer home;
  test::FakeServer away;
  HttpClient client;
  for (Method method : {Method::Get, Method::Post, Method::Put, Method::Delete}) {
    const std::string m(method_name(method));
    const std::optional<std::string_view> body =
        method == Method::Get ? std::nullopt : std::optional<std::string_view>(R"({"k":1})");
    for (int status : {301, 302, 303, 307, 308}) {
      for (bool same_origin : {true, false}) {
        SCOPED_TRACE(m + " " + std::to_string(status) + (same_origin ? " same origin" : " other origin"));
        home.clear();
        away.clear();
        for (auto* s : {&home, &away})
          for (const char* mm : {"GET", "POST", "PUT", "DELETE"}) s->always(mm, "/to", {200, "landed"});
        home.answer(m, "/from", {status, "", {{"Location", same_origin ? "/to" : away.url("/to")}}});
        auto res = http_client::with_retry(client, home.url("/from"), "tok", method, body);
        ASSERT_TRUE(res) << res.error().message;
        test::FakeServer& target = same_origin ? home : away;
        const bool follows = method == Method::Get || (same_origin && status != 303);
        if (!follows) {
          EXPECT_EQ(res->status, status);
          EXPECT_EQ(home.requests().size(), 1u);
          EXPECT_TRUE(away.requests().empty());
          continue;
        }
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "landed");
        EXPECT_EQ(res->url, target.url("/to"));
        auto landed = target.last();
        EXPECT_EQ(landed.path, "/to");
        EXPECT_EQ(landed.method, m);
        EXPECT_EQ(landed.body, body.value_or(""));
        EXPECT_EQ(landed.header("Content-Type"),
                  body ? std::optional<std::string>("application/json") : std::nullopt);
        EXPECT_EQ(landed.header("Authorization"),
                  same_origin ? std::optional<std::string>("Bearer tok") : std::nullopt);
        EXPECT_EQ(home.requests().size() + away.requests().size(), 2u);
      }
    }
  }
}

}  // namespace
}  // namespace qm::api

namespace qm::api {
namespace {

// An answer longer than the client's limit fails the request, whether its length was announced
// (Content-Length) or only found while reading (chunked); headers count towards the limit.
TEST(ResponseLimit, LongerAnswerFails) {
  test::FakeServer server;
  HttpClientOptions options;
  options.max_response_bytes = 4096;
  HttpClient client(options);
  std::vector<std::pair<std::string, std::string>> many_headers;
  for (int i = 0; i < 100; ++i)
    many_headers.emplace_back("X-Filler-" + std::to_string(i), std::string(80, 'h'));
  struct Case {
    size_t body;
    bool chunked;
    bool flood_headers;
    bool fits;
  } cases[] = {
      {3000, false, false, true}, {3000, true, false, true},     {4097, false, false, false},
      {4097, true, false, false}, {8 << 20, true, false, false}, {10, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body) + (c.chunked ? " chunked" : "") +
                 (c.flood_headers ? " headers" : ""));
    test::Answer a(200, std::string(c.body, 'x'), c.flood_headers ? many_headers : decltype(many_headers){});
    a.chunked = c.chunked;
    server.answer("GET", "/big", a);
    auto res = http_client::with_retry(client, server.url("/big"), "t", Method::Get);
    if (c.fits) {
      ASSERT_TRUE(res) << res.error().message;
      EXPECT_EQ(res->body.size(), c.body);
    } else {
      ASSERT_FALSE(res);
      // No connection fault: the reason names what bounds the answer.
      EXPECT_EQ(res.error().message,
                "Response too large: more than the 4096 bytes allowed by the max_response_mib setting of the "
                "[server] table");
    }
  }
}

// The time limit bounds a wait with nothing moving, not the whole transfer: a body that keeps trickling
// in for three times the limit is read to its end; one that stalls part way for longer fails.
TEST(TimeLimit, BoundsStallsNotSlowTransfers) {
  using std::chrono::milliseconds;
  test::FakeServer server;
  HttpClient client(HttpClientOptions{milliseconds(300)});
  struct Case {
    size_t pieces;
    milliseconds pause;
    bool completes;
  } cases[] = {{10, milliseconds(100), true}, {2, milliseconds(900), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pieces) + " pieces, " + std::to_string(c.pause.count()) + " ms apart");
    test::Answer a(200, std::string(c.pieces * 1000, 'x'));
    a.chunked = true;
    a.chunk_bytes = 1000;
    a.chunk_pause = c.pause;
    server.answer("GET", "/slow", a);
    auto start = steady_clock::now();
    auto res = http_client::with_retry(client, server.url("/slow"), "t", Method::Get);
    if (c.completes) {
      ASSERT_TRUE(res) << res.error().message;
      EXPECT_EQ(res->body.size(), c.pieces * 1000);
      EXPECT_GT(seconds_since(start), 0.6);
    } else {
      ASSERT_FALSE(res);
      EXPECT_THAT(res.error().message, StartsWith("Error with connecting to server: Operation timed out"));
      EXPECT_LT(seconds_since(start), 0.8);
    }
  }
}

// The time limit bounds a name lookup that gets no answer as it bounds a silent server: the request fails as
// one that got no answer, within about the limit rather than when the lookup ends, on a new handle and on one
// the client used before (reset for the next request). The lookup, left to end on its own, leads nowhere, and
// the handle serves the next request.
TEST(TimeLimit, BoundsANameLookup) {
  test::FakeServer server;
  server.always("GET", "/x", {200, "here"});
  const Request plain{Method::Get, server.url("/x"), {}, std::nullopt};
  const std::string host = test::slow_lookup_name() + ":" + std::to_string(server.port());
  for (const bool used_before : {false, true}) {
    SCOPED_TRACE(used_before ? "a handle used before" : "a new handle");
    HttpClient client(HttpClientOptions{std::chrono::milliseconds(300)});
    if (used_before) {
      ASSERT_TRUE(client.send(plain));
    }
    {
      test::SlowLookups slow(std::chrono::seconds(5));
      const auto start = steady_clock::now();
      auto res = client.send(Request{Method::Get, "http://" + host + "/x", {}, std::nullopt});
      const double took = seconds_since(start);
      EXPECT_EQ(slow.started(), 1u);
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().kind, ErrorKind::Connection) << res.error().message;
      EXPECT_LT(took, 2.5) << "the request waited for the lookup";
    }  // the lookup answers now
    auto next = client.send(plain);
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->body, "here");
  }
  for (const auto& r : server.requests()) EXPECT_NE(r.header("Host"), host);
}

// A name that resolves is served: "localhost", and a name whose lookup answers after a pause.
TEST(TimeLimit, ANameThatResolvesInTimeIsServed) {
  test::FakeServer server;
  server.always("GET", "/x", {200, "here"});
  HttpClient client(HttpClientOptions{std::chrono::milliseconds(5000)});
  const struct {
    std::string host;
    size_t lookups;  // of the slow domain; curl answers "localhost" itself
  } cases[] = {{"localhost", 0}, {test::slow_lookup_name(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    test::SlowLookups slow(std::chrono::milliseconds(200));
    auto res = client.send(
        Request{Method::Get, "http://" + c.host + ":" + std::to_string(server.port()) + "/x", {}, std::nullopt});
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->body, "here");
    EXPECT_EQ(slow.started(), c.lookups);
  }
}

// Running out of memory while an answer comes in fails that request; nothing is thrown through the
// transfer, and the client goes on serving.
TEST(ResponseLimit, OutOfMemoryWhileReadingIsAnError) {
  if (!QM_FAILING_NEW) GTEST_SKIP() << "operator new cannot fail on demand in this build";
  test::FakeServer server;
  HttpClient client;
  test::Answer big(200, std::string(size_t{4} << 20, 'x'));
  big.chunked = true;
  server.answer("GET", "/big", big);
  server.answer("GET", "/big", {200, "small"});
  t_fail_allocations_from = size_t{1} << 20;
  auto res = http_client::with_retry(client, server.url("/big"), "t", Method::Get);
  t_fail_allocations_from = 0;
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message, "Out of memory while reading the response");
  auto next = http_client::with_retry(client, server.url("/big"), "t", Method::Get);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->body, "small");
}

}  // namespace
}  // namespace qm::api

namespace qm::api {
namespace {

// One client serves many threads at once; each request gets its own answer.
TEST(SharedClient, ManyThreadsAtOnce) {
  test::FakeServer server;
  HttpClient client;
  server.always("GET", "/api/v1/n", {200, "1"});
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto res = http_client::with_retry(client, server.url("/api/v1/n"), "t", Method::Get);
        if (res && res->status == 200 && res->body == "1") ++ok;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, 60);
  EXPECT_EQ(server.requests().size(), 60u);
}

}  // namespace
}  // namespace qm::api
