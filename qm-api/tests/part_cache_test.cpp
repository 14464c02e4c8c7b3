/*
 * Checks the part cache and the part type cache, both in memory and in step with a fake server
 * over HTTP. The sync tests are tables: a case copies a starting cache, scripts the server's
 * answers, runs one operation, then compares its result, the exact requests, a one-line dump of
 * the cache and the log. The local tests use the same dump, so order, keys, ids and selections are
 * checked together. The rest covers the full download with its progress counters and the JSON form
 * of the type cache, which does not carry selections.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "data/cache/cache_json.hpp"
#include "data/cache/partcache.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/store/progress.hpp"
#include "fake_server.hpp"
#include "json/record.hpp"
#include "log_capture.hpp"

namespace qm::data::cache {
namespace {

using api::Config;
using api::HttpClient;
using parts::Part;
using test::FakeServer;

// Has to agree with the "Bearer tok" header that sent() expects.
constexpr std::string_view kToken = "tok";

// A part of type R (unless given) whose MPN tells the copies apart, modified at the given second.
Part part(int64_t ipn, std::string mpn, int64_t modified = 1000, std::string ptype = "R") {
  Part p = Part::create(ipn, 0, Lifecycle::Production, std::move(ptype), "Yageo", std::move(mpn));
  // Fixed times instead of the clock make two parts built from the same arguments equal, which the
  // import cases need in order to tell an unchanged part from a changed one.
  p.time_created = *DateTime::from_unix(1000);
  // Import decides by this time which copy wins, so the cases set it to the second.
  p.time_modified = *DateTime::from_unix(modified);
  return p;
}

// A reply holding one whole part, ipn included; compare new_part_body, which is what the cache
// sends.
std::string body(const Part& p) {
  return json::to_text(p);
}
std::string list_body(const std::vector<Part>& ps) {
  return json::to_text(ps);
}
// The request body of both creation and edit. It goes through NewPart, which has no ipn, so the
// server learns the ipn from the path or assigns it.
std::string new_part_body(const Part& p) {
  return json::to_text(parts::NewPart::from(p));
}

api::PartType ptype_record(int32_t id, std::string name, std::optional<int32_t> parent = std::nullopt,
                           std::vector<std::string> keys = {}) {
  // The 0 is the record's total, which these tests keep at 0 whatever the number of cached parts.
  return api::PartType{id, std::move(name), 0, parent, std::move(keys)};
}
std::string list_body(const std::vector<api::PartType>& ts) {
  return json::to_text(ts);
}

// "ipn=mpn ..." in order, then "[sel ipn]".
std::string dump(const PartCache& c) {
  std::string s;
  // Prints the entry's key rather than the part's own ipn, so a part stored under a wrong key
  // shows up. Parts 1 and 2 with 2 selected give "1=A 2=B [sel 2]"; an empty cache gives an empty
  // text.
  for (const auto& e : c.data) s += (s.empty() ? "" : " ") + std::to_string(e.key) + "=" + e.value.mpn;
  if (c.data.selected()) s += " [sel " + std::to_string(*c.data.selected()) + "]";
  return s;
}

// "type(id){parts} ..." in order, then "[sel type]".
std::string dump(const PartTypes& t) {
  std::string s;
  for (const auto& e : t.data) {
    // Nests the dump of the type's parts, so a part selection stands inside the braces and the
    // type selection at the end: "R(3){1=A 2=B [sel 2]} C(4){1=CAP} [sel R]".
    s += (s.empty() ? "" : " ") + e.key + "(" + std::to_string(e.value.meta.id) + "){" + dump(e.value.parts) +
         "}";
  }
  if (t.data.selected()) s += " [sel " + *t.data.selected() + "]";
  return s;
}

// "GET /api/v1/parts/R/9", with the body after a blank when one was sent.
std::vector<std::string> sent(const FakeServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    // Checks the token on each recorded request as a side effect. EXPECT is needed, since ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  }
  return out;
}

// One scripted answer. Two routes with the same method and path are answered in the order given,
// which the add_vec cases use to hand out ipn 7 and then 8.
struct Route {
  std::string method;
  std::string path;
  int status;
  std::string body;
};

// One case of a sync table, shared by both caches; Run is the callable that performs the
// operation. Leaving out the logs is itself a check, as the default says that nothing may be
// logged.
template <class Cached, class Run>
struct SyncCase {
  std::string name;
  Cached before;
  std::vector<Route> script;
  Run run;  // the operation; its result as text
  std::string result;
  std::vector<std::string> requests;
  std::string after;
  std::vector<std::string> logs = {};
};

// Callers name both template arguments, because they cannot be deduced from a nested braced list.
template <class Cached, class Run>
void run_sync_cases(const std::vector<SyncCase<Cached, Run>>& cases) {
  FakeServer server;
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Server and client are shared by the cases, so the answers and recorded requests of the
    // previous case must be dropped first; otherwise sent() would report them again.
    server.clear();
    for (const auto& r : c.script) server.answer(r.method, r.path, test::Answer(r.status, r.body));
    // Created per case, right before the operation, so that it holds the lines of this case alone.
    test::LogCapture log;
    // The operation changes a copy; the case itself is const and several cases start from the same
    // cache.
    Cached cache = c.before;
    // Must come before the three checks below, which look at what the operation left behind.
    EXPECT_EQ(c.run(cache, client, server.config()), c.result);
    // Compares the whole list, so a surplus request fails the case just as a missing one does.
    EXPECT_EQ(sent(server), c.requests);
    EXPECT_EQ(dump(cache), c.after);
    EXPECT_EQ(log.take(), c.logs);
  }
}

std::string text(bool b) {
  return b ? "true" : "false";
}
// On failure the number is dropped, so the tests make no demand on the ipn that comes with false.
std::string text(const std::pair<bool, int64_t>& r) {
  return r.first ? "true " + std::to_string(r.second) : "false";
}

// Adds the parts before selecting, since an ipn can be selected only once it is cached.
PartCache cached_r(std::vector<Part> ps, std::optional<int64_t> selected = std::nullopt) {
  PartCache c("R");
  c.data.add_vec(std::move(ps));
  if (selected) c.data.select(*selected);
  return c;
}

using PartRun = std::function<std::string(PartCache&, const HttpClient&, const Config&)>;
using PartCase = SyncCase<PartCache, PartRun>;

TEST(PartCache, ServerSyncOverHttp) {
  // The ipn 0 is a placeholder: the cache stores the created part under the ipn of the reply, for
  // example 7.
  const Part made = part(0, "NEW");
  const Part edited = part(1, "EDITED");
  const std::string kParts = "/api/v1/parts/R";
  const std::string k500 = "Unexpected error response from server: 500 Internal Server Error";
  // The key is passed apart from the part and decides whether the server is asked first. Key 0
  // goes straight to the POST; key 9 sends GET /parts/R/9 and creates only if that does not find
  // the part.
  auto add = [](int64_t key, Part p) -> PartRun {
    return [=](PartCache& c, const HttpClient& cl, const Config& cfg) {
      return text(c.add_remote(cl, cfg, kToken, key, p));
    };
  };
  // Takes a pointer to a member function, since get, update and rm share one signature and differ
  // only in the operation.
  auto by_ipn = [](auto op, int64_t ipn) -> PartRun {
    return [=](PartCache& c, const HttpClient& cl, const Config& cfg) {
      return text((c.*op)(cl, cfg, kToken, ipn));
    };
  };
  // The key gives the ipn in the path, while the part gives the body and the new cached value.
  auto edit = [](int64_t key, Part p) -> PartRun {
    return [=](PartCache& c, const HttpClient& cl, const Config& cfg) {
      return text(c.edit_remote(cl, cfg, kToken, key, p));
    };
  };
  PartRun init = [](PartCache& c, const HttpClient& cl, const Config& cfg) {
    return text(c.init_remote(cl, cfg, kToken));
  };
  // No result is read from the import, so its cases can show a failure only through the request
  // sent and the unchanged cache.
  PartRun import = [](PartCache& c, const HttpClient& cl, const Config& cfg) {
    c.import_remote(cl, cfg, kToken);
    return std::string();
  };
  // The cases cover a stop in the middle: parts created before it stay cached, and later ones are
  // not sent.
  auto add_vec = [](std::vector<Part> ps) -> PartRun {
    return [=](PartCache& c, const HttpClient& cl, const Config& cfg) {
      return text(c.add_vec_remote(cl, cfg, kToken, ps));
    };
  };
  const auto get = &PartCache::get_remote;
  const auto update = &PartCache::update_local;
  const auto rm = &PartCache::rm_remote;
  // Part 2 is selected so that the cases also show what an operation does to the selection: most
  // leave it alone, rm of part 2 and init clear it.
  const PartCache two = cached_r({part(1, "A"), part(2, "B")}, 2);

  // The operations differ in what they may touch. get only adds: a cached part keeps its copy and
  // the result is false. update only replaces: an uncached part is fetched but not added. init
  // drops the old parts and the selection even when the request fails. import merges, and on
  // failure leaves the cache as it was. In the import case part 2 is offered at 1999 against the
  // cached 2000 and stays, part 4 at 2001 is replaced in its place, and part 6 goes to the end,
  // after the unlisted 9.
  run_sync_cases<PartCache, PartRun>({
      {"add with key 0 creates without asking first",
       two,
       {{"POST", kParts, 201, body(part(7, "NEW"))}},
       add(0, made),
       "true 7",
       {"POST " + kParts + " " + new_part_body(made)},
       "1=A 2=B 7=NEW [sel 2]"},
      {"add of a key the server holds creates nothing",
       two,
       {{"GET", kParts + "/9", 200, body(part(9, "THERE"))}},
       add(9, made),
       "false",
       {"GET " + kParts + "/9"},
       "1=A 2=B [sel 2]"},
      {"a failed existence check lets the creation go on; the reply replaces a cached ipn",
       two,
       {{"GET", kParts + "/9", 404, ""}, {"POST", kParts, 201, body(part(1, "NEW"))}},
       add(9, made),
       "true 1",
       {"GET " + kParts + "/9", "POST " + kParts + " " + new_part_body(made)},
       "1=NEW 2=B [sel 2]"},
      {"a refused creation is logged and changes nothing",
       two,
       {{"POST", kParts, 403, ""}},
       add(0, made),
       "false",
       {"POST " + kParts + " " + new_part_body(made)},
       "1=A 2=B [sel 2]",
       {"[qm-api] add_remote failed: Client user is not allowed to create new parts"}},
      {"get of a cached part keeps the cached copy",
       two,
       {{"GET", kParts + "/1", 200, body(part(1, "SERVER"))}},
       by_ipn(get, 1),
       "false",
       {"GET " + kParts + "/1"},
       "1=A 2=B [sel 2]"},
      {"get of an uncached part appends it",
       two,
       {{"GET", kParts + "/3", 200, body(part(3, "C"))}},
       by_ipn(get, 3),
       "true",
       {"GET " + kParts + "/3"},
       "1=A 2=B 3=C [sel 2]"},
      {"a failed get is false without a log",
       two,
       {{"GET", kParts + "/3", 404, ""}},
       by_ipn(get, 3),
       "false",
       {"GET " + kParts + "/3"},
       "1=A 2=B [sel 2]"},
      {"edit stores the part sent",
       two,
       {{"PUT", kParts + "/1", 200, ""}},
       edit(1, edited),
       "true",
       {"PUT " + kParts + "/1 " + new_part_body(edited)},
       "1=EDITED 2=B [sel 2]"},
      {"edit of a part the server accepts but the cache lacks is false",
       cached_r({part(2, "B")}),
       {{"PUT", kParts + "/1", 200, ""}},
       edit(1, edited),
       "false",
       {"PUT " + kParts + "/1 " + new_part_body(edited)},
       "2=B"},
      {"a refused edit is logged and changes nothing",
       two,
       {{"PUT", kParts + "/1", 409, ""}},
       edit(1, edited),
       "false",
       {"PUT " + kParts + "/1 " + new_part_body(edited)},
       "1=A 2=B [sel 2]",
       {"[qm-api] partcache edit_remote failed: Part may exist, but was not able to be edited"}},
      {"init replaces everything with the server's list, first of a repeated ipn kept",
       two,
       {{"GET", kParts, 200, list_body({part(5, "E"), part(1, "A2"), part(5, "E2")})}},
       init,
       "true",
       {"GET " + kParts},
       "5=E 1=A2"},
      {"a failed init leaves the cache empty",
       two,
       {{"GET", kParts, 500, ""}},
       init,
       "false",
       {"GET " + kParts},
       "",
       {"[qm-api] partcache init_remote for 'R': get_all failed: " + k500}},
      {"a type without parts answered 404 is empty, not a failure",
       two,
       {{"GET", kParts, 404, ""}},
       init,
       "true",
       {"GET " + kParts},
       ""},
      {"update replaces a cached part",
       two,
       {{"GET", kParts + "/2", 200, body(part(2, "B2"))}},
       by_ipn(update, 2),
       "true",
       {"GET " + kParts + "/2"},
       "1=A 2=B2 [sel 2]"},
      {"update of an uncached part is true and adds nothing",
       two,
       {{"GET", kParts + "/3", 200, body(part(3, "C"))}},
       by_ipn(update, 3),
       "true",
       {"GET " + kParts + "/3"},
       "1=A 2=B [sel 2]"},
      {"a failed update is false",
       two,
       {{"GET", kParts + "/2", 500, ""}},
       by_ipn(update, 2),
       "false",
       {"GET " + kParts + "/2"},
       "1=A 2=B [sel 2]"},
      {"import: equal kept, older or equally old kept, strictly later replaces, new appended, unlisted stay",
       cached_r({part(1, "A"), part(2, "B", 2000), part(3, "C", 2000), part(4, "D", 2000), part(9, "I")}, 4),
       {{"GET", kParts, 200,
         list_body({part(1, "A"), part(2, "B-OLD", 1999), part(3, "C-SAME-TIME", 2000),
                    part(4, "D-NEW", 2001), part(6, "F")})}},
       import,
       "",
       {"GET " + kParts},
       "1=A 2=B 3=C 4=D-NEW 9=I 6=F [sel 4]"},
      {"a failed import changes nothing",
       two,
       {{"GET", kParts, 403, ""}},
       import,
       "",
       {"GET " + kParts},
       "1=A 2=B [sel 2]"},
      {"add_vec of nothing is false and sends nothing", two, {}, add_vec({}), "false", {}, "1=A 2=B [sel 2]"},
      {"add_vec stops at the first part that is not created",
       two,
       {{"POST", kParts, 201, body(part(7, "X"))}, {"GET", kParts + "/8", 200, body(part(8, "Y"))}},
       add_vec({part(0, "X"), part(8, "Y"), part(0, "Z")}),
       "false",
       {"POST " + kParts + " " + new_part_body(part(0, "X")), "GET " + kParts + "/8"},
       "1=A 2=B 7=X [sel 2]"},
      {"add_vec of parts that are all created",
       two,
       {{"POST", kParts, 201, body(part(7, "X"))}, {"POST", kParts, 201, body(part(8, "Y"))}},
       add_vec({part(0, "X"), part(0, "Y")}),
       "true",
       {"POST " + kParts + " " + new_part_body(part(0, "X")),
        "POST " + kParts + " " + new_part_body(part(0, "Y"))},
       "1=A 2=B 7=X 8=Y [sel 2]"},
      {"rm removes the part and its selection",
       two,
       {{"DELETE", kParts + "/2", 200, "2"}},
       by_ipn(rm, 2),
       "true",
       {"DELETE " + kParts + "/2"},
       "1=A"},
      {"a refused rm changes nothing and logs nothing",
       two,
       {{"DELETE", kParts + "/2", 403, ""}},
       by_ipn(rm, 2),
       "false",
       {"DELETE " + kParts + "/2"},
       "1=A 2=B [sel 2]"},
  });
}

TEST(PartCache, SearchAndExactMpn) {
  // Parts 1 and 4 share an MPN, part 2 differs in case, and part 3 only begins with the same text,
  // so each can be told apart by one of the lookups below.
  PartCache c =
      cached_r({part(1, "RC0603"), part(2, "rc0603-lower"), part(3, "RC0603FR"), part(4, "RC0603")});
  // Keeps the order of the hits, so the checks cover cache order as well as membership.
  auto ipns = [](const std::vector<Part>& ps) {
    std::vector<int64_t> out;
    for (const auto& p : ps) out.push_back(p.ipn);
    return out;
  };
  EXPECT_EQ(ipns(c.search("")), (std::vector<int64_t>{1, 2, 3, 4}));
  // Matches part of the MPN, so RC0603FR is found, but with case respected, so part 2 is not.
  EXPECT_EQ(ipns(c.search("RC0603")), (std::vector<int64_t>{1, 3, 4}));
  // Needs the whole MPN. Parts 1 and 4 both have it, and the first in the cache wins.
  EXPECT_EQ(c.find_ipn_from_mpn("RC0603"), 1);
  EXPECT_EQ(c.find_ipn_from_mpn("RC06"), std::nullopt);
  EXPECT_EQ(c.find_ipn_from_mpn("rc0603"), std::nullopt);
}

// ---- part types ----

PartTypes types_rc() {
  PartTypes t(4);
  // R has a parent and an info key while C has neither, so the lookups can be checked both ways.
  t.new_ptype_with_meta(ptype_record(3, "R", 1, {"Resistance"}));
  t.new_ptype_with_meta(ptype_record(4, "C"));
  t.add_vec_inner("R", {part(1, "A"), part(2, "B")});
  // Has the same ipn as a part of R. An ipn is unique only within its type, and an operation that
  // reached the wrong type would show in the dump.
  t.add_vec_inner("C", {part(1, "CAP", 1000, "C")});
  return t;
}

TEST(PartTypes, LocalOperationsOnNamedTypes) {
  // One operation on the type cache, with the result and the dump expected right after it.
  struct Step {
    const char* what;
    std::function<std::string(PartTypes&)> op;
    std::string result;
    std::string after;
  };
  const std::string start = "R(3){1=A 2=B} C(4){1=CAP}";
  // The steps run in order on one cache, so the state after one is the start of the next. A step
  // inserted or moved changes the dumps expected by those that follow. The dumps show how types
  // appear: adding to an unknown type creates it with id -1, even when the list is empty, while
  // reading, selecting and editing do not.
  const std::vector<Step> steps = {
      {"select_inner of an uncached part still selects the type",
       [](PartTypes& t) { return text(t.select_inner("C", 9)); }, "false", start + " [sel C]"},
      {"select_inner on an unknown type changes no selection",
       [](PartTypes& t) { return text(t.select_inner("L", 1)); }, "false", start + " [sel C]"},
      {"select_inner of a cached part selects both",
       [](PartTypes& t) {
         // Kept in a variable because the operands of + may be evaluated in either order, and the
         // selection must happen before it is asked about.
         const bool selected = t.select_inner("R", 2);
         return text(selected) + " " + text(t.is_selected_inner("R", 2));
       },
       "true true", "R(3){1=A 2=B [sel 2]} C(4){1=CAP} [sel R]"},
      {"get_inner on an unknown type creates nothing",
       [](PartTypes& t) { return text(t.get_inner("L", 1) != nullptr) + " " + text(t.is_empty_inner("L")); },
       "false true", "R(3){1=A 2=B [sel 2]} C(4){1=CAP} [sel R]"},
      {"add_inner on an unknown type creates it with id -1",
       [](PartTypes& t) { return text(t.add_inner("L", 5, part(5, "IND", 1000, "L"))); }, "true",
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){5=IND} [sel R]"},
      {"add_inner of a present ipn changes nothing",
       [](PartTypes& t) { return text(t.add_inner("L", 5, part(5, "X", 1000, "L"))); }, "false",
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){5=IND} [sel R]"},
      {"add_vec_item_inner of nothing on an unknown type creates it and is false",
       [](PartTypes& t) { return text(t.add_vec_item_inner("D", {})); }, "false",
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){5=IND} D(-1){} [sel R]"},
      {"add_vec_inner is true even when nothing was added",
       [](PartTypes& t) { return text(t.add_vec_inner("R", {part(1, "X")})); }, "true",
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){5=IND} D(-1){} [sel R]"},
      {"edit_inner keeps the key as given; unknown type is false",
       [](PartTypes& t) {
         // The two calls touch different types, so the order in which they are evaluated does not
         // matter here.
         return text(t.edit_inner("R", 1, part(1, "A2"))) + " " + text(t.edit_inner("Q", 1, part(1, "Q")));
       },
       "true false", "R(3){1=A2 2=B [sel 2]} C(4){1=CAP} L(-1){5=IND} D(-1){} [sel R]"},
      {"rm_inner of the selected part clears the part selection only",
       [](PartTypes& t) {
         // Part 2 was selected by an earlier step. Removing it ends the selection inside R, while
         // R itself stays the selected type.
         t.rm_inner("R", 2);
         return text(t.get_selected_inner("R").has_value());
       },
       "false", "R(3){1=A2} C(4){1=CAP} L(-1){5=IND} D(-1){} [sel R]"},
      {"unselect_all clears every selection",
       [](PartTypes& t) {
         // Selects again first, so that both a type and a part selection exist for the next line
         // to clear.
         t.select_inner("C", 1);
         t.unselect_all();
         return text(t.get_selected_inner("C").has_value());
       },
       "false", "R(3){1=A2} C(4){1=CAP} L(-1){5=IND} D(-1){}"},
      {"clear_inner keeps the type",
       [](PartTypes& t) {
         // Empties the part list only; the entry for L stays, and so does its id -1.
         t.clear_inner("L");
         return std::to_string(t.len_inner("L")) + " " + text(t.data.exists("L"));
       },
       "0 true", "R(3){1=A2} C(4){1=CAP} L(-1){} D(-1){}"},
  };
  PartTypes t = types_rc();
  // Stops the test if the start is wrong, since the dumps of all the steps build on it.
  ASSERT_EQ(dump(t), start);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // Runs the operation, so it has to stand before the dump comparison.
    EXPECT_EQ(s.op(t), s.result);
    EXPECT_EQ(dump(t), s.after);
  }
}

TEST(PartTypes, LookupsAndSearches) {
  PartTypes t = types_rc();
  // Gives R a second part with the MPN "A" and then one that merely contains it, to separate the
  // exact lookup from the search.
  t.add_inner("R", 3, part(3, "A"));
  t.add_inner("R", 4, part(4, "AB"));
  EXPECT_EQ(t.get_info_keys("R"), (std::vector<std::string>{"Resistance"}));
  EXPECT_EQ(t.get_info_keys("X"), std::nullopt);
  EXPECT_EQ(t.get_parent_id("R"), 1);
  // C is cached but has no parent, so an empty result here does not mean that the type is unknown.
  EXPECT_EQ(t.get_parent_id("C"), std::nullopt);
  EXPECT_EQ(t.get_part_type_id("C"), 4);
  EXPECT_EQ(t.get_part_type_id("c"), std::nullopt);
  // Exact MPN only, the first in cache order, case-sensitive, unknown type none.
  EXPECT_EQ(t.find_ipn_from_mpn("R", "A"), 1);
  // Were part of the MPN enough, "B" or "A" would do for part 4 as well; the lookup wants the
  // whole text.
  EXPECT_EQ(t.find_ipn_from_mpn("R", "AB"), 4);
  EXPECT_EQ(t.find_ipn_from_mpn("R", "a"), std::nullopt);
  EXPECT_EQ(t.find_ipn_from_mpn("C", "CA"), std::nullopt);
  EXPECT_EQ(t.find_ipn_from_mpn("X", "A"), std::nullopt);

  auto mpns = [](const std::vector<Part>& ps) {
    std::string s;
    for (const auto& p : ps) s += p.ptype + ":" + p.mpn + " ";
    return s;
  };
  // The search goes through the types in cache order and finds the text anywhere in the MPN, so
  // CAP is a hit too.
  EXPECT_EQ(mpns(t.search_all_inner("A")), "R:A R:A R:AB C:CAP ");
  EXPECT_EQ(mpns(t.search_all_inner("")), "R:A R:B R:A R:AB C:CAP ");
  // An unknown type gives no list at all, even for the empty text that matches everything in a
  // known type.
  EXPECT_EQ(t.search_inner("X", ""), std::nullopt);
  EXPECT_EQ(mpns(*t.search_inner("R", "B")), "R:B R:AB ");
  // This search returns types, not parts: the empty text yields the two types although five parts
  // are cached. The next check shows that case matters here too.
  ASSERT_EQ(t.search("").size(), 2u);
  EXPECT_EQ(t.search("r").size(), 0u);
}

using TypesRun = std::function<std::string(PartTypes&, const HttpClient&, const Config&)>;
using TypesCase = SyncCase<PartTypes, TypesRun>;

TEST(PartTypes, ServerSyncOverHttp) {
  const std::string kR = "/api/v1/parts/R";
  const std::string kL = "/api/v1/parts/L";
  // Type L is in neither the starting cache nor its dump, so the cases show when an operation
  // brings a type into being.
  const Part ind = part(0, "IND", 1000, "L");
  auto add = [](std::string type, int64_t key, Part p) -> TypesRun {
    return [=](PartTypes& t, const HttpClient& cl, const Config& cfg) {
      return text(t.add_remote_inner(cl, cfg, kToken, type, key, p));
    };
  };
  // For operations that take just a type name; named_ipn below is the same for those that also
  // need an ipn.
  auto named = [](auto op, std::string type) -> TypesRun {
    return [=](PartTypes& t, const HttpClient& cl, const Config& cfg) {
      return text((t.*op)(cl, cfg, kToken, type));
    };
  };
  auto named_ipn = [](auto op, std::string type, int64_t ipn) -> TypesRun {
    return [=](PartTypes& t, const HttpClient& cl, const Config& cfg) {
      return text((t.*op)(cl, cfg, kToken, type, ipn));
    };
  };
  TypesRun import = [](PartTypes& t, const HttpClient& cl, const Config& cfg) {
    t.import_remote(cl, cfg, kToken);
    return std::string();
  };
  // Selects both type R and its part 2, so that a case that should change nothing can prove it for
  // the selections as well.
  PartTypes start = types_rc();
  start.select_inner("R", 2);
  const std::string before = "R(3){1=A 2=B [sel 2]} C(4){1=CAP} [sel R]";
  // The same cache plus an empty type L that the server has not numbered. Removing L must lead
  // back to the dump held in before.
  PartTypes local = start;
  local.new_ptype("L", {});

  // For an unknown type the operations follow different rules. add and get create it only once a
  // part has arrived, so a failure leaves no empty type behind. init appends it even when its
  // request failed, and reports true. update sends its request but stores nothing, while edit, rm
  // and import return false without asking. For a cached type, init still sends its request, then
  // discards the list and returns false.
  run_sync_cases<PartTypes, TypesRun>({
      {"add on an unknown type whose creation fails leaves no type",
       start,
       {{"POST", kL, 500, ""}},
       add("L", 0, ind),
       "false",
       {"POST " + kL + " " + new_part_body(ind)},
       before,
       {"[qm-api] add_remote failed: Unexpected error response from server"}},
      {"add on an unknown type that succeeds creates the type holding the part",
       start,
       {{"POST", kL, 201, body(part(8, "IND", 1000, "L"))}},
       add("L", 0, ind),
       "true 8",
       {"POST " + kL + " " + new_part_body(ind)},
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){8=IND} [sel R]"},
      {"get on an unknown type keeps the type only when the part came",
       start,
       {{"GET", kL + "/8", 200, body(part(8, "IND", 1000, "L"))}},
       named_ipn(&PartTypes::get_remote_inner, "L", 8),
       "true",
       {"GET " + kL + "/8"},
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){8=IND} [sel R]"},
      {"get on an unknown type that fails leaves no type",
       start,
       {{"GET", kL + "/8", 404, ""}},
       named_ipn(&PartTypes::get_remote_inner, "L", 8),
       "false",
       {"GET " + kL + "/8"},
       before},
      {"edit and rm on an unknown type send nothing",
       start,
       {},
       [](PartTypes& t, const HttpClient& cl, const Config& cfg) {
         // The three calls may be evaluated in any order; none of them sends a request or changes
         // the cache, so the text is the same.
         return text(t.edit_remote_inner(cl, cfg, kToken, "L", 1, part(1, "X", 1000, "L"))) + " " +
                text(t.rm_remote_inner(cl, cfg, kToken, "L", 1)) + " " +
                text(t.import_remote_inner(cl, cfg, kToken, "L"));
       },
       "false false false",
       {},
       before},
      {"rm of the selected part of a type",
       start,
       {{"DELETE", kR + "/2", 200, "2"}},
       named_ipn(&PartTypes::rm_remote_inner, "R", 2),
       "true",
       {"DELETE " + kR + "/2"},
       "R(3){1=A} C(4){1=CAP} [sel R]"},
      {"init of a cached type asks, then changes nothing",
       start,
       {{"GET", kR, 200, list_body({part(7, "G")})}},
       named(&PartTypes::init_remote_inner, "R"),
       "false",
       {"GET " + kR},
       before},
      {"init of an unknown type appends it with what came, nothing when it failed",
       start,
       {{"GET", kL, 500, ""}},
       named(&PartTypes::init_remote_inner, "L"),
       "true",
       {"GET " + kL},
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){} [sel R]",
       {"[qm-api] partcache init_remote for 'L': get_all failed: Unexpected error response from server: 500 "
        "Internal Server Error"}},
      {"update on an unknown type asks and stores nothing",
       start,
       {{"GET", kL + "/8", 200, body(part(8, "IND", 1000, "L"))}},
       named_ipn(&PartTypes::update_local_inner, "L", 8),
       "false",
       {"GET " + kL + "/8"},
       before},
      {"import of a type's parts",
       start,
       {{"GET", kR, 200, list_body({part(2, "B2", 5000), part(5, "E")})}},
       named(&PartTypes::import_remote_inner, "R"),
       "true",
       {"GET " + kR},
       "R(3){1=A 2=B2 5=E [sel 2]} C(4){1=CAP} [sel R]"},
      {"add_vec on an unknown type: the first created part creates the type",
       start,
       {{"POST", kL, 201, body(part(8, "IND", 1000, "L"))}, {"POST", kL, 400, "bad"}},
       [&](PartTypes& t, const HttpClient& cl, const Config& cfg) {
         // The second creation is refused with 400. The first part and the new type stay, since
         // nothing is rolled back, and the result is false for the whole list. Capturing by
         // reference works because the table runs before this test returns.
         return text(t.add_vec_remote_inner(cl, cfg, kToken, "L", {ind, part(0, "IND2", 1000, "L")}));
       },
       "false",
       {"POST " + kL + " " + new_part_body(ind),
        "POST " + kL + " " + new_part_body(part(0, "IND2", 1000, "L"))},
       "R(3){1=A 2=B [sel 2]} C(4){1=CAP} L(-1){8=IND} [sel R]",
       {"[qm-api] add_remote failed: Server rejected part data (400): bad"}},
      {"rm of a type that is not cached sends nothing",
       start,
       {},
       named(&PartTypes::rm_remote, "L"),
       "false",
       {},
       before},
      {"rm of a type made here sends its id -1",
       local,
       {{"DELETE", "/api/v1/part_types/-1", 200, ""}},
       named(&PartTypes::rm_remote, "L"),
       "true",
       {"DELETE /api/v1/part_types/-1"},
       before},
      {"rm of the selected type removes it with its parts and the selection",
       start,
       {{"DELETE", "/api/v1/part_types/3", 200, ""}},
       named(&PartTypes::rm_remote, "R"),
       "true",
       {"DELETE /api/v1/part_types/3"},
       "C(4){1=CAP}"},
      {"a refused rm is logged with the name and id",
       start,
       {{"DELETE", "/api/v1/part_types/3", 403, ""}},
       named(&PartTypes::rm_remote, "R"),
       "false",
       {"DELETE /api/v1/part_types/3"},
       before,
       {"[qm-api] ptypecache rm_remote 'R' (id=3): Client user is not allowed to delete part types"}},
      {"import replaces records, keeps parts and selections, appends new types, removes none",
       start,
       {{"GET", "/api/v1/part_types", 200, list_body({ptype_record(30, "R"), ptype_record(9, "L")})}},
       import,
       "",
       {"GET /api/v1/part_types"},
       "R(30){1=A 2=B [sel 2]} C(4){1=CAP} L(9){} [sel R]"},
      {"a failed import changes nothing",
       start,
       {{"GET", "/api/v1/part_types", 500, ""}},
       import,
       "",
       {"GET /api/v1/part_types"},
       before},
  });
}

// A type created by a part operation: its key, its record's name and its part cache's type are one text.
TEST(PartTypes, ImplicitTypeCarriesItsName) {
  PartTypes t;
  // The entry is a pair of ipn and part; no type L exists yet, so this call has to create it.
  ASSERT_TRUE(t.add_item_inner("L", {5, part(5, "IND", 1000, "L")}));
  const PartTypeDef* d = t.data.get_value("L");
  // Ends the test on null, because the lines below dereference the pointer.
  ASSERT_NE(d, nullptr);
  // The total stays 0 although one part is held: it belongs to the record and is not counted from
  // the cache.
  EXPECT_EQ(d->meta, (api::PartType{-1, "L", 0, std::nullopt, {}}));
  EXPECT_EQ(d->parts.ptype, "L");
  EXPECT_EQ(t.inner_ptype("L"), "L");
  // An unknown name is handed back as given, so this answer does not tell whether the type is
  // cached.
  EXPECT_EQ(t.inner_ptype("unknown"), "unknown");
}

// ---- full download with progress ----

struct Counters {
  uint8_t phase;
  // current and phase_total count within the running phase, completed and total over the whole
  // download.
  uint32_t current, phase_total, completed, total;
  bool operator==(const Counters&) const = default;
};
Counters read(const CacheProgress& p) {
  return {p.phase, p.current, p.phase_total, p.completed, p.total};
}
// GoogleTest finds this by its name and argument type when a comparison fails. The cast matters: a
// uint8_t written to a stream comes out as a character, not a number.
void PrintTo(const Counters& c, std::ostream* os) {
  *os << "phase " << int(c.phase) << ", " << c.current << " of " << c.phase_total << ", completed "
      << c.completed << ", total " << c.total;
}

TEST(PartTypes, FullDownloadWithProgress) {
  struct Case {
    std::string name;
    std::vector<Route> script;
    bool result;
    std::string after;
    Counters counters;
    std::vector<std::string> logs;
  };
  const std::string kTypes = "/api/v1/part_types";
  // The reply used by the cases with two types, whose part lists are then requested in this order.
  const std::string two_types = list_body({ptype_record(3, "R"), ptype_record(4, "C")});
  // The counters follow from the number of types. Finding none gives a total of 7 and two give 9,
  // so each listed type adds one step. With both part lists read, completed is 3: one for the type
  // list and two for the parts. If the second list fails, it stops at 2, with current at 1 of 2.
  // If the type list itself fails, the total is still 0. A name listed twice counts twice and is
  // requested twice, though only its first definition is kept.
  const std::vector<Case> cases = {
      {"every type with its parts, in server order",
       {{"GET", kTypes, 200, two_types},
        {"GET", "/api/v1/parts/R", 200, list_body({part(2, "B"), part(1, "A")})},
        {"GET", "/api/v1/parts/C", 200, list_body({part(1, "CAP", 1000, "C")})}},
       true,
       "R(3){2=B 1=A} C(4){1=CAP}",
       {2, 2, 2, 3, 9},
       {}},
      {"the second type's part list fails",
       {{"GET", kTypes, 200, two_types},
        {"GET", "/api/v1/parts/R", 200, list_body({part(1, "A")})},
        {"GET", "/api/v1/parts/C", 500, ""}},
       false,
       "",
       {2, 1, 2, 2, 9},
       {"[qm-api] partcache init_remote for 'C': get_all failed: Unexpected error response from server: 500 "
        "Internal Server Error"}},
      {"no part types", {{"GET", kTypes, 200, "[]"}}, true, "", {2, 0, 0, 1, 7}, {}},
      {"the type list fails",
       {{"GET", kTypes, 403, ""}},
       false,
       "",
       {1, 0, 1, 0, 0},
       {"[qm-api] ptypecache init_remote: get_all failed: Client user is not allowed to access part types"}},
      {"an empty type answered 404 does not fail the download",
       {{"GET", kTypes, 200, two_types},
        {"GET", "/api/v1/parts/R", 404, ""},
        {"GET", "/api/v1/parts/C", 200, list_body({part(1, "CAP", 1000, "C")})}},
       true,
       "R(3){} C(4){1=CAP}",
       {2, 2, 2, 3, 9},
       {}},
      {"a name listed twice keeps its first definition",
       {{"GET", kTypes, 200, list_body({ptype_record(3, "R"), ptype_record(5, "R")})},
        {"GET", "/api/v1/parts/R", 200, list_body({part(1, "A")})},
        {"GET", "/api/v1/parts/R", 200, list_body({part(2, "B")})}},
       true,
       "R(3){1=A}",
       {2, 2, 2, 3, 9},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so no answers or requests carry over.
    FakeServer server;
    for (const auto& r : c.script) server.answer(r.method, r.path, test::Answer(r.status, r.body));
    HttpClient client;
    test::LogCapture log;
    PartTypes t = types_rc();
    // Starts from a filled cache with a selection, to show that the download replaces all of it
    // and that a failure leaves the cache empty instead of restoring it.
    t.select_inner("R", 1);
    CacheProgress progress;
    EXPECT_EQ(t.init_remote_with_progress(client, server.config(), kToken, progress), c.result);
    EXPECT_EQ(dump(t), c.after);
    EXPECT_EQ(read(progress), c.counters);
    EXPECT_EQ(log.take(), c.logs);
    // As many requests as scripted answers: none is left unused, and nothing is asked beyond them.
    EXPECT_EQ(server.requests().size(), c.script.size());
  }
}

TEST(CacheProgress, PhasesAndReset) {
  CacheProgress p;
  EXPECT_EQ(read(p), (Counters{0, 0, 0, 0, 0}));
  // Overall counters set by hand, to show which of them the phase calls touch.
  p.total = 12;
  p.completed = 6;
  // Starts phase 4 at 0 of 3 and leaves the overall 6 of 12 alone.
  p.begin_phase(4, 3);
  EXPECT_EQ(read(p), (Counters{4, 0, 3, 6, 12}));
  // Shows phase 5 as finished, 1 of 1, and moves completed from 6 to 7; the total stays 12.
  p.complete_phase(5);
  EXPECT_EQ(read(p), (Counters{5, 1, 1, 7, 12}));
  p.reset();
  EXPECT_EQ(read(p), (Counters{0, 0, 0, 0, 0}));
}

// ---- JSON form ----

TEST(PartTypes, JsonRoundTripKeepsOrderDuplicatesAndNestedParts) {
  PartTypes t = types_rc();
  // A selection is made so that the comparison after reading can show that it was not carried
  // over.
  t.select_inner("R", 2);
  const std::string text = json::to_text(t);
  // Pins the order in which keys are written: key before value, meta before parts. The parent id
  // and info keys of R appear as well.
  EXPECT_TRUE(
      text.starts_with(R"({"data":[{"key":"R","value":{"meta":{"id":3,"name":"R","total":0,"parentId":1,)"
                       R"("infoKeys":["Resistance"]},"parts":{"data":{"data":[{"key":1,"value":{"ipn":1,)"))
      << text;
  // The document closes right after the list of types, so nothing about the selected type is
  // written.
  EXPECT_TRUE(text.ends_with(R"(}}]},"ptype":"C"}}}]})")) << text;

  // Reads the indented form, while the checks above use the compact one, so both styles are
  // covered.
  auto back = json::from_text<PartTypes>(json::to_text(t, json::Writer::Style::Pretty));
  ASSERT_TRUE(back) << back.error().message;
  PartTypes unselected = t;
  // The copy loses its selections first, because what was read back has none to match them.
  unselected.unselect_all();
  EXPECT_EQ(*back, unselected);

  // Two entries of one name, as only a document can hold them, come back as they stand.
  const std::string twice =
      R"({"data":[{"key":"R","value":{"meta":{"id":1,"name":"R","total":0,"infoKeys":[]},)"
      R"("parts":{"data":{"data":[]},"ptype":"R"}}},)"
      R"({"key":"R","value":{"meta":{"id":2,"name":"R","total":0,"infoKeys":[]},)"
      R"("parts":{"ptype":"R","data":{"data":[]}}}}]})";
  // The second entry has ptype before data, so this also shows that key order is free when
  // reading.
  auto dup = json::from_text<PartTypes>(twice);
  ASSERT_TRUE(dup) << dup.error().message;
  // Reading keeps both entries, unlike the download, which keeps the first definition of a
  // repeated name.
  EXPECT_EQ(dump(*dup), "R(1){} R(2){}");
}

TEST(PartTypes, JsonReadingRejectsMissingAndRepeatedKeys) {
  // Has neither a parent id nor info keys. The first case reads it without error, so both may be
  // left out.
  const std::string meta = R"("meta":{"id":1,"name":"R","total":0})";
  const std::string parts = R"("parts":{"data":{"data":[]},"ptype":"R"})";
  // Wraps the given members into a document with one type R, so a case states only what it varies.
  auto doc = [](const std::string& value) { return R"({"data":[{"key":"R","value":{)" + value + "}}]}"; };
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // An unknown key such as note is skipped, but a missing or repeated one is an error that names
  // the key. The same holds one level down, inside parts, where both data and ptype are required.
  const std::vector<Case> cases = {
      {doc(meta + "," + parts), ""},
      {doc(meta + "," + parts + R"(,"note":1)"), ""},
      {doc(meta), "missing key \"parts\""},
      {doc(parts), "missing key \"meta\""},
      {doc(meta + "," + meta + "," + parts), "duplicate key \"meta\""},
      {doc(meta + R"(,"parts":{"data":{"data":[]}})"), "missing key \"ptype\""},
      {doc(meta + R"(,"parts":{"ptype":"R"})"), "missing key \"data\""},
      {doc(meta + R"(,"parts":{"data":{"data":[]},"data":{"data":[]},"ptype":"R"})"),
       "duplicate key \"data\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = json::from_text<PartTypes>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(t) << t.error().message;
    } else {
      // Stops before the error is read, since a successful result has none.
      ASSERT_FALSE(t);
      // Compares the whole message, so it may not gain a position or a path without a change here.
      EXPECT_EQ(t.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace qm::data::cache
