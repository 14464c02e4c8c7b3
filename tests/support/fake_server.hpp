#pragma once
// A fake of the inventory server for the core's tests: real HTTP on 127.0.0.1, scripted answers.
//
//     qm::test::FakeServer server;                      // listens at once, on its own thread
//     server.answer("POST", "/api/v1/parts/R", {429, "", {{"Retry-After", "0"}}});
//     server.answer("POST", "/api/v1/parts/R", {201, R"({"ipn":5,...})"});
//     api::HttpClient client;                           // declare after the server: it closes first
//     auto res = api::part::create(client, server.config(), "tok", part);
//     EXPECT_EQ(server.requests().size(), 2u);
//     EXPECT_EQ(server.last().header("Authorization"), "Bearer tok");
//
// Routes are the method and the raw path of the request target as the client sent it (percent-encoding
// kept, query left out): a part type "a/b" is scripted as "/api/v1/parts/a%2Fb". Each scripted answer is
// used once, in order; `always` sets an answer used whenever the route's queue is empty. A request
// without an answer gets status 599, so a wrong path never passes for a scripted 404.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/config.hpp"

namespace qm::test {

struct Answer {
  Answer(int status_ = 200, std::string body_ = {},
         std::vector<std::pair<std::string, std::string>> headers_ = {},
         std::string content_type_ = "application/json", std::chrono::milliseconds delay_ = {})
      : status(status_),
        body(std::move(body_)),
        headers(std::move(headers_)),
        content_type(std::move(content_type_)),
        delay(delay_) {}

  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;
  std::chrono::milliseconds delay;  // waited before answering (to provoke client time-outs)
  // Sent in chunks without a Content-Length, so the client learns the size only while reading.
  bool chunked = false;
  // With `chunked`: bytes per chunk (0: 16 KiB), and the pause before each chunk after the first, to
  // send a body that trickles or stalls part way.
  size_t chunk_bytes = 0;
  std::chrono::milliseconds chunk_pause{};
};

struct RecordedRequest {
  std::string method;
  std::string target;  // raw request target, query included, percent-encoding kept
  std::string path;    // decoded path, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header (names compare without regard to case); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeServer {
 public:
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t port() const;
  // Plain HTTP to 127.0.0.1 on this server's port, version "v1".
  api::Config config() const;
  // "http://127.0.0.1:<port>" followed by `path_and_query`.
  std::string url(std::string_view path_and_query) const;

  // Queues one answer for a route ("GET", "/api/v1/part_types").
  void answer(std::string method, std::string raw_path, Answer a);
  // Answer used for the route whenever its queue is empty.
  void always(std::string method, std::string raw_path, Answer a);

  std::vector<RecordedRequest> requests() const;
  RecordedRequest last() const;  // the latest request; an empty record when none came
  void clear();                  // forgets answers and recorded requests

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::test
