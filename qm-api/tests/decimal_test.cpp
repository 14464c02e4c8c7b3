/*
 * Checks Decimal, a number of up to 96 bits with a sign and at most 28 decimal places, in parsing,
 * comparison, arithmetic and conversion to and from double and JSON. The tables compare results as
 * text, so they check the number of places kept as well as the value. Excess places are rounded
 * half to even, while a whole part that does not fit gives no result. JSON output goes by way of
 * the nearest double, so a value with many digits can be written with fewer than it holds.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/record.hpp"

namespace qm {
namespace {

constexpr const char* kMax = "79228162514264337593543950335";  // 2^96 - 1

// For literals that a test knows to be valid: a bad one fails the test and counts as zero from
// there on.
Decimal dec(const char* text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal{});
}

TEST(DecimalTest, ParsesAndKeepsScale) {
  struct Case {
    const char* text;
    const char* shown;  // nullptr: not a decimal or out of range
  };
  // An exponent shifts the places: 1.2345e1 has 4 - 1 = 3 of them, and 1.5e+2 becomes 150 with
  // none. Zero loses its sign but keeps its places. A tie at the 28th place goes to the even
  // digit, so a final 8 followed by 5 stays and a 7 followed by 5 becomes 8, while any further
  // digit that is not zero turns the tie into rounding up.
  const Case cases[] = {
      {"12.345", "12.345"},
      {"-3", "-3"},
      {"+0.5", "0.5"},
      {"0.10", "0.10"},
      {"-0.0", "0.0"},
      {"1.2345e1", "12.345"},
      {"5E-3", "0.005"},
      {"1.5e+2", "150"},
      {"1e28", "10000000000000000000000000000"},
      {".5", "0.5"},
      {"5.", "5"},
      {kMax, kMax},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"79228162514264337593543950336", nullptr},  // 2^96
      {"1e29", nullptr},
      {"1e999999999999999999999", nullptr},
      {"1e-999999999999999999999", "0.0000000000000000000000000000"},
      // Digits beyond 28 places are rounded half to even.
      {"0.12345678901234567890123456785", "0.1234567890123456789012345678"},
      {"0.12345678901234567890123456775", "0.1234567890123456789012345678"},
      {"0.123456789012345678901234567850001", "0.1234567890123456789012345679"},
      {"0.00000000000000000000000000005", "0.0000000000000000000000000000"},
      {"0.000000000000000000000000000051", "0.0000000000000000000000000001"},
      // Too many digits for 96 bits: fewer places are kept.
      {"7922816251426433759354395033.45", "7922816251426433759354395033.4"},
      {"79228162514264337593543950335.4999999", kMax},
      {"79228162514264337593543950335.5", nullptr},
      {"1234567890123456789012345678901234567890123456789e-30", "1234567890123456789.0123456789"},
      {"", nullptr},
      {"-", nullptr},
      {".", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"1.2.3", nullptr},
      {" 1", nullptr},
      {"1 ", nullptr},
      {"0x10", nullptr},
      {"nan", nullptr},
      {"--1", nullptr},
  };
  for (const auto& c : cases) {
    auto d = Decimal::parse(c.text);
    if (c.shown) {
      ASSERT_TRUE(d.has_value()) << c.text;
      EXPECT_EQ(d->to_string(), c.shown) << c.text;
    } else {
      EXPECT_FALSE(d.has_value()) << c.text << " read as " << d->to_string();
    }
  }
}

// Trailing zeros and the sign of zero do not count in comparisons, unlike in to_string.
TEST(DecimalTest, ComparesByValue) {
  EXPECT_EQ(dec("0.10"), dec("0.1"));
  EXPECT_EQ(dec("-0.00"), dec("0"));
  EXPECT_LT(dec("-2"), dec("-1.5"));
  EXPECT_LT(dec("-0.001"), dec("0"));
  EXPECT_LT(dec("0.0000000000000000000000000001"), dec("0.001"));
  // Bringing both sides to one decimal place would multiply kMax by 10, which no longer fits 96
  // bits, so the comparison has to manage without storing such a value. The next line needs a
  // factor of 10^28.
  EXPECT_GT(dec(kMax), dec("7922816251426433759354395033.5"));
  EXPECT_LT(dec("-79228162514264337593543950335"), dec("-7.9228162514264337593543950335"));
  EXPECT_NE(dec("1.0000000000000000000000000001"), dec("1"));
}

TEST(DecimalTest, Arithmetic) {
  enum Op { Add, Sub, Mul, Div };
  struct Case {
    const char* a;
    Op op;
    const char* b;
    const char* result;  // nullptr: none
  };
  // Sums keep the larger number of places, as in -1.5 - -1.5 = 0.0, and products add them up, as
  // in 1.25 * -0 = 0.00. Division adds places as needed: 10 / 4 is 2.5. 100000 / 3 stops at 24
  // places, since 5 + 24 = 29 digits is as much as 96 bits can hold here.
  const Case cases[] = {
      {"0.1", Add, "0.2", "0.3"},
      {"1.5", Add, "-2.25", "-0.75"},
      {"-1.5", Sub, "-1.5", "0.0"},
      {"0.1", Sub, "1", "-0.9"},
      {kMax, Add, "0", kMax},
      {kMax, Add, "1", nullptr},
      {kMax, Sub, "-1", nullptr},
      {"-79228162514264337593543950335", Sub, "1", nullptr},
      {kMax, Add, "0.4", kMax},  // the exact sum needs more than 96 bits: rounded to fit
      {kMax, Sub, kMax, "0"},
      {"0.1", Mul, "3", "0.3"},
      {"-0.1", Mul, "0.1", "-0.01"},
      {"1.25", Mul, "-0", "0.00"},
      {"39614081257132168796771975167", Mul, "2", "79228162514264337593543950334"},
      {"39614081257132168796771975168", Mul, "2", nullptr},
      {kMax, Mul, "1.0000000000000000000000000001", nullptr},
      {kMax, Mul, kMax, nullptr},
      // Scales adding up beyond 28 places are rounded half to even.
      {"0.00000000000001", Mul, "0.000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000001", Mul, "0.000000000000025", "0.0000000000000000000000000002"},
      {"1.0000000000000000000000000001", Mul, "1.0000000000000000000000000001",
       "1.0000000000000000000000000002"},
      {"1", Div, "3", "0.3333333333333333333333333333"},
      {"2", Div, "3", "0.6666666666666666666666666667"},
      {"10", Div, "4", "2.5"},
      {"-7.50", Div, "2.5", "-3.0"},
      {"1", Div, "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {kMax, Div, "0.1", nullptr},
      {kMax, Div, "-1", "-79228162514264337593543950335"},
      {"100000", Div, "3", "33333.333333333333333333333333"},
      {"1", Div, "0", nullptr},
      {"0", Div, "0.0", nullptr},
  };
  for (const auto& c : cases) {
    const Decimal a = dec(c.a), b = dec(c.b);
    std::optional<Decimal> r;
    switch (c.op) {
      case Add:
        r = a.checked_add(b);
        break;
      case Sub:
        r = a.checked_sub(b);
        break;
      case Mul:
        r = a.checked_mul(b);
        break;
      case Div:
        r = a.checked_div(b);
        break;
    }
    // The operation appears as its number in the enum, so "op0" in a failure message is an
    // addition and "op3" a division.
    const std::string what = std::string(c.a) + " op" + std::to_string(c.op) + " " + c.b;
    if (c.result) {
      ASSERT_TRUE(r.has_value()) << what;
      EXPECT_EQ(r->to_string(), c.result) << what;
    } else {
      EXPECT_FALSE(r.has_value()) << what << " = " << r->to_string();
    }
  }
}

// With doubles 0.1 + 0.1 + 0.1 gives 0.30000000000000004. from_double takes the shortest text that
// names the double, here 0.1, and the arithmetic from there on is exact.
TEST(DecimalTest, TenthTimesThreeIsExactlyThreeTenths) {
  const Decimal tenth = *Decimal::from_double(0.1);
  EXPECT_EQ(tenth.checked_mul(Decimal::from_int(3)), dec("0.3"));
  EXPECT_EQ(tenth.checked_add(tenth)->checked_add(tenth), dec("0.3"));
}

TEST(DecimalTest, DoubleConversions) {
  struct Case {
    double d;
    const char* shown;  // nullptr: none
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Values too small for 28 places become zero, but those too large are refused: 7.9e28 is just
  // below the limit of about 7.92e28 and 8e28 is above it.
  const Case cases[] = {
      {0.1, "0.1"},
      {12.345, "12.345"},
      {-3.0, "-3"},
      {1e15, "1000000000000000"},
      {1.5e-7, "0.00000015"},
      {5e-324, "0.0000000000000000000000000000"},
      {1e-29, "0.0000000000000000000000000000"},
      {7.9e28, "79000000000000000000000000000"},
      {8e28, nullptr},
      {1e300, nullptr},
      {inf, nullptr},
      {-inf, nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const auto& c : cases) {
    auto d = Decimal::from_double(c.d);
    if (c.shown) {
      ASSERT_TRUE(d.has_value()) << c.d;
      EXPECT_EQ(d->to_string(), c.shown);
      // A tiny double such as 5e-324 has become zero and cannot be had back, so the way back is
      // checked for the other values only.
      if (!d->is_zero()) {
        EXPECT_EQ(d->to_double(), c.d);
      }
    } else {
      EXPECT_FALSE(d.has_value()) << c.d;
    }
  }
  EXPECT_EQ(dec("0.3").to_double(), 0.3);
  EXPECT_EQ(dec("-0.0000000000000000000000000001").to_double(), -1e-28);
  EXPECT_EQ(dec(kMax).to_double(), 79228162514264337593543950335.0);
  // The magnitude of this value is 2^63, one more than an int64_t can hold, so simply negating it
  // would overflow.
  EXPECT_EQ(Decimal::from_int(std::numeric_limits<int64_t>::min()).to_string(), "-9223372036854775808");
}

TEST(DecimalTest, Json) {
  struct Case {
    const char* json;
    const char* value;    // nullptr: the read fails
    const char* written;  // or the start of the error message
  };
  // A number and a string holding the same digits read alike. Whole values are written with .0,
  // and beyond what a double holds digits are lost: 18446744073709551615 comes out as
  // 1.8446744073709552e+19. The range error quotes a string as it was given but may rewrite a
  // number, so -1e29 is shown as -1e+29.
  const Case cases[] = {
      {"0.1", "0.1", "0.1"},
      {"\"0.1\"", "0.1", "0.1"},
      {"3", "3", "3.0"},
      {"-0", "0", "0.0"},
      {"12.345", "12.345", "12.345"},
      {"\"1.2345e1\"", "12.345", "12.345"},
      {"1e15", "1000000000000000", "1000000000000000.0"},
      {"1.5e-7", "0.00000015", "1.5e-7"},
      {"1e-5", "0.00001", "0.00001"},
      {"-9223372036854775808", "-9223372036854775808", "-9.223372036854776e+18"},
      {"18446744073709551615", "18446744073709551615", "1.8446744073709552e+19"},
      {"79228162514264337593543950335", kMax, "7.922816251426434e+28"},
      {"79228162514264337593543950336", nullptr, "decimal 79228162514264337593543950336 out of range"},
      {"-1e29", nullptr, "decimal -1e+29 out of range"},
      {"\"1e99\"", nullptr, "decimal 1e99 out of range"},
      {"\"abc\"", nullptr, "wrong type"},
      {"\"\"", nullptr, "wrong type"},
      {"null", nullptr, "wrong type"},
      {"true", nullptr, "wrong type"},
      {"[1]", nullptr, "wrong type"},
  };
  for (const auto& c : cases) {
    auto d = json::from_text<Decimal>(c.json);
    if (c.value) {
      ASSERT_TRUE(d.has_value()) << c.json << ": " << d.error().message;
      EXPECT_EQ(d->to_string(), c.value) << c.json;
      EXPECT_EQ(json::to_text(*d), c.written) << c.json;
    } else {
      ASSERT_FALSE(d.has_value()) << c.json;
      EXPECT_EQ(d.error().message.rfind(c.written, 0), 0u) << c.json << ": " << d.error().message;
    }
  }
}

// A number read straight from text keeps the value and scale its double's shortest text gives.
TEST(DecimalTest, TextAndTreeReadingsAgree) {
  // Some of these are meant to fail, such as 01.5, which JSON does not allow: the two ways of
  // reading must agree on refusing as well as on values.
  const char* literals[] = {"2.2031", "0.1",      "-0.05",   "1.50",    "0.10",   "1.0",    "-0.0",
                            "100.25", "0.000123", "1e-5",    "1.5E+3",  "5e-324", "1e400",  "01.5",
                            "9.99999999999999",   "123456789012345.6", "0.30000000000000004",
                            "1.7976931348623157e308", "12345678901234567890.5", "\"1.50\"", "7"};
  for (const char* text : literals) {
    auto direct = json::from_text<Decimal>(text);
    auto tree = json::parse(text);
    // A failed parse is passed on as the error of the second reading, so both results can be
    // compared in the same way.
    auto via_tree = tree ? json::from_value<Decimal>(std::move(*tree)) : tl::unexpected(tree.error());
    ASSERT_EQ(direct.has_value(), via_tree.has_value()) << text;
    if (direct) {
      // Safe to read via_tree here, since the ASSERT above has shown that it holds a value
      // whenever direct does.
      EXPECT_EQ(direct->to_string(), via_tree->to_string()) << text;
    }
  }
}

// The text written is always that of the nearest double, however many digits and places the value has:
// around 15 and 16 significant digits, trailing zeros, and the powers of ten where the layout changes.
TEST(DecimalTest, WrittenAsTheNearestDouble) {
  // With 55 exponents and two signs these 12 make 1320 texts. Exponents below -28 bring in
  // rounding on the way in: 7e-29 is stored as 1e-28.
  const char* mantissas[] = {"1", "7", "25", "2031", "100", "123456789012345", "999999999999999",
                             "1000000000000000", "1234567890123456", "9999999999999999",
                             "12345678901234567890", "79228162514264337593543950335"};
  for (const char* m : mantissas)
    for (int exp = -34; exp <= 20; ++exp)
      for (const char* sign : {"", "-"}) {
        auto d = Decimal::parse(std::string(sign) + m + "e" + std::to_string(exp));
        if (!d) continue;  // beyond the type's range
        // The expected text comes from the general number formatter, so any shortcut in writing a
        // Decimal must give the same characters as going through its double.
        EXPECT_EQ(json::to_text(*d), json::format_number(d->to_double())) << sign << m << "e" << exp;
      }
}

// A long literal, as a number or as text, is quoted cut short.
TEST(DecimalTest, LongLiteralIsQuotedShort) {
  // Of the 300 digits the message keeps the first 200 and an ellipsis. The quotation marks of the
  // string form are not part of what is quoted, so both forms give the same message.
  const std::string digits(300, '9');
  for (const std::string& text : {digits, "\"" + digits + "\""})
    EXPECT_EQ(json::from_text<Decimal>(text).error().message,
              "decimal " + digits.substr(0, 200) + "\u2026 out of range");
}

}  // namespace
}  // namespace qm
