#pragma once
// An inventory server with state, for the data store's tests, the benchmarks, the desktop program's
// end-to-end tests and local trials: real HTTP on its own threads, in-memory records seeded from a
// Dataset, a change log, JWT-shaped session tokens, and hooks that make requests fail, wait or be held.
//
//     qm::test::StatefulServer server(qm::test::generate_dataset(qm::test::DatasetSpec::small()));
//     api::HttpClient client;  // declared after the server, so it closes first
//     auto token = api::auth::login(client, server.config(), "admin", std::string(qm::test::kAdminPassword));
//
//     auto held = server.hold("GET", "/api/v1/parts/*");  // the next matching request waits
//                                                         // (hold_answer: its answer, once made)
//     std::thread download([&] { cache.init(); });
//     ASSERT_TRUE(held.wait_until_held());
//     ...                                                 // act while that request is in flight
//     held.release();
//
//     server.fault_on("GET", "/api/v1/boms", {.status = 500});            // the next matching request
//     server.fault_at(server.request_count() + 1, {.truncate_at = 10});  // the request after the next
//     EXPECT_EQ(server.count("POST", "/api/v1/parts/*"), 0u);
//     server.with_state([](qm::test::ServerState& s) { s.report_quantity("SN000001", 3); });
//
// Paths of hooks and counts are raw request paths as the client sent them (percent-encoding kept, no
// query); "*" in a pattern matches any run of characters, "/" included. Every route under /api/v1/
// needs a bearer token the server issued (401 when it is missing, malformed, unknown or expired); guests
// may only read, and user administration and worker status need the admin role (403). Every answer
// carries a Date header from the server's clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.hpp"
#include "dataset.hpp"
#include "state.hpp"

namespace qm::test {

// What to do to a request instead of, or besides, answering it normally.
struct Fault {
  std::optional<int> status{};  // answer this status with `body`, leaving the state untouched
  std::string body{};
  std::chrono::milliseconds delay{0};   // wait this long first (no lock held)
  std::optional<size_t> truncate_at{};  // send only the first bytes of the answer's body
  bool drop_connection = false;         // with truncate_at: announce the whole length, then close
};

struct LoggedRequest {
  size_t index = 0;  // arrival order, from 0
  std::string method;
  std::string path;    // raw, without the query
  std::string target;  // raw, with the query
  std::string body;
  int status = 0;  // the status answered; 0 while the request is still in hand
};

namespace detail {
struct Hold;
}

// One held request: the first request matching the hold's route after hold() waits until release().
class HeldRequest {
 public:
  explicit HeldRequest(std::shared_ptr<detail::Hold> hold);
  HeldRequest(HeldRequest&&) noexcept;
  HeldRequest& operator=(HeldRequest&&) noexcept;
  ~HeldRequest();  // releases

  // True once a matching request is waiting (or was, and has been released).
  bool wait_until_held(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Lets the held request go on; when none has come yet, the hold is dropped.
  void release();

 private:
  std::shared_ptr<detail::Hold> hold_;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
};

class StatefulServer {
 public:
  // Listens at once, on its own threads; aborts, saying why, when it cannot bind.
  explicit StatefulServer(Dataset data = accounts_only(), ServerOptions options = {});
  // Listens first, then serves the data set `make` gives (made with the server listening, no request
  // answered from it before it is in place): none when it cannot bind, with the reason in `why`
  // ("cannot listen on 127.0.0.1:8080: Address already in use"), before any time goes into the data.
  static std::unique_ptr<StatefulServer> listen_then_serve(ServerOptions options,
                                                           const std::function<Dataset()>& make,
                                                           std::string& why);
  ~StatefulServer();
  StatefulServer(const StatefulServer&) = delete;
  StatefulServer& operator=(const StatefulServer&) = delete;

  uint16_t port() const;
  // Plain HTTP to this server's address and port, version "v1".
  api::Config config() const;
  // "http://<address>:<port>".
  std::string url() const;

  // ---- sessions ----
  // Lifetime of the session tokens issued from now on (an hour at first); 0 or less: expired at once.
  void set_token_lifetime(std::chrono::seconds lifetime);
  // Every session token issued so far is refused from now on (401).
  void end_sessions();

  // ---- clock ----
  // The server's clock runs this far ahead of the machine's (negative: behind): the times of the
  // changes it logs, of its tokens, and the Date header of every answer.
  void set_clock_offset(std::chrono::seconds offset);

  // ---- hooks ----
  // The request with this arrival index (see request_count) meets the fault.
  void fault_at(size_t index, Fault fault);
  // The next `times` requests matching the method and path pattern meet the fault; times < 0: all.
  void fault_on(std::string method, std::string pattern, Fault fault, int times = 1);
  void clear_faults();
  [[nodiscard]] HeldRequest hold(std::string method, std::string pattern);
  // The same, but the request's answer is made from the state as it is first, then held: what changes
  // meanwhile reaches the client in no answer of that request.
  [[nodiscard]] HeldRequest hold_answer(std::string method, std::string pattern);

  // ---- request log ----
  std::vector<LoggedRequest> requests() const;
  // Requests received since the start (the next one's index).
  size_t request_count() const;
  // Logged requests matching the method and path pattern.
  size_t count(std::string_view method, std::string_view pattern) const;
  // Forgets the logged requests (indexes keep counting).
  void clear_requests();

  // ---- state ----
  // Runs f on the state under the server's lock and returns its result; changes made through the
  // state's operations append their change-log entries. f must not wait for a request.
  template <class F>
  decltype(auto) with_state(F&& f) {
    std::lock_guard lock(state_mutex());
    return f(state());
  }

 private:
  // Listens and takes requests (or, when it cannot bind, aborts). With `why`: binds and listens, but takes
  // no request yet (listen_then_serve starts that), and sets `why` when it cannot bind.
  StatefulServer(Dataset data, ServerOptions options, std::string* why);
  HeldRequest hold(std::string method, std::string pattern, bool answer_first);
  std::mutex& state_mutex();
  ServerState& state();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether `pattern` ("*" matching any run of characters) matches all of `text`.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace qm::test
