/*
 * Answers reads of the distributor list from the cache and carries out changes on the server and
 * in the cache together. An edit or a removal runs through write_exchange in three stages: a plan
 * looks the name up under the read lock, a send uses only what the plan returned, and an apply
 * step updates the cache, the journal and the version. Creation is left to add_named, and target
 * supplies the session and id for requests that change nothing here.
 */
#include "data/services/distributors.hpp"

#include <utility>

#include "data/analytics/data_conversion.hpp"
#include "data/analytics/mod.hpp"
#include "data/analytics/part_lists.hpp"
#include "data/services/named_add.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::distributors {

namespace {

using cache::DistributorCache;

// The cached distributor's id and a copy of it, for a request about it.
struct Cached {
  int32_t id = 0;
  Distributor record;
};

}  // namespace

// ---- reads ----

std::optional<Distributor> get(const DataCache& cache, std::string_view name) {
  // get_value points into the cache's own list, so the record is copied before the read section
  // ends; the pointer must not leave the lambda.
  return cache.with_read([&](const DataCacheInner& s) -> std::optional<Distributor> {
    const Distributor* d = s.distributors.data.get_value(name);
    if (!d) return std::nullopt;
    return *d;
  });
}

std::vector<Distributor> all(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.distributors.data.values(); });
}

std::vector<std::string> names(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.distributors.data.keys(); });
}

Result<std::vector<parts::Part>> parts_offered(const DataCache& cache, std::string_view name) {
  return analytics::get_parts_from_dist(cache, name);
}

// ---- changes ----

namespace {

tl::unexpected<Error> not_cached_distributor(std::string_view name) {
  return not_cached("Distributor " + quoted(name));
}

}  // namespace

Status add(DataCache& cache, std::string_view name, std::string_view plugin) {
  Distributor fresh;
  fresh.name = std::string(name);
  fresh.plugin = std::string(plugin);
  return add_named(cache, &DataCacheInner::distributors, DataKind::Distributors, "Distributor", fresh);
}

Result<Distributor> edit(DataCache& cache, std::string_view name, const Change& change) {
  // The login is a state of its own beside the token, as target shows by testing both; without it
  // nothing is planned or sent.
  if (!cache.check_login()) return not_signed_in();
  Result<Distributor> written = write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<Cached> {
        const Distributor* d = s.distributors.data.get_value(name);
        if (!d) return not_cached_distributor(name);
        Cached out{d->id, *d};
        // The change is laid over the copy, so the cached record stays as it was until the server
        // has accepted. A change holding only plugin_enabled = true sends the cached plugin and
        // part types along unchanged, while a present but empty part_types empties the list.
        if (change.part_types) out.record.part_types = *change.part_types;
        if (change.plugin) out.record.plugin = *change.plugin;
        if (change.plugin_enabled) out.record.plugin_enabled = *change.plugin_enabled;
        return out;
      },
      [&](const api::HttpClient& c, const Session& ss, const Cached& cached) {
        return DistributorCache::send_edit(c, ss.config, ss.token.token, cached.id, cached.record);
      },
      [&](DataCacheInner& s, Result<Distributor> answer, WriteWatch& late) -> Result<Distributor> {
        // The answer may carry another name than the one asked for, so both entries must be free
        // of later writes before either is touched.
        if (answer && !late.may_all(s, {WriteWatch::ref(RecordKind::Distributor, name),
                                        WriteWatch::ref(RecordKind::Distributor, answer->name)})) {
          // The cache's copy written meanwhile stays (and is read again); the copy handed back is read
          // once that is done.
          return std::move(*answer);
        }
        // The error and the stored name are taken out first because apply_edit consumes the
        // answer.
        std::optional<Error> why = failure_copy(answer);
        const std::string stored_as = answer ? answer->name : std::string();
        if (!s.distributors.apply_edit(name, std::move(answer)))
          return refused(std::move(why), "Saved, but the cache no longer holds distributor " + quoted(name));
        s.journal.note(RecordKind::Distributor, name);
        s.journal.note(RecordKind::Distributor, stored_as);
        s.versions.bump(DataKind::Distributors);
        const Distributor* d = s.distributors.data.get_value(name);
        if (!d) return not_cached_distributor(name);
        return *d;
      });
  // Runs once write_exchange has returned, so outside its write section.
  return as_cached(cache, &EntityCaches::distributors, std::move(written));
}

Status rm(DataCache& cache, std::string_view name) {
  if (!cache.check_login()) return not_signed_in();
  return write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<int32_t> {
        if (const std::optional<int32_t> id = s.distributors.id_of(name)) return *id;
        return not_cached_distributor(name);
      },
      [](const api::HttpClient& c, const Session& ss, int32_t id) {
        return DistributorCache::send_rm(c, ss.config, ss.token.token, id);
      },
      [&](DataCacheInner& s, Status answer, WriteWatch& late) -> Status {
        // A refused removal ends here, leaving the cached entry, the journal and the version
        // untouched.
        if (!answer) return answer;
        if (!late.may(s, RecordKind::Distributor, name)) return {};  // perhaps made again meanwhile
        s.distributors.apply_rm(name, answer);
        s.journal.note(RecordKind::Distributor, name);
        s.versions.bump(DataKind::Distributors);
        return {};
      });
}

// ---- requests about one distributor ----

Result<Target> target(const DataCache& cache, std::string_view name) {
  if (!cache.check_login()) return not_signed_in();
  return cache.with_read([&](const DataCacheInner& s) -> Result<Target> {
    // Token, settings and id are read in one section, so the session and the id in a Target belong
    // to the same state of the cache.
    if (!s.token) return not_signed_in();
    const std::optional<int32_t> id = s.distributors.id_of(name);
    if (!id) return not_cached_distributor(name);
    return Target{Session{s.config, *s.token}, *id};
  });
}

}  // namespace qm::data::distributors
