/*
 * Reads and changes the cached parts and part types and keeps them in step with the server. Plain
 * reads walk the cache, while reads of a single record go through fetch_on_miss, which looks, asks
 * the server and merges the answer. Changes made on the server go through write_exchange as three
 * steps: a plan read from the cache, a request, and the answer applied to the cache. On a good
 * answer the apply step first asks the WriteWatch whether the record was written meanwhile; when
 * it changes the cache, it then notes the record in the journal and moves the Catalogue version,
 * and a new change has to do the same.
 */
#include "data/services/catalogue.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "api/part.hpp"
#include "api/part_type.hpp"
#include "core/log.hpp"
#include "data/search/search.hpp"
#include "data/services/accounts.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::catalogue {
namespace {

constexpr std::string_view kLogTarget = "qm_api::data::catalogue";

// Room reserved for a new type's parts is only a hint; a caller's huge figure must not become a huge
// allocation.
constexpr size_t kMaxTypeRoom = size_t(1) << 16;

// `prefix` and the failure at error level; nothing for what the program's end cut short
// (logged_as_failure).
void log_failure(std::string_view prefix, const Error& error) {
  if (logged_as_failure(error))
    log::write(log::Level::Error, kLogTarget, std::string(prefix) + error.message);
}

tl::unexpected<Error> type_not_cached(std::string_view ptype) {
  return not_cached("Part type " + quoted(ptype));
}

// The first cached part of that ipn, in type order.
parts::Part* first_part_with_ipn(cache::PartTypes& types, int64_t ipn) {
  // An ipn alone does not tell the type, so each type is asked by key until one has it; if two
  // types hold the same ipn, the first wins. The pointer leads into the cache's own storage, so it
  // must be used before parts or types are added or removed.
  for (auto entry : types.data.iter_mut())
    if (parts::Part* p = entry.value.parts.data.get_mut_value(ipn)) return p;
  return nullptr;
}

// The name of the first cached part type holding a part of that ipn.
const std::string* first_type_with_ipn(const cache::PartTypes& types, int64_t ipn) {
  // Has to walk the types in the same order as first_part_with_ipn: alternate_exchange checks and
  // journals the type found here, while link_alternate changes the part found there.
  for (const auto& entry : types.data)
    if (entry.value.parts.data.exists(ipn)) return &entry.key;
  return nullptr;
}

bool lists(const parts::Part& p, int64_t ipn) {
  return std::find(p.alternates.begin(), p.alternates.end(), ipn) != p.alternates.end();
}

// `take(state, record)` on a record: `find(state)` in a read section; when it finds none, `send(client,
// session, plan(state))` with no lock held, unless the server lacked the record (`kind`, `name`,
// `number`) less than 30 seconds ago or the calling thread fetches nothing (fetch_on_miss_here); then, in
// one write section, `apply(state, answer)` (a failure notes the miss; true when the record was stored,
// which moves the version of `data`) and `find` again, whatever the answer was. An answer for a record
// that the cache wrote while it was asked for (`kept(state, watch)` false: removed, or cached by another)
// is not stored; one stored is told (`wrote(state, watch)`). None without a token, even for a cached
// record.
template <class T, class Find, class Plan, class Send, class Apply, class Kept, class Wrote, class Take>
auto fetch_on_miss(DataCache& cache, MissKind kind, DataKind data, std::string_view name, int64_t number,
                   Find find, Plan plan, Send send, Apply apply, Kept kept, Wrote wrote, Take take)
    -> std::optional<std::invoke_result_t<Take, const DataCacheInner&, const T&>> {
  using P = std::invoke_result_t<Plan, const DataCacheInner&>;
  using R = std::invoke_result_t<Take, const DataCacheInner&, const T&>;
  // What the read section hands out, all by value, so that nothing points into the cache once the
  // lock is gone. An empty session means there was no token. `request` starts value-initialised,
  // so a plan's result type needs a default constructor.
  struct Look {
    std::optional<Session> session;
    std::optional<R> found;
    bool asked_lately = false;
    P request{};
  };
  Look look = cache.with_read([&](const DataCacheInner& s) {
    Look out;
    if (!s.token) return out;
    // Settings and token are copied in the same section as the lookup, so the request and the miss
    // belong to one state of the cache.
    out.session = Session{s.config, *s.token};
    if (const T* cached = find(s)) {
      // Taken while the lock is held, because `cached` points into the cache; `take` must return
      // something that stands on its own.
      out.found = take(s, *cached);
    } else {
      // Asked for and planned on a miss alone; a hit pays for neither.
      out.asked_lately = s.misses.recent(kind, name, number);
      out.request = plan(s);
    }
    return out;
  });
  // Each of these ways out returns look.found: the value on a hit, none in the other cases.
  // fetch_on_miss_here is asked last, when a request would really be sent.
  if (!look.session || look.found || look.asked_lately || !fetch_on_miss_here()) return look.found;

  // Made before the request goes out, so that writes to the cache during it are noticed. Made
  // afterwards, it would miss a removal in between, and the late answer could bring the record
  // back.
  MergeWatch watch(cache);
  auto answer = send(cache.client(), *look.session, look.request);
  return watch.merge([&](DataCacheInner& s) -> std::optional<R> {
    // The settings may have moved to another server while the request ran. The old server's answer
    // says nothing about the new one, so it is neither stored nor noted as a miss.
    if (!same_server(s.config, look.session->config)) return std::nullopt;
    if (!answer) {
      // Any failure counts, a lost connection as well as a missing record. If get_part fails for
      // ipn 7, a second call 10 seconds later finds asked_lately true and returns none without a
      // request.
      s.misses.note(kind, name, number);
    } else if (kept(std::as_const(s), std::as_const(watch)) && apply(s, std::move(answer))) {
      // `kept` is tested before `apply`, so an outdated answer does not touch the cache, and the
      // version moves just when a record was stored.
      s.versions.bump(data);
      wrote(s, watch);
    }
    // Whatever the answer: another caller may have cached the record meanwhile.
    const T* cached = find(std::as_const(s));
    if (!cached) return std::nullopt;
    return take(std::as_const(s), *cached);
  });
}

// The record as it is cached.
constexpr auto kCopy = [](const DataCacheInner&, const auto& record) { return record; };

// `take(state, part)` on the part, fetched first when it is not cached (see get_part).
template <class Take>
auto on_part(DataCache& cache, std::string_view ptype, int64_t ipn, Take take) {
  // The lookup, the noted miss and the stored part all use `ptype` as given, while the request
  // carries the name that inner_ptype gives for it. That name is read in the plan because the
  // request runs without the lock.
  return fetch_on_miss<parts::Part>(
      cache, MissKind::Part, DataKind::Catalogue, ptype, ipn,
      [&](const DataCacheInner& s) { return s.part_type.get_value_inner(ptype, ipn); },
      [&](const DataCacheInner& s) { return s.part_type.inner_ptype(ptype); },
      [&](const api::HttpClient& c, const Session& ss, const std::string& request_type) {
        return cache::PartCache::send_get(c, ss.config, ss.token.token, request_type, ipn);
      },
      // The type's entry is created for the part and kept only when the part is stored.
      [&](DataCacheInner& s, Result<parts::Part> answer) {
        return s.part_type.apply_get_inner(ptype, std::move(answer));
      },
      [&](const DataCacheInner& s, const MergeWatch& watch) { return watch.part_fresh(s, ptype, ipn); },
      [&](DataCacheInner& s, const MergeWatch& watch) { watch.wrote_part(s, ptype, ipn); }, take);
}

}  // namespace

// ---- reads of the cache ----

std::vector<std::string> search_part_type_names(const cache::PartTypes& types, std::string_view query) {
  std::vector<std::string> out;
  for (const auto& e : types.data)
    if (search::contains(e.key, query)) out.push_back(e.key);
  return out;
}

Result<std::optional<std::vector<parts::Part>>> type_parts(const DataCache& cache, std::string_view ptype,
                                                           const WalkPace& pace) {
  return copy_parts(
      cache, PartWalk{ptype, PartWalk::Order::Cache, pace}, [](const parts::Part&) { return true; }, true);
}

Result<std::optional<std::vector<int64_t>>> type_ipns(const DataCache& cache, std::string_view ptype,
                                                      const WalkPace& pace) {
  // The function returns a value for each entry, so no part is filtered out; the ipn is the
  // entry's key and the part itself is not read.
  return collect_parts<int64_t>(cache, PartWalk{ptype, PartWalk::Order::Cache, pace},
                                [](const PartEntry& e) { return std::optional<int64_t>(e.key); }, true);
}

Result<std::optional<std::vector<std::string>>> type_mpns(const DataCache& cache, std::string_view ptype,
                                                          const WalkPace& pace) {
  return collect_parts<std::string>(cache, PartWalk{ptype, PartWalk::Order::Cache, pace},
                                    [](const PartEntry& e) { return std::optional<std::string>(e.value.mpn); },
                                    true);
}

// None can mean that the type holds no such MPN or that the type is not cached; `types` tells the
// two apart.
std::optional<int64_t> MpnIpns::ipn(std::string_view ptype, std::string_view mpn) const {
  const auto found = ipns.find({std::string(ptype), std::string(mpn)});
  if (found == ipns.end()) return std::nullopt;
  return found->second;
}

// The wanted pairs are grouped by type, so a type is walked once however many MPNs are asked for,
// and the sets drop duplicates. {R,A}, {R,A}, {R,B}, {C,A} gives two walks: R for A and B, C for
// A. If one walk fails the whole call fails, and what earlier walks found is dropped.
Result<MpnIpns> find_mpns(const DataCache& cache, const std::vector<std::pair<std::string, std::string>>& wanted) {
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> by_type;
  for (const auto& [ptype, mpn] : wanted) by_type[ptype].insert(mpn);
  MpnIpns out;
  for (const auto& [ptype, mpns] : by_type) {
    // The visitor that walk_parts drives. `wanted` refers to the set inside by_type, which
    // outlives the walk. `start` is empty because nothing depends on the set of types or their
    // number.
    struct Find {
      const std::set<std::string, std::less<>>& wanted;
      std::map<std::string, int64_t, std::less<>> found;
      void start(const DataCacheInner&, const WalkTypes&, size_t) {}
      void part(uint32_t, const PartEntry& e) {
        // The first part in walk order keeps the MPN; a later part with the same MPN changes
        // nothing. Parts that nobody asked for are left out, which `done` relies on.
        if (wanted.contains(e.value.mpn) && !found.contains(e.value.mpn)) found.emplace(e.value.mpn, e.key);
      }
      // Puts the visitor back to its first state, so a walk that starts over cannot keep ipns from
      // parts that have since gone.
      void reset() { found.clear(); }
      // `found` holds wanted MPNs alone, each once, so equal sizes mean that all of them were
      // found and the rest of the type need not be read.
      bool done() const { return found.size() == wanted.size(); }
    } find{mpns, {}};
    Result<std::optional<WalkTypes>> walked = walk_parts(cache, PartWalk{ptype, PartWalk::Order::Cache, {}}, find);
    if (!walked) return tl::unexpected(std::move(walked.error()));
    if (!*walked) continue;  // not cached
    // Entered even when none of the MPNs was found: the type is cached, it just lacks them.
    out.types.insert(ptype);
    for (auto& [mpn, ipn] : find.found) out.ipns.emplace(std::pair{ptype, mpn}, ipn);
  }
  return out;
}

Result<std::optional<std::vector<parts::Part>>> search_mpn(const DataCache& cache,
                                                           std::optional<std::string_view> ptype,
                                                           std::string_view query, const WalkPace& pace) {
  return copy_parts(cache, PartWalk{ptype, PartWalk::Order::Cache, pace},
                    [&](const parts::Part& p) { return search::contains(p.mpn, query); });
}

// ---- selections ----

std::optional<parts::Part> selected_part(const cache::PartTypes& types) {
  // The selection has two levels: the selected type, and the selected ipn within that type. Either
  // may be unset, and a selected ipn may have no cached part behind it; each of these cases gives
  // none.
  const std::optional<std::string>& ptype = types.data.selected();
  if (!ptype) return std::nullopt;
  const std::optional<int64_t> ipn = types.get_selected_inner(*ptype);
  if (!ipn) return std::nullopt;
  const parts::Part* p = types.get_value_inner(*ptype, *ipn);
  if (!p) return std::nullopt;
  return *p;
}

// Clears the part selection inside the selected type and leaves the type itself selected. True
// means that a type was selected, not that a part was.
bool unselect_part(cache::PartTypes& types) {
  const std::optional<std::string>& ptype = types.data.selected();
  if (!ptype) return false;
  types.unselect_inner(*ptype);
  return true;
}

// ---- reads that fetch a missing part ----

std::optional<parts::Part> get_part(DataCache& cache, std::string_view ptype, int64_t ipn) {
  return on_part(cache, ptype, ipn, kCopy);
}

// The MPN is looked up in the cache alone, so an MPN not cached gives none without asking the
// server, as does a failed walk. get_part then looks again by ipn in a section of its own, and may
// fetch the part if it was removed in between.
std::optional<parts::Part> get_part_from_mpn(DataCache& cache, std::string_view ptype, std::string_view mpn) {
  const Result<MpnIpns> found = find_mpns(cache, {{std::string(ptype), std::string(mpn)}});
  const std::optional<int64_t> ipn = found ? found->ipn(ptype, mpn) : std::nullopt;
  if (!ipn) return std::nullopt;
  return get_part(cache, ptype, *ipn);
}

std::optional<int64_t> part_sensor_quantity(DataCache& cache, std::string_view ptype, int64_t ipn) {
  // Summed in the section that found the part: the part itself is not copied.
  auto sum = on_part(cache, ptype, ipn, [&](const DataCacheInner& s, const parts::Part&) {
    return s.sensor.part_quantity(ptype, ipn);
  });
  // Two optionals lie inside each other: the outer is empty when the part could not be had, the
  // inner when there is no sum. The outer must be tested first.
  if (!sum || !*sum) return std::nullopt;  // a sum beyond 64 bits is no quantity
  return **sum;
}

std::optional<std::vector<sensors::Sensor>> part_sensors(DataCache& cache, std::string_view ptype,
                                                         int64_t ipn) {
  // Only the part's presence counts, so the lambda returns true instead of a copy. The sensors are
  // read afterwards in a separate call, and the cache may change between the two.
  if (!on_part(cache, ptype, ipn, [](const DataCacheInner&, const parts::Part&) { return true; }))
    return std::nullopt;
  return cache.get_all_sensors_for_part(ptype, ipn);
}

std::optional<boms::Bom> get_bom(DataCache& cache, int64_t ipn) {
  // The same path as for parts, but the record is found by number alone, so the name is empty, and
  // storing it moves the Projects version. The request needs nothing from the cache; the plan's
  // `true` just fills the place of a value.
  return fetch_on_miss<boms::Bom>(
      cache, MissKind::Bom, DataKind::Projects, {}, ipn,
      [&](const DataCacheInner& s) { return s.bom.data.get_value(ipn); },
      [](const DataCacheInner&) { return true; },
      [&](const api::HttpClient& c, const Session& ss, bool) {
        return cache::BomCache::send_get(c, ss.config, ss.token.token, ipn);
      },
      [&](DataCacheInner& s, Result<boms::Bom> answer) { return s.bom.apply_get(std::move(answer)); },
      [&](const DataCacheInner& s, const MergeWatch& watch) { return watch.fresh(s, RecordKind::Bom, ipn); },
      [&](DataCacheInner& s, const MergeWatch& watch) { watch.wrote(s, RecordKind::Bom, ipn); }, kCopy);
}

std::optional<std::vector<parts::Part>> parts_of_bom_version(DataCache& cache, int64_t bom_ipn,
                                                             std::string_view version) {
  // A copy of the BOM, fetched first if need be. The parts are gathered from this copy in a later
  // call, so a change to the BOM in between does not show.
  const std::optional<boms::Bom> bom = get_bom(cache, bom_ipn);
  if (!bom) return std::nullopt;
  return cache.get_parts_from_bom(*bom, version);
}

// ---- changes ----

Result<int64_t> add_part(DataCache& cache, std::string_view ptype, const parts::Part& part) {
  using Answer = cache::PartCache::PartAnswer;
  // The type need not be cached: the plan just reads the name to send, without the check that
  // edit_part and rm_part make.
  return write_exchange(
      cache, [&](const DataCacheInner& s) -> Result<std::string> { return s.part_type.inner_ptype(ptype); },
      [&](const api::HttpClient& c, const Session& ss, const std::string& request_type) {
        return cache::PartCache::send_add(c, ss.config, ss.token.token, request_type, part.ipn, part);
      },
      [&](DataCacheInner& s, Answer answer, WriteWatch& late) -> Result<int64_t> {
        // The cache's copy written meanwhile is the newer, or is read again.
        if (answer.kind == Answer::Kind::Created && !late.may_take_part(s, ptype, *answer.record))
          return answer.record->ipn;
        // The kind and the error are read here because the next step moves `answer` away.
        const bool on_server = answer.kind == Answer::Kind::Exists;
        std::optional<Error> why = failure_copy(answer);
        auto added = s.part_type.apply_add_inner(ptype, std::move(answer));
        if (!added.first)
          return refused(std::move(why), on_server
                                             ? "The server holds " + part_named(ptype, part.ipn) + " already"
                                             : "The part was not stored");
        // The journal and the result use the ipn that apply_add_inner returns, not part.ipn, which
        // is 0 for a part read from a CSV file.
        s.journal.note_part(ptype, added.second);
        s.versions.bump(DataKind::Catalogue);
        return added.second;
      });
}

Status edit_part(DataCache& cache, std::string_view ptype, const parts::Part& part) {
  return write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<bool> {
        // Checks the type but not the part, so an edit of a part that is not cached is still sent;
        // the apply step below deals with that case.
        if (!s.part_type.data.exists(ptype)) return type_not_cached(ptype);
        return true;
      },
      [&](const api::HttpClient& c, const Session& ss, bool) {
        return cache::PartCache::send_edit(c, ss.config, ss.token.token, part);
      },
      [&](DataCacheInner& s, Status answer, WriteWatch& late) -> Status {
        // The server took the edit, but the cache wrote this part while the request ran. The
        // cached copy stays and the call still succeeds.
        if (answer && !late.may_part(s, ptype, part.ipn)) return {};
        // Two cases end here: the server refused, and its error is in failure_copy; or the edit
        // was saved but the cache has no such part, and the fixed text says so. In the second case
        // the caller gets a failure although the server holds the change.
        if (!s.part_type.apply_edit_inner(ptype, part.ipn, part, answer))
          return refused(failure_copy(answer),
                         "Saved, but the cache does not hold " + part_named(ptype, part.ipn));
        s.journal.note_part(ptype, part.ipn);
        s.versions.bump(DataKind::Catalogue);
        return {};
      });
}

Status rm_part(DataCache& cache, std::string_view ptype, int64_t ipn) {
  return write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<std::string> {
        if (!s.part_type.data.exists(ptype)) return type_not_cached(ptype);
        return s.part_type.inner_ptype(ptype);
      },
      [&](const api::HttpClient& c, const Session& ss, const std::string& request_type) {
        return cache::PartCache::send_rm(c, ss.config, ss.token.token, request_type, ipn);
      },
      [&](DataCacheInner& s, Status answer, WriteWatch& late) -> Status {
        if (answer && !late.may_part(s, ptype, ipn)) return {};  // perhaps made again meanwhile
        // Fails when the server refused or when the type left the cache during the request. In the
        // second case the part is gone on the server all the same, as the text says.
        if (!s.part_type.apply_rm_inner(ptype, ipn, answer))
          return refused(failure_copy(answer),
                         "Removed, but the cache no longer holds part type " + quoted(ptype));
        // A removal is noted by type and ipn just as an addition or an edit is.
        s.journal.note_part(ptype, ipn);
        s.versions.bump(DataKind::Catalogue);
        return {};
      });
}

Status add_part_type(DataCache& cache, std::string_view name, size_t capacity,
                     std::vector<std::string> keys) {
  // The caller's figure holds up to 65536: 32 stays 32, 1000000 becomes 65536.
  const size_t room = std::min(capacity, kMaxTypeRoom);
  // Logged out, the type is made in the cache alone and nothing is sent. Logged in without a
  // token, the call goes on to write_exchange and fails there.
  if (!cache.check_login()) {
    cache.with_write([&](DataCacheInner& s) {
      // When new_ptype adds nothing, neither the journal nor the version is touched, and the call
      // still returns success.
      if (!s.part_type.new_ptype(std::string(name), std::move(keys), room)) return false;
      s.journal.note(RecordKind::PartType, name);
      s.versions.bump(DataKind::Catalogue);
      return true;
    });
    return {};
  }
  // The keys are moved a second time here without harm, since the branch above has returned.
  // `body` is captured by reference and must live until write_exchange is done.
  const api::NewPartType body{std::string(name), std::move(keys)};
  Status sent = write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return api::part_type::create(c, ss.config, ss.token.token, body);
      },
      [&](DataCacheInner& s, Result<api::PartType> answer, WriteWatch& late) {
        return take_new_type(s, std::move(answer), room, late);
      });
  if (!sent) log_failure("[qm-api] cache_add_part_type: server push failed: ", sent.error());
  return sent;
}

Status rm_part_type(DataCache& cache, std::string_view name) {
  // Unlike in add_part_type, a missing token leads to the local branch too: the type then leaves
  // the cache and no request is sent.
  if (!cache.check_login() || !cache.get_token()) {
    cache.with_write([&](DataCacheInner& s) {
      if (!s.part_type.data.exists(name)) return false;
      s.part_type.data.rm(name);
      s.journal.note(RecordKind::PartType, name);
      // Two notes because the type takes its parts with it: PartType stands for the definition,
      // TypeParts for the parts below it.
      s.journal.note(RecordKind::TypeParts, name);
      s.versions.bump(DataKind::Catalogue);
      return true;
    });
    return {};
  }
  return write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<int32_t> {
        // The request names the type by its number, not its name. If the cache has no number for
        // it, nothing is sent and the call fails.
        if (const std::optional<int32_t> id = s.part_type.get_part_type_id(name)) return *id;
        return type_not_cached(name);
      },
      [&](const api::HttpClient& c, const Session& ss, int32_t id) {
        // The id travels with the answer because apply_rm needs it and the apply step is not given
        // the plan.
        return std::pair{id, cache::PartTypes::send_rm(c, ss.config, ss.token.token, id)};
      },
      [&](DataCacheInner& s, std::pair<int32_t, Status> answer, WriteWatch& late) -> Status {
        // A type made again meanwhile has another definition: it stays.
        if (answer.second && !late.may(s, RecordKind::PartType, name)) return {};
        // If nothing was removed from the cache, the server's own answer is the result: a refusal
        // comes back as the error, a success stays a success.
        if (!s.part_type.apply_rm(name, answer.first, answer.second)) return answer.second;
        s.journal.note(RecordKind::PartType, name);
        s.journal.note(RecordKind::TypeParts, name);
        s.versions.bump(DataKind::Catalogue);
        return {};
      });
}

// The apply step shared by add_part_type and the import of a definition file; it must run inside
// the write section, as it changes the state directly.
Status take_new_type(DataCacheInner& s, Result<api::PartType> answer, size_t room, WriteWatch& late) {
  if (!answer) return tl::unexpected(std::move(answer.error()));
  // Copied before `answer` is moved away. It is the name in the server's record, which the cache
  // and the journal go by, not the name that was asked for.
  const std::string made = answer->name;
  if (!late.may(s, RecordKind::PartType, made)) return {};
  // When the cache takes nothing new, nothing is noted and the version stays, but the call
  // succeeds, as the server did make the type.
  if (s.part_type.new_ptype_with_meta(std::move(*answer), room)) {
    s.journal.note(RecordKind::PartType, made);
    s.versions.bump(DataKind::Catalogue);
  }
  return {};
}

// ---- alternates ----

void link_alternate(cache::PartTypes& types, std::string_view ptype, int64_t ipn, int64_t alternate,
                    bool symmetric) {
  // Both parts are looked up before either is changed, and each may be missing from the cache; the
  // link is then entered on the side that is there. The alternate's type is not known, so it is
  // searched by ipn over all types.
  parts::Part* part = types.get_value_mut_inner(ptype, ipn);
  parts::Part* other = symmetric ? first_part_with_ipn(types, alternate) : nullptr;
  // A side that already lists the other is dropped, so no list gets a duplicate. If part 5 lists 7
  // but 7 does not list 5, a symmetric link leaves 5 as it is and appends 5 to part 7.
  if (part && lists(*part, alternate)) part = nullptr;
  if (other && lists(*other, ipn)) other = nullptr;
  // Room first, so that the two appends cannot fail half-way.
  if (part) part->alternates.reserve(part->alternates.size() + 1);
  if (other) other->alternates.reserve(other->alternates.size() + 1);
  if (part) part->add_alternate(alternate);
  if (other) other->add_alternate(ipn);
}

void unlink_alternate(cache::PartTypes& types, std::string_view ptype, int64_t ipn, int64_t alternate,
                      bool symmetric) {
  // The two sides are handled separately: if this part is not cached, the other still loses its
  // entry when the link is symmetric.
  if (parts::Part* part = types.get_value_mut_inner(ptype, ipn)) part->rm_alternate(alternate);
  if (!symmetric) return;
  if (parts::Part* other = first_part_with_ipn(types, alternate)) other->rm_alternate(ipn);
}

namespace {

// Sends the alternate request; on success `change` updates the cache: the part, and with a symmetric link
// the first part of the alternate's ipn. The server's refusal is logged with `failed` once the lock is
// released.
template <class Request, class Change>
Status alternate_exchange(DataCache& cache, std::string_view failed, std::string_view ptype, int64_t ipn,
                          int64_t alternate, bool symmetric, Request request, Change change) {
  // There is no plan, so neither part has to be cached for the request to be sent.
  Status done = write_exchange(
      cache, kNoWritePlan, [&](const api::HttpClient& c, const Session& ss, int) { return request(c, ss); },
      [&](DataCacheInner& s, Status answer, WriteWatch& late) {
        if (!answer) return answer;
        // Null for a one-sided link, and also when no cached type holds the alternate; then just
        // the first part is checked and noted. The pointer leads to a key in the cache and is used
        // again after `change`, which therefore must not add or remove types.
        const std::string* other = symmetric ? first_type_with_ipn(s.part_type, alternate) : nullptr;
        // Both parts of a symmetric link change at once: when the cache wrote either meanwhile, neither.
        const bool fresh = other ? late.may_all(s, {{RecordKind::Part, std::string(ptype), ipn},
                                                    {RecordKind::Part, *other, alternate}})
                                 : late.may_part(s, ptype, ipn);
        // The server has made the change but the cached lists stay as they are, so the caller sees
        // success without an updated cache.
        if (!fresh) return answer;
        change(s.part_type);
        s.journal.note_part(ptype, ipn);
        if (other) s.journal.note_part(*other, alternate);
        s.versions.bump(DataKind::Catalogue);
        return answer;
      });
  if (!done) log_failure(failed, done.error());
  return done;
}

}  // namespace

Status add_part_alternate(DataCache& cache, std::string_view ptype, int64_t ipn, int64_t alternate,
                          bool symmetric) {
  // The request and the cache change get the same `symmetric`, so the cache mirrors what the
  // server was asked to do. The type goes out as given, without inner_ptype.
  return alternate_exchange(
      cache, "[qm-api] Failed to add alternate: ", ptype, ipn, alternate, symmetric,
      [&](const api::HttpClient& c, const Session& ss) {
        return api::part::add_alternate(c, ss.config, ss.token.token, ptype, ipn, alternate, symmetric);
      },
      [&](cache::PartTypes& types) { link_alternate(types, ptype, ipn, alternate, symmetric); });
}

Status rm_part_alternate(DataCache& cache, std::string_view ptype, int64_t ipn, int64_t alternate,
                         bool symmetric) {
  return alternate_exchange(
      cache, "[qm-api] Failed to remove alternate: ", ptype, ipn, alternate, symmetric,
      [&](const api::HttpClient& c, const Session& ss) {
        return api::part::rm_alternate(c, ss.config, ss.token.token, ptype, ipn, alternate, symmetric);
      },
      [&](cache::PartTypes& types) { unlink_alternate(types, ptype, ipn, alternate, symmetric); });
}

// ---- server reads ----

Result<parts::history::PartStockHistory> get_stock_history(const DataCache& cache, std::string_view ptype,
                                                           int64_t ipn) {
  // Asks for the session alone, without the check_login test that search_parts_by_mpn makes
  // through signed_in_session. The history is returned and not cached, so each call sends a
  // request.
  const std::optional<Session> session = cache.session();
  if (!session) return fail("Not logged in");
  auto history =
      api::part::get_stock_history(cache.client(), session->config, session->token.token, ptype, ipn);
  if (!history) log_failure("[qm-api] cache_get_stock_history failed: ", history.error());
  return history;
}

Result<std::vector<parts::Part>> search_parts_by_mpn(const DataCache& cache, std::string_view mpn) {
  const std::optional<Session> session = accounts::signed_in_session(cache);
  if (!session) return fail("Not logged in");
  // The parts found are handed to the caller and not put in the cache; a failure is returned
  // without being logged here.
  return api::part::search_by_mpn(cache.client(), session->config, session->token.token, mpn);
}

}  // namespace qm::data::catalogue
