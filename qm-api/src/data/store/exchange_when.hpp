#pragma once
// DataCache::exchange for a request that the plan may call off: `plan` gives a std::optional, and when it
// gives none nothing is sent, no write section is taken and none comes back.
//
//     std::optional<bool> removed = exchange_when(
//         cache,
//         [&](const DataCacheInner& s) -> std::optional<std::string> {   // none: unknown type, no request
//           if (!s.part_type.data.exists(ptype)) return std::nullopt;
//           return s.part_type.inner_ptype(ptype); },
//         [&](const api::HttpClient& c, const Session& ss, const std::string& type) {
//           return cache::PartCache::send_rm(c, ss.config, ss.token.token, type, ipn); },
//         [&](DataCacheInner& s, Status answer) { return s.part_type.apply_rm_inner(ptype, ipn, answer); });
#include <optional>
#include <type_traits>
#include <utility>

#include "data/store/data_cache.hpp"

namespace qm::data {

template <class Plan, class Send, class Apply>
auto exchange_when(DataCache& cache, Plan plan, Send send, Apply apply) {
  using P = typename std::invoke_result_t<Plan, const DataCacheInner&>::value_type;
  using A = std::invoke_result_t<Send, const api::HttpClient&, const Session&, P&>;
  using R = std::invoke_result_t<Apply, DataCacheInner&, A&&>;
  std::optional<R> out;
  // A called-off plan skips the write section altogether: the plan's own read section decides.
  auto prepared = cache.with_read([&](const DataCacheInner& s) -> std::optional<std::pair<Session, P>> {
    if (!s.token) return std::nullopt;
    std::optional<P> p = plan(s);
    if (!p) return std::nullopt;
    return std::pair<Session, P>{Session{s.config, *s.token}, std::move(*p)};
  });
  if (!prepared) return out;
  A answer = send(cache.client(), std::as_const(prepared->first), prepared->second);
  return cache.with_write([&](DataCacheInner& s) -> std::optional<R> {
    if (!same_server(s.config, prepared->first.config)) return std::nullopt;
    return apply(s, std::move(answer));
  });
}

}  // namespace qm::data
