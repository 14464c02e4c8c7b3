// Batch fetches: many records of one kind in one request, the ones not cached yet added to the cache.
#include <optional>
#include <type_traits>

#include "api/bom.hpp"
#include "api/container.hpp"
#include "api/part.hpp"
#include "api/prj.hpp"
#include "api/production.hpp"
#include "api/sensor.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data {

namespace {

// Settings and token in one read section, the request with no lock, then `add(state, watch, record)` for
// each record found in one short write section (not when the settings moved to another server meanwhile);
// the version of `kind` moves when one of them was added. A record the cache wrote while the request ran
// (removed it, or cached it) stays as the cache holds it (`watch`). The answer is handed back whole, as it
// came.
template <class T, class K, class Send, class Add>
Result<api::BatchResponse<T, K>> fetch_batch(DataCache& cache, DataKind kind, Send send, Add add) {
  const std::optional<Session> session = cache.session();
  if (!session) return fail("Not logged in");
  constexpr bool adds = !std::is_same_v<Add, std::nullptr_t>;
  std::optional<MergeWatch> watch;
  if constexpr (adds) watch.emplace(cache);
  Result<api::BatchResponse<T, K>> answer = send(cache.client(), session->config, session->token.token);
  if (!answer) return answer;
  if constexpr (adds) {
    watch->merge([&](DataCacheInner& s) {
      if (!same_server(s.config, session->config)) return;
      bool added = false;
      for (const T& record : answer->found) added = add(s, *watch, record) || added;
      if (added) s.versions.bump(kind);
    });
  }
  return answer;
}

// Adds the record under its own key when the key is not cached and the cache wrote none of it while the
// request ran (true); a cached copy stays as it is.
template <class Store, class V>
bool add_absent(DataCacheInner& s, const MergeWatch& watch, Store& store, const V& record) {
  const auto key = cache::IntoItem<V>::key(record);
  if (store.exists(key) || !watch.fresh(s, record_kind_of<V>(), key) || !store.add(key, record)) return false;
  watch.wrote(s, record_kind_of<V>(), key);
  return true;
}

}  // namespace

DataCache::Batch<boms::Bom, int32_t> DataCache::get_many_boms(const std::vector<int32_t>& ipns) {
  return fetch_batch<boms::Bom, int32_t>(
      *this, DataKind::Projects,
      [&](auto& c, auto& cfg, auto token) { return api::bom::get_many(c, cfg, token, ipns); },
      [](DataCacheInner& s, const MergeWatch& w, const boms::Bom& b) {
        return add_absent(s, w, s.bom.data, b);
      });
}

DataCache::Batch<prjs::Prj, int32_t> DataCache::get_many_prjs(const std::vector<int32_t>& ipns) {
  return fetch_batch<prjs::Prj, int32_t>(
      *this, DataKind::Projects,
      [&](auto& c, auto& cfg, auto token) { return api::prj::get_many(c, cfg, token, ipns); },
      [](DataCacheInner& s, const MergeWatch& w, const prjs::Prj& p) {
        return add_absent(s, w, s.prj.data, p);
      });
}

DataCache::Batch<parts::Part, api::PartKey> DataCache::get_many_parts(
    const std::vector<api::part::PartRequestKey>& keys) {
  return fetch_batch<parts::Part, api::PartKey>(
      *this, DataKind::Catalogue,
      [&](auto& c, auto& cfg, auto token) { return api::part::get_many(c, cfg, token, keys); },
      // Into the part's own part type, which is created when it is not cached.
      [](DataCacheInner& s, const MergeWatch& w, const parts::Part& p) {
        if (s.part_type.exists_inner(p.ptype, p.ipn) || !w.part_fresh(s, p.ptype, p.ipn) ||
            !s.part_type.add_inner(p.ptype, p.ipn, p))
          return false;
        w.wrote_part(s, p.ptype, p.ipn);
        return true;
      });
}

DataCache::Batch<sensors::Sensor, std::string> DataCache::get_many_sensors(
    const std::vector<std::string>& sns) {
  return fetch_batch<sensors::Sensor, std::string>(
      *this, DataKind::Inventory,
      [&](auto& c, auto& cfg, auto token) { return api::sensor::get_many(c, cfg, token, sns); },
      [](DataCacheInner& s, const MergeWatch& w, const sensors::Sensor& sensor) {
        if (s.sensor.entries().exists(sensor.sn) || !w.fresh(s, RecordKind::Sensor, sensor.sn) ||
            !s.sensor.add(sensor))
          return false;
        w.wrote(s, RecordKind::Sensor, sensor.sn);
        return true;
      });
}

DataCache::Batch<containers::Container, std::string> DataCache::get_many_containers(
    const std::vector<std::string>& sns) {
  return fetch_batch<containers::Container, std::string>(
      *this, DataKind::Inventory,
      [&](auto& c, auto& cfg, auto token) { return api::container::get_many(c, cfg, token, sns); },
      [](DataCacheInner& s, const MergeWatch& w, const containers::Container& box) {
        return add_absent(s, w, s.container.data, box);
      });
}

DataCache::Batch<boms::BomVersion, api::VersionKey> DataCache::get_many_bom_versions(
    const std::vector<api::VersionKey>& keys) {
  return fetch_batch<boms::BomVersion, api::VersionKey>(
      *this, DataKind::Projects, [&](auto& c, auto& cfg, auto token) { return api::bom::get_many_versions(c, cfg, token, keys); },
      nullptr);
}

DataCache::Batch<prjs::PrjVersion, api::VersionKey> DataCache::get_many_prj_versions(
    const std::vector<api::VersionKey>& keys) {
  return fetch_batch<prjs::PrjVersion, api::VersionKey>(
      *this, DataKind::Projects, [&](auto& c, auto& cfg, auto token) { return api::prj::get_many_versions(c, cfg, token, keys); },
      nullptr);
}

DataCache::Batch<production::ProductionOrder, int32_t> DataCache::get_many_production_orders(
    const std::vector<int32_t>& ids) {
  return fetch_batch<production::ProductionOrder, int32_t>(
      *this, DataKind::Production,
      [&](auto& c, auto& cfg, auto token) { return api::production::get_many_orders(c, cfg, token, ids); },
      [](DataCacheInner& s, const MergeWatch& w, const production::ProductionOrder& o) {
        return add_absent(s, w, s.production_orders.data, o);
      });
}

DataCache::Batch<production::OrderSource, std::string> DataCache::get_many_production_sources(
    const std::vector<std::string>& names) {
  return fetch_batch<production::OrderSource, std::string>(
      *this, DataKind::Production,
      [&](auto& c, auto& cfg, auto token) { return api::production::get_many_sources(c, cfg, token, names); },
      [](DataCacheInner& s, const MergeWatch& w, const production::OrderSource& o) {
        return add_absent(s, w, s.production_sources.data, o);
      });
}

}  // namespace qm::data
