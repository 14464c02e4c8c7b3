// The project record on the caller's side of the C interface: building, reading, changing and JSON.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "capi/support/guard.hpp"
#include "capi/support/plain.hpp"
#include "json/record.hpp"
#include "prjs/prj.hpp"
#include "qm/records/prj.h"

namespace fs = qm::ffi_string;

namespace {

using CPrj = qm::prjs::Prj;
using qm::prjs::PrjBom;
using CVersion = qm::prjs::PrjVersion;
using qm::prjs::Subprj;

// Ipns of BOM entries arrive as uint64_t and are stored as int64_t. A larger number would change
// its sign in the cast, so it is compared with this first.
constexpr uint64_t kMaxIpn = std::numeric_limits<int64_t>::max();

// The first version of that name (null also for a name that is null or not UTF-8).
const CVersion* version_of(const CPrj& p, const char* version) {
  auto name = fs::borrow(version);
  // The pointer leads into the project's own version list, so it must not be kept across a change
  // to the project. The callers below use it within one call.
  return name ? p.find_ver(*name) : nullptr;
}

}  // namespace

// ---- creation and release ----

Prj** new_prj(const char* name, const char* pn) {
  // Both texts must be readable, otherwise null is returned and no project is built. They are
  // copied, so the caller keeps its buffers.
  return fs::guarded<Prj**>(__func__, nullptr, [&]() -> Prj** {
    auto n = fs::borrow(name);
    auto m = fs::borrow(pn);
    if (!n || !m) return nullptr;
    return fs::new_cell<Prj>(CPrj::create(0, std::string(*n), std::string(*m)));
  });
}

bool free_prj(Prj** prj) {
  return fs::free_cell(prj);
}

bool free_prj_vec(Prj*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// The same release as free_prj_vec, under a second name.
bool cache_free_toplevel_prj_vec(Prj*** array, size_t count) {
  return free_prj_vec(array, count);
}

// ---- getters ----

uint64_t prj_get_ipn(Prj* const* prj) {
  // The stored ipn is signed and the interface unsigned. Values from 0 up pass unchanged, while a
  // stored -1 would read as 18446744073709551615.
  return fs::with_record<uint64_t>(__func__, prj, 0,
                                   [](const CPrj& p) { return static_cast<uint64_t>(p.ipn); });
}

size_t prj_get_name(Prj* const* prj, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) { return fs::cchar_out(p.name, out); });
}

// What the interface calls pn is the project's mpn field; prj_set_pn writes the same one.
size_t prj_get_pn(Prj* const* prj, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) { return fs::cchar_out(p.mpn, out); });
}

size_t prj_get_mfg(Prj* const* prj, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) { return fs::cchar_out(p.mfg, out); });
}

size_t prj_get_output_ptype(Prj* const* prj, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    // The output type is optional. Without one the result is 0 and out is left untouched, so a
    // host should look at the result before it uses the pointer.
    return p.output_ptype ? fs::cchar_out(*p.output_ptype, out) : 0;
  });
}

int64_t prj_get_time_created(Prj* const* prj) {
  return fs::with_record<int64_t>(__func__, prj, 0,
                                  [](const CPrj& p) { return fs::time_to_i64(p.time_created); });
}

int64_t prj_get_time_mod(Prj* const* prj) {
  return fs::with_record<int64_t>(__func__, prj, 0,
                                  [](const CPrj& p) { return fs::time_to_i64(p.time_modified); });
}

// ---- versions ----

size_t prj_get_version_len(Prj* const* prj) {
  return fs::with_record<size_t>(__func__, prj, 0, [](const CPrj& p) { return p.versions.size(); });
}

size_t prj_get_version_names(Prj* const* prj, char*** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    auto names = p.get_version_names();
    // The names come as an optional list, which has to be tested before it is moved from. Having
    // none gives 0, as a null out does.
    if (!names || !out) return 0;
    return fs::string_vec_to_cchar_ptr(std::move(*names), out);
  });
}

// Which version is the latest is decided by find_latest_ver. A project for which it finds none
// gives 0 and leaves out alone.
size_t prj_get_latest_version_name(Prj* const* prj, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* latest = p.find_latest_ver();
    return latest ? fs::cchar_out(latest->version, out) : 0;
  });
}

// A version is addressed by its name, here and in the calls below. An unknown name gives 0, just
// as an unreadable one does.
size_t prj_get_version_author(Prj* const* prj, const char* version, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    return v ? fs::cchar_out(v->author, out) : 0;
  });
}

size_t prj_get_version_boms_len(Prj* const* prj, const char* version) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    return v ? v->boms.size() : 0;
  });
}

// Hands out the ipns of one version's BOM entries. The version text of an entry is then fetched by
// its ipn with prj_get_version_bom_version.
size_t prj_get_version_boms(Prj* const* prj, const char* version, uint64_t** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    if (!v || !out) return 0;
    return fs::u64_vec_to_ptr(v->get_all_bom_ipns(), out);
  });
}

size_t prj_get_version_bom_version(Prj* const* prj, const char* version, uint64_t bom_ipn, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    if (!v) return 0;
    // The first entry with that ipn decides. If a version holds ipn 12 twice, with texts "A" and
    // then "B", the answer is "A" and the second is not reached.
    for (const auto& bom : v->boms)
      if (static_cast<uint64_t>(bom.bom_ipn) == bom_ipn) return fs::cchar_out(bom.bom_version, out);
    return 0;
  });
}

// The length that the three lists below share, as long as the version is not changed between the
// calls.
size_t prj_get_version_subprjs_len(Prj* const* prj, const char* version) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    return v ? v->sub_projects.size() : 0;
  });
}

// The three sub-project lists keep the stored order, so entry i of each describes the same sub-project.
size_t prj_get_version_subprjs_ipns(Prj* const* prj, const char* version, uint64_t** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    if (!v || !out) return 0;
    return fs::vec_to_ptr_unsorted<uint64_t>(v->get_all_subprj_ipns(), out);
  });
}

size_t prj_get_version_subprjs_versions(Prj* const* prj, const char* version, char*** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    if (!v || !out) return 0;
    // The unsorted form matters here: ordering the texts alphabetically would separate them from
    // the ipns and quantities at the same index.
    return fs::string_vec_to_cchar_ptr_unsorted(v->get_all_subprj_versions(), out);
  });
}

size_t prj_get_version_subprjs_quantities(Prj* const* prj, const char* version, uint64_t** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    const CVersion* v = version_of(p, version);
    if (!v || !out) return 0;
    return fs::vec_to_ptr_unsorted<uint64_t>(v->get_all_subprj_quantities(), out);
  });
}

// ---- setters ----

namespace {

// Copies the caller's text into the field that the member pointer names. In contrast to set_taken
// for parts, the caller keeps its string and has to release it.
bool set_text(const char* function, Prj** prj, const char* text, std::string CPrj::*field) {
  return fs::with_record<bool>(function, prj, false, [&](CPrj& p) {
    auto t = fs::borrow(text);
    // Returns before the assignment, so an unreadable text leaves the old value in place.
    if (!t) return false;
    p.*field = std::string(*t);
    return true;
  });
}

}  // namespace

bool prj_set_name(Prj** prj, const char* name) {
  return set_text(__func__, prj, name, &CPrj::name);
}

bool prj_set_pn(Prj** prj, const char* pn) {
  return set_text(__func__, prj, pn, &CPrj::mpn);
}

bool prj_set_mfg(Prj** prj, const char* mfg) {
  return set_text(__func__, prj, mfg, &CPrj::mfg);
}

// The one text setter here where null has a meaning: it clears the type. An empty string instead
// stores an empty type, which is not the same as none.
bool prj_set_output_ptype(Prj** prj, const char* ptype) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    // This test has to come before borrow, which answers null and bad text alike; after it, a
    // request to clear would be turned down as an error.
    if (!ptype) {
      p.output_ptype.reset();
      return true;
    }
    auto t = fs::borrow(ptype);
    if (!t) return false;
    p.output_ptype = std::string(*t);
    return true;
  });
}

// ---- version edits ----

bool prj_add_version(Prj** prj, const char* version, const char* author) {
  // Adds a version made from just its name and author; BOM entries and sub-projects follow through
  // the calls below.
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto v = fs::borrow(version);
    auto a = fs::borrow(author);
    if (!v || !a) return false;
    // No result of add_ver is looked at, so true says that both texts were readable.
    p.add_ver(CVersion::create(std::string(*v), std::string(*a)));
    return true;
  });
}

// True is also the answer when no version has that name, since rm_ver's outcome is not passed on.
bool prj_rm_version(Prj** prj, const char* version) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto v = fs::borrow(version);
    if (!v) return false;
    p.rm_ver(*v);
    return true;
  });
}

namespace {

// A BOM entry from the interface's arguments (always quantity 1); none for a text that is null or not
// UTF-8, or an ipn beyond the signed range.
std::optional<PrjBom> bom_entry(const char* bom_version, uint64_t bom_ipn) {
  auto v = fs::borrow(bom_version);
  // The range is tested before the cast below it, so a number such as 9223372036854775808 is
  // refused instead of becoming negative.
  if (!v || bom_ipn > kMaxIpn) return std::nullopt;
  return PrjBom{static_cast<int64_t>(bom_ipn), std::string(*v), 1};
}

// Needs no range test like the one for BOM entries, as ipn and quantity already arrive signed.
// Their values are passed on as given, without a check for zero or negative numbers.
std::optional<Subprj> subprj_entry(const char* subprj_version, int32_t ipn, int32_t quantity) {
  auto v = fs::borrow(subprj_version);
  if (!v) return std::nullopt;
  return Subprj{ipn, std::string(*v), quantity};
}

}  // namespace

bool prj_version_add_bom(Prj** prj, const char* version, const char* bom_version, uint64_t bom_ipn) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto name = fs::borrow(version);
    auto entry = bom_entry(bom_version, bom_ipn);
    // The order of the && chain matters: name and entry are both dereferenced in the last term,
    // which is reached when both hold a value. The result is then the answer of add_version_bom.
    return name && entry && p.add_version_bom(*name, std::move(*entry));
  });
}

// Works like prj_version_add_bom, but the caller supplies the quantity, which for BOM entries is
// fixed.
bool prj_version_add_subprj(Prj** prj, const char* version, const char* subprj_version, int32_t subprj_ipn,
                            int32_t quantity) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto name = fs::borrow(version);
    auto entry = subprj_entry(subprj_version, subprj_ipn, quantity);
    return name && entry && p.add_version_subprj(*name, std::move(*entry));
  });
}

// The new entry is built just as for adding, so an edit also sets the quantity to 1. Which stored
// entry it replaces is up to edit_version_bom.
bool prj_version_edit_bom(Prj** prj, const char* version, const char* bom_version, uint64_t bom_ipn) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto name = fs::borrow(version);
    auto entry = bom_entry(bom_version, bom_ipn);
    return name && entry && p.edit_version_bom(*name, std::move(*entry));
  });
}

bool prj_version_edit_subprj(Prj** prj, const char* version, const char* subprj_version, int32_t subprj_ipn,
                             int32_t quantity) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto name = fs::borrow(version);
    auto entry = subprj_entry(subprj_version, subprj_ipn, quantity);
    return name && entry && p.edit_version_subprj(*name, std::move(*entry));
  });
}

// Leaves the modification time alone and answers true also without that version.
bool prj_version_rm_bom(Prj** prj, const char* version, const char* bom_version, uint64_t bom_ipn) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto name = fs::borrow(version);
    auto bom = fs::borrow(bom_version);
    if (!name || !bom) return false;
    CVersion* v = p.get_ver_mut(*name);
    // get_ver_mut can give null, so it is tested first. An ipn above the limit cannot equal a
    // stored one, so the removal is skipped and the call still succeeds.
    if (v && bom_ipn <= kMaxIpn) v->rm_bom(static_cast<int64_t>(bom_ipn), *bom);
    return true;
  });
}

// Passes on the answer of rm_version_subprj, whereas prj_version_rm_bom gives true for any pair of
// readable texts.
bool prj_version_rm_subprj(Prj** prj, const char* version, const char* subprj_version, int32_t subprj_ipn) {
  return fs::with_record<bool>(__func__, prj, false, [&](CPrj& p) {
    auto name = fs::borrow(version);
    auto sub = fs::borrow(subprj_version);
    // The version text comes before the ipn here, the reverse of the order rm_bom takes.
    return name && sub && p.rm_version_subprj(*name, *sub, subprj_ipn);
  });
}

// ---- JSON ----

size_t prj_to_json(Prj* const* prj, char** out) {
  return fs::with_record<size_t>(__func__, prj, 0, [&](const CPrj& p) -> size_t {
    if (!out) return 0;
    return fs::json_out(p.to_json(), out);
  });
}

// There is no project yet to look into, so this goes through guarded; CPrj::from_json does the
// reading and the result is a new cell for free_prj.
Prj** prj_from_json(char** json) {
  return fs::guarded<Prj**>(__func__, nullptr,
                            [&] { return fs::from_json_cell<Prj>(json, &CPrj::from_json); });
}

// ---- versions handed out on their own ----

size_t prj_version_to_json(PrjVersion* const* version, char** out) {
  return fs::with_record<size_t>(__func__, version, 0, [&](const CVersion& v) -> size_t {
    if (!out) return 0;
    // A version is written with the general to_text, where a project uses its own to_json.
    return fs::json_out(qm::json::to_text(v), out);
  });
}

// Releases versions that were handed out as cells. A version inside a project belongs to that
// project and is removed with prj_rm_version.
bool free_prj_version_vec(PrjVersion*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- arrays of version keys ----

bool free_version_id_vec(VersionIdFfi* array, size_t count) {
  // These keys are plain records in one array rather than cells, hence a release of their own in
  // place of free_cell_array.
  return fs::free_version_ids(array, count);
}
