#pragma once
// The answer of every batch request: the records found and the keys the server did not find.
// The JSON binding is a template in api/batch_json.hpp (include that from .cpp files only):
//
//     #include "api/batch_json.hpp"
//     auto r = read_json<BatchResponse<Part, PartKey>>(res);
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm::api {

template <class T, class K>
struct BatchResponse {
  std::vector<T> found;
  std::vector<K> missing;
  bool operator==(const BatchResponse&) const = default;
};

// [part-type name, ipn]
using PartKey = std::pair<std::string, int64_t>;
// [ipn, version name] of a BOM or project version
using VersionKey = std::pair<int32_t, std::string>;

}  // namespace qm::api
