/*
 * Builds and releases the arrays of plain C records and the connection record. Each array is raw
 * malloc memory filled front to back, so when an allocation fails at record i, exactly the first i
 * records own something and are released with the array. part_quantities_out gives each record a
 * part cell, while keys_out serves both key types, told by a member pointer which field owns the
 * text. The public release functions filter out null and count 0 before they reach the destroy
 * helpers.
 */
#include "capi/support/plain.hpp"

#include <algorithm>
#include <cstdlib>

#include "capi/support/handles.hpp"

namespace qm::ffi_string {
namespace {

// The memory is uninitialised and no constructor runs, so every field must be assigned before it
// is read.
template <class T>
T* new_array(size_t n) noexcept {
  return static_cast<T*>(std::malloc(n * sizeof(T)));
}

// Release the first n records, then the array (also for n == 0).
bool destroy_part_quantities(PartQuantity* array, size_t n) noexcept {
  bool all = true;
  // A record without a part only turns the result false; the loop goes on so that later records
  // are still released.
  for (size_t i = 0; i < n; ++i)
    if (!array[i].part || !free_cell(array[i].part)) all = false;
  std::free(array);
  return all;
}

// Release the first n records' texts, then the array (also for n == 0). The text fields are const for
// the callers who fill them; in an array the core handed out they are its own allocations.
template <class Rec>
void destroy_texts(Rec* array, size_t n, const char* Rec::*text) noexcept {
  for (size_t i = 0; i < n; ++i) std::free(const_cast<char*>(array[i].*text));
  std::free(array);
}

// Key arrays: `fill` sets one record from one key, its text a new string (null when out of memory).
template <class Rec, class Key, class Fill>
size_t keys_out(const std::vector<Key>& keys, Rec** out, const char* Rec::*text, Fill fill) noexcept {
  if (keys.empty()) {
    *out = static_cast<Rec*>(empty_list());
    return 0;
  }
  auto* array = new_array<Rec>(keys.size());
  if (!array) return 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    fill(array[i], keys[i]);
    if (!(array[i].*text)) {
      // Record i has no text to release, so i is the count to pass. With i == 0 this still frees
      // the array, which free_texts would skip.
      destroy_texts(array, i, text);
      return 0;
    }
  }
  *out = array;
  return keys.size();
}

template <class Rec>
bool free_texts(Rec* array, size_t count, const char* Rec::*text) noexcept {
  if (!array) return false;
  if (count != 0) destroy_texts(array, count, text);
  return true;
}

}  // namespace

// Sorting swaps only pointer and quantity pairs, so the parts stay where they are. Quantities play
// no role in the order: two rows for the same part stay separate and keep their sequence.
size_t part_quantities_out(std::vector<std::pair<const parts::Part*, int64_t>> rows,
                           PartQuantity** out) noexcept {
  using Row = std::pair<const parts::Part*, int64_t>;
  try {
    auto less = [](const Row& a, const Row& b) { return record_less(*a.first, *b.first); };
    if (!std::is_sorted(rows.begin(), rows.end(), less)) std::stable_sort(rows.begin(), rows.end(), less);
  } catch (...) {
    return 0;
  }
  if (rows.empty()) {
    *out = static_cast<PartQuantity*>(empty_list());
    return 0;
  }
  auto* array = new_array<PartQuantity>(rows.size());
  if (!array) return 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The source is a const part, so new_cell copies it and the caller's record stays intact.
    array[i].part = new_cell<Part>(*rows[i].first);
    array[i].quantity = rows[i].second;
    if (!array[i].part) {
      destroy_part_quantities(array, i);
      return 0;
    }
  }
  *out = array;
  return rows.size();
}

bool free_part_quantities(PartQuantity* array, size_t count) noexcept {
  if (!array) return false;
  if (count == 0) return true;
  return destroy_part_quantities(array, count);
}

size_t part_ids_out(const std::vector<api::PartKey>& keys, PartIdFfi** out) noexcept {
  // The lambda gives keys_out a null ptype when the string cannot be allocated, which makes it
  // undo the whole array.
  return keys_out(keys, out, &PartIdFfi::ptype, [](PartIdFfi& rec, const api::PartKey& key) {
    rec.ptype = string_to_cchar(key.first);
    rec.ipn = key.second;
  });
}

bool free_part_ids(PartIdFfi* array, size_t count) noexcept {
  return free_texts(array, count, &PartIdFfi::ptype);
}

size_t version_ids_out(const std::vector<api::VersionKey>& keys, VersionIdFfi** out) noexcept {
  return keys_out(keys, out, &VersionIdFfi::version, [](VersionIdFfi& rec, const api::VersionKey& key) {
    rec.ipn = key.first;
    rec.version = string_to_cchar(key.second);
  });
}

bool free_version_ids(VersionIdFfi* array, size_t count) noexcept {
  return free_texts(array, count, &VersionIdFfi::version);
}

ConfigFfi* config_out(const api::Config& config) noexcept {
  auto* out = new_array<ConfigFfi>(1);
  if (!out) return nullptr;
  out->https = config.https;
  // An absent port and one above 65535 both become 0: 8080 stays 8080, 65536 gives 0.
  out->port = config.port && *config.port <= 65535 ? static_cast<int32_t>(*config.port) : 0;
  char* base_url = string_to_cchar(config.base_url);
  char* version = string_to_cchar(config.version);
  // Both strings are attempted before the test. Since free accepts null, one cleanup path covers
  // either or both failing.
  if (!base_url || !version) {
    std::free(base_url);
    std::free(version);
    std::free(out);
    return nullptr;
  }
  out->base_url = base_url;
  out->version = version;
  return out;
}

}  // namespace qm::ffi_string
