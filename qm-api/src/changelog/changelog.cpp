/*
 * Turns change-log JSON into typed entries and gives access to the data each one carries.
 * read_entries parses the whole answer, reaching the json_read overloads for an entry and its two
 * enums. The name tables serve both directions: name_of looks a name up by enum value, and the
 * enum readers match names against the same table. The typed getters build on each other, id
 * narrowing what number finds.
 */
#include "changelog/changelog.hpp"

#include <array>
#include <limits>

#include "json/record.hpp"

namespace qm::changelog {

namespace {
// Indexed by the enum's value, so the order must follow EntityType exactly: PrjVersion is 4 and
// finds "prjversion". A new value needs its name at the same place.
constexpr std::array<std::string_view, 26> kEntityNames = {
    "parts",
    "parttypes",
    "projects",
    "boms",
    "prjversion",
    "bomversion",
    "ordersources",
    "productionorders",
    "producedprojects",
    "sensors",
    "containers",
    "sensorpos",
    "distributors",
    "distributorparts",
    "distributorpricebreaks",
    "productionorderlines",
    "bomversionparts",
    "prjversionboms",
    "prjsubprjs",
    "partalternates",
    "partinfofields",
    "partinfotitles",
    "containertype",
    "sensortypes",
    "distfieldmap",
    "distributorparttypes",
};
constexpr std::array<std::string_view, 3> kChangeNames = {"insert", "update", "delete"};
}  // namespace

// A value outside the lists (only a bad cast makes one) has no name.
std::string_view name_of(EntityType t) {
  // A negative value becomes a huge unsigned one, so the single upper bound check catches both
  // ends.
  auto i = static_cast<size_t>(t);
  return i < std::size(kEntityNames) ? kEntityNames[i] : std::string_view();
}
std::string_view name_of(ChangeType t) {
  auto i = static_cast<size_t>(t);
  return i < std::size(kChangeNames) ? kChangeNames[i] : std::string_view();
}

std::string ChangeLogEntry::entity_data_text() const {
  // Sorts a copy: the entry keeps its data in the order it was read, which its equality may depend
  // on.
  json::Value sorted = entity_data;
  sorted.normalize();
  return json::to_text(sorted);
}

std::optional<std::string> ChangeLogEntry::text(std::string_view key) const {
  const json::Value* m = entity_data.find(key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

std::optional<int64_t> ChangeLogEntry::number(std::string_view key) const {
  const json::Value* m = entity_data.find(key);
  if (!m || m->type() != json::Type::Int) return std::nullopt;
  return m->as_int();
}

std::optional<int32_t> ChangeLogEntry::id(std::string_view key) const {
  auto n = number(key);
  // Checked before the cast, while the value is still 64 bits wide: 2147483647 passes, 2147483648
  // gives none.
  if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*n);
}

bool json_read(json::Reader& r, json::Value& v, EntityType& out) {
  return json::read_enum(r, v, kEntityNames, out);
}
bool json_read(json::Reader& r, json::Value& v, ChangeType& out) {
  return json::read_enum(r, v, kChangeNames, out);
}
bool json_read(json::Reader& r, json::Cursor& c, EntityType& out) {
  return json::read_enum(r, c, kEntityNames, out);
}
bool json_read(json::Reader& r, json::Cursor& c, ChangeType& out) {
  return json::read_enum(r, c, kChangeNames, out);
}

bool json_read(json::Reader& r, json::Value& v, ChangeLogEntry& out) {
  return json::read_record(r, v, out, [](auto& s, auto& vis) {
    vis("entityType", s.entity_type);
    vis("changeType", s.change_type);
    vis("changedAt", s.changed_at);
    vis("entityData", s.entity_data);
  });
}

Result<std::vector<ChangeLogEntry>> read_entries(std::string_view text) {
  return json::from_text<std::vector<ChangeLogEntry>>(text);
}

}  // namespace qm::changelog
