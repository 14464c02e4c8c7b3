/*
 * Builds and edits bills of materials in memory and maps them to JSON. A Bom owns its versions,
 * and each version owns a plain vector of lines that the edit methods change in place, without
 * touching any time stamp. The field templates pair JSON keys with members, and QM_JSON_RECORD
 * ties each one to its type for to_json and from_json.
 */
#include "boms/bom.hpp"

#include "json/record.hpp"

namespace qm::boms {

// ---- BomVersion ----

BomVersion BomVersion::create(std::string version) {
  BomVersion v;
  v.version = std::move(version);
  v.time_created = DateTime::now();
  return v;
}

void BomVersion::init(std::span<const Item> items) {
  // A fresh list first: the items may be this version's own.
  parts = std::vector<Item>(items.begin(), items.end());
}

void BomVersion::add_item(Item item) {
  // No check for an existing line: adding the same part_ipn twice leaves two lines.
  parts.push_back(std::move(item));
}

void BomVersion::edit_item(const Item& item) {
  for (auto& line : parts) {
    // Only part_ipn is compared, and the loop runs on after a match: with lines for 7, 9 and 7,
    // editing 7 rewrites the first and third, whatever their part types. Without a match nothing
    // changes.
    if (line.part_ipn != item.part_ipn) continue;
    line.part_type = item.part_type;
    line.quantity = item.quantity;
    line.line_number = item.line_number;
  }
}

void BomVersion::rm_item(std::string_view part_type, int64_t part_ipn) {
  // A copy: the part type may be a stored line's own, which the removal moves over.
  const std::string wanted(part_type);
  // Both fields must match here, unlike in edit_item.
  std::erase_if(parts, [&](const Item& i) { return i.part_ipn == part_ipn && i.part_type == wanted; });
}

std::optional<Item> BomVersion::get_item_from_idx(size_t idx) const {
  if (idx >= parts.size()) return std::nullopt;
  return parts[idx];
}

std::optional<Item> BomVersion::get_item_from_ipn(int64_t part_ipn) const {
  // With duplicate lines the first one in list order wins.
  for (const auto& i : parts)
    if (i.part_ipn == part_ipn) return i;
  return std::nullopt;
}

// ---- Bom ----

Bom Bom::create(std::string name, int64_t project_ipn, std::optional<std::vector<BomVersion>> versions) {
  Bom b;
  b.name = std::move(name);
  b.project_ipn = project_ipn;
  b.time_created = DateTime::now();
  b.time_modified = DateTime::now();
  if (versions) b.versions = std::move(*versions);
  return b;
}

Bom Bom::from_new(NewBom b) {
  return create(std::move(b.name), b.project_ipn);
}

NewBom NewBom::from(Bom b) {
  // The ipn, both times and the versions are dropped.
  return NewBom{std::move(b.name), b.project_ipn};
}

// ---- JSON ----

template <class S, class V>
void item_fields(S& s, V& v) {
  v("partType", s.part_type);
  v("partIpn", s.part_ipn);
  v("quantity", s.quantity);
  v("lineNumber", s.line_number);
}
QM_JSON_RECORD(Item, item_fields)

template <class S, class V>
void bom_version_fields(S& s, V& v) {
  v("version", s.version);
  v("timeCreated", s.time_created);
  v("parts", s.parts);
}
QM_JSON_RECORD(BomVersion, bom_version_fields)

template <class S, class V>
void bom_fields(S& s, V& v) {
  v("name", s.name);
  v("ipn", s.ipn);
  v("projectIpn", s.project_ipn);
  v("timeCreated", s.time_created);
  v("timeModified", s.time_modified);
  v("versions", s.versions, json::defaulted);
}
QM_JSON_RECORD(Bom, bom_fields)

template <class S, class V>
void new_bom_fields(S& s, V& v) {
  v("name", s.name);
  v("projectIpn", s.project_ipn);
}
QM_JSON_RECORD(NewBom, new_bom_fields)

std::string Bom::to_json() const {
  return json::to_single_array_text(*this);
}

Result<Bom> Bom::from_json(std::string_view text) {
  return json::first_of_array_text<Bom>(text);
}

}  // namespace qm::boms
