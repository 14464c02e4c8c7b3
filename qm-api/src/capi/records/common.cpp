// Releasing strings, number arrays and connection records handed out by the core.
#include <cstdlib>

#include "capi/support/handout.hpp"
#include "qm/records/common.h"

using namespace qm::ffi_string;

bool free_cstring(char* text) {
  if (!text) return false;
  std::free(text);
  return true;
}

bool free_string(char** cell) {
  if (!cell) return false;
  std::free(*cell);
  std::free(cell);
  return true;
}

bool free_string_vec(char** array, size_t count) {
  return free_cchar_array(array, count);
}

bool free_u64_vec(uint64_t* array, size_t count) {
  return free_number_array(array, count);
}

bool free_i64_vec(int64_t* array, size_t count) {
  return free_number_array(array, count);
}

bool free_i32_vec(int32_t* array, size_t count) {
  return free_number_array(array, count);
}

bool free_config(ConfigFfi* config) {
  if (!config) return false;
  // Const for the callers who fill a record; one handed out by the core holds its own allocations.
  std::free(const_cast<char*>(config->base_url));
  std::free(const_cast<char*>(config->version));
  std::free(config);
  return true;
}
