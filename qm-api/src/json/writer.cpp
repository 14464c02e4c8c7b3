#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/utf8.hpp"
#include "json/value.hpp"

namespace qm::json {

namespace {

// The gathering buffer's size: far more than the text between two closed containers usually is.
constexpr size_t kStage = size_t(16) << 10;

constexpr char kSpaces[] = "                ";  // 16

// A gathering buffer, not zeroed: only what was written to it is ever read.
std::unique_ptr<char[]> new_buffer(size_t size) {
  return std::unique_ptr<char[]>(new char[size]);
}

// Copies n bytes; short pieces (keys, names, numbers) without a library call.
inline void copy_bytes(char* out, const char* p, size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(out, p, 8);
    std::memcpy(out + n - 8, p + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(out, p, 4);
    std::memcpy(out + n - 4, p + n - 4, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) out[i] = p[i];
  } else {
    std::memcpy(out, p, n);
  }
}

// Whether none of 8 bytes needs care in a string: no control character, '"', '\\' or byte from 0x80.
inline bool plain_word(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t below_space = (x - kOnes * 0x20) & ~x;
  const uint64_t q = x ^ (kOnes * '"');
  const uint64_t b = x ^ (kOnes * '\\');
  const uint64_t quote = (q - kOnes) & ~q;
  const uint64_t backslash = (b - kOnes) & ~b;
  return ((below_space | quote | backslash | x) & kHigh) == 0;
}

inline bool plain_byte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Whether none of the n bytes from p needs care (n at most 64: names, keys, short values).
inline bool plain_short(const char* p, size_t n) {
  uint64_t x;
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, p + i, 8);
      if (!plain_word(x)) return false;
    }
    std::memcpy(&x, p + n - 8, 8);  // the last 8, overlapping the words before
    return plain_word(x);
  }
  // Fewer than 8 bytes: gathered into one word, some twice; a byte counted twice does no harm.
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    x = uint64_t(a) | uint64_t(b) << 32;
  } else if (n > 0) {
    x = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16 |
        0x2020202020000000ull;
  } else {
    return true;
  }
  return plain_word(x);
}

// The first byte from p on that needs care, or e.
inline const char* plain_end(const char* p, const char* e) {
  while (e - p >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if (!plain_word(x)) break;
    p += 8;
  }
  while (p < e && plain_byte(uint8_t(*p))) ++p;
  return p;
}

}  // namespace

char* put_number_text(char* out, bool negative, const char* digits, size_t ndigits, int exp10,
                      bool exponent_form) {
  if (negative) *out++ = '-';
  if (exponent_form) {
    *out++ = digits[0];
    if (ndigits > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, ndigits - 1);
      out += ndigits - 1;
    }
    *out++ = 'e';
    *out++ = exp10 < 0 ? '-' : '+';
    return std::to_chars(out, out + 8, exp10 < 0 ? -exp10 : exp10).ptr;
  }
  if (exp10 >= 0) {
    const size_t int_digits = size_t(exp10) + 1;
    if (ndigits <= int_digits) {
      std::memcpy(out, digits, ndigits);
      out += ndigits;
      std::memset(out, '0', int_digits - ndigits);
      out += int_digits - ndigits;
      *out++ = '.';
      *out++ = '0';
    } else {
      std::memcpy(out, digits, int_digits);
      out += int_digits;
      *out++ = '.';
      std::memcpy(out, digits + int_digits, ndigits - int_digits);
      out += ndigits - int_digits;
    }
    return out;
  }
  *out++ = '0';
  *out++ = '.';
  const size_t zeros = size_t(-exp10 - 1);
  std::memset(out, '0', zeros);
  out += zeros;
  std::memcpy(out, digits, ndigits);
  return out + ndigits;
}

namespace {

// Writer::number's text (at most 32 bytes); returns the end.
char* put_double(char* out, double d) {
  if (!std::isfinite(d)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  if (d == 0) {
    if (std::signbit(d)) *out++ = '-';
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  // The shortest digits that read back as d, e.g. "-1.5e-07".
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[24];
  size_t ndigits = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[ndigits++] = *p;
  ++p;
  const bool exp_negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int exp10 = 0;
  for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (exp_negative) exp10 = -exp10;
  const double mag = std::fabs(d);
  return put_number_text(out, negative, digits, ndigits, exp10, mag >= 1e16 || mag < 1e-5);
}

}  // namespace

std::string format_number(double d) {
  char buf[32];
  return std::string(buf, put_double(buf, d));
}

Writer::Writer(std::string& out, Style style, std::function<bool(std::string_view)> flush, size_t flush_at)
    : out_(out), style_(style), flush_(std::move(flush)), flush_at_(flush_at) {}

Writer::~Writer() {
  // Text left gathered (a writer dropped in the middle of a value, or unfinished) still goes to `out`.
  try {
    if (pos_ != stage_.get()) out_.append(stage_.get(), size_t(pos_ - stage_.get()));
  } catch (...) {
  }
}

void Writer::hand(std::string_view piece) {
  if (!flush_(piece)) ok_ = false;
}

void Writer::emit() {
  const size_t n = size_t(pos_ - stage_.get());
  if (!flush_) {
    out_.append(stage_.get(), n);
    pos_ = stage_.get();
    return;
  }
  if (n > 0) {
    // Streaming: the piece stays as it is until the next one is handed on; the next is made in the
    // other buffer.
    hand(std::string_view(stage_.get(), n));
    std::swap(stage_, spare_);
    if (!stage_) stage_ = new_buffer(stage_size_);
  }
  pos_ = stage_.get();
  end_ = pos_ + stage_size_;
}

void Writer::sync() {
  if (!flush_ || size_t(pos_ - stage_.get()) >= flush_at_) emit();
}

void Writer::make_room(size_t n) {
  (void)n;  // a small piece always fits an empty buffer
  if (stage_) {
    emit();
    return;
  }
  // Streaming, the pieces handed on are of at least `flush_at` bytes: the buffer holds one and more.
  stage_size_ = flush_ ? std::max(flush_at_, kStage) + kStage : kStage;
  stage_ = new_buffer(stage_size_);
  pos_ = stage_.get();
  end_ = pos_ + stage_size_;
  if (flush_ && !out_.empty()) {
    // What the caller left in `out` goes first.
    std::string before;
    before.swap(out_);
    put_more(before.data(), before.size());
    if (size_t(end_ - pos_) < kStage) emit();
  }
}

[[gnu::always_inline]] inline void Writer::put(const char* p, size_t n) {
  if (size_t(end_ - pos_) >= n) {
    copy_bytes(pos_, p, n);
    pos_ += n;
    return;
  }
  put_more(p, n);
}

void Writer::put_more(const char* p, size_t n) {
  // A long piece goes through the buffer a buffer's worth at a time.
  while (n > 0) {
    if (pos_ == end_) make_room(1);
    const size_t k = std::min(n, size_t(end_ - pos_));
    std::memcpy(pos_, p, k);
    pos_ += k;
    p += k;
    n -= k;
  }
}

void Writer::newline_indent(size_t depth) {
  size_t spaces = depth * 2;
  char* o = room(1 + 16);
  *o++ = '\n';
  pos_ = o;
  while (spaces > 0) {
    const size_t n = spaces < 64 ? spaces : 64;
    o = room(64 + 16);
    for (size_t i = 0; i < n; i += 16) std::memcpy(o + i, kSpaces, 16);
    pos_ = o + n;
    spaces -= n;
  }
}

[[gnu::always_inline]] inline void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  const bool first = counts_.back()++ == 0;
  if (style_ == Style::Pretty) {
    const size_t depth = counts_.size();
    if (depth <= 32) {
      // Separator, line break and indentation in one piece (stores of 16 spaces may run past its end).
      char* o = room(2 + 64 + 16);
      if (!first) *o++ = ',';
      *o++ = '\n';
      for (size_t i = 0; i < depth * 2; i += 16) std::memcpy(o + i, kSpaces, 16);
      pos_ = o + depth * 2;
      return;
    }
    if (!first) {
      *room(1) = ',';
      ++pos_;
    }
    newline_indent(depth);
    return;
  }
  if (!first) {
    *room(1) = ',';
    ++pos_;
  }
}

void Writer::null() {
  before_value();
  put("null", 4);
  end_scalar();
}

void Writer::boolean(bool b) {
  before_value();
  if (b)
    put("true", 4);
  else
    put("false", 5);
  end_scalar();
}

void Writer::integer(int64_t v) {
  before_value();
  char* o = room(24);
  pos_ = std::to_chars(o, o + 24, v).ptr;
  end_scalar();
}

void Writer::uinteger(uint64_t v) {
  before_value();
  char* o = room(24);
  pos_ = std::to_chars(o, o + 24, v).ptr;
  end_scalar();
}

void Writer::number(double d) {
  before_value();
  pos_ = put_double(room(32), d);
  end_scalar();
}

void Writer::raw_number(std::string_view text) {
  before_value();
  put(text.data(), text.size());
  end_scalar();
}

[[gnu::always_inline]] inline void Writer::put_escaped(std::string_view s) {
  if (s.size() <= 64 && plain_short(s.data(), s.size())) {
    char* o = room(s.size() + 2);
    o[0] = '"';
    copy_bytes(o + 1, s.data(), s.size());
    o[s.size() + 1] = '"';
    pos_ = o + s.size() + 2;
    return;
  }
  put_escaped_more(s);
}

void Writer::put_escaped_more(std::string_view s) {
  const char* p = s.data();
  const char* const e = p + s.size();
  *room(1) = '"';
  ++pos_;
  for (;;) {
    const char* q = plain_end(p, e);
    put(p, size_t(q - p));
    if (q == e) break;
    const unsigned char c = uint8_t(*q);
    if (c >= 0x80) {
      const size_t n = utf8_sequence_length(s, size_t(q - s.data()));
      if (n == 0) {
        // Writing never fails: an invalid byte becomes U+FFFD, so the text stays readable.
        put("\xEF\xBF\xBD", 3);
        p = q + 1;
      } else {
        put(q, n);
        p = q + n;
      }
      continue;
    }
    p = q + 1;
    char* o = room(6);
    o[0] = '\\';
    switch (c) {
      case '"':
        o[1] = '"';
        break;
      case '\\':
        o[1] = '\\';
        break;
      case '\b':
        o[1] = 'b';
        break;
      case '\f':
        o[1] = 'f';
        break;
      case '\n':
        o[1] = 'n';
        break;
      case '\r':
        o[1] = 'r';
        break;
      case '\t':
        o[1] = 't';
        break;
      default: {
        static const char* hexd = "0123456789abcdef";
        std::memcpy(o + 1, "u00", 3);
        o[4] = hexd[c >> 4];
        o[5] = hexd[c & 15];
        pos_ = o + 6;
        continue;
      }
    }
    pos_ = o + 2;
  }
  *room(1) = '"';
  ++pos_;
}

void Writer::string(std::string_view s) {
  before_value();
  put_escaped(s);
  end_scalar();
}

void Writer::begin_object() {
  before_value();
  *room(1) = '{';
  ++pos_;
  counts_.push_back(0);
}

void Writer::key(std::string_view k) {
  before_value();
  put_escaped(k);
  if (style_ == Style::Pretty)
    put(": ", 2);
  else
    put(":", 1);
  after_key_ = true;
}

void Writer::end_container(char close) {
  const bool any = counts_.back() > 0;
  counts_.pop_back();
  if (any && style_ == Style::Pretty) newline_indent(counts_.size());
  *room(1) = close;
  ++pos_;
  sync();
}

void Writer::end_object() {
  end_container('}');
}

void Writer::begin_array() {
  before_value();
  *room(1) = '[';
  ++pos_;
  counts_.push_back(0);
}

void Writer::end_array() {
  end_container(']');
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Type::Null:
      null();
      break;
    case Type::Bool:
      boolean(v.as_bool());
      break;
    case Type::Int:
      integer(v.as_int());
      break;
    case Type::UInt:
      uinteger(v.as_uint());
      break;
    case Type::BigInt:
      raw_number(v.as_bigint().text);
      break;
    case Type::Double:
      number(v.as_double_exact());
      break;
    case Type::String:
      string(v.as_string());
      break;
    case Type::Array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      break;
    case Type::Object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

bool Writer::finish() {
  if (stage_) emit();
  if (flush_ && !out_.empty()) {
    if (!flush_(out_)) ok_ = false;
    out_.clear();
  }
  return ok_;
}

std::string to_text(const Value& v, Writer::Style style) {
  std::string out;
  Writer w(out, style);
  w.value(v);
  return out;
}

}  // namespace qm::json
