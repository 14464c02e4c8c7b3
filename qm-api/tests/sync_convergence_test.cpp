// The incremental sync converges: a client that follows a seeded random run of changes through the
// change log (syncing now and then while they happen) ends up holding, kind by kind, what a client that
// downloads everything afterwards holds. The changes come from a second client through the API, and a
// few (sensor readings, new and removed sensors, slot placements) from the devices, straight into the
// server's state. The server's clock is off the client's by up to two minutes either way (and moves on
// a few seconds with each change), and now and then a follow-up request of a sync fails (cut off,
// refused session, server error, not the records).
//
// More seeds locally: QM_SYNC_SEEDS=20 runs seeds 1 to 20.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "api/auth.hpp"
#include "api/bom.hpp"
#include "api/container.hpp"
#include "api/distributor.hpp"
#include "api/part.hpp"
#include "api/part_type.hpp"
#include "api/prj.hpp"
#include "api/production.hpp"
#include "api/sensor.hpp"
#include "cache_compare.hpp"
#include "data/store/data_cache.hpp"
#include "rng.hpp"
#include "server.hpp"

namespace qm::data {
namespace {

using test::Rng;
using test::ServerState;

// Each seed gets its own server, a Changer that alters what the server holds, and a DataCache that
// follows through syncs. One step of the loop runs one random Changer operation, moves the server
// clock on, and sometimes syncs the follower, with a fault armed before the sync and cleared after
// it. Changer reads the server's state directly to find targets, then sends the change through the
// API or, for device events, writes it into the state. Results of the API calls are dropped, since
// only the end state counts: a last sync without faults must succeed before the follower is
// compared with a download.
constexpr size_t kRoom = 256;
constexpr int kChanges = 300;
// With 300 changes this gives about 12 syncs per seed on average, so a sync usually has some 25
// changes to catch up on.
constexpr int kSyncPercent = 4;  // chance of a sync after each change
// Over a whole run the server clock gains 300 * 3 = 900 seconds on top of the seed's starting
// skew.
constexpr std::chrono::seconds kSecondsPerChange{3};

// The second client: random changes through the API, targets chosen from what the server holds.
class Changer {
 public:
  // A failed login is recorded with EXPECT, because gtest's ASSERT macros return from the function
  // and can't be used in a constructor. The token then stays empty and the test goes on, already
  // marked as failed.
  Changer(test::StatefulServer& server, uint64_t seed) : server_(server), rng_(seed) {
    auto token = api::auth::login(client_, cfg_, "admin", std::string(test::kAdminPassword));
    EXPECT_TRUE(token);
    if (token) token_ = token->token;
  }

  // Runs one operation, drawn evenly from the table. An operation that finds no target returns
  // without changing anything, so a call to this is at most one change, not exactly one.
  void change() {
    using Op = void (Changer::*)();
    // The table has 38 entries, and part_create and part_edit stand in it twice, so each of those
    // comes up 2 times in 38 and the others once. Adding, removing or moving an entry changes the
    // run that a given seed produces.
    static const std::vector<Op> ops = {
        &Changer::part_create,      &Changer::part_create,     &Changer::part_edit,
        &Changer::part_edit,        &Changer::part_rm,         &Changer::alternate,
        &Changer::ptype_create,     &Changer::ptype_rm,        &Changer::prj_create,
        &Changer::prj_edit,         &Changer::prj_rm,          &Changer::prj_version,
        &Changer::prj_rm_version,   &Changer::bom_create,      &Changer::bom_edit,
        &Changer::bom_rm,           &Changer::bom_version,     &Changer::bom_rm_version,
        &Changer::source_create,    &Changer::source_edit,     &Changer::source_rm,
        &Changer::order_create,     &Changer::order_status,    &Changer::order_lines,
        &Changer::order_rm,         &Changer::produced_change, &Changer::sensor_change,
        &Changer::device_reading,   &Changer::device_sensor,   &Changer::container_create,
        &Changer::container_edit,   &Changer::container_rm,    &Changer::place_sensor,
        &Changer::dist_create,      &Changer::dist_edit,       &Changer::dist_rm,
        &Changer::dist_part_create, &Changer::dist_part_rm,
    };
    (this->*ops[rng_.index(ops.size())])();
  }

 private:
  // ---- what the server holds ----
  template <class F>
  auto state(F f) {
    // The callback sees the state as const, so changes can't slip in through a lookup. The plain
    // auto return type drops references, so callers get a copy that they can go on using after
    // with_state returns.
    return server_.with_state([&](ServerState& s) { return f(std::as_const(s)); });
  }
  // Flattens the parts of all types into copies. Their order is that of the maps, and a pick by
  // index depends on it.
  std::vector<parts::Part> all_parts() {
    return state([](const ServerState& s) {
      std::vector<parts::Part> out;
      for (const auto& [name, t] : s.part_types())
        for (const auto& [ipn, p] : t.parts) out.push_back(p);
      return out;
    });
  }
  template <class Map>
  static auto keys_of(const Map& m) {
    std::vector<typename Map::key_type> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
  }
  // The counter is shared by all prefixes, so a number is not used twice within a run: a part may
  // get MPN-7 and the next project Project-8. This keeps generated names from colliding with each
  // other.
  std::string fresh(const char* prefix) { return prefix + std::to_string(++counter_); }

  // ---- parts ----
  void part_create() {
    auto types = state([](const ServerState& s) { return keys_of(s.part_types()); });
    if (types.empty()) return;
    auto p = parts::Part::create(0, 0, Lifecycle::Production, rng_.pick(types), "Maker", fresh("MPN-"));
    p.info["Value"] = fresh("v");
    (void)api::part::create(client_, cfg_, token_, p);
  }
  void part_edit() {
    auto all = all_parts();
    if (all.empty()) return;
    auto p = rng_.pick(all);
    // Only the local copy is altered here; the server sees the change when the whole part is sent
    // back.
    p.mpn = fresh("EDIT-");
    p.info["Note"] = fresh("n");
    (void)api::part::edit(client_, cfg_, token_, p);
  }
  void part_rm() {
    auto all = all_parts();
    if (all.empty()) return;
    const auto& p = rng_.pick(all);
    (void)api::part::rm(client_, cfg_, token_, p.ptype, p.ipn);
  }
  void alternate() {
    auto all = all_parts();
    // With fewer than two parts there is no other part to name as an alternate. The second pick
    // below is still free to hit the same part or one of another type, so the server gets such
    // requests too.
    if (all.size() < 2) return;
    const auto& p = rng_.pick(all);
    // Removal needs an existing alternate and takes the first one. When the part has none, the
    // chance is not drawn and an alternate is added instead.
    if (!p.alternates.empty() && rng_.chance(50)) {
      (void)api::part::rm_alternate(client_, cfg_, token_, p.ptype, p.ipn, p.alternates.front(),
                                    rng_.chance(50));
    } else {
      (void)api::part::add_alternate(client_, cfg_, token_, p.ptype, p.ipn, rng_.pick(all).ipn,
                                     rng_.chance(50));
    }
  }
  void ptype_create() { (void)api::part_type::create(client_, cfg_, token_, {fresh("Type-"), {"Value"}}); }
  void ptype_rm() {
    // One call in four goes through, which with one table entry in 38 makes about two removed
    // types in 300 changes (300 / 38 / 4).
    if (!rng_.chance(25)) return;  // it takes every part of the type with it
    auto ids = state([](const ServerState& s) {
      std::vector<int32_t> out;
      // The API removes a type by its numeric id, while the state's map is keyed by name, so
      // keys_of won't do here.
      for (const auto& [name, t] : s.part_types()) out.push_back(t.meta.id);
      return out;
    });
    if (!ids.empty()) (void)api::part_type::rm(client_, cfg_, token_, rng_.pick(ids));
  }

  // ---- projects and BOMs ----
  std::vector<int64_t> prj_ipns() {
    return state([](const ServerState& s) { return keys_of(s.projects()); });
  }
  std::vector<int64_t> bom_ipns() {
    return state([](const ServerState& s) { return keys_of(s.boms()); });
  }
  void prj_create() {
    (void)api::prj::create(client_, cfg_, token_, prjs::Prj::create(0, fresh("Project-"), fresh("PM-")));
  }
  void prj_edit() {
    auto ipns = prj_ipns();
    if (ipns.empty()) return;
    // The ipn comes from an earlier look at the state, and the result is dereferenced unchecked.
    // That relies on the project still being there, which holds as long as changes run one after
    // another.
    auto p = state([&](const ServerState& s) { return *s.project(rng_.pick(ipns)); });
    p.mfg = fresh("Mfg-");
    (void)api::prj::edit(client_, cfg_, token_, p);
  }
  void prj_rm() {
    auto ipns = prj_ipns();
    if (!ipns.empty()) (void)api::prj::rm(client_, cfg_, token_, rng_.pick(ipns));
  }
  void prj_version() {
    auto ipns = prj_ipns();
    auto boms = bom_ipns();
    if (ipns.empty()) return;
    auto v = prjs::PrjVersion::create(fresh("v"), "me");
    // The BOM is chosen at random but its version name is fixed, without looking up whether that
    // BOM has a v1. With no BOMs the project version is sent empty.
    if (!boms.empty()) v.add_bom({rng_.pick(boms), "v1", 2});
    (void)api::prj::new_version(client_, cfg_, token_, v, rng_.pick(ipns));
  }
  void prj_rm_version() {
    auto ipns = prj_ipns();
    if (ipns.empty()) return;
    auto p = state([&](const ServerState& s) { return *s.project(rng_.pick(ipns)); });
    if (!p.versions.empty())
      (void)api::prj::rm_version(client_, cfg_, token_, p.ipn, rng_.pick(p.versions).version);
  }
  void bom_create() {
    auto ipns = prj_ipns();
    (void)api::bom::create(client_, cfg_, token_,
                           boms::Bom::create(fresh("Bom-"), ipns.empty() ? 0 : rng_.pick(ipns)));
  }
  void bom_edit() {
    auto ipns = bom_ipns();
    if (ipns.empty()) return;
    auto b = state([&](const ServerState& s) { return *s.bom(rng_.pick(ipns)); });
    b.name = fresh("Bom-");
    (void)api::bom::edit(client_, cfg_, token_, b);
  }
  void bom_rm() {
    auto ipns = bom_ipns();
    if (!ipns.empty()) (void)api::bom::rm(client_, cfg_, token_, rng_.pick(ipns));
  }
  void bom_version() {
    auto ipns = bom_ipns();
    auto all = all_parts();
    if (ipns.empty()) return;
    // The version starts without parts and gets a single one if the server holds any, so a BOM
    // version with no parts is sent as well.
    boms::BomVersion v{fresh("v"), DateTime::now(), {}};
    if (!all.empty()) {
      const auto& p = rng_.pick(all);
      v.parts.push_back({p.ptype, p.ipn, 3, 1});
    }
    (void)api::bom::new_version(client_, cfg_, token_, v, rng_.pick(ipns));
  }
  void bom_rm_version() {
    auto ipns = bom_ipns();
    if (ipns.empty()) return;
    auto b = state([&](const ServerState& s) { return *s.bom(rng_.pick(ipns)); });
    if (!b.versions.empty())
      (void)api::bom::rm_version(client_, cfg_, token_, b.ipn, rng_.pick(b.versions).version);
  }

  // ---- production ----
  std::vector<std::string> source_names() {
    return state([](const ServerState& s) {
      std::vector<std::string> out;
      for (const auto& [id, src] : s.order_sources()) out.push_back(src.name);
      return out;
    });
  }
  std::vector<int32_t> order_ids() {
    return state([](const ServerState& s) { return keys_of(s.orders()); });
  }
  void source_create() {
    (void)api::production::new_source(client_, cfg_, token_, {fresh("Source-"), json::Value(fresh("mail-"))});
  }
  void source_edit() {
    auto names = source_names();
    if (names.empty()) return;
    const std::string name = rng_.pick(names);
    // A rename, or new contact information.
    const std::string next = rng_.chance(50) ? fresh("Source-") : name;
    (void)api::production::edit_source(client_, cfg_, token_, name, {next, json::Value(fresh("phone-"))});
  }
  void source_rm() {
    auto names = source_names();
    if (!names.empty()) (void)api::production::rm_source(client_, cfg_, token_, rng_.pick(names));
  }
  // Returns one order line, or none when there is no project to order; order_create and
  // order_lines take the empty result as a reason to skip. Projects are named by mpn here, not by
  // ipn, and the quantity is 1 to 3.
  std::vector<production::OrderLine> lines() {
    auto mpns = state([](const ServerState& s) {
      std::vector<std::string> out;
      for (const auto& [ipn, p] : s.projects()) out.push_back(p.mpn);
      return out;
    });
    if (mpns.empty()) return {};
    return {{rng_.pick(mpns), "v1", int32_t(1 + rng_.index(3)), 0}};
  }
  void order_create() {
    auto l = lines();
    if (!l.empty()) (void)api::production::new_order(client_, cfg_, token_, {fresh("Req-"), l});
  }
  void order_status() {
    auto ids = order_ids();
    if (ids.empty()) return;
    // Casts a number from 0 to 5 and takes no account of the order's present status, so jumps
    // backwards or to the same status are sent too.
    const auto status = production::ProductionStatus(rng_.index(6));
    (void)api::production::update_order_status(client_, cfg_, token_, rng_.pick(ids), {status});
  }
  void order_lines() {
    auto ids = order_ids();
    auto l = lines();
    if (!ids.empty() && !l.empty())
      (void)api::production::update_order_lines(client_, cfg_, token_, rng_.pick(ids), {l});
  }
  void order_rm() {
    auto ids = order_ids();
    if (!ids.empty()) (void)api::production::rm_order(client_, cfg_, token_, rng_.pick(ids));
  }
  void produced_change() {
    auto ids = state([](const ServerState& s) { return keys_of(s.produced_projects()); });
    auto orders = order_ids();
    if (ids.empty()) return;
    // Completing is the choice in 70 percent of cases and whenever there are no orders, because a
    // reassignment needs an order to point to. The target order may be any order, including the
    // present one.
    if (rng_.chance(70) || orders.empty())
      (void)api::production::complete_produced(client_, cfg_, token_, rng_.pick(ids));
    else
      (void)api::production::reassign_produced(client_, cfg_, token_, rng_.pick(ids), rng_.pick(orders));
  }

  // ---- inventory ----
  std::vector<std::string> sensor_sns() {
    return state([](const ServerState& s) { return keys_of(s.sensors()); });
  }
  std::vector<containers::Container> all_containers() {
    return state([](const ServerState& s) {
      std::vector<containers::Container> out;
      for (const auto& [ipn, c] : s.containers()) out.push_back(c);
      return out;
    });
  }
  void sensor_change() {
    auto sns = sensor_sns();
    auto all = all_parts();
    if (sns.empty()) return;
    const std::string sn = rng_.pick(sns);
    // The index runs from 0 to 2, so default stands for the value 2 and the three actions are
    // equally likely. Registering does nothing when there are no parts.
    switch (rng_.index(3)) {
      case 0:
        if (!all.empty()) {
          const auto& p = rng_.pick(all);
          (void)api::sensor::register_part(client_, cfg_, token_, sn, p.ptype, p.ipn,
                                           int64_t(rng_.index(500)));
        }
        break;
      case 1:
        (void)api::sensor::unregister(client_, cfg_, token_, sn);
        break;
      default:
        (void)api::sensor::reset(client_, cfg_, token_, sn);
    }
  }
  void device_reading() {
    auto sns = sensor_sns();
    if (sns.empty()) return;
    const std::string sn = rng_.pick(sns);
    const int64_t q = int64_t(rng_.index(1000));
    // Written into the state without an API call, the way a reading from a device arrives. The
    // follower can learn of it only by syncing.
    server_.with_state([&](ServerState& s) { s.report_quantity(sn, q); });
  }
  void device_sensor() {
    auto sns = sensor_sns();
    // With no sensors one is added; otherwise adding wins 60 to 40, so the number of sensors tends
    // to grow and the other sensor operations keep finding targets.
    const bool add = sns.empty() || rng_.chance(60);
    const std::string sn = add ? fresh("SN-") : rng_.pick(sns);
    server_.with_state([&](ServerState& s) {
      if (add)
        s.put_sensor(sensors::Sensor::create("Scale", sn, 5));
      else
        s.remove_sensor(sn);
    });
  }
  void container_create() {
    auto types = state([](const ServerState& s) {
      std::vector<std::string> out;
      for (const auto& [id, t] : s.container_types()) out.push_back(t.productName);
      return out;
    });
    if (types.empty()) return;
    // Room for 32 hex digits and the closing zero byte. A counter of 26 gives thirty zeros
    // followed by 1a, and sharing the counter with fresh keeps serial numbers distinct within the
    // run.
    char sn[33];
    std::snprintf(sn, sizeof sn, "%032x", ++counter_);
    (void)api::container::get_new_cert(client_, cfg_, token_, sn, fresh("Room-"), rng_.pick(types));
  }
  void container_edit() {
    auto all = all_containers();
    if (!all.empty()) (void)api::container::edit(client_, cfg_, token_, rng_.pick(all).sn, fresh("Shelf-"));
  }
  void container_rm() {
    auto all = all_containers();
    // Half of the calls do nothing, so that containers last long enough to be edited and to have
    // sensors placed in them.
    if (!all.empty() && rng_.chance(50))
      (void)api::container::remove(client_, cfg_, token_, rng_.pick(all).sn);
  }
  void place_sensor() {
    auto all = all_containers();
    auto sns = sensor_sns();
    if (all.empty()) return;
    const auto& c = rng_.pick(all);
    // An index needs a range of at least one, so a container without slots is skipped. With xmax 4
    // the x below is 0 to 3.
    if (c.xmax == 0 || c.ymax == 0) return;
    const auto x = uint16_t(rng_.index(c.xmax)), y = uint16_t(rng_.index(c.ymax));
    // Stays empty in about 30 percent of cases, or when there are no sensors, and the slot is then
    // set with no sensor. A chosen sensor may already sit in another slot, so moves are tried as
    // well.
    std::optional<std::string> sn;
    if (!sns.empty() && rng_.chance(70)) sn = rng_.pick(sns);
    server_.with_state([&](ServerState& s) { s.place_sensor(c.ipn, x, y, sn); });
  }

  // ---- distributors ----
  std::vector<api::distributor::Distributor> dists() {
    return state([](const ServerState& s) {
      std::vector<api::distributor::Distributor> out;
      for (const auto& [id, d] : s.distributors()) out.push_back(d);
      return out;
    });
  }
  void dist_create() { (void)api::distributor::create(client_, cfg_, token_, {fresh("Dist-"), "plugin"}); }
  void dist_edit() {
    auto all = dists();
    auto types = state([](const ServerState& s) { return keys_of(s.part_types()); });
    if (all.empty() || types.empty()) return;
    api::distributor::EditDistributor e;
    e.part_types = std::vector<std::string>{rng_.pick(types)};
    e.plugin_enabled = rng_.chance(50);
    (void)api::distributor::edit(client_, cfg_, token_, rng_.pick(all).id, e);
  }
  void dist_rm() {
    auto all = dists();
    if (!all.empty() && rng_.chance(50)) (void)api::distributor::rm(client_, cfg_, token_, rng_.pick(all).id);
  }
  void dist_part_create() {
    auto all = dists();
    auto ps = all_parts();
    if (all.empty() || ps.empty()) return;
    const auto& d = rng_.pick(all);
    const auto& p = rng_.pick(ps);
    // The offer carries the distributor's name while the call takes its id, so both must come from
    // the same distributor. The part's type and ipn must likewise come from one part.
    api::distributor::NewDistPart offer{d.name, fresh("DPN-"), p.ptype, p.ipn, {{Decimal::from_int(2), 10}}};
    (void)api::distributor::new_part(client_, cfg_, token_, d.id, offer);
  }
  void dist_part_rm() {
    auto all = dists();
    if (all.empty()) return;
    const auto& d = rng_.pick(all);
    // Offers are looked up by distributor name but removed by distributor id and offer id.
    auto offers = state([&](const ServerState& s) { return s.dist_parts_of(d.name); });
    if (!offers.empty()) (void)api::distributor::rm_part(client_, cfg_, token_, d.id, rng_.pick(offers).id);
  }

  // Must stay declared before cfg_, whose initializer calls server_.config(); members are
  // initialized in the order of their declaration.
  test::StatefulServer& server_;
  Rng rng_;
  api::HttpClient client_;
  api::Config cfg_ = server_.config();
  std::string token_;
  unsigned counter_ = 0;
};

std::vector<uint64_t> seeds() {
  // The variable is a count, not a single seed: 20 gives the list 1 to 20. A value of 0, or text
  // that doesn't start with a number, gives an empty list.
  if (const char* n = std::getenv("QM_SYNC_SEEDS")) {
    std::vector<uint64_t> out;
    for (uint64_t s = 1; s <= std::strtoull(n, nullptr, 10); ++s) out.push_back(s);
    return out;
  }
  return {1, 2, 3};
}

// A fault on one of the follow-up requests a sync may send.
test::Fault follow_up_fault(Rng& rng) {
  switch (rng.index(4)) {
    case 0:
      return {.truncate_at = 8, .drop_connection = true};
    case 1:
      return {.status = 401};
    case 2:
      return {.status = 500};
    default:
      // A well-formed success that lists the requested records neither as found nor as missing.
      // The status alone doesn't show that anything went wrong, so the sync has to notice that
      // records are unaccounted for.
      return {.status = 200, .body = R"({"found":[],"missing":[]})"};
  }
}

TEST(SyncConvergence, FollowingTheChangeLogEndsWhereADownloadDoes) {
  const std::vector<std::pair<std::string, std::string>> follow_ups = {
      {"POST", "/api/v1/*/batch"}, {"GET", "/api/v1/parts/*"}, {"GET", "/api/v1/containers/*"}};
  for (uint64_t seed : seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::StatefulServer server(test::generate_dataset(test::DatasetSpec::small(seed)));
    // A separate random stream from the Changer's, so that drawing syncs and faults doesn't shift
    // which changes are made. Raising kSyncPercent, for example, leaves the Changer's own draws
    // alone.
    Rng when(seed * 7919);
    const auto skew = std::chrono::seconds(when.range(-120, 120));
    SCOPED_TRACE("server clock " + std::to_string(skew.count()) + " s off");
    // Set before the follower logs in and downloads, so its first contact with the server already
    // sees the skewed clock.
    server.set_clock_offset(skew);
    DataCache follower(server.config(), kRoom, kRoom, kRoom);
    ASSERT_TRUE(follower.login("admin", std::string(test::kAdminPassword)));
    ASSERT_TRUE(follower.init());
    follower.update_inv();

    Changer changer(server, seed);
    for (int i = 0; i < kChanges; ++i) {
      changer.change();
      // Time passes between changes: a sync's overlap reaches back over the last change or so, not
      // over the whole run.
      server.set_clock_offset(skew + kSecondsPerChange * (i + 1));
      // Skipped syncs let changes pile up, so one sync may meet a record that was created, edited
      // and removed since the last one.
      if (!when.chance(kSyncPercent)) continue;
      const bool faulty = when.chance(30);
      if (faulty) {
        const auto& [method, route] = when.pick(follow_ups);
        // Armed on one of the three routes before the sync starts. The sync may have no reason to
        // use that route, in which case the fault is never met.
        server.fault_on(method, route, follow_up_fault(when));
      }
      // Only a fault makes a sync fail; a refused session asks for a new login.
      if (!follower.sync_incremental()) {
        // The check goes one way only: a failed sync must have had a fault armed, but an armed
        // fault need not make the sync fail.
        ASSERT_TRUE(faulty);
        // Only a lost session needs repair here. After the other faults the follower is left as it
        // is, and a later sync has to make up for what this one missed.
        if (!follower.check_login()) {
          ASSERT_TRUE(follower.login("admin", std::string(test::kAdminPassword)));
        }
      }
      // Clears a fault that was not met as well, since it would otherwise reach a later sync that
      // counts as fault-free, including the last one.
      server.clear_faults();
    }
    // Runs without a fault and so must succeed. It brings in the changes made since the last good
    // sync, which the comparison below needs.
    ASSERT_TRUE(follower.sync_incremental());

    expect_same_as_download(follower, server);
    // The comparison may report failures without leaving the test, so this stops at the first seed
    // that fails rather than mixing in reports from later ones.
    if (HasFailure()) return;  // the seed is in the trace above
  }
}

}  // namespace
}  // namespace qm::data
