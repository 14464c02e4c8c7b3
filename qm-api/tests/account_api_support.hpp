#pragma once
// One row of an endpoint table: the scripted answer, the call, and what must come out of it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "core/error.hpp"
#include "fake_server.hpp"

namespace qm::test {

// A scripted answer written as {status, body} or {status, body, headers}.
struct Reply {
  int status = 200;
  std::string body = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  operator Answer() const {
    Answer a;
    a.status = status;
    a.body = body;
    a.headers = headers;
    return a;
  }
};

struct EndpointCase {
  std::string name;
  std::string method;  // scripted route and expected method
  std::string route;   // raw path as the client must send it
  std::vector<Reply> answers;
  // Runs the endpoint and describes its outcome: "ok" plus a summary of the value, or the error text.
  std::function<std::string(const api::HttpClient&, const api::Config&)> run;
  std::string want;                                       // a final "*" matches any rest (reader messages)
  std::optional<std::string> want_body = std::nullopt;    // the request body, when it matters
  std::optional<std::string> want_target = std::nullopt;  // the raw target with its query, when it matters
};

inline std::string error_text(const Error& e) {
  return (e.kind == ErrorKind::Auth ? "auth: " : "") + e.message;
}

// "ok <summary>" for a value, the error's text otherwise.
template <class T, class F>
std::string describe(const Result<T>& r, F summary) {
  if (!r) return error_text(r.error());
  return "ok " + summary(*r);
}
inline std::string describe(const Status& r) {
  return r ? "ok" : error_text(r.error());
}

// Sends every case to a fresh fake server and checks the request and the outcome. `token` is the bearer
// token expected in the Authorization header, or none when the endpoint must send none.
inline void run_cases(const std::vector<EndpointCase>& cases, std::optional<std::string> token) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    for (const auto& a : c.answers) server.answer(c.method, c.route, a);
    api::HttpClient client;
    const std::string got = c.run(client, server.config());
    if (c.want.ends_with('*')) {
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 1))) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const auto& req = requests.back();
    EXPECT_EQ(req.method, c.method);
    EXPECT_EQ(req.target, c.want_target.value_or(c.route));
    if (c.want_body) {
      EXPECT_EQ(req.body, *c.want_body);
    }
    if (token) {
      EXPECT_EQ(req.header("Authorization"), "Bearer " + *token);
    } else {
      EXPECT_EQ(req.header("Authorization"), std::nullopt);
    }
  }
}

}  // namespace qm::test
