/*
 * Turns path parameters into numbers, looks up query values and finds the route that answers a
 * request. A pattern is split into segments once, when its route is added; a request is then
 * compared with the routes segment by segment. The segments under ":" parts are collected in path
 * order, which is the position int_param and id_param take.
 */
#include <charconv>
#include <limits>

#include "routes.hpp"

namespace qm::test {

int64_t Call::int_param(size_t i) const {
  const std::string& text = param(i);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character that does not fit, so "12x" reads as 12; the end check
  // refuses it. Empty text and numbers beyond int64_t set ec.
  if (ec != std::errc() || end != text.data() + text.size())
    refuse(400, "Client sent incorrect data: " + text);
  return v;
}

int32_t Call::id_param(size_t i) const {
  int64_t v = int_param(i);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    refuse(400, "Client sent incorrect data: " + param(i));
  return int32_t(v);
}

std::optional<std::string> Call::query_value(std::string_view key) const {
  for (const auto& [k, v] : query)
    if (k == key) return v;
  return std::nullopt;
}

bool Call::is_admin() const {
  return caller && caller->user.role == api::UserRole::AdminRole;
}

void Router::add(std::string_view method, std::string_view pattern, Access access, Handler handler) {
  Route r{std::string(method), {}, access, std::move(handler)};
  size_t start = pattern.starts_with('/') ? 1 : 0;
  // With <=, a trailing slash gives a last, empty segment: "/a/" becomes "a" and "".
  while (start <= pattern.size()) {
    size_t slash = pattern.find('/', start);
    if (slash == std::string_view::npos) slash = pattern.size();
    r.pattern.emplace_back(pattern.substr(start, slash - start));
    start = slash + 1;
  }
  routes_.push_back(std::move(r));
}

const Router::Route* Router::match(std::string_view method, const std::vector<std::string>& segments,
                                   std::vector<std::string>& params) const {
  for (const auto& r : routes_) {
    if (r.method != method || r.pattern.size() != segments.size()) continue;
    // A route that failed partway may have left parameters behind.
    params.clear();
    bool ok = true;
    for (size_t i = 0; ok && i < segments.size(); ++i) {
      if (r.pattern[i].starts_with(':')) {
        params.push_back(segments[i]);
      } else {
        ok = r.pattern[i] == segments[i];
      }
    }
    if (ok) return &r;
  }
  return nullptr;
}

}  // namespace qm::test
