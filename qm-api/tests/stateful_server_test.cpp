// The stateful test server, driven over real HTTP with the client's own endpoint functions: sessions,
// the change log the incremental sync reads, batch reads, the 404/409 rules, the test hooks and the
// data-set generator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "api/api_token.hpp"
#include "api/auth.hpp"
#include "api/bom.hpp"
#include "api/changelog.hpp"
#include "api/container.hpp"
#include "api/container_type.hpp"
#include "api/distributor.hpp"
#include "api/oidc.hpp"
#include "api/part.hpp"
#include "api/part_type.hpp"
#include "api/prj.hpp"
#include "api/production.hpp"
#include "api/sensor.hpp"
#include "api/server.hpp"
#include "api/user.hpp"
#include "api/worker.hpp"
#include "core/base64.hpp"
#include "json/record.hpp"
#include "server.hpp"

namespace qm::test {
namespace {

using api::HttpClient;
using changelog::ChangeLogEntry;
using changelog::ChangeType;
using changelog::EntityType;
using namespace std::chrono_literals;
using testing::StartsWith;

// Each test gets a new fixture, so a new server and an empty session history: nothing a test
// changes reaches another one. Only the rows inside one table-driven test share state.
class StatefulServerTest : public ::testing::Test {
 protected:
  // The tests name records of this data set directly (resistor 1, PRJ-001, SN000001, "BOM 001"),
  // so another shape or argument here can break them. Members are initialised in the order
  // declared, and the later ones need the server to be up.
  StatefulServer server{generate_dataset(DatasetSpec::small(3))};
  HttpClient client;  // after the server: it closes first
  api::Config cfg = server.config();
  // Calls login() while the fixture is still being built, which works only because server, client
  // and cfg are declared above it.
  std::string token = login("admin", std::string(kAdminPassword));

  // A failed sign-in is recorded as a test failure but does not stop the test: the caller gets an
  // empty token, which the server then refuses.
  std::string login(const std::string& user, const std::string& password) {
    auto t = api::auth::login(client, cfg, user, password);
    EXPECT_TRUE(t) << t.error().message;
    return t ? t->token : std::string();
  }

  // The change log since `t`, oldest first, as "parts insert, parts update".
  std::string changes_since(const DateTime& t, std::vector<ChangeLogEntry>* out = nullptr) {
    // The server lists newest first, so the list is reversed to read in the order things happened.
    // An error becomes the text itself, so a comparison with the expected sequence fails and shows
    // the message.
    auto list = api::changelog::get_since(client, cfg, token, t);
    if (!list) return "error: " + list.error().message;
    std::reverse(list->begin(), list->end());
    std::string text;
    for (const auto& e : *list)
      text += (text.empty() ? "" : ", ") + std::string(changelog::name_of(e.entity_type)) + " " +
              std::string(changelog::name_of(e.change_type));
    // Moved out last, since the loop above still reads the entries. After this `out` holds them
    // oldest first, so back() is the latest change.
    if (out) *out = std::move(*list);
    return text;
  }
};

// Flattens a call's result to one string, so that success and each error message can be compared
// in the same way. The value is dropped; tests that need it keep the Result.
template <class T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : r.error().message;
}

// What the incremental sync reads of an entry, by entity type; empty when all of it is there.
std::string sync_problem(const ChangeLogEntry& e) {
  // A delete has to carry only the key that finds the local row, while an insert or update of most
  // types has to carry the whole record.
  const bool del = e.change_type == ChangeType::Delete;
  // The argument is passed only for its type: the entry's data must parse as that type. Taking it
  // by value keeps decltype(tag) a plain type rather than a reference.
  auto record = [&](auto tag) -> std::string {
    return json::from_value<decltype(tag)>(e.entity_data) ? "" : "data is not the whole record";
  };
  auto has = [](bool present, const char* what) {
    return present ? std::string() : std::string("no ") + what;
  };
  switch (e.entity_type) {
    case EntityType::Parts:
      // Asked before the split into delete and record: a part is found by type and ipn together,
      // so the type must be readable on every part entry.
      if (!e.text("ptype")) return "no ptype";
      return del ? has(e.number("ipn").has_value(), "ipn") : record(parts::Part{});
    case EntityType::PartTypes:
      return has(e.text("name").has_value(), "name");
    case EntityType::Projects:
      return del ? has(e.number("ipn").has_value(), "ipn") : record(prjs::Prj{});
    case EntityType::Boms:
      return del ? has(e.number("ipn").has_value(), "ipn") : record(boms::Bom{});
    // Version entries are checked for the owner's ipn alone, whether inserted or deleted. The same
    // holds for BOM versions below.
    case EntityType::PrjVersion:
      return has(e.number("prjIpn").has_value(), "prjIpn");
    case EntityType::BomVersion:
      return has(e.number("bomIpn").has_value(), "bomIpn");
    case EntityType::OrderSources:
      return del ? has(e.text("name").has_value(), "name") : record(production::OrderSource{});
    case EntityType::ProductionOrders:
      return del ? has(e.id("id").has_value(), "id") : record(production::ProductionOrder{});
    case EntityType::ProducedProjects:
      return del ? has(e.id("id").has_value(), "id") : record(production::ProducedProject{});
    case EntityType::Sensors:
      return del ? has(e.text("serial").has_value(), "serial") : record(sensors::Sensor{});
    case EntityType::Containers:
      return del ? has(e.number("ipn").has_value(), "ipn") : record(containers::Container{});
    case EntityType::SensorPos:
      return has(e.number("containerIpn").has_value(), "containerIpn");
    case EntityType::Distributors:
      return del ? has(e.text("name").has_value(), "name") : record(api::distributor::Distributor{});
    case EntityType::DistributorParts:
      return has(e.text("ptype") && e.number("partIpn"), "ptype and partIpn");
    // Types with no case above, such as the container type and field mapping entries logged by the
    // tests, pass without a look at their data.
    default:
      return "";
  }
}

// The maker is fixed, so two parts made here with the same type and mpn count as the same part to
// the server. Tests take the ipn from the part the server returns, not from this one.
parts::Part new_part(std::string ptype, std::string mpn) {
  return parts::Part::create(0, 0, Lifecycle::Production, std::move(ptype), "Test Maker", std::move(mpn));
}

// ---- sessions ----

TEST_F(StatefulServerTest, LoginIssuesAJwtThatEveryApiRouteChecks) {
  auto t = api::auth::login(client, cfg, "admin", std::string(kAdminPassword));
  ASSERT_TRUE(t);
  // A lower bound rather than an exact figure, as time passes between the issue of the token and
  // this check.
  EXPECT_GT(t->remaining_seconds(), 3500);  // the expiry read from the token's own claims
  // A wrong password and an unknown user give the same message, so the answer does not tell which
  // of the two was wrong.
  EXPECT_EQ(api::auth::login(client, cfg, "admin", "wrong").error().message, "Invalid credentials");
  EXPECT_EQ(api::auth::login(client, cfg, "nobody", "x").error().message, "Invalid credentials");

  // A token of the right shape that this server did not issue.
  const std::string forged = base64::encode_url(R"({"alg":"HS256","typ":"JWT"})") + "." +
                             base64::encode_url(R"({"sub":"admin","exp":4102444800})") + ".c2ln";
  // Applies to tokens issued from here on. The fixture's token was issued earlier and keeps its
  // own expiry, which the successful call after the loop depends on.
  server.set_token_lifetime(0s);
  const std::string expired = login("admin", std::string(kAdminPassword));
  EXPECT_EQ(api::AuthToken::from_jwt(expired)->remaining_seconds(), 0);
  // Four ways to fail: no token, text that is no JWT, a well-formed JWT with a far-off expiry, and
  // a token this server issued that has run out. The third shows that readable claims are not
  // enough.
  for (const std::string& bad : {std::string(), std::string("not-a-token"), forged, expired}) {
    auto r = api::changelog::get_since(client, cfg, bad, DateTime::now());
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::Auth) << bad;
  }
  // The same call with a good token passes, so the refusals above came from the tokens and not
  // from the route.
  EXPECT_TRUE(api::changelog::get_since(client, cfg, token, DateTime::now()));
  // Ends sessions whose tokens have not expired yet: the token that worked one line earlier is now
  // refused.
  server.end_sessions();
  EXPECT_EQ(api::changelog::get_since(client, cfg, token, DateTime::now()).error().kind, ErrorKind::Auth);
  EXPECT_EQ(outcome(api::server::health_check(client, cfg)), "ok");  // the server root needs no token
}

TEST_F(StatefulServerTest, RolesLimitWhatAUserMayDo) {
  // guest and alice are accounts of the generated data set; their roles decide the outcomes below.
  const std::string guest = login("guest", "guest-pass");
  const std::string alice = login("alice", "alice-pass");
  EXPECT_EQ(outcome(api::part_type::get_all(client, cfg, guest)), "ok");
  EXPECT_EQ(outcome(api::part_type::create(client, cfg, guest, {"Fuse", {}})),
            "Client user is not allowed to create part types");
  // Also shows that the guest's refused call left nothing behind: had "Fuse" been created, this
  // would answer "Part type already exists".
  EXPECT_EQ(outcome(api::part_type::create(client, cfg, alice, {"Fuse", {}})), "ok");
  EXPECT_EQ(outcome(api::worker::get_worker_status(client, cfg, alice)),
            "Not authorized to view worker status (admin required)");
  EXPECT_EQ(outcome(api::worker::get_worker_status(client, cfg, token)), "ok");
  // A user created by the admin signs in with its password; an API token stands in for a login.
  ASSERT_TRUE(api::user::create(client, cfg, token,
                                {"carol", "c@x.test", "C", "D", "carol-pass", api::UserRole::DefaultRole}));
  const std::string carol = login("carol", "carol-pass");
  // The API token is made with carol's login token and then used in its place. The revoke below
  // goes through the login token again, so the last refusal is due to the revoke alone.
  auto api_token = api::api_token::create(client, cfg, carol, {"ci", std::nullopt});
  ASSERT_TRUE(api_token);
  EXPECT_EQ(outcome(api::api_token::list(client, cfg, api_token->token)), "ok");
  ASSERT_TRUE(api::api_token::revoke(client, cfg, carol, "ci"));
  EXPECT_EQ(outcome(api::api_token::list(client, cfg, api_token->token)),
            "Unexpected error response from server");
}

TEST_F(StatefulServerTest, SignInProviderCallbackAndDeviceFlow) {
  auto methods = api::oidc::get_auth_methods(client, cfg);
  ASSERT_TRUE(methods);
  // Must stop the test when it fails, since the next line indexes the first provider.
  ASSERT_EQ(methods->oidc.size(), 1u);
  const std::string provider = methods->oidc[0].name;

  auto init = api::oidc::oidc_login_init(client, cfg, provider);
  ASSERT_TRUE(init);
  // The state from the init call has to come back with the callback. The test provider takes the
  // code as the user name, so "alice" signs alice in, as the lookup of her account confirms.
  auto alice = api::oidc::oidc_callback(client, cfg, provider, "alice", init->state);
  ASSERT_TRUE(alice);
  EXPECT_EQ(api::user::get(client, cfg, alice->token, "alice")->username, "alice");
  EXPECT_EQ(outcome(api::oidc::oidc_callback(client, cfg, provider, "alice", init->state)),
            "OIDC callback rejected (invalid or expired state)");  // a state is good once

  // The device flow uses two codes: the client polls with deviceCode, while the user approves with
  // userCode.
  auto device = api::oidc::oidc_device_init(client, cfg, provider);
  ASSERT_TRUE(device);
  using Kind = api::DevicePollResult::Kind;
  EXPECT_EQ(api::oidc::oidc_device_poll(client, cfg, provider, device->deviceCode).kind, Kind::Pending);
  // Stands in for the user approving in a browser. It works on the server's state directly, so no
  // endpoint is involved; the poll before it is Pending and the one after it succeeds.
  server.with_state([&](ServerState& s) { EXPECT_TRUE(s.approve_device(device->userCode, "admin")); });
  auto done = api::oidc::oidc_device_poll(client, cfg, provider, device->deviceCode);
  ASSERT_EQ(done.kind, Kind::Success) << done.message;
  EXPECT_EQ(outcome(api::part_type::get_all(client, cfg, done.token->token)), "ok");
  // The device code is spent once its token has been handed out, so a further poll reports Expired
  // rather than a second token.
  EXPECT_EQ(api::oidc::oidc_device_poll(client, cfg, provider, device->deviceCode).kind, Kind::Expired);
}

// ---- the change log ----

TEST_F(StatefulServerTest, EveryChangeLogsWhatTheSyncReads) {
  using Action = std::function<void()>;
  // One scenario: the calls to make, and the exact sequence of log entries they must leave, in the
  // order they were made.
  struct Row {
    const char* name;
    Action action;
    const char* expect;
  };
  // A failed step ends the test with its message.
  auto ok = [](const auto& r) {
    // Throws because an ASSERT inside a lambda would only leave that lambda. The exception leaves
    // the test body, and the test framework reports it as the failure.
    if (!r) throw std::runtime_error(r.error().message);
  };
  const std::string sn = "0123456789abcdef0123456789ABCDEF";
  const std::vector<Row> rows = {
      {"part type",
       [&] {
         auto t = api::part_type::create(client, cfg, token, {"Fuse", {"Rating"}});
         ok(t);
         ok(api::part_type::rm(client, cfg, token, t->id));
       },
       "parttypes insert, parttypes delete"},
      {"part",
       [&] {
         auto p = api::part::create(client, cfg, token, new_part("resistor", "T-1"));
         ok(p);
         p->mpn = "T-2";
         ok(api::part::edit(client, cfg, token, *p));
         ok(api::part::rm(client, cfg, token, "resistor", p->ipn));
       },
       "parts insert, parts update, parts delete"},
      {"alternates",
       [&] {
         auto a = api::part::create(client, cfg, token, new_part("resistor", "A-1"));
         auto b = api::part::create(client, cfg, token, new_part("capacitor", "B-1"));
         ok(a);
         ok(b);
         // With the last argument true the link is recorded on both parts, so one call logs two
         // part updates after the two inserts.
         ok(api::part::add_alternate(client, cfg, token, "resistor", a->ipn, b->ipn, true));
       },
       "parts insert, parts insert, parts update, parts update"},
      {"BOM",
       [&] {
         auto b = api::bom::create(client, cfg, token, boms::Bom::create("Test BOM", 0));
         ok(b);
         b->name = "Renamed BOM";
         ok(api::bom::edit(client, cfg, token, *b));
         auto v = boms::BomVersion::create("A");
         v.add_item({"resistor", 1, 2, 1});
         // A version is logged as an entity of its own: adding or removing one gives a bomversion
         // entry and no further update of the BOM.
         ok(api::bom::new_version(client, cfg, token, v, b->ipn));
         ok(api::bom::rm_version(client, cfg, token, b->ipn, "A"));
         ok(api::bom::rm(client, cfg, token, b->ipn));
       },
       "boms insert, boms update, bomversion insert, bomversion delete, boms delete"},
      {"project",
       [&] {
         auto p = api::prj::create(client, cfg, token, prjs::Prj::create(0, "Test Project", "TP-1"));
         ok(p);
         p->mfg = "Maker";
         ok(api::prj::edit(client, cfg, token, *p));
         ok(api::prj::new_version(client, cfg, token, prjs::PrjVersion::create("1.0", "ann"), p->ipn));
         ok(api::prj::rm_version(client, cfg, token, p->ipn, "1.0"));
         ok(api::prj::rm(client, cfg, token, p->ipn));
       },
       "projects insert, projects update, prjversion insert, prjversion delete, projects delete"},
      {"order source",
       [&] {
         ok(api::production::new_source(client, cfg, token, {"Shop", std::nullopt}));
         // A rename is logged as a delete of "Shop" and an insert of "Web Shop". Sources are keyed
         // by name, and a plain update would leave the old name behind in a synced copy.
         ok(api::production::edit_source(client, cfg, token, "Shop", {"Web Shop", std::nullopt}));
         ok(api::production::rm_source(client, cfg, token, "Web Shop"));
       },
       "ordersources insert, ordersources delete, ordersources insert, ordersources delete"},
      {"production",
       [&] {
         // Orders two units of PRJ-001 version 1.0. Creating the order logs just the order;
         // setting it to InProgress logs the update and then one producedprojects insert per unit,
         // hence the two inserts expected.
         auto o = api::production::new_order(client, cfg, token, {"Lab", {{"PRJ-001", "1.0", 2, 0}}});
         ok(o);
         ok(api::production::update_order_status(client, cfg, token, o->id,
                                                 {production::ProductionStatus::InProgress}));
         auto all = api::production::get_all_produced(client, cfg, token);
         ok(all);
         // The list covers all orders, those of the data set included, so the unit is picked by
         // the new order's id.
         auto unit =
             std::find_if(all->begin(), all->end(), [&](const auto& p) { return p.order_id == o->id; });
         ASSERT_NE(unit, all->end());
         // Completing one unit logs the order as well as the unit: "productionorders update,
         // producedprojects update".
         ok(api::production::complete_produced(client, cfg, token, unit->id));
         // Removing the order logs a single delete for the order and none for its two units, so a
         // reader of the log has to drop the units together with their order.
         ok(api::production::rm_order(client, cfg, token, o->id));
       },
       "productionorders insert, productionorders update, producedprojects insert, producedprojects insert, "
       "productionorders update, producedprojects update, productionorders delete"},
      {"container",
       [&] {
         // The container type is created first because the container below is assigned to it by
         // name. It is not removed again, hence no containertype delete.
         ok(api::container_type::create(client, cfg, token, {"Tray 2x2", 2, 2}));
         ok(api::container::get_new_cert(client, cfg, token, sn, "Shelf 9", "Tray 2x2"));
         ok(api::container::edit(client, cfg, token, sn, "Shelf 10"));
         ok(api::container::remove(client, cfg, token, sn));
       },
       "containertype insert, containers insert, containers update, containers delete"},
      {"sensor",
       [&] {
         // The sensor is already in the data set, so registering it is an update and not an
         // insert. The three calls give four updates in all: a call may log more than one.
         ok(api::sensor::register_part(client, cfg, token, "SN000001", "resistor", 1, 5));
         ok(api::sensor::unregister(client, cfg, token, "SN000001"));
         ok(api::sensor::reset(client, cfg, token, "SN000001"));
       },
       "sensors update, sensors update, sensors update, sensors update"},
      {"distributor",
       [&] {
         auto d = api::distributor::create(client, cfg, token, {"Test Supply", "csv"});
         ok(d);
         ok(api::distributor::edit(client, cfg, token, d->id,
                                   {std::vector<std::string>{"resistor"}, {}, true}));
         // Starting a sync is logged as another update of the distributor, which accounts for the
         // second of the two updates expected.
         ok(api::distributor::trigger_sync(client, cfg, token, d->id));
         ok(api::distributor::new_part(client, cfg, token, d->id,
                                       {"Test Supply", "TS-1", "resistor", 1, {}}));
         ok(api::distributor::create_field_mappings(client, cfg, token, d->id,
                                                    {{"resistor", "Stock", "Value"}}));
         ok(api::distributor::delete_field_mapping(client, cfg, token, d->id, "resistor", "Stock"));
         // The part added above is still linked here, yet only the distributor's delete is logged.
         // The field mapping was removed by its own call before.
         ok(api::distributor::rm(client, cfg, token, d->id));
       },
       "distributors insert, distributors update, distributors update, distributorparts insert, "
       "distfieldmap insert, distfieldmap delete, distributors delete"},
      {"direct change",
       [&] {
         // Changes made straight on the state, with no HTTP request, must reach the log just as
         // those made through the endpoints do.
         server.with_state([](ServerState& s) {
           const int64_t container = s.containers().begin()->first;
           EXPECT_TRUE(s.report_quantity("SN000002", 40));
           // Placing nullopt empties row 0, column 0 of the container, and is therefore logged as
           // a sensorpos delete.
           EXPECT_TRUE(s.place_sensor(container, 0, 0, std::nullopt));
           s.remove_sensor("SN000002");
           // A copy, so the stored part keeps its old type until put_part compares the two. Parts
           // are keyed by type and ipn, so the move is logged as a delete under resistor and an
           // insert under capacitor. Keep this row last: earlier rows use resistor 1.
           parts::Part moved = *s.part("resistor", 1);
           moved.ptype = "capacitor";
           s.put_part(moved);
         });
       },
       "sensors update, sensorpos delete, sensors delete, parts delete, parts insert"},
  };
  // The rows run in order on one server, and what a row leaves behind stays for the next ones.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for each row, right before its action, so that entries of earlier rows are not
    // read again.
    const DateTime t0 = DateTime::now();
    row.action();
    std::vector<ChangeLogEntry> entries;
    EXPECT_EQ(changes_since(t0, &entries), row.expect);
    // The sequence alone would pass with empty entries, so each entry is also checked for the data
    // the sync needs.
    for (const auto& e : entries) EXPECT_EQ(sync_problem(e), "") << changelog::name_of(e.entity_type);
  }
}

TEST_F(StatefulServerTest, ChangeLogCarriesTheRecordAsServed) {
  const DateTime t0 = DateTime::now();
  auto p = api::part::create(client, cfg, token, new_part("resistor", "X-1"));
  ASSERT_TRUE(p);
  p->info["Value"] = "4k7";
  ASSERT_TRUE(api::part::edit(client, cfg, token, *p));
  std::vector<ChangeLogEntry> entries;
  ASSERT_EQ(changes_since(t0, &entries), "parts insert, parts update");
  // The edited part as logged must equal what a GET returns, the new info value included, so that
  // a client applying the log ends up with the same record as one that downloads it.
  EXPECT_EQ(json::from_value<parts::Part>(entries.back().entity_data).value(),
            api::part::get(client, cfg, token, "resistor", p->ipn).value());
  // Listed newest first; the general query filters and limits.
  auto latest = api::changelog::get_all(client, cfg, token, "parts", t0, 1);
  ASSERT_TRUE(latest);
  ASSERT_EQ(latest->size(), 1u);
  // With a limit of 1 and two matching entries, getting the update rather than the insert shows
  // that the limit keeps the newest.
  EXPECT_EQ(latest->front().change_type, ChangeType::Update);
  // No BOM changed since t0, so the filter leaves nothing: an empty list, not an error.
  EXPECT_EQ(api::changelog::get_all(client, cfg, token, "boms", t0, std::nullopt)->size(), 0u);
}

// ---- reads, batches and the 404/409 rules ----

TEST_F(StatefulServerTest, BatchReadsSplitFoundFromMissing) {
  // One key is found and two are not: ipn 2 exists under another type, and "Nope" is no type at
  // all. Neither fails the batch; both come back as missing, in the order asked.
  auto parts = api::part::get_many(client, cfg, token, {{"resistor", 1}, {"resistor", 2}, {"Nope", 1}});
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->found.size(), 1u);
  EXPECT_EQ(parts->found[0].ipn, 1);
  EXPECT_EQ(parts->missing, (std::vector<api::PartKey>{{"resistor", 2}, {"Nope", 1}}));  // 2 is a Capacitor

  // The BOMs are copied out of the state, and the references taken on the next line point into
  // this local copy.
  auto boms = server.with_state([](ServerState& s) { return s.boms(); });
  const auto& [ipn, bom] = *boms.begin();
  auto versions = api::bom::get_many_versions(client, cfg, token, {{int32_t(ipn), "A"}, {int32_t(ipn), "Z"}});
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->found, std::vector<boms::BomVersion>{*bom.find_ver("A")});
  EXPECT_EQ(versions->missing, (std::vector<api::VersionKey>{{int32_t(ipn), "Z"}}));

  auto sensors = api::sensor::get_many(client, cfg, token, {"SN000003", "SN999999"});
  ASSERT_TRUE(sensors);
  EXPECT_EQ(sensors->found.size(), 1u);
  EXPECT_EQ(sensors->missing, std::vector<std::string>{"SN999999"});
  // An empty batch succeeds and finds nothing.
  EXPECT_EQ(api::production::get_many_orders(client, cfg, token, {})->found.size(), 0u);
}

TEST_F(StatefulServerTest, ConflictAndMissingRules) {
  auto first = api::part::create(client, cfg, token, new_part("resistor", "DUP-1"));
  ASSERT_TRUE(first);
  auto prj = api::prj::create(client, cfg, token, prjs::Prj::create(0, "Dup Project", "DP"));
  ASSERT_TRUE(prj);
  ASSERT_TRUE(api::prj::new_version(client, cfg, token, prjs::PrjVersion::create("1.0", "ann"), prj->ipn));
  auto order = api::production::new_order(client, cfg, token, {"Lab", {{"PRJ-001", "1.0", 1, 0}}});
  ASSERT_TRUE(order);
  // Takes the order out of Draft, which the row about order lines needs in order to be refused.
  ASSERT_TRUE(api::production::update_order_status(client, cfg, token, order->id,
                                                   {production::ProductionStatus::Confirmed}));
  auto cyclic = prjs::PrjVersion::create("2.0", "ann");
  // The shortest possible cycle: version 2.0 of the project lists version 2.0 of the same project
  // as its sub-project.
  cyclic.sub_projects.push_back({int32_t(prj->ipn), "2.0", 1});

  // The call is stored and runs only in the loop at the end, in table order, after all rows have
  // been built. `expect` is a std::string because some rows contain an ipn known only at run time.
  struct Row {
    const char* name;
    std::function<std::string()> call;
    std::string expect;
  };
  const std::vector<Row> rows = {
      {"same part again: the existing one",
       [&] {
         // Creating the same part again is no conflict: the call succeeds and returns the ipn of
         // the first one. Only the same mpn under another type is refused, in the next row.
         auto p = api::part::create(client, cfg, token, new_part("resistor", "DUP-1"));
         return p ? "ipn " + std::to_string(p->ipn) : p.error().message;
       },
       "ipn " + std::to_string(first->ipn)},
      {"same part in another type",
       [&] { return outcome(api::part::create(client, cfg, token, new_part("capacitor", "DUP-1"))); },
       "Part exists under a different type: resistor"},
      {"same project name: the existing one",
       [&] {
         // The name alone identifies the project: the third argument differs from the first time,
         // and the existing ipn still comes back.
         auto p = api::prj::create(client, cfg, token, prjs::Prj::create(0, "Dup Project", "other"));
         return p ? "ipn " + std::to_string(p->ipn) : p.error().message;
       },
       "ipn " + std::to_string(prj->ipn)},
      {"same project version",
       [&] {
         // Repeating a version number is accepted, here with another author, unlike the repeated
         // names in the rows below.
         return outcome(
             api::prj::new_version(client, cfg, token, prjs::PrjVersion::create("1.0", "bo"), prj->ipn));
       },
       "ok"},
      {"same BOM name",
       [&] { return outcome(api::bom::create(client, cfg, token, boms::Bom::create("BOM 001", 0))); },
       "Bom already exists"},
      {"same part type",
       [&] {
         return outcome(api::part_type::create(client, cfg, token, {"resistor", {}}));
       },
       "Part type already exists"},
      {"same distributor",
       [&] {
         // This name, like "BOM 001" and "Internal" in the neighbouring rows, comes from the
         // generated data set, so one create is enough to collide.
         return outcome(api::distributor::create(client, cfg, token, {"Northwind Components", "csv"}));
       },
       "Distributor already exists"},
      {"same order source",
       [&] {
         return outcome(api::production::new_source(client, cfg, token, {"Internal", std::nullopt}));
       },
       "Order source already exists"},
      {"same user",
       [&] {
         return outcome(
             api::user::create(client, cfg, token, {"alice", "", "", "", "pw", api::UserRole::GuestRole}));
       },
       "User already exists"},
      {"alternate twice",
       [&] {
         // The first link must succeed for the second to be the duplicate; it is made inside the
         // row so that the row needs no other setup.
         EXPECT_TRUE(api::part::add_alternate(client, cfg, token, "resistor", first->ipn, 1, false));
         return outcome(api::part::add_alternate(client, cfg, token, "resistor", first->ipn, 1, false));
       },
       "Alternate link already exists"},
      {"missing part", [&] { return outcome(api::part::get(client, cfg, token, "resistor", 999999)); },
       "Part does not exist"},
      {"removing a missing part",
       [&] { return outcome(api::part::rm(client, cfg, token, "resistor", 999999)); },
       "Unexpected error response from server"},
      {"missing project", [&] { return outcome(api::prj::get(client, cfg, token, 999999)); },
       "Project does not exist"},
      {"missing sensor", [&] { return outcome(api::sensor::get(client, cfg, token, "SN999999")); },
       "No sensors found"},
      {"missing order", [&] { return outcome(api::production::get_order(client, cfg, token, 9999)); },
       "Production order does not exist"},
      {"missing alternate link",
       [&] { return outcome(api::part::rm_alternate(client, cfg, token, "resistor", first->ipn, 2, true)); },
       "Part or alternate link does not exist"},
      {"mappings of a missing part type",
       [&] { return outcome(api::distributor::get_field_mappings_by_ptype(client, cfg, token, 1, 999)); },
       "Distributor or part type does not exist"},
      {"lines of an order past draft",
       [&] { return outcome(api::production::update_order_lines(client, cfg, token, order->id, {{}})); },
       "Order is not in Draft status or invalid line data"},
      {"sub-projects in a cycle",
       [&] { return outcome(api::prj::new_version(client, cfg, token, cyclic, prj->ipn)); },
       "Client sent incorrect data"},
      {"parts of a type without parts",
       [&] {
         EXPECT_TRUE(api::part_type::create(client, cfg, token, {"Empty", {}}));
         // The type exists but holds no parts. Listing it gives an error, not an empty list, so
         // callers have to tell this case apart from a real failure.
         return outcome(api::part::get_all(client, cfg, token, "Empty"));
       },
       "No parts found"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.call(), row.expect) << row.name;
}

TEST_F(StatefulServerTest, NamesWithPathCharactersStayOneSegment) {
  // The name holds a slash, a space and a question mark. Sent as they are, they would split the
  // path or start a query, so the client has to percent-encode them.
  ASSERT_TRUE(api::part_type::create(client, cfg, token, {"a/b c?", {}}));
  auto p = api::part::create(client, cfg, token, new_part("a/b c?", "S/1#2"));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(api::part::get(client, cfg, token, "a/b c?", p->ipn)->mpn, "S/1#2");
  EXPECT_EQ(api::part::search_by_mpn(client, cfg, token, "S/1#2")->size(), 1u);
  // The request log keeps the path as sent: "a/b c?" appears as a%2Fb%20c%3F. The one match is the
  // create above; the later reads use other methods or paths.
  EXPECT_EQ(server.count("POST", "/api/v1/parts/a%2Fb%20c%3F"), 1u);
}

// ---- hooks ----

TEST_F(StatefulServerTest, HeldRequestWaitsWhileOthersAreAnswered) {
  // Set up before the download starts, so that the download is the request it catches.
  auto held = server.hold("GET", "/api/v1/part_types");
  auto download = std::async(std::launch::async, [&] {
    // The download runs on its own thread with its own client, since the test goes on using the
    // fixture's client while this request is stuck.
    HttpClient own;
    return api::part_type::get_all(own, cfg, token);
  });
  // Without this wait the test's own request further down could arrive first and be caught instead
  // of the download.
  ASSERT_TRUE(held.wait_until_held());
  EXPECT_EQ(download.wait_for(100ms), std::future_status::timeout);
  // Meanwhile other requests, the same route included (a hold catches one request), are answered.
  EXPECT_EQ(outcome(api::part_type::get_all(client, cfg, token)), "ok");
  server.with_state([](ServerState& s) { s.add_part_type("Added while held", {}); });
  // Has to come before get(), which would otherwise wait for an answer that the hold is keeping
  // back.
  held.release();
  auto types = download.get();
  ASSERT_TRUE(types);
  EXPECT_EQ(types->back().name, "Added while held");  // the held request is handled after its release
}

TEST_F(StatefulServerTest, FaultsByRouteAndByIndex) {
  server.fault_on("GET", "/api/v1/part_types*", {.status = 500});
  EXPECT_EQ(outcome(api::part_type::get_all(client, cfg, token)),
            "Unexpected error response from server: 500 Internal Server Error");
  // The rule still matches this request, so the success shows that it was used up by the one
  // before.
  EXPECT_EQ(outcome(api::part_type::get_all(client, cfg, token)), "ok");  // once only

  // Requests are indexed from zero, so request_count() is the index of the next one and +1 that of
  // the one after. With 5 requests so far, index 5 is answered normally and index 6 is cut short.
  server.fault_at(server.request_count() + 1, {.truncate_at = 10});
  EXPECT_EQ(outcome(api::part_type::get_all(client, cfg, token)), "ok");
  // The reply arrives but its body ends after 10 bytes, so the failure shows up as a JSON error.
  // With the connection dropped as well, as in the next case, the client reports a connection
  // error instead.
  EXPECT_THAT(outcome(api::part_type::get_all(client, cfg, token)), StartsWith("Error parsing json: "));

  server.fault_on("GET", "/api/v1/prjs", {.truncate_at = 10, .drop_connection = true});
  EXPECT_THAT(outcome(api::prj::get_all(client, cfg, token)),
              StartsWith("Error with connecting to server: "));

  // A client that gives up after 200 ms meets a reply held back for 10 s; the timeout is reported
  // like any other connection failure.
  HttpClient impatient(api::HttpClientOptions{200ms});
  server.fault_on("GET", "/api/v1/boms", {.delay = 10s});
  EXPECT_THAT(outcome(api::bom::get_all(impatient, cfg, token)),
              StartsWith("Error with connecting to server: "));
}

TEST_F(StatefulServerTest, RequestLogCountsByRoute) {
  ASSERT_TRUE(api::part::get_all(client, cfg, token, "resistor"));
  ASSERT_TRUE(api::part::get(client, cfg, token, "resistor", 1));
  EXPECT_FALSE(api::part::get(client, cfg, token, "resistor", 999999));
  // The pattern covers the list, part 1 and the missing part: the star matches across slashes, and
  // a request answered with 404 is counted too.
  EXPECT_EQ(server.count("GET", "/api/v1/parts/*"), 3u);
  EXPECT_EQ(server.count("POST", "/api/v1/parts/*"), 0u);
  // The log is in order of arrival, so the last entry is the lookup that failed.
  EXPECT_EQ(server.requests().back().status, 404);
  server.clear_requests();
  EXPECT_EQ(server.count("GET", "*"), 0u);
}

// ---- listening ----

// An address and port that cannot be listened on are told with the system's reason before the data set is
// made; the data set is made, and served, once the server listens.
TEST_F(StatefulServerTest, APortTakenIsToldBeforeTheDataSetIsMade) {
  bool made = false;
  std::string why;
  // The fixture's server is already listening on this port, so the attempt has to fail. The
  // callback only notes that it ran, which must not happen.
  const auto taken = StatefulServer::listen_then_serve(
      {.port = server.port()},
      [&] {
        made = true;
        return accounts_only();
      },
      why);
  EXPECT_EQ(taken, nullptr);
  EXPECT_FALSE(made);
  // The message names the address, the port and the system's own reason. The expected reason is
  // built with strerror, because its wording differs between systems.
  EXPECT_EQ(why,
            "cannot listen on 127.0.0.1:" + std::to_string(server.port()) + ": " + std::strerror(EADDRINUSE));

  const auto listening = StatefulServer::listen_then_serve(
      {}, [] { return generate_dataset(DatasetSpec::small(3)); }, why);
  ASSERT_NE(listening, nullptr);
  HttpClient own;  // after the server: it closes first
  auto signed_in = api::auth::login(own, listening->config(), "admin", std::string(kAdminPassword));
  ASSERT_TRUE(signed_in) << signed_in.error().message;
  auto types = api::part_type::get_all(own, listening->config(), signed_in->token);
  ASSERT_TRUE(types) << types.error().message;
  // Generating the same spec again gives the same records, so its size tells how many types the
  // server should serve.
  EXPECT_EQ(types->size(), generate_dataset(DatasetSpec::small(3)).part_types.size());
}

// A request that comes while the data set is being made waits for it: it is never answered from the
// accounts-only state the server listens with (an empty catalogue, the default password).
TEST_F(StatefulServerTest, ARequestWhileTheDataSetIsMadeIsAnsweredFromIt) {
  api::Config at;  // a port free again
  {
    // Takes a port and gives it back at the end of this block. The address has to be known
    // beforehand, because the early request is sent from inside the callback, before
    // listen_then_serve returns a server to ask.
    const StatefulServer free_port;
    at = free_port.config();
  }
  const Dataset data = generate_dataset(DatasetSpec::small(3));
  // Declared outside the callback on purpose. The destructor of a future from std::async waits for
  // its task, and inside the callback that task would wait for an answer that comes only after the
  // callback has returned.
  std::future<size_t> early;
  std::string why;
  const auto serving = StatefulServer::listen_then_serve(
      {.port = static_cast<uint16_t>(*at.port)},
      [&] {
        early = std::async(std::launch::async, [at] {
          HttpClient own;
          auto signed_in = api::auth::login(own, at, "admin", std::string(kAdminPassword));
          // Any failure gives 0, which cannot match the size expected at the end.
          if (!signed_in) return size_t(0);
          auto types = api::part_type::get_all(own, at, signed_in->token);
          return types ? types->size() : size_t(0);
        });
        early.wait_for(1s);  // answered by now, were it answered before the data set is in place
        return data;
      },
      why);
  ASSERT_NE(serving, nullptr) << why;
  // get() blocks until the early request has been answered, now from the finished data set.
  EXPECT_EQ(early.get(), data.part_types.size());
}

// ---- the data set ----

std::string text_of(const Dataset& d) {
  // Joins all record lists into one text, so two data sets can be compared whole. Accounts are
  // added one by one because the password is kept beside the user record and would otherwise be
  // left out.
  std::string out;
  for (const auto& a : d.accounts) out += json::to_text(a.user) + a.password;
  out += json::to_text(d.part_types) + json::to_text(d.parts) + json::to_text(d.stock_history) +
         json::to_text(d.boms) + json::to_text(d.projects) + json::to_text(d.order_sources) +
         json::to_text(d.orders) + json::to_text(d.produced) + json::to_text(d.container_types) +
         json::to_text(d.containers) + json::to_text(d.sensor_types) + json::to_text(d.sensors) +
         json::to_text(d.distributors) + json::to_text(d.field_maps);
  return out;
}

TEST(Dataset, SameSeedSameRecords) {
  EXPECT_EQ(text_of(generate_dataset(DatasetSpec::for_parts(300, 9))),
            text_of(generate_dataset(DatasetSpec::for_parts(300, 9))));
  // Guards against a generator that ignores its seed, which would pass the check above.
  EXPECT_NE(text_of(generate_dataset(DatasetSpec::for_parts(300, 9))),
            text_of(generate_dataset(DatasetSpec::for_parts(300, 10))));
}

TEST(Dataset, ShapeFollowsTheSpec) {
  const DatasetSpec large = DatasetSpec::large();
  EXPECT_EQ(large.part_types, 100u);
  EXPECT_EQ(large.parts, 50'000u);
  EXPECT_EQ(large.big_type_parts, 50'000u);

  const Dataset d = generate_dataset(DatasetSpec::for_parts(2000, 4));
  // The generated records are loaded into a server state, whose lookups then serve to check that
  // references lead somewhere.
  ServerState s(d);
  const auto c = s.counts();
  EXPECT_EQ(c.parts, 2000u);
  EXPECT_EQ(c.part_types, 101u);
  // Half of the 2,000 parts go to the one type "bulk"; the rest is spread over the others.
  EXPECT_EQ(s.part_type("bulk")->parts.size(), 1000u);
  // These counts must be above zero, or the loops below would have little or nothing to check and
  // still pass.
  EXPECT_GT(c.bom_lines, 0u);
  EXPECT_GT(c.sub_project_refs, 0u);
  EXPECT_GT(c.registered_sensors, 0u);
  EXPECT_GT(c.produced, 0u);

  // Every reference names a record that exists; sub-projects are acyclic and at most 6 deep.
  for (const auto& b : d.boms)
    for (const auto& v : b.versions)
      for (const auto& line : v.parts) EXPECT_TRUE(s.part(line.part_type, line.part_ipn)) << b.name;
  for (const auto& sensor : d.sensors) {
    // A sensor need not be registered to a part, and then there is no reference to follow.
    if (sensor.part_ipn) {
      EXPECT_TRUE(s.part(*sensor.part_type, *sensor.part_ipn)) << sensor.sn;
    }
  }
  std::set<std::string> serials;
  for (const auto& sensor : d.sensors) serials.insert(sensor.sn);
  for (const auto& container : d.containers)
    for (const auto& [pos, sn] : container.sensors) {
      // An empty position has no serial and is skipped; a filled one must name a sensor of the
      // data set.
      if (sn) {
        EXPECT_TRUE(serials.count(*sn)) << *sn;
      }
    }
  // Counts levels, the project itself included: one without sub-projects is 1, and A using B using
  // C is 3. It follows all versions of a sub-project, not just the one referred to, so the result
  // is an upper bound. std::function lets the lambda call itself.
  std::function<int(const prjs::Prj&)> depth = [&](const prjs::Prj& p) {
    int deepest = 0;
    for (const auto& v : p.versions) {
      EXPECT_FALSE(s.makes_cycle(p.ipn, v)) << p.name;
      for (const auto& sub : v.sub_projects) deepest = std::max(deepest, depth(*s.project(sub.ipn)));
    }
    return deepest + 1;
  };
  int deepest = 0;
  for (const auto& p : d.projects) deepest = std::max(deepest, depth(p));
  // The lower limit makes sure that nesting really occurs, since a data set of flat projects would
  // satisfy the upper one.
  EXPECT_GE(deepest, 3);
  EXPECT_LE(deepest, 6);
}

// The busy shape's projects reach the full depth of 6, and every project version uses a BOM (the parts are
// cut down here: they do not change how projects, BOMs and orders are dealt out).
TEST(Dataset, BusyShapeNestsSixDeepWithABomEach) {
  DatasetSpec spec = DatasetSpec::large_busy();
  spec.parts = 200;
  spec.big_type_parts = 0;
  const Dataset d = generate_dataset(spec);
  EXPECT_EQ(d.projects.size(), 5'000u);
  EXPECT_EQ(d.orders.size(), 2'000u);
  // Points into d.projects, which must not change while the map is in use.
  std::map<int64_t, const prjs::Prj*> by_ipn;
  for (const auto& p : d.projects) by_ipn[p.ipn] = &p;
  // Depths already worked out. Sub-projects are shared by many projects, and without this each
  // shared branch would be walked again for each of its users.
  std::map<int64_t, int> known;
  // Relies on the projects being acyclic: a depth is stored only after its sub-projects are done,
  // so a cycle would recurse without end.
  std::function<int(int64_t)> depth = [&](int64_t ipn) {
    if (auto at = known.find(ipn); at != known.end()) return at->second;
    int deepest = 0;
    for (const auto& v : by_ipn.at(ipn)->versions)
      for (const auto& sub : v.sub_projects) deepest = std::max(deepest, depth(sub.ipn));
    return known[ipn] = deepest + 1;
  };
  int deepest = 0;
  for (const auto& p : d.projects) {
    deepest = std::max(deepest, depth(p.ipn));
    for (const auto& v : p.versions) EXPECT_FALSE(v.boms.empty()) << p.name << " " << v.version;
  }
  // Exactly 6, not just at most 6 as for the smaller set: this shape has to reach the limit.
  EXPECT_EQ(deepest, 6);
}

}  // namespace
}  // namespace qm::test
