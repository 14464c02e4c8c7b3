/*
 * Runs the analyses over a CacheView on the cache object, each under a single hold of the read
 * lock, so that an analysis and the check of its sub-project tree see the same data. Costs,
 * shortages and lifecycle answers about a project version become failures when the tree has a
 * reference that cannot be followed. The merged part list and the composite BOM come back emptied
 * instead. Analyses by part type or by part run without a tree check.
 */
#include "data/analytics/cached.hpp"

#include <string>
#include <utility>

#include "data/analytics/resolve.hpp"

namespace qm::data::analytics {

namespace {

// f(view) under one hold of the read lock.
template <class F>
auto on_view(const DataCache& cache, F f) {
  // The view is only references into the locked data, so it must not outlive this call. What f
  // returns leaves the lock and has to be a value that points to nothing in the cache.
  return cache.with_read([&](const DataCacheInner& s) {
    const CacheView view{s.part_type, s.prj, s.bom, s.sensor};
    return f(view);
  });
}

// The analysis of the version, failed when it ran on an incomplete sub-project tree (saying where). The
// analysis runs first, so that the flattening still reports what it could not follow.
template <class F>
auto whole(const DataCache& cache, const prjs::PrjVersion& version, F analysis) {
  return on_view(cache, [&](const CacheView& view) {
    auto result = analysis(view);
    // A failure of the analysis itself goes out unchanged and the tree is not looked at, so the
    // caller sees the first cause.
    if (!result) return result;
    std::string why = unresolved_subproject(view, version);
    // Both ways out of the lambda must have one type for its return type to be deduced, hence the
    // failure is turned into the type of the result here.
    if (!why.empty()) return decltype(result)(fail(std::move(why)));
    return result;
  });
}

}  // namespace

Result<double> get_prj_cost(const DataCache& cache, const prjs::PrjVersion& version, int64_t build,
                            Costing costing) {
  return whole(cache, version, [&](const CacheView& view) {
    switch (costing) {
      case Costing::Total:
        // The first argument picks the function over a CacheView, not this one, so nothing here
        // takes the lock a second time.
        return get_prj_cost(view, version, build);
      case Costing::Unit:
        return get_prj_unit_cost(view, version, build);
      case Costing::OptimalTotal:
        return get_prj_optimal_cost(view, version, build);
      case Costing::OptimalUnit:
        // Leaves the switch for the return below it, so that every path of the lambda ends in a
        // return.
        break;
    }
    return get_prj_optimal_unit_cost(view, version, build);
  });
}

Result<Shortage> get_prj_insufficient_stock(const DataCache& cache, const prjs::PrjVersion& version,
                                            int64_t build) {
  return whole(cache, version,
               [&](const CacheView& view) { return get_prj_insufficient_stock(view, version, build); });
}

Result<std::vector<parts::Part>> get_prj_part_for_lifecycle(const DataCache& cache,
                                                            const prjs::PrjVersion& version,
                                                            int32_t lifecycle) {
  return whole(cache, version,
               [&](const CacheView& view) { return get_prj_part_for_lifecycle(view, version, lifecycle); });
}

Result<size_t> get_prj_part_for_lifecycle_len(const DataCache& cache, const prjs::PrjVersion& version,
                                              int32_t lifecycle) {
  // A successful 0 means that no part matched in a tree whose references could all be followed; an
  // incomplete tree gives a failure instead of a low count.
  return whole(cache, version, [&](const CacheView& view) {
    return get_prj_part_for_lifecycle_len(view, version, lifecycle);
  });
}

Result<std::vector<parts::Part>> get_ptype_parts_lifecycle(const DataCache& cache, std::string_view ptype,
                                                           int32_t lifecycle) {
  return on_view(cache,
                 [&](const CacheView& view) { return get_ptype_parts_lifecycle(view, ptype, lifecycle); });
}

Result<size_t> get_ptype_parts_lifecycle_len(const DataCache& cache, std::string_view ptype,
                                             int32_t lifecycle) {
  return on_view(cache,
                 [&](const CacheView& view) { return get_ptype_parts_lifecycle_len(view, ptype, lifecycle); });
}

Result<std::vector<boms::Item>> get_all_parts_for_prjver(const DataCache& cache,
                                                         const prjs::PrjVersion& version) {
  return on_view(cache, [&](const CacheView& view) -> Result<std::vector<boms::Item>> {
    auto lines = get_all_parts_for_prjver(view, version);
    // An incomplete tree gives a success with no lines here, so a caller cannot tell it from a
    // version without parts. A failure of the analysis is passed on as it is.
    if (lines && !subprojects_resolve(view, version)) lines->clear();
    return lines;
  });
}

Result<boms::Bom> get_composite_bom_for_prjver(const DataCache& cache, const prjs::PrjVersion& version) {
  return on_view(cache, [&](const CacheView& view) -> Result<boms::Bom> {
    auto bom = get_composite_bom_for_prjver(view, version);
    // Only the part lists are emptied: the BOM keeps its own fields and its versions, so the
    // caller still gets a BOM of the usual shape.
    if (bom && !subprojects_resolve(view, version))
      for (boms::BomVersion& v : bom->versions) v.parts.clear();
    return bom;
  });
}

std::vector<prjs::Prj> get_all_prj_for_part(const DataCache& cache, const parts::Part& part) {
  return on_view(cache, [&](const CacheView& view) { return get_all_prj_for_part(view, part); });
}

}  // namespace qm::data::analytics
