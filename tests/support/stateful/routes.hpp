#pragma once
// The stateful test server's routing: each route is a method, a path pattern, who may call it and a
// handler over the state. A handler refuses a request by throwing `Failure`; the server answers it with
// that status and text. Handlers run with the state's mutex held and never wait.
//
//     router.add("GET", "/api/v1/boms/:ipn", Access::Read, [](Call& c) {
//       const boms::Bom& b = need(c.state.bom(c.int_param(0)), 404, "Bom does not exist");
//       return json_reply(200, b);
//     });
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/batch_json.hpp"
#include "json/record.hpp"
#include "state.hpp"

namespace qm::test {

// A refused request: the status and the text answered.
struct Failure {
  int status = 400;
  std::string message;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

enum class Access {
  Open,   // no token (login, health check, sign-in providers)
  Read,   // any signed-in user
  Write,  // users of the default or the admin role
  Admin,  // the admin role
};

struct Call {
  ServerState& state;
  std::vector<std::string> params;  // the decoded path segments the pattern's ":name" parts matched
  std::string_view body;
  std::vector<std::pair<std::string, std::string>> query;  // decoded ("+" stays "+")
  const Account* caller = nullptr;                         // none on open routes
  std::string base_url;                                    // "http://host:port" of this server

  const std::string& param(size_t i) const { return params.at(i); }
  // The parameter as a decimal integer; 400 otherwise.
  int64_t int_param(size_t i) const;
  int32_t id_param(size_t i) const;
  std::optional<std::string> query_value(std::string_view key) const;
  bool is_admin() const;
};

using Handler = std::function<Reply(Call&)>;

class Router {
 public:
  // `pattern`: "/"-separated segments; one starting with ":" matches any segment. The first route added
  // that matches wins.
  void add(std::string_view method, std::string_view pattern, Access access, Handler handler);

  struct Route {
    std::string method;
    std::vector<std::string> pattern;
    Access access;
    Handler handler;
  };
  // The route for the method and the decoded path segments, with the matched parameters.
  const Route* match(std::string_view method, const std::vector<std::string>& segments,
                     std::vector<std::string>& params) const;

 private:
  std::vector<Route> routes_;
};

// Every route of the server.
void add_account_routes(Router& r);
void add_changelog_routes(Router& r);
void add_part_routes(Router& r);
void add_project_routes(Router& r);
void add_production_routes(Router& r);
void add_inventory_routes(Router& r);
void add_distributor_routes(Router& r);

// ---- replies ----

template <class T>
Reply json_reply(int status, const T& value) {
  return Reply{status, json::to_text(value)};
}

inline Reply text_reply(int status, std::string text) {
  return Reply{status, std::move(text), "text/plain"};
}

// A JSON array of the range's elements, each written by `write(writer, element)`. The text is
// reserved from the first element's size, so a long list is not copied over and over as it grows.
template <class Range, class Write>
Reply json_list(const Range& range, Write write) {
  Reply r;
  json::Writer w(r.body);
  w.begin_array();
  bool first = true;
  for (const auto& e : range) {
    write(w, e);
    if (first) r.body.reserve(r.body.size() * std::size(range) * 5 / 4 + 16);
    first = false;
  }
  w.end_array();
  return r;
}

// The batch answer for the keys: the records `find(key)` found and the keys it did not.
template <class T, class K, class Find>
Reply batch_reply(const std::vector<K>& keys, Find find) {
  api::BatchResponse<T, K> out;
  for (const auto& k : keys) {
    if (const T* t = find(k)) {
      out.found.push_back(*t);
    } else {
      out.missing.push_back(k);
    }
  }
  return json_reply(200, out);
}

// ---- refusals ----

[[noreturn]] inline void refuse(int status, std::string message) {
  throw Failure{status, std::move(message)};
}

// The record a look-up found; refuses with the status and message when it found none.
template <class T>
const T& need(const T* found, int status, std::string_view message) {
  if (!found) refuse(status, std::string(message));
  return *found;
}

// The request body read as T; 400 "Client sent incorrect data: ..." when it does not read.
template <class T>
T read_body(const Call& c) {
  auto out = json::from_text<T>(c.body);
  if (!out) refuse(400, "Client sent incorrect data: " + out.error().message);
  return std::move(*out);
}

}  // namespace qm::test
