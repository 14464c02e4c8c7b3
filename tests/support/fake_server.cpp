/*
 * Runs a real HTTP server on a thread of its own and answers from a script. Each request goes
 * through `Impl::handle`, which records it and picks its answer under the mutex, then waits and
 * writes the response with the lock released. The test thread fills the script and reads the
 * records under the same mutex.
 */
#include "fake_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "core/utf8.hpp"
#include "listen.hpp"

namespace qm::test {
namespace {

struct Route {
  std::deque<Answer> queue;
  std::optional<Answer> always;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return v;
  return std::nullopt;
}

struct FakeServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Guards `routes` and `requests`, which the server's threads and the test's thread both use.
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<RecordedRequest> requests;

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    rec.path = req.path;
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;
    // Without a '?' `find` gives npos and the whole target is kept; "/api/v1/parts/a%2Fb?x=1"
    // becomes "/api/v1/parts/a%2Fb".
    std::string raw_path = req.target.substr(0, req.target.find('?'));

    std::optional<Answer> answer;
    {
      std::lock_guard lock(mutex);
      // Recorded before the lookup, so a request that ends in 599 is listed too.
      requests.push_back(std::move(rec));
      auto it = routes.find({req.method, raw_path});
      if (it != routes.end()) {
        if (!it->second.queue.empty()) {
          answer = std::move(it->second.queue.front());
          it->second.queue.pop_front();
        } else {
          // Copied, not moved, so it can serve the next request as well; a queued answer is moved
          // out and removed.
          answer = it->second.always;
        }
      }
    }
    if (!answer) {
      res.status = 599;
      res.set_content("no scripted answer for " + req.method + " " + raw_path, "text/plain");
      return;
    }
    // The lock is already released, so a slow answer does not hold up other requests or a test
    // that reads the records.
    if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
    res.status = answer->status;
    for (const auto& [k, v] : answer->headers) res.set_header(k, v);
    if (!answer->chunked) {
      res.set_content(answer->body, answer->content_type);
      return;
    }
    const size_t chunk = answer->chunk_bytes > 0 ? answer->chunk_bytes : 16 * 1024;
    // The provider runs after `handle` has returned, so it must own the body. With the default
    // chunk of 16384 bytes, a body of 40000 goes out as 16384, 16384 and 7232.
    res.set_chunked_content_provider(
        answer->content_type, [body = std::move(answer->body), chunk, pause = answer->chunk_pause](
                                  size_t offset, httplib::DataSink& sink) {
          // Also ends an empty body on the first call, without writing anything.
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          if (offset > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
          return sink.write(body.data() + offset, std::min(chunk, body.size() - offset));
        });
  }
};

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
  auto& s = impl_->server;
  s.set_tcp_nodelay(true);
  s.set_keep_alive_timeout(2);
  // Captures the `Impl`, whose address stays fixed for the server's lifetime.
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  };
  handle_every_request(s, handler);
  // Bound before the accept loop starts, so `port()` and `url()` are valid once the constructor
  // returns.
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) std::abort();
  impl_->thread = start_accept_loop(s, "fake server");
}

FakeServer::~FakeServer() {
  // Stopping first lets the accept loop end, so the join can return; only then may `Impl` go,
  // since the handler uses it.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t FakeServer::port() const {
  return static_cast<uint16_t>(impl_->port);
}

api::Config FakeServer::config() const {
  return plain_http_config("127.0.0.1", port());
}

std::string FakeServer::url(std::string_view path_and_query) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path_and_query);
}

void FakeServer::answer(std::string method, std::string raw_path, Answer a) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(raw_path)}].queue.push_back(std::move(a));
}

void FakeServer::always(std::string method, std::string raw_path, Answer a) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier standing answer and leaves the route's queue as it is.
  impl_->routes[{std::move(method), std::move(raw_path)}].always = std::move(a);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

RecordedRequest FakeServer::last() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.empty() ? RecordedRequest{} : impl_->requests.back();
}

void FakeServer::clear() {
  std::lock_guard lock(impl_->mutex);
  // A request already being answered holds its own `Answer`, so clearing does not disturb it.
  impl_->routes.clear();
  impl_->requests.clear();
}

}  // namespace qm::test
