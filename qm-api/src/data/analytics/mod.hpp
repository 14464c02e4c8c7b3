#pragma once
// Views computed over the cached data without asking the server: the parts one project version needs
// (its own BOMs plus every sub-project, multiplied out), the cost of a build at the price-break price
// and at the best price, the parts whose stock does not cover a build, parts at one lifecycle status,
// related parts, the parts a distributor offers, the projects that use a part, a composite BOM.
//
//     // under one hold of the cache's read lock:
//     const analytics::CacheView view{ptypes, prjs, boms, sensors};
//     Result<double> each = analytics::get_prj_unit_cost(view, version, 10);
//     auto short_of = analytics::get_prj_insufficient_stock(view, version, 10);
//
// The functions only read the caches and take no lock: the caller holds the read lock once around a
// whole call. The project version passed in is the caller's own copy. Quantities are multiplied and
// summed with overflow checks: an overflow fails the call with a message. Money is summed in decimal.
//
// Two messages go to standard output rather than the log: "Issue getting project version from cache: "
// for a sub-project reference that names nothing, and "Missing part: " when a version's parts are
// filtered by lifecycle.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "boms/bom.hpp"
#include "core/error.hpp"
#include "data/analytics/data_conversion.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"

namespace qm::data::analytics {

// Where the analytics write their warning lines.
inline constexpr std::string_view kLogTarget = "qm_api::data::analytics";

// The parts one unit of the version needs, one line per (part type, part ipn), sorted by part type
// (bytes) and ipn; each line keeps the line number of its first occurrence. A sub-project's lines are
// multiplied by the reference's quantity; a BOM reference's quantity is not applied. A sub-project
// reference that names nothing cached, or a version already being flattened further up (a cycle), or
// one nested deeper than kMaxSubprjDepth, writes its line to standard output and makes that version's
// list empty. A line whose part is the built form of one of the version's sub-projects is dropped with
// a warning. Fails only when a quantity overflows.
Result<std::vector<boms::Item>> get_all_parts_for_prjver(const CacheView& c, const prjs::PrjVersion& version);

// Cost of `build` units at each part's cheapest price-break price (get_prj_cost) or best price
// (get_prj_optimal_cost), and the same per unit (build must be at least 1). Fails on the first line
// whose part is not cached or cannot be priced.
Result<double> get_prj_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build);
Result<double> get_prj_unit_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build);
Result<double> get_prj_optimal_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build);
Result<double> get_prj_optimal_unit_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build);

// A part to order and how many: the shortfall, raised to the part's minimum order quantity and rounded
// up to a whole multiple of it.
using Shortage = std::vector<std::pair<parts::Part, int64_t>>;

// The parts whose stock (the quantities of the sensors registered to them) does not cover `build` units,
// sorted by part type, ipn and order quantity. Empty when every part is in stock; a failure (a part not
// cached, without a stock figure or without any distributor offer) is not.
Result<Shortage> get_prj_insufficient_stock(const CacheView& c, const prjs::PrjVersion& version,
                                            int64_t build);

// The version's parts whose lifecycle index is `lifecycle`, in flattened order, and their number. A part
// that is not cached fails the call (and writes its line to standard output).
Result<std::vector<parts::Part>> get_prj_part_for_lifecycle(const CacheView& c,
                                                            const prjs::PrjVersion& version,
                                                            int32_t lifecycle);
Result<size_t> get_prj_part_for_lifecycle_len(const CacheView& c, const prjs::PrjVersion& version,
                                              int32_t lifecycle);

// The parts of the part type of exactly that name whose lifecycle index is `lifecycle`, in cache order,
// and their number. Fails for an unknown part type.
Result<std::vector<parts::Part>> get_ptype_parts_lifecycle(const CacheView& c, std::string_view ptype,
                                                           int32_t lifecycle);
Result<size_t> get_ptype_parts_lifecycle_len(const CacheView& c, std::string_view ptype, int32_t lifecycle);

// The parts of that part type whose information field `key` holds exactly `value`, in cache order.
Result<std::vector<parts::Part>> get_related_part(const CacheView& c, std::string_view ptype,
                                                  std::string_view key, std::string_view value);

// Every cached part with an offer under exactly that distributor name, part types in cache order.
std::vector<parts::Part> get_parts_from_dist(const CacheView& c, std::string_view dist);

// The cached projects, in cache order, whose latest version has a BOM version holding the part.
std::vector<prjs::Prj> get_all_prj_for_part(const CacheView& c, const parts::Part& part);

// Whether the BOM version the reference names has a line for the part (its part type and ipn).
bool is_part_in_prj_bom(const CacheView& c, const prjs::PrjBom& ref, const parts::Part& part);

// A BOM "Composite" (ipn 0, project 0) with one version "composite" holding the version's flattened lines.
Result<boms::Bom> get_composite_bom_for_prjver(const CacheView& c, const prjs::PrjVersion& version);

}  // namespace qm::data::analytics
