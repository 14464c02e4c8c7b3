#pragma once
// The frame of every exported function: nothing thrown crosses the C boundary. An exception (an
// allocation failure included) is logged as one error line and the function returns its failure value.
//
//     int64_t part_get_ipn(Part** part) {
//       return with_record<int64_t>(__func__, part, 0, [](const parts::Part& p) { return p.ipn; });
//     }
#include <algorithm>
#include <cstddef>
#include <exception>
#include <string_view>
#include <utility>

#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "core/error.hpp"

namespace qm::ffi_string {

// Logs "[qm-api] <function> failed: <what>" at error level; never throws.
void log_failure(const char* function, const char* what) noexcept;

// The body's result, or `failure` when it throws.
template <class R, class F>
R guarded(const char* function, R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    log_failure(function, e.what());
  } catch (...) {
    log_failure(function, "unknown exception");
  }
  return failure;
}

// For exports that return nothing.
template <class F>
void guarded_void(const char* function, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    log_failure(function, e.what());
  } catch (...) {
    log_failure(function, "unknown exception");
  }
}

// Runs `body` on the record the cell holds (changes land in the caller's record), guarded; `failure`
// for a null cell or a cell holding none.
template <class R, HasRecord H, class F>
R with_record(const char* function, H* const* cell, R failure, F&& body) noexcept {
  return guarded(function, failure, [&]() -> R {
    auto* record = record_of(cell);
    if (!record) return failure;
    return body(*record);
  });
}

}  // namespace qm::ffi_string

namespace qm::ffi_string {

// Writes "JSON Parsing failed: " and the message to standard output, without a line end.
void print_json_failure(std::string_view message) noexcept;

// The record read from JSON text taken over from the caller's cell, in a new cell; for text that holds
// none, the message above and a new cell holding nothing. Null for a null cell or a cell holding null.
template <HasRecord H, class Read>
H** from_json_cell(char** json, Read read) {
  if (!json || !*json) return nullptr;
  auto text = take_over(json);
  auto record = text ? read(*text) : Result<record_t<H>>(fail("the text is not valid UTF-8"));
  if (!record) {
    print_json_failure(record.error().message);
    return new_empty_cell<H>();
  }
  return new_cell<H>(std::move(*record));
}

// Stably reorders a list of cells in place by `less` over their records; cells holding nothing go last.
template <HasRecord H, class Less>
void sort_cells(H*** array, size_t count, Less less) {
  if (!array || count < 2) return;
  std::stable_sort(array, array + count, [&](H** a, H** b) {
    const auto* ra = record_of(a);
    const auto* rb = record_of(b);
    if (!ra || !rb) return ra != nullptr && rb == nullptr;
    return less(*ra, *rb);
  });
}

}  // namespace qm::ffi_string
