// Keeping the cache current from the server's change log.
#include "data/sync.hpp"

#include <algorithm>
#include <new>
#include <type_traits>
#include <unordered_set>

#include "api/changelog.hpp"
#include "core/log.hpp"
#include "data/data_cache.hpp"
#include "json/record.hpp"

namespace qm::data {

namespace sync {

namespace {

using changelog::ChangeLogEntry;
using changelog::ChangeType;
using changelog::EntityType;

// Room for the parts of a part type the change log announces.
constexpr size_t kNewTypeRoom = 32;

// A member read as an id: an integer in the signed 64-bit range, of which the low 32 bits are taken
// (4294967297 is 1, -1 stays -1).
std::optional<int32_t> low_id(const ChangeLogEntry& entry, std::string_view key) {
  std::optional<int64_t> n = entry.number(key);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*n)));
}

// Decoded straight into the list's slot: a record is large, and moved around it costs.
template <class V>
void decode_into(ChangeLogEntry& e, Change& out, V& record) {
  json::Reader r;
  if (!json_read(r, e.entity_data, record)) out.emplace<Skip>();
}

// An insert or update that carries the whole record.
template <class V>
void put(ChangeLogEntry& e, Change& out) {
  decode_into(e, out, out.emplace<Put<V>>().record);
}

template <class V, class K>
Change remove(std::optional<K> key) {
  if (!key) return Skip{};
  return Remove<V>{std::move(*key)};
}

template <class V>
Change fetch(std::optional<int64_t> key) {
  if (!key) return Skip{};
  return Fetch<V>{*key};
}

void read_parts(ChangeLogEntry& e, Change& out) {
  std::optional<std::string> ptype = e.text("ptype");
  if (!ptype) return;
  if (e.change_type == ChangeType::Delete) {
    std::optional<int64_t> ipn = e.number("ipn");
    if (ipn) out = RemovePart{std::move(*ptype), *ipn};
    return;
  }
  PutPart& put = out.emplace<PutPart>();
  put.ptype = std::move(*ptype);
  decode_into(e, out, put.part);
  if (auto* stored = std::get_if<PutPart>(&out)) stored->ipn = stored->part.ipn;
}

Change read_part_types(ChangeLogEntry& e) {
  std::optional<std::string> name = e.text("name");
  if (!name) return Skip{};
  switch (e.change_type) {
    case ChangeType::Insert:
      return AddPartType{std::move(*name)};
    case ChangeType::Update:
      return ReimportPartType{std::move(*name)};
    case ChangeType::Delete:
      return EmptyPartType{std::move(*name)};
  }
  return Skip{};
}

// ---- where each kind of record lives ----

template <class V>
auto& store_of(DataCacheInner& s) {
  if constexpr (std::is_same_v<V, prjs::Prj>) return s.prj.data;
  if constexpr (std::is_same_v<V, boms::Bom>) return s.bom.data;
  if constexpr (std::is_same_v<V, production::OrderSource>) return s.production_sources.data;
  if constexpr (std::is_same_v<V, production::ProductionOrder>) return s.production_orders.data;
  if constexpr (std::is_same_v<V, production::ProducedProject>) return s.produced_projects.data;
  if constexpr (std::is_same_v<V, containers::Container>) return s.container.data;
  if constexpr (std::is_same_v<V, api::distributor::Distributor>) return s.distributors.data;
}

// The kind of data a record belongs to, whose version a change of it moves.
template <class V>
constexpr DataKind kind_of() {
  if constexpr (std::is_same_v<V, prjs::Prj> || std::is_same_v<V, boms::Bom>) return DataKind::Projects;
  if constexpr (std::is_same_v<V, sensors::Sensor> || std::is_same_v<V, containers::Container>)
    return DataKind::Inventory;
  if constexpr (std::is_same_v<V, api::distributor::Distributor>) return DataKind::Distributors;
  return DataKind::Production;
}

// A remembered miss of the record of this key, forgotten when a change touches the key.
template <class V, class K>
void forget_miss([[maybe_unused]] DataCacheInner& s, [[maybe_unused]] const K& key) {
  if constexpr (std::is_same_v<V, prjs::Prj>) s.misses.forget(MissKind::Project, {}, key);
  if constexpr (std::is_same_v<V, boms::Bom>) s.misses.forget(MissKind::Bom, {}, key);
  if constexpr (std::is_same_v<V, production::OrderSource>) s.misses.forget(MissKind::Source, key);
  if constexpr (std::is_same_v<V, production::ProductionOrder>) s.misses.forget(MissKind::Order, {}, key);
}

template <class V>
void store(DataCacheInner& s, cache::KeyOf<V> key, V record) {
  forget_miss<V>(s, key);
  s.versions.bump(kind_of<V>());
  if constexpr (std::is_same_v<V, sensors::Sensor>)
    s.sensor.upsert(std::move(record));  // under its own serial, keeping the sensor cache's sums
  else
    store_of<V>(s).upsert(std::move(key), std::move(record));
}

template <class V>
void drop(DataCacheInner& s, const cache::KeyOf<V>& key) {
  forget_miss<V>(s, key);
  s.versions.bump(kind_of<V>());
  if constexpr (std::is_same_v<V, sensors::Sensor>)
    s.sensor.rm(key);
  else
    store_of<V>(s).rm(key);
}

void store_part(DataCacheInner& s, const std::string& ptype, int64_t ipn, parts::Part&& part) {
  s.misses.forget(MissKind::Part, ptype, ipn);
  s.versions.bump(DataKind::Catalogue);
  if (parts::Part* cached = s.part_type.get_value_mut_inner(ptype, ipn)) {
    *cached = std::move(part);
    return;
  }
  s.part_type.add_item_inner(ptype, cache::PartTypes::PartItem{ipn, std::move(part)});
}

// The fetched record of the key, or nullptr when it was not fetched or the request failed.
template <class Map, class Key>
auto* fetched_of(Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() || !it->second ? nullptr : &*it->second;
}

template <class V>
auto& fetched_map(Fetched& f) {
  if constexpr (std::is_same_v<V, prjs::Prj>) return f.prjs;
  if constexpr (std::is_same_v<V, boms::Bom>) return f.boms;
  if constexpr (std::is_same_v<V, containers::Container>) return f.containers;
}

// Applies the changes one by one, except that removed parts are taken out of their part type together,
// in one pass over the type, before anything else looks at that type or at a removed key: the result
// is that of removing them one by one, which would move a large type's later parts once per removal.
struct Apply {
  DataCacheInner& s;
  Fetched& fetched;
  // Part types -> the ipns removed from them and not yet taken out.
  std::map<std::string, std::unordered_set<int64_t>, std::less<>> removed = {};

  void settle(std::string_view ptype) {
    auto it = removed.find(ptype);
    if (it == removed.end()) return;
    if (cache::PartTypeDef* type = s.part_type.data.get_mut_value(ptype)) {
      type->parts.data.retain([&](const auto& e) { return !it->second.count(e.key); });
      s.versions.bump(DataKind::Catalogue);
    }
    removed.erase(it);
  }
  void settle_all() {
    while (!removed.empty()) settle(removed.begin()->first);
  }
  // Before a part of the type is stored: a removal of that very key comes first.
  void settle_key(std::string_view ptype, int64_t ipn) {
    auto it = removed.find(ptype);
    if (it != removed.end() && it->second.count(ipn)) settle(ptype);
  }

  void operator()(Skip&) {}
  void operator()(PutPart& c) {
    settle_key(c.ptype, c.ipn);
    store_part(s, c.ptype, c.ipn, std::move(c.part));
  }
  void operator()(RemovePart& c) {
    s.misses.forget(MissKind::Part, c.ptype, c.ipn);
    if (s.part_type.data.exists(c.ptype)) removed[c.ptype].insert(c.ipn);
  }
  void operator()(FetchPart& c) {
    if (const parts::Part* part = fetched_of(fetched.parts, std::pair{c.ptype, c.ipn})) {
      settle_key(c.ptype, c.ipn);
      store_part(s, c.ptype, c.ipn, parts::Part(*part));
    }
  }
  void operator()(AddPartType& c) {
    settle(c.name);
    s.misses.forget_type(MissKind::Part, c.name);
    if (!s.part_type.new_ptype(c.name, {}, kNewTypeRoom)) return;
    s.versions.bump(DataKind::Catalogue);
    auto list = fetched.part_lists.find(c.name);
    if (list == fetched.part_lists.end()) return;  // not asked for: the new type stays empty
    s.part_type.data.get_mut_value(c.name)->parts.apply_init(list->second);
  }
  void operator()(ReimportPartType& c) {
    settle(c.name);
    s.misses.forget_type(MissKind::Part, c.name);
    auto list = fetched.part_lists.find(c.name);
    if (list == fetched.part_lists.end()) return;
    s.part_type.apply_import_inner(c.name, list->second);
    s.versions.bump(DataKind::Catalogue);
  }
  void operator()(EmptyPartType& c) {
    removed.erase(c.name);
    s.misses.forget_type(MissKind::Part, c.name);
    s.part_type.clear_inner(c.name);
    s.versions.bump(DataKind::Catalogue);
  }
  template <class V>
  void operator()(Put<V>& c) {
    auto key = cache::IntoItem<V>::key(c.record);
    store<V>(s, std::move(key), std::move(c.record));
  }
  template <class V>
  void operator()(Remove<V>& c) {
    drop<V>(s, c.key);
  }
  template <class V>
  void operator()(Fetch<V>& c) {
    if (const V* record = fetched_of(fetched_map<V>(fetched), c.key)) store<V>(s, c.key, *record);
  }
};

}  // namespace

namespace {

// What one entry does, into `out` (Skip when it does nothing); the entry's data is taken over.
void read_change(ChangeLogEntry& e, Change& out) {
  const bool removal = e.change_type == ChangeType::Delete;
  switch (e.entity_type) {
    case EntityType::Parts:
      return read_parts(e, out);
    case EntityType::PartTypes:
      out = read_part_types(e);
      return;
    case EntityType::Projects: {
      if (removal) {
        out = remove<prjs::Prj>(e.number("ipn"));
        return;
      }
      // Read before the record takes the data over: a project that does not decode is fetched by it.
      const std::optional<int64_t> ipn = e.number("ipn");
      put<prjs::Prj>(e, out);
      if (std::holds_alternative<Skip>(out)) out = fetch<prjs::Prj>(ipn);
      return;
    }
    case EntityType::Boms:
      return removal ? void(out = remove<boms::Bom>(e.number("ipn"))) : put<boms::Bom>(e, out);
    case EntityType::PrjVersion:
      out = fetch<prjs::Prj>(e.number("prjIpn"));
      return;
    case EntityType::BomVersion:
      out = fetch<boms::Bom>(e.number("bomIpn"));
      return;
    case EntityType::OrderSources:
      return removal ? void(out = remove<production::OrderSource>(e.text("name")))
                     : put<production::OrderSource>(e, out);
    case EntityType::ProductionOrders:
      return removal ? void(out = remove<production::ProductionOrder>(low_id(e, "id")))
                     : put<production::ProductionOrder>(e, out);
    case EntityType::ProducedProjects:
      return removal ? void(out = remove<production::ProducedProject>(low_id(e, "id")))
                     : put<production::ProducedProject>(e, out);
    case EntityType::Sensors:
      return removal ? void(out = remove<sensors::Sensor>(e.text("serial"))) : put<sensors::Sensor>(e, out);
    case EntityType::Containers:
      return removal ? void(out = remove<containers::Container>(e.number("ipn")))
                     : put<containers::Container>(e, out);
    case EntityType::SensorPos:
      out = fetch<containers::Container>(e.number("containerIpn"));
      return;
    case EntityType::Distributors:
      return removal ? void(out = remove<api::distributor::Distributor>(e.text("name")))
                     : put<api::distributor::Distributor>(e, out);
    case EntityType::DistributorParts: {
      std::optional<std::string> ptype = e.text("ptype");
      std::optional<int64_t> ipn = e.number("partIpn");
      if (ptype && ipn) out = FetchPart{std::move(*ptype), *ipn};
      return;
    }
    default:  // the kinds the cache does not keep
      return;
  }
}

}  // namespace

std::vector<Change> read_changes(std::vector<ChangeLogEntry>&& entries) {
  std::vector<Change> out(entries.size());
  auto slot = out.begin();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it, ++slot) {
    read_change(*it, *slot);
    // Freed while its nodes are still in the processor's cache: a later pass over ten thousand trees
    // would fetch every node from memory again.
    it->entity_data = json::Value();
  }
  return out;
}

FetchPlan plan_fetches(const DataCacheInner& s, const std::vector<Change>& changes) {
  FetchPlan plan;
  // Part types the changes before the current one create for sure (a part stored in them), or may
  // create (a part fetched into them, when the fetch succeeds). No change removes a part type.
  std::set<std::string, std::less<>> created, maybe_created;
  auto cached = [&](const std::string& name) { return s.part_type.data.exists(name); };
  for (const Change& change : changes) {
    if (auto* c = std::get_if<PutPart>(&change)) {
      created.insert(c->ptype);
    } else if (auto* c = std::get_if<FetchPart>(&change)) {
      plan.parts.emplace(c->ptype, c->ipn);
      maybe_created.insert(c->ptype);
    } else if (auto* c = std::get_if<AddPartType>(&change)) {
      if (!cached(c->name) && !created.count(c->name)) plan.part_lists.insert(c->name);
      created.insert(c->name);
    } else if (auto* c = std::get_if<ReimportPartType>(&change)) {
      if (cached(c->name) || created.count(c->name) || maybe_created.count(c->name))
        plan.part_lists.insert(c->name);
    } else if (auto* c = std::get_if<Fetch<prjs::Prj>>(&change)) {
      plan.prjs.insert(c->key);
    } else if (auto* c = std::get_if<Fetch<boms::Bom>>(&change)) {
      plan.boms.insert(c->key);
    } else if (auto* c = std::get_if<Fetch<containers::Container>>(&change)) {
      plan.containers.insert(c->key);
    }
  }
  return plan;
}

Fetched send_fetches(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                     const FetchPlan& plan) {
  Fetched out;
  for (const std::string& name : plan.part_lists)
    out.part_lists.emplace(name, cache::PartCache::send_get_all(client, cfg, token, name));
  for (int64_t ipn : plan.prjs) out.prjs.emplace(ipn, cache::PrjCache::send_get(client, cfg, token, ipn));
  for (int64_t ipn : plan.boms) out.boms.emplace(ipn, cache::BomCache::send_get(client, cfg, token, ipn));
  for (int64_t ipn : plan.containers)
    out.containers.emplace(ipn, cache::ContainerCache::send_get(client, cfg, token, ipn));
  for (const auto& [ptype, ipn] : plan.parts)
    out.parts.emplace(std::pair{ptype, ipn}, cache::PartCache::send_get(client, cfg, token, ptype, ipn));
  return out;
}

void apply_changes(DataCacheInner& s, std::vector<Change>& changes, Fetched& fetched) {
  Apply apply{s, fetched};
  for (Change& change : changes) std::visit(apply, change);
  apply.settle_all();
}

}  // namespace sync

namespace {

constexpr std::string_view kLogTarget = "qm_api::data";

// What a change-log request needs, copied in one read section; none without a token or a sync time.
struct SyncPlan {
  Session session;
  DateTime since;
};

std::optional<SyncPlan> plan_sync(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) -> std::optional<SyncPlan> {
    if (!s.token || !s.last_sync_time) return std::nullopt;
    return SyncPlan{Session{s.config, *s.token}, *s.last_sync_time};
  });
}

// A change list that came but cannot be read is worth a warning every time: otherwise the cache would
// quietly stop following the server.
void warn_unreadable(const Error& error) {
  constexpr std::string_view kUnreadable = "Error parsing json: ";
  if (error.message.compare(0, kUnreadable.size(), kUnreadable) != 0) return;
  log::write(log::Level::Warn, kLogTarget, "[qm-api] sync: the change list cannot be read: " + error.message);
}

}  // namespace

bool DataCache::check_sync_needed() {
  if (!check_login()) return false;
  const std::optional<SyncPlan> plan = plan_sync(*this);
  if (!plan) return false;
  auto entries =
      api::changelog::get_since(client_, plan->session.config, plan->session.token.token, plan->since);
  if (!entries) {
    if (entries.error().kind == ErrorKind::Auth) invalidate_login();
    warn_unreadable(entries.error());
    return false;
  }
  return !entries->empty();
}

bool DataCache::sync_incremental() {
  if (!check_login()) return false;
  const std::optional<SyncPlan> plan = plan_sync(*this);
  if (!plan) return false;
  const api::Config& cfg = plan->session.config;
  const std::string_view token = plan->session.token.token;
  // Read before the request: a change the server records while the sync runs is newer than this, so the
  // next sync asks for it.
  const DateTime started = DateTime::now();
  auto entries = api::changelog::get_since(client_, cfg, token, plan->since);
  if (!entries) {
    if (entries.error().kind == ErrorKind::Auth) invalidate_login();
    warn_unreadable(entries.error());
    return false;
  }
  if (entries->empty()) return true;

  try {
    std::vector<sync::Change> changes = sync::read_changes(std::move(*entries));
    const sync::FetchPlan needs =
        with_read([&](const DataCacheInner& s) { return sync::plan_fetches(s, changes); });
    sync::Fetched fetched = sync::send_fetches(client_, cfg, token, needs);
    return with_write([&](DataCacheInner& s) {
      // Another server, or the data replaced since the list was asked for (a download, a snapshot, another
      // sync): these changes are not the ones that follow it.
      if (!same_server(s.config, cfg) || s.last_sync_time != plan->since) return false;
      sync::apply_changes(s, changes, fetched);
      s.last_sync_time = started;
      s.last_updated = DateTime::now();
      return true;
    });
  } catch (const std::bad_alloc&) {
    // Each change is applied whole or not at all; the sync time stays, so the next sync applies the list
    // again.
    return false;
  }
}

}  // namespace qm::data
