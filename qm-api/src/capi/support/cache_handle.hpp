#pragma once
// The cache handle of the C interface: `DataCache**`, a malloc'ed one-pointer cell holding the cache
// object. Every export that takes it runs its body through `with_cache`, which answers a null handle (or
// an empty cell) with the export's failure value and catches everything thrown:
//
//     bool cache_get_status(DataCache** cache) {
//       return with_cache(__func__, cache, false, [](data::DataCache& c) { return c.get_status(); });
//     }
#include <memory>
#include <utility>

#include "capi/support/guard.hpp"
#include "data/store/data_cache.hpp"
#include "qm/types.h"

namespace qm::data {

// The cache object a handle holds; null for a null handle or a cell holding none.
inline DataCache* cache_of(::DataCache* const* handle) noexcept {
  return handle ? reinterpret_cast<DataCache*>(*handle) : nullptr;
}

// A new handle holding `cache` (taken over); null, with the cache released, when out of memory.
::DataCache** new_cache_handle(std::unique_ptr<DataCache> cache) noexcept;
// Releases the cache object and the cell: true when the cell held one, false for null or an empty cell.
bool free_cache_handle(::DataCache** handle) noexcept;

// body(DataCache&)'s result, or `failure` for a null handle or when the body throws.
template <class R, class F>
R with_cache(const char* function, ::DataCache* const* handle, R failure, F&& body) noexcept {
  return ffi_string::guarded(function, failure, [&]() -> R {
    DataCache* cache = cache_of(handle);
    if (!cache) return failure;
    return std::forward<F>(body)(*cache);
  });
}

// The same for exports that return nothing.
template <class F>
void with_cache_void(const char* function, ::DataCache* const* handle, F&& body) noexcept {
  ffi_string::guarded_void(function, [&] {
    if (DataCache* cache = cache_of(handle)) std::forward<F>(body)(*cache);
  });
}

}  // namespace qm::data
