#pragma once
// Part-type definition files: one JSON object {"name": ..., "info_keys": [...]}, pretty-printed with a
// two-space indent and no final line break.
//
//     part_type_file::export_part_type_def(cache, "Resistor", "/tmp/resistor.json");  // from the cache
//     part_type_file::import_part_type_def(cache, "/tmp/resistor.json");              // to the server
//
// Each failure is logged at error level as "[qm-api] export_part_type_def: ..." or
// "[qm-api] import_part_type_def: ..." and returned with the same text; the path, the type's name and the
// file's text are quoted short with their control characters escaped.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data::part_type_file {

// Writes the cached type's name and information keys (in their cached order) to `path`, through a
// temporary file renamed into place, so a failed write leaves no partial file. Works while logged out.
Status export_part_type_def(const DataCache& cache, std::string_view ptype, const std::string& path);

// Reads a definition file (a file holding only a name has no information keys), creates the type on the
// server and adds the server's record to the cache (a name already cached stays as it was). Logged out,
// nothing is read ("Not signed in", not logged); without a token nothing is sent ("Not signed in").
Status import_part_type_def(DataCache& cache, const std::string& path);

}  // namespace qm::data::part_type_file
