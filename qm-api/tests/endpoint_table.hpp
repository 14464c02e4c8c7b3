#pragma once
// Table-driven tests of endpoint functions over real HTTP against the fake server. Two row shapes:
// - Endpoint: one call, the single request it must send (method, raw path, body, token "tok") and, for
//   each scripted answer, the outcome ("= ..." or the error message); run with run_endpoints.
// - EndpointCase: one call against a route with a queue of scripted answers (headers included), the
//   outcome ("ok ..." or the error text, "auth: " marking session failures) and the last request it
//   sends; run with run_cases, which also checks the bearer token or its absence.
// An expected outcome ending in "..." need only begin with the text before it (reader messages).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "fake_server.hpp"

namespace qm::test::endpoint_table {

inline constexpr std::string_view kToken = "tok";

// The outcome of a call as one text: "= " and a summary of the value, or the error message.
template <class T, class F>
std::string outcome(const Result<T>& r, F summary) {
  return r ? "= " + summary(*r) : r.error().message;
}
// Success as "= ok", whatever the value.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "= ok" : r.error().message;
}

// Text of a batch key: "7", "A", "7:A".
inline std::string key_text(const std::string& s) {
  return s;
}
template <class I>
requires std::is_integral_v<I> std::string key_text(I i) {
  return std::to_string(i);
}
template <class A, class B>
std::string key_text(const std::pair<A, B>& p) {
  return key_text(p.first) + ":" + key_text(p.second);
}

// A batch call with its keys, summarized as "found <name of each record>, missing <each key>".
template <class Fn, class Keys, class Name>
auto batch_call(Fn fn, Keys keys, Name name) {
  return [=](const api::HttpClient& c, const api::Config& cfg) {
    return outcome(fn(c, cfg, kToken, keys), [&](const auto& b) {
      std::string s = "found";
      for (const auto& x : b.found) s += " " + name(x);
      s += ", missing";
      for (const auto& k : b.missing) s += " " + key_text(k);
      return s;
    });
  };
}

// A scripted answer and the outcome it must give.
struct Reply {
  int status;
  std::string body;
  std::string expect;

  Reply(int status, std::string_view expect) : status(status), expect(expect) {}
  Reply(int status, std::string_view body, std::string_view expect)
      : status(status), body(body), expect(expect) {}

  Answer answer() const { return Answer(status, body); }
};

using Call = std::function<std::string(const api::HttpClient&, const api::Config&)>;

struct Endpoint {
  std::string name;
  std::string method;
  std::string path;  // raw path, as the server receives it
  Call run;
  std::optional<std::string> body;  // the compact JSON body sent; none: no body
  std::vector<Reply> replies;
};

inline void expect_outcome(const std::string& got, const std::string& expect) {
  if (expect.ends_with("...")) {
    EXPECT_TRUE(got.starts_with(expect.substr(0, expect.size() - 3))) << got;
  } else {
    EXPECT_EQ(got, expect);
  }
}

// Runs every endpoint once per scripted reply and checks the single request each run sends.
inline void run_endpoints(const std::vector<Endpoint>& endpoints) {
  FakeServer server;
  api::HttpClient client;
  for (const auto& e : endpoints) {
    for (const auto& reply : e.replies) {
      SCOPED_TRACE(e.name + " answered " + std::to_string(reply.status) + " " + reply.body);
      server.clear();
      server.answer(e.method, e.path, reply.answer());
      expect_outcome(e.run(client, server.config()), reply.expect);
      auto reqs = server.requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].method, e.method);
      EXPECT_EQ(reqs[0].target, e.path);
      EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + std::string(kToken));
      EXPECT_EQ(reqs[0].body, e.body.value_or(""));
      if (e.body) {
        EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
      }
    }
  }
}

// A call that sends several requests: each step is scripted on its route, and the requests must come in
// the steps' order, no more and no fewer.
struct Step {
  std::string method;
  std::string path;
  int status;
  std::string body;
};

struct Sequence {
  std::string name;
  Call run;
  std::vector<Step> steps;
  std::string expect;
};

inline void run_sequences(const std::vector<Sequence>& sequences) {
  FakeServer server;
  api::HttpClient client;
  for (const auto& q : sequences) {
    SCOPED_TRACE(q.name);
    server.clear();
    for (const auto& st : q.steps) server.answer(st.method, st.path, Answer(st.status, st.body));
    expect_outcome(q.run(client, server.config()), q.expect);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), q.steps.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].method + " " + reqs[i].target, q.steps[i].method + " " + q.steps[i].path);
    }
  }
}

// The error's text, "auth: " first when the session failed (the caller must log in again).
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

struct EndpointCase {
  std::string name;
  std::string method;           // scripted route and expected method
  std::string route;            // raw path as the client must send it
  std::vector<Answer> answers;  // queued in order: {status, body} or {status, body, headers}
  Call run;                     // runs the endpoint and describes its outcome (see describe)
  std::string want;
  std::optional<std::string> want_body = std::nullopt;    // the request body, when it matters
  std::optional<std::string> want_target = std::nullopt;  // the raw target with its query, when it matters
};

// Sends every case to a fresh fake server and checks the outcome and the last request. `token` is the
// bearer token expected in the Authorization header, or none when the endpoint must send none.
inline void run_cases(const std::vector<EndpointCase>& cases, std::optional<std::string> token) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    for (const auto& a : c.answers) server.answer(c.method, c.route, a);
    api::HttpClient client;
    expect_outcome(c.run(client, server.config()), c.want);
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

inline const std::string k500 = "Unexpected error response from server: 500 Internal Server Error";
inline const std::string kBare = "Unexpected error response from server";
inline const std::string kThe500 = "Unexpected error response from the server: 500 Internal Server Error";
inline const std::string kTime = "2024-03-01T09:30:00Z";

}  // namespace qm::test::endpoint_table
