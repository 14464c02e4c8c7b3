/*
 * Checks how Lifecycle values convert to and from numbers, JSON and display text, and how they
 * sort. Tables of cases drive the conversion tests, with each row run through the same assertions.
 * The two readers treat bad input differently: json::from_text returns an error, while
 * lifecycle_from falls back to Lifecycle::Unknown. The tests share no state, so their order does
 * not matter.
 */
#include "lifecycle/lifecycle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "json/record.hpp"

namespace qm {
namespace {

TEST(LifecycleTest, NamesDisplayAndJsonRoundTrip) {
  struct Case {
    Lifecycle l;
    int32_t number;
    const char* json;
    const char* display;
  };
  // MaxStatus has its own number and JSON name but shares the display text "Unknown" with number
  // 0, so display text alone cannot tell the two apart.
  const Case cases[] = {
      {Lifecycle::Unknown, 0, "\"unknown\"", "Unknown"},
      {Lifecycle::Production, 1, "\"production\"", "Production"},
      {Lifecycle::NRND, 2, "\"nrnd\"", "NRND"},
      {Lifecycle::LastTimeBuy, 3, "\"lastTimeBuy\"", "Last Time Buy"},
      {Lifecycle::Obsolete, 4, "\"obsolete\"", "Obsolete"},
      {Lifecycle::MaxStatus, 5, "\"maxStatus\"", "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(c.l), c.number);
    EXPECT_EQ(display_text(c.l), c.display);
    EXPECT_EQ(json::to_text(c.l), c.json);
    // A lone JSON string has nothing to indent, so the pretty style must give the same text.
    EXPECT_EQ(json::to_text(c.l, json::Writer::Style::Pretty), c.json);
    auto back = json::from_text<Lifecycle>(c.json);
    // Must be an ASSERT: the next line dereferences the result, which is valid only when it holds
    // a value.
    ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error().message;
    EXPECT_EQ(*back, c.l);
    // Display text back through lifecycle_from: every value but MaxStatus returns.
    EXPECT_EQ(lifecycle_from(display_text(c.l)), c.l == Lifecycle::MaxStatus ? Lifecycle::Unknown : c.l);
  }
}

TEST(LifecycleTest, ReadsJson) {
  struct Case {
    const char* json;
    bool ok;
    // Compared only when ok is true; failing rows leave it {}, which is number 0, Unknown.
    Lifecycle expected;
  };
  // Two shapes are accepted: the exact JSON name as a string, or an object with that name as its
  // single key and null as its value. Display spellings, numbers, arrays and objects with two keys
  // are errors.
  const Case cases[] = {
      {"\"lastTimeBuy\"", true, Lifecycle::LastTimeBuy},
      {"{\"obsolete\": null}", true, Lifecycle::Obsolete},
      {"\"LastTimeBuy\"", false, {}},
      {"\"Last Time Buy\"", false, {}},
      {"\"Production\"", false, {}},
      {"\"NRND\"", false, {}},
      {"\"1\"", false, {}},
      {"1", false, {}},
      {"null", false, {}},
      {"[\"nrnd\"]", false, {}},
      {"{}", false, {}},
      {"{\"nrnd\": null, \"obsolete\": null}", false, {}},
      {"{\"nrnd\": 0}", false, {}},
      {"{\"NRND\": null}", false, {}},
  };
  for (const auto& c : cases) {
    auto l = json::from_text<Lifecycle>(c.json);
    ASSERT_EQ(l.has_value(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(*l, c.expected) << c.json;
    }
  }
  // An unknown name lists the accepted ones.
  auto bad = json::from_text<Lifecycle>("\"Obsolete\"");
  ASSERT_FALSE(bad.has_value());
  for (const char* name : {"unknown", "production", "nrnd", "lastTimeBuy", "obsolete", "maxStatus"})
    EXPECT_NE(bad.error().message.find(name), std::string::npos) << bad.error().message;
}

TEST(LifecycleTest, FromText) {
  struct Case {
    const char* text;
    Lifecycle expected;
  };
  // Display and JSON spellings both match, but only exactly: case and surrounding spaces count.
  // "maxStatus" gives Unknown here, although the JSON reader accepts it.
  const Case cases[] = {
      {"Production", Lifecycle::Production},
      {"production", Lifecycle::Production},
      {"NRND", Lifecycle::NRND},
      {"nrnd", Lifecycle::NRND},
      {"Last Time Buy", Lifecycle::LastTimeBuy},
      {"lastTimeBuy", Lifecycle::LastTimeBuy},
      {"Obsolete", Lifecycle::Obsolete},
      {"obsolete", Lifecycle::Obsolete},
      {"PRODUCTION", Lifecycle::Unknown},
      {" Production", Lifecycle::Unknown},
      {"Production ", Lifecycle::Unknown},
      {"Nrnd", Lifecycle::Unknown},
      {"last time buy", Lifecycle::Unknown},
      {"Unknown", Lifecycle::Unknown},
      {"unknown", Lifecycle::Unknown},
      {"maxStatus", Lifecycle::Unknown},
      {"", Lifecycle::Unknown},
  };
  // The quotes in the failure message make a stray space or an empty text visible.
  for (const auto& c : cases) EXPECT_EQ(lifecycle_from(c.text), c.expected) << '"' << c.text << '"';
}

TEST(LifecycleTest, SortsByNumber) {
  // Holds each of the six values once, out of order, so after sorting index i must hold number i;
  // LastTimeBuy, for example, ends at index 3.
  std::vector<Lifecycle> v = {Lifecycle::MaxStatus,   Lifecycle::Obsolete,   Lifecycle::Unknown,
                              Lifecycle::LastTimeBuy, Lifecycle::Production, Lifecycle::NRND};
  std::sort(v.begin(), v.end());
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int32_t>(v[static_cast<size_t>(i)]), i);
  EXPECT_LT(Lifecycle::Unknown, Lifecycle::Production);
}

}  // namespace
}  // namespace qm
