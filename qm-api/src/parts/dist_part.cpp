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

// A copy sorted ascending by quantity; breaks of equal quantity keep their list order.
std::vector<PriceBreak> sorted_breaks(const std::vector<PriceBreak>& prices) {
  std::vector<PriceBreak> b = prices;
  std::stable_sort(b.begin(), b.end(), [](const auto& x, const auto& y) { return x.quantity < y.quantity; });
  return b;
}

// The first i with b[i].quantity <= q < b[i+1].quantity.
std::optional<size_t> bracket(const std::vector<PriceBreak>& b, int64_t q) {
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i].quantity <= q && q < b[i + 1].quantity) return i;
  return std::nullopt;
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
  auto b = sorted_breaks(prices);
  Result<Decimal> t;
  if (auto i = bracket(b, quantity)) {
    t = total(quantity, b[*i].price);
  } else {
    // A single break, a quantity at or above the last break, or below the first: the last break's
    // price, for at least the last break's quantity.
    t = total(std::max(quantity, b.back().quantity), b.back().price);
  }
  if (!t) return tl::unexpected(t.error());
  return t->to_double();
}

Result<std::pair<int64_t, double>> DistPart::calc_opt_price_break(int64_t quantity) const {
  if (prices.empty()) return std::pair<int64_t, double>{0, 0.0};
  auto b = sorted_breaks(prices);
  auto i = bracket(b, quantity);
  const PriceBreak& used = i ? b[*i] : b.back();
  auto own = total(quantity, used.price);
  if (!own) return tl::unexpected(own.error());
  // The next break is weighed only when it is not the last one.
  if (i && *i + 2 < b.size()) {
    const PriceBreak& next = b[*i + 1];
    auto next_total = total(next.quantity, next.price);
    if (!next_total) return tl::unexpected(next_total.error());
    if (*next_total < *own) return std::pair<int64_t, double>{next.quantity, next_total->to_double()};
  }
  return std::pair<int64_t, double>{used.quantity, own->to_double()};
}

}  // namespace qm::parts
