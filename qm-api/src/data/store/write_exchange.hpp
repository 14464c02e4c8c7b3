#pragma once
// A write on behalf of the session: DataCache::exchange whose result says why the write failed, so that the
// C interface can hand the reason to its caller. The plan may call the write off (nothing is sent, no write
// section is taken), and the apply step gives the write's result.
//
//     Status removed = write_exchange(
//         cache,
//         [&](const DataCacheInner& s) -> Result<int32_t> {          // what to send, or why nothing is
//           if (auto id = s.distributors.id_of(name)) return *id;   // sent
//           return not_cached("Distributor " + quoted(name)); },
//         [&](const api::HttpClient& c, const Session& ss, int32_t id) {
//           return DistributorCache::send_rm(c, ss.config, ss.token.token, id); },
//         [&](DataCacheInner& s, Status answer) -> Status {           // under the write lock
//           std::optional<Error> why = failure_copy(answer);
//           if (!s.distributors.apply_rm(name, answer)) return refused(std::move(why), "...");
//           return {}; });
//
// Failures: "Not signed in" without a token, and the plan's error, with nothing sent; the apply step's;
// and, when the settings moved to another server while the request was on its way, an error of kind
// ServerChanged that says what that server did (nothing of its answer is applied). A request that the
// program's end cut short, or that got no answer, fails with its own error then too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "core/quote.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data {

// What a write without a session fails with; nothing is sent.
inline constexpr std::string_view kNotSignedIn = "Not signed in";
inline tl::unexpected<Error> not_signed_in() {
  return fail(std::string(kNotSignedIn));
}

// Text the user gave, as a message names it: in double quotes, quoted short (quote_outside).
std::string quoted(std::string_view text);
// A part as a message names it: "part 12 (Resistor)".
std::string part_named(std::string_view ptype, int64_t ipn);
// A write about a record the cache does not hold: "<what> is not in the cache"; nothing is sent.
inline tl::unexpected<Error> not_cached(std::string_view what) {
  return fail(std::string(what) + " is not in the cache");
}

// ---- the failure an answer carries; null when it carries none ----

template <class T>
const Error* failure_of(const Result<T>& answer) {
  return answer ? nullptr : &answer.error();
}
// A record that the server holds already (Exists) is no failure of the request.
template <class V>
const Error* failure_of(const cache::AddAnswer<V>& answer) {
  return answer.kind == cache::AddAnswer<V>::Kind::Failed ? &answer.error : nullptr;
}
template <class V>
const Error* failure_of(const cache::CreateAnswer<V>& answer) {
  return failure_of(answer.add);
}
template <class R, class T>
const Error* failure_of(const cache::FetchThen<R, T>& answer) {
  return failure_of(answer.answer);
}
inline const Error* failure_of(const cache::BomCache::AddBomAnswer& answer) {
  return failure_of(answer.create);
}
// An answer paired with the key it is about.
template <class K, class A>
const Error* failure_of(const std::pair<K, A>& answer) {
  return failure_of(answer.second);
}

// A copy of the answer's failure, taken before the answer is handed on to be applied.
template <class A>
std::optional<Error> failure_copy(const A& answer) {
  const Error* e = failure_of(answer);
  if (!e) return std::nullopt;
  return *e;
}
// The error of a write that was not applied: the answer's own failure when it carried one, else
// `otherwise` (the server did it, but the cache could not follow).
inline tl::unexpected<Error> refused(std::optional<Error> failure, std::string otherwise) {
  if (failure) return tl::unexpected<Error>(std::move(*failure));
  return fail(std::move(otherwise));
}

// A write's failure as it is told. A change that the server may have made (Error::maybe_done) says so:
// "The server may have made the change, but its answer was lost (<message>): the next sync will show it",
// or "... could not be read ..." for an answer that came; the mark is then spent. Others stay as they are.
Error told_write_failure(Error e);

// The error of a write answered by the server `asked` after the settings moved to `now`: what that server
// answered, with where it happened. No answer at all, or the program's end, keeps its own error.
Error answered_elsewhere(const Error* failure, const api::Config& asked, const api::Config& now);

// A plan that asks nothing of the state: the request depends on the arguments alone.
inline constexpr auto kNoWritePlan = [](const DataCacheInner&) -> Result<int> { return 0; };

template <class Plan, class Send, class Apply>
auto write_exchange(DataCache& cache, Plan plan, Send send, Apply apply) {
  using P = typename std::invoke_result_t<Plan, const DataCacheInner&>::value_type;
  using A = std::invoke_result_t<Send, const api::HttpClient&, const Session&, P&>;
  using Out = std::invoke_result_t<Apply, DataCacheInner&, A&&>;
  auto prepared = cache.with_read([&](const DataCacheInner& s) -> Result<std::pair<Session, P>> {
    if (!s.token) return not_signed_in();
    auto p = plan(s);
    if (!p) return tl::unexpected(std::move(p.error()));
    return std::pair<Session, P>{Session{s.config, *s.token}, std::move(*p)};
  });
  if (!prepared) return Out(tl::unexpected(std::move(prepared.error())));
  A answer = send(cache.client(), std::as_const(prepared->first), prepared->second);
  std::optional<api::Config> moved_to;
  Out out = cache.with_write([&](DataCacheInner& s) -> Out {
    if (same_server(s.config, prepared->first.config)) return apply(s, std::move(answer));
    moved_to = s.config;
    return Out(tl::unexpected(Error()));
  });
  if (moved_to)
    return Out(tl::unexpected(answered_elsewhere(failure_of(answer), prepared->first.config, *moved_to)));
  return out;
}

}  // namespace qm::data
