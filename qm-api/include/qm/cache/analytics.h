#ifndef QM_CACHE_ANALYTICS_H
#define QM_CACHE_ANALYTICS_H
// Analyses of a project version over the cache: costs, parts to order, lifecycle counts, the flattened
// part list and the projects using a part. The version comes from the caller's project record (first
// version of that name); sub-projects, BOMs, parts and sensors come from the cache. Every call here is
// [cache] (qm/types.h): nothing is sent and nothing in the cache changes.
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// The cost of building `quantity` units at the parts' price breaks, in total and per unit, plain or with
// each part at its best break. 0.0 for a null argument, quantity 0, an unknown version or a failed
// analysis.
QM_API double cache_prj_get_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                                 uint64_t quantity);
QM_API double cache_prj_get_unit_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                                      uint64_t quantity);
QM_API double cache_prj_get_optimal_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                                         uint64_t quantity);
QM_API double cache_prj_get_optimal_unit_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                                              uint64_t quantity);

// The parts whose stock does not cover the build, each with the shortfall rounded up to its minimum
// order quantity, as a plain array released with `free_vec_partquantity(&array, count)`. -1 for a null
// argument, -2 when the project has no such version, -3 when the analysis fails; `out` untouched then.
QM_API int64_t get_prj_insufficient_stock(DataCache* const* cache, Prj* const* prj, const char* version,
                                          uint64_t quantity, PartQuantity** out);
// Why an analysis of the version for `quantity` units fails: the reason given by the first of its unit
// cost and its parts to order that fails (a part without a distributor offer, a sub-project version not in
// the cache, sub-projects that form a cycle), written through `out` as a new bare string released with
// `free_cstring`; returns its length. 0 and nothing written when both succeed or an argument is missing.
QM_API size_t cache_prj_analysis_error(DataCache* const* cache, Prj* const* prj, const char* version,
                                       uint64_t quantity, char** out);
// The version's parts at that lifecycle index, released with `free_part_vec`; with `out` null only the
// count. -1, -2 and -3 as above.
QM_API int64_t cache_get_prj_part_for_lifecycle(DataCache* const* cache, Prj* const* prj, const char* version,
                                                Part**** out, int32_t lifecycle);
// The part type's cached parts at that lifecycle index, released with `free_part_vec`; with `out` null
// only the count. Walked a slice at a time, as the views' lists (qm/cache/views.h).
QM_API size_t get_ptype_parts_lifecycle(DataCache* const* cache, const char* ptype, Part**** out,
                                        int32_t lifecycle);
// The version's parts with sub-projects flattened, one line per part with the quantity per unit,
// released with `free_item_vec`.
QM_API size_t get_all_parts_for_prjver(DataCache* const* cache, Prj* const* prj, const char* version,
                                       BomItem**** out);
// Those lines as one BOM named "Composite" with one version "composite", released with `free_bom`.
QM_API Bom** get_composite_bom_for_prjver(DataCache* const* cache, Prj* const* prj, const char* version);
// The cached projects whose latest version uses the part, released with `free_prj_vec`.
QM_API size_t get_all_prj_for_part(DataCache* const* cache, Part* const* part, Prj**** out);

QM_EXTERN_C_END

#endif
