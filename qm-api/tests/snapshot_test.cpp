// The snapshot file: its exact layout, a round trip of a downloaded cache, the files that are refused with
// the cache untouched, and writes that fail or run at once without harming the file in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "data/cache/cache_json.hpp"
#include "data/store/snapshot.hpp"
#include "json/record.hpp"
#include "log_capture.hpp"
#include "server.hpp"
#include "temp_files.hpp"

namespace qm::data {
namespace {

using test::TempDir;

constexpr size_t kRoom = 256;

// Only a cache that holds a complete data set (downloaded, or loaded) replaces the file; its layout is exact.
TEST(Snapshot, OnlyACompleteCacheIsWrittenInTheFileLayout) {
  api::Config cfg{false, "example.org", 8118, "v1"};
  DataCache cache(cfg, kRoom, kRoom, kRoom);
  TempDir dir;
  EXPECT_FALSE(cache.dump_to_file(dir.file("cache.json")));  // never filled
  EXPECT_THAT(dir.names(), testing::IsEmpty());

  std::string layout = R"({
  "config": {
    "https": false,
    "base_url": "example.org",
    "port": 8118,
    "version": "v1"
  },
  "last_updated": null,
  "last_sync_time": null)";
  for (const char* name : {"part_type", "prj", "bom", "sensor", "container", "production_sources",
                           "production_orders", "produced_projects", "distributors"})
    layout += ",\n  \"" + std::string(name) + "\": {\n    \"data\": []\n  }";
  layout += "\n}";
  test::write_file(dir.file("in.json"), layout);
  ASSERT_TRUE(cache.load_from_file(dir.file("in.json")));
  ASSERT_TRUE(cache.dump_to_file(dir.file("cache.json")));
  EXPECT_EQ(test::read_file(dir.file("cache.json")), layout);
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json", "in.json"));

  cache.clear();  // emptied: the file keeps what it had
  EXPECT_FALSE(cache.dump_to_file(dir.file("cache.json")));
  EXPECT_EQ(test::read_file(dir.file("cache.json")), layout);
}

class SnapshotFile : public ::testing::Test {
 protected:
  test::StatefulServer server{test::generate_dataset(test::DatasetSpec::small(9))};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};
  TempDir dir;
  std::string path = dir.file("cache.json");

  void SetUp() override {
    ASSERT_TRUE(cache.login("admin", std::string(test::kAdminPassword)));
    ASSERT_TRUE(cache.init());
    cache.update_inv();
    cache.update_prjs();
  }
};

TEST_F(SnapshotFile, DownloadedCacheComesBackEqual) {
  ASSERT_TRUE(cache.dump_to_file(path));
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json"));
  const std::string text = test::read_file(path);
  EXPECT_NE(text.back(), '\n');
  // Times with 0, 3, 6 or 9 fraction digits and "Z".
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(R"re("last_sync_time": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z")re")));
  EXPECT_EQ(text.find(cache.get_token()->token), std::string::npos);  // the session stays out of the file

  DataCache loaded(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(loaded.load_from_file(path));
  EXPECT_TRUE(loaded.get_status());
  EXPECT_FALSE(loaded.check_login());  // loading does not log in
  EXPECT_FALSE(loaded.get_token());
  const CacheSnapshot before = cache.snapshot();
  const CacheSnapshot after = loaded.snapshot();
  EXPECT_GT(after.caches.sensor.entries().len(), 0u);
  EXPECT_EQ(after, before);  // times to the nanosecond, every cache in order
}

// The snapshot as a version that knew nothing of the inventory's lists read it: its twelve members, no
// other.
struct EarlierSnapshot {
  api::Config config;
  std::optional<DateTime> last_updated;
  std::optional<DateTime> last_sync_time;
  EntityCaches caches;
};
template <class S, class V>
void earlier_fields(S& s, V& v) {
  v("config", s.config);
  v("last_updated", s.last_updated);
  v("last_sync_time", s.last_sync_time);
  v("part_type", s.caches.part_type);
  v("prj", s.caches.prj);
  v("bom", s.caches.bom);
  v("sensor", s.caches.sensor);
  v("container", s.caches.container);
  v("production_sources", s.caches.production_sources);
  v("production_orders", s.caches.production_orders);
  v("produced_projects", s.caches.produced_projects);
  v("distributors", s.caches.distributors);
}
QM_JSON_RECORD(EarlierSnapshot, earlier_fields)

// A snapshot written after a download but before the inventory's lists were read says which were not: once
// loaded they are not read (the views say they are loading) until a refresh reads them, instead of an
// empty inventory taken as the server's. A file that does not say so (every file of an earlier version, and
// one written with both lists read, which is the same text) holds the inventory last known. An earlier
// version reads the new files, passing over the new member.
TEST_F(SnapshotFile, ListsNotReadWhenWrittenAreNotReadWhenLoaded) {
  const auto read = [](const DataCache& c) {
    return std::pair{c.inventory_lists().read(InventoryList::Containers),
                     c.inventory_lists().read(InventoryList::Sensors)};
  };
  using Read = std::pair<bool, bool>;
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string both_read = test::read_file(path);
  EXPECT_EQ(both_read.find("inventory_unread"), std::string::npos);

  cache.mark_clear();
  ASSERT_TRUE(cache.init());  // the download: neither list read
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string none_read = test::read_file(path);
  EXPECT_THAT(none_read, testing::EndsWith(",\n  \"inventory_unread\": [\n    \"container\",\n    \"sensor\"\n  ]\n}"));
  server.fault_on("GET", "/api/v1/sensors", {.status = 500});
  cache.update_inv();
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string sensors_unread = test::read_file(path);

  struct Case {
    const char* name;
    const std::string& text;
    Read read;
  };
  const Case cases[] = {{"both read", both_read, {true, true}},
                        {"none read", none_read, {false, false}},
                        {"sensors not read", sensors_unread, {true, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(path, c.text);
    DataCache loaded(server.config(), kRoom, kRoom, kRoom);
    ASSERT_TRUE(loaded.load_from_file(path));
    EXPECT_EQ(read(loaded), c.read);
    EXPECT_EQ(loaded.inventory_lists().failure(InventoryList::Sensors), std::nullopt);
    ASSERT_TRUE(loaded.login("admin", std::string(test::kAdminPassword)));
    loaded.update_inv();
    EXPECT_EQ(read(loaded), Read(true, true));

    json::Reader r;
    EarlierSnapshot earlier;
    EXPECT_TRUE(json::read_text(r, c.text, earlier)) << r.error;
  }

  // A name a later version may add is passed over.
  std::string later = none_read;
  later.replace(later.find("\"container\","), 12, "\"shelves\",");
  test::write_file(path, later);
  DataCache loaded(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(loaded.load_from_file(path));
  EXPECT_EQ(read(loaded), Read(true, false));
}

TEST_F(SnapshotFile, RefusedFilesLeaveTheCacheUntouched) {
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string good = test::read_file(path);
  const std::string port = "\"port\": " + std::to_string(server.port());
  const size_t last_member = good.find(",\n  \"distributors\"");
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"other settings", std::string(good).replace(good.find(port), port.size(), "\"port\": 1")},
      {"truncated", good.substr(0, good.size() / 2)},
      {"no distributors member", good.substr(0, last_member) + "\n}"},
      {"a member twice", good.substr(0, good.size() - 2) + ",\n  \"prj\": {\"data\": []}\n}"},
      {"text after the document", good + " x"},
      {"not JSON", "cache"},
      {"not UTF-8", "{\n  \"note\": \"\xff\"," + good.substr(1)},
      {"only a temporary left by a crash", ""},
      {"a FIFO without a writer", "fifo"},
      {"a folder", "folder"},
  };

  DataCache target(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(target.load_from_file(path));
  target.mark_clear();
  target.with_write([](DataCacheInner& s) { s.prj.data.clear(); });
  const CacheSnapshot untouched = target.snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.text.empty())
      test::write_file(path + ".tmp.Ab12Cd", good.substr(0, 100));
    else if (c.text == "fifo")
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else if (c.text == "folder")
      std::filesystem::create_directory(path);
    else
      test::write_file(path, c.text);
    EXPECT_FALSE(target.load_from_file(path));
    EXPECT_FALSE(target.get_status());
    EXPECT_EQ(target.snapshot(), untouched);
    EXPECT_EQ(target.get_config(), server.config());
    // What a killed writer left is gone once a load has looked at the folder.
    EXPECT_THAT(dir.names(), testing::Not(testing::Contains(testing::HasSubstr(".tmp."))));
    std::filesystem::remove_all(path);
  }

  // Absent times are no times: the next initial load downloads everything although the cache is ready.
  const size_t sync_member = good.find("\n  \"last_sync_time\"");
  test::write_file(path, good.substr(0, sync_member) + good.substr(good.find('\n', sync_member + 1)));
  ASSERT_TRUE(target.load_from_file(path));
  EXPECT_TRUE(target.get_status());
  EXPECT_EQ(target.get_last_sync_time(), 0);
}

// `doc` with a member the reading skips, a string of `bytes` characters, before the caches from "bom" on.
std::string padded(const std::string& doc, size_t bytes) {
  const size_t at = doc.find("\n  \"bom\"");
  return doc.substr(0, at) + "\n  \"padding\": \"" + std::string(bytes, '.') + "\"," + doc.substr(at);
}

// Another program that cuts the file short or writes it anew while a load reads it: the load is refused
// with the reason in the log, the cache keeps what it had, and nothing of the two versions is taken.
TEST_F(SnapshotFile, FileChangedWhileItLoadsIsRefused) {
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string good = test::read_file(path);
  // Long enough to be read in several pieces; the other version, of the same size, has other times in
  // the records on both sides of the padding.
  const std::string a = padded(good, size_t(9) << 20);
  const std::string b = padded(std::regex_replace(good, std::regex("\"2024-"), "\"2020-"), size_t(9) << 20);
  ASSERT_NE(a, b);
  ASSERT_EQ(a.size(), b.size());

  auto write_at_start = [](const std::string& file, const std::string& text, int flags) {
    const int fd = ::open(file.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    ::close(fd);
  };
  // The other version written over the file's bytes, its modification time put back as a copy that keeps
  // times would: only the change time tells.
  auto rewrite_times_put_back = [&] {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    write_at_start(path, b, 0);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::string second_name = path + ".link";
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* reason;
    std::function<void()> before = [] {};
  };
  const Case cases[] = {
      {"cut to nothing", [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); },
       "the file was cut short while it was read"},
      {"cut in half", [&] { ASSERT_EQ(::truncate(path.c_str(), off_t(a.size() / 2)), 0); },
       "the file was cut short while it was read"},
      {"rewritten in place", [&] { write_at_start(path, b, 0); }, "the file changed while it was read"},
      {"copied over (cut, then written anew)", [&] { write_at_start(path, b, O_TRUNC); },
       "the file changed while it was read"},
      {"rewritten in place, its times put back", rewrite_times_put_back, "the file changed while it was read"},
      // A name given or taken away meanwhile (a backup tool's hard link, a clean-up) hides nothing.
      {"rewritten in place, its times put back, and given a second name",
       [&] {
         rewrite_times_put_back();
         ASSERT_EQ(::link(path.c_str(), second_name.c_str()), 0);
       },
       "the file changed while it was read"},
      {"rewritten in place, its times put back, and a second name taken away",
       [&] {
         rewrite_times_put_back();
         ASSERT_EQ(::unlink(second_name.c_str()), 0);
       },
       "the file changed while it was read", [&] { ASSERT_EQ(::link(path.c_str(), second_name.c_str()), 0); }},
      // Its bytes may be whole, but nothing tells so.
      {"removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, "the file changed while it was read"},
  };

  DataCache target(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(target.load_from_file(path));
  target.with_write([](DataCacheInner& s) { s.prj.data.clear(); });
  const CacheSnapshot untouched = target.snapshot();
  test::LogCapture warnings(log::Level::Warn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(path, a);
    std::filesystem::remove(second_name);
    c.before();
    int pieces = 0;
    set_file_step_hook([&](FileStep step, const std::string&) {
      if (step == FileStep::PieceRead && ++pieces == 2) c.change();  // once the reading is under way
    });
    EXPECT_FALSE(target.load_from_file(path));
    set_file_step_hook({});
    EXPECT_EQ(warnings.take(),
              std::vector<std::string>{"[qm-api] the snapshot " + path + " cannot be read: " + c.reason});
    EXPECT_EQ(target.snapshot(), untouched);
  }

  test::write_file(path, a);  // left alone, the same file loads
  ASSERT_TRUE(target.load_from_file(path));
  EXPECT_EQ(target.snapshot(), cache.snapshot());

  // Another file renamed over it (a second instance's snapshot): that file is read instead, whole, even
  // when the one being read was also rewritten with its times put back.
  const std::string newer =
      padded(std::regex_replace(good, std::regex("\"2024-"), "\"2021-"), size_t(9) << 20);
  const std::string other = path + ".other";
  struct Renamed {
    const char* name;
    std::function<void()> change;
    const std::string& loaded;  // what was renamed over it
  };
  const Renamed renamed[] = {
      {"renamed over", [&] { ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0); }, b},
      {"rewritten in place, its times put back, and renamed over",
       [&] {
         rewrite_times_put_back();
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       },
       newer},
  };
  for (const Renamed& r : renamed) {
    SCOPED_TRACE(r.name);
    test::write_file(path, a);
    test::write_file(other, r.loaded);
    target.with_write([](DataCacheInner& s) { s.prj.data.clear(); });
    int pieces = 0;
    set_file_step_hook([&](FileStep step, const std::string&) {
      if (step == FileStep::PieceRead && ++pieces == 2) r.change();
    });
    EXPECT_TRUE(target.load_from_file(path));
    set_file_step_hook({});
    EXPECT_EQ(target.snapshot(), *read_snapshot_text(r.loaded));
  }

  // A path given to another file during every reading is refused after a few.
  test::write_file(path, a);
  test::write_file(other, b);
  const std::string spare = path + ".spare";
  test::write_file(spare, newer);
  bool to_other = true;
  set_file_step_hook([&](FileStep step, const std::string&) {
    if (step != FileStep::PieceRead) return;
    // Each of two files in turn: a second name of it renamed over the path.
    ASSERT_EQ(::link(to_other ? other.c_str() : spare.c_str(), (path + ".next").c_str()), 0);
    ASSERT_EQ(::rename((path + ".next").c_str(), path.c_str()), 0);
    to_other = !to_other;
  });
  EXPECT_FALSE(target.load_from_file(path));
  set_file_step_hook({});
  EXPECT_EQ(warnings.take(), std::vector<std::string>{"[qm-api] the snapshot " + path +
                                                      " cannot be read: the file changed while it was read"});
}

// A file that is not used says why in the log. A new download asked for while it is read is the reason,
// at info, whatever the reading saw: a hard refresh deletes the file meanwhile, which the reading alone
// would take for a change. A file written for other settings names them and the cache's. None at all (a
// first start) is no fault either, and says so once at info; another file that cannot be read is a warning.
TEST_F(SnapshotFile, AFileThatIsNotUsedSaysWhy) {
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string good = test::read_file(path);
  std::vector<std::pair<log::Level, std::string>> lines;
  log::set_sink([&](log::Level level, std::string_view, std::string_view line) {
    if (line.starts_with("[qm-api] the snapshot ")) lines.emplace_back(level, line);
  });
  log::set_max_level(log::Level::Info);
  struct Quiet {
    ~Quiet() {
      log::set_sink({});
      log::set_max_level(log::Level::Off);
    }
  } quiet_at_the_end;
  using Lines = std::vector<std::pair<log::Level, std::string>>;
  DataCache target(server.config(), kRoom, kRoom, kRoom);

  const struct {
    const char* name;
    std::function<void()> meanwhile;
  } reads[] = {
      {"hard refresh", [&] { EXPECT_EQ(target.mark_clear_deleting(path), 0); }},
      {"a new download asked for, the file left as it is", [&] { target.mark_clear(); }},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    test::write_file(path, good);
    bool done = false;
    set_file_step_hook([&](FileStep step, const std::string&) {
      if (step == FileStep::PieceRead && !std::exchange(done, true)) r.meanwhile();
    });
    EXPECT_FALSE(target.load_from_file(path));
    set_file_step_hook({});
    EXPECT_EQ(lines, (Lines{{log::Level::Info, "[qm-api] the snapshot " + path +
                                                   " is not used: everything is to be downloaded again, as "
                                                   "was asked while it was read"}}));
    lines.clear();
  }

  const std::string port = "\"port\": " + std::to_string(server.port());
  const struct {
    const char* name;
    std::string from, to, written_for;
  } others[] = {
      {"another port", port, "\"port\": 1", "http://" + server.config().base_url + ":1 (API v1)"},
      {"another API version", "\"version\": \"v1\"", "\"version\": \"v0\\n\"", server.url() + " (API v0\\n)"},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.name);
    std::string text = good;
    test::write_file(path, text.replace(text.find(o.from), o.from.size(), o.to));
    EXPECT_FALSE(target.load_from_file(path));
    EXPECT_EQ(lines, (Lines{{log::Level::Warn, "[qm-api] the snapshot " + path + " is not used: it was written for " +
                                                   o.written_for + ", and the cache is set for " +
                                                   server.url() + " (API v1)"}}));
    lines.clear();
  }

  std::filesystem::remove(path);
  EXPECT_FALSE(target.load_from_file(path));
  EXPECT_EQ(lines, (Lines{{log::Level::Info, "[qm-api] the snapshot " + path + " does not exist yet"}}));
  lines.clear();
  std::filesystem::create_directory(path);
  EXPECT_FALSE(target.load_from_file(path));
  EXPECT_EQ(lines,
            (Lines{{log::Level::Warn, "[qm-api] the snapshot " + path + " cannot be read: Is a directory"}}));
  lines.clear();
  // A path is quoted short, its control characters escaped.
  EXPECT_FALSE(target.load_from_file(path + "\x1b[2J\r\n"));
  EXPECT_EQ(
      lines,
      (Lines{{log::Level::Info, "[qm-api] the snapshot " + path + "\\u001b[2J\\r\\n does not exist yet"}}));
}

// A value longer than the stretch read ahead of the decoding is read whole; a fault far into a large file
// is placed at its line.
TEST_F(SnapshotFile, LongValuesLoadAndFaultsArePlacedInLargeFiles) {
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string long_value = padded(test::read_file(path), size_t(20) << 20);
  test::write_file(path, long_value);
  DataCache loaded(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(loaded.load_from_file(path));
  EXPECT_EQ(loaded.snapshot(), cache.snapshot());

  const size_t lines = size_t(std::count(long_value.begin(), long_value.end(), '\n')) + 1;
  test::write_file(path, long_value + " x");
  Result<CacheSnapshot> faulty = read_snapshot_file(path);
  ASSERT_FALSE(faulty);
  EXPECT_THAT(faulty.error().message, testing::HasSubstr("at line " + std::to_string(lines)));
}

// A fault in a large file (18 MB, more than twice the room it is read through) is placed as in the whole
// text, from one reading that stops at the fault: a damaged file costs no more reading than a sound one of
// its size. The file has many short lines, a long line across which the reading moves on, and (in a
// second file) long white space after the document.
TEST_F(SnapshotFile, FaultsInLargeFilesArePlacedFromOneReading) {
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string good = test::read_file(path);
  std::string lines, line;
  for (size_t i = 0; lines.size() < (size_t(6) << 20); ++i)
    lines += "\n  \"line" + std::to_string(i) + "\": \"" + std::string(30, '.') + "\",";
  for (size_t i = 0; line.size() < (size_t(12) << 20); ++i)
    line += " \"on_one_line" + std::to_string(i) + "\": \"" + std::string(30, '.') + "\",";
  const size_t at = good.find("\n  \"bom\"");
  const std::string document = good.substr(0, at) + lines + "\n" + line + good.substr(at);
  std::string after;
  while (after.size() < (size_t(9) << 20)) after += "\n" + std::string(size_t(after.size() % 61), ' ');
  const std::string followed = document + after;

  auto pieces_read = [&](const std::string& text, Result<CacheSnapshot>& out) {
    test::write_file(path, text);
    size_t pieces = 0;
    set_file_step_hook([&](FileStep step, const std::string&) { pieces += step == FileStep::PieceRead; });
    out = read_snapshot_file(path);
    set_file_step_hook({});
    return pieces;
  };
  struct Sound {
    const std::string& text;
    size_t pieces = 0;
  } sound[] = {{document}, {followed}};
  for (Sound& s : sound) {
    Result<CacheSnapshot> loaded = fail("");
    s.pieces = pieces_read(s.text, loaded);
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, cache.snapshot());
  }

  const size_t long_line_end = at + lines.size() + line.size();
  struct Bad {
    const Sound& sound;
    size_t at;
  };
  const Bad bad_places[] = {
      {sound[0], (size_t(8) << 20) - 1},  // either side of where the first room ends, on the long line
      {sound[0], size_t(8) << 20},
      {sound[0], long_line_end},          // the long line's last byte
      {sound[0], document.size() - 200},  // near the end
      {sound[1], followed.size() - 200},  // in the white space after the document
  };
  for (const Bad& bad : bad_places) {
    SCOPED_TRACE(bad.at);
    std::string damaged = bad.sound.text;
    damaged[bad.at] = '\x01';
    Result<CacheSnapshot> refused = fail("");
    EXPECT_LE(pieces_read(damaged, refused), bad.sound.pieces);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, read_snapshot_text(damaged).error().message);
    EXPECT_THAT(refused.error().message, testing::HasSubstr(" at line "));
  }
}

TEST_F(SnapshotFile, DumpsAtOnceNeverShareATemporary) {
  {
    std::jthread a([&] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(cache.dump_to_file(path));
    });
    std::jthread b([&] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(cache.dump_to_file(path));
    });
  }
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json"));
  EXPECT_EQ(test::read_file(path), snapshot_text(cache.snapshot()));
}

// The parts pinned one at a time, each type in pieces, give the file that pinning them at once gives.
TEST_F(SnapshotFile, PartsPinnedOneByOneGiveTheSameFile) {
  ASSERT_GT(cache.snapshot().caches.part_type.data.len(), 1u);
  ASSERT_TRUE(cache.dump_to_file(path, 1));
  EXPECT_EQ(test::read_file(path), snapshot_text(cache.snapshot()));
}

// A type pinned in pieces while its parts move (one removed and added again at its end, over and over, so
// that the places close up now and then) is written as one version of it: every part once.
TEST(SnapshotPieces, ATypeThatChangesBetweenItsPiecesIsWrittenWhole) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  DataCache cache(api::Config{}, 8, 8, 8);
  constexpr int64_t kParts = 3000;
  cache.with_write([](DataCacheInner& s) {
    for (int64_t ipn = 1; ipn <= kParts; ++ipn)
      s.part_type.add_inner("bulk", ipn, parts::Part::create(ipn, 0, Lifecycle::Production, "bulk", "ACME", "M"));
    s.complete = true;
    s.status = true;
  });
  std::atomic<bool> writing{true};
  std::jthread mover([&] {
    for (int64_t next = 1; writing.load(); next = next % kParts + 1) {
      cache.with_write([&](DataCacheInner& s) {
        parts::Part moved = *s.part_type.get_value_inner("bulk", next);
        s.part_type.rm_inner("bulk", next);
        s.part_type.add_inner("bulk", next, moved);
        s.versions.bump(DataKind::Catalogue);
      });
    }
  });
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(cache.dump_to_file(path, 7));
    Result<CacheSnapshot> read = read_snapshot_text(test::read_file(path));
    ASSERT_TRUE(read);
    std::vector<int64_t> ipns = read->caches.part_type.data.get("bulk")->value.parts.data.keys();
    std::sort(ipns.begin(), ipns.end());
    ASSERT_EQ(ipns.size(), size_t(kParts));
    for (int64_t k = 0; k < kParts; ++k) ASSERT_EQ(ipns[size_t(k)], k + 1) << "written " << i;
  }
  writing = false;
}

// Data replaced as a whole while a write pins it type by type is never written half and half: each file
// written is one of the two data sets.
TEST_F(SnapshotFile, DataReplacedWhileWritingIsNeverWrittenMixed) {
  const std::string a_path = dir.file("a.json"), b_path = dir.file("b.json");
  ASSERT_TRUE(cache.dump_to_file(a_path));
  const std::string a = test::read_file(a_path);
  const std::string b = std::regex_replace(a, std::regex("\"mpn\": \""), "\"mpn\": \"B-");
  ASSERT_NE(a, b);
  test::write_file(b_path, b);
  {
    std::jthread replacing([&] {
      for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(cache.load_from_file(i % 2 ? a_path : b_path));
      }
    });
    for (int i = 0; i < 100; ++i) {
      if (!cache.dump_to_file(path, 1)) continue;
      const std::string text = test::read_file(path);
      EXPECT_TRUE(text == a || text == b) << "a write mixed the two data sets";
    }
  }
  ASSERT_TRUE(cache.dump_to_file(path, 1));  // nothing replacing it any more: written
  EXPECT_EQ(test::read_file(path), a);       // the last one loaded
}

// A restart from a good file whose start fails (the change log answers 500, then a part list is cut off):
// quitting leaves the file as it was, byte for byte.
TEST_F(SnapshotFile, FailedStartLeavesTheFileAsItWas) {
  ASSERT_TRUE(cache.dump_to_file(path));
  const std::string good = test::read_file(path);

  DataCache restarted(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(restarted.login("admin", std::string(test::kAdminPassword)));
  ASSERT_TRUE(restarted.load_from_file(path));
  server.with_state([](test::ServerState& s) { s.report_quantity(s.sensors().begin()->first, 77); });
  server.fault_on("GET", "/api/v1/changelog/*", {.status = 500});
  server.fault_on("GET", "/api/v1/parts/*", {.truncate_at = 40, .drop_connection = true});
  EXPECT_FALSE(restarted.init());
  restarted.dump_to_file(path);  // at quit
  EXPECT_EQ(test::read_file(path), good);
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json"));

  // The same file written again from what it loaded is the same text: maps are written in key order.
  DataCache again(server.config(), kRoom, kRoom, kRoom);
  ASSERT_TRUE(again.load_from_file(path));
  ASSERT_TRUE(again.dump_to_file(path));
  EXPECT_EQ(test::read_file(path), good);
}

TEST_F(SnapshotFile, FailedWriteOrRenameKeepsTheOldFile) {
  test::write_file(path, "old");
  {
    test::FileSizeLimit limit(100);
    EXPECT_FALSE(cache.dump_to_file(path));
  }
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json"));

  auto refuse = [](const char*, const char*) { return -1; };
  EXPECT_FALSE(write_file_atomically(path, "new", refuse));
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json"));
}

TEST(Snapshot, MetaDataListsEmptyTypesAndTimesDropTheFraction) {
  DataCache cache(api::test_config(), kRoom, kRoom, kRoom);
  cache.with_write([](DataCacheInner& s) {
    parts::Part p;
    p.ipn = 7;
    p.ptype = "Resistor";
    s.part_type.add_inner("Resistor", 7, p);
    s.part_type.new_ptype("Empty", {});
    s.last_updated = DateTime::from_unix(1000, 900'000'000);
  });
  const MetaData meta = MetaData::from(cache);
  EXPECT_THAT(meta.part_types, testing::ElementsAre("Resistor", "Empty"));
  EXPECT_THAT(meta.parts.at("Resistor"), testing::ElementsAre(7));
  EXPECT_THAT(meta.parts.at("Empty"), testing::IsEmpty());
  EXPECT_EQ(cache.get_last_updated(), 1000);
}

}  // namespace
}  // namespace qm::data
