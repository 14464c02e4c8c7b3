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
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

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
bool json_read(json::Reader& r, json::Cursor& c, Distributor& out);
void json_write(json::Writer& w, const Distributor& in);
bool json_read(json::Reader& r, json::Value& v, PriceBreak& out);
bool json_read(json::Reader& r, json::Cursor& c, PriceBreak& out);
void json_write(json::Writer& w, const PriceBreak& in);
bool json_read(json::Reader& r, json::Value& v, DistPart& out);
bool json_read(json::Reader& r, json::Cursor& c, DistPart& out);
void json_write(json::Writer& w, const DistPart& in);
bool json_read(json::Reader& r, json::Value& v, FieldMap& out);
bool json_read(json::Reader& r, json::Cursor& c, FieldMap& out);
void json_write(json::Writer& w, const FieldMap& in);
bool json_read(json::Reader& r, json::Value& v, DiscoveryResult& out);
bool json_read(json::Reader& r, json::Cursor& c, DiscoveryResult& out);
void json_write(json::Writer& w, const DiscoveryResult& in);

// ---- request bodies and endpoints (api/distributor_endpoints.cpp) ----

struct NewDistributor {
  std::string name;
  std::string plugin;
  bool operator==(const NewDistributor&) const = default;
};

// Only the given members are sent; the server leaves the others as they are ({} changes nothing).
struct EditDistributor {
  std::optional<std::vector<std::string>> part_types;
  std::optional<std::string> plugin;
  std::optional<bool> plugin_enabled;
  bool operator==(const EditDistributor&) const = default;
};

struct NewDistPart {
  std::string dist_name;
  std::string dist_pn;
  std::string ptype;
  int64_t part_ipn = 0;
  std::vector<PriceBreak> prices;
  bool operator==(const NewDistPart&) const = default;
};

// Names the mapping by part-type name and distributor field; sets the own field.
struct EditFieldMappingRequest {
  std::string ptype;
  std::string dist_field_name;
  std::string qm_field_name;
  bool operator==(const EditFieldMappingRequest&) const = default;
};

// One mapping to create (the same keys as EditFieldMappingRequest).
struct NewFieldMap {
  std::string ptype;
  std::string dist_field_name;
  std::string qm_field_name;
  bool operator==(const NewFieldMap&) const = default;
};

struct DeleteFieldMapRequest {
  std::string ptype;
  std::string dist_field_name;
  bool operator==(const DeleteFieldMapRequest&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, NewDistributor& out);
bool json_read(json::Reader& r, json::Cursor& c, NewDistributor& out);
void json_write(json::Writer& w, const NewDistributor& in);
bool json_read(json::Reader& r, json::Value& v, EditDistributor& out);
bool json_read(json::Reader& r, json::Cursor& c, EditDistributor& out);
void json_write(json::Writer& w, const EditDistributor& in);
bool json_read(json::Reader& r, json::Value& v, NewDistPart& out);
bool json_read(json::Reader& r, json::Cursor& c, NewDistPart& out);
void json_write(json::Writer& w, const NewDistPart& in);
bool json_read(json::Reader& r, json::Value& v, EditFieldMappingRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, EditFieldMappingRequest& out);
void json_write(json::Writer& w, const EditFieldMappingRequest& in);
bool json_read(json::Reader& r, json::Value& v, NewFieldMap& out);
bool json_read(json::Reader& r, json::Cursor& c, NewFieldMap& out);
void json_write(json::Writer& w, const NewFieldMap& in);
bool json_read(json::Reader& r, json::Value& v, DeleteFieldMapRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, DeleteFieldMapRequest& out);
void json_write(json::Writer& w, const DeleteFieldMapRequest& in);

Result<std::vector<Distributor>> get_all(const HttpClient& client, const Config& cfg, std::string_view token);
Result<Distributor> get(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
Result<Distributor> create(const HttpClient& client, const Config& cfg, std::string_view token,
                           const NewDistributor& distributor);
Result<Distributor> edit(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                         const EditDistributor& changes);
Status rm(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id);
// The server's answer as text, not interpreted.
Result<std::string> trigger_sync(const HttpClient& client, const Config& cfg, std::string_view token,
                                 int32_t id);
Result<std::vector<DistPart>> get_all_parts(const HttpClient& client, const Config& cfg,
                                            std::string_view token, int32_t id);
Result<DistPart> get_part(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                          int64_t part_id);
Result<DistPart> new_part(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                          const NewDistPart& part);
Status rm_part(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
               int64_t part_id);
Result<std::vector<DiscoveryResult>> discover_fields(const HttpClient& client, const Config& cfg,
                                                     std::string_view token, int32_t id);
Result<std::vector<FieldMap>> get_field_mappings(const HttpClient& client, const Config& cfg,
                                                 std::string_view token, int32_t id);
// The mappings of one part type, named by the part type's id.
Result<std::vector<FieldMap>> get_field_mappings_by_ptype(const HttpClient& client, const Config& cfg,
                                                          std::string_view token, int32_t id,
                                                          int32_t ptype_id);
// All mappings in one request, in the given order.
Result<std::vector<FieldMap>> create_field_mappings(const HttpClient& client, const Config& cfg,
                                                    std::string_view token, int32_t id,
                                                    const std::vector<NewFieldMap>& mappings);
Result<FieldMap> edit_field_mapping(const HttpClient& client, const Config& cfg, std::string_view token,
                                    int32_t id, const EditFieldMappingRequest& change);
// A DELETE whose body names the mapping.
Status delete_field_mapping(const HttpClient& client, const Config& cfg, std::string_view token, int32_t id,
                            std::string_view ptype, std::string_view dist_field_name);

}  // namespace qm::api::distributor
