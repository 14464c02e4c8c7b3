// How values cross the C interface: list orders, empty lists and releases, strings taken over, times,
// money, the export frame, the plain arrays and the log bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "capi/support/guard.hpp"
#include "capi/support/log_bridge.hpp"
#include "capi/support/plain.hpp"
#include "core/log.hpp"
#include "ffi_take.hpp"
#include "log_capture.hpp"
#include "qm/qm_api.h"

namespace qm::ffi_string {
namespace {

using test::take;
using test::take_bare;
using test::take_list;
using test::take_numbers;

// Only the name and the email vary. The email serves as a mark that tells users with equal names
// apart, as in the stability check below.
api::User user(std::string name, std::string email = "") {
  return api::User{std::move(name), "", "", std::move(email), api::UserRole::DefaultRole};
}

// ---- list orders ----

// Users by name byte by byte (upper case first); equal names keep the order the core held them in.
TEST(FfiLists, RecordListsAreStablySortedByTheRecordOrder) {
  User*** users = nullptr;
  // The extra parentheses keep the commas inside the braced list from being read as separators of
  // the macro's arguments.
  ASSERT_EQ((vec_to_tptr<User>({user("bob", "first"), user("Alice"), user("bob", "second"), user("alice")},
                               &users)),
            4u);
  std::vector<std::string> names, emails;
  for (size_t i = 0; i < 4; ++i) {
    // take() releases the string cell that the getter hands out, so after the loop only the user
    // list itself is left for free_user_vec. The dereference relies on each user having a text
    // here, even an empty one.
    names.push_back(*take(user_get_username(users[i])));
    emails.push_back(*take(user_get_email(users[i])));
  }
  // Upper case A (0x41) sorts before lower case a (0x61), and both before b, so the input bob,
  // Alice, bob, alice comes out as Alice, alice, bob, bob.
  EXPECT_EQ(names, (std::vector<std::string>{"Alice", "alice", "bob", "bob"}));
  // The two bobs differ only in their email, so a sort that swapped equal names would show up here
  // and nowhere else.
  EXPECT_EQ(emails[2], "first");
  EXPECT_EQ(emails[3], "second");
  EXPECT_TRUE(free_user_vec(users, 4));

  // Containers by ipn, signed; parts by part type, then ipn.
  auto container = [](int64_t ipn) {
    containers::Container c;
    c.ipn = ipn;
    return c;
  };
  Container*** boxes = nullptr;
  ASSERT_EQ((vec_to_tptr<Container>({container(3), container(-1), container(2)}, &boxes)), 3u);
  // Were the ipn compared as unsigned, -1 would be the largest value and end up last instead of
  // first.
  EXPECT_EQ(container_get_ipn(boxes[0]), -1);
  EXPECT_EQ(container_get_ipn(boxes[2]), 3);
  EXPECT_TRUE(free_container_vec(boxes, 3));

  Part*** parts = nullptr;
  // The input is R 1, C 9, R 0. C comes first although its ipn is the highest, then the two R
  // parts follow as 0 and 1.
  ASSERT_EQ((vec_to_tptr<Part>(
                {parts::Part::create(1, 0, {}, "R", "", ""), parts::Part::create(9, 0, {}, "C", "", ""),
                 parts::Part::create(0, 0, {}, "R", "", "")},
                &parts)),
            3u);
  EXPECT_EQ(*take(part_get_ptype(parts[0])), "C");
  EXPECT_EQ(part_get_ipn(parts[1]), 0);
  EXPECT_EQ(part_get_ipn(parts[2]), 1);
  EXPECT_TRUE(free_part_vec(parts, 3));
}

// Handed out as [greater, lesser], the lesser record comes first.
template <class H>
void expect_lesser_first(record_t<H> greater, record_t<H> lesser) {
  H*** list = nullptr;
  // The greater record is handed in first, so a list left in its given order fails, and so does an
  // order that treats the two records as equal and keeps them in place. A failed ASSERT leaves
  // only this helper; the calling test goes on with its next pair.
  ASSERT_EQ(vec_to_tptr<H>({greater, lesser}, &list), 2u);
  EXPECT_TRUE(*record_of(list[0]) == lesser);
  EXPECT_TRUE(free_cell_array(list, 2));
}

// Every record type that crosses in lists, by the field its order turns on here.
TEST(FfiLists, EachRecordTypeHasItsOrder) {
  // Both times are set to one fixed value, so that two projects differ only in name and ipn,
  // whatever moment each was created at.
  auto prj = [](std::string name, int64_t ipn) {
    auto p = prjs::Prj::create(ipn, std::move(name), "");
    p.time_created = p.time_modified = DateTime();
    return p;
  };
  // The name decides before the ipn: a with ipn 2 precedes b with ipn 1. The next pair has equal
  // names, so there the ipn decides.
  expect_lesser_first<Prj>(prj("b", 1), prj("a", 2));
  expect_lesser_first<Prj>(prj("a", 2), prj("a", 1));
  boms::Bom bom_a, bom_b;
  // With the same name on both, only the ipn is left to decide, and 1 goes before 2.
  bom_a.name = bom_b.name = "main";
  bom_a.ipn = 2;
  bom_b.ipn = 1;
  expect_lesser_first<Bom>(bom_a, bom_b);
  // With equal text the second field decides: 3 precedes 5 even though the third field runs the
  // other way, 9 against 1. In the next pair the text outranks that number, so C with 9 precedes R
  // with 3.
  expect_lesser_first<BomItem>({"R", 5, 1, 0}, {"R", 3, 9, 0});
  expect_lesser_first<BomItem>({"R", 3, 1, 0}, {"C", 9, 1, 0});
  expect_lesser_first<PrjVersion>({"2.0", "", "", {}, {}, {}, {}}, {"1.0", "", "", {}, {}, {}, {}});
  expect_lesser_first<BomVersion>({"b", {}, {}}, {"a", {}, {}});
  // The text is compared byte by byte, not as a number: SN10 precedes SN2 because '1' is below
  // '2'. The numbers 1 and 2 in the third field would give the opposite result if they decided.
  expect_lesser_first<Sensor>({"SN2", "", 1, {}, {}, {}, {}}, {"SN10", "", 2, {}, {}, {}, {}});
  // This order is signed too, so -1 precedes 7.
  expect_lesser_first<ProductionOrder>({7, "", {}, {}, {}, {}}, {-1, "", {}, {}, {}, {}});
  // The first number decides alone here: 2 precedes 3 although the second number, 9 against 0,
  // points the other way.
  expect_lesser_first<ProducedProject>({3, 0, "", "", 0, 0, {}}, {2, 9, "", "", 0, 0, {}});
  expect_lesser_first<OrderSource>({"shop", {}}, {"Shop", {}});
  // The text decides, not the number in front of it: the record numbered 2 precedes the one
  // numbered 1.
  expect_lesser_first<Distributor>({1, "mouser", "", false, {}, {}, {}},
                                   {2, "digikey", "", false, {}, {}, {}});
  // The fourth field outranks the fifth: c with z precedes r with a. When the fourth is equal, as
  // in the next pair, the fifth decides.
  expect_lesser_first<FieldMap>({1, "d", 1, "r", "a", ""}, {1, "d", 1, "c", "z", ""});
  expect_lesser_first<FieldMap>({1, "d", 1, "r", "b", ""}, {1, "d", 1, "r", "a", ""});
  expect_lesser_first<DiscoveryResult>({"resistor", 1, {}, {}, {}}, {"capacitor", 2, {}, {}, {}});
  expect_lesser_first<ApiTokenInfo>({"deploy", 0, {}, {}, false, {}}, {"ci", 0, {}, {}, false, {}});
  expect_lesser_first<WorkerStatus>({"sync", {}, {}, {}}, {"import", {}, {}, {}});
  expect_lesser_first<OidcProviderInfo>({"keycloak", "", {}}, {"Google", "", {}});
}

// Strings, numbers and unsorted numbers each go through their own conversion, and the take helpers
// release what it hands out. A string that is a prefix of another comes first, so ab precedes abc,
// and B (0x42) precedes both.
TEST(FfiLists, StringListsSortByBytesAndNumberListsAsUnsigned) {
  char** strings = nullptr;
  ASSERT_EQ(string_vec_to_cchar_ptr({"abc", "ab", "B"}, &strings), 3u);
  EXPECT_EQ(take_list(strings, 3), (std::vector<std::string>{"B", "ab", "abc"}));

  // Identifiers are positive; a negative one (widened with its sign) comes last.
  uint64_t* numbers = nullptr;
  // Widened with its sign, -1 becomes the largest 64-bit unsigned value. Widened without it, it
  // would be 4294967295 and still come last, which is why the expected list names the exact value.
  ASSERT_EQ(u64_vec_to_ptr(std::vector<int32_t>{5, -1, 3}, &numbers), 3u);
  EXPECT_EQ(take_numbers(numbers, 3), (std::vector<uint64_t>{3, 5, std::numeric_limits<uint64_t>::max()}));

  int64_t* unsorted = nullptr;
  // The values keep the order 7, -2, 5, so a caller may rely on positions. take_numbers releases
  // this signed array through the same function as an unsigned one, since both have 8-byte
  // elements.
  ASSERT_EQ(vec_to_ptr_unsorted<int64_t>(std::vector<int64_t>{7, -2, 5}, &unsorted), 3u);
  EXPECT_EQ(take_numbers(unsorted, 3), (std::vector<int64_t>{7, -2, 5}));
}

// An empty list writes an address that count 0 never releases; a null array is refused.
TEST(FfiLists, EmptyListsAndNullArrays) {
  struct Case {
    const char* name;
    std::function<bool(void*, size_t)> release;
  };
  // Each lambda casts the untyped pointer back to the type its release function takes, so a single
  // loop can drive record lists, string lists and plain arrays alike. A new list type needs its
  // own entry here to be covered.
  const std::vector<Case> cases = {
      {"free_part_vec", [](void* a, size_t n) { return free_part_vec(static_cast<Part***>(a), n); }},
      {"free_prj_vec", [](void* a, size_t n) { return free_prj_vec(static_cast<Prj***>(a), n); }},
      {"cache_free_toplevel_prj_vec",
       [](void* a, size_t n) { return cache_free_toplevel_prj_vec(static_cast<Prj***>(a), n); }},
      {"free_bom_vec", [](void* a, size_t n) { return free_bom_vec(static_cast<Bom***>(a), n); }},
      {"free_item_vec", [](void* a, size_t n) { return free_item_vec(static_cast<BomItem***>(a), n); }},
      {"free_user_vec", [](void* a, size_t n) { return free_user_vec(static_cast<User***>(a), n); }},
      {"free_sensor_vec", [](void* a, size_t n) { return free_sensor_vec(static_cast<Sensor***>(a), n); }},
      {"free_distributor_vec",
       [](void* a, size_t n) { return free_distributor_vec(static_cast<Distributor***>(a), n); }},
      {"free_container_vec", [](void* a, size_t n) { return free_container_vec(static_cast<Container***>(a), n); }},
      {"free_production_order_vec",
       [](void* a, size_t n) { return free_production_order_vec(static_cast<ProductionOrder***>(a), n); }},
      {"free_order_source_vec",
       [](void* a, size_t n) { return free_order_source_vec(static_cast<OrderSource***>(a), n); }},
      {"free_produced_project_vec",
       [](void* a, size_t n) { return free_produced_project_vec(static_cast<ProducedProject***>(a), n); }},
      {"free_prj_version_vec",
       [](void* a, size_t n) { return free_prj_version_vec(static_cast<PrjVersion***>(a), n); }},
      {"free_bom_version_vec",
       [](void* a, size_t n) { return free_bom_version_vec(static_cast<BomVersion***>(a), n); }},
      {"free_bom_csv_line_vec",
       [](void* a, size_t n) { return free_bom_csv_line_vec(static_cast<BomCsvLine***>(a), n); }},
      {"free_field_map_vec", [](void* a, size_t n) { return free_field_map_vec(static_cast<FieldMap***>(a), n); }},
      {"free_discovery_result_vec",
       [](void* a, size_t n) { return free_discovery_result_vec(static_cast<DiscoveryResult***>(a), n); }},
      {"free_api_token_info_vec",
       [](void* a, size_t n) { return free_api_token_info_vec(static_cast<ApiTokenInfo***>(a), n); }},
      {"free_worker_status_vec",
       [](void* a, size_t n) { return free_worker_status_vec(static_cast<WorkerStatus***>(a), n); }},
      {"free_oidc_provider_info_vec",
       [](void* a, size_t n) { return free_oidc_provider_info_vec(static_cast<OidcProviderInfo***>(a), n); }},
      {"free_string_vec", [](void* a, size_t n) { return free_string_vec(static_cast<char**>(a), n); }},
      {"free_u64_vec", [](void* a, size_t n) { return free_u64_vec(static_cast<uint64_t*>(a), n); }},
      {"free_i64_vec", [](void* a, size_t n) { return free_i64_vec(static_cast<int64_t*>(a), n); }},
      {"free_i32_vec", [](void* a, size_t n) { return free_i32_vec(static_cast<int32_t*>(a), n); }},
      {"free_part_id_vec", [](void* a, size_t n) { return free_part_id_vec(static_cast<PartIdFfi*>(a), n); }},
      {"free_version_id_vec",
       [](void* a, size_t n) { return free_version_id_vec(static_cast<VersionIdFfi*>(a), n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same address goes to one release function after another, so none of them may free it or
    // read an entry behind it.
    EXPECT_TRUE(c.release(empty_list(), 0));
    // The count of 3 is deliberate: the null array has to be refused before any entry is read.
    EXPECT_FALSE(c.release(nullptr, 3));
  }

  // The pointer starts out null, so the comparison with empty_list() proves that the out parameter
  // is written even when there are no entries.
  User*** users = nullptr;
  EXPECT_EQ(vec_to_tptr<User>({}, &users), 0u);
  EXPECT_EQ(static_cast<void*>(users), empty_list());
  char** strings = nullptr;
  EXPECT_EQ(string_vec_to_cchar_ptr({}, &strings), 0u);
  EXPECT_TRUE(free_string_vec(strings, 0));
}

// Single releases: null refused, a cell holding nothing released with answer false.
TEST(FfiLists, CellsHoldingNothing) {
  EXPECT_FALSE(free_user(nullptr));
  EXPECT_FALSE(free_user(new_empty_cell<User>()));
  EXPECT_TRUE(free_user(new_cell<User>(user("ann"))));

  // A list with a null entry and an empty cell between users: all released, answer true.
  auto** list = static_cast<User***>(std::malloc(4 * sizeof(User**)));
  // The array comes from malloc because free_user_vec releases the array as well as its entries.
  // The last user stands behind the null entry and the empty cell, so a release that stopped at
  // either would leak it.
  list[0] = new_cell<User>(user("a"));
  list[1] = nullptr;
  list[2] = new_empty_cell<User>();
  list[3] = new_cell<User>(user("b"));
  // A list release differs from a single one here: free_user answers false for an empty cell,
  // while the list answers true with one inside.
  EXPECT_TRUE(free_user_vec(list, 4));

  // Strings: a cell holding no string is still released with answer true.
  auto** cell = static_cast<char**>(std::malloc(sizeof(char*)));
  *cell = nullptr;
  EXPECT_TRUE(free_string(cell));
  EXPECT_FALSE(free_string(nullptr));
  EXPECT_FALSE(free_cstring(nullptr));

  // The stock history's releases answer true for every non-null cell.
  EXPECT_TRUE(free_stock_history(new_empty_cell<PartStockHistory>()));
  EXPECT_TRUE(free_stock_history_entry(new_empty_cell<PartStockHistoryEntry>()));
  EXPECT_FALSE(free_stock_history(nullptr));

  api::Config config;
  config.base_url = "inventory.example";
  config.port = 8443;
  // config_out hands out a block of its own, which must be read before free_config takes it back.
  ConfigFfi* out = config_out(config);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out->base_url, "inventory.example");
  EXPECT_EQ(out->port, 8443);
  EXPECT_TRUE(free_config(out));
  EXPECT_FALSE(free_config(nullptr));
}

// ---- strings ----

TEST(FfiStrings, BorrowedStringsMustBeUtf8) {
  EXPECT_FALSE(borrow(nullptr));
  // The byte 0xC3 opens a two-byte UTF-8 sequence. Without its second byte the text is refused;
  // with 0xA9 after it, the next line accepts it.
  EXPECT_FALSE(borrow("caf\xc3"));  // cut inside a sequence
  EXPECT_EQ(borrow("caf\xc3\xa9"), std::string_view("caf\xc3\xa9"));
  // A null array is refused only when the count says there should be entries. With count 0, as in
  // the last check, it yields an empty list, which is a different answer from none.
  EXPECT_FALSE(borrow_all(nullptr, 2));
  const char* with_null[] = {"a", nullptr};
  // One null entry makes the whole list fail; the valid one before it is not returned alone.
  EXPECT_FALSE(borrow_all(with_null, 2));
  EXPECT_EQ(borrow_all(nullptr, 0), std::vector<std::string>{});
}

// A taken-over string is released by the core and the caller's cell holds null; with a null handle the
// caller keeps it.
TEST(FfiStrings, TakenOverStrings) {
  Part** part = new_part(0, 1, "M", "F", "R");
  // The string is made with strdup because the setter takes it over and releases it.
  char* mpn = strdup("NEW-MPN");
  EXPECT_TRUE(part_set_mpn(part, &mpn));
  // The cleared pointer tells the caller that the string is gone, so it is not freed a second
  // time.
  EXPECT_EQ(mpn, nullptr);
  EXPECT_EQ(*take(part_get_mpn(part)), "NEW-MPN");

  char* bad = strdup("\xff");
  EXPECT_FALSE(part_set_mfg(part, &bad));  // taken and released, the part unchanged
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(*take(part_get_mfg(part)), "F");

  char* kept = strdup("kept");
  EXPECT_FALSE(part_set_ptype(nullptr, &kept));
  EXPECT_STREQ(kept, "kept");
  // Nothing was taken over, so the test must free the string itself. A caller can tell the two
  // cases apart by whether its pointer was cleared, not by the false answer, which both give.
  std::free(kept);

  // A cell that holds null and a missing cell are both answered with false, and neither gives the
  // core a string to release.
  char* none = nullptr;
  EXPECT_FALSE(part_set_ptype(part, &none));
  EXPECT_FALSE(part_set_ptype(part, nullptr));
  EXPECT_TRUE(free_part(part));
}

// Text is handed out up to an embedded NUL, and the length getters report what was handed out.
TEST(FfiStrings, HandedOutTextStopsAtNul) {
  char* out = nullptr;
  // The explicit length 5 is needed to get the NUL into the string at all. The result is 2, the
  // length of ab, and not 5.
  EXPECT_EQ(cchar_out(std::string("ab\0cd", 5), &out), 2u);
  EXPECT_EQ(take_bare(out), "ab");
  EXPECT_EQ(cchar_out("x", nullptr), 0u);
  EXPECT_EQ(*take(string_to_cchar_ptr(std::optional<std::string>("y"))), "y");
  // A missing text gives a null cell, not a cell that holds null; take() accepts either.
  EXPECT_EQ(string_to_cchar_ptr(std::optional<std::string>()), nullptr);
}

// ---- time and money ----

TEST(FfiTime, UnixSecondsAreTheWholeSecondAtOrBefore) {
  struct Case {
    const char* text;
    int64_t seconds;
  };
  // Rounding goes down, not towards zero: half a second before the epoch is -1, where truncation
  // would give 0. After the epoch the fraction is simply dropped, so .999 stays in its second.
  for (const Case& c :
       {Case{"1970-01-01T00:00:00Z", 0}, Case{"1969-12-31T23:59:59.5Z", -1},
        Case{"2024-01-01T00:00:00.999Z", 1704067200}, Case{"0001-01-01T00:00:00Z", -62135596800}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(time_to_i64(*DateTime::parse_rfc3339(c.text)), c.seconds);
  }
  // A missing time and the epoch itself both cross as 0. On the way back 0 means none, so the
  // epoch does not survive a round trip.
  EXPECT_EQ(time_to_i64(std::optional<DateTime>()), 0);

  // Passed in: above 0 an instant; 0, negative or beyond the date range none.
  EXPECT_EQ(time_from_i64(1704067200), DateTime::from_unix(1704067200));
  for (int64_t none : {int64_t{0}, int64_t{-5}, DateTime::kMaxUnix + 1})
    EXPECT_FALSE(time_from_i64(none)) << none;
}

TEST(FfiMoney, DecimalsAsDoubles) {
  // The comparison is exact on purpose: the decimal 0.1 must become the very double that the
  // literal 0.1 denotes.
  EXPECT_EQ(money_to_f64(*Decimal::parse("0.1")), 0.1);
  EXPECT_EQ(money_to_f64(std::optional<Decimal>()), 0.0);
  // 2.5 has an exact binary form, so the decimal can be compared without a tolerance. NaN and
  // infinity have no decimal value and give none.
  EXPECT_EQ(money_from_f64(2.5), Decimal::parse("2.5"));
  EXPECT_FALSE(money_from_f64(std::nan("")));
  EXPECT_FALSE(money_from_f64(INFINITY));
}

// ---- the export frame ----

TEST(FfiGuard, AnExceptionBecomesTheFailureValueAndOneErrorLine) {
  test::LogCapture log;
  // The lambda only throws, so its return type has to be spelled out. The value -7 can only come
  // from the failure argument.
  EXPECT_EQ(guarded<int64_t>("part_get_ipn", -7, []() -> int64_t { throw std::bad_alloc(); }), -7);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] part_get_ipn failed: std::bad_alloc"}));
  // An int is not a std::exception and has no message to quote, hence the fixed wording. With no
  // return value, the log line is the only sign of the failure. The check after it expects this
  // line alone, so the earlier take() must have emptied the capture.
  guarded_void("part_vec_sort_ipn", [] { throw 42; });
  EXPECT_EQ(log.take(), (std::vector<std::string>{"[qm-api] part_vec_sort_ipn failed: unknown exception"}));
}

// ---- plain arrays ----

TEST(FfiPlain, PartsToOrderSortedByPartAndReleasedWhole) {
  PartQuantity* rows = nullptr;
  const parts::Part r5 = parts::Part::create(5, 0, {}, "R", "", "");
  const parts::Part c9 = parts::Part::create(9, 0, {}, "C", "", "");
  const parts::Part r1 = parts::Part::create(1, 0, {}, "R", "", "");
  // The input R 5, C 9, R 1 comes out as C 9, R 1, R 5, and each quantity moves with its part: the
  // 30 given for R 1 ends up in the middle row.
  ASSERT_EQ(part_quantities_out({{&r5, 10}, {&c9, 20}, {&r1, 30}}, &rows), 3u);
  EXPECT_EQ(*take(part_get_ptype(rows[0].part)), "C");
  EXPECT_EQ(rows[1].quantity, 30);
  EXPECT_EQ(part_get_ipn(rows[2].part), 5);
  PartQuantity* const kept = rows;
  // This releases the parts in the rows along with the array, so no part handle read from a row
  // may be used afterwards.
  EXPECT_TRUE(free_vec_partquantity(&rows, 3));
  EXPECT_EQ(rows, kept);  // the caller's pointer is not changed

  // A null or empty cell in the middle: every other part is still released, the answer is false.
  const parts::Part blank;
  ASSERT_EQ(part_quantities_out({{&blank, 1}, {&blank, 2}, {&blank, 3}}, &rows), 3u);
  // The part is released before its handle is overwritten with null, since otherwise the test
  // itself would leak it. The second row's cell is treated the same way before an empty one
  // replaces it.
  free_part(rows[0].part);
  rows[0].part = nullptr;
  free_cell(rows[1].part);
  rows[1].part = new_empty_cell<Part>();
  EXPECT_FALSE(free_vec_partquantity(&rows, 3));

  // The array behind rows was released just above, so a count of 0 must be answered without
  // touching it.
  EXPECT_TRUE(free_vec_partquantity(&rows, 0));
  // Two kinds of null are refused: no pointer to the array at all, and a pointer to a null array.
  EXPECT_FALSE(free_vec_partquantity(nullptr, 1));
  PartQuantity* null_array = nullptr;
  EXPECT_FALSE(free_vec_partquantity(&null_array, 1));

  // A single row comes from malloc because free_partquantity releases the row as well as the part
  // it holds.
  auto* single = static_cast<PartQuantity*>(std::malloc(sizeof(PartQuantity)));
  single->part = new_cell<Part>(parts::Part());
  single->quantity = 1;
  EXPECT_TRUE(free_partquantity(single));
  single = static_cast<PartQuantity*>(std::malloc(sizeof(PartQuantity)));
  single->part = new_empty_cell<Part>();
  EXPECT_FALSE(free_partquantity(single));
  EXPECT_FALSE(free_partquantity(nullptr));
}

TEST(FfiPlain, KeyArraysKeepTheGivenOrder) {
  PartIdFfi* ids = nullptr;
  // R 5 stays ahead of C 1. The order used for part records would have put C first.
  ASSERT_EQ(part_ids_out({{"R", 5}, {"C", 1}}, &ids), 2u);
  EXPECT_STREQ(ids[0].ptype, "R");
  EXPECT_EQ(ids[1].ipn, 1);
  EXPECT_TRUE(free_part_id_vec(ids, 2));

  VersionIdFfi* versions = nullptr;
  ASSERT_EQ(version_ids_out({{7, "2.0"}, {3, "1.0"}}, &versions), 2u);
  EXPECT_EQ(versions[0].ipn, 7);
  EXPECT_STREQ(versions[1].version, "1.0");
  EXPECT_TRUE(free_version_id_vec(versions, 2));
}

// ---- the log bridge ----

struct Received {
  uint32_t level;
  // The text is copied into a string of its own, so it can be compared after the callback has
  // returned.
  std::string message;
  bool operator==(const Received&) const = default;
};
// The callbacks are plain functions with no argument for user data, so what they receive has to be
// kept in globals, which SetUp empties before each test.
std::vector<Received> g_first;
std::vector<Received> g_second;
void first_callback(uint32_t level, const char* message) {
  g_first.push_back({level, message});
}
void second_callback(uint32_t level, const char* message) {
  g_second.push_back({level, message});
}

class FfiLogBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is cleared first because the bridge leaves an installed one in place; one left over
    // from elsewhere would keep the callbacks from receiving anything.
    log::set_sink({});
    g_first.clear();
    g_second.clear();
  }
  void TearDown() override {
    logging::set_log_callback(nullptr);
    log::set_sink({});
    // The level ends at Off, and SetUp does not raise it again, so each test depends on its own
    // calls to let lines through.
    log::set_max_level(log::Level::Off);
  }
};

TEST_F(FfiLogBridge, LevelCodesAndTheLinesThatNeverArrive) {
  logging::set_log_callback(first_callback);
  log::write(log::Level::Error, "t", "[qm-api] e");
  log::write(log::Level::Warn, "t", "[qm-api] w");
  log::write(log::Level::Info, "t", "[qm-api] i");
  log::write(log::Level::Debug, "t", "[qm-api] d");
  log::write(log::Level::Trace, "t", "[qm-api trace] never");
  // The 16 bytes are 12 up to the end of cut, the NUL, and 3 for off. Such a line is dropped
  // whole, not delivered shortened to its first 12 bytes.
  log::write(log::Level::Warn, "t", std::string_view("[qm-api] cut\0off", 16));
  EXPECT_EQ(g_first, (std::vector<Received>{
                         {3, "[qm-api] e"}, {2, "[qm-api] w"}, {1, "[qm-api] i"}, {0, "[qm-api] d"}}));
  // Trace shares code 0 with Debug, so a receiver could not tell them apart by code; trace lines
  // are held back before they reach the callback.
  EXPECT_EQ(logging::level_code(log::Level::Trace), 0u);
}

TEST_F(FfiLogBridge, TheLastCallbackWinsAndCreatingTheCacheKeepsIt) {
  logging::set_log_callback(first_callback);
  logging::set_log_callback(second_callback);
  // init() runs after the callback is set and must not replace it, so a host may register its
  // callback before it creates a cache.
  logging::init();  // what creating a cache does
  log::write(log::Level::Info, "t", "[qm-api] to the second");
  EXPECT_TRUE(g_first.empty());
  EXPECT_EQ(g_second, (std::vector<Received>{{1, "[qm-api] to the second"}}));
}

TEST_F(FfiLogBridge, WithoutACallbackLinesGoToStandardError) {
  // Setting a callback and then clearing it checks that the first one is really dropped, not just
  // that none was ever set.
  logging::set_log_callback(first_callback);
  logging::set_log_callback(nullptr);
  ::testing::internal::CaptureStderr();
  log::write(log::Level::Info, "qm_api::data", "[qm-api] init: no disk cache, performing full download");
  // The output is the message and a line break, without the level or the target qm_api::data.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[qm-api] init: no disk cache, performing full download\n");
  EXPECT_TRUE(g_first.empty());
}

// Another sink already installed (a host of the facade's own) is left in place.
TEST_F(FfiLogBridge, AnInstalledSinkIsKept) {
  std::vector<std::string> own;
  // The sink must be in place before set_log_callback is called, as the order decides which of the
  // two receives lines.
  log::set_sink([&](log::Level, std::string_view, std::string_view m) { own.emplace_back(m); });
  logging::set_log_callback(first_callback);
  log::write(log::Level::Info, "t", "[qm-api] mine");
  // The line arrives once at the host's own sink, and the callback set afterwards gets nothing.
  EXPECT_EQ(own, (std::vector<std::string>{"[qm-api] mine"}));
  EXPECT_TRUE(g_first.empty());
}

}  // namespace
}  // namespace qm::ffi_string
