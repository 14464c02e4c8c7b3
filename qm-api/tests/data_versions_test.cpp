// The versions of the kinds of cached data against the stateful server: each moves when its kind really
// changes (an install, a refresh whose answers differ, a sync) and only then.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "data/store/data_cache.hpp"
#include "server.hpp"
#include "temp_files.hpp"

namespace qm::data {
namespace {

using test::ServerState;
using test::StatefulServer;

constexpr size_t kRoom = 256;

// A client holding all of the server's data, inventory included.
struct World {
  StatefulServer server{test::generate_dataset(test::DatasetSpec::small(3))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};

  World() {
    EXPECT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    EXPECT_TRUE(cache.init());
    cache.update_inv();
  }
  // Changes the server's state (its change log follows).
  template <class F>
  void on_server(F change) {
    server.with_state([&](ServerState& s) { change(s); });
  }
  void sync() { EXPECT_TRUE(cache.sync_incremental()); }
};

// The kinds whose versions differ, by name; "nothing" when none does.
std::string moved(const DataVersions::Counts& before, const DataVersions::Counts& after) {
  static const char* const kNames[kDataKinds] = {"catalogue", "projects", "inventory", "production",
                                                 "distributors"};
  std::string out;
  for (size_t k = 0; k < kDataKinds; ++k)
    if (before[k] != after[k]) out += (out.empty() ? "" : " ") + std::string(kNames[k]);
  return out.empty() ? "nothing" : out;
}

// Server edits of one record of each kind; records with a modification time get a newer one.
void edit_part(ServerState& s) {
  parts::Part p = *s.part(s.part_types().begin()->second.parts.begin()->first);
  p.mpn += "-edited";
  p.time_modified = s.now();
  s.put_part(std::move(p));
}
void edit_project(ServerState& s) {
  prjs::Prj p = s.projects().begin()->second;
  p.mfg += "-edited";
  p.time_modified = s.now();
  s.put_project(std::move(p));
}
void edit_bom(ServerState& s) {
  boms::Bom b = s.boms().begin()->second;
  b.name += "-edited";
  b.time_modified = s.now();
  s.put_bom(std::move(b));
}
void edit_order(ServerState& s) {
  production::ProductionOrder o = s.orders().begin()->second;
  o.requestor += "-edited";
  s.put_order(std::move(o));
}
void edit_distributor(ServerState& s) {
  api::distributor::Distributor d = s.distributors().begin()->second;
  d.plugin = "edited";
  s.put_distributor(std::move(d));
}
void sensor_reading(ServerState& s) {
  const auto& [sn, sensor] = *s.sensors().begin();
  s.report_quantity(sn, sensor.quantity + 5);
}

TEST(DataVersions, MoveWhenTheirKindChangesAndOnlyThen) {
  const test::TempDir dir;
  const std::string all = "catalogue projects inventory production distributors";
  struct Case {
    const char* what;
    std::function<void(World&)> act;
    std::string moved;
  };
  const Case cases[] = {
      {"a full download installed",
       [](World& w) {
         w.cache.mark_clear();
         EXPECT_TRUE(w.cache.init());
       },
       all},
      {"a snapshot read",
       [&](World& w) {
         const std::string path = dir.file("cache.json");
         ASSERT_TRUE(w.cache.dump_to_file(path));
         ASSERT_TRUE(w.cache.load_from_file(path));
       },
       all},
      {"a refresh of everything whose answers equal the cache",
       [](World& w) {
         auto updated = [&] {
           return w.cache.with_read([](const DataCacheInner& s) { return s.last_updated; });
         };
         const auto before = updated();
         w.cache.update_local();
         EXPECT_GT(updated(), before);  // the cache is up to date as of now
       },
       "nothing"},
      {"an inventory refresh after a sensor reading",
       [](World& w) { w.on_server(sensor_reading), w.cache.update_inv(); }, "inventory"},
      {"a parts refresh after a part edit", [](World& w) { w.on_server(edit_part), w.cache.update_parts(); },
       "catalogue"},
      {"a projects refresh after a project edit",
       [](World& w) { w.on_server(edit_project), w.cache.update_prjs(); }, "projects"},
      {"a refresh of everything after an order edit",
       [](World& w) { w.on_server(edit_order), w.cache.update_local(); }, "production"},
      {"a refresh of everything after a distributor edit",
       [](World& w) { w.on_server(edit_distributor), w.cache.update_local(); }, "distributors"},
      {"a sync of nothing", [](World& w) { w.sync(); }, "nothing"},
      {"a sync of a part", [](World& w) { w.on_server(edit_part), w.sync(); }, "catalogue"},
      {"a sync of a new part type",
       [](World& w) { w.on_server([](ServerState& s) { s.add_part_type("Fresh", {}); }), w.sync(); },
       "catalogue"},
      {"a sync of a project", [](World& w) { w.on_server(edit_project), w.sync(); }, "projects"},
      {"a sync of a BOM", [](World& w) { w.on_server(edit_bom), w.sync(); }, "projects"},
      {"a sync of an order source",
       [](World& w) {
         w.on_server([](ServerState& s) { s.put_order_source({"Fresh source", std::nullopt}); });
         w.sync();
       },
       "production"},
      {"a sync of an order", [](World& w) { w.on_server(edit_order), w.sync(); }, "production"},
      {"a sync of a sensor reading", [](World& w) { w.on_server(sensor_reading), w.sync(); }, "inventory"},
      {"a sync of a container",
       [](World& w) {
         w.on_server([](ServerState& s) {
           containers::Container c = s.containers().begin()->second;
           c.location += "-moved";
           s.put_container(std::move(c));
         });
         w.sync();
       },
       "inventory"},
      {"a sync of a distributor", [](World& w) { w.on_server(edit_distributor), w.sync(); }, "distributors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    const DataVersions::Counts before = w.cache.data_versions();
    c.act(w);
    EXPECT_EQ(moved(before, w.cache.data_versions()), c.moved);
  }
}

}  // namespace
}  // namespace qm::data
