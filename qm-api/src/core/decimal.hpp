#pragma once
// Money: a decimal number with a sign, a 96-bit magnitude and a scale of 0 to 28 digits.
// Equality and ordering are by value (0.10 == 0.1). All arithmetic is checked: an overflow gives none.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace qm {

class Decimal {
 public:
  static constexpr uint32_t kMaxScale = 28;

  Decimal() = default;  // zero

  static Decimal from_int(int64_t v);
  // The shortest decimal text of the double that reads back as it (0.1 -> exactly 0.1). None for NaN,
  // infinities and magnitudes beyond the type's range; digits beyond 28 decimal places are rounded.
  static std::optional<Decimal> from_double(double d);
  // Plain ("12.345", "-3", "+0.5") or exponent ("1.2345e1", "5E-3") notation; none when the text is
  // not a number or its value is outside the type's range. Excess fraction digits are rounded.
  static std::optional<Decimal> parse(std::string_view text);

  // The nearest double.
  double to_double() const;
  // Plain text without exponent, keeping the scale ("0.10" for 0.10 with scale 2, "-3" for -3).
  std::string to_string() const;

  std::optional<Decimal> checked_add(const Decimal& o) const;
  std::optional<Decimal> checked_sub(const Decimal& o) const;
  // Exact when the product fits; otherwise the scale is reduced (rounding half to even) until it
  // fits; none when the integer part does not fit in 96 bits.
  std::optional<Decimal> checked_mul(const Decimal& o) const;
  // None on division by zero or overflow; the quotient is rounded to the precision the type holds.
  std::optional<Decimal> checked_div(const Decimal& o) const;

  bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  bool is_negative() const { return neg_ && !is_zero(); }
  uint32_t scale() const { return scale_; }

  std::strong_ordering operator<=>(const Decimal& o) const;
  bool operator==(const Decimal& o) const { return (*this <=> o) == std::strong_ordering::equal; }

 private:
  friend struct DecimalAccess;  // the implementation's helpers

  uint64_t lo_ = 0;  // low 64 bits of the magnitude
  uint32_t hi_ = 0;  // high 32 bits of the magnitude
  uint8_t scale_ = 0;
  bool neg_ = false;
};

// JSON: written as the shortest text of the nearest double; read from a number (an integer exactly, any
// other number through its double's shortest text) or a string holding a decimal.
bool json_read(json::Reader& r, json::Value& v, Decimal& out);
bool json_read(json::Reader& r, json::Cursor& c, Decimal& out);
void json_write(json::Writer& w, const Decimal& d);

}  // namespace qm
