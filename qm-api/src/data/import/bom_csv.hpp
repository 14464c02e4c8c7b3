#pragma once
// BOM CSV files: one BOM line per record, in the columns "MFG", "MPN", "Type", "Quantity" and "DNP"
// (exact names, any order; other columns are ignored). Records are numbered from 1, the header not
// counted; that number is the line number of the imported lines. A message about one record names it as
// the file's reader does: "record <n> (line <file line it starts on>): ...".
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boms/bom.hpp"
#include "boms/csv_line.hpp"
#include "core/error.hpp"
#include "data/import/csv.hpp"

namespace qm::data::import::bom_csv {

// One line of the preview: the record the C interface hands out.
using BomCsvLine = boms::BomCsvLine;

// One record's cells. A missing column leaves its text empty, the quantity 0 and the record placed; an
// empty "Quantity" cell gives quantity 0 too (a record without a quantity).
struct BomRecord {
  std::string mfg;
  std::string mpn;
  std::string ptype;
  int64_t quantity = 0;
  bool dnp = false;  // not placed: the "DNP" cell is exactly "DNP"
};

// Reads record `record` (0-based) of the table. A non-empty "Quantity" cell that is not a signed 64-bit
// integer fails at once, whatever else the record lacks: "bad quantity '<cell>' in column 'Quantity': "
// and the integer reader's description, the cell quoted short with its control characters escaped.
Result<BomRecord> read_record(const CsvTable& table, size_t record);

// A record that passed the import's own checks, before its part is looked up.
struct CheckedFields {
  std::string ptype;
  std::string mpn;
  int64_t quantity = 0;
  bool dnp = false;  // not placed: no lookup is made, the line is {ptype, 0, 0, 0}

  // The record's BOM line (line number 0) once the part's ipn is known; a not-placed record gives
  // {ptype, 0, 0, 0} whatever the ipn.
  boms::Item line(int64_t part_ipn) const;
};

// The import's checks of one record, in this order: a bad quantity (read_record's text), then "Missing
// Manufacturer Name", "Missing Manufacturer Part Number", "Missing Part Type". A not-placed record is
// checked like any other. The texts do not name the record; the caller does.
Result<CheckedFields> check_fields(const CsvTable& table, size_t record);

// The failure texts of the part lookup that follows check_fields, the cells quoted short with their control
// characters escaped.
std::string unknown_part_type_message(std::string_view ptype);
std::string part_not_found_message(std::string_view ptype, std::string_view mpn);

// The lines of the version an import adds, collected record by record.
class VersionLines {
 public:
  // Adds the line of record `record_number`: a quantity of 0 adds nothing (not-placed records, records
  // without a quantity); a (part type, part ipn) already added fails with "Duplicate part: " followed by
  // the part type (quoted short), " | IPN " and the ipn (the caller names the record). The line added takes
  // the record number as its line number.
  Status add(uint64_t record_number, boms::Item line);

  const std::vector<boms::Item>& lines() const { return lines_; }
  std::vector<boms::Item> take() && { return std::move(lines_); }

 private:
  std::vector<boms::Item> lines_;
  std::set<std::pair<std::string, int64_t>, std::less<>> taken_;
};

// The preview of a BOM CSV file: its placed records in file order, without any part lookup. The first
// failing record ends it with "record <n> (line <m>): " and read_record's text or (for a placed record)
// "Missing Manufacturer Name", "Missing Manufacturer Part Number", "Missing Part Type". The reader's
// failure is passed on unchanged.
Result<std::vector<BomCsvLine>> parse_csv_bom_lines(const std::string& path);

}  // namespace qm::data::import::bom_csv
