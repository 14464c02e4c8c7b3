#pragma once
// Reading CSV files for the imports: comma-separated cells with double-quote quoting, the first record
// naming the columns.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace qm::data::import {

// A CSV file's records by column. The cells of all records are kept in one buffer.
class CsvTable {
 public:
  // The header's distinct names in header order. A name the header repeats stands at the place of its
  // first occurrence and holds the cell of its last.
  const std::vector<std::string>& columns() const { return columns_; }
  // The number of records, the header not counted.
  size_t size() const { return records_; }

  std::optional<size_t> column(std::string_view name) const;
  // The cell of record r (from 0, in file order) under columns()[c].
  std::string_view cell(size_t r, size_t c) const {
    const size_t i = r * width_ + field_of_[c];
    return std::string_view(cells_).substr(ends_[i], ends_[i + 1] - ends_[i]);
  }
  // The cell of record r under the named column; none when the header has no such column.
  std::optional<std::string_view> cell(size_t r, std::string_view name) const;
  // Record r's cells in column order.
  std::vector<std::string_view> row(size_t r) const;
  // Where record r stands, as every message about one record names it: "record <n> (line <m>)", n
  // counted from 1 without the header, m the file line the record starts on.
  std::string place(size_t r) const;
  // The file line record r starts on (from 1, the header's line counted).
  size_t line(size_t r) const { return lines_[r]; }

 private:
  friend class CsvParser;

  std::vector<std::string> columns_;
  std::vector<size_t> field_of_;  // the header field holding each column's cells
  size_t width_ = 0;              // fields per record, repeated names included
  size_t records_ = 0;
  std::string cells_;            // the fields' text, record after record (the file's own buffer)
  std::vector<size_t> ends_{0};  // field i spans cells_[ends_[i], ends_[i + 1])
  std::vector<size_t> lines_;    // the file line each record starts on
};

// Reads a UTF-8 CSV file (RFC 4180): cells may be quoted, a quote inside a quoted cell is written twice,
// and a quoted cell may hold commas and line breaks, kept as they stand. Records end at LF, CRLF or a
// lone CR; a final line break adds no record and empty lines are skipped. Cells are not trimmed; a
// leading byte-order mark is dropped. Every record must have as many cells as the header.
//
// Failures: "Failed to open CSV file '<path>': <reason>" (the path quoted short) when the file cannot be
// opened, and "Failed to parse CSV line: <fault>" for the first record that cannot be read (wrong number of
// cells, unclosed quote, text after a closing quote, invalid UTF-8, a read error), naming the record by its
// number (from 1, the header not counted) and the file line it starts on. An empty file gives a table
// without columns.
Result<CsvTable> csv_to_hash(const std::string& path);

// Reads a signed 64-bit decimal integer: an optional "+" or "-", then digits only. Failures:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in target type".
Result<int64_t> read_i64(std::string_view text);

}  // namespace qm::data::import
