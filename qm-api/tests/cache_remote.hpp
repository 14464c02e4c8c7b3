#pragma once
// Table-driven tests of the entity caches' server sync over real HTTP against the fake server. Each case
// starts from a fresh fixture cache, scripts the server's answers, runs one operation and checks its
// result, the requests it sent (method, raw path and, where given, body, in order, no more and no fewer),
// the cache afterwards and the error lines logged.
//
//     run_remote_cases<PrjCache>(fixture, dump, {
//         {"get_remote of a new project",
//          [](PrjCache& c, const auto& client, const auto& cfg) { return yes(c.get_remote(client, cfg,
//          kToken, 4)); },
//          {{"GET", "/api/v1/prjs/4", 200, to_text(prj(4))}},
//          "true", "1=A 4=D"},
//     });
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
#include "log_capture.hpp"

namespace qm::test::cache_remote {

inline constexpr std::string_view kToken = "tok";

// One request the operation must send, with the server's scripted answer.
struct Exchange {
  Exchange(std::string method_, std::string path_, int status_ = 200, std::string reply_ = {},
           std::optional<std::string> body_ = std::nullopt)
      : method(std::move(method_)),
        path(std::move(path_)),
        status(status_),
        reply(std::move(reply_)),
        body(std::move(body_)) {}

  std::string method;
  std::string path;  // raw path, as the server receives it
  int status;
  std::string reply;                // the answer's body
  std::optional<std::string> body;  // the request's body, where it matters
};

template <class C>
using CacheOp = std::function<std::string(C&, const api::HttpClient&, const api::Config&)>;

template <class C>
struct RemoteCase {
  std::string name;
  CacheOp<C> run;
  std::vector<Exchange> exchanges;
  std::string result;
  std::string after;  // the fixture's dump after the operation
  std::vector<std::string> logs = {};
};

// Result texts: "true"/"false", "true 7" for a flag with a number, or a Result's value or error text.
inline std::string yes(bool b) {
  return b ? "true" : "false";
}
template <class N>
std::string yes(const std::pair<bool, N>& r) {
  return yes(r.first) + " " + std::to_string(r.second);
}
inline std::string yes(const Result<bool>& r) {
  return r ? yes(*r) : "error: " + r.error().message;
}

// The operations every cache names alike, as table entries.
template <class C>
CacheOp<C> op_get(typename C::Key key) {
  return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.get_remote(cl, cfg, kToken, key)); };
}
template <class C>
CacheOp<C> op_update(typename C::Key key) {
  return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.update_local(cl, cfg, kToken, key)); };
}
template <class C>
CacheOp<C> op_rm(typename C::Key key) {
  return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.rm_remote(cl, cfg, kToken, key)); };
}
template <class C>
CacheOp<C> op_add(typename C::Key key, typename C::Value v) {
  return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.add_remote(cl, cfg, kToken, key, v)); };
}
template <class C>
CacheOp<C> op_edit(typename C::Key key, typename C::Value v) {
  return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.edit_remote(cl, cfg, kToken, key, v)); };
}
template <class C>
CacheOp<C> op_add_vec(std::vector<typename C::Value> list) {
  return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.add_vec_remote(cl, cfg, kToken, list)); };
}
template <class C>
CacheOp<C> op_init() {
  return [](C& c, const auto& cl, const auto& cfg) { return yes(c.init_remote(cl, cfg, kToken)); };
}
// Its result is not read: "done".
template <class C>
CacheOp<C> op_import() {
  return [](C& c, const auto& cl, const auto& cfg) {
    c.import_remote(cl, cfg, kToken);
    return std::string("done");
  };
}

template <class C, class Dump>
void run_remote_cases(const std::function<C()>& fixture, Dump dump, const std::vector<RemoteCase<C>>& cases) {
  FakeServer server;
  api::HttpClient client;
  for (const auto& rc : cases) {
    SCOPED_TRACE(rc.name);
    server.clear();
    for (const auto& ex : rc.exchanges) server.answer(ex.method, ex.path, Answer(ex.status, ex.reply));
    LogCapture log;
    C cache = fixture();
    EXPECT_EQ(rc.run(cache, client, server.config()), rc.result);
    const auto requests = server.requests();
    std::vector<std::string> sent, wanted;
    for (const auto& r : requests) sent.push_back(r.method + " " + r.target);
    for (const auto& ex : rc.exchanges) wanted.push_back(ex.method + " " + ex.path);
    EXPECT_EQ(sent, wanted);
    for (size_t i = 0; i < requests.size() && i < rc.exchanges.size(); ++i) {
      EXPECT_EQ(requests[i].header("Authorization"), "Bearer " + std::string(kToken));
      if (rc.exchanges[i].body) {
        EXPECT_EQ(requests[i].body, *rc.exchanges[i].body) << wanted[i];
      }
    }
    EXPECT_EQ(dump(cache), rc.after);
    EXPECT_EQ(log.take(), rc.logs);
  }
}

// "k=... k=... [sel k]": each entry as `entry(key, value)`, then the selection.
template <class C, class Entry>
std::string dump_entries(const C& c, Entry entry) {
  std::string s;
  const auto& store = c.entries();
  for (const auto& e : store) s += (s.empty() ? "" : " ") + entry(e.key, e.value);
  if (store.selected()) {
    if constexpr (std::is_same_v<std::decay_t<decltype(*store.selected())>, std::string>) {
      s += " [sel " + *store.selected() + "]";
    } else {
      s += " [sel " + std::to_string(*store.selected()) + "]";
    }
  }
  return s;
}

}  // namespace qm::test::cache_remote
