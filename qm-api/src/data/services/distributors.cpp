#include "data/services/distributors.hpp"

#include <utility>

#include "data/analytics/data_conversion.hpp"
#include "data/analytics/mod.hpp"
#include "data/analytics/part_lists.hpp"
#include "data/services/named_add.hpp"
#include "data/store/exchange_when.hpp"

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

bool add(DataCache& cache, std::string_view name, std::string_view plugin) {
  Distributor fresh;
  fresh.name = std::string(name);
  fresh.plugin = std::string(plugin);
  return add_named(cache, &DataCacheInner::distributors, DataKind::Distributors, fresh);
}

std::optional<Distributor> edit(DataCache& cache, std::string_view name, const Change& change) {
  if (!cache.check_login()) return std::nullopt;
  std::optional<std::optional<Distributor>> edited = exchange_when(
      cache,
      [&](const DataCacheInner& s) -> std::optional<Cached> {
        const Distributor* d = s.distributors.data.get_value(name);
        if (!d) return std::nullopt;
        Cached out{d->id, *d};
        if (change.part_types) out.record.part_types = *change.part_types;
        if (change.plugin) out.record.plugin = *change.plugin;
        if (change.plugin_enabled) out.record.plugin_enabled = *change.plugin_enabled;
        return out;
      },
      [&](const api::HttpClient& c, const Session& ss, const Cached& cached) {
        return DistributorCache::send_edit(c, ss.config, ss.token.token, cached.id, cached.record);
      },
      [&](DataCacheInner& s, Result<Distributor> answer) -> std::optional<Distributor> {
        const std::string stored_as = answer ? answer->name : std::string();
        if (!s.distributors.apply_edit(name, std::move(answer))) return std::nullopt;
        s.journal.note(RecordKind::Distributor, name);
        s.journal.note(RecordKind::Distributor, stored_as);
        s.versions.bump(DataKind::Distributors);
        const Distributor* d = s.distributors.data.get_value(name);
        if (!d) return std::nullopt;
        return *d;
      });
  if (!edited) return std::nullopt;
  return std::move(*edited);
}

bool rm(DataCache& cache, std::string_view name) {
  if (!cache.check_login()) return false;
  const std::optional<bool> removed = exchange_when(
      cache, [&](const DataCacheInner& s) { return s.distributors.id_of(name); },
      [](const api::HttpClient& c, const Session& ss, int32_t id) {
        return DistributorCache::send_rm(c, ss.config, ss.token.token, id);
      },
      [&](DataCacheInner& s, Status answer) {
        if (!s.distributors.apply_rm(name, answer)) return false;
        s.journal.note(RecordKind::Distributor, name);
        s.versions.bump(DataKind::Distributors);
        return true;
      });
  return removed.value_or(false);
}

// ---- requests about one distributor ----

std::optional<Target> target(const DataCache& cache, std::string_view name) {
  if (!cache.check_login()) return std::nullopt;
  return cache.with_read([&](const DataCacheInner& s) -> std::optional<Target> {
    const std::optional<int32_t> id = s.distributors.id_of(name);
    if (!id || !s.token) return std::nullopt;
    return Target{Session{s.config, *s.token}, *id};
  });
}

}  // namespace qm::data::distributors
