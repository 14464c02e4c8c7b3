#pragma once
// Distributors as the server keeps them, the distributor's view of a part with its price breaks, the
// mapping of distributor fields onto part-type fields, and the fields discovered for a part type.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/decimal.hpp"
#include "json/fwd.hpp"

namespace qm::api::distributor {

struct Distributor {
  int32_t id = 0;
  std::string name;  // the key under which the client caches it
  std::string plugin;
  bool plugin_enabled = false;
  std::optional<std::string> last_synced;  // the server's text; none when never synchronised
  std::vector<std::string> part_types;
  std::optional<int32_t> order_source_id;

  Distributor clone() const { return *this; }
  // By name alone (bytes).
  std::weak_ordering cmp(const Distributor& o) const { return name <=> o.name; }
  bool operator==(const Distributor&) const = default;
};

struct PriceBreak {
  Decimal price;
  int64_t quantity = 0;

  bool operator==(const PriceBreak&) const = default;
};

// A part as a distributor delivers it.
struct DistPart {
  int32_t dist_id = 0;
  std::string dist_name;
  std::string dist_pn;
  int64_t id = 0;
  std::string ptype;
  int32_t ptype_id = 0;
  int64_t part_ipn = 0;
  std::vector<PriceBreak> prices;  // in the order received
  bool synced = false;

  bool operator==(const DistPart&) const = default;
};

// One distributor field mapped onto a part-type field.
struct FieldMap {
  int32_t dist_id = 0;
  std::string dist_name;
  int32_t ptype_id = 0;
  std::string ptype_name;
  std::string dist_field_name;
  std::string qm_field_name;

  // By distributor name, part-type name, then distributor field name (bytes).
  std::weak_ordering cmp(const FieldMap& o) const;
  bool operator==(const FieldMap&) const = default;
};

// The fields found for one part type.
struct DiscoveryResult {
  std::string ptype_name;
  int32_t ptype_id = 0;
  std::vector<std::string> dist_fields;
  std::vector<std::string> qm_fields;
  std::unordered_map<std::string, std::string> existing_mappings;  // distributor field -> own field

  // By part-type name alone (bytes).
  std::weak_ordering cmp(const DiscoveryResult& o) const { return ptype_name <=> o.ptype_name; }
  bool operator==(const DiscoveryResult&) const = default;
};

// The first distributor with exactly this name.
std::optional<Distributor> find_by_name(const std::vector<Distributor>& list, std::string_view name);

bool json_read(json::Reader& r, json::Value& v, Distributor& out);
void json_write(json::Writer& w, const Distributor& in);
bool json_read(json::Reader& r, json::Value& v, PriceBreak& out);
void json_write(json::Writer& w, const PriceBreak& in);
bool json_read(json::Reader& r, json::Value& v, DistPart& out);
void json_write(json::Writer& w, const DistPart& in);
bool json_read(json::Reader& r, json::Value& v, FieldMap& out);
void json_write(json::Writer& w, const FieldMap& in);
bool json_read(json::Reader& r, json::Value& v, DiscoveryResult& out);
void json_write(json::Writer& w, const DiscoveryResult& in);

}  // namespace qm::api::distributor
