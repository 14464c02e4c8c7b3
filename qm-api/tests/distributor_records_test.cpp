/*
 * Pins how distributor records are read from and written to JSON, and how they are ordered and
 * looked up, without any HTTP. Records go to text and back, then hand-written JSON probes the
 * limits: which fields may be missing, which accept null, how keys match and which numbers fit.
 * The last test covers cmp and find_by_name, which go by names and ignore ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/distributor.hpp"
#include "json/record.hpp"

namespace {

using qm::api::distributor::DiscoveryResult;
using qm::api::distributor::DistPart;
using qm::api::distributor::Distributor;
using qm::api::distributor::FieldMap;
using qm::api::distributor::PriceBreak;

// Writes the record in both styles and reads each text in two ways, directly and through a parsed
// value, since the two paths could disagree. T needs an equality operator.
template <class T>
void expect_round_trip(const T& x) {
  for (auto style : {qm::json::Writer::Style::Compact, qm::json::Writer::Style::Pretty}) {
    std::string text = qm::json::to_text(x, style);
    EXPECT_EQ(qm::json::from_text<T>(text), x) << text;
    auto value = qm::json::parse(text);
    // Guards the dereference below. A failure here leaves only this helper; the calling test goes
    // on with its next record.
    ASSERT_TRUE(value);
    EXPECT_EQ(qm::json::from_value<T>(std::move(*value)), x) << text;
  }
}

TEST(DistributorRecords, RoundTrips) {
  expect_round_trip(Distributor{3, "Mouser", "mouser", true, "2024-03-01T09:30:00Z", {"Resistor", "IC"}, 12});
  // The counterpart with both optional fields empty, an empty list and the plugin off.
  expect_round_trip(Distributor{3, "Mouser", "mouser", false, std::nullopt, {}, std::nullopt});
  expect_round_trip(DistPart{1,
                             "Mouser",
                             "603-X",
                             77,
                             "Resistor",
                             4,
                             42,
                             {{*qm::Decimal::parse("0.08"), 100}, {*qm::Decimal::parse("3"), 1}},
                             true});
  expect_round_trip(FieldMap{1, "Mouser", 4, "Resistor", "Resistance", "resistance"});
  expect_round_trip(DiscoveryResult{
      "Resistor", 4, {"Resistance", "Power"}, {"resistance"}, {{"Resistance", "resistance"}}});
}

TEST(DistributorRecords, DistributorDefaultsAndKeyMatching) {
  const Distributor minimal{7, "Farnell", "farnell", false, std::nullopt, {}, std::nullopt};
  EXPECT_EQ(qm::json::from_text<Distributor>(R"({"id":7,"name":"Farnell","plugin":"farnell"})"), minimal);
  // A record may also be an array, with its fields in declaration order. Fields missing at the end
  // take their defaults, here after three of seven and below after five.
  EXPECT_EQ(qm::json::from_text<Distributor>(R"([7,"Farnell","farnell"])"), minimal);
  EXPECT_EQ(qm::json::from_text<Distributor>(R"([7,"Farnell","farnell",false,null])"), minimal);
  // Null is accepted for the two optional fields. "Name" differs in case from "name", so it is
  // skipped as an unknown key, like the nested "url", and does not replace "Farnell".
  EXPECT_EQ(
      qm::json::from_text<Distributor>(R"({"id":7,"name":"Farnell","plugin":"farnell","lastSynced":null,)"
                                       R"("orderSourceId":null,"Name":"x","url":{"a":1}})"),
      minimal);
  auto full = qm::json::from_text<Distributor>(R"([7,"Farnell","farnell",true,"yesterday",["R"],5])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->last_synced, "yesterday");  // kept as the server's text
  EXPECT_EQ(full->order_source_id, 5);

  // In order: a missing plugin, a key in the wrong case, null for a field that isn't optional
  // (twice), 2147483648, which is one above the int32_t maximum (also twice), a repeated key, and
  // arrays with two and eight elements where three to seven fit.
  for (const char* bad :
       {R"({"id":7,"name":"Farnell"})", R"({"id":7,"Name":"Farnell","plugin":"f"})",
        R"({"id":7,"name":"F","plugin":"f","pluginEnabled":null})",
        R"({"id":7,"name":"F","plugin":"f","partTypes":null})",
        R"({"id":2147483648,"name":"F","plugin":"f"})",
        R"({"id":7,"name":"F","plugin":"f","orderSourceId":2147483648})",
        R"({"id":7,"name":"F","plugin":"f","id":8})", R"([7,"F"])", R"([7,"F","f",false,null,[],null,1])"}) {
    EXPECT_FALSE(qm::json::from_text<Distributor>(bad)) << bad;
  }
}

TEST(DistributorRecords, DistPartDefaultsAndRejections) {
  auto d = qm::json::from_text<DistPart>(
      R"({"distName":"M","distPn":"P","ptype":"R","partIpn":4,"prices":[{"price":"0.10","quantity":10}],"x":1})");
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->dist_id, 0);
  EXPECT_EQ(d->id, 0);
  EXPECT_EQ(d->ptype_id, 0);
  EXPECT_FALSE(d->synced);
  // Prices compare by value: "0.10" in the text equals 0.1.
  EXPECT_EQ(d->prices, (std::vector<PriceBreak>{{*qm::Decimal::parse("0.1"), 10}}));
  // The part number and the price list are required, though the list may be empty. A boolean is no
  // price, and synced may be missing but not null.
  for (const char* bad :
       {R"({"distName":"M","distPn":"P","ptype":"R","prices":[]})",
        R"({"distName":"M","distPn":"P","ptype":"R","partIpn":4})",
        R"({"distName":"M","distPn":"P","ptype":"R","partIpn":4,"prices":[{"price":true,"quantity":1}]})",
        R"({"distName":"M","distPn":"P","ptype":"R","partIpn":4,"prices":[],"synced":null})",
        R"({"distname":"M","distPn":"P","ptype":"R","partIpn":4,"prices":[]})"}) {
    EXPECT_FALSE(qm::json::from_text<DistPart>(bad)) << bad;
  }
}

TEST(DistributorRecords, FieldMapAndDiscovery) {
  auto f = qm::json::from_text<FieldMap>(
      R"({"distName":"M","ptypeName":"R","distFieldName":"a","qmFieldName":"b"})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->dist_id, 0);
  EXPECT_EQ(f->ptype_id, 0);
  EXPECT_FALSE(qm::json::from_text<FieldMap>(R"({"distName":"M","ptypeName":"R","distFieldName":"a"})"));

  auto r = qm::json::from_text<DiscoveryResult>(
      R"({"ptypeName":"R","ptypeId":1,"distFields":[],"qmFields":[],"existingMappings":{"a":"x","a":"y"}})");
  ASSERT_TRUE(r);
  // A key repeated inside the map is allowed and its last value wins, whereas a repeated field of
  // a record is refused.
  EXPECT_EQ(r->existing_mappings.at("a"), "y");
  // Here ptypeId is required, while FieldMap reads a missing one as 0.
  EXPECT_FALSE(qm::json::from_text<DiscoveryResult>(
      R"({"ptypeName":"R","distFields":[],"qmFields":[],"existingMappings":{}})"));
}

TEST(DistributorRecords, OrdersAndLookUp) {
  auto named = [](std::string n, int32_t id = 0) {
    return Distributor{id, std::move(n), "p", false, {}, {}, {}};
  };
  std::vector<Distributor> list = {named("B"), named("a"), named("A"), named("AB")};
  std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.cmp(y) < 0; });
  std::vector<std::string> names;
  for (const auto& d : list) names.push_back(d.name);
  // Names sort by character code, so "B" (66) comes before "a" (97), and a prefix such as "A"
  // comes before "AB".
  EXPECT_EQ(names, (std::vector<std::string>{"A", "AB", "B", "a"}));
  EXPECT_EQ(named("A", 1).cmp(named("A", 2)), std::weak_ordering::equivalent);

  std::vector<Distributor> dup = {named("M", 1), named("M", 2)};
  // With duplicate names the first in the list wins, and the case must match.
  EXPECT_EQ(qm::api::distributor::find_by_name(dup, "M")->id, 1);
  EXPECT_EQ(qm::api::distributor::find_by_name(dup, "m"), std::nullopt);

  // x and y differ in both ids and in the last field, yet count as equivalent. Against z the
  // distributor's field decides, "f" before "g", and below "L" beats "M" although its part type
  // "Z" sorts later.
  FieldMap x{1, "M", 1, "R", "f", "own1"}, y{2, "M", 2, "R", "f", "own2"}, z{0, "M", 0, "R", "g", ""};
  EXPECT_EQ(x.cmp(y), std::weak_ordering::equivalent);
  EXPECT_EQ(x.cmp(z), std::weak_ordering::less);
  EXPECT_EQ((FieldMap{0, "L", 0, "Z", "z", ""}).cmp(x), std::weak_ordering::less);
  EXPECT_EQ((DiscoveryResult{"B", 1, {}, {}, {}}).cmp(DiscoveryResult{"a", 0, {}, {}, {}}),
            std::weak_ordering::less);
}

}  // namespace
