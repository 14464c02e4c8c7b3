// The versions of the kinds of cached data against the stateful server: each moves when its kind really
// changes (an install, a clear, a refresh whose answers differ, a sync, a write of the user's) and only
// then. A walk over the catalogue answers for one version of it, and a view keeps what it computed until
// a version of what it read moves: a write that does not move its kind's version is never seen by either.
// Each such write also tells the cache's journal, so that no answer on its way meanwhile undoes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "data/import/bom_import.hpp"
#include "data/import/part_import.hpp"
#include "data/import/part_type_file.hpp"
#include "data/services/catalogue.hpp"
#include "data/services/distributors.hpp"
#include "data/services/inventory.hpp"
#include "data/services/orders.hpp"
#include "data/services/projects.hpp"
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
  // The server comes before the cache because the cache is built from server.config(). Members are
  // destroyed in reverse order, so the server is still there while the cache goes away.
  StatefulServer server{test::generate_dataset(test::DatasetSpec::small(3))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};

  // The ASSERT forms of gtest return from the function they stand in, which a constructor does not
  // allow, hence EXPECT: a failed login is recorded and the construction goes on.
  World() {
    EXPECT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    EXPECT_TRUE(cache.init());
    // The helpers that pick a sensor or a container look in the cache, not at the server, so the
    // inventory has to be filled before a case runs.
    cache.update_inv();
  }
  // Changes the server's state (its change log follows).
  template <class F>
  void on_server(F change) {
    // The wrapping lambda returns nothing, so a change may itself return a value, as a put does,
    // without with_state passing it on.
    server.with_state([&](ServerState& s) { change(s); });
  }
  // A sync that fails is a test failure of its own, so a case expecting "nothing" cannot pass on
  // the strength of a sync that did not go through.
  void sync() { EXPECT_TRUE(cache.sync_incremental()); }
};

// The kinds whose versions differ, by name; "nothing" when none does.
std::string moved(const DataVersions::Counts& before, const DataVersions::Counts& after) {
  // The names stand in the index order of the counts. A kind added to kDataKinds needs its name
  // here too: an entry left out is a null pointer, from which no std::string can be made.
  static const char* const kNames[kDataKinds] = {"catalogue", "projects", "inventory", "production",
                                                 "distributors"};
  // Names are joined by one space in index order, whatever order the versions moved in. If the
  // counts at 0 and 2 differ, the result is "catalogue inventory".
  std::string out;
  for (size_t k = 0; k < kDataKinds; ++k)
    if (before[k] != after[k]) out += (out.empty() ? "" : " ") + std::string(kNames[k]);
  return out.empty() ? "nothing" : out;
}

// Server edits of one record of each kind; records with a modification time get a newer one.
void edit_part(ServerState& s) {
  // Works on a copy of the first part of the first type in the server's map, then puts it back
  // under the same ipn. Neither begin() is checked, so the generated dataset must have a part in
  // that first type.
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
  // Five more than the quantity held makes sure that the reading differs from what the cache has:
  // a sensor at 10 reports 15. Reporting the same quantity again would not test a change.
  const auto& [sn, sensor] = *s.sensors().begin();
  s.report_quantity(sn, sensor.quantity + 5);
}

// The first cached record (in cache order) of a kind, as a key or a copy.
template <class F>
auto first(World& w, F of) {
  // The plain auto return types drop references, so what comes out is a copy that stays usable
  // after with_read has ended and the cache has changed.
  return w.cache.with_read([&](const DataCacheInner& s) { return of(s); });
}
// A cached type holding parts, and a copy of its first part.
std::pair<std::string, parts::Part> first_part(World& w) {
  // Types without parts are passed over, so the type returned is the first one that holds a part,
  // which need not be the first type in the cache.
  return first(w, [](const DataCacheInner& s) {
    for (const auto& t : s.part_type.data)
      for (const auto& p : t.value.parts.data) return std::pair{t.key, p.value};
    // Marks the test as failed but lets the lambda go on to return a value, which the ASSERT forms
    // could not do here. The empty pair below merely satisfies the return type.
    ADD_FAILURE() << "no part cached";
    return std::pair<std::string, parts::Part>{};
  });
}
std::string first_type(World& w) {
  // Goes through first_part so that the type has at least one part in it; the cases that remove a
  // type therefore remove a filled one.
  return first_part(w).first;
}
int64_t first_project(World& w) {
  // There is no check for an empty list: the dataset must give the cache at least one project. The
  // same holds for the other helpers and cases that take begin() directly.
  return first(w, [](const DataCacheInner& s) { return s.prj.data.begin()->key; });
}
std::string first_container(World& w) {
  return first(w, [](const DataCacheInner& s) { return s.container.data.begin()->value.sn; });
}
// A sensor with a part registered and a quantity.
std::string first_sensor(World& w) {
  // The part and the quantity are both required so that unregistering or resetting the sensor has
  // something to change. The case that registers a part thus takes over a sensor already in use.
  return first(w, [](const DataCacheInner& s) {
    for (const auto& e : s.sensor.entries())
      if (e.value.part_ipn && e.value.quantity > 0) return e.key;
    ADD_FAILURE() << "no sensor holds a part";
    return std::string();
  });
}
// A cached part and another one it does not list as an alternate: its type, its ipn and the other's.
struct Unlinked {
  std::string type;
  int64_t ipn = 0, other = 0;
};
Unlinked unlinked(World& w) {
  const auto [type, part] = first_part(w);
  const parts::Part& p = part;  // a lambda may not capture a structured binding with every compiler
  // The return type is spelled out because the lambda returns a key in one place and a plain 0 in
  // another, from which the compiler could not deduce one type. The search covers the parts of
  // every cached type, not just that of the first part, and passes over the part itself.
  const int64_t other = first(w, [&](const DataCacheInner& s) -> int64_t {
    for (const auto& t : s.part_type.data)
      for (const auto& q : t.value.parts.data)
        if (q.key != p.ipn &&
            std::find(p.alternates.begin(), p.alternates.end(), q.key) == p.alternates.end())
          return q.key;
    return 0;
  });
  return {type, p.ipn, other};
}
// A unit of order 4 (in progress) that is not completed, or (`done`) one that is.
int32_t unit_of_order_4(World& w, bool done) {
  // Looks in the server's state rather than the cache. The case that completes a unit needs one
  // still open, while the case that moves a unit to order 3 takes one already completed.
  return w.server.with_state([&](ServerState& s) {
    for (const auto& [id, p] : s.produced_projects())
      if (p.order_id == 4 && p.time_completed.has_value() == done) return id;
    ADD_FAILURE() << "no such unit";
    return 0;
  });
}
// A part the server holds and the cache does not: its type and ipn.
std::pair<std::string, int64_t> server_only_part(World& w) {
  auto [type, part] = first_part(w);
  parts::Part p = part;  // captured by the lambda below
  // With ipn 0 the copy is put as a new part instead of overwriting the one it was copied from.
  // The ipn it ends up with is read from the record that put_part returns.
  p.ipn = 0;
  p.mpn = "SERVER-ONLY";
  // No sync or refresh follows, so the cache knows nothing of the part until the case itself
  // fetches it.
  const int64_t ipn = w.server.with_state([&](ServerState& s) { return s.put_part(p).ipn; });
  return {type, ipn};
}

// Runs a table of actions, each against a server and cache of its own, and compares the exact set
// of kinds that moved. A version that moves without need therefore fails the test just as one that
// stays put does. A new way of changing the cache needs a row here.
TEST(DataVersions, MoveWhenTheirKindChangesAndOnlyThen) {
  // Shared by all cases, which is why the files they write have different names: cache.json,
  // parts.csv, type.json and bom.csv.
  const test::TempDir dir;
  // Has to list the kinds in the order used by moved(), since the two strings are compared as they
  // are.
  const std::string all = "catalogue projects inventory production distributors";
  struct Case {
    const char* what;
    std::function<void(World&)> act;
    std::string moved;
    // The default lets a row end after its expected kinds; the row that unlinks an alternate is
    // the one that supplies a step of its own.
    std::function<void(World&)> before = [](World&) {};  // made before the versions are read
  };
  // Filled by that row's before step and read by its act step, both of which capture it by
  // reference. The act step cannot look the pair up itself, because unlinked() passes over parts
  // that are already alternates.
  Unlinked linked;  // by the case that unlinks
  const auto file = [&](const char* name, const std::string& text) {
    const std::string path = dir.file(name);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is handed to an import.
    std::ofstream(path) << text;
    return path;
  };
  const Case cases[] = {
      {"a full download installed",
       [](World& w) {
         // Asks for a download, which init then installs. A later row shows that mark_clear alone
         // moves nothing, so the versions that move here are the work of the install.
         w.cache.mark_clear();
         EXPECT_TRUE(w.cache.init());
       },
       all},
      {"a snapshot read",
       [&](World& w) {
         // The file holds just what the cache held a moment ago, yet all versions are expected to
         // move: loading a snapshot counts as a change whatever its contents. A failed ASSERT here
         // leaves this lambda only, and the checks after it still run.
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
         // The time of the last update has to advance even though no version does. Without this
         // check a refresh that did nothing at all would also give "nothing".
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
         // Edits a copy of the first container's location on the server; the cache learns of it
         // through the sync alone.
         w.on_server([](ServerState& s) {
           containers::Container c = s.containers().begin()->second;
           c.location += "-moved";
           s.put_container(std::move(c));
         });
         w.sync();
       },
       "inventory"},
      {"a sync of a distributor", [](World& w) { w.on_server(edit_distributor), w.sync(); }, "distributors"},
      {"a sync of a part removed",
       [](World& w) {
         // The ipn comes from the cache, so the part removed on the server is one that the cache
         // holds and has to drop.
         const int64_t ipn = first_part(w).second.ipn;
         w.on_server([&](ServerState& s) { s.remove_part(ipn); });
         w.sync();
       },
       "catalogue"},
      {"a sync of a part moved to another type",
       [](World& w) {
         // The part keeps its ipn and changes only its type, so the sync has to treat it as a move
         // between types rather than as a new part.
         parts::Part p = first_part(w).second;
         w.on_server([&](ServerState& s) {
           for (const auto& [name, type] : s.part_types())
             if (name != p.ptype) {
               // Changing ptype also changes what the loop compares with, so it must stop here.
               // With types A, B and C and a part of A, B is chosen; without the break, C would
               // differ from B and be taken instead.
               p.ptype = name;
               break;
             }
           p.time_modified = s.now();
           s.put_part(p);
         });
         w.sync();
       },
       "catalogue"},
      {"a sync of a part type removed",
       [](World& w) {
         // The name is read before the server is changed, and the type has parts, so the sync has
         // to deal with a type that is not empty.
         const std::string type = first_type(w);
         w.on_server([&](ServerState& s) { s.remove_part_type(type); });
         w.sync();
       },
       "catalogue"},
      {"a parts refresh after a new part", [](World& w) { server_only_part(w), w.cache.update_parts(); },
       "catalogue"},
      {"the data cleared", [](World& w) { w.cache.clear(); }, all},
      {"a download asked for (the data stays in view until it installs)",
       [](World& w) { w.cache.mark_clear(); }, "nothing"},

      // The user's writes, each through the server.
      {"the user adds a part",
       [](World& w) {
         // The binding is a copy, free to be altered. With ipn 0 and another mpn it serves as a
         // new part of the same type.
         auto [type, p] = first_part(w);
         p.ipn = 0;
         p.mpn = "NEW-1";
         EXPECT_TRUE(catalogue::add_part(w.cache, type, p));
       },
       "catalogue"},
      {"the user edits a part",
       [](World& w) {
         auto [type, p] = first_part(w);
         p.mpn += "-edited";
         EXPECT_TRUE(catalogue::edit_part(w.cache, type, p));
       },
       "catalogue"},
      {"the user removes a part",
       [](World& w) {
         const auto [type, p] = first_part(w);
         EXPECT_TRUE(catalogue::rm_part(w.cache, type, p.ipn));
       },
       "catalogue"},
      {"the user removes a part the server does not hold",
       [](World& w) { EXPECT_FALSE(catalogue::rm_part(w.cache, first_type(w), 999999)); }, "nothing"},
      {"the user adds a part type",
       [](World& w) { EXPECT_TRUE(catalogue::add_part_type(w.cache, "fresh type", 0, {"size"})); },
       "catalogue"},
      {"the user adds a part type of a name held",
       [](World& w) { EXPECT_FALSE(catalogue::add_part_type(w.cache, first_type(w), 0, {})); }, "nothing"},
      {"the user removes a part type",
       [](World& w) { EXPECT_TRUE(catalogue::rm_part_type(w.cache, first_type(w))); }, "catalogue"},
      {"the user links an alternate",
       [](World& w) {
         // The pair must not be linked yet; linking one that already is would not be a change to
         // look for.
         const Unlinked u = unlinked(w);
         EXPECT_TRUE(catalogue::add_part_alternate(w.cache, u.type, u.ipn, u.other, true));
       },
       "catalogue"},
      {"the user unlinks an alternate",
       [&](World& w) {
         EXPECT_TRUE(catalogue::rm_part_alternate(w.cache, linked.type, linked.ipn, linked.other, true));
       },
       "catalogue",
       [&](World& w) {
         // Linking is itself a write that moves the catalogue. Done in the before step, it is over
         // when the versions are read, so the move that is counted comes from the unlinking.
         linked = unlinked(w);
         EXPECT_TRUE(catalogue::add_part_alternate(w.cache, linked.type, linked.ipn, linked.other, true));
       }},
      {"a part the cache lacks fetched for a view",
       [](World& w) {
         // The call reads from the user's point of view, but the part it brings from the server is
         // kept in the cache, and that is a change of the catalogue.
         const auto [type, ipn] = server_only_part(w);
         EXPECT_TRUE(catalogue::get_part(w.cache, type, ipn));
       },
       "catalogue"},
      {"a part the cache lacks fetched in a batch",
       [](World& w) {
         const auto [type, ipn] = server_only_part(w);
         // The batch takes pairs of type and unsigned ipn, hence the cast; this one has a single
         // pair.
         EXPECT_TRUE(w.cache.get_many_parts({{type, uint64_t(ipn)}}));
       },
       "catalogue"},
      {"the user imports parts",
       [&](World& w) {
         EXPECT_TRUE(import::part_csv::import_csv_parts(w.cache, first_type(w),
                                                        file("parts.csv", "MFG,MPN\nACME,CSV-1\n")));
       },
       "catalogue"},
      {"the user imports a part type",
       [&](World& w) {
         EXPECT_TRUE(part_type_file::import_part_type_def(w.cache,
                                                          file("type.json", R"({"name": "imported type"})")));
       },
       "catalogue"},
      {"the user adds a project",
       [](World& w) { EXPECT_TRUE(projects::add_prj(w.cache, prjs::Prj::create(0, "Fresh", "PRJ-FRESH"))); },
       "projects"},
      {"the user edits a project",
       [](World& w) {
         auto p = first(w, [](const DataCacheInner& s) { return s.prj.data.begin()->value; });
         p.mfg += "-edited";
         EXPECT_TRUE(projects::edit_prj(w.cache, p));
       },
       "projects"},
      {"the user adds a project version",
       [](World& w) {
         EXPECT_TRUE(
             projects::add_prj_version(w.cache, first_project(w), prjs::PrjVersion::create("v99", "admin")));
       },
       "projects"},
      {"the user removes a project",
       [](World& w) { EXPECT_TRUE(projects::rm_prj(w.cache, first_project(w))); }, "projects"},
      {"the user adds a BOM",
       [](World& w) {
         EXPECT_TRUE(projects::add_bom(w.cache, boms::Bom::create("Fresh BOM", first_project(w))));
       },
       "projects"},
      {"the user removes a BOM",
       [](World& w) {
         const int64_t ipn = first(w, [](const DataCacheInner& s) { return s.bom.data.begin()->key; });
         EXPECT_TRUE(projects::rm_bom(w.cache, ipn));
       },
       "projects"},
      {"the user imports a BOM",
       [&](World& w) {
         // The row names a part that the cache already has, by its mfg, mpn and type, with
         // quantity 2 and the DNP column left empty. Only the projects may move, so the import
         // must not add to the catalogue. The fields are written without quotes, so they must not
         // contain a comma.
         const auto [type, p] = first_part(w);
         const std::string path =
             file("bom.csv", "MFG,MPN,Type,Quantity,DNP\n" + p.mfg + "," + p.mpn + "," + type + ",2,\n");
         EXPECT_TRUE(import::bom_csv::import_csv_bom(w.cache, "Imported", "v1", path, first_project(w)));
       },
       "projects"},
      {"the user moves a container",
       [](World& w) { EXPECT_TRUE(inventory::move_container(w.cache, first_container(w), "Shelf 9")); },
       "inventory"},
      {"the user deletes a container",
       [](World& w) { EXPECT_TRUE(inventory::delete_container(w.cache, first_container(w))); }, "inventory"},
      {"the user registers a part on a sensor",
       [](World& w) {
         const auto [type, p] = first_part(w);
         EXPECT_TRUE(inventory::register_part(w.cache, first_sensor(w), type, p.ipn, 3));
       },
       "inventory"},
      {"the user unregisters a sensor's part",
       [](World& w) { EXPECT_TRUE(inventory::unregister_part(w.cache, first_sensor(w))); }, "inventory"},
      {"the user resets a sensor",
       [](World& w) { EXPECT_TRUE(inventory::reset_sensor(w.cache, first_sensor(w))); }, "inventory"},
      {"the user creates an order source",
       [](World& w) { EXPECT_TRUE(orders::create_source(w.cache, "Fresh source", std::nullopt)); },
       "production"},
      {"the user renames an order source",
       [](World& w) {
         const std::string name =
             first(w, [](const DataCacheInner& s) { return s.production_sources.data.begin()->key; });
         EXPECT_TRUE(orders::edit_source(w.cache, name, "Renamed", std::nullopt));
       },
       "production"},
      {"the user deletes an order source",
       [](World& w) {
         const std::string name =
             first(w, [](const DataCacheInner& s) { return s.production_sources.data.begin()->key; });
         EXPECT_TRUE(orders::delete_source(w.cache, name));
       },
       "production"},
      {"the user creates an order", [](World& w) { EXPECT_TRUE(orders::create_order(w.cache, "alice", {})); },
       "production"},
      {"the user changes an order's status",
       [](World& w) {
         // The order numbers are written out rather than looked up: these rows rely on the
         // generated dataset having orders 1, 3 and 4.
         EXPECT_TRUE(orders::update_status(w.cache, 1, production::ProductionStatus::Pending));
       },
       "production"},
      {"the user changes an order's lines",
       [](World& w) {
         EXPECT_TRUE(orders::update_lines(w.cache, 1, production::LinesUpdate{{{"PRJ-Z", "v9", 7, 0}}}));
       },
       "production"},
      {"the user deletes an order", [](World& w) { EXPECT_TRUE(orders::delete_order(w.cache, 1)); },
       "production"},
      {"the user completes a produced project",
       [](World& w) { EXPECT_TRUE(orders::complete_produced(w.cache, unit_of_order_4(w, false))); },
       "production"},
      {"the user moves a produced project to another order",
       [](World& w) { EXPECT_TRUE(orders::reassign_produced(w.cache, unit_of_order_4(w, true), 3)); },
       "production"},
      {"the user adds a distributor",
       [](World& w) { EXPECT_TRUE(distributors::add(w.cache, "Fresh distributor", "octopart")); },
       "distributors"},
      {"the user edits a distributor",
       [](World& w) {
         const std::string name =
             first(w, [](const DataCacheInner& s) { return s.distributors.data.begin()->key; });
         distributors::Change change;
         change.plugin = "edited";
         EXPECT_TRUE(distributors::edit(w.cache, name, change));
       },
       "distributors"},
      {"the user removes a distributor",
       [](World& w) {
         const std::string name =
             first(w, [](const DataCacheInner& s) { return s.distributors.data.begin()->key; });
         EXPECT_TRUE(distributors::rm(w.cache, name));
       },
       "distributors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server and cache for every row, so a row that removes a project or clears the data
    // leaves nothing behind for the next.
    World w;
    c.before(w);
    // Read after the login, the download and the before step, all of which may move versions that
    // are not the row's concern.
    const DataVersions::Counts before = w.cache.data_versions();
    // A write that changes a record tells the journal too, for the answers on their way meanwhile.
    MergeWatch watch(w.cache);
    // Runs while the watch is open, in the place of a write made while an answer is still on its
    // way.
    c.act(w);
    EXPECT_EQ(moved(before, w.cache.data_versions()), c.moved);
    // Asks whether anything at all was written since the watch began, not which kind. The answer
    // must agree with the versions: true for an install or an edit, false for a sync that brings
    // nothing or a write that the server refuses.
    EXPECT_EQ(watch.merge([&](DataCacheInner& s) { return watch.any_written(s); }), c.moved != "nothing");
  }
}

}  // namespace
}  // namespace qm::data
