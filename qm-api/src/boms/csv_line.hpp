#pragma once
// One line of a BOM CSV file as read for preview, before it is matched to cached parts.
#include <compare>
#include <cstdint>
#include <string>

namespace qm::boms {

struct BomCsvLine {
  uint64_t line_number = 0;  // the record's number in the file, from 1, the header not counted
  std::string mfg;
  std::string mpn;
  std::string ptype;
  int64_t quantity = 0;
  uint64_t file_line = 0;  // the file line the record starts on, from 1, the header's line counted

  // Field by field in this order, so a list of lines sorts into the file's order.
  auto operator<=>(const BomCsvLine&) const = default;
  bool operator==(const BomCsvLine&) const = default;
};

}  // namespace qm::boms
