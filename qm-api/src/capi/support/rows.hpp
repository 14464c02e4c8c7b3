#pragma once
// The row arrays of qm/records/rows.h: one allocation holding the array and, behind it, every text the
// rows point to, so that handing out 100,000 rows is one malloc and one copy of the texts they show.
//
//     std::vector<ffi_string::PartRowText> rows = ...;   // views of texts that outlive the call
//     size_t n = ffi_string::part_rows_out(rows, out);    // released with free_part_row_vec(*out, n)
//
// Texts are cut at an embedded NUL byte, as every string the interface hands out. A row's text equal to
// the same text of the row before it (the part type of a list of one type) is stored once. All-or-nothing
// as everywhere in ffi_string: when memory runs out nothing is kept and `out` stays untouched; an empty
// list is the empty-list address.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qm/records/rows.h"

namespace qm::ffi_string {

struct PartRowText {
  std::string_view ptype;
  std::optional<std::string_view> mpn, mfg;  // none: left null
  int64_t ipn = 0;
  std::optional<int64_t> stock;  // none when not known
  int32_t lifecycle = 0;
};

struct PartUsageText {
  std::string_view ptype;
  std::optional<std::string_view> mpn, mfg;  // none when the part is not cached
  int64_t ipn = 0;
  uint64_t total = 0;
  int32_t projects = 0;
};

struct DistPartRowText {
  std::string_view ptype, mpn, mfg, dist_pn;
  int64_t ipn = 0;
  int64_t moq = 0;
  int32_t lifecycle = 0;
};

struct PartMpnRowText {
  std::string_view mpn;
  int64_t ipn = 0;
  std::optional<int64_t> prj_ipn;  // none: -1
};

size_t part_rows_out(std::span<const PartRowText> rows, PartRowFfi** out) noexcept;
size_t part_usages_out(std::span<const PartUsageText> rows, PartUsageFfi** out) noexcept;
size_t dist_part_rows_out(std::span<const DistPartRowText> rows, DistPartRowFfi** out) noexcept;
size_t part_mpn_rows_out(std::span<const PartMpnRowText> rows, PartMpnRowFfi** out) noexcept;
// Releases an array built here: false for null, true otherwise (count 0 releases nothing).
bool free_row_block(void* rows, size_t count) noexcept;

}  // namespace qm::ffi_string
