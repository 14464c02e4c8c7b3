/*
 * Holds the JSON field lists of the distributor records, the sort order of field mappings and a
 * lookup by name. Each list pairs a JSON key with a struct member, and the record macros below tie
 * it to its type. The keys are camelCase while most members are snake_case, so a member can be
 * renamed freely but a changed key breaks the exchange with the server.
 */
#include "api/distributor.hpp"

#include <algorithm>
#include <tuple>

#include "json/record.hpp"

namespace qm::api::distributor {

namespace {

// Keys are matched exactly; any other key is skipped.
template <class S, class V>
void distributor_fields(S& s, V& v) {
  v("id", s.id);
  v("name", s.name);
  v("plugin", s.plugin);
  v("pluginEnabled", s.plugin_enabled, json::defaulted);
  v("lastSynced", s.last_synced, json::defaulted);
  v("partTypes", s.part_types, json::defaulted);
  v("orderSourceId", s.order_source_id, json::defaulted);
}

template <class S, class V>
void price_break_fields(S& s, V& v) {
  v("price", s.price);
  v("quantity", s.quantity);
}

// Each element of "prices" is a PriceBreak, with the keys of that type's own list.
template <class S, class V>
void dist_part_fields(S& s, V& v) {
  v("distId", s.dist_id, json::defaulted);
  v("distName", s.dist_name);
  v("distPn", s.dist_pn);
  v("id", s.id, json::defaulted);
  v("ptype", s.ptype);
  v("ptypeId", s.ptype_id, json::defaulted);
  v("partIpn", s.part_ipn);
  v("prices", s.prices);
  v("synced", s.synced, json::defaulted);
}

template <class S, class V>
void field_map_fields(S& s, V& v) {
  v("distId", s.dist_id, json::defaulted);
  v("distName", s.dist_name);
  v("ptypeId", s.ptype_id, json::defaulted);
  v("ptypeName", s.ptype_name);
  v("distFieldName", s.dist_field_name);
  v("qmFieldName", s.qm_field_name);
}

template <class S, class V>
void discovery_fields(S& s, V& v) {
  v("ptypeName", s.ptype_name);
  v("ptypeId", s.ptype_id);
  v("distFields", s.dist_fields);
  v("qmFields", s.qm_fields);
  v("existingMappings", s.existing_mappings);
}

}  // namespace

QM_JSON_RECORD(Distributor, distributor_fields)
QM_JSON_RECORD(PriceBreak, price_break_fields)
QM_JSON_RECORD(DistPart, dist_part_fields)
QM_JSON_RECORD(FieldMap, field_map_fields)
QM_JSON_RECORD(DiscoveryResult, discovery_fields)

std::weak_ordering FieldMap::cmp(const FieldMap& o) const {
  // Tuples compare left to right, so mappings group by distributor, then part type. The ids and
  // qm_field_name take no part: two mappings differing only in qm_field_name are equivalent here
  // yet unequal under ==.
  return std::tie(dist_name, ptype_name, dist_field_name) <=>
         std::tie(o.dist_name, o.ptype_name, o.dist_field_name);
}

// Matching is case-sensitive: "acme" doesn't find "Acme". The result is a copy, so it stays valid
// after the list changes.
std::optional<Distributor> find_by_name(const std::vector<Distributor>& list, std::string_view name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Distributor& d) { return d.name == name; });
  if (it == list.end()) return std::nullopt;
  return *it;
}

}  // namespace qm::api::distributor
