/*
 * Checks how volume price breaks become totals, first for a single distributor's offer and then
 * for a part holding several offers. The helpers build offers from plain quantity and price pairs,
 * so each test states its breaks inline and compares against totals worked out by hand. Offer
 * tests look at one break list, while part tests also bring in the minimum order and the choice
 * among offers. The rest covers ties, offers without a usable break, overflow, refused prices,
 * edits of the break list and the JSON forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "parts/part.hpp"

namespace {

using qm::Decimal;
using qm::parts::DistPart;
using qm::parts::Part;
using qm::parts::PriceBreak;
using Breaks = std::vector<std::pair<int64_t, double>>;

// The check in the loop is an EXPECT because gtest's ASSERT returns without a value, which a
// function returning a DistPart cannot do. A refused break fails the test, but the offer is still
// handed back.
DistPart offer(const Breaks& breaks, std::string name = "X") {
  DistPart d = DistPart::create(std::move(name), "PN-1");
  for (auto [q, p] : breaks) EXPECT_TRUE(d.add_price(q, p));
  return d;
}

// Each name is used both as the key in the part and as the offer's own name, so the two cannot
// disagree.
Part part_with(std::vector<std::pair<std::string, Breaks>> offers) {
  Part p = Part::create(1, 0, qm::Lifecycle::Production, "Resistor", "Yageo", "RC0603");
  for (auto& [name, breaks] : offers) p.add_dist(name, offer(breaks, name));
  return p;
}

// The parse result is dereferenced unchecked, so pass only text that is a valid number.
Decimal dec(std::string_view s) {
  return *Decimal::parse(s);
}

const Breaks kX = {{1, 0.10}, {100, 0.08}, {1000, 0.05}};
const Breaks kXShuffled = {{1000, 0.05}, {1, 0.10}, {100, 0.08}};
// Differs from kX only in its first break. With a minimum order of 10, quantities such as 5 or 25
// have to be raised, which kX with its minimum of 1 cannot show.
const Breaks kY = {{10, 0.10}, {100, 0.08}, {1000, 0.05}};

// For q = 90 the two answers differ: 90 units at 0.10 cost 9.0, but 100 units at 0.08 cost 8.0, so
// the optimum is break 100 with 8.0.
struct OfferCase {
  int64_t q;
  double price;
  int64_t opt_break;
  double opt_total;
};

TEST(PriceBreak, OfferPricesInAnyListOrder) {
  const OfferCase cases[] = {
      {1, 0.1, 1, 0.1},         {50, 5.0, 1, 5.0},          {80, 8.0, 1, 8.0},  // tie: the lower break wins
      {90, 9.0, 100, 8.0},      {100, 8.0, 100, 8.0},       {800, 64.0, 100, 64.0}, {999, 79.92, 100, 79.92},
      {1000, 50.0, 1000, 50.0}, {2500, 125.0, 1000, 125.0}, {0, 50.0, 1000, 0.0},
  };
  // The second pass lists the 1000 break first, so it fails if a calculation takes the list to be
  // in ascending order.
  for (const Breaks& breaks : {kX, kXShuffled}) {
    DistPart x = offer(breaks);
    for (const auto& c : cases) {
      SCOPED_TRACE("q=" + std::to_string(c.q));
      EXPECT_EQ(x.calc_price_break(c.q), c.price);
      EXPECT_EQ(x.calc_opt_price_break(c.q), std::make_pair(c.opt_break, c.opt_total));
    }
    // The minimum order is the smallest break quantity, wherever it stands in the list.
    EXPECT_EQ(x.calc_moq(), 1);
  }
}

TEST(PriceBreak, SingleBreakIsExact) {
  DistPart d = offer({{1, 0.1}});
  // Compared exactly, without a tolerance: 3 * 0.1 in doubles is 0.30000000000000004, so the
  // product has to be formed in decimal before it becomes a double.
  EXPECT_EQ(d.calc_price_break(3), 0.3);
  EXPECT_EQ(d.calc_opt_price_break(3), std::make_pair(int64_t{1}, 0.3));
  EXPECT_EQ(part_with({{"A", {{1, 0.1}}}}).get_pb(3), 0.3);
}

struct PartCase {
  const Breaks* breaks;
  int64_t q;
  // Empty means that the case does not check this result, not that no price is expected. The same
  // holds for best.
  std::optional<double> pb;
  // The total comes first and the break quantity second, the reverse of the pair from
  // calc_opt_price_break.
  std::optional<std::pair<double, int64_t>> best;
};

// get_pb raises the quantity to a multiple of the minimum order, get_best_pb prices the quantity
// asked for. With kY, 25 units give 30 * 0.10 = 3.0 from the first and 25 * 0.10 = 2.5 from the
// second; 105 units become 110 * 0.08 = 8.8.
TEST(PriceBreak, PartLevelPricesRoundToTheMinimumOrder) {
  using B = std::pair<double, int64_t>;
  const PartCase cases[] = {
      {&kX, 250, 20.0, {}},         {&kX, 0, 0.1, {}},         {&kX, 90, {}, B{8.0, 100}},
      {&kX, 800, {}, B{64.0, 100}}, {&kY, 5, 1.0, B{1.0, 10}}, {&kY, 10, 1.0, {}},
      {&kY, 25, 3.0, B{2.5, 10}},   {&kY, 105, 8.8, {}},       {&kY, 250, 20.0, {}},
      {&kY, 95, {}, B{8.0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("q=" + std::to_string(c.q) + (c.breaks == &kX ? " X" : " Y"));
    Part p = part_with({{"D", *c.breaks}});
    if (c.pb) {
      EXPECT_EQ(p.get_pb(c.q), c.pb);
      // With a single offer, the part's price and the named distributor's price have to agree.
      EXPECT_EQ(p.get_pb_dist("D", c.q), c.pb);
    }
    if (c.best) {
      EXPECT_EQ(p.get_best_pb(c.q), c.best);
    }
  }
}

TEST(PriceBreak, BestOfferMoqAndDistributorAcrossOffers) {
  // A: MOQ 10 at 0.10; B: MOQ 1 at 0.12, 0.07 from 50.
  Part p = part_with({{"A", {{10, 0.10}, {1000, 0.01}}}, {"B", {{1, 0.12}, {50, 0.07}, {5000, 0.01}}}});
  EXPECT_EQ(p.get_pb(5), 0.6);                                     // A prices 10 units (1.0), B 5 units (0.6)
  // At 40 units A costs 4.0 and B 4.8, so only B's step up to 50 * 0.07 = 3.5 beats A.
  EXPECT_EQ(p.get_best_pb(40), std::make_pair(3.5, int64_t{50}));  // B: 50 units cost less than 40
  EXPECT_EQ(p.get_best_pb_distname(25), "A");                      // A 2.5, B 3.0: 25 units, not a multiple
  EXPECT_EQ(p.get_moq(), std::make_pair(std::string("B"), int64_t{1}));
  // The chosen break's quantity is raised to a multiple of the minimum order: 25 -> 30.
  EXPECT_EQ(part_with({{"A", {{10, 0.1}, {25, 0.05}, {1000, 0.01}}}}).get_best_pb(20),
            std::make_pair(1.25, int64_t{30}));
  // Equal prices: the smaller order quantity wins.
  EXPECT_EQ(part_with({{"A", {{1, 0.1}}}, {"B", {{10, 0.1}}}}).get_best_pb(10),
            std::make_pair(1.0, int64_t{1}));
  // Complete ties: the first offer met in the map's order.
  Part tie = part_with({{"A", kX}, {"B", kX}, {"C", kX}});
  // The expected name is read from the map instead of being written as "A", so the test does not
  // depend on how the map orders its keys.
  EXPECT_EQ(tie.get_best_pb_distname(50), tie.dist.begin()->first);
  EXPECT_EQ(tie.get_moq()->first, tie.dist.begin()->first);
  // Y at 25 units: 2.5, not the 3.0 of 30 units.
  Part y = part_with({{"Y", kY}, {"Z", {{1, 0.11}}}});
  // Z costs 25 * 0.11 = 2.75, between the two totals for Y, so Z would win if Y were priced at 30
  // units.
  EXPECT_EQ(y.get_best_pb_distname(25), "Y");
}

TEST(PriceBreak, NothingToPriceGivesNone) {
  Part none = part_with({});
  EXPECT_EQ(none.get_pb(1), std::nullopt);
  EXPECT_EQ(none.get_best_pb(1), std::nullopt);
  EXPECT_EQ(none.get_best_pb_distname(1), std::nullopt);
  EXPECT_EQ(none.get_moq(), std::nullopt);
  EXPECT_EQ(part_with({{"A", kX}}).get_pb_dist("a", 1), std::nullopt);  // names are case-sensitive
}

// An offer without breaks answers with zeros, not with a failure. The part has to pass over such
// offers, or a total of 0.0 would win as the cheapest.
TEST(PriceBreak, OffersThatCannotBePricedAreSkipped) {
  DistPart empty = offer({});
  EXPECT_EQ(empty.calc_moq(), std::nullopt);
  EXPECT_EQ(empty.calc_price_break(10), 0.0);
  EXPECT_EQ(empty.calc_opt_price_break(10), std::make_pair(int64_t{0}, 0.0));
  // Break quantities of zero or less still give a minimum order of 1.
  EXPECT_EQ(offer({{0, 0.5}, {10, 0.4}}).calc_moq(), 1);
  EXPECT_EQ(offer({{-5, 0.5}}).calc_moq(), 1);

  // In the third list the negative quantity rules out the whole offer, even though a break of 10
  // stands beside it.
  for (const Breaks& bad : {Breaks{}, Breaks{{0, 0.01}}, Breaks{{-3, 0.01}, {10, 0.01}}}) {
    Part p = part_with({{"bad", bad}});
    EXPECT_EQ(p.get_pb(7), std::nullopt);
    EXPECT_EQ(p.get_best_pb(7), std::nullopt);
    EXPECT_EQ(p.get_best_pb_distname(7), std::nullopt);
    // The good offer is far dearer per unit (7 * 0.5 = 3.5 against 0.01 each), so it can win only
    // if the bad one is left out.
    p.add_dist("good", offer({{1, 0.5}}));
    EXPECT_EQ(p.get_pb(7), 3.5);
    EXPECT_EQ(p.get_best_pb(7), std::make_pair(3.5, int64_t{1}));
    EXPECT_EQ(p.get_best_pb_distname(7), "good");
  }
  // The break-less offer has no minimum order; the others have theirs.
  Part p = part_with({{"empty", {}}, {"ten", {{10, 0.1}}}});
  EXPECT_EQ(p.get_moq(), std::make_pair(std::string("ten"), int64_t{10}));
  EXPECT_EQ(part_with({{"empty", {}}}).get_moq(), std::nullopt);
}

TEST(PriceBreak, OverflowIsAFailure) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  DistPart huge = offer({{1, 1e10}});
  // The total would be about 9.2e28. Overflow gives no value, which callers can tell from the
  // zeros of an offer without breaks.
  EXPECT_FALSE(huge.calc_price_break(kMax));
  EXPECT_FALSE(huge.calc_opt_price_break(kMax));
  EXPECT_EQ(part_with({{"huge", {{1, 1e10}}}}).get_pb(kMax), std::nullopt);
  // Rounding up to a multiple of the minimum order (3) would pass the largest quantity.
  Part p = part_with({{"three", {{3, 0.01}, {kMax, 0.01}}}});
  // The largest int64_t leaves a remainder of 1 when divided by 3, so the next multiple lies 2
  // above it and cannot be represented.
  EXPECT_EQ(p.get_pb(kMax), std::nullopt);
  EXPECT_EQ(p.get_best_pb(kMax), std::nullopt);
  // Near the limit but representable.
  EXPECT_EQ(part_with({{"one", {{1, 1.0}}}}).get_pb(kMax), 9223372036854775807.0);
}

TEST(PriceBreak, AddingAPriceWithoutDecimalChangesNothing) {
  // NaN and the infinities have no decimal value, and 1e300 is finite but far too large.
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300};
  for (double price : bad) {
    DistPart d = offer({{1, 0.1}});
    EXPECT_FALSE(d.add_price(10, price));
    EXPECT_EQ(d.get_quantities(), std::vector<int64_t>{1});
    Part p = part_with({{"A", {{1, 0.1}}}});
    // A copy of the whole part is compared, so a half-made change anywhere in it would show.
    const Part before = p;
    EXPECT_FALSE(p.add_dist_price("A", 10, price));
    EXPECT_EQ(p, before);
  }
  Part p = part_with({{"A", {{1, 0.1}}}});
  const Part before = p;
  // An unknown distributor is refused; neither call creates an entry for it.
  EXPECT_FALSE(p.add_dist_price("missing", 10, 0.5));
  EXPECT_FALSE(p.rm_dist_price("missing", 1));
  EXPECT_EQ(p, before);
}

// The list keeps the order of insertion and allows equal quantities. A lookup takes the first
// match, whereas pricing takes the last: 500 units cost 500 * 0.3 = 150.0, not 50.0.
TEST(PriceBreak, BreakListOperations) {
  DistPart d = offer({{100, 0.1}, {10, 0.2}, {100, 0.3}});
  EXPECT_EQ(d.get_price(100), dec("0.1"));  // the first listed
  EXPECT_EQ(d.get_price(50), std::nullopt);
  EXPECT_EQ(d.get_quantities(), (std::vector<int64_t>{100, 10, 100}));
  // Of equal quantities the later one is the lower break of a bracket.
  d.add_price(1000, 0.01);
  EXPECT_EQ(d.calc_price_break(500), 150.0);
  // Many equal quantities: still the last listed (a stable order).
  DistPart many = offer({{1000, 0.01}});
  // An unstable sort may keep a short list in order by chance, hence forty equal breaks. The last
  // has price 40, and 500 * 40 = 20000.
  for (int i = 1; i <= 40; ++i) many.add_price(100, i);
  EXPECT_EQ(many.calc_price_break(500), 20000.0);
  // Removal takes out every break of that quantity, here both; a quantity that is not listed, such
  // as 5 below, changes nothing.
  d.rm_price(100);
  EXPECT_EQ(d.get_quantities(), (std::vector<int64_t>{10, 1000}));
  d.rm_price(5);
  EXPECT_EQ(d.prices.size(), 2u);

  Part p = part_with({{"A", {}}});
  EXPECT_TRUE(p.add_dist_price("A", 100, 0.1));
  EXPECT_TRUE(p.add_dist_price("A", 100, 0.2));
  EXPECT_EQ(p.get_dist("A")->get_quantities(), (std::vector<int64_t>{100, 100}));
  EXPECT_TRUE(p.rm_dist_price("A", 100));
  EXPECT_TRUE(p.get_dist("A")->prices.empty());
}

TEST(PriceBreak, Json) {
  DistPart d = offer({{100, 0.1}, {1, 3.0}});
  d.ptype = "Resistor";
  d.part_ipn = 42;
  std::string text = qm::json::to_text(d);
  EXPECT_EQ(text, R"({"distName":"X","distPn":"PN-1","ptype":"Resistor","partIpn":42,)"
                  R"("prices":[{"price":0.1,"quantity":100},{"price":3.0,"quantity":1}]})");
  EXPECT_EQ(qm::json::from_text<DistPart>(text), d);
  // Records can also be read as arrays in field order. A break is then price before quantity, the
  // opposite of add_price's arguments.
  EXPECT_EQ(qm::json::from_text<DistPart>(R"(["X","PN-1","Resistor",42,[[0.1,100],[3,1]]])"), d);

  // A price may arrive as a string, exponent included, but is written as a number without trailing
  // zeros.
  auto pb = qm::json::from_text<PriceBreak>(R"({"price":"0.10","quantity":5})");
  ASSERT_TRUE(pb);
  EXPECT_EQ(pb->price, dec("0.1"));
  EXPECT_EQ(qm::json::to_text(*pb), R"({"price":0.1,"quantity":5})");
  EXPECT_EQ(qm::json::from_text<PriceBreak>(R"({"price":"1.5e-3","quantity":1})")->price, dec("0.0015"));

  for (const char* bad :
       {R"({"price":true,"quantity":1})", R"({"price":null,"quantity":1})", R"({"price":[1],"quantity":1})",
        R"({"price":"abc","quantity":1})", R"({"price":0.1,"quantity":1.5})", R"({"price":0.1})"}) {
    EXPECT_FALSE(qm::json::from_text<PriceBreak>(bad)) << bad;
  }
  // The prices field is required, even for an offer that has none.
  EXPECT_FALSE(qm::json::from_text<DistPart>(R"({"distName":"X","distPn":"P","ptype":"","partIpn":0})"));
}

}  // namespace
