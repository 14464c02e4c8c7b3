#pragma once
// Lists over a whole part type or the whole catalogue: a type's parts at one lifecycle status, related
// parts, the parts a distributor offers. Each is walked a slice at a time (data/store/part_walk.hpp), so
// that no read section lasts longer than a slice whatever the catalogue's size; the answer is that of one
// version of the catalogue. Copies, in cache order; the error Ended once the program's end has begun.
//
//     Result<std::vector<parts::Part>> obsolete = analytics::get_ptype_parts_lifecycle(cache, "Resistor", 4);
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/part_walk.hpp"
#include "parts/part.hpp"

namespace qm::data::analytics {

// The parts of the part type of exactly that name whose lifecycle index is `lifecycle`, and their number.
// Fails for an unknown part type.
Result<std::vector<parts::Part>> get_ptype_parts_lifecycle(const DataCache& cache, std::string_view ptype,
                                                           int32_t lifecycle, const WalkPace& pace = {});
Result<size_t> get_ptype_parts_lifecycle_len(const DataCache& cache, std::string_view ptype, int32_t lifecycle,
                                             const WalkPace& pace = {});

// The parts of that part type whose information field `key` holds exactly `value`. Fails for an unknown
// part type.
Result<std::vector<parts::Part>> get_related_part(const DataCache& cache, std::string_view ptype,
                                                  std::string_view key, std::string_view value,
                                                  const WalkPace& pace = {});

// Every cached part with an offer under exactly that distributor name, part types in cache order.
Result<std::vector<parts::Part>> get_parts_from_dist(const DataCache& cache, std::string_view dist,
                                                     const WalkPace& pace = {});

}  // namespace qm::data::analytics
