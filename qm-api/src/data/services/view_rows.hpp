#pragma once
// What the part lists and the dashboard show, read from the records in place under the caller's read
// hold: no record is copied, and every text and part points into the cache (valid while the hold lasts).
//
//     cache.with_read([&](const DataCacheInner& s) {
//       auto rows = view_rows::part_rows(s, "Resistor");   // ascending ipn, with each part's stock
//       ...                                                 // hand the rows out before the hold ends
//     });
//
// Once the program's end has begun, a walk over a type or the catalogue stops where it is: its rows are
// for no frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "data/analytics/mod.hpp"
#include "data/store/data_cache.hpp"
#include "parts/part.hpp"

namespace qm::data::view_rows {

// One part as the part lists show it.
struct PartRow {
  std::string_view ptype;  // its part type's name
  int64_t ipn = 0;         // its key in that type
  const parts::Part* part = nullptr;
  std::optional<int64_t> stock;  // summed over its sensors; none when the sum does not fit in 64 bits
  Lifecycle lifecycle{};         // read with the rest while the record is at hand
};

// Whether a walk over many parts or rows stops at its `walked`th (counted from 1): once the program's end
// has begun, no frame is left to show what it finds, and the way out waits for it.
bool walk_ends(size_t walked);

// The cached parts of the part type of exactly that name, ascending by ipn; none for a type not cached.
std::optional<std::vector<PartRow>> part_rows(const DataCacheInner& s, std::string_view ptype);

// The rows of those of the parts (part type, ipn) that are cached, in the order given.
std::vector<PartRow> rows_of(const DataCacheInner& s, std::span<const std::pair<std::string_view, int64_t>> ids);

// Over every part type: the parts without a project link whose stock is known and below `threshold`,
// lowest stock first, then by part type and ipn.
std::vector<PartRow> low_stock(const DataCacheInner& s, int64_t threshold);

// One part a distributor offers.
struct DistPartRow {
  std::string_view ptype;
  int64_t ipn = 0;
  const parts::Part* part = nullptr;
  const parts::DistPart* offer = nullptr;
};
// The cached parts with an offer under exactly that distributor name, by part type and ipn.
std::vector<DistPartRow> dist_part_rows(const DataCacheInner& s, std::string_view dist);

// counts[k]: the number of cached parts of every part type at lifecycle index k.
void lifecycle_counts(const DataCacheInner& s, std::span<uint64_t> counts);

// What the latest versions of the top-level projects need (analytics::part_usage, one flattening for
// all of them): the `most` largest totals, largest first, then by part type and ipn.
Result<std::vector<analytics::PartUse>> most_used(const DataCacheInner& s, size_t most);

}  // namespace qm::data::view_rows
