#pragma once
// Change-log entries: which record of which entity type was inserted, updated or deleted, and when.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace qm::changelog {

enum class ChangeType : int32_t { Insert, Update, Delete };

enum class EntityType : int32_t {
  Parts,
  PartTypes,
  Projects,
  Boms,
  PrjVersion,
  BomVersion,
  OrderSources,
  ProductionOrders,
  ProducedProjects,
  Sensors,
  Containers,
  SensorPos,
  Distributors,
  DistributorParts,
  DistributorPriceBreaks,
  ProductionOrderLines,
  BomVersionParts,
  PrjVersionBoms,
  PrjSubprjs,
  PartAlternates,
  PartInfoFields,
  PartInfoTitles,
  ContainerType,
  SensorTypes,
  DistFieldMap,
  DistributorPartTypes,
};

// The JSON name of each value ("parts", ..., "containertype", ...).
std::string_view name_of(EntityType t);
std::string_view name_of(ChangeType t);

struct ChangeLogEntry {
  EntityType entity_type = EntityType::Parts;
  ChangeType change_type = ChangeType::Insert;
  DateTime changed_at;
  json::Value entity_data;  // any JSON value, null included

  // Members of an object entityData, as the incremental sync reads them; none when entityData is not an
  // object, the member is missing, or it has another type.
  // A JSON string.
  std::optional<std::string> text(std::string_view key) const;
  // A JSON integer in the signed 64-bit range (no fraction, no exponent, no string of digits).
  std::optional<int64_t> number(std::string_view key) const;
  // A number member that also fits a signed 32-bit id; a larger one is none, never wrapped.
  std::optional<int32_t> id(std::string_view key) const;
  // The entity data as compact JSON with every object's keys in ascending byte order.
  std::string entity_data_text() const;

  bool operator==(const ChangeLogEntry&) const = default;
};

// Reads a change-log answer: a JSON array of entries, in the answer's order. One unreadable entry fails
// the whole answer.
Result<std::vector<ChangeLogEntry>> read_entries(std::string_view text);

bool json_read(json::Reader& r, json::Value& v, EntityType& out);
bool json_read(json::Reader& r, json::Value& v, ChangeType& out);
bool json_read(json::Reader& r, json::Cursor& c, EntityType& out);
bool json_read(json::Reader& r, json::Cursor& c, ChangeType& out);
bool json_read(json::Reader& r, json::Value& v, ChangeLogEntry& out);

}  // namespace qm::changelog
