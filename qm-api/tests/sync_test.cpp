// The incremental sync against the stateful server over real HTTP: what each kind of change-log entry
// does to the caches, what it asks the server for, the order, the typing of the entries' members, the
// two times, a rejected token and an unreadable list, and a change made while a sync is under way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/data_cache.hpp"
#include "data/sync.hpp"
#include "json/record.hpp"
#include "log_capture.hpp"
#include "server.hpp"
#include "state_util.hpp"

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
      const auto& [name, type] = *s.part_types().begin();
      k.ptype = name;
      k.ipn = type.parts.begin()->first;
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

std::string type_of(const DataCacheInner& s, std::string_view name) {
  const cache::PartTypeDef* t = s.part_type.data.get_value(name);
  if (!t) return "none";
  return "id " + std::to_string(t->meta.id) + ", " + std::to_string(t->parts.data.len()) + " parts";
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

struct Case {
  const char* name;
  // Logs the entries on the server, and may set the client's cache up first.
  std::function<void(World&)> act;
  std::function<std::string(const DataCacheInner&, const Keys&)> look;
  std::optional<std::string> after;  // none: as before the sync
  std::vector<std::string> follow_ups;
};

std::string server_part_count(World& w, const std::string& ptype) {
  return w.server.with_state([&](ServerState& s) {
    return "id -1, " + std::to_string(s.part_type(ptype)->parts.size()) + " parts";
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
       "id -1, 1 parts",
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
      // part types
      {"parttypes insert of a name not cached downloads its parts",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.part_type.data.rm(k.ptype); });
         w.log(EntityType::PartTypes, ChangeType::Insert, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) { return type_of(s, k.ptype); },
       "(server's parts)",
       {"GET /api/v1/parts/*"}},
      {"parttypes insert of a cached name changes nothing",
       [&](World& w) {
         w.log(EntityType::PartTypes, ChangeType::Insert, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) { return type_of(s, k.ptype); },
       std::nullopt,
       {}},
      {"parttypes update imports the parts of a cached type",
       [&](World& w) {
         stale(w, [](DataCacheInner& s, const Keys& k) { s.part_type.rm_inner(k.ptype, k.ipn); });
         w.log(EntityType::PartTypes, ChangeType::Update, object({{"name", json::Value(w.k.ptype)}}));
       },
       [](const DataCacheInner& s, const Keys& k) {
         return std::to_string(s.part_type.exists_inner(k.ptype, k.ipn));
       },
       "1",
       {"GET /api/v1/parts/*"}},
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
       {"GET /api/v1/prjs/*"}},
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
       {"GET /api/v1/prjs/*"}},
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
       {"GET /api/v1/boms/*"}},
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
       {"GET /api/v1/containers/*"}},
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
       {"GET /api/v1/parts/*/*"}},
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
    if (expected == "(server's parts)") expected = server_part_count(w, w.k.ptype);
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
    const auto follow_ups = w.follow_ups();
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

// The sync time is read before the change log is asked, the update time afterwards.
TEST_F(SyncTest, AppliedListSetsTheSyncTimeThenTheUpdateTime) {
  edit_part_on_server("changed");
  EXPECT_TRUE(cache.check_sync_needed());
  const DateTime before = DateTime::now();
  const DateTime logged = server.with_state([](ServerState& s) { return s.change_log().back().changed_at; });
  ASSERT_TRUE(cache.sync_incremental());
  const DateTime after = DateTime::now();
  ASSERT_TRUE(last_sync() && last_updated());
  EXPECT_GE(*last_sync(), before);
  EXPECT_GT(*last_sync(), logged);
  EXPECT_LT(*last_sync(), *last_updated());
  EXPECT_LE(*last_updated(), after);
  EXPECT_EQ(cache.get_last_sync_time(), last_sync()->unix_seconds());
  EXPECT_FALSE(cache.check_sync_needed());
}

TEST_F(SyncTest, RejectedTokenLogsOutAndChangesNothing) {
  edit_part_on_server("changed");
  const std::string before = cache.with_read([](const DataCacheInner& s) { return everything(s); });
  const auto sync_time = last_sync();
  server.end_sessions();
  EXPECT_FALSE(cache.sync_incremental());
  EXPECT_FALSE(cache.check_login());
  EXPECT_EQ(cache.with_read([](const DataCacheInner& s) { return everything(s); }), before);
  EXPECT_EQ(last_sync(), sync_time);
  // Logged out: nothing more is asked.
  server.clear_requests();
  EXPECT_FALSE(cache.sync_incremental());
  EXPECT_FALSE(cache.check_sync_needed());
  EXPECT_TRUE(server.requests().empty());
}

// A list that cannot be read is reported every time, rather than passing for "no changes".
TEST_F(SyncTest, UnreadableListWarnsEachTimeAndChangesNothing) {
  test::LogCapture warnings(log::Level::Warn);
  const std::string before = cache.with_read([](const DataCacheInner& s) { return everything(s); });
  const auto sync_time = last_sync();
  const std::string unknown_kind =
      R"([{"entityType":"widgets","changeType":"insert","changedAt":"2030-01-01T00:00:00Z","entityData":{}}])";
  const std::string unknown_change =
      R"([{"entityType":"parts","changeType":"merge","changedAt":"2030-01-01T00:00:00Z","entityData":{}}])";
  const std::string malformed = R"([{"entityType":"parts","changeType":"insert"}])";
  for (const std::string& body : {unknown_kind, unknown_change, malformed}) {
    SCOPED_TRACE(body);
    server.fault_on("GET", "/api/v1/changelog/*", {.status = 200, .body = body}, 2);
    EXPECT_FALSE(cache.check_sync_needed());
    EXPECT_FALSE(cache.sync_incremental());
    const auto lines = warnings.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0],
                testing::StartsWith("[qm-api] sync: the change list cannot be read: Error parsing json"));
    EXPECT_EQ(lines[0], lines[1]);
  }
  EXPECT_TRUE(cache.check_login());
  EXPECT_EQ(cache.with_read([](const DataCacheInner& s) { return everything(s); }), before);
  EXPECT_EQ(last_sync(), sync_time);
  // A failure of another kind is no news.
  server.fault_on("GET", "/api/v1/changelog/*", {.status = 500});
  EXPECT_FALSE(cache.sync_incremental());
  EXPECT_TRUE(warnings.take().empty());
}

// A change the server records while a sync is under way (its change-log request, or a follow-up
// request after the list came) is in the cache after the next sync.
TEST_F(SyncTest, ChangeDuringSyncIsPresentAfterTheNextSync) {
  for (const char* held_path : {"/api/v1/changelog/*", "/api/v1/prjs/*"}) {
    SCOPED_TRACE(held_path);
    // A project version change, so that the sync also has a follow-up request.
    server.with_state([&](ServerState& s) {
      s.put_project_version(w.k.prj, prjs::PrjVersion::create("v-" + std::string(held_path), "me"));
    });
    auto held = server.hold("GET", held_path);
    auto sync = std::async(std::launch::async, [&] { return cache.sync_incremental(); });
    ASSERT_TRUE(held.wait_until_held());
    edit_part_on_server(held_path);
    held.release();
    ASSERT_TRUE(sync.get());
    ASSERT_TRUE(cache.sync_incremental());
    EXPECT_EQ(mpn(), held_path);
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

}  // namespace
}  // namespace qm::data
