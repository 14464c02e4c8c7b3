#include "core/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/quote.hpp"
#include "json/record.hpp"

namespace qm {

__extension__ typedef unsigned __int128 u128;

namespace {

constexpr u128 kMax96 = (u128{1} << 96) - 1;

// An unsigned integer of 256 bits in little-endian 32-bit limbs: room for a product of two 96-bit
// magnitudes and for a magnitude scaled by 10^28.
struct Big {
  static constexpr size_t kLimbs = 8;
  std::array<uint32_t, kLimbs> w{};

  static Big from(u128 v) {
    Big b;
    for (size_t i = 0; i < 4; ++i) b.w[i] = static_cast<uint32_t>(v >> (32 * i));
    return b;
  }
  bool is_zero() const {
    return std::all_of(w.begin(), w.end(), [](uint32_t x) { return x == 0; });
  }
  bool fits96() const {
    return std::all_of(w.begin() + 3, w.end(), [](uint32_t x) { return x == 0; });
  }
  u128 low128() const {
    u128 v = 0;
    for (size_t i = 4; i-- > 0;) v = (v << 32) | w[i];
    return v;
  }
  // this *= m; false when the result does not fit.
  bool mul_small(uint32_t m) {
    uint64_t carry = 0;
    for (auto& x : w) {
      const uint64_t t = uint64_t{x} * m + carry;
      x = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    return carry == 0;
  }
  // this /= d; returns the remainder.
  uint32_t div_small(uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = kLimbs; i-- > 0;) {
      const uint64_t cur = (rem << 32) | w[i];
      w[i] = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<uint32_t>(rem);
  }
  bool mul_pow10(int64_t n) {
    for (; n >= 9; n -= 9)
      if (!mul_small(1000000000u)) return false;
    static constexpr std::array<uint32_t, 9> kPow = {1,      10,      100,      1000,     10000,
                                                     100000, 1000000, 10000000, 100000000};
    return mul_small(kPow[static_cast<size_t>(n)]);
  }
  // this += o; false on carry out.
  bool add(const Big& o) {
    uint64_t carry = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
      const uint64_t t = uint64_t{w[i]} + o.w[i] + carry;
      w[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    return carry == 0;
  }
  // this -= o, with this >= o.
  void sub(const Big& o) {
    int64_t borrow = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
      int64_t t = int64_t{w[i]} - o.w[i] - borrow;
      borrow = t < 0;
      w[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
  }
  std::strong_ordering operator<=>(const Big& o) const {
    for (size_t i = kLimbs; i-- > 0;)
      if (w[i] != o.w[i]) return w[i] <=> o.w[i];
    return std::strong_ordering::equal;
  }
  bool operator==(const Big& o) const = default;
  static Big mul(const Big& a, const Big& b) {  // both at most 128 bits
    Big r;
    for (size_t i = 0; i < 4; ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < 4; ++j) {
        const uint64_t t = uint64_t{a.w[i]} * b.w[j] + r.w[i + j] + carry;
        r.w[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
      r.w[i + 4] = static_cast<uint32_t>(carry);
    }
    return r;
  }
};

enum class ParseStatus { Ok, NotANumber, OutOfRange };

// Decimal digits of a 128-bit value, most significant first ("0" for zero).
std::string digits_of(u128 v) {
  char buf[40];
  char* e = buf + sizeof buf;
  char* p = e;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, e);
}

}  // namespace

struct DecimalAccess {
  static u128 magnitude(const Decimal& d) { return (u128{d.hi_} << 64) | d.lo_; }
  static bool sign_bit(const Decimal& d) { return d.neg_; }
  static Decimal make(u128 mag, uint32_t scale, bool neg) {
    Decimal d;
    d.lo_ = static_cast<uint64_t>(mag);
    d.hi_ = static_cast<uint32_t>(mag >> 64);
    d.scale_ = static_cast<uint8_t>(scale);
    d.neg_ = neg && mag != 0;
    return d;
  }

  // The exact value (-1)^neg × m × 10^-scale, rounded half to even to the fewest dropped digits that
  // make it fit (scale at most 28, magnitude within 96 bits). None when even the integer part does not fit.
  static std::optional<Decimal> fit(const Big& m, int64_t scale, bool neg) {
    Big base = m;
    if (scale < 0) {
      if (!base.is_zero() && (scale < -60 || !base.mul_pow10(-scale))) return std::nullopt;
      scale = 0;
    }
    for (int64_t k = std::max<int64_t>(0, scale - Decimal::kMaxScale); k <= scale; ++k) {
      Big q = base;
      uint32_t digit = 0;
      bool sticky = false;
      for (int64_t i = 0; i < k; ++i) {
        sticky = sticky || digit != 0;
        digit = q.div_small(10);
      }
      if (digit > 5 || (digit == 5 && (sticky || (q.w[0] & 1)))) q.add(Big::from(1));
      if (q.fits96()) return make(q.low128(), static_cast<uint32_t>(scale - k), neg);
    }
    return std::nullopt;
  }

  static ParseStatus parse(std::string_view t, Decimal& out) {
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    std::string digits;  // significant digits, without leading zeros
    int64_t frac = 0;    // digits after the point
    size_t n_digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '.' && !point) {
        point = true;
      } else if (c >= '0' && c <= '9') {
        ++n_digits;
        if (point) ++frac;
        if (!digits.empty() || c != '0') digits.push_back(c);
      } else {
        break;
      }
    }
    if (n_digits == 0) return ParseStatus::NotANumber;
    int64_t exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      bool exp_neg = false;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_neg = t[i++] == '-';
      size_t start = i;
      for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        exp = std::min<int64_t>(exp * 10 + (t[i] - '0'), int64_t{1} << 40);
      if (i == start) return ParseStatus::NotANumber;
      if (exp_neg) exp = -exp;
    }
    if (i != t.size()) return ParseStatus::NotANumber;

    int64_t scale = frac - exp;
    // The common case, a price: few digits and a scale that fits, taken as they are.
    if (!digits.empty() && digits.size() <= 19 && scale >= 0 && scale <= int64_t{Decimal::kMaxScale}) {
      uint64_t m = 0;
      for (char c : digits) m = m * 10 + static_cast<uint64_t>(c - '0');
      out = make(m, static_cast<uint32_t>(scale), neg);
      return ParseStatus::Ok;
    }
    if (digits.empty()) {
      out = make(0, static_cast<uint32_t>(std::clamp<int64_t>(scale, 0, Decimal::kMaxScale)), false);
      return ParseStatus::Ok;
    }
    // So many places after the point that the value rounds to zero.
    if (scale - int64_t{Decimal::kMaxScale} > static_cast<int64_t>(digits.size())) {
      out = make(0, Decimal::kMaxScale, false);
      return ParseStatus::Ok;
    }
    // Keep 40 significant digits, more than a result can hold; a non-zero tail becomes one digit 1 so
    // that rounding still sees it.
    constexpr size_t kKeep = 40;
    if (digits.size() > kKeep) {
      const bool tail = digits.find_first_not_of('0', kKeep) != std::string::npos;
      scale -= static_cast<int64_t>(digits.size() - kKeep - 1);
      digits.resize(kKeep);
      digits.push_back(tail ? '1' : '0');
    }
    if (static_cast<int64_t>(digits.size()) - scale > 30) return ParseStatus::OutOfRange;
    Big m;
    for (char c : digits) {
      m.mul_small(10);
      m.add(Big::from(static_cast<u128>(c - '0')));
    }
    auto d = fit(m, scale, neg);
    if (!d) return ParseStatus::OutOfRange;
    out = *d;
    return ParseStatus::Ok;
  }

  // Both magnitudes brought to the larger of the two scales.
  static std::pair<Big, Big> aligned(const Decimal& a, const Decimal& b) {
    Big x = Big::from(magnitude(a)), y = Big::from(magnitude(b));
    if (a.scale_ < b.scale_) x.mul_pow10(b.scale_ - a.scale_);
    if (b.scale_ < a.scale_) y.mul_pow10(a.scale_ - b.scale_);
    return {x, y};
  }

  static std::optional<Decimal> add(const Decimal& a, const Decimal& b, bool negate_b) {
    auto [x, y] = aligned(a, b);
    const int64_t scale = std::max(a.scale_, b.scale_);
    const bool neg_a = a.neg_, neg_b = b.neg_ != negate_b;
    if (neg_a == neg_b) {
      x.add(y);
      return fit(x, scale, neg_a);
    }
    if (x >= y) {
      x.sub(y);
      return fit(x, scale, neg_a);
    }
    y.sub(x);
    return fit(y, scale, neg_b);
  }

  static std::optional<Decimal> div(const Decimal& a, const Decimal& b) {
    const u128 den = magnitude(b);
    if (den == 0) return std::nullopt;
    const bool neg = a.neg_ != b.neg_;
    u128 q = magnitude(a) / den, r = magnitude(a) % den;
    int scale = int{a.scale_} - int{b.scale_};
    // Long division, one decimal digit at a time (r < den < 2^96, so r × 10 cannot overflow).
    auto next_digit = [&](u128& next) {
      next = q * 10 + (r * 10) / den;
      return next <= kMax96;
    };
    for (; scale < 0; ++scale) {
      u128 next = 0;
      if (q > kMax96 / 10 || !next_digit(next)) return std::nullopt;
      q = next;
      r = r * 10 % den;
    }
    for (; r != 0 && scale < static_cast<int>(Decimal::kMaxScale); ++scale) {
      u128 next = 0;
      if (q > kMax96 / 10 || !next_digit(next)) break;
      q = next;
      r = r * 10 % den;
    }
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    if (q > kMax96) {  // rounding carried out of 96 bits: give up one digit
      if (scale == 0) return std::nullopt;
      const u128 rem = q % 10;
      q /= 10;
      if (rem > 5 || (rem == 5 && (q & 1))) ++q;
      --scale;
    }
    return make(q, static_cast<uint32_t>(scale), neg);
  }
};

Decimal Decimal::from_int(int64_t v) {
  const uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return DecimalAccess::make(mag, 0, v < 0);
}

std::optional<Decimal> Decimal::from_double(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return parse(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  Decimal d;
  if (DecimalAccess::parse(text, d) != ParseStatus::Ok) return std::nullopt;
  return d;
}

double Decimal::to_double() const {
  // The decimal text read back by from_chars gives the correctly rounded nearest double.
  std::string text = neg_ ? "-" : "";
  text.append(digits_of(DecimalAccess::magnitude(*this))).append("e-").append(std::to_string(scale_));
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

std::string Decimal::to_string() const {
  std::string digits = digits_of(DecimalAccess::magnitude(*this));
  if (digits.size() <= scale_) digits.insert(0, scale_ + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
  if (is_negative()) digits.insert(0, 1, '-');
  return digits;
}

std::optional<Decimal> Decimal::checked_add(const Decimal& o) const {
  return DecimalAccess::add(*this, o, false);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& o) const {
  return DecimalAccess::add(*this, o, true);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& o) const {
  const Big p = Big::mul(Big::from(DecimalAccess::magnitude(*this)), Big::from(DecimalAccess::magnitude(o)));
  return DecimalAccess::fit(p, int64_t{scale_} + o.scale_, neg_ != o.neg_);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& o) const {
  return DecimalAccess::div(*this, o);
}

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
  const int sa = is_zero() ? 0 : neg_ ? -1 : 1;
  const int sb = o.is_zero() ? 0 : o.neg_ ? -1 : 1;
  if (sa != sb || sa == 0) return sa <=> sb;
  auto [x, y] = DecimalAccess::aligned(*this, o);
  return sa > 0 ? x <=> y : y <=> x;
}

namespace {
std::string out_of_range(std::string_view text) {
  return "decimal " + quote_outside(text) + " out of range";
}
}  // namespace

bool json_read(json::Reader& r, json::Value& v, Decimal& out) {
  switch (v.type()) {
    case json::Type::Int:
      out = Decimal::from_int(v.as_int());
      return true;
    case json::Type::UInt:
      out = DecimalAccess::make(v.as_uint(), 0, false);
      return true;
    case json::Type::BigInt: {
      auto d = Decimal::parse(v.as_bigint().text);
      if (!d) return r.fail(out_of_range(v.as_bigint().text));
      out = *d;
      return true;
    }
    case json::Type::Double: {
      auto d = Decimal::from_double(v.as_double_exact());
      if (!d) return r.fail(out_of_range(json::format_number(v.as_double_exact())));
      out = *d;
      return true;
    }
    case json::Type::String:
      switch (DecimalAccess::parse(v.as_string(), out)) {
        case ParseStatus::Ok:
          return true;
        case ParseStatus::OutOfRange:
          return r.fail(out_of_range(v.as_string()));
        case ParseStatus::NotANumber:
          break;
      }
      return r.fail(json::wrong_type(v, "a decimal number"));
    default:
      return r.fail(json::wrong_type(v, "a number or a string holding a decimal number"));
  }
}

namespace {

// A literal whose digits are those of its double's shortest text: a plain fraction ("2.2031", "-0.05")
// of at most 15 significant digits (which a double keeps exactly) that does not end in a zero (which
// the shortest text would drop).
bool is_its_shortest_text(std::string_view literal) {
  size_t i = literal.starts_with('-') ? 1 : 0;
  size_t significant = 0;
  bool point = false;
  for (; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '.') {
      point = true;
    } else if (c < '0' || c > '9') {
      return false;  // an exponent
    } else if (significant > 0 || c != '0') {
      ++significant;
    }
  }
  return point && significant > 0 && significant <= 15 && literal.back() != '0';
}

}  // namespace

// A number is read through its double's shortest text; where that text is the literal itself, the
// literal is taken without the round trip.
bool json_read(json::Reader& r, json::Cursor& c, Decimal& out) {
  json::Value v;
  std::string_view literal;
  if (!c.number(v, literal)) return r.fail(c.error_text());
  if (v.type() == json::Type::Double && is_its_shortest_text(literal) &&
      DecimalAccess::parse(literal, out) == ParseStatus::Ok)
    return true;
  return json_read(r, v, out);
}

void json_write(json::Writer& w, const Decimal& d) {
  // The text is that of the nearest double. A value of at most 15 significant digits reads to a double
  // that no other such value reads to, so its own digits are the double's shortest: they are written
  // without going through the double.
  const u128 mag = DecimalAccess::magnitude(d);
  const bool neg = DecimalAccess::sign_bit(d);
  if (mag == 0) {
    w.raw_number(neg ? "-0.0" : "0.0");
    return;
  }
  if ((mag >> 64) == 0) {
    uint64_t m = static_cast<uint64_t>(mag);
    int scale = static_cast<int>(d.scale());
    while (m % 10 == 0) {
      m /= 10;
      --scale;
    }
    if (m < 1'000'000'000'000'000ull) {
      char digits[20];
      const size_t n = size_t(std::to_chars(digits, digits + sizeof digits, m).ptr - digits);
      const int exp10 = static_cast<int>(n) - 1 - scale;
      char text[48];
      const char* end = json::put_number_text(text, neg, digits, n, exp10, exp10 >= 16 || exp10 < -5);
      w.raw_number(std::string_view(text, size_t(end - text)));
      return;
    }
  }
  w.number(d.to_double());
}

}  // namespace qm
