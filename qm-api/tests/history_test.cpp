/*
 * Feeds JSON text to the reader of a part's stock history and checks what comes out: entries in
 * the order given, or failure of the whole text. Both tests build on one valid part record, so a
 * failure there points at the entries.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/record.hpp"
#include "parts/history.hpp"

namespace {

using qm::parts::history::PartStockHistory;
using qm::parts::history::PartStockHistoryEntry;

const std::string kPart =
    R"({"ipn":5,"lifecycle":"production","ptype":"R","mpn":"M","mfg":"F","timeCreated":"2024-03-01T09:30:00Z",)"
    R"("timeModified":"2024-03-01T09:30:00Z","dist":{},"info":{}})";

// `entries` is spliced in as raw JSON, so it must bring its own brackets.
std::string history(const std::string& entries) {
  return R"({"part":)" + kPart + R"(,"entries":)" + entries + "}";
}

TEST(History, ReadsEntriesInOrder) {
  // The times are deliberately unsorted, so sorting would show. The third entry is in array form,
  // its values placed by position.
  auto h = qm::json::from_text<PartStockHistory>(history(
      R"([{"sensorSn":"S2","quantity":10,"timestamp":"2024-03-02T00:00:00+02:00","partType":"R","partIpn":5},)"
      R"({"sensorSn":"S1","quantity":-3,"timestamp":"2024-03-01T00:00:00Z","partType":null},)"
      R"(["S3",9223372036854775807,"2024-03-03T00:00:00Z",null,null]])"));
  ASSERT_TRUE(h) << h.error().message;
  EXPECT_EQ(h->part.ipn, 5);
  ASSERT_EQ(h->entries.size(), 3u);
  EXPECT_EQ(h->entries[0].sensor_sn, "S2");
  // Midnight at +02:00 is 22:00 UTC the day before.
  EXPECT_EQ(h->entries[0].timestamp.to_rfc3339(), "2024-03-01T22:00:00Z");
  EXPECT_EQ(h->entries[0].part_type, "R");
  EXPECT_EQ(h->entries[0].part_ipn, 5);
  EXPECT_EQ(h->entries[1].quantity, -3);
  EXPECT_EQ(h->entries[1].part_type, std::nullopt);
  EXPECT_EQ(h->entries[1].part_ipn, std::nullopt);
  EXPECT_EQ(h->entries[2].sensor_sn, "S3");

  EXPECT_EQ(qm::json::from_text<PartStockHistory>(qm::json::to_text(*h)), h);
  // The history itself may also be an array: part first, then entries.
  auto empty = qm::json::from_text<PartStockHistory>("[" + kPart + ",[]]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
}

TEST(History, AnyBrokenPieceFailsTheWhole) {
  // In turn: no timestamp, no UTC offset, quantity one past the int64 maximum, fractional partIpn,
  // an array one value short (absent optionals need null there), a number after a valid entry.
  const char* bad_entries[] = {
      R"([{"sensorSn":"S","quantity":1}])",
      R"([{"sensorSn":"S","quantity":1,"timestamp":"2024-03-01T00:00:00"}])",
      R"([{"sensorSn":"S","quantity":9223372036854775808,"timestamp":"2024-03-01T00:00:00Z"}])",
      R"([{"sensorSn":"S","quantity":1,"timestamp":"2024-03-01T00:00:00Z","partIpn":1.5}])",
      R"([["S",1,"2024-03-01T00:00:00Z",null]])",
      R"([{"sensorSn":"S","quantity":1,"timestamp":"2024-03-01T00:00:00Z"}, 5])",
  };
  for (const char* entries : bad_entries)
    EXPECT_FALSE(qm::json::from_text<PartStockHistory>(history(entries))) << entries;
  EXPECT_FALSE(qm::json::from_text<PartStockHistory>(R"({"entries":[]})"));
  // Missing entries are an error, unlike an empty list.
  EXPECT_FALSE(qm::json::from_text<PartStockHistory>(R"({"part":)" + kPart + "}"));
  EXPECT_FALSE(qm::json::from_text<PartStockHistory>(R"({"part":{"ipn":1},"entries":[]})"));
}

}  // namespace
