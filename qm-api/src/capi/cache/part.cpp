// Part types and parts through the C interface: reads of the cache, selections, reads that fetch a
// missing part (or BOM) first, changes on the server, alternates, stock history, the server's MPN search
// and the batch fetch. Each export checks its arguments, runs one operation of the catalogue or the
// cache object (or one call on the part-type cache in a lock section) and hands the result out;
// failures give the failure value, and a write leaves its outcome for the calling thread (write_call).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/part.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/plain.hpp"
#include "capi/support/write_call.hpp"
#include "core/quote.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/write_exchange.hpp"
#include "qm/cache/part.h"

namespace fs = qm::ffi_string;
namespace catalogue = qm::data::catalogue;
using catalogue::read_types;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;
using Types = qm::data::cache::PartTypes;
using Inner = qm::data::DataCacheInner;

namespace {

// f(PartTypes&)'s result in one write section.
template <class F>
auto write_types(Cache& cache, F&& f) {
  // Both this function and its lambda return `auto`, so the result leaves the section as a value
  // and never as a reference into the guarded cache. An `f` that returned a pointer into the cache
  // would break that, as nothing protects it once the section ends.
  return cache.with_write([&](Inner& s) { return f(s.part_type); });
}

}  // namespace

// ---- reads of the cache ----

size_t cache_part_type_len(DataCache* const* cache) {
  return with_cache<size_t>(__func__, cache, 0, [](Cache& c) {
    return read_types(c, [](const Types& t) { return t.data.len(); });
  });
}

size_t cache_get_part_type_names(DataCache* const* cache, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    // The keys are taken as a value inside the read section, and the C array is built from them
    // after it has ended. The lock is therefore not held while memory is allocated for the caller.
    return fs::string_vec_to_cchar_ptr(read_types(c, [](const Types& t) { return t.data.keys(); }), out);
  });
}

size_t cache_search_ptype(DataCache* const* cache, const char* query, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto q = fs::borrow(query);
    if (!q || !out) return 0;
    return fs::string_vec_to_cchar_ptr(
        read_types(c, [&](const Types& t) { return catalogue::search_part_type_names(t, *q); }), out);
  });
}

int32_t cache_get_part_type_id(DataCache* const* cache, const char* ptype) {
  return with_cache<int32_t>(__func__, cache, -1, [&](Cache& c) -> int32_t {
    auto name = fs::borrow(ptype);
    if (!name) return -1;
    // -1 stands for every way of having no id: a null name, an unusable handle or a type the cache
    // cannot give an id for. The lookup's optional is flattened only here, outside the read
    // section.
    return read_types(c, [&](const Types& t) { return t.get_part_type_id(*name); }).value_or(-1);
  });
}

int32_t cache_get_part_type_parent_id(DataCache* const* cache, const char* ptype) {
  return with_cache<int32_t>(__func__, cache, -1, [&](Cache& c) -> int32_t {
    auto name = fs::borrow(ptype);
    if (!name) return -1;
    // Works like cache_get_part_type_id, so -1 does not say whether the type is unknown or merely
    // has no parent id to give.
    return read_types(c, [&](const Types& t) { return t.get_parent_id(*name); }).value_or(-1);
  });
}

size_t cache_get_part_type_info_keys(DataCache* const* cache, const char* ptype, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    auto keys = read_types(c, [&](const Types& t) { return t.get_info_keys(*name); });
    return keys ? fs::string_vec_to_cchar_ptr(std::move(*keys), out) : 0;
  });
}

size_t cache_part_type_parts_len(DataCache* const* cache, const char* ptype) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name) return 0;
    return read_types(c, [&](const Types& t) { return t.len_inner(*name); });
  });
}

size_t cache_ptype_get_all_parts(DataCache* const* cache, const char* ptype, Part**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    auto parts = catalogue::type_parts(c, *name);
    // The result has two layers, and both must hold a value before the list can be used. The outer
    // one is tested first, because looking into it while it is empty would be undefined. If either
    // is empty, the caller gets 0 and `out` is not written.
    return parts && *parts ? fs::vec_to_tptr<Part>(std::move(**parts), out) : 0;
  });
}

size_t cache_get_part_ipns(DataCache* const* cache, const char* ptype, uint64_t** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    auto ipns = catalogue::type_ipns(c, *name);
    // The same two-layer test as in cache_ptype_get_all_parts. The ipns are plain numbers that the
    // hand-out reads from the list, so there is nothing to gain from moving them.
    return ipns && *ipns ? fs::u64_vec_to_ptr(**ipns, out) : 0;
  });
}

size_t cache_get_part_mpns(DataCache* const* cache, const char* ptype, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    auto mpns = catalogue::type_mpns(c, *name);
    return mpns && *mpns ? fs::string_vec_to_cchar_ptr(std::move(**mpns), out) : 0;
  });
}

size_t cache_search_ptype_part_mpn(DataCache* const* cache, const char* ptype, const char* query,
                                   Part**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    auto q = fs::borrow(query);
    if (!name || !q || !out) return 0;
    auto parts = catalogue::search_mpn(c, *name, *q);
    return parts && *parts ? fs::vec_to_tptr<Part>(std::move(**parts), out) : 0;
  });
}

size_t cache_search_all_part_mpn(DataCache* const* cache, const char* query, Part**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto q = fs::borrow(query);
    if (!q || !out) return 0;
    // std::nullopt takes the place of the part type's name, so the search is not limited to one
    // type. It is otherwise the same operation that cache_search_ptype_part_mpn uses.
    auto parts = catalogue::search_mpn(c, std::nullopt, *q);
    return parts ? fs::vec_to_tptr<Part>(std::move(**parts), out) : 0;
  });
}

// ---- selections ----

bool cache_select_part_type(DataCache** cache, const char* ptype) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(ptype);
    // The null test comes first and ends the expression, so a missing name gives false without
    // entering the write section. Selecting changes the cache's own state, which is why it needs
    // write_types where the question in cache_is_selected_part_type gets by with read_types.
    return name && write_types(c, [&](Types& t) { return t.data.select(*name); });
  });
}

bool cache_is_selected_part_type(DataCache* const* cache, const char* ptype) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(ptype);
    return name && read_types(c, [&](const Types& t) { return t.data.is_selected(*name); });
  });
}

char** cache_get_selected_part_type(DataCache* const* cache) {
  return with_cache<char**>(__func__, cache, nullptr, [](Cache& c) {
    return fs::string_to_cchar_ptr(read_types(c, [](const Types& t) { return t.data.selected(); }));
  });
}

bool cache_unselect_part_type(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    // The lambda returns true itself, so the export reports success even when no type was
    // selected. cache_unselect_part differs: it passes on the answer of catalogue::unselect_part.
    return write_types(c, [](Types& t) {
      t.data.unselect();
      return true;
    });
  });
}

bool cache_select_part(DataCache** cache, const char* ptype, int64_t ipn) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(ptype);
    return name && write_types(c, [&](Types& t) { return t.select_inner(*name, ipn); });
  });
}

bool cache_is_selected_part(DataCache* const* cache, const char* ptype, int64_t ipn) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(ptype);
    return name && read_types(c, [&](const Types& t) { return t.is_selected_inner(*name, ipn); });
  });
}

Part** cache_get_selected_part(DataCache* const* cache) {
  return with_cache<Part**>(__func__, cache, nullptr, [](Cache& c) -> Part** {
    // The selected part is brought out of the read section as a value and only then moved into a
    // cell. No selection gives null, the same as a failed call.
    auto part = read_types(c, [](const Types& t) { return catalogue::selected_part(t); });
    return part ? fs::new_cell<Part>(std::move(*part)) : nullptr;
  });
}

bool cache_unselect_part(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    return write_types(c, [](Types& t) { return catalogue::unselect_part(t); });
  });
}

// ---- reads that fetch a missing part ----

Part** cache_get_part(DataCache** cache, const char* ptype, int64_t ipn) {
  return with_cache<Part**>(__func__, cache, nullptr, [&](Cache& c) -> Part** {
    auto name = fs::borrow(ptype);
    if (!name) return nullptr;
    // The catalogue runs the whole operation, fetch included, so this export opens no lock section
    // of its own as the cache reads above do with read_types. Null covers both a part that could
    // not be had and a bad argument.
    auto part = catalogue::get_part(c, *name, ipn);
    return part ? fs::new_cell<Part>(std::move(*part)) : nullptr;
  });
}

Part** cache_get_part_from_mpn(DataCache** cache, const char* ptype, const char* mpn) {
  return with_cache<Part**>(__func__, cache, nullptr, [&](Cache& c) -> Part** {
    auto name = fs::borrow(ptype);
    auto number = fs::borrow(mpn);
    if (!name || !number) return nullptr;
    auto part = catalogue::get_part_from_mpn(c, *name, *number);
    return part ? fs::new_cell<Part>(std::move(*part)) : nullptr;
  });
}

bool cache_get_part_all_sensor_quantity(DataCache** cache, const char* ptype, int64_t ipn, int64_t* out) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(ptype);
    if (!name || !out) return false;
    // The optional keeps a sum of zero apart from having no sum. A part whose sensors add up to 0
    // gives true with 0 in `*out`; without a sum the result is false and `*out` keeps its old
    // value.
    const std::optional<int64_t> sum = catalogue::part_sensor_quantity(c, *name, ipn);
    if (!sum) return false;
    *out = *sum;
    return true;
  });
}

size_t cache_part_get_all_sensor(DataCache** cache, const char* ptype, int64_t ipn, Sensor**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    auto sensors = catalogue::part_sensors(c, *name, ipn);
    return sensors ? fs::vec_to_tptr<Sensor>(std::move(*sensors), out) : 0;
  });
}

size_t cache_get_parts_from_bom_version(DataCache** cache, int64_t bom_ipn, const char* version,
                                        Part**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(version);
    if (!name || !out) return 0;
    auto parts = catalogue::parts_of_bom_version(c, bom_ipn, *name);
    return parts ? fs::vec_to_tptr<Part>(std::move(*parts), out) : 0;
  });
}

// ---- changes on the server and in the cache ----

namespace {

// A part as the log names it: `part "MPN" (Resistor)`, or by its ipn when that is all there is.
std::string part_named(std::string_view ptype, std::string_view mpn) {
  // This overload takes the MPN as text, and the using-declaration below adds the one from
  // qm::data that takes an ipn. Without it, this function would hide the other. Adding and editing
  // have a record and name the part by MPN; removal and the alternates have only the number.
  return "part " + qm::quoted(mpn) + " (" + qm::quote_outside(ptype) + ")";
}
using qm::data::part_named;

}  // namespace

int64_t cache_add_part(DataCache** cache, const char* ptype, Part* const* part) {
  // With a null `error` the text is simply not handed out; the rest is identical. The shared body
  // passes its own __func__, so write_call is given the name cache_add_part_with_error for calls
  // that come in here too.
  return cache_add_part_with_error(cache, ptype, part, nullptr);
}

int64_t cache_add_part_with_error(DataCache** cache, const char* ptype, Part* const* part, char** error) {
  return fs::write_call<int64_t>(__func__, cache, 0, [&](Cache& c, Write& w) -> qm::Result<int64_t> {
    auto name = Write::text(ptype, "part type");
    if (!name) return tl::unexpected(name.error());
    auto p = Write::record(part, "part");
    if (!p) return tl::unexpected(p.error());
    w.about(part_named(*name, (*p)->mpn), "added");
    auto added = catalogue::add_part(c, *name, **p);
    if (!added) {
      // The error is reworded once, before it is used, so that the text in `*error` and the
      // outcome left for the thread are the same. The copy for the caller must be made before
      // `why` is moved into the return value.
      qm::Error why = qm::data::told_write_failure(std::move(added.error()));
      if (error != nullptr) *error = fs::string_to_cchar(why.message);
      return tl::unexpected(std::move(why));
    }
    return added;
  });
}

int64_t cache_edit_part(DataCache** cache, const char* ptype, Part* const* part) {
  return fs::write_call<int64_t>(__func__, cache, 0, [&](Cache& c, Write& w) -> qm::Result<int64_t> {
    auto name = Write::text(ptype, "part type");
    if (!name) return tl::unexpected(name.error());
    auto p = Write::record(part, "part");
    if (!p) return tl::unexpected(p.error());
    w.about(part_named(*name, (*p)->mpn), "saved");
    auto edited = catalogue::edit_part(c, *name, **p);
    if (!edited) return tl::unexpected(std::move(edited.error()));
    // The ipn returned is the one in the caller's own record, not a number from the server's
    // answer. It only confirms which part was saved; 0 is the failure value.
    return (*p)->ipn;
  });
}

bool cache_rm_part(DataCache** cache, const char* ptype, int64_t ipn) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto name = Write::text(ptype, "part type");
    if (!name) return tl::unexpected(name.error());
    w.about(part_named(*name, ipn), "removed");
    return catalogue::rm_part(c, *name, ipn);
  });
}

bool cache_add_part_type(DataCache** cache, const char* name, uint64_t capacity, const char* const* info_keys,
                         size_t count) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto text = Write::text(name, "part type's name");
    if (!text) return tl::unexpected(text.error());
    // A null array means no keys, whatever `count` says: null with count 3 still gives an empty
    // list. The second branch spells out the full Result type because both sides of the
    // conditional need a common type. A null element inside a given array is a matter for
    // Write::texts, whose error ends the call.
    auto keys = info_keys ? Write::texts(info_keys, count, "information keys")
                          : qm::Result<std::vector<std::string>>(std::vector<std::string>{});
    if (!keys) return tl::unexpected(keys.error());
    w.about("part type " + qm::quoted(*text), "created");
    return catalogue::add_part_type(c, *text, static_cast<size_t>(capacity), std::move(*keys));
  });
}

bool cache_rm_part_type(DataCache** cache, const char* name) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto text = Write::text(name, "part type's name");
    if (!text) return tl::unexpected(text.error());
    w.about("part type " + qm::quoted(*text), "removed");
    return catalogue::rm_part_type(c, *text);
  });
}

// ---- alternates, stock history, server search ----

bool cache_add_part_alternate(DataCache** cache, const char* ptype, int64_t ipn, int64_t alternate,
                              bool symmetric) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto name = Write::text(ptype, "part type");
    if (!name) return tl::unexpected(name.error());
    // The order of the numbers matters: `ipn` is the part being changed and `alternate` the one
    // linked to it. For ipn 12 and alternate 34 the subject starts with "alternate 34 of" and then
    // names part 12. `symmetric` is passed on and does not appear in the text.
    w.about("alternate " + std::to_string(alternate) + " of " + part_named(*name, ipn), "linked");
    return catalogue::add_part_alternate(c, *name, ipn, alternate, symmetric);
  });
}

bool cache_rm_part_alternate(DataCache** cache, const char* ptype, int64_t ipn, int64_t alternate,
                             bool symmetric) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto name = Write::text(ptype, "part type");
    if (!name) return tl::unexpected(name.error());
    w.about("alternate " + std::to_string(alternate) + " of " + part_named(*name, ipn), "unlinked");
    return catalogue::rm_part_alternate(c, *name, ipn, alternate, symmetric);
  });
}

size_t cache_get_part_alternates(DataCache* const* cache, const char* ptype, int64_t ipn, int64_t** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    // `p` points into the cache and is valid only inside the read section, so the alternates are
    // copied out before it ends. The return type is written out because the two returns, nullopt
    // and a vector, would not agree on one. An unknown part gives no list; a part without
    // alternates gives an empty one.
    auto alternates = read_types(c, [&](const Types& t) -> std::optional<std::vector<int64_t>> {
      const qm::parts::Part* p = t.get_value_inner(*name, ipn);
      if (!p) return std::nullopt;
      return p->alternates;
    });
    return alternates ? fs::vec_to_ptr_unsorted<int64_t>(*alternates, out) : 0;
  });
}

PartStockHistory** cache_get_stock_history(DataCache* const* cache, const char* ptype, int64_t ipn) {
  return with_cache<PartStockHistory**>(__func__, cache, nullptr, [&](Cache& c) -> PartStockHistory** {
    auto name = fs::borrow(ptype);
    if (!name) return nullptr;
    auto history = catalogue::get_stock_history(c, *name, ipn);
    return history ? fs::new_cell<PartStockHistory>(std::move(*history)) : nullptr;
  });
}

size_t cache_search_parts_by_mpn(DataCache* const* cache, const char* mpn, Part**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto number = fs::borrow(mpn);
    if (!number || !out) return 0;
    auto parts = catalogue::search_parts_by_mpn(c, *number);
    return parts ? fs::vec_to_tptr<Part>(std::move(*parts), out) : 0;
  });
}

size_t cache_get_many_parts(DataCache** cache, const PartIdFfi* ids, size_t count, Part**** found,
                            PartIdFfi** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    // All pointers are checked before the ids are read, even if `count` is 0, so the code below
    // can write the three outputs without further tests.
    if (!ids || !found || !missing || !missing_count) return 0;
    std::vector<qm::api::part::PartRequestKey> keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      auto name = fs::borrow(ids[i].ptype);
      // One id without a part type fails the whole batch. With three ids and a null type in the
      // second, the call returns 0 before anything is asked for, and does not go on with the other
      // two.
      if (!name) return 0;
      keys.emplace_back(std::string(*name), static_cast<uint64_t>(ids[i].ipn));
    }
    auto answer = c.get_many_parts(keys);
    if (!answer) return 0;
    // Both lists are built before either is handed out, so a failure writes nothing.
    PartIdFfi* missing_out = nullptr;
    // The pointer is tested and not the count, because a count of 0 is normal here: it means that
    // every part was found. A null pointer is taken as a failed hand-out.
    const size_t n_missing = fs::part_ids_out(answer->missing, &missing_out);
    if (!missing_out) return 0;
    Part*** found_out = nullptr;
    const size_t n_found = fs::vec_to_tptr<Part>(std::move(answer->found), &found_out);
    if (!found_out) {
      // The missing list already exists at this point and the caller will not see it, so it has to
      // be freed here, with the same count it was made with.
      fs::free_part_ids(missing_out, n_missing);
      return 0;
    }
    *found = found_out;
    *missing = missing_out;
    *missing_count = n_missing;
    // Only the found parts are counted in the return value. If three ids are asked for and one is
    // missing, the result is 2 and `*missing_count` is 1. If all are missing it is 0, as on
    // failure, but then the three outputs have been written.
    return n_found;
  });
}
