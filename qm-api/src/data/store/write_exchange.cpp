#include "data/store/write_exchange.hpp"

#include <map>

#include "api/production.hpp"
#include "api/sensor.hpp"
#include "data/store/sync.hpp"

namespace qm::data {

namespace {

// The server's copy of a record as the change the sync makes of it: stored (Put) when the batch answer
// found it, removed when it names the key missing; none when the request failed or the answer names
// neither.
template <class V, class K, class Key>
std::optional<sync::Change> from_batch(Result<api::BatchResponse<V, K>> answer, const Key& key) {
  if (!answer) return std::nullopt;
  for (V& record : answer->found)
    if (cache::IntoItem<V>::key(record) == key) return sync::Put<V>{std::move(record)};
  for (const K& missing : answer->missing)
    if (missing == key) return sync::Remove<V>{key};
  return std::nullopt;
}

// The same from the server's whole list of the kind: a record it leaves out is removed.
template <class V, class Key>
std::optional<sync::Change> from_list(Result<std::vector<V>> answer, const Key& key) {
  if (!answer) return std::nullopt;
  for (V& record : *answer)
    if (cache::IntoItem<V>::key(record) == key) return sync::Put<V>{std::move(record)};
  return sync::Remove<V>{key};
}

// The change that reads the record again through the sync's follow-up requests, for the kinds they
// fetch: the server's copy stored, or the record removed when the server no longer holds it (a part type
// the cache does not hold comes with its parts).
std::optional<sync::Change> fetch_of(const RecordRef& r) {
  switch (r.kind) {
    case RecordKind::Part:
      return sync::FetchPart{r.name, r.number};
    case RecordKind::PartType:
      return sync::AddPartType{r.name, std::nullopt};
    case RecordKind::Project:
      return sync::Fetch<prjs::Prj>{r.number};
    case RecordKind::Bom:
      return sync::Fetch<boms::Bom>{r.number};
    case RecordKind::Container:
      return sync::Fetch<containers::Container>{r.number};
    default:
      return std::nullopt;
  }
}

// The same for the kinds the sync never fetches, each by a request of its own; none when it failed.
std::optional<sync::Change> read_other(const api::HttpClient& client, const api::Config& cfg,
                                       std::string_view token, const RecordRef& r) {
  const auto id = static_cast<int32_t>(r.number);  // orders and produced projects are keyed by 32 bits
  switch (r.kind) {
    case RecordKind::Sensor:
      return from_batch(api::sensor::get_many(client, cfg, token, {r.name}), r.name);
    case RecordKind::Source:
      return from_batch(api::production::get_many_sources(client, cfg, token, {r.name}), r.name);
    case RecordKind::Order:
      return from_batch(api::production::get_many_orders(client, cfg, token, {id}), id);
    case RecordKind::Produced:
      return from_list(cache::ProducedProjectCache::send_get_all(client, cfg, token), id);
    case RecordKind::Distributor:
      return from_list(cache::DistributorCache::send_get_all(client, cfg, token), r.name);
    default:  // no write's answer changes every part of a type at once (TypeParts)
      return std::nullopt;
  }
}

// Leaves out of the answers each copy older than the one the cache holds (a server or a proxy that answered
// the read with a copy it had already given before): for the kinds that carry the server's modification
// time, the newer stays, as for a write's own answer.
template <class Store, class Key, class V>
void drop_older(const Store& store, std::map<Key, std::optional<V>>& answers) {
  std::erase_if(answers, [&](const auto& answer) {
    const V* cached = answer.second ? store.get_value(answer.first) : nullptr;
    return cached && answer.second->time_modified < cached->time_modified;
  });
}
void drop_older(const DataCacheInner& s, sync::Fetched& fetched) {
  std::erase_if(fetched.parts, [&](const auto& answer) {
    const auto& [ptype, ipn] = answer.first;
    const parts::Part* cached = answer.second ? s.part_type.get_value_inner(ptype, ipn) : nullptr;
    return cached && answer.second->time_modified < cached->time_modified;
  });
  drop_older(s.prj.data, fetched.prjs);
  drop_older(s.bom.data, fetched.boms);
}

}  // namespace

void reread(DataCache& cache, const Session& session, const std::vector<RecordRef>& records) {
  const api::HttpClient& client = cache.client();
  const std::string_view token = session.token.token;
  MergeWatch watch(cache);
  std::vector<sync::Change> changes;
  std::vector<const RecordRef*> others;
  for (const RecordRef& r : records) {
    if (std::optional<sync::Change> fetch = fetch_of(r))
      changes.push_back(std::move(*fetch));
    else
      others.push_back(&r);
  }
  const sync::FetchPlan plan =
      cache.with_read([&](const DataCacheInner& s) { return sync::plan_fetches(s, changes); });
  Result<sync::Fetched> fetched = sync::send_fetches(client, session.config, token, plan);
  if (!fetched) {  // nothing of these changes; the next sync brings them
    changes.clear();
    fetched = sync::Fetched{};
  }
  // A part type the server no longer lists goes (a sync's AddPartType leaves that to the log's removal).
  std::vector<std::string> gone_types;
  for (const sync::Change& c : changes)
    if (const auto* type = std::get_if<sync::AddPartType>(&c); type && !fetched->part_types.count(type->name))
      gone_types.push_back(type->name);
  for (const RecordRef* r : others)
    if (std::optional<sync::Change> change = read_other(client, session.config, token, *r))
      changes.push_back(std::move(*change));
  watch.merge([&](DataCacheInner& s) {
    if (!same_server(s.config, session.config)) return;
    // A part goes into a type the cache holds, not into one made for it alone.
    std::erase_if(changes, [&](const sync::Change& c) {
      const auto* part = std::get_if<sync::FetchPart>(&c);
      return part && !s.part_type.data.exists(part->ptype);
    });
    drop_older(s, *fetched);
    (void)sync::apply_changes(s, changes, *fetched, plan.gains, &watch);
    for (const std::string& name : gone_types) {
      if (!s.part_type.data.exists(name) || !watch.fresh(s, RecordKind::PartType, name)) continue;
      s.part_type.data.rm(name);
      watch.wrote(s, RecordKind::PartType, name);
      watch.wrote(s, RecordKind::TypeParts, name);
      s.versions.bump(DataKind::Catalogue);
    }
  });
}

std::string part_named(std::string_view ptype, int64_t ipn) {
  return "part " + std::to_string(ipn) + " (" + quote_outside(ptype) + ")";
}

Error told_write_failure(Error e) {
  if (!e.maybe_done) return e;
  const char* answer = e.kind == ErrorKind::Connection ? "its answer was lost"
                       : e.kind == ErrorKind::Ended    ? "the program ended before its answer came"
                                                       : "its answer could not be read";
  e.message = "The server may have made the change, but " + std::string(answer) + " (" + e.message +
              "): the next sync will show it";
  e.maybe_done = false;
  return e;
}

Error answered_elsewhere(const Error* failure, const api::Config& asked, const api::Config& now) {
  if (failure && unanswered(*failure)) return *failure;
  const std::string where = server_label(asked);
  const std::string moved = server_label(now);
  if (failure)
    return Error(failure->message + " (answered by " + where + " after the settings moved to " + moved + ")",
                 ErrorKind::ServerChanged);
  return Error(
      "Done on " + where + ", but the settings moved to " + moved + " meanwhile: the cache was not changed",
      ErrorKind::ServerChanged);
}

}  // namespace qm::data
