#pragma once
// What each function of the cache interface (qm/cache/*.h) answers for a null cache handle: false, null, 0
// or 0.0, except the few whose header names another value, listed here.
//
//     return qm::ffi_string::null_answer<&::cache_is_token_expired, bool>();   // true
#include <cstdint>
#include <type_traits>

#include "qm/qm_api.h"

namespace qm::ffi_string {

template <auto Fn>
struct NullAnswer {
  static constexpr bool named = false;
};

#define QM_NULL_ANSWER(fn, value)           \
  template <>                               \
  struct NullAnswer<&::fn> {                \
    static constexpr bool named = true;     \
    static constexpr auto answer = (value); \
  };
QM_NULL_ANSWER(cache_is_token_expired, true)
QM_NULL_ANSWER(cache_get_token_remaining_seconds, int64_t{-1})
QM_NULL_ANSWER(cache_get_part_type_id, int32_t{-1})
QM_NULL_ANSWER(cache_get_part_type_parent_id, int32_t{-1})
QM_NULL_ANSWER(cache_oidc_device_poll, int32_t{3})
QM_NULL_ANSWER(get_prj_insufficient_stock, int64_t{-1})
QM_NULL_ANSWER(cache_get_prj_part_for_lifecycle, int64_t{-1})
QM_NULL_ANSWER(cache_get_order_status, int32_t{-1})
QM_NULL_ANSWER(cache_hard_refresh, int32_t{-1})
QM_NULL_ANSWER(cache_hard_refresh_deleting, int32_t{-1})
QM_NULL_ANSWER(cache_get_download_retry_ms, int64_t{-1})
QM_NULL_ANSWER(import_part_csv_with_error, int64_t{-1})
#undef QM_NULL_ANSWER

// The answer of `Fn`, whose result type is R, for a null cache handle.
template <auto Fn, class R>
R null_answer() {
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (NullAnswer<Fn>::named)
    return static_cast<R>(NullAnswer<Fn>::answer);
  else
    return R{};
}

}  // namespace qm::ffi_string
