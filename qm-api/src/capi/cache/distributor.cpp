// Distributors through the C interface: reads of the cached list, changes through the cache, and the
// requests about one distributor (field mappings, discovery, sync) that leave the cache alone. A null
// argument, a logged-out cache or a name the cache does not hold gives the failure value with nothing
// sent. The changes, the field mappings' creations, edits and removals, and the sync are writes: each
// leaves its outcome for the calling thread (write_call).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/distributor.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/write_call.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "data/services/distributors.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/distributor.h"

namespace fs = qm::ffi_string;
namespace dist_api = qm::api::distributor;
namespace distributors = qm::data::distributors;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

namespace {

// "[qm-api] <export>: <the server's error>" at error level; nothing for what the program's end cut short.
void log_refusal(const char* function, const qm::Error& error) {
  // This filter only decides about the log. Callers that return the error as a write's outcome do
  // so whether or not a line was written.
  if (!qm::logged_as_failure(error)) return;
  qm::log::write(qm::log::Level::Error, "qm_api::ffi",
                 std::string("[qm-api] ") + function + ": " + error.message);
}

// The answer's value, or none when nothing was sent or the server refused (logged when `log_as` names
// the export).
template <class T>
std::optional<T> answer_of(qm::Result<T> sent, const char* log_as = nullptr) {
  // Turns a request's result into an optional for the reads, which have no outcome to leave.
  // Without `log_as` the error disappears here, and the caller sees only the failure value; with
  // it, the error is logged under that export's name first.
  if (!sent) {
    if (log_as) log_refusal(log_as, sent.error());
    return std::nullopt;
  }
  return std::move(*sent);
}

// A distributor as the log names it.
std::string distributor_named(std::string_view name) {
  return "distributor " + qm::quoted(name);
}

}  // namespace

// ---- changes through the cache ----

bool cache_add_distributor(DataCache** cache, const char* name, const char* plugin) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto args = Write::text_args({{name, "distributor's name"}, {plugin, "plugin"}});
    if (!args) return tl::unexpected(args.error());
    // `n` is the name and `p` the plugin, by their position in the list above. Both are required,
    // whereas cache_edit_distributor accepts a null plugin.
    const auto [n, p] = *args;
    w.about(distributor_named(n), "created");
    return distributors::add(c, n, p);
  });
}

Distributor** cache_edit_distributor(DataCache** cache, const char* name, const char* const* part_types,
                                     size_t count, const char* plugin, int plugin_enabled) {
  return fs::write_call<Distributor**>(
      __func__, cache, nullptr, [&](Cache& c, Write& w) -> qm::Result<Distributor**> {
        auto n = Write::text(name, "distributor's name");
        if (!n) return tl::unexpected(n.error());
        // Starts with nothing set. Each optional argument below fills its own field only when the
        // caller gave it, so a null or out-of-range argument leaves that field as Change starts
        // out.
        distributors::Change change;
        // A null array and an empty one mean different things. Null leaves `part_types` unset, and
        // `count` is then not looked at; a non-null array with count 0 sets it to an empty list.
        if (part_types) {
          auto types = Write::texts(part_types, count, "part types");  // count 0: no part types
          if (!types) return tl::unexpected(types.error());            // a null element: nothing is sent
          change.part_types = std::move(*types);
        }
        if (plugin) {
          auto p = Write::text(plugin, "plugin");
          if (!p) return tl::unexpected(p.error());
          change.plugin = std::string(*p);
        }
        // The int carries three states: 0 sets false, 1 sets true, and any other value, such as -1
        // or 2, leaves the field unset. Treating it as a plain bool would turn -1 into "enabled".
        if (plugin_enabled == 0 || plugin_enabled == 1) change.plugin_enabled = plugin_enabled == 1;
        w.about(distributor_named(*n), "saved");
        auto edited = distributors::edit(c, *n, change);
        if (!edited) return tl::unexpected(std::move(edited.error()));
        return fs::cell_of<Distributor>(std::move(*edited));
      });
}

bool cache_rm_distributor(DataCache** cache, const char* name) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto n = Write::text(name, "distributor's name");
    if (!n) return tl::unexpected(n.error());
    w.about(distributor_named(*n), "removed");
    return distributors::rm(c, *n);
  });
}

// ---- field mappings, discovery and sync ----

namespace {

// The distributor's name and the mapping's fields, read for a write about them.
struct Mapping {
  // The three views own no text. They point into the strings the caller passed to the export,
  // which is why a Mapping can outlive the argument list it was read from, but it must not be kept
  // after the export returns.
  std::string_view dist;
  std::string_view ptype;
  std::string_view dist_field;
};
qm::Result<Mapping> mapping_args(const char* dist, const char* ptype, const char* dist_field) {
  auto args = Write::text_args(
      {{dist, "distributor's name"}, {ptype, "part type"}, {dist_field, "distributor's field"}});
  if (!args) return tl::unexpected(args.error());
  // The indexes follow the order of the list above: 0 is the distributor, 1 the part type, 2 the
  // distributor's field. All are views, so a mix-up here would not be caught by the compiler.
  return Mapping{(*args)[0], (*args)[1], (*args)[2]};
}

std::string mapping_named(const Mapping& m) {
  // With distributor D1, part type Resistor and field PN this gives: field mapping "PN" (Resistor)
  // of distributor "D1".
  return "field mapping " + qm::quoted(m.dist_field) + " (" + qm::quote_outside(m.ptype) + ") of " +
         distributor_named(m.dist);
}

}  // namespace

bool cache_create_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                const char* dist_field, const char* qm_field) {
  const char* name_of_export = __func__;  // for the log line; a lambda's own __func__ differs
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto m = mapping_args(dist, ptype, dist_field);
    if (!m) return tl::unexpected(m.error());
    auto qf = Write::text(qm_field, "field");
    if (!qf) return tl::unexpected(qf.error());
    w.about(mapping_named(*m), "created");
    // create_field_mappings takes a list, so a single mapping goes out as a list of one. It is
    // built before send_to with its own copies of the texts, and the lambda refers to it while the
    // request runs.
    const std::vector<dist_api::NewFieldMap> maps{
        {std::string(m->ptype), std::string(m->dist_field), std::string(*qf)}};
    // send_to looks after the login and the distributor's name, and calls the lambda with what a
    // request needs: client, configuration, token and the distributor's id. If it cannot supply
    // these, the lambda does not run and `made` holds the error.
    auto made = distributors::send_to(c, m->dist, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::create_field_mappings(client, cfg, token, id, maps);
    });
    if (!made) {
      // The log line has to come before the return, because the next line moves the error away and
      // its message with it.
      log_refusal(name_of_export, made.error());
      return tl::unexpected(std::move(made.error()));
    }
    return {};
  });
}

size_t cache_create_field_mappings(DataCache* const* cache, const char* dist, const char* const* ptypes,
                                   const char* const* dist_fields, const char* const* qm_fields, size_t count,
                                   FieldMap**** out) {
  return fs::write_call<size_t>(__func__, cache, 0, [&](Cache& c, Write& w) -> qm::Result<size_t> {
    auto d = Write::text(dist, "distributor's name");
    if (!d) return tl::unexpected(d.error());
    if (!out) return Write::missing("place for the created mappings");
    // The name and `out` have already been checked, so they must be valid even for an empty batch.
    // The three arrays are not read yet and may be null. `out` is left unwritten, and the 0
    // returned is a success, although it equals the failure value.
    if (count == 0) return size_t{0};  // nothing to create, nothing sent
    auto types = Write::texts(ptypes, count, "part types");
    if (!types) return tl::unexpected(types.error());
    auto dfs = Write::texts(dist_fields, count, "distributor's fields");
    if (!dfs) return tl::unexpected(dfs.error());
    auto qfs = Write::texts(qm_fields, count, "fields");
    if (!qfs) return tl::unexpected(qfs.error());
    w.about(std::to_string(count) + " field mappings of " + distributor_named(*d), "created");
    std::vector<dist_api::NewFieldMap> maps;
    maps.reserve(count);
    // The three arrays run in parallel: element i of each makes up mapping i. With count 2, the
    // result is (types[0], dfs[0], qfs[0]) and (types[1], dfs[1], qfs[1]). The strings are moved,
    // so the three lists must not be used after this loop.
    for (size_t i = 0; i < count; ++i)
      maps.push_back({std::move((*types)[i]), std::move((*dfs)[i]), std::move((*qfs)[i])});
    // The whole batch goes out in one request, unlike a series of cache_create_field_mapping
    // calls, so there is a single result for all of the mappings.
    auto made = distributors::send_to(c, *d, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::create_field_mappings(client, cfg, token, id, maps);
    });
    if (!made) return tl::unexpected(std::move(made.error()));
    // The list goes into a local pointer first. That pointer, and not the count, shows whether the
    // hand-out worked, since a count of 0 could also be an empty answer. The caller's `out` is
    // written only after this check.
    FieldMap*** handed = nullptr;
    const size_t n = fs::vec_to_tptr<FieldMap>(std::move(*made), &handed);
    if (!handed) return qm::fail("Out of memory");
    *out = handed;
    return n;
  });
}

FieldMap** cache_edit_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                    const char* dist_field, const char* qm_field) {
  const char* name_of_export = __func__;
  return fs::write_call<FieldMap**>(
      __func__, cache, nullptr, [&](Cache& c, Write& w) -> qm::Result<FieldMap**> {
        auto m = mapping_args(dist, ptype, dist_field);
        if (!m) return tl::unexpected(m.error());
        auto qf = Write::text(qm_field, "field");
        if (!qf) return tl::unexpected(qf.error());
        w.about(mapping_named(*m), "saved");
        const dist_api::EditFieldMappingRequest change{std::string(m->ptype), std::string(m->dist_field),
                                                       std::string(*qf)};
        auto edited = distributors::send_to(c, m->dist, [&](auto& client, auto& cfg, auto token, int32_t id) {
          return dist_api::edit_field_mapping(client, cfg, token, id, change);
        });
        if (!edited) {
          log_refusal(name_of_export, edited.error());
          return tl::unexpected(std::move(edited.error()));
        }
        return fs::cell_of<FieldMap>(std::move(*edited));
      });
}

bool cache_delete_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                const char* dist_field) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto m = mapping_args(dist, ptype, dist_field);
    if (!m) return tl::unexpected(m.error());
    w.about(mapping_named(*m), "removed");
    // The result of the request is returned as the write's status directly. The lambda uses the
    // views in `m` by reference, which is fine because send_to runs it before this function
    // returns.
    return distributors::send_to(c, m->dist, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::delete_field_mapping(client, cfg, token, id, m->ptype, m->dist_field);
    });
  });
}

size_t cache_get_field_mappings(DataCache* const* cache, const char* dist, FieldMap**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto d = fs::borrow(dist);
    if (!d || !out) return 0;
    // No export name is passed to answer_of, so a refusal is not logged here and the caller just
    // gets 0. The distributor's name is read with fs::borrow and not Write::text, since a read
    // leaves no outcome that would need a message.
    auto maps = answer_of(distributors::send_to(c, *d, [](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::get_field_mappings(client, cfg, token, id);
    }));
    return maps ? fs::vec_to_tptr<FieldMap>(std::move(*maps), out) : 0;
  });
}

size_t cache_get_field_mappings_by_ptype(DataCache* const* cache, const char* dist, int32_t ptype_id,
                                         FieldMap**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto d = fs::borrow(dist);
    if (!d || !out) return 0;
    auto maps = answer_of(distributors::send_to(c, *d, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::get_field_mappings_by_ptype(client, cfg, token, id, ptype_id);
    }));
    return maps ? fs::vec_to_tptr<FieldMap>(std::move(*maps), out) : 0;
  });
}

size_t cache_discover_fields(DataCache* const* cache, const char* dist, DiscoveryResult**** out) {
  const char* name_of_export = __func__;
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto d = fs::borrow(dist);
    if (!d || !out) return 0;
    auto sent = distributors::send_to(c, *d, [](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::discover_fields(client, cfg, token, id);
    });
    // Unlike the two field mapping reads above, discovery passes its export's name, so a refusal
    // is logged. answer_of takes the result by value, hence the move.
    auto found = answer_of(std::move(sent), name_of_export);
    return found ? fs::vec_to_tptr<DiscoveryResult>(std::move(*found), out) : 0;
  });
}

bool cache_trigger_sync(DataCache* const* cache, const char* dist) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto d = Write::text(dist, "distributor's name");
    if (!d) return tl::unexpected(d.error());
    w.about("sync of " + distributor_named(*d), "started");
    auto started = distributors::send_to(c, *d, [](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::trigger_sync(client, cfg, token, id);
    });
    // Only the error matters here. Whatever value the answer carries is dropped, and success is
    // returned as an empty status.
    if (!started) return tl::unexpected(std::move(started.error()));
    return {};
  });
}

// ---- reads of the cache ----

Distributor** cache_get_distributor(DataCache* const* cache, const char* name) {
  return with_cache<Distributor**>(__func__, cache, nullptr, [&](Cache& c) -> Distributor** {
    auto n = fs::borrow(name);
    if (!n) return nullptr;
    auto found = distributors::get(c, *n);
    return found ? fs::new_cell<Distributor>(std::move(*found)) : nullptr;
  });
}

size_t cache_get_all_distributors(DataCache* const* cache, Distributor**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::vec_to_tptr<Distributor>(distributors::all(c), out);
  });
}

size_t cache_get_distributor_names(DataCache* const* cache, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(distributors::names(c), out);
  });
}

size_t cache_get_parts_from_dist(DataCache* const* cache, const char* dist, Part**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto d = fs::borrow(dist);
    if (!d || !out) return 0;
    // When there is no list, the result is 0 and `out` stays as it was. An empty list still goes
    // through the hand-out.
    auto parts = distributors::parts_offered(c, *d);
    return parts ? fs::vec_to_tptr<Part>(std::move(*parts), out) : 0;
  });
}
