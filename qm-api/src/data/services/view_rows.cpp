#include "data/services/view_rows.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "core/shutdown.hpp"

namespace qm::data::view_rows {

namespace {

std::optional<int64_t> stock_of(const cache::SensorCache& sensors, std::string_view ptype, int64_t ipn) {
  Result<int64_t> sum = sensors.part_quantity(ptype, ipn);
  if (!sum) return std::nullopt;
  return *sum;
}

constexpr auto by_ipn = [](const auto& a, const auto& b) { return a.ipn < b.ipn; };


// pick(part type, entry) for every cached part, the part types by name and each type's parts by ipn;
// the rows it gives, in that order.
template <class Row, class Pick>
std::vector<Row> in_type_order(const DataCacheInner& s, Pick pick) {
  std::vector<std::string_view> names;
  names.reserve(s.part_type.data.len());
  for (const auto& type : s.part_type.data) names.push_back(type.key);
  std::sort(names.begin(), names.end());
  std::vector<Row> rows;
  size_t walked = 0;
  for (std::string_view name : names) {
    const size_t first = rows.size();
    for (const auto& e : s.part_type.data.get(name)->value.parts.data) {
      if (walk_ends(++walked)) return rows;
      if (std::optional<Row> row = pick(name, e)) rows.push_back(*row);
    }
    const auto type_rows = rows.begin() + ptrdiff_t(first);
    if (!std::is_sorted(type_rows, rows.end(), by_ipn)) std::stable_sort(type_rows, rows.end(), by_ipn);
  }
  return rows;
}

}  // namespace

bool walk_ends(size_t walked) {
  constexpr size_t kAskEvery = 4096;
  return walked % kAskEvery == 0 && shutdown::begun();
}

std::optional<std::vector<PartRow>> part_rows(const DataCacheInner& s, std::string_view ptype) {
  const auto* type = s.part_type.data.get(ptype);
  if (!type) return std::nullopt;
  const std::string_view name = type->key;
  std::vector<PartRow> rows;
  rows.reserve(type->value.parts.data.len());
  for (const auto& e : type->value.parts.data) {
    if (walk_ends(rows.size() + 1)) return rows;
    rows.push_back({name, e.key, &e.value, stock_of(s.sensor, name, e.key), e.value.lifecycle});
  }
  if (!std::is_sorted(rows.begin(), rows.end(), by_ipn)) std::stable_sort(rows.begin(), rows.end(), by_ipn);
  return rows;
}

std::vector<PartRow> rows_of(const DataCacheInner& s, std::span<const std::pair<std::string_view, int64_t>> ids) {
  std::vector<PartRow> rows;
  rows.reserve(ids.size());
  for (const auto& [ptype, ipn] : ids) {
    const auto* type = s.part_type.data.get(ptype);
    const parts::Part* part = type ? type->value.parts.data.get_value(ipn) : nullptr;
    if (part) rows.push_back({type->key, ipn, part, stock_of(s.sensor, type->key, ipn), part->lifecycle});
  }
  return rows;
}

std::vector<PartRow> low_stock(const DataCacheInner& s, int64_t threshold) {
  std::vector<PartRow> rows = in_type_order<PartRow>(s, [&](std::string_view ptype, const auto& e) -> std::optional<PartRow> {
    if (e.value.prj_ipn.value_or(-1) >= 0) return std::nullopt;  // a project's product
    const std::optional<int64_t> stock = stock_of(s.sensor, ptype, e.key);
    if (!stock || *stock >= threshold) return std::nullopt;
    return PartRow{ptype, e.key, &e.value, stock, e.value.lifecycle};
  });
  if (shutdown::begun()) return {};
  // In (part type, ipn) order already: only the stock remains to be sorted on. Most of a large catalogue
  // has no sensor and a stock of 0; those rows stay where they are, and only the others are sorted.
  std::vector<PartRow> counted;
  for (const PartRow& r : rows)
    if (*r.stock != 0) counted.push_back(r);
  if (counted.empty()) return rows;
  std::stable_sort(counted.begin(), counted.end(), [](const PartRow& a, const PartRow& b) { return *a.stock < *b.stock; });
  const auto positive = std::partition_point(counted.begin(), counted.end(), [](const PartRow& r) { return *r.stock < 0; });
  std::vector<PartRow> out;
  out.reserve(rows.size());
  out.insert(out.end(), counted.begin(), positive);
  for (const PartRow& r : rows)
    if (*r.stock == 0) out.push_back(r);
  out.insert(out.end(), positive, counted.end());
  return out;
}

std::vector<DistPartRow> dist_part_rows(const DataCacheInner& s, std::string_view dist) {
  const std::string name(dist);
  return in_type_order<DistPartRow>(s, [&](std::string_view ptype, const auto& e) -> std::optional<DistPartRow> {
    const auto offer = e.value.dist.find(name);
    if (offer == e.value.dist.end()) return std::nullopt;
    return DistPartRow{ptype, e.key, &e.value, &offer->second};
  });
}

void lifecycle_counts(const DataCacheInner& s, std::span<uint64_t> counts) {
  std::fill(counts.begin(), counts.end(), 0);
  for (const auto& type : s.part_type.data) {
    for (const auto& e : type.value.parts.data) {
      const auto k = static_cast<size_t>(static_cast<int32_t>(e.value.lifecycle));
      if (k < counts.size()) counts[k]++;
    }
  }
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
