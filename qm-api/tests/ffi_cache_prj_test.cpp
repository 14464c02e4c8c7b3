// Projects and BOMs through the C interface against the stateful server over real HTTP: reads of the
// cache, selections, edits on the server and what the cache shows after them, reads that fetch a missing
// record, and what is sent (or not) without a token. Everything handed out is released with its free
// function (the sanitizer build checks for leaks and double frees).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "data/store/data_cache.hpp"
#include "ffi_prj_fixture.hpp"
#include "ffi_take.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

class FfiPrjTest : public KnownCacheTest {
 protected:
  static std::string name_of(Prj** p) {
    char* out = nullptr;
    prj_get_name(p, &out);
    return take_bare(out);
  }
  static std::string name_of(Bom** b) {
    char* out = nullptr;
    bom_get_name(b, &out);
    return take_bare(out);
  }
  // The cached project's name (fetched when not cached); none when the cache hands out nothing.
  std::optional<std::string> cached_prj_name(uint64_t ipn) {
    Prj** p = cache_get_prj(cache, ipn);
    if (!p) return std::nullopt;
    std::string name = name_of(p);
    EXPECT_TRUE(free_prj(p));
    return name;
  }
  std::vector<uint64_t> prj_ipns() {
    uint64_t* a = nullptr;
    const size_t n = cache_get_prj_ipns(cache, &a);
    return take_numbers(a, n);
  }
  std::vector<std::string> strings(const std::function<size_t(char***)>& list) {
    char** a = nullptr;
    const size_t n = list(&a);
    return take_list(a, n);
  }
  std::optional<uint64_t> selected_prj() {
    Prj** p = cache_get_selected_prj(cache);
    if (!p) return std::nullopt;
    const uint64_t ipn = prj_get_ipn(p);
    EXPECT_TRUE(free_prj(p));
    return ipn;
  }
  std::optional<int64_t> selected_bom() {
    Bom** b = cache_get_selected_bom(cache);
    if (!b) return std::nullopt;
    const int64_t ipn = bom_get_ipn(b);
    EXPECT_TRUE(free_bom(b));
    return ipn;
  }
};

using Strings = std::vector<std::string>;

// The reads answer from the cache alone: lists sorted, searches by substring, the top-level projects
// those no project builds in its latest version.
TEST_F(FfiPrjTest, ReadsAnswerFromTheCacheAndSendNothing) {
  download();
  const size_t before = server.request_count();
  EXPECT_EQ(cache_prj_len(cache), 3u);
  EXPECT_EQ(cache_bom_len(cache), 2u);
  EXPECT_EQ(prj_ipns(), (std::vector<uint64_t>{20, 21, 22}));
  int64_t* boms = nullptr;
  const size_t nboms = cache_get_bom_ipns(cache, &boms);
  EXPECT_EQ(take_numbers(boms, nboms), (std::vector<int64_t>{10, 11}));
  EXPECT_EQ(strings([&](char*** out) { return cache_get_all_prj_names(cache, out); }), (Strings{"Board", "Case", "Panel"}));
  EXPECT_EQ(cache_get_prj_ipn_from_name(cache, "Case"), 21u);
  EXPECT_EQ(cache_get_prj_ipn_from_name(cache, "case"), 0u);

  uint64_t* top = nullptr;
  const size_t ntop = cache_get_all_toplevel_prj_ipns(cache, &top);
  EXPECT_EQ(take_numbers(top, ntop), (std::vector<uint64_t>{21, 22}));
  Prj*** top_prjs = nullptr;
  ASSERT_EQ(cache_get_all_toplevel_prj(cache, &top_prjs), 2u);
  EXPECT_EQ(name_of(top_prjs[0]) + " " + name_of(top_prjs[1]), "Case Panel");
  EXPECT_TRUE(cache_free_toplevel_prj_vec(top_prjs, 2));

  struct Search {
    size_t (*fn)(DataCache* const*, const char*, char***);
    const char* query;
    Strings want;
  };
  const Search searches[] = {
      {cache_search_project_name, "a", {"Board", "Case", "Panel"}},
      {cache_search_project_name, "C", {"Case"}},
      {cache_search_project_name, "board", {}},
      {cache_search_project_pn, "BRD", {"BRD-1"}},
      {cache_search_bom_name, "Ma", {"Main"}},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(s.query);
    EXPECT_EQ(strings([&](char*** out) { return s.fn(cache, s.query, out); }), s.want);
  }
  EXPECT_EQ(server.request_count(), before);
}

// Selecting a project the cache lacks keeps the old selection and still says true; a BOM the cache lacks
// is refused.
TEST_F(FfiPrjTest, SelectionsOfCachedAndUncachedRecords) {
  download();
  struct Step {
    const char* what;
    std::function<bool()> call;
    bool result;
    std::optional<uint64_t> prj;
    std::optional<int64_t> bom;
  };
  const Step steps[] = {
      {"nothing selected at first", [] { return true; }, true, std::nullopt, std::nullopt},
      {"a cached project", [&] { return cache_select_prj(cache, 20); }, true, 20, std::nullopt},
      {"an uncached project: true, the selection stays", [&] { return cache_select_prj(cache, 99); }, true, 20,
       std::nullopt},
      {"an uncached BOM: false", [&] { return cache_select_bom(cache, 99); }, false, 20, std::nullopt},
      {"a cached BOM", [&] { return cache_select_bom(cache, 11); }, true, 20, 11},
      {"another uncached BOM keeps it", [&] { return cache_select_bom(cache, 12); }, false, 20, 11},
      {"project unselected", [&] { return cache_unselect_prj(cache); }, true, std::nullopt, 11},
      {"BOM unselected", [&] { return cache_unselect_bom(cache); }, true, std::nullopt, std::nullopt},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(), s.result);
    EXPECT_EQ(selected_prj(), s.prj);
    EXPECT_EQ(selected_bom(), s.bom);
    EXPECT_EQ(cache_is_selected_prj(cache, 20), s.prj == 20u);
    EXPECT_EQ(cache_is_selected_bom(cache, 11), s.bom == 11);
  }
  EXPECT_FALSE(cache_is_selected_prj(cache, 99));
  EXPECT_FALSE(cache_select_prj(nullptr, 20));
  EXPECT_FALSE(cache_is_selected_bom(nullptr, 11));
}

// A project's life over HTTP, through the C calls only: created (the caller's record takes the server's
// ipn), not created twice, listed, edited, given a version, refused removal, removed.
TEST_F(FfiPrjTest, ProjectCreatedListedEditedAndRemoved) {
  download();
  Prj** p = new_prj("Widget", "WG-1");
  ASSERT_TRUE(prj_add_version(p, "1.0", "bob"));
  ASSERT_TRUE(prj_version_add_bom(p, "1.0", "A", 10));
  ASSERT_TRUE(cache_add_prj(cache, p));
  const uint64_t ipn = prj_get_ipn(p);
  const auto on_server = server.with_state([](ServerState& s) { return s.project_by_name("Widget")->ipn; });
  EXPECT_EQ(ipn, static_cast<uint64_t>(on_server));
  EXPECT_EQ(prj_ipns(), (std::vector<uint64_t>{20, 21, 22, ipn}));
  EXPECT_EQ(cache_get_prj_ipn_from_name(cache, "Widget"), ipn);

  // The record now carries an ipn the server holds: nothing is created again.
  const size_t posts = server.count("POST", "/api/v1/prjs");
  EXPECT_FALSE(cache_add_prj(cache, p));
  EXPECT_EQ(server.count("POST", "/api/v1/prjs"), posts);
  EXPECT_EQ(cache_prj_len(cache), 4u);

  ASSERT_TRUE(prj_set_name(p, "Widget II"));
  EXPECT_TRUE(cache_edit_prj(cache, p));
  EXPECT_EQ(cached_prj_name(ipn), "Widget II");
  EXPECT_EQ(server.with_state([&](ServerState& s) { return s.project(int64_t(ipn))->name; }), "Widget II");

  // A version the caller's record does not hold: refused before anything is sent.
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_prj_add_version(cache, p, "2.0"));
  EXPECT_EQ(server.request_count(), before);
  ASSERT_TRUE(prj_add_version(p, "2.0", "bob"));
  EXPECT_TRUE(cache_prj_add_version(cache, p, "2.0"));
  Prj** cached = cache_get_prj(cache, ipn);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(strings([&](char*** out) { return prj_get_version_names(cached, out); }), (Strings{"1.0", "2.0"}));
  EXPECT_TRUE(free_prj(cached));

  // A refused removal keeps the project cached and selected.
  ASSERT_TRUE(cache_select_prj(cache, ipn));
  server.fault_on("DELETE", "/api/v1/prjs/*", {.status = 500});
  EXPECT_FALSE(cache_rm_prj(cache, ipn));
  EXPECT_EQ(selected_prj(), ipn);
  EXPECT_TRUE(cache_rm_prj(cache, ipn));
  EXPECT_EQ(selected_prj(), std::nullopt);
  EXPECT_EQ(prj_ipns(), (std::vector<uint64_t>{20, 21, 22}));
  EXPECT_FALSE(server.with_state([&](ServerState& s) { return s.project(int64_t(ipn)) != nullptr; }));
  EXPECT_TRUE(free_prj(p));
}

// A BOM's life over HTTP: created with its version (the caller's record untouched), a second BOM of a
// cached BOM's name adopts that one without another request, removed with its selection.
TEST_F(FfiPrjTest, BomCreatedAdoptedAndRemoved) {
  download();
  Bom** b = new_bom("Power", 20);
  ASSERT_TRUE(bom_new_version(b, "A"));
  ASSERT_TRUE(bom_version_add_item(b, "A", "R", 1, 4));
  const int64_t ipn = cache_add_bom(cache, b);
  ASSERT_GT(ipn, 0);
  EXPECT_EQ(bom_get_ipn(b), 0);
  Bom** cached = cache_get_bom(cache, ipn);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(name_of(cached), "Power");
  EXPECT_EQ(bom_version_item_len(cached, "A"), 1u);
  EXPECT_TRUE(free_bom(cached));
  EXPECT_EQ(strings([&](char*** out) { return cache_search_bom_name(cache, "o", out); }), (Strings{"Power"}));

  // The server refuses the name; the cached BOM of that name is the answer, and no list is asked for.
  Bom** same = new_bom("Main", 21);
  const size_t lists = server.count("GET", "/api/v1/boms");
  EXPECT_EQ(cache_add_bom(cache, same), 10);
  EXPECT_EQ(server.count("GET", "/api/v1/boms"), lists);
  EXPECT_EQ(cache_bom_len(cache), 3u);
  EXPECT_TRUE(free_bom(same));

  ASSERT_TRUE(cache_select_bom(cache, ipn));
  EXPECT_TRUE(cache_rm_bom(cache, ipn));
  EXPECT_EQ(selected_bom(), std::nullopt);
  EXPECT_EQ(cache_bom_len(cache), 2u);
  EXPECT_FALSE(cache_rm_bom(cache, ipn));  // gone from the server too
  EXPECT_TRUE(free_bom(b));
}

// A record the cache lacks is fetched once and then read from the cache.
TEST_F(FfiPrjTest, GetFetchesAMissingRecordAndKeepsIt) {
  login_admin();  // nothing downloaded
  ASSERT_EQ(cache_prj_len(cache), 0u);
  EXPECT_EQ(cached_prj_name(21), "Case");
  EXPECT_EQ(cached_prj_name(21), "Case");
  EXPECT_EQ(server.count("GET", "/api/v1/prjs/21"), 1u);
  EXPECT_EQ(cache_prj_len(cache), 1u);

  Bom** bom = cache_get_bom(cache, 11);
  ASSERT_NE(bom, nullptr);
  EXPECT_EQ(name_of(bom), "Spare");
  EXPECT_TRUE(free_bom(bom));
  EXPECT_EQ(cache_bom_len(cache), 1u);

  // A record the server lacks is asked for once; the views ask every frame.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(cache_get_prj(cache, 99), nullptr);
    EXPECT_EQ(cache_get_bom(cache, 98), nullptr);
  }
  EXPECT_EQ(cache_get_prj(cache, UINT64_MAX), nullptr);  // beyond any ipn: nothing asked
  EXPECT_EQ(server.count("GET", "/api/v1/prjs/*"), 2u);
  EXPECT_EQ(server.count("GET", "/api/v1/boms/*"), 2u);

  // The part a BOM line names, fetched into the cache once.
  bom = cache_get_bom(cache, 11);
  BomItem** line = bom_version_get_item(bom, "A", 0);
  for (int frame = 0; frame < 2; ++frame) {
    Part** part = cache_bom_line_to_part(cache, line);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part_get_ipn(part), 2);
    EXPECT_TRUE(free_part(part));
  }
  EXPECT_EQ(server.count("GET", "/api/v1/parts/C/2"), 1u);
  EXPECT_TRUE(free_item(line));
  EXPECT_TRUE(free_bom(bom));
}

// A record the other thread caches while the fetch waits is found, although the server answered that
// it has none.
TEST_F(FfiPrjTest, AfterAFailedFetchTheRecordCachedMeanwhileIsFound) {
  login_admin();
  struct Case {
    const char* path;
    std::function<void(data::DataCacheInner&)> cache_meanwhile;
    std::function<std::optional<std::string>()> read;
  };
  const Case cases[] = {
      {"/api/v1/prjs/99",
       [](data::DataCacheInner& s) { s.prj.data.add(99, prjs::Prj::create(99, "Late", "LT-1", {})); },
       [&]() -> std::optional<std::string> {
         Prj** p = cache_get_prj(cache, 99);
         if (!p) return std::nullopt;
         std::string name = name_of(p);
         EXPECT_TRUE(free_prj(p));
         return name;
       }},
      {"/api/v1/boms/98",
       [](data::DataCacheInner& s) {
         boms::Bom b = boms::Bom::create("Late", 20, {});
         b.ipn = 98;
         s.bom.data.add(98, std::move(b));
       },
       [&]() -> std::optional<std::string> {
         Bom** b = cache_get_bom(cache, 98);
         if (!b) return std::nullopt;
         std::string name = name_of(b);
         EXPECT_TRUE(free_bom(b));
         return name;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto held = server.hold("GET", c.path);
    auto got = std::async(std::launch::async, c.read);
    ASSERT_TRUE(held.wait_until_held());
    data::cache_of(cache)->with_write([&](data::DataCacheInner& s) { c.cache_meanwhile(s); });
    held.release();
    EXPECT_EQ(got.get(), "Late");
  }
}

// The BOMs a project version uses come all or not at all, and never by a request.
TEST_F(FfiPrjTest, BomsOfAProjectVersion) {
  login_admin();
  free_prj(cache_get_prj(cache, 22));  // uses BOM 11, then BOM 10
  free_bom(cache_get_bom(cache, 11));
  auto bom_names = [&](uint64_t prj, const char* version) {
    return strings([&](char*** out) { return cache_get_bom_names_for_prj_version(cache, prj, version, out); });
  };
  auto named_ipn = [&](const char* name) -> std::optional<int64_t> {
    Bom** b = cache_get_bom_from_prj_version(cache, 22, "1.0", name);
    if (!b) return std::nullopt;
    const int64_t ipn = bom_get_ipn(b);
    EXPECT_TRUE(free_bom(b));
    return ipn;
  };
  const size_t before = server.request_count();
  Bom*** boms = nullptr;
  EXPECT_EQ(cache_get_boms_from_prjver(cache, 22, "1.0", &boms), 0u);  // BOM 10 is not cached
  EXPECT_EQ(bom_names(22, "1.0"), Strings{});
  EXPECT_EQ(named_ipn("Spare"), std::nullopt);
  EXPECT_EQ(server.request_count(), before);

  free_bom(cache_get_bom(cache, 10));
  ASSERT_EQ(cache_get_boms_from_prjver(cache, 22, "1.0", &boms), 2u);
  EXPECT_EQ(name_of(boms[0]) + " " + name_of(boms[1]), "Main Spare");
  EXPECT_TRUE(free_bom_vec(boms, 2));
  EXPECT_EQ(bom_names(22, "1.0"), (Strings{"Main", "Spare"}));
  EXPECT_EQ(named_ipn("Spare"), 11);
  EXPECT_EQ(named_ipn("Main"), 10);
  EXPECT_EQ(named_ipn("Other"), std::nullopt);
  EXPECT_EQ(bom_names(22, "9.9"), Strings{});
  EXPECT_EQ(bom_names(99, "1.0"), Strings{});
}

// Many records in one request: the found ones handed out (projects and BOMs also cached), the keys the
// server lacks given back; versions are handed out and not cached.
TEST_F(FfiPrjTest, BatchFetches) {
  login_admin();
  const int32_t ipns[] = {20, 99};
  Prj*** prjs = nullptr;
  int32_t* missing = nullptr;
  size_t n_missing = 0;
  ASSERT_EQ(cache_get_many_prjs(cache, ipns, 2, &prjs, &missing, &n_missing), 1u);
  EXPECT_EQ(name_of(prjs[0]), "Board");
  ASSERT_EQ(n_missing, 1u);
  EXPECT_EQ(missing[0], 99);
  EXPECT_TRUE(free_prj_vec(prjs, 1));
  EXPECT_TRUE(free_i32_vec(missing, n_missing));
  EXPECT_EQ(prj_ipns(), (std::vector<uint64_t>{20}));
  EXPECT_EQ(server.count("POST", "/api/v1/prjs/batch"), 1u);

  const int32_t bom_ipns[] = {11, 10};
  Bom*** boms = nullptr;
  ASSERT_EQ(cache_get_many_boms(cache, bom_ipns, 2, &boms, &missing, &n_missing), 2u);
  EXPECT_EQ(name_of(boms[0]) + " " + name_of(boms[1]), "Main Spare");
  EXPECT_EQ(n_missing, 0u);
  EXPECT_TRUE(free_bom_vec(boms, 2));
  EXPECT_TRUE(free_i32_vec(missing, n_missing));
  EXPECT_EQ(cache_bom_len(cache), 2u);

  std::string v10 = "1.0", v99 = "9.9", va = "A";
  const VersionIdFfi prj_keys[] = {{21, v10.data()}, {21, v99.data()}};
  PrjVersion*** versions = nullptr;
  VersionIdFfi* missing_keys = nullptr;
  ASSERT_EQ(cache_get_many_prj_versions(cache, prj_keys, 2, &versions, &missing_keys, &n_missing), 1u);
  char* json = nullptr;
  ASSERT_GT(prj_version_to_json(versions[0], &json), 0u);
  EXPECT_NE(take_bare(json).find("\"subProjects\":[{\"ipn\":20,\"version\":\"1.0\",\"quantity\":2}]"),
            std::string::npos);
  ASSERT_EQ(n_missing, 1u);
  EXPECT_EQ(missing_keys[0].ipn, 21);
  EXPECT_STREQ(missing_keys[0].version, "9.9");
  EXPECT_TRUE(free_prj_version_vec(versions, 1));
  EXPECT_TRUE(free_version_id_vec(missing_keys, n_missing));
  EXPECT_EQ(cache_prj_len(cache), 1u);  // project 21 is not cached by its version

  const VersionIdFfi bom_keys[] = {{10, va.data()}};
  BomVersion*** bom_versions = nullptr;
  ASSERT_EQ(cache_get_many_bom_versions(cache, bom_keys, 1, &bom_versions, &missing_keys, &n_missing), 1u);
  ASSERT_GT(bom_version_to_json(bom_versions[0], &json), 0u);
  EXPECT_NE(take_bare(json).find("\"version\":\"A\""), std::string::npos);
  EXPECT_EQ(n_missing, 0u);
  EXPECT_TRUE(free_bom_version_vec(bom_versions, 1));
  EXPECT_TRUE(free_version_id_vec(missing_keys, n_missing));

  // A null pointer argument: 0, and none of the out-parameters written.
  const size_t before = server.request_count();
  Prj*** untouched = nullptr;
  EXPECT_EQ(cache_get_many_prjs(cache, nullptr, 0, &untouched, &missing, &n_missing), 0u);
  EXPECT_EQ(cache_get_many_prjs(cache, ipns, 2, &untouched, &missing, nullptr), 0u);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(server.request_count(), before);
}

// While an edit or a fetch waits for the server, the cache stays open to the other thread's reads and
// selections: no request runs under the write lock.
TEST_F(FfiPrjTest, RequestsRunWithoutHoldingTheLock) {
  download();
  Prj** p = new_prj("Widget", "WG-1");
  Bom** b = new_bom("Power", 20);
  struct Case {
    const char* method;
    const char* path;
    std::function<bool()> call;
  };
  const Case cases[] = {
      {"POST", "/api/v1/prjs", [&] { return cache_add_prj(cache, p); }},
      {"POST", "/api/v1/boms", [&] { return cache_add_bom(cache, b) != 0; }},
      {"GET", "/api/v1/prjs/99", [&] { return cache_get_prj(cache, 99) != nullptr; }},
      {"DELETE", "/api/v1/boms/11", [&] { return cache_rm_bom(cache, 11); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto held = server.hold(c.method, c.path);
    auto result = std::async(std::launch::async, c.call);
    ASSERT_TRUE(held.wait_until_held());
    auto other = std::async(std::launch::async, [&] {
      return cache_select_prj(cache, 20) && cache_prj_len(cache) >= 2 && cache_is_selected_prj(cache, 20);
    });
    const bool answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    held.release();  // before anything waits on `other`, which a held lock would keep waiting
    EXPECT_TRUE(answered);
    EXPECT_TRUE(other.get());
    result.get();
  }
  EXPECT_TRUE(free_prj(p));
  EXPECT_TRUE(free_bom(b));
}

// Without a token nothing goes to the server, and a cached project is not handed out by the fetching
// read; the plain reads still answer from a cache read back from its file.
TEST_F(FfiPrjTest, WithoutATokenNothingIsSent) {
  download();
  TempDir dir;
  const std::string file = dir.file("cache.json");
  ASSERT_TRUE(cache_dump_to_file(cache, file.c_str()));
  DataCache** offline = new_cache(&cfg.ffi, 16, 16, 16);
  ASSERT_TRUE(cache_load_from_file(offline, file.c_str()));

  Prj** p = new_prj("Widget", "WG-1");
  ASSERT_TRUE(prj_add_version(p, "1.0", "bob"));
  Bom** b = new_bom("Power", 20);
  const size_t before = server.request_count();
  EXPECT_EQ(cache_prj_len(offline), 3u);
  EXPECT_EQ(cache_get_prj(offline, 20), nullptr);
  EXPECT_EQ(cache_get_bom(offline, 10), nullptr);
  EXPECT_FALSE(cache_add_prj(offline, p));
  EXPECT_EQ(prj_get_ipn(p), 0u);
  EXPECT_FALSE(cache_edit_prj(offline, p));
  EXPECT_FALSE(cache_prj_add_version(offline, p, "1.0"));
  EXPECT_FALSE(cache_rm_prj(offline, 20));
  EXPECT_EQ(cache_add_bom(offline, b), 0);
  EXPECT_FALSE(cache_rm_bom(offline, 10));
  const int32_t ipns[] = {20};
  Prj*** found = nullptr;
  int32_t* missing = nullptr;
  size_t n_missing = 7;
  EXPECT_EQ(cache_get_many_prjs(offline, ipns, 1, &found, &missing, &n_missing), 0u);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(n_missing, 7u);
  EXPECT_EQ(server.request_count(), before);
  EXPECT_EQ(cache_prj_len(offline), 3u);
  EXPECT_EQ(cache_bom_len(offline), 2u);
  EXPECT_TRUE(free_prj(p));
  EXPECT_TRUE(free_bom(b));
  EXPECT_TRUE(free_cache(offline));
}

// A null handle, record or text gives the failure value, and an out-parameter is left as it was.
TEST_F(FfiPrjTest, MissingArgumentsGiveTheFailureValue) {
  download();
  uint64_t* mark = reinterpret_cast<uint64_t*>(this);
  uint64_t* ipns = mark;
  EXPECT_EQ(cache_get_prj_ipns(nullptr, &ipns), 0u);
  EXPECT_EQ(ipns, mark);
  EXPECT_EQ(cache_get_prj_ipns(cache, nullptr), 0u);
  char** names = reinterpret_cast<char**>(this);
  EXPECT_EQ(cache_search_project_name(cache, nullptr, &names), 0u);
  EXPECT_EQ(names, reinterpret_cast<char**>(this));
  EXPECT_EQ(cache_get_prj_ipn_from_name(cache, nullptr), 0u);
  EXPECT_FALSE(cache_add_prj(cache, nullptr));
  EXPECT_FALSE(cache_edit_prj(cache, nullptr));
  EXPECT_FALSE(cache_prj_add_version(cache, nullptr, "1.0"));
  EXPECT_EQ(cache_add_bom(cache, nullptr), 0);
  EXPECT_EQ(cache_prj_len(nullptr), 0u);
  EXPECT_EQ(cache_get_selected_prj(nullptr), nullptr);
}

}  // namespace
}  // namespace qm::test
