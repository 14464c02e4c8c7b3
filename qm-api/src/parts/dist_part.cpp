#include "parts/dist_part.hpp"

#include <algorithm>
#include <cstdio>

#include "json/record.hpp"

namespace qm::parts {

namespace {

template <class S, class V>
void price_break_fields(S& s, V& v) {
  v("price", s.price);
  v("quantity", s.quantity);
}

template <class S, class V>
void dist_part_fields(S& s, V& v) {
  v("distName", s.dist_name);
  v("distPn", s.dist_pn);
  v("ptype", s.ptype);
  v("partIpn", s.part_ipn);
  v("prices", s.prices);
}

// Where a quantity falls among the breaks, read as if they were sorted by quantity with equal
// quantities in list order; found in one pass, without sorting a copy.
struct Bracket {
  const PriceBreak* at = nullptr;    // the last break of the largest quantity <= q
  const PriceBreak* next = nullptr;  // the first break of the smallest quantity > q
  size_t above = 0;                  // how many breaks have a quantity > q
  const PriceBreak* last = nullptr;  // the last break of the largest quantity

  // Whether q lies between two breaks: at least one at or below it and one above.
  bool inside() const { return at && next; }
};

Bracket bracket(const std::vector<PriceBreak>& prices, int64_t q) {
  Bracket b;
  for (const auto& pb : prices) {
    if (!b.last || pb.quantity >= b.last->quantity) b.last = &pb;
    if (pb.quantity <= q) {
      if (!b.at || pb.quantity >= b.at->quantity) b.at = &pb;
    } else {
      ++b.above;
      if (!b.next || pb.quantity < b.next->quantity) b.next = &pb;
    }
  }
  return b;
}

Result<Decimal> total(int64_t quantity, const Decimal& price) {
  auto t = Decimal::from_int(quantity).checked_mul(price);
  if (!t)
    return fail("price overflow: " + std::to_string(quantity) + " units at " + price.to_string() + " each");
  return *t;
}

}  // namespace

QM_JSON_RECORD(PriceBreak, price_break_fields)
QM_JSON_RECORD(DistPart, dist_part_fields)

DistPart DistPart::create(std::string dist_name, std::string dist_pn) {
  DistPart d;
  d.dist_name = std::move(dist_name);
  d.dist_pn = std::move(dist_pn);
  return d;
}

Status DistPart::add_price(int64_t quantity, double price) {
  auto d = Decimal::from_double(price);
  if (!d) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", price);
    return fail("price " + std::string(text) + " is not a decimal number");
  }
  prices.push_back(PriceBreak{*d, quantity});
  return {};
}

void DistPart::rm_price(int64_t quantity) {
  std::erase_if(prices, [&](const PriceBreak& b) { return b.quantity == quantity; });
}

std::optional<Decimal> DistPart::get_price(int64_t quantity) const {
  for (const auto& b : prices)
    if (b.quantity == quantity) return b.price;
  return std::nullopt;
}

std::vector<int64_t> DistPart::get_quantities() const {
  std::vector<int64_t> out;
  out.reserve(prices.size());
  for (const auto& b : prices) out.push_back(b.quantity);
  return out;
}

std::optional<int64_t> DistPart::calc_moq() const {
  if (prices.empty()) return std::nullopt;
  auto smallest = std::min_element(prices.begin(), prices.end(),
                                   [](const auto& x, const auto& y) { return x.quantity < y.quantity; });
  return std::max<int64_t>(smallest->quantity, 1);
}

bool DistPart::priceable() const {
  return !prices.empty() &&
         std::all_of(prices.begin(), prices.end(), [](const PriceBreak& b) { return b.quantity >= 1; });
}

Result<double> DistPart::calc_price_break(int64_t quantity) const {
  if (prices.empty()) return 0.0;
  Bracket b = bracket(prices, quantity);
  Result<Decimal> t;
  if (b.inside()) {
    t = total(quantity, b.at->price);
  } else {
    // A single break, a quantity at or above the last break, or below the first: the last break's
    // price, for at least the last break's quantity.
    t = total(std::max(quantity, b.last->quantity), b.last->price);
  }
  if (!t) return tl::unexpected(t.error());
  return t->to_double();
}

Result<std::pair<int64_t, double>> DistPart::calc_opt_price_break(int64_t quantity) const {
  if (prices.empty()) return std::pair<int64_t, double>{0, 0.0};
  Bracket b = bracket(prices, quantity);
  const PriceBreak& used = b.inside() ? *b.at : *b.last;
  auto own = total(quantity, used.price);
  if (!own) return tl::unexpected(own.error());
  // The next break is weighed only when it is not the last one.
  if (b.inside() && b.above >= 2) {
    const PriceBreak& next = *b.next;
    auto next_total = total(next.quantity, next.price);
    if (!next_total) return tl::unexpected(next_total.error());
    if (*next_total < *own) return std::pair<int64_t, double>{next.quantity, next_total->to_double()};
  }
  return std::pair<int64_t, double>{used.quantity, own->to_double()};
}

}  // namespace qm::parts
