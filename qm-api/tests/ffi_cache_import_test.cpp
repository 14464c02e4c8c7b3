// Part and BOM CSV files and part-type definition files through the C interface, against the stateful
// server over real HTTP: what reaches the server and the cache, what is refused before anything is sent,
// and how failure texts are handed out (only on failure, only to an `error` the caller gave).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "core/file.hpp"
#include "data/store/snapshot.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "log_capture.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

parts::Part make_part(int64_t ipn, const char* ptype, const char* mpn) {
  return parts::Part::create(ipn, 0, Lifecycle::Production, ptype, "ACME", mpn);
}

// Resistor (keys Tolerance, Package) holds 1 (RC-1) and 2 (RC-2), Capacitor holds 3 (CC-1); the BOMs
// "Main board" and "Mainframe" exist.
Dataset import_data() {
  Dataset d = accounts_only();
  d.part_types = {{1, "Resistor", 0, std::nullopt, {"Tolerance", "Package"}},
                  {2, "Capacitor", 0, std::nullopt, {}}};
  d.parts = {make_part(1, "Resistor", "RC-1"), make_part(2, "Resistor", "RC-2"),
             make_part(3, "Capacitor", "CC-1")};
  boms::Bom main_board = boms::Bom::create("Main board", 0);
  main_board.ipn = 10;
  boms::Bom mainframe = boms::Bom::create("Mainframe", 0);
  mainframe.ipn = 11;
  d.boms = {main_board, mainframe};
  return d;
}

class FfiImportTest : public FfiCacheTest {
 protected:
  FfiImportTest() : FfiCacheTest(import_data()) {}

  data::DataCache& core() { return *data::cache_of(cache); }
  std::string file(std::string_view name, std::string_view text) {
    const std::string path = dir.file(name);
    write_file(path, text);
    return path;
  }
  // A FIFO that no one writes to.
  std::string fifo(std::string_view name) {
    const std::string path = dir.file(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // The named BOM's versions in the cache: "version:type/ipn*qty@line ..." per BOM, or "none".
  std::string cached_bom(int64_t ipn) {
    return core().with_read([&](const data::DataCacheInner& s) {
      const boms::Bom* b = s.bom.data.get_value(ipn);
      if (!b) return std::string("none");
      std::string out = b->name + " prj " + std::to_string(b->project_ipn) + ":";
      for (const auto& v : b->versions) {
        out += " " + v.version + "[";
        for (const auto& l : v.parts)
          out += " " + l.part_type + "/" + std::to_string(l.part_ipn) + "*" + std::to_string(l.quantity) +
                 "@" + std::to_string(l.line_number);
        out += " ]";
      }
      return out;
    });
  }
  // A mark an out-parameter must keep.
  char* mark() { return reinterpret_cast<char*>(this); }

  TempDir dir;
};

// ---- part-type definition files ----

TEST_F(FfiImportTest, DefinitionFileExportWritesTheCachedTypeOrNothing) {
  LogCapture log;
  const char* keys[] = {"Tolerance", "Package"};
  ASSERT_TRUE(cache_add_part_type(cache, "Resistor", 32, keys, 2));  // logged out: cache only
  ASSERT_TRUE(cache_add_part_type(cache, "Bare", 32, nullptr, 0));
  const std::string path = dir.file("resistor.json");
  ASSERT_TRUE(export_part_type_def(cache, "Resistor", path.c_str()));
  EXPECT_EQ(read_file(path),
            "{\n  \"name\": \"Resistor\",\n  \"info_keys\": [\n    \"Tolerance\",\n    \"Package\"\n  ]\n}");
  ASSERT_TRUE(export_part_type_def(cache, "Bare", path.c_str()));  // replaces the file
  EXPECT_EQ(read_file(path), "{\n  \"name\": \"Bare\",\n  \"info_keys\": []\n}");
  EXPECT_TRUE(log.take().empty());

  EXPECT_FALSE(export_part_type_def(cache, "nope", dir.file("nope.json").c_str()));
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"[qm-api] export_part_type_def: part type 'nope' not found in cache"}));
  const std::string missing = dir.file("no/such/folder.json");
  EXPECT_FALSE(export_part_type_def(cache, "Resistor", missing.c_str()));
  auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[qm-api] export_part_type_def: failed to write '" + missing + "': ", 0), 0u)
      << lines[0];

  {  // A write that fails half-way leaves the old file whole and no temporary beside it.
    FileSizeLimit limit(20);
    EXPECT_FALSE(export_part_type_def(cache, "Resistor", path.c_str()));
  }
  EXPECT_EQ(read_file(path), "{\n  \"name\": \"Bare\",\n  \"info_keys\": []\n}");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"resistor.json"}));
  EXPECT_FALSE(export_part_type_def(cache, nullptr, path.c_str()));
  EXPECT_FALSE(export_part_type_def(nullptr, "Resistor", path.c_str()));
}

// An exported definition file is for sharing: it gets the permissions the user's umask gives. A file
// written privately (the snapshot) stays the user's own whatever the umask.
TEST_F(FfiImportTest, ExportedFilesTakeTheUmaskPrivateOnesDoNot) {
  ASSERT_TRUE(cache_add_part_type(cache, "Bare", 32, nullptr, 0));
  const std::string path = dir.file("bare.json");
  const auto exported = [&] { return export_part_type_def(cache, "Bare", path.c_str()); };
  const auto kept_private = [&] { return bool(qm::write_file_atomically(path, "{}")); };
  struct Case {
    mode_t umask;
    std::function<bool()> write;
    mode_t mode;
  };
  for (const Case& c : std::vector<Case>{
           {022, exported, 0644}, {002, exported, 0664}, {077, exported, 0600}, {022, kept_private, 0600}}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << ", mode " << c.mode);
    const mode_t before = ::umask(c.umask);
    const bool written = c.write();
    ::umask(before);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(FfiImportTest, DefinitionFileImportCreatesTheTypeOnTheServer) {
  LogCapture log;
  const std::string name_only = file("diode.json", "{\"name\": \"Diode\"}");
  EXPECT_FALSE(import_part_type_def(cache, name_only.c_str()));  // logged out: not even read
  EXPECT_FALSE(import_part_type_def(cache, dir.file("absent.json").c_str()));
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(server.request_count(), 0u);

  login_admin();
  ASSERT_TRUE(import_part_type_def(cache, name_only.c_str()));
  EXPECT_EQ(server.requests().back().body, "{\"name\":\"Diode\",\"info_keys\":[]}");
  EXPECT_EQ(cache_get_part_type_id(cache, "Diode"), 3);
  char** keys = nullptr;
  EXPECT_EQ(cache_get_part_type_info_keys(cache, "Diode", &keys), 0u);
  free_string_vec(keys, 0);
  EXPECT_FALSE(import_part_type_def(cache, name_only.c_str()));  // the server knows it now
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{
                "[qm-api] import_part_type_def: server rejected 'Diode': Part type already exists"}));

  // An exported file brings back the same name and keys.
  ASSERT_TRUE(init_cache(cache));
  const std::string exported = dir.file("resistor.json");
  ASSERT_TRUE(export_part_type_def(cache, "Resistor", exported.c_str()));
  ASSERT_TRUE(cache_rm_part_type(cache, "Resistor"));
  ASSERT_TRUE(import_part_type_def(cache, exported.c_str()));
  server.with_state([](ServerState& s) {
    EXPECT_EQ(s.part_type("Resistor")->meta.infoKeys, (std::vector<std::string>{"Tolerance", "Package"}));
  });

  struct Bad {
    std::string path;
    std::string line_start;
  };
  const std::vector<Bad> bad = {
      {file("trailing.json", "{\"name\": \"X\", \"info_keys\": []} {}"), "failed to parse '"},
      {file("twice.json", "{\"name\": \"X\", \"name\": \"Y\"}"), "failed to parse '"},
      {file("latin1.json", "{\"name\": \"\xE9\"}"), "failed to read '"},
      {dir.file("absent.json"), "failed to read '"},
      {fifo("def.json"), "failed to read '"},  // refused at once, not waited on
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path);
    EXPECT_FALSE(import_part_type_def(cache, b.path.c_str()));
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[qm-api] import_part_type_def: " + b.line_start + b.path + "': ", 0), 0u)
        << lines[0];
  }
  EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// A part type the server made after the download, or removed and made again, reaches the cache through a
// sync with the server's id and information keys: its definition file names those keys, and its removal
// removes it on the server.
TEST_F(FfiImportTest, ATypeMadeOnTheServerSinceTheDownloadIsSyncedWithItsRecord) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  server.with_state([](ServerState& s) {
    s.add_part_type("Diode", {"Vf", "If"});
    s.remove_part_type("Resistor");
    s.add_part_type("Resistor", {"Ohms"});
  });
  ASSERT_TRUE(cache_sync_incremental(cache));
  struct Case {
    const char* name;
    const char* file;
  };
  for (const Case& c :
       {Case{"Diode", "{\n  \"name\": \"Diode\",\n  \"info_keys\": [\n    \"Vf\",\n    \"If\"\n  ]\n}"},
        Case{"Resistor", "{\n  \"name\": \"Resistor\",\n  \"info_keys\": [\n    \"Ohms\"\n  ]\n}"}}) {
    SCOPED_TRACE(c.name);
    const int32_t id = server.with_state([&](ServerState& s) { return s.part_type(c.name)->meta.id; });
    EXPECT_EQ(cache_get_part_type_id(cache, c.name), id);
    const std::string path = dir.file(std::string(c.name) + ".json");
    ASSERT_TRUE(export_part_type_def(cache, c.name, path.c_str()));
    EXPECT_EQ(read_file(path), c.file);
    EXPECT_TRUE(cache_rm_part_type(cache, c.name));
    EXPECT_EQ(server.with_state([&](ServerState& s) { return s.part_type(c.name); }), nullptr);
  }
}

// ---- part CSV files ----

TEST_F(FfiImportTest, PartCsvCreatesOnePartPerNewMpn) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const std::string path =
      file("parts.csv",
           "MFG,MPN,Lifecycle,Supplier:PN,Supplier:Cost:100,Supplier:Cost:10,Package,Pins,Note:x\n"
           "ACME,X1,NRND,S-1,$0.12,12.50,SOT-23,8,y\n"
           "ACME,X2,,S-2,€1.25,,,,\n"
           "ACME,X1,Production,S-9,9.99,9.99,DIP,14,z\n"  // same MPN: the first one only
           "ACME,RC-1,,S-3,1.00,,,,\n");                  // cached already
  ASSERT_TRUE(import_part_csv(cache, "Resistor", path.c_str()));
  EXPECT_EQ(server.count("POST", "/api/v1/parts/Resistor"), 2u);
  EXPECT_EQ(cache_part_type_parts_len(cache, "Resistor"), 4u);

  Part** x1 = cache_get_part_from_mpn(cache, "Resistor", "X1");
  ASSERT_NE(x1, nullptr);
  EXPECT_EQ(part_get_lifecycle(x1), 2);
  EXPECT_EQ(take(part_get_mfg(x1)), "ACME");
  EXPECT_EQ(take(part_get_dist_pn(x1, "Supplier")), "S-1");
  EXPECT_DOUBLE_EQ(part_dist_get_pb(x1, "Supplier", 100), 0.12);
  EXPECT_DOUBLE_EQ(part_dist_get_pb(x1, "Supplier", 10), 12.50);  // a leading digit is kept
  EXPECT_EQ(take(part_get_info_val(x1, "Package")), "SOT-23");
  EXPECT_EQ(take(part_get_info_val(x1, "Pins")), "8");  // one character is a value too
  EXPECT_EQ(part_info_get_len(x1), 2u);                 // "Note:x" is no field
  EXPECT_TRUE(free_part(x1));
  Part** x2 = cache_get_part_from_mpn(cache, "Resistor", "X2");
  ASSERT_NE(x2, nullptr);
  EXPECT_DOUBLE_EQ(part_dist_get_pb(x2, "Supplier", 100), 1.25);
  EXPECT_EQ(part_get_dist_pb_len(x2, "Supplier"), 1u);  // the empty cell adds no break
  EXPECT_EQ(part_info_get_len(x2), 0u);
  EXPECT_TRUE(free_part(x2));
}

TEST_F(FfiImportTest, PartCsvFailuresAreLoggedAndABadRecordSendsNothing) {
  LogCapture log;
  const std::string good = file("good.csv", "MFG,MPN\nACME,N1\n");
  EXPECT_FALSE(import_part_csv(cache, "Gadget", good.c_str()));  // no token
  EXPECT_EQ(cache_part_type_len(cache), 1u);                     // the type stays, empty
  login_admin();
  const std::string bad = file("bad.csv",
                               "MFG,MPN,S:PN,S:Cost:10\n"
                               "ACME,N1,s1,0.5\n"
                               "ACME,N2,s2,0.5\n"
                               "ACME,N3,s3,abc\n");
  EXPECT_FALSE(import_part_csv(cache, "Resistor", bad.c_str()));
  EXPECT_FALSE(import_part_csv(cache, "Resistor", dir.file("absent.csv").c_str()));
  EXPECT_EQ(server.count("POST", "/api/v1/parts/*"), 0u);
  // The server has no part type Gadget.
  EXPECT_FALSE(import_part_csv(cache, "Gadget", good.c_str()));
  EXPECT_EQ(
      log.take(),
      (std::vector<std::string>{
          "[qm-api] import_csv_parts failed: Not signed in",
          "[qm-api] import_csv_parts failed: record 3 (line 4): the price in column 'S:Cost:10' is not a "
          "number",
          "[qm-api] import_csv_parts failed: Failed to open CSV file '" + dir.file("absent.csv") +
              "': No such file or directory",
          "[qm-api] add_remote failed: Server rejected part data (400): Part type does not exist",
          "[qm-api] import_csv_parts failed: Could not add part to database: Gadget:N1, record 1 (line 2), "
          "before any new part was imported: Server rejected part data (400): Part type does not exist"}));
  EXPECT_FALSE(import_part_csv(cache, "Resistor", nullptr));
}

// The import that tells how it went: the number of parts it created, or -1 with the text it logs handed
// out too (only on failure, only to an `error` the caller gave), which is the write's reason.
TEST_F(FfiImportTest, PartCsvWithErrorCountsTheNewPartsOrSaysWhy) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const std::string good = file("good.csv", "MFG,MPN\nACME,N1\nACME,RC-1\nACME,N2\n");
  char* error = mark();
  EXPECT_EQ(import_part_csv_with_error(cache, "Resistor", good.c_str(), &error), 2);
  EXPECT_EQ(import_part_csv_with_error(cache, "Resistor", good.c_str(), &error), 0);  // all cached now
  EXPECT_EQ(error, mark());

  LogCapture log;
  const std::string bad = file("bad.csv", "MFG,MPN\nACME,N3\n\"ACME,N4\n");
  EXPECT_EQ(import_part_csv_with_error(cache, "Resistor", bad.c_str(), &error), -1);
  ASSERT_NE(error, mark());
  const std::string why = take_bare(error);
  EXPECT_EQ(why.rfind("Failed to parse CSV line: record 2 (line 3) ", 0), 0u) << why;
  EXPECT_EQ(log.take(), std::vector<std::string>{"[qm-api] import_csv_parts failed: " + why});
  EXPECT_EQ(import_part_csv_with_error(cache, "Resistor", bad.c_str(), nullptr), -1);  // no out: no leak
  EXPECT_EQ(server.count("POST", "/api/v1/parts/*"), 2u);

  // A missing argument, or no cache, is a failure like any other.
  const struct {
    DataCache** cache;
    const char* ptype;
    const char* why;
  } missing[] = {{cache, nullptr, "The part type is missing"}, {nullptr, "Resistor", "No cache"}};
  for (const auto& m : missing) {
    error = mark();
    EXPECT_EQ(import_part_csv_with_error(m.cache, m.ptype, good.c_str(), &error), -1);
    ASSERT_NE(error, mark());
    EXPECT_EQ(take_bare(error), m.why);
    EXPECT_EQ(take(cache_get_write_error()), m.why);
  }
}

// An import that the server stops part way says which record it stopped at, why, and how many new parts
// the records before it made (those stay made).
TEST_F(FfiImportTest, PartCsvStoppedPartWaySaysWhereAndHowManyWereMade) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const std::string path = file("parts.csv", "MFG,MPN\nACME,N5\nACME,RC-1\nACME,N6\nACME,N7\nACME,N8\n");
  server.fault_at(server.request_count() + 2, {.status = 403});  // the third part sent: N7
  char* error = mark();
  EXPECT_EQ(import_part_csv_with_error(cache, "Resistor", path.c_str(), &error), -1);
  ASSERT_NE(error, mark());
  const std::string why =
      "Could not add part to database: Resistor:N7, record 4 (line 5), after 2 new parts were imported: "
      "Client user is not allowed to create new parts";
  EXPECT_EQ(take_bare(error), why);
  EXPECT_EQ(take(cache_get_write_error()), why);
  EXPECT_EQ(server.count("POST", "/api/v1/parts/*"), 3u);
  for (const char* mpn : {"N5", "N6"}) {
    Part** made = cache_get_part_from_mpn(cache, "Resistor", mpn);
    ASSERT_NE(made, nullptr) << mpn;
    EXPECT_TRUE(free_part(made));
  }
  const std::string one = file("one.csv", "MFG,MPN\nACME,N8\nACME,N9\n");
  server.fault_at(server.request_count() + 1, {.status = 403});
  EXPECT_EQ(import_part_csv_with_error(cache, "Resistor", one.c_str(), &error), -1);
  EXPECT_EQ(take_bare(error),
            "Could not add part to database: Resistor:N9, record 2 (line 3), after 1 new part was imported: "
            "Client user is not allowed to create new parts");
}

// A refused record's type and MPN are quoted short in the reason and its log line, their control characters
// escaped, however long the cell: the log gains no line, the console runs no escape.
TEST_F(FfiImportTest, PartCsvRefusalQuotesTheRecordShort) {
  login_admin();
  const std::string big(200'000, 'x');
  const struct {
    std::string cell, quoted;
  } cases[] = {
      {"\"EVIL\x1b[2J\r\nX-Forged: 1\"", "EVIL\\u001b[2J\\r\\nX-Forged: 1"},
      {"a\x7f b\u0085 c\u009b2J", "a\\u007f b\\u0085 c\\u009b2J"},
      {big, big.substr(0, 200) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted.substr(0, 40));
    LogCapture log;
    const std::string path = file("evil.csv", "MFG,MPN\nACME," + c.cell + "\n");
    char* error = mark();
    // The server has no part type Gadget.
    EXPECT_EQ(import_part_csv_with_error(cache, "Gadget\u0085", path.c_str(), &error), -1);
    const std::string why =
        "Could not add part to database: Gadget\\u0085:" + c.quoted +
        ", record 1 (line 2), before any new part was imported: Server rejected part data (400): Part type "
        "does not exist";
    EXPECT_EQ(take_bare(error), why);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{
                  "[qm-api] add_remote failed: Server rejected part data (400): Part type does not exist",
                  "[qm-api] import_csv_parts failed: " + why}));
  }
}

// ---- BOM CSV files ----

TEST_F(FfiImportTest, BomCsvGoesToTheBomNamedExactly) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const std::string path = file("bom.csv",
                                "MFG,MPN,Type,Quantity,DNP\n"
                                "ACME,RC-1,Resistor,2,\n"
                                "ACME,CC-1,Capacitor,1,\n"
                                "ACME,RC-2,Resistor,5,DNP\n");
  char* error = mark();
  // "Main board" and "Mainframe" only hold the name: a new BOM "Main" for project 7.
  const int64_t ipn = import_bom_csv(cache, "Main", "v1", path.c_str(), 7, &error);
  ASSERT_GT(ipn, 11);
  EXPECT_EQ(error, mark());
  EXPECT_EQ(cached_bom(ipn), "Main prj 7: v1[ Resistor/1*2@1 Capacitor/3*1@2 ]");
  EXPECT_EQ(server.count("POST", "/api/v1/boms"), 1u);
  EXPECT_EQ(import_bom_csv(cache, "Main board", "v2", path.c_str(), 7, &error), 10);
  EXPECT_EQ(error, mark());
  EXPECT_EQ(cached_bom(10), "Main board prj 0: v2[ Resistor/1*2@1 Capacitor/3*1@2 ]");
  EXPECT_EQ(server.count("POST", "/api/v1/boms"), 1u);
  EXPECT_EQ(cached_bom(11), "Mainframe prj 0:");

  // A second BOM named exactly "Main" in the cache: no way to tell which.
  core().with_write([](data::DataCacheInner& s) {
    boms::Bom twin = boms::Bom::create("Main", 7);
    twin.ipn = 999;
    return s.bom.data.add(twin.ipn, twin);
  });
  EXPECT_EQ(import_bom_csv(cache, "Main", "v3", path.c_str(), 7, &error), 0);
  EXPECT_EQ(take_bare(error), "Cannot find the correct bom for name: Main");
}

TEST_F(FfiImportTest, BomCsvRefusesBeforeSendingAndHandsTheTextOutOnlyOnFailure) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  const std::string dup = file("dup.csv",
                               "MFG,MPN,Type,Quantity\n"
                               "ACME,RC-1,Resistor,1\n"
                               "ACME,RC-2,Resistor,1\n"
                               "ACME,RC-2,Resistor,0\n"  // quantity 0: no line, no conflict
                               "ACME,RC-1,Resistor,3\n");
  const std::string good = file("good.csv", "MFG,MPN,Type,Quantity\nACME,RC-1,Resistor,1\n");
  // The Type and MPN cells are quoted short, their control characters escaped, however long the cell.
  const std::string big(200'000, 'x');
  const std::string evil_type =
      file("type.csv", "MFG,MPN,Type,Quantity\nACME,RC-1,\"EVIL\x1b[2J\r\nX-Forged: 1\",1\n");
  const std::string evil_mpn = file("mpn.csv", "MFG,MPN,Type,Quantity\nACME,\"a\x7f\xc2\x85\",Capacitor,1\n");
  const std::string big_mpn = file("big.csv", "MFG,MPN,Type,Quantity\nACME," + big + ",Capacitor,1\n");
  struct Case {
    const char* name;
    const char* bom;
    std::string path;
    int32_t prj;
    std::string error;  // empty: any
  };
  const std::vector<Case> cases = {
      {"duplicate names the later record", "New", dup, 1, "record 4 (line 5): Duplicate part: Resistor | IPN 1"},
      {"negative project", "New", good, -1, "The project ipn must not be negative: -1"},
      {"unreadable file", "New", dir.file("absent.csv"), 1, ""},
      {"unknown type", "New", evil_type, 1,
       "record 1 (line 2): Part type EVIL\\u001b[2J\\r\\nX-Forged: 1 does not exist"},
      {"unknown MPN", "New", evil_mpn, 1,
       "record 1 (line 2): Could not find part with part type, MPN: Capacitor | a\\u007f\\u0085"},
      {"long MPN", "New", big_mpn, 1,
       "record 1 (line 2): Could not find part with part type, MPN: Capacitor | " + big.substr(0, 200) +
           "\u2026"},
  };
  const size_t before = server.request_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char* error = mark();
    EXPECT_EQ(import_bom_csv(cache, c.bom, "v1", c.path.c_str(), c.prj, &error), 0);
    ASSERT_NE(error, mark());
    const std::string text = take_bare(error);
    if (!c.error.empty()) {
      EXPECT_EQ(text, c.error);
    }
    EXPECT_EQ(import_bom_csv(cache, c.bom, "v1", c.path.c_str(), c.prj, nullptr), 0);  // no out: no leak
  }
  EXPECT_EQ(server.request_count(), before);

  char* error = mark();
  EXPECT_EQ(import_bom_csv(cache, nullptr, "v1", good.c_str(), 1, &error), 0);  // missing argument
  ASSERT_NE(error, mark());
  EXPECT_EQ(take_bare(error), "The BOM's name is missing");
  EXPECT_EQ(take(cache_get_write_error()), "The BOM's name is missing");
  // The server refuses a version it has: its text comes out.
  ASSERT_EQ(import_bom_csv(cache, "Mainframe", "v1", good.c_str(), 1, &error), 11);
  EXPECT_EQ(import_bom_csv(cache, "Mainframe", "v1", good.c_str(), 1, &error), 0);
  EXPECT_NE(error, mark());
  EXPECT_FALSE(take_bare(error).empty());
}

TEST_F(FfiImportTest, BomCsvPreviewNeedsNoCache) {
  const std::string path = file("preview.csv",
                                "Type,MPN,MFG,Quantity,DNP\n"
                                "Resistor,RC-1,ACME,2,\n"
                                ",,,1,DNP\n"
                                "Capacitor,X9,OTHER,-1,\n");
  BomCsvLine*** lines = nullptr;
  char* error = mark();
  const size_t n = parse_bom_csv_file(path.c_str(), &lines, &error);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(error, mark());
  EXPECT_EQ(bom_csv_line_get_line_number(lines[0]), 1u);
  EXPECT_EQ(take(bom_csv_line_get_mfg(lines[0])), "ACME");
  EXPECT_EQ(take(bom_csv_line_get_mpn(lines[0])), "RC-1");
  EXPECT_EQ(take(bom_csv_line_get_ptype(lines[0])), "Resistor");
  EXPECT_EQ(bom_csv_line_get_quantity(lines[0]), 2);
  EXPECT_EQ(bom_csv_line_get_line_number(lines[1]), 3u);
  EXPECT_EQ(bom_csv_line_get_file_line(lines[1]), 4u);
  EXPECT_EQ(bom_csv_line_get_quantity(lines[1]), -1);
  EXPECT_TRUE(free_bom_csv_line_vec(lines, n));

  const std::string bad = file("bad.csv", "MFG,MPN,Type\nACME,X1,R\n,X2,R\n");
  BomCsvLine*** untouched = reinterpret_cast<BomCsvLine***>(this);
  EXPECT_EQ(parse_bom_csv_file(bad.c_str(), &untouched, nullptr), 0u);
  EXPECT_EQ(parse_bom_csv_file(bad.c_str(), &untouched, &error), 0u);
  EXPECT_EQ(untouched, reinterpret_cast<BomCsvLine***>(this));
  EXPECT_EQ(take_bare(error), "record 2 (line 3): Missing Manufacturer Name");
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace qm::test
