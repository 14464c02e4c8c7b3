// Projects and BOMs through the C interface: reads of the cache, the two selections, the edits that go
// to the server, the reads that fetch a missing record, and the batch fetches. Each export checks its
// arguments, calls one function of data/services/projects.hpp (or of the cache object) and converts the
// answer; an edit leaves its outcome for the calling thread (write_call).
//
// Project ipns cross as unsigned numbers: one beyond the signed range names no project, so it finds
// nothing and sends nothing.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/batch.hpp"
#include "capi/support/batch_out.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/plain.hpp"
#include "capi/support/write_call.hpp"
#include "data/services/projects.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/prj.h"

namespace fs = qm::ffi_string;
namespace projects = qm::data::projects;
using qm::data::batch_out;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

namespace {

// The project ipn an unsigned number names; none beyond the signed range.
std::optional<int64_t> prj_key(uint64_t ipn) {
  // The limit is cast to unsigned so that both sides of the comparison have the same type.
  // 9223372036854775807 passes and keeps its value; 9223372036854775808 gives nullopt, where the
  // cast below would have turned it into a negative ipn.
  if (ipn > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(ipn);
}

// A record handed out in a new cell, or null.
template <class H, class V>
H** cell_or_null(std::optional<V> record) {
  // H, the type in the C interface, cannot be deduced from the argument, so each call spells it,
  // while V follows from the record. The record is moved into its cell, not copied.
  return record ? fs::new_cell<H>(std::move(*record)) : nullptr;
}

}  // namespace

// ---- reads of the cache ----

size_t cache_prj_len(DataCache* const* cache) {
  // __func__ is read here, outside the lambda, because inside it would name the lambda's call
  // operator and not the export. The same holds for each export below.
  return with_cache<size_t>(__func__, cache, 0, [](Cache& c) { return projects::prj_len(c); });
}

size_t cache_bom_len(DataCache* const* cache) {
  return with_cache<size_t>(__func__, cache, 0, [](Cache& c) { return projects::bom_len(c); });
}

size_t cache_get_prj_ipns(DataCache* const* cache, uint64_t** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    // The destination is checked before the list is built, so a null out costs no read of the
    // cache.
    if (!out) return 0;
    return fs::u64_vec_to_ptr(projects::prj_ipns(c), out);
  });
}

size_t cache_get_bom_ipns(DataCache* const* cache, int64_t** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    // BOM ipns go out signed and project ipns unsigned, so the two lists need different converters
    // and different out types.
    return fs::i64_vec_to_ptr(projects::bom_ipns(c), out);
  });
}

size_t cache_get_all_prj_names(DataCache* const* cache, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(projects::prj_names(c), out);
  });
}

uint64_t cache_get_prj_ipn_from_name(DataCache* const* cache, const char* name) {
  // The return type is spelled because the lambda returns both a plain 0 and a uint64_t; with two
  // different deduced types it would not compile.
  return with_cache<uint64_t>(__func__, cache, 0, [&](Cache& c) -> uint64_t {
    auto n = fs::borrow(name);
    if (!n) return 0;
    // 0 stands for no project: an unknown name and an unreadable one both give it. A name stored
    // under ipn 42 gives 42.
    return static_cast<uint64_t>(projects::prj_ipn_from_name(c, *n).value_or(0));
  });
}

size_t cache_get_all_toplevel_prj(DataCache* const* cache, Prj**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::vec_to_tptr<Prj>(projects::toplevel_prjs(c), out);
  });
}

size_t cache_get_all_toplevel_prj_ipns(DataCache* const* cache, uint64_t** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::u64_vec_to_ptr(projects::toplevel_ipns(c), out);
  });
}

namespace {

// A string list of what `search(cache, query)` finds.
template <class Search>
size_t search_out(const char* function, DataCache* const* cache, const char* query, char*** out,
                  Search search) {
  // The caller passes its own name in, since __func__ here would name this shared helper in place
  // of the export that was called.
  return with_cache<size_t>(function, cache, 0, [&](Cache& c) -> size_t {
    auto q = fs::borrow(query);
    // Both arguments are tested before the search runs. A null destination therefore gives 0
    // without a search, and the view in q is dereferenced only when there is one.
    if (!q || !out) return 0;
    return fs::string_vec_to_cchar_ptr(search(c, *q), out);
  });
}

}  // namespace

size_t cache_search_project_name(DataCache* const* cache, const char* query, char*** out) {
  // The search function is passed by name and its type deduced, so that name must stay a single
  // function: an overload added to it would leave the template argument undecided.
  return search_out(__func__, cache, query, out, projects::search_prj_names);
}

size_t cache_search_project_pn(DataCache* const* cache, const char* query, char*** out) {
  return search_out(__func__, cache, query, out, projects::search_prj_pns);
}

size_t cache_search_bom_name(DataCache* const* cache, const char* query, char*** out) {
  return search_out(__func__, cache, query, out, projects::search_bom_names);
}

// ---- selections ----

bool cache_select_prj(DataCache** cache, uint64_t ipn) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    // An ipn beyond the signed range skips the call and leaves the selection as it was, yet the
    // export still returns true. True therefore says that the cache was reached, not that a
    // project is now selected.
    if (auto key = prj_key(ipn)) projects::select_prj(c, *key);
    return true;
  });
}

bool cache_select_bom(DataCache** cache, int64_t ipn) {
  // Unlike the project selection, this one returns the service's own answer. A BOM ipn is signed
  // already, so it needs no range check.
  return with_cache(__func__, cache, false, [&](Cache& c) { return projects::select_bom(c, ipn); });
}

bool cache_unselect_prj(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    projects::unselect_prj(c);
    return true;
  });
}

bool cache_unselect_bom(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    projects::unselect_bom(c);
    return true;
  });
}

bool cache_is_selected_prj(DataCache* const* cache, uint64_t ipn) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto key = prj_key(ipn);
    // The order matters: key is dereferenced only after it is known to hold a value, so an ipn out
    // of range answers false without asking the service.
    return key && projects::is_selected_prj(c, *key);
  });
}

bool cache_is_selected_bom(DataCache* const* cache, int64_t ipn) {
  return with_cache(__func__, cache, false, [&](Cache& c) { return projects::is_selected_bom(c, ipn); });
}

Prj** cache_get_selected_prj(DataCache* const* cache) {
  // The cell is filled with the record that selected_prj returns. Null covers both no selection
  // and a failed call, so a caller cannot tell them apart by the pointer.
  return with_cache<Prj**>(__func__, cache, nullptr,
                           [](Cache& c) { return cell_or_null<Prj>(projects::selected_prj(c)); });
}

Bom** cache_get_selected_bom(DataCache* const* cache) {
  return with_cache<Bom**>(__func__, cache, nullptr,
                           [](Cache& c) { return cell_or_null<Bom>(projects::selected_bom(c)); });
}

// ---- edits on the server ----

namespace {

// A project ipn the interface passes in: beyond the signed range it names none, and nothing is sent.
qm::Result<int64_t> prj_arg(uint64_t ipn) {
  // Same range rule as prj_key, but the refusal becomes an error with a text, because an edit has
  // to leave an outcome. 9223372036854775808 fails with "There is no project 9223372036854775808".
  if (auto key = prj_key(ipn)) return *key;
  return qm::fail("There is no project " + std::to_string(ipn));
}

std::string prj_named(const qm::prjs::Prj& p) {
  // An ipn of 0 counts as not stored yet, so such a record is named by its name alone. With ipn 42
  // the text starts with "project 42" and the quoted name follows.
  return p.ipn ? "project " + std::to_string(p.ipn) + " " + qm::quoted(p.name)
               : "project " + qm::quoted(p.name);
}

}  // namespace

bool cache_add_prj(DataCache** cache, Prj** prj) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // The record is taken as a plain mutable pointer because its ipn is written further down. p
    // points at the caller's own record, which must stay alive for the whole call.
    qm::prjs::Prj* p = fs::record_of(prj);
    if (!p) return Write::missing("project");
    // The subject is set before the request, because the lambda can leave with an error right
    // after it. The text is built from the ipn the record holds now, so a record with ipn 0 is
    // reported by name only.
    w.about(prj_named(*p), "created");
    auto ipn = projects::add_prj(c, *p);
    // The early return keeps a failed add from reaching the assignment below, so no number is
    // written without a stored project behind it.
    if (!ipn) return tl::unexpected(std::move(ipn.error()));
    p->ipn = *ipn;  // the caller's record now names the stored project
    return {};
  });
}

bool cache_edit_prj(DataCache** cache, Prj* const* prj) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto p = Write::record(prj, "project");
    if (!p) return tl::unexpected(p.error());
    // p is a result holding a pointer: the first star takes the pointer out, the second reaches
    // the record.
    w.about(prj_named(**p), "saved");
    return projects::edit_prj(c, **p);
  });
}

bool cache_prj_add_version(DataCache** cache, Prj* const* prj, const char* version) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto p = Write::record(prj, "project");
    if (!p) return tl::unexpected(p.error());
    auto name = Write::text(version, "version");
    if (!name) return tl::unexpected(name.error());
    // The version is looked up in the caller's record, not in the cache or on the server. The
    // caller must therefore put it into the record first; a name that is not there ends the call
    // before anything is sent.
    const qm::prjs::PrjVersion* v = (*p)->find_ver(*name);
    if (!v) return qm::fail("The project holds no version " + qm::quoted(*name));
    w.about("version " + qm::quoted(*name) + " of " + prj_named(**p), "added");
    // Only the project's ipn and this one version are passed on, so other changes made to the
    // caller's record are not saved by this call. v comes from the record's own lookup, so the
    // record must not be changed before this call is done.
    return projects::add_prj_version(c, (*p)->ipn, *v);
  });
}

bool cache_rm_prj(DataCache** cache, uint64_t ipn) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // The range check comes first, so an impossible number is refused before an outcome subject is
    // set or the service is called.
    auto key = prj_arg(ipn);
    if (!key) return tl::unexpected(key.error());
    w.about("project " + std::to_string(*key), "removed");
    return projects::rm_prj(c, *key);
  });
}

int64_t cache_add_bom(DataCache** cache, Bom* const* bom) {
  // The result type is spelled because the failure value 0 alone would be taken as an int, too
  // narrow for an ipn. Success returns what add_bom gives and failure returns 0. Unlike
  // cache_add_prj, this function does not write the new number into the caller's record, so the
  // caller has to keep the returned value.
  return fs::write_call<int64_t>(__func__, cache, 0, [&](Cache& c, Write& w) -> qm::Result<int64_t> {
    auto b = Write::record(bom, "BOM");
    if (!b) return tl::unexpected(b.error());
    w.about("BOM " + qm::quoted((*b)->name), "created");
    return projects::add_bom(c, **b);
  });
}

bool cache_rm_bom(DataCache** cache, int64_t ipn) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    w.about("BOM " + std::to_string(ipn), "removed");
    return projects::rm_bom(c, ipn);
  });
}

Prj** cache_get_prj(DataCache** cache, uint64_t ipn) {
  return with_cache<Prj**>(__func__, cache, nullptr, [&](Cache& c) -> Prj** {
    auto key = prj_key(ipn);
    // Null has two causes here: a number out of range, for which get_prj is never called, and a
    // record that get_prj did not deliver.
    return key ? cell_or_null<Prj>(projects::get_prj(c, *key)) : nullptr;
  });
}

Bom** cache_get_bom(DataCache** cache, int64_t ipn) {
  return with_cache<Bom**>(__func__, cache, nullptr,
                           [&](Cache& c) { return cell_or_null<Bom>(projects::get_bom(c, ipn)); });
}

// ---- the BOMs of a project version ----

size_t cache_get_boms_from_prjver(DataCache* const* cache, uint64_t prj_ipn, const char* version,
                                  Bom**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto key = prj_key(prj_ipn);
    auto name = fs::borrow(version);
    // All three arguments are checked together before the cache is asked. The result 0 thus means
    // either a refused argument or a version without BOMs.
    if (!key || !name || !out) return 0;
    return fs::vec_to_tptr<Bom>(c.get_boms_for_prj_version(*key, *name), out);
  });
}

size_t cache_get_bom_names_for_prj_version(DataCache* const* cache, uint64_t prj_ipn, const char* version,
                                           char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto key = prj_key(prj_ipn);
    auto name = fs::borrow(version);
    if (!key || !name || !out) return 0;
    return fs::string_vec_to_cchar_ptr(c.get_bom_names_for_prj_version(*key, *name), out);
  });
}

Bom** cache_get_bom_from_prj_version(DataCache* const* cache, uint64_t prj_ipn, const char* version,
                                     const char* bom_name) {
  return with_cache<Bom**>(__func__, cache, nullptr, [&](Cache& c) -> Bom** {
    auto key = prj_key(prj_ipn);
    auto name = fs::borrow(version);
    auto bom = fs::borrow(bom_name);
    // Every part of the key is required: the project, its version and the BOM's name. A missing
    // one gives null, the same answer as a BOM that is not found.
    if (!key || !name || !bom) return nullptr;
    return cell_or_null<Bom>(projects::bom_from_prj_version(c, *key, *name, *bom));
  });
}

Part** cache_bom_line_to_part(DataCache** cache, BomItem* const* line) {
  return with_cache<Part**>(__func__, cache, nullptr, [&](Cache& c) -> Part** {
    // The line is read in place through the caller's handle and passed on by reference, so it must
    // stay alive during the call. An empty handle gives null without a lookup.
    const qm::boms::Item* item = fs::record_of(line);
    return item ? cell_or_null<Part>(c.bom_line_to_part(*item)) : nullptr;
  });
}

// ---- batch fetches ----

namespace {

// The keys passed in, copied; none when a version name is null or not UTF-8.
std::optional<std::vector<qm::api::VersionKey>> version_keys(const VersionIdFfi* keys, size_t count) {
  std::vector<qm::api::VersionKey> out;
  // One reservation for the full count avoids regrowing. keys is not checked here: both callers
  // reject null first.
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto name = fs::borrow(keys[i].version);
    // One unreadable name drops the whole batch, including the keys already collected, so a caller
    // never gets an answer for only part of its request.
    if (!name) return std::nullopt;
    // The name is copied into a std::string because borrow only gives a view of the caller's
    // memory. Order and duplicates are kept as passed; a count of 0 gives an empty list, which is
    // not the same as none.
    out.emplace_back(keys[i].ipn, std::string(*name));
  }
  return out;
}

}  // namespace

size_t cache_get_many_prjs(DataCache** cache, const int32_t* ipns, size_t count, Prj**** found,
                           int32_t** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    // ipns must be non-null even when count is 0, and all three destinations are required, because
    // the answer is split between them.
    if (!ipns || !found || !missing || !missing_count) return 0;
    // The keys are 32-bit here while the single reads take 64-bit ipns, so a larger ipn cannot be
    // asked for in a batch. i32_keys_out and free_i32_keys are the maker and the release of the
    // same array, so they must be changed as a pair.
    return batch_out(c.get_many_prjs(std::vector<int32_t>(ipns, ipns + count)), found, missing, missing_count,
                     qm::data::i32_keys_out, qm::data::free_i32_keys);
  });
}

size_t cache_get_many_boms(DataCache** cache, const int32_t* ipns, size_t count, Bom**** found,
                           int32_t** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!ipns || !found || !missing || !missing_count) return 0;
    return batch_out(c.get_many_boms(std::vector<int32_t>(ipns, ipns + count)), found, missing, missing_count,
                     qm::data::i32_keys_out, qm::data::free_i32_keys);
  });
}

size_t cache_get_many_prj_versions(DataCache* const* cache, const VersionIdFfi* keys, size_t count,
                                   PrjVersion**** found, VersionIdFfi** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!keys || !found || !missing || !missing_count) return 0;
    auto wanted = version_keys(keys, count);
    // This 0 leaves before batch_out, so found, missing and missing_count are not written. A
    // caller should set them beforehand if it reads them after a 0.
    if (!wanted) return 0;
    return batch_out(c.get_many_prj_versions(*wanted), found, missing, missing_count, fs::version_ids_out,
                     fs::free_version_ids);
  });
}

size_t cache_get_many_bom_versions(DataCache* const* cache, const VersionIdFfi* keys, size_t count,
                                   BomVersion**** found, VersionIdFfi** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!keys || !found || !missing || !missing_count) return 0;
    auto wanted = version_keys(keys, count);
    if (!wanted) return 0;
    // Missing keys go back in the form they came in, ipn with version name, so this batch uses the
    // version id pair of functions in place of the 32-bit ones.
    return batch_out(c.get_many_bom_versions(*wanted), found, missing, missing_count, fs::version_ids_out,
                     fs::free_version_ids);
  });
}
