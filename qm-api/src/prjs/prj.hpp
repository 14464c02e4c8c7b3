#pragma once
// Projects: a project with its versions, each version's BOM and sub-project references, and the body of
// the project creation and edit requests.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/versioned.hpp"
#include "json/fwd.hpp"
#include "lifecycle/lifecycle.hpp"

namespace qm::prjs {

// A project's ipn is 64 bits wide, a sub-project reference's (and a produced project's) only 32. The
// narrowing is checked: a number outside the 32-bit range is an error, never wrapped.
Result<int32_t> narrow_ipn(int64_t ipn);

// A version's reference to one version of one BOM.
struct PrjBom {
  int64_t bom_ipn = 0;
  std::string bom_version;
  int32_t quantity = 0;

  // "{ipn: 5, version: A, quantity: 2}"
  std::string to_string() const;

  bool operator==(const PrjBom&) const = default;
  auto operator<=>(const PrjBom&) const = default;
};

// A version's reference to one version of another project.
struct Subprj {
  int32_t ipn = 0;
  std::string version;
  int32_t quantity = 0;

  std::string to_string() const;

  bool operator==(const Subprj&) const = default;
  auto operator<=>(const Subprj&) const = default;
};

struct PrjVersion {
  std::string version;
  std::string project_mpn;
  std::string author;
  Lifecycle lifecycle{};
  DateTime time_created;
  std::vector<PrjBom> boms;
  std::vector<Subprj> sub_projects;

  // Empty project part number, lifecycle Unknown, created now; absent lists are empty.
  static PrjVersion create(std::string version, std::string author,
                           std::optional<std::vector<PrjBom>> boms = std::nullopt,
                           std::optional<std::vector<Subprj>> sub_projects = std::nullopt);

  void add_bom(PrjBom bom);
  // Removes the references to exactly this BOM version (ipn and version text both match).
  void rm_bom(int64_t bom_ipn, std::string_view bom_version);
  // The first reference to this BOM, or nullptr.
  PrjBom* get_bom(int64_t bom_ipn);
  const PrjBom* get_bom(int64_t bom_ipn) const;
  std::optional<std::string> get_bom_ver(int64_t bom_ipn) const;
  std::vector<int64_t> get_all_bom_ipns() const;

  void add_subprj(Subprj subprj);
  // Removes the references to exactly this project version (ipn and version text both match).
  void rm_subprj(int32_t ipn, std::string_view version);
  // None when the position is past the end / no reference has that ipn.
  std::optional<Subprj> get_subprj_from_idx(size_t idx) const;
  std::optional<Subprj> get_subprj_from_ipn(int32_t ipn) const;
  std::vector<int32_t> get_all_subprj_ipns() const;
  std::vector<std::string> get_all_subprj_versions() const;
  std::vector<int32_t> get_all_subprj_quantities() const;

  // "{ version: v1, author: ann, time_created: 2024-03-01 09:30:00 UTC, boms: [...], subprjs: [...] }"
  std::string to_string() const;

  bool operator==(const PrjVersion&) const = default;
  auto operator<=>(const PrjVersion&) const = default;
};

// The query of the version search.
struct SearchPrjVersion {
  std::string text;
};

struct NewPrj;

struct Prj : versioned::VersionOps<Prj, PrjVersion, SearchPrjVersion> {
  std::string name;
  int64_t ipn = 0;
  std::string mfg;
  std::string mpn;
  std::optional<std::string> output_ptype;
  DateTime time_created;
  DateTime time_modified;
  std::vector<PrjVersion> versions;

  // Empty mfg, no output part type, both times from one reading of the clock.
  static Prj create(int64_t ipn, std::string name, std::string mpn,
                    std::optional<std::vector<PrjVersion>> versions = std::nullopt);
  // ipn 0; name, mpn, versions, mfg and output part type taken over.
  static Prj from_new(NewPrj p);

  // get_ver, get_ver_mut, add_ver, add_mult_ver, rm_ver, get_latest_ver, get_latest_ver_name,
  // get_all_ver_names, get_version_names and search come from VersionOps.

  // False (project unchanged) when no version has that name.
  bool add_version_bom(std::string_view name, PrjBom bom);
  bool rm_version_bom(std::string_view name, std::string_view bom_version, int64_t bom_ipn);
  bool add_version_subprj(std::string_view name, Subprj subprj);
  bool rm_version_subprj(std::string_view name, std::string_view subprj_version, int32_t subprj_ipn);
  // Removes the references to the same BOM version (or project version) and appends the new one at the
  // end of the list; false (project unchanged) when no version has that name.
  bool edit_version_bom(std::string_view name, PrjBom bom);
  bool edit_version_subprj(std::string_view name, Subprj subprj);
  // None when no version has that name.
  std::optional<std::vector<int64_t>> get_all_bom_ipns(std::string_view name) const;
  std::optional<std::vector<int32_t>> get_all_subprj_ipns(std::string_view name) const;
  std::optional<std::vector<std::string>> get_all_subprj_versions(std::string_view name) const;
  std::optional<std::vector<int32_t>> get_all_subprj_quantities(std::string_view name) const;

  // Compact text of a one-element array holding the project.
  std::string to_json() const;
  // The first project of a JSON array of projects (every element must be valid).
  static Result<Prj> from_json(std::string_view text);

  // "{ ipn: 1, name: n, pn: p, time created: <RFC 2822>, time modified: <RFC 2822>, versions:[...]}"
  std::string to_string() const;

  bool operator==(const Prj&) const = default;
  auto operator<=>(const Prj&) const = default;
};

// Body of the project creation and edit requests.
struct NewPrj {
  std::string name;
  std::string mfg;
  std::string mpn;
  std::optional<std::string> output_ptype;
  std::vector<PrjVersion> versions;

  static NewPrj from(Prj p);

  bool operator==(const NewPrj&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, PrjBom& out);
bool json_read(json::Reader& r, json::Cursor& c, PrjBom& out);
void json_write(json::Writer& w, const PrjBom& in);
bool json_read(json::Reader& r, json::Value& v, Subprj& out);
bool json_read(json::Reader& r, json::Cursor& c, Subprj& out);
void json_write(json::Writer& w, const Subprj& in);
bool json_read(json::Reader& r, json::Value& v, PrjVersion& out);
bool json_read(json::Reader& r, json::Cursor& c, PrjVersion& out);
void json_write(json::Writer& w, const PrjVersion& in);
bool json_read(json::Reader& r, json::Value& v, Prj& out);
bool json_read(json::Reader& r, json::Cursor& c, Prj& out);
void json_write(json::Writer& w, const Prj& in);
bool json_read(json::Reader& r, json::Value& v, NewPrj& out);
bool json_read(json::Reader& r, json::Cursor& c, NewPrj& out);
void json_write(json::Writer& w, const NewPrj& in);

}  // namespace qm::prjs
