#include "data/analytics/mod.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "core/decimal.hpp"
#include "core/log.hpp"

namespace qm::data::analytics {

namespace {

// A flattened line. The part type is a view of the cached BOM line's own text, so nothing is copied
// until a result is handed out.
struct Line {
  std::string_view ptype;
  int64_t ipn = 0;
  int64_t quantity = 0;
  int64_t line_number = 0;
};
// One line per part, sorted by part type (bytes), then ipn.
using Lines = std::vector<Line>;

struct LineKey {
  std::string_view ptype;
  int64_t ipn;
  bool operator==(const LineKey&) const = default;
};
struct LineKeyHash {
  size_t operator()(const LineKey& k) const {
    return std::hash<std::string_view>{}(k.ptype) ^ (std::hash<int64_t>{}(k.ipn) * 0x9e3779b97f4a7c15ULL);
  }
};

std::string part_name(std::string_view ptype, int64_t ipn) {
  return std::string(ptype) + ":" + std::to_string(ipn);
}

// A line to standard output, not through the log.
void say(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string shortest(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

tl::unexpected<Error> quantity_overflow(std::string_view ptype, int64_t ipn) {
  return fail("Quantity overflow for part: " + part_name(ptype, ipn));
}

tl::unexpected<Error> missing_part(std::string_view ptype, int64_t ipn) {
  return fail("Missing part: " + part_name(ptype, ipn));
}

// Flattens a project version. Within one flattening every cached version is flattened once and its
// lines reused wherever it is a sub-project again, unless its lines depend on the way it was reached
// (a cycle or the depth bound cut something below it).
class Flattener {
 public:
  explicit Flattener(const CacheView& c) : c_(c) {}

  // The caller's version is no cached one: it is never reused, and not on the path.
  Result<Lines> root(const prjs::PrjVersion& v) {
    auto made = flatten(v, 0);
    if (!made) return tl::unexpected(std::move(made.error()));
    return std::move(made->lines);
  }

 private:
  struct Made {
    Lines lines;
    size_t height = 0;        // levels of sub-projects below the version
    bool path_bound = false;  // a cycle or the depth bound cut something below it
  };
  struct Done {
    Lines lines;
    size_t height;
  };
  struct Sub {
    const Lines* lines;
    int64_t times;
  };

  Result<Made> flatten(const prjs::PrjVersion& v, size_t depth) {
    Made made;
    std::vector<Sub> subs;
    subs.reserve(v.sub_projects.size());
    for (const prjs::Subprj& ref : v.sub_projects) {
      const prjs::PrjVersion* sub = FromCache<prjs::PrjVersion>::from_cache(ref, c_);
      const bool cut =
          sub && (depth + 1 > kMaxSubprjDepth || std::find(path_.begin(), path_.end(), sub) != path_.end());
      if (!sub || cut) {
        say("Issue getting project version from cache: " + std::to_string(ref.ipn) + ":" + ref.version);
        return Made{{}, 0, made.path_bound || cut};
      }
      auto done = memo_.find(sub);
      if (done != memo_.end() && depth + 1 + done->second.height <= kMaxSubprjDepth) {
        subs.push_back({&done->second.lines, ref.quantity});
        made.height = std::max(made.height, done->second.height + 1);
        continue;
      }
      path_.push_back(sub);
      auto below = flatten(*sub, depth + 1);
      path_.pop_back();
      if (!below) return below;
      made.height = std::max(made.height, below->height + 1);
      made.path_bound = made.path_bound || below->path_bound;
      subs.push_back({keep(sub, std::move(*below)), ref.quantity});
    }
    auto lines = merge(v, subs);
    if (!lines) return tl::unexpected(std::move(lines.error()));
    made.lines = std::move(*lines);
    return made;
  }

  // Stores a sub-project's lines for the rest of the call; they stay where they are.
  const Lines* keep(const prjs::PrjVersion* v, Made made) {
    if (!made.path_bound) {
      auto [it, fresh] = memo_.try_emplace(v, Done{std::move(made.lines), made.height});
      if (fresh) return &it->second.lines;
    }
    kept_.push_back(std::move(made.lines));
    return &kept_.back();
  }

  // The sub-projects' lines multiplied out, then the version's own BOM lines, without the built forms
  // of its sub-projects, summed per part (the first occurrence keeps its line number) and sorted.
  Result<Lines> merge(const prjs::PrjVersion& v, const std::vector<Sub>& subs) {
    std::vector<int64_t> sub_ipns;
    for (const prjs::Subprj& ref : v.sub_projects) sub_ipns.push_back(ref.ipn);
    std::sort(sub_ipns.begin(), sub_ipns.end());

    Lines out;
    at_.clear();
    auto take = [&](std::string_view ptype, int64_t ipn, int64_t quantity, int64_t line_number) -> Status {
      if (!sub_ipns.empty()) {
        const parts::Part* p = find_part(c_, ptype, ipn);
        if (p && p->prj_ipn && std::binary_search(sub_ipns.begin(), sub_ipns.end(), *p->prj_ipn)) {
          if (log::enabled(log::Level::Warn)) {
            log::write(log::Level::Warn, kLogTarget,
                       "[qm-api] analytics: skipping BOM item " + part_name(ptype, ipn) +
                           " \u2014 already included as subproject (prj_ipn=" + std::to_string(*p->prj_ipn) +
                           ")");
          }
          return {};
        }
      }
      auto [it, fresh] = at_.try_emplace(LineKey{ptype, ipn}, out.size());
      if (fresh) {
        out.push_back(Line{ptype, ipn, quantity, line_number});
      } else if (__builtin_add_overflow(out[it->second].quantity, quantity, &out[it->second].quantity)) {
        return quantity_overflow(ptype, ipn);
      }
      return {};
    };

    for (const Sub& sub : subs) {
      for (const Line& l : *sub.lines) {
        int64_t q = 0;
        if (__builtin_mul_overflow(l.quantity, sub.times, &q)) return quantity_overflow(l.ptype, l.ipn);
        if (auto s = take(l.ptype, l.ipn, q, l.line_number); !s) return tl::unexpected(std::move(s.error()));
      }
    }
    for (const prjs::PrjBom& ref : v.boms) {
      const boms::BomVersion* bv = FromCache<boms::BomVersion>::from_cache(ref, c_);
      if (!bv) continue;
      for (const boms::Item& item : bv->parts) {
        if (auto s = take(item.part_type, item.part_ipn, item.quantity, item.line_number); !s)
          return tl::unexpected(std::move(s.error()));
      }
    }
    std::sort(out.begin(), out.end(), [](const Line& a, const Line& b) {
      if (int c = a.ptype.compare(b.ptype); c != 0) return c < 0;
      return a.ipn < b.ipn;
    });
    return out;
  }

  const CacheView& c_;
  std::unordered_map<const prjs::PrjVersion*, Done> memo_;
  std::deque<Lines> kept_;  // lines that hold only on the path they were made on
  std::vector<const prjs::PrjVersion*> path_;
  std::unordered_map<LineKey, size_t, LineKeyHash> at_;  // part -> its place in the list being merged
};

Result<Lines> flatten(const CacheView& c, const prjs::PrjVersion& v) {
  return Flattener(c).root(v);
}

// ---- costs ----

enum class Pricing { PriceBreak, Best };

Result<Decimal> total_cost(const CacheView& c, const prjs::PrjVersion& v, int64_t build, Pricing pricing) {
  auto lines = flatten(c, v);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  Decimal total;
  for (const Line& l : *lines) {
    const parts::Part* p = find_part(c, l.ptype, l.ipn);
    if (!p) return missing_part(l.ptype, l.ipn);
    int64_t need = 0;
    if (__builtin_mul_overflow(l.quantity, build, &need)) return quantity_overflow(l.ptype, l.ipn);
    std::optional<double> price;
    if (pricing == Pricing::Best) {
      if (auto best = p->get_best_pb(need)) price = best->first;
    } else {
      price = p->get_pb(need);
    }
    if (!price) {
      return fail("Did not find distributor information for pricing for part: " +
                  part_name(p->ptype, p->ipn));
    }
    auto d = Decimal::from_double(*price);
    if (!d) return fail("Could not convert float to decimal type: " + shortest(*price));
    auto sum = total.checked_add(*d);
    if (!sum) return fail("Total cost overflows at part: " + part_name(p->ptype, p->ipn));
    total = *sum;
  }
  return total;
}

Result<double> whole_cost(const CacheView& c, const prjs::PrjVersion& v, int64_t build, Pricing pricing) {
  auto total = total_cost(c, v, build, pricing);
  if (!total) return tl::unexpected(std::move(total.error()));
  const double d = total->to_double();
  if (!std::isfinite(d)) return fail("Could not convert total cost to float: " + total->to_string());
  return d;
}

Result<double> unit_cost(const CacheView& c, const prjs::PrjVersion& v, int64_t build, Pricing pricing) {
  if (build < 1)
    return fail("Build quantity must be at least 1 for a cost per unit: " + std::to_string(build));
  auto total = total_cost(c, v, build, pricing);
  if (!total) return tl::unexpected(std::move(total.error()));
  auto each = total->checked_div(Decimal::from_int(build));
  if (!each) return fail("Could not convert per unit cost to float: " + total->to_string());
  const double d = each->to_double();
  if (!std::isfinite(d)) return fail("Could not convert per unit cost to float: " + each->to_string());
  return d;
}

// ---- parts at a lifecycle ----

// Calls `take` with each of the version's parts at the lifecycle, in flattened order.
template <class Take>
Status each_part_at(const CacheView& c, const prjs::PrjVersion& v, int32_t lifecycle, Take take) {
  auto lines = flatten(c, v);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  for (const Line& l : *lines) {
    const parts::Part* p = find_part(c, l.ptype, l.ipn);
    if (!p) {
      say("Missing part: " + part_name(l.ptype, l.ipn));
      return missing_part(l.ptype, l.ipn);
    }
    if (int32_t(p->lifecycle) == lifecycle) take(*p);
  }
  return {};
}

// Calls `take` with each part of the named type that `keep` accepts, in cache order.
template <class Keep, class Take>
Status each_part_of_type(const CacheView& c, std::string_view ptype, Keep keep, Take take) {
  const cache::PartTypeDef* def = c.ptypes.data.get_value(ptype);
  if (!def) return fail("Part type: " + std::string(ptype) + " does not exist.");
  for (const auto& e : def->parts.data)
    if (keep(e.value)) take(e.value);
  return {};
}

}  // namespace

Result<std::vector<boms::Item>> get_all_parts_for_prjver(const CacheView& c,
                                                         const prjs::PrjVersion& version) {
  auto lines = flatten(c, version);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  std::vector<boms::Item> out;
  out.reserve(lines->size());
  for (const Line& l : *lines)
    out.push_back(boms::Item{std::string(l.ptype), l.ipn, l.quantity, l.line_number});
  return out;
}

Result<double> get_prj_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build) {
  return whole_cost(c, version, build, Pricing::PriceBreak);
}

Result<double> get_prj_unit_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build) {
  return unit_cost(c, version, build, Pricing::PriceBreak);
}

Result<double> get_prj_optimal_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build) {
  return whole_cost(c, version, build, Pricing::Best);
}

Result<double> get_prj_optimal_unit_cost(const CacheView& c, const prjs::PrjVersion& version, int64_t build) {
  return unit_cost(c, version, build, Pricing::Best);
}

Result<Shortage> get_prj_insufficient_stock(const CacheView& c, const prjs::PrjVersion& version,
                                            int64_t build) {
  auto lines = flatten(c, version);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  Shortage out;
  for (const Line& l : *lines) {
    const parts::Part* p = find_part(c, l.ptype, l.ipn);
    if (!p) return missing_part(l.ptype, l.ipn);
    const std::string name = part_name(p->ptype, p->ipn);
    // The stock is that of the part its own record names.
    Result<int64_t> stock = fail("");
    if (find_part(c, p->ptype, p->ipn)) stock = c.sensors.part_quantity(p->ptype, p->ipn);
    if (!stock) return fail("Database error, could not get quantity for part: " + name);
    auto moq = p->get_moq();
    if (!moq) return fail("No distributor information for part: " + name);
    int64_t need = 0, shortfall = 0;
    if (__builtin_mul_overflow(l.quantity, build, &need)) return quantity_overflow(p->ptype, p->ipn);
    if (need <= *stock) continue;
    if (__builtin_sub_overflow(need, *stock, &shortfall)) return quantity_overflow(p->ptype, p->ipn);
    auto order = parts::round_to_moq(shortfall, std::max<int64_t>(moq->second, 1));
    if (!order) return quantity_overflow(p->ptype, p->ipn);
    out.emplace_back(*p, *order);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.ptype, a.first.ipn, a.second) < std::tie(b.first.ptype, b.first.ipn, b.second);
  });
  return out;
}

Result<std::vector<parts::Part>> get_prj_part_for_lifecycle(const CacheView& c,
                                                            const prjs::PrjVersion& version,
                                                            int32_t lifecycle) {
  std::vector<parts::Part> out;
  auto done = each_part_at(c, version, lifecycle, [&](const parts::Part& p) { out.push_back(p); });
  if (!done) return tl::unexpected(std::move(done.error()));
  return out;
}

Result<size_t> get_prj_part_for_lifecycle_len(const CacheView& c, const prjs::PrjVersion& version,
                                              int32_t lifecycle) {
  size_t n = 0;
  auto done = each_part_at(c, version, lifecycle, [&](const parts::Part&) { ++n; });
  if (!done) return tl::unexpected(std::move(done.error()));
  return n;
}

Result<std::vector<parts::Part>> get_ptype_parts_lifecycle(const CacheView& c, std::string_view ptype,
                                                           int32_t lifecycle) {
  std::vector<parts::Part> out;
  auto done = each_part_of_type(
      c, ptype, [&](const parts::Part& p) { return int32_t(p.lifecycle) == lifecycle; },
      [&](const parts::Part& p) { out.push_back(p); });
  if (!done) return tl::unexpected(std::move(done.error()));
  return out;
}

Result<size_t> get_ptype_parts_lifecycle_len(const CacheView& c, std::string_view ptype, int32_t lifecycle) {
  size_t n = 0;
  auto done = each_part_of_type(
      c, ptype, [&](const parts::Part& p) { return int32_t(p.lifecycle) == lifecycle; },
      [&](const parts::Part&) { ++n; });
  if (!done) return tl::unexpected(std::move(done.error()));
  return n;
}

Result<std::vector<parts::Part>> get_related_part(const CacheView& c, std::string_view ptype,
                                                  std::string_view key, std::string_view value) {
  const std::string wanted_key(key);
  std::vector<parts::Part> out;
  auto done = each_part_of_type(
      c, ptype,
      [&](const parts::Part& p) {
        auto it = p.info.find(wanted_key);
        return it != p.info.end() && it->second == value;
      },
      [&](const parts::Part& p) { out.push_back(p); });
  if (!done) return tl::unexpected(std::move(done.error()));
  return out;
}

std::vector<parts::Part> get_parts_from_dist(const CacheView& c, std::string_view dist) {
  const std::string name(dist);
  std::vector<parts::Part> out;
  for (const auto& type : c.ptypes.data)
    for (const auto& e : type.value.parts.data)
      if (e.value.dist.contains(name)) out.push_back(e.value);
  return out;
}

std::vector<prjs::Prj> get_all_prj_for_part(const CacheView& c, const parts::Part& part) {
  std::vector<prjs::Prj> out;
  for (const auto& e : c.prjs.entries()) {
    const prjs::PrjVersion* latest = e.value.find_latest_ver();
    if (!latest) continue;
    if (std::any_of(latest->boms.begin(), latest->boms.end(),
                    [&](const prjs::PrjBom& ref) { return is_part_in_prj_bom(c, ref, part); }))
      out.push_back(e.value);
  }
  return out;
}

bool is_part_in_prj_bom(const CacheView& c, const prjs::PrjBom& ref, const parts::Part& part) {
  const boms::BomVersion* bv = FromCache<boms::BomVersion>::from_cache(ref, c);
  if (!bv) return false;
  return std::any_of(bv->parts.begin(), bv->parts.end(), [&](const boms::Item& item) {
    return item.part_ipn == part.ipn && item.part_type == part.ptype;
  });
}

Result<boms::Bom> get_composite_bom_for_prjver(const CacheView& c, const prjs::PrjVersion& version) {
  auto items = get_all_parts_for_prjver(c, version);
  if (!items) return tl::unexpected(std::move(items.error()));
  boms::BomVersion composite = boms::BomVersion::create("composite");
  composite.parts = std::move(*items);
  return boms::Bom::create("Composite", 0, std::vector<boms::BomVersion>{std::move(composite)});
}

}  // namespace qm::data::analytics
