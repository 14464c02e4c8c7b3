// A refresh reads the server's lists with no lock held and merges them afterwards, a fetch of records
// not cached stores its answer afterwards, a write re-reads what it changed, and a sync applies a change
// list read before its follow-up requests. What left the cache in between — the user's removal, a sync's
// removal or move, a download that replaced the data — is still in an answer read before it went, and must
// stay out after the merge and after the sync that follows; a record a sync or the user changed in between
// must stay as they left it. What the answer's merge leaves out is left out per record: a record of the same
// kind that did not change meanwhile is still taken from the answer, and nothing the answer omits goes
// unless it left the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache_compare.hpp"
#include "data/services/catalogue.hpp"
#include "data/services/distributors.hpp"
#include "data/services/inventory.hpp"
#include "data/services/orders.hpp"
#include "data/services/projects.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/journal.hpp"
#include "server.hpp"

namespace qm::data {
namespace {

using test::ServerState;
using test::StatefulServer;

constexpr size_t kRoom = 256;

// The kinds whose records a race compares with the server's, whole.
enum class Records { Produced, Orders, Sources, Distributors, Projects, Boms };

// The server's records as cache_compare.hpp's texts_of gives a cache's: record text by key text.
template <class Map, class KeyOf>
Texts server_texts(const Map& records, KeyOf key_of) {
  Texts out;
  for (const auto& [id, record] : records) out[json::to_text(key_of(record))] = text_of(record);
  return out;
}

// A signed-in client holding the server's data, its inventory included.
struct World {
  StatefulServer server{test::generate_dataset(test::DatasetSpec::small(1))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};  // after the server: it closes first
  std::string first_type;  // the cache's first part type: its list is read before the last one's
  std::string last_type;
  int64_t ipn = 0;        // a part of the first type
  int64_t last_ipn = 0;   // a part of the last type
  std::string container;  // a container's serial
  int64_t container_ipn = 0;
  std::string sensor;               // a sensor's serial
  std::optional<std::string> slot;  // what the container's first slot holds at the start
  int32_t produced = 0;             // a produced project whose order the server holds
  int32_t order = 0;                // that order
  // Two records of a kind: one the user writes, and one the server changes before a refresh reads it.
  int32_t other_order = 0;
  int64_t prj = 0, other_prj = 0;
  int64_t bom = 0, other_bom = 0;
  std::string dist, other_dist;
  // A sync under way, held at one of its follow-up requests (released before the sync is waited for).
  std::future<bool> sync_run;
  std::optional<test::HeldRequest> sync_fetch;

  World() {
    EXPECT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    EXPECT_TRUE(cache.init());
    cache.update_inv();
    cache.with_read([&](const DataCacheInner& s) {
      for (const auto& t : s.part_type.data) {
        if (first_type.empty()) first_type = t.key;
        last_type = t.key;
      }
      ipn = s.part_type.data.get_value(first_type)->parts.data.begin()->key;
      last_ipn = s.part_type.data.get_value(last_type)->parts.data.begin()->key;
      const auto& box = *s.container.data.begin();
      container = box.value.sn;
      container_ipn = box.key;
      sensor = s.sensor.entries().begin()->key;
      for (const auto& p : s.produced_projects.data)
        if (!order && s.production_orders.data.exists(p.value.order_id)) {
          produced = p.key;
          order = p.value.order_id;
        }
      return 0;
    });
    EXPECT_NE(first_type, last_type);
    EXPECT_NE(order, 0);
    slot = slot_now();
    server.with_state([&](ServerState& s) {
      for (const auto& [id, o] : s.orders())
        if (id != order) other_order = id;
      prj = s.projects().begin()->first;
      other_prj = std::next(s.projects().begin())->first;
      bom = s.boms().begin()->first;
      other_bom = std::next(s.boms().begin())->first;
      dist = s.distributors().begin()->second.name;
      other_dist = std::next(s.distributors().begin())->second.name;
    });
    EXPECT_NE(other_order, 0);
  }

  // The server changes the other record of the kind (a newer copy, for kinds with a modification time).
  void server_changes_other(Records kind) {
    server.with_state([&](ServerState& s) {
      switch (kind) {
        case Records::Orders: {
          production::ProductionOrder o = *s.order(other_order);
          o.requestor += " (server)";
          s.put_order(std::move(o));
          return;
        }
        case Records::Projects: {
          prjs::Prj p = *s.project(other_prj);
          p.name += " (server)";
          p.time_modified = s.now();
          s.put_project(std::move(p));
          return;
        }
        case Records::Boms: {
          boms::Bom b = *s.bom(other_bom);
          b.name += " (server)";
          b.time_modified = s.now();
          s.put_bom(std::move(b));
          return;
        }
        case Records::Distributors: {
          for (const auto& [id, d] : s.distributors())
            if (d.name == other_dist) {
              api::distributor::Distributor changed = d;
              changed.plugin += "-server";
              s.put_distributor(std::move(changed));
              return;
            }
          return;
        }
        default:
          FAIL() << "no other record of this kind";
      }
    });
  }
  // Whether the cache's copy of that other record is not the server's.
  bool other_differs(Records kind) {
    switch (kind) {
      case Records::Orders:
        return differs(kind, json::to_text(other_order));
      case Records::Projects:
        return differs(kind, json::to_text(other_prj));
      case Records::Boms:
        return differs(kind, json::to_text(other_bom));
      default:
        return differs(kind, json::to_text(other_dist));
    }
  }

  // Whether the cache's records of the kind (or its record under the key, as JSON text) differ from the
  // server's.
  bool differs(Records kind, const std::optional<std::string>& key = std::nullopt) {
    const Texts cached = cache.with_read([&](const DataCacheInner& s) {
      switch (kind) {
        case Records::Produced:
          return texts_of(s.produced_projects.data);
        case Records::Orders:
          return texts_of(s.production_orders.data);
        case Records::Sources:
          return texts_of(s.production_sources.data);
        case Records::Distributors:
          return texts_of(s.distributors.data);
        case Records::Projects:
          return texts_of(s.prj.data);
        case Records::Boms:
          break;
      }
      return texts_of(s.bom.data);
    });
    const Texts held = server.with_state([&](ServerState& s) {
      auto id = [](const auto& r) { return r.id; };
      auto name = [](const auto& r) { return r.name; };
      auto ipn = [](const auto& r) { return r.ipn; };
      switch (kind) {
        case Records::Produced:
          return server_texts(s.produced_projects(), id);
        case Records::Orders:
          return server_texts(s.orders(), id);
        case Records::Sources:
          return server_texts(s.order_sources(), name);
        case Records::Distributors:
          return server_texts(s.distributors(), name);
        case Records::Projects:
          return server_texts(s.projects(), ipn);
        case Records::Boms:
          break;
      }
      return server_texts(s.boms(), ipn);
    });
    if (!key) return cached != held;
    const auto a = cached.find(*key), b = held.find(*key);
    return (a == cached.end()) != (b == held.end()) || (a != cached.end() && a->second != b->second);
  }
  // The JSON text of the key of the server's distributor at this place.
  std::string distributor_key(size_t place) {
    return server.with_state([&](ServerState& s) {
      return json::to_text(std::next(s.distributors().begin(), std::ptrdiff_t(place))->second.name);
    });
  }
  // Whether the cache's definition of the part type (its id, its information keys) is not the server's.
  bool type_differs(const std::string& type) {
    const auto cached = cache.with_read([&](const DataCacheInner& s) -> std::optional<api::PartType> {
      const cache::PartTypeDef* def = s.part_type.data.get_value(type);
      return def ? std::optional(def->meta) : std::nullopt;
    });
    return server.with_state([&](ServerState& s) {
      const test::PartTypeEntry* held = s.part_type(type);
      return !cached || !held || cached->id != held->meta.id || cached->infoKeys != held->meta.infoKeys;
    });
  }
  std::optional<std::string> mpn_of(const std::string& type, int64_t key) {
    return cache.with_read([&](const DataCacheInner& s) -> std::optional<std::string> {
      const parts::Part* p = s.part_type.get_value_inner(type, key);
      return p ? std::optional(p->mpn) : std::nullopt;
    });
  }

  bool part_cached(const std::string& type, int64_t key) {
    return cache.with_read([&](const DataCacheInner& s) { return s.part_type.exists_inner(type, key); });
  }
  size_t parts_of(const std::string& type) {
    return cache.with_read([&](const DataCacheInner& s) -> size_t {
      const cache::PartTypeDef* def = s.part_type.data.get_value(type);
      return def ? def->parts.data.len() : 0;
    });
  }
  bool type_cached(const std::string& type) {
    return cache.with_read([&](const DataCacheInner& s) { return s.part_type.data.exists(type); });
  }
  bool container_cached() {
    return cache.with_read([&](const DataCacheInner& s) { return s.container.data.exists(container_ipn); });
  }
  bool sensor_holds(const std::string& type, int64_t key) {
    return cache.with_read([&](const DataCacheInner& s) {
      const sensors::Sensor* held = s.sensor.entries().get_value(sensor);
      return held && held->part_ipn == key && held->part_type == type;
    });
  }
  // What the container's first slot holds.
  std::optional<std::string> slot_now() {
    return cache.with_read([&](const DataCacheInner& s) -> std::optional<std::string> {
      const containers::Container* box = s.container.data.get_value(container_ipn);
      if (!box) return std::nullopt;
      const auto at = box->sensors.find(containers::ContainerPos{0, 0});
      return at == box->sensors.end() ? std::nullopt : at->second;
    });
  }
  bool sensor_cached() {
    return cache.with_read([&](const DataCacheInner& s) { return s.sensor.entries().exists(sensor); });
  }
  // Whether the cache's copy of the part that change_elsewhere changes is not the server's.
  bool differs_elsewhere() {
    const auto [key, mpn] = server.with_state([&](ServerState& s) {
      const parts::Part& p = s.part_types().at(last_type).parts.begin()->second;
      return std::pair{p.ipn, p.mpn};
    });
    return mpn_of(last_type, key) != mpn;
  }
  // Another change on the server, in the last type, so that the next sync has something to apply.
  void change_elsewhere() {
    server.with_state([&](ServerState& s) {
      parts::Part p = *s.part(last_type, s.part_types().at(last_type).parts.begin()->first);
      p.mpn += "-changed";
      p.time_modified = s.now();
      s.put_part(std::move(p));
    });
  }
};

struct Race {
  const char* name;
  // A refresh, a fetch, a write that reads again what it changed, or a sync, on a thread of its own.
  std::function<void(World&)> ask;
  // The request held while the change lands: one the refresh asks for after the list that holds what
  // changes, the fetch's or the re-read's own with its answer made, or the sync's follow-up fetch.
  std::function<test::HeldRequest(World&)> hold;
  std::function<void(World&)> change;  // what the cache loses or changes meanwhile
  std::function<bool(World&)> undone;  // whether the cache shows it undone
  // Whether the cache lacks what the server holds and the answer or the next sync must bring.
  std::function<bool(World&)> behind = nullptr;
  enum From { AfterTheMerge, AfterTheNextSync } behind_from = AfterTheNextSync;
};

TEST(MergeWatch, NothingTheCacheLostOrChangedWhileTheAnswerWasOnItsWayIsUndone) {
  // The server's change, and the client's sync of it 5 s later, the server's clock known from an answer
  // meanwhile: past the overlap with which a sync starts, so that no later sync sees the change again.
  auto synced = [](World& t, const std::function<void(ServerState&)>& change) {
    t.server.with_state(change);
    t.server.set_clock_offset(std::chrono::seconds(5));
    (void)t.cache.get_worker_status();
    t.change_elsewhere();
    ASSERT_TRUE(t.cache.sync_incremental());
  };
  const auto parts = [](World& t) { t.cache.update_parts(); };
  const auto inventory = [](World& t) { t.cache.update_inv(); };
  const auto everything = [](World& t) { t.cache.update_local(); };
  const auto prjs = [](World& t) { t.cache.update_prjs(); };
  // The server changes another record of the kind, then the cache refreshes: the refresh's answer holds the
  // server's newer copy of a record the cache does not write meanwhile.
  auto server_first = [](Records kind, std::function<void(World&)> refresh) {
    return [kind, refresh](World& t) {
      t.server_changes_other(kind);
      refresh(t);
    };
  };
  // A sync reads its list, which holds a version of the project or BOM of the race (so that the sync fetches
  // it), and is held at that fetch; meanwhile the server changes the other record of the kind and the cache
  // refreshes its projects and BOMs.
  auto sync_then_refresh = [](Records kind) {
    return [kind](World& t) {
      const bool project = kind == Records::Projects;
      t.server.with_state([&](ServerState& s) {
        if (project)
          s.put_project_version(t.prj, prjs::PrjVersion::create("v-sync", "me"));
        else
          s.put_bom_version(t.bom, {"v-sync", s.now(), {}});
      });
      t.sync_fetch = t.server.hold("POST", project ? "/api/v1/prjs/batch" : "/api/v1/boms/batch");
      t.sync_run = std::async(std::launch::async, [&t] { return t.cache.sync_incremental(); });
      ASSERT_TRUE(t.sync_fetch->wait_until_held());
      t.server_changes_other(kind);
      t.cache.update_prjs();
    };
  };
  // The server changes that record again, then the held sync goes on: its fetch brings the server's copy.
  auto sync_applies = [](std::function<void(World&, ServerState&)> on_server) {
    return [on_server](World& t) {
      t.server.with_state([&](ServerState& s) { on_server(t, s); });
      t.sync_fetch->release();
      ASSERT_TRUE(t.sync_run.get());
    };
  };
  const auto last_list = [](World& t) { return t.server.hold("GET", "/api/v1/parts/" + t.last_type); };
  auto get = [](const char* path) { return [path](World& t) { return t.server.hold("GET", path); }; };
  auto get_answer = [](const char* path) {
    return [path](World& t) { return t.server.hold_answer("GET", path); };
  };
  // The server's distributor at this place gets another plugin.
  auto change_distributor = [](size_t place) {
    return [place](ServerState& s) {
      api::distributor::Distributor d = std::next(s.distributors().begin(), std::ptrdiff_t(place))->second;
      d.plugin += "-changed";
      s.put_distributor(std::move(d));
    };
  };
  // The server removes the first part type and creates it again (another id, other information keys),
  // then the cache refreshes its parts.
  const auto brings_type_again = [](World& t) {
    t.server.with_state([&](ServerState& s) {
      s.remove_part_type(t.first_type);
      s.add_part_type(t.first_type, {"Value", "Again"});
    });
    t.cache.update_parts();
  };
  // The server edits the first type's part, adds a part type, and the cache syncs both.
  const auto listed_sync = [](World& t) {
    t.server.with_state([&](ServerState& s) {
      parts::Part p = *s.part(t.ipn);
      p.mpn = "LISTED";
      p.time_modified = s.now();
      s.put_part(std::move(p));
      s.add_part_type("fetched", {"Value"});
    });
    ASSERT_TRUE(t.cache.sync_incremental());
  };
  const auto held_fetch = [](World& t) { return t.server.hold("GET", "/api/v1/parts/fetched"); };
  // A part the cache does not hold (the server does): fetched on its own or in a batch.
  auto uncached = [](World& t) {
    t.cache.with_write([&](DataCacheInner& s) {
      return s.part_type.data.get_mut_value(t.first_type)->parts.data.rm(t.ipn);
    });
  };
  const std::vector<Race> races = {
      {"the user removes a part", parts, last_list,
       [](World& t) { ASSERT_TRUE(catalogue::rm_part(t.cache, t.first_type, t.ipn)); },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      {"the user removes a part type", parts, last_list,
       [](World& t) { ASSERT_TRUE(catalogue::rm_part_type(t.cache, t.first_type)); },
       [](World& t) { return t.type_cached(t.first_type) || t.parts_of(t.first_type) > 0; }},
      {"a sync removes a part", parts, last_list,
       [&](World& t) { synced(t, [&](ServerState& s) { s.remove_part(t.ipn); }); },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      {"a sync moves a part to another type", parts, last_list,
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           parts::Part p = *s.part(t.ipn);
           p.ptype = t.last_type;
           p.time_modified = s.now();
           s.put_part(std::move(p));
         });
         EXPECT_TRUE(t.part_cached(t.last_type, t.ipn));
       },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      {"a sync empties a type the server removed", parts, last_list,
       [&](World& t) { synced(t, [&](ServerState& s) { s.remove_part_type(t.first_type); }); },
       [](World& t) { return t.parts_of(t.first_type) > 0; }},
      {"a download replaces the data", parts, last_list,
       [](World& t) {
         t.server.with_state([&](ServerState& s) { s.remove_part(t.ipn); });
         t.cache.mark_clear();
         ASSERT_TRUE(t.cache.init());
       },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      {"the user deletes a container", inventory, get("/api/v1/sensors"),
       [](World& t) { ASSERT_TRUE(inventory::delete_container(t.cache, t.container)); },
       [](World& t) { return t.container_cached(); }},
      {"a sync removes a sensor", everything, get("/api/v1/production/sources"),
       [&](World& t) { synced(t, [&](ServerState& s) { s.remove_sensor(t.sensor); }); },
       [](World& t) { return t.sensor_cached(); }},
      {"a sync registers another part on a sensor", everything, get("/api/v1/production/sources"),
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           sensors::Sensor sensor = *s.sensor(t.sensor);
           sensor.assign_part(t.last_type, t.last_ipn);
           s.put_sensor(std::move(sensor));
         });
       },
       [](World& t) { return !t.sensor_holds(t.last_type, t.last_ipn); }},
      {"a sync changes what a container's slot holds", inventory, get("/api/v1/sensors"),
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           ASSERT_TRUE(
               s.place_sensor(t.container_ipn, 0, 0, t.slot ? std::nullopt : std::optional(t.sensor)));
         });
       },
       [](World& t) { return t.slot_now() == t.slot; }},
      {"a sync removes a part fetched in a batch",
       [&](World& t) {
         uncached(t);
         (void)t.cache.get_many_parts({{t.first_type, uint64_t(t.ipn)}});
       },
       [](World& t) { return t.server.hold_answer("POST", "/api/v1/parts/batch"); },
       [&](World& t) { synced(t, [&](ServerState& s) { s.remove_part(t.ipn); }); },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      {"a sync removes a part fetched on its own",
       [&](World& t) {
         uncached(t);
         (void)catalogue::get_part(t.cache, t.first_type, t.ipn);
       },
       [](World& t) {
         return t.server.hold_answer("GET", "/api/v1/parts/" + t.first_type + "/" + std::to_string(t.ipn));
       },
       [&](World& t) { synced(t, [&](ServerState& s) { s.remove_part(t.ipn); }); },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      // Production: the produced projects' list is merged whole, and what it omits is removed.
      {"the user sets an order's status while a refresh holds another order's newer copy",
       server_first(Records::Orders, everything), get("/api/v1/production/sources"),
       [](World& t) {
         ASSERT_TRUE(orders::update_status(t.cache, t.order, production::ProductionStatus::Pending));
       },
       [](World& t) {
         return t.differs(Records::Produced) || t.differs(Records::Orders, json::to_text(t.order));
       },
       [](World& t) { return t.other_differs(Records::Orders); }, Race::AfterTheMerge},
      {"a sync sets an order's status during a refresh", everything, get("/api/v1/production/sources"),
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           production::ProductionOrder o = *s.order(t.order);
           o.status = production::ProductionStatus::Pending;
           s.put_order(std::move(o));
         });
       },
       [](World& t) { return t.differs(Records::Produced) || t.differs(Records::Orders); }},
      {"a sync brings new produced projects while confirming re-reads them",
       [](World& t) { ASSERT_TRUE(orders::update_status(t.cache, t.order, production::ProductionStatus::Confirmed)); },
       get_answer("/api/v1/production/produced"),
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           production::ProducedProject unit = *s.produced(t.produced);
           for (int i = 0; i < 2; ++i) {
             unit.id = unit.serial_number = 0;
             unit.time_completed.reset();
             s.put_produced(unit);
           }
         });
       },
       [](World& t) { return t.differs(Records::Produced); }},
      {"a sync completes a produced project while cancelling re-reads them",
       [](World& t) { ASSERT_TRUE(orders::update_status(t.cache, t.order, production::ProductionStatus::Cancelled)); },
       get_answer("/api/v1/production/produced"),
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           production::ProducedProject unit = *s.produced(t.produced);
           unit.time_completed = s.now();
           s.put_produced(std::move(unit));
         });
       },
       [](World& t) { return t.differs(Records::Produced); }},
      {"a sync changes the order that a completion re-reads",
       [](World& t) { ASSERT_TRUE(orders::complete_produced(t.cache, t.produced)); },
       [](World& t) {
         return t.server.hold_answer("GET", "/api/v1/production/orders/" + std::to_string(t.order));
       },
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           production::ProductionOrder o = *s.order(t.order);
           o.requestor += " (changed)";
           s.put_order(std::move(o));
         });
       },
       [](World& t) { return t.differs(Records::Orders); }},
      {"the user deletes an order while a refresh holds another order's newer copy",
       server_first(Records::Orders, everything), get_answer("/api/v1/production/orders"),
       [](World& t) { ASSERT_TRUE(orders::delete_order(t.cache, t.order)); },
       [](World& t) { return t.differs(Records::Orders, json::to_text(t.order)); },
       [](World& t) { return t.other_differs(Records::Orders); }, Race::AfterTheMerge},
      {"a sync renames an order source", everything, get_answer("/api/v1/production/sources"),
       [&](World& t) {
         synced(t, [&](ServerState& s) {
           production::OrderSource source = s.order_sources().front().second;
           const std::string was = source.name;
           source.name += " (renamed)";
           s.put_order_source(std::move(source), was);
         });
       },
       [](World& t) { return t.differs(Records::Sources); }},
      // Projects and BOMs carry a modification time: the refresh takes the server's newer copy of each one
      // the cache did not write meanwhile.
      {"a sync removes a BOM while a refresh holds it and another BOM's newer copy",
       sync_then_refresh(Records::Boms), get("/api/v1/prjs"),
       sync_applies([](World& t, ServerState& s) { s.remove_bom(t.bom); }),
       [](World& t) { return t.differs(Records::Boms, json::to_text(t.bom)); },
       [](World& t) { return t.other_differs(Records::Boms); }, Race::AfterTheMerge},
      {"the user removes a project while a refresh holds another project's newer copy",
       server_first(Records::Projects, prjs), get_answer("/api/v1/prjs"),
       [](World& t) { ASSERT_TRUE(projects::rm_prj(t.cache, t.prj)); },
       [](World& t) { return t.differs(Records::Projects, json::to_text(t.prj)); },
       [](World& t) { return t.other_differs(Records::Projects); }, Race::AfterTheMerge},
      {"a sync changes a project while a refresh holds its older copy and another project's newer one",
       sync_then_refresh(Records::Projects), get_answer("/api/v1/prjs"),
       sync_applies([](World& t, ServerState& s) {
         prjs::Prj p = *s.project(t.prj);
         p.name += " (changed)";
         p.time_modified = s.now();
         s.put_project(std::move(p));
       }),
       [](World& t) { return t.differs(Records::Projects, json::to_text(t.prj)); },
       [](World& t) { return t.other_differs(Records::Projects); }, Race::AfterTheMerge},
      // Distributors carry no modification time.
      {"a sync changes a distributor", everything, get_answer("/api/v1/distributors"),
       [&](World& t) { synced(t, change_distributor(0)); },
       [](World& t) { return t.differs(Records::Distributors); }},
      {"the user removes a distributor while a refresh holds another's newer copy",
       server_first(Records::Distributors, everything), get_answer("/api/v1/distributors"),
       [](World& t) { ASSERT_TRUE(distributors::rm(t.cache, t.dist)); },
       [](World& t) { return t.differs(Records::Distributors, json::to_text(t.dist)); },
       [](World& t) { return t.other_differs(Records::Distributors); }, Race::AfterTheMerge},
      {"the user edits a distributor while the refresh brings another",
       [&](World& t) {
         t.server.with_state(change_distributor(1));
         t.cache.update_local();
       },
       get_answer("/api/v1/distributors"),
       [](World& t) {
         const std::string name =
             t.server.with_state([](ServerState& s) { return s.distributors().begin()->second.name; });
         ASSERT_TRUE(distributors::edit(t.cache, name, {.part_types = {}, .plugin = "edited", .plugin_enabled = {}}));
       },
       [](World& t) { return t.differs(Records::Distributors, t.distributor_key(0)); },
       [](World& t) { return t.differs(Records::Distributors, t.distributor_key(1)); }, Race::AfterTheMerge},
      // A part type removed and created again on the server before the refresh: its list holds the new
      // definition, which a change of another record of the catalogue meanwhile does not keep out.
      {"the user edits a part while the refresh brings a type created again", brings_type_again, last_list,
       [](World& t) {
         parts::Part p = t.server.with_state([&](ServerState& s) { return *s.part(t.last_ipn); });
         p.mpn = "USER";
         ASSERT_TRUE(catalogue::edit_part(t.cache, t.last_type, p));
       },
       // (the next sync's change_elsewhere edits the same part further)
       [](World& t) { return !t.mpn_of(t.last_type, t.last_ipn).value_or("").starts_with("USER"); },
       [](World& t) { return t.type_differs(t.first_type); }, Race::AfterTheMerge},
      {"a sync changes a part while the refresh brings a type created again", brings_type_again, last_list,
       [&](World& t) { synced(t, [](ServerState&) {}); },
       [](World& t) { return t.differs_elsewhere(); },
       [](World& t) { return t.type_differs(t.first_type); }, Race::AfterTheMerge},
      // A sync whose change list (the part edited to "LISTED") was read before the user's write, held at
      // the follow-up fetch of a new type's parts.
      {"the user removes a part a sync's list holds", listed_sync, held_fetch,
       [](World& t) { ASSERT_TRUE(catalogue::rm_part(t.cache, t.first_type, t.ipn)); },
       [](World& t) { return t.part_cached(t.first_type, t.ipn); }},
      {"the user edits a part a sync's list holds", listed_sync, held_fetch,
       [](World& t) {
         parts::Part p = t.server.with_state([&](ServerState& s) { return *s.part(t.ipn); });
         p.mpn = "USER";
         ASSERT_TRUE(catalogue::edit_part(t.cache, t.first_type, p));
       },
       [](World& t) { return t.mpn_of(t.first_type, t.ipn) != "USER"; }},
      {"the user removes a part a sync's list holds, and the server creates it again", listed_sync, held_fetch,
       [](World& t) {
         parts::Part p = t.server.with_state([&](ServerState& s) { return *s.part(t.ipn); });
         ASSERT_TRUE(catalogue::rm_part(t.cache, t.first_type, t.ipn));
         t.server.with_state([&](ServerState& s) {
           p.mpn = "AGAIN";
           p.time_created = p.time_modified = s.now();
           s.put_part(std::move(p));
         });
       },
       [](World& t) { return t.mpn_of(t.first_type, t.ipn) == "LISTED"; },
       [](World& t) { return t.mpn_of(t.first_type, t.ipn) != "AGAIN"; }},
  };
  for (const Race& race : races) {
    SCOPED_TRACE(race.name);
    World t;
    test::HeldRequest held = race.hold(t);
    auto asked = std::async(std::launch::async, [&] { race.ask(t); });
    ASSERT_TRUE(held.wait_until_held());
    race.change(t);
    ASSERT_FALSE(race.undone(t)) << "changed before the answer's merge";
    held.release();
    asked.get();
    EXPECT_FALSE(race.undone(t)) << "after the merge";
    if (race.behind && race.behind_from == Race::AfterTheMerge) {
      EXPECT_FALSE(race.behind(t)) << "the answer's merge did not take the server's record";
    }
    t.change_elsewhere();
    ASSERT_TRUE(t.cache.sync_incremental());
    EXPECT_FALSE(race.undone(t)) << "after the next sync";
    if (race.behind) {
      EXPECT_FALSE(race.behind(t)) << "after the next sync, the server's record is not cached";
    }
  }
}

// Each watch sees the keys written after it began, never its own writes; the journal keeps a key only
// while a watch that began before its write is open, so overlapping watches keep no more than that.
TEST(MergeWatch, EachWatchSeesWhatWasWrittenAfterItBeganAndTheJournalKeepsNoMore) {
  Journal journal;
  journal.note_part("resistor", 1);  // no watch open: nothing kept
  EXPECT_EQ(journal.size(), 0u);
  const uint64_t first = journal.open();
  journal.note_part("resistor", 2);
  const uint64_t second = journal.open();
  journal.note(RecordKind::Container, int64_t(7));
  journal.note(RecordKind::Sensor, "S-1", second);  // the second's own merge: the first is told
  EXPECT_FALSE(journal.part_since(first, "resistor", 1));
  EXPECT_TRUE(journal.part_since(first, "resistor", 2));
  EXPECT_FALSE(journal.part_since(second, "resistor", 2));
  EXPECT_TRUE(journal.since(second, RecordKind::Container, 7));
  EXPECT_FALSE(journal.since(second, RecordKind::Sensor, "7"));
  EXPECT_TRUE(journal.since(first, RecordKind::Sensor, "S-1"));
  EXPECT_FALSE(journal.since(second, RecordKind::Sensor, "S-1"));  // its own write is no news to it
  EXPECT_EQ(journal.size(), 3u);
  journal.close(first);  // what only the first could ask about goes; the second still sees what it saw
  EXPECT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal.since(second, RecordKind::Container, 7));
  journal.note(RecordKind::TypeParts, "capacitor");
  EXPECT_TRUE(journal.part_since(second, "capacitor", 5));  // every part of the type at once
  journal.note(RecordKind::Order, int64_t(3), second);      // its own write, no other watch open
  EXPECT_FALSE(journal.since(second, RecordKind::Order, 3));
  journal.close(second);
  EXPECT_EQ(journal.size(), 0u);
  const uint64_t third = journal.open();
  EXPECT_FALSE(journal.since(third, RecordKind::Container, 7));
  EXPECT_FALSE(journal.any_since(third));
}

// Refreshes that overlap in a chain (three at a time here, each opening before the oldest merges) always
// leave one watch open: the journal keeps only what an open watch can still ask about, the keys written
// since the oldest open one began, however long the chain lasts.
TEST(MergeWatch, OverlappingWatchesKeepOnlyTheKeysAnOpenOneCanAskAbout) {
  DataCache cache(api::Config{}, kRoom, kRoom, kRoom);
  constexpr int64_t kRounds = 30, kPerRound = 1000;
  constexpr size_t kOverlap = 3;
  std::deque<std::unique_ptr<MergeWatch>> open;  // the oldest first
  size_t most = 0;
  for (int64_t round = 0; round < kRounds; ++round) {
    if (open.size() == kOverlap) open.pop_front();  // the oldest merges
    open.push_back(std::make_unique<MergeWatch>(cache));
    cache.with_write([&](DataCacheInner& s) {
      for (int64_t i = 0; i < kPerRound; ++i) s.journal.note_part("resistor", round * kPerRound + i);
    });
    // The oldest open watch began at this round; it still sees what was written since, and not before.
    const int64_t began = (round + 1 - int64_t(open.size())) * kPerRound;
    const MergeWatch& oldest = *open.front();
    cache.with_read([&](const DataCacheInner& s) {
      EXPECT_FALSE(oldest.part_fresh(s, "resistor", began)) << "round " << round;
      EXPECT_FALSE(oldest.part_fresh(s, "resistor", round * kPerRound + kPerRound - 1)) << "round " << round;
      if (began > 0) {
        EXPECT_TRUE(oldest.part_fresh(s, "resistor", began - 1)) << "round " << round;
      }
      most = std::max(most, s.journal.size());
    });
  }
  // The keys written since the oldest open watch began are at most kOverlap rounds' worth; twice that leaves
  // room for a journal that drops the rest now and then rather than at once. Without dropping: all 30,000.
  EXPECT_LE(most, 2 * kOverlap * size_t(kPerRound)) << "keys kept while the chain lasted";
  open.clear();
  EXPECT_EQ(cache.with_read([](const DataCacheInner& s) { return s.journal.size(); }), 0u);
}

}  // namespace
}  // namespace qm::data
