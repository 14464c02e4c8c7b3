// The incremental sync against the stateful server over real HTTP: what each kind of change-log entry
// does to the caches, what it asks the server for, the order, the typing of the entries' members, the
// two times, a rejected token and an unreadable list, and a change made while a sync is under way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/changelog.hpp"
#include "cache_compare.hpp"
#include "core/quote.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/sync.hpp"
#include "json/record.hpp"
#include "log_capture.hpp"
#include "server.hpp"
#include "state_util.hpp"
#include "temp_files.hpp"

namespace qm::data {
namespace {

using changelog::ChangeType;
using changelog::EntityType;
using test::object;
using test::ServerState;
using test::StatefulServer;
using test::value_of;

constexpr size_t kRoom = 256;

// One record of each kind the seeded data set holds, as the server has it.
struct Keys {
  std::string ptype;
  int64_t ipn = 0;  // a part of `ptype`
  int64_t prj = 0;
  int64_t bom = 0;
  std::string source;
  int32_t order = 0;
  int32_t produced = 0;
  std::string sensor;
  int64_t container = 0;
  std::string dist;
};

test::Dataset seeded() {
  return test::generate_dataset(test::DatasetSpec::small(3));
}

// A client holding all of the server's data.
struct World {
  StatefulServer& server;
  DataCache cache{server.config(), kRoom, kRoom, kRoom};
  Keys k;

  explicit World(StatefulServer& s) : server(s) {
    EXPECT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    EXPECT_TRUE(cache.init());
    cache.update_inv();
    k = server.with_state([](ServerState& s) {
      Keys k;
      // The first type with parts: the cases add empty types that may sort before it.
      for (const auto& [name, type] : s.part_types()) {
        if (type.parts.empty()) continue;
        k.ptype = name;
        k.ipn = type.parts.begin()->first;
        break;
      }
      k.prj = s.projects().begin()->first;
      k.bom = s.boms().begin()->first;
      k.source = s.order_sources().front().second.name;
      k.order = s.orders().begin()->first;
      k.produced = s.produced_projects().begin()->first;
      k.sensor = s.sensors().begin()->first;
      k.container = s.containers().begin()->first;
      k.dist = s.distributors().begin()->second.name;
      return k;
    });
    // The first sync starts after every entry logged so far, not a little before as after a download:
    // the cases log entries that the server's records do not follow.
    const DateTime logged = server.with_state([](ServerState& s) { return s.now(); });
    cache.with_write([&](DataCacheInner& s) { s.last_sync_time = logged; });
    server.clear_requests();
  }

  void log(EntityType type, ChangeType change, json::Value data) {
    server.with_state([&](ServerState& s) { s.log_change(type, change, std::move(data)); });
  }
  // The requests other than the change log's, as "GET /api/v1/prjs/12".
  std::vector<std::string> follow_ups() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (!test::glob_match("/api/v1/changelog*", r.path)) out.push_back(r.method + " " + r.path);
    return out;
  }
};

// ---- what the cases look at ----

std::string part_of(const DataCacheInner& s, std::string_view ptype, int64_t ipn) {
  if (!s.part_type.data.exists(ptype)) return "no type";
  const parts::Part* p = s.part_type.get_value_inner(ptype, ipn);
  return p ? p->mpn : "none";
}

// A part type's id, information keys and number of parts.
std::string type_text(const api::PartType& meta, size_t parts) {
  std::string keys;
  for (const std::string& k : meta.infoKeys) keys += (keys.empty() ? "" : "|") + k;
  return "id " + std::to_string(meta.id) + " [" + keys + "], " + std::to_string(parts) + " parts";
}

std::string type_of(const DataCacheInner& s, std::string_view name) {
  const cache::PartTypeDef* t = s.part_type.data.get_value(name);
  return t ? type_text(t->meta, t->parts.data.len()) : "none";
}

template <class Store, class Key, class Field>
std::string field_of(const Store& store, const Key& key, Field field) {
  const auto* v = store.get_value(key);
  return v ? std::string(field(*v)) : "none";
}

// Everything the sync could change, as text.
std::string everything(const DataCacheInner& s) {
  return json::to_text(s.part_type) + json::to_text(s.prj) + json::to_text(s.bom) + json::to_text(s.sensor) +
         json::to_text(s.container) + json::to_text(s.production_sources) +
         json::to_text(s.production_orders) + json::to_text(s.produced_projects) +
         json::to_text(s.distributors);
}

// What a change does, in short: "put part R/5", "remove part R/5", "fetch project 42", "skip", ...
std::string describe(const sync::Change& change) {
  return std::visit(
      [](const auto& c) -> std::string {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, sync::PutPart>)
          return "put part " + c.ptype + "/" + std::to_string(c.ipn);
        if constexpr (std::is_same_v<C, sync::RemovePart>)
          return "remove part " + c.ptype + "/" + std::to_string(c.ipn);
        if constexpr (std::is_same_v<C, sync::Fetch<prjs::Prj>>)
          return "fetch project " + std::to_string(c.key);
        if constexpr (std::is_same_v<C, sync::Remove<boms::Bom>>)
          return "remove bom " + std::to_string(c.key);
        if constexpr (std::is_same_v<C, sync::AddPartType>) {
          std::string keys;
          if (c.record)
            for (const std::string& k : c.record->infoKeys) keys += (keys.empty() ? "" : "|") + k;
          return "add type " + c.name + (c.record ? " [" + keys + "]" : "");
        }
        if constexpr (std::is_same_v<C, sync::EmptyPartType>) return "empty type " + c.name;
        if constexpr (std::is_same_v<C, sync::Skip>) return "skip";
        return "other";
      },
      change);
}

struct Case {
  const char* name;
  // Logs the entries on the server, and may set the client's cache up first.
  std::function<void(World&)> act;
  std::function<std::string(const DataCacheInner&, const Keys&)> look;
  std::optional<std::string> after;  // none: as before the sync
  std::vector<std::string> follow_ups;
};

std::string server_type(World& w, const std::string& ptype) {
  return w.server.with_state([&](ServerState& s) {
    const test::PartTypeEntry& t = *s.part_type(ptype);
    return type_text(t.meta, t.parts.size());
  });
}

TEST(SyncApply, EachKindOfEntryChangesTheCacheAsItSays) {
  auto part = [](World& w) { return w.server.with_state([&](ServerState& s) { return *s.part(w.k.ipn); }); };
  auto prj = [](World& w) {
    return w.server.with_state([&](ServerState& s) { return *s.project(w.k.prj); });
  };
  auto bom = [](World& w) { return w.server.with_state([&](ServerState& s) { return *s.bom(w.k.bom); }); };
  auto mpn = [](const DataCacheInner& s, const Keys& k) { return part_of(s, k.ptype, k.ipn); };
  auto prj_name = [](const DataCacheInner& s, const Keys& k) {
    return field_of(s.prj.data, k.prj, [](const prjs::Prj& p) { return p.name; });
  };
  auto bom_name = [](const DataCacheInner& s, const Keys& k) {
    return field_of(s.bom.data, k.bom, [](const boms::Bom& b) { return b.name; });
  };
  auto location = [](const DataCacheInner& s, const Keys& k) {
    return field_of(s.container.data, k.container, [](const containers::Container& c) { return c.location; });
  };
  // The client's copy made stale, so that a fetch shows.
  auto stale = [](World& w, auto change) { w.cache.with_write([&](DataCacheInner& s) { change(s, w.k); }); };

  const std::vector<Case> cases = {
      // parts
      {"parts update replaces the cached part",
       [&](World& w) {
         auto p = part(w);
         p.mpn = "SYNCED";
         w.log(EntityType::Parts, ChangeType::Update, value_of(p));
       },
       mpn,
       "SYNCED",
       {}},
      {"parts insert adds the part to its type",
       [&](World& w) {
         auto p = part(w);
         p.ipn = 9001;
         p.mpn = "NEW";
         w.log(EntityType::Parts, ChangeType::Insert, value_of(p));
       },
       [](const DataCacheInner& s, const Keys& k) { return part_of(s, k.ptype, 9001); },
       "NEW",
       {}},
      {"parts insert into a type not cached creates the type holding only that part",
       [&](World& w) {
         auto p = part(w);
         p.ptype = "Fresh";
         p.ipn = 9002;
         w.log(EntityType::Parts, ChangeType::Insert, value_of(p));
       },
       [](const DataCacheInner& s, const Keys&) { return type_of(s, "Fresh"); },
       "id -1 [], 1 parts",
       {}},
      {"parts delete removes the part and its selection",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.part_type.select_inner(k.ptype, k.ipn); });
         w.log(EntityType::Parts, ChangeType::Delete, value_of(part(w)));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return part_of(s, k.ptype, k.ipn) + (s.part_type.get_selected_inner(k.ptype) ? " selected" : "");
       },
       "none",
       {}},
      {"parts without a ptype string is skipped",
       [&](World& w) {
         auto p = part(w);
         p.mpn = "SYNCED";
         w.log(EntityType::Parts, ChangeType::Update,
               object({{"ptype", json::Value(5)}, {"part", value_of(p)}, {"ipn", json::Value(p.ipn)}}));
       },
       mpn,
       std::nullopt,
       {}},
      {"parts delete with the ipn as a fraction is skipped",
       [&](World& w) {
         w.log(EntityType::Parts, ChangeType::Delete,
               object({{"ptype", json::Value(w.k.ptype)}, {"ipn", json::Value(double(w.k.ipn))}}));
       },
       mpn,
       std::nullopt,
       {}},
      {"parts delete with the ipn as a string is skipped",
       [&](World& w) {
         w.log(EntityType::Parts, ChangeType::Delete,
               object({{"ptype", json::Value(w.k.ptype)}, {"ipn", json::Value(std::to_string(w.k.ipn))}}));
       },
       mpn,
       std::nullopt,
       {}},
      // part types (the follow-ups in the order of their paths)
      {"parttypes insert without the record: the type's record is read from the server, its parts downloaded",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.part_type.data.rm(k.ptype); });
         w.log(EntityType::PartTypes, ChangeType::Insert, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) { return type_of(s, k.ptype); },
       "(server's type)",
       {"GET /api/v1/part_types", "GET /api/v1/parts/*"}},
      {"parttypes insert carrying the record creates the type with it",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.part_type.data.rm(k.ptype); });
         api::PartType logged{4242, w.k.ptype, 0, std::nullopt, {"Logged", "Keys"}};
         w.log(EntityType::PartTypes, ChangeType::Insert, value_of(logged));
       },
       [](const DataCacheInner& s, const Keys& k) { return type_of(s, k.ptype); },
       "id 4242 [Logged|Keys], (server's parts)",
       {"GET /api/v1/parts/*"}},
      {"parttypes insert of a cached name takes the server's record, the parts staying",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) {
           s.part_type.data.get_mut_value(k.ptype)->meta = api::PartType{-1, k.ptype, 0, std::nullopt, {}};
         });
         w.log(EntityType::PartTypes, ChangeType::Insert, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) { return type_of(s, k.ptype); },
       "(server's type)",
       {"GET /api/v1/part_types"}},
      {"parttypes insert of a name the server no longer lists creates nothing",
       [&](World& w) {
         w.log(EntityType::PartTypes, ChangeType::Insert, object({{"name", json::Value("Gone")}}));
       },
       [](const DataCacheInner& s, const Keys&) { return type_of(s, "Gone"); },
       std::nullopt,
       {"GET /api/v1/part_types", "GET /api/v1/parts/Gone"}},
      {"parttypes update imports the parts of a cached type",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.part_type.rm_inner(k.ptype, k.ipn); });
         w.log(EntityType::PartTypes, ChangeType::Update, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return std::to_string(s.part_type.exists_inner(k.ptype, k.ipn));
       },
       "1",
       {"GET /api/v1/part_types", "GET /api/v1/parts/*"}},
      {"parttypes update of a name not cached changes nothing",
       [&](World& w) {
         w.log(EntityType::PartTypes, ChangeType::Update, object({{"name", json::Value("Nowhere")}}));
       },
       [](const DataCacheInner& s, const Keys&) { return type_of(s, "Nowhere"); },
       std::nullopt,
       {}},
      {"parttypes delete empties the type, which stays listed",
       [&](World& w) {
         w.log(EntityType::PartTypes, ChangeType::Delete, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) { return std::to_string(s.part_type.len_inner(k.ptype)); },
       "0",
       {}},
      {"a type not cached that a part of the list made, and the list then deletes, goes again",
       [&](World& w) {
         auto p = part(w);
         p.ptype = "Fresh";
         p.ipn = 9003;
         w.log(EntityType::Parts, ChangeType::Insert, value_of(p));
         w.log(EntityType::PartTypes, ChangeType::Delete, object({{"name", json::Value("Fresh")}}));
       },
       [](const DataCacheInner& s, const Keys&) { return type_of(s, "Fresh"); },
       std::nullopt,
       {}},
      // projects and BOMs
      {"projects update stores the record",
       [&](World& w) {
         auto p = prj(w);
         p.name = "Renamed";
         w.log(EntityType::Projects, ChangeType::Update, value_of(p));
       },
       prj_name,
       "Renamed",
       {}},
      {"projects change that does not decode fetches the project by its ipn",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.prj.data.get_mut_value(k.prj)->name = "Stale"; });
         w.log(EntityType::Projects, ChangeType::Update, object({{"ipn", json::Value(w.k.prj)}}));
       },
       prj_name,
       "(server's name)",
       {"POST /api/v1/prjs/batch"}},
      {"projects delete removes the project",
       [&](World& w) { w.log(EntityType::Projects, ChangeType::Delete, value_of(prj(w))); },
       prj_name,
       "none",
       {}},
      {"prjversion delete fetches the project as the server has it",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.prj.data.get_mut_value(k.prj)->name = "Stale"; });
         w.log(EntityType::PrjVersion, ChangeType::Delete,
               object({{"prjIpn", json::Value(w.k.prj)}, {"version", json::Value("gone")}}));
       },
       prj_name,
       "(server's name)",
       {"POST /api/v1/prjs/batch"}},
      {"prjversion of a project the server does not hold removes the cached one",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys&) {
           s.prj.data.add(424242, prjs::Prj::create(424242, "Gone", "G"));
         });
         w.log(EntityType::PrjVersion, ChangeType::Update, object({{"prjIpn", json::Value(424242)}}));
       },
       [](const DataCacheInner& s, const Keys&) { return std::to_string(s.prj.data.exists(424242)); },
       "0",
       {"POST /api/v1/prjs/batch"}},
      {"boms update stores the record",
       [&](World& w) {
         auto b = bom(w);
         b.name = "Renamed";
         w.log(EntityType::Boms, ChangeType::Update, value_of(b));
       },
       bom_name,
       "Renamed",
       {}},
      {"boms change that does not decode is skipped without a request",
       [&](World& w) {
         w.log(EntityType::Boms, ChangeType::Update, object({{"ipn", json::Value(w.k.bom)}}));
       },
       bom_name,
       std::nullopt,
       {}},
      {"boms delete removes the BOM",
       [&](World& w) { w.log(EntityType::Boms, ChangeType::Delete, value_of(bom(w))); },
       bom_name,
       "none",
       {}},
      {"bomversion insert fetches the BOM",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.bom.data.get_mut_value(k.bom)->name = "Stale"; });
         w.log(EntityType::BomVersion, ChangeType::Insert,
               object({{"bomIpn", json::Value(w.k.bom)}, {"version", json::Value("new")}}));
       },
       bom_name,
       "(server's name)",
       {"POST /api/v1/boms/batch"}},
      // production
      {"ordersources insert stores the source",
       [&](World& w) {
         w.log(EntityType::OrderSources, ChangeType::Insert, value_of(production::OrderSource{"Shop", {}}));
       },
       [](const DataCacheInner& s, const Keys&) {
         return field_of(s.production_sources.data, "Shop", [](const auto& o) { return o.name; });
       },
       "Shop",
       {}},
      {"ordersources delete removes the source of that name",
       [&](World& w) {
         w.log(EntityType::OrderSources, ChangeType::Delete, object({{"name", json::Value(w.k.source)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return field_of(s.production_sources.data, k.source, [](const auto& o) { return o.name; });
       },
       "none",
       {}},
      {"productionorders update stores the order",
       [&](World& w) {
         auto o = w.server.with_state([&](ServerState& s) { return *s.order(w.k.order); });
         o.requestor = "Someone else";
         w.log(EntityType::ProductionOrders, ChangeType::Update, value_of(o));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return field_of(s.production_orders.data, k.order, [](const auto& o) { return o.requestor; });
       },
       "Someone else",
       {}},
      {"productionorders delete takes the low 32 bits of the id",
       [&](World& w) {
         w.log(EntityType::ProductionOrders, ChangeType::Delete,
               object({{"id", json::Value((int64_t{1} << 32) + w.k.order)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return std::to_string(s.production_orders.data.exists(k.order));
       },
       "0",
       {}},
      {"productionorders delete with the id as a string is skipped",
       [&](World& w) {
         w.log(EntityType::ProductionOrders, ChangeType::Delete,
               object({{"id", json::Value(std::to_string(w.k.order))}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return std::to_string(s.production_orders.data.exists(k.order));
       },
       std::nullopt,
       {}},
      {"producedprojects update stores the record, delete removes it by id",
       [&](World& w) {
         auto p = w.server.with_state([&](ServerState& s) { return *s.produced(w.k.produced); });
         p.id = 7001;
         w.log(EntityType::ProducedProjects, ChangeType::Insert, value_of(p));
         w.log(EntityType::ProducedProjects, ChangeType::Delete, object({{"id", json::Value(w.k.produced)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return std::to_string(s.produced_projects.data.exists(7001)) +
                std::to_string(s.produced_projects.data.exists(k.produced));
       },
       "10",
       {}},
      // inventory
      {"sensors update stores the sensor, delete removes it by its serial",
       [&](World& w) {
         auto sensor = w.server.with_state([&](ServerState& s) { return *s.sensor(w.k.sensor); });
         sensor.sn = "SN-NEW";
         sensor.quantity = 77;
         w.log(EntityType::Sensors, ChangeType::Insert, value_of(sensor));
         w.log(EntityType::Sensors, ChangeType::Delete, object({{"serial", json::Value(w.k.sensor)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         const auto& e = s.sensor.entries();
         return std::to_string(e.exists(k.sensor)) + " " +
                field_of(e, "SN-NEW", [](const auto& x) { return std::to_string(x.quantity); });
       },
       "0 77",
       {}},
      {"containers update stores the container",
       [&](World& w) {
         auto c = w.server.with_state([&](ServerState& s) { return *s.container(w.k.container); });
         c.location = "Shelf 9";
         w.log(EntityType::Containers, ChangeType::Update, value_of(c));
       },
       location,
       "Shelf 9",
       {}},
      {"containers delete removes the container",
       [&](World& w) {
         w.log(EntityType::Containers, ChangeType::Delete, object({{"ipn", json::Value(w.k.container)}}));
       },
       location,
       "none",
       {}},
      {"sensorpos fetches the container",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) {
           s.container.data.get_mut_value(k.container)->location = "Stale";
         });
         w.log(EntityType::SensorPos, ChangeType::Delete,
               object({{"containerIpn", json::Value(w.k.container)}}));
       },
       location,
       "(server's location)",
       {"POST /api/v1/containers/batch"}},
      // distributors
      {"distributors insert stores the distributor, delete removes it by name",
       [&](World& w) {
         w.log(EntityType::Distributors, ChangeType::Insert,
               value_of(api::distributor::Distributor{99, "Newco", "plugin", false, {}, {}, {}}));
         w.log(EntityType::Distributors, ChangeType::Delete, object({{"name", json::Value(w.k.dist)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return std::to_string(s.distributors.data.exists("Newco")) +
                std::to_string(s.distributors.data.exists(k.dist));
       },
       "10",
       {}},
      {"distributorparts fetches the part",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) {
           s.part_type.get_value_mut_inner(k.ptype, k.ipn)->mpn = "Stale";
         });
         w.log(EntityType::DistributorParts, ChangeType::Delete,
               object({{"ptype", json::Value(w.k.ptype)}, {"partIpn", json::Value(w.k.ipn)}}));
       },
       mpn,
       "(server's mpn)",
       {"POST /api/v1/parts/batch"}},
      // the kinds the cache does not keep
      {"the other entity types change nothing and send nothing",
       [&](World& w) {
         for (int t = int(EntityType::DistributorPriceBreaks); t <= int(EntityType::DistributorPartTypes);
              ++t)
           w.log(EntityType(t), ChangeType::Insert,
                 object({{"ipn", json::Value(w.k.prj)}, {"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys&) { return everything(s); },
       std::nullopt,
       {}},
  };

  // The cases change the server's records in no way (they only log entries), so they share it; each
  // has a client of its own that starts after the entries of the cases before.
  StatefulServer server(seeded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(server);
    c.act(w);
    const std::string before = w.cache.with_read([&](const DataCacheInner& s) { return c.look(s, w.k); });
    w.server.clear_requests();
    ASSERT_TRUE(w.cache.sync_incremental());
    const std::string after = w.cache.with_read([&](const DataCacheInner& s) { return c.look(s, w.k); });

    std::string expected = c.after.value_or(before);
    // What the server holds now.
    if (expected == "(server's type)") expected = server_type(w, w.k.ptype);
    if (const size_t at = expected.find("(server's parts)"); at != std::string::npos) {
      const std::string server = server_type(w, w.k.ptype);
      expected = expected.substr(0, at) + server.substr(server.find(", ") + 2);
    }
    if (expected == "(server's name)") {
      expected = w.server.with_state([&](ServerState& s) {
        return c.follow_ups[0].find("prjs") != std::string::npos ? s.project(w.k.prj)->name
                                                                 : s.bom(w.k.bom)->name;
      });
    }
    if (expected == "(server's location)")
      expected = w.server.with_state([&](ServerState& s) { return s.container(w.k.container)->location; });
    if (expected == "(server's mpn)")
      expected = w.server.with_state([&](ServerState& s) { return s.part(w.k.ipn)->mpn; });

    EXPECT_EQ(after, expected);
    if (c.after) {
      EXPECT_NE(before, after) << "the case shows nothing";
    }
    auto follow_ups = w.follow_ups();
    std::sort(follow_ups.begin(), follow_ups.end());  // sent a few at once
    ASSERT_EQ(follow_ups.size(), c.follow_ups.size()) << testing::PrintToString(follow_ups);
    for (size_t i = 0; i < follow_ups.size(); ++i)
      EXPECT_TRUE(test::glob_match(c.follow_ups[i], follow_ups[i])) << follow_ups[i];
  }
}

// ---- order, times and failures ----

class SyncTest : public ::testing::Test {
 protected:
  StatefulServer own_server{seeded()};
  World w{own_server};
  DataCache& cache = w.cache;
  StatefulServer& server = w.server;

  std::optional<DateTime> last_sync() {
    return cache.with_read([](const DataCacheInner& s) { return s.last_sync_time; });
  }
  std::optional<DateTime> last_updated() {
    return cache.with_read([](const DataCacheInner& s) { return s.last_updated; });
  }
  std::string mpn() {
    return cache.with_read([&](const DataCacheInner& s) { return part_of(s, w.k.ptype, w.k.ipn); });
  }
  void edit_part_on_server(std::string mpn) {
    server.with_state([&](ServerState& s) {
      auto p = *s.part(w.k.ipn);
      p.mpn = std::move(mpn);
      s.put_part(p);
    });
  }
};

TEST_F(SyncTest, EntriesApplyInTheReverseOfTheServersOrder) {
  edit_part_on_server("first");
  edit_part_on_server("second");
  edit_part_on_server("third");  // listed first by the server
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(mpn(), "third");
}

TEST_F(SyncTest, EmptyListIsSuccessWithBothTimesUnchanged) {
  const auto sync_time = last_sync();
  const auto updated = last_updated();
  EXPECT_FALSE(cache.check_sync_needed());
  EXPECT_TRUE(cache.sync_incremental());
  EXPECT_EQ(last_sync(), sync_time);
  EXPECT_EQ(last_updated(), updated);
}

// The next sync starts from the server's clock, a little before the change it applied (applying it
// twice is harmless); the update time is the client's.
TEST_F(SyncTest, AppliedListMovesTheSyncTimeToTheServersClock) {
  const DateTime since = *last_sync();
  edit_part_on_server("changed");
  const DateTime logged = server.with_state([](ServerState& s) { return s.change_log().back().changed_at; });
  const DateTime before = DateTime::now();
  ASSERT_TRUE(cache.sync_incremental());
  ASSERT_TRUE(last_sync() && last_updated());
  EXPECT_GE(*last_sync(), since);
  EXPECT_LE(*last_sync(), logged);
  EXPECT_GE(*last_updated(), before);
  EXPECT_EQ(cache.get_last_sync_time(), last_sync()->unix_seconds());
  EXPECT_EQ(mpn(), "changed");
}

TEST_F(SyncTest, RejectedTokenLogsOutAndChangesNothing) {
  edit_part_on_server("changed");
  const std::string before = cache.with_read([](const DataCacheInner& s) { return everything(s); });
  const auto sync_time = last_sync();
  for (const bool session_ended : {false, true}) {
    SCOPED_TRACE(session_ended ? "401: the session ended" : "403 from the change log");
    ASSERT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    if (session_ended)
      server.end_sessions();
    else
      server.fault_on("GET", "/api/v1/changelog/*", {.status = 403});
    EXPECT_FALSE(cache.sync_incremental());
    EXPECT_FALSE(cache.check_login());
    EXPECT_EQ(cache.with_read([](const DataCacheInner& s) { return everything(s); }), before);
    EXPECT_EQ(last_sync(), sync_time);
  }
  // Logged out: nothing more is asked.
  server.clear_requests();
  EXPECT_FALSE(cache.sync_incremental());
  EXPECT_FALSE(cache.check_sync_needed());
  EXPECT_TRUE(server.requests().empty());
}

// A change list that cannot be read is logged once, and a full download into a staging copy takes its
// place (not more than once an hour): the cache then holds what the server holds.
TEST_F(SyncTest, UnreadableListIsLoggedOnceAndReplacedByADownload) {
  test::LogCapture warnings(log::Level::Warn);
  edit_part_on_server("changed");
  const std::string now = server.with_state([](ServerState& s) { return s.clock().to_rfc3339(); });
  const std::string unknown_kind =
      R"([{"entityType":"widgets","changeType":"insert","changedAt":")" + now + R"(","entityData":{}}])";
  // Answered to this pass's check, and to the check and the sync of the next.
  server.fault_on("GET", "/api/v1/changelog/*", {.status = 200, .body = unknown_kind}, 3);
  EXPECT_TRUE(cache.check_sync_needed());
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(server.count("GET", "/api/v1/changelog/*"), 1u);
  EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 1u);
  expect_same_as_download(cache, server);
  auto lines = warnings.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], testing::StartsWith("[qm-api] sync: the change list cannot be read (entry 0: "));
  EXPECT_TRUE(cache.check_login());

  // Still unreadable within the hour: neither logged nor downloaded again, and nothing applies.
  server.clear_requests();
  edit_part_on_server("later");
  EXPECT_FALSE(cache.check_sync_needed());
  EXPECT_FALSE(cache.sync_incremental());
  EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 0u);
  EXPECT_TRUE(warnings.take().empty());
  EXPECT_EQ(mpn(), "changed");
  // Readable again: the sync goes on from where the download left it.
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(mpn(), "later");
}

// Every kind of unreadable list (an unknown kind of change, an entry without its members, text that is
// no list, or no JSON) is followed by one download; within the hour the others change nothing.
TEST_F(SyncTest, EveryKindOfUnreadableListIsNotApplied) {
  test::LogCapture warnings(log::Level::Warn);
  const std::vector<std::string> bodies = {
      R"([{"entityType":"parts","changeType":"merge","changedAt":"2020-01-01T00:00:00Z","entityData":{}}])",
      R"([{"entityType":"parts","changeType":"insert"}])",
      R"({"entityType":"parts"})",
      R"([{"entityType":"parts",)",
  };
  std::string before;
  std::optional<DateTime> sync_time;
  for (size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i]);
    server.fault_on("GET", "/api/v1/changelog/*", {.status = 200, .body = bodies[i]});
    EXPECT_EQ(cache.sync_incremental(), i == 0);
    const std::string now = cache.with_read([](const DataCacheInner& s) { return everything(s); });
    if (i == 0) {
      before = now;
      sync_time = last_sync();
      continue;
    }
    EXPECT_EQ(now, before);
    EXPECT_EQ(last_sync(), sync_time);
  }
  EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 1u);
  EXPECT_EQ(warnings.take().size(), 1u);
}

// The check and the sync of one pass share one change-log request.
TEST_F(SyncTest, CheckAndSyncAskForTheListOnce) {
  edit_part_on_server("changed");
  ASSERT_TRUE(cache.check_sync_needed());
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(server.count("GET", "/api/v1/changelog/*"), 1u);
  EXPECT_EQ(mpn(), "changed");
}

// A change the server records while a sync is under way (its change-log request, or a follow-up
// request after the list came) is in the cache after the next sync.
TEST_F(SyncTest, ChangeDuringSyncIsPresentAfterTheNextSync) {
  struct Held {
    const char* method;
    const char* path;
  };
  for (const Held& h : {Held{"GET", "/api/v1/changelog/*"}, Held{"POST", "/api/v1/prjs/batch"}}) {
    SCOPED_TRACE(h.path);
    // A project version change, so that the sync also has a follow-up request.
    server.with_state([&](ServerState& s) {
      s.put_project_version(w.k.prj, prjs::PrjVersion::create("v-" + std::string(h.path), "me"));
    });
    auto held = server.hold(h.method, h.path);
    auto sync = std::async(std::launch::async, [&] { return cache.sync_incremental(); });
    ASSERT_TRUE(held.wait_until_held());
    edit_part_on_server(h.path);
    held.release();
    ASSERT_TRUE(sync.get());
    ASSERT_TRUE(cache.sync_incremental());
    EXPECT_EQ(mpn(), h.path);
  }
}

// The user saves a part during every sync: the save's answer comes after the sync's list was asked for,
// and the server changed the part again after the save (another client), both changes in that list. The
// sync leaves the part as the user saved it and carries the server's change over, yet its position moves
// past the list each time, and it carries no more than that part's last change however long this goes
// on. The next quiet sync brings the server's part, and so does a cache loaded from a snapshot written
// while the change was still carried.
TEST_F(SyncTest, ASaveDuringEverySyncHoldsNeitherThePositionNorTheServersChange) {
  const DateTime started = *last_sync();
  std::optional<DateTime> position;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = std::to_string(round);
    // Time passes on the server, and the client sees its clock.
    auto time_passes = [&](std::chrono::seconds offset) {
      server.set_clock_offset(offset);
      (void)cache.get_worker_status();
    };
    time_passes(std::chrono::seconds(10 * round));
    // A project version change, so that the sync has a follow-up request to be held at.
    server.with_state(
        [&](ServerState& s) { s.put_project_version(w.k.prj, prjs::PrjVersion::create("v" + tag, "me")); });
    auto saved_answer = server.hold_answer("PUT", "/api/v1/parts/*");
    auto save = std::async(std::launch::async, [&] {
      parts::Part p = server.with_state([&](ServerState& s) { return *s.part(w.k.ipn); });
      p.mpn = "user " + tag;
      return catalogue::edit_part(cache, w.k.ptype, p);
    });
    ASSERT_TRUE(saved_answer.wait_until_held());
    edit_part_on_server("server " + tag);
    // Beyond the overlap with which the next sync starts: that sync does not list the change again.
    time_passes(std::chrono::seconds(10 * round + 5));
    auto follow_up = server.hold("POST", "/api/v1/prjs/batch");
    auto sync = std::async(std::launch::async, [&] { return cache.sync_incremental(); });
    ASSERT_TRUE(follow_up.wait_until_held());
    saved_answer.release();
    ASSERT_TRUE(save.get());
    follow_up.release();
    ASSERT_TRUE(sync.get());

    EXPECT_EQ(mpn(), "user " + tag);
    ASSERT_TRUE(last_sync());
    EXPECT_GT(*last_sync(), position.value_or(started)) << "the position did not move";
    position = last_sync();
    const size_t carried = cache.with_read([](const DataCacheInner& s) {
      const sync::Carry* carry = sync::carry_of(s);
      return carry ? carry->changes.size() : 0;
    });
    EXPECT_EQ(carried, 1u);
  }

  const test::TempDir dir;
  const std::string path = dir.file("cache.json");
  ASSERT_TRUE(cache.dump_to_file(path));
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(mpn(), "server 3");

  DataCache loaded(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(loaded.login("admin", std::string(test::kAdminPassword)));
  ASSERT_TRUE(loaded.load_from_file(path));
  ASSERT_TRUE(loaded.sync_incremental());
  EXPECT_EQ(loaded.with_read([&](const DataCacheInner& s) { return part_of(s, w.k.ptype, w.k.ipn); }),
            "server 3");
}

// A sync whose list holds what `on_server` logs (with a project version change, so that it has a
// follow-up request), while the cache writes with `write` after the list was asked for. The server's clock
// moves on by more than the overlap each time, so that the next sync does not list these entries again.
class SyncCarryTest : public SyncTest {
 protected:
  int round = 0;

  void sync_while_written(const std::function<void(ServerState&)>& on_server,
                          const std::function<void(DataCacheInner&)>& write) {
    ++round;
    server.set_clock_offset(std::chrono::seconds(10 * round));
    (void)cache.get_worker_status();  // the client sees the server's clock
    server.with_state([&](ServerState& s) {
      s.put_project_version(w.k.prj, prjs::PrjVersion::create("v" + std::to_string(round), "me"));
      on_server(s);
    });
    auto follow_up = server.hold("POST", "/api/v1/prjs/batch");
    auto sync = std::async(std::launch::async, [&] { return cache.sync_incremental(); });
    ASSERT_TRUE(follow_up.wait_until_held());
    cache.with_write(write);
    follow_up.release();
    ASSERT_TRUE(sync.get());
  }
  // The server logs an update of the part type carrying its record with the information keys given.
  void log_type_update(ServerState& s, std::vector<std::string> keys) {
    api::PartType record = s.part_type_record(*s.part_type(w.k.ptype));
    record.infoKeys = std::move(keys);
    s.log_change(EntityType::PartTypes, ChangeType::Update, value_of(record));
  }
  // The cache writes the type's record, as a refresh's merge of the part types does.
  void write_type(DataCacheInner& s, std::vector<std::string> keys) {
    s.part_type.data.get_mut_value(w.k.ptype)->meta.infoKeys = std::move(keys);
    s.journal.note(RecordKind::PartType, w.k.ptype);
  }
  std::string type_keys() {
    return cache.with_read([&](const DataCacheInner& s) {
      std::string keys;
      for (const std::string& k : s.part_type.data.get_value(w.k.ptype)->meta.infoKeys) keys += k + ";";
      return keys;
    });
  }
  std::vector<std::string> carried() {
    return cache.with_read([](const DataCacheInner& s) {
      std::vector<std::string> out;
      if (const sync::Carry* carry = sync::carry_of(s))
        for (const sync::Carried& c : carry->changes) out.push_back(describe(c.change));
      return out;
    });
  }
};

// The server updates a part type in every list while the cache writes that type's record during each
// sync: the cache's record stays, and only the server's last record of the type is carried, however long
// this goes on. The next quiet sync gives the type that record.
TEST_F(SyncCarryTest, ATypeWrittenDuringEverySyncCarriesOnlyItsLastRecord) {
  for (int r = 1; r <= 3; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const std::string tag = std::to_string(r);
    sync_while_written([&](ServerState& s) { log_type_update(s, {"server " + tag}); },
                       [&](DataCacheInner& s) { write_type(s, {"user " + tag}); });
    EXPECT_EQ(type_keys(), "user " + tag + ";");
    EXPECT_THAT(carried(), ::testing::ElementsAre("add type " + w.k.ptype + " [server " + tag + "]"));
  }
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(type_keys(), "server 3;");
  EXPECT_THAT(carried(), ::testing::IsEmpty());
}

// The server empties a part type while the cache writes one of its parts: that part stays, and its
// removal is carried; the next quiet sync leaves the type empty.
TEST_F(SyncCarryTest, ATypeEmptiedWhileOneOfItsPartsIsWrittenLosesItNextTime) {
  sync_while_written(
      [&](ServerState& s) { s.log_change(EntityType::PartTypes, ChangeType::Delete, object({{"name", w.k.ptype}})); },
      [&](DataCacheInner& s) { s.journal.note_part(w.k.ptype, w.k.ipn); });
  EXPECT_EQ(cache.with_read([&](const DataCacheInner& s) { return s.part_type.data.get_value(w.k.ptype)->parts.data.len(); }),
            1u);
  EXPECT_THAT(carried(), ::testing::ElementsAre("remove part " + w.k.ptype + "/" + std::to_string(w.k.ipn)));
  ASSERT_TRUE(cache.sync_incremental());
  EXPECT_EQ(mpn(), "none");
  EXPECT_THAT(carried(), ::testing::IsEmpty());
}

// What a sync carried is dropped with the data it belongs to: by a download, a snapshot loaded, the
// cache cleared.
TEST_F(SyncCarryTest, TheCarryGoesWithTheDataReplaced) {
  const test::TempDir dir;
  const std::string path = dir.file("cache.json");
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::vector<std::pair<const char*, std::function<void()>>> replacements = {
      {"download", [&] {
         cache.mark_clear();
         ASSERT_TRUE(cache.init());
       }},
      {"snapshot", [&] { ASSERT_TRUE(cache.load_from_file(path)); }},
      {"clear", [&] { cache.clear(); }},
  };
  for (const auto& [name, replace] : replacements) {
    SCOPED_TRACE(name);
    sync_while_written([&](ServerState& s) { log_type_update(s, {"server"}); },
                       [&](DataCacheInner& s) { write_type(s, {"user"}); });
    ASSERT_THAT(carried(), ::testing::SizeIs(1));
    replace();
    EXPECT_EQ(cache.with_read([](const DataCacheInner& s) { return s.sync_carry; }), nullptr);
    if (!cache.with_read([](const DataCacheInner& s) { return s.complete; })) {
      ASSERT_TRUE(cache.init());
    }
  }
}

// A list asked for before the data was replaced (a snapshot loaded, a download, another sync) is not
// applied over the newer data.
TEST_F(SyncTest, ListOlderThanTheCachedDataIsNotApplied) {
  edit_part_on_server("changed");
  auto held = server.hold("GET", "/api/v1/changelog/*");
  auto sync = std::async(std::launch::async, [&] { return cache.sync_incremental(); });
  ASSERT_TRUE(held.wait_until_held());
  const DateTime replaced = DateTime::now();
  cache.with_write([&](DataCacheInner& s) { s.last_sync_time = replaced; });
  held.release();
  EXPECT_FALSE(sync.get());
  EXPECT_NE(mpn(), "changed");
  EXPECT_EQ(last_sync(), replaced);
}

// The incremental road of the initial load applies the list.
TEST_F(SyncTest, InitialLoadOfAReadyCacheSyncs) {
  edit_part_on_server("changed");
  server.clear_requests();
  ASSERT_TRUE(cache.init());
  EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 0u);
  EXPECT_EQ(mpn(), "changed");
}

// A follow-up request that fails (cut off, a refused session, a server error, an answer that is not the
// records) leaves the cache and the sync time as they were; once the fault is gone, one more sync
// leaves the cache as a download would. A refused session logs out, as the change log's does.
TEST(SyncFollowUpFaults, NothingAppliesUntilEveryFollowUpAnswered) {
  struct Fault {
    const char* name;
    test::Fault fault;
  };
  const std::vector<Fault> faults = {
      {"cut off", {.truncate_at = 8, .drop_connection = true}},
      {"401", {.status = 401}},
      {"500", {.status = 500}},
      {"not the records", {.status = 200, .body = R"({"found":[],"missing":[]})"}},
  };
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"POST", "/api/v1/prjs/batch"},       {"POST", "/api/v1/boms/batch"},   {"POST", "/api/v1/parts/batch"},
      {"POST", "/api/v1/containers/batch"}, {"GET", "/api/v1/parts/Fresh-*"},
  };
  StatefulServer server(seeded());
  int round = 0;
  for (const auto& [method, route] : routes) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(route + ", " + f.name);
      World w(server);
      // Changes that each need a follow-up request of their own kind.
      const std::string tag = std::to_string(++round);
      server.with_state([&](ServerState& s) {
        s.put_project_version(w.k.prj, prjs::PrjVersion::create("v" + tag, "me"));
        s.put_bom_version(w.k.bom, {"v" + tag, s.now(), {}});
        s.place_sensor(w.k.container, 0, 0, w.k.sensor);
        s.put_dist_part(w.k.ipn, parts::DistPart::create(w.k.dist, "DPN-" + tag));
        s.add_part_type("Fresh-" + tag, {"Value"});
      });
      const std::string before = w.cache.with_read([](const DataCacheInner& s) { return everything(s); });
      const auto sync_time = w.cache.with_read([](const DataCacheInner& s) { return s.last_sync_time; });
      server.fault_on(method, route, f.fault);
      EXPECT_FALSE(w.cache.sync_incremental());
      EXPECT_EQ(server.count(method, route), 1u);
      EXPECT_EQ(w.cache.with_read([](const DataCacheInner& s) { return everything(s); }), before);
      EXPECT_EQ(w.cache.with_read([](const DataCacheInner& s) { return s.last_sync_time; }), sync_time);
      EXPECT_EQ(w.cache.check_login(), f.fault.status != 401);

      server.clear_faults();
      if (!w.cache.check_login()) {
        ASSERT_TRUE(w.cache.login("admin", std::string(test::kAdminPassword)));
      }
      ASSERT_TRUE(w.cache.sync_incremental());
      expect_same_as_download(w.cache, server);
    }
  }
}

// A failed follow-up names the part type whose list it asked for as the download does: the server's name
// quoted short, its control characters escaped, in the warning and in a refused session's reason alike.
TEST(SyncFollowUpFaults, ThePartTypeIsNamedShortAndEscaped) {
  StatefulServer server(seeded());
  // (The test server's routes take no line break in a path.)
  const std::string names[] = {std::string(3005, 'n'), "Evil\x1b[2J\t\x07\x7f"};
  for (const std::string& name : names) {
    for (const int status : {500, 401}) {
      SCOPED_TRACE(name.substr(0, 8) + ", " + std::to_string(status));
      World w(server);
      server.with_state([&](ServerState& s) { s.add_part_type(name, {}); });
      server.fault_on("GET", "/api/v1/parts/*", {.status = status});
      test::LogCapture warnings(log::Level::Warn);
      EXPECT_FALSE(w.cache.sync_incremental());
      const std::string named = "the parts of type '" + quote_outside(name) + "' failed: ";
      const auto lines = warnings.take();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0], testing::HasSubstr(named));
      EXPECT_LT(lines[0].size(), 400u);
      EXPECT_FALSE(std::any_of(lines[0].begin(), lines[0].end(),
                               [](unsigned char c) { return c < 0x20 || c == 0x7f; }));
      if (status == 401) {
        const std::optional<std::string> why = w.cache.session_refusal();
        ASSERT_TRUE(why);
        EXPECT_THAT(*why, testing::HasSubstr(named));
        EXPECT_LT(why->size(), 400u);
      }
      server.with_state([&](ServerState& s) { s.remove_part_type(name); });
    }
  }
}

// The client's clock two minutes or five seconds ahead of the server's, or behind it: every change
// reaches the cache; a clock far off is logged once.
TEST(SyncClock, NoChangeIsMissedWhateverTheClientsClock) {
  for (const int offset : {120, -120, 5, -5}) {
    SCOPED_TRACE("server clock " + std::to_string(offset) + " s off");
    StatefulServer server(seeded());
    server.set_clock_offset(std::chrono::seconds(offset));
    test::LogCapture warnings(log::Level::Warn);
    // From the download on, as a client starts.
    DataCache cache(server.config(), kRoom, kRoom, kRoom);
    ASSERT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    ASSERT_TRUE(cache.init());
    const parts::Part part = server.with_state(
        [](ServerState& s) { return s.part_types().begin()->second.parts.begin()->second; });
    for (const char* mpn : {"first", "second", "third"}) {
      server.with_state([&](ServerState& s) {
        auto p = *s.part(part.ipn);
        p.mpn = mpn;
        s.put_part(p);
      });
      ASSERT_TRUE(cache.sync_incremental());
      EXPECT_EQ(cache.with_read([&](const DataCacheInner& s) { return part_of(s, part.ptype, part.ipn); }),
                mpn);
    }
    const auto lines = warnings.take();
    if (std::abs(offset) > 60) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines[0],
                  testing::HasSubstr(offset > 0 ? "s behind the server's" : "s ahead of the server's"));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// A sync position later than the server's clock (from a server whose clock ran an hour ahead and was
// then set right, or from a snapshot that says 2100) is logged once and replaced by a download; from then
// on the server's changes reach the cache by the change log again.
TEST(SyncClock, PositionLaterThanTheServersClockIsReplacedByADownload) {
  const test::TempDir dir;
  struct Case {
    const char* name;
    // Leaves the logged-in `cache` ready, its position later than the server's clock, now right.
    std::function<void(StatefulServer&, DataCache&)> set_up;
    bool at_start;  // brought up to date by the start's initial load, else by an update pass
  };
  const Case cases[] = {
      {"the server's clock an hour ahead, then set right",
       [](StatefulServer& server, DataCache& cache) {
         server.set_clock_offset(std::chrono::hours(1));
         ASSERT_TRUE(cache.init());
         server.set_clock_offset(std::chrono::seconds(0));
       },
       false},
      {"a snapshot synced at 2100-01-01",
       [&](StatefulServer& server, DataCache& cache) {
         DataCache writer(server.config(), kRoom, kRoom, kRoom);
         ASSERT_TRUE(writer.login("admin", std::string(test::kAdminPassword)));
         ASSERT_TRUE(writer.init());
         const std::string path = dir.file("cache.json");
         ASSERT_TRUE(writer.dump_to_file(path));
         test::write_file(
             path, std::regex_replace(test::read_file(path), std::regex(R"re("last_sync_time": "[^"]*")re"),
                                      R"("last_sync_time": "2100-01-01T00:00:00Z")"));
         ASSERT_TRUE(cache.load_from_file(path));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatefulServer server(seeded());
    server.set_token_lifetime(std::chrono::hours(3));  // still valid while the clock is ahead
    DataCache cache(server.config(), kRoom, kRoom, kRoom);
    ASSERT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    c.set_up(server, cache);
    const parts::Part part = server.with_state(
        [](ServerState& s) { return s.part_types().begin()->second.parts.begin()->second; });
    auto edit = [&](const char* mpn) {
      server.with_state([&](ServerState& s) {
        auto p = *s.part(part.ipn);
        p.mpn = mpn;
        s.put_part(p);
      });
    };
    auto cached_mpn = [&] {
      return cache.with_read([&](const DataCacheInner& s) { return part_of(s, part.ptype, part.ipn); });
    };
    auto update_pass = [&] {
      EXPECT_TRUE(cache.check_sync_needed());
      EXPECT_TRUE(cache.sync_incremental());
    };

    edit("after the clock was set right");
    test::LogCapture warnings(log::Level::Warn);
    server.clear_requests();
    if (c.at_start)
      ASSERT_TRUE(cache.init());
    else
      update_pass();
    EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 1u);
    EXPECT_EQ(cached_mpn(), "after the clock was set right");
    EXPECT_THAT(warnings.take(),
                testing::ElementsAre(testing::StartsWith("[qm-api] sync: the sync position ")));
    const auto position = cache.with_read([](const DataCacheInner& s) { return s.last_sync_time; });
    ASSERT_TRUE(position);
    EXPECT_LE(*position, server.with_state([](ServerState& s) { return s.clock(); }));

    // The change log alone brings the next change.
    edit("later");
    server.clear_requests();
    update_pass();
    EXPECT_EQ(cached_mpn(), "later");
    EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 0u);
    EXPECT_TRUE(warnings.take().empty());
  }
}

// Records named by many entries go in chunks through the batch requests, a few at once: the first
// request is held while the others arrive.
TEST(SyncFollowUps, BatchesInChunksAFewAtOnce) {
  StatefulServer server(seeded());
  World w(server);
  std::vector<std::pair<std::string, int64_t>> offered;
  server.with_state([&](ServerState& s) {
    for (const auto& [name, t] : s.part_types())
      for (const auto& [ipn, p] : t.parts)
        if (offered.size() < 12) offered.emplace_back(name, ipn);
    for (const auto& [ptype, ipn] : offered)
      s.log_change(EntityType::DistributorParts, ChangeType::Update,
                   object({{"ptype", json::Value(ptype)}, {"partIpn", json::Value(ipn)}}));
  });
  ASSERT_EQ(offered.size(), 12u);
  auto text = api::changelog::get_since_text(
      w.cache.client(), server.config(), w.cache.get_token()->token,
      *w.cache.with_read([](const DataCacheInner& s) { return s.last_sync_time; }));
  ASSERT_TRUE(text);
  const sync::ChangeList list = sync::read_change_list(*text);
  const auto plan =
      w.cache.with_read([&](const DataCacheInner& s) { return sync::plan_fetches(s, list.changes); });
  server.clear_requests();
  auto held = server.hold("POST", "/api/v1/parts/batch");
  auto sent = std::async(std::launch::async, [&] {
    return sync::send_fetches(w.cache.client(), server.config(), w.cache.get_token()->token, plan, 5, 3);
  });
  ASSERT_TRUE(held.wait_until_held());
  for (int i = 0; i < 500 && server.count("POST", "/api/v1/parts/batch") < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.count("POST", "/api/v1/parts/batch"), 3u);
  held.release();
  auto fetched = sent.get();
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->parts.size(), 12u);
  for (const auto& [key, part] : fetched->parts) EXPECT_TRUE(part) << key.first << " " << key.second;
}

}  // namespace
}  // namespace qm::data

namespace qm::data {
namespace {

// "R: 1:MPN-0 3:MPN-2 [3] | C: ..." (the type's selected part in brackets)
std::string dump(const cache::PartTypes& types) {
  std::string out;
  for (const auto& t : types.data) {
    out += t.key + ":";
    for (const auto& p : t.value.parts.data) out += " " + std::to_string(p.key) + ":" + p.value.mpn;
    if (auto sel = t.value.parts.data.selected()) out += " [" + std::to_string(*sel) + "]";
    out += " | ";
  }
  return out;
}

// Parts removed by a list are taken out of their type together; the result must be that of applying the
// changes one at a time: order, selection, and a key stored again after its removal (at the end).
TEST(SyncApplyLocal, ListAppliedAtOnceEqualsOneChangeAtATime) {
  std::mt19937 rng(11);
  auto part = [](const std::string& ptype, int64_t ipn, int n) {
    return parts::Part::create(ipn, 0, Lifecycle::Production, ptype, "Maker", "MPN-" + std::to_string(n));
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    DataCacheInner at_once(api::Config{}, kRoom, kRoom, kRoom);
    DataCacheInner one_by_one(api::Config{}, kRoom, kRoom, kRoom);
    for (DataCacheInner* s : {&at_once, &one_by_one}) {
      for (int64_t ipn = 1; ipn <= 8; ++ipn)
        s->part_type.add_inner(ipn % 2 ? "R" : "C", ipn, part(ipn % 2 ? "R" : "C", ipn, 0));
      s->part_type.select_inner("R", 3);
    }
    std::vector<sync::Change> changes;
    for (int i = 0; i < 12; ++i) {
      const std::string ptype = rng() % 2 ? "R" : "C";
      const int64_t ipn = int64_t(rng() % 10);
      switch (rng() % 5) {
        case 0:
        case 1:
          changes.push_back(sync::RemovePart{ptype, ipn});
          break;
        case 2:
        case 3:
          changes.push_back(sync::PutPart{ptype, ipn, part(ptype, ipn, i)});
          break;
        default:
          changes.push_back(sync::EmptyPartType{ptype});
      }
    }
    sync::Fetched none;
    std::vector<sync::Change> copy = changes;
    sync::apply_changes(at_once, copy, none);
    for (sync::Change& c : changes) {
      std::vector<sync::Change> one{std::move(c)};
      sync::apply_changes(one_by_one, one, none);
    }
    EXPECT_EQ(dump(at_once.part_type), dump(one_by_one.part_type));
  }
}

// The list's text read straight into changes, whatever the entries' key order or form, judged as every
// entry's data is judged; an entry that cannot be read makes the list unreadable, its time still counted.
TEST(SyncReadList, EntriesReadStraightFromTheText) {
  const std::string part =
      json::to_text(parts::Part::create(5, 0, Lifecycle::Production, "R", "Maker", "M-1"));
  auto entry = [](std::string type, std::string change, std::string at, std::string data) {
    return R"({"entityType":")" + type + R"(","changeType":")" + change + R"(","changedAt":")" + at +
           R"(","entityData":)" + data + "}";
  };
  const std::string t1 = "2024-05-01T10:00:00Z", t2 = "2024-05-01T10:00:01Z";
  struct Case {
    const char* name;
    std::string text;
    std::string changes;  // in the order they apply
    bool unreadable = false;
  };
  const std::vector<Case> cases = {
      {"the usual key order", "[" + entry("parts", "update", t1, part) + "]", "put part R/5"},
      {"the data before the kind",
       R"([{"entityData":)" + part + R"(,"changedAt":")" + t1 +
           R"(","changeType":"insert","entityType":"parts"}])",
       "put part R/5"},
      {"the positional form", R"([["parts","delete",")" + t1 + R"(",{"ptype":"R","ipn":5}]])",
       "remove part R/5"},
      {"a repeated member of the data: the last one",
       "[" + entry("parts", "delete", t1, R"({"ptype":"R","ipn":1,"ipn":5})") + "]", "remove part R/5"},
      {"a project that does not decode is fetched by its ipn",
       "[" + entry("projects", "update", t1, R"({"ipn":42})") + "]", "fetch project 42"},
      {"a record that does not decode is skipped", "[" + entry("boms", "update", t1, R"({"ipn":7})") + "]",
       "skip"},
      {"a part whose type is not text is skipped",
       "[" + entry("parts", "update", t1, R"({"ptype":5,"ipn":5,"mpn":"M-1"})") + "]", "skip"},
      {"an unknown key of the entry is passed over",
       R"([{"note":[1,{"a":2}],"entityType":"boms","changeType":"delete","changedAt":")" + t1 +
           R"(","entityData":{"ipn":7}}])",
       "remove bom 7"},
      {"newest listed first, applied last",
       "[" + entry("boms", "delete", t2, R"({"ipn":8})") + "," + entry("boms", "delete", t1, R"({"ipn":7})") +
           "]",
       "remove bom 7, remove bom 8"},
      {"an unknown entity type", "[" + entry("widgets", "insert", t2, "{}") + "]", "skip", true},
      {"a repeated member of the entry",
       R"([{"entityType":"boms","entityType":"boms","changeType":"delete","changedAt":")" + t2 +
           R"(","entityData":{"ipn":7}}])",
       "skip", true},
      {"no time", R"([{"entityType":"boms","changeType":"delete","entityData":{"ipn":7}}])", "skip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sync::ChangeList list = sync::read_change_list(c.text);
    std::string changes;
    for (const auto& change : list.changes) changes += (changes.empty() ? "" : ", ") + describe(change);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(!list.unreadable.empty(), c.unreadable) << list.unreadable;
    const std::string& newest = c.text.find(t2) != std::string::npos ? t2 : t1;
    if (c.text.find(newest) != std::string::npos) {
      EXPECT_EQ(list.newest, DateTime::parse_rfc3339(newest).value());
    }
  }
  EXPECT_FALSE(sync::read_change_list(R"([{"entityType":"boms",)").unreadable.empty());
  EXPECT_TRUE(sync::read_change_list(" [ ] ").changes.empty());
}

// Of the changes a sync carries, what stays for the next one: the last change of each part, the last
// emptying of each type, and of a type's new records the last, unless a change of the type or of one of its
// parts comes between (a type the cache no longer holds is then made by the first with all the server's
// parts) or the later one carries no record (it reads the server's list, which may no longer hold the type).
TEST(SyncCarry, OnlyTheLastWholeChangeOfEachRecordIsCarried) {
  auto add = [](std::string name, std::optional<std::string> key) {
    std::optional<api::PartType> record;
    if (key) record = api::PartType{.name = name, .parentId = std::nullopt, .infoKeys = {*key}};
    return sync::Change{sync::AddPartType{std::move(name), std::move(record)}};
  };
  const sync::Change empty_r = sync::EmptyPartType{"R"};
  const sync::Change put_r5 = sync::PutPart{"R", 5, {}};
  const sync::Change put_c5 = sync::PutPart{"C", 5, {}};
  struct Case {
    const char* name;
    std::vector<sync::Change> carried;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"a type's record twice", {add("R", "1"), add("C", "1"), add("R", "2")}, "add type C [1], add type R [2]"},
      {"a record, then one to be read", {add("R", "1"), add("R", {})}, "add type R [1], add type R"},
      {"one to be read, then a record", {add("R", {}), add("R", "2")}, "add type R [2]"},
      {"one to be read, twice", {add("R", {}), add("R", {})}, "add type R"},
      {"a part of the type between",
       {add("R", "1"), put_r5, add("R", "2")},
       "add type R [1], put part R/5, add type R [2]"},
      {"a part of another type between", {add("R", "1"), put_c5, add("R", "2")}, "put part C/5, add type R [2]"},
      {"emptied twice, a part between", {empty_r, put_r5, empty_r, put_r5}, "empty type R, put part R/5"},
      {"emptied twice, a record between",
       {empty_r, add("R", "1"), empty_r},
       "add type R [1], empty type R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sync::Carried> carried;
    for (const sync::Change& change : c.carried) carried.push_back({DateTime{}, change});
    std::string kept;
    for (const sync::Carried& k : sync::keep_last_of_each(std::move(carried)))
      kept += (kept.empty() ? "" : ", ") + describe(k.change);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace qm::data
