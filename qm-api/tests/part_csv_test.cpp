/*
 * Runs CSV text through the import and checks the parts, warnings or error that result. The helper
 * parts_of puts the text in a CsvFile, reads it with csv_to_hash and passes the table to
 * part_csv::parts_from_csv. Headers decide what a cell means: a plain name becomes an information
 * entry, a name ending in ":PN" opens a distributor's offer, and "name:Cost:quantity" adds a price
 * break to that offer. A bad quantity, price or record length fails the whole file, while a price
 * column whose distributor has no part-number column is skipped with a warning. The warning test
 * replaces the shared log sink and level, and has to put them out of use again before it ends.
 */
#include "data/import/part_csv.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/log.hpp"
#include "csv_test_file.hpp"

namespace {

using namespace qm::data::import;
using qm::Decimal;
using qm::Lifecycle;
using qm::parts::DistPart;
using qm::parts::Part;
using qm::parts::PriceBreak;
using qm::test::CsvFile;
namespace log = qm::log;

qm::Result<std::vector<Part>> parts_of(const std::string& text, const std::string& ptype = "IC") {
  CsvFile f(text);
  auto t = csv_to_hash(f.path);
  // The reading error is forwarded unchanged, so a test can compare messages from either stage
  // through one Result.
  if (!t) return tl::unexpected(t.error());
  return part_csv::parts_from_csv(*t, ptype);
}

Decimal dec(const char* s) {
  // The parse result is dereferenced unchecked, so pass text that Decimal accepts, such as "0.12",
  // without a currency sign.
  return *Decimal::parse(s);
}

TEST(PartCsv, BuildsThePartFromEveryKindOfColumn) {
  auto parts = parts_of(
      "MFG,MPN,Lifecycle,Supplier:PN,Supplier:Cost:100,Package,Note:x,Supplier:Cost:10,Other:PN\n"
      "ACME,X1,NRND,S-1,$0.12,SOT-23,y,0.15,\n");
  ASSERT_TRUE(parts) << parts.error().message;
  ASSERT_EQ(parts->size(), 1u);
  const Part& p = parts->front();
  // No column supplies ipn or q, so both stay 0; ptype comes from the argument of parts_of, not
  // from the file.
  EXPECT_EQ(p.ipn, 0);
  EXPECT_EQ(p.q, 0);
  EXPECT_EQ(p.ptype, "IC");
  EXPECT_EQ(p.mfg, "ACME");
  EXPECT_EQ(p.mpn, "X1");
  EXPECT_EQ(p.lifecycle, Lifecycle::NRND);
  EXPECT_EQ(p.info, (std::unordered_map<std::string, std::string>{{"Package", "SOT-23"}}));  // Note:x ignored
  ASSERT_EQ(p.dist.size(), 2u);
  const DistPart& s = p.dist.at("Supplier");
  EXPECT_EQ(s.dist_name, "Supplier");
  EXPECT_EQ(s.dist_pn, "S-1");
  // Quantities come from the headers and prices from the cells: "$0.12" under "Supplier:Cost:100"
  // gives 0.12 at 100. The breaks are not sorted by quantity, so 100 stays before 10.
  EXPECT_EQ(s.prices, (std::vector<PriceBreak>{{dec("0.12"), 100}, {dec("0.15"), 10}}));  // header order
  EXPECT_EQ(p.dist.at("Other").dist_pn, "");  // an empty part-number cell still adds the offer
}

TEST(PartCsv, PriceCells) {
  struct Case {
    const char* cell;
    std::optional<const char*> price;  // none: no break
  };
  // The currency bytes stand in a literal of their own because a hex escape takes in all hex
  // digits that follow it: "\xAC" written directly before 1.25 would be read as \xAC1.
  const Case cases[] = {
      {"12.50", "12.50"},
      {"$0.12", "0.12"},
      {"\xE2\x82\xAC"
       "1.25",
       "1.25"},  // euro sign
      {"\xC2\xA3"
       "3",
       "3"},
      {"5", "5"},
      {".5", "0.5"},
      {"+2.5", "2.5"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    // The cell comes last in a single record with quantity 1, so the result is one break at 1 or,
    // for an empty cell, no break rather than a price of zero.
    auto parts = parts_of(std::string("MPN,D:PN,D:Cost:1\nX1,D-1,") + c.cell + "\n");
    ASSERT_TRUE(parts) << parts.error().message;
    const auto& prices = parts->front().dist.at("D").prices;
    if (c.price) {
      EXPECT_EQ(prices, (std::vector<PriceBreak>{{dec(*c.price), 1}}));
    } else {
      EXPECT_TRUE(prices.empty());
    }
  }
}

TEST(PartCsv, InformationCells) {
  auto parts = parts_of("MPN,Pins,Package,Color\nX1,8,,r\n");
  ASSERT_TRUE(parts) << parts.error().message;
  // The empty Package cell leaves no entry at all, not an entry with an empty value.
  EXPECT_EQ(parts->front().info,
            (std::unordered_map<std::string, std::string>{{"Pins", "8"}, {"Color", "r"}}));
}

// The cell is read as a lifecycle name (its own tests cover every name); no column gives Unknown.
TEST(PartCsv, LifecycleColumn) {
  auto parts = parts_of("MPN,Lifecycle\nX1,Last Time Buy\nX2,obsolete\nX3,OBSOLETE\n");
  ASSERT_TRUE(parts) << parts.error().message;
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].lifecycle, Lifecycle::LastTimeBuy);
  EXPECT_EQ((*parts)[1].lifecycle, Lifecycle::Obsolete);
  // A spelling that isn't recognised does not fail the import as a bad price would; "OBSOLETE"
  // falls back to Unknown although "obsolete" is accepted.
  EXPECT_EQ((*parts)[2].lifecycle, Lifecycle::Unknown);

  auto no_column = parts_of("MPN\nX1\n");
  ASSERT_TRUE(no_column);
  EXPECT_EQ(no_column->front().lifecycle, Lifecycle::Unknown);
  EXPECT_EQ(no_column->front().mfg, "");
}

TEST(PartCsv, IgnoredColumnsAndDistributorNames) {
  // None of these colon headers becomes information, and D:Cost, D:Price:10, D:Cost:10:x and
  // D::Cost don't fit the price form, so they add no break. A part-number header may have a middle
  // section: D:x:PN gives D the number D-1, and :PN creates an offer under the empty name.
  auto parts = parts_of(
      "MPN,A:B,D:Cost,D:Price:10,D:Cost:10:x,D:x:PN,:PN,D::Cost\n"
      "X1,1.00,1.00,1.00,1.00,D-1,E-1,1.00\n");
  ASSERT_TRUE(parts) << parts.error().message;
  const Part& p = parts->front();
  EXPECT_TRUE(p.info.empty());
  ASSERT_EQ(p.dist.size(), 2u);
  EXPECT_EQ(p.dist.at("D").dist_pn, "D-1");  // the text before the first ":"
  EXPECT_TRUE(p.dist.at("D").prices.empty());
  EXPECT_EQ(p.dist.at("").dist_pn, "E-1");
}

TEST(PartCsv, PriceWithoutPartNumberColumnIsSkippedWithAWarning) {
  std::vector<std::string> warnings;
  log::set_sink([&](log::Level level, std::string_view, std::string_view msg) {
    if (level == log::Level::Warn) warnings.emplace_back(msg);
  });
  log::set_max_level(log::Level::Warn);
  auto parts = parts_of("MPN,D:PN,E:Cost:10,\"F\x1b[2J\r\nX:Cost:5\"\nX1,D-1,$1.00,1\nX2,D-2,$2.00,2\n");
  // Logging is turned off and the sink cleared before the first ASSERT, which leaves the test on
  // failure; the lambda refers to the local warnings vector and must not outlive it.
  log::set_max_level(log::Level::Off);
  log::set_sink({});
  ASSERT_TRUE(parts) << parts.error().message;
  EXPECT_EQ(parts->size(), 2u);
  EXPECT_EQ(parts->front().dist.count("E"), 0u);
  // There is one warning per skipped column, not per record: both records hold a price under both
  // headers, yet two messages are expected.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"[qm-api] CSV import: prices in column 'E:Cost:10' skipped: the "
                                      "file has no part-number column for distributor 'E'",
                                      "[qm-api] CSV import: prices in column 'F\\u001b[2J\\r\\nX:Cost:5' "
                                      "skipped: the file has no part-number column for distributor "
                                      "'F\\u001b[2J\\r\\nX'"}));
}

TEST(PartCsv, AnyFaultFailsTheWholeFile) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"MPN,D:PN,D:Cost:1k\n",  // even without records
       "Price column 'D:Cost:1k': the quantity '1k' is not an integer: invalid digit found in string"},
      {"MPN,D:PN,D:Cost:\nX1,D-1,\n",
       "Price column 'D:Cost:': the quantity '' is not an integer: cannot parse integer from empty string"},
      {"MPN,D:PN,D:Cost:1\nX1,D-1,1.0\n\nX2,D-2,$abc\nX3,D-3,2.0\n",
       "record 2 (line 4): the price in column 'D:Cost:1' is not a number"},
      {"MPN,D:PN,D:Cost:1\nX1,D-1,$\n", "record 1 (line 2): the price in column 'D:Cost:1' is not a number"},
      {"MPN,D:PN,D:Cost:1\nX1,D-1,\xE2\x82\xAC\n",
       "record 1 (line 2): the price in column 'D:Cost:1' is not a number"},
      // The file's column names and cells are quoted short, their control characters escaped.
      {"MPN,D:PN,\"D:Cost:1\x1b[2J\r\nX\"\n",
       "Price column 'D:Cost:1\\u001b[2J\\r\\nX': the quantity '1\\u001b[2J\\r\\nX' is not an integer: "
       "invalid digit found in string"},
      {"MPN,\"D\xC2\x85\x7f:PN\",\"D\xC2\x85\x7f:Cost:1\"\nX1,D-1,$abc\n",
       "record 1 (line 2): the price in column 'D\\u0085\\u007f:Cost:1' is not a number"},
      {"MPN,D:PN,D:Cost:1\nX1,D-1,1,000\n",
       "Failed to parse CSV line: record 1 (line 2) has 4 fields but the header has 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parts = parts_of(c.text);
    ASSERT_FALSE(parts);
    EXPECT_EQ(parts.error().message, c.error);
  }
}

TEST(PartCsv, HeaderOnlyGivesNoParts) {
  auto parts = parts_of("MFG,MPN,D:PN,D:Cost:10\n");
  ASSERT_TRUE(parts) << parts.error().message;
  EXPECT_TRUE(parts->empty());
}

}  // namespace
