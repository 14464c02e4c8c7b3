/*
 * Checks the CSV reader and the integer reader used on text cells. Each reading case writes its
 * exact bytes to a temporary file, calls csv_to_hash on the path, and compares either the columns
 * and records or the complete error message. A failed read gives an error and no partial table.
 * The wording of the errors is part of what is checked, so changing a message means changing the
 * cases here.
 */
#include "data/import/csv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "csv_test_file.hpp"
#include "temp_files.hpp"

namespace {

using qm::data::import::csv_to_hash;
using qm::data::import::read_i64;
using qm::test::CsvFile;
using Rows = std::vector<std::vector<std::string>>;

// Copies the cells into plain strings, so that a whole table can be compared with the literal rows
// of a case.
Rows rows(const qm::data::import::CsvTable& t) {
  Rows out;
  for (size_t r = 0; r < t.size(); ++r) {
    auto cells = t.row(r);
    out.emplace_back(cells.begin(), cells.end());
  }
  return out;
}

TEST(CsvReader, ReadsQuotingAndLineEndings) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> columns;
    Rows records;
  };
  // With a repeated name the later cell overwrites the earlier one in the first column's place:
  // header a,b,a with 1,2,3 gives columns a,b and the record 3,2. Doubled quotes shrink to one,
  // and spaces and tabs around a cell are data. An empty line is skipped, but a line of two commas
  // is a record of three empty cells.
  const Case cases[] = {
      {"LF", "a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"CRLF, no CR left in the last cell", "a,b\r\n1,2\r\n3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"lone CR", "a,b\r1,2\r3,4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"no final line break", "a,b\n1,2", {"a", "b"}, {{"1", "2"}}},
      {"quoted comma, doubled quote",
       "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n",
       {"a", "b"},
       {{"x,y", "say \"hi\""}}},
      {"line breaks inside quotes kept",
       "a,b\n\"1\n2\",\"3\r\n4\"\r\n\"5\r6\",\"\"\n",
       {"a", "b"},
       {{"1\n2", "3\r\n4"}, {"5\r6", ""}}},
      {"records after quoted cells that shrink",
       "a,b\n\"\"\"x\"\"\",\"y\"\nplain,\"p\"\"q\"\nlast,one\n",
       {"a", "b"},
       {{"\"x\"", "y"}, {"plain", "p\"q"}, {"last", "one"}}},
      {"no trimming", "a , b\n 1 ,\t2\t\n", {"a ", " b"}, {{" 1 ", "\t2\t"}}},
      {"empty cells", "a,b,c\n,,\n", {"a", "b", "c"}, {{"", "", ""}}},
      {"quote inside an unquoted cell is text", "a\n6\" ruler\n", {"a"}, {{"6\" ruler"}}},
      {"byte-order mark dropped", "\xEF\xBB\xBFMPN,q\nX,1\n", {"MPN", "q"}, {{"X", "1"}}},
      {"empty lines skipped", "a,b\n\n1,2\r\n\r\n\n3,4\n\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"repeated name: first place, last cell", "a,b,a\n1,2,3\n", {"a", "b"}, {{"3", "2"}}},
      {"only a header", "MFG,MPN\n", {"MFG", "MPN"}, {}},
      {"empty file", "", {}, {}},
      {"UTF-8 kept", "Name\n\xE2\x82\xAC \xC3\xA9\n", {"Name"}, {{"\xE2\x82\xAC \xC3\xA9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed when this object goes out of scope, so it must outlive the read below.
    CsvFile f(c.text);
    auto t = csv_to_hash(f.path);
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->columns(), c.columns);
    EXPECT_EQ(rows(*t), c.records);
  }
}

TEST(CsvReader, CellByColumnName) {
  CsvFile f("MPN,Type\nX1,R\n");
  auto t = csv_to_hash(f.path);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->cell(0, "Type"), "R");
  EXPECT_EQ(t->cell(0, "type"), std::nullopt);  // names are case-sensitive
}

TEST(CsvReader, FirstBadRecordFailsTheWholeRead) {
  const std::string prefix = "Failed to parse CSV line: ";
  struct Case {
    std::string text;
    std::string fault;
  };
  const Case cases[] = {
      {"a,b,c\n1,2,3\n4,5\n", "record 2 (line 3) has 2 fields but the header has 3"},
      {"a,b\n1,2\n3,4,5\n", "record 2 (line 3) has 3 fields but the header has 2"},
      // Record and line numbers differ once a quoted cell spans lines or an empty line is skipped.
      {"a,b\n\"x\ny\",1\n\n1,2,3\n", "record 2 (line 5) has 3 fields but the header has 2"},
      {"a,b\r\n\"x\r\ny\",1\r\n\r\n1\r\n", "record 2 (line 5) has 1 field but the header has 2"},
      {"a,b\r\"x\ry\",1\r\r1\r", "record 2 (line 5) has 1 field but the header has 2"},
      {"a,b\n1,2\n\"open,3\n4,5\n", "record 2 (line 3) has a quoted field that is not closed"},
      {"a,b\n\"x\"y,1\n", "record 1 (line 2) has text after the closing quote of field 1"},
      {"a,b\n1,2\nok,\xFF\n", "record 2 (line 3) is not valid UTF-8"},
      {"a,b\n1,\xC0\xAF\n", "record 1 (line 2) is not valid UTF-8"},  // overlong form
      {"a,\xE2\x82\n1,2\n", "header (line 1) is not valid UTF-8"},    // cut short
      {"\"a,b\n", "header (line 1) has a quoted field that is not closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CsvFile f(c.text);
    auto t = csv_to_hash(f.path);
    ASSERT_FALSE(t);
    // The full text is compared, so the prefix, the place and the singular "1 field" all count.
    EXPECT_EQ(t.error().message, prefix + c.fault);
  }
}

TEST(CsvReader, FileThatCannotBeOpened) {
  const std::string missing = (std::filesystem::path(::testing::TempDir()) / "no-such-file.csv").string();
  EXPECT_EQ(csv_to_hash(missing).error().message,
            "Failed to open CSV file '" + missing + "': No such file or directory");
  // On POSIX a directory can be opened for reading and fails only at the read, so it needs its own
  // answer.
  const std::string dir = ::testing::TempDir();
  EXPECT_EQ(csv_to_hash(dir).error().message, "Failed to open CSV file '" + dir + "': Is a directory");
  // A FIFO or a device is refused at once: nothing waits for a writer or reads without end.
  qm::test::TempDir fifos;
  const std::string fifo = fifos.file("parts.csv");
  // mkfifo fails if the name already exists; the folder made for this test keeps the name free.
  // The assertion stops here, since without the FIFO the next check would see a missing file
  // instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(csv_to_hash(fifo).error().message, "Failed to open CSV file '" + fifo + "': not a regular file");
  EXPECT_EQ(csv_to_hash("/dev/zero").error().message,
            "Failed to open CSV file '/dev/zero': not a regular file");
  // The path is quoted short, its control characters escaped.
  EXPECT_EQ(csv_to_hash("/nonexistent/a\x1b[2J\r\nb.csv").error().message,
            "Failed to open CSV file '/nonexistent/a\\u001b[2J\\r\\nb.csv': No such file or directory");
}

TEST(IntegerReader, ReadsSignedDecimalWithItsWording) {
  struct Case {
    const char* text;
    int64_t value;
    const char* error;
  };
  // A null error marks a case that must succeed; otherwise the value is not looked at. Both ends
  // of int64_t are read, and one step beyond either gives its own message. In the last case the
  // nineteenth 9 already exceeds the maximum, so the overflow is reported before the x is reached.
  const Case cases[] = {
      {"42", 42, nullptr},
      {"+3", 3, nullptr},
      {"-2", -2, nullptr},
      {"007", 7, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"", 0, "cannot parse integer from empty string"},
      {" 5", 0, "invalid digit found in string"},
      {"5 ", 0, "invalid digit found in string"},
      {"1.5", 0, "invalid digit found in string"},
      {"-", 0, "invalid digit found in string"},
      {"+-1", 0, "invalid digit found in string"},
      {"9223372036854775808", 0, "number too large to fit in target type"},
      {"-9223372036854775809", 0, "number too small to fit in target type"},
      {"99999999999999999999x", 0, "number too large to fit in target type"},  // read left to right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = read_i64(c.text);
    if (c.error) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, c.error);
    } else {
      ASSERT_TRUE(v) << v.error().message;
      EXPECT_EQ(*v, c.value);
    }
  }
}

}  // namespace
