#pragma once
// Table-driven tests of endpoint functions over real HTTP: each row names one call, the request it must
// send (method, raw path, body) and, for each scripted answer, the outcome it must give.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "core/error.hpp"
#include "fake_server.hpp"

namespace qm::test::inventory {

inline constexpr std::string_view kToken = "tok";

// A call's outcome as one text: "= " and a summary of the value, or the error message.
template <class T, class F>
std::string outcome(const Result<T>& r, F summary) {
  return r ? "= " + summary(*r) : r.error().message;
}
inline std::string outcome(const Status& r) {
  return r ? "= ok" : r.error().message;
}

// A scripted answer with that status and body.
inline Answer answer_of(int status, std::string body = {}) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// A scripted answer and the outcome it must give; an outcome ending in "..." need only begin with the
// text before it.
struct Reply {
  int status;
  std::string body;
  std::string expect;
  Reply(int s, std::string_view e) : status(s), expect(e) {}
  Reply(int s, std::string_view b, std::string_view e) : status(s), body(b), expect(e) {}
};

struct Endpoint {
  std::string name;
  std::string method;
  std::string path;  // raw path, as the server receives it
  std::function<std::string(const api::HttpClient&, const api::Config&)> run;
  std::optional<std::string> body;  // the JSON body sent; none: no body
  std::vector<Reply> replies;
};

inline void expect_outcome(const std::string& got, const std::string& expect) {
  if (expect.ends_with("...")) {
    EXPECT_TRUE(got.starts_with(expect.substr(0, expect.size() - 3))) << got;
  } else {
    EXPECT_EQ(got, expect);
  }
}

// Runs every endpoint once per scripted reply and checks the one request each run sends.
inline void run_endpoints(const std::vector<Endpoint>& endpoints) {
  FakeServer server;
  api::HttpClient client;
  for (const auto& e : endpoints) {
    for (const auto& reply : e.replies) {
      SCOPED_TRACE(e.name + " answered " + std::to_string(reply.status));
      server.clear();
      server.answer(e.method, e.path, answer_of(reply.status, reply.body));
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

}  // namespace qm::test::inventory
