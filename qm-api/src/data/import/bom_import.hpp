#pragma once
// A BOM CSV file brought into the cache and onto the server as a new BOM version.
//
//     auto ipn = bom_csv::import_csv_bom(cache, "Main board", "rev B", "/tmp/main.csv", 12);
//
// Every record is read, checked and matched to a cached part (by part type and exact MPN) before
// anything is sent; the first failure, in record order, ends the import with nothing sent. The version
// then goes to the one cached BOM named exactly as given, or to a new BOM of that name created for the
// project when none is. Requests go out with no lock held; each answer is applied in its own short write
// section.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boms/bom.hpp"
#include "core/error.hpp"
#include "data/cache/bomcache.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/import/bom_csv.hpp"
#include "data/import/csv.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data::import::bom_csv {

// The parts the table's placed records name (by part type and exact MPN), each part type walked once a
// slice at a time (catalogue::find_mpns).
Result<catalogue::MpnIpns> look_up(const DataCache& cache, const CsvTable& table);
// The checked record's line with its part's ipn as `found` has it (line number 0): "Part type <type> does
// not exist" or "Could not find part with part type, MPN: <type> | <mpn>" when it has none. A not-placed
// record is {type, 0, 0, 0} without a lookup.
Result<boms::Item> resolve(const catalogue::MpnIpns& found, const CheckedFields& fields);
// check_fields, then resolve against the cache.
Result<boms::Item> parse_fields(const DataCache& cache, const CsvTable& table, size_t record);
// The lines of the version every record of the table makes, or the first failure in record order
// (check_fields, resolve, then the duplicate check of VersionLines), led by the record's place:
// "record 3 (line 4): Missing Part Type".
Result<std::vector<boms::Item>> version_lines(const catalogue::MpnIpns& found, const CsvTable& table);

// The ipn of the one cached BOM named exactly `name`; none when no BOM has that name; "Cannot find the
// correct bom for name: <name>" when several have. A BOM whose name only holds `name` is not a match.
Result<std::optional<int64_t>> target_bom(const cache::BomCache& boms, std::string_view name);

// Imports the file as version `version` of the BOM named `bom_name` (created for project `prj_ipn` when
// the cache holds none; a negative project ipn is refused before anything is read). The ipn of the BOM
// that took the version. Failures: the reader's and the checks' texts, "Cannot find the correct bom for
// name: ...", "Not signed in", the server's refusal of the new BOM (else "Could not add bom to cache"),
// and the version request's text. A BOM created here stays when its version then fails.
Result<int64_t> import_csv_bom(DataCache& cache, std::string_view bom_name, std::string_view version,
                               const std::string& path, int64_t prj_ipn);
// Imports the file as a new version of the one cached BOM named exactly `bom_name`; "Issue with finding
// specific bom to add version to", before the file is read, when there is not exactly one.
Status import_csv_bom_version(DataCache& cache, std::string_view bom_name, std::string_view version,
                              const std::string& path);

}  // namespace qm::data::import::bom_csv
