#pragma once
// A part CSV file brought into one part type, on the server and in the cache.
//
//     auto created = part_csv::import_csv_parts(cache, "Resistor", "/tmp/resistors.csv");  // new ipns
//
// The part type is added to the cache (empty, nothing sent) when it is not cached, and stays so even
// when the import then fails. Every record is read and checked before anything is sent; a fault in any
// record sends nothing. The parts then go out one by one in file order, each with no lock held and its
// answer applied in a short write section. A record whose MPN the type already holds (cached before,
// or created by an earlier record of the same file) is skipped, so one MPN makes one part.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "data/import/part_csv.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data::import::part_csv {

// The ipns the server gave the new parts, in file order. Failures: the reader's and the records' texts,
// "Not signed in", and for the first part that was not added "Could not add part to database:
// <type>:<mpn>, record <n> (line <m>), after <k> new parts were imported: <why>" ("..., before any new part
// was imported: ..."), the type and the MPN quoted short with their control characters escaped, with the
// server's refusal as the endpoint quotes it, or the write's reason when its answer was lost
// (told_write_failure). The parts created before it stay. Once the program's end has begun, "Ended: the
// program is closing" (kind Ended) with nothing read or changed.
Result<std::vector<int64_t>> import_csv_parts(DataCache& cache, std::string_view ptype,
                                              const std::string& path);

}  // namespace qm::data::import::part_csv
