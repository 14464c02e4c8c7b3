#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/utf8.hpp"
#include "json/value.hpp"

namespace qm::json {

std::string format_number(double d) {
  if (!std::isfinite(d)) return "null";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, size_t(res.ptr - buf));  // e.g. "-1.5e-07"
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

  std::string out;
  if (neg) out.push_back('-');
  double mag = std::fabs(d);
  if (mag >= 1e16 || mag < 1e-5) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    out.append(std::to_string(std::abs(exp)));
    return out;
  }
  if (exp >= 0) {
    size_t int_digits = size_t(exp) + 1;
    if (digits.size() <= int_digits) {
      out.append(digits);
      out.append(int_digits - digits.size(), '0');
      out.append(".0");
    } else {
      out.append(digits, 0, int_digits);
      out.push_back('.');
      out.append(digits, int_digits);
    }
  } else {
    out.append("0.");
    out.append(size_t(-exp - 1), '0');
    out.append(digits);
  }
  return out;
}

Writer::Writer(std::string& out, Style style, std::function<bool(std::string_view)> flush, size_t flush_at)
    : out_(out), style_(style), flush_(std::move(flush)), flush_at_(flush_at) {}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(counts_.size() * 2, ' ');
}

void Writer::maybe_flush() {
  if (flush_ && out_.size() >= flush_at_) {
    if (!flush_(out_)) ok_ = false;
    out_.clear();
  }
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (style_ == Style::Pretty) newline_indent();
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::integer(int64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::uinteger(uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::number(double d) {
  before_value();
  out_.append(format_number(d));
}

void Writer::raw_number(std::string_view text) {
  before_value();
  out_.append(text);
}

namespace {

void append_escaped(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size()) {
      unsigned char c = uint8_t(s[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    out.append(s.data() + start, i - start);
    if (i >= s.size()) break;
    unsigned char c = uint8_t(s[i]);
    if (c >= 0x80) {
      size_t n = utf8_sequence_length(s, i);
      if (n == 0) {
        // Writing never fails: an invalid byte becomes U+FFFD, so the text stays readable.
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(s.data() + i, n);
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        static const char* hexd = "0123456789abcdef";
        out.append("\\u00");
        out.push_back(hexd[c >> 4]);
        out.push_back(hexd[c & 15]);
      }
    }
  }
  out.push_back('"');
}

}  // namespace

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
  maybe_flush();
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  counts_.push_back(0);
}

void Writer::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_.append(style_ == Style::Pretty ? ": " : ":");
  after_key_ = true;
}

void Writer::end_object() {
  bool any = counts_.back() > 0;
  counts_.pop_back();
  if (any && style_ == Style::Pretty) newline_indent();
  out_.push_back('}');
  maybe_flush();
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  counts_.push_back(0);
}

void Writer::end_array() {
  bool any = counts_.back() > 0;
  counts_.pop_back();
  if (any && style_ == Style::Pretty) newline_indent();
  out_.push_back(']');
  maybe_flush();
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
