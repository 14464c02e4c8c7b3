// The analyses of a project version and of a part type through the C interface. The version is the
// caller's own (the first of that name in the project record passed in); the analysis reads the cache
// under one hold of its read lock (analytics/cached.hpp) and sends nothing. A failed analysis answers -3
// (the two counts), 0.0 (the costs) or 0 (the lists); cache_prj_analysis_error says why.
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "data/analytics/cached.hpp"
#include "data/ffi_cache_handle.hpp"
#include "ffi_string/handles.hpp"
#include "ffi_string/plain.hpp"
#include "qm/cache/analytics.h"

namespace fs = qm::ffi_string;
namespace analytics = qm::data::analytics;
using analytics::Costing;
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

// The build quantity as the analyses take it; none beyond the signed range (no build is that large).
std::optional<int64_t> build_of(uint64_t quantity) {
  if (quantity > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  return static_cast<int64_t>(quantity);
}

double cost(const char* function, DataCache* const* cache, Prj* const* prj, const char* version,
            uint64_t quantity, Costing costing) {
  return with_cache(function, cache, 0.0, [&](Cache& c) {
    const VersionArg v = version_arg(prj, version);
    const auto build = build_of(quantity);
    if (!v.version || !build || *build == 0) return 0.0;
    const qm::Result<double> total = analytics::get_prj_cost(c, *v.version, *build, costing);
    return total ? *total : 0.0;
  });
}

// A list handed out through `out` from an analysis' answer: its length, or `failed` when the analysis
// failed or the list could not be handed out (out untouched then).
template <class Answer, class Out>
int64_t count_out(Answer answer, Out out, int64_t failed) {
  if (!answer) return failed;
  const size_t n = answer->size();
  if (out(std::move(*answer)) != n) return failed;
  return static_cast<int64_t>(n);
}

}  // namespace

double cache_prj_get_cost(DataCache* const* cache, Prj* const* prj, const char* version, uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::Total);
}

double cache_prj_get_unit_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                               uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::Unit);
}

double cache_prj_get_optimal_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                                  uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::OptimalTotal);
}

double cache_prj_get_optimal_unit_cost(DataCache* const* cache, Prj* const* prj, const char* version,
                                       uint64_t quantity) {
  return cost(__func__, cache, prj, version, quantity, Costing::OptimalUnit);
}

int64_t get_prj_insufficient_stock(DataCache* const* cache, Prj* const* prj, const char* version,
                                   uint64_t quantity, PartQuantity** out) {
  return with_cache<int64_t>(__func__, cache, kMissingArgument, [&](Cache& c) -> int64_t {
    const VersionArg v = version_arg(prj, version);
    if (v.missing || !out) return kMissingArgument;
    if (!v.version) return kNoSuchVersion;
    const auto build = build_of(quantity);
    if (!build) return kFailed;
    return count_out(
        analytics::get_prj_insufficient_stock(c, *v.version, *build),
        [&](analytics::Shortage rows) { return fs::part_quantities_out(std::move(rows), out); }, kFailed);
  });
}

size_t cache_prj_analysis_error(DataCache* const* cache, Prj* const* prj, const char* version,
                                uint64_t quantity, char** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    const VersionArg v = version_arg(prj, version);
    const auto build = build_of(quantity);
    if (!v.version || !out || !build || *build == 0) return 0;
    const qm::Result<double> each = analytics::get_prj_cost(c, *v.version, *build, Costing::Unit);
    if (!each) return fs::cchar_out(each.error().message, out);
    const auto shortage = analytics::get_prj_insufficient_stock(c, *v.version, *build);
    return shortage ? 0 : fs::cchar_out(shortage.error().message, out);
  });
}

int64_t cache_get_prj_part_for_lifecycle(DataCache* const* cache, Prj* const* prj, const char* version,
                                         Part**** out, int32_t lifecycle) {
  return with_cache<int64_t>(__func__, cache, kMissingArgument, [&](Cache& c) -> int64_t {
    const VersionArg v = version_arg(prj, version);
    if (v.missing) return kMissingArgument;
    if (!v.version) return kNoSuchVersion;
    if (!out) {
      // The count alone: nothing is copied.
      const qm::Result<size_t> n = analytics::get_prj_part_for_lifecycle_len(c, *v.version, lifecycle);
      return n ? static_cast<int64_t>(*n) : kFailed;
    }
    return count_out(
        analytics::get_prj_part_for_lifecycle(c, *v.version, lifecycle),
        [&](std::vector<qm::parts::Part> parts) { return fs::vec_to_tptr<Part>(std::move(parts), out); },
        kFailed);
  });
}

size_t get_ptype_parts_lifecycle(DataCache* const* cache, const char* ptype, Part**** out,
                                 int32_t lifecycle) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name) return 0;
    if (!out) return analytics::get_ptype_parts_lifecycle_len(c, *name, lifecycle).value_or(0);
    const int64_t n = count_out(
        analytics::get_ptype_parts_lifecycle(c, *name, lifecycle),
        [&](std::vector<qm::parts::Part> parts) { return fs::vec_to_tptr<Part>(std::move(parts), out); }, 0);
    return static_cast<size_t>(n);
  });
}

size_t get_all_parts_for_prjver(DataCache* const* cache, Prj* const* prj, const char* version,
                                BomItem**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    const VersionArg v = version_arg(prj, version);
    if (!v.version || !out) return 0;
    const int64_t n = count_out(
        analytics::get_all_parts_for_prjver(c, *v.version),
        [&](std::vector<qm::boms::Item> lines) { return fs::vec_to_tptr<BomItem>(std::move(lines), out); },
        0);
    return static_cast<size_t>(n);
  });
}

Bom** get_composite_bom_for_prjver(DataCache* const* cache, Prj* const* prj, const char* version) {
  return with_cache<Bom**>(__func__, cache, nullptr, [&](Cache& c) -> Bom** {
    const VersionArg v = version_arg(prj, version);
    if (!v.version) return nullptr;
    qm::Result<qm::boms::Bom> bom = analytics::get_composite_bom_for_prjver(c, *v.version);
    return bom ? fs::new_cell<Bom>(std::move(*bom)) : nullptr;
  });
}

size_t get_all_prj_for_part(DataCache* const* cache, Part* const* part, Prj**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    const qm::parts::Part* p = fs::record_of(part);
    if (!p || !out) return 0;
    return fs::vec_to_tptr<Prj>(analytics::get_all_prj_for_part(c, *p), out);
  });
}
