// The cache handle through the C interface against the stateful server over real HTTP: missing and
// refused arguments, connection records, login and the token's expiry, the initial load with its
// progress and times, the snapshot file, and the log callback across the creation of a cache. Every
// value handed out is released with its own free function (the sanitizer build checks for leaks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "state_util.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// What a call gave, as text, for tables of calls.
struct Call {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

std::string yes(bool b) {
  return b ? "true" : "false";
}

// Every export of the handle with a null handle answers its failure value and sends nothing; so do
// those given a null or non-UTF-8 string with a real handle.
TEST_F(FfiCacheTest, NullHandleAndRefusedArgumentsGiveTheFailureValue) {
  const std::string bad = "\xff\xfe";
  const std::vector<Call> calls = {
      {"free_cache", [] { return yes(free_cache(nullptr)); }, "false"},
      {"cache_get_config", [] { return yes(cache_get_config(nullptr) != nullptr); }, "false"},
      {"cache_update_cfg", [&] { return yes(cache_update_cfg(nullptr, &cfg.ffi)); }, "false"},
      {"cache_update_cfg no config", [&] { return yes(cache_update_cfg(cache, nullptr)); }, "false"},
      {"cache_login", [] { return yes(cache_login(nullptr, "admin", "admin-pass")); }, "false"},
      {"cache_login no password", [&] { return yes(cache_login(cache, "admin", nullptr)); }, "false"},
      {"cache_login bad name", [&] { return yes(cache_login(cache, bad.c_str(), "x")); }, "false"},
      {"cache_login_token", [&] { return yes(cache_login_token(cache, nullptr)); }, "false"},
      {"cache_check_login", [] { return yes(cache_check_login(nullptr)); }, "false"},
      {"cache_invalidate_login", [] { return (cache_invalidate_login(nullptr), std::string("done")); },
       "done"},
      {"cache_is_token_expired", [] { return yes(cache_is_token_expired(nullptr)); }, "true"},
      {"cache_get_token_remaining_seconds",
       [] { return std::to_string(cache_get_token_remaining_seconds(nullptr)); }, "-1"},
      {"init_cache", [] { return yes(init_cache(nullptr)); }, "false"},
      {"cache_get_status", [] { return yes(cache_get_status(nullptr)); }, "false"},
      {"cache_inventory_read", [] { return yes(cache_inventory_read(nullptr)); }, "false"},
      {"cache_containers_read", [] { return yes(cache_containers_read(nullptr)); }, "false"},
      {"cache_sensors_read", [] { return yes(cache_sensors_read(nullptr)); }, "false"},
      {"cache_get_containers_error", [] { return yes(cache_get_containers_error(nullptr) != nullptr); },
       "false"},
      {"cache_get_sensors_error", [] { return yes(cache_get_sensors_error(nullptr) != nullptr); }, "false"},
      {"cache_mark_clear", [] { return yes(cache_mark_clear(nullptr)); }, "false"},
      {"cache_clear", [] { return yes(cache_clear(nullptr)); }, "false"},
      {"cache_check_sync_needed", [] { return yes(cache_check_sync_needed(nullptr)); }, "false"},
      {"cache_sync_incremental", [] { return yes(cache_sync_incremental(nullptr)); }, "false"},
      {"cache_update_local", [] { return (cache_update_local(nullptr), std::string("done")); }, "done"},
      {"cache_get_progress_phase", [] { return std::to_string(cache_get_progress_phase(nullptr)); }, "0"},
      {"cache_get_progress_total", [] { return std::to_string(cache_get_progress_total(nullptr)); }, "0"},
      {"cache_get_download_error", [] { return yes(cache_get_download_error(nullptr) != nullptr); }, "false"},
      {"cache_get_download_retry_ms", [] { return std::to_string(cache_get_download_retry_ms(nullptr)); },
       "-1"},
      {"cache_get_session_refusal", [] { return yes(cache_get_session_refusal(nullptr) != nullptr); },
       "false"},
      {"cache_connection_failed", [] { return yes(cache_connection_failed(nullptr)); }, "false"},
      {"cache_set_max_response_bytes", [] { return yes(cache_set_max_response_bytes(nullptr, 1)); }, "false"},
      {"cache_set_max_response_bytes 0", [&] { return yes(cache_set_max_response_bytes(cache, 0)); },
       "false"},
      {"cache_get_last_sync_time", [] { return std::to_string(cache_get_last_sync_time(nullptr)); }, "0"},
      {"cache_get_last_updated", [] { return std::to_string(cache_get_last_updated(nullptr)); }, "0"},
      {"cache_dump_to_file", [] { return yes(cache_dump_to_file(nullptr, "/tmp/x")); }, "false"},
      {"cache_dump_to_file no path", [&] { return yes(cache_dump_to_file(cache, nullptr)); }, "false"},
      {"cache_load_from_file bad path", [&] { return yes(cache_load_from_file(cache, bad.c_str())); },
       "false"},
      {"cache_unselect_all", [] { return yes(cache_unselect_all(nullptr)); }, "false"},
      {"api_check_server", [] { return yes(api_check_server(nullptr)); }, "false"},
      {"cache_get_auth_methods", [] { return yes(cache_get_auth_methods(nullptr) != nullptr); }, "false"},
      {"cache_oidc_login_init", [&] { return yes(cache_oidc_login_init(cache, nullptr) != nullptr); },
       "false"},
      {"cache_oidc_callback", [&] { return yes(cache_oidc_callback(cache, "local", nullptr, "s")); },
       "false"},
      {"cache_oidc_device_init", [] { return yes(cache_oidc_device_init(nullptr, "local") != nullptr); },
       "false"},
      {"cache_oidc_device_poll",
       [&] { return std::to_string(cache_oidc_device_poll(cache, "local", nullptr)); }, "3"},
      {"cache_get_worker_status", [] { return std::to_string(cache_get_worker_status(nullptr, nullptr)); },
       "0"},
  };
  const size_t before = server.request_count();
  for (const Call& c : calls) EXPECT_EQ(c.run(), c.expected) << c.name;
  EXPECT_EQ(server.request_count(), before);
  EXPECT_FALSE(cache_check_login(cache));
}

// The port crosses as a signed 32-bit number: 0 or negative means none, above 65535 is refused.
TEST_F(FfiCacheTest, ConnectionRecordsRoundTripAndOutOfRangePortsAreRefused) {
  struct Case {
    int32_t port;
    bool accepted;
    int32_t read_back;
  };
  for (const Case& c : {Case{0, true, 0}, Case{-3, true, 0}, Case{8080, true, 8080}, Case{65535, true, 65535},
                        Case{65536, false, 0}}) {
    SCOPED_TRACE(c.port);
    ConfigFfi in{true, "inventory.example", c.port, "v2"};
    DataCache** other = new_cache(&in, 1, 1, 1);
    ASSERT_EQ(other != nullptr, c.accepted);
    EXPECT_EQ(cache_update_cfg(cache, &in), c.accepted);
    if (!other) continue;
    ConfigFfi* out = cache_get_config(other);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->https);
    EXPECT_STREQ(out->base_url, "inventory.example");
    EXPECT_EQ(out->port, c.read_back);
    EXPECT_STREQ(out->version, "v2");
    EXPECT_TRUE(free_config(out));
    EXPECT_TRUE(free_cache(other));
  }
  ConfigFfi no_address{false, nullptr, 80, "v1"};
  EXPECT_EQ(new_cache(&no_address, 1, 1, 1), nullptr);
  EXPECT_FALSE(cache_update_cfg(cache, &no_address));
  ConfigFfi* kept = cache_get_config(cache);  // the last accepted settings
  EXPECT_EQ(kept->port, 65535);
  EXPECT_TRUE(free_config(kept));
}

TEST_F(FfiCacheTest, HealthCheckNeedsAnAnsweringServer) {
  EXPECT_TRUE(api_check_server(&cfg.ffi));
  EXPECT_TRUE(api_check_server_static(&cfg.ffi));
  server.fault_on("GET", "/server/health_check", {.status = 200, .body = R"("Degraded")"});
  EXPECT_FALSE(api_check_server(&cfg.ffi));
  ConfigFfi refused = cfg.ffi;
  refused.port = 70000;
  EXPECT_FALSE(api_check_server(&refused));
}

// The token's expiry as the front end reads it, for tokens the server issues with different lifetimes.
TEST_F(FfiCacheTest, TokenExpiryBeforeLoginAndAtAndPastTheExpiry) {
  EXPECT_TRUE(cache_is_token_expired(cache));
  EXPECT_EQ(cache_get_token_remaining_seconds(cache), -1);

  struct Case {
    std::chrono::seconds lifetime;
    bool expired;
    int64_t low, high;  // remaining seconds
  };
  for (const Case& c : {Case{3600s, false, 3599, 3601}, Case{0s, true, 0, 0}, Case{-5s, true, 0, 0}}) {
    SCOPED_TRACE(c.lifetime.count());
    server.set_token_lifetime(c.lifetime);
    login_admin();
    EXPECT_TRUE(cache_check_login(cache));
    EXPECT_EQ(cache_is_token_expired(cache), c.expired);
    const int64_t remaining = cache_get_token_remaining_seconds(cache);
    EXPECT_GE(remaining, c.low);
    EXPECT_LE(remaining, c.high);
  }
}

// A failed login logs the cache out and keeps the earlier token; a token login never expires.
TEST_F(FfiCacheTest, FailedLoginKeepsTheTokenAndTokenLoginHasNoExpiry) {
  login_admin();
  const int64_t remaining = cache_get_token_remaining_seconds(cache);
  EXPECT_FALSE(cache_login(cache, "admin", "wrong"));
  EXPECT_FALSE(cache_check_login(cache));
  EXPECT_FALSE(cache_is_token_expired(cache));
  EXPECT_NEAR(cache_get_token_remaining_seconds(cache), remaining, 1);

  EXPECT_FALSE(cache_login_token(cache, "not-a-token"));
  login_admin();
  CreateApiTokenRequest** request = new_api_token_request_ffi("ci", 0);
  CreateApiTokenResponse** made = cache_create_api_token(cache, request);
  ASSERT_NE(made, nullptr);
  const std::string token = *take(api_token_response_get_token(made));
  EXPECT_TRUE(free_api_token_response(made));
  EXPECT_TRUE(free_api_token_request(request));

  cache_invalidate_login(cache);
  EXPECT_FALSE(cache_check_login(cache));
  ASSERT_TRUE(cache_login_token(cache, token.c_str()));
  EXPECT_TRUE(cache_check_login(cache));
  EXPECT_FALSE(cache_is_token_expired(cache));
  EXPECT_EQ(cache_get_token_remaining_seconds(cache), -1);
}

// Another server (scheme, address or port) drops the session; the same server keeps it.
TEST_F(FfiCacheTest, UpdateCfgDropsTheSessionOnlyForAnotherServer) {
  login_admin();
  ConfigFfi same = cfg.ffi;
  EXPECT_TRUE(cache_update_cfg(cache, &same));
  EXPECT_TRUE(cache_check_login(cache));
  EXPECT_FALSE(cache_is_token_expired(cache));

  ConfigFfi other = cfg.ffi;
  other.port = cfg.ffi.port == 1 ? 2 : 1;
  EXPECT_TRUE(cache_update_cfg(cache, &other));
  EXPECT_FALSE(cache_check_login(cache));
  EXPECT_TRUE(cache_is_token_expired(cache));
  EXPECT_EQ(cache_get_token_remaining_seconds(cache), -1);
}

class FfiCacheLoadTest : public FfiCacheTest {
 protected:
  FfiCacheLoadTest() : FfiCacheTest(generate_dataset(DatasetSpec::small(3))) {}
};

TEST_F(FfiCacheLoadTest, InitialLoadProgressTimesAndClearing) {
  const size_t before = server.request_count();
  EXPECT_FALSE(init_cache(cache));  // not logged in
  cache_update_local(cache);
  EXPECT_EQ(server.request_count(), before);
  EXPECT_EQ(cache_get_last_sync_time(cache), 0);

  login_admin();
  const auto start = std::chrono::system_clock::now();
  ASSERT_TRUE(init_cache(cache));
  const int64_t t0 = std::chrono::floor<std::chrono::seconds>(start.time_since_epoch()).count();
  EXPECT_TRUE(cache_get_status(cache));
  EXPECT_EQ(cache_get_progress_phase(cache), 9);
  EXPECT_EQ(cache_get_progress_completed(cache), cache_get_progress_total(cache));
  EXPECT_GT(cache_get_progress_total(cache), 7u);
  EXPECT_EQ(cache_get_progress_current(cache), cache_get_progress_phase_total(cache));
  const int64_t synced = cache_get_last_sync_time(cache);
  // From the server's clock (here the same as the client's) a few seconds back.
  EXPECT_GE(synced, t0 - 5);
  EXPECT_LE(synced, t0 + 60);
  EXPECT_EQ(cache_get_last_updated(cache), synced);
  EXPECT_FALSE(cache_check_sync_needed(cache));
  EXPECT_TRUE(cache_sync_incremental(cache));  // nothing to apply
  EXPECT_TRUE(cache_unselect_all(cache));

  EXPECT_TRUE(cache_mark_clear(cache));
  EXPECT_FALSE(cache_get_status(cache));
  EXPECT_EQ(cache_get_last_sync_time(cache), synced);
  EXPECT_TRUE(cache_clear(cache));
  EXPECT_EQ(cache_get_last_sync_time(cache), 0);
  EXPECT_EQ(cache_get_last_updated(cache), 0);
  EXPECT_TRUE(cache_check_login(cache));  // the session stays
}

// A server that holds no sensor, no container, or neither: the inventory refresh's answers all arrived,
// so the last-updated time moves, though the sensor list reads as "no data".
TEST(FfiCacheEmptyInventory, ARefreshOfAnEmptyInventoryMovesTheLastUpdatedTime) {
  for (const auto& [sensors, containers] : {std::pair{0, 2}, std::pair{6, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(sensors) + " sensors, " + std::to_string(containers) + " containers");
    DatasetSpec spec = DatasetSpec::small(3);
    spec.sensors = sensors;
    spec.containers = containers;
    StatefulServer server(generate_dataset(spec));
    CConfig cfg(server.config());
    DataCache** cache = new_cache(&cfg.ffi, 256, 256, 256);
    ASSERT_TRUE(cache_login(cache, "admin", std::string(kAdminPassword).c_str()));
    ASSERT_TRUE(init_cache(cache));
    // The download's time lies a little before the server's clock (as the sync position does), so the
    // refresh's time is later.
    const int64_t downloaded = cache_get_last_updated(cache);
    cache_update_inv(cache);
    EXPECT_GT(cache_get_last_updated(cache), downloaded);
    EXPECT_EQ(cache_get_num_sensor(cache), size_t(sensors));
    EXPECT_TRUE(free_cache(cache));
  }
  log::set_sink({});
  log::set_max_level(log::Level::Off);
}

class FfiCacheBulkTest : public FfiCacheTest {
 protected:
  static DatasetSpec spec() {
    DatasetSpec s = DatasetSpec::small(3);
    s.big_type_parts = 2000;  // "bulk": the one list longer than 64 KiB
    return s;
  }
  FfiCacheBulkTest() : FfiCacheTest(generate_dataset(spec())) {}
};

// An answer over the cache's size limit fails the download, which says why and keeps the login; with the
// limit raised, a re-download asked for at once succeeds and the reason is gone.
TEST_F(FfiCacheBulkTest, ResponseLimitAndTheReasonOfAFailedDownload) {
  login_admin();
  EXPECT_EQ(take(cache_get_download_error(cache)), std::nullopt);
  ASSERT_TRUE(cache_set_max_response_bytes(cache, 64 << 10));
  EXPECT_FALSE(init_cache(cache));
  EXPECT_EQ(take(cache_get_download_error(cache)),
            "Parts of type 'bulk': Response too large: more than the 65536 bytes allowed by the max_response_mib "
            "setting of the [server] table");
  EXPECT_TRUE(cache_check_login(cache));
  EXPECT_FALSE(cache_get_status(cache));

  ASSERT_TRUE(cache_set_max_response_bytes(cache, uint64_t{4} << 30));
  EXPECT_TRUE(cache_mark_clear(cache));
  ASSERT_TRUE(init_cache(cache));
  EXPECT_EQ(take(cache_get_download_error(cache)), std::nullopt);
}

// A failed download tells when it is tried again: the pause after it, 5 s doubled after each further
// failure up to 5 minutes, 0 once a login asks for the download at once, none once one succeeded.
TEST_F(FfiCacheLoadTest, AFailedDownloadTellsWhenItIsTriedAgain) {
  login_admin();
  EXPECT_EQ(cache_get_download_retry_ms(cache), -1);
  for (const int64_t pause_s : {5, 10, 20, 40, 80, 160, 300, 300}) {
    SCOPED_TRACE(pause_s);
    server.fault_on("GET", "/api/v1/boms", {.status = 500});
    EXPECT_FALSE(init_cache(cache));
    const int64_t left = cache_get_download_retry_ms(cache);
    EXPECT_LE(left, pause_s * 1000);
    EXPECT_GT(left, pause_s * 1000 - 2000);
    login_admin();
    EXPECT_EQ(cache_get_download_retry_ms(cache), 0);
  }
  ASSERT_TRUE(init_cache(cache));
  EXPECT_EQ(cache_get_download_retry_ms(cache), -1);
}

TEST_F(FfiCacheLoadTest, SnapshotCarriesTheCacheToAnotherHandle) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));

  DataCache** other = new_cache(&cfg.ffi, 256, 256, 256);
  EXPECT_FALSE(cache_load_from_file(other, dir.file("missing.json").c_str()));
  EXPECT_FALSE(cache_get_status(other));
  ASSERT_TRUE(cache_load_from_file(other, path.c_str()));
  EXPECT_TRUE(cache_get_status(other));
  EXPECT_EQ(cache_get_last_sync_time(other), cache_get_last_sync_time(cache));
  EXPECT_FALSE(cache_check_login(other));  // a snapshot carries no session
  EXPECT_TRUE(free_cache(other));
}

// A hard refresh deletes the file and marks the cache for a new download: until that download installs,
// the data it replaces is not written (at quit, or while a failed download waits to be tried again), so
// the next start downloads everything.
TEST_F(FfiCacheLoadTest, DataAHardRefreshReplacesIsNotWrittenUntilTheDownloadInstalls) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));

  std::filesystem::remove(path);
  EXPECT_TRUE(cache_mark_clear(cache));
  EXPECT_FALSE(cache_dump_to_file(cache, path.c_str()));
  server.fault_on("GET", "/api/v1/boms", {.status = 500});
  EXPECT_FALSE(init_cache(cache));
  EXPECT_FALSE(cache_dump_to_file(cache, path.c_str()));
  EXPECT_TRUE(dir.names().empty());
  DataCache** restarted = new_cache(&cfg.ffi, 256, 256, 256);
  EXPECT_FALSE(cache_load_from_file(restarted, path.c_str()));
  EXPECT_TRUE(free_cache(restarted));

  EXPECT_TRUE(cache_mark_clear(cache));  // asked again: the download runs at once
  ASSERT_TRUE(init_cache(cache));
  EXPECT_TRUE(cache_dump_to_file(cache, path.c_str()));
}

// A load, refresh, change-log check or sync whose request found no server (the connection ended inside
// the answer, as it does when a server goes away) says so until the next such call; an answer is no such
// fault, be it an error status, a refused session or one too large to take in.
TEST_F(FfiCacheLoadTest, ACallWhoseRequestFoundNoServerSaysSo) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const Fault gone{.truncate_at = 0, .drop_connection = true};
  auto download = [&] {
    cache_mark_clear(cache);
    init_cache(cache);
  };
  auto refresh = [&] { cache_update_inv(cache); };
  const struct {
    const char* name;
    const char* path;
    Fault fault;
    std::function<void()> call;
    bool found_no_server;
  } cases[] = {
      {"download", "/api/v1/boms", gone, download, true},
      {"inventory refresh", "/api/v1/containers", gone, refresh, true},
      {"change-log check", "/api/v1/changelog/since/*", gone, [&] { cache_check_sync_needed(cache); }, true},
      {"sync", "/api/v1/changelog/since/*", gone, [&] { cache_sync_incremental(cache); }, true},
      {"download answered 500", "/api/v1/boms", {.status = 500}, download, false},
      {"refresh refused", "/api/v1/containers", {.status = 401}, refresh, false},
      {"refresh too large to take in", "/api/v1/containers", {},
       [&] {
         cache_set_max_response_bytes(cache, 16);
         refresh();
         cache_set_max_response_bytes(cache, uint64_t{4} << 30);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.fault_on("GET", c.path, c.fault);
    c.call();
    EXPECT_EQ(cache_connection_failed(cache), c.found_no_server);
    server.clear_faults();
    if (!cache_check_login(cache)) login_admin();
    download();
    EXPECT_TRUE(cache_get_status(cache));
    EXPECT_FALSE(cache_connection_failed(cache));
  }
}

// A refresh ends at its first request that finds no server, as a silent server would make each further
// one wait as long again: nothing more is asked, what arrived before is merged, and the last-updated time
// stays.
TEST_F(FfiCacheLoadTest, ARefreshEndsAtTheFirstRequestThatFindsNoServer) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const size_t types = cache_part_type_len(cache);
  server.with_state([](ServerState& s) { s.add_part_type("new", {}); });
  const struct {
    const char* name;
    const char* path;  // the request that finds no server
    void (*call)(DataCache**);
    size_t asked;  // requests sent, that one included
  } cases[] = {
      {"inventory", "/api/v1/containers", cache_update_inv, 1},
      {"parts", "/api/v1/part_types", cache_update_parts, 1},
      {"projects", "/api/v1/boms", cache_update_prjs, 1},
      // The part types and every type's parts first, then the BOMs.
      {"everything", "/api/v1/boms", cache_update_local, 1 + types + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t updated = cache_get_last_updated(cache);
    server.fault_on("GET", c.path, {.truncate_at = 0, .drop_connection = true});
    const size_t sent = server.request_count();
    c.call(cache);
    EXPECT_EQ(server.request_count() - sent, c.asked);
    EXPECT_TRUE(cache_connection_failed(cache));
    EXPECT_EQ(cache_get_last_updated(cache), updated);
    // The part types, asked for before the BOMs, arrived and are merged.
    EXPECT_EQ(cache_part_type_len(cache), c.asked > 1 ? types + 1 : types);
    server.clear_faults();
  }
}

// A hard refresh that comes while the snapshot is being written or read: the write under way does not
// bring back the file the hard refresh deleted, and the read does not fill the cache with what the hard
// refresh asked to replace, whether the file is gone meanwhile or still the same. Either way the next start
// finds no file and downloads everything.
TEST_F(FfiCacheLoadTest, AHardRefreshWinsOverASnapshotWriteOrReadUnderWay) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  auto hard_refresh = [&] { EXPECT_EQ(cache_hard_refresh(cache, path.c_str()), 0); };

  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
  set_file_step_hook([&](FileStep step, const std::string&) {
    if (step == FileStep::TemporaryMade) hard_refresh();
  });
  EXPECT_FALSE(cache_dump_to_file(cache, path.c_str()));
  set_file_step_hook({});
  EXPECT_TRUE(dir.names().empty());

  const struct {
    const char* name;
    std::function<void()> meanwhile;
  } reads[] = {
      {"hard refresh", hard_refresh},
      {"mark alone, the file left as it is", [&] { EXPECT_TRUE(cache_mark_clear(cache)); }},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(init_cache(cache));
    ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
    bool done = false;
    set_file_step_hook([&](FileStep step, const std::string&) {
      if (step == FileStep::PieceRead && !std::exchange(done, true)) c.meanwhile();
    });
    EXPECT_FALSE(cache_load_from_file(cache, path.c_str()));
    set_file_step_hook({});
    EXPECT_FALSE(cache_get_status(cache));
    EXPECT_FALSE(cache_dump_to_file(cache, path.c_str()));  // at quit: nothing written
    std::filesystem::remove(path);
  }
  EXPECT_TRUE(dir.names().empty());
  EXPECT_EQ(cache_hard_refresh(nullptr, path.c_str()), -1);
}

// A hard refresh tells whether it deleted a snapshot file: only a file that was there and went counts, never
// a path with nothing there (or none given), nor a deletion that failed. The cache is marked each time.
TEST_F(FfiCacheLoadTest, AHardRefreshTellsWhetherItDeletedASnapshot) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  const std::string folder = dir.file("a folder");
  std::filesystem::create_directory(folder);
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
  const struct {
    const char* what;
    const char* path;
    int32_t answer;
    bool deleted;
  } cases[] = {
      {"a snapshot", path.c_str(), 0, true},
      {"nothing there", path.c_str(), 0, false},
      {"no path", "", 0, false},
      {"a null path", nullptr, 0, false},
      {"a folder, which is not deleted", folder.c_str(), EISDIR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(init_cache(cache));
    bool deleted = !c.deleted;
    EXPECT_EQ(cache_hard_refresh_deleting(cache, c.path, &deleted), c.answer);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_FALSE(cache_get_status(cache));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(cache_hard_refresh_deleting(cache, nullptr, nullptr), 0);
  bool deleted = true;
  EXPECT_EQ(cache_hard_refresh_deleting(nullptr, path.c_str(), &deleted), -1);
  EXPECT_FALSE(deleted);
}

// A snapshot load counts the file's bytes as it reads them, so that a bar can follow it: the count rises
// through the reading up to the file's size, and stays there once the data is in, until the data is no
// longer ready. A load that fills nothing leaves no count.
TEST_F(FfiCacheLoadTest, ASnapshotLoadCountsTheBytesItHasRead) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
  // Members the reading passes over, short ones, make a file that is read through its room several times.
  std::string text = read_file(path);
  std::string members;
  for (size_t i = 0; members.size() < (size_t(24) << 20); ++i)
    members += "\n  \"unknown" + std::to_string(i) + "\": \"" + std::string(40, '.') + "\",";
  text.insert(text.find("\n  \"bom\""), members);
  write_file(path, text);
  const uint64_t size = text.size();
  EXPECT_EQ(cache_get_progress_file_size(cache), 0u);  // no load yet

  ASSERT_TRUE(cache_mark_clear(cache));
  std::vector<uint64_t> counted;  // at each piece read
  set_file_step_hook([&](FileStep step, const std::string&) {
    if (step != FileStep::PieceRead) return;
    EXPECT_EQ(cache_get_progress_file_size(cache), size);
    counted.push_back(cache_get_progress_file_read(cache));
  });
  ASSERT_TRUE(cache_load_from_file(cache, path.c_str()));
  set_file_step_hook({});
  ASSERT_FALSE(counted.empty());
  EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
  EXPECT_LT(counted.front(), size / 4);
  EXPECT_GT(counted.back(), size / 2);
  EXPECT_GE(std::set<uint64_t>(counted.begin(), counted.end()).size(), 3u);
  EXPECT_EQ(cache_get_progress_file_read(cache), size);
  EXPECT_EQ(cache_get_progress_file_size(cache), size);
  ASSERT_TRUE(cache_mark_clear(cache));
  EXPECT_EQ(cache_get_progress_file_read(cache), 0u);
  EXPECT_EQ(cache_get_progress_file_size(cache), 0u);

  text[size - 200] = '\x01';
  write_file(path, text);
  uint64_t most = 0;
  set_file_step_hook(
      [&](FileStep, const std::string&) { most = std::max(most, cache_get_progress_file_read(cache)); });
  EXPECT_FALSE(cache_load_from_file(cache, path.c_str()));
  set_file_step_hook({});
  EXPECT_GT(most, size / 2);
  EXPECT_EQ(cache_get_progress_file_read(cache), 0u);
  EXPECT_EQ(cache_get_progress_file_size(cache), 0u);
}

// ---- a server that restarts ----

// A cache signed in to a server that restarts on the same port with the same data: the session the
// server issued before is no longer known to it.
class FfiCacheRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_sink({});
    cache = new_cache(&cfg.ffi, 256, 256, 256);
    ASSERT_NE(cache, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(free_cache(cache));
    log::set_sink({});
    log::set_max_level(log::Level::Off);
  }
  void login() { ASSERT_TRUE(cache_login(cache, "admin", std::string(kAdminPassword).c_str())); }
  void restart() {
    const ServerOptions same_port{.port = server->port()};
    server.reset();
    server.emplace(data, same_port);
  }

  Dataset data = generate_dataset(DatasetSpec::small(3));
  std::optional<StatefulServer> server{std::in_place, data};
  CConfig cfg{server->config()};
  DataCache** cache = nullptr;
};

// Every refresh after the restart finds the session refused: it signs out, saying why, and changes
// nothing (the failed answers of both inventory lists in one pass are each released once); so does the
// sync, and a hard refresh's download, which is not tried again with the refused token. A new login syncs,
// refreshes and downloads again.
TEST_F(FfiCacheRestartTest, RefreshesSyncAndDownloadAfterARestartSignOutWithoutHarm) {
  login();
  ASSERT_TRUE(init_cache(cache));
  cache_update_inv(cache);  // the inventory comes with the first refresh
  const size_t sensors = cache_get_num_sensor(cache);
  const size_t containers = cache_get_num_container(cache);
  ASSERT_GT(sensors, 0u);

  constexpr char kRefused[] = "Unexpected error response from server: 401 Unauthorized";
  constexpr char kRefusedThe[] = "Unexpected error response from the server: 401 Unauthorized";
  const struct {
    const char* name;
    std::function<void()> run;
    std::string why;
  } cases[] = {
      {"inventory", [&] { cache_update_inv(cache); }, kRefusedThe},
      {"projects", [&] { cache_update_prjs(cache); }, kRefused},
      {"parts", [&] { cache_update_parts(cache); }, kRefused},
      {"all", [&] { cache_update_local(cache); }, kRefused},
      {"sync", [&] { cache_sync_incremental(cache); }, "Token expired or invalid"},
      {"hard refresh",
       [&] {
         cache_mark_clear(cache);
         init_cache(cache);
       },
       std::string("Part types: ") + kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    c.run();
    EXPECT_FALSE(cache_check_login(cache));
    EXPECT_EQ(take(cache_get_session_refusal(cache)), c.why);
    EXPECT_EQ(take(cache_get_download_error(cache)), std::nullopt);
    EXPECT_EQ(cache_get_num_sensor(cache), sensors);  // the data stays in view
    EXPECT_EQ(cache_get_num_container(cache), containers);

    login();
    EXPECT_TRUE(init_cache(cache));  // at once, the hard refresh's download too
    cache_update_inv(cache);
    EXPECT_EQ(cache_get_num_sensor(cache), sensors);
    EXPECT_TRUE(cache_check_login(cache));
  }
}

// Why the login ended is kept when the server refused the session, until a login; a sign-out of the
// user's own is no refusal.
TEST_F(FfiCacheRestartTest, ARefusedSessionSaysWhyUntilTheNextLogin) {
  login();
  ASSERT_TRUE(init_cache(cache));
  EXPECT_EQ(take(cache_get_session_refusal(cache)), std::nullopt);
  restart();
  EXPECT_FALSE(cache_sync_incremental(cache));
  EXPECT_EQ(take(cache_get_session_refusal(cache)), "Token expired or invalid");
  login();
  EXPECT_EQ(take(cache_get_session_refusal(cache)), std::nullopt);

  restart();
  EXPECT_FALSE(cache_check_sync_needed(cache));
  EXPECT_EQ(take(cache_get_session_refusal(cache)), "Token expired or invalid");
  cache_invalidate_login(cache);
  EXPECT_EQ(take(cache_get_session_refusal(cache)), std::nullopt);
}

// A request sent with a token that the server then stops accepting comes back refused after the user has
// signed in again: the new session stays. Held on the way: the change list, a sync's follow-up, a refresh's
// list and a download's list.
TEST_F(FfiCacheRestartTest, ARefusalThatArrivesAfterANewLoginKeepsIt) {
  login();
  ASSERT_TRUE(init_cache(cache));
  const int64_t project = data.projects.front().ipn;
  const struct {
    const char* name;
    const char* method;
    const char* held;
    std::function<void()> prepare;
    std::function<void()> run;
  } cases[] = {
      {"change list", "GET", "/api/v1/changelog*", [] {}, [&] { cache_sync_incremental(cache); }},
      {"follow-up", "POST", "/api/v1/prjs/batch",
       [&] {
         server->with_state([&](ServerState& s) {
           s.log_change(changelog::EntityType::PrjVersion, changelog::ChangeType::Update,
                        object({{"prjIpn", json::Value(project)}}));
         });
       },
       [&] { cache_sync_incremental(cache); }},
      {"refresh", "GET", "/api/v1/containers", [] {}, [&] { cache_update_inv(cache); }},
      {"download", "GET", "/api/v1/boms", [&] { cache_mark_clear(cache); }, [&] { init_cache(cache); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    HeldRequest held = server->hold(c.method, c.held);
    std::thread late(c.run);
    ASSERT_TRUE(held.wait_until_held());
    server->end_sessions();  // the held request is answered 401 once it goes on
    login();
    held.release();
    late.join();
    EXPECT_TRUE(cache_check_login(cache));
    EXPECT_EQ(take(cache_get_session_refusal(cache)), std::nullopt);
    ASSERT_TRUE(cache_get_status(cache) || init_cache(cache));
  }
}

// ---- the log callback ----

std::mutex g_lines_mutex;
std::vector<std::pair<uint32_t, std::string>> g_lines;
void collect(uint32_t level, const char* message) {
  std::lock_guard lock(g_lines_mutex);
  g_lines.emplace_back(level, message);
}
std::vector<std::pair<uint32_t, std::string>> take_lines() {
  std::lock_guard lock(g_lines_mutex);
  return std::exchange(g_lines, {});
}

// Creating a cache (even with refused settings) installs the bridge and keeps a callback registered
// before; the cache's own lines then reach it.
TEST_F(FfiCacheLoadTest, CreatingACacheKeepsAnEarlierCallback) {
  take_lines();
  cache_set_log_callback(collect);
  log::set_sink({});  // as if nothing were installed yet, the callback stored
  log::set_max_level(log::Level::Off);
  EXPECT_EQ(new_cache(nullptr, 1, 1, 1), nullptr);
  log::write(log::Level::Info, "test", "[qm-api] after a refused cache");
  log::write(log::Level::Trace, "test", "[qm-api trace] never");
  EXPECT_EQ(take_lines(),
            (std::vector<std::pair<uint32_t, std::string>>{{1, "[qm-api] after a refused cache"}}));

  DataCache** other = new_cache(&cfg.ffi, 256, 256, 256);
  ASSERT_TRUE(cache_login(other, "admin", std::string(kAdminPassword).c_str()));
  ASSERT_TRUE(init_cache(other));
  const auto lines = take_lines();
  const std::pair<uint32_t, std::string> full{1, "[qm-api] init: no disk cache, performing full download"};
  EXPECT_NE(std::find(lines.begin(), lines.end(), full), lines.end());
  cache_set_log_callback(nullptr);
  EXPECT_TRUE(free_cache(other));
}

// A sign-in, a refused session, a sign-out and a change of server each leave an info line that says so,
// naming the user and the server (and the reason); none holds the password or a token.
TEST_F(FfiCacheRestartTest, SessionsBeginAndEndInTheLog) {
  take_lines();
  cache_set_log_callback(collect);
  login();
  ASSERT_TRUE(init_cache(cache));
  restart();
  EXPECT_FALSE(cache_sync_incremental(cache));
  login();
  cache_logout(cache);
  cache_logout(cache);  // nobody was signed in: no line
  // Another server in the settings ends the session too; settings naming the same server do not, nor does
  // another server while nobody is signed in.
  login();
  api::Config same = server->config();
  same.version = "v1-again";
  const CConfig same_server(same);
  EXPECT_TRUE(cache_update_cfg(cache, &same_server.ffi));
  EXPECT_TRUE(cache_check_login(cache));
  api::Config other = server->config();
  other.port = server->port() + 1;
  const CConfig other_server(other);
  EXPECT_TRUE(cache_update_cfg(cache, &other_server.ffi));
  EXPECT_FALSE(cache_check_login(cache));
  EXPECT_TRUE(cache_update_cfg(cache, &cfg.ffi));
  cache_set_log_callback(nullptr);

  std::vector<std::string> session;
  for (const auto& [level, line] : take_lines()) {
    EXPECT_EQ(line.find(std::string(kAdminPassword)), std::string::npos) << line;
    EXPECT_EQ(line.find("eyJ"), std::string::npos) << line;  // a token's first bytes
    if (line.starts_with("[qm-api] session: ")) session.push_back(std::to_string(level) + " " + line);
  }
  // Each line names the session as the sign-in did: the user and the server.
  const std::string session_of = "as 'admin' at http://127.0.0.1:" + std::to_string(server->port());
  const std::string signed_in = "1 [qm-api] session: signed in " + session_of;
  EXPECT_EQ(session,
            (std::vector<std::string>{
                signed_in,
                "1 [qm-api] session: the server no longer accepts the session " + session_of +
                    ", signed out: Token expired or invalid",
                signed_in,
                "1 [qm-api] session: signed out " + session_of,
                signed_in,
                "1 [qm-api] session: signed out " + session_of +
                    ": the server was changed to http://127.0.0.1:" + std::to_string(server->port() + 1),
            }));
}

}  // namespace
}  // namespace qm::test
