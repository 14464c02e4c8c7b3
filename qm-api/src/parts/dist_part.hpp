#pragma once
// A distributor's offer for a part and its price breaks, with the price arithmetic over one offer.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::parts {

// From `quantity` on, one unit costs `price`.
struct PriceBreak {
  Decimal price;
  int64_t quantity = 0;

  bool operator==(const PriceBreak&) const = default;
};

struct DistPart {
  std::string dist_name;
  std::string dist_pn;
  std::string ptype;     // as the server records it; empty for an offer made in the client
  int64_t part_ipn = 0;  // as the server records it; 0 for an offer made in the client
  // In the order added or read; not sorted, quantities may repeat.
  std::vector<PriceBreak> prices;

  // An offer without breaks.
  static DistPart create(std::string dist_name, std::string dist_pn);
  DistPart clone() const { return *this; }

  // Appends a break (the price converted to the shortest decimal of the double). A NaN or infinite
  // price, or one beyond the decimal range, changes nothing and fails.
  Status add_price(int64_t quantity, double price);
  // Removes every break with this quantity.
  void rm_price(int64_t quantity);
  // The price of the first break (in list order) with exactly this quantity.
  std::optional<Decimal> get_price(int64_t quantity) const;
  std::vector<int64_t> get_quantities() const;

  // The effective minimum order quantity: none without breaks; otherwise the smallest break quantity,
  // raised to 1 when it is 0 or below.
  std::optional<int64_t> calc_moq() const;
  // Whether the offer can be priced across a part's offers: it has breaks and none below quantity 1.
  bool priceable() const;

  // Total price of `quantity` units from this offer (0.0 without breaks). Fails when the product
  // overflows the decimal range.
  Result<double> calc_price_break(int64_t quantity) const;
  // The break quantity whose price is used and the total: buys the next break's quantity instead when
  // that costs less in total. (0, 0.0) without breaks; fails when a product overflows.
  Result<std::pair<int64_t, double>> calc_opt_price_break(int64_t quantity) const;

  bool operator==(const DistPart&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, PriceBreak& out);
bool json_read(json::Reader& r, json::Cursor& c, PriceBreak& out);
void json_write(json::Writer& w, const PriceBreak& in);
bool json_read(json::Reader& r, json::Value& v, DistPart& out);
bool json_read(json::Reader& r, json::Cursor& c, DistPart& out);
void json_write(json::Writer& w, const DistPart& in);

}  // namespace qm::parts
