// Distributors through the C interface: reads of the cached list, changes through the cache, and the
// requests about one distributor (field mappings, discovery, sync) that leave the cache alone. A null
// argument, a logged-out cache or a name the cache does not hold gives the failure value with nothing
// sent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/distributor.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "core/log.hpp"
#include "data/services/distributors.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/distributor.h"

namespace fs = qm::ffi_string;
namespace dist_api = qm::api::distributor;
namespace distributors = qm::data::distributors;
using qm::data::with_cache;
using Cache = qm::data::DataCache;

namespace {

// "[qm-api] <export>: <the server's error>" at error level.
void log_refusal(const char* function, const qm::Error& error) {
  qm::log::write(qm::log::Level::Error, "qm_api::ffi",
                 std::string("[qm-api] ") + function + ": " + error.message);
}

// The answer's value, or none when nothing was sent or the server refused (logged when `log_as` names
// the export).
template <class T>
std::optional<T> answer_of(std::optional<qm::Result<T>> sent, const char* log_as = nullptr) {
  if (!sent) return std::nullopt;
  if (!*sent) {
    if (log_as) log_refusal(log_as, sent->error());
    return std::nullopt;
  }
  return std::move(**sent);
}

bool accepted(const std::optional<qm::Status>& sent) {
  return sent && sent->has_value();
}

}  // namespace

// ---- changes through the cache ----

bool cache_add_distributor(DataCache** cache, const char* name, const char* plugin) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto n = fs::borrow(name);
    auto p = fs::borrow(plugin);
    return n && p && distributors::add(c, *n, *p);
  });
}

Distributor** cache_edit_distributor(DataCache** cache, const char* name, const char* const* part_types,
                                     size_t count, const char* plugin, int plugin_enabled) {
  return with_cache<Distributor**>(__func__, cache, nullptr, [&](Cache& c) -> Distributor** {
    auto n = fs::borrow(name);
    if (!n) return nullptr;
    distributors::Change change;
    if (part_types) {
      change.part_types = fs::borrow_all(part_types, count);  // count 0: no part types
      if (!change.part_types) return nullptr;                 // a null element: nothing is sent
    }
    if (plugin) {
      auto p = fs::borrow(plugin);
      if (!p) return nullptr;
      change.plugin = std::string(*p);
    }
    if (plugin_enabled == 0 || plugin_enabled == 1) change.plugin_enabled = plugin_enabled == 1;
    auto edited = distributors::edit(c, *n, change);
    return edited ? fs::new_cell<Distributor>(std::move(*edited)) : nullptr;
  });
}

bool cache_rm_distributor(DataCache** cache, const char* name) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto n = fs::borrow(name);
    return n && distributors::rm(c, *n);
  });
}

// ---- field mappings, discovery and sync ----

bool cache_create_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                const char* dist_field, const char* qm_field) {
  const char* name_of_export = __func__;  // for the log line; a lambda's own __func__ differs
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto d = fs::borrow(dist);
    auto t = fs::borrow(ptype);
    auto df = fs::borrow(dist_field);
    auto qf = fs::borrow(qm_field);
    if (!d || !t || !df || !qf) return false;
    const std::vector<dist_api::NewFieldMap> maps{{std::string(*t), std::string(*df), std::string(*qf)}};
    auto sent = distributors::send_to(c, *d, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::create_field_mappings(client, cfg, token, id, maps);
    });
    return answer_of(std::move(sent), name_of_export).has_value();
  });
}

size_t cache_create_field_mappings(DataCache* const* cache, const char* dist, const char* const* ptypes,
                                   const char* const* dist_fields, const char* const* qm_fields, size_t count,
                                   FieldMap**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto d = fs::borrow(dist);
    if (!d || !out || count == 0 || !ptypes || !dist_fields || !qm_fields) return 0;
    auto types = fs::borrow_all(ptypes, count);
    auto dfs = fs::borrow_all(dist_fields, count);
    auto qfs = fs::borrow_all(qm_fields, count);
    if (!types || !dfs || !qfs) return 0;
    std::vector<dist_api::NewFieldMap> maps;
    maps.reserve(count);
    for (size_t i = 0; i < count; ++i)
      maps.push_back({std::move((*types)[i]), std::move((*dfs)[i]), std::move((*qfs)[i])});
    auto made = answer_of(distributors::send_to(c, *d, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::create_field_mappings(client, cfg, token, id, maps);
    }));
    return made ? fs::vec_to_tptr<FieldMap>(std::move(*made), out) : 0;
  });
}

FieldMap** cache_edit_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                    const char* dist_field, const char* qm_field) {
  const char* name_of_export = __func__;
  return with_cache<FieldMap**>(__func__, cache, nullptr, [&](Cache& c) -> FieldMap** {
    auto d = fs::borrow(dist);
    auto t = fs::borrow(ptype);
    auto df = fs::borrow(dist_field);
    auto qf = fs::borrow(qm_field);
    if (!d || !t || !df || !qf) return nullptr;
    const dist_api::EditFieldMappingRequest change{std::string(*t), std::string(*df), std::string(*qf)};
    auto sent = distributors::send_to(c, *d, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::edit_field_mapping(client, cfg, token, id, change);
    });
    auto edited = answer_of(std::move(sent), name_of_export);
    return edited ? fs::new_cell<FieldMap>(std::move(*edited)) : nullptr;
  });
}

bool cache_delete_field_mapping(DataCache* const* cache, const char* dist, const char* ptype,
                                const char* dist_field) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto d = fs::borrow(dist);
    auto t = fs::borrow(ptype);
    auto df = fs::borrow(dist_field);
    if (!d || !t || !df) return false;
    return accepted(distributors::send_to(c, *d, [&](auto& client, auto& cfg, auto token, int32_t id) {
      return dist_api::delete_field_mapping(client, cfg, token, id, *t, *df);
    }));
  });
}

size_t cache_get_field_mappings(DataCache* const* cache, const char* dist, FieldMap**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto d = fs::borrow(dist);
    if (!d || !out) return 0;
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
    auto found = answer_of(std::move(sent), name_of_export);
    return found ? fs::vec_to_tptr<DiscoveryResult>(std::move(*found), out) : 0;
  });
}

bool cache_trigger_sync(DataCache* const* cache, const char* dist) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto d = fs::borrow(dist);
    if (!d) return false;
    return answer_of(distributors::send_to(c, *d,
                                           [](auto& client, auto& cfg, auto token, int32_t id) {
                                             return dist_api::trigger_sync(client, cfg, token, id);
                                           }))
        .has_value();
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
    auto parts = distributors::parts_offered(c, *d);
    return parts ? fs::vec_to_tptr<Part>(std::move(*parts), out) : 0;
  });
}
