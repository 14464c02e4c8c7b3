// Distributors, their field mappings and the server's field discovery on the caller's side of the C
// interface.
#include <cstdint>
#include <string>

#include "api/distributor.hpp"
#include "capi/support/guard.hpp"
#include "qm/records/distributor.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;

namespace {
using Dist = api::distributor::Distributor;
using Map = api::distributor::FieldMap;
using Discovery = api::distributor::DiscoveryResult;
}  // namespace

// ---- distributors ----

int32_t distributor_get_id(Distributor* const* dist) {
  // The fallback is -1 rather than 0, so a failed call does not read as an id of 0.
  return fs::with_record<int32_t>(__func__, dist, -1, [](const Dist& d) { return d.id; });
}

char** distributor_get_name(Distributor* const* dist) {
  return fs::with_record<char**>(__func__, dist, nullptr,
                                 [](const Dist& d) { return fs::string_to_cchar_ptr(d.name); });
}

char** distributor_get_plugin(Distributor* const* dist) {
  return fs::with_record<char**>(__func__, dist, nullptr,
                                 [](const Dist& d) { return fs::string_to_cchar_ptr(d.plugin); });
}

// A plain false does not tell a disabled plugin from a failed call, because the fallback is false
// as well.
bool distributor_get_plugin_enabled(Distributor* const* dist) {
  return fs::with_record<bool>(__func__, dist, false, [](const Dist& d) { return d.plugin_enabled; });
}

char** distributor_get_last_synced(Distributor* const* dist) {
  return fs::with_record<char**>(__func__, dist, nullptr,
                                 [](const Dist& d) { return fs::string_to_cchar_ptr(d.last_synced); });
}

// Two results belong together here: the array written through out and its length as the return
// value. The host needs that length again to release the array with free_string_vec.
size_t distributor_get_part_types(Distributor* const* dist, char*** out) {
  return fs::with_record<size_t>(__func__, dist, 0, [&](const Dist& d) -> size_t {
    // With no place to put the array, the call ends before any string is copied, so nothing is
    // left without an owner.
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(d.part_types, out);
  });
}

// The order source is optional. One that is not set reads as -1, the same number as the fallback,
// so a host can treat -1 as no order source to use.
int32_t distributor_get_order_source_id(Distributor* const* dist) {
  return fs::with_record<int32_t>(__func__, dist, -1,
                                  [](const Dist& d) { return d.order_source_id.value_or(-1); });
}

bool free_distributor(Distributor** dist) {
  return fs::free_cell(dist);
}

// Takes the array together with its count, since the array is passed as a bare pointer; pass the
// count that came with it.
bool free_distributor_vec(Distributor*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- field mappings ----

int32_t field_map_get_dist_id(FieldMap* const* map) {
  return fs::with_record<int32_t>(__func__, map, -1, [](const Map& m) { return m.dist_id; });
}

char** field_map_get_dist_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.dist_name); });
}

int32_t field_map_get_ptype_id(FieldMap* const* map) {
  return fs::with_record<int32_t>(__func__, map, -1, [](const Map& m) { return m.ptype_id; });
}

char** field_map_get_ptype_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.ptype_name); });
}

char** field_map_get_dist_field_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.dist_field_name); });
}

// This name and the distributor's field name are the two sides of one mapping. Both are handed out
// as separate cells, each with its own release.
char** field_map_get_qm_field_name(FieldMap* const* map) {
  return fs::with_record<char**>(__func__, map, nullptr,
                                 [](const Map& m) { return fs::string_to_cchar_ptr(m.qm_field_name); });
}

bool free_field_map(FieldMap** map) {
  return fs::free_cell(map);
}

bool free_field_map_vec(FieldMap*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

// ---- field discovery ----

char** discovery_result_get_ptype_name(DiscoveryResult* const* result) {
  return fs::with_record<char**>(__func__, result, nullptr,
                                 [](const Discovery& r) { return fs::string_to_cchar_ptr(r.ptype_name); });
}

int32_t discovery_result_get_ptype_id(DiscoveryResult* const* result) {
  return fs::with_record<int32_t>(__func__, result, -1, [](const Discovery& r) { return r.ptype_id; });
}

size_t discovery_result_get_dist_fields(DiscoveryResult* const* result, char*** out) {
  return fs::with_record<size_t>(__func__, result, 0, [&](const Discovery& r) -> size_t {
    // Checked inside the lambda, so a null out gives 0, as an unreachable record does.
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(r.dist_fields, out);
  });
}

size_t discovery_result_get_qm_fields(DiscoveryResult* const* result, char*** out) {
  return fs::with_record<size_t>(__func__, result, 0, [&](const Discovery& r) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(r.qm_fields, out);
  });
}

// Looks up the mapping stored for one distributor field. Null comes back for a name that is null
// or not UTF-8 and also for a field without a mapping, so null alone is no sign of an error.
char** discovery_result_get_mapping(DiscoveryResult* const* result, const char* dist_field) {
  return fs::with_record<char**>(__func__, result, nullptr, [&](const Discovery& r) -> char** {
    auto field = fs::borrow(dist_field);
    if (!field) return nullptr;
    // The lookup uses a string built from the borrowed text. find leaves the map unchanged, which
    // the const record requires; operator[] would insert a missing key.
    auto it = r.existing_mappings.find(std::string(*field));
    return it == r.existing_mappings.end() ? nullptr : fs::string_to_cchar_ptr(it->second);
  });
}

// Counts the existing mappings and not the fields: with five distributor fields of which two are
// mapped, the answer is 2.
uint64_t discovery_result_get_mapping_count(DiscoveryResult* const* result) {
  return fs::with_record<uint64_t>(__func__, result, 0,
                                   [](const Discovery& r) { return r.existing_mappings.size(); });
}

bool free_discovery_result(DiscoveryResult** result) {
  return fs::free_cell(result);
}

bool free_discovery_result_vec(DiscoveryResult*** array, size_t count) {
  return fs::free_cell_array(array, count);
}
