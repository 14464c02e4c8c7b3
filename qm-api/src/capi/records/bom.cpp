// The BOM record and its lines on the caller's side of the C interface, and the lines of a BOM CSV file
// read for preview.
#include <cstdint>
#include <string>

#include "boms/bom.hpp"
#include "boms/csv_line.hpp"
#include "capi/support/guard.hpp"
#include "json/record.hpp"
#include "qm/records/bom.h"

namespace fs = qm::ffi_string;

namespace {

using CBom = qm::boms::Bom;
using CVersion = qm::boms::BomVersion;
using Item = qm::boms::Item;
using CsvLine = qm::boms::BomCsvLine;

// Finds a version for reading. Null covers both a name that can't be borrowed and one the BOM
// doesn't have, so callers need a single test. Which overload runs depends on whether the caller's
// lambda takes the BOM as const.
const CVersion* version_of(const CBom& b, const char* version) {
  auto name = fs::borrow(version);
  return name ? b.find_ver(*name) : nullptr;
}

// The counterpart for changes. Callers edit through the returned pointer and write nothing back,
// so the edit lands in the BOM itself. Use the pointer within the call only, as adding or removing
// versions may leave it dangling.
CVersion* version_of(CBom& b, const char* version) {
  auto name = fs::borrow(version);
  return name ? b.get_ver_mut(*name) : nullptr;
}

}  // namespace

// ---- creation and release ----

Bom** new_bom(const char* name, int32_t prj_ipn) {
  // There is no record to open yet, so this uses guarded directly where the getters use
  // with_record.
  return fs::guarded<Bom**>(__func__, nullptr, [&]() -> Bom** {
    auto n = fs::borrow(name);
    if (!n) return nullptr;
    // The name is copied into a std::string because the borrowed text belongs to the caller and
    // may be gone before the BOM is.
    return fs::new_cell<Bom>(CBom::create(std::string(*n), prj_ipn));
  });
}

bool free_bom(Bom** bom) {
  return fs::free_cell(bom);
}

bool free_bom_vec(Bom*** array, size_t count) {
  // `count` has to be the number that was handed out with the array.
  return fs::free_cell_array(array, count);
}

// ---- getters ----

int64_t bom_get_ipn(Bom* const* bom) {
  return fs::with_record<int64_t>(__func__, bom, 0, [](const CBom& b) { return b.ipn; });
}

size_t bom_get_name(Bom* const* bom, char** out) {
  return fs::with_record<size_t>(__func__, bom, 0, [&](const CBom& b) { return fs::cchar_out(b.name, out); });
}

size_t bom_get_latest_version_name(Bom* const* bom, char** out) {
  return fs::with_record<size_t>(__func__, bom, 0, [&](const CBom& b) -> size_t {
    const CVersion* latest = b.find_latest_ver();
    // A BOM without a latest version gives 0 and leaves `out` unwritten.
    return latest ? fs::cchar_out(latest->version, out) : 0;
  });
}

int64_t bom_get_time_created(Bom* const* bom) {
  return fs::with_record<int64_t>(__func__, bom, 0,
                                  [](const CBom& b) { return fs::time_to_i64(b.time_created); });
}

int64_t bom_get_time_mod(Bom* const* bom) {
  return fs::with_record<int64_t>(__func__, bom, 0,
                                  [](const CBom& b) { return fs::time_to_i64(b.time_modified); });
}

size_t bom_get_version_len(Bom* const* bom) {
  return fs::with_record<size_t>(__func__, bom, 0, [](const CBom& b) { return b.versions.size(); });
}

size_t bom_get_version_names(Bom* const* bom, char*** out) {
  return fs::with_record<size_t>(__func__, bom, 0, [&](const CBom& b) -> size_t {
    auto names = b.get_version_names();
    // Two separate reasons for 0: the BOM has no names to give, or the caller gave nowhere to put
    // them. In both cases nothing is handed out.
    if (!names || !out) return 0;
    return fs::string_vec_to_cchar_ptr(std::move(*names), out);
  });
}

int64_t bom_get_version_time_created(Bom* const* bom, const char* version) {
  return fs::with_record<int64_t>(__func__, bom, 0, [&](const CBom& b) -> int64_t {
    const CVersion* v = version_of(b, version);
    // 0 stands for an unknown version as well as for a null BOM, so it should not be shown as a
    // date.
    return v ? fs::time_to_i64(v->time_created) : 0;
  });
}

// ---- versions ----

bool bom_new_version(Bom** bom, const char* version) {
  return fs::with_record<bool>(__func__, bom, false, [&](CBom& b) {
    auto name = fs::borrow(version);
    if (!name) return false;
    // What happens to a name that is already there is decided by add_ver, and no result of it is
    // looked at. True says only that the BOM and the name were usable.
    b.add_ver(CVersion::create(std::string(*name)));
    return true;
  });
}

bool bom_rm_version(Bom** bom, const char* version) {
  return fs::with_record<bool>(__func__, bom, false, [&](CBom& b) {
    auto name = fs::borrow(version);
    if (!name) return false;
    b.rm_ver(*name);
    // True means that the removal was asked for, not that a version of this name existed. Compare
    // bom_get_version_len before and after to learn that.
    return true;
  });
}

// ---- lines of a version ----

size_t bom_version_item_len(Bom* const* bom, const char* version) {
  return fs::with_record<size_t>(__func__, bom, 0, [&](const CBom& b) -> size_t {
    const CVersion* v = version_of(b, version);
    // An unknown version and one without lines both give 0.
    return v ? v->parts.size() : 0;
  });
}

BomItem** bom_version_get_item(Bom* const* bom, const char* version, size_t index) {
  return fs::with_record<BomItem**>(__func__, bom, nullptr, [&](const CBom& b) -> BomItem** {
    const CVersion* v = version_of(b, version);
    if (!v) return nullptr;
    // The version is const here, so the line handed out is separate from the BOM. The handle stays
    // readable after the BOM changes, but it doesn't follow those changes. To alter a line, use
    // bom_version_edit_item.
    auto item = v->get_item_from_idx(index);
    return item ? fs::new_cell<BomItem>(std::move(*item)) : nullptr;
  });
}

// Lines made or changed here carry line number 0.
bool bom_version_add_item(Bom** bom, const char* version, const char* ptype, int64_t ipn, int64_t quantity) {
  return fs::with_record<bool>(__func__, bom, false, [&](CBom& b) {
    CVersion* v = version_of(b, version);
    auto type = fs::borrow(ptype);
    // Both lookups are finished before this test and neither changes anything, so a false return
    // leaves the BOM as it was.
    if (!v || !type) return false;
    // Type "res", `ipn` 12 and `quantity` 5 become the item {"res", 12, 5, 0}. The quantity isn't
    // checked here, so 0 and negative values are passed on too.
    v->add_item(Item{std::string(*type), ipn, quantity, 0});
    return true;
  });
}

bool bom_version_edit_item(Bom** bom, const char* version, const char* ptype, int64_t ipn, int64_t quantity) {
  return fs::with_record<bool>(__func__, bom, false, [&](CBom& b) {
    CVersion* v = version_of(b, version);
    auto type = fs::borrow(ptype);
    if (!v || !type) return false;
    // No old value is given: the type and the part number say which line is meant, and the
    // quantity is the new one. Moving a line to another part thus takes a removal and an addition.
    v->edit_item(Item{std::string(*type), ipn, quantity, 0});
    return true;
  });
}

bool bom_version_rm_item(Bom** bom, const char* version, const char* ptype, int64_t ipn) {
  return fs::with_record<bool>(__func__, bom, false, [&](CBom& b) {
    CVersion* v = version_of(b, version);
    auto type = fs::borrow(ptype);
    if (!v || !type) return false;
    // The type is needed beside the number to name a part. True says that the removal was asked
    // for, not that such a line was found.
    v->rm_item(*type, ipn);
    return true;
  });
}

// ---- one line ----

char** bom_item_get_ptype(BomItem* const* item) {
  // Reads the item's own cell, with no way back to the BOM it came from. The same goes for the two
  // numbers below.
  return fs::with_record<char**>(__func__, item, nullptr,
                                 [](const Item& i) { return fs::string_to_cchar_ptr(i.part_type); });
}

int64_t bom_item_get_ipn(BomItem* const* item) {
  return fs::with_record<int64_t>(__func__, item, 0, [](const Item& i) { return i.part_ipn; });
}

int64_t bom_item_get_q(BomItem* const* item) {
  // A null handle gives 0, which an item may also hold as its quantity, since none of the calls
  // above refuse it.
  return fs::with_record<int64_t>(__func__, item, 0, [](const Item& i) { return i.quantity; });
}

bool free_item(BomItem** item) {
  return fs::free_cell(item);
}

bool free_item_vec(BomItem*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- JSON ----

size_t bom_to_json(Bom* const* bom, char** out) {
  return fs::with_record<size_t>(__func__, bom, 0, [&](const CBom& b) -> size_t {
    // Tested first so that the JSON text isn't built when there is nowhere to put it.
    if (!out) return 0;
    return fs::json_out(b.to_json(), out);
  });
}

size_t bom_version_to_json(BomVersion* const* version, char** out) {
  // The handle's type is the C interface's BomVersion, while the lambda receives the C++ record,
  // the same type as the alias CVersion. A version is written by the general to_text, where a
  // whole BOM uses its own to_json.
  return fs::with_record<size_t>(__func__, version, 0, [&](const qm::boms::BomVersion& v) -> size_t {
    if (!out) return 0;
    return fs::json_out(qm::json::to_text(v), out);
  });
}

bool free_bom_version_vec(BomVersion*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

Bom** bom_from_json(char** json) {
  // The JSON comes in as a `char**` handle and is passed on whole, not borrowed as the plain names
  // are. CBom::from_json does the parsing, and the result is handed out as a new BOM cell.
  return fs::guarded<Bom**>(__func__, nullptr,
                            [&] { return fs::from_json_cell<Bom>(json, &CBom::from_json); });
}

// ---- BOM CSV lines ----

uint64_t bom_csv_line_get_line_number(BomCsvLine* const* line) {
  // This is a different field from the one bom_csv_line_get_file_line reads. The two numbers may
  // differ, so don't use one in place of the other.
  return fs::with_record<uint64_t>(__func__, line, 0, [](const CsvLine& l) { return l.line_number; });
}

char** bom_csv_line_get_mfg(BomCsvLine* const* line) {
  return fs::with_record<char**>(__func__, line, nullptr,
                                 [](const CsvLine& l) { return fs::string_to_cchar_ptr(l.mfg); });
}

char** bom_csv_line_get_mpn(BomCsvLine* const* line) {
  return fs::with_record<char**>(__func__, line, nullptr,
                                 [](const CsvLine& l) { return fs::string_to_cchar_ptr(l.mpn); });
}

char** bom_csv_line_get_ptype(BomCsvLine* const* line) {
  return fs::with_record<char**>(__func__, line, nullptr,
                                 [](const CsvLine& l) { return fs::string_to_cchar_ptr(l.ptype); });
}

int64_t bom_csv_line_get_quantity(BomCsvLine* const* line) {
  // 0 for a null handle can't be told from a quantity of 0 held in the line.
  return fs::with_record<int64_t>(__func__, line, 0, [](const CsvLine& l) { return l.quantity; });
}

uint64_t bom_csv_line_get_file_line(BomCsvLine* const* line) {
  return fs::with_record<uint64_t>(__func__, line, 0, [](const CsvLine& l) { return l.file_line; });
}

bool free_bom_csv_line_vec(BomCsvLine*** array, size_t count) {
  // Releases the array together with its lines, so handles taken from it must not be read
  // afterwards.
  return fs::free_cell_array(array, count);
}
