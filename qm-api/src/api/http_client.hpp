#pragma once
// The HTTP client and the request wrapper through which every REST request of the core is sent.
//
// Usage from an endpoint function (normally through the helpers of api/call.hpp):
//
//     api::HttpClient client;                                  // one per cache, or one per health check
//     auto res = api::http_client::with_retry(client, cfg.get_uri({"parts", ptype}), token,
//                                             api::Method::Post, json::to_text(new_part));
//     if (!res) return tl::unexpected(res.error());           // "Error with connecting to server: ..."
//     if (res->status == 201) ...                             // the body is res->body, unread text
//
// The token is `std::optional<std::string_view>`: pass the session token text (an empty text still sends
// "Bearer "), or std::nullopt on the calls that go to the server root (login, health, sign-in providers).
// The body is compact JSON text, or std::nullopt for none.
//
// An HttpClient may be shared by any number of threads; curl stays inside http_client.cpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/datetime.hpp"
#include "core/error.hpp"

namespace qm::api {

enum class Method { Get, Post, Put, Delete };

std::string_view method_name(Method m);  // "GET", "POST", "PUT", "DELETE"

struct Response {
  int status = 0;
  // Headers of the final answer (after redirects), in the order received; names as the server sent them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The URL that answered, after any redirects.
  std::string url;

  // First value of a header; names compare without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// One request as the client sends it.
struct Request {
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as is; POST/PUT without a body send Content-Length: 0
};

// Most bytes of one answer taken in by default: room for the largest list of a 1,000,000-part catalogue.
inline constexpr size_t kDefaultMaxResponseBytes = size_t{4} << 30;

struct HttpClientOptions {
  // Longest wait for a connection (the server's name looked up included), or with nothing sent or received,
  // before the request fails.
  std::chrono::milliseconds timeout{30000};
  // Most bytes of one answer taken in (headers and body); a longer answer fails the request.
  size_t max_response_bytes = kDefaultMaxResponseBytes;
};

// A blocking HTTP client (libcurl): TLS with certificate verification against the system trust store,
// HTTP/2 over TLS where offered, proxies from the environment. Redirects (301, 302, 303, 307, 308), ten
// at most, as `http_client::redirect_step` judges them; the Authorization header goes only to the
// origin of the request's URL. The time-out bounds waiting, not the length of a transfer: looking the
// server's name up and connecting, and any stretch in which no byte is sent or received, fail after it; an
// answer that keeps coming in is read to its end however long that takes.
// An answer longer than `max_response_bytes` fails with "Response too large: more than the <limit>
// allowed by the max_response_mib setting of the [server] table"; memory running out while one comes in
// fails with "Out of memory while reading the response", and any other failure of ours while taking it in
// with "Failed while reading the response". These are of kind AnswerNotTaken; a connection or transfer that
// failed, or stalled for the time-out, is of kind Connection. Either, for a request of any method but GET
// whose bytes had gone out on a connection, is marked maybe_done: the server may have made the change. A body
// whose length is announced is read into room reserved once. Once the program has begun to close
// (core/shutdown.hpp) a request under way ends at once, also while its server's name is being looked up, and
// a later one is not sent: they fail with "Ended: the program is closing", of kind Ended (marked maybe_done as
// above when its bytes had gone out). A lookup that a request gave up goes on, on a thread of curl's own, and
// ends by itself.
class HttpClient {
 public:
  HttpClient();
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the whole answer. The error is the client's text for the failure.
  Result<Response> send(const Request& request) const;

  // The answer size limit for the requests sent from now on (0 counts as 1).
  void set_max_response_bytes(size_t bytes);
  size_t max_response_bytes() const;

  // How far the server's clock runs ahead of this machine's (negative: behind), from the Date header of
  // the latest answer that carried a readable one; none before such an answer. A Date counts whole
  // seconds, so the offset reads up to a second (and the answer's way back) short.
  std::optional<std::chrono::milliseconds> server_clock_offset() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace http_client {

// Longest wait for one Retry-After, whatever the server asks for.
inline constexpr uint64_t kMaxRetryWaitSeconds = 60;

// Sends a request with at most three attempts, waiting out answers with status 429 (the wait of each
// capped at kMaxRetryWaitSeconds). Returns the answer of any other status unread, or
// "Error with connecting to server: " + the client's text when the request could not be sent or the
// connection failed (never retried; of kind Connection when no answer came), or the client's own text for
// an answer it did not take in (too long, memory ran out, reading it failed here; never retried), or
// "Rate limited: max retries exhausted" after the third 429 and its wait. The program's end fails it
// unprefixed, also during a wait.
Result<Response> with_retry(const HttpClient& client, std::string_view url,
                            std::optional<std::string_view> token, Method method,
                            std::optional<std::string_view> json_body = std::nullopt);

// Seconds to wait before the next attempt, from the answer's first Retry-After header (uncapped).
uint64_t parse_retry_after(const Response& response);
// The same from the raw header value (none: header absent) at the given time.
uint64_t parse_retry_after_value(std::optional<std::string_view> value, const DateTime& now);
// The wait before the next attempt after a 429: parse_retry_after, capped at kMaxRetryWaitSeconds.
uint64_t retry_wait_seconds(const Response& response);

// Scheme, host and port of a URL, lower-cased, the port filled in from the scheme when not written.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};
// None for text that is not an absolute URL.
std::optional<Origin> url_origin(std::string_view url);

enum class RedirectStep {
  Follow,           // send the request again to the target
  Return,           // the redirect answer is the result
  RefuseScheme,     // fail: the target is not http or https
  RefuseDowngrade,  // fail: from https to http
};
// What becomes of a request sent with `method` to `from` and answered `status` with a Location that
// resolves to `target`. GET follows 301, 302, 303, 307 and 308 to any http or https URL, never from
// https to http. Other methods follow 301, 302, 307 and 308 only to the same origin, with the same
// method and body; anything else is returned as the answer.
RedirectStep redirect_step(Method method, int status, std::string_view from, std::string_view target);

// Whether request tracing is on (QM_API_TRACE is exactly "1"); the environment is read once per process.
bool is_trace_enabled();

// The trace lines, as written at debug level with target "qm_api::api::http_client".
std::string trace_line(std::string_view path, int status, uint64_t elapsed_ms);
std::string connect_error_trace_line(uint64_t elapsed_ms, std::string_view error);

}  // namespace http_client
}  // namespace qm::api
