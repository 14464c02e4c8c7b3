#pragma once
// BOMs: a bill of materials with its versions, each version's lines, and the creation and edit body.
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/versioned.hpp"
#include "json/fwd.hpp"

namespace qm::boms {

// One BOM line.
struct Item {
  std::string part_type;
  int64_t part_ipn = 0;
  int64_t quantity = 0;
  int64_t line_number = 0;

  bool operator==(const Item&) const = default;
  auto operator<=>(const Item&) const = default;
};

struct BomVersion {
  std::string version;
  DateTime time_created;
  std::vector<Item> parts;

  // Created now, without lines.
  static BomVersion create(std::string version);

  // Replaces all lines with copies of `items`.
  void init(std::span<const Item> items);
  void add_item(Item item);
  // Every line with the item's partIpn takes its partType, quantity and lineNumber.
  void edit_item(const Item& item);
  // Removes every line with this part type and partIpn.
  void rm_item(std::string_view part_type, int64_t part_ipn);
  // None when the index is past the end / no line has that partIpn.
  std::optional<Item> get_item_from_idx(size_t idx) const;
  std::optional<Item> get_item_from_ipn(int64_t part_ipn) const;

  bool operator==(const BomVersion&) const = default;
  auto operator<=>(const BomVersion&) const = default;
};

// The query of the version search.
struct SearchBomVersion {
  std::string text;
};

struct NewBom;

struct Bom : versioned::VersionOps<Bom, BomVersion, SearchBomVersion> {
  std::string name;
  int64_t ipn = 0;
  int64_t project_ipn = 0;
  DateTime time_created;
  DateTime time_modified;
  std::vector<BomVersion> versions;

  // ipn 0; the creation time and then the modification time read from the clock.
  static Bom create(std::string name, int64_t project_ipn,
                    std::optional<std::vector<BomVersion>> versions = std::nullopt);
  static Bom from_new(NewBom b);

  // get_ver, get_ver_mut, add_ver, add_mult_ver, rm_ver, get_latest_ver, get_latest_ver_name,
  // get_all_ver_names, get_version_names and search come from VersionOps.

  // Compact text of a one-element array holding the BOM.
  std::string to_json() const;
  // The first BOM of a JSON array of BOMs (every element must be valid).
  static Result<Bom> from_json(std::string_view text);

  bool operator==(const Bom&) const = default;
  auto operator<=>(const Bom&) const = default;
};

// Body of the BOM creation and edit requests.
struct NewBom {
  std::string name;
  int64_t project_ipn = 0;

  static NewBom from(Bom b);

  bool operator==(const NewBom&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, Item& out);
bool json_read(json::Reader& r, json::Cursor& c, Item& out);
void json_write(json::Writer& w, const Item& in);
bool json_read(json::Reader& r, json::Value& v, BomVersion& out);
bool json_read(json::Reader& r, json::Cursor& c, BomVersion& out);
void json_write(json::Writer& w, const BomVersion& in);
bool json_read(json::Reader& r, json::Value& v, Bom& out);
bool json_read(json::Reader& r, json::Cursor& c, Bom& out);
void json_write(json::Writer& w, const Bom& in);
bool json_read(json::Reader& r, json::Value& v, NewBom& out);
bool json_read(json::Reader& r, json::Cursor& c, NewBom& out);
void json_write(json::Writer& w, const NewBom& in);

}  // namespace qm::boms
