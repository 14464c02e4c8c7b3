#pragma once
// Part CSV files: one part per record. Columns (exact names, any order):
//   "MFG", "MPN"          the manufacturer and its part number (empty when the column is missing)
//   "Lifecycle"           read by lifecycle_from; Unknown when the column is missing
//   "<dist>...:PN"        the part number at distributor <dist> (the text before the name's first ":")
//   "<dist>:Cost:<qty>"   the unit price from quantity <qty> on at distributor <dist>
//   a name without ":"    an information field: the name is the key, the cell the value
//   any other name        ignored
#include <string>
#include <vector>

#include "core/error.hpp"
#include "data/import/csv.hpp"
#include "parts/part.hpp"

namespace qm::data::import::part_csv {

// The parts the records describe, all of part type `ptype`, in file order and as they are to be created
// (ipn 0, q 0). Each part-number column adds an offer, whatever its cell; empty information and price
// cells add nothing. A price cell may start with one currency sign ("$0.12", "€1.25"); a cell starting
// with a digit, ".", "+" or "-" is read whole. A price column for a distributor without a part-number
// column is skipped with a warning.
//
// Every record is read before anything is returned; the first fault fails the whole: a price column whose
// quantity is not a signed 64-bit integer, or a price cell that is not a number ("record <n> (line <m>):
// ...", as the file's reader names a record). A message quotes the file's column names and cells short, with
// their control characters escaped.
Result<std::vector<parts::Part>> parts_from_csv(const CsvTable& table, const std::string& ptype);

}  // namespace qm::data::import::part_csv
