/*
 * Checks how DateTime turns text, calendar fields and Unix seconds into one another. Most tests
 * walk a table of inputs with the text expected back, or with a mark that the input must be
 * refused. Times are held in UTC, so an offset read from text is applied at once and does not come
 * back when the time is written. The years 1 to 9999 are the limit, judged after the offset is
 * applied. The last tests go over the whole range in steps and through JSON, which uses the RFC
 * 3339 form.
 */
#include "core/datetime.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace qm {
namespace {

// Builds a time from UTC calendar fields. Fields that name no time fail the test, and the Unix
// epoch is returned so that the caller can go on.
DateTime at(int32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s, uint32_t ns = 0) {
  auto t = DateTime::from_civil({y, mo, d, h, mi, s, ns});
  EXPECT_TRUE(t.has_value());
  return t.value_or(DateTime{});
}

TEST(DateTimeTest, ReadsRfc3339AndWritesUtc) {
  struct Case {
    const char* text;
    const char* written;
  };
  // Offsets are subtracted, across days and years where need be. 23:30 on 29 February at -23:59 is
  // 47 hours 29 minutes after that day began, so 23:29 on 1 March. A local time in the year 0 is
  // accepted when its UTC time falls in the year 1.
  const Case cases[] = {
      {"2024-03-01 10:30:00.1234567891+0100", "2024-03-01T09:30:00.123456789Z"},
      {"2024-03-01T10:30:00+01:00", "2024-03-01T09:30:00Z"},
      {"2024-03-01t09:30:00z", "2024-03-01T09:30:00Z"},
      {"2024-03-01T09:30:00.25 UTC", "2024-03-01T09:30:00.250Z"},
      {"2024-03-01T09:30:00.123456utc \t", "2024-03-01T09:30:00.123456Z"},
      {"2024-03-01T09:30:00.000001Z", "2024-03-01T09:30:00.000001Z"},
      {"2024-03-01T09:30:00.000000001Z", "2024-03-01T09:30:00.000000001Z"},
      {"2024-03-01T09:30:00.000Z", "2024-03-01T09:30:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"},
      {"2024-02-29T23:30:00-23:59", "2024-03-01T23:29:00Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {"0000-12-31T23:30:00-01:00", "0001-01-01T00:30:00Z"},
  };
  for (const auto& c : cases) {
    auto t = DateTime::parse_rfc3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().message;
    EXPECT_EQ(t->to_rfc3339(), c.written) << c.text;
  }
}

TEST(DateTimeTest, RejectsInvalidRfc3339) {
  const char* cases[] = {
      "2024-03-01T10:30:00",        // no offset
      "2024-03-01T10:30:00.5",      // no offset after a fraction
      "2024-03-01T10:30:00+24:00",  // offset of 24 hours
      "2024-03-01T10:30:00-2400",   //
      "2024-03-01T10:30:00+01:60",  //
      "2024-03-01T10:30:00+01",     // offset without minutes
      "2024-03-01T10:30:00+1:00",   //
      "2024-03-01T10:30:00Z x",     // text after the offset
      "2024-03-01T10:30:00ZZ",      //
      "2024-03-01T10:30:00.Z",      // point without digits
      "2024-03-01  10:30:00Z",      // two spaces
      "2024-03-01_10:30:00Z",       //
      "2024-3-01T10:30:00Z",        // one-digit month
      "2023-02-29T00:00:00Z",       // no such day
      "2024-04-31T00:00:00Z",       //
      "2024-13-01T00:00:00Z",       //
      "2024-03-01T24:00:00Z",       // no such time of day
      "2024-03-01T10:60:00Z",       //
      "2024-03-01T10:30:60Z",       //
      "0001-01-01T00:30:00+01:00",  // before the year 1 in UTC
      "9999-12-31T23:30:00-01:00",  // after the year 9999 in UTC
      " 2024-03-01T10:30:00Z",      // leading white space
      "",
  };
  for (const char* text : cases) {
    auto t = DateTime::parse_rfc3339(text);
    // gtest evaluates the streamed text only when the check fails, which is just when t holds a
    // time to show.
    EXPECT_FALSE(t.has_value()) << text << " read as " << t->to_rfc3339();
    // EXPECT does not stop the test, so the error may be read only after making sure that there is
    // one.
    if (!t) {
      EXPECT_NE(t.error().message.find("invalid time"), std::string::npos) << t.error().message;
    }
  }
}

// The same time in three forms. The first two follow the rule of 3, 6 or 9 digits: 1500 ns is
// written as .000001500 and 120000 ns as .000120. The RFC 2822 form has no fraction.
TEST(DateTimeTest, TextForms) {
  struct Case {
    DateTime t;
    const char* rfc3339_offset;
    const char* utc_text;
    const char* rfc2822;
  };
  const Case cases[] = {
      {at(2024, 3, 1, 9, 30, 0), "2024-03-01T09:30:00+00:00", "2024-03-01 09:30:00 UTC",
       "Fri, 01 Mar 2024 09:30:00 +0000"},
      {at(2024, 3, 1, 9, 30, 0, 250000000), "2024-03-01T09:30:00.250+00:00", "2024-03-01 09:30:00.250 UTC",
       "Fri, 01 Mar 2024 09:30:00 +0000"},
      {at(2024, 12, 31, 23, 59, 59, 1500), "2024-12-31T23:59:59.000001500+00:00",
       "2024-12-31 23:59:59.000001500 UTC", "Tue, 31 Dec 2024 23:59:59 +0000"},
      {at(1969, 12, 31, 23, 59, 59, 120000), "1969-12-31T23:59:59.000120+00:00",
       "1969-12-31 23:59:59.000120 UTC", "Wed, 31 Dec 1969 23:59:59 +0000"},
      {at(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00+00:00", "0001-01-01 00:00:00 UTC",
       "Mon, 01 Jan 0001 00:00:00 +0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.to_rfc3339_offset(), c.rfc3339_offset);
    EXPECT_EQ(c.t.to_utc_text(), c.utc_text);
    EXPECT_EQ(c.t.to_rfc2822(), c.rfc2822);
    auto back = DateTime::parse_rfc2822(c.rfc2822);
    ASSERT_TRUE(back.has_value()) << c.rfc2822 << ": " << back.error().message;
    // Compares whole seconds because the fraction was lost in the text. For the time in 1969 both
    // sides are -1: the seconds are rounded down and the fraction counts forward from there.
    EXPECT_EQ(back->unix_seconds(), c.t.unix_seconds());
  }
}

TEST(DateTimeTest, ReadsRfc2822) {
  struct Case {
    const char* text;
    const char* utc;  // nullptr: invalid
  };
  // The weekday and the seconds may be left out, and a year of 24 is read as 2024. EST is five
  // hours behind UTC, so 04:30 becomes 09:30. A weekday that is given must fit the date: 1 March
  // 2024 was a Friday, so "Sat" is refused.
  const Case cases[] = {
      {"Fri, 01 Mar 2024 09:30:00 GMT", "2024-03-01T09:30:00Z"},
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"fri, 01 mar 2024 09:30:00 gmt", "2024-03-01T09:30:00Z"},
      {"1 Mar 2024 10:30 +0100", "2024-03-01T09:30:00Z"},
      {"Fri, 01 Mar 2024 04:30:00 EST", "2024-03-01T09:30:00Z"},
      {"Thu, 29 Feb 2024 23:30:00 -0130", "2024-03-01T01:00:00Z"},
      {"Fri, 01 Mar 24 09:30:00 UT", "2024-03-01T09:30:00Z"},
      {"Sat, 01 Mar 2024 09:30:00 GMT", nullptr},  // weekday does not match
      {"Fri, 01 Mar 2024 09:30:00", nullptr},      // no zone
      {"Fri, 01 Mar 2024 09:30:00 XYZ", nullptr},
      {"Fri, 01 Mar 2024 09:30:00 +2400", nullptr},
      {"Thu, 30 Feb 2024 09:30:00 GMT", nullptr},
      {"Fri, 01 Foo 2024 09:30:00 GMT", nullptr},
      {"Fri, 01 Mar 2024 09:30:00 GMT junk", nullptr},
      {"Fri 01 Mar 2024 09:30:00 GMT", nullptr},
      {"120", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = DateTime::parse_rfc2822(c.text);
    if (c.utc) {
      ASSERT_TRUE(t.has_value()) << c.text << ": " << t.error().message;
      EXPECT_EQ(t->to_rfc3339(), c.utc) << c.text;
    } else {
      EXPECT_FALSE(t.has_value()) << c.text << " read as " << t->to_rfc3339();
    }
  }
}

// Both limits are themselves valid and one second beyond either is not. Nanoseconds run up to
// 999999999.
TEST(DateTimeTest, RangeOfUnixSeconds) {
  EXPECT_EQ(DateTime::from_unix(DateTime::kMinUnix)->to_rfc3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(DateTime::from_unix(DateTime::kMaxUnix, 999999999)->to_rfc3339(),
            "9999-12-31T23:59:59.999999999Z");
  EXPECT_FALSE(DateTime::from_unix(DateTime::kMinUnix - 1));
  EXPECT_FALSE(DateTime::from_unix(DateTime::kMaxUnix + 1));
  EXPECT_FALSE(DateTime::from_unix(0, 1000000000));
  EXPECT_EQ(DateTime().to_rfc3339(), "1970-01-01T00:00:00Z");
  // 30 years of 365 days, 7 leap days and the 60 days of January and February 2000 make 11017
  // days, times 86400 seconds.
  EXPECT_EQ(at(2000, 3, 1, 0, 0, 0).unix_seconds(), 951868800);

  // The leap year rule in its three forms: 2023 is not divisible by 4, 2000 is divisible by 400,
  // and 1900 is divisible by 100 but not by 400.
  EXPECT_FALSE(DateTime::from_civil({2023, 2, 29, 0, 0, 0, 0}));
  EXPECT_TRUE(DateTime::from_civil({2000, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_civil({1900, 2, 29, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_civil({0, 12, 31, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_civil({10000, 1, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(DateTime::from_civil({2024, 1, 1, 0, 0, 0, 1000000000}));
  EXPECT_LT(at(2024, 1, 1, 0, 0, 0), DateTime::now());
}

TEST(DateTimeTest, CivilDaysRoundTripOverTheWholeRange) {
  // Every 997th day from the first to the last: calendar fields and Unix seconds agree both ways.
  for (int64_t s = DateTime::kMinUnix; s <= DateTime::kMaxUnix; s += 997 * 86400 + 3601) {
    // The extra 3601 seconds in the step move the time of day on by an hour and a second each
    // time, so hours, minutes and seconds vary along with the date. The 7 ns show that the
    // fraction survives and force nine digits in the text.
    auto t = DateTime::from_unix(s, 7);
    ASSERT_TRUE(t);
    auto back = DateTime::from_civil(t->civil());
    ASSERT_TRUE(back) << s;
    ASSERT_EQ(*back, *t) << s;
    auto read = DateTime::parse_rfc3339(t->to_rfc3339());
    ASSERT_TRUE(read) << t->to_rfc3339();
    ASSERT_EQ(*read, *t);
  }
}

TEST(DateTimeTest, Json) {
  auto t = json::from_text<DateTime>("\"2024-03-01 10:30:00.1234567891+0100\"");
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(json::to_text(*t), "\"2024-03-01T09:30:00.123456789Z\"");
  auto first = json::from_text<DateTime>("\"0001-01-01T00:00:00Z\"");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(json::to_text(*first), "\"0001-01-01T00:00:00Z\"");
  // Escapes are decoded before the time is read.
  auto escaped = json::from_text<DateTime>("\"2024-03-01T10:30:00\\u005a\"");
  ASSERT_TRUE(escaped.has_value()) << escaped.error().message;
  EXPECT_EQ(json::to_text(*escaped), "\"2024-03-01T10:30:00Z\"");

  struct Case {
    const char* json;
    const char* error_start;
  };
  const Case cases[] = {
      {"\"2024-03-01T10:30:00\"", "invalid time"},
      {"\"2024-03-01T10:30:00+24:00\"", "invalid time"},
      {"\"2024-03-01\\u001b[31m\"", "invalid time \"2024-03-01\\u001b[31m\""},
      {"1709285400", "wrong type"},
      {"null", "wrong type"},
      {"[\"2024-03-01T10:30:00Z\"]", "wrong type"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<DateTime>(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    // rfind from position 0 finds the text only at the very start, so this tests a prefix without
    // searching the rest.
    EXPECT_EQ(r.error().message.rfind(c.error_start, 0), 0u) << c.json << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace qm
