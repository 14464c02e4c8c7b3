#pragma once
// Views computed over the cached data without asking the server: the parts one project version needs
// (its own BOMs plus every sub-project, multiplied out), the cost of a build at the price-break price
// and at the best price, the parts whose stock does not cover a build, a version's parts at one lifecycle
// status, the projects that use a part, a composite BOM, and how much of each part a set of versions
// needs. Lists over a whole part type or the catalogue are in part_lists.hpp.
//
//     // under one hold of the cache's read lock:
//     const analytics::CacheView view{ptypes, prjs, boms, sensors};
//     Result<double> each = analytics::get_prj_unit_cost(view, version, 10);
//     auto short_of = analytics::get_prj_insufficient_stock(view, version, 10);
//
// The functions only read the caches and take no lock: the caller holds the read lock once around a
// whole call. The project version passed in is the caller's own copy. Parts in the results point into
// the cache: they are valid while that hold lasts, and a caller copies only what it hands on. Quantities
// are multiplied and summed with overflow checks: an overflow fails the call with a message. Money is
// summed in decimal. A message names a part, a project or a version with the cache's text quoted short,
// its control characters escaped.
//
// Two messages go to standard output rather than the log: "Issue getting project version from cache: "
// for a sub-project reference that names nothing, and "Missing part: " when a version's parts are
// filtered by lifecycle.
#include <cstddef>
#include <cstdint>
#include <span>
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

// Parts of the cache, in the order an operation names.
using PartRefs = std::vector<const parts::Part*>;

// The parts one unit of the version needs, one line per (part type, part ipn), sorted by part type
// (bytes) and ipn; each line keeps the line number of its first occurrence. A sub-project's lines are
// multiplied by the reference's quantity; a BOM reference's quantity is not applied. A sub-project
// reference that names nothing cached writes its line to standard output and makes that version's list
// empty. A chain of sub-projects that comes back to a version on it (a cycle) or nests deeper than
// kMaxSubprjDepth is found before anything is flattened: its reference is written to standard output and
// the whole list is empty. A line whose part is the built form of one of the version's sub-projects is
// dropped with a warning. Each cached version is flattened once per call, however many paths lead to it.
// Fails only when a quantity overflows.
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
using Shortage = std::vector<std::pair<const parts::Part*, int64_t>>;

// The parts whose stock (the quantities of the sensors registered to them) does not cover `build` units,
// sorted by part type, ipn and order quantity. Empty when every part is in stock; a failure (a part not
// cached, without a stock figure or without any distributor offer) is not.
Result<Shortage> get_prj_insufficient_stock(const CacheView& c, const prjs::PrjVersion& version,
                                            int64_t build);

// The version's parts whose lifecycle index is `lifecycle`, in flattened order, and their number. A part
// that is not cached fails the call (and writes its line to standard output).
Result<PartRefs> get_prj_part_for_lifecycle(const CacheView& c, const prjs::PrjVersion& version,
                                            int32_t lifecycle);
Result<size_t> get_prj_part_for_lifecycle_len(const CacheView& c, const prjs::PrjVersion& version,
                                              int32_t lifecycle);

// The cached projects, in cache order, whose latest version has a BOM version holding the part.
std::vector<prjs::Prj> get_all_prj_for_part(const CacheView& c, const parts::Part& part);

// Whether the BOM version the reference names has a line for the part (its part type and ipn).
bool is_part_in_prj_bom(const CacheView& c, const prjs::PrjBom& ref, const parts::Part& part);

// A BOM "Composite" (ipn 0, project 0) with one version "composite" holding the version's flattened lines.
Result<boms::Bom> get_composite_bom_for_prjver(const CacheView& c, const prjs::PrjVersion& version);
// The same BOM holding these lines.
boms::Bom composite_bom(std::vector<boms::Item> lines);

// One part the versions of part_usage need.
struct PartUse {
  std::string_view ptype;  // the text of a cached BOM line
  int64_t ipn = 0;
  uint64_t total = 0;   // units per unit of each version, summed (as unsigned numbers, at most the maximum)
  int32_t versions = 0;  // the versions needing it
  const parts::Part* part = nullptr;  // none when not cached
};
// What the versions need, their sub-projects flattened, one entry per (part type, ipn) in the order first
// met. The versions share one flattening: a sub-project several of them use is flattened once. A version
// whose sub-project tree is not whole (a sub-project missing, a cycle, too deep) counts for nothing.
// Fails when a quantity overflows.
Result<std::vector<PartUse>> part_usage(const CacheView& c, std::span<const prjs::PrjVersion* const> versions);

}  // namespace qm::data::analytics
