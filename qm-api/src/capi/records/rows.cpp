// Releasing the row arrays the views are handed.
#include "capi/support/rows.hpp"
#include "qm/records/rows.h"

bool free_part_row_vec(PartRowFfi* rows, size_t count) {
  // The rows lie in one block and not behind an array of cells as in the record lists, so they go
  // to free_row_block, together with their count, rather than to free_cell_array.
  return qm::ffi_string::free_row_block(rows, count);
}

bool free_part_usage_vec(PartUsageFfi* rows, size_t count) {
  return qm::ffi_string::free_row_block(rows, count);
}

bool free_dist_part_row_vec(DistPartRowFfi* rows, size_t count) {
  return qm::ffi_string::free_row_block(rows, count);
}

bool free_part_mpn_row_vec(PartMpnRowFfi* rows, size_t count) {
  return qm::ffi_string::free_row_block(rows, count);
}
