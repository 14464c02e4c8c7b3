#include "data/import/bom_csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv_test_file.hpp"

namespace {

using namespace qm::data::import;
using namespace qm::data::import::bom_csv;
using qm::boms::Item;
using qm::test::CsvFile;

CsvTable table(std::string text) {
  CsvFile f(text);
  auto t = csv_to_hash(f.path);
  EXPECT_TRUE(t) << t.error().message;
  return t ? *t : CsvTable{};
}

// One record of MFG, MPN, Type, Quantity and DNP cells through the import's checks.
TEST(BomCsv, ImportChecksInOrder) {
  struct Case {
    const char* record;
    const char* error;  // null: passes
    Item line;          // the line for part ipn 7
  };
  const Case cases[] = {
      {"ACME,X1,R,5,", nullptr, {"R", 7, 5, 0}},
      {"ACME,X1,R,+3,", nullptr, {"R", 7, 3, 0}},
      {"ACME,X1,R,-2,", nullptr, {"R", 7, -2, 0}},  // a negative quantity is kept
      {"ACME,X1,R,5,DNP", nullptr, {"R", 0, 0, 0}},
      {"ACME,X1,R,5,dnp", nullptr, {"R", 7, 5, 0}},  // only exactly "DNP" marks it
      {"ACME,X1,R,5,DNP ", nullptr, {"R", 7, 5, 0}},
      {"ACME,X1,R,,", nullptr, {"R", 7, 0, 0}},  // an empty cell: no quantity, as without the column
      // The quantity fails first, whatever else the record lacks; the message shows the cell.
      {",,, 5,", "bad quantity ' 5' in column 'Quantity': invalid digit found in string", {}},
      {"ACME,X1,R,9223372036854775808,",
       "bad quantity '9223372036854775808' in column 'Quantity': number too large to fit in target type", {}},
      {"ACME,X1,R,-9223372036854775809,",
       "bad quantity '-9223372036854775809' in column 'Quantity': number too small to fit in target type", {}},
      {"ACME,X1,R,\"5\n\x1b[2J\",",
       "bad quantity '5\\n\\u001b[2J' in column 'Quantity': invalid digit found in string", {}},
      {",,,1,", "Missing Manufacturer Name", {}},
      {"ACME,,,1,", "Missing Manufacturer Part Number", {}},
      {"ACME,X1,,1,", "Missing Part Type", {}},
      // A not-placed record is checked like any other.
      {"ACME,,R,5,DNP", "Missing Manufacturer Part Number", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    CsvTable t = table(std::string("MFG,MPN,Type,Quantity,DNP\n") + c.record + "\n");
    auto f = check_fields(t, 0);
    if (c.error) {
      ASSERT_FALSE(f);
      EXPECT_EQ(f.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(f) << f.error().message;
    EXPECT_EQ(f->line(7), c.line);
    EXPECT_EQ(f->mpn, "X1");
  }
}

// A bad cell of any length gives a message of bounded length.
TEST(BomCsv, BadQuantityCellIsQuotedShort) {
  CsvTable t = table("MFG,MPN,Type,Quantity\nACME,X1,R," + std::string(3005, 'x') + "\n");
  auto f = check_fields(t, 0);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message,
            "bad quantity '" + std::string(200, 'x') + "\u2026' in column 'Quantity': invalid digit found in string");
}

TEST(BomCsv, MissingColumnsAndIgnoredOnes) {
  CsvTable t = table("Notes,Type,MPN,MFG\nanything,C,X9,ACME\n");
  auto f = check_fields(t, 0);
  ASSERT_TRUE(f) << f.error().message;
  EXPECT_EQ(f->line(3), (Item{"C", 3, 0, 0}));  // no "Quantity" column: 0
  EXPECT_FALSE(f->dnp);
}

// The lookup's messages quote the cells short, their control characters escaped, whatever the cells hold.
TEST(BomCsv, LookupMessages) {
  const std::string big(200'000, 'x');
  const struct {
    std::string cell, quoted;
  } cases[] = {
      {"RC0603", "RC0603"},
      {"EVIL\x1b[2J\r\nX-Forged: 1", "EVIL\\u001b[2J\\r\\nX-Forged: 1"},
      {"a\x7f b\xC2\x85 c\xC2\x9f d\t", "a\\u007f b\\u0085 c\\u009f d\\t"},
      {big, big.substr(0, 200) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted.substr(0, 40));
    EXPECT_EQ(unknown_part_type_message(c.cell), "Part type " + c.quoted + " does not exist");
    EXPECT_EQ(part_not_found_message("capacitor", c.cell),
              "Could not find part with part type, MPN: capacitor | " + c.quoted);
    EXPECT_EQ(part_not_found_message(c.cell, "RC0603"),
              "Could not find part with part type, MPN: " + c.quoted + " | RC0603");
    VersionLines v;
    ASSERT_TRUE(v.add(1, {c.cell, 7, 1, 0}));
    EXPECT_EQ(v.add(2, {c.cell, 7, 2, 0}).error().message, "Duplicate part: " + c.quoted + " | IPN 7");
  }
}

TEST(BomCsv, VersionLinesRejectTheLaterDuplicate) {
  VersionLines v;
  EXPECT_TRUE(v.add(1, {"R", 1, 2, 0}));
  EXPECT_TRUE(v.add(2, {"R", 7, 1, 0}));
  EXPECT_TRUE(v.add(3, {"C", 7, 1, 0}));  // same ipn, other type
  EXPECT_TRUE(v.add(4, {"R", 9, 0, 0}));  // quantity 0 adds nothing ...
  EXPECT_TRUE(v.add(5, {"R", 9, 0, 0}));  // ... so it takes nothing either
  EXPECT_TRUE(v.add(6, {"R", 9, -4, 0}));
  EXPECT_EQ(v.lines(), (std::vector<Item>{{"R", 1, 2, 1}, {"R", 7, 1, 2}, {"C", 7, 1, 3}, {"R", 9, -4, 6}}));
  auto dup = v.add(8, {"R", 7, 3, 0});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "Duplicate part: R | IPN 7");
  EXPECT_EQ(v.lines().size(), 4u);
}

TEST(BomCsv, PreviewListsPlacedRecordsWithoutLookup) {
  CsvFile f(
      "MFG,MPN,Type,Quantity,DNP\n"
      "ACME,X1,R,5,\n"
      ",,,5,DNP\n"  // skipped before its checks
      "ACME,X2,C,-1,\n"
      "ACME,X3,C,0,dnp\n"
      "ACME,X4,C,,\n");
  auto lines = parse_csv_bom_lines(f.path);
  ASSERT_TRUE(lines) << lines.error().message;
  EXPECT_EQ(*lines, (std::vector<BomCsvLine>{{1, "ACME", "X1", "R", 5, 2},
                                             {3, "ACME", "X2", "C", -1, 4},
                                             {4, "ACME", "X3", "C", 0, 5},
                                             {5, "ACME", "X4", "C", 0, 6}}));

  CsvFile no_quantity("MFG,MPN,Type\nACME,X1,R\n");
  EXPECT_EQ(parse_csv_bom_lines(no_quantity.path).value(),
            (std::vector<BomCsvLine>{{1, "ACME", "X1", "R", 0, 2}}));
  // Each line keeps the file line its record starts on, past empty lines and line breaks inside quotes.
  CsvFile spread("MFG,MPN,Type\n\n\"ACME\nInc\",X1,R\nACME,X2,R\n");
  EXPECT_EQ(parse_csv_bom_lines(spread.path).value(),
            (std::vector<BomCsvLine>{{1, "ACME\nInc", "X1", "R", 0, 3}, {2, "ACME", "X2", "R", 0, 5}}));
  CsvFile header_only("MFG,MPN,Type,Quantity\n");
  EXPECT_TRUE(parse_csv_bom_lines(header_only.path).value().empty());
}

TEST(BomCsv, PreviewFailuresNameTheRecord) {
  struct Case {
    const char* records;
    const char* error;
  };
  const Case cases[] = {
      {"ACME,X1,R,1,\nACME,X2,R, 5,DNP\n",
       "record 2 (line 3): bad quantity ' 5' in column 'Quantity': invalid digit found in string"},
      {"ACME,X1,R,1,\n,X2,R,1,\n", "record 2 (line 3): Missing Manufacturer Name"},
      {"ACME,,R,1,\n", "record 1 (line 2): Missing Manufacturer Part Number"},
      // The file line is where the record starts, past empty lines and line breaks inside quotes.
      {"ACME,X1,R,1,\n\n\"ACME\nInc\",X2,R,1,\nACME,X3,,1,\n", "record 3 (line 6): Missing Part Type"},
      {"ACME,X1,R,1\n", "Failed to parse CSV line: record 1 (line 2) has 4 fields but the header has 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    CsvFile f(std::string("MFG,MPN,Type,Quantity,DNP\n") + c.records);
    auto lines = parse_csv_bom_lines(f.path);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().message, c.error);
  }
}

}  // namespace
