#pragma once
// The plain C records of the interface (qm/types.h) handed out in arrays, and the connection record.
// Hand-outs are all-or-nothing as everywhere in ffi_string: when memory runs out nothing is kept and the
// out-parameter stays untouched. An empty array is the empty-list address.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "api/batch.hpp"
#include "api/config.hpp"
#include "parts/part.hpp"
#include "qm/types.h"

namespace qm::ffi_string {

// Parts to order with their quantities, stably sorted by the part order (part type, then ipn; only when
// not in that order already), each part copied into a new cell owned by the array; returns the count.
size_t part_quantities_out(std::vector<std::pair<const parts::Part*, int64_t>> rows,
                           PartQuantity** out) noexcept;
// Releases every record's part and cell (also past a null or empty one), then the array: true when every
// record held a part. False for a null array; count 0 releases nothing.
bool free_part_quantities(PartQuantity* array, size_t count) noexcept;

// Part keys in the given order, each part type a new string owned by the array; returns the count.
size_t part_ids_out(const std::vector<api::PartKey>& keys, PartIdFfi** out) noexcept;
bool free_part_ids(PartIdFfi* array, size_t count) noexcept;

// Version keys in the given order, each version name a new string owned by the array; returns the count.
size_t version_ids_out(const std::vector<api::VersionKey>& keys, VersionIdFfi** out) noexcept;
bool free_version_ids(VersionIdFfi* array, size_t count) noexcept;

// A new connection record with new strings (`free_config`); null when out of memory.
ConfigFfi* config_out(const api::Config& config) noexcept;

}  // namespace qm::ffi_string
