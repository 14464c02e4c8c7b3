#include "data/analytics/mod.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/decimal.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "data/analytics/resolve.hpp"

namespace qm::data::analytics {

namespace {

// A flattened line. The part type is a view of the cached BOM line's own text, and the part is looked
// up once, where the BOM line is read: merging the levels above touches only the lines themselves, and
// nothing is copied until a result is handed out.
struct Line {
  std::string_view ptype;
  int64_t ipn = 0;
  int64_t quantity = 0;
  int64_t line_number = 0;
  const parts::Part* part = nullptr;  // none when not cached
  std::optional<int64_t> built_of;    // the part's project link
  size_t hash = 0;                    // of the part type and ipn
  uint64_t head = 0;                  // the part type's first 8 bytes, big-endian, zero-filled
};
// One line per part, sorted by part type (bytes), then ipn.
using Lines = std::vector<Line>;

size_t part_hash(std::string_view ptype, int64_t ipn) {
  size_t h = std::hash<std::string_view>{}(ptype) ^ (uint64_t(ipn) * 0x9e3779b97f4a7c15ULL);
  return h ^ (h >> 29);
}

uint64_t head_of(std::string_view ptype) {
  uint64_t h = 0;
  for (size_t i = 0; i < 8; ++i) h = (h << 8) | (i < ptype.size() ? uint8_t(ptype[i]) : 0);
  return h;
}

// Part types in byte order; most compare on their first 8 bytes alone.
int compare_types(const Line& a, const Line& b) {
  if (a.head != b.head) return a.head < b.head ? -1 : 1;
  if (a.ptype.size() <= 8 && b.ptype.size() <= 8)
    return a.ptype.size() == b.ptype.size() ? 0 : a.ptype.size() < b.ptype.size() ? -1 : 1;
  return a.ptype.compare(b.ptype);
}

bool same_part(const Line& a, const Line& b) {
  return a.hash == b.hash && a.ipn == b.ipn && compare_types(a, b) == 0;
}

bool line_less(const Line& a, const Line& b) {
  if (int c = compare_types(a, b); c != 0) return c < 0;
  return a.ipn < b.ipn;
}

// The lines being summed, found by part: open addressing over their positions (fewer than 2^32).
class LineIndex {
 public:
  // Empty, with room for `most` lines.
  void reset(size_t most) {
    size_t room = 16;
    while (room < 2 * most) room <<= 1;
    slots_.assign(room, 0);
    mask_ = room - 1;
  }
  // The position in `lines` of the line of l's part; none when there is none, and then l's part is
  // noted at position lines.size(), where the caller appends it. At most `most` parts.
  std::optional<size_t> find_or_note(const Lines& lines, const Line& l) {
    for (size_t i = l.hash & mask_;; i = (i + 1) & mask_) {
      const uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = uint32_t(lines.size() + 1);
        return std::nullopt;
      }
      if (same_part(lines[slot - 1], l)) return slot - 1;
    }
  }

 private:
  std::vector<uint32_t> slots_;  // position + 1; 0 when free
  size_t mask_ = 0;
};

std::string part_name(std::string_view ptype, int64_t ipn) {
  return quote_outside(ptype) + ":" + std::to_string(ipn);
}

// A cached part as the user knows it: by its MPN and part type ("RC0603-10K (Resistor)"), or by type and
// ipn when it has no MPN.
std::string part_label(const parts::Part& p) {
  if (p.mpn.empty()) return part_name(p.ptype, p.ipn);
  return quote_outside(p.mpn) + " (" + quote_outside(p.ptype) + ")";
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

// The line of a cached BOM line, its part looked up.
Line line_of(const CacheView& c, const boms::Item& item, int64_t quantity) {
  const parts::Part* part = find_part(c, item.part_type, item.part_ipn);
  return Line{item.part_type,
              item.part_ipn,
              quantity,
              item.line_number,
              part,
              part ? part->prj_ipn : std::nullopt,
              part_hash(item.part_type, item.part_ipn),
              head_of(item.part_type)};
}

// Flattens project versions. The sub-project tree is checked first: a chain that comes back on itself or
// nests deeper than kMaxSubprjDepth is reported and the version flattens to nothing, before any line is
// read. Past the check no chain depends on the way it was reached, so every cached version is visited
// once however many paths lead to it.
//
// The usual tree (every sub-project cached, no negative quantity, no part that is the built form of a
// sub-project) is summed top-down, in time linear in its distinct versions and their own lines: each
// version's multiplier (the sum over the ways down to it of the product of the quantities) is found in
// one pass over the versions in order, and each own line adds its quantity times its version's
// multiplier to its part's line. The first occurrence of a part, in the order of the definition (a
// version's sub-projects in order, then its own lines), is its first occurrence in one depth-first walk
// that visits each version once. Any other tree, or one whose sums overflow, is flattened bottom-up as
// defined: each version's list from its sub-projects' lists and its own lines, kept for the other
// versions that use it.
class Flattener {
 public:
  explicit Flattener(const CacheView& c) : c_(c), check_(c, TreeCheck::kMissingCuts) {}

  // The version's lines, kept as long as the flattener.
  Result<const Lines*> root(const prjs::PrjVersion& v) {
    if (std::optional<Unresolved> bad = check_.first_unresolved(v)) {
      say_unresolved(*bad->ref);
      return &nothing_;
    }
    if (auto done = memo_.find(&v); done != memo_.end()) return &done->second;
    if (std::optional<Lines> summed = top_down(v)) return keep(v, std::move(*summed));
    return flatten(v);
  }

 private:
  struct Sub {
    const Lines* lines;
    int64_t times;
  };

  // ---- what is known of a cached version ----

  // A version's sub-projects (none for one not cached) with their quantities, and its own BOM lines, in
  // reference and line order, repeats kept, their parts looked up: read once per flattener, however many
  // trees the version is part of.
  struct Known {
    std::vector<std::pair<const prjs::PrjVersion*, int64_t>> subs;
    Lines own;
  };
  const Known& known(const prjs::PrjVersion& v) {
    auto [it, fresh] = known_.try_emplace(&v);
    if (!fresh) return it->second;
    Known& k = it->second;
    k.subs.reserve(v.sub_projects.size());
    for (const prjs::Subprj& ref : v.sub_projects)
      k.subs.emplace_back(FromCache<prjs::PrjVersion>::from_cache(ref, c_), ref.quantity);
    for (const boms::BomVersion* bv : FromCache<boms::BomVersion>::from_cache_vec(v.boms, c_))
      for (const boms::Item& item : bv->parts) k.own.push_back(line_of(c_, item, item.quantity));
    return k;
  }

  // ---- top-down ----

  struct Visit {
    const prjs::PrjVersion* v;
    int64_t times = 0;  // the version's multiplier
  };

  // The versions below `v` and `v`, each once, sub-projects before the versions naming them (`order_`,
  // indexed by `at_`); false when a sub-project is missing or a quantity is negative.
  bool walk(const prjs::PrjVersion& v) {
    at_.emplace(&v, SIZE_MAX);  // on the way: the tree check found no cycle, so never met again below
    for (const auto& [sub, quantity] : known(v).subs) {
      if (!sub || quantity < 0) return false;
      if (!at_.contains(sub) && !walk(*sub)) return false;
    }
    for (const prjs::Subprj& ref : v.sub_projects) sub_ipns_.push_back(ref.ipn);
    at_[&v] = order_.size();
    order_.push_back({&v});
    return true;
  }

  std::optional<Lines> top_down(const prjs::PrjVersion& root) {
    order_.clear();
    at_.clear();
    sub_ipns_.clear();
    if (!walk(root)) return std::nullopt;
    std::sort(sub_ipns_.begin(), sub_ipns_.end());

    // Multipliers, from the root down: a version's is complete once every version naming it is done,
    // which the reverse of `order_` ensures.
    order_.back().times = 1;
    size_t own_count = 0;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
      const Known& k = known(*it->v);
      for (const auto& [sub, quantity] : k.subs) {
        Visit& below = order_[at_.at(sub)];
        int64_t add = 0;
        if (__builtin_mul_overflow(it->times, quantity, &add) ||
            __builtin_add_overflow(below.times, add, &below.times))
          return std::nullopt;
      }
      own_count += k.own.size();
    }

    Lines out;
    out.reserve(own_count);
    own_index_.reset(own_count);
    for (const Visit& visit : order_) {
      for (Line l : known(*visit.v).own) {
        if (l.quantity < 0 || __builtin_mul_overflow(l.quantity, visit.times, &l.quantity)) return std::nullopt;
        // A built form of a sub-project anywhere in the tree may be dropped at some level: the
        // definition decides.
        if (l.built_of && std::binary_search(sub_ipns_.begin(), sub_ipns_.end(), *l.built_of))
          return std::nullopt;
        if (auto at = own_index_.find_or_note(out, l)) {
          if (__builtin_add_overflow(out[*at].quantity, l.quantity, &out[*at].quantity)) return std::nullopt;
        } else {
          out.push_back(l);
        }
      }
    }
    std::sort(out.begin(), out.end(), line_less);
    return out;
  }

  // ---- bottom-up, as defined ----

  Result<const Lines*> flatten(const prjs::PrjVersion& v) {
    if (auto done = memo_.find(&v); done != memo_.end()) return &done->second;
    std::vector<Sub> subs;
    subs.reserve(v.sub_projects.size());
    for (const prjs::Subprj& ref : v.sub_projects) {
      const prjs::PrjVersion* sub = FromCache<prjs::PrjVersion>::from_cache(ref, c_);
      if (!sub) {
        say_unresolved(ref);
        return keep(v, {});
      }
      auto below = flatten(*sub);
      if (!below) return below;
      subs.push_back({*below, ref.quantity});
    }
    auto lines = merge(v, subs);
    if (!lines) return tl::unexpected(std::move(lines.error()));
    return keep(v, std::move(*lines));
  }

  // Stores the version's lines for the rest of the flattener's life; they stay where they are.
  const Lines* keep(const prjs::PrjVersion& v, Lines lines) {
    return &memo_.try_emplace(&v, std::move(lines)).first->second;
  }

  // The sub-projects' lines multiplied out, then the version's own BOM lines, without the built forms
  // of its sub-projects, summed per part (the first occurrence keeps its line number) and sorted.
  //
  // The sub-projects' lists are sorted already: the version's own lines are summed through a hash index
  // and sorted, then all the lists are merged, a part found in several keeping the earliest list's line.
  Result<Lines> merge(const prjs::PrjVersion& v, const std::vector<Sub>& subs) {
    std::vector<int64_t> sub_ipns;
    for (const prjs::Subprj& ref : v.sub_projects) sub_ipns.push_back(ref.ipn);
    std::sort(sub_ipns.begin(), sub_ipns.end());
    auto built_here = [&](const Line& l) {
      return l.built_of && std::binary_search(sub_ipns.begin(), sub_ipns.end(), *l.built_of);
    };
    auto warn = [](const Line& l) {
      if (!log::enabled(log::Level::Warn)) return;
      log::write(log::Level::Warn, kLogTarget,
                 "[qm-api] analytics: skipping BOM item " + part_name(l.ptype, l.ipn) +
                     " \u2014 already included as subproject (prj_ipn=" + std::to_string(*l.built_of) + ")");
    };
    // The warnings follow the order of the lines: the sub-projects' first, then the version's own.
    if (!sub_ipns.empty()) {
      for (const Sub& sub : subs)
        for (const Line& l : *sub.lines)
          if (built_here(l)) warn(l);
    }

    const Lines& lines = known(v).own;
    Lines own;
    own.reserve(lines.size());
    own_index_.reset(lines.size());
    for (const Line& l : lines) {
      if (built_here(l)) {
        warn(l);
      } else if (auto at = own_index_.find_or_note(own, l)) {
        if (__builtin_add_overflow(own[*at].quantity, l.quantity, &own[*at].quantity))
          return quantity_overflow(l.ptype, l.ipn);
      } else {
        own.push_back(l);
      }
    }
    std::sort(own.begin(), own.end(), line_less);

    struct Input {
      const Lines* lines;
      int64_t times;
      size_t at = 0;
    };
    std::vector<Input> inputs;
    size_t most = own.size();
    for (const Sub& sub : subs) {
      inputs.push_back({sub.lines, sub.times});
      most += sub.lines->size();
    }
    inputs.push_back({&own, 1});
    Lines out;
    out.reserve(most);
    for (;;) {
      Input* next = nullptr;  // the smallest head; of equal ones the earliest list's
      for (Input& in : inputs) {
        if (in.at < in.lines->size() && (!next || line_less((*in.lines)[in.at], (*next->lines)[next->at])))
          next = &in;
      }
      if (!next) break;
      Line l = (*next->lines)[next->at++];
      if (__builtin_mul_overflow(l.quantity, next->times, &l.quantity))
        return quantity_overflow(l.ptype, l.ipn);
      if (built_here(l)) continue;
      if (!out.empty() && same_part(out.back(), l)) {
        if (__builtin_add_overflow(out.back().quantity, l.quantity, &out.back().quantity))
          return quantity_overflow(l.ptype, l.ipn);
      } else {
        out.push_back(l);
      }
    }
    return out;
  }

  const CacheView& c_;
  TreeCheck check_;
  std::unordered_map<const prjs::PrjVersion*, Lines> memo_;
  const Lines nothing_;
  std::unordered_map<const prjs::PrjVersion*, Known> known_;
  LineIndex own_index_;  // the lines being summed
  // The tree being summed top-down: its versions in order, where each is in it, every sub-project named.
  std::vector<Visit> order_;
  std::unordered_map<const prjs::PrjVersion*, size_t> at_;
  std::vector<int32_t> sub_ipns_;
};

// f(lines) on the version's flattened lines; the flattening's failure as it is.
template <class F>
auto with_lines(const CacheView& c, const prjs::PrjVersion& v, F f) -> decltype(f(std::declval<const Lines&>())) {
  Flattener flattener(c);
  auto lines = flattener.root(v);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  return f(**lines);
}

// ---- costs ----

enum class Pricing { PriceBreak, Best };

Result<Decimal> total_cost(const Lines& lines, int64_t build, Pricing pricing) {
  Decimal total;
  for (const Line& l : lines) {
    const parts::Part* p = l.part;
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
      return fail("Did not find distributor information for pricing for part: " + part_label(*p));
    }
    auto d = Decimal::from_double(*price);
    if (!d) return fail("Could not convert float to decimal type: " + shortest(*price));
    auto sum = total.checked_add(*d);
    if (!sum) return fail("Total cost overflows at part: " + part_label(*p));
    total = *sum;
  }
  return total;
}

Result<double> whole_cost(const CacheView& c, const prjs::PrjVersion& v, int64_t build, Pricing pricing) {
  auto total = with_lines(c, v, [&](const Lines& lines) { return total_cost(lines, build, pricing); });
  if (!total) return tl::unexpected(std::move(total.error()));
  const double d = total->to_double();
  if (!std::isfinite(d)) return fail("Could not convert total cost to float: " + total->to_string());
  return d;
}

Result<double> unit_cost(const CacheView& c, const prjs::PrjVersion& v, int64_t build, Pricing pricing) {
  if (build < 1)
    return fail("Build quantity must be at least 1 for a cost per unit: " + std::to_string(build));
  auto total = with_lines(c, v, [&](const Lines& lines) { return total_cost(lines, build, pricing); });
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
  return with_lines(c, v, [&](const Lines& lines) -> Status {
    for (const Line& l : lines) {
      const parts::Part* p = l.part;
      if (!p) {
        say("Missing part: " + part_name(l.ptype, l.ipn));
        return missing_part(l.ptype, l.ipn);
      }
      if (int32_t(p->lifecycle) == lifecycle) take(*p);
    }
    return {};
  });
}

}  // namespace

Result<std::vector<boms::Item>> get_all_parts_for_prjver(const CacheView& c,
                                                         const prjs::PrjVersion& version) {
  return with_lines(c, version, [](const Lines& lines) -> Result<std::vector<boms::Item>> {
    std::vector<boms::Item> out;
    out.reserve(lines.size());
    for (const Line& l : lines) out.push_back(boms::Item{std::string(l.ptype), l.ipn, l.quantity, l.line_number});
    return out;
  });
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
  return with_lines(c, version, [&](const Lines& lines) -> Result<Shortage> {
    Shortage out;
    for (const Line& l : lines) {
      const parts::Part* p = l.part;
      if (!p) return missing_part(l.ptype, l.ipn);
      // The stock is that of the part its own record names (the line's, unless the record says otherwise).
      Result<int64_t> stock = fail("");
      if ((p->ptype == l.ptype && p->ipn == l.ipn) || find_part(c, p->ptype, p->ipn))
        stock = c.sensors.part_quantity(p->ptype, p->ipn);
      if (!stock) return fail("Database error, could not get quantity for part: " + part_label(*p));
      auto moq = p->get_moq();
      if (!moq) return fail("No distributor information for part: " + part_label(*p));
      int64_t need = 0, shortfall = 0;
      if (__builtin_mul_overflow(l.quantity, build, &need)) return quantity_overflow(p->ptype, p->ipn);
      if (need <= *stock) continue;
      if (__builtin_sub_overflow(need, *stock, &shortfall)) return quantity_overflow(p->ptype, p->ipn);
      auto order = parts::round_to_moq(shortfall, std::max<int64_t>(moq->second, 1));
      if (!order) return quantity_overflow(p->ptype, p->ipn);
      out.emplace_back(p, *order);
    }
    // In flattened order already, unless a part's record names another part type or ipn than its line.
    auto less = [](const auto& a, const auto& b) {
      return std::tie(a.first->ptype, a.first->ipn, a.second) < std::tie(b.first->ptype, b.first->ipn, b.second);
    };
    if (!std::is_sorted(out.begin(), out.end(), less)) std::stable_sort(out.begin(), out.end(), less);
    return out;
  });
}

Result<PartRefs> get_prj_part_for_lifecycle(const CacheView& c, const prjs::PrjVersion& version,
                                            int32_t lifecycle) {
  PartRefs out;
  auto done = each_part_at(c, version, lifecycle, [&](const parts::Part& p) { out.push_back(&p); });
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
  return composite_bom(std::move(*items));
}

boms::Bom composite_bom(std::vector<boms::Item> lines) {
  boms::BomVersion composite = boms::BomVersion::create("composite");
  composite.parts = std::move(lines);
  return boms::Bom::create("Composite", 0, std::vector<boms::BomVersion>{std::move(composite)});
}

Result<std::vector<PartUse>> part_usage(const CacheView& c, std::span<const prjs::PrjVersion* const> versions) {
  TreeCheck whole(c, TreeCheck::kMissingFails);
  Flattener flattener(c);
  Lines seen;  // one line per part met, at the position of its use
  LineIndex index;
  size_t most = 0;
  std::vector<const Lines*> all;
  for (const prjs::PrjVersion* v : versions) {
    if (whole.first_unresolved(*v)) continue;
    auto lines = flattener.root(*v);
    if (!lines) return tl::unexpected(std::move(lines.error()));
    all.push_back(*lines);
    most += (*lines)->size();
  }
  index.reset(most);
  std::vector<PartUse> uses;
  for (const Lines* lines : all) {
    for (const Line& l : *lines) {
      const auto quantity = static_cast<uint64_t>(l.quantity);
      if (auto at = index.find_or_note(seen, l)) {
        PartUse& use = uses[*at];
        if (__builtin_add_overflow(use.total, quantity, &use.total)) use.total = UINT64_MAX;
        ++use.versions;
      } else {
        seen.push_back(l);
        uses.push_back({l.ptype, l.ipn, quantity, 1, l.part});
      }
    }
  }
  return uses;
}

}  // namespace qm::data::analytics
