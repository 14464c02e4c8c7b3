/*
 * Lists and counts cached parts by running a predicate over a walk of the cache. The lists come
 * from copy_parts and the count from count_parts, both in cache order and at the caller's pace.
 * What the walk returns has two layers: an error when the walk itself failed, and inside it an
 * optional that is empty when the named part type is not cached. The functions that take a type
 * turn that empty optional into a failure naming the type, so an unknown type is never mistaken
 * for a type without matches.
 */
#include "data/analytics/part_lists.hpp"

#include <optional>
#include <string>

#include "core/quote.hpp"

namespace qm::data::analytics {

namespace {

tl::unexpected<Error> unknown_type(std::string_view ptype) {
  return fail("Part type: " + quote_outside(ptype) + " does not exist.");
}

// Copies of the named type's parts that `keep` accepts; the unknown-type failure when it is not cached.
template <class Keep>
Result<std::vector<parts::Part>> of_type(const DataCache& cache, std::string_view ptype, const WalkPace& pace,
                                         Keep keep) {
  auto parts = copy_parts(cache, PartWalk{ptype, PartWalk::Order::Cache, pace}, keep);
  if (!parts) return tl::unexpected(std::move(parts.error()));
  if (!*parts) return unknown_type(ptype);
  return std::move(**parts);
}

}  // namespace

Result<std::vector<parts::Part>> get_ptype_parts_lifecycle(const DataCache& cache, std::string_view ptype,
                                                           int32_t lifecycle, const WalkPace& pace) {
  return of_type(cache, ptype, pace, [&](const parts::Part& p) { return int32_t(p.lifecycle) == lifecycle; });
}

Result<size_t> get_ptype_parts_lifecycle_len(const DataCache& cache, std::string_view ptype, int32_t lifecycle,
                                             const WalkPace& pace) {
  auto n = count_parts(cache, PartWalk{ptype, PartWalk::Order::Cache, pace},
                       [&](const parts::Part& p) { return int32_t(p.lifecycle) == lifecycle; });
  if (!n) return tl::unexpected(std::move(n.error()));
  // Tests the optional, not the number: a cached type with no matching part answers 0, and only an
  // uncached type fails.
  if (!*n) return unknown_type(ptype);
  return **n;
}

Result<std::vector<parts::Part>> get_related_part(const DataCache& cache, std::string_view ptype,
                                                  std::string_view key, std::string_view value,
                                                  const WalkPace& pace) {
  const std::string wanted_key(key);
  return of_type(cache, ptype, pace, [&](const parts::Part& p) {
    auto it = p.info.find(wanted_key);
    // A part lacking the field is left out, even when `value` is empty.
    return it != p.info.end() && it->second == value;
  });
}

Result<std::vector<parts::Part>> get_parts_from_dist(const DataCache& cache, std::string_view dist,
                                                     const WalkPace& pace) {
  const std::string name(dist);
  auto parts = copy_parts(cache, PartWalk{std::nullopt, PartWalk::Order::Cache, pace},
                          [&](const parts::Part& p) { return p.dist.contains(name); });
  if (!parts) return tl::unexpected(std::move(parts.error()));
  // The walk names no type, so there is no unknown-type case; this relies on copy_parts giving a
  // list whenever the type is nullopt.
  return std::move(**parts);
}

}  // namespace qm::data::analytics
