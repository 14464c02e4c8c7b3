// The analyses of a project version and of a part type through the C interface. The version is the
// caller's own (the first of that name in the project record passed in); the analysis reads the cache
// under one hold of its read lock (analytics/cached.hpp) and sends nothing. A failed analysis answers -3
// (the two counts), 0.0 (the costs) or 0 (the lists); cache_prj_analysis_error says why.
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/plain.hpp"
#include "data/analytics/cached.hpp"
#include "data/analytics/part_lists.hpp"
#include "qm/cache/analytics.h"

namespace fs = qm::ffi_string;
namespace analytics = qm::data::analytics;
using qm::data::with_cache;
using Cache = qm::data::DataCache;
using CVersion = qm::prjs::PrjVersion;

namespace {

constexpr int64_t kMissingArgument = -1;
constexpr int64_t kNoSuchVersion = -2;
constexpr int64_t kFailed = -3;

// The caller's version: the first of that name in the project the cell holds. `missing` when the cell,
// its record or the name is absent; `none` when the project has no version of that name.
struct VersionArg {
  const CVersion* version = nullptr;
  bool missing = false;
};
VersionArg version_arg(Prj* const* prj, const char* version) {
  const qm::prjs::Prj* p = fs::record_of(prj);
  auto name = fs::borrow(version);
  if (!p || !name) return {nullptr, true};
  return {p->find_ver(*name), false};
}

// Which cost: of the whole build or per unit (build at least 1), at each part's price-break price or at
// its best price.
enum class Costing : uint8_t { Total, Unit, OptimalTotal, OptimalUnit };

// The build quantity as the analyses take it; none beyond the signed range (no build is that large).
std::optional<int64_t> build_of(uint64_t quantity) {
  if (quantity > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(quantity);
}

double cost(const char* function, DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity,
            Costing costing) {
  return with_cache(function, cache, 0.0, [&](Cache& c) {
    const VersionArg v = version_arg(prj, version);
    const auto build = build_of(quantity);
    if (!v.version || !build || *build == 0) return 0.0;
    return analytics::on_whole_version(c, *v.version, [&](const analytics::CacheView& view) {
             switch (costing) {
               case Costing::Total:
                 return analytics::get_prj_cost(view, *v.version, *build);
               case Costing::Unit:
                 return analytics::get_prj_unit_cost(view, *v.version, *build);
               case Costing::OptimalTotal:
                 return analytics::get_prj_optimal_cost(view, *v.version, *build);
               case Costing::OptimalUnit:
                 break;
             }
             return analytics::get_prj_optimal_unit_cost(view, *v.version, *build);
           })
        .value_or(0.0);
  });
}

// The version's flattened lines; none (an empty list) when its tree is not whole.
qm::Result<std::vector<qm::boms::Item>> flattened(const Cache& c, const CVersion& version) {
  return analytics::on_view(c, [&](const analytics::CacheView& view) -> qm::Result<std::vector<qm::boms::Item>> {
    if (auto bad = analytics::TreeCheck(view, analytics::TreeCheck::kMissingFails).first_unresolved(version)) {
      analytics::say_unresolved(*bad->ref);
      return std::vector<qm::boms::Item>{};
    }
    return analytics::get_all_parts_for_prjver(view, version);
  });
}

// The length of a list handed out through `out` by `hand_out(answer)`, inside the read hold that made
// the answer; `failed` when the analysis failed or the list could not be handed out (out untouched then).
template <class Answer, class HandOut>
qm::Result<int64_t> count_out(Answer answer, HandOut hand_out, int64_t failed) {
  if (!answer) return tl::unexpected(std::move(answer.error()));
  const size_t n = answer->size();
  if (hand_out(std::move(*answer)) != n) return failed;
  return static_cast<int64_t>(n);
}

}  // namespace

double cache_prj_get_cost(DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::Total);
}

double cache_prj_get_unit_cost(DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::Unit);
}

double cache_prj_get_optimal_cost(DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::OptimalTotal);
}

double cache_prj_get_optimal_unit_cost(DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::OptimalUnit);
}

int64_t get_prj_insufficient_stock(DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity,
                                   PartQuantity** out) {
  return with_cache<int64_t>(__func__, cache, kMissingArgument, [&](Cache& c) -> int64_t {
    const VersionArg v = version_arg(prj, version);
    if (v.missing || !out) return kMissingArgument;
    if (!v.version) return kNoSuchVersion;
    const auto build = build_of(quantity);
    if (!build) return kFailed;
    return analytics::on_whole_version(c, *v.version, [&](const analytics::CacheView& view) {
             return count_out(
                 analytics::get_prj_insufficient_stock(view, *v.version, *build),
                 [&](analytics::Shortage rows) { return fs::part_quantities_out(std::move(rows), out); },
                 kFailed);
           })
        .value_or(kFailed);
  });
}

size_t cache_prj_analysis_error(DataCache* const* cache, Prj* const* prj, const char* version,
                                uint64_t quantity, char** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    const VersionArg v = version_arg(prj, version);
    const auto build = build_of(quantity);
    if (!v.version || !out || !build || *build == 0) return 0;
    const qm::Result<int64_t> analysed =
        analytics::on_whole_version(c, *v.version, [&](const analytics::CacheView& view) -> qm::Result<int64_t> {
          if (auto each = analytics::get_prj_unit_cost(view, *v.version, *build); !each)
            return tl::unexpected(std::move(each.error()));
          if (auto shortage = analytics::get_prj_insufficient_stock(view, *v.version, *build); !shortage)
            return tl::unexpected(std::move(shortage.error()));
          return 0;
        });
    return analysed ? 0 : fs::cchar_out(analysed.error().message, out);
  });
}

int64_t cache_get_prj_part_for_lifecycle(DataCache* const* cache, Prj* const* prj, const char* version, Part**** out,
                                         int32_t lifecycle) {
  return with_cache<int64_t>(__func__, cache, kMissingArgument, [&](Cache& c) -> int64_t {
    const VersionArg v = version_arg(prj, version);
    if (v.missing) return kMissingArgument;
    if (!v.version) return kNoSuchVersion;
    return analytics::on_whole_version(c, *v.version, [&](const analytics::CacheView& view) -> qm::Result<int64_t> {
             if (!out) {
               // The count alone: nothing is copied.
               auto n = analytics::get_prj_part_for_lifecycle_len(view, *v.version, lifecycle);
               if (!n) return tl::unexpected(std::move(n.error()));
               return static_cast<int64_t>(*n);
             }
             return count_out(
                 analytics::get_prj_part_for_lifecycle(view, *v.version, lifecycle),
                 [&](analytics::PartRefs parts) { return fs::refs_to_tptr<Part>(std::move(parts), out); }, kFailed);
           })
        .value_or(kFailed);
  });
}

size_t get_ptype_parts_lifecycle(DataCache* const* cache, const char* ptype, Part**** out, int32_t lifecycle) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name) return 0;
    if (!out) return analytics::get_ptype_parts_lifecycle_len(c, *name, lifecycle).value_or(0);
    auto parts = analytics::get_ptype_parts_lifecycle(c, *name, lifecycle);
    return parts ? fs::vec_to_tptr<Part>(std::move(*parts), out) : 0;
  });
}

size_t get_all_parts_for_prjver(DataCache* const* cache, Prj* const* prj, const char* version, BomItem**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    const VersionArg v = version_arg(prj, version);
    if (!v.version || !out) return 0;
    auto lines = flattened(c, *v.version);
    return lines ? fs::vec_to_tptr<BomItem>(std::move(*lines), out) : 0;
  });
}

Bom** get_composite_bom_for_prjver(DataCache* const* cache, Prj* const* prj, const char* version) {
  return with_cache<Bom**>(__func__, cache, nullptr, [&](Cache& c) -> Bom** {
    const VersionArg v = version_arg(prj, version);
    if (!v.version) return nullptr;
    auto lines = flattened(c, *v.version);
    return lines ? fs::new_cell<Bom>(analytics::composite_bom(std::move(*lines))) : nullptr;
  });
}

size_t get_all_prj_for_part(DataCache* const* cache, Part* const* part, Prj**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    const qm::parts::Part* p = fs::record_of(part);
    if (!p || !out) return 0;
    return fs::vec_to_tptr<Prj>(
        analytics::on_view(c, [&](const analytics::CacheView& view) { return analytics::get_all_prj_for_part(view, *p); }),
        out);
  });
}
