#pragma once
// A UTC date-time with nanoseconds covering the years 1 to 9999.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm {

struct CivilTime {
  int32_t year = 1970;
  uint32_t month = 1;   // 1-12
  uint32_t day = 1;     // 1-31
  uint32_t hour = 0;    // 0-23
  uint32_t minute = 0;  // 0-59
  uint32_t second = 0;  // 0-59
  uint32_t nanos = 0;   // 0-999999999
};

class DateTime {
 public:
  static constexpr int64_t kMinUnix = -62135596800;  // 0001-01-01T00:00:00Z
  static constexpr int64_t kMaxUnix = 253402300799;  // 9999-12-31T23:59:59Z

  DateTime() = default;  // 1970-01-01T00:00:00Z

  // None outside the years 1..9999 or with nanos >= 1e9.
  static std::optional<DateTime> from_unix(int64_t seconds, uint32_t nanos = 0);
  // None for an invalid calendar date/time or outside the years 1..9999.
  static std::optional<DateTime> from_civil(const CivilTime& c);
  static DateTime now();

  int64_t unix_seconds() const { return secs_; }
  uint32_t nanos() const { return nanos_; }
  CivilTime civil() const;

  // RFC 3339 reading: "T", "t" or a space between date and time; optional fraction (first nine digits
  // kept); after optional white space an offset "Z"/"z", "UTC" (any case), or ±HH[:]MM under 24 hours;
  // trailing white space allowed. Converted to UTC.
  static Result<DateTime> parse_rfc3339(std::string_view text);
  // "2024-03-01T09:30:00Z" with 0, 3, 6 or 9 fraction digits (fewest that show the fraction exactly).
  std::string to_rfc3339() const;
  // The same with "+00:00" instead of "Z".
  std::string to_rfc3339_offset() const;
  // "Fri, 01 Mar 2024 09:30:00 +0000".
  std::string to_rfc2822() const;
  // RFC 2822 date-time ("Fri, 01 Mar 2024 09:30:00 GMT", numeric or named zones; the weekday is
  // optional). Converted to UTC.
  static Result<DateTime> parse_rfc2822(std::string_view text);
  // "2024-03-01 09:30:00 UTC", with ".fff", ".ffffff" or ".fffffffff" after the seconds when the
  // fraction is not zero.
  std::string to_utc_text() const;

  auto operator<=>(const DateTime&) const = default;
  bool operator==(const DateTime&) const = default;

 private:
  DateTime(int64_t s, uint32_t n) : secs_(s), nanos_(n) {}
  int64_t secs_ = 0;
  uint32_t nanos_ = 0;
};

bool json_read(json::Reader& r, json::Value& v, DateTime& out);
bool json_read(json::Reader& r, json::Cursor& c, DateTime& out);
void json_write(json::Writer& w, const DateTime& t);

}  // namespace qm
