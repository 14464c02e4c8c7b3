#pragma once
// Operations shared by records that hold a list of named, time-stamped versions (projects and BOMs).
// A version type has the members `version` (its name) and `time_created`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::versioned {

// The first version with exactly this name, or nullptr.
template <class V>
V* find(std::vector<V>& versions, std::string_view name) {
  for (auto& v : versions)
    if (v.version == name) return &v;
  return nullptr;
}
template <class V>
const V* find(const std::vector<V>& versions, std::string_view name) {
  for (const auto& v : versions)
    if (v.version == name) return &v;
  return nullptr;
}

// The version with the latest creation time; among equal times the last one in the list wins.
template <class V>
const V* latest(const std::vector<V>& versions) {
  const V* best = nullptr;
  for (const auto& v : versions)
    if (!best || v.time_created >= best->time_created) best = &v;
  return best;
}

// Removes every version with this name; the others keep their order.
template <class V>
void remove_named(std::vector<V>& versions, std::string_view name) {
  std::erase_if(versions, [&](const V& v) { return v.version == name; });
}

template <class V>
std::vector<std::string> names(const std::vector<V>& versions) {
  std::vector<std::string> out;
  out.reserve(versions.size());
  for (const auto& v : versions) out.push_back(v.version);
  return out;
}

// Copies of the versions whose name contains `query` (byte for byte, case-sensitive), in list order.
template <class V>
std::vector<V> search(const std::vector<V>& versions, std::string_view query) {
  std::vector<V> out;
  for (const auto& v : versions)
    if (std::string_view(v.version).find(query) != std::string_view::npos) out.push_back(v);
  return out;
}

}  // namespace qm::versioned
