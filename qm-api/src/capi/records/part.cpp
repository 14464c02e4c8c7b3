// The part record on the caller's side of the C interface: building, reading, changing, JSON,
// validation, sorting, stock history, and the releases of the part arrays handed out.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "capi/support/guard.hpp"
#include "capi/support/plain.hpp"
#include "parts/history.hpp"
#include "parts/part.hpp"
#include "qm/records/part.h"

namespace fs = qm::ffi_string;
using qm::parts::DistPart;

namespace {

using CPart = qm::parts::Part;
using Entry = qm::parts::history::PartStockHistoryEntry;

// Quantities arrive as uint64_t but are passed on as int64_t. This is the largest value that fits
// both; one more, 9223372036854775808, would turn into a negative number in the cast, so callers
// compare against it first.
constexpr uint64_t kMaxQuantity = std::numeric_limits<int64_t>::max();

// The offer stored under the name, or null (also for a name that is null or not UTF-8).
const DistPart* offer_of(const CPart& p, const char* dist) {
  // The result of borrow has to be tested before it is used, as it is empty for null.
  auto name = fs::borrow(dist);
  if (!name) return nullptr;
  auto it = p.dist.find(std::string(*name));
  // Points at the offer inside the part's own map, so it holds only while that entry exists. The
  // getters below use it within the same call and do not keep it.
  return it == p.dist.end() ? nullptr : &it->second;
}

// Sets one text field from a string taken over from the caller's cell.
bool set_taken(const char* function, Part** part, char** text, std::string CPart::*field) {
  // Unlike the borrowing setters, this one consumes the caller's text cell. That happens inside
  // the lambda, so when there is no part to change, the cell is not taken here and the field keeps
  // its value.
  return fs::with_record<bool>(function, part, false, [&](CPart& p) {
    auto taken = fs::take_over(text);
    if (!taken) return false;
    // The member pointer picks the field, which lets one function serve mpn, mfg and ptype. The
    // string is already ours, so it is moved rather than copied.
    p.*field = std::move(*taken);
    return true;
  });
}

}  // namespace

// ---- creation and release ----

Part** new_part(int64_t q, uint64_t lifecycle, const char* mpn, const char* mfg, const char* ptype) {
  // Builds nothing unless all three texts are readable; a single null or a text that is not UTF-8
  // gives null. An empty text is not refused here.
  return fs::guarded<Part**>(__func__, nullptr, [&]() -> Part** {
    auto m = fs::borrow(mpn);
    auto f = fs::borrow(mfg);
    auto t = fs::borrow(ptype);
    if (!m || !f || !t) return nullptr;
    // Numbers above 4 become 0 before the cast: 3 stays 3, 7 becomes 0. Testing the unsigned value
    // first also keeps a huge number from arriving at lifecycle_from_index as a negative one.
    const auto state = qm::lifecycle_from_index(lifecycle > 4 ? 0 : static_cast<int64_t>(lifecycle));
    // The order of the texts is reversed here: the interface takes mpn, mfg, ptype and create
    // takes ptype, mfg, mpn. All three are strings, so a swap would compile without complaint.
    return fs::new_cell<Part>(CPart::create(0, q, state, std::string(*t), std::string(*f), std::string(*m)));
  });
}

bool free_part(Part** part) {
  return fs::free_cell(part);
}

// The count must be the length of the array as it was handed out, because the pointer carries no
// length.
bool free_part_vec(Part*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- getters ----

int64_t part_get_ipn(Part* const* part) {
  return fs::with_record<int64_t>(__func__, part, 0, [](const CPart& p) { return p.ipn; });
}

int64_t part_get_q(Part* const* part) {
  return fs::with_record<int64_t>(__func__, part, 0, [](const CPart& p) { return p.q; });
}

// Gives the enumerator's own number, with 0 as the fallback. part_get_lifecycle reads the same
// field through chosen_index and falls back to -1, so the two are not interchangeable.
int32_t part_get_status(Part* const* part) {
  return fs::with_record<int32_t>(__func__, part, 0,
                                  [](const CPart& p) { return static_cast<int32_t>(p.lifecycle); });
}

// Goes through chosen_index instead of a cast, so its numbers follow that function and not the
// enum's declaration.
int32_t part_get_lifecycle(Part* const* part) {
  return fs::with_record<int32_t>(__func__, part, -1,
                                  [](const CPart& p) { return qm::chosen_index(p.lifecycle); });
}

char** part_get_mpn(Part* const* part) {
  return fs::with_record<char**>(__func__, part, nullptr,
                                 [](const CPart& p) { return fs::string_to_cchar_ptr(p.mpn); });
}

char** part_get_mfg(Part* const* part) {
  return fs::with_record<char**>(__func__, part, nullptr,
                                 [](const CPart& p) { return fs::string_to_cchar_ptr(p.mfg); });
}

char** part_get_ptype(Part* const* part) {
  return fs::with_record<char**>(__func__, part, nullptr,
                                 [](const CPart& p) { return fs::string_to_cchar_ptr(p.ptype); });
}

char** part_get_prj_version(Part* const* part) {
  return fs::with_record<char**>(__func__, part, nullptr,
                                 [](const CPart& p) { return fs::string_to_cchar_ptr(p.prj_version); });
}

// The project ipn is optional; a part without one reads as -1, which is also the fallback.
int64_t part_get_prj_ipn(Part* const* part) {
  return fs::with_record<int64_t>(__func__, part, -1, [](const CPart& p) { return p.prj_ipn.value_or(-1); });
}

int64_t part_get_time_created(Part* const* part) {
  return fs::with_record<int64_t>(__func__, part, 0,
                                  [](const CPart& p) { return fs::time_to_i64(p.time_created); });
}

int64_t part_get_time_modified(Part* const* part) {
  return fs::with_record<int64_t>(__func__, part, 0,
                                  [](const CPart& p) { return fs::time_to_i64(p.time_modified); });
}

// ---- information fields ----

size_t part_info_get_len(Part* const* part) {
  return fs::with_record<size_t>(__func__, part, 0, [](const CPart& p) { return p.info.size(); });
}

// Hands out the keys as an array of strings and returns its length. Values are fetched one at a
// time with part_get_info_val.
size_t part_get_info_keys(Part* const* part, char*** out) {
  return fs::with_record<size_t>(__func__, part, 0, [&](const CPart& p) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(p.get_all_info_keys(), out);
  });
}

// A key that is null or not UTF-8 gives null. For any other key the result of get_info is handed
// on without a test here for a missing entry.
char** part_get_info_val(Part* const* part, const char* key) {
  return fs::with_record<char**>(__func__, part, nullptr, [&](const CPart& p) -> char** {
    auto k = fs::borrow(key);
    if (!k) return nullptr;
    return fs::string_to_cchar_ptr(p.get_info(*k));
  });
}

// ---- alternates ----

size_t part_get_alternates(Part* const* part, int64_t** out) {
  return fs::with_record<size_t>(__func__, part, 0, [&](const CPart& p) -> size_t {
    if (!out) return 0;
    // The alternates go out in the order in which the part stores them.
    return fs::vec_to_ptr_unsorted<int64_t>(p.alternates, out);
  });
}

size_t part_get_alternates_len(Part* const* part) {
  return fs::with_record<size_t>(__func__, part, 0, [](const CPart& p) { return p.alternates.size(); });
}

// ---- distributors and price breaks ----

size_t part_dist_get_len(Part* const* part) {
  return fs::with_record<size_t>(__func__, part, 0, [](const CPart& p) { return p.dist.size(); });
}

// The return value carries no length. A host takes it from part_dist_get_len, and must do so
// before it adds or removes a distributor, or the count no longer fits the array.
char** part_dist_get_names(Part* const* part) {
  return fs::with_record<char**>(__func__, part, nullptr, [](const CPart& p) -> char** {
    std::vector<std::string> names;
    names.reserve(p.dist.size());
    for (const auto& [name, offer] : p.dist) names.push_back(name);
    // Starts as null so that null is returned if no array is written to it.
    char** array = nullptr;
    fs::string_vec_to_cchar_ptr(std::move(names), &array);
    return array;
  });
}

char** part_get_dist_pn(Part* const* part, const char* dist) {
  return fs::with_record<char**>(__func__, part, nullptr, [&](const CPart& p) -> char** {
    const DistPart* offer = offer_of(p, dist);
    return offer ? fs::string_to_cchar_ptr(offer->dist_pn) : nullptr;
  });
}

// Gives 0 both for an offer without price breaks and for a distributor the part does not have.
size_t part_get_dist_pb_len(Part* const* part, const char* dist) {
  return fs::with_record<size_t>(__func__, part, 0, [&](const CPart& p) -> size_t {
    const DistPart* offer = offer_of(p, dist);
    return offer ? offer->prices.size() : 0;
  });
}

// Hands out the break quantities of one offer; the price for one of them then comes from
// part_dist_get_pb.
size_t part_dist_get_pb_quantities(Part* const* part, const char* dist, uint64_t** out) {
  return fs::with_record<size_t>(__func__, part, 0, [&](const CPart& p) -> size_t {
    const DistPart* offer = offer_of(p, dist);
    // Both are tested before the quantities are collected, since the offer is dereferenced and the
    // array needs a place to go.
    if (!offer || !out) return 0;
    return fs::u64_vec_to_ptr(offer->get_quantities(), out);
  });
}

// Answers 0.0 for an unknown distributor, an unreadable name or a quantity out of range, so a host
// should not take 0.0 as proof of a free part.
double part_dist_get_pb(Part* const* part, const char* dist, uint64_t quantity) {
  return fs::with_record<double>(__func__, part, 0.0, [&](const CPart& p) -> double {
    const DistPart* offer = offer_of(p, dist);
    // The range test has to come before the cast in the next line, which would otherwise make a
    // large quantity negative.
    if (!offer || quantity > kMaxQuantity) return 0.0;
    return fs::money_to_f64(offer->get_price(static_cast<int64_t>(quantity)));
  });
}

// 0 stands for no minimum order quantity: no such offer, or an offer for which calc_moq finds
// none.
int64_t part_dist_get_moq(Part* const* part, const char* dist) {
  return fs::with_record<int64_t>(__func__, part, 0, [&](const CPart& p) -> int64_t {
    const DistPart* offer = offer_of(p, dist);
    return offer ? offer->calc_moq().value_or(0) : 0;
  });
}

// Gives two values at once: the quantity as the result and the name that belongs to it through
// out. A null out gives 0 even when there is a quantity, because the name would have nowhere to
// go.
int64_t part_get_moq(Part* const* part, char** out) {
  return fs::with_record<int64_t>(__func__, part, 0, [&](const CPart& p) -> int64_t {
    if (!out) return 0;
    auto moq = p.get_moq();
    if (!moq) return 0;
    // The copy is made first and stored through out only when it succeeded. On every path that
    // returns 0 from this lambda before that point, the caller's pointer keeps its old value, so
    // it should be set to null before the call.
    char* name = fs::string_to_cchar(moq->first);
    if (!name) return 0;
    *out = name;
    return moq->second;
  });
}

// ---- setters ----

bool part_set_ipn(Part** part, int64_t ipn) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    p.ipn = ipn;
    return true;
  });
}

// Hands the number to lifecycle_from_index as it stands, while new_part first turns anything above
// 4 into 0.
bool part_set_status(Part** part, int status) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    p.lifecycle = qm::lifecycle_from_index(status);
    return true;
  });
}

// Takes over the cell, so the host must not go on using the text after a successful call. The same
// holds for the manufacturer and type setters.
bool part_set_mpn(Part** part, char** mpn) {
  return set_taken(__func__, part, mpn, &CPart::mpn);
}

bool part_set_mfg(Part** part, char** mfg) {
  return set_taken(__func__, part, mfg, &CPart::mfg);
}

bool part_set_ptype(Part** part, char** ptype) {
  return set_taken(__func__, part, ptype, &CPart::ptype);
}

// Both texts are borrowed before the part is touched, so a bad value with a good key leaves the
// part as it was. The caller keeps both buffers.
bool part_add_info(Part** part, const char* key, const char* value) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    auto k = fs::borrow(key);
    auto v = fs::borrow(value);
    if (!k || !v) return false;
    p.add_info(std::string(*k), std::string(*v));
    return true;
  });
}

// True means the key was readable text; whether there was an entry to remove is not reported.
bool part_rm_info(Part** part, const char* key) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    auto k = fs::borrow(key);
    if (!k) return false;
    p.rm_info(*k);
    return true;
  });
}

bool part_add_dist(Part** part, const char* dist, const char* dist_pn) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    auto name = fs::borrow(dist);
    auto pn = fs::borrow(dist_pn);
    if (!name || !pn) return false;
    // The name is used twice, as the key in the part's map and inside the offer itself, so that
    // the two agree.
    p.add_dist(std::string(*name), DistPart::create(std::string(*name), std::string(*pn)));
    return true;
  });
}

// As with part_rm_info, a name without an entry also gives true.
bool part_rm_dist(Part** part, const char* dist) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    auto name = fs::borrow(dist);
    if (!name) return false;
    p.rm_dist(*name);
    return true;
  });
}

bool part_dist_add_pb(Part** part, const char* dist, uint64_t quantity, double price) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    auto name = fs::borrow(dist);
    // These are the cases that give false here. A result of true therefore does not prove that a
    // break was stored; read it back with part_dist_get_pb_quantities or part_get_dist_pb_len.
    if (!name || quantity > kMaxQuantity) return false;
    // An unknown distributor or a price without decimal form changes nothing.
    (void)p.add_dist_price(*name, static_cast<int64_t>(quantity), price);
    return true;
  });
}

bool part_dist_rm_pb(Part** part, const char* dist, uint64_t quantity) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    auto name = fs::borrow(dist);
    if (!name) return false;
    // A quantity above the limit cannot match a stored break, as those are held as int64_t. The
    // removal is skipped and the answer is still true, in line with removing something that is not
    // there.
    if (quantity <= kMaxQuantity) (void)p.rm_dist_price(*name, static_cast<int64_t>(quantity));
    return true;
  });
}

bool part_add_alternate(Part** part, int64_t alternate) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    p.add_alternate(alternate);
    return true;
  });
}

// Reports true without saying whether the alternate was in the list.
bool part_rm_alternate(Part** part, int64_t alternate) {
  return fs::with_record<bool>(__func__, part, false, [&](CPart& p) {
    p.rm_alternate(alternate);
    return true;
  });
}

// ---- JSON ----

size_t part_to_json(Part* const* part, char** out) {
  return fs::with_record<size_t>(__func__, part, 0, [&](const CPart& p) -> size_t {
    // Tested before to_json, so the part is not turned into text for nothing.
    if (!out) return 0;
    return fs::json_out(p.to_json(), out);
  });
}

// Runs under guarded instead of with_record because there is no part yet to look into. The text
// comes in as a cell, not as a plain const pointer.
Part** part_from_json(char** json) {
  return fs::guarded<Part**>(__func__, nullptr,
                             [&] { return fs::from_json_cell<Part>(json, &CPart::from_json); });
}

// ---- validation ----

PartValidationResult** validate_part_info(Part* const* part, const char* const* required, size_t count) {
  return fs::with_record<PartValidationResult**>(
      __func__, part, nullptr, [&](const CPart& p) -> PartValidationResult** {
        // A null list is accepted when count is 0 and means no required keys. With a count of 3
        // the loop would read through the null pointer, so the call ends here.
        if (!required && count != 0) return nullptr;
        std::vector<std::string> keys;
        keys.reserve(count);
        // For the list "a", null, "b" with count 3, two keys are collected. The count therefore
        // covers the null entries too.
        for (size_t i = 0; i < count; ++i) {
          if (!required[i]) continue;  // null entries are skipped
          auto key = fs::borrow(required[i]);
          // Text that is not UTF-8 ends the whole call with null, in contrast to a null entry,
          // which is passed over.
          if (!key) return nullptr;
          keys.emplace_back(*key);
        }
        auto result = qm::parts::validate_info_keys(p, keys);
        // Null is given when validate_info_keys yields no result object. A host has to keep that
        // apart from a result that holds errors, which is read with the getters below.
        if (!result) return nullptr;
        return fs::new_cell<PartValidationResult>(std::move(*result));
      });
}

size_t validation_result_error_count(PartValidationResult* const* result) {
  return fs::with_record<size_t>(__func__, result, 0, [](const auto& r) { return r.fields.size(); });
}

// Lists the names of the fields with errors; each name can be passed to
// validation_result_get_field_error for its message.
size_t validation_result_get_error_fields(PartValidationResult* const* result, char*** out) {
  return fs::with_record<size_t>(__func__, result, 0, [&](const auto& r) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(r.error_fields(), out);
  });
}

char** validation_result_get_field_error(PartValidationResult* const* result, const char* field) {
  return fs::with_record<char**>(__func__, result, nullptr, [&](const auto& r) -> char** {
    auto name = fs::borrow(field);
    if (!name) return nullptr;
    return fs::string_to_cchar_ptr(r.get_field_error(*name));
  });
}

bool free_validation_result(PartValidationResult** result) {
  return fs::free_cell(result);
}

// ---- sorts of a part list in place ----

void part_vec_sort_ipn(Part*** array, size_t count) {
  // Reorders the caller's own array and returns nothing, so a failure is not reported to the host.
  // The four sorts differ only in the comparison they pass on.
  fs::guarded_void(__func__, [&] { fs::sort_cells(array, count, qm::parts::less_ipn); });
}

void part_vec_sort_mfg(Part*** array, size_t count) {
  fs::guarded_void(__func__, [&] { fs::sort_cells(array, count, qm::parts::less_mfg); });
}

void part_vec_sort_mpn(Part*** array, size_t count) {
  fs::guarded_void(__func__, [&] { fs::sort_cells(array, count, qm::parts::less_mpn); });
}

void part_vec_sort_status(Part*** array, size_t count) {
  fs::guarded_void(__func__, [&] { fs::sort_cells(array, count, qm::parts::less_status); });
}

// ---- stock history ----

Part** stock_history_get_part(PartStockHistory* const* history) {
  // Hands out a copy of the part, so the host releases it with free_part apart from the history,
  // and changing it leaves the history alone.
  return fs::with_record<Part**>(__func__, history, nullptr,
                                 [](const auto& h) { return fs::new_cell<Part>(CPart(h.part)); });
}

size_t stock_history_get_entry_count(PartStockHistory* const* history) {
  return fs::with_record<size_t>(__func__, history, 0, [](const auto& h) { return h.entries.size(); });
}

PartStockHistoryEntry** stock_history_get_entry(PartStockHistory* const* history, size_t index) {
  return fs::with_record<PartStockHistoryEntry**>(
      __func__, history, nullptr, [&](const auto& h) -> PartStockHistoryEntry** {
        // Indexes start at 0: with three entries, 0 to 2 are valid and 3 gives null. An empty
        // history gives null for every index.
        if (index >= h.entries.size()) return nullptr;
        // The entry is copied into a cell of its own, which free_stock_history_entry releases.
        return fs::new_cell<PartStockHistoryEntry>(Entry(h.entries[index]));
      });
}

char** stock_history_entry_get_sensor_sn(PartStockHistoryEntry* const* entry) {
  return fs::with_record<char**>(__func__, entry, nullptr,
                                 [](const Entry& e) { return fs::string_to_cchar_ptr(e.sensor_sn); });
}

int64_t stock_history_entry_get_quantity(PartStockHistoryEntry* const* entry) {
  return fs::with_record<int64_t>(__func__, entry, 0, [](const Entry& e) { return e.quantity; });
}

int64_t stock_history_entry_get_timestamp(PartStockHistoryEntry* const* entry) {
  return fs::with_record<int64_t>(__func__, entry, 0,
                                  [](const Entry& e) { return fs::time_to_i64(e.timestamp); });
}

char** stock_history_entry_get_part_type(PartStockHistoryEntry* const* entry) {
  return fs::with_record<char**>(__func__, entry, nullptr,
                                 [](const Entry& e) { return fs::string_to_cchar_ptr(e.part_type); });
}

// An entry without a part ipn reads as -1, the same as the fallback.
int64_t stock_history_entry_get_part_ipn(PartStockHistoryEntry* const* entry) {
  return fs::with_record<int64_t>(__func__, entry, -1,
                                  [](const Entry& e) { return e.part_ipn.value_or(-1); });
}

// Answers true for any pointer that is not null, without passing on what free_cell reports, unlike
// free_part.
bool free_stock_history(PartStockHistory** history) {
  if (!history) return false;
  fs::free_cell(history);
  return true;
}

bool free_stock_history_entry(PartStockHistoryEntry** entry) {
  if (!entry) return false;
  fs::free_cell(entry);
  return true;
}

// ---- arrays of part keys and of parts to order ----

bool free_part_id_vec(PartIdFfi* array, size_t count) {
  return fs::free_part_ids(array, count);
}

// Takes the address of the array pointer, so null is possible on two levels. The outer one is
// tested here before it is dereferenced.
bool free_vec_partquantity(PartQuantity** array, size_t count) {
  if (!array) return false;
  return fs::free_part_quantities(*array, count);
}

bool free_partquantity(PartQuantity* record) {
  if (!record) return false;
  // The part is released first, because its pointer is read from the record that the next line
  // frees. A null part skips free_cell.
  const bool held = record->part && fs::free_cell(record->part);
  std::free(record);
  // Tells whether a part was released, not whether the record was: a record with a null part is
  // freed and still gives false.
  return held;
}
