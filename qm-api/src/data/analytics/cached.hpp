#pragma once
// The analyses of mod.hpp on the cache object: each runs under one hold of the read lock, and what it
// hands on is copied inside that hold (the analyses point into the cache).
//
//     int64_t n = analytics::on_whole_version(cache, version, [&](const CacheView& view) -> Result<int64_t> {
//       auto short_of = analytics::get_prj_insufficient_stock(view, version, 10);
//       ...                                        // copy the parts to order out, still inside the hold
//     }).value_or(-3);
//
// Unlike the functions over a CacheView, an analysis of a version whose sub-project tree is not whole in
// the cache (resolve.hpp: a sub-project missing, a cycle, a chain too deep) does not run at all: it fails
// at once, naming the reference it could not follow (which also goes to standard output). A cost, a
// shortage or a lifecycle count of part of a project is no answer about the project, and a cycle found
// first costs one walk over the tree instead of an analysis that may not end for hours.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "data/analytics/mod.hpp"
#include "data/analytics/resolve.hpp"
#include "data/store/data_cache.hpp"
#include "prjs/prj.hpp"

namespace qm::data::analytics {

// f(view) under one hold of the read lock; its result, which must be a value.
template <class F>
auto on_view(const DataCache& cache, F f) {
  return cache.with_read([&](const DataCacheInner& s) {
    const CacheView view{s.part_type, s.prj, s.bom, s.sensor};
    return f(view);
  });
}

// f(view) under one hold of the read lock when the version's sub-project tree is whole; a failure with
// failure naming the reference that cannot be followed otherwise, f not called. f returns a Result.
template <class F>
auto on_whole_version(const DataCache& cache, const prjs::PrjVersion& version, F f) {
  return on_view(cache, [&](const CacheView& view) -> decltype(f(view)) {
    if (std::optional<Unresolved> bad = TreeCheck(view, TreeCheck::kMissingFails).first_unresolved(version)) {
      say_unresolved(*bad->ref);
      return fail(describe(view, *bad));
    }
    return f(view);
  });
}

}  // namespace qm::data::analytics
