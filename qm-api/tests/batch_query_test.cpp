// Batch fetches against the stateful server (what is added, what stays, what is handed back), the
// read-only queries across the caches, and the part of a BOM line with the store's memory of parts the
// server does not have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "data/store/data_cache.hpp"
#include "server.hpp"

namespace qm::data {
namespace {

using test::ServerState;
using test::StatefulServer;

constexpr size_t kRoom = 256;

// Numbers and strings are joined by bare commas, and an empty vector gives "". The separator
// depends on the text so far, so a leading empty string leaves no trace: {"", "a"} gives "a".
template <class T>
std::string joined(const std::vector<T>& v) {
  std::string out;
  for (const auto& x : v) {
    if (!out.empty()) out += ",";
    if constexpr (std::is_arithmetic_v<T>)
      out += std::to_string(x);
    else
      out += x;
  }
  return out;
}

// ---- batch fetches ----

// Two records of each kind the server holds; the client caches a stale copy of the first.
struct Pairs {
  std::string ptype;
  int64_t part[2];
  int32_t bom[2], prj[2], order[2];
  // container_sn[i] is the serial of container[i]: containers are requested by serial but cached
  // by ipn, so the tests need both.
  std::string sensor[2], container_sn[2], source[2];
  int64_t container[2];
};

class BatchTest : public ::testing::Test {
 protected:
  // The server must stay declared before the cache, whose constructor reads the server's config.
  StatefulServer server{test::generate_dataset(test::DatasetSpec::small(4))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};
  Pairs k;

  void SetUp() override {
    ASSERT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    // The keys are copied out by value, so nothing refers to the server's state once with_state
    // has returned.
    k = server.with_state([](ServerState& s) {
      Pairs k;
      const auto& type = s.part_types().begin()->second;
      k.ptype = type.meta.name;
      auto part = type.parts.begin();
      k.part[0] = part->first;
      // The second record is taken without a check, so the dataset must hold at least two parts in
      // its first type, and likewise two of each other kind read below.
      k.part[1] = (++part)->first;
      auto two = [](const auto& map, auto* out) {
        auto it = map.begin();
        out[0] = it->first;
        out[1] = (++it)->first;
      };
      two(s.boms(), k.bom);
      two(s.projects(), k.prj);
      two(s.orders(), k.order);
      two(s.sensors(), k.sensor);
      two(s.containers(), k.container);
      for (int i = 0; i < 2; ++i) {
        k.container_sn[i] = s.container(k.container[i])->sn;
        // Order sources are indexed by position, unlike the maps above, so their names are picked
        // here and not through two().
        k.source[i] = s.order_sources()[size_t(i)].second.name;
      }
      return k;
    });
  }
};

// How an entry's marked field reads: the stale copy cached before, or a record from the server.
std::string label(const std::string& field) {
  // Any text but "stale" counts as the server's. The trailing space parts one entry from the next,
  // so keys 4 and 5 read "4:stale 5:server ".
  return field == "stale" ? ":stale " : ":server ";
}

// What a batch fetch gave and what the cache holds afterwards.
struct Outcome {
  // Plain strings, so that one comparison covers keys, order and count, and a failure prints them
  // readably.
  std::string found, missing, cached;
};

struct BatchCase {
  const char* name;
  // Caches a stale copy of the first record; then fetches the two and an unknown key.
  std::function<void(DataCacheInner&, StatefulServer&, const Pairs&)> prepare;
  std::function<Outcome(DataCache&, const Pairs&)> fetch;
  // "stale" marks the copy cached before.
  std::function<std::string(const Pairs&)> found, missing, cached;
};

// Turns an answer into text, with found keys in the order of the answer. A failed request puts its
// message in found, where the comparison will show it. Callers name R and Key explicitly because a
// lambda cannot be deduced against a function pointer parameter; it converts only if it captures
// nothing and returns exactly Key, hence the int32_t casts at some callers.
template <class R, class Key>
Outcome outcome(const Result<api::BatchResponse<R, Key>>& answer, Key (*key)(const R&), std::string cached) {
  if (!answer) return {"error: " + answer.error().message, "", cached};
  std::vector<Key> found;
  for (const R& r : answer->found) found.push_back(key(r));
  // A PartKey is a pair, which joined() cannot append to a string, so it is written as type/ipn.
  // The branch must be constexpr, or joined() would be instantiated for pairs and not compile.
  if constexpr (std::is_same_v<Key, api::PartKey>) {
    std::string f, m;
    for (const auto& p : found) f += (f.empty() ? "" : ",") + p.first + "/" + std::to_string(p.second);
    for (const auto& p : answer->missing)
      m += (m.empty() ? "" : ",") + p.first + "/" + std::to_string(p.second);
    return {f, m, cached};
  } else {
    return {joined(found), joined(answer->missing), cached};
  }
}

TEST_F(BatchTest, FoundRecordsNotCachedAreAddedAndTheAnswerIsWhole) {
  auto id = [](const auto& v) { return std::to_string(v); };
  const std::vector<BatchCase> cases = {
      {"boms",
       [](DataCacheInner& s, StatefulServer& srv, const Pairs& k) {
         // Starts from a copy of the server's own record and alters one field, so the key matches
         // what the server will return and only that field tells the two copies apart.
         auto b = srv.with_state([&](ServerState& st) { return *st.bom(k.bom[0]); });
         b.name = "stale";
         s.bom.data.add(b.ipn, b);
       },
       [](DataCache& c, const Pairs& k) {
         // 99999 is the key expected back as missing, so the dataset must not contain it.
         auto a = c.get_many_boms({k.bom[0], k.bom[1], 99999});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           for (const auto& e : s.bom.data) cached += std::to_string(e.key) + label(e.value.name);
           return 0;
         });
         return outcome<boms::Bom, int32_t>(
             a, [](const boms::Bom& b) { return int32_t(b.ipn); }, cached);
       },
       [&](const Pairs& k) { return id(k.bom[0]) + "," + id(k.bom[1]); },
       [](const Pairs&) { return "99999"; },
       [&](const Pairs& k) { return id(k.bom[0]) + ":stale " + id(k.bom[1]) + ":server "; }},
      {"projects",
       [](DataCacheInner& s, StatefulServer& srv, const Pairs& k) {
         auto p = srv.with_state([&](ServerState& st) { return *st.project(k.prj[0]); });
         p.name = "stale";
         s.prj.data.add(p.ipn, p);
       },
       [](DataCache& c, const Pairs& k) {
         auto a = c.get_many_prjs({k.prj[0], k.prj[1], 99999});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           for (const auto& e : s.prj.data) cached += std::to_string(e.key) + label(e.value.name);
           return 0;
         });
         return outcome<prjs::Prj, int32_t>(
             a, [](const prjs::Prj& p) { return int32_t(p.ipn); }, cached);
       },
       [&](const Pairs& k) { return id(k.prj[0]) + "," + id(k.prj[1]); },
       [](const Pairs&) { return "99999"; },
       [&](const Pairs& k) { return id(k.prj[0]) + ":stale " + id(k.prj[1]) + ":server "; }},
      {"parts, into their own part type, created when not cached",
       [](DataCacheInner&, StatefulServer&, const Pairs&) {},
       [](DataCache& c, const Pairs& k) {
         // Nothing is prepared here, so the fetch has to create the part type before it can store
         // the parts.
         auto a = c.get_many_parts(
             {{k.ptype, uint64_t(k.part[0])}, {k.ptype, uint64_t(k.part[1])}, {k.ptype, 99999}});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           for (const auto& t : s.part_type.data) {
             // A part type created by the fetch has id -1, as the answer brings parts and not the
             // type's own record. Type "R" with parts 1 and 2 would read "R id -1: 1 2".
             cached += t.key + " id " + std::to_string(t.value.meta.id) + ":";
             for (const auto& p : t.value.parts.data) cached += " " + std::to_string(p.key);
           }
           return 0;
         });
         return outcome<parts::Part, api::PartKey>(
             a,
             [](const parts::Part& p) {
               return api::PartKey{p.ptype, p.ipn};
             },
             cached);
       },
       [&](const Pairs& k) { return k.ptype + "/" + id(k.part[0]) + "," + k.ptype + "/" + id(k.part[1]); },
       [&](const Pairs& k) { return k.ptype + "/99999"; },
       [&](const Pairs& k) { return k.ptype + " id -1: " + id(k.part[0]) + " " + id(k.part[1]); }},
      {"sensors",
       [](DataCacheInner& s, StatefulServer& srv, const Pairs& k) {
         auto x = srv.with_state([&](ServerState& st) { return *st.sensor(k.sensor[0]); });
         x.sensor_type = "stale";
         // Sensors go in through apply_get and are read back through entries(), where the other
         // kinds use the data member directly.
         s.sensor.apply_get(x);
       },
       [](DataCache& c, const Pairs& k) {
         auto a = c.get_many_sensors({k.sensor[0], k.sensor[1], "SN-NONE"});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           for (const auto& e : s.sensor.entries()) cached += e.key + label(e.value.sensor_type);
           return 0;
         });
         return outcome<sensors::Sensor, std::string>(
             a, [](const sensors::Sensor& x) { return x.sn; }, cached);
       },
       [](const Pairs& k) { return k.sensor[0] + "," + k.sensor[1]; }, [](const Pairs&) { return "SN-NONE"; },
       [](const Pairs& k) { return k.sensor[0] + ":stale " + k.sensor[1] + ":server "; }},
      {"containers, asked by serial, cached by ipn",
       [](DataCacheInner& s, StatefulServer& srv, const Pairs& k) {
         auto x = srv.with_state([&](ServerState& st) { return *st.container(k.container[0]); });
         x.location = "stale";
         s.container.data.add(x.ipn, x);
       },
       [](DataCache& c, const Pairs& k) {
         // The answer's keys are serials while the cache lists ipns, so found and cached differ in
         // this case even for the same containers.
         auto a = c.get_many_containers({k.container_sn[0], k.container_sn[1], std::string(32, 'f')});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           for (const auto& e : s.container.data) cached += std::to_string(e.key) + label(e.value.location);
           return 0;
         });
         return outcome<containers::Container, std::string>(
             a, [](const containers::Container& x) { return x.sn; }, cached);
       },
       [](const Pairs& k) { return k.container_sn[0] + "," + k.container_sn[1]; },
       [](const Pairs&) { return std::string(32, 'f'); },
       [&](const Pairs& k) { return id(k.container[0]) + ":stale " + id(k.container[1]) + ":server "; }},
      {"production orders",
       [](DataCacheInner& s, StatefulServer& srv, const Pairs& k) {
         auto o = srv.with_state([&](ServerState& st) { return *st.order(k.order[0]); });
         o.requestor = "stale";
         s.production_orders.data.add(o.id, o);
       },
       [](DataCache& c, const Pairs& k) {
         auto a = c.get_many_production_orders({k.order[0], k.order[1], 99999});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           for (const auto& e : s.production_orders.data)
             cached += std::to_string(e.key) + label(e.value.requestor);
           return 0;
         });
         return outcome<production::ProductionOrder, int32_t>(
             a, [](const production::ProductionOrder& o) { return o.id; }, cached);
       },
       [&](const Pairs& k) { return id(k.order[0]) + "," + id(k.order[1]); },
       [](const Pairs&) { return "99999"; },
       [&](const Pairs& k) { return id(k.order[0]) + ":stale " + id(k.order[1]) + ":server "; }},
      {"production sources",
       [](DataCacheInner& s, StatefulServer&, const Pairs& k) {
         // The name and the contact info are the whole record given here, so no copy from the
         // server is needed.
         s.production_sources.data.add(k.source[0], {k.source[0], json::Value("stale")});
       },
       [](DataCache& c, const Pairs& k) {
         auto a = c.get_many_production_sources({k.source[0], k.source[1], "Nobody"});
         std::string cached;
         c.with_read([&](const DataCacheInner& s) {
           // The contact info is JSON and not a string, so it is compared as a JSON value first
           // and then mapped to a text that label() understands.
           for (const auto& e : s.production_sources.data)
             cached += e.key + label(e.value.contact_info == json::Value("stale") ? "stale" : "");
           return 0;
         });
         return outcome<production::OrderSource, std::string>(
             a, [](const production::OrderSource& o) { return o.name; }, cached);
       },
       [](const Pairs& k) { return k.source[0] + "," + k.source[1]; }, [](const Pairs&) { return "Nobody"; },
       [](const Pairs& k) { return k.source[0] + ":stale " + k.source[1] + ":server "; }},
  };

  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous case cached. The login from SetUp has to outlive this, since the
    // fetch below needs its token.
    cache.clear();
    cache.with_write([&](DataCacheInner& s) { c.prepare(s, server, k); });
    const Outcome got = c.fetch(cache, k);
    EXPECT_EQ(got.found, c.found(k));  // the cached one is still listed
    EXPECT_EQ(got.missing, c.missing(k));
    // The answer comes whole from the server, yet a record already cached is not overwritten: the
    // stale copy stays and only the second record is added.
    EXPECT_EQ(got.cached, c.cached(k));
  }
}

TEST_F(BatchTest, VersionFetchesChangeNothing) {
  // Real version names are read from the server, so each request below pairs one version that
  // exists with one that does not.
  const auto [bom_version, prj_version] = server.with_state([&](ServerState& s) {
    return std::pair{s.bom(k.bom[0])->versions.at(0).version, s.project(k.prj[0])->versions.at(0).version};
  });
  // The key is ipn and version together: a known BOM with an unknown version is still reported as
  // missing.
  auto boms = cache.get_many_bom_versions({{k.bom[0], bom_version}, {k.bom[0], "nope"}});
  auto prjs = cache.get_many_prj_versions({{k.prj[0], prj_version}, {k.prj[0], "nope"}});
  ASSERT_TRUE(boms && prjs);
  EXPECT_EQ(boms->found.size(), 1u);
  EXPECT_EQ(boms->missing, (std::vector<api::VersionKey>{{k.bom[0], "nope"}}));
  EXPECT_EQ(prjs->found.size(), 1u);
  EXPECT_EQ(prjs->missing, (std::vector<api::VersionKey>{{k.prj[0], "nope"}}));
  // A version is only a piece of its BOM or project, so fetching one must not leave an entry that
  // would pass for the whole record.
  EXPECT_TRUE(cache.with_read(
      [](const DataCacheInner& s) { return s.bom.data.is_empty() && s.prj.data.is_empty(); }));
}

TEST_F(BatchTest, TokenDecidesNotTheLoginFlag) {
  // Logged out with a token kept: the request goes.
  cache.invalidate_login();
  auto got = cache.get_many_boms({k.bom[0]});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->found.size(), 1u);

  // No token: no request.
  DataCache fresh(server.config(), kRoom, kRoom, kRoom);
  // The login and the fetch above are already in the log; clearing it makes the empty check below
  // speak for the fresh cache alone.
  server.clear_requests();
  auto none = fresh.get_many_boms({k.bom[0]});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Not logged in");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BatchTest, FailedRequestGivesItsMessageAndChangesNothing) {
  // The fault is set on the batch route after SetUp, so the login has already gone through.
  server.fault_on("POST", "/api/v1/parts/batch", {.status = 500});
  auto got = cache.get_many_parts({{k.ptype, uint64_t(k.part[0])}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Unexpected error response from server: 500 Internal Server Error");
  // Not even an empty part type may remain, although a successful fetch would have created one.
  EXPECT_TRUE(cache.with_read([](const DataCacheInner& s) { return s.part_type.data.is_empty(); }));
}

// ---- queries over a cache filled by hand ----

parts::Part part(std::string ptype, int64_t ipn) {
  return parts::Part::create(ipn, 0, Lifecycle::Production, std::move(ptype), "Maker",
                             "MPN-" + std::to_string(ipn));
}

sensors::Sensor sensor(std::string sn, std::optional<std::pair<std::string, int64_t>> holds,
                       int64_t quantity) {
  auto s = sensors::Sensor::create("Scale", std::move(sn), quantity);
  if (holds) s.assign_part(holds->first, holds->second);
  // Set again after assign_part, so that the quantity the test asked for holds whatever the
  // assignment does to it.
  s.quantity = quantity;
  return s;
}

class QueryTest : public ::testing::Test {
 protected:
  // A default config is enough because these queries are answered from the cache; no server runs
  // in this fixture.
  DataCache cache{api::Config{}, kRoom, kRoom, kRoom};

  void SetUp() override {
    cache.with_write([](DataCacheInner& s) {
      for (int64_t ipn : {1, 2, 3}) s.part_type.add_inner("R", ipn, part("R", ipn));
      s.part_type.add_inner("C", 7, part("C", 7));
      // Only S1 and S3 count for R/1, giving 10 + 5 = 15. The other quantities are chosen so that
      // a sensor counted by mistake changes the sum.
      s.sensor.apply_get(sensor("S1", std::pair{std::string("R"), int64_t(1)}, 10));
      s.sensor.apply_get(sensor("S2", std::nullopt, 99));
      s.sensor.apply_get(sensor("S3", std::pair{std::string("R"), int64_t(1)}, 5));
      s.sensor.apply_get(sensor("S4", std::pair{std::string("C"), int64_t(1)}, 50));  // another type's ipn 1
      s.sensor.apply_get(sensor("S5", std::pair{std::string("R"), int64_t(9)}, 8));   // a part not cached
    });
  }
};

boms::Bom bom_with(std::vector<boms::Item> lines) {
  // The BOM gets a single version, "A"; any other version name is therefore unknown to it.
  return boms::Bom::create("Main", 0,
                           std::vector<boms::BomVersion>{{"A", DateTime::now(), std::move(lines)}});
}

// No parts give "", which is how the tests below recognise a refused answer.
std::string ipns_of(const std::vector<parts::Part>& parts) {
  std::vector<int64_t> out;
  for (const auto& p : parts) out.push_back(p.ipn);
  return joined(out);
}

TEST_F(QueryTest, PartsOfABomVersionAreAllOrNothing) {
  struct Case {
    const char* name;
    std::vector<boms::Item> lines;
    const char* version;
    std::string parts;
  };
  // In the second case R/1 and C/7 are cached and R/9 is not, so the answer is empty and not
  // "1,7". A caller thus never takes a partial list for a full one, but cannot tell from it why it
  // is empty.
  for (const Case& c : std::vector<Case>{
           {"every line, in line order, a part named twice given twice",
            {{"R", 3, 1, 1}, {"C", 7, 1, 2}, {"R", 3, 2, 3}},
            "A",
            "3,7,3"},
           {"one part not cached", {{"R", 1, 1, 1}, {"R", 9, 1, 2}, {"C", 7, 1, 3}}, "A", ""},
           {"one part type not cached", {{"R", 1, 1, 1}, {"X", 1, 1, 2}}, "A", ""},
           {"a version the BOM does not have", {{"R", 1, 1, 1}}, "B", ""},
       }) {
    SCOPED_TRACE(c.name);
    // The BOM is handed over as an object and is not in the cache; only its parts are looked up
    // there.
    EXPECT_EQ(ipns_of(cache.get_parts_from_bom(bom_with(c.lines), c.version)), c.parts);
  }
}

TEST_F(QueryTest, BomsOfAProjectVersionAreAllOrNothing) {
  cache.with_write([](DataCacheInner& s) {
    // BOMs 20 and 21 are cached while 22 is left out on purpose, for the version called "missing".
    for (int64_t ipn : {20, 21}) {
      auto b = boms::Bom::create("Bom" + std::to_string(ipn), 10);
      b.ipn = ipn;
      s.bom.data.add(ipn, b);
    }
    auto p = prjs::Prj::create(10, "Board", "B-1");
    // The order is 21, 20, 21, neither sorted nor unique, so the answer must follow the version's
    // own list and keep the repeat.
    p.versions.push_back(prjs::PrjVersion::create(
        "twice", "me", std::vector<prjs::PrjBom>{{21, "x", 1}, {20, "y", 1}, {21, "z", 1}}));
    p.versions.push_back(
        prjs::PrjVersion::create("missing", "me", std::vector<prjs::PrjBom>{{20, "x", 1}, {22, "y", 1}}));
    p.versions.push_back(prjs::PrjVersion::create("none", "me"));
    s.prj.data.add(10, p);
  });
  struct Case {
    int64_t prj;
    const char* version;
    std::string names;
  };
  // "none" exists but lists no BOMs, "other" is no version of project 10, and project 11 is not
  // cached; each gives the same empty answer.
  for (const Case& c : std::vector<Case>{{10, "twice", "Bom21,Bom20,Bom21"},
                                         {10, "missing", ""},
                                         {10, "none", ""},
                                         {10, "other", ""},
                                         {11, "twice", ""}}) {
    SCOPED_TRACE(std::to_string(c.prj) + " " + c.version);
    // The names and the full records come from two separate queries, which must agree in order,
    // repeats and emptiness.
    EXPECT_EQ(joined(cache.get_bom_names_for_prj_version(c.prj, c.version)), c.names);
    std::vector<std::string> names;
    for (const auto& b : cache.get_boms_for_prj_version(c.prj, c.version)) names.push_back(b.name);
    EXPECT_EQ(joined(names), c.names);
  }
}

TEST_F(QueryTest, SensorsOfAPartAndTheirSum) {
  struct Case {
    const char* ptype;
    int64_t ipn;
    std::string sensors;
    std::optional<int64_t> sum;
  };
  // A sum of 0 and no sum are different answers: R/2 is known and simply has no stock in sensors,
  // while R/9 is unknown to the cache, so the 8 in S5 is not reported.
  for (const Case& c :
       std::vector<Case>{{"R", 1, "S1,S3", 15},
                         {"R", 2, "", 0},             // cached, held by no sensor
                         {"R", 9, "", std::nullopt},  // a sensor names it, but it is not cached
                         {"X", 1, "", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.ptype) + "/" + std::to_string(c.ipn));
    std::vector<std::string> sns;
    for (const auto& s : cache.get_all_sensors_for_part(c.ptype, c.ipn)) sns.push_back(s.sn);
    EXPECT_EQ(joined(sns), c.sensors);
    EXPECT_EQ(cache.get_part_all_sensor_quantity(c.ptype, c.ipn), c.sum);
  }
}

TEST_F(QueryTest, SumBeyondSixtyFourBitsIsNone) {
  cache.with_write([](DataCacheInner& s) {
    s.sensor.apply_get(
        sensor("BIG1", std::pair{std::string("R"), int64_t(2)}, std::numeric_limits<int64_t>::max()));
    s.sensor.apply_get(sensor("BIG2", std::pair{std::string("R"), int64_t(2)}, 1));
  });
  EXPECT_EQ(cache.get_part_all_sensor_quantity("R", 2), std::nullopt);
}

TEST_F(QueryTest, ContainerOfASensor) {
  cache.with_write([](DataCacheInner& s) {
    // The ipn is set by hand because the container is cached under it, and the two must agree.
    auto a = *containers::Container::create("Rack", std::string(32, 'a'), "Hall", 2, 2);
    a.ipn = 30;
    auto b = *containers::Container::create("Rack", std::string(32, 'b'), "Hall", 2, 2);
    b.ipn = 31;
    // The first container stays empty, so the search has to go on to the second to find S1.
    b.sensors[{1, 0}] = "S1";
    b.sensors[{0, 1}] = "GHOST";  // in a slot, not in the sensor cache
    s.container.data.add(30, a);
    s.container.data.add(31, b);
  });
  auto found = cache.get_container_for_sensor("S1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first.ipn, 31);
  EXPECT_EQ(found->second, (containers::ContainerPos{1, 0}));
  // A slot alone is not enough: the sensor must be cached as well, which GHOST is not.
  EXPECT_FALSE(cache.get_container_for_sensor("GHOST"));
  EXPECT_FALSE(cache.get_container_for_sensor("S2"));  // cached, in no slot
  EXPECT_FALSE(cache.get_container_for_sensor("NONE"));
}

// ---- the part of a BOM line, and parts the server does not have ----

class LinePartTest : public ::testing::Test {
 protected:
  StatefulServer server{test::generate_dataset(test::DatasetSpec::small(5))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};
  // Time stands still unless a test moves it, so the 30-second limit can be checked exactly and
  // without waiting.
  std::chrono::steady_clock::time_point now{};  // the store's clock for misses
  std::string ptype;
  int64_t ipn = 0;

  void SetUp() override {
    ASSERT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    cache.with_write([&](DataCacheInner& s) {
      s.misses.set_clock([this] { return now; });
      s.last_sync_time = DateTime::now();  // a sync can run
    });
    std::tie(ptype, ipn) = server.with_state([](ServerState& s) {
      const auto& [name, type] = *s.part_types().begin();
      return std::pair{name, type.parts.begin()->first};
    });
    // Removes the login from the log, so the tests count from zero.
    server.clear_requests();
  }

  // The wildcards match a single-part request for any type and ipn, so lookups of different parts
  // add to the same count.
  size_t part_requests() { return server.count("GET", "/api/v1/parts/*/*"); }
};

TEST_F(LinePartTest, PartMissingFromTheCacheIsFetchedOnceThenServedFromTheCache) {
  // The first call misses the cache, asks the server and stores the part; the second must return
  // an equal part with the count still at 1.
  auto got = cache.bom_line_to_part({ptype, ipn, 1, 1});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->ipn, ipn);
  EXPECT_EQ(part_requests(), 1u);
  EXPECT_TRUE(cache.with_read([&](const DataCacheInner& s) { return s.part_type.exists_inner(ptype, ipn); }));
  EXPECT_EQ(cache.bom_line_to_part({ptype, ipn, 1, 1}), got);
  EXPECT_EQ(part_requests(), 1u);
}

TEST_F(LinePartTest, WithoutLoginOrTokenNothingIsAsked) {
  // The token is still there, but this lookup also wants the login flag, unlike the batch fetches,
  // which go by the token alone.
  cache.invalidate_login();
  EXPECT_FALSE(cache.bom_line_to_part({ptype, ipn, 1, 1}));
  DataCache fresh(server.config(), kRoom, kRoom, kRoom);
  EXPECT_FALSE(fresh.bom_line_to_part({ptype, ipn, 1, 1}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinePartTest, PartTheServerLacksIsAskedForAtMostOnceIn30Seconds) {
  // The type is real and only the ipn is unknown, so this covers a missing part; "NoSuchType"
  // below covers a missing type.
  const boms::Item line{ptype, 99999, 1, 1};
  EXPECT_FALSE(cache.bom_line_to_part(line));
  EXPECT_EQ(part_requests(), 1u);
  // No part type is left behind by the failed fetch of a part of an unknown type.
  EXPECT_FALSE(cache.bom_line_to_part({"NoSuchType", 1, 1, 1}));
  EXPECT_FALSE(
      cache.with_read([](const DataCacheInner& s) { return s.part_type.data.exists("NoSuchType"); }));
  // The two misses are remembered separately, so the second line costs a request of its own.
  EXPECT_EQ(part_requests(), 2u);

  now += std::chrono::seconds(29);
  EXPECT_FALSE(cache.bom_line_to_part(line));
  EXPECT_FALSE(cache.bom_line_to_part({"NoSuchType", 1, 1, 1}));
  EXPECT_EQ(part_requests(), 2u);

  // This makes exactly 30 seconds. The limit is exclusive: a miss is remembered at 29 seconds and
  // has lapsed at 30, so the count goes from 2 to 3.
  now += std::chrono::seconds(1);
  EXPECT_FALSE(cache.bom_line_to_part(line));
  EXPECT_EQ(part_requests(), 3u);
}

// A sync or refresh that touches a part forgets that it was missing: the next read asks again.
TEST_F(LinePartTest, SyncOrRefreshTouchingTheMissForgetsIt) {
  const boms::Item line{ptype, 99999, 1, 1};
  struct Case {
    const char* name;
    std::function<void()> touch;
  };
  for (const Case& c : std::vector<Case>{
           {"a sync applying changes of that part",
            [&] {
              // The part is added and removed again, so the server has changes to report for 99999
              // but still lacks it. The lookup after the sync therefore fails as before, and only
              // the request count shows that the miss was forgotten.
              server.with_state([&](ServerState& s) {
                // A copy of an existing part supplies the other fields; only the ipn and mpn are
                // replaced.
                auto p = *s.part(ipn);
                p.ipn = 99999;
                p.mpn = "BRIEF";
                s.put_part(p);
                s.remove_part(99999);
              });
              // The sync relies on the last_sync_time set in SetUp. A failed ASSERT here leaves
              // only this lambda, and the loop below goes on.
              ASSERT_TRUE(cache.sync_incremental());
            }},
           {"a refresh of the parts", [&] { cache.update_parts(); }},
       }) {
    SCOPED_TRACE(c.name);
    // In the second case the miss from the end of the first is still remembered, as the clock does
    // not move, so this call may send nothing. That is why the count is read after it and not
    // assumed.
    EXPECT_FALSE(cache.bom_line_to_part(line));
    const size_t asked = part_requests();
    EXPECT_FALSE(cache.bom_line_to_part(line));
    EXPECT_EQ(part_requests(), asked);
    c.touch();
    EXPECT_FALSE(cache.bom_line_to_part(line));
    // With the clock standing still, the extra request can only come from the touch, not from the
    // 30 seconds running out.
    EXPECT_EQ(part_requests(), asked + 1);
  }
}

}  // namespace
}  // namespace qm::data
