/*
 * Serves reads, selections and server edits of the cached projects and BOMs. Reads and selections
 * run one callback under the cache's lock and hand back copies or plain values. An edit passes
 * write_exchange an optional plan read from the cache, a request, and a step that applies the
 * answer. That last step first asks the WriteWatch whether the answer may still replace what the
 * cache holds, then stores it, notes the ipn in the journal and bumps the version of kKind.
 * get_prj and get_bom are the exception among the reads: on a miss they send a request and may
 * write to the cache.
 */
#include "data/services/projects.hpp"

#include <utility>

#include "data/search/search.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::projects {

namespace {

// Every cache this file changes holds projects or BOMs.
constexpr DataKind kKind = DataKind::Projects;

// `pick(record)` for each cached record the predicate keeps, in cache order.
template <class Store, class Keep, class Pick>
auto collect(const Store& store, Keep keep, Pick pick) {
  // The element type comes from an unevaluated call, so begin() is not dereferenced here and an
  // empty store is fine. decay_t drops a reference that a pick may return, so the vector owns its
  // elements after the lock is gone.
  std::vector<std::decay_t<decltype(pick(store.begin()->value))>> out;
  for (const auto& e : store)
    if (keep(e.value)) out.push_back(pick(e.value));
  return out;
}

// The member pointer chooses the cache, so one body serves projects and BOMs. Store is deduced
// from it, which works only while prj and bom are declared in EntityCaches itself: a member
// declared in DataCacheInner would have another pointer type and no longer match.
template <class Store>
std::vector<int64_t> keys_of(const DataCache& cache, Store EntityCaches::*entity) {
  return cache.with_read([&](const DataCacheInner& s) { return (s.*entity).data.keys(); });
}

// Needs the write section although no record changes, since the selection is kept with the cached
// data. For the same reason nothing is journaled and no version is bumped here.
template <class Store>
bool select_in(DataCache& cache, Store EntityCaches::*entity, int64_t ipn) {
  return cache.with_write([&](DataCacheInner& s) { return (s.*entity).data.select(ipn); });
}

template <class Store>
bool is_selected_in(const DataCache& cache, Store EntityCaches::*entity, int64_t ipn) {
  return cache.with_read([&](const DataCacheInner& s) { return (s.*entity).data.is_selected(ipn); });
}

template <class Store>
auto selected_in(const DataCache& cache, Store EntityCaches::*entity) {
  using V = typename Store::Value;
  // The record is copied inside the read section because the pointer leads into the store, which
  // another thread may change as soon as the lock is released. A selected ipn without a record
  // gives none, like no selection.
  return cache.with_read([&](const DataCacheInner& s) -> std::optional<V> {
    const auto& data = (s.*entity).data;
    if (!data.selected()) return std::nullopt;
    const V* v = data.get_value(*data.selected());
    if (!v) return std::nullopt;
    return *v;
  });
}

// The record cached under the ipn; fetched when it is not, and then looked for again whatever the fetch
// gave (another thread may have cached it meanwhile). None without a token, even for a cached record. A
// record the server did not give is not asked for again while the cache remembers the miss, and a thread
// that fetches nothing (fetch_on_miss_here) asks for none.
template <class Store>
auto get_or_fetch(DataCache& cache, Store EntityCaches::*entity, MissKind kind, int64_t ipn) {
  using V = typename Store::Value;
  // What one read section saw, so that session, record and miss belong to the same moment. An
  // empty session means there was no token.
  struct Look {
    std::optional<Session> session;
    std::optional<V> record;
    bool asked_lately = false;
  };
  Look look = cache.with_read([&](const DataCacheInner& s) {
    Look out;
    if (!s.token) return out;
    // Config and token are copied because the request runs after the lock is released, and the
    // config is compared again when the answer arrives.
    out.session = Session{s.config, *s.token};
    if (const V* v = (s.*entity).data.get_value(ipn))
      out.record = *v;
    else
      out.asked_lately = s.misses.recent(kind, {}, ipn);
    return out;
  });
  // One return for four cases: it gives the record if it was cached, and none if there is no
  // token, the miss is recent or this thread may not fetch.
  if (!look.session || look.record || look.asked_lately || !fetch_on_miss_here()) return look.record;

  // Has to exist before the request goes out, or a write made while it is under way would go
  // unnoticed.
  MergeWatch watch(cache);  // a record the cache writes meanwhile is not stored from the answer
  Result<V> answer = Store::send_get(cache.client(), look.session->config, look.session->token.token, ipn);
  return watch.merge([&](DataCacheInner& s) -> std::optional<V> {
    // The settings now name another server, where the same ipn may be a different record. The
    // answer is dropped, and no miss is noted against the new server either.
    if (!same_server(s.config, look.session->config)) return std::nullopt;
    // Any failed answer counts as a miss, whatever its error. On success, freshness is tested
    // before apply_get, so the answer is moved only when it may be stored.
    if (!answer) {
      s.misses.note(kind, {}, ipn);
    } else if (watch.fresh(s, record_kind_of<V>(), ipn) && (s.*entity).apply_get(std::move(answer))) {
      s.versions.bump(kKind);
      watch.wrote(s, record_kind_of<V>(), ipn);
    }
    // Looks in the cache rather than at the answer: if the answer was held back as stale, this
    // finds the record another thread stored meanwhile.
    const V* v = (s.*entity).data.get_value(ipn);
    if (!v) return std::nullopt;
    return *v;
  });
}

// Removes the record on the server, then every cached entry of the ipn (the selection too).
template <class Store>
Status remove_from(DataCache& cache, Store EntityCaches::*entity, int64_t ipn) {
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return Store::send_rm(c, ss.config, ss.token.token, ipn);
      },
      [&](DataCacheInner& s, Status&& answer, WriteWatch& late) -> Status {
        // The removal succeeded, but the cache wrote this ipn while the request was on its way.
        // That newer record stays cached and the call still reports success.
        if (answer && !late.may(s, record_kind_of<typename Store::Value>(), ipn)) return {};  // made again?
        // When nothing was applied, the server's own answer is the result, so a refusal reaches
        // the caller with its error and neither journal nor version changes.
        if (!(s.*entity).apply_rm(ipn, answer)) return std::move(answer);
        s.journal.note(record_kind_of<typename Store::Value>(), ipn);
        s.versions.bump(kKind);
        return {};
      });
}

}  // namespace

// ---- reads ----

size_t prj_len(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.prj.data.len(); });
}

size_t bom_len(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.bom.data.len(); });
}

std::vector<int64_t> prj_ipns(const DataCache& cache) {
  return keys_of(cache, &DataCacheInner::prj);
}

std::vector<int64_t> bom_ipns(const DataCache& cache) {
  return keys_of(cache, &DataCacheInner::bom);
}

// Gives one entry for each cached project, so a name shared by two projects appears twice.
// Positions match those of prj_ipns only if the cache did not change between the two calls.
std::vector<std::string> prj_names(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) {
    return collect(
        s.prj.data, [](const prjs::Prj&) { return true; }, [](const prjs::Prj& p) { return p.name; });
  });
}

std::optional<int64_t> prj_ipn_from_name(const DataCache& cache, std::string_view name) {
  return cache.with_read([&](const DataCacheInner& s) -> std::optional<int64_t> {
    // Records are keyed by ipn, not by name, so this is a scan that stops at the first match; with
    // duplicate names the later ones are not reached.
    for (const auto& e : s.prj.data)
      if (e.value.name == name) return e.key;
    return std::nullopt;
  });
}

std::vector<prjs::Prj> toplevel_prjs(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.prj.get_toplevel_prjs(); });
}

std::vector<int64_t> toplevel_ipns(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.prj.get_toplevel_ipns(); });
}

std::vector<std::string> search_prj_names(const DataCache& cache, std::string_view query) {
  return cache.with_read([&](const DataCacheInner& s) {
    return collect(
        s.prj.data, [&](const prjs::Prj& p) { return search::contains(p.name, query); },
        [](const prjs::Prj& p) { return p.name; });
  });
}

std::vector<std::string> search_prj_pns(const DataCache& cache, std::string_view query) {
  return cache.with_read([&](const DataCacheInner& s) {
    return collect(
        s.prj.data, [&](const prjs::Prj& p) { return search::contains(p.mpn, query); },
        [](const prjs::Prj& p) { return p.mpn; });
  });
}

std::vector<std::string> search_bom_names(const DataCache& cache, std::string_view query) {
  return cache.with_read([&](const DataCacheInner& s) {
    return collect(
        s.bom.data, [&](const boms::Bom& b) { return search::contains(b.name, query); },
        [](const boms::Bom& b) { return b.name; });
  });
}

std::optional<boms::Bom> bom_from_prj_version(const DataCache& cache, int64_t prj, std::string_view version,
                                              std::string_view bom_name) {
  // The match is moved out, so the list has to be this call's own copy and not the cache's
  // records.
  for (boms::Bom& bom : cache.get_boms_for_prj_version(prj, version))
    if (bom.name == bom_name) return std::move(bom);
  return std::nullopt;
}

// ---- selections ----

bool select_prj(DataCache& cache, int64_t ipn) {
  return select_in(cache, &DataCacheInner::prj, ipn);
}

bool select_bom(DataCache& cache, int64_t ipn) {
  return select_in(cache, &DataCacheInner::bom, ipn);
}

void unselect_prj(DataCache& cache) {
  cache.with_write([](DataCacheInner& s) { s.prj.data.unselect(); });
}

void unselect_bom(DataCache& cache) {
  cache.with_write([](DataCacheInner& s) { s.bom.data.unselect(); });
}

bool is_selected_prj(const DataCache& cache, int64_t ipn) {
  return is_selected_in(cache, &DataCacheInner::prj, ipn);
}

bool is_selected_bom(const DataCache& cache, int64_t ipn) {
  return is_selected_in(cache, &DataCacheInner::bom, ipn);
}

std::optional<prjs::Prj> selected_prj(const DataCache& cache) {
  return selected_in(cache, &DataCacheInner::prj);
}

std::optional<boms::Bom> selected_bom(const DataCache& cache) {
  return selected_in(cache, &DataCacheInner::bom);
}

// ---- edits on the server ----

Result<int64_t> add_prj(DataCache& cache, const prjs::Prj& project) {
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return cache::PrjCache::send_add(c, ss.config, ss.token.token, project.ipn, project);
      },
      [&](DataCacheInner& s, cache::AddAnswer<prjs::Prj>&& answer, WriteWatch& late) -> Result<int64_t> {
        if (answer.kind == cache::AddAnswer<prjs::Prj>::Kind::Created) {
          // The server's ipn counts from here on, not project.ipn: if the answer's record has ipn
          // 57, then 57 is checked against the cache and returned. The record is read only for
          // Created.
          const int64_t made = answer.record->ipn;
          if (!late.may_take(s, RecordKind::Project, made, s.prj.data.get_value(made), *answer.record)) return made;
        }
        // The kind and the error are taken now because apply_add consumes the answer, and the
        // failure text below needs both.
        const bool on_server = answer.kind == cache::AddAnswer<prjs::Prj>::Kind::Exists;
        std::optional<Error> why = failure_copy(answer);
        auto added = s.prj.apply_add(std::move(answer));
        if (!added.first)
          return refused(std::move(why),
                         on_server ? "The server holds project " + std::to_string(project.ipn) + " already"
                                   : "The project was not stored");
        s.journal.note(RecordKind::Project, added.second);
        s.versions.bump(kKind);
        return added.second;
      });
}

Status edit_prj(DataCache& cache, const prjs::Prj& project) {
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return cache::PrjCache::send_edit(c, ss.config, ss.token.token, project);
      },
      [&](DataCacheInner& s, Status&& answer, WriteWatch& late) -> Status {
        // Accepted, but the cache wrote this project during the request. The cached copy stays,
        // since the project sent may be older, and the edit counts as a success.
        if (answer && !late.may(s, RecordKind::Project, project.ipn)) return {};
        // Stores the project as it was sent. False covers two cases: the server refused, or it
        // saved a project the cache does not hold. In the second case the caller gets a failure
        // although the server has the change.
        if (!s.prj.apply_edit(project.ipn, project, answer))
          return refused(failure_copy(answer),
                         "Saved, but the cache does not hold project " + std::to_string(project.ipn));
        s.journal.note(RecordKind::Project, project.ipn);
        s.versions.bump(kKind);
        return {};
      });
}

Status add_prj_version(DataCache& cache, int64_t ipn, const prjs::PrjVersion& version) {
  // The plan records whether the project is cached, and the request step uses it to decide on
  // fetching the project first. The cache may change before the answer is applied, hence the
  // separate failure text at the end.
  return write_exchange(
      cache, [&](const DataCacheInner& s) -> Result<bool> { return s.prj.data.exists(ipn); },
      [&](const api::HttpClient& c, const Session& ss, bool& cached) {
        return cache::PrjCache::send_add_version(c, ss.config, ss.token.token, ipn, version, cached);
      },
      [&](DataCacheInner& s, cache::FetchThen<prjs::Prj, prjs::PrjVersion>&& answer, WriteWatch& late) -> Status {
        // Copied before the answer is moved, and used by both exits below. If the cache's project
        // is kept, the result is still that of the version request: its error, or success.
        std::optional<Error> why = failure_copy(answer);
        // (The version's answer does not say how the server's project looks now.)
        if ((answer.fetched || answer.answer) && !late.may(s, RecordKind::Project, ipn))
          return why ? Status(tl::unexpected(std::move(*why))) : Status();
        // A project fetched on the way is cached whatever the version's answer was.
        s.journal.note(RecordKind::Project, ipn);
        // Journal and version are updated before the outcome of the apply is known, unlike in the
        // other edits here, because an apply that returns false may still have cached the fetched
        // project.
        s.versions.bump(kKind);
        if (!s.prj.apply_add_version(ipn, std::move(answer)))
          return refused(std::move(why),
                         "Added, but the cache no longer holds project " + std::to_string(ipn));
        return {};
      });
}

Status rm_prj(DataCache& cache, int64_t ipn) {
  return remove_from(cache, &DataCacheInner::prj, ipn);
}

Result<int64_t> add_bom(DataCache& cache, const boms::Bom& bom) {
  // The plan looks the BOM up by name, not by ipn, since a BOM the server already has is adopted
  // by its name.
  return write_exchange(
      cache, [&](const DataCacheInner& s) -> Result<bool> { return s.bom.find_by_name(bom.name) != nullptr; },
      [&](const api::HttpClient& c, const Session& ss, bool& name_cached) {
        return cache::BomCache::send_add(c, ss.config, ss.token.token, bom.ipn, bom, name_cached);
      },
      [&](DataCacheInner& s, cache::BomCache::AddBomAnswer&& answer, WriteWatch& late) -> Result<int64_t> {
        // Must come before apply_add, which consumes the answer. A kept BOM is a success with its
        // ipn, and nothing is journaled because the cache did not change.
        if (std::optional<int64_t> kept = bom_kept(s, bom.name, answer, late)) return *kept;
        const bool on_server = answer.create.add.kind == cache::AddAnswer<boms::Bom>::Kind::Exists;
        std::optional<Error> why = failure_copy(answer);
        auto added = s.bom.apply_add(bom.name, std::move(answer));
        if (!added.first)
          return refused(std::move(why), on_server
                                             ? "The server holds BOM " + std::to_string(bom.ipn) + " already"
                                             : "The BOM was not stored");
        // added.second is the ipn of the BOM stored, which for an adopted one may differ from
        // bom.ipn.
        s.journal.note(RecordKind::Bom, added.second);
        s.versions.bump(kKind);
        return added.second;
      });
}

Status rm_bom(DataCache& cache, int64_t ipn) {
  return remove_from(cache, &DataCacheInner::bom, ipn);
}

// Finds the record the answer would store, then asks the watch about its ipn. It only reads the
// answer, so the caller can still apply it afterwards.
std::optional<int64_t> bom_kept(const DataCacheInner& s, std::string_view name,
                                const cache::BomCache::AddBomAnswer& answer, WriteWatch& late) {
  using Kind = cache::AddAnswer<boms::Bom>::Kind;
  const cache::CreateAnswer<boms::Bom>& made = answer.create;
  // Points into the answer, so it is valid only as long as the caller has not moved that answer.
  const boms::Bom* stored = nullptr;
  if (made.add.kind == Kind::Created) {
    stored = &*made.add.record;
  } else if (made.add.kind == Kind::Failed && made.listed && *made.listed) {
    // Reached when the creation failed but a list of the server's BOMs was asked for and arrived.
    // The first BOM with exactly this name is the one to adopt.
    for (const boms::Bom& b : **made.listed)
      if (b.name == name) {
        stored = &b;
        break;
      }
  }
  // The answer holds no BOM to store. None sends the caller on to apply_add, which leads to the
  // error.
  if (!stored) return std::nullopt;
  const int64_t ipn = stored->ipn;
  // Versions created after it make the server's BOM newer than the one created.
  const bool take = answer.versions.empty()
                        ? late.may_take(s, RecordKind::Bom, ipn, s.bom.data.get_value(ipn), *stored)
                        : late.may(s, RecordKind::Bom, ipn);
  // The result reads the other way round from `take`: none means apply the answer, while an ipn
  // such as 31 means stop and report 31 as stored.
  if (take) return std::nullopt;
  return ipn;
}

// Misses are noted by kind as well as ipn, so a project 12 the server did not give does not hold
// back a fetch of BOM 12.
std::optional<prjs::Prj> get_prj(DataCache& cache, int64_t ipn) {
  return get_or_fetch(cache, &DataCacheInner::prj, MissKind::Project, ipn);
}

std::optional<boms::Bom> get_bom(DataCache& cache, int64_t ipn) {
  return get_or_fetch(cache, &DataCacheInner::bom, MissKind::Bom, ipn);
}

}  // namespace qm::data::projects
