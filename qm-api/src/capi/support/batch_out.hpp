#pragma once
// A batch fetch handed out through the C interface: the records found as a record list, the keys the
// server lacks as a new array in the server's order, and their number; all of it or nothing.
//
//     return batch_out(c.get_many_sensors(*serials), found, missing, missing_count,
//                      strings_out, free_strings);
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/batch.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "core/error.hpp"

namespace qm::data {

// The found count; 0 with nothing written for a failed fetch or when memory runs out. `missing_out`
// makes the key array, `free_missing` releases it when the found list cannot be made.
template <class H, class T, class K, class Key, class MissingOut, class FreeMissing>
size_t batch_out(Result<api::BatchResponse<T, K>> answer, H**** found, Key** missing, size_t* missing_count,
                 MissingOut missing_out, FreeMissing free_missing) {
  if (!answer) return 0;
  Key* keys = nullptr;
  const size_t n_missing = missing_out(answer->missing, &keys);
  if (!keys) return 0;
  H*** records = nullptr;
  const size_t n_found = ffi_string::vec_to_tptr<H>(std::move(answer->found), &records);
  if (!records) {
    free_missing(keys, n_missing);
    return 0;
  }
  *found = records;
  *missing = keys;
  *missing_count = n_missing;
  return n_found;
}

inline size_t i32_keys_out(const std::vector<int32_t>& keys, int32_t** out) {
  return ffi_string::vec_to_ptr_unsorted<int32_t>(keys, out);
}
inline bool free_i32_keys(int32_t* array, size_t count) { return ffi_string::free_number_array(array, count); }

inline size_t string_keys_out(const std::vector<std::string>& keys, char*** out) {
  char** array = ffi_string::cchar_array(keys);
  if (!array) return 0;
  *out = array;
  return keys.size();
}
inline bool free_string_keys(char** array, size_t count) { return ffi_string::free_cchar_array(array, count); }

}  // namespace qm::data
