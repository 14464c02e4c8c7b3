/*
 * Converts between instants, stored as Unix seconds plus nanoseconds, and their calendar fields,
 * RFC 3339, RFC 2822, plain UTC text and JSON. Both parsers walk a cursor over the text, fill
 * local calendar fields and an offset, then pass them to one shared step that checks the fields
 * and shifts them to UTC. Output runs the other way: the instant is split into UTC fields, which
 * are then formatted. The calendar arithmetic works on whole days since 1970-01-01, and every
 * function here keeps its state in local variables.
 */
#include "core/datetime.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/quote.hpp"
#include "core/utf8.hpp"
#include "json/record.hpp"

namespace qm {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Sunday first, matching the numbers weekday_of returns; the RFC 2822 parser compares those
// numbers with positions in this table.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be known to be 1 to 12, since it indexes the table; callers test it
// earlier in the same condition.
uint32_t days_in_month(int64_t y, uint32_t m) {
  static constexpr std::array<uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (the era-based civil-day formula).
int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: January of
  // year 0 becomes y = -1 and gives era -1, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Five months from March on total 153 days, and this integer formula reproduces their 31/30
  // pattern: April gives (153 + 2) / 5 = 31 days before it, May (306 + 2) / 5 = 61.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 is the count at 1970-01-01. That date has y = 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct Ymd {
  int64_t y;
  uint32_t m;
  uint32_t d;
};

// The inverse of days_from_civil, using the same March-based years and 400-year eras.
Ymd civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // an era: for doe 146096 it leaves 145999, so year 399; without it the result would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous March-based year, so the calendar year is
  // one higher.
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Rounds toward negative infinity where "/" rounds toward zero. Second -1 therefore falls on day
// -1, leaving a remainder of 86399 rather than a negative time of day.
int64_t floor_div(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// 0 = Sunday.
uint32_t weekday_of(int64_t days) {
  // The remainder can be -6 to 6, and adding 11 makes it positive. Day 0 gives 11 % 7 = 4, a
  // Thursday; day -1 gives 3, a Wednesday.
  return static_cast<uint32_t>(((days % 7) + 11) % 7);
}

// The fraction ".fff", ".ffffff" or ".fffffffff" (fewest digits that show it exactly), empty for zero.
// `v` in decimal, with leading zeros to `width` digits (as printf's "%0<width>u").
char* put_padded(char* o, uint32_t v, size_t width) {
  // Ten characters hold the largest 32-bit value. to_chars writes no terminator, so the length
  // comes from the returned pointer.
  char buf[10];
  const char* e = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const size_t n = size_t(e - buf);
  for (size_t i = n; i < width; ++i) *o++ = '0';
  std::memcpy(o, buf, n);
  return o + n;
}

char* put_two_digits(char* o, uint32_t v) {
  // Values of three or more digits are written in full, as printf would, instead of producing a
  // character beyond '9'.
  if (v >= 100) return put_padded(o, v, 2);
  o[0] = char('0' + v / 10);
  o[1] = char('0' + v % 10);
  return o + 2;
}

// "2024-03-01T09:30:00" with the fraction of to_rfc3339, without the zone: at most 40 bytes.
char* put_rfc3339_local(char* o, const CivilTime& c) {
  if (c.year >= 0 && c.year <= 9999) {
    o = put_padded(o, uint32_t(c.year), 4);
  } else {
    // The unsigned cast above would turn a negative year into a huge number, so years outside four
    // digits go through the signed format.
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04d", c.year);
    std::memcpy(o, buf, size_t(n));
    o += n;
  }
  *o++ = '-';
  o = put_two_digits(o, c.month);
  *o++ = '-';
  o = put_two_digits(o, c.day);
  *o++ = 'T';
  o = put_two_digits(o, c.hour);
  *o++ = ':';
  o = put_two_digits(o, c.minute);
  *o++ = ':';
  o = put_two_digits(o, c.second);
  // The fewest of 3, 6 or 9 digits that show the fraction exactly.
  if (c.nanos != 0) {
    *o++ = '.';
    // 500000000 is written as "500" and 120000 as "000120", while 1500 has a part below a
    // microsecond and needs "000001500".
    if (c.nanos % 1000000 == 0)
      o = put_padded(o, c.nanos / 1000000, 3);
    else if (c.nanos % 1000 == 0)
      o = put_padded(o, c.nanos / 1000, 6);
    else
      o = put_padded(o, c.nanos, 9);
  }
  return o;
}

// Returns the leading point together with the digits, chosen by the same rule as in
// put_rfc3339_local.
std::string fraction_text(uint32_t nanos) {
  if (nanos == 0) return {};
  char buf[16];
  if (nanos % 1000000 == 0)
    std::snprintf(buf, sizeof buf, ".%03u", nanos / 1000000);
  else if (nanos % 1000 == 0)
    std::snprintf(buf, sizeof buf, ".%06u", nanos / 1000);
  else
    std::snprintf(buf, sizeof buf, ".%09u", nanos);
  return buf;
}

// A tiny cursor over the text being parsed.
struct Cursor {
  std::string_view s;
  size_t i = 0;

  bool done() const { return i >= s.size(); }
  // The end reads as '\0', which matches no sign or digit, so callers can compare without testing
  // done() first.
  char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (done() || s[i] != c) return false;
    ++i;
    return true;
  }
  // Exactly n digits.
  bool digits(size_t n, uint32_t& out) {
    // The index never passes the end of the text, so this unsigned subtraction cannot wrap. On
    // failure neither the position nor the output changes.
    if (s.size() - i < n) return false;
    uint32_t v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    i += n;
    out = v;
    return true;
  }
  // Between min and max digits (as many as there are).
  bool digits_between(size_t min, size_t max, uint32_t& out, size_t* count = nullptr) {
    size_t n = 0;
    uint32_t v = 0;
    // Stops at max even if more digits follow, leaving them for the next step: for the day in "123
    // Mar" it takes 12, and the "3" then fails as a month.
    while (n < max && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9')
      v = v * 10 + static_cast<uint32_t>(s[i + n++] - '0');
    if (n < min) return false;
    i += n;
    out = v;
    if (count) *count = n;
    return true;
  }
  void skip_space() {
    while (!done() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // A run of ASCII letters.
  std::string_view word() {
    size_t b = i;
    while (!done() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
    return s.substr(b, i - b);
  }
};

tl::unexpected<Error> invalid(std::string_view text, std::string_view why) {
  return fail("invalid time " + quoted(text) + ": " + std::string(why));
}

// Builds the instant from local calendar fields and an offset east of UTC in seconds.
Result<DateTime> assemble(std::string_view text, const CivilTime& c, int64_t offset_seconds) {
  // The month test comes first because days_in_month indexes by it. A leap second written as 60 is
  // refused.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > days_in_month(c.year, c.month) || c.hour > 23 ||
      c.minute > 59 || c.second > 59)
    return invalid(text, "no such date or time of day");
  const int64_t local =
      days_from_civil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
  // Local time east of UTC is ahead, so the offset is subtracted: 09:30 at +02:00 becomes 07:30.
  // The year range is tested after the shift, so 0000-12-31T23:30:00-01:00 is accepted as
  // 0001-01-01T00:30:00Z.
  auto t = DateTime::from_unix(local - offset_seconds, c.nanos);
  if (!t) return invalid(text, "outside the years 1 to 9999");
  return *t;
}

}  // namespace

std::optional<DateTime> DateTime::from_unix(int64_t seconds, uint32_t nanos) {
  if (seconds < kMinUnix || seconds > kMaxUnix || nanos >= 1000000000u) return std::nullopt;
  return DateTime(seconds, nanos);
}

std::optional<DateTime> DateTime::from_civil(const CivilTime& c) {
  if (c.year < 1 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > days_in_month(c.year, c.month) || c.hour > 23 || c.minute > 59 || c.second > 59 ||
      c.nanos >= 1000000000u)
    return std::nullopt;
  const int64_t s =
      days_from_civil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
  // The checks above already guarantee the range, so the private constructor is used directly.
  return DateTime(s, c.nanos);
}

DateTime DateTime::now() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // Rounding down keeps the nanoseconds in 0 to 999999999 even for a clock before 1970: -1 ns
  // becomes second -1 with 999999999.
  const int64_t s = floor_div(ns, 1000000000);
  return DateTime(s, static_cast<uint32_t>(ns - s * 1000000000));
}

CivilTime DateTime::civil() const {
  const int64_t days = floor_div(secs_, kSecondsPerDay);
  const auto sod = static_cast<uint32_t>(secs_ - days * kSecondsPerDay);
  const Ymd ymd = civil_from_days(days);
  return CivilTime{static_cast<int32_t>(ymd.y), ymd.m, ymd.d, sod / 3600, sod / 60 % 60, sod % 60, nanos_};
}

Result<DateTime> DateTime::parse_rfc3339(std::string_view text) {
  Cursor p{text};
  CivilTime c;
  uint32_t year = 0;
  if (!p.digits(4, year) || !p.eat('-') || !p.digits(2, c.month) || !p.eat('-') || !p.digits(2, c.day))
    return invalid(text, "expected a date YYYY-MM-DD");
  c.year = static_cast<int32_t>(year);
  if (!p.eat('T') && !p.eat('t') && !p.eat(' ')) return invalid(text, "expected \"T\" after the date");
  if (!p.digits(2, c.hour) || !p.eat(':') || !p.digits(2, c.minute) || !p.eat(':') || !p.digits(2, c.second))
    return invalid(text, "expected a time of day HH:MM:SS");
  if (p.eat('.')) {
    size_t n = 0;
    if (!p.digits_between(1, 9, c.nanos, &n)) return invalid(text, "expected digits after \".\"");
    // Scales the digits read to nanoseconds: ".5" reads as 5 with n = 1 and is multiplied by ten
    // eight times, giving 500000000.
    for (; n < 9; ++n) c.nanos *= 10;
    while (p.peek() >= '0' && p.peek() <= '9') ++p.i;  // digits beyond nanoseconds are dropped
  }
  p.skip_space();
  int64_t offset = 0;
  if (p.eat('Z') || p.eat('z')) {
  } else if (p.s.size() - p.i >= 3 && ascii_iequals(p.s.substr(p.i, 3), "UTC")) {
    p.i += 3;
  } else if (p.peek() == '+' || p.peek() == '-') {
    const bool west = p.peek() == '-';
    ++p.i;
    uint32_t oh = 0, om = 0;
    if (!p.digits(2, oh)) return invalid(text, "expected the offset's hours");
    // The result is ignored because the colon is optional: "+05:30" and "+0530" both give 19800
    // seconds.
    p.eat(':');
    if (!p.digits(2, om)) return invalid(text, "expected the offset's minutes");
    if (oh > 23 || om > 59) return invalid(text, "offset out of range (under 24 hours, minutes 00-59)");
    offset = (west ? -1 : 1) * int64_t{oh * 3600 + om * 60};
  } else {
    return invalid(text, p.done() ? "missing offset" : "expected an offset");
  }
  p.skip_space();
  if (!p.done()) return invalid(text, "unexpected text after the offset");
  return assemble(text, c, offset);
}

std::string DateTime::to_rfc3339() const {
  char buf[48];
  char* e = put_rfc3339_local(buf, civil());
  *e++ = 'Z';
  return std::string(buf, e);
}

std::string DateTime::to_rfc3339_offset() const {
  std::string s = to_rfc3339();
  s.pop_back();
  return s + "+00:00";
}

std::string DateTime::to_rfc2822() const {
  CivilTime c = civil();
  char buf[96];
  // "%s" needs terminated text; the table entries view string literals, so data() is terminated.
  // The fraction is dropped, as this format has no place for it.
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02u:%02u:%02u +0000",
                kWeekdays[weekday_of(floor_div(secs_, kSecondsPerDay))].data(), c.day,
                kMonths[c.month - 1].data(), c.year, c.hour, c.minute, c.second);
  return buf;
}

std::string DateTime::to_utc_text() const {
  CivilTime c = civil();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return buf + fraction_text(nanos_) + " UTC";
}

Result<DateTime> DateTime::parse_rfc2822(std::string_view text) {
  Cursor p{text};
  p.skip_space();
  std::optional<uint32_t> weekday;
  if (std::string_view w = p.word(); !w.empty()) {
    for (uint32_t k = 0; k < kWeekdays.size(); ++k)
      if (ascii_iequals(w, kWeekdays[k])) weekday = k;
    if (!weekday) return invalid(text, "unknown day of the week");
    p.skip_space();
    if (!p.eat(',')) return invalid(text, "expected \",\" after the day of the week");
    p.skip_space();
  }
  CivilTime c;
  if (!p.digits_between(1, 2, c.day)) return invalid(text, "expected the day of the month");
  p.skip_space();
  const std::string_view month = p.word();
  c.month = 0;
  for (uint32_t k = 0; k < kMonths.size(); ++k)
    if (ascii_iequals(month, kMonths[k])) c.month = k + 1;
  if (c.month == 0) return invalid(text, "unknown month");
  p.skip_space();
  uint32_t year = 0;
  size_t year_digits = 0;
  // The number of digits, not the value, decides the century: "24" becomes 2024 and "99" becomes
  // 1999, but "0024" stays year 24.
  if (!p.digits_between(2, 4, year, &year_digits)) return invalid(text, "expected the year");
  // Two- and three-digit years of older mail: 00-49 are 2000-2049, 50-999 are 1950-2899.
  if (year_digits == 2) year += year < 50 ? 2000 : 1900;
  if (year_digits == 3) year += 1900;
  c.year = static_cast<int32_t>(year);
  p.skip_space();
  // White space is allowed on either side of the colon; the comma operator skips it between the
  // tests.
  if (!p.digits(2, c.hour) || (p.skip_space(), !p.eat(':')) || (p.skip_space(), !p.digits(2, c.minute)))
    return invalid(text, "expected a time of day HH:MM[:SS]");
  p.skip_space();
  // Without seconds the field keeps its default of 0.
  if (p.eat(':')) {
    p.skip_space();
    if (!p.digits(2, c.second)) return invalid(text, "expected the seconds");
  }
  p.skip_space();
  int64_t offset = 0;
  if (p.peek() == '+' || p.peek() == '-') {
    const bool west = p.peek() == '-';
    ++p.i;
    uint32_t hhmm = 0;
    if (!p.digits(4, hhmm)) return invalid(text, "expected a zone +HHMM or -HHMM");
    if (hhmm / 100 > 23 || hhmm % 100 > 59)
      return invalid(text, "zone out of range (under 24 hours, minutes 00-59)");
    // The four digits are read as one number and split: "+0530" gives 530, so 5 hours and 30
    // minutes, 19800 seconds.
    offset = (west ? -1 : 1) * int64_t{hhmm / 100 * 3600 + hhmm % 100 * 60};
  } else {
    static constexpr std::array<std::pair<std::string_view, int>, 10> kZones = {{{"UT", 0},
                                                                                 {"GMT", 0},
                                                                                 {"EST", -5},
                                                                                 {"EDT", -4},
                                                                                 {"CST", -6},
                                                                                 {"CDT", -5},
                                                                                 {"MST", -7},
                                                                                 {"MDT", -6},
                                                                                 {"PST", -8},
                                                                                 {"PDT", -7}}};
    const std::string_view zone = p.word();
    bool known = false;
    for (const auto& [name, hours] : kZones)
      if (ascii_iequals(zone, name)) {
        offset = int64_t{hours} * 3600;
        known = true;
      }
    // Single-letter military zones carry no reliable meaning and count as UTC.
    if (!known && zone.size() == 1 && !ascii_iequals(zone, "j")) known = true;
    if (!known) return invalid(text, "expected a zone");
  }
  p.skip_space();
  if (!p.done()) return invalid(text, "unexpected text after the zone");
  auto t = assemble(text, c, offset);
  // Runs only after assemble has accepted the fields, since the day formula relies on a valid
  // month. "Fri, 01 Mar 2024 00:30:00 +0200" passes although the instant is still Thursday in UTC.
  if (t && weekday) {
    // The day of the week names the local date, before conversion to UTC.
    if (weekday_of(days_from_civil(c.year, c.month, c.day)) != *weekday)
      return invalid(text, "the day of the week does not match the date");
  }
  return t;
}

// The output is assigned only on success; a failed parse hands its message to the reader and
// leaves the old value.
bool json_read(json::Reader& r, json::Value& v, DateTime& out) {
  if (!v.is_string()) return r.fail(json::wrong_type(v, "a time string"));
  auto t = DateTime::parse_rfc3339(v.as_string());
  if (!t) return r.fail(std::move(t.error().message));
  out = *t;
  return true;
}

// Straight from the text: a time string is never copied.
bool json_read(json::Reader& r, json::Cursor& c, DateTime& out) {
  if (c.peek() != json::Cursor::Next::String) {
    // Anything but a string is read as a general value, so that the overload above reports the
    // wrong type in the same words.
    json::Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return json_read(r, v, out);
  }
  std::string_view text;
  if (!c.string_view(text)) return r.fail(c.error_text());
  auto t = DateTime::parse_rfc3339(text);
  if (!t) return r.fail(std::move(t.error().message));
  out = *t;
  return true;
}

// Writes the same text as to_rfc3339, but from a stack buffer without building a string; 48 bytes
// cover the 40 at most plus the "Z".
void json_write(json::Writer& w, const DateTime& t) {
  char buf[48];
  char* e = put_rfc3339_local(buf, t.civil());
  *e++ = 'Z';
  w.string(std::string_view(buf, size_t(e - buf)));
}

}  // namespace qm
