/*
 * Checks three caches (containers, sensors and distributors) through their server operations,
 * their JSON form and, for sensors, import, search and stock sums. Small builders make values with
 * fixed defaults, and dump functions flatten a whole cache into one line, so a test can compare
 * entries, order and selection as a single string. The server tests are tables: a row starts from
 * the fixture's state, names an operation and the HTTP exchanges that go with it, then gives the
 * result text, the cache dump and, for some failures, the log lines. The stock test instead
 * applies random changes and compares the cache's own sum with one walked over the entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cache_remote.hpp"
#include "data/cache/containercache.hpp"
#include "data/cache/distributorcache.hpp"
#include "data/cache/sensorcache.hpp"
#include "json/record.hpp"

namespace qm::test {
namespace {

using namespace cache_remote;
using api::distributor::Distributor;
using containers::Container;
using data::cache::ContainerCache;
using data::cache::DistributorCache;
using data::cache::SensorCache;
using sensors::Sensor;

// The tail of the log lines that two distributor rows expect when the list request is answered
// with 500. It is appended to a prefix naming the operation, so the joined text has to match the
// logged line.
const std::string k500 = "Unexpected error response from server: 500 Internal Server Error";

// Builds server answers with the same JSON writer the round-trip test uses, so the bodies in the
// tables follow the record types when their fields change.
template <class T>
std::string js(const T& v) {
  return json::to_text(v);
}

// One position in a container. An sn without a value is a slot that exists but holds no sensor,
// which differs from having no slot at all.
struct Slot {
  uint16_t x, y;
  std::optional<std::string> sn;
};

// The type and grid size are the same for each container made here, so the rows differ in key,
// serial, location and slots alone. Slots are assigned by position, so a second slot at the same x
// and y would overwrite the first.
Container box(int64_t ipn, std::string sn, std::string location, std::vector<Slot> slots = {}) {
  Container c;
  c.ipn = ipn;
  c.sn = std::move(sn);
  c.location = std::move(location);
  c.container_type = "Bin";
  c.xmax = 2;
  c.ymax = 1;
  for (auto& s : slots) c.sensors[containers::ContainerPos{s.x, s.y}] = s.sn;
  return c;
}

// "ipn=sn@location(x,y:serial ...)", slots in position order.
std::string dump_containers(const ContainerCache& c) {
  // The number printed is the key the entry is stored under, not box.ipn, so the dump shows where
  // the cache filed the container.
  return dump_entries(c, [](int64_t ipn, const Container& box) {
    std::vector<std::tuple<uint16_t, uint16_t, std::string>> slots;
    // An empty slot prints as "-", so a test sensor must not use "-" as its serial or the two
    // would look alike.
    for (const auto& [pos, sn] : box.sensors) slots.emplace_back(pos.x, pos.y, sn.value_or("-"));
    // Sorting by x, then y, makes the text independent of the order in which the container's
    // sensor map is iterated.
    std::sort(slots.begin(), slots.end());
    std::string s = std::to_string(ipn) + "=" + box.sn + "@" + box.location;
    for (const auto& [x, y, sn] : slots)
      s += "(" + std::to_string(x) + "," + std::to_string(y) + ":" + sn + ")";
    return s;
  });
}

// Containers are fetched by ipn but edited and deleted by serial, so the paths below mix
// /containers/3 with /containers/S2. An edit or a get can be answered 200 and still report false:
// the edit when the container is not cached, the get when it already is.
TEST(ContainerCache, EveryServerOperation) {
  const std::function<ContainerCache()> fixture = [] {
    ContainerCache c(8);
    // Container 1 has one filled and one empty slot, which the import rows rely on. The same slots
    // with location "Moved" leave it at "Shelf", while "a" moved from (0,0) to (1,0) replaces the
    // whole container, location included.
    c.data.add_vec({box(1, "S1", "Shelf", {{0, 0, "a"}, {1, 0, {}}}), box(2, "S2", "Bin")});
    // With container 2 selected, the rows also pin the selection: it survives an edit or an import
    // that replaces container 2, and is gone once container 2 is removed or init_remote has run.
    c.data.select(2);
    return c;
  };
  using C = ContainerCache;
  const std::string start = "1=S1@Shelf(0,0:a)(1,0:-) 2=S2@Bin [sel 2]";
  // The serial is captured by value because the returned operation runs after this lambda has
  // returned and its parameter is gone.
  auto delete_by_sn = [](std::string sn) -> CacheOp<C> {
    return [=](C& c, const auto& cl, const auto& cfg) { return yes(c.delete_by_sn(cl, cfg, kToken, sn)); };
  };
  // Adds container 3 with the serial container 1 already has, then deletes that serial. One DELETE
  // goes out and container 1 goes, since it comes first; container 3 stays although it carries the
  // same serial.
  const CacheOp<C> delete_shared_serial = [](C& c, const auto& cl, const auto& cfg) {
    c.data.add(3, box(3, "S1", "Annex"));
    return yes(c.delete_by_sn(cl, cfg, kToken, "S1"));
  };
  // The inner quotes belong to the body: the server answers with a JSON string, not with bare
  // text.
  const std::string removed = R"("Container removed")";

  // A row reads: title, operation, exchanges, result text, dump afterwards and optional log lines.
  // An exchange reads: method, path, status, answer body and, where given, the request body. An
  // empty exchange list means the operation must decide from the cache alone. Import rows expect
  // "done" even on a 500, so only the dump tells success from failure there. A failed init_remote
  // leaves an empty dump, while a failed import leaves the starting state.
  run_remote_cases<C>(
      fixture, dump_containers,
      {
          {"edit_remote moves the container by its serial and stores the answer",
           op_edit<C>(2, box(2, "S2", "Shelf 9")),
           {{"PUT", "/api/v1/containers/S2", 200, js(box(2, "S2", "Shelf 9")), R"({"location":"Shelf 9"})"}},
           "true",
           "1=S1@Shelf(0,0:a)(1,0:-) 2=S2@Shelf 9 [sel 2]"},
          {"edit_remote with an empty location sends none",
           op_edit<C>(2, box(2, "S2", "")),
           {{"PUT", "/api/v1/containers/S2", 200, js(box(2, "S2", "Bin")), "{}"}},
           "true",
           start},
          {"edit_remote of a container not cached",
           op_edit<C>(7, box(7, "S7", "X")),
           {{"PUT", "/api/v1/containers/S7", 200, js(box(7, "S7", "X"))}},
           "false",
           start},
          {"edit_remote refused",
           op_edit<C>(2, box(2, "S2", "X")),
           {{"PUT", "/api/v1/containers/S2", 404}},
           "false",
           start,
           {"[qm-api] containercache edit_remote failed: Container not found"}},
          {"get_remote",
           op_get<C>(3),
           {{"GET", "/api/v1/containers/3", 200, js(box(3, "S3", "Annex"))}},
           "true",
           "1=S1@Shelf(0,0:a)(1,0:-) 2=S2@Bin 3=S3@Annex [sel 2]"},
          {"get_remote of a cached container keeps it",
           op_get<C>(1),
           {{"GET", "/api/v1/containers/1", 200, js(box(1, "S1", "Moved"))}},
           "false",
           start},
          {"update_local",
           op_update<C>(1),
           {{"GET", "/api/v1/containers/1", 200, js(box(1, "S1", "Moved"))}},
           "true",
           "1=S1@Moved 2=S2@Bin [sel 2]"},
          {"init_remote",
           op_init<C>(),
           {{"GET", "/api/v1/containers", 200, js(std::vector{box(4, "S4", "Top")})}},
           "true",
           "4=S4@Top"},
          {"init_remote that fails logs nothing",
           op_init<C>(),
           {{"GET", "/api/v1/containers", 500}},
           "false",
           ""},
          {"import_remote: same slots keep the cached container, changed slots replace it",
           op_import<C>(),
           {{"GET", "/api/v1/containers", 200,
             js(std::vector{box(1, "S1", "Moved", {{0, 0, "a"}, {1, 0, {}}}),
                            box(2, "S2", "Bin", {{0, 0, "b"}}), box(3, "S3", "New")})}},
           "done",
           "1=S1@Shelf(0,0:a)(1,0:-) 2=S2@Bin(0,0:b) 3=S3@New [sel 2]"},
          {"import_remote: a sensor moved to another slot replaces the container",
           op_import<C>(),
           {{"GET", "/api/v1/containers", 200,
             js(std::vector{box(1, "S1", "Moved", {{0, 0, {}}, {1, 0, "a"}})})}},
           "done",
           "1=S1@Moved(0,0:-)(1,0:a) 2=S2@Bin [sel 2]"},
          {"import_remote that fails", op_import<C>(), {{"GET", "/api/v1/containers", 500}}, "done", start},
          {"rm_remote removes by the cached serial",
           op_rm<C>(2),
           {{"DELETE", "/api/v1/containers/S2", 200, removed}},
           "true",
           "1=S1@Shelf(0,0:a)(1,0:-)"},
          {"rm_remote of a container not cached sends nothing", op_rm<C>(9), {}, "false", start},
          {"rm_remote refused", op_rm<C>(2), {{"DELETE", "/api/v1/containers/S2", 403}}, "false", start},
          {"delete_by_sn",
           delete_by_sn("S2"),
           {{"DELETE", "/api/v1/containers/S2", 200, removed}},
           "true",
           "1=S1@Shelf(0,0:a)(1,0:-)"},
          {"delete_by_sn of a serial not cached sends nothing", delete_by_sn("S9"), {}, "false", start},
          {"delete_by_sn of a serial two containers carry removes the first",
           delete_shared_serial,
           {{"DELETE", "/api/v1/containers/S1", 200, removed}},
           "true",
           "2=S2@Bin 3=S1@Annex [sel 2]"},
      });
}

// The updated argument is an offset in seconds from the fixed registration time, so 10 becomes
// 1700000010 and is dumped as "@10". Left out, the sensor counts as never updated.
Sensor sensor(std::string sn, int64_t q, std::optional<int64_t> updated = std::nullopt) {
  Sensor s;
  s.sn = std::move(sn);
  s.sensor_type = "load";
  s.quantity = q;
  s.first_registered = *DateTime::from_unix(1700000000);
  if (updated) s.last_updated = DateTime::from_unix(1700000000 + *updated);
  return s;
}

// "sn=quantity", "@t" when updated, "/ptype#ipn" when a part is registered.
std::string dump_sensors(const SensorCache& c) {
  return dump_entries(c, [](const std::string& sn, const Sensor& s) {
    std::string out = sn + "=" + std::to_string(s.quantity);
    if (s.last_updated) out += "@" + std::to_string(s.last_updated->unix_seconds() - 1700000000);
    // A part type without an ipn prints as "#0", the same as a real ipn of 0.
    if (s.part_type) out += "/" + *s.part_type + "#" + std::to_string(s.part_ipn.value_or(0));
    return out;
  });
}

// A fetched sensor replaces the cached one when the cached one has no update time, or when its own
// time is strictly later. With 10 cached, 11 replaces it, while 10, 9 or no time at all do not.
TEST(SensorCache, ImportTakesASensorUpdatedLater) {
  struct Case {
    const char* what;
    std::optional<int64_t> cached, fetched;
    bool replaced;
  };
  const Case cases[] = {
      {"never updated, either side", std::nullopt, std::nullopt, true},
      {"cached never updated", std::nullopt, 5, true},
      {"server's never updated", 10, std::nullopt, false},
      {"same time, other quantity", 10, 10, false},
      {"server's older", 10, 9, false},
      {"server's later", 10, 11, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SensorCache cache;
    cache.add_vec({sensor("S", 1, c.cached)});
    // The two versions of S differ in quantity, 1 cached and 2 fetched, so the quantity tells
    // which one was kept. T is not cached and must be added in each case, even when S is left
    // alone.
    cache.apply_import(std::vector{sensor("S", 2, c.fetched), sensor("T", 3)});
    EXPECT_EQ(cache.entries().get_value("S")->quantity, c.replaced ? 2 : 1);
    EXPECT_EQ(cache.entries().keys(), (std::vector<std::string>{"S", "T"}));
  }
}

// Unlike the add and get paths, register_part does not create an entry: for S-09 the server
// answers 201, yet the result is false and the cache is unchanged. The import row repeats the time
// rule inside a full exchange: S-01 has the same time 10 and keeps quantity 5, while S-02 was
// never updated and takes 4.
TEST(SensorCache, EveryServerOperation) {
  const std::function<SensorCache()> fixture = [] {
    SensorCache c(8);
    c.add_vec({sensor("S-01", 5, 10), sensor("S-02", 1)});
    c.select("S-01");
    return c;
  };
  using C = SensorCache;
  const std::string start = "S-01=5@10 S-02=1 [sel S-01]";
  // Serves as the server's answer to register_part. It has no update time, so the stored sensor
  // dumps as "S-02=100/R#5" without an "@".
  Sensor registered = sensor("S-02", 100);
  registered.part_type = "R";
  registered.part_ipn = 5;
  const CacheOp<C> register_s02 = [](C& c, const auto& cl, const auto& cfg) {
    return yes(c.register_part(cl, cfg, kToken, "S-02", "R", 5, 100));
  };
  // Passes no quantity, which must reach the server as "q":null and not as a missing field.
  const CacheOp<C> register_s09 = [](C& c, const auto& cl, const auto& cfg) {
    return yes(c.register_part(cl, cfg, kToken, "S-09", "R", 5, std::nullopt));
  };
  // The answer carries no update time, so the "@10" of S-01 disappears from the dump. That shows
  // the server's sensor is stored whole and not merged into the cached one.
  const CacheOp<C> unregister = [](C& c, const auto& cl, const auto& cfg) {
    return yes(c.unregister(cl, cfg, kToken, "S-01"));
  };
  // A reset goes out as a DELETE, but the cached entry stays: S-01 remains, still selected, with
  // the quantity 0 from the answer.
  const CacheOp<C> reset = [](C& c, const auto& cl, const auto& cfg) {
    return yes(c.reset(cl, cfg, kToken, "S-01"));
  };

  run_remote_cases<C>(
      fixture, dump_sensors,
      {
          {"register_part stores the server's sensor",
           register_s02,
           {{"POST", "/api/v1/sensors/S-02", 201, js(registered), R"({"ptype":"R","ipn":5,"q":100})"}},
           "true",
           "S-01=5@10 S-02=100/R#5 [sel S-01]"},
          {"register_part on a sensor not cached adds nothing",
           register_s09,
           {{"POST", "/api/v1/sensors/S-09", 201, js(sensor("S-09", 0)),
             R"({"ptype":"R","ipn":5,"q":null})"}},
           "false",
           start},
          {"register_part refused", register_s02, {{"POST", "/api/v1/sensors/S-02", 409}}, "false", start},
          {"unregister",
           unregister,
           {{"PUT", "/api/v1/sensors/S-01", 201, js(sensor("S-01", 5)), R"("S-01")"}},
           "true",
           "S-01=5 S-02=1 [sel S-01]"},
          {"reset",
           reset,
           {{"DELETE", "/api/v1/sensors/S-01", 201, js(sensor("S-01", 0))}},
           "true",
           "S-01=0 S-02=1 [sel S-01]"},
          {"get_remote",
           op_get<C>("S-03"),
           {{"GET", "/api/v1/sensors/S-03", 200, js(sensor("S-03", 7))}},
           "true",
           "S-01=5@10 S-02=1 S-03=7 [sel S-01]"},
          {"update_local",
           op_update<C>("S-02"),
           {{"GET", "/api/v1/sensors/S-02", 200, js(sensor("S-02", 8, 20))}},
           "true",
           "S-01=5@10 S-02=8@20 [sel S-01]"},
          {"init_remote",
           op_init<C>(),
           {{"GET", "/api/v1/sensors", 200, js(std::vector{sensor("S-09", 2)})}},
           "true",
           "S-09=2"},
          {"init_remote that fails logs nothing",
           op_init<C>(),
           {{"GET", "/api/v1/sensors", 500}},
           "false",
           ""},
          {"import_remote",
           op_import<C>(),
           {{"GET", "/api/v1/sensors", 200, js(std::vector{sensor("S-01", 9, 10), sensor("S-02", 4)})}},
           "done",
           "S-01=5@10 S-02=4 [sel S-01]"},
          {"import_remote that fails", op_import<C>(), {{"GET", "/api/v1/sensors", 500}}, "done", start},
      });
}

// The query matches anywhere in the serial and case counts: "S-0" finds "S-01" and "X-S-03" but
// not "s-02". An empty query returns the whole list in cache order.
TEST(SensorCache, SearchBySerial) {
  SensorCache c;
  c.add_vec({sensor("S-01", 1), sensor("s-02", 1), sensor("X-S-03", 1)});
  auto serials = [](const std::vector<Sensor>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.sn);
    return out;
  };
  EXPECT_EQ(serials(c.search("")), (std::vector<std::string>{"S-01", "s-02", "X-S-03"}));
  EXPECT_EQ(serials(c.search("S-0")), (std::vector<std::string>{"S-01", "X-S-03"}));
  // Checked at compile time, so a change to the signature of search that breaks the concept stops
  // the build.
  static_assert(data::search::FuzzySearch<SensorCache, std::string_view, Sensor>);
}

// The stock by part, summed straight over the entries.
int64_t walked_quantity(const SensorCache& c, const std::string& ptype, int64_t ipn) {
  // The plain reference for part_quantity. Comparing an empty optional with a value gives false,
  // so sensors without a registered part add nothing.
  int64_t sum = 0;
  for (const auto& e : c.entries())
    if (e.value.part_type == ptype && e.value.part_ipn == ipn) sum += e.value.quantity;
  return sum;
}

// After each random step the cache's stock for each part must equal the sum walked over its
// entries. Checking inside the loop, not at the end, lets a failure name the seed, step and
// operation that broke the sum. A new way of changing the cache belongs in the switch.
TEST(SensorCache, StockByPartFollowsEveryChange) {
  // The parts overlap on purpose: two share type R and two share ipn 1, so a sum kept by type
  // alone or by ipn alone would come out wrong.
  const std::vector<std::pair<std::string, int64_t>> parts = {{"R", 1}, {"R", 2}, {"C", 1}};
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must be above zero, because it is the divisor.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    auto random_sensor = [&] {
      // Six serials make hits on cached sensors frequent. Quantities run from -5 to 44, so sums
      // also go down, and the three possible update times make ties common for the import rule.
      Sensor s = sensor("S-" + std::to_string(pick(6)), pick(50) - 5, pick(3));
      // About one sensor in four has no part, so replacing a sensor can move its quantity into a
      // part, out of one, or between two.
      if (pick(4) != 0) {
        const auto& [ptype, ipn] = parts[size_t(pick(3))];
        s.part_type = ptype;
        s.part_ipn = ipn;
      }
      return s;
    };
    // Gives zero to three sensors, so empty lists and lists with a repeated serial both occur.
    auto some = [&] {
      std::vector<Sensor> out;
      for (int i = pick(4); i > 0; --i) out.push_back(random_sensor());
      return out;
    };
    SensorCache c;
    for (int step = 0; step < 300; ++step) {
      // The bound has to match the number of cases below; a case numbered 12 would not run until
      // this is raised to 13.
      const int op = pick(12);
      const std::string sn = "S-" + std::to_string(pick(6));
      switch (op) {
        case 0:
          c.add(random_sensor());
          break;
        case 1:
          c.add_vec(some());
          break;
        case 2:
          c.upsert(random_sensor());
          break;
        case 3:
          c.edit(sn, [&] {
            Sensor s = random_sensor();
            // Gives the new sensor the serial being edited, so this case changes quantity and part
            // but not the name. Case 7 leaves the serial random, so there the answer may carry
            // another serial than the one asked for.
            s.sn = sn;
            return s;
          }());
          break;
        case 4:
          c.rm(sn);
          break;
        case 5:
          // Clearing on one draw in eight lets entries build up between clears; the init case
          // below is thinned out for the same effect.
          if (pick(8) == 0) c.clear();
          break;
        case 6:
          c.apply_get(random_sensor());
          break;
        case 7:
          c.apply_update(sn, random_sensor());
          break;
        case 8:
          c.apply_import(some());
          break;
        case 9:
          if (pick(4) == 0) c.apply_init(some());
          break;
        case 10:
          c.apply_change(random_sensor());
          break;
        case 11: {  // a snapshot holding a serial twice, then read back
          std::vector<SensorCache::Store::Entry> items;
          for (Sensor& s : some()) items.push_back({s.sn, s});
          for (Sensor& s : some()) items.push_back({s.sn, s});
          // Goes through JSON text and back, then carries on with the cache that was read. The
          // checks below therefore cover the sums of a freshly loaded cache, and later steps
          // change it further.
          auto back = json::from_text<SensorCache>(
              json::to_text(SensorCache::from_store(SensorCache::Store::from_items(std::move(items)))));
          ASSERT_TRUE(back);
          c = std::move(*back);
          break;
        }
      }
      for (const auto& [ptype, ipn] : parts) {
        auto q = c.part_quantity(ptype, ipn);
        // Stops the test before the result is dereferenced, since part_quantity can return an
        // error instead of a number.
        ASSERT_TRUE(q) << q.error().message;
        ASSERT_EQ(*q, walked_quantity(c, ptype, ipn)) << "step " << step << " op " << op;
      }
    }
  }
}

// Two sensors of INT64_MAX for one part exceed what the result can hold, so the query must fail
// and not wrap around. The failure must not stick: once B is removed the sum is INT64_MAX again.
TEST(SensorCache, StockBeyond64BitsFails) {
  SensorCache c;
  for (const char* sn : {"A", "B"}) {
    Sensor s = sensor(sn, INT64_MAX);
    s.part_type = "R";
    s.part_ipn = 7;
    c.add(s);
  }
  EXPECT_FALSE(c.part_quantity("R", 7));
  c.rm("B");
  // The fallback 0 differs from the expected value, so a failed query cannot pass; the next check
  // uses -1 for the same reason, because a part without sensors must give a real 0.
  EXPECT_EQ(c.part_quantity("R", 7).value_or(0), INT64_MAX);
  EXPECT_EQ(c.part_quantity("R", 8).value_or(-1), 0);
}

// Rows that create a distributor pass id 0. The expected request holds just name and plugin, and
// the id comes from the server's answer.
Distributor dist(int32_t id, std::string name, bool enabled = false,
                 std::vector<std::string> part_types = {}) {
  Distributor d;
  d.id = id;
  d.name = std::move(name);
  d.plugin = "p";
  d.plugin_enabled = enabled;
  d.part_types = std::move(part_types);
  return d;
}

// "name#id", "+" when the plugin is on, then the part types.
std::string dump_dists(const DistributorCache& c) {
  // The name printed is the cache key, so a row where the answer comes under another name shows
  // how the entry was filed.
  return dump_entries(c, [](const std::string& name, const Distributor& d) {
    std::string s = name + "#" + std::to_string(d.id) + (d.plugin_enabled ? "+" : "");
    for (const auto& t : d.part_types) s += "," + t;
    return s;
  });
}

// Distributors are cached by name but addressed on the server by id. Get, update, edit and remove
// therefore look up the cached id first, and send nothing for a name that is not cached. The id in
// the value passed to edit_remote is not used: the row passing 99 still sends its PUT to
// /distributors/2.
TEST(DistributorCache, EveryServerOperation) {
  const std::function<DistributorCache()> fixture = [] {
    DistributorCache c(4);
    c.data.add_vec({dist(2, "Acme"), dist(3, "Bolt")});
    c.data.select("Bolt");
    return c;
  };
  using C = DistributorCache;
  const std::string start = "Acme#2 Bolt#3 [sel Bolt]";
  // The first exchange of the "already exists" rows. After this 409 the cache looks for the name
  // among its own entries, then in the server's list. The "acme" row shows that the distributor's
  // name counts, not the key passed in: "Acme" is found with id 2 and no GET follows. In the list
  // the match is exact, so "cog" does not serve for "Cog".
  const Exchange exists{"POST", "/api/v1/distributors", 409};

  // The result of add_remote is a flag and an id, "true 4" or "false 0". An edit answered under
  // another name renames the entry in place, Bolt to Bolt2, and drops the selection that pointed
  // at the old name.
  run_remote_cases<C>(
      fixture, dump_dists,
      {
          {"add_remote",
           op_add<C>("Cog", dist(0, "Cog")),
           {{"POST", "/api/v1/distributors", 201, js(dist(4, "Cog")), R"({"name":"Cog","plugin":"p"})"}},
           "true 4",
           "Acme#2 Bolt#3 Cog#4 [sel Bolt]"},
          {"add_remote of a cached key sends nothing",
           op_add<C>("Acme", dist(0, "Acme")),
           {},
           "false 0",
           start},
          {"add_remote answered with a cached name",
           op_add<C>("Cog", dist(0, "Cog")),
           {{"POST", "/api/v1/distributors", 201, js(dist(9, "Acme"))}},
           "false 0",
           start},
          {"already exists: the cached distributor of that name, nothing more sent",
           op_add<C>("acme", dist(0, "Acme")),
           {exists},
           "true 2",
           start},
          {"already exists: the distributor of that name from the server's list",
           op_add<C>("Cog", dist(0, "Cog")),
           {exists, {"GET", "/api/v1/distributors", 200, js(std::vector{dist(7, "Zed"), dist(5, "Cog")})}},
           "true 5",
           "Acme#2 Bolt#3 Cog#5 [sel Bolt]"},
          {"already exists: a list of other distributors adopts none",
           op_add<C>("Cog", dist(0, "Cog")),
           {exists, {"GET", "/api/v1/distributors", 200, js(std::vector{dist(7, "Zed"), dist(8, "cog")})}},
           "false 0",
           start,
           {"[qm-api] distributorcache add_remote failed: Distributor already exists"}},
          {"already exists: an empty list",
           op_add<C>("Cog", dist(0, "Cog")),
           {exists, {"GET", "/api/v1/distributors", 200, "[]"}},
           "false 0",
           start,
           {"[qm-api] distributorcache add_remote failed: Distributor already exists"}},
          {"already exists: the list fails",
           op_add<C>("Cog", dist(0, "Cog")),
           {exists, {"GET", "/api/v1/distributors", 500}},
           "false 0",
           start,
           {"[qm-api] distributorcache add_remote: failed to fetch existing distributors: " + k500}},
          {"add_remote refused",
           op_add<C>("Cog", dist(0, "Cog")),
           {{"POST", "/api/v1/distributors", 403}},
           "false 0",
           start,
           {"[qm-api] distributorcache add_remote failed: Client user is not allowed to create "
            "distributors"}},
          {"get_remote of a cached name keeps the cached copy",
           op_get<C>("Acme"),
           {{"GET", "/api/v1/distributors/2", 200, js(dist(2, "Acme", true))}},
           "false",
           start},
          {"get_remote adds an answer under a name not cached",
           op_get<C>("Acme"),
           {{"GET", "/api/v1/distributors/2", 200, js(dist(2, "Acme Ltd"))}},
           "true",
           "Acme#2 Bolt#3 Acme Ltd#2 [sel Bolt]"},
          {"get_remote of a name not cached sends nothing", op_get<C>("Cog"), {}, "false", start},
          {"update_local refreshes by the cached id",
           op_update<C>("Acme"),
           {{"GET", "/api/v1/distributors/2", 200, js(dist(2, "Acme", true))}},
           "true",
           "Acme#2+ Bolt#3 [sel Bolt]"},
          {"update_local of a name not cached sends nothing", op_update<C>("Cog"), {}, "false", start},
          {"edit_remote sends part types and plugin, stores the answer",
           op_edit<C>("Acme", dist(99, "Other", true, {"R"})),
           {{"PUT", "/api/v1/distributors/2", 200, js(dist(2, "Acme", true, {"R"})),
             R"({"partTypes":["R"],"plugin":"p","pluginEnabled":true})"}},
           "true",
           "Acme#2+,R Bolt#3 [sel Bolt]"},
          {"edit_remote answered under another name",
           op_edit<C>("Bolt", dist(3, "Bolt")),
           {{"PUT", "/api/v1/distributors/3", 200, js(dist(3, "Bolt2"))}},
           "true",
           "Acme#2 Bolt2#3"},
          {"edit_remote of a name not cached sends nothing",
           op_edit<C>("Cog", dist(4, "Cog")),
           {},
           "false",
           start},
          {"edit_remote refused",
           op_edit<C>("Acme", dist(2, "Acme")),
           {{"PUT", "/api/v1/distributors/2", 404}},
           "false",
           start,
           {"[qm-api] distributorcache edit_remote failed: Distributor does not exist"}},
          {"init_remote",
           op_init<C>(),
           {{"GET", "/api/v1/distributors", 200, js(std::vector{dist(6, "F")})}},
           "true",
           "F#6"},
          {"init_remote that fails",
           op_init<C>(),
           {{"GET", "/api/v1/distributors", 500}},
           "false",
           "",
           {"[qm-api] distributorcache init_remote: get_all failed: " + k500}},
          {"import_remote replaces what differs, removes nothing",
           op_import<C>(),
           {{"GET", "/api/v1/distributors", 200,
             js(std::vector{dist(3, "Bolt", false, {"C"}), dist(6, "F")})}},
           "done",
           "Acme#2 Bolt#3,C F#6 [sel Bolt]"},
          {"import_remote that fails", op_import<C>(), {{"GET", "/api/v1/distributors", 500}}, "done", start},
          {"add_vec_remote",
           op_add_vec<C>({dist(0, "Cog"), dist(0, "Dee")}),
           {{"POST", "/api/v1/distributors", 201, js(dist(4, "Cog"))},
            {"POST", "/api/v1/distributors", 201, js(dist(5, "Dee"))}},
           "true",
           "Acme#2 Bolt#3 Cog#4 Dee#5 [sel Bolt]"},
          {"rm_remote by the cached id",
           op_rm<C>("Bolt"),
           {{"DELETE", "/api/v1/distributors/3", 200}},
           "true",
           "Acme#2"},
          {"rm_remote of a name not cached sends nothing", op_rm<C>("Cog"), {}, "false", start},
          {"rm_remote refused",
           op_rm<C>("Bolt"),
           {{"DELETE", "/api/v1/distributors/3", 403}},
           "false",
           start},
      });
}

TEST(InventoryCaches, JsonRoundTrip) {
  ContainerCache boxes;
  // Key 5 occurs twice and one key is negative, and the items read back must still equal the ones
  // written.
  boxes.data = decltype(boxes.data)::from_items(
      {{5, box(5, "S5", "A", {{0, 0, "x"}, {1, 0, {}}})}, {-3, box(-3, "S3", "B")}, {5, box(5, "S5b", "C")}});
  boxes.data.select(5);
  // Written in the pretty style, so the reader is also tried on indented text; the other two
  // caches use the default style.
  auto boxes_back = json::from_text<ContainerCache>(json::to_text(boxes, json::Writer::Style::Pretty));
  ASSERT_TRUE(boxes_back) << boxes_back.error().message;
  EXPECT_EQ(boxes_back->data.items(), boxes.data.items());
  // Key 5 was selected before writing, so this pins that a selection is not carried through JSON.
  EXPECT_FALSE(boxes_back->data.selected());

  // Out of order and with S-2 twice, so the comparison also covers a store that is neither sorted
  // nor unique in its input.
  const SensorCache sensors = SensorCache::from_store(SensorCache::Store::from_items(
      {{"S-2", sensor("S-2", 1, 4)}, {"S-1", sensor("S-1", 2)}, {"S-2", sensor("S-2", 3)}}));
  auto sensors_back = json::from_text<SensorCache>(json::to_text(sensors));
  ASSERT_TRUE(sensors_back) << sensors_back.error().message;
  EXPECT_EQ(*sensors_back, sensors);

  DistributorCache dists;
  dists.data.add_vec({dist(2, "Zed", true, {"R", "C"}), dist(1, "Acme")});
  const std::string text = json::to_text(dists);
  // Pins the stored layout: a "data" array of key and value objects with id ahead of name. Zed was
  // added first and comes first, so entries are written in insertion order and not sorted by name.
  EXPECT_TRUE(text.starts_with(R"({"data":[{"key":"Zed","value":{"id":2,"name":"Zed",)")) << text;
  auto dists_back = json::from_text<DistributorCache>(text);
  ASSERT_TRUE(dists_back) << dists_back.error().message;
  EXPECT_EQ(*dists_back, dists);
}

}  // namespace
}  // namespace qm::test
