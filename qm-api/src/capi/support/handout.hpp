#pragma once
// Values across the core interface: strings (NUL-terminated UTF-8 allocated with malloc), string and
// number lists, times and money. Everything handed out is a new allocation of the C allocator, released
// by the interface's free functions.
//
// Hand-out functions are all-or-nothing: when memory runs out they release what they built, leave the
// out-parameter untouched and report failure (null or 0), so an export can return its failure value as
// it stands.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/datetime.hpp"
#include "core/decimal.hpp"

namespace qm::ffi_string {

// ---- strings handed out ----

// A new malloc'ed NUL-terminated copy of the text, owned by the receiver (null when out of memory).
// Text after an embedded NUL byte is cut off.
char* string_to_cchar(std::string_view text) noexcept;
// The same copy in a new one-pointer cell (`free_string`); null when out of memory.
char** string_to_cchar_ptr(std::string_view text) noexcept;
inline char** string_to_cchar_ptr(const std::string& text) noexcept {
  return string_to_cchar_ptr(std::string_view(text));
}
// As string_to_cchar_ptr; null for none.
char** string_to_cchar_ptr(const std::optional<std::string>& text) noexcept;
// Writes a new bare copy through `out` and returns its byte length (the length getters' form: an empty
// text gives 0 and is still handed out). 0 with `out` untouched when `out` is null or memory runs out.
size_t cchar_out(std::string_view text, char** out) noexcept;
// Writes a new bare copy of the compact JSON text through `out` and returns its size counting the NUL;
// 0 with `out` untouched when `out` is null or memory runs out.
size_t json_out(std::string_view json, char** out) noexcept;

// ---- string lists ----

// The strings sorted ascending byte by byte (a prefix first; "B" before "ab"), as a new array of exactly
// that many new strings written through `out` (the empty-list address for none); returns the count.
size_t string_vec_to_cchar_ptr(std::vector<std::string> strings, char*** out) noexcept;
// The same in the given order.
size_t string_vec_to_cchar_ptr_unsorted(const std::vector<std::string>& strings, char*** out) noexcept;
// The array form alone: a new array of the strings in the given order, null when out of memory (an empty
// list is the empty-list address).
char** cchar_array(const std::vector<std::string>& strings) noexcept;
// Releases every string of a string list (null entries skipped), then the array. False for a null array;
// count 0 releases nothing.
bool free_cchar_array(char** array, size_t count) noexcept;

// ---- number lists ----

// The address handed out for an empty list: never read and never released (count 0 releases nothing).
void* empty_list() noexcept;

// The numbers as a new array of `Out` written through `out`, in the given order; returns the count.
// Narrower sources are widened with their sign.
template <class Out, class T>
size_t vec_to_ptr_unsorted(const std::vector<T>& numbers, Out** out) noexcept {
  static_assert(std::is_integral_v<Out> && std::is_integral_v<T>);
  if (numbers.empty()) {
    *out = static_cast<Out*>(empty_list());
    return 0;
  }
  auto* array = static_cast<Out*>(std::malloc(numbers.size() * sizeof(Out)));
  if (!array) return 0;
  for (size_t i = 0; i < numbers.size(); ++i) array[i] = static_cast<Out>(numbers[i]);
  *out = array;
  return numbers.size();
}

// The numbers widened with their sign to 64 bits and sorted ascending as unsigned 64-bit values (so a
// negative number comes last), written through `out` as `uint64_t` or `int64_t`; returns the count.
template <class Out, class T>
size_t number_vec_to_ptr(const std::vector<T>& numbers, Out** out) noexcept {
  static_assert(sizeof(Out) == 8 && std::is_integral_v<T>);
  std::vector<uint64_t> wide;
  try {
    wide.reserve(numbers.size());
  } catch (...) {
    return 0;
  }
  for (T n : numbers) wide.push_back(static_cast<uint64_t>(static_cast<int64_t>(n)));
  std::sort(wide.begin(), wide.end());
  return vec_to_ptr_unsorted<Out>(wide, out);
}
template <class T>
size_t u64_vec_to_ptr(const std::vector<T>& numbers, uint64_t** out) noexcept {
  return number_vec_to_ptr<uint64_t>(numbers, out);
}
template <class T>
size_t i64_vec_to_ptr(const std::vector<T>& numbers, int64_t** out) noexcept {
  return number_vec_to_ptr<int64_t>(numbers, out);
}

// Releases a number array: true when the pointer is not null; count 0 releases nothing.
bool free_number_array(void* array, size_t count) noexcept;

// ---- strings passed in ----

// A borrowed string for the call: none for null or text that is not UTF-8.
std::optional<std::string_view> borrow(const char* text) noexcept;
// Every element of an array passed in with its count, copied: none when the array is null with a
// non-zero count, or an element is null or not UTF-8.
std::optional<std::vector<std::string>> borrow_all(const char* const* array, size_t count);
// Takes over the string a caller's cell holds: the cell is set to null and the string released on every
// path (also when copying it throws). None for a null cell, a cell holding null (nothing taken) or text
// that is not UTF-8.
std::optional<std::string> take_over(char** cell);
// A copy of the bytes before the NUL; the caller keeps its string. Null gives an empty text.
std::string const_cchar_to_string(const char* s);

// ---- time and money ----

// Unix seconds, the whole second at or before the instant; 0 when absent.
int64_t time_to_i64(const DateTime& t) noexcept;
int64_t time_to_i64(const std::optional<DateTime>& t) noexcept;
// A time passed in: an instant for a value above 0; none for 0, a negative value or one beyond the
// dates the core holds.
std::optional<DateTime> time_from_i64(int64_t seconds);

// The nearest double; 0.0 when absent.
double money_to_f64(const Decimal& d);
double money_to_f64(const std::optional<Decimal>& d);
// None for NaN, infinities and magnitudes beyond the decimal range.
std::optional<Decimal> money_from_f64(double d);

}  // namespace qm::ffi_string
