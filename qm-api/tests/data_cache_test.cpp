// The cache object against the stateful server over real HTTP: session and sign-in, the initial load with
// its failures and its incremental road, the refreshes, settings changes, and the lock rule (a frame's
// reads never wait for a request in flight).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include "api/api_token.hpp"
#include "api/auth.hpp"
#include "api/part_type.hpp"
#include "data/store/data_cache.hpp"
#include "log_capture.hpp"
#include "server.hpp"
#include "temp_files.hpp"

namespace qm::data {
namespace {

using namespace std::chrono_literals;
using test::kAdminPassword;
using test::ServerState;
using test::StatefulServer;

constexpr size_t kRoom = 256;

class DataCacheTest : public ::testing::Test {
 protected:
  StatefulServer server{test::generate_dataset(test::DatasetSpec::small(5))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};  // after the server: it closes first

  void login() { ASSERT_TRUE(cache.login("admin", std::string(kAdminPassword))); }

  ServerState::Counts server_counts() {
    return server.with_state([](ServerState& s) { return s.counts(); });
  }
  // "part types/parts/boms/projects/sources/orders/produced/containers/sensors/distributors"
  std::string cached_counts() {
    return cache.with_read([](const DataCacheInner& s) {
      size_t parts = 0;
      for (const auto& t : s.part_type.data) parts += t.value.parts.data.len();
      return std::to_string(s.part_type.data.len()) + "/" + std::to_string(parts) + "/" +
             std::to_string(s.bom.data.len()) + "/" + std::to_string(s.prj.data.len()) + "/" +
             std::to_string(s.production_sources.data.len()) + "/" +
             std::to_string(s.production_orders.data.len()) + "/" +
             std::to_string(s.produced_projects.data.len()) + "/" + std::to_string(s.container.data.len()) +
             "/" + std::to_string(s.sensor.entries().len()) + "/" + std::to_string(s.distributors.data.len());
    });
  }
  std::string server_counts_text(bool inventory) {
    auto c = server_counts();
    return std::to_string(c.part_types) + "/" + std::to_string(c.parts) + "/" + std::to_string(c.boms) + "/" +
           std::to_string(c.projects) + "/" + std::to_string(c.order_sources) + "/" +
           std::to_string(c.orders) + "/" + std::to_string(c.produced) + "/" +
           std::to_string(inventory ? c.containers : 0) + "/" + std::to_string(inventory ? c.sensors : 0) +
           "/" + std::to_string(c.distributors);
  }
  std::string progress() {
    const CacheProgress& p = cache.progress();
    return std::to_string(p.phase) + " " + std::to_string(p.current) + "/" + std::to_string(p.phase_total) +
           " " + std::to_string(p.completed) + "/" + std::to_string(p.total);
  }
  // What a failed download must leave as it was.
  struct Held {
    EntityCaches data;
    bool status = false;
    std::optional<DateTime> last_sync_time;
    bool operator==(const Held&) const = default;
  };
  Held held() {
    return cache.with_read([](const DataCacheInner& s) { return Held{s, s.status, s.last_sync_time}; });
  }
  // As after loading a snapshot: ready, with a sync time.
  void mark_loaded(std::optional<DateTime> sync_time) {
    cache.with_write([&](DataCacheInner& s) {
      s.status = true;
      s.last_sync_time = sync_time;
    });
  }
};

// ---- session ----

TEST_F(DataCacheTest, NewCacheIsLoggedOutWithoutTokenOrProgress) {
  EXPECT_FALSE(cache.get_status());
  EXPECT_FALSE(cache.check_login());
  EXPECT_FALSE(cache.get_token());
  EXPECT_TRUE(cache.is_token_expired());
  EXPECT_EQ(cache.get_token_remaining_seconds(), -1);
  EXPECT_EQ(progress(), "0 0/0 0/0");
}

TEST_F(DataCacheTest, FailedLoginKeepsTheEarlierTokenInUse) {
  login();
  const auto token = cache.get_token();
  ASSERT_TRUE(token && token->expires_at);
  EXPECT_GT(cache.get_token_remaining_seconds(), 3000);

  EXPECT_FALSE(cache.login("admin", "wrong"));
  EXPECT_FALSE(cache.check_login());
  EXPECT_EQ(cache.get_token(), token);
  auto workers = cache.get_worker_status();  // still sent with the kept token
  EXPECT_TRUE(workers) << workers.error().message;
}

TEST_F(DataCacheTest, WorkerStatusWithoutTokenSendsNothing) {
  const size_t before = server.request_count();
  auto workers = cache.get_worker_status();
  ASSERT_FALSE(workers);
  EXPECT_EQ(workers.error().message, "Not logged in");
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(DataCacheTest, ApiTokenLoginNeverExpires) {
  login();
  auto made =
      api::api_token::create(cache.client(), server.config(), cache.get_token()->token, {"ci", std::nullopt});
  ASSERT_TRUE(made) << made.error().message;

  DataCache other(server.config(), kRoom, kRoom, kRoom);
  EXPECT_FALSE(other.login_token("not-a-token"));
  EXPECT_FALSE(other.check_login());
  ASSERT_TRUE(other.login_token(made->token));
  EXPECT_TRUE(other.check_login());
  EXPECT_EQ(other.get_token()->token, made->token);
  EXPECT_FALSE(other.is_token_expired());
  EXPECT_EQ(other.get_token_remaining_seconds(), -1);
}

TEST_F(DataCacheTest, SignInThroughProviderCallbackAndDevicePoll) {
  const std::string provider(ServerState::kProvider);
  auto methods = cache.get_auth_methods();
  ASSERT_TRUE(methods) << methods.error().message;
  ASSERT_EQ(methods->oidc.size(), 1u);

  auto started = cache.oidc_login_init(provider);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_FALSE(cache.oidc_callback(provider, "alice", "forged-state"));
  EXPECT_FALSE(cache.get_token());
  ASSERT_TRUE(cache.oidc_callback(provider, "alice", started->state));
  EXPECT_TRUE(cache.check_login());

  DataCache device(server.config(), kRoom, kRoom, kRoom);
  auto init = device.oidc_device_init(provider);
  ASSERT_TRUE(init) << init.error().message;
  EXPECT_EQ(device.oidc_device_poll(provider, init->deviceCode), 0);  // pending: nothing changes
  EXPECT_FALSE(device.check_login());
  EXPECT_FALSE(device.get_token());
  EXPECT_EQ(device.oidc_device_poll(provider, "unknown-code"), 1);  // expired
  EXPECT_FALSE(device.get_token());
  server.with_state([&](ServerState& s) { return s.approve_device(init->userCode, "alice"); });
  EXPECT_EQ(device.oidc_device_poll(provider, init->deviceCode), 2);
  EXPECT_TRUE(device.check_login());
  EXPECT_TRUE(device.get_token());
}

// A login answered after the settings moved to another server is not kept for the new one.
TEST_F(DataCacheTest, LoginAnsweredAfterServerChangeKeepsNoToken) {
  auto held = server.hold("POST", "/auth/login");
  auto result =
      std::async(std::launch::async, [&] { return cache.login("admin", std::string(kAdminPassword)); });
  ASSERT_TRUE(held.wait_until_held());
  api::Config moved = server.config();
  moved.port = *moved.port + 1;
  cache.update_cfg(moved);
  held.release();
  EXPECT_FALSE(result.get());
  EXPECT_FALSE(cache.get_token());
  EXPECT_FALSE(cache.check_login());
}

// ---- settings ----

TEST_F(DataCacheTest, UpdateCfgDropsTheSessionOnlyForAnotherServer) {
  struct Case {
    const char* name;
    std::function<void(api::Config&)> change;
    bool keeps_session;  // token, login and sync time
    bool keeps_status;
  };
  const Case cases[] = {
      {"same settings", [](api::Config&) {}, true, true},
      {"other API version", [](api::Config& c) { c.version = "v2"; }, true, false},
      {"other port", [](api::Config& c) { c.port = *c.port + 1; }, false, false},
      {"other scheme", [](api::Config& c) { c.https = true; }, false, false},
      {"other address", [](api::Config& c) { c.base_url = "localhost"; }, false, false},
  };
  login();
  ASSERT_TRUE(cache.init());
  const std::string counts = cached_counts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache.update_cfg(server.config());
    login();
    mark_loaded(DateTime::now());
    api::Config next = server.config();
    c.change(next);

    cache.update_cfg(next);
    EXPECT_EQ(cache.get_config(), next);
    EXPECT_EQ(cache.get_status(), c.keeps_status);
    EXPECT_EQ(bool(cache.get_token()), c.keeps_session);
    EXPECT_EQ(cache.check_login(), c.keeps_session);
    EXPECT_EQ(cache.get_last_sync_time() != 0, c.keeps_session);
    EXPECT_EQ(cached_counts(), counts);  // the data stays readable
  }
}

// ---- initial load ----

TEST_F(DataCacheTest, FullDownloadFillsEveryKindButInventory) {
  login();
  test::LogCapture log;
  ASSERT_TRUE(cache.init());
  EXPECT_TRUE(cache.get_status());
  EXPECT_TRUE(cache.check_login());
  EXPECT_EQ(cached_counts(), server_counts_text(false));
  const size_t n = server_counts().part_types;
  EXPECT_EQ(progress(), "9 1/1 " + std::to_string(n + 7) + "/" + std::to_string(n + 7));
  EXPECT_NE(cache.get_last_updated(), 0);
  cache.with_read([](const DataCacheInner& s) { EXPECT_EQ(s.last_updated, s.last_sync_time); });
  EXPECT_THAT(log.take(), testing::IsEmpty());
}

// Once the data is no longer ready the counters are idle, before the next download has begun (the update
// thread says it downloads as soon as it finds the data not ready): that download never shows the last
// one's end. A download under way keeps its own counters when another is asked for.
TEST_F(DataCacheTest, ProgressIsIdleOnceTheDataIsNoLongerReady) {
  test::TempDir dir;
  const std::string snapshot = dir.file("cache.json");
  struct Case {
    const char* name;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"hard refresh",
       [&] {
         test::write_file(snapshot, "{}");
         EXPECT_EQ(cache.mark_clear_deleting(snapshot), 0);
       }},
      {"a new download asked for", [&] { cache.mark_clear(); }},
      {"cleared", [&] { cache.clear(); }},
      {"another API version",
       [&] {
         api::Config next = server.config();
         next.version = "v2";
         cache.update_cfg(next);
       }},
      {"another server",
       [&] {
         api::Config next = server.config();
         next.port = *next.port + 1;
         cache.update_cfg(next);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache.update_cfg(server.config());
    login();
    ASSERT_TRUE(cache.init());
    ASSERT_EQ(progress().substr(0, 2), "9 ");
    c.stop();
    EXPECT_FALSE(cache.get_status());
    EXPECT_EQ(progress(), "0 0/0 0/0");
  }

  cache.progress().total = 9;
  cache.progress().begin_phase(2, 4);
  cache.progress().completed = 3;
  cache.mark_clear();
  EXPECT_EQ(progress(), "2 0/4 3/9");
}

TEST_F(DataCacheTest, InitWithoutLoginOrHealthySendsNoDownload) {
  const size_t before = server.request_count();
  EXPECT_FALSE(cache.init());  // logged out
  EXPECT_EQ(server.request_count(), before);

  login();
  server.fault_on("GET", "/server/health_check", {.status = 500});
  EXPECT_FALSE(cache.init());
  EXPECT_EQ(server.count("GET", "/api/v1/*"), 0u);
  EXPECT_TRUE(cache.check_login());
  EXPECT_FALSE(cache.get_status());
  EXPECT_EQ(progress(), "0 0/0 0/0");
}

// A full download that fails, the first or one asked for again, installs nothing: the data stays readable
// as it was, with its flag and sync time, and the login stays. The first failure ends the download, and
// its reason names what failed.
TEST_F(DataCacheTest, FailedDownloadInstallsNothingAndKeepsTheLogin) {
  login();
  ASSERT_TRUE(cache.init());
  const std::string type =
      cache.with_read([](const DataCacheInner& s) { return s.part_type.data.keys().at(1); });
  const std::string list = "/api/v1/parts/" + type;
  struct Case {
    const char* name;
    const char* method;
    std::string pattern;
    test::Fault fault;
    std::string reason;  // how the reason starts
    bool reaches_distributors;
  };
  const Case cases[] = {
      {"part types refused",
       "GET",
       "/api/v1/part_types",
       {.status = 500},
       "Part types: Unexpected error response from server: 500",
       false},
      {"part list refused",
       "GET",
       list,
       {.status = 500},
       "Parts of type '" + type + "': Unexpected error response from server: 500",
       false},
      {"part list cut",
       "GET",
       list,
       {.truncate_at = 40},
       "Parts of type '" + type + "': Error parsing json",
       false},
      {"part list dropped",
       "GET",
       list,
       {.truncate_at = 40, .drop_connection = true},
       "Parts of type '" + type + "': Error with connecting to server",
       false},
      {"distributors refused",
       "GET",
       "/api/v1/distributors",
       {.status = 500},
       "Distributors: Unexpected error response from server: 500",
       true},
  };
  for (const bool first : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(first ? "first download, " : "again, ") + c.name);
      cache.clear();
      if (!first) {
        ASSERT_TRUE(cache.init());
        cache.mark_clear();
      }
      const Held before = held();
      server.clear_requests();
      server.fault_on(c.method, c.pattern, c.fault);
      test::LogCapture log;
      EXPECT_FALSE(cache.init());
      EXPECT_TRUE(held() == before);
      EXPECT_TRUE(cache.check_login());
      EXPECT_EQ(progress(), "0 0/0 0/0");
      const std::string reason = cache.last_download_error().value_or("none");
      EXPECT_THAT(reason, testing::StartsWith(c.reason));
      EXPECT_THAT(
          log.take(),
          testing::Contains("[qm-api] init: full download failed, the cache keeps its data: " + reason));
      EXPECT_EQ(server.count("GET", "/api/v1/distributors"), c.reaches_distributors ? 1u : 0u);
      server.clear_faults();
    }
  }
}

// A re-download leaves the data readable until its copy is installed in one step.
TEST_F(DataCacheTest, ReDownloadKeepsTheDataReadableUntilInstalled) {
  login();
  ASSERT_TRUE(cache.init());
  const std::string counts = cached_counts();
  cache.mark_clear();
  {
    auto held_list = server.hold("GET", "/api/v1/distributors");
    auto done = std::async(std::launch::async, [&] { return cache.init(); });
    ASSERT_TRUE(held_list.wait_until_held());
    EXPECT_EQ(cached_counts(), counts);
    EXPECT_FALSE(cache.get_status());
    held_list.release();
    ASSERT_TRUE(done.get());
  }
  EXPECT_TRUE(cache.get_status());
  EXPECT_EQ(cached_counts(), server_counts_text(false));
}

// A re-download (a hard refresh) keeps each selection whose record the new data holds: the part type and
// the types' parts, the project, order, source, produced project and distributor, and, once the inventory
// has come again, the container and the sensor. A selection whose record went meanwhile is dropped.
TEST_F(DataCacheTest, ReDownloadKeepsTheSelectionsTheNewDataStillHolds) {
  login();
  ASSERT_TRUE(cache.init());
  cache.update_inv();
  struct Chosen {
    std::string type, later_type, source, distributor, sensor;
    int64_t part = 0, gone_part = 0, prj = 0, gone_bom = 0, container = 0;
    int32_t order = 0, produced = 0;
  };
  const Chosen c = cache.with_write([](DataCacheInner& s) {
    Chosen c;
    for (const std::string& type : s.part_type.data.keys()) {
      const std::vector<int64_t> ipns = s.part_type.keys_inner(type);
      if (ipns.empty()) continue;
      (c.type.empty() ? c.type : c.later_type) = type;
      (c.part == 0 ? c.part : c.gone_part) = ipns.front();
      if (!c.later_type.empty()) break;
    }
    c.prj = s.prj.data.keys().at(0);
    c.gone_bom = s.bom.data.keys().at(0);
    c.order = s.production_orders.data.keys().at(0);
    c.source = s.production_sources.data.keys().at(0);
    c.produced = s.produced_projects.data.keys().at(0);
    c.distributor = s.distributors.data.keys().at(0);
    c.container = s.container.data.keys().at(0);
    c.sensor = s.sensor.entries().keys().at(0);
    s.part_type.select_inner(c.type, c.part);
    s.part_type.select_inner(c.later_type, c.gone_part);
    s.part_type.data.select(c.type);  // the type selected is not the last whose part was
    s.prj.data.select(c.prj);
    s.bom.data.select(c.gone_bom);
    s.production_orders.data.select(c.order);
    s.production_sources.data.select(c.source);
    s.produced_projects.data.select(c.produced);
    s.distributors.data.select(c.distributor);
    s.container.data.select(c.container);
    s.sensor.select(c.sensor);
    return c;
  });
  ASSERT_FALSE(c.later_type.empty());
  server.with_state([&](ServerState& st) {
    st.remove_part(c.gone_part);
    st.remove_bom(c.gone_bom);
  });

  cache.mark_clear();
  ASSERT_TRUE(cache.init());
  cache.with_read([&](const DataCacheInner& s) {
    EXPECT_EQ(s.part_type.data.selected(), c.type);
    EXPECT_EQ(s.part_type.get_selected_inner(c.type), c.part);
    EXPECT_EQ(s.part_type.get_selected_inner(c.later_type), std::nullopt);  // its part went
    EXPECT_EQ(s.prj.data.selected(), c.prj);
    EXPECT_EQ(s.bom.data.selected(), std::nullopt);  // it went
    EXPECT_EQ(s.production_orders.data.selected(), c.order);
    EXPECT_EQ(s.production_sources.data.selected(), c.source);
    EXPECT_EQ(s.produced_projects.data.selected(), c.produced);
    EXPECT_EQ(s.distributors.data.selected(), c.distributor);
    EXPECT_EQ(s.container.data.selected(), std::nullopt);  // no inventory yet
    return true;
  });
  cache.update_inv();
  cache.with_read([&](const DataCacheInner& s) {
    EXPECT_EQ(s.container.data.selected(), c.container);
    EXPECT_EQ(s.sensor.entries().selected(), c.sensor);
    return true;
  });
}

// After a failed download the next one waits, sending nothing, until a login, `mark_clear` or `clear`
// asks for it; one that succeeds forgets the failure.
TEST_F(DataCacheTest, FailedDownloadIsNotRepeatedAtOnceUnlessAskedFor) {
  login();
  const struct {
    const char* name;
    std::function<void()> ask;
  } asks[] = {
      {"login", [&] { login(); }},
      {"mark_clear", [&] { cache.mark_clear(); }},
      {"clear", [&] { cache.clear(); }},
  };
  for (const auto& a : asks) {
    SCOPED_TRACE(a.name);
    server.fault_on("GET", "/api/v1/boms", {.status = 500});
    EXPECT_FALSE(cache.init());
    ASSERT_TRUE(cache.last_download_error());
    const size_t sent = server.request_count();
    EXPECT_FALSE(cache.init());
    EXPECT_EQ(server.request_count(), sent);
    a.ask();
    ASSERT_TRUE(cache.init());
    EXPECT_FALSE(cache.last_download_error());
    cache.mark_clear();
  }
}

// A sign-out drops the token and the login and forgets the failed download's reason: nothing is sent
// until the next login. A download still running for the session that ended installs nothing and leaves
// no reason, whether its last list arrives or fails; the next login downloads.
TEST_F(DataCacheTest, SignOutEndsTheSessionAndTheDownloadRunningForIt) {
  login();
  server.fault_on("GET", "/api/v1/boms", {.status = 500});
  EXPECT_FALSE(cache.init());
  ASSERT_TRUE(cache.last_download_error());
  cache.logout();
  EXPECT_FALSE(cache.check_login());
  EXPECT_FALSE(cache.get_token());
  EXPECT_FALSE(cache.last_download_error());
  const size_t sent = server.request_count();
  EXPECT_FALSE(cache.init());
  EXPECT_EQ(server.request_count(), sent);

  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "its last list fails" : "its last list arrives");
    login();
    auto held = server.hold("GET", "/api/v1/distributors");
    if (fails) server.fault_on("GET", "/api/v1/distributors", {.status = 500});
    auto done = std::async(std::launch::async, [&] { return cache.init(); });
    ASSERT_TRUE(held.wait_until_held());
    cache.logout();
    held.release();
    EXPECT_FALSE(done.get());
    EXPECT_FALSE(cache.get_status());
    EXPECT_EQ(cached_counts(), "0/0/0/0/0/0/0/0/0/0");
    EXPECT_FALSE(cache.last_download_error());
  }
  login();
  EXPECT_TRUE(cache.init());
  EXPECT_EQ(cached_counts(), server_counts_text(false));
}

// A part list over the answer size limit fails under its own type and leaves the login and the data as
// they were; the same download passes with the limit raised.
TEST(DataCacheResponseLimit, ListOverTheLimitNamesItsTypeAndChangesNothing) {
  test::DatasetSpec spec = test::DatasetSpec::small(5);
  spec.big_type_parts = 2000;  // "bulk": the one list longer than 64 KiB
  StatefulServer server(test::generate_dataset(spec));
  DataCache cache(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(cache.login("admin", std::string(kAdminPassword)));
  ASSERT_TRUE(cache.init());
  const auto data = [&] { return cache.with_read([](const DataCacheInner& s) { return EntityCaches(s); }); };
  const EntityCaches before = data();

  cache.set_max_response_bytes(64 << 10);
  cache.mark_clear();
  EXPECT_FALSE(cache.init());
  EXPECT_EQ(cache.last_download_error(),
            "Parts of type 'bulk': Response too large: more than the 65536 bytes allowed by the max_response_mib "
            "setting of the [server] table");
  EXPECT_TRUE(cache.check_login());
  EXPECT_TRUE(data() == before);

  cache.set_max_response_bytes(api::kDefaultMaxResponseBytes);
  cache.mark_clear();
  EXPECT_TRUE(cache.init());
  EXPECT_TRUE(cache.get_status());
}

// With lists in flight, a failed list is reported under its own type (not one never asked for), and the
// counters count the lists that arrived. One list is held while the next one fails, so the third, the
// smallest, is never asked for.
TEST(PartListDownload, FailedListIsReportedUnderItsOwnType) {
  StatefulServer server;
  server.with_state([](ServerState& s) {
    for (const auto& [name, count] : {std::pair<std::string, int>{"Small", 1}, {"Big", 3}, {"Mid", 2}}) {
      s.add_part_type(name, {});
      for (int i = 0; i < count; ++i) {
        parts::Part p;
        p.ptype = name;
        p.mpn = name + std::to_string(i);
        s.put_part(p);
      }
    }
  });
  api::HttpClient client;
  auto token = api::auth::login(client, server.config(), "admin", std::string(kAdminPassword));
  ASSERT_TRUE(token) << token.error().message;
  auto big = server.hold("GET", "/api/v1/parts/Big");
  server.fault_on("GET", "/api/v1/parts/Mid", {.status = 500});
  CacheProgress progress;
  auto done = std::async(std::launch::async, [&] {
    return cache::PartTypes::send_init(client, server.config(), token->token, &progress, 2);
  });
  ASSERT_TRUE(big.wait_until_held());
  for (int i = 0; i < 500 && server.count("GET", "/api/v1/parts/Mid") == 0; ++i)
    std::this_thread::sleep_for(2ms);
  std::this_thread::sleep_for(20ms);  // the failure reaches the other worker
  big.release();
  const cache::PartTypes::Download answer = done.get();
  ASSERT_TRUE(answer.failed);
  EXPECT_EQ(answer.failed->ptype, "Mid");
  EXPECT_EQ(answer.failure(),
            Error("Parts of type 'Mid': Unexpected error response from server: 500 Internal Server Error"));
  EXPECT_TRUE(answer.parts.empty());
  const size_t arrived = 1 + server.count("GET", "/api/v1/parts/Small");
  EXPECT_EQ(progress.current, arrived);
  EXPECT_EQ(progress.completed, 1 + arrived);
  EXPECT_EQ(progress.phase_total, 3u);
  EXPECT_EQ(progress.total, 10u);

  test::LogCapture log;
  cache::PartTypes types;
  EXPECT_FALSE(types.apply_init(answer));
  EXPECT_THAT(log.take(),
              testing::ElementsAre(testing::StartsWith("[qm-api] partcache init_remote for 'Mid'")));
}

TEST(DataCacheEmptyServer, NoPartTypesCountsSevenSteps) {
  StatefulServer server;  // accounts only
  DataCache cache(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(cache.login("admin", std::string(kAdminPassword)));
  ASSERT_TRUE(cache.init());
  const CacheProgress& p = cache.progress();
  EXPECT_EQ(p.total, 7u);
  EXPECT_EQ(p.completed, 7u);
}

TEST_F(DataCacheTest, IncrementalRoadOnlyWithStatusAndSyncTime) {
  login();
  struct Case {
    const char* name;
    bool status;
    bool sync_time;
    bool full_download;
  };
  for (const Case& c :
       {Case{"ready with sync time", true, true, false}, Case{"ready without sync time", true, false, true},
        Case{"not ready with sync time", false, true, true}}) {
    SCOPED_TRACE(c.name);
    cache.clear();
    cache.with_write([&](DataCacheInner& s) {
      s.status = c.status;
      if (c.sync_time) s.last_sync_time = DateTime::now();  // nothing changed since
    });
    server.clear_requests();
    EXPECT_TRUE(cache.init());
    EXPECT_EQ(server.count("GET", "/api/v1/part_types"), c.full_download ? 1u : 0u);
    EXPECT_EQ(server.count("GET", "/api/v1/changelog/*"), c.full_download ? 0u : 1u);
  }
}

TEST_F(DataCacheTest, RejectedTokenOnIncrementalRoadLogsOutWithoutDownload) {
  login();
  mark_loaded(DateTime::now());
  server.end_sessions();
  EXPECT_FALSE(cache.init());
  EXPECT_FALSE(cache.check_login());
  EXPECT_TRUE(cache.get_token());  // kept
  EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 0u);
}

TEST_F(DataCacheTest, OtherIncrementalFailureFallsBackToFullDownload) {
  login();
  mark_loaded(DateTime::now());
  server.fault_on("GET", "/api/v1/changelog/*", {.status = 500});
  ASSERT_TRUE(cache.init());
  EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 1u);
  EXPECT_EQ(cached_counts(), server_counts_text(false));
}

// A start from a good snapshot whose sync fails and whose full download fails too keeps the loaded data in
// use: ready, at its sync time, logged in.
TEST_F(DataCacheTest, FailedStartKeepsTheLoadedSnapshotInUse) {
  login();
  ASSERT_TRUE(cache.init());
  test::TempDir dir;
  const std::string path = dir.file("cache.json");
  ASSERT_TRUE(cache.dump_to_file(path));
  const struct {
    const char* name;
    test::Fault part_list;
  } cases[] = {
      {"part list refused", {.status = 500}},
      {"part list cut", {.truncate_at = 40}},
      {"part list dropped", {.truncate_at = 40, .drop_connection = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataCache next(server.config(), kRoom, kRoom, kRoom);
    ASSERT_TRUE(next.login("admin", std::string(kAdminPassword)));
    ASSERT_TRUE(next.load_from_file(path));
    const auto loaded = [&] {
      return next.with_read([](const DataCacheInner& s) { return Held{s, s.status, s.last_sync_time}; });
    };
    const Held before = loaded();
    server.clear_requests();
    server.fault_on("GET", "/api/v1/changelog/*", {.status = 500});
    server.fault_on("GET", "/api/v1/parts/*", c.part_list);
    EXPECT_FALSE(next.init());
    EXPECT_EQ(server.count("GET", "/api/v1/part_types"), 1u);  // the fallback ran
    EXPECT_TRUE(loaded() == before);
    EXPECT_TRUE(next.get_status());
    EXPECT_TRUE(next.check_login());
    server.clear_faults();
  }
}

// The sync time is read before the download: a change the server makes while it runs is still newer.
TEST_F(DataCacheTest, ChangeDuringDownloadIsLeftForTheNextSync) {
  login();
  {
    auto held = server.hold("GET", "/api/v1/distributors");
    auto done = std::async(std::launch::async, [&] { return cache.init(); });
    ASSERT_TRUE(held.wait_until_held());
    server.with_state([](ServerState& s) { s.add_part_type("Added", {}); });
    held.release();
    ASSERT_TRUE(done.get());
  }
  EXPECT_TRUE(cache.check_sync_needed());
}

// A download whose settings moved to another server meanwhile installs nothing.
TEST_F(DataCacheTest, DownloadForAServerLeftMeanwhileIsDropped) {
  login();
  auto held = server.hold("GET", "/api/v1/boms");
  auto done = std::async(std::launch::async, [&] { return cache.init(); });
  ASSERT_TRUE(held.wait_until_held());
  api::Config moved = server.config();
  moved.port = *moved.port + 1;
  cache.update_cfg(moved);
  held.release();
  EXPECT_FALSE(done.get());
  EXPECT_FALSE(cache.get_status());
  EXPECT_EQ(cached_counts(), "0/0/0/0/0/0/0/0/0/0");
}

// ---- refreshes ----

TEST_F(DataCacheTest, RefreshesMergeTheServersChanges) {
  login();
  ASSERT_TRUE(cache.init());
  cache.with_write([](DataCacheInner& s) { s.last_updated = DateTime::from_unix(1000); });

  cache.invalidate_login();
  cache.update_inv();  // logged out: nothing
  EXPECT_EQ(cache.get_last_updated(), 1000);
  login();
  server.fault_on("GET", "/api/v1/containers", {.status = 500});
  cache.update_inv();  // one answer failed: not up to date
  EXPECT_EQ(cache.get_last_updated(), 1000);

  cache.update_inv();
  EXPECT_EQ(cached_counts(), server_counts_text(true));
  EXPECT_GT(cache.get_last_updated(), 1000);

  const std::string first_type =
      cache.with_read([](const DataCacheInner& s) { return s.part_type.data.keys().at(0); });
  const int64_t added = server.with_state([&](ServerState& s) {
    s.add_part_type("Fresh", {});
    parts::Part p;
    p.ptype = first_type;
    p.mpn = "NEW-1";
    return s.put_part(p).ipn;
  });
  server.with_state([](ServerState& s) {
    parts::Part p;
    p.ptype = "Fresh";
    p.mpn = "FRESH-1";
    return s.put_part(p).ipn;
  });
  cache.update_parts();
  cache.with_read([&](const DataCacheInner& s) {
    EXPECT_TRUE(s.part_type.exists_inner(first_type, added));
    EXPECT_TRUE(s.part_type.data.exists("Fresh"));
    EXPECT_EQ(s.part_type.len_inner("Fresh"), 0u);  // its parts come with the next parts refresh
  });
  cache.update_local();
  EXPECT_EQ(cached_counts(), server_counts_text(true));
  EXPECT_TRUE(cache.get_status());
  EXPECT_EQ(progress().substr(0, 1), "9");  // untouched by refreshes
}

// A full download brings no inventory: until a refresh has read a list of it, the empty containers or
// sensors are not the server's. Each list is read on its own; a server holding none of a kind answers so
// (404), which is an answer; a snapshot holds the inventory last known.
TEST_F(DataCacheTest, InventoryListsAreEachReadOnceARefreshHadThem) {
  const auto read = [&] {
    const InventoryLists& lists = cache.inventory_lists();
    return std::pair{lists.read(InventoryList::Containers), lists.read(InventoryList::Sensors)};
  };
  using Read = std::pair<bool, bool>;
  EXPECT_FALSE(cache.inventory_read());
  login();
  ASSERT_TRUE(cache.init());
  EXPECT_EQ(read(), Read(false, false));
  server.fault_on("GET", "/api/v1/sensors", {.status = 500});
  cache.update_inv();
  EXPECT_EQ(read(), Read(true, false));
  EXPECT_FALSE(cache.inventory_read());
  cache.update_prjs();
  EXPECT_EQ(read(), Read(true, false));
  server.fault_on("GET", "/api/v1/containers", {.status = 500});
  cache.update_inv();
  EXPECT_EQ(read(), Read(true, true));  // the containers read before stay read
  EXPECT_TRUE(cache.inventory_read());

  test::TempDir dir;
  const std::string path = dir.file("cache.json");
  ASSERT_TRUE(cache.dump_to_file(path));
  cache.mark_clear();  // a hard refresh: the inventory in view stays read until the download installs
  EXPECT_TRUE(cache.inventory_read());
  ASSERT_TRUE(cache.init());
  EXPECT_EQ(read(), Read(false, false));
  server.fault_on("GET", "/api/v1/containers", {.status = 404, .body = R"({"error":"No containers found"})"});
  server.fault_on("GET", "/api/v1/sensors", {.status = 404, .body = R"({"error":"No sensors found"})"});
  cache.update_inv();
  EXPECT_TRUE(cache.inventory_read());
  cache.clear();
  EXPECT_EQ(read(), Read(false, false));

  DataCache loaded(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(loaded.load_from_file(path));
  EXPECT_TRUE(loaded.inventory_read());
}

// A frame reads the data versions and then the sensors' flag, without the lock, as one state. What a reader
// spinning on the catalogue's version while `install()` runs saw once it moved: whether the sensors were
// read, and whether the cache was ready (set last in the install's section).
struct SeenOnce {
  bool sensors_read = false, ready = false;
};
SeenOnce seen_as_versions_move(DataCache& cache, const std::function<void()>& install) {
  const auto catalogue = [&] { return cache.data_versions()[size_t(DataKind::Catalogue)]; };
  const uint64_t before = catalogue();
  std::atomic<bool> installed{false};
  auto reader = std::async(std::launch::async, [&] {
    uint64_t seen = before;
    while (seen == before && !installed) seen = catalogue();
    const bool sensors = cache.inventory_lists().read(InventoryList::Sensors);
    return SeenOnce{sensors, cache.get_status()};
  });
  install();
  installed = true;
  return reader.get();
}

// A download installs in one write section: a reader who sees its versions sees the sensors not read, never
// the replaced data's "read" beside them. The data replaced holds many part types, so that the section goes
// on for a while after the versions moved; the download runs until a reader has looked inside it (the
// ready flag, set last, not yet set). So does a snapshot load, written before the sensors were read (its
// section is short: loaded many times).
TEST_F(DataCacheTest, AReaderWhoSeesAnInstallsVersionsSeesItsSensorsNotRead) {
  login();
  ASSERT_TRUE(cache.init());
  const test::TempDir dir;
  const std::string path = dir.file("cache.json");
  ASSERT_TRUE(cache.dump_to_file(path));
  bool looked_inside = false;
  for (int download = 0; download < 20 && !looked_inside; ++download) {
    SCOPED_TRACE(download);
    cache.update_inv();
    ASSERT_TRUE(cache.inventory_lists().read(InventoryList::Sensors));
    cache.with_write([](DataCacheInner& s) {
      for (int i = 0; i < 20000; ++i) s.part_type.new_ptype("Filler " + std::to_string(i), {}, 0);
    });
    cache.mark_clear();
    const SeenOnce seen = seen_as_versions_move(cache, [&] { ASSERT_TRUE(cache.init()); });
    EXPECT_FALSE(seen.sensors_read);
    looked_inside = !seen.ready;
  }
  EXPECT_TRUE(looked_inside);
  for (int load = 0; load < 50; ++load) {
    SCOPED_TRACE(load);
    cache.update_inv();
    ASSERT_TRUE(cache.inventory_lists().read(InventoryList::Sensors));
    const SeenOnce seen = seen_as_versions_move(cache, [&] { ASSERT_TRUE(cache.load_from_file(path)); });
    EXPECT_FALSE(seen.sensors_read);
  }
}

// A list the server refuses (as it may for one user), answers with an error, or sends in a form that cannot
// be read, is not read, and says why; the next refresh asks again and reads it once it answers. A list read
// before keeps its records meanwhile. A refresh that found no server before it reached the list changes
// nothing.
TEST_F(DataCacheTest, AListThatCannotBeReadSaysWhyAndIsAskedAgain) {
  const auto counts = server_counts();
  ASSERT_GT(counts.containers, 0u);
  ASSERT_GT(counts.sensors, 0u);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, test::Fault>> faults;
    std::optional<std::string> containers, sensors;  // the reasons expected: none when read
  };
  const std::string internal = "Unexpected error response from the server: 500 Internal Server Error";
  const Case cases[] = {
      {"containers refused",
       {{"/api/v1/containers", {.status = 403, .body = R"({"error":"forbidden"})"}}},
       "Client user is not allowed to access container",
       std::nullopt},
      {"both answer 500",
       {{"/api/v1/containers", {.status = 500}}, {"/api/v1/sensors", {.status = 500}}},
       internal,
       internal},
      {"containers cannot be decoded",
       {{"/api/v1/containers", {.status = 200, .body = R"([{"ipn":"twelve"}])"}}},
       "Error parsing json",
       std::nullopt},
  };
  const auto failure = [&](DataCache& c, InventoryList list) { return c.inventory_lists().failure(list); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataCache fresh(server.config(), kRoom, kRoom, kRoom);
    ASSERT_TRUE(fresh.login("admin", std::string(kAdminPassword)));
    ASSERT_TRUE(fresh.init());
    for (const auto& [path, fault] : c.faults) server.fault_on("GET", path, fault, -1);
    for (int pass = 0; pass < 3; ++pass) fresh.update_inv();
    const auto expect = [&](InventoryList list, const std::optional<std::string>& why) {
      EXPECT_EQ(fresh.inventory_lists().read(list), !why.has_value());
      ASSERT_EQ(failure(fresh, list).has_value(), why.has_value());
      if (why) {
        EXPECT_THAT(*failure(fresh, list), ::testing::StartsWith(*why));
      }
    };
    expect(InventoryList::Containers, c.containers);
    expect(InventoryList::Sensors, c.sensors);
    EXPECT_FALSE(fresh.inventory_read());
    const size_t sensors = fresh.with_read([](const DataCacheInner& s) { return s.sensor.entries().len(); });
    EXPECT_EQ(sensors, c.sensors ? 0u : counts.sensors);
    EXPECT_FALSE(fresh.connection_failed());

    // No server (the sensors not asked after it): nothing changes.
    server.clear_faults();
    server.fault_on("GET", "/api/v1/containers", {.truncate_at = 10, .drop_connection = true});
    fresh.update_inv();
    EXPECT_TRUE(fresh.connection_failed());
    expect(InventoryList::Containers, c.containers);
    expect(InventoryList::Sensors, c.sensors);

    server.clear_faults();
    fresh.update_inv();
    EXPECT_TRUE(fresh.inventory_read());
    EXPECT_EQ(failure(fresh, InventoryList::Containers), std::nullopt);
    EXPECT_EQ(failure(fresh, InventoryList::Sensors), std::nullopt);

    // Read, then refused: the records stay, and so does the list's state; the reason is kept.
    server.fault_on("GET", "/api/v1/containers", {.status = 403});
    fresh.update_inv();
    EXPECT_TRUE(fresh.inventory_read());
    EXPECT_EQ(fresh.with_read([](const DataCacheInner& s) { return s.container.data.len(); }), counts.containers);
    EXPECT_EQ(failure(fresh, InventoryList::Containers), "Client user is not allowed to access container");
    server.clear_faults();
  }
}

// The log tells a list that cannot be read once, not at every refresh; again only when the reason changes,
// and at info once it is read again.
TEST_F(DataCacheTest, TheLogTellsAListThatCannotBeReadOnce) {
  login();
  ASSERT_TRUE(cache.init());
  test::LogCapture log(log::Level::Warn, log::Level::Info);
  const auto told = [&] {
    std::vector<std::string> lines;
    for (std::string& line : log.take())
      if (line.find("[qm-api] refresh:") != std::string::npos) lines.push_back(std::move(line));
    return lines;
  };
  server.fault_on("GET", "/api/v1/containers", {.status = 403}, -1);
  for (int pass = 0; pass < 4; ++pass) cache.update_inv();
  EXPECT_EQ(told(), std::vector<std::string>{"[qm-api] refresh: the containers cannot be read: Client user is not "
                                             "allowed to access container (asked again at every refresh)"});
  server.clear_faults();
  server.fault_on("GET", "/api/v1/containers", {.status = 500}, -1);
  for (int pass = 0; pass < 3; ++pass) cache.update_inv();
  EXPECT_EQ(told(), std::vector<std::string>{"[qm-api] refresh: the containers cannot be read: Unexpected error "
                                             "response from the server: 500 Internal Server Error (asked again "
                                             "at every refresh)"});
  server.clear_faults();
  cache.update_inv();
  cache.update_inv();
  EXPECT_EQ(told(), std::vector<std::string>{"[qm-api] refresh: the containers are read again"});
}

// ---- lock sections ----

// While the server holds one request of an operation, another thread's reads of the ready flag and of a
// cache list finish: no request runs under the write lock.
TEST_F(DataCacheTest, ReadsNeverWaitForARequestInFlight) {
  login();
  ASSERT_TRUE(cache.init());
  const std::string type =
      cache.with_read([](const DataCacheInner& s) { return s.part_type.data.keys().at(0); });
  parts::Part part =
      cache.with_read([&](const DataCacheInner& s) { return s.part_type.values_inner(type).at(0); });
  part.mpn = "EDITED";

  struct Case {
    const char* name;
    const char* method;
    const char* pattern;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"full download", "GET", "/api/v1/parts/*",
       [&] {
         cache.mark_clear();
         EXPECT_TRUE(cache.init());
       }},
      {"refresh", "GET", "/api/v1/sensors", [&] { cache.update_inv(); }},
      {"edit", "PUT", "/api/v1/parts/*",
       [&] {
         auto edited = cache.exchange([&](const DataCacheInner&) { return 0; },
                                      [&](const api::HttpClient& c, const Session& s, int) {
                                        return cache::PartCache::send_edit(c, s.config, s.token.token, part);
                                      },
                                      [&](DataCacheInner& s, Status answer) {
                                        return s.part_type.apply_edit_inner(type, part.ipn, part, answer);
                                      });
         EXPECT_EQ(edited, std::optional<bool>(true));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::jthread op;
    auto held = server.hold(c.method, c.pattern);
    op = std::jthread(c.run);
    ASSERT_TRUE(held.wait_until_held());
    auto reads = std::async(std::launch::async, [&] {
      cache.get_status();
      return cache.with_read([](const DataCacheInner& s) { return s.part_type.data.keys(); });
    });
    EXPECT_EQ(reads.wait_for(5s), std::future_status::ready);
    held.release();
  }
  cache.with_read([&](const DataCacheInner& s) {
    EXPECT_EQ(s.part_type.get_value_inner(type, part.ipn)->mpn, "EDITED");
  });
}

TEST(DataCacheLock, ThrowingWriteSectionLeavesTheLockUsable) {
  DataCache cache(api::test_config(), kRoom, kRoom, kRoom);
  EXPECT_THROW(cache.with_write([](DataCacheInner&) -> int { throw std::runtime_error("no memory"); }),
               std::runtime_error);
  cache.clear();
  EXPECT_EQ(cache.get_config(), api::test_config());
}

#ifndef NDEBUG
TEST(DataCacheLock, NestedSectionIsCaughtInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DataCache cache(api::test_config(), kRoom, kRoom, kRoom);
  EXPECT_DEATH(cache.with_read([&](const DataCacheInner&) { return cache.get_config(); }),
               "nested lock section");
  EXPECT_DEATH(cache.with_write([&](DataCacheInner&) { return cache.get_token(); }), "nested lock section");
}
#endif

// ---- clearing ----

TEST_F(DataCacheTest, ClearKeepsSessionAndClearSelectionsKeepsInventorySelections) {
  login();
  ASSERT_TRUE(cache.init());
  cache.update_inv();
  cache.with_write([](DataCacheInner& s) {
    s.selections.selected = InvSelection{"shelf", 1, 2};
    s.part_type.data.select(s.part_type.data.keys().at(0));
    s.bom.data.select(s.bom.data.keys().at(0));
    s.sensor.select(s.sensor.entries().keys().at(0));
    s.container.data.select(s.container.data.keys().at(0));
  });
  cache.clear_selections();
  cache.with_read([](const DataCacheInner& s) {
    EXPECT_FALSE(s.selections.is_inv_selected("shelf"));
    EXPECT_FALSE(s.part_type.data.selected());
    EXPECT_FALSE(s.bom.data.selected());
    EXPECT_TRUE(s.sensor.entries().selected());
    EXPECT_TRUE(s.container.data.selected());
  });

  const auto token = cache.get_token();
  cache.clear();
  EXPECT_EQ(cached_counts(), "0/0/0/0/0/0/0/0/0/0");
  EXPECT_FALSE(cache.get_status());
  EXPECT_EQ(cache.get_last_updated(), 0);
  EXPECT_EQ(cache.get_last_sync_time(), 0);
  EXPECT_TRUE(cache.check_login());
  EXPECT_EQ(cache.get_token(), token);
  EXPECT_EQ(cache.get_config(), server.config());
}

TEST(Selections, PredicatesNarrowByLocationAndContainer) {
  Selections none;
  EXPECT_FALSE(none.is_location_selected("shelf", 0));
  Selections one{InvSelection{"shelf", 1, 2}};
  EXPECT_TRUE(one.is_inv_selected("shelf"));
  EXPECT_FALSE(one.is_inv_selected("Shelf"));
  EXPECT_TRUE(one.is_location_selected("shelf", 1));
  EXPECT_FALSE(one.is_location_selected("shelf", 2));
  EXPECT_TRUE(one.is_container_selected("shelf", 1, 2));
  EXPECT_FALSE(one.is_container_selected("shelf", 1, 3));
}

}  // namespace
}  // namespace qm::data
