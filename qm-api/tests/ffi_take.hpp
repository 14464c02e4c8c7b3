#pragma once
// Reading what the C interface hands out, releasing it with the interface's own free functions, so a
// test that forgets nothing leaves nothing for the leak checker.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm/qm_api.h"

namespace qm::test {

// The text of a string cell (none for a null cell or one holding null); the cell is released.
inline std::optional<std::string> take(char** cell) {
  if (!cell) return std::nullopt;
  std::optional<std::string> text;
  if (*cell) text = *cell;
  free_string(cell);
  return text;
}

// A bare string; released.
inline std::string take_bare(char* text) {
  std::string out = text ? text : "";
  free_cstring(text);
  return out;
}

// A string list of n entries; released.
inline std::vector<std::string> take_list(char** array, size_t n) {
  std::vector<std::string> out(array, array + n);
  free_string_vec(array, n);
  return out;
}

// The string list that a list function hands out through the cell it is given, `list(&out)`; released.
template <class List>
std::vector<std::string> take_list_from(List list) {
  char** out = nullptr;
  const size_t n = list(&out);
  return take_list(out, n);
}

// A number list of n entries; released.
template <class T>
std::vector<T> take_numbers(T* array, size_t n) {
  static_assert(sizeof(T) == 8);
  std::vector<T> out(array, array + n);
  free_u64_vec(reinterpret_cast<uint64_t*>(array), n);
  return out;
}

}  // namespace qm::test

namespace qm::test {

// What `read(cell)` gives for each record of a list of n entries, in list order; the list is released
// with `release`.
template <class H, class Read, class Release>
auto take_records(H*** array, size_t n, Read read, Release release) {
  std::vector<decltype(read(array[0]))> out;
  for (size_t i = 0; i < n; ++i) out.push_back(read(array[i]));
  if (n > 0) release(array, n);
  return out;
}

}  // namespace qm::test
