#pragma once
// The version-list operations shared by projects and BOMs. A record derives from
// VersionOps<Record, Version, Query>; the record has `versions` (a list of Version) and `time_modified`,
// a Version has `version` (its name) and `time_created`, and a Query has `text`.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"

namespace qm::versioned {

template <class Record, class Version, class Query>
class VersionOps {
 public:
  // Look-ups by name use the first version with exactly (byte for byte) that name.
  std::optional<Version> get_ver(std::string_view name) const {
    if (const Version* v = find_ver(name)) return *v;
    return std::nullopt;
  }
  // Modifiable access to the first version with that name, or nullptr.
  Version* get_ver_mut(std::string_view name) { return const_cast<Version*>(find_ver(name)); }
  const Version* find_ver(std::string_view name) const {
    for (const auto& v : self().versions)
      if (v.version == name) return &v;
    return nullptr;
  }

  // Each of these three moves timeModified to now before its change.
  void add_ver(Version v) {
    touch();
    self().versions.push_back(std::move(v));
  }
  // Moves all of `vs`, in order, to the end of the list; `vs` is left empty.
  void add_mult_ver(std::vector<Version>& vs) {
    touch();
    if (&vs == &self().versions) return;  // the record's own list: nothing to move
    for (auto& v : vs) self().versions.push_back(std::move(v));
    vs.clear();
  }
  // Removes every version with that name (the time moves also when none matches).
  void rm_ver(std::string_view name) {
    touch();
    // A copy: the name may be a stored version's own, which the removal moves over.
    const std::string wanted(name);
    std::erase_if(self().versions, [&](const Version& v) { return v.version == wanted; });
  }

  // The version with the latest creation time; among equal times the last one in the list. None
  // without versions.
  std::optional<Version> get_latest_ver() const {
    if (const Version* v = find_latest_ver()) return *v;
    return std::nullopt;
  }
  std::optional<std::string> get_latest_ver_name() const {
    if (const Version* v = find_latest_ver()) return v->version;
    return std::nullopt;
  }
  // The same version without a copy, or nullptr.
  const Version* find_latest_ver() const {
    const Version* best = nullptr;
    for (const auto& v : self().versions)
      if (!best || v.time_created >= best->time_created) best = &v;
    return best;
  }
  // The names in stored order, duplicates included.
  std::vector<std::string> get_all_ver_names() const {
    std::vector<std::string> out;
    out.reserve(self().versions.size());
    for (const auto& v : self().versions) out.push_back(v.version);
    return out;
  }
  // As get_all_ver_names, but none, never an empty list, without versions.
  std::optional<std::vector<std::string>> get_version_names() const {
    if (self().versions.empty()) return std::nullopt;
    return get_all_ver_names();
  }

  // Copies of the versions whose name contains the query text (byte for byte, case-sensitive), in
  // stored order; an empty text matches every version.
  std::vector<Version> search(const Query& query) const {
    std::vector<Version> out;
    for (const auto& v : self().versions)
      if (std::string_view(v.version).find(query.text) != std::string_view::npos) out.push_back(v);
    return out;
  }

  // No state of its own: records compare by their fields alone.
  bool operator==(const VersionOps&) const = default;
  auto operator<=>(const VersionOps&) const = default;

 private:
  Record& self() { return static_cast<Record&>(*this); }
  const Record& self() const { return static_cast<const Record&>(*this); }
  void touch() { self().time_modified = DateTime::now(); }
};

}  // namespace qm::versioned
