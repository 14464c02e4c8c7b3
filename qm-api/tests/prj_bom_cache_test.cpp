/*
 * Checks the project and BOM caches: the split into top-level and lower projects, text search,
 * import, the server operations and the JSON form. Small builders make records with fixed times,
 * js turns them into reply bodies, and dump flattens a cache to one line, so that a test can state
 * the expected end state as text. The two table tests give run_remote_cases a fixture, dump and a
 * list of cases; a case holds an operation, the exchanges it makes in order, the result text, the
 * dump afterwards and, for some, log lines. The order of exchanges matters, since several
 * operations ask the server before they change anything.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache_remote.hpp"
#include "data/cache/bomcache.hpp"
#include "data/cache/prjcache.hpp"
#include "json/record.hpp"
#include "log_capture.hpp"

namespace qm::test {
namespace {

using namespace cache_remote;
using data::cache::BomCache;
using data::cache::PrjCache;
using data::cache::PrjName;
using data::cache::PrjPn;

// Times are offsets in seconds from one fixed instant in the past, so cases can write small
// numbers such as 10 and 20 and still get the same order on each run. The result of from_unix is
// dereferenced unchecked, which holds for the small offsets used here.
DateTime at(int64_t s) {
  return *DateTime::from_unix(1700000000 + s);
}

// Builds a version whose sub-projects are given by ipn alone; their version "1" and quantity 1 are
// filler. With created left at 0, versions tie on creation time, so a case about the latest
// version has to pass distinct times or mean the tie.
prjs::PrjVersion pver(std::string name, int64_t created = 0, std::vector<int32_t> subs = {}) {
  prjs::PrjVersion v;
  v.version = std::move(name);
  v.time_created = at(created);
  for (int32_t s : subs) v.sub_projects.push_back(prjs::Subprj{s, "1", 1});
  return v;
}

// The part number is derived from the name: prj(1, "A") has mpn "PN-A". This lets the expected
// request bodies be written by hand, and it means a search by part number also hits text taken
// from the name unless a test overwrites mpn.
prjs::Prj prj(int64_t ipn, std::string name, int64_t modified = 0,
              std::vector<prjs::PrjVersion> versions = {}) {
  prjs::Prj p;
  p.ipn = ipn;
  // Must come before the next statement, which moves name away; in the other order the part number
  // could be built from a moved-from string.
  p.mpn = "PN-" + name;
  p.name = std::move(name);
  p.time_created = at(0);
  p.time_modified = at(modified);
  p.versions = std::move(versions);
  return p;
}

// Gives the version one part, so that its JSON carries a non-empty parts list in the request and
// reply bodies that are compared.
boms::BomVersion bver(std::string name) {
  boms::BomVersion v;
  v.version = std::move(name);
  v.time_created = at(0);
  v.parts.push_back(boms::Item{"R", 5, 2, 1});
  return v;
}

// Takes version names rather than versions; bver fills in the rest. The project link is not set,
// which is why the expected request bodies show projectIpn as 0.
boms::Bom bom(int64_t ipn, std::string name, int64_t modified = 0, std::vector<std::string> versions = {}) {
  boms::Bom b;
  b.ipn = ipn;
  b.name = std::move(name);
  b.time_created = at(0);
  b.time_modified = at(modified);
  for (auto& v : versions) b.versions.push_back(bver(v));
  return b;
}

// Reply bodies come from the library's own writer, so they follow the record types when a field is
// added. The request bodies of creates and edits are spelled out as literals instead, which pins
// the exact keys and their order.
template <class T>
std::string js(const T& v) {
  return json::to_text(v);
}

// "ipn=name(version ...)" per entry.
template <class C>
std::string dump(const C& c) {
  // The callback formats one entry; dump_entries walks the cache and adds the selection, seen as
  // "[sel 2]" in the expected texts. The name is printed from the value and the number from the
  // key, so a value stored under the wrong key shows up.
  return dump_entries(c, [](int64_t key, const auto& v) {
    std::string s = std::to_string(key) + "=" + v.name;
    // Without versions the brackets are left out, so "2=B" means an empty version list.
    if (v.versions.empty()) return s;
    s += "(";
    // The last character decides the separator: right after the opening bracket none is written,
    // later a space is. Versions A and C of BOM 9 thus give "9=New(A C)".
    for (const auto& ver : v.versions) s += (s.back() == '(' ? "" : " ") + ver.version;
    return s + ")";
  });
}

// Reduces a result list to its keys and keeps the order, so that the comparisons also check the
// order of the results.
std::vector<int64_t> ipns(const std::vector<prjs::Prj>& list) {
  std::vector<int64_t> out;
  for (const auto& p : list) out.push_back(p.ipn);
  return out;
}

// A project is below the top when the latest version of some cached project names it as a
// sub-project; otherwise it is top-level. In the second case project 1 has version 1 from time 10
// naming 2 and version 2 from time 20 naming 3, so only 3 is below and 2 stays on top.
TEST(PrjCache, TopLevelProjects) {
  struct Case {
    const char* what;
    std::vector<prjs::Prj> prjs;
    std::vector<int64_t> top;
    std::vector<int64_t> below;
  };
  // Each row gives the cached projects and the two expected splits. A project that names itself
  // counts as below, so the top list can be empty while the cache is not. Sub-project 99 is not
  // cached and appears in neither list. The last row has cache order 9, 4, 7 and expects 4, 7, so
  // the lists are neither sorted nor regrouped.
  const Case cases[] = {
      {"no projects", {}, {}, {}},
      {"only the latest version's sub-projects count",
       {prj(1, "A", 0, {pver("1", 10, {2}), pver("2", 20, {3})}), prj(2, "B"), prj(3, "C")},
       {1, 2},
       {3}},
      {"the latest is the one created last, wherever it stands",
       {prj(1, "A", 0, {pver("2", 20, {2}), pver("1", 10, {3})}), prj(2, "B"), prj(3, "C")},
       {1, 3},
       {2}},
      {"of equal creation times the later in the list is the latest",
       {prj(1, "A", 0, {pver("a", 10, {2}), pver("b", 10, {3})}), prj(2, "B"), prj(3, "C")},
       {1, 2},
       {3}},
      {"a project naming itself", {prj(5, "E", 0, {pver("1", 0, {5})})}, {}, {5}},
      {"unknown sub-projects and projects without versions",
       {prj(1, "A"), prj(2, "B", 0, {pver("1", 0, {99})})},
       {1, 2},
       {}},
      {"cache order", {prj(9, "I"), prj(4, "D", 0, {pver("1", 0, {9})}), prj(7, "G")}, {4, 7}, {9}},
  };
  for (const auto& c : cases) {
    // Puts the row's description into the failure message, as the four expectations below are
    // shared by all rows.
    SCOPED_TRACE(c.what);
    // A new cache for each row, so no project of an earlier row can act as a parent in a later
    // one.
    PrjCache cache;
    cache.data.add_vec(c.prjs);
    // The key lists and the project lists are separate calls and must agree in both content and
    // order.
    EXPECT_EQ(cache.get_toplevel_ipns(), c.top);
    EXPECT_EQ(cache.get_non_toplevel_ipns(), c.below);
    EXPECT_EQ(ipns(cache.get_toplevel_prjs()), c.top);
    EXPECT_EQ(ipns(cache.get_non_toplevel_prjs()), c.below);
  }
}

// An import replaces a cached record only when the incoming modification time is greater. Records
// the import does not mention stay, and new ones go to the end.
TEST(PrjCache, ImportTakesOnlyStrictlyNewerRecordsAndRemovesNothing) {
  PrjCache c;
  c.data.add_vec({prj(1, "same", 10), prj(2, "tie", 10), prj(3, "older", 10), prj(4, "newer", 10),
                  prj(6, "unlisted", 10)});
  // Selects the entry that is about to be replaced, to show that the selection follows the key
  // through the replacement.
  c.data.select(4);
  // Project 2 has 10 against 10 and project 3 has 9 against 10, so both keep their old names;
  // project 4 has 11 against 10 and becomes newer2. Project 5 is new and is added after 6 even
  // with time 0, since there is no cached time to compare with.
  c.apply_import(std::vector<prjs::Prj>{prj(1, "same", 10), prj(2, "tie2", 10), prj(3, "older2", 9),
                                        prj(4, "newer2", 11), prj(5, "new", 0)});
  EXPECT_EQ(dump(c), "1=same 2=tie 3=older 4=newer2 6=unlisted 5=new [sel 4]");
  // A failed fetch passed in place of a list must leave entries and selection as they were, so the
  // same dump is expected again.
  c.apply_import(fail("down"));
  EXPECT_EQ(dump(c), "1=same 2=tie 3=older 4=newer2 6=unlisted 5=new [sel 4]");
}

// The argument's type picks the field: PrjName searches names and PrjPn part numbers. The match is
// a case-sensitive substring, and the hits come back in cache order.
TEST(PrjCache, SearchesTestOneFieldCaseSensitively) {
  PrjCache c;
  c.data.add_vec({prj(1, "Board"), prj(2, "board rev"), prj(3, "Case")});
  // Gives project 3 a part number with "Board" while its name stays "Case". The name search must
  // therefore miss it and the part number search must find it, which shows that the two do not mix
  // fields.
  c.data.get_mut_value(3)->mpn = "X-Board";
  EXPECT_EQ(ipns(c.search(PrjName{"Board"})), (std::vector<int64_t>{1}));
  EXPECT_EQ(ipns(c.search(PrjPn{"Board"})), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(ipns(c.search(PrjName{"BOARD"})), (std::vector<int64_t>{}));
  // An empty query is a substring of any name, so it returns the whole cache.
  EXPECT_EQ(ipns(c.search(PrjName{""})), (std::vector<int64_t>{1, 2, 3}));
  // Checked at compile time: both query types have to satisfy the search concept for the same
  // cache.
  static_assert(data::search::FuzzySearch<PrjCache, PrjPn, prjs::Prj>);
  static_assert(data::search::FuzzySearch<PrjCache, PrjName, prjs::Prj>);

  BomCache b;
  // "Main" is found in "Main" and at the start of "Mainboard", but not in "main 2", which differs
  // in case.
  b.data.add_vec({bom(7, "Main"), bom(8, "main 2"), bom(9, "Mainboard")});
  std::vector<int64_t> hits;
  for (const auto& x : b.search("Main")) hits.push_back(x.ipn);
  EXPECT_EQ(hits, (std::vector<int64_t>{7, 9}));
  EXPECT_EQ(b.search("").size(), 3u);
  static_assert(data::search::FuzzySearch<BomCache, std::string_view, boms::Bom>);
}

TEST(PrjCache, EveryServerOperation) {
  // Builds a new cache on each call, so a case does not see what another did. Project 1 has a
  // version to add to or remove, and project 2 is selected, so that removing it also shows the
  // selection being dropped.
  const std::function<PrjCache()> fixture = [] {
    PrjCache c(8);
    c.data.add_vec({prj(1, "A", 0, {pver("1.0")}), prj(2, "B")});
    c.data.select(2);
    return c;
  };
  // The dump of the untouched fixture. A case that expects it claims that the operation changed
  // neither the entries nor the selection.
  const std::string start = "1=A(1.0) 2=B [sel 2]";
  const std::string k500 = "Unexpected error response from server: 500 Internal Server Error";
  // The result, and whether the project's modification time moved to now.
  auto add_version = [](int64_t ipn) -> CacheOp<PrjCache> {
    // Captures by value, because the operation runs long after the call that made it has returned
    // and ipn is gone by then.
    return [=](PrjCache& c, const auto& cl, const auto& cfg) {
      bool ok = c.add_version_remote(cl, cfg, kToken, ipn, pver("2.0"));
      // Looked up after the call, since the operation may have added the project. It is null when
      // the project was neither cached nor fetched, hence the test before the time is read.
      const prjs::Prj* p = c.data.get_value(ipn);
      // Fixture and reply times lie at or near at(0), while a local change stamps the current
      // time, far beyond at(1000). The margin tells the two apart without comparing with the
      // clock.
      return yes(ok) + (p && p->time_modified > at(1000) ? " touched" : "");
    };
  };
  // Removes version "1.0", the one that the fixture's project 1 holds.
  auto rm_version = [](int64_t ipn) -> CacheOp<PrjCache> {
    return [=](PrjCache& c, const auto& cl, const auto& cfg) {
      return yes(c.rm_version_remote(cl, cfg, kToken, ipn, "1.0"));
    };
  };
  // An exchange lists method, path, status, reply body and, where it is checked, the request body.
  // With a nonzero key add_remote first asks for that key: 200 means taken and nothing is created,
  // 404 leads to the POST. Adding a version to a project not cached needs two GETs, one to bring
  // it into the cache and one just before the POST; a cached project needs only the second. If the
  // POST is then refused, the fetched project stays. Removing a version ends with another GET,
  // whose reply replaces the cached project.
  run_remote_cases<PrjCache>(
      fixture, dump<PrjCache>,
      {
          {"add_remote with key 0 creates at once",
           op_add<PrjCache>(0, prj(0, "N")),
           {{"POST", "/api/v1/prjs", 201, js(prj(7, "N")),
             R"({"name":"N","mfg":"","mpn":"PN-N","outputPtype":null,"versions":[]})"}},
           "true 7",
           "1=A(1.0) 2=B 7=N [sel 2]"},
          {"add_remote of a key the server holds creates nothing",
           op_add<PrjCache>(3, prj(3, "C")),
           {{"GET", "/api/v1/prjs/3", 200, js(prj(3, "C"))}},
           "false 0",
           start},
          {"add_remote of a key the server lacks",
           op_add<PrjCache>(3, prj(3, "C")),
           {{"GET", "/api/v1/prjs/3", 404}, {"POST", "/api/v1/prjs", 201, js(prj(3, "C"))}},
           "true 3",
           "1=A(1.0) 2=B 3=C [sel 2]"},
          {"add_remote stores the server's reply over the entry of its ipn",
           op_add<PrjCache>(0, prj(0, "A2")),
           {{"POST", "/api/v1/prjs", 201, js(prj(1, "A2"))}},
           "true 1",
           "1=A2 2=B [sel 2]"},
          {"add_remote refused",
           op_add<PrjCache>(0, prj(0, "N")),
           {{"POST", "/api/v1/prjs", 403}},
           "false 0",
           start,
           {"[qm-api] prjcache add_remote failed: Client user is not allowed to create new projects"}},
          {"get_remote of a new project",
           op_get<PrjCache>(4),
           {{"GET", "/api/v1/prjs/4", 200, js(prj(4, "D"))}},
           "true",
           "1=A(1.0) 2=B 4=D [sel 2]"},
          {"get_remote of a cached project keeps the cached copy",
           op_get<PrjCache>(1),
           {{"GET", "/api/v1/prjs/1", 200, js(prj(1, "server copy"))}},
           "false",
           start},
          {"get_remote that fails", op_get<PrjCache>(4), {{"GET", "/api/v1/prjs/4", 404}}, "false", start},
          {"edit_remote stores the value sent",
           op_edit<PrjCache>(2, prj(2, "B2")),
           {{"PUT", "/api/v1/prjs/2", 200, "",
             R"({"name":"B2","mfg":"","mpn":"PN-B2","outputPtype":null,"versions":[]})"}},
           "true",
           "1=A(1.0) 2=B2 [sel 2]"},
          {"edit_remote of a key not cached changes the server only",
           op_edit<PrjCache>(9, prj(9, "I")),
           {{"PUT", "/api/v1/prjs/9", 200}},
           "false",
           start},
          {"edit_remote refused",
           op_edit<PrjCache>(2, prj(2, "B2")),
           {{"PUT", "/api/v1/prjs/2", 403}},
           "false",
           start,
           {"[qm-api] prjcache edit_remote failed: Client user is not allowed to edit projects"}},
          {"init_remote keeps the first of a repeated ipn",
           op_init<PrjCache>(),
           {{"GET", "/api/v1/prjs", 200, js(std::vector{prj(5, "E"), prj(6, "F"), prj(5, "E2")})}},
           "true",
           "5=E 6=F"},
          {"init_remote that fails leaves the cache empty",
           op_init<PrjCache>(),
           {{"GET", "/api/v1/prjs", 500}},
           "false",
           "",
           {"[qm-api] prjcache init_remote: get_all failed: " + k500}},
          {"update_local of a cached project",
           op_update<PrjCache>(2),
           {{"GET", "/api/v1/prjs/2", 200, js(prj(2, "B2"))}},
           "true",
           "1=A(1.0) 2=B2 [sel 2]"},
          {"update_local of a project not cached adds nothing",
           op_update<PrjCache>(4),
           {{"GET", "/api/v1/prjs/4", 200, js(prj(4, "D"))}},
           "false",
           start},
          {"import_remote",
           op_import<PrjCache>(),
           {{"GET", "/api/v1/prjs", 200, js(std::vector{prj(2, "B2", 1), prj(4, "D")})}},
           "done",
           "1=A(1.0) 2=B2 4=D [sel 2]"},
          {"import_remote that fails changes nothing",
           op_import<PrjCache>(),
           {{"GET", "/api/v1/prjs", 500}},
           "done",
           start},
          {"add_vec_remote of nothing sends nothing", op_add_vec<PrjCache>({}), {}, "false", start},
          {"add_vec_remote stops at the first failure",
           op_add_vec<PrjCache>({prj(0, "X"), prj(0, "Y"), prj(0, "Z")}),
           {{"POST", "/api/v1/prjs", 201, js(prj(8, "X"))}, {"POST", "/api/v1/prjs", 500}},
           "false",
           "1=A(1.0) 2=B 8=X [sel 2]",
           {"[qm-api] prjcache add_remote failed: Unexpected error response from server"}},
          {"rm_remote of the selected project",
           op_rm<PrjCache>(2),
           {{"DELETE", "/api/v1/prjs/2", 200}},
           "true",
           "1=A(1.0)"},
          {"rm_remote refused", op_rm<PrjCache>(2), {{"DELETE", "/api/v1/prjs/2", 403}}, "false", start},
          {"add_version_remote on a cached project",
           add_version(1),
           {{"GET", "/api/v1/prjs/1", 200, js(prj(1, "A"))},
            {"POST", "/api/v1/prjs/1/version/2.0", 201, js(pver("2.0")), js(pver("2.0"))}},
           "true touched",
           "1=A(1.0 2.0) 2=B [sel 2]"},
          {"add_version_remote fetches a project not cached",
           add_version(4),
           {{"GET", "/api/v1/prjs/4", 200, js(prj(4, "D"))},
            {"GET", "/api/v1/prjs/4", 200, js(prj(4, "D"))},
            {"POST", "/api/v1/prjs/4/version/2.0", 201, js(pver("2.0"))}},
           "true touched",
           "1=A(1.0) 2=B 4=D(2.0) [sel 2]"},
          {"add_version_remote keeps the fetched project when the version fails",
           add_version(4),
           {{"GET", "/api/v1/prjs/4", 200, js(prj(4, "D"))},
            {"GET", "/api/v1/prjs/4", 200, js(prj(4, "D"))},
            {"POST", "/api/v1/prjs/4/version/2.0", 403}},
           "false",
           "1=A(1.0) 2=B 4=D [sel 2]"},
          {"add_version_remote for a project the server lacks",
           add_version(4),
           {{"GET", "/api/v1/prjs/4", 404}},
           "false",
           start},
          {"rm_version_remote takes the server's project",
           rm_version(1),
           {{"GET", "/api/v1/prjs/1", 200, js(prj(1, "A", 0, {pver("1.0")}))},
            {"DELETE", "/api/v1/prjs/1/version/1.0", 200, "\"1.0\""},
            {"GET", "/api/v1/prjs/1", 200, js(prj(1, "A"))}},
           "true",
           "1=A 2=B [sel 2]"},
          {"rm_version_remote refused",
           rm_version(1),
           {{"GET", "/api/v1/prjs/1", 200, js(prj(1, "A"))}, {"DELETE", "/api/v1/prjs/1/version/1.0", 403}},
           "false",
           start},
      });
}

TEST(BomCache, EveryServerOperation) {
  // As with projects, a new cache for each case: BOM 7 has version A, and BOM 8 is the selected
  // one, so that its removal also clears the selection.
  const std::function<BomCache()> fixture = [] {
    BomCache c(8);
    c.data.add_vec({bom(7, "Main", 0, {"A"}), bom(8, "Other")});
    c.data.select(8);
    return c;
  };
  const std::string start = "7=Main(A) 8=Other [sel 8]";
  const std::string k500 = "Unexpected error response from server: 500 Internal Server Error";
  // Adds version B to the given BOM. The key is captured by value so that it outlives this call.
  auto add_version = [](int64_t ipn) -> CacheOp<BomCache> {
    return [=](BomCache& c, const auto& cl, const auto& cfg) {
      // Unlike the project cache's call this one returns a Result, so yes can print the error
      // text. The cases use that to tell a BOM the server lacks from a fetch that failed and from
      // a refused version.
      Result<bool> r = c.add_version_remote(cl, cfg, kToken, ipn, bver("B"));
      const boms::Bom* b = c.data.get_value(ipn);
      // Adds " touched" when the cached BOM now carries a current modification time instead of one
      // near at(0).
      return yes(r) + (b && b->time_modified > at(1000) ? " touched" : "");
    };
  };
  // Bound to BOM 7 and version A, the only version in the fixture, so no factory taking a key is
  // needed.
  const CacheOp<BomCache> rm_version = [](BomCache& c, const auto& cl, const auto& cfg) {
    return yes(c.rm_version_remote(cl, cfg, kToken, 7, "A"));
  };
  // The reply that sends add_remote down its "already exists" path; five cases start with it.
  const Exchange exists{"POST", "/api/v1/boms", 409};

  // Creating a BOM sends its head without versions and then a GET and a POST for each version.
  // When B fails with 500 it is logged and C is still sent, so the result is true with "9=New(A
  // C)". After a 409 the cache is searched for the name first: "Main" gives 7 with no further
  // request. Otherwise the server's list is fetched and the BOM of exactly that name is adopted;
  // "third" does not match "Third". For an adopted BOM the versions of the argument are not sent.
  // No match or a failed list gives false and a log line.
  run_remote_cases<BomCache>(
      fixture, dump<BomCache>,
      {
          {"add_remote creates the BOM, then sends each version; a failed one is logged",
           op_add<BomCache>(0, bom(0, "New", 0, {"A", "B", "C"})),
           {{"POST", "/api/v1/boms", 201, js(bom(9, "New")), R"({"name":"New","projectIpn":0})"},
            {"GET", "/api/v1/boms/9", 200, js(bom(9, "New"))},
            {"POST", "/api/v1/boms/9/version/A", 201, js(bver("A")), js(bver("A"))},
            {"GET", "/api/v1/boms/9", 200, js(bom(9, "New"))},
            {"POST", "/api/v1/boms/9/version/B", 500},
            {"GET", "/api/v1/boms/9", 200, js(bom(9, "New"))},
            {"POST", "/api/v1/boms/9/version/C", 201, js(bver("C"))}},
           "true 9",
           "7=Main(A) 8=Other 9=New(A C) [sel 8]",
           {"[qm-api] bomcache add_remote: failed to add version B: Server error (500 Internal Server "
            "Error): "}},
          {"add_remote of a key the server holds creates nothing",
           op_add<BomCache>(7, bom(7, "Main")),
           {{"GET", "/api/v1/boms/7", 200, js(bom(7, "Main"))}},
           "false 0",
           start},
          {"already exists: the cached BOM of that name, nothing more sent",
           op_add<BomCache>(0, bom(0, "Main", 0, {"X"})),
           {exists},
           "true 7",
           start},
          {"already exists: the BOM of that name from the server's list",
           op_add<BomCache>(0, bom(0, "Third", 0, {"X"})),
           {exists, {"GET", "/api/v1/boms", 200, js(std::vector{bom(3, "Zed"), bom(4, "Third")})}},
           "true 4",
           "7=Main(A) 8=Other 4=Third [sel 8]"},
          {"already exists: a list of other BOMs adopts none",
           op_add<BomCache>(0, bom(0, "Third")),
           {exists, {"GET", "/api/v1/boms", 200, js(std::vector{bom(3, "Zed"), bom(5, "third")})}},
           "false 0",
           start,
           {"[qm-api] bomcache add_remote failed: Bom already exists"}},
          {"already exists: an empty list",
           op_add<BomCache>(0, bom(0, "Third")),
           {exists, {"GET", "/api/v1/boms", 200, "[]"}},
           "false 0",
           start,
           {"[qm-api] bomcache add_remote failed: Bom already exists"}},
          {"already exists: the list fails",
           op_add<BomCache>(0, bom(0, "Third")),
           {exists, {"GET", "/api/v1/boms", 500}},
           "false 0",
           start,
           {"[qm-api] bomcache add_remote: failed to fetch existing boms: " + k500}},
          {"add_remote refused",
           op_add<BomCache>(0, bom(0, "New")),
           {{"POST", "/api/v1/boms", 403}},
           "false 0",
           start,
           {"[qm-api] bomcache add_remote failed: Client user is not allowed to create new boms"}},
          {"get_remote",
           op_get<BomCache>(9),
           {{"GET", "/api/v1/boms/9", 200, js(bom(9, "I"))}},
           "true",
           "7=Main(A) 8=Other 9=I [sel 8]"},
          {"update_local",
           op_update<BomCache>(7),
           {{"GET", "/api/v1/boms/7", 200, js(bom(7, "Main2"))}},
           "true",
           "7=Main2 8=Other [sel 8]"},
          {"edit_remote stores the value sent",
           op_edit<BomCache>(8, bom(8, "Renamed")),
           {{"PUT", "/api/v1/boms/8", 200, "", R"({"name":"Renamed","projectIpn":0})"}},
           "true",
           "7=Main(A) 8=Renamed [sel 8]"},
          {"edit_remote refused",
           op_edit<BomCache>(8, bom(8, "Renamed")),
           {{"PUT", "/api/v1/boms/8", 409}},
           "false",
           start,
           {"[qm-api] bomcache edit_remote failed: Bom already exists"}},
          {"init_remote",
           op_init<BomCache>(),
           {{"GET", "/api/v1/boms", 200, js(std::vector{bom(3, "C")})}},
           "true",
           "3=C"},
          {"init_remote that fails",
           op_init<BomCache>(),
           {{"GET", "/api/v1/boms", 500}},
           "false",
           "",
           {"[qm-api] bomcache init_remote: get_all failed: " + k500}},
          {"import_remote takes strictly newer BOMs only",
           op_import<BomCache>(),
           {{"GET", "/api/v1/boms", 200,
             js(std::vector{bom(7, "Main2", 0), bom(8, "Other2", 1), bom(3, "C")})}},
           "done",
           "7=Main(A) 8=Other2 3=C [sel 8]"},
          {"add_vec_remote",
           op_add_vec<BomCache>({bom(0, "X")}),
           {{"POST", "/api/v1/boms", 201, js(bom(3, "X"))}},
           "true",
           "7=Main(A) 8=Other 3=X [sel 8]"},
          {"rm_remote of the selected BOM",
           op_rm<BomCache>(8),
           {{"DELETE", "/api/v1/boms/8", 200}},
           "true",
           "7=Main(A)"},
          {"rm_remote refused", op_rm<BomCache>(8), {{"DELETE", "/api/v1/boms/8", 403}}, "false", start},
          {"add_version_remote on a cached BOM",
           add_version(7),
           {{"GET", "/api/v1/boms/7", 200, js(bom(7, "Main"))},
            {"POST", "/api/v1/boms/7/version/B", 201, js(bver("B")), js(bver("B"))}},
           "true touched",
           "7=Main(A B) 8=Other [sel 8]"},
          {"add_version_remote fetches a BOM not cached",
           add_version(5),
           {{"GET", "/api/v1/boms/5", 200, js(bom(5, "E"))},
            {"GET", "/api/v1/boms/5", 200, js(bom(5, "E"))},
            {"POST", "/api/v1/boms/5/version/B", 201, js(bver("B"))}},
           "true touched",
           "7=Main(A) 8=Other 5=E(B) [sel 8]"},
          {"add_version_remote for a BOM the server lacks sends no version",
           add_version(5),
           {{"GET", "/api/v1/boms/5", 404}},
           "error: BOM with IPN 5 does not exist on the remote",
           start},
          {"add_version_remote whose fetch fails",
           add_version(5),
           {{"GET", "/api/v1/boms/5", 200, js(bom(5, "E"))}, {"GET", "/api/v1/boms/5", 500}},
           "error: Could not fetch BOM 5 from remote",
           start},
          {"add_version_remote refused: the endpoint's text; a fetched BOM stays",
           add_version(5),
           {{"GET", "/api/v1/boms/5", 200, js(bom(5, "E"))},
            {"GET", "/api/v1/boms/5", 200, js(bom(5, "E"))},
            {"POST", "/api/v1/boms/5/version/B", 403}},
           "error: Client user is not allowed to create new bom versions",
           "7=Main(A) 8=Other 5=E [sel 8]"},
          {"rm_version_remote takes the server's BOM",
           rm_version,
           {{"GET", "/api/v1/boms/7", 200, js(bom(7, "Main", 0, {"A"}))},
            {"DELETE", "/api/v1/boms/7/version/A", 200, "\"A\""},
            {"GET", "/api/v1/boms/7", 200, js(bom(7, "Main"))}},
           "true",
           "7=Main 8=Other [sel 8]"},
          {"rm_version_remote refused",
           rm_version,
           {{"GET", "/api/v1/boms/7", 200, js(bom(7, "Main"))}, {"DELETE", "/api/v1/boms/7/version/A", 403}},
           "false",
           start},
      });
}

// The snapshot form: the keyed cache's, entries in order, repeated keys kept, no selection.
TEST(PrjBomCache, JsonRoundTrip) {
  // Key 3 appears twice here on purpose, to show that the snapshot neither merges nor reorders
  // entries.
  PrjCache p;
  p.data = data::cache::Cache<int64_t, prjs::Prj>::from_items(
      {{3, prj(3, "C", 0, {pver("1", 5, {1})})}, {1, prj(1, "A")}, {3, prj(3, "C2")}});
  // Selects an entry so that the check on the restored cache means something: the selection must
  // be missing there because it is not written, not because it was never set.
  p.data.select(1);
  const std::string text = json::to_text(p, json::Writer::Style::Pretty);
  auto back = json::from_text<PrjCache>(text);
  // Stops the test on a parse failure, since the lines below dereference the result.
  ASSERT_TRUE(back) << back.error().message;
  // Compares the items and not the whole caches, because the original has a selection and the
  // restored one does not.
  EXPECT_EQ(back->data.items(), p.data.items());
  EXPECT_FALSE(back->data.selected());
  EXPECT_EQ(dump(*back), "3=C(1) 1=A 3=C2");

  BomCache b;
  // Negative keys must survive as well, and again the repeated key keeps both of its entries.
  b.data =
      data::cache::Cache<int64_t, boms::Bom>::from_items({{-2, bom(-2, "N", 0, {"A"})}, {-2, bom(-2, "M")}});
  const std::string bt = json::to_text(b);
  // Fixes the start of the compact text: a "data" array of key and value pairs, with name before
  // ipn inside the value. Snapshots written earlier depend on these key names.
  EXPECT_TRUE(bt.starts_with(R"({"data":[{"key":-2,"value":{"name":"N","ipn":-2,)")) << bt;
  auto bback = json::from_text<BomCache>(bt);
  ASSERT_TRUE(bback) << bback.error().message;
  // Nothing was selected in this cache, so here the whole objects can be compared.
  EXPECT_EQ(*bback, b);
  // An entry with a key but no value makes the whole parse fail instead of being skipped.
  EXPECT_FALSE(json::from_text<BomCache>(R"({"data":[{"key":1}]})"));
}

}  // namespace
}  // namespace qm::test
