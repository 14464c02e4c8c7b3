// A refresh reads the server's lists with no lock held and merges them afterwards, and a fetch of records
// not cached stores its answer afterwards. What left the cache in between — the user's removal, a sync's
// removal or move, a download that replaced the data — is still in an answer read before it went, and must
// stay out after the merge and after the sync that follows; a record a sync changed in between must stay as
// the sync left it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "data/services/catalogue.hpp"
#include "data/services/inventory.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/losses.hpp"
#include "server.hpp"

namespace qm::data {
namespace {

using test::ServerState;
using test::StatefulServer;

constexpr size_t kRoom = 256;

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
      return 0;
    });
    EXPECT_NE(first_type, last_type);
    slot = slot_now();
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
  std::function<void(World&)> ask;  // a refresh or a fetch, on a thread of its own
  // The request held while the change lands: one the refresh asks for after the list that holds what
  // changes, or the fetch's own with its answer made.
  std::function<test::HeldRequest(World&)> hold;
  std::function<void(World&)> change;  // what the cache loses or changes meanwhile
  std::function<bool(World&)> undone;  // whether the cache shows it undone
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
  const auto last_list = [](World& t) { return t.server.hold("GET", "/api/v1/parts/" + t.last_type); };
  auto get = [](const char* path) { return [path](World& t) { return t.server.hold("GET", path); }; };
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
    t.change_elsewhere();
    ASSERT_TRUE(t.cache.sync_incremental());
    EXPECT_FALSE(race.undone(t)) << "after the next sync";
  }
}

// Each watch sees the keys lost after it began, until the last one ends; none are kept while none is open.
TEST(MergeWatch, EachWatchSeesWhatLeftAfterItBeganUntilTheLastEnds) {
  Losses losses;
  losses.lose_part("resistor", 1);
  const uint64_t first = losses.open();
  losses.lose_part("resistor", 2);
  const uint64_t second = losses.open();
  losses.lose(LossKind::Container, int64_t(7));
  EXPECT_FALSE(losses.part_lost_since(first, "resistor", 1));
  EXPECT_TRUE(losses.part_lost_since(first, "resistor", 2));
  EXPECT_FALSE(losses.part_lost_since(second, "resistor", 2));
  EXPECT_TRUE(losses.lost_since(second, LossKind::Container, 7));
  EXPECT_FALSE(losses.lost_since(second, LossKind::Sensor, "7"));
  losses.close();  // the first ends: the second still sees what it saw
  EXPECT_TRUE(losses.lost_since(second, LossKind::Container, 7));
  losses.lose(LossKind::PartType, "capacitor");
  EXPECT_TRUE(losses.part_lost_since(second, "capacitor", 5));  // a type's removal takes its parts
  losses.close();
  const uint64_t third = losses.open();
  EXPECT_FALSE(losses.any_since(0));
  EXPECT_FALSE(losses.any_since(third));
}

}  // namespace
}  // namespace qm::data
