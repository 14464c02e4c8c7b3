/*
 * Turns the records of a CSV table into checked BOM data, for two uses that share read_record and
 * missing_field. The preview, parse_csv_bom_lines, reads a file and stops at its first bad record.
 * The import runs check_fields on a record, gets the part's ipn from its caller, builds the line
 * with CheckedFields::line and collects it in VersionLines, which refuses duplicates.
 */
#include "data/import/bom_csv.hpp"

#include "core/quote.hpp"

namespace qm::data::import::bom_csv {
namespace {

// The first required text the record lacks, or null.
const char* missing_field(const BomRecord& r) {
  if (r.mfg.empty()) return "Missing Manufacturer Name";
  if (r.mpn.empty()) return "Missing Manufacturer Part Number";
  if (r.ptype.empty()) return "Missing Part Type";
  return nullptr;
}

}  // namespace

Result<BomRecord> read_record(const CsvTable& table, size_t record) {
  BomRecord r;
  // An empty cell gives no quantity, as a missing column does.
  if (auto q = table.cell(record, "Quantity"); q && !q->empty()) {
    auto n = read_i64(*q);
    // read_i64 takes a sign and digits only, so "1.5" or " 3" fails here, and so the whole record
    // fails before its texts are looked at.
    if (!n) return fail("bad quantity '" + quote_outside(*q) + "' in column 'Quantity': " + n.error().message);
    r.quantity = *n;
  }
  if (auto c = table.cell(record, "MFG")) r.mfg = *c;
  if (auto c = table.cell(record, "MPN")) r.mpn = *c;
  if (auto c = table.cell(record, "Type")) r.ptype = *c;
  if (auto c = table.cell(record, "DNP")) r.dnp = *c == "DNP";
  return r;
}

boms::Item CheckedFields::line(int64_t part_ipn) const {
  if (dnp) return boms::Item{ptype, 0, 0, 0};
  return boms::Item{ptype, part_ipn, quantity, 0};
}

Result<CheckedFields> check_fields(const CsvTable& table, size_t record) {
  auto r = read_record(table, record);
  if (!r) return tl::unexpected(std::move(r.error()));
  if (const char* m = missing_field(*r)) return fail(m);
  return CheckedFields{std::move(r->ptype), std::move(r->mpn), r->quantity, r->dnp};
}

std::string unknown_part_type_message(std::string_view ptype) {
  return "Part type " + quote_outside(ptype) + " does not exist";
}

std::string part_not_found_message(std::string_view ptype, std::string_view mpn) {
  return "Could not find part with part type, MPN: " + quote_outside(ptype) + " | " + quote_outside(mpn);
}

Status VersionLines::add(uint64_t record_number, boms::Item line) {
  // Leaving before the set is touched lets a part repeat with quantity 0, and keeps not-placed
  // records of one type, which all have ipn 0, from clashing.
  if (line.quantity == 0) return {};
  // The set copies the part type, so `line` is still whole for the message and for the move below.
  if (!taken_.emplace(line.part_type, line.part_ipn).second)
    return fail("Duplicate part: " + quote_outside(line.part_type) + " | IPN " +
                std::to_string(line.part_ipn));
  line.line_number = static_cast<int64_t>(record_number);
  lines_.push_back(std::move(line));
  return {};
}

Result<std::vector<BomCsvLine>> parse_csv_bom_lines(const std::string& path) {
  auto table = csv_to_hash(path);
  if (!table) return tl::unexpected(table.error());
  std::vector<BomCsvLine> lines;
  for (size_t i = 0; i < table->size(); ++i) {
    auto r = read_record(*table, i);
    if (!r) return fail(table->place(i) + ": " + r.error().message);
    // Tested before the missing texts, so a not-placed record may lack them; a bad quantity has
    // already failed it.
    if (r->dnp) continue;
    if (const char* m = missing_field(*r)) return fail(table->place(i) + ": " + m);
    // Numbered by record, not by position in the result: with record 2 of 3 not placed, the lines
    // carry 1 and 3.
    lines.push_back(BomCsvLine{i + 1, std::move(r->mfg), std::move(r->mpn), std::move(r->ptype), r->quantity,
                               table->line(i)});
  }
  return lines;
}

}  // namespace qm::data::import::bom_csv
