// The record functions of the C interface as the front end calls them: parts, projects, BOMs,
// production, containers, sensors, distributors, users and change-log entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "capi/support/handles.hpp"
#include "ffi_take.hpp"
#include "json/value.hpp"
#include "qm/qm_api.h"

namespace {

namespace fs = qm::ffi_string;
using qm::DateTime;
using qm::test::take;
using qm::test::take_bare;
using qm::test::take_list;
using qm::test::take_numbers;

// The parse result is dereferenced unchecked, so callers must pass well-formed RFC 3339 text.
DateTime at(const char* text) {
  return *DateTime::parse_rfc3339(text);
}

// Reads one record from JSON text through the interface: the text is taken over from a strdup'ed cell.
// The standard-output line of a failed read is returned through `printed`.
template <class H>
H** from_json(H** (*read)(char**), const std::string& text, std::string* printed = nullptr) {
  // The reader takes ownership, so it gets a heap copy and never the string's own buffer.
  char* owned = strdup(text.c_str());
  ::testing::internal::CaptureStdout();
  // The call sits between the start and the end of the capture, so a parser message lands in `out`
  // and not in the test log.
  H** cell = read(&owned);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(owned, nullptr);  // taken over: the caller's cell holds null
  if (printed) *printed = out;
  return cell;
}

// ---- parts ----

TEST(FfiPart, NewPartAndLifecycleIndexes) {
  struct Case {
    uint64_t given;
    int32_t stored;
  };
  // Indexes 0, 1 and 3 are stored as given, while 5, 7 and UINT64_MAX become 0. The case of 5
  // matters because a part read from JSON can hold that value, as the end of this test shows, but
  // new_part cannot set it.
  for (const Case& c : {Case{3, 3}, Case{1, 1}, Case{0, 0}, Case{5, 0}, Case{7, 0}, Case{UINT64_MAX, 0}}) {
    SCOPED_TRACE(c.given);
    Part** p = new_part(0, c.given, "RC0603", "Yageo", "resistor");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(part_get_ipn(p), 0);
    EXPECT_EQ(part_get_q(p), 0);
    EXPECT_EQ(part_get_status(p), c.stored);
    EXPECT_EQ(part_get_lifecycle(p), c.stored);
    // A new part belongs to no project, which the number shows as -1 and the version as a null
    // cell.
    EXPECT_EQ(part_get_prj_ipn(p), -1);
    EXPECT_EQ(part_get_prj_version(p), nullptr);
    EXPECT_TRUE(free_part(p));
  }
  EXPECT_EQ(new_part(0, 1, nullptr, "Yageo", "resistor"), nullptr);
  // The byte C3 opens a two-byte UTF-8 sequence that never ends, so the text is not valid UTF-8
  // and no part is made.
  EXPECT_EQ(new_part(0, 1, "RC0603", "Yageo", "\xc3"), nullptr);

  Part** p = new_part(0, 2, "M", "F", "R");
  // An index out of range is not a failure: the setter answers true and stores 0, just as new_part
  // does.
  EXPECT_TRUE(part_set_status(p, 9));
  EXPECT_EQ(part_get_status(p), 0);
  EXPECT_TRUE(part_set_status(p, 4));
  EXPECT_EQ(part_get_lifecycle(p), 4);
  EXPECT_TRUE(free_part(p));

  // MaxStatus occurs only in parts read from JSON: stored 5, shown 0.
  Part** max = from_json(part_from_json,
                         R"([{"ipn":1,"lifecycle":"maxStatus","ptype":"R","mpn":"M","mfg":"F",)"
                         R"("timeCreated":"2024-03-01T09:30:00Z","timeModified":"2024-03-01T09:30:00Z",)"
                         R"("dist":{},"info":{}}])");
  EXPECT_EQ(part_get_status(max), 5);
  EXPECT_EQ(part_get_lifecycle(max), 0);
  EXPECT_EQ(part_get_time_created(max), 1709285400);
  EXPECT_TRUE(free_part(max));
}

// What a null cell gives, getter by getter.
TEST(FfiPart, NullHandleResults) {
  char* out = nullptr;
  EXPECT_EQ(part_get_ipn(nullptr), 0);
  EXPECT_EQ(part_get_status(nullptr), 0);
  // Only the lifecycle getter tells a null part from a real one: the 0 from part_get_status is
  // also a valid index.
  EXPECT_EQ(part_get_lifecycle(nullptr), -1);
  EXPECT_EQ(part_get_prj_ipn(nullptr), -1);
  EXPECT_EQ(part_get_mpn(nullptr), nullptr);
  EXPECT_EQ(part_dist_get_names(nullptr), nullptr);
  EXPECT_EQ(part_dist_get_pb(nullptr, "Mouser", 1), 0.0);
  EXPECT_EQ(part_get_moq(nullptr, &out), 0);
  // With no part there is no text: the size is 0 and the out pointer keeps the null it started
  // with.
  EXPECT_EQ(part_to_json(nullptr, &out), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(part_set_ipn(nullptr, 3));
  EXPECT_FALSE(part_add_alternate(nullptr, 3));
  Part** empty = fs::new_empty_cell<Part>();
  // A cell that holds no record answers like a null cell, so callers need not tell the two apart
  // before reading.
  EXPECT_EQ(part_get_lifecycle(empty), -1);
  EXPECT_FALSE(part_rm_alternate(empty, 3));
  EXPECT_EQ(part_from_json(nullptr), nullptr);
  // False here says that the cell held no record.
  EXPECT_FALSE(free_part(empty));
}

// Breaks 100 at 1.0, 100 at 2.0 and 10 at 0.5 at one distributor.
TEST(FfiPart, PriceBreaksAreLookedUpExactly) {
  Part** p = new_part(0, 1, "M", "F", "R");
  ASSERT_TRUE(part_add_dist(p, "Mouser", "603-M"));
  // Both breaks of 100 are kept side by side. The lookup below answers 1.0 for that quantity, the
  // price of the one added first.
  EXPECT_TRUE(part_dist_add_pb(p, "Mouser", 100, 1.0));
  EXPECT_TRUE(part_dist_add_pb(p, "Mouser", 100, 2.0));
  EXPECT_TRUE(part_dist_add_pb(p, "Mouser", 10, 0.5));
  // Refused breaks change nothing; only a quantity beyond the signed range is a failure.
  EXPECT_TRUE(part_dist_add_pb(p, "Digikey", 1, 9.0));
  EXPECT_TRUE(part_dist_add_pb(p, "Mouser", 1, std::nan("")));
  // UINT64_MAX does not fit a signed 64-bit quantity. This is the one refusal reported as false;
  // the unknown distributor and the NaN price above answer true although nothing is stored.
  EXPECT_FALSE(part_dist_add_pb(p, "Mouser", UINT64_MAX, 1.0));
  EXPECT_EQ(part_get_dist_pb_len(p, "Mouser"), 3u);

  struct Case {
    uint64_t quantity;
    double price;
  };
  // A quantity between two breaks does not fall back to the lower one: 50 lies between 10 and 100
  // and still gives 0.0, not the 0.5 of the break at 10.
  for (const Case& c : {Case{100, 1.0}, Case{10, 0.5}, Case{50, 0.0}, Case{1, 0.0}, Case{UINT64_MAX, 0.0}}) {
    EXPECT_EQ(part_dist_get_pb(p, "Mouser", c.quantity), c.price) << c.quantity;
  }
  EXPECT_EQ(part_dist_get_pb(p, "Digikey", 100), 0.0);

  uint64_t* quantities = nullptr;
  ASSERT_EQ(part_dist_get_pb_quantities(p, "Mouser", &quantities), 3u);
  // Quantities come out ascending with duplicates kept: added as 100, 100, 10, they read 10, 100,
  // 100.
  EXPECT_EQ(take_numbers(quantities, 3), (std::vector<uint64_t>{10, 100, 100}));
  EXPECT_EQ(part_dist_get_pb_quantities(p, "Digikey", &quantities), 0u);
  EXPECT_EQ(part_dist_get_moq(p, "Mouser"), 10);
  EXPECT_EQ(part_dist_get_moq(p, nullptr), 0);
  EXPECT_EQ(*take(part_get_dist_pn(p, "Mouser")), "603-M");
  // The refused break for Digikey did not create an entry for that distributor, so there is no
  // part number to give.
  EXPECT_EQ(part_get_dist_pn(p, "Digikey"), nullptr);

  // Removal goes by quantity and takes both breaks of 100, which leaves only the break at 10.
  EXPECT_TRUE(part_dist_rm_pb(p, "Mouser", 100));
  EXPECT_EQ(part_get_dist_pb_len(p, "Mouser"), 1u);

  // Adding the distributor again replaces its entry, breaks and all.
  EXPECT_TRUE(part_add_dist(p, "Mouser", "603-NEW"));
  EXPECT_EQ(part_get_dist_pb_len(p, "Mouser"), 0u);
  // A distributor without breaks has no smallest quantity and answers 0.
  EXPECT_EQ(part_dist_get_moq(p, "Mouser"), 0);
  EXPECT_EQ(*take(part_get_dist_pn(p, "Mouser")), "603-NEW");
  EXPECT_TRUE(free_part(p));
}

// A distributor's figure is its smallest break, and the part's figure comes with the name of the
// distributor it belongs to. Mouser's breaks 100, 10, 10 give 10 and Digikey's only break gives
// 25, so the part answers 10 and "Mouser".
TEST(FfiPart, MinimumOrderQuantities) {
  Part** p = new_part(0, 1, "M", "F", "R");
  char* name = nullptr;
  EXPECT_EQ(part_get_moq(p, &name), 0);  // no distributor: nothing written
  EXPECT_EQ(name, nullptr);
  part_add_dist(p, "Mouser", "m");
  for (uint64_t q : {100, 10, 10}) part_dist_add_pb(p, "Mouser", q, 1.0);
  part_add_dist(p, "Digikey", "d");
  part_dist_add_pb(p, "Digikey", 25, 1.0);
  EXPECT_EQ(part_dist_get_moq(p, "Mouser"), 10);
  // Without a place for the name the answer is 0 although breaks exist, so a caller cannot ask for
  // the number alone.
  EXPECT_EQ(part_get_moq(p, nullptr), 0);
  EXPECT_EQ(part_get_moq(p, &name), 10);
  EXPECT_EQ(take_bare(name), "Mouser");

  // Names come in sorted order, not in the order added: Mouser went in first and is listed second.
  // The length comes from a separate call and must belong to the same, unchanged part.
  char** names = part_dist_get_names(p);
  EXPECT_EQ(take_list(names, part_dist_get_len(p)), (std::vector<std::string>{"Digikey", "Mouser"}));
  EXPECT_TRUE(free_part(p));
}

TEST(FfiPart, InformationFieldsAndAlternates) {
  Part** p = new_part(0, 1, "M", "F", "R");
  EXPECT_TRUE(part_add_info(p, "tolerance", "5%"));
  EXPECT_TRUE(part_add_info(p, "Resistance", "10k"));
  // A key is held once. Adding it again replaces the value, so three additions leave two fields
  // and "1%" wins over "5%".
  EXPECT_TRUE(part_add_info(p, "tolerance", "1%"));
  // Removing a key that is not there still counts as success.
  EXPECT_TRUE(part_rm_info(p, "absent"));
  EXPECT_EQ(part_info_get_len(p), 2u);
  char** keys = nullptr;
  ASSERT_EQ(part_get_info_keys(p, &keys), 2u);
  // The keys are sorted, although "tolerance" was added first.
  EXPECT_EQ(take_list(keys, 2), (std::vector<std::string>{"Resistance", "tolerance"}));
  EXPECT_EQ(*take(part_get_info_val(p, "tolerance")), "1%");
  EXPECT_EQ(part_get_info_val(p, "absent"), nullptr);

  // Alternates keep their own order; adding one already listed changes nothing.
  for (int64_t ipn : {9, 4, 9, 7}) EXPECT_TRUE(part_add_alternate(p, ipn));
  int64_t* alternates = nullptr;
  ASSERT_EQ(part_get_alternates(p, &alternates), 3u);
  EXPECT_EQ(take_numbers(alternates, 3), (std::vector<int64_t>{9, 4, 7}));
  EXPECT_TRUE(part_rm_alternate(p, 4));
  // As with information fields, removing an alternate that is not listed answers true and leaves
  // the list as it was.
  EXPECT_TRUE(part_rm_alternate(p, 123));
  EXPECT_EQ(part_get_alternates_len(p), 2u);
  EXPECT_TRUE(free_part(p));
}

TEST(FfiPart, JsonTextOutAndIn) {
  Part** p = new_part(0, 3, "RC0603", "Yageo", "resistor");
  part_add_info(p, "tolerance", "1%");
  char* json = nullptr;
  // Without an out pointer there is nowhere to put the text, so the size is 0 even for a good
  // part.
  EXPECT_EQ(part_to_json(p, nullptr), 0u);
  const size_t size = part_to_json(p, &json);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(size, std::strlen(json) + 1);
  const std::string text = take_bare(json);
  // One part is written as an array around it. part_from_json expects the same form, which is why
  // the empty array is among the bad texts below.
  EXPECT_EQ(text.front(), '[');

  // Writing the part read back must give the same text, so a field that is written but not read,
  // or read differently, shows up here.
  Part** back = from_json(part_from_json, text);
  char* again = nullptr;
  part_to_json(back, &again);
  EXPECT_EQ(take_bare(again), text);
  EXPECT_TRUE(free_part(back));
  EXPECT_TRUE(free_part(p));

  // Text that holds no part: a cell holding nothing, and the parser's message on standard output
  // without a line end.
  for (const char* bad : {"not json", "[]", "\xff"}) {
    SCOPED_TRACE(bad);
    std::string printed;
    Part** none = from_json(part_from_json, bad, &printed);
    // Bad text still gives a cell, only an empty one; a null cell comes back when the argument
    // itself is null. Callers therefore have to look inside the cell to see whether reading
    // worked.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(*none, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The size check after it makes sure that a message follows the prefix.
    EXPECT_EQ(printed.rfind("JSON Parsing failed: ", 0), 0u) << printed;
    EXPECT_GT(printed.size(), std::strlen("JSON Parsing failed: "));
    EXPECT_NE(printed.back(), '\n');
    EXPECT_FALSE(free_part(none));
  }
}

TEST(FfiPart, Validation) {
  Part** p = new_part(0, 1, "M", "F", "R");
  part_add_info(p, "b", "1");
  part_add_info(p, "c", "2");
  // The part has fields "b" and "c". The null entry is skipped and "a", listed twice, is reported
  // once, so the result holds two errors: "a" is missing and "c" is unexpected.
  const char* required[] = {"a", nullptr, "b", "a"};
  PartValidationResult** result = validate_part_info(p, required, 4);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(validation_result_error_count(result), 2u);
  char** fields = nullptr;
  ASSERT_EQ(validation_result_get_error_fields(result, &fields), 2u);
  EXPECT_EQ(take_list(fields, 2), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(*take(validation_result_get_field_error(result, "a")), "missing required field");
  EXPECT_EQ(*take(validation_result_get_field_error(result, "c")), "unexpected field");
  // A field that is both required and present has no error, which reads as a null cell.
  EXPECT_EQ(validation_result_get_field_error(result, "b"), nullptr);
  EXPECT_TRUE(free_validation_result(result));

  const char* same[] = {"c", "b"};
  // When the fields match, no result is made at all, and the order of the required names does not
  // matter.
  EXPECT_EQ(validate_part_info(p, same, 2), nullptr);
  // A null list of names also gives null, so a null result alone does not prove that the part was
  // checked.
  EXPECT_EQ(validate_part_info(p, nullptr, 1), nullptr);
  EXPECT_EQ(validation_result_error_count(nullptr), 0u);
  EXPECT_TRUE(free_part(p));
}

TEST(FfiPart, SortsOfAHandedOutList) {
  auto part = [](const char* ptype, int64_t ipn, const char* mpn, qm::Lifecycle l) {
    auto p = qm::parts::Part::create(ipn, 0, l, ptype, "F", mpn);
    return p;
  };
  Part*** list = nullptr;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // cells_out keeps the given order, so the list starts unsorted as 1, 3, 2, 4.
  ASSERT_EQ((fs::cells_out<Part>(
                {part("R", 1, "ZZ", qm::Lifecycle::Obsolete), part("C", 3, "BB", qm::Lifecycle::Production),
                 part("C", 2, "AA", qm::Lifecycle::Obsolete), part("R", 4, "AA", qm::Lifecycle::Production)},
                &list)),
            true);
  // Captures the list by reference and reads it anew on each call, because the sorts rearrange the
  // cells within the same array.
  auto ipns = [&] {
    std::vector<int64_t> out;
    for (size_t i = 0; i < 4; ++i) out.push_back(part_get_ipn(list[i]));
    return out;
  };
  part_vec_sort_mpn(list, 4);  // every C before every R, whatever the MPNs
  EXPECT_EQ(ipns(), (std::vector<int64_t>{2, 3, 4, 1}));
  // The type still comes first; within it, Production goes before Obsolete. Type C gives 3 then 2,
  // type R gives 4 then 1.
  part_vec_sort_status(list, 4);
  EXPECT_EQ(ipns(), (std::vector<int64_t>{3, 2, 4, 1}));
  // The number orders parts only within their type, so 3 of type C stands before 1 of type R.
  part_vec_sort_ipn(list, 4);
  EXPECT_EQ(ipns(), (std::vector<int64_t>{2, 3, 1, 4}));
  // A null list is left alone even when the count says 4.
  part_vec_sort_ipn(nullptr, 4);
  EXPECT_TRUE(free_part_vec(list, 4));
}

TEST(FfiPart, StockHistory) {
  qm::parts::history::PartStockHistory history;
  history.part = qm::parts::Part::create(5, 0, {}, "R", "F", "M");
  history.entries.push_back({"S1", 10, at("2024-01-01T00:00:00Z"), "R", 5});
  // This entry names no part, which its getters below report as a null type cell and an ipn of -1.
  history.entries.push_back({"S2", 4, at("2024-01-02T00:00:00Z"), std::nullopt, std::nullopt});
  PartStockHistory** h = fs::new_cell<PartStockHistory>(std::move(history));
  ASSERT_EQ(stock_history_get_entry_count(h), 2u);
  // Two entries have indexes 0 and 1, so 2 is the first index past the end and gives a null cell.
  EXPECT_EQ(stock_history_get_entry(h, 2), nullptr);
  PartStockHistoryEntry** e = stock_history_get_entry(h, 1);
  EXPECT_EQ(*take(stock_history_entry_get_sensor_sn(e)), "S2");
  EXPECT_EQ(stock_history_entry_get_quantity(e), 4);
  EXPECT_EQ(stock_history_entry_get_timestamp(e), 1704153600);
  EXPECT_EQ(stock_history_entry_get_part_type(e), nullptr);
  EXPECT_EQ(stock_history_entry_get_part_ipn(e), -1);
  EXPECT_TRUE(free_stock_history_entry(e));
  // The part is handed out in its own cell, so it is released here and the history is released
  // separately below.
  Part** part = stock_history_get_part(h);
  EXPECT_EQ(part_get_ipn(part), 5);
  EXPECT_TRUE(free_part(part));
  EXPECT_EQ(stock_history_entry_get_quantity(nullptr), 0);
  EXPECT_TRUE(free_stock_history(h));
}

// ---- projects ----

// Versions A and B created in the same second, B stored last, with BOMs and sub-projects.
Prj** sample_prj() {
  auto p = qm::prjs::Prj::create(12, "Board", "PCB-1");
  // A date well in the past, so that any change that stamps the current time is sure to show as
  // later.
  p.time_modified = at("2020-01-01T00:00:00Z");
  auto a = qm::prjs::PrjVersion::create("A", "ann");
  a.time_created = at("2024-05-01T10:00:00Z");
  // BOMs and sub-projects are stored out of number order on purpose: the tests can then tell a
  // sorted list from one in stored order. BOMs 10 and 11 share version "A", which shows whether
  // removal looks at the number as well.
  a.boms = {{12, "1.0", 1}, {4, "2.0", 1}, {10, "A", 1}, {11, "A", 1}};
  a.sub_projects = {{7, "2.0", 3}, {5, "1.0", 1}};
  auto b = qm::prjs::PrjVersion::create("B", "bob");
  b.time_created = at("2024-05-01T10:00:00Z");
  p.versions = {a, b};
  return fs::new_cell<Prj>(std::move(p));
}

// Reads the record behind the cell directly, so tests can check the stored order that the list
// getters may hide. The reference holds only while the project and its list of versions stay in
// place; an index out of range throws.
const qm::prjs::PrjVersion& version(Prj** p, size_t i) {
  return fs::record_of(p)->versions.at(i);
}

TEST(FfiPrj, GettersAndTheLatestVersion) {
  Prj** p = sample_prj();
  EXPECT_EQ(prj_get_ipn(p), 12u);
  char* out = nullptr;
  // Lengths of plain texts leave out the terminator: "Board" gives 5. The JSON functions count it.
  EXPECT_EQ(prj_get_name(p, &out), 5u);
  EXPECT_EQ(take_bare(out), "Board");
  out = nullptr;
  EXPECT_EQ(prj_get_latest_version_name(p, &out), 1u);
  EXPECT_EQ(take_bare(out), "B");  // a tie goes to the later one
  out = nullptr;
  EXPECT_EQ(prj_get_version_author(p, "A", &out), 3u);
  EXPECT_EQ(take_bare(out), "ann");

  // An empty text is handed out with length 0; nothing to hand out leaves the out untouched.
  char sentinel = 0;
  // Pointing `out` at a local makes an untouched pointer distinguishable from one that was set to
  // null.
  out = &sentinel;
  EXPECT_EQ(prj_get_mfg(p, &out), 0u);
  // This must stop the test on failure, because take_bare may not be given the address of a local.
  ASSERT_NE(out, &sentinel);
  EXPECT_EQ(take_bare(out), "");
  out = &sentinel;
  // An output type that was never set differs from the empty manufacturer above: both give length
  // 0, but here nothing is written.
  EXPECT_EQ(prj_get_output_ptype(p, &out), 0u);
  EXPECT_EQ(prj_get_version_author(p, "Z", &out), 0u);
  EXPECT_EQ(prj_get_name(p, nullptr), 0u);
  EXPECT_EQ(out, &sentinel);
  EXPECT_TRUE(prj_set_output_ptype(p, "board"));
  EXPECT_EQ(prj_get_output_ptype(p, &out), 5u);
  EXPECT_EQ(take_bare(out), "board");
  out = &sentinel;
  // Null clears the output type, whereas prj_set_name at the end of this test refuses null.
  EXPECT_TRUE(prj_set_output_ptype(p, nullptr));
  EXPECT_EQ(prj_get_output_ptype(p, &out), 0u);
  EXPECT_EQ(out, &sentinel);

  // A project without versions has no latest one, so the length is 0 and the pointer still holds
  // the sentinel.
  Prj** none = fs::new_cell<Prj>(qm::prjs::Prj::create(0, "", ""));
  EXPECT_EQ(prj_get_latest_version_name(none, &out), 0u);
  EXPECT_EQ(out, &sentinel);
  EXPECT_TRUE(free_prj(none));

  EXPECT_EQ(prj_get_ipn(nullptr), 0u);
  EXPECT_EQ(prj_get_time_created(nullptr), 0);
  EXPECT_FALSE(prj_set_name(p, nullptr));
  EXPECT_TRUE(free_prj(p));
}

TEST(FfiPrj, VersionListsAndSubProjectOrder) {
  Prj** p = sample_prj();
  char** names = nullptr;
  ASSERT_EQ(prj_get_version_names(p, &names), 2u);
  EXPECT_EQ(take_list(names, 2), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(prj_get_version_boms_len(p, "A"), 4u);
  uint64_t* boms = nullptr;
  ASSERT_EQ(prj_get_version_boms(p, "A", &boms), 4u);
  // The BOM numbers come out sorted, although version A stores them as 12, 4, 10, 11. They do not
  // pair by index with the stored entries, so a BOM's version is asked for by its number.
  EXPECT_EQ(take_numbers(boms, 4), (std::vector<uint64_t>{4, 10, 11, 12}));
  // The BOM version a project version uses, by BOM; nothing for a BOM or a version it does not name.
  for (const auto& [version, bom, want] : {std::tuple{"A", 4, "2.0"}, std::tuple{"A", 12, "1.0"},
                                           std::tuple{"A", 5, ""}, std::tuple{"B", 4, ""}}) {
    char* out = nullptr;
    // BOM 5 is not in version A, and version B has no BOMs, so both give length 0 and leave `out`
    // null. The line below treats that null as an empty text.
    EXPECT_EQ(prj_get_version_bom_version(p, version, bom, &out), std::strlen(want)) << version << bom;
    EXPECT_EQ(out != nullptr ? take_bare(out) : "", want) << version << bom;
  }

  // The three sub-project arrays keep the stored order so that they pair by index.
  uint64_t* ipns = nullptr;
  char** versions = nullptr;
  uint64_t* quantities = nullptr;
  EXPECT_EQ(prj_get_version_subprjs_len(p, "A"), 2u);
  ASSERT_EQ(prj_get_version_subprjs_ipns(p, "A", &ipns), 2u);
  ASSERT_EQ(prj_get_version_subprjs_versions(p, "A", &versions), 2u);
  ASSERT_EQ(prj_get_version_subprjs_quantities(p, "A", &quantities), 2u);
  EXPECT_EQ(take_numbers(ipns, 2), (std::vector<uint64_t>{7, 5}));
  EXPECT_EQ(take_list(versions, 2), (std::vector<std::string>{"2.0", "1.0"}));
  EXPECT_EQ(take_numbers(quantities, 2), (std::vector<uint64_t>{3, 1}));

  // An unknown version gives a count of 0 and writes no list, so there is nothing to release.
  uint64_t* untouched = nullptr;
  EXPECT_EQ(prj_get_version_subprjs_ipns(p, "Z", &untouched), 0u);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_TRUE(free_prj(p));
}

TEST(FfiPrj, BomAndSubProjectEntries) {
  Prj** p = sample_prj();
  const int64_t old_time = prj_get_time_mod(p);

  // Removing (10, A) leaves (11, A); without the version still true; the time stays.
  EXPECT_TRUE(prj_version_rm_bom(p, "A", "A", 10));
  EXPECT_TRUE(prj_version_rm_bom(p, "Z", "A", 11));
  EXPECT_EQ(version(p, 0).boms, (std::vector<qm::prjs::PrjBom>{{12, "1.0", 1}, {4, "2.0", 1}, {11, "A", 1}}));
  EXPECT_EQ(prj_get_time_mod(p), old_time);

  // Editing (12, B) keeps (12, 1.0) and appends the new entry; (4, 2.0) moves to the end.
  EXPECT_TRUE(prj_version_edit_bom(p, "A", "B", 12));
  // An edit drops the entry with the same BOM and version and appends a new one. For (4, 2.0) the
  // content is unchanged and only its place moves.
  EXPECT_TRUE(prj_version_edit_bom(p, "A", "2.0", 4));
  EXPECT_EQ(version(p, 0).boms,
            (std::vector<qm::prjs::PrjBom>{{12, "1.0", 1}, {11, "A", 1}, {12, "B", 1}, {4, "2.0", 1}}));
  // An edit stamps the modification time, unlike the removals above.
  EXPECT_GT(prj_get_time_mod(p), old_time);
  // Edits and additions report an unknown version as false, while prj_version_rm_bom answers true
  // for one.
  EXPECT_FALSE(prj_version_edit_bom(p, "Z", "B", 12));

  EXPECT_TRUE(prj_version_add_bom(p, "B", "1.0", 40));
  EXPECT_FALSE(prj_version_add_bom(p, "Z", "1.0", 40));
  // The number is unsigned in the interface but stored signed, so UINT64_MAX cannot be held and
  // the call is refused. The list below shows only BOM 40, with a quantity of 1.
  EXPECT_FALSE(prj_version_add_bom(p, "B", "1.0", UINT64_MAX));
  EXPECT_EQ(version(p, 1).boms, (std::vector<qm::prjs::PrjBom>{{40, "1.0", 1}}));

  EXPECT_TRUE(prj_version_add_subprj(p, "B", "3.0", 8, 2));
  // The edited entry moves to the end with its new quantity: stored as 7, 5, the sub-projects now
  // read 5, 7.
  EXPECT_TRUE(prj_version_edit_subprj(p, "A", "2.0", 7, 5));
  EXPECT_EQ(version(p, 0).sub_projects, (std::vector<qm::prjs::Subprj>{{5, "1.0", 1}, {7, "2.0", 5}}));
  EXPECT_TRUE(prj_version_rm_subprj(p, "A", "1.0", 5));
  EXPECT_TRUE(prj_version_rm_subprj(p, "A", "9.9", 7));  // no match: nothing removed
  // Removing a sub-project from an unknown version is a failure, although removing a BOM from one
  // is not.
  EXPECT_FALSE(prj_version_rm_subprj(p, "Z", "2.0", 7));
  EXPECT_EQ(version(p, 0).sub_projects, (std::vector<qm::prjs::Subprj>{{7, "2.0", 5}}));
  EXPECT_TRUE(free_prj(p));
}

TEST(FfiPrj, VersionsOfTheSameName) {
  Prj** p = new_prj("Board", "PCB-1");
  EXPECT_TRUE(prj_add_version(p, "1.0", "ann"));
  // Version names need not be unique: the second "1.0" is added beside the first, and a lookup by
  // name finds the one stored first, by "ann".
  EXPECT_TRUE(prj_add_version(p, "1.0", "bob"));
  EXPECT_EQ(prj_get_version_len(p), 2u);
  char* author = nullptr;
  prj_get_version_author(p, "1.0", &author);
  EXPECT_EQ(take_bare(author), "ann");
  EXPECT_TRUE(prj_rm_version(p, "1.0"));
  // The second removal answers true whether or not a version is left to remove; the test fixes
  // only that none remains after both.
  EXPECT_TRUE(prj_rm_version(p, "1.0"));
  EXPECT_EQ(prj_get_version_len(p), 0u);
  EXPECT_TRUE(free_prj(p));
}

TEST(FfiPrj, JsonTextOutAndIn) {
  Prj** p = sample_prj();
  char* json = nullptr;
  const size_t size = prj_to_json(p, &json);
  EXPECT_EQ(size, std::strlen(json) + 1);
  Prj** back = from_json(prj_from_json, take_bare(json));
  ASSERT_NE(*back, nullptr);
  // Compares the whole records, so times, versions, BOMs and sub-projects all have to survive the
  // trip through text.
  EXPECT_EQ(*fs::record_of(back), *fs::record_of(p));
  EXPECT_EQ(prj_to_json(p, nullptr), 0u);
  EXPECT_TRUE(free_prj(back));
  EXPECT_TRUE(free_prj(p));

  std::string printed;
  Prj** none = from_json(prj_from_json, "{", &printed);
  EXPECT_EQ(printed.rfind("JSON Parsing failed: ", 0), 0u);
  EXPECT_FALSE(free_prj(none));
}

// ---- BOMs ----

TEST(FfiBom, VersionsAndLines) {
  // The project number -1 is stored as given.
  Bom** b = new_bom("Main", -1);
  EXPECT_EQ(fs::record_of(b)->project_ipn, -1);
  char* out = nullptr;
  EXPECT_EQ(bom_get_latest_version_name(b, &out), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(bom_get_version_names(b, nullptr), 0u);
  EXPECT_TRUE(bom_new_version(b, "A"));
  EXPECT_TRUE(bom_new_version(b, "B"));
  // A reference to the record's own list, so changes made through the interface can be read from
  // it without fetching it again. The indexes hold only until a version is removed.
  auto& versions = fs::record_of(b)->versions;
  // Equal times force the tie rule: the version stored later, "B", counts as the latest.
  versions[1].time_created = versions[0].time_created;
  EXPECT_EQ(bom_get_latest_version_name(b, &out), 1u);
  EXPECT_EQ(take_bare(out), "B");
  EXPECT_EQ(bom_get_version_time_created(b, "A"), qm::ffi_string::time_to_i64(versions[0].time_created));
  EXPECT_EQ(bom_get_version_time_created(b, "Z"), 0);

  // Set to a fixed past second so that the check after the additions would notice any new stamp.
  fs::record_of(b)->time_modified = at("2020-01-01T00:00:00Z");
  EXPECT_TRUE(bom_version_add_item(b, "A", "R", 5, 1));
  EXPECT_TRUE(bom_version_add_item(b, "A", "C", 5, 1));
  EXPECT_TRUE(bom_version_add_item(b, "A", "R", 5, 4));
  EXPECT_FALSE(bom_version_add_item(b, "Z", "R", 5, 1));
  EXPECT_EQ(bom_get_time_mod(b), 1577836800);  // lines leave the time alone

  ASSERT_EQ(bom_version_item_len(b, "A"), 3u);
  std::vector<std::string> lines;
  for (size_t i = 0; i < 3; ++i) {
    BomItem** item = bom_version_get_item(b, "A", i);
    // Joins type and quantity into one short text per line, so that type R with quantity 4 becomes
    // "R4" and the order can be compared at once.
    lines.push_back(*take(bom_item_get_ptype(item)) + std::to_string(bom_item_get_q(item)));
    EXPECT_TRUE(free_item(item));
  }
  // Lines keep the order in which they were added, and a second line for the same part is not
  // merged into the first: R 5 appears with 1 and again with 4.
  EXPECT_EQ(lines, (std::vector<std::string>{"R1", "C1", "R4"}));
  EXPECT_EQ(bom_version_get_item(b, "A", 3), nullptr);
  EXPECT_EQ(bom_version_get_item(b, "Z", 0), nullptr);

  // Edit matches the ipn alone (lines of another type change too); removal both type and ipn.
  EXPECT_TRUE(bom_version_edit_item(b, "A", "L", 5, 2));
  EXPECT_TRUE(bom_version_rm_item(b, "A", "R", 5));  // none left of type R: nothing removed
  EXPECT_EQ(bom_version_item_len(b, "A"), 3u);
  for (const auto& item : versions[0].parts) {
    EXPECT_EQ(item.part_type, "L");
    EXPECT_EQ(item.quantity, 2);
  }
  // One call removes each matching line, so the version goes from three lines to none.
  EXPECT_TRUE(bom_version_rm_item(b, "A", "L", 5));
  EXPECT_EQ(bom_version_item_len(b, "A"), 0u);
  EXPECT_FALSE(bom_version_rm_item(b, "Z", "L", 5));

  // Removing an unknown version succeeds and changes nothing, while removing a line from an
  // unknown version, just above, fails.
  EXPECT_TRUE(bom_rm_version(b, "Z"));
  EXPECT_TRUE(bom_rm_version(b, "A"));
  EXPECT_EQ(bom_get_version_len(b), 1u);
  EXPECT_TRUE(free_bom(b));

  EXPECT_EQ(bom_item_get_ipn(nullptr), 0);
  EXPECT_EQ(bom_item_get_q(nullptr), 0);
  EXPECT_EQ(bom_get_ipn(nullptr), 0);
}

TEST(FfiBom, RemovalMatchesTypeAndIpn) {
  Bom** b = new_bom("Main", 3);
  bom_new_version(b, "A");
  bom_version_add_item(b, "A", "R", 5, 1);
  bom_version_add_item(b, "A", "C", 5, 1);
  // Both lines have ipn 5, so the type decides: R goes and C stays.
  EXPECT_TRUE(bom_version_rm_item(b, "A", "R", 5));
  ASSERT_EQ(bom_version_item_len(b, "A"), 1u);
  BomItem** left = bom_version_get_item(b, "A", 0);
  EXPECT_EQ(*take(bom_item_get_ptype(left)), "C");
  EXPECT_TRUE(free_item(left));
  EXPECT_TRUE(free_bom(b));
}

TEST(FfiBom, JsonTextOutAndIn) {
  Bom** b = new_bom("Main", 3);
  bom_new_version(b, "A");
  bom_version_add_item(b, "A", "R", 5, 2);
  char* json = nullptr;
  const size_t size = bom_to_json(b, &json);
  EXPECT_EQ(size, std::strlen(json) + 1);
  Bom** back = from_json(bom_from_json, take_bare(json));
  ASSERT_NE(*back, nullptr);
  // Equality of the records covers the versions and their lines as well as the BOM's own fields.
  EXPECT_EQ(*fs::record_of(back), *fs::record_of(b));
  EXPECT_TRUE(free_bom(back));
  EXPECT_TRUE(free_bom(b));

  std::string printed;
  // An empty array is valid JSON but holds no BOM, so it is reported in the same way as broken
  // text.
  Bom** none = from_json(bom_from_json, "[]", &printed);
  EXPECT_EQ(printed.rfind("JSON Parsing failed: ", 0), 0u);
  EXPECT_FALSE(free_bom(none));
}

TEST(FfiBom, CsvLines) {
  BomCsvLine*** lines = nullptr;
  ASSERT_EQ((fs::vec_to_tptr<BomCsvLine>(
                {{3, "Murata", "GRM", "capacitor", 4, 6}, {2, "Yageo", "RC", "resistor", 10, 3}}, &lines)),
            2u);
  EXPECT_EQ(bom_csv_line_get_line_number(lines[0]), 2u);
  EXPECT_EQ(*take(bom_csv_line_get_mfg(lines[0])), "Yageo");
  EXPECT_EQ(*take(bom_csv_line_get_mpn(lines[1])), "GRM");
  EXPECT_EQ(*take(bom_csv_line_get_ptype(lines[1])), "capacitor");
  EXPECT_EQ(bom_csv_line_get_quantity(lines[1]), 4);
  EXPECT_EQ(bom_csv_line_get_file_line(lines[1]), 6u);
  EXPECT_EQ(bom_csv_line_get_file_line(nullptr), 0u);
  EXPECT_EQ(bom_csv_line_get_quantity(nullptr), 0);
  EXPECT_EQ(bom_csv_line_get_mfg(nullptr), nullptr);
  EXPECT_TRUE(free_bom_csv_line_vec(lines, 2));
}

// ---- production ----

TEST(FfiProduction, StatusUpdatesAndOrderLines) {
  // Index 5, Cancelled, is accepted and 6 is refused with a null cell rather than replaced by a
  // default, unlike part lifecycles.
  StatusUpdate** five = new_status_update(5);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(fs::record_of(five)->status, qm::production::ProductionStatus::Cancelled);
  EXPECT_TRUE(free_status_update(five));
  EXPECT_EQ(new_status_update(6), nullptr);

  qm::production::ProductionOrder order;
  order.id = 4;
  order.requestor = "ann";
  order.status = qm::production::ProductionStatus::InProgress;
  order.time_created = at("2024-01-01T00:00:00Z");
  // Each line holds project part number, version, quantity ordered and quantity completed.
  order.lines = {{"PCB-1", "1.0", 5, 2}, {"PCB-2", "2.0", 1, 0}};
  ProductionOrder** o = fs::new_cell<ProductionOrder>(std::move(order));
  EXPECT_EQ(production_order_get_status(o), 3);
  // An order that is not completed has no completion time, which reads as 0.
  EXPECT_EQ(production_order_get_time_completed(o), 0);
  EXPECT_EQ(production_order_get_line_count(o), 2u);
  EXPECT_EQ(*take(production_order_get_line_project_version(o, 1)), "2.0");
  EXPECT_EQ(production_order_get_line_q_completed(o, 0), 2);
  // With two lines, index 2 is past the end: texts give a null cell and quantities give 0. The 0
  // alone does not tell a missing line from an empty figure.
  EXPECT_EQ(production_order_get_line_project_mpn(o, 2), nullptr);
  EXPECT_EQ(production_order_get_line_q_ordered(o, 2), 0);
  EXPECT_TRUE(free_production_order(o));

  EXPECT_EQ(production_order_get_line_q_ordered(nullptr, 0), 0);
  // Status and ids give -1 for a null record, because 0 is a real status index; times and
  // quantities give 0.
  EXPECT_EQ(production_order_get_status(nullptr), -1);
  EXPECT_EQ(production_order_get_id(nullptr), -1);
  EXPECT_EQ(produced_project_get_prj_ipn(nullptr), -1);
  EXPECT_EQ(produced_project_get_time_completed(nullptr), 0);
}

TEST(FfiProduction, ContactInformationAsText) {
  struct Case {
    std::optional<qm::json::Value> contact;
    std::optional<std::string> text;
  };
  // The phone is written first here, while the expected text starts with the email: keys come out
  // sorted, and objects and arrays are indented by two spaces.
  qm::json::Value object = *qm::json::parse(R"({"phone":"555","email":"a@b.c"})");
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {qm::json::Value("call Ann"), "call Ann"},
      {qm::json::Value(R"({"a":1})"), R"({"a":1})"},  // a string that looks like JSON stays text
      {object, "{\n  \"email\": \"a@b.c\",\n  \"phone\": \"555\"\n}"},
      {qm::json::Value(qm::json::Array{1, true}), "[\n  1,\n  true\n]"},
  };
  for (const auto& c : cases) {
    OrderSource** s = new_order_source("Shop");
    fs::record_of(s)->contact_info = c.contact;
    // An absent contact must come back as no text at all, not as an empty one, so the comparison
    // is between optionals.
    EXPECT_EQ(take(order_source_get_contact_info(s)), c.text);
    EXPECT_EQ(*take(order_source_get_name(s)), "Shop");
    EXPECT_TRUE(free_order_source(s));
  }
  EXPECT_EQ(new_order_source(nullptr), nullptr);
}

// ---- inventory ----

TEST(FfiInventory, ContainersAndSensors) {
  Container** c = new_container("C0FFEE", 3, 2);
  ASSERT_NE(c, nullptr);
  // The grid is filled when the container is made: 3 by 2 gives six places. Positions start at 0
  // with x first, so {2, 1} is the last one.
  EXPECT_EQ(fs::record_of(c)->sensors.size(), 6u);
  EXPECT_TRUE(fs::record_of(c)->sensors.contains({2, 1}));
  EXPECT_EQ(container_get_dimension_x(c), 3);
  EXPECT_EQ(container_get_ipn(c), 0);
  char* serial = nullptr;
  EXPECT_EQ(container_get_serial(c, &serial), 6u);
  EXPECT_EQ(take_bare(serial), "C0FFEE");
  EXPECT_EQ(container_get_serial(c, nullptr), 0u);
  // A location that was never set is an empty text in a cell, not a null cell.
  EXPECT_EQ(*take(container_get_location(c)), "");
  EXPECT_TRUE(free_container(c));

  // A zero dimension is allowed and leaves the grid without places.
  Container** flat = new_container("C1", 0, 5);
  EXPECT_TRUE(fs::record_of(flat)->sensors.empty());
  EXPECT_TRUE(free_container(flat));
  EXPECT_EQ(new_container("huge", 65535, 65535), nullptr);  // a grid beyond what a container may hold
  EXPECT_EQ(container_get_dimension_x(nullptr), 65535);
  EXPECT_EQ(container_get_dimension_y(nullptr), 65535);
  EXPECT_EQ(container_get_ipn(nullptr), 0);

  // Taken before the sensor is made, so that its registration time can be bracketed. Times are
  // whole seconds, hence the bounds include equality.
  const int64_t before = DateTime::now().unix_seconds();
  Sensor** s = new_sensor("SN1", 5);
  // A sensor counts as registered once a part is assigned to it; having a first-registered time is
  // not enough.
  EXPECT_FALSE(sensor_check_registered(s));
  EXPECT_EQ(sensor_get_part_ipn(s), -1);
  EXPECT_EQ(sensor_get_part_type(s), nullptr);
  EXPECT_EQ(sensor_get_last_updated(s), 0);
  EXPECT_GE(sensor_get_first_registered(s), before);
  EXPECT_LE(sensor_get_first_registered(s), DateTime::now().unix_seconds());
  EXPECT_EQ(sensor_get_quantity(s), 5);
  fs::record_of(s)->assign_part("R", 5);
  EXPECT_TRUE(sensor_check_registered(s));
  EXPECT_EQ(*take(sensor_get_part_type(s)), "R");
  EXPECT_TRUE(free_sensor(s));
  // The null answer is -1 because 0 is a possible quantity.
  EXPECT_EQ(sensor_get_quantity(nullptr), -1);
  EXPECT_EQ(sensor_get_first_registered(nullptr), 0);
  EXPECT_EQ(new_sensor(nullptr, 1), nullptr);
}

// ---- server records ----

TEST(FfiServerRecords, DistributorsAndDiscovery) {
  qm::api::distributor::Distributor d;
  d.id = 7;
  d.name = "Mouser";
  d.part_types = {"resistor", "Capacitor"};
  Distributor** dist = fs::new_cell<Distributor>(std::move(d));
  EXPECT_EQ(distributor_get_last_synced(dist), nullptr);
  EXPECT_EQ(distributor_get_order_source_id(dist), -1);
  char** types = nullptr;
  ASSERT_EQ(distributor_get_part_types(dist, &types), 2u);
  // The types are sorted by byte value, so the capital C comes before the small r although
  // "resistor" is stored first.
  EXPECT_EQ(take_list(types, 2), (std::vector<std::string>{"Capacitor", "resistor"}));
  EXPECT_TRUE(free_distributor(dist));
  EXPECT_EQ(distributor_get_id(nullptr), -1);
  EXPECT_EQ(field_map_get_ptype_id(nullptr), -1);

  qm::api::distributor::DiscoveryResult r;
  r.existing_mappings = {{"Resistance", "resistance"}};
  DiscoveryResult** result = fs::new_cell<DiscoveryResult>(std::move(r));
  EXPECT_EQ(*take(discovery_result_get_mapping(result, "Resistance")), "resistance");
  // An attribute without a mapping gives a null cell, and so does a null name.
  EXPECT_EQ(discovery_result_get_mapping(result, "Tolerance"), nullptr);
  EXPECT_EQ(discovery_result_get_mapping(result, nullptr), nullptr);
  EXPECT_EQ(discovery_result_get_mapping_count(result), 1u);
  EXPECT_TRUE(free_discovery_result(result));
}

TEST(FfiServerRecords, UsersTokensAndWorkers) {
  EXPECT_EQ(new_user_ffi("ann", nullptr, "Ann", "Lee", 2), nullptr);
  struct Case {
    int32_t given;
    int32_t role;
  };
  // Roles 0, 1 and 2 are kept; anything else, 7 or -1 here, becomes 1 and the user is still made.
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{1, 1}, Case{7, 1}, Case{-1, 1}}) {
    User** u = new_user_ffi("ann", "ann@example.com", "Ann", "Lee", c.given);
    EXPECT_EQ(user_get_role(u), c.role) << c.given;
    EXPECT_EQ(*take(user_get_last_name(u)), "Lee");
    EXPECT_TRUE(free_user(u));
  }
  EXPECT_EQ(user_get_role(nullptr), -1);

  // A null label becomes an empty text instead of a refusal, and an expiry of 0 means that the
  // token request has none.
  CreateApiTokenRequest** none = new_api_token_request_ffi(nullptr, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(fs::record_of(none)->label, "");
  EXPECT_FALSE(fs::record_of(none)->expires);
  EXPECT_TRUE(free_api_token_request(none));
  CreateApiTokenRequest** later = new_api_token_request_ffi("ci", 1704067200);
  EXPECT_EQ(fs::record_of(later)->expires, DateTime::from_unix(1704067200));
  EXPECT_TRUE(free_api_token_request(later));
  // A negative time is treated like 0: the request is made without an expiry.
  CreateApiTokenRequest** past = new_api_token_request_ffi("ci", -5);
  EXPECT_FALSE(fs::record_of(past)->expires);
  EXPECT_TRUE(free_api_token_request(past));
  EXPECT_EQ(api_token_info_get_token_type(nullptr), -1);
  EXPECT_EQ(api_token_info_get_expires(nullptr), 0);

  qm::api::WorkerStatus idle{"sync", {qm::api::WorkerState::Kind::Idle, ""}, "yesterday", std::nullopt};
  WorkerStatus** w = fs::new_cell<WorkerStatus>(std::move(idle));
  EXPECT_EQ(worker_status_get_state_kind(w), 0);
  // The message of an idle worker is stored as an empty text but handed out as a null cell.
  EXPECT_EQ(worker_status_get_state_message(w), nullptr);
  EXPECT_EQ(*take(worker_status_get_last_started(w)), "yesterday");
  EXPECT_EQ(worker_status_get_last_completed(w), nullptr);
  EXPECT_TRUE(free_worker_status(w));
  // The answer for a null worker is 2 and not -1 as for users and tokens, so callers cannot look
  // for a negative value here.
  EXPECT_EQ(worker_status_get_state_kind(nullptr), 2);
}

TEST(FfiServerRecords, SignInMethods) {
  qm::api::AuthMethodsResponse methods;
  methods.password = true;
  // A copy goes into the cell because `methods` is used again below with providers added.
  AuthMethodsResponse** none = fs::new_cell<AuthMethodsResponse>(qm::api::AuthMethodsResponse(methods));
  // No providers is an empty list, written like every other list: a pointer that is never read.
  OidcProviderInfo*** providers = nullptr;
  EXPECT_EQ(auth_methods_get_oidc_count(none), 0u);
  EXPECT_EQ(auth_methods_get_oidc_providers(none, &providers), 0u);
  EXPECT_EQ(static_cast<void*>(providers), fs::empty_list());
  EXPECT_TRUE(free_oidc_provider_info_vec(providers, 0));
  EXPECT_TRUE(free_auth_methods_response(none));

  methods.oidc = {{"keycloak", "https://k/login", std::nullopt},
                  {"Google", "https://g/login", "https://g/device"}};
  AuthMethodsResponse** two = fs::new_cell<AuthMethodsResponse>(std::move(methods));
  ASSERT_EQ(auth_methods_get_oidc_providers(two, &providers), 2u);
  // Providers are handed out sorted by name: Google is stored second and comes first.
  EXPECT_EQ(*take(oidc_provider_get_name(providers[0])), "Google");
  // Index 1 is keycloak, which has no device address, so the cell is null.
  EXPECT_EQ(oidc_provider_get_device_flow_url(providers[1]), nullptr);
  EXPECT_TRUE(free_oidc_provider_info_vec(providers, 2));
  EXPECT_TRUE(auth_methods_get_password(two));
  EXPECT_TRUE(free_auth_methods_response(two));
}

TEST(FfiServerRecords, ChangeLogEntries) {
  qm::changelog::ChangeLogEntry e;
  e.entity_type = qm::changelog::EntityType::DistributorPartTypes;
  e.change_type = qm::changelog::ChangeType::Delete;
  // The fraction is cut off and not rounded: .999 of a second still gives 1704067200.
  e.changed_at = at("2024-01-01T00:00:00.999Z");
  // Keys are out of order at both levels and there is extra space, so the text expected below
  // shows that output is compact, with object keys sorted at each depth and array elements left in
  // place.
  e.entity_data = *qm::json::parse(R"({ "b": [1, {"z": null, "a": 2.5}], "a": "x" })");
  ChangeLogEntry** entry = fs::new_cell<ChangeLogEntry>(std::move(e));
  EXPECT_EQ(changelog_entry_get_entity_type(entry), 25);
  EXPECT_EQ(changelog_entry_get_change_type(entry), 2);
  EXPECT_EQ(changelog_entry_get_changed_at(entry), 1704067200);
  EXPECT_EQ(*take(changelog_entry_get_entity_data(entry)), R"({"a":"x","b":[1,{"a":2.5,"z":null}]})");
  EXPECT_TRUE(free_changelog_entry(entry));
  EXPECT_EQ(changelog_entry_get_change_type(nullptr), -1);
  EXPECT_EQ(changelog_entry_get_entity_type(nullptr), -1);
}

}  // namespace
