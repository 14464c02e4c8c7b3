#include "data/store/write_exchange.hpp"

#include <limits>

#include "api/bom.hpp"
#include "api/container.hpp"
#include "api/part.hpp"
#include "api/prj.hpp"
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

bool fits_32(int64_t n) {
  return n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
}

// What to read again of one record, and how it changes the cache. A part type the server no longer holds
// is named in `gone_types`; one the cache does not hold comes with its parts (in `fetched`).
struct Reader {
  const api::HttpClient& client;
  const api::Config& cfg;
  std::string_view token;
  sync::Fetched& fetched;
  std::vector<std::string>& gone_types;

  std::optional<sync::Change> operator()(const RecordRef& r, bool type_cached) {
    const int64_t n = r.number;
    switch (r.kind) {
      case RecordKind::Part: {
        if (n < 0) return sync::RemovePart{r.name, n};  // the server holds no such ipn
        auto answer = api::part::get_many(client, cfg, token, {{r.name, uint64_t(n)}});
        if (!answer) return std::nullopt;
        for (parts::Part& p : answer->found)
          if (p.ptype == r.name && p.ipn == n) return sync::PutPart{r.name, n, std::move(p)};
        for (const api::PartKey& missing : answer->missing)
          if (missing.first == r.name && missing.second == n) return sync::RemovePart{r.name, n};
        return std::nullopt;
      }
      case RecordKind::PartType: {
        auto types = cache::PartTypes::send_import(client, cfg, token);
        if (!types) return std::nullopt;
        for (api::PartType& t : *types) {
          if (t.name != r.name) continue;
          if (!type_cached) {
            auto list = cache::PartCache::send_get_all(client, cfg, token, r.name);
            if (!list) return std::nullopt;
            fetched.part_lists[r.name] = std::move(*list);
          }
          return sync::AddPartType{r.name, std::move(t)};
        }
        gone_types.push_back(r.name);
        return std::nullopt;
      }
      case RecordKind::Project:
        if (!fits_32(n)) return sync::Remove<prjs::Prj>{n};
        return from_batch(api::prj::get_many(client, cfg, token, {int32_t(n)}), n);
      case RecordKind::Bom:
        if (!fits_32(n)) return sync::Remove<boms::Bom>{n};
        return from_batch(api::bom::get_many(client, cfg, token, {int32_t(n)}), n);
      case RecordKind::Container: {
        auto box = api::container::get(client, cfg, token, n);
        if (box) return sync::Put<containers::Container>{std::move(*box)};
        if (box.error().kind == ErrorKind::NotFound) return sync::Remove<containers::Container>{n};
        return std::nullopt;
      }
      case RecordKind::Sensor:
        return from_batch(api::sensor::get_many(client, cfg, token, {r.name}), r.name);
      case RecordKind::Source:
        return from_batch(api::production::get_many_sources(client, cfg, token, {r.name}), r.name);
      case RecordKind::Order:
        return from_batch(api::production::get_many_orders(client, cfg, token, {int32_t(n)}), int32_t(n));
      case RecordKind::Produced:
        return from_list(cache::ProducedProjectCache::send_get_all(client, cfg, token), int32_t(n));
      case RecordKind::Distributor:
        return from_list(cache::DistributorCache::send_get_all(client, cfg, token), r.name);
      case RecordKind::TypeParts:  // no write's answer changes every part of a type at once
        break;
    }
    return std::nullopt;
  }
};

}  // namespace

void reread(DataCache& cache, const Session& session, const std::vector<RecordRef>& records) {
  // Which part types the cache holds: one it does not is read again with its parts.
  const std::vector<bool> type_cached = cache.with_read([&](const DataCacheInner& s) {
    std::vector<bool> out;
    for (const RecordRef& r : records)
      out.push_back(r.kind != RecordKind::PartType || s.part_type.data.exists(r.name));
    return out;
  });
  MergeWatch watch(cache);
  sync::Fetched fetched;
  std::vector<std::string> gone_types;
  std::vector<sync::Change> changes;
  Reader read{cache.client(), session.config, session.token.token, fetched, gone_types};
  for (size_t i = 0; i < records.size(); ++i)
    if (std::optional<sync::Change> change = read(records[i], type_cached[i])) changes.push_back(std::move(*change));
  watch.merge([&](DataCacheInner& s) {
    if (!same_server(s.config, session.config)) return;
    // A part goes into a type the cache holds, not into one made for it alone.
    std::erase_if(changes, [&](const sync::Change& c) {
      const auto* part = std::get_if<sync::PutPart>(&c);
      return part && !s.part_type.data.exists(part->ptype);
    });
    (void)sync::apply_changes(s, changes, fetched, {}, &watch);
    for (const std::string& name : gone_types) {
      if (!s.part_type.data.exists(name) || !watch.fresh(s, RecordKind::PartType, name)) continue;
      s.part_type.data.rm(name);
      watch.wrote(s, RecordKind::PartType, name);
      watch.wrote(s, RecordKind::TypeParts, name);
      s.versions.bump(DataKind::Catalogue);
    }
  });
}

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out += quote_outside(text);
  out += '"';
  return out;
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
