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
//         [&](DataCacheInner& s, Status answer, WriteWatch& late) -> Status {  // under the write lock
//           if (answer && !late.may(s, RecordKind::Distributor, name)) return {};   // came back meanwhile
//           std::optional<Error> why = failure_copy(answer);
//           if (!s.distributors.apply_rm(name, answer)) return refused(std::move(why), "...");
//           return {}; });
//
// The answer may come late: a sync, a refresh or another write may have stored a newer copy of the record
// while the request was on its way (the server made the write, then another client changed the record
// again), or brought back a record the write removes. The apply step asks `WriteWatch` before it changes a
// record; one the cache wrote meanwhile stays as the cache holds it, and is read again from the server
// once the write section is over (no lock held), so that the cache holds the server's record whichever
// came first. The write still counts as done: the server made it.
//
// Failures: "Not signed in" without a token, and the plan's error, with nothing sent; the apply step's;
// and, when the settings moved to another server while the request was on its way, an error of kind
// ServerChanged that says what that server did (nothing of its answer is applied). A request that the
// program's end cut short, or that got no answer, fails with its own error then too.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/quote.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data {

// What a write without a session fails with; nothing is sent.
inline constexpr std::string_view kNotSignedIn = "Not signed in";
inline tl::unexpected<Error> not_signed_in() {
  return fail(std::string(kNotSignedIn));
}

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
// "... the program ended before its answer came ..." at the program's end, or "... its answer could not be
// read ..." for an answer that came; the mark is then spent. Others stay as they are.
Error told_write_failure(Error e);

// The error of a write answered by the server `asked` after the settings moved to `now`: what that server
// answered, with where it happened. No answer at all, or the program's end, keeps its own error.
Error answered_elsewhere(const Error* failure, const api::Config& asked, const api::Config& now);

// A plan that asks nothing of the state: the request depends on the arguments alone.
inline constexpr auto kNoWritePlan = [](const DataCacheInner&) -> Result<int> { return 0; };

// ---- records the cache wrote while a write's request was on its way ----

// A record by its key as the journal knows it.
struct RecordRef {
  RecordKind kind = RecordKind::Part;
  std::string name;    // a part's type; the key of a record keyed by text
  int64_t number = 0;  // a part's ipn; the key of a record keyed by number
  bool operator==(const RecordRef&) const = default;
};

// What the apply step of a write knows of the records the cache wrote since the request was sent (a
// sync's, a refresh's or another write's merge, or a download that replaced the data): those may be newer
// than the write, or older, and the answer neither replaces nor removes them. Each such record stays as
// the cache holds it and is read again from the server after the write section, unless the answer and the
// cache both hold a copy that carries the server's modification time: then the newer one stays.
class WriteWatch {
 public:
  explicit WriteWatch(const MergeWatch& watch) : watch_(watch) {}

  // Whether the answer may change all these records (store its copies, change or remove the cached
  // ones): the cache wrote none of them since the request was sent. When it wrote any, none is changed,
  // and all are read again.
  bool may_all(const DataCacheInner& s, std::initializer_list<RecordRef> records) {
    bool fresh = true;
    for (const RecordRef& r : records) fresh = fresh && fresh_since(s, r);
    if (!fresh)
      for (const RecordRef& r : records) reread(r);
    return fresh;
  }
  template <class Key>
  bool may(const DataCacheInner& s, RecordKind kind, const Key& key) {
    return may_all(s, {ref(kind, key)});
  }
  bool may_part(const DataCacheInner& s, std::string_view ptype, int64_t ipn) {
    return may_all(s, {{RecordKind::Part, std::string(ptype), ipn}});
  }
  // Whether the answer's copy of a record, as the server stored it with its modification time, may take
  // the place of `cached` (the cache's copy of that key, or none): as `may`, except that a copy the cache
  // wrote since gives way when strictly older, and stays, with nothing read again, when not.
  template <class Key, class V>
  bool may_take(const DataCacheInner& s, RecordKind kind, const Key& key, const V* cached, const V& answer) {
    if (cached && !fresh_since(s, ref(kind, key))) return answer.time_modified > cached->time_modified;
    return may(s, kind, key);
  }
  bool may_take_part(const DataCacheInner& s, std::string_view ptype, const parts::Part& answer) {
    const parts::Part* cached = s.part_type.get_value_inner(ptype, answer.ipn);
    if (cached && !watch_.part_fresh(s, ptype, answer.ipn)) return answer.time_modified > cached->time_modified;
    return may_part(s, ptype, answer.ipn);
  }

  // The records to read again, each once.
  const std::vector<RecordRef>& rereads() const { return rereads_; }

  template <class Key>
  static RecordRef ref(RecordKind kind, const Key& key) {
    if constexpr (std::is_integral_v<Key>)
      return {kind, {}, static_cast<int64_t>(key)};
    else
      return {kind, std::string(key), 0};
  }

 private:
  // (A key of text and one of number are told apart by the journal just as here.)
  bool fresh_since(const DataCacheInner& s, const RecordRef& r) const {
    if (r.kind == RecordKind::Part) return watch_.part_fresh(s, r.name, r.number);
    return r.name.empty() ? watch_.fresh(s, r.kind, r.number) : watch_.fresh(s, r.kind, r.name);
  }
  void reread(const RecordRef& record) {
    if (std::find(rereads_.begin(), rereads_.end(), record) == rereads_.end()) rereads_.push_back(record);
  }

  const MergeWatch& watch_;
  std::vector<RecordRef> rereads_;
};

// Reads each record again from the server with the session (no lock held), then merges it in one write
// section as the server holds it: its copy stored, or the record removed when the server no longer holds
// it (a part type the server holds but the cache does not comes with its parts; a part is stored only in a
// type the cache holds). A record the cache wrote while these requests were on its way stays as the cache
// holds it, as does one whose request failed: the next sync brings what the server changed after that
// copy was made. Where the answer and the cache's copy both carry the server's modification time (parts,
// projects, BOMs), an answer older than the cache's copy leaves it: the newer stays.
void reread(DataCache& cache, const Session& session, const std::vector<RecordRef>& records);

template <class Plan, class Send, class Apply>
auto write_exchange(DataCache& cache, Plan plan, Send send, Apply apply) {
  using P = typename std::invoke_result_t<Plan, const DataCacheInner&>::value_type;
  using A = std::invoke_result_t<Send, const api::HttpClient&, const Session&, P&>;
  using Out = std::invoke_result_t<Apply, DataCacheInner&, A&&, WriteWatch&>;
  auto prepared = cache.with_read([&](const DataCacheInner& s) -> Result<std::pair<Session, P>> {
    if (!s.token) return not_signed_in();
    auto p = plan(s);
    if (!p) return tl::unexpected(std::move(p.error()));
    return std::pair<Session, P>{Session{s.config, *s.token}, std::move(*p)};
  });
  if (!prepared) return Out(tl::unexpected(std::move(prepared.error())));
  MergeWatch watch(cache);  // what the cache writes from now on, while the request is on its way
  A answer = send(cache.client(), std::as_const(prepared->first), prepared->second);
  WriteWatch late(watch);
  std::optional<api::Config> moved_to;
  Out out = watch.merge([&](DataCacheInner& s) -> Out {
    if (same_server(s.config, prepared->first.config)) return apply(s, std::move(answer), late);
    moved_to = s.config;
    return Out(tl::unexpected(Error()));
  });
  if (moved_to)
    return Out(tl::unexpected(answered_elsewhere(failure_of(answer), prepared->first.config, *moved_to)));
  if (!late.rereads().empty()) reread(cache, prepared->first, late.rereads());
  return out;
}

// What a write that hands back a record hands back: the cache's copy of that record, in the entity cache
// `member` under the key of the record `written` holds, as it stands once the write's work is done (its
// re-read included), read in a short read section. When the cache no longer holds it (another client
// removed it meanwhile), the record `written` holds stays: the server's answer. A failure is handed back
// as it is.
//
//     Result<Distributor> written = write_exchange(cache, plan, send, apply);
//     return as_cached(cache, &EntityCaches::distributors, std::move(written));
template <class Entity, class V>
Result<V> as_cached(const DataCache& cache, Entity EntityCaches::*member, Result<V> written) {
  if (!written) return written;
  std::optional<V> copy = cache.with_read([&](const DataCacheInner& s) -> std::optional<V> {
    const V* cached = (s.*member).data.get_value(cache::IntoItem<V>::key(*written));
    if (!cached) return std::nullopt;
    return *cached;
  });
  if (copy) *written = std::move(*copy);
  return written;
}

}  // namespace qm::data
