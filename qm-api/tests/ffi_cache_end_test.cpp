// The program's end and the large files it lets go, through the C interface against the stateful server:
// `api_shutdown` ends every request under way, changing nothing, and a snapshot read; a deleted or replaced
// snapshot's storage is freed neither on the caller's thread nor under the cache's lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/file.hpp"
#include "core/shutdown.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "log_capture.hpp"
#include "slow_lookup.hpp"
#include "state_util.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// Far shorter than the client's 30 s wait for a silent server, far longer than any call that does not wait
// for the server.
constexpr auto kPrompt = 10s;

class FfiCacheEnd : public FfiCacheTest {
 protected:
  explicit FfiCacheEnd(Dataset data = generate_dataset(DatasetSpec::small(3)))
      : FfiCacheTest(std::move(data)) {}
  void TearDown() override {
    shutdown::reset_for_tests();
    FfiCacheTest::TearDown();
  }
};

// Each kind of request the program has under way when it closes, held by the server: the end makes the
// call return at once, as a failure that logs no warning or error, and nothing is sent after it.
TEST_F(FfiCacheEnd, TheProgramsEndEndsEveryRequestUnderWayAndSendsNothingAfter) {
  const int64_t project = generate_dataset(DatasetSpec::small(3)).projects.front().ipn;
  const struct {
    const char* name;
    const char* method;
    const char* held;
    std::function<void()> prepare;
    std::function<bool()> run;
  } cases[] = {
      {"health check", "GET", "/server/health_check", [] {}, [&] { return api_check_server(&cfg.ffi); }},
      {"login", "POST", "/auth/login", [] {},
       [&] { return cache_login(cache, "admin", std::string(kAdminPassword).c_str()); }},
      {"full download", "GET", "/api/v1/boms", [&] { login_admin(); }, [&] { return init_cache(cache); }},
      {"inventory refresh", "GET", "/api/v1/sensors", [&] { login_admin(); },
       [&] {
         cache_update_inv(cache);
         return cache_get_num_sensor(cache) > 0;
       }},
      {"change list", "GET", "/api/v1/changelog*",
       [&] {
         login_admin();
         ASSERT_TRUE(init_cache(cache));
       },
       [&] { return cache_sync_incremental(cache); }},
      {"follow-up of a sync", "POST", "/api/v1/prjs/batch",
       [&] {
         login_admin();
         ASSERT_TRUE(init_cache(cache));
         server.with_state([&](ServerState& s) {
           s.log_change(changelog::EntityType::PrjVersion, changelog::ChangeType::Update,
                        object({{"prjIpn", json::Value(project)}}));
         });
       },
       [&] { return cache_sync_incremental(cache); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shutdown::reset_for_tests();
    c.prepare();
    HeldRequest held = server.hold(c.method, c.held);
    LogCapture failures(log::Level::Error, log::Level::Warn);
    auto call = std::async(std::launch::async, c.run);
    ASSERT_TRUE(held.wait_until_held());
    api_shutdown();
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready) << "still waiting for the held request";
    EXPECT_FALSE(call.get());
    EXPECT_EQ(failures.take(), std::vector<std::string>{}) << "the end is no failure";
    const size_t sent = server.request_count();
    EXPECT_FALSE(api_check_server(&cfg.ffi));
    EXPECT_FALSE(init_cache(cache));
    EXPECT_EQ(server.request_count(), sent) << "a request went out after the end";
    held.release();
  }
}

// A server given by a name whose lookup gets no answer (no network, a DNS server that stays silent): the end
// ends the call that waits on the lookup at once, as a failure that logs no warning or error.
TEST_F(FfiCacheEnd, TheProgramsEndEndsANameLookupUnderWay) {
  api::Config named = server.config();
  named.base_url = slow_lookup_name();
  const CConfig named_cfg(named);
  ASSERT_TRUE(cache_update_cfg(cache, &named_cfg.ffi));
  const struct {
    const char* name;
    std::function<bool()> run;
  } cases[] = {
      {"health check", [&] { return api_check_server(&named_cfg.ffi); }},
      {"login", [&] { return cache_login(cache, "admin", std::string(kAdminPassword).c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shutdown::reset_for_tests();
    std::future<bool> call;  // ends after the hold below, which lets a lookup still waiting go
    SlowLookups slow(30s);
    LogCapture failures(log::Level::Error, log::Level::Warn);
    call = std::async(std::launch::async, c.run);
    ASSERT_TRUE(slow.wait_until_started(1));
    api_shutdown();
    ASSERT_EQ(call.wait_for(kPrompt), std::future_status::ready) << "still waiting for the lookup";
    EXPECT_FALSE(call.get());
    EXPECT_EQ(failures.take(), std::vector<std::string>{}) << "the end is no failure";
  }
}

// A sync that the end cuts short leaves the cache as it was, and the snapshot written afterwards (as the
// program writes it at its end) holds the last complete data, with the sync time that makes the next start
// fetch what was missed.
TEST_F(FfiCacheEnd, ACutSyncChangesNothingAndTheSnapshotWrittenAfterLoads) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const int64_t synced = cache_get_last_sync_time(cache);
  const size_t boms = cache_bom_len(cache);
  server.with_state([](ServerState& s) { s.remove_bom(s.boms().begin()->first); });

  HeldRequest held = server.hold("GET", "/api/v1/changelog*");
  auto sync = std::async(std::launch::async, [&] { return cache_sync_incremental(cache); });
  ASSERT_TRUE(held.wait_until_held());
  api_shutdown();
  ASSERT_EQ(sync.wait_for(kPrompt), std::future_status::ready);
  EXPECT_FALSE(sync.get());
  EXPECT_TRUE(cache_get_status(cache));
  EXPECT_EQ(cache_bom_len(cache), boms);
  EXPECT_EQ(cache_get_last_sync_time(cache), synced);

  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
  held.release();
  shutdown::reset_for_tests();  // the next start
  DataCache** next = new_cache(&cfg.ffi, 256, 256, 256);
  ASSERT_TRUE(cache_load_from_file(next, path.c_str()));
  EXPECT_EQ(cache_bom_len(next), boms);
  EXPECT_EQ(cache_get_last_sync_time(next), synced);
  ASSERT_TRUE(cache_login(next, "admin", std::string(kAdminPassword).c_str()));
  EXPECT_TRUE(cache_sync_incremental(next));
  EXPECT_EQ(cache_bom_len(next), boms - 1);
  EXPECT_TRUE(free_cache(next));
}

// A write that the end cuts short is no failure: it logs no warning or error, but one info line naming the
// record, and its reason says the program is closing. A change whose request had reached the server may have
// been made: the line and the reason say so (an import still says it did not finish).
TEST_F(FfiCacheEnd, AWriteCutShortByTheEndIsToldAtInfoNamingTheRecord) {
  TempDir dir;
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const std::string type =
      take_list_from([&](char*** out) { return cache_get_part_type_names(cache, out); }).at(0);
  const std::string dist =
      take_list_from([&](char*** out) { return cache_get_distributor_names(cache, out); }).at(0);
  const std::string mpn =
      take_list_from([&](char*** out) { return cache_get_part_mpns(cache, type.c_str(), out); }).at(0);
  int64_t* bom_ipns = nullptr;
  const size_t n_boms = cache_get_bom_ipns(cache, &bom_ipns);
  Bom** bom = cache_get_bom(cache, take_numbers(bom_ipns, n_boms).at(0));
  char* name = nullptr;
  bom_get_name(bom, &name);
  const std::string bom_name = take_bare(name);
  EXPECT_TRUE(free_bom(bom));
  const std::string parts_csv = dir.file("parts.csv");
  write_file(parts_csv, "MFG,MPN\nACME,END-1\n");
  const std::string bom_csv = dir.file("bom.csv");
  write_file(bom_csv, "MFG,MPN,Type,Quantity\nACME," + mpn + "," + type + ",2\n");
  const std::string type_file = dir.file("gizmo.json");
  write_file(type_file, R"({"name": "gizmo"})");
  const std::string serial = "0123456789abcdef0123456789abcdef";
  const auto may_be_made = [](const std::string& subject) {
    return "[qm-api] " + subject +
           ": the program is closing before the server answered; the server may have made the change, the "
           "next sync will show it";
  };
  const struct {
    const char* method;
    const char* held;
    std::function<bool()> run;
    std::string line;
    bool sent;  // a change request reached the server
  } cases[] = {
      {"PUT", "/api/v1/distributors/*",
       [&] { return cache_edit_distributor(cache, dist.c_str(), nullptr, 0, nullptr, 1) != nullptr; },
       may_be_made("distributor \"" + dist + "\""), true},
      {"PUT", "/api/v1/distributors/*/field-mappings",
       [&] { return cache_edit_field_mapping(cache, dist.c_str(), type.c_str(), "sku", "mpn") != nullptr; },
       may_be_made("field mapping \"sku\" (" + type + ") of distributor \"" + dist + "\""), true},
      {"POST", "/api/v1/parts/*/alternates",
       [&] { return cache_add_part_alternate(cache, type.c_str(), 1, 2, true); },
       may_be_made("alternate 2 of part 1 (" + type + ")"), true},
      {"POST", "/api/v1/part_types", [&] { return cache_add_part_type(cache, "fresh", 0, nullptr, 0); },
       may_be_made("part type \"fresh\""), true},
      {"PUT", "/api/v1/production/orders/*/status", [&] { return cache_update_order_status(cache, 1, 1); },
       may_be_made("status of order 1"), true},
      {"PUT", "/api/v1/containers",
       [&] { return cache_setup_container(cache, serial.c_str(), "Shelf", "Box", dir.path.c_str()); },
       may_be_made("container \"" + serial + "\""), true},
      {"POST", "/api/v1/parts/*", [&] { return import_part_csv(cache, type.c_str(), parts_csv.c_str()); },
       "[qm-api] import of \"" + parts_csv + "\" into part type \"" + type +
           "\" not finished: the program is closing",
       true},
      {"GET", "/api/v1/boms/*",
       [&] { return import_bom_csv(cache, bom_name.c_str(), "v9", bom_csv.c_str(), 0, nullptr) != 0; },
       "[qm-api] version \"v9\" of BOM \"" + bom_name + "\" not imported: the program is closing", false},
      {"POST", "/api/v1/part_types", [&] { return import_part_type_def(cache, type_file.c_str()); },
       "[qm-api] part type file \"" + type_file + "\" not imported: the program is closing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    shutdown::reset_for_tests();
    HeldRequest held = server.hold(c.method, c.held);
    LogCapture lines(log::Level::Error, log::Level::Info);
    auto write = std::async(std::launch::async, [&] {
      return std::pair{c.run(), take(cache_get_write_error())};
    });
    ASSERT_TRUE(held.wait_until_held());
    api_shutdown();
    ASSERT_EQ(write.wait_for(kPrompt), std::future_status::ready) << "still waiting for the held request";
    const auto [done, reason] = write.get();
    EXPECT_FALSE(done);
    ASSERT_TRUE(reason.has_value());
    if (c.sent)
      EXPECT_THAT(*reason,
                  testing::EndsWith("The server may have made the change, but the program ended before "
                                    "its answer came (" +
                                    std::string(shutdown::kEndedMessage) + "): the next sync will show it"));
    else
      EXPECT_THAT(*reason, testing::EndsWith(shutdown::kEndedMessage));
    EXPECT_EQ(lines.take(), std::vector<std::string>{c.line}) << "the end is no failure";
    held.release();
  }
}

// A write queued behind one under way runs only after the end began (the program's close runs it so that it
// is logged): a part import then leaves the catalogue as it was, no part type of its own made in the cache
// (which the snapshot written at the close would keep), and is told as cut short.
TEST_F(FfiCacheEnd, APartImportAfterTheEndBeganChangesNothing) {
  TempDir dir;
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const auto names = [&] {
    return take_list_from([&](char*** out) { return cache_get_part_type_names(cache, out); });
  };
  const std::vector<std::string> before = names();
  const std::string csv = dir.file("Queued type.csv");
  write_file(csv, "MFG,MPN\nACME,QUEUED-1\n");
  api_shutdown();
  LogCapture lines(log::Level::Error, log::Level::Info);
  char* why = nullptr;
  EXPECT_EQ(import_part_csv_with_error(cache, "Queued type", csv.c_str(), &why), -1);
  ASSERT_NE(why, nullptr);
  EXPECT_THAT(take_bare(why), testing::EndsWith(shutdown::kEndedMessage));
  EXPECT_EQ(names(), before);
  EXPECT_EQ(lines.take(),
            std::vector<std::string>{"[qm-api] import of \"" + csv +
                                     "\" into part type \"Queued type\" not finished: the program "
                                     "is closing"});
}

// A snapshot of a few pieces.
class FfiCacheEndOfARead : public FfiCacheEnd {
 protected:
  FfiCacheEndOfARead() : FfiCacheEnd(generate_dataset(DatasetSpec::for_parts(2000))) {}
};

// A snapshot read under way when the program closes stops at once, and one that ends after the program
// began to close installs nothing: the end then writes no snapshot back. The file stays.
TEST_F(FfiCacheEndOfARead, TheProgramsEndStopsASnapshotReadUnderWay) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
  const auto whole_file_pieces = [&] {
    size_t pieces = 0;
    set_file_step_hook([&](FileStep step, const std::string&) { pieces += step == FileStep::PieceRead; });
    DataCache** other = new_cache(&cfg.ffi, 256, 256, 256);
    EXPECT_TRUE(cache_load_from_file(other, path.c_str()));
    EXPECT_TRUE(free_cache(other));
    set_file_step_hook({});
    return pieces;
  }();
  ASSERT_GT(whole_file_pieces, 2u);

  ASSERT_TRUE(cache_mark_clear(cache));
  size_t pieces = 0;
  set_file_step_hook([&](FileStep step, const std::string&) {
    if (step == FileStep::PieceRead && ++pieces == 1) api_shutdown();
  });
  EXPECT_FALSE(cache_load_from_file(cache, path.c_str()));
  set_file_step_hook({});
  EXPECT_EQ(pieces, 1u) << "the reading went on";
  EXPECT_FALSE(cache_get_status(cache));
  EXPECT_FALSE(cache_dump_to_file(cache, path.c_str()));
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A list or count over a part type or the catalogue that the end cuts short fails (0 or false) and hands
// nothing out, as every failure does: the caller tells it from an empty list, which is handed out.
TEST_F(FfiCacheEnd, AWalkCutShortByTheEndFailsAndHandsOutNothing) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  char** types = nullptr;
  const size_t ntypes = cache_get_part_type_names(cache, &types);
  ASSERT_GT(ntypes, 0u);
  const std::string type = take_list(types, ntypes).front();
  const struct {
    const char* name;
    std::function<size_t(void** out)> run;  // the count; `*out` as the call left it
    std::function<void(void* out, size_t n)> free;
  } cases[] = {
      {"part rows", [&](void** out) { return cache_get_part_rows(cache, type.c_str(), reinterpret_cast<PartRowFfi**>(out)); },
       [](void* out, size_t n) { free_part_row_vec(static_cast<PartRowFfi*>(out), n); }},
      {"low stock", [&](void** out) { return cache_get_low_stock_rows(cache, INT64_MAX, reinterpret_cast<PartRowFfi**>(out)); },
       [](void* out, size_t n) { free_part_row_vec(static_cast<PartRowFfi*>(out), n); }},
      {"a distributor's rows",
       [&](void** out) { return cache_get_dist_part_rows(cache, "No such distributor", reinterpret_cast<DistPartRowFfi**>(out)); },
       [](void* out, size_t n) { free_dist_part_row_vec(static_cast<DistPartRowFfi*>(out), n); }},
      {"an MPN search's rows",
       [&](void** out) {
         uint64_t found = 0;
         return cache_search_part_mpn_rows(cache, type.c_str(), "", SIZE_MAX, reinterpret_cast<PartMpnRowFfi**>(out), &found);
       },
       [](void* out, size_t n) { free_part_mpn_row_vec(static_cast<PartMpnRowFfi*>(out), n); }},
      {"a type's parts",
       [&](void** out) { return cache_ptype_get_all_parts(cache, type.c_str(), reinterpret_cast<Part****>(out)); },
       [](void* out, size_t n) { free_part_vec(static_cast<Part***>(out), n); }},
      {"a type's MPNs", [&](void** out) { return cache_get_part_mpns(cache, type.c_str(), reinterpret_cast<char***>(out)); },
       [](void* out, size_t n) { free_string_vec(static_cast<char**>(out), n); }},
      {"lifecycle counts",
       [&](void** out) {
         static uint64_t counts[5];
         if (!cache_get_lifecycle_counts(cache, counts, 5)) return size_t(0);
         *out = counts;
         return size_t(1);
       },
       [](void*, size_t) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = nullptr;
    const size_t n = c.run(&out);
    EXPECT_NE(out, nullptr) << "a list, even an empty one, is handed out";
    c.free(out, n);
  }
  api_shutdown();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = nullptr;
    EXPECT_EQ(c.run(&out), 0u);
    EXPECT_EQ(out, nullptr);
  }
  uint64_t counts[5] = {7, 7, 7, 7, 7};
  EXPECT_FALSE(cache_get_lifecycle_counts(cache, counts, 5));
  EXPECT_THAT(counts, testing::Each(7u)) << "a failed count wrote its figures";
}

// ---- large files let go ----

// Where a held file's storage was freed, and whether the cache's lock could be taken meanwhile. The
// release waits in the hook until the test lets it go, so that the test can look at the state then.
class ReleaseWatch {
 public:
  explicit ReleaseWatch(DataCache** cache) : cache_(cache) {
    set_file_release_hook([this](const std::string& path) {
      if (seen_.exchange(true)) return;  // the first release is watched
      released_path = path;
      released_on = std::this_thread::get_id();
      // A write section from another thread, while the file is being let go.
      auto write = std::async(std::launch::async, [this] { return cache_unselect_all(cache_); });
      write_section_taken = write.wait_for(kPrompt) == std::future_status::ready;
      in_release_.set_value();
      go_.get_future().wait();
      write.wait();
    });
  }
  ~ReleaseWatch() {
    go();
    set_file_release_hook({});
  }
  // Whether a release began within the time allowed.
  bool wait_for_release() { return in_release_.get_future().wait_for(kPrompt) == std::future_status::ready; }
  void go() {
    if (!gone_) go_.set_value();
    gone_ = true;
  }

  std::string released_path;
  std::thread::id released_on;
  bool write_section_taken = false;

 private:
  DataCache** cache_;
  std::promise<void> in_release_;
  std::promise<void> go_;
  bool gone_ = false;
  std::atomic<bool> seen_{false};
};

// Whether this process holds open a file that has lost its name (Linux marks the link " (deleted)").
bool holds_deleted(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.string() == path + " (deleted)") return true;
  }
  return false;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Ctrl+R deletes the snapshot's name at once, in the cache's write section, but its storage is freed on
// another thread, after the section: the call never waits for a large file's pages.
TEST_F(FfiCacheEnd, AHardRefreshFreesTheDeletedFileOffTheCallersThreadAndOutsideTheLock) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));

  ReleaseWatch watch(cache);
  EXPECT_EQ(cache_hard_refresh(cache, path.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path)) << "the name went in the call";
  ASSERT_TRUE(watch.wait_for_release()) << "the deleted file was not held to be freed later";
  EXPECT_EQ(watch.released_path, path);
  EXPECT_NE(watch.released_on, std::this_thread::get_id());
  EXPECT_TRUE(watch.write_section_taken);
  EXPECT_TRUE(holds_deleted(path)) << "the storage is freed only when the release closes it";
  watch.go();
  EXPECT_TRUE(free_cache(cache));  // waits for the release
  cache = new_cache(&cfg.ffi, 256, 256, 256);
  EXPECT_FALSE(holds_deleted(path));
}

// A snapshot written over an old one renames under a read hold; the old file's storage is freed after the
// hold, so that no write section waits for it.
TEST_F(FfiCacheEnd, ASnapshotWriteFreesTheOldFileAfterItsHold) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_TRUE(cache_dump_to_file(cache, path.c_str()));
  const ino_t old_file = inode_of(path);

  ReleaseWatch watch(cache);
  auto dump = std::async(std::launch::async, [&] { return cache_dump_to_file(cache, path.c_str()); });
  ASSERT_TRUE(watch.wait_for_release()) << "the old file was not held across the rename";
  EXPECT_EQ(watch.released_path, path);
  EXPECT_TRUE(watch.write_section_taken) << "the old file was freed under the cache's lock";
  EXPECT_NE(inode_of(path), old_file) << "the new file has the name already";
  EXPECT_TRUE(holds_deleted(path));
  watch.go();
  EXPECT_TRUE(dump.get());
  EXPECT_FALSE(holds_deleted(path));
  EXPECT_TRUE(cache_load_from_file(cache, path.c_str()));
}

}  // namespace
}  // namespace qm::test
