#include "data/services/view_rows.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>
#include <unordered_map>

#include "data/search/search.hpp"

namespace qm::data::view_rows {

namespace {

std::optional<int64_t> stock_of(const cache::SensorCache& sensors, std::string_view ptype, int64_t ipn) {
  Result<int64_t> sum = sensors.part_quantity(ptype, ipn);
  if (!sum) return std::nullopt;
  return *sum;
}

constexpr auto by_ipn = [](const auto& a, const auto& b) { return a.ipn < b.ipn; };

// Each type's run of rows (rows come type after type) put in ipn order.
template <class Row>
void sort_each_type(std::vector<Row>& rows) {
  for (auto first = rows.begin(); first != rows.end();) {
    const auto last = std::find_if(first, rows.end(), [&](const Row& r) { return r.type != first->type; });
    if (!std::is_sorted(first, last, by_ipn)) std::stable_sort(first, last, by_ipn);
    first = last;
  }
}

// The stock of the parts some sensor holds, by the walk's part types, as it was when the walk began; a
// part that no sensor holds has 0.
class Stocks {
 public:
  void take(const cache::SensorCache& sensors, const WalkTypes& types) {
    by_type_.assign(types.size(), {});
    std::unordered_map<std::string_view, std::vector<uint32_t>> places;  // a document may repeat a name
    for (uint32_t i = 0; i < types.size(); ++i) places[types[i]].push_back(i);
    sensors.each_part_stock([&](std::string_view ptype, int64_t ipn, std::optional<int64_t> stock) {
      const auto found = places.find(ptype);
      if (found == places.end()) return;
      for (uint32_t i : found->second) by_type_[i].emplace(ipn, stock);
    });
  }
  std::optional<int64_t> of(uint32_t type, int64_t ipn) const {
    const auto& held = by_type_[type];
    if (held.empty()) return 0;
    const auto found = held.find(ipn);
    return found == held.end() ? std::optional<int64_t>(0) : found->second;
  }

 private:
  std::vector<std::unordered_map<int64_t, std::optional<int64_t>>> by_type_;
};

// What a walk of rows reads beside the parts, and how many rows it may give.
struct RowWalk {
  bool stock = false;     // the stock of the parts (taken when the walk begins)
  bool one_each = false;  // a row for nearly every part: room is made for one each
};

// Rows made by `pick(type, entry, stocks)` for each walked part; the walk's types come with them.
template <class Row, class Pick>
Result<std::optional<Rows<Row>>> walk_rows(const DataCache& cache, const PartWalk& how, RowWalk what, Pick pick) {
  struct Visitor {
    Pick& pick;
    RowWalk what;
    Stocks stocks;
    Gathered<Row> rows;
    void start(const DataCacheInner& s, const WalkTypes& types, size_t parts) {
      if (what.stock) stocks.take(s.sensor, types);
      if (what.one_each) rows.room(parts);
    }
    void part(uint32_t type, const PartEntry& e) {
      if (std::optional<Row> row = pick(type, e, std::as_const(stocks))) rows.push_back(std::move(*row));
    }
    void reset() { rows.clear(); }
  } visitor{pick, what, {}, {}};
  Result<std::optional<WalkTypes>> types = walk_parts(cache, how, visitor);
  if (!types) return tl::unexpected(std::move(types.error()));
  if (!*types) return std::nullopt;
  return Rows<Row>{std::move(**types), std::move(visitor.rows).flatten()};
}

}  // namespace

Result<std::optional<PartRows>> part_rows(const DataCache& cache, std::string_view ptype, const WalkPace& pace) {
  auto rows = walk_rows<PartRow>(cache, PartWalk{ptype, PartWalk::Order::Cache, pace}, {true, true},
                                 [](uint32_t type, const PartEntry& e, const Stocks& stocks) {
                                   return std::optional<PartRow>(
                                       PartRow{type, e.key, stocks.of(type, e.key), e.value.lifecycle});
                                 });
  if (rows && *rows) sort_each_type((*rows)->rows);
  return rows;
}

Result<PartRows> low_stock(const DataCache& cache, int64_t threshold, const WalkPace& pace) {
  auto walked = walk_rows<PartRow>(
      cache, PartWalk{std::nullopt, PartWalk::Order::ByName, pace}, {true, true},
      [threshold](uint32_t type, const PartEntry& e, const Stocks& stocks) -> std::optional<PartRow> {
        if (e.value.prj_ipn.value_or(-1) >= 0) return std::nullopt;  // a project's product
        const std::optional<int64_t> stock = stocks.of(type, e.key);
        if (!stock || *stock >= threshold) return std::nullopt;
        return PartRow{type, e.key, stock, e.value.lifecycle};
      });
  if (!walked) return tl::unexpected(std::move(walked.error()));
  PartRows found = std::move(**walked);
  std::vector<PartRow>& rows = found.rows;
  sort_each_type(rows);
  // In (part type, ipn) order now: only the stock remains to be sorted on. Most of a large catalogue has
  // no sensor and a stock of 0; those rows stay where they are, and only the others are sorted.
  std::vector<PartRow> counted;
  for (const PartRow& r : rows)
    if (*r.stock != 0) counted.push_back(r);
  if (counted.empty()) return found;
  std::stable_sort(counted.begin(), counted.end(), [](const PartRow& a, const PartRow& b) { return *a.stock < *b.stock; });
  const auto positive = std::partition_point(counted.begin(), counted.end(), [](const PartRow& r) { return *r.stock < 0; });
  std::vector<PartRow> out;
  out.reserve(rows.size());
  out.insert(out.end(), counted.begin(), positive);
  for (const PartRow& r : rows)
    if (*r.stock == 0) out.push_back(r);
  out.insert(out.end(), positive, counted.end());
  rows = std::move(out);
  return found;
}

Result<DistPartRows> dist_part_rows(const DataCache& cache, std::string_view dist, const WalkPace& pace) {
  const std::string name(dist);
  auto walked = walk_rows<DistPartRow>(
      cache, PartWalk{std::nullopt, PartWalk::Order::ByName, pace}, {},
      [&name](uint32_t type, const PartEntry& e, const Stocks&) -> std::optional<DistPartRow> {
        const auto offer = e.value.dist.find(name);
        if (offer == e.value.dist.end()) return std::nullopt;
        return DistPartRow{type,          e.key, e.value.mpn, e.value.mfg, offer->second.dist_pn,
                           offer->second.calc_moq().value_or(0), e.value.lifecycle};
      });
  if (!walked) return tl::unexpected(std::move(walked.error()));
  sort_each_type((*walked)->rows);
  return std::move(**walked);
}

Result<std::optional<MpnRows>> mpn_rows(const DataCache& cache, std::string_view ptype, std::string_view query,
                                        size_t limit, const WalkPace& pace) {
  // The first `limit` of each kind of match, the others cut once both are known.
  struct Search {
    std::string_view query;
    size_t limit;
    Gathered<MpnRow> exact, others;  // the MPN is the query itself, or only holds it
    size_t exact_kept = 0, others_kept = 0;
    uint64_t found = 0;
    void start(const DataCacheInner&, const WalkTypes&, size_t parts) {
      if (query.empty()) others.room(std::min(limit, parts));
    }
    void part(uint32_t, const PartEntry& e) {
      const std::string& mpn = e.value.mpn;
      if (!search::contains(mpn, query)) return;
      ++found;
      const bool same = !query.empty() && mpn.size() == query.size();
      size_t& kept = same ? exact_kept : others_kept;
      if (kept == limit) return;
      (same ? exact : others).push_back({mpn, e.key, e.value.prj_ipn});
      ++kept;
    }
    void reset() {
      exact.clear();
      others.clear();
      exact_kept = others_kept = 0;
      found = 0;
    }
  } search{query, limit, {}, {}, 0, 0, 0};
  Result<std::optional<WalkTypes>> walked = walk_parts(cache, PartWalk{ptype, PartWalk::Order::Cache, pace}, search);
  if (!walked) return tl::unexpected(std::move(walked.error()));
  if (!*walked) return std::nullopt;
  MpnRows out{std::move(search.exact).flatten(), search.found};
  std::vector<MpnRow> others = std::move(search.others).flatten();
  others.resize(std::min(others.size(), limit - out.rows.size()));
  if (out.rows.empty()) {
    out.rows = std::move(others);
  } else {
    out.rows.insert(out.rows.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  }
  return out;
}

Result<std::vector<uint64_t>> lifecycle_counts(const DataCache& cache, size_t kinds, const WalkPace& pace) {
  struct Count {
    std::vector<uint64_t> counts;
    void start(const DataCacheInner&, const WalkTypes&, size_t) {}
    void part(uint32_t, const PartEntry& e) {
      const auto k = static_cast<size_t>(static_cast<int32_t>(e.value.lifecycle));
      if (k < counts.size()) counts[k]++;
    }
    void reset() { std::fill(counts.begin(), counts.end(), 0); }
  } count{std::vector<uint64_t>(kinds)};
  Result<std::optional<WalkTypes>> walked = walk_parts(cache, PartWalk{std::nullopt, PartWalk::Order::Cache, pace}, count);
  if (!walked) return tl::unexpected(std::move(walked.error()));
  return std::move(count.counts);
}

std::vector<PartRowRef> rows_of(const DataCacheInner& s, std::span<const std::pair<std::string_view, int64_t>> ids) {
  std::vector<PartRowRef> rows;
  rows.reserve(ids.size());
  for (const auto& [ptype, ipn] : ids) {
    const auto* type = s.part_type.data.get(ptype);
    const parts::Part* part = type ? type->value.parts.data.get_value(ipn) : nullptr;
    if (part) rows.push_back({type->key, ipn, part, stock_of(s.sensor, type->key, ipn), part->lifecycle});
  }
  return rows;
}

Result<std::vector<analytics::PartUse>> most_used(const DataCacheInner& s, size_t most) {
  std::vector<const prjs::PrjVersion*> latest;
  for (int64_t ipn : s.prj.get_toplevel_ipns()) {
    const prjs::Prj* prj = s.prj.data.get_value(ipn);
    const prjs::PrjVersion* newest = prj ? prj->find_latest_ver() : nullptr;
    // The first version of the latest one's name, as a caller naming that version would get.
    if (newest) latest.push_back(prj->find_ver(newest->version));
  }
  const analytics::CacheView view{s.part_type, s.prj, s.bom, s.sensor};
  auto uses = analytics::part_usage(view, latest);
  if (!uses) return uses;
  auto larger = [](const analytics::PartUse& a, const analytics::PartUse& b) {
    if (a.total != b.total) return a.total > b.total;
    return std::tie(a.ptype, a.ipn) < std::tie(b.ptype, b.ipn);
  };
  const size_t kept = std::min(most, uses->size());
  std::partial_sort(uses->begin(), uses->begin() + ptrdiff_t(kept), uses->end(), larger);
  uses->resize(kept);
  return uses;
}

}  // namespace qm::data::view_rows
