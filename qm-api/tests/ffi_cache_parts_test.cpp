// Part types and parts through the C interface, against the stateful server over real HTTP: reads and
// selections of the cache, reads that fetch a missing part, changes on the server, alternates, stock
// history and the server's MPN search. Everything handed out is released with its own free function
// (the sanitizer build checks for leaks and double frees).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "log_capture.hpp"

namespace qm::test {
namespace {

// Mind the argument order: type, maker, MPN here, but MPN, maker, type in new_part, which the
// tests below also call. All are plain strings, so a swap compiles and shows up later as a wrong
// match.
parts::Part make_part(int64_t ipn, const char* ptype, const char* mfg, const char* mpn) {
  return parts::Part::create(ipn, 0, Lifecycle::Production, ptype, mfg, mpn);
}

// Resistor (id 1, keys Tolerance and Package) holds 1, 2 and 3 (1 and 3 share their MPN, from two
// makers); Capacitor (id 2, parent 1) holds 4. Part 1 has two stock reports and two sensors (7 + 5),
// part 4 one. BOM 20 "Main" has a version v1 of parts 2 and 1.
Dataset catalogue_data() {
  Dataset d = accounts_only();
  d.part_types = {{1, "Resistor", 0, std::nullopt, {"Tolerance", "Package"}}, {2, "Capacitor", 0, 1, {}}};
  d.parts = {make_part(1, "Resistor", "ACME", "RC-1"), make_part(2, "Resistor", "ACME", "RC-2"),
             make_part(3, "Resistor", "OTHER", "RC-1"), make_part(4, "Capacitor", "ACME", "CC-1")};
  // Both stock reports get this one time, so time cannot tell them apart. The history test finds
  // S2 at index 1, the place it has in this list.
  const DateTime t = *DateTime::from_unix(1704067200, 0);
  d.stock_history = {{"S1", 5, t, "Resistor", 1}, {"S2", 7, t, "Resistor", 1}};
  auto sensor = [](const char* sn, const char* ptype, int64_t ipn, int64_t quantity) {
    sensors::Sensor s = sensors::Sensor::create("scale", sn, quantity);
    s.part_type = ptype;
    s.part_ipn = ipn;
    return s;
  };
  // SN-B is listed before SN-A on purpose of the order check: a result sorted by serial differs
  // from one that keeps the order of this list.
  d.sensors = {sensor("SN-B", "Resistor", 1, 5), sensor("SN-A", "Resistor", 1, 7),
               sensor("SN-C", "Capacitor", 4, 1)};
  boms::Bom bom = boms::Bom::create("Main", 0);
  bom.ipn = 20;
  boms::BomVersion v1 = boms::BomVersion::create("v1");
  // Part 2 stands before part 1 here, while the BOM version test expects 1 before 2, so the result
  // cannot simply follow the version's own order.
  v1.parts = {{"Resistor", 2, 1, 1}, {"Resistor", 1, 3, 2}};
  bom.versions = {v1};
  d.boms = {bom};
  return d;
}

// Each test starts logged out with an empty cache; a test that needs server data calls login_admin
// first, and init_cache when it wants the whole catalogue. The helpers turn what the interface
// hands out into plain C++ values and release it, so a result must go through a helper once and
// not be touched afterwards.
class FfiPartsTest : public FfiCacheTest {
 protected:
  FfiPartsTest() : FfiCacheTest(catalogue_data()) {}

  // Reaches the C++ cache behind the C handle, so that a test can plant a part without a login or
  // a request.
  data::DataCache& core() { return *data::cache_of(cache); }

  // "type:ipn:mpn ..." of a part list; released.
  static std::string parts_text(Part*** list, size_t n) {
    std::string out;
    // take gives an optional that is dereferenced unchecked, so each part passed in must have a
    // type and an MPN. With n = 0 the loop is skipped, the list is still released and the text is
    // empty.
    for (size_t i = 0; i < n; ++i)
      out += (i ? " " : "") + *take(part_get_ptype(list[i])) + ":" + std::to_string(part_get_ipn(list[i])) +
             ":" + *take(part_get_mpn(list[i]));
    EXPECT_TRUE(free_part_vec(list, n));
    return out;
  }
  std::vector<std::string> names(size_t (*get)(DataCache* const*, char***)) {
    char** list = nullptr;
    const size_t n = get(cache, &list);
    return take_list(list, n);
  }
  std::vector<std::string> search_types(const char* query) {
    char** list = nullptr;
    const size_t n = cache_search_ptype(cache, query, &list);
    return take_list(list, n);
  }
  std::vector<std::string> info_keys(const char* ptype) {
    // The out must start as null: for a type the cache lacks the call returns 0 and does not write
    // it, and an uninitialised pointer would then reach take_list.
    char** list = nullptr;
    const size_t n = cache_get_part_type_info_keys(cache, ptype, &list);
    return take_list(list, n);
  }
  // Gives bare ipns without their types: after Resistor 1 is linked to Capacitor 4, the result
  // shows just 4.
  std::vector<int64_t> alternates(const char* ptype, int64_t ipn) {
    int64_t* list = nullptr;
    const size_t n = cache_get_part_alternates(cache, ptype, ipn, &list);
    return take_numbers(list, n);
  }
  // The mpn of a part cell; released.
  static std::optional<std::string> mpn_of(Part** part) {
    // A null cell becomes nullopt, so a missing part fails the comparison with the expected MPN
    // instead of crashing the test. The MPN is read before the cell is released, as the part is
    // gone after that.
    if (!part) return std::nullopt;
    auto mpn = take(part_get_mpn(part));
    EXPECT_TRUE(free_part(part));
    return mpn;
  }
  // Counts over the whole test, since no test here clears the request log: after a second batch
  // call the batch count is 2, not 1.
  size_t sent(const char* method, const char* pattern) { return server.count(method, pattern); }
};

// ---- the cache alone ----

TEST_F(FfiPartsTest, LocalPartTypesReadsAndSelectionsWhileLoggedOut) {
  // Given as b, a and read back below as a, b: the keys come out sorted, not in the order passed.
  const char* keys[] = {"b", "a"};
  EXPECT_TRUE(cache_add_part_type(cache, "resistor", 32, keys, 2));
  EXPECT_TRUE(cache_add_part_type(cache, "Resistor", 32, nullptr, 3));  // null keys: none
  EXPECT_TRUE(cache_add_part_type(cache, "cap", UINT64_MAX, keys, 0));  // a huge room is only a hint
  const char* other[] = {"z"};
  // The call succeeds but the key z is dropped; the key check below still finds a and b alone.
  EXPECT_TRUE(cache_add_part_type(cache, "resistor", 32, other, 1));  // cached already: unchanged
  const char* with_null[] = {"x", nullptr};
  // One null among the keys refuses the whole type: the count below stays 3, so "bad" was not
  // stored with its first key.
  EXPECT_FALSE(cache_add_part_type(cache, "bad", 32, with_null, 2));

  EXPECT_EQ(cache_part_type_len(cache), 3u);
  // Names sort by byte value, so capitals come first: R is 82, c is 99, r is 114. "Resistor" and
  // "resistor" are two separate types.
  EXPECT_EQ(names(cache_get_part_type_names), (std::vector<std::string>{"Resistor", "cap", "resistor"}));
  EXPECT_EQ(search_types("res"), (std::vector<std::string>{"resistor"}));  // case-sensitive
  EXPECT_EQ(search_types("").size(), 3u);
  EXPECT_EQ(info_keys("resistor"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(info_keys("Resistor").empty());
  // The address of the test object serves as a mark that is compared but not dereferenced. Unlike
  // a null start, it tells an out that was left alone from one that was set to null. The tests
  // below use the same trick.
  char** untouched = reinterpret_cast<char**>(this);
  EXPECT_EQ(cache_get_part_type_info_keys(cache, "nope", &untouched), 0u);
  EXPECT_EQ(untouched, reinterpret_cast<char**>(this));
  // A type made here has no server id; no parent; unknown: the same -1.
  EXPECT_EQ(cache_get_part_type_id(cache, "resistor"), -1);
  EXPECT_EQ(cache_get_part_type_parent_id(cache, "resistor"), -1);
  EXPECT_EQ(cache_get_part_type_id(cache, "nope"), -1);

  EXPECT_TRUE(cache_rm_part_type(cache, "cap"));
  // While logged out, removing a type the cache lacks counts as success. Logged in, the same call
  // gives false, because there is then no cached type to remove on the server.
  EXPECT_TRUE(cache_rm_part_type(cache, "never there"));
  EXPECT_EQ(cache_part_type_len(cache), 2u);

  // Selections.
  EXPECT_FALSE(cache_unselect_part(cache));  // no part type selected
  EXPECT_TRUE(cache_select_part_type(cache, "Resistor"));
  EXPECT_FALSE(cache_select_part_type(cache, "nope"));
  EXPECT_TRUE(cache_is_selected_part_type(cache, "Resistor"));
  EXPECT_EQ(take(cache_get_selected_part_type(cache)), "Resistor");
  // The failed call still has an effect: the selected type moves from "Resistor" to "resistor", so
  // false does not mean that the selection is unchanged.
  EXPECT_FALSE(cache_select_part(cache, "resistor", 5));  // not cached: the type is selected anyway
  EXPECT_EQ(take(cache_get_selected_part_type(cache)), "resistor");
  EXPECT_EQ(cache_get_selected_part(cache), nullptr);
  // True although no part was selected: what counts is that a part type is selected, which was not
  // so at the first call above.
  EXPECT_TRUE(cache_unselect_part(cache));
  EXPECT_TRUE(cache_unselect_part_type(cache));
  EXPECT_EQ(cache_get_selected_part_type(cache), nullptr);
  EXPECT_EQ(server.request_count(), 0u);

  // A null handle or argument gives the failure value.
  EXPECT_EQ(cache_part_type_len(nullptr), 0u);
  EXPECT_EQ(cache_get_part_type_id(nullptr, "resistor"), -1);
  EXPECT_FALSE(cache_add_part_type(cache, nullptr, 32, nullptr, 0));
  EXPECT_EQ(cache_get_part_type_names(cache, nullptr), 0u);
  EXPECT_FALSE(cache_select_part_type(cache, nullptr));
}

TEST_F(FfiPartsTest, ListsAndSearchesOfTheCachedCatalogue) {
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  ASSERT_EQ(cache_part_type_len(cache), 2u);
  EXPECT_EQ(cache_get_part_type_id(cache, "Capacitor"), 2);
  EXPECT_EQ(cache_get_part_type_parent_id(cache, "Capacitor"), 1);
  EXPECT_EQ(cache_get_part_type_parent_id(cache, "Resistor"), -1);
  EXPECT_EQ(info_keys("Resistor"), (std::vector<std::string>{"Package", "Tolerance"}));
  EXPECT_EQ(cache_part_type_parts_len(cache, "Resistor"), 3u);

  Part*** list = nullptr;
  // list is reused for each query, so parts_text has to release one result before the next call
  // overwrites the pointer.
  size_t n = cache_ptype_get_all_parts(cache, "Resistor", &list);
  EXPECT_EQ(parts_text(list, n), "Resistor:1:RC-1 Resistor:2:RC-2 Resistor:3:RC-1");
  n = cache_search_ptype_part_mpn(cache, "Resistor", "RC-1", &list);
  EXPECT_EQ(parts_text(list, n), "Resistor:1:RC-1 Resistor:3:RC-1");
  // The search matches any part of the MPN: "C-1" is found in both RC-1 and CC-1. Results are
  // ordered by type and then ipn, which puts Capacitor 4 ahead of Resistor 1.
  n = cache_search_all_part_mpn(cache, "C-1", &list);
  EXPECT_EQ(parts_text(list, n), "Capacitor:4:CC-1 Resistor:1:RC-1 Resistor:3:RC-1");
  n = cache_search_all_part_mpn(cache, "nothing", &list);
  EXPECT_EQ(n, 0u);
  // A search without a match must still write the out. Were the earlier pointer left in list, this
  // call would release a list that parts_text has already released.
  EXPECT_TRUE(free_part_vec(list, n));

  uint64_t* ipns = nullptr;
  n = cache_get_part_ipns(cache, "Resistor", &ipns);
  // These ipns are unsigned, while the alternates and part_get_ipn use int64_t, so the expected
  // vector has to be of uint64_t.
  EXPECT_EQ(take_numbers(ipns, n), (std::vector<uint64_t>{1, 2, 3}));
  char** mpns = nullptr;
  n = cache_get_part_mpns(cache, "Resistor", &mpns);
  // Sorted by text with duplicates kept. In ipn order the list would read RC-1, RC-2, RC-1, so an
  // index here does not match the same index in the ipns above.
  EXPECT_EQ(take_list(mpns, n), (std::vector<std::string>{"RC-1", "RC-1", "RC-2"}));

  // An unknown type leaves the outs alone.
  Part*** parts_mark = reinterpret_cast<Part***>(this);
  uint64_t* ipns_mark = reinterpret_cast<uint64_t*>(this);
  EXPECT_EQ(cache_ptype_get_all_parts(cache, "nope", &parts_mark), 0u);
  EXPECT_EQ(cache_search_ptype_part_mpn(cache, "nope", "", &parts_mark), 0u);
  EXPECT_EQ(cache_get_part_ipns(cache, "nope", &ipns_mark), 0u);
  EXPECT_EQ(parts_mark, reinterpret_cast<Part***>(this));
  EXPECT_EQ(ipns_mark, reinterpret_cast<uint64_t*>(this));

  ASSERT_TRUE(cache_select_part(cache, "Resistor", 2));
  EXPECT_TRUE(cache_is_selected_part(cache, "Resistor", 2));
  EXPECT_EQ(mpn_of(cache_get_selected_part(cache)), "RC-2");
}

// ---- reads that fetch ----

TEST_F(FfiPartsTest, MissFetchesOnceAndEveryReadNeedsAToken) {
  // Cached but no token: null, nothing sent.
  core().with_write([](data::DataCacheInner& s) {
    // Planting part 2 also brings the type Resistor into the cache, with part 1 still absent, so
    // the first read of part 1 below has to fetch.
    return s.part_type.add_inner("Resistor", 2, make_part(2, "Resistor", "ACME", "RC-2"));
  });
  EXPECT_EQ(cache_get_part(cache, "Resistor", 2), nullptr);
  EXPECT_EQ(cache_get_part_from_mpn(cache, "Resistor", "RC-2"), nullptr);
  EXPECT_EQ(server.request_count(), 0u);

  login_admin();
  EXPECT_EQ(mpn_of(cache_get_part(cache, "Resistor", 1)), "RC-1");
  EXPECT_EQ(mpn_of(cache_get_part(cache, "Resistor", 1)), "RC-1");
  EXPECT_EQ(sent("GET", "/api/v1/parts/Resistor/1"), 1u);
  EXPECT_EQ(mpn_of(cache_get_part_from_mpn(cache, "Resistor", "RC-2")), "RC-2");
  EXPECT_EQ(cache_get_part_from_mpn(cache, "Resistor", "RC-9"), nullptr);
  // Still the single fetch of part 1: the lookup by MPN answers from the cached parts, and its
  // miss on RC-9 sends no GET for a part.
  EXPECT_EQ(sent("GET", "/api/v1/parts/*"), 1u);

  // A part of a type the cache lacks brings the type; one the server lacks brings nothing.
  EXPECT_EQ(mpn_of(cache_get_part(cache, "Capacitor", 4)), "CC-1");
  // The failed fetch must not leave an empty Diode type behind, which the list of names below
  // would show.
  EXPECT_EQ(cache_get_part(cache, "Diode", 9), nullptr);
  EXPECT_EQ(names(cache_get_part_type_names), (std::vector<std::string>{"Capacitor", "Resistor"}));
  EXPECT_EQ(cache_get_part(cache, nullptr, 1), nullptr);
}

TEST_F(FfiPartsTest, AfterAFailedFetchThePartCachedMeanwhileIsFound) {
  login_admin();
  // The hold fixes the order of events: the reader misses in the cache and sends its request, the
  // part is planted, and then the server's refusal arrives. The reader has to look in the cache
  // again after the failure to find RC-77.
  auto held = server.hold("GET", "/api/v1/parts/Resistor/77");  // the server has no part 77
  Part** got = nullptr;
  std::thread reader([&] { got = cache_get_part(cache, "Resistor", 77); });
  ASSERT_TRUE(held.wait_until_held());
  // This write has to finish while the reader's request is still held. If the reader kept the
  // cache locked during its request, the write would wait for a release that comes after it, and
  // the test would hang.
  core().with_write([](data::DataCacheInner& s) {
    return s.part_type.add_inner("Resistor", 77, make_part(77, "Resistor", "ACME", "RC-77"));
  });
  held.release();
  // Release comes before join, since the reader cannot finish while its request is held. got may
  // be read after the join, when the reader's write to it is complete.
  reader.join();
  EXPECT_EQ(mpn_of(got), "RC-77");
}

TEST_F(FfiPartsTest, SensorsOfAPartFetchThePartFirst) {
  // Starts at -1 because 0 is a real answer, as part 2 without sensors shows below; an untouched
  // out can thus be told from a sum of nothing.
  int64_t sum = -1;
  EXPECT_FALSE(cache_get_part_all_sensor_quantity(cache, "Resistor", 1, &sum));  // no token
  EXPECT_EQ(sum, -1);
  login_admin();
  // Brings the sensors but no parts, so the first query for part 1 has to fetch it. The count of 1
  // further down covers both that query and the sensor list.
  cache_update_inv(cache);
  ASSERT_TRUE(cache_get_part_all_sensor_quantity(cache, "Resistor", 1, &sum));
  EXPECT_EQ(sum, 12);
  Sensor*** sensors = nullptr;
  const size_t n = cache_part_get_all_sensor(cache, "Resistor", 1, &sensors);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(take(sensor_get_serial(sensors[0])), "SN-A");  // by serial
  EXPECT_EQ(take(sensor_get_serial(sensors[1])), "SN-B");
  EXPECT_TRUE(free_sensor_vec(sensors, n));
  EXPECT_EQ(sent("GET", "/api/v1/parts/Resistor/1"), 1u);
  ASSERT_TRUE(cache_get_part_all_sensor_quantity(cache, "Resistor", 2, &sum));
  EXPECT_EQ(sum, 0);

  // A part the server lacks: false, and not asked for again at once.
  sum = -1;
  sensors = reinterpret_cast<Sensor***>(this);
  EXPECT_FALSE(cache_get_part_all_sensor_quantity(cache, "Resistor", 99, &sum));
  EXPECT_EQ(cache_part_get_all_sensor(cache, "Resistor", 99, &sensors), 0u);
  // A third export asking for the same missing part. The miss noted by the first call holds for
  // the other two as well, hence a single request for part 99.
  EXPECT_EQ(cache_get_part(cache, "Resistor", 99), nullptr);
  EXPECT_EQ(sum, -1);
  EXPECT_EQ(sensors, reinterpret_cast<Sensor***>(this));
  EXPECT_EQ(sent("GET", "/api/v1/parts/Resistor/99"), 1u);
}

TEST_F(FfiPartsTest, PartsOfABomVersionFetchTheBomFirst) {
  login_admin();
  Part*** list = nullptr;
  size_t n = cache_get_parts_from_bom_version(cache, 20, "v1", &list);
  EXPECT_EQ(n, 0u);  // the BOM arrived, its parts are not cached
  // With the BOM known but none of its parts cached, or with an unknown version such as v9, an
  // empty list is handed out and has to be released. An unknown BOM instead leaves the out alone.
  EXPECT_TRUE(free_part_vec(list, n));
  EXPECT_EQ(sent("GET", "/api/v1/boms/20"), 1u);

  ASSERT_TRUE(init_cache(cache));
  n = cache_get_parts_from_bom_version(cache, 20, "v1", &list);
  EXPECT_EQ(parts_text(list, n), "Resistor:1:RC-1 Resistor:2:RC-2");
  n = cache_get_parts_from_bom_version(cache, 20, "v9", &list);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(free_part_vec(list, n));

  Part*** mark = reinterpret_cast<Part***>(this);
  EXPECT_EQ(cache_get_parts_from_bom_version(cache, 77, "v1", &mark), 0u);
  EXPECT_EQ(cache_get_parts_from_bom_version(cache, 77, "v1", &mark), 0u);
  EXPECT_EQ(mark, reinterpret_cast<Part***>(this));
  EXPECT_EQ(sent("GET", "/api/v1/boms/77"), 1u);  // asked for once in 30 seconds
  // Still the first fetch: neither the download nor the question about the unknown version v9
  // asked for BOM 20 by its own path again.
  EXPECT_EQ(sent("GET", "/api/v1/boms/20"), 1u);
}

TEST_F(FfiPartsTest, BatchFetchCachesWhatItFoundAndHandsOutWhatIsMissing) {
  // Three cases in one request: a part the server has, an unknown ipn of a known type, and a part
  // of another type. The found parts come back by type, not in this order.
  const PartIdFfi ids[] = {{"Resistor", 1}, {"Resistor", 99}, {"Capacitor", 4}};
  Part*** found = reinterpret_cast<Part***>(this);
  PartIdFfi* missing = reinterpret_cast<PartIdFfi*>(this);
  // An arbitrary non-zero start, so that a refused call that wrote 0 here would be noticed.
  size_t missing_count = 7;
  EXPECT_EQ(cache_get_many_parts(cache, ids, 3, &found, &missing, &missing_count), 0u);  // no token
  EXPECT_EQ(found, reinterpret_cast<Part***>(this));
  EXPECT_EQ(missing, reinterpret_cast<PartIdFfi*>(this));
  EXPECT_EQ(missing_count, 7u);
  EXPECT_EQ(server.request_count(), 0u);

  login_admin();
  size_t n = cache_get_many_parts(cache, ids, 3, &found, &missing, &missing_count);
  EXPECT_EQ(parts_text(found, n), "Capacitor:4:CC-1 Resistor:1:RC-1");
  ASSERT_EQ(missing_count, 1u);
  EXPECT_STREQ(missing[0].ptype, "Resistor");
  EXPECT_EQ(missing[0].ipn, 99);
  // Releases the array, so the checks of missing[0] have to come before it. The found and the
  // missing lists are separate and each has its own free function.
  EXPECT_TRUE(free_part_id_vec(missing, missing_count));
  EXPECT_EQ(sent("POST", "/api/v1/parts/batch"), 1u);
  EXPECT_EQ(cache_part_type_parts_len(cache, "Resistor"), 1u);
  EXPECT_EQ(cache_part_type_parts_len(cache, "Capacitor"), 1u);

  const PartIdFfi none[] = {{"Diode", 5}};
  n = cache_get_many_parts(cache, none, 1, &found, &missing, &missing_count);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(free_part_vec(found, n));
  ASSERT_EQ(missing_count, 1u);
  EXPECT_STREQ(missing[0].ptype, "Diode");
  EXPECT_TRUE(free_part_id_vec(missing, missing_count));
  const PartIdFfi null_type[] = {{nullptr, 5}};
  EXPECT_EQ(cache_get_many_parts(cache, null_type, 1, &found, &missing, &missing_count), 0u);
  // The two earlier calls make up this count: an id with a null type is refused before a request
  // is sent.
  EXPECT_EQ(sent("POST", "/api/v1/parts/batch"), 2u);
}

// ---- changes ----

TEST_F(FfiPartsTest, PartsAreCreatedEditedAndRemovedOnTheServerAndInTheCache) {
  login_admin();
  // With ipn 0 the server chooses the number, and the call below returns it. Resistor is not
  // cached yet either; adding the part brings the type along.
  Part** part = new_part(0, 1, "RX-9", "ACME", "Resistor");
  const int64_t ipn = cache_add_part(cache, "Resistor", part);
  ASSERT_GT(ipn, 0);
  EXPECT_EQ(sent("POST", "/api/v1/parts/Resistor"), 1u);
  EXPECT_EQ(cache_part_type_parts_len(cache, "Resistor"), 1u);

  // A part whose ipn the server holds is not created again.
  ASSERT_TRUE(part_set_ipn(part, 1));
  // The call borrows the part: the same cell was passed above, changed, and is passed again here,
  // and the test releases it itself. 0 stands for failure, so it cannot be a valid new ipn.
  EXPECT_EQ(cache_add_part(cache, "Resistor", part), 0);
  EXPECT_EQ(sent("POST", "/api/v1/parts/Resistor"), 1u);
  EXPECT_TRUE(free_part(part));

  // A refusal says why, in the server's words.
  Part** dup = new_part(0, 1, "RX-9", "ACME", "Capacitor");
  char* why = nullptr;
  EXPECT_EQ(cache_add_part_with_error(cache, "Capacitor", dup, &why), 0);
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why), "Part exists under a different type: Resistor");
  free_cstring(why);
  // Cleared because the string was just released. Without this the check below would see the old
  // pointer and could not show that a null handle gives no reason.
  why = nullptr;
  EXPECT_EQ(cache_add_part_with_error(nullptr, "Capacitor", dup, &why), 0);
  EXPECT_EQ(why, nullptr);
  EXPECT_TRUE(free_part(dup));

  Part** edited = cache_get_part(cache, "Resistor", ipn);
  ASSERT_NE(edited, nullptr);
  // The setter takes the address of the pointer and takes over the string, which the test does not
  // free. It therefore has to be on the heap; a literal would not do.
  char* maker = strdup("NEWCO");
  ASSERT_TRUE(part_set_mfg(edited, &maker));
  const size_t before = server.request_count();
  EXPECT_EQ(cache_edit_part(cache, "Diode", edited), 0);  // unknown type: nothing sent
  EXPECT_EQ(server.request_count(), before);
  EXPECT_EQ(cache_edit_part(cache, "Resistor", edited), ipn);
  EXPECT_TRUE(free_part(edited));
  Part** cached = cache_get_part(cache, "Resistor", ipn);
  EXPECT_EQ(take(part_get_mfg(cached)), "NEWCO");
  EXPECT_TRUE(free_part(cached));

  // A cell that exists but holds no part, as opposed to a null handle: adding and editing give 0,
  // and free_part reports false.
  auto** empty = static_cast<Part**>(std::malloc(sizeof(Part*)));
  *empty = nullptr;
  EXPECT_EQ(cache_add_part(cache, "Resistor", empty), 0);
  EXPECT_EQ(cache_edit_part(cache, "Resistor", empty), 0);
  EXPECT_FALSE(free_part(empty));

  // Selected first so that the removal can be seen to clear the selection too.
  ASSERT_TRUE(cache_select_part(cache, "Resistor", ipn));
  EXPECT_FALSE(cache_rm_part(cache, "Diode", ipn));
  EXPECT_TRUE(cache_rm_part(cache, "Resistor", ipn));
  // Shows that the removal under the wrong type sent nothing. It is checked before the repeated
  // removal below, so that call cannot affect the count.
  EXPECT_EQ(sent("DELETE", "/api/v1/parts/*"), 1u);
  EXPECT_EQ(cache_part_type_parts_len(cache, "Resistor"), 0u);
  EXPECT_FALSE(cache_is_selected_part(cache, "Resistor", ipn));
  EXPECT_FALSE(cache_rm_part(cache, "Resistor", ipn));  // gone on the server too
}

TEST_F(FfiPartsTest, PartTypesWhileLoggedInGoThroughTheServer) {
  LogCapture log;
  login_admin();
  const char* keys[] = {"Vf"};
  ASSERT_TRUE(cache_add_part_type(cache, "Diode", 32, keys, 1));
  EXPECT_EQ(cache_get_part_type_id(cache, "Diode"), 3);  // the server's id
  EXPECT_EQ(info_keys("Diode"), (std::vector<std::string>{"Vf"}));
  // Resistor is on the server but not in this cache, as nothing was downloaded, so the request
  // goes out and is refused. A refused type is not cached, which leaves Diode as the one type.
  EXPECT_FALSE(cache_add_part_type(cache, "Resistor", 32, nullptr, 0));  // the server has it
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "[qm-api] cache_add_part_type: server push failed: Part type already exists"}));
  EXPECT_EQ(cache_part_type_len(cache), 1u);

  EXPECT_TRUE(cache_rm_part_type(cache, "Diode"));
  // The path names the type by its server id, not by its name, which is why a type has to be
  // cached before it can be removed on the server.
  EXPECT_EQ(sent("DELETE", "/api/v1/part_types/3"), 1u);
  EXPECT_EQ(cache_part_type_len(cache), 0u);
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_rm_part_type(cache, "Diode"));  // not cached: nothing to send
  EXPECT_EQ(server.request_count(), before);
}

// ---- alternates, stock history, server search ----

TEST_F(FfiPartsTest, AlternatesFollowTheServer) {
  LogCapture log;
  login_admin();
  ASSERT_TRUE(init_cache(cache));
  // The last argument decides whether the link goes both ways. With false, 1 lists 4 but 4 does
  // not list 1; with true on the next line, 1 lists 2 and 2 lists 1.
  ASSERT_TRUE(cache_add_part_alternate(cache, "Resistor", 1, 4, false));
  ASSERT_TRUE(cache_add_part_alternate(cache, "Resistor", 1, 2, true));
  EXPECT_EQ(alternates("Resistor", 1), (std::vector<int64_t>{4, 2}));  // in the order added
  EXPECT_EQ(alternates("Resistor", 2), (std::vector<int64_t>{1}));
  EXPECT_TRUE(alternates("Capacitor", 4).empty());

  EXPECT_FALSE(cache_add_part_alternate(cache, "Resistor", 1, 4, false));  // the link exists
  // take also empties the capture: the later check expects the removal message alone, without this
  // one.
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"[qm-api] Failed to add alternate: Alternate link already exists"}));

  // With true both directions go, so 2 no longer lists 1, while the one-way link from 1 to 4
  // stays.
  ASSERT_TRUE(cache_rm_part_alternate(cache, "Resistor", 1, 2, true));
  EXPECT_EQ(alternates("Resistor", 1), (std::vector<int64_t>{4}));
  EXPECT_TRUE(alternates("Resistor", 2).empty());
  EXPECT_FALSE(cache_rm_part_alternate(cache, "Resistor", 1, 2, true));
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "[qm-api] Failed to remove alternate: Part or alternate link does not exist"}));

  int64_t* mark = reinterpret_cast<int64_t*>(this);
  // An unknown part leaves the out alone.
  EXPECT_EQ(cache_get_part_alternates(cache, "Resistor", 99, &mark), 0u);
  EXPECT_EQ(mark, reinterpret_cast<int64_t*>(this));
}

TEST_F(FfiPartsTest, StockHistoryAndServerSearchLeaveTheCacheAlone) {
  LogCapture log;
  Part*** list = reinterpret_cast<Part***>(this);
  EXPECT_EQ(cache_get_stock_history(cache, "Resistor", 1), nullptr);  // no token
  EXPECT_EQ(cache_search_parts_by_mpn(cache, "RC-1", &list), 0u);     // logged out
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(list, reinterpret_cast<Part***>(this));

  login_admin();
  PartStockHistory** history = cache_get_stock_history(cache, "Resistor", 1);
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(stock_history_get_entry_count(history), 2u);
  // Indexes run from 0, so with two entries 2 is just past the end and gives null.
  EXPECT_EQ(stock_history_get_entry(history, 2), nullptr);
  PartStockHistoryEntry** entry = stock_history_get_entry(history, 1);
  EXPECT_EQ(take(stock_history_entry_get_sensor_sn(entry)), "S2");
  EXPECT_EQ(stock_history_entry_get_quantity(entry), 7);
  EXPECT_EQ(stock_history_entry_get_part_ipn(entry), 1);
  // The entry is a cell of its own, released separately from the history it was read from.
  EXPECT_TRUE(free_stock_history_entry(entry));
  EXPECT_EQ(mpn_of(stock_history_get_part(history)), "RC-1");
  EXPECT_TRUE(free_stock_history(history));
  EXPECT_EQ(cache_get_stock_history(cache, "Resistor", 99), nullptr);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"[qm-api] cache_get_stock_history failed: Part does not exist"}));

  size_t n = cache_search_parts_by_mpn(cache, "RC-1", &list);
  EXPECT_EQ(parts_text(list, n), "Resistor:1:RC-1 Resistor:3:RC-1");
  n = cache_search_parts_by_mpn(cache, "nothing", &list);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(free_part_vec(list, n));
  // The history and the searches handed out Resistor parts, yet not even their type was stored, so
  // a later read of such a part would still have to fetch it.
  EXPECT_EQ(cache_part_type_len(cache), 0u);
}

}  // namespace
}  // namespace qm::test
