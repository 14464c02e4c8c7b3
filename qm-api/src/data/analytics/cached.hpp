#pragma once
// The analyses of mod.hpp run on the cache object: each takes the read lock once, for the whole
// analysis, and hands back copies made inside that hold.
//
//     auto each = analytics::get_prj_cost(cache, version, 10, analytics::Costing::Unit);
//     auto short_of = analytics::get_prj_insufficient_stock(cache, version, 10);
//
// Unlike the functions over a CacheView, an analysis of a version whose sub-project tree is not whole in
// the cache (resolve.hpp) fails, naming the reference that is not, rather than answering for the parts it
// could reach: a cost, a shortage or a lifecycle count of part of a project is no answer about the project.
// The flattened line list is then empty as a whole.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "boms/bom.hpp"
#include "core/error.hpp"
#include "data/analytics/mod.hpp"
#include "data/data_cache.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"

namespace qm::data::analytics {

// Which cost: of the whole build or per unit (build at least 1), at each part's price-break price or at
// its best price.
enum class Costing : uint8_t { Total, Unit, OptimalTotal, OptimalUnit };

Result<double> get_prj_cost(const DataCache& cache, const prjs::PrjVersion& version, int64_t build,
                            Costing costing);
Result<Shortage> get_prj_insufficient_stock(const DataCache& cache, const prjs::PrjVersion& version,
                                            int64_t build);
Result<std::vector<parts::Part>> get_prj_part_for_lifecycle(const DataCache& cache,
                                                            const prjs::PrjVersion& version,
                                                            int32_t lifecycle);
Result<size_t> get_prj_part_for_lifecycle_len(const DataCache& cache, const prjs::PrjVersion& version,
                                              int32_t lifecycle);
Result<std::vector<parts::Part>> get_ptype_parts_lifecycle(const DataCache& cache, std::string_view ptype,
                                                           int32_t lifecycle);
Result<size_t> get_ptype_parts_lifecycle_len(const DataCache& cache, std::string_view ptype,
                                             int32_t lifecycle);
// Empty when the sub-project tree does not resolve; fails only when a quantity overflows.
Result<std::vector<boms::Item>> get_all_parts_for_prjver(const DataCache& cache, const prjs::PrjVersion& version);
Result<boms::Bom> get_composite_bom_for_prjver(const DataCache& cache, const prjs::PrjVersion& version);
std::vector<prjs::Prj> get_all_prj_for_part(const DataCache& cache, const parts::Part& part);

}  // namespace qm::data::analytics
