/*
 * Turns C++ strings, lists, times and amounts into C values for a caller, and reads the caller's C
 * values back. Outgoing text goes through string_to_cchar, on which the cell, length and list
 * forms build. Empty lists share one static address, so the release functions rely on the count,
 * not the pointer, to know that nothing was allocated. Of the incoming text, borrow and take_over
 * accept only UTF-8, while const_cchar_to_string copies the bytes unchecked.
 */
#include "capi/support/handout.hpp"

#include <cstring>
#include <memory>

#include "core/utf8.hpp"

namespace qm::ffi_string {

// ---- strings handed out ----

char* string_to_cchar(std::string_view text) noexcept {
  // Without a NUL, find gives npos, the largest size_t, so the text's own size wins. For the five
  // bytes "ab", NUL, "cd" it gives 2, and three bytes are allocated.
  const size_t n = std::min(text.size(), text.find('\0'));  // stops at an embedded NUL
  auto* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return out;
}

char** string_to_cchar_ptr(std::string_view text) noexcept {
  auto** cell = static_cast<char**>(std::malloc(sizeof(char*)));
  if (!cell) return nullptr;
  *cell = string_to_cchar(text);
  if (!*cell) {
    std::free(cell);
    return nullptr;
  }
  return cell;
}

char** string_to_cchar_ptr(const std::optional<std::string>& text) noexcept {
  return text ? string_to_cchar_ptr(std::string_view(*text)) : nullptr;
}

size_t cchar_out(std::string_view text, char** out) noexcept {
  if (!out) return 0;
  char* copy = string_to_cchar(text);
  if (!copy) return 0;
  *out = copy;
  // Measured on the copy because the text may have been cut at a NUL. A result of 0 can mean an
  // empty text or a failure; only the first writes `out`.
  return std::strlen(copy);
}

size_t json_out(std::string_view json, char** out) noexcept {
  if (!out) return 0;
  char* copy = string_to_cchar(json);
  if (!copy) return 0;
  *out = copy;
  // Counting the NUL keeps success apart from failure: "{}" gives 3 and even an empty text gives
  // 1.
  return std::strlen(copy) + 1;
}

// ---- string lists ----

char** cchar_array(const std::vector<std::string>& strings) noexcept {
  if (strings.empty()) return static_cast<char**>(empty_list());
  auto** array = static_cast<char**>(std::malloc(strings.size() * sizeof(char*)));
  if (!array) return nullptr;
  for (size_t i = 0; i < strings.size(); ++i) {
    array[i] = string_to_cchar(strings[i]);
    if (!array[i]) {
      // Entries from i on hold no string yet, so only the earlier ones are released.
      // free_cchar_array would not do here: for i == 0 it returns without releasing the array.
      for (size_t j = 0; j < i; ++j) std::free(array[j]);
      std::free(array);
      return nullptr;
    }
  }
  return array;
}

size_t string_vec_to_cchar_ptr_unsorted(const std::vector<std::string>& strings, char*** out) noexcept {
  char** array = cchar_array(strings);
  if (!array) return 0;
  *out = array;
  return strings.size();
}

size_t string_vec_to_cchar_ptr(std::vector<std::string> strings, char*** out) noexcept {
  // std::string compares its bytes as unsigned char: byte order, a prefix first.
  std::sort(strings.begin(), strings.end());
  return string_vec_to_cchar_ptr_unsorted(strings, out);
}

bool free_cchar_array(char** array, size_t count) noexcept {
  if (!array) return false;
  // The pointer may be the static empty-list address, which must not reach free.
  if (count == 0) return true;
  for (size_t i = 0; i < count; ++i) std::free(array[i]);
  std::free(array);
  return true;
}

// ---- number lists ----

void* empty_list() noexcept {
  // Aligned for the strictest standard type, so the address can be cast to a pointer to whatever
  // element type a list has.
  alignas(std::max_align_t) static unsigned char placeholder[sizeof(void*)];
  return placeholder;
}

bool free_number_array(void* array, size_t count) noexcept {
  if (!array) return false;
  if (count != 0) std::free(array);
  return true;
}

// ---- strings passed in ----

std::optional<std::string_view> borrow(const char* text) noexcept {
  if (!text) return std::nullopt;
  std::string_view view(text);
  if (!is_valid_utf8(view)) return std::nullopt;
  return view;
}

std::optional<std::vector<std::string>> borrow_all(const char* const* array, size_t count) {
  // A null array with count 0 passes and gives an empty vector, not none.
  if (!array && count != 0) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto text = borrow(array[i]);
    if (!text) return std::nullopt;
    out.emplace_back(*text);
  }
  return out;
}

std::optional<std::string> take_over(char** cell) {
  if (!cell || !*cell) return std::nullopt;
  // Ownership moves here before the copy below can throw, and the cell is cleared so that the
  // caller cannot release the same string again.
  std::unique_ptr<char, decltype(&std::free)> taken(*cell, &std::free);
  *cell = nullptr;
  std::string text(taken.get());
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string const_cchar_to_string(const char* s) {
  return s ? std::string(s) : std::string();
}

// ---- time and money ----

int64_t time_to_i64(const DateTime& t) noexcept {
  return t.unix_seconds();
}

int64_t time_to_i64(const std::optional<DateTime>& t) noexcept {
  return t ? t->unix_seconds() : 0;
}

std::optional<DateTime> time_from_i64(int64_t seconds) {
  // 0 stands for an absent time, so the epoch itself does not survive a round trip: it goes out as
  // 0 and comes back as none.
  if (seconds <= 0) return std::nullopt;
  return DateTime::from_unix(seconds);
}

double money_to_f64(const Decimal& d) {
  return d.to_double();
}

double money_to_f64(const std::optional<Decimal>& d) {
  return d ? d->to_double() : 0.0;
}

std::optional<Decimal> money_from_f64(double d) {
  return Decimal::from_double(d);
}

}  // namespace qm::ffi_string
