#include "api/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "core/log.hpp"
#include "core/quote.hpp"
#include "core/shutdown.hpp"
#include "core/utf8.hpp"

namespace qm::api {
namespace {

constexpr std::string_view kTraceTarget = "qm_api::api::http_client";
constexpr size_t kMaxIdleHandles = 8;
constexpr int kMaxRedirects = 10;

// A header line may not smuggle in another header or end the header block.
bool header_safe(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A header value holds tabs, visible ASCII, spaces and bytes >= 0x80; no other control character or DEL.
bool header_value_ok(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// One transfer's answer and what stopped it from inside a callback. Nothing may be thrown through
// libcurl: the callbacks catch everything, note it here and make curl stop by returning 0.
struct Transfer {
  enum class Fault { None, TooLarge, OutOfMemory, Other };

  CURL* handle = nullptr;
  Response res;
  size_t limit = 0;  // most bytes of the answer (headers and body) taken in
  size_t taken = 0;
  Fault fault = Fault::None;
  bool stalled = false;  // nothing moved for the whole time limit
  bool ended = false;    // the program began to close

  // Counts `n` more bytes against the limit; false (and the fault noted) when they do not fit.
  bool take(size_t n) {
    if (n > limit - taken) {
      fault = Fault::TooLarge;
      return false;
    }
    taken += n;
    return true;
  }
};

// "Response too large: more than the 4 GiB allowed ..." (or MiB, or bytes: the largest unit that divides
// the limit), naming the setting the front end sets the limit from.
tl::unexpected<Error> too_large(size_t limit) {
  std::string_view unit = "bytes";
  if (limit != 0 && limit % (size_t{1} << 30) == 0) {
    limit >>= 30;
    unit = "GiB";
  } else if (limit != 0 && limit % (size_t{1} << 20) == 0) {
    limit >>= 20;
    unit = "MiB";
  }
  return fail("Response too large: more than the " + std::to_string(limit) + " " + std::string(unit) +
                  " allowed by the max_response_mib setting of the [server] table",
              ErrorKind::AnswerNotTaken);
}

template <class F>
size_t guarded(Transfer& t, F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    t.fault = Transfer::Fault::OutOfMemory;
  } catch (...) {
    t.fault = Transfer::Fault::Other;
  }
  return 0;
}

size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  return guarded(t, [&]() -> size_t {
    const size_t len = size * n;
    if (!t.take(len)) return 0;
    if (t.res.body.empty()) {
      // An announced length is reserved at once: no regrowth copies, no room left over.
      curl_off_t announced = -1;
      curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > 0 && uint64_t(announced) <= t.limit - t.taken + len)
        t.res.body.reserve(size_t(announced));
    }
    t.res.body.append(data, len);
    return len;
  });
}

size_t on_header(char* data, size_t size, size_t n, void* user) noexcept {
  auto& t = *static_cast<Transfer*>(user);
  return guarded(t, [&]() -> size_t {
    const size_t len = size * n;
    if (!t.take(len)) return 0;
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
      // A new status line: an interim answer came before; keep only the final one's headers.
      t.res.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      t.res.headers.emplace_back(std::string(line.substr(0, colon)),
                                 std::string(trim_ows(line.substr(colon + 1))));
    }
    return len;
  });
}

// The path of a URL in its encoded form, without scheme, host, port, query or fragment.
std::string url_path(std::string_view url) {
  auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  auto slash = rest.find_first_of("/?#");
  if (slash == std::string_view::npos || rest[slash] != '/') return "/";
  rest = rest.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::string pad_left(std::string s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

class HeaderList {
 public:
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list_.get(), line.c_str());
    if (!next) return false;
    (void)list_.release();
    list_.reset(next);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistDeleter> list_;
};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// A part of a parsed URL, lower-cased; empty when absent.
std::string url_part(CURLU* u, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_followed_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs one transfer on `h` through its own multi handle `m`. The time limit bounds waiting only:
// looking the server's name up and connecting, and any stretch in which no byte is sent or received. A
// transfer that keeps moving may take as long as it needs. The wait is watched here, not by curl's idle
// progress calls (about one a second), so that a limit is kept to the millisecond. The program's end wakes
// the wait and ends the transfer.
CURLcode run_transfer(CURL* h, CURLM* m, Transfer& t, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  if (curl_multi_add_handle(m, h) != CURLM_OK) return CURLE_FAILED_INIT;
  struct Detach {
    CURLM* m;
    CURL* h;
    ~Detach() { curl_multi_remove_handle(m, h); }
  } detach{m, h};
  const shutdown::Waker waker([m] { curl_multi_wakeup(m); });
  auto moved_at = Clock::now();
  size_t seen_in = 0;
  curl_off_t seen_out = 0;
  for (;;) {
    if (shutdown::begun()) {
      t.ended = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    int running = 0;
    if (curl_multi_perform(m, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    curl_off_t out = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &out);
    const auto now = Clock::now();
    if (t.taken != seen_in || out != seen_out) {
      seen_in = t.taken;
      seen_out = out;
      moved_at = now;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moved_at + limit - now);
    if (left.count() <= 0) {
      t.stalled = true;
      return CURLE_OPERATION_TIMEDOUT;
    }
    // Returns early on socket activity or when curl's own timers (connecting) are due.
    const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max());
    if (curl_multi_poll(m, nullptr, 0, static_cast<int>(wait), nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
  }
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &queued))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) return msg->data.result;
  return CURLE_FAILED_INIT;
}

// A request that failed on this side before anything could reach a server (curl could not start the
// transfer, memory ran out, or the URL or its scheme cannot be used): no fault of the connection.
bool local_fault(CURLcode rc) {
  switch (rc) {
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view method_name(Method m) {
  switch (m) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

struct HttpClient::Impl {
  static constexpr int64_t kNoOffset = std::numeric_limits<int64_t>::min();

  std::chrono::milliseconds timeout{0};
  std::atomic<size_t> max_response_bytes{0};
  std::mutex mutex;
  // A transfer's easy handle and the multi handle that runs it and holds its connection cache.
  struct Handle {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };
  std::vector<Handle> idle;  // kept for their connection cache, the easy handle reset before reuse
  std::atomic<int64_t> clock_offset_ms{kNoOffset};

  void note_date(const Response& res) {
    const auto date = res.header("date");
    if (!date) return;
    const auto server = DateTime::parse_rfc2822(*date);
    if (!server) return;
    const DateTime here = DateTime::now();
    const int64_t ms = (server->unix_seconds() - here.unix_seconds()) * 1000 +
                       (int64_t(server->nanos()) - int64_t(here.nanos())) / 1'000'000;
    clock_offset_ms.store(ms, std::memory_order_relaxed);
  }

  // A handle ready for a transfer; both parts null when one could not be made.
  Handle take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        Handle h = idle.back();
        idle.pop_back();
        curl_easy_reset(h.easy);
        return h;
      }
    }
    Handle h{curl_easy_init(), curl_multi_init()};
    if (!h.easy || !h.multi) {
      cleanup(h);
      return {};
    }
    return h;
  }
  void give_back(Handle h) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    cleanup(h);
  }
  static void cleanup(Handle h) {
    if (h.easy) curl_easy_cleanup(h.easy);
    if (h.multi) curl_multi_cleanup(h.multi);
  }
  ~Impl() {
    for (Handle h : idle) cleanup(h);
  }
};

HttpClient::HttpClient() : HttpClient(HttpClientOptions{}) {}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->timeout = options.timeout;
  set_max_response_bytes(options.max_response_bytes);
}

HttpClient::~HttpClient() = default;

void HttpClient::set_max_response_bytes(size_t bytes) {
  impl_->max_response_bytes.store(std::max<size_t>(bytes, 1));
}

size_t HttpClient::max_response_bytes() const {
  return impl_->max_response_bytes.load();
}

std::optional<std::chrono::milliseconds> HttpClient::server_clock_offset() const {
  const int64_t ms = impl_->clock_offset_ms.load(std::memory_order_relaxed);
  if (ms == Impl::kNoOffset) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

Result<Response> HttpClient::send(const Request& request) const {
  if (shutdown::begun()) return shutdown::ended();
  // curl reads the URL up to its first NUL: a cut-off URL must not reach another resource.
  if (request.url.find('\0') != std::string::npos) return fail(curl_easy_strerror(CURLE_URL_MALFORMAT));
  // Two header lists: every header, and every header but the credentials (for another origin).
  HeaderList headers;
  HeaderList headers_elsewhere;
  auto add = [&](const std::string& line, bool credential) {
    return headers.add(line) && (credential || headers_elsewhere.add(line));
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !header_safe(name) || name.find(':') != std::string::npos)
      return fail("invalid header name");
    // The value is never quoted in the message: it may be a credential.
    if (!header_value_ok(value)) return fail("invalid value for header " + name);
    if (!add(name + ": " + value, ascii_iequals(name, "authorization"))) return fail("out of memory");
  }
  // No 100-continue round trip; no form content type on a request without a body.
  if (!add("Expect:", false)) return fail("out of memory");
  bool has_body = request.body.has_value();
  bool sends_content = has_body || request.method == Method::Post || request.method == Method::Put;
  if (sends_content && !has_body && !add("Content-Type:", false)) return fail("out of memory");

  const Impl::Handle handle = impl_->take();
  if (!handle.easy) return fail("could not create an HTTP handle");
  struct Returner {
    Impl* impl;
    Impl::Handle h;
    // The handle goes back to the pool; nothing may keep pointing at this call's buffers.
    ~Returner() {
      curl_easy_setopt(h.easy, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(h.easy, CURLOPT_HTTPHEADER, nullptr);
      impl->give_back(h);
    }
  } returner{impl_.get(), handle};
  CURL* const h = handle.easy;

  const size_t limit = max_response_bytes();
  char errbuf[CURL_ERROR_SIZE] = {0};
  static const char kEmpty[] = "";
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // curl looks a name up on a thread of its own, and taking a transfer off its multi handle waits for that
  // thread to finish, unless a quick exit is allowed: the lookup is then left to end on its own thread, which
  // frees what it holds when it does. Without it a lookup that gets no answer would hold up the program's end
  // and outlast the time limit. A reset clears it with every other option: it is set for each request.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  // Redirects are judged and followed below, one request at a time.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An announced length past the limit fails before the body is read; the callbacks count the rest.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<size_t>(limit, std::numeric_limits<curl_off_t>::max())));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  switch (request.method) {
    case Method::Get:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    case Method::Put:
    case Method::Delete:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(request.method).data());
      break;
  }
  if (sends_content) {
    const std::string* body = has_body ? &*request.body : nullptr;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : kEmpty);
  }

  // The time limit bounds each wait (connecting, or nothing moving), not a transfer that makes progress.
  const auto timeout = impl_->timeout;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(timeout.count(), 1)));
  const auto home = http_client::url_origin(request.url);
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    // The credentials go only to the origin they were given for.
    const bool at_home = redirects == 0 || (home && http_client::url_origin(url) == home);
    Transfer t;
    t.handle = h;
    t.limit = limit;
    errbuf[0] = '\0';
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, at_home ? headers.get() : headers_elsewhere.get());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    CURLcode rc = run_transfer(h, handle.multi, t, timeout);
    // A change request that went out (its bytes were written to the connection) may have been carried out,
    // whatever became of its answer, the program's end included; one that never left (no connection) was
    // not.
    const auto after_sending = [&](tl::unexpected<Error> failed) {
      long sent = 0;
      curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
      if (request.method != Method::Get && sent > 0) failed.value().maybe_done = true;
      return failed;
    };
    if (t.ended) {
      shutdown::leave_to_exit(t.res.body);  // what arrived of a long answer is not freed on the way out
      return after_sending(shutdown::ended());
    }
    switch (t.fault) {
      case Transfer::Fault::None:
        break;
      case Transfer::Fault::TooLarge:
        return after_sending(too_large(limit));
      case Transfer::Fault::OutOfMemory:
        return after_sending(fail("Out of memory while reading the response", ErrorKind::AnswerNotTaken));
      case Transfer::Fault::Other:
        return after_sending(fail("Failed while reading the response", ErrorKind::AnswerNotTaken));
    }
    if (t.stalled)
      return after_sending(fail("Operation timed out: nothing sent or received for " +
                                    std::to_string(timeout.count()) + " ms, " + std::to_string(t.taken) +
                                    " bytes received",
                                ErrorKind::Connection));
    if (rc == CURLE_FILESIZE_EXCEEDED) return after_sending(too_large(limit));
    if (rc != CURLE_OK) {
      // libcurl's text may name the host, or a certificate's names the server sent.
      std::string text = errbuf[0] ? quote_outside(errbuf) : std::string(curl_easy_strerror(rc));
      if (local_fault(rc)) return fail(std::move(text));
      return after_sending(fail(std::move(text), ErrorKind::Connection));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.res.status = static_cast<int>(status);
    impl_->note_date(t.res);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    t.res.url = effective ? effective : url;
    // curl resolves the Location of a redirect answer against the URL asked for.
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!location) return std::move(t.res);
    switch (http_client::redirect_step(request.method, t.res.status, t.res.url, location)) {
      case http_client::RedirectStep::Return:
        return std::move(t.res);
      case http_client::RedirectStep::RefuseScheme:
        return fail("Redirect refused: only http and https are followed");
      case http_client::RedirectStep::RefuseDowngrade:
        return fail("Redirect refused: never from https to http");
      case http_client::RedirectStep::Follow:
        break;
    }
    if (redirects == kMaxRedirects)
      return fail("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
    url = location;
  }
}

namespace http_client {

std::optional<Origin> url_origin(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || url.find('\0') != std::string_view::npos) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  Origin o{url_part(u.get(), CURLUPART_SCHEME, 0), url_part(u.get(), CURLUPART_HOST, 0),
           url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (o.scheme.empty()) return std::nullopt;
  return o;
}

RedirectStep redirect_step(Method method, int status, std::string_view from, std::string_view target) {
  if (!is_followed_status(status)) return RedirectStep::Return;
  const auto a = url_origin(from);
  const auto b = url_origin(target);
  if (method != Method::Get) {
    // The same request again, to the same server: never a 303, which names a result to read.
    return status != 303 && a && b && *a == *b ? RedirectStep::Follow : RedirectStep::Return;
  }
  if (!b || (b->scheme != "http" && b->scheme != "https")) return RedirectStep::RefuseScheme;
  if (a && a->scheme == "https" && b->scheme == "http") return RedirectStep::RefuseDowngrade;
  return RedirectStep::Follow;
}

bool is_trace_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("QM_API_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return enabled;
}

std::string trace_line(std::string_view path, int status, uint64_t elapsed_ms) {
  std::string out = "[qm-api trace] ";
  out += path;
  out += ' ';
  out += pad_left(std::to_string(status), 3);
  out += ' ';
  out += pad_left(std::to_string(elapsed_ms), 6);
  out += "ms";
  return out;
}

std::string connect_error_trace_line(uint64_t elapsed_ms, std::string_view error) {
  std::string out = "[qm-api trace] CONNECT_ERR ";
  out += pad_left(std::to_string(elapsed_ms), 6);
  out += "ms ";
  out += error;
  return out;
}

uint64_t parse_retry_after_value(std::optional<std::string_view> value, const DateTime& now) {
  if (!value) return 1;
  std::string_view v = *value;
  for (char ch : v) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return 1;
  }
  std::string_view digits = v.starts_with('+') ? v.substr(1) : v;
  if (!digits.empty() &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t n = 0;
    for (char c : digits) {
      uint64_t d = static_cast<uint64_t>(c - '0');
      if (n > (UINT64_MAX - d) / 10) return 1;  // too large for 64 bits: not an integer
      n = n * 10 + d;
    }
    return n;
  }
  auto when = DateTime::parse_rfc2822(v);
  if (!when) return 1;
  int64_t secs = when->unix_seconds() - now.unix_seconds();
  if (when->nanos() < now.nanos()) --secs;  // whole seconds, the fraction dropped
  return secs < 1 ? 1 : static_cast<uint64_t>(secs);
}

uint64_t parse_retry_after(const Response& response) {
  return parse_retry_after_value(response.header("retry-after"), DateTime::now());
}

uint64_t retry_wait_seconds(const Response& response) {
  return std::min(parse_retry_after(response), kMaxRetryWaitSeconds);
}

Result<Response> with_retry(const HttpClient& client, std::string_view url,
                            std::optional<std::string_view> token, Method method,
                            std::optional<std::string_view> json_body) {
  const bool trace = is_trace_enabled();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    std::chrono::steady_clock::time_point start;
    if (trace) start = std::chrono::steady_clock::now();
    // The request is built afresh for every attempt.
    Request req;
    req.method = method;
    req.url = std::string(url);
    if (token) req.headers.emplace_back("authorization", "Bearer " + std::string(*token));
    if (json_body) {
      req.body = std::string(*json_body);
      req.headers.emplace_back("content-type", "application/json");
    }
    auto res = client.send(req);
    uint64_t elapsed_ms = 0;
    if (trace) {
      elapsed_ms = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
              .count());
    }
    if (!res) {
      if (trace && log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTraceTarget,
                   connect_error_trace_line(elapsed_ms, res.error().message));
      // An answer that came but was not taken in is no connection fault, nor is a request the program's
      // end cut short: their reasons stand alone.
      if (res.error().kind == ErrorKind::AnswerNotTaken || res.error().kind == ErrorKind::Ended)
        return tl::unexpected(std::move(res.error()));
      res.error().message = "Error with connecting to server: " + res.error().message;
      return tl::unexpected(std::move(res.error()));
    }
    if (trace) {
      std::string path = url_path(res->url);
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTraceTarget, trace_line(path, res->status, elapsed_ms));
    }
    if (res->status != 429) return res;
    uint64_t wait = retry_wait_seconds(*res);
    if (wait > 0 && !shutdown::sleep_for(std::chrono::seconds(wait))) return shutdown::ended();
  }
  return fail("Rate limited: max retries exhausted");
}

}  // namespace http_client
}  // namespace qm::api
