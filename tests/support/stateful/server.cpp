// The stateful test server's HTTP side: the listening loop, the request log, faults and holds, and the
// dispatch of each request to its route under the state's lock.
#include "server.hpp"

#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "listen.hpp"
#include "routes.hpp"

namespace qm::test {

namespace detail {
// One hold is shared by the HeldRequest the test keeps, the server's list and the request it
// catches, so it lives as long as the last of them. The mutex guards taken, caught and released;
// the other members are filled in before the hold is shared and do not change afterwards.
struct Hold {
  std::string method;
  std::string pattern;
  std::mutex mutex;
  std::condition_variable cv;
  bool answer_first = false;  // the answer is made from the state first, then held
  // Stays set for good, so a second matching request passes this hold by.
  bool taken = false;         // a request matched it
  bool caught = false;        // that request waits
  bool released = false;
};
}  // namespace detail

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded; "+" stays "+". None for a broken escape.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the percent sign: in "%41" i + 2 is 2 and the size is 3, so it
    // decodes to "A", while "%4" fails. The size is tested first, so the digits are read only
    // where they exist.
    if (i + 2 >= text.size() || hex_digit(text[i + 1]) < 0 || hex_digit(text[i + 2]) < 0) return std::nullopt;
    out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
    i += 2;
  }
  return out;
}

// Keeps empty pieces: "/a/b" gives "", "a" and "b", and an empty text gives one empty piece. The
// pieces are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// Gives the level that the account's role grants, which dispatch() compares with the level its
// route asks for. A role other than admin or default gets Read.
Access required_access(const Account& a) {
  switch (a.user.role) {
    case api::UserRole::AdminRole:
      return Access::Admin;
    case api::UserRole::DefaultRole:
      return Access::Write;
    default:
      return Access::Read;
  }
}

// Why the address and port cannot be bound, as the system says it: tried again the way the listener binds
// (the address looked up, the address reused), since the HTTP library keeps the system's error to itself.
std::string bind_error(const std::string& address, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
    return ::gai_strerror(rc);
  std::string why = "no address to listen on";
  // Tries the addresses in the order the lookup gave them and stops at the first that cannot be
  // bound, so the reason of that one is kept. An address whose socket cannot even be made is
  // passed over, its reason kept unless a later address replaces it.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0;
    // The error text is taken before close(), which may change errno.
    why = bound ? "refused at first, though free when tried again" : std::strerror(errno);
    ::close(fd);
    if (!bound) break;
  }
  ::freeaddrinfo(found);
  return why;
}

}  // namespace

// Runs in two steps: the loop uses up the text, then stars left at the end of the pattern match
// nothing. For "a*c" on "abcc", the star first takes "b" and "c" matches, but one "c" of text is
// left; the star then takes "bc" and the last "c" completes the match.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-track point: the last "*" seen.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // The star is tested before the literal comparison, so a "*" in the pattern is a wildcard even
    // where the text has a "*" too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and the pattern restarts just after
      // it. Earlier stars need no second try, since whatever they could take the last one can take
      // as well.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// ---- held requests ----

HeldRequest::HeldRequest(std::shared_ptr<detail::Hold> hold) : hold_(std::move(hold)) {}
// The moved-from object is left with a null hold_, so its destructor releases nothing.
HeldRequest::HeldRequest(HeldRequest&&) noexcept = default;
HeldRequest& HeldRequest::operator=(HeldRequest&& o) noexcept {
  if (this != &o) {
    // The hold owned so far is released before it is replaced; otherwise its request would go on
    // waiting with no handle left to free it.
    release();
    hold_ = std::move(o.hold_);
  }
  return *this;
}
HeldRequest::~HeldRequest() {
  release();
}

bool HeldRequest::wait_until_held(std::chrono::milliseconds timeout) {
  if (!hold_) return false;
  std::unique_lock lock(hold_->mutex);
  // The predicate is checked before the first wait, so a request caught earlier counts at once.
  // False means the timeout passed first.
  return hold_->cv.wait_for(lock, timeout, [&] { return hold_->caught; });
}

void HeldRequest::release() {
  if (!hold_) return;
  std::lock_guard lock(hold_->mutex);
  // Set under the mutex so that a waiter cannot miss it between its check and its sleep. arrive()
  // skips released holds, which is how one that caught nothing is dropped; a second call changes
  // nothing.
  hold_->released = true;
  hold_->cv.notify_all();
}

// ---- the server ----

struct StatefulServer::Impl {
  explicit Impl(Dataset data) : state(std::move(data)) {}

  httplib::Server http;
  std::thread thread;
  std::string address;
  int port = 0;
  // Filled in the constructor before the accept loop starts and only read by dispatch() after
  // that, so it is used without a lock.
  Router router;

  // Guards state alone. Handlers run with it held, so requests change the state one at a time.
  std::mutex state_mutex;
  ServerState state;

  // Hooks and the log, under their own mutex (never held together with the state's).
  mutable std::mutex control;
  std::condition_variable stop_cv;
  bool stopping = false;
  // Counts on when the log is cleared, so it is not the size of the log.
  size_t next_index = 0;
  std::vector<LoggedRequest> log;
  std::map<size_t, Fault> index_faults;
  struct RouteFault {
    std::string method;
    std::string pattern;
    Fault fault;
    int times;
  };
  std::vector<RouteFault> route_faults;
  std::vector<std::shared_ptr<detail::Hold>> holds;

  std::string base_url() const { return "http://" + address + ":" + std::to_string(port); }

  // Logs the request; takes the fault and the hold meant for it.
  size_t arrive(const httplib::Request& req, const std::string& path, std::optional<Fault>& fault,
                std::shared_ptr<detail::Hold>& hold) {
    // Index, fault and hold are settled under one lock, so two requests arriving together cannot
    // take the same index or the same single-use fault. The order of locks is control first, then
    // a hold's mutex, as in the destructor; taking them the other way round could deadlock.
    std::lock_guard lock(control);
    const size_t index = next_index++;
    log.push_back({index, req.method, path, req.target, req.body, 0});
    // A fault set for this index goes before the route faults, whose remaining counts are then
    // left as they are.
    if (auto it = index_faults.find(index); it != index_faults.end()) {
      fault = std::move(it->second);
      index_faults.erase(it);
    } else {
      for (auto it = route_faults.begin(); it != route_faults.end(); ++it) {
        if (it->method != req.method || !glob_match(it->pattern, path)) continue;
        fault = it->fault;
        // With times 2 the first match leaves 1 and the second reaches 0 and erases the entry; a
        // negative count is not touched and lasts until clear_faults(). The fault was copied
        // before this, and the break is needed because erasing invalidates the iterator.
        if (it->times > 0 && --it->times == 0) route_faults.erase(it);
        break;
      }
    }
    for (const auto& h : holds) {
      std::lock_guard hl(h->mutex);
      if (h->taken || h->released || h->method != req.method || !glob_match(h->pattern, path)) continue;
      h->taken = true;
      // An ordinary hold counts as caught from here on, before the worker reaches its wait. With
      // answer_first it is caught only in wait_for_release(), once the answer exists, so a test
      // woken by wait_until_held() knows the state has been read.
      if (!h->answer_first) {
        h->caught = true;
        h->cv.notify_all();
      }
      hold = h;
      break;
    }
    return index;
  }

  void wait_for_release(detail::Hold& h) {
    std::unique_lock lock(h.mutex);
    h.caught = true;
    h.cv.notify_all();
    // There is no timeout: the wait ends by release(), by the end of the HeldRequest or by the
    // server's destructor. It must be entered without control or state_mutex held, or other
    // requests would stop as well.
    h.cv.wait(lock, [&] { return h.released; });
  }

  // The server's clock as an HTTP date: "Fri, 01 Mar 2024 09:30:00 GMT".
  std::string http_date() {
    std::string text = [&] {
      std::lock_guard lock(state_mutex);
      return state.clock().to_rfc2822();
    }();
    // Swaps the zone after the last space for "GMT", so the clock's text has to be in UTC already.
    return text.substr(0, text.rfind(' ')) + " GMT";
  }

  void pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(control);
    // The wait gives up control while it sleeps, so other requests still arrive, and the
    // destructor can end it early through stopping.
    stop_cv.wait_for(lock, delay, [&] { return stopping; });
  }

  Reply dispatch(const httplib::Request& req, std::string_view path) {
    std::vector<std::string> segments;
    // Split first and decoded after, so an escaped slash stays inside its segment:
    // "/api/v1/parts/A%2FB" gives "api", "v1", "parts" and "A/B". Piece 0 is the empty text before
    // the leading slash and is skipped.
    auto parts = split(path, '/');
    for (size_t i = 1; i < parts.size(); ++i) {
      auto seg = percent_decode(parts[i]);
      if (!seg) return text_reply(400, "Malformed path");
      segments.push_back(std::move(*seg));
    }
    std::vector<std::string> params;
    const Router::Route* route = router.match(req.method, segments, params);
    if (!route) return text_reply(404, "Not found");

    Call call{state, std::move(params), req.body, {}, nullptr, base_url()};
    if (size_t q = req.target.find('?'); q != std::string::npos) {
      for (auto pair : split(std::string_view(req.target).substr(q + 1), '&')) {
        auto eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq));
        // A pair without "=" gets an empty value: "a=1&b" gives a with "1" and b with "". The npos
        // case needs its own branch, since npos + 1 wraps to 0 and would yield the whole pair as
        // the value.
        auto value = percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (!key || !value) return text_reply(400, "Malformed query");
        call.query.emplace_back(std::move(*key), std::move(*value));
      }
    }

    // Held from the token check to the end of the handler, so the account cannot be removed
    // between the two and with_state() sees each request's changes whole.
    std::lock_guard lock(state_mutex);
    try {
      // Open routes skip the token altogether, and their handlers find call.caller null.
      if (route->access != Access::Open) {
        const std::string auth = req.get_header_value("Authorization");
        constexpr std::string_view kBearer = "Bearer ";
        auto user = auth.starts_with(kBearer)
                        ? state.session_user(std::string_view(auth).substr(kBearer.size()))
                        : std::nullopt;
        if (!user) return text_reply(401, "Token expired or invalid");
        // Not null here: session_user() names only users that have an account, and the lock has
        // been held since.
        call.caller = state.account(*user);
        // Compares the enumerators as numbers, so Access must list its levels from the weakest to
        // the strongest.
        if (int(required_access(*call.caller)) < int(route->access))
          return text_reply(403, "Not allowed for this user");
      }
      // A Failure thrown by a handler becomes its reply, but changes made to the state before the
      // throw are not undone.
      return route->handler(call);
    } catch (const Failure& f) {
      return text_reply(f.status, f.message);
    }
  }

  // The order matters: the request is logged, then held, then delayed, then answered, so a held
  // request meets the state as it is after the release. With answer_first the wait comes after the
  // answer instead.
  void handle(const httplib::Request& req, httplib::Response& res) {
    const std::string path = req.target.substr(0, req.target.find('?'));
    std::optional<Fault> fault;
    std::shared_ptr<detail::Hold> hold;
    const size_t index = arrive(req, path, fault, hold);
    if (hold && !hold->answer_first) wait_for_release(*hold);
    if (fault && fault->delay.count() > 0) pause(fault->delay);

    // A fault with a status replaces the dispatch entirely, so neither the token check nor the
    // handler runs.
    Reply reply = fault && fault->status ? text_reply(*fault->status, fault->body) : dispatch(req, path);
    if (hold && hold->answer_first) wait_for_release(*hold);
    {
      std::lock_guard lock(control);
      // Looked up by index, since clear_requests() may have removed the entry meanwhile, in which
      // case nothing is set. The search starts at the back, where recent requests are.
      for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->index == index) {
          it->status = reply.status;
          break;
        }
    }
    res.status = reply.status;
    res.set_header("Date", http_date());
    // The body is handed over without a copy; with drop_connection the whole length is announced and
    // the connection closes after the cut.
    size_t cut = reply.body.size();
    // For a body of 100 bytes and truncate_at 10, the body is cut and a length of 10 announced;
    // with drop_connection the length stays 100 and only 10 bytes are written. A cut at or beyond
    // the end changes nothing.
    if (fault && fault->truncate_at && *fault->truncate_at < cut) {
      cut = *fault->truncate_at;
      if (!fault->drop_connection) reply.body.resize(cut);
    }
    // Shared with the provider below, which the library calls after this function has returned.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    res.set_content_provider(body->size(), reply.content_type,
                             [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                               // Reached only when the announced length exceeds the cut: the first
                               // call writes up to the cut, and the next returns false, which
                               // makes the library give up the connection.
                               if (offset >= cut) return false;
                               sink.write(body->data() + offset, cut - offset);
                               return true;
                             });
  }
};

StatefulServer::StatefulServer(Dataset data, ServerOptions options)
    : StatefulServer(std::move(data), std::move(options), nullptr) {}

std::unique_ptr<StatefulServer> StatefulServer::listen_then_serve(ServerOptions options,
                                                                  const std::function<Dataset()>& make,
                                                                  std::string& why) {
  std::unique_ptr<StatefulServer> server(new StatefulServer(accounts_only(), std::move(options), &why));
  if (server->impl_->port <= 0) return nullptr;
  // Built outside the state's lock, which then covers only the move into place.
  ServerState state(make());
  server->with_state([&](ServerState& s) { s = std::move(state); });
  // Only now are requests taken: one that came meanwhile waited in the listening socket's queue.
  server->impl_->thread = start_accept_loop(server->impl_->http, "stateful server");
  return server;
}

StatefulServer::StatefulServer(Dataset data, ServerOptions options, std::string* why)
    : impl_(std::make_unique<Impl>(std::move(data))) {
  auto& r = impl_->router;
  add_account_routes(r);
  add_changelog_routes(r);
  add_part_routes(r);
  add_project_routes(r);
  add_production_routes(r);
  add_inventory_routes(r);
  add_distributor_routes(r);

  auto& s = impl_->http;
  // Held and delayed requests each keep a worker; plenty of them keeps the others answering.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };
  s.set_tcp_nodelay(true);
  // The address is reused (a server started again finds its port free at once), the port never shared: a
  // second server asked for a port in use fails rather than take half of its connections.
  s.set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_keep_alive_max_count(1000);
  // A worker stays with its connection while that is kept alive, so idle clients must let go of
  // theirs soon.
  s.set_keep_alive_timeout(2);
  // The raw pointer stays good because Impl is on the heap and the destructor joins the accept
  // thread before Impl goes.
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  };
  handle_every_request(s, handler);
  impl_->address = options.address;
  // Both branches give the port that was bound, or a value of 0 or less on failure, tested just
  // below.
  impl_->port = options.port == 0 ? s.bind_to_any_port(options.address)
                                  : (s.bind_to_port(options.address, options.port) ? options.port : -1);
  if (impl_->port <= 0) {
    const std::string reason = "cannot listen on " + options.address + ":" + std::to_string(options.port) +
                               ": " + bind_error(options.address, options.port);
    if (why) {
      *why = reason;
      return;
    }
    std::fprintf(stderr, "stateful server: %s\n", reason.c_str());
    std::abort();
  }
  if (!why) impl_->thread = start_accept_loop(s, "stateful server");
}

// Sleeping requests are woken before the loop is stopped: join() waits for the workers, and one
// still held or delayed would keep it waiting. Setting stopping under control makes holds and
// delays begun later end at once.
StatefulServer::~StatefulServer() {
  {
    std::lock_guard lock(impl_->control);
    impl_->stopping = true;
    impl_->stop_cv.notify_all();
    for (const auto& h : impl_->holds) {
      std::lock_guard hl(h->mutex);
      h->released = true;
      h->cv.notify_all();
    }
  }
  impl_->http.stop();
  // There is no thread when the bind failed in listen_then_serve() or make() threw.
  if (impl_->thread.joinable()) impl_->thread.join();
}

uint16_t StatefulServer::port() const {
  return static_cast<uint16_t>(impl_->port);
}

api::Config StatefulServer::config() const {
  return plain_http_config(impl_->address, port());
}

std::string StatefulServer::url() const {
  return impl_->base_url();
}

void StatefulServer::set_token_lifetime(std::chrono::seconds lifetime) {
  with_state([&](ServerState& s) { s.set_token_lifetime(lifetime); });
}

void StatefulServer::end_sessions() {
  with_state([](ServerState& s) { s.end_sessions(); });
}

void StatefulServer::set_clock_offset(std::chrono::seconds offset) {
  with_state([&](ServerState& s) { s.set_clock_offset(offset); });
}

void StatefulServer::fault_at(size_t index, Fault fault) {
  std::lock_guard lock(impl_->control);
  // A second fault for the same index replaces the first. One for an index already passed is never
  // met.
  impl_->index_faults[index] = std::move(fault);
}

void StatefulServer::fault_on(std::string method, std::string pattern, Fault fault, int times) {
  // A stored count of 0 would never reach the erase in arrive() and would hit every match.
  if (times == 0) return;
  std::lock_guard lock(impl_->control);
  impl_->route_faults.push_back({std::move(method), std::move(pattern), std::move(fault), times});
}

// Requests that have already taken their fault keep it, and holds are not affected.
void StatefulServer::clear_faults() {
  std::lock_guard lock(impl_->control);
  impl_->index_faults.clear();
  impl_->route_faults.clear();
}

HeldRequest StatefulServer::hold(std::string method, std::string pattern) {
  return hold(std::move(method), std::move(pattern), false);
}

HeldRequest StatefulServer::hold_answer(std::string method, std::string pattern) {
  return hold(std::move(method), std::move(pattern), true);
}

HeldRequest StatefulServer::hold(std::string method, std::string pattern, bool answer_first) {
  auto h = std::make_shared<detail::Hold>();
  h->method = std::move(method);
  h->pattern = std::move(pattern);
  h->answer_first = answer_first;
  std::lock_guard lock(impl_->control);
  // The destructor's sweep may already have passed, so nobody else would release this one.
  if (impl_->stopping) h->released = true;
  impl_->holds.push_back(h);
  return HeldRequest(h);
}

std::vector<LoggedRequest> StatefulServer::requests() const {
  std::lock_guard lock(impl_->control);
  return impl_->log;
}

size_t StatefulServer::request_count() const {
  std::lock_guard lock(impl_->control);
  return impl_->next_index;
}

size_t StatefulServer::count(std::string_view method, std::string_view pattern) const {
  std::lock_guard lock(impl_->control);
  size_t n = 0;
  // Adds 1 for each match, including requests still in hand, whose status is 0.
  for (const auto& r : impl_->log) n += r.method == method && glob_match(pattern, r.path);
  return n;
}

void StatefulServer::clear_requests() {
  std::lock_guard lock(impl_->control);
  impl_->log.clear();
}

// This and state() let the with_state() template in the header reach Impl, which is incomplete
// there.
std::mutex& StatefulServer::state_mutex() {
  return impl_->state_mutex;
}

ServerState& StatefulServer::state() {
  return impl_->state;
}

}  // namespace qm::test
