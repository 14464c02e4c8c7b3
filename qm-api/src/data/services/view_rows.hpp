#pragma once
// What the part lists, the dashboard and the lists of MPNs to choose from show, read from the records in
// place without copying them.
//
// The lists over a part type or the whole catalogue are walked a slice at a time (data/store/part_walk.hpp):
// no read section lasts longer than a slice, whatever the catalogue's size, and each answer is that of one
// version of the catalogue, with the stock as it was when the walk began. Their rows are values, handed
// out with no lock held:
//
//     Result<std::optional<PartRows>> rows = view_rows::part_rows(cache, "Resistor");  // ascending ipn
//     for (const PartRow& r : (*rows)->rows) use((*rows)->types[r.type], r.ipn, r.stock);
//
// Once the program's end has begun, such a walk stops and fails with the error Ended: its rows would be
// for no frame.
//
// `rows_of`, for the few rows a table shows, reads under the caller's read hold and points into the cache.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "data/analytics/mod.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/part_walk.hpp"
#include "parts/part.hpp"

namespace qm::data::view_rows {

// One part as the part lists show it.
struct PartRow {
  uint32_t type = 0;  // its part type, by place in the list's types
  int64_t ipn = 0;    // its key in that type
  std::optional<int64_t> stock;  // summed over its sensors; none when the sum does not fit in 64 bits
  Lifecycle lifecycle{};
  bool operator==(const PartRow&) const = default;
};

// One part a distributor offers, its texts copied.
struct DistPartRow {
  uint32_t type = 0;
  int64_t ipn = 0;
  std::string mpn, mfg, dist_pn;
  int64_t moq = 0;  // the offer's least order quantity; 0 when it has none
  Lifecycle lifecycle{};
};

// Rows with the part types they name by place.
template <class Row>
struct Rows {
  WalkTypes types;
  std::vector<Row> rows;
};
using PartRows = Rows<PartRow>;
using DistPartRows = Rows<DistPartRow>;

// The cached parts of the part type of exactly that name, ascending by ipn; none for a type not cached.
Result<std::optional<PartRows>> part_rows(const DataCache& cache, std::string_view ptype, const WalkPace& pace = {});

// Over every part type: the parts without a project link whose stock is known and below `threshold`,
// lowest stock first, then by part type and ipn.
Result<PartRows> low_stock(const DataCache& cache, int64_t threshold, const WalkPace& pace = {});

// The cached parts with an offer under exactly that distributor name, by part type and ipn.
Result<DistPartRows> dist_part_rows(const DataCache& cache, std::string_view dist, const WalkPace& pace = {});

// One part an MPN search found, as a list of MPNs to choose from shows it: its MPN copied.
struct MpnRow {
  std::string mpn;
  int64_t ipn = 0;
  std::optional<int64_t> prj_ipn;  // the project that produces the part
  bool operator==(const MpnRow&) const = default;
};

// Some of the parts an MPN search found, and how many it found.
struct MpnRows {
  std::vector<MpnRow> rows;
  uint64_t found = 0;
};

// The cached parts of the part type of exactly that name whose MPN holds the query (case-sensitive; the
// empty query matches every part), `limit` rows at most: those whose MPN is the query itself first, then
// the others, each in the type's order; with the number of parts that match. None for a type not cached.
Result<std::optional<MpnRows>> mpn_rows(const DataCache& cache, std::string_view ptype, std::string_view query,
                                        size_t limit, const WalkPace& pace = {});

// counts[k]: the number of cached parts of every part type at lifecycle index k (k below `kinds`).
Result<std::vector<uint64_t>> lifecycle_counts(const DataCache& cache, size_t kinds, const WalkPace& pace = {});

// One of the few parts a table shows, read in place under the caller's read hold.
struct PartRowRef {
  std::string_view ptype;
  int64_t ipn = 0;
  const parts::Part* part = nullptr;
  std::optional<int64_t> stock;
  Lifecycle lifecycle{};
};
// The rows of those of the parts (part type, ipn) that are cached, in the order given.
std::vector<PartRowRef> rows_of(const DataCacheInner& s, std::span<const std::pair<std::string_view, int64_t>> ids);

// What the latest versions of the top-level projects need (analytics::part_usage, one flattening for
// all of them): the `most` largest totals, largest first, then by part type and ipn.
Result<std::vector<analytics::PartUse>> most_used(const DataCacheInner& s, size_t most);

}  // namespace qm::data::view_rows
