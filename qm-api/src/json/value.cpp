/*
 * Parses JSON text in one forward pass, either building a Value tree or only checking and skipping
 * a value, and provides conversion, lookup, sorting and description of finished values. The public
 * calls step over leading whitespace, then enter mutually recursive functions that expect pos_ on
 * the first character of a value. A failing step records its message and position through error,
 * and the false result travels up unchanged until error_text turns it into a line and column.
 * Reading a value does not look at what follows it, so finish must be called afterwards to reject
 * trailing text.
 */
#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>

#include "core/quote.hpp"
#include "core/utf8.hpp"
#include "json/writer.hpp"

namespace qm::json {

double Value::to_double() const {
  switch (type()) {
    case Type::Int:
      return static_cast<double>(as_int());
    case Type::UInt:
      return static_cast<double>(as_uint());
    case Type::Double:
      return as_double_exact();
    case Type::BigInt: {
      double d = 0;
      const auto& t = as_bigint().text;
      auto res = std::from_chars(t.data(), t.data() + t.size(), d);
      // from_chars leaves d untouched here, so without this branch a huge integer would become 0.
      // An integer literal can only be out of range by being too large, so the sign picks the
      // infinity.
      if (res.ec == std::errc::result_out_of_range)
        return t.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
      return d;
    }
    default:
      return 0.0;
  }
}

// A linear search that returns the first match. With {"a":1,"a":2} it finds 1 before normalize and
// 2 after it, because normalize keeps the last duplicate.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) return &v;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// Sorts object members by key and drops repeated keys at every level, while arrays keep their
// order: {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}.
void Value::normalize() {
  if (is_array()) {
    for (auto& e : as_array()) e.normalize();
  } else if (is_object()) {
    auto& obj = as_object();
    // Stability keeps equal keys in their text order, so the last of a run is the one written
    // last; an unstable sort could let an earlier value win.
    std::stable_sort(obj.begin(), obj.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
    // Keep the last of each run of equal keys.
    Object out;
    out.reserve(obj.size());
    for (size_t i = 0; i < obj.size(); ++i) {
      if (i + 1 < obj.size() && obj[i + 1].first == obj[i].first) continue;
      out.push_back(std::move(obj[i]));
    }
    // Done after the duplicates are gone, so no work is spent on dropped values.
    for (auto& m : out) m.second.normalize();
    obj = std::move(out);
  }
}

std::string Value::describe() const {
  switch (type()) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return as_bool() ? "boolean true" : "boolean false";
    case Type::Int:
      return "integer " + std::to_string(as_int());
    case Type::UInt:
      return "integer " + std::to_string(as_uint());
    case Type::BigInt:
      return "integer " + quote_outside(as_bigint().text);
    case Type::Double:
      return "number " + format_number(as_double_exact());
    case Type::String:
      return "string " + quoted(as_string());
    case Type::Array:
      return "an array";
    case Type::Object:
      return "an object";
  }
  return "a value";
}

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The caller must pass no surrogate and nothing above 0x10FFFF; read_string ensures both. For
// example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

Cursor::~Cursor() = default;

// Starting from depth_ makes nesting already recorded in the cursor count toward the depth limit.
bool Cursor::value(Value& out) {
  skip_ws();
  return parse_value(out, depth_);
}

// For a number, literal views its exact source text, so 1.50 keeps the zero that the double loses;
// it is valid only as long as the parsed text. For other values it stays empty.
bool Cursor::number(Value& out, std::string_view& literal) {
  skip_ws();
  const size_t start = pos_;
  literal = {};
  if (pos_ < s_.size() && (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9'))) {
    if (!parse_number(out)) return false;
    literal = s_.substr(start, pos_ - start);
    return true;
  }
  return parse_value(out, depth_);
}

bool Cursor::skip() {
  skip_ws();
  return skip_value(depth_);
}

// The error is cleared too, because error keeps only the first message and a stale one would hide
// the next failure.
void Cursor::rewind(Cursor::Mark m) {
  pos_ = m.pos;
  depth_ = m.depth;
  err_.clear();
  err_pos_ = 0;
}

bool Cursor::finish() {
  skip_ws();
  if (pos_ != s_.size()) return error("trailing characters after the JSON value");
  return true;
}

std::string Cursor::error_text() const {
  size_t line = first_line_, col = first_column_;
  for (size_t i = 0; i < err_pos_ && i < s_.size(); ++i) {
    if (s_[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return err_ + " at line " + std::to_string(line) + " column " + std::to_string(col);
}

// last_reported_ starts at the current position rather than at 0, so text read before this call is
// not counted as progress.
void Cursor::on_progress(size_t every, std::function<void(size_t)> reached) {
  every_ = every;
  reached_ = std::move(reached);
  last_reported_ = pos_;
}

// Needs a callback set by on_progress, since calling an empty std::function throws.
void Cursor::report_progress_now() {
  last_reported_ = pos_;
  reached_(pos_);
}

// Failure result for the cursor functions that return an int, whose callers treat a negative
// number as an error.
int Cursor::fail_int(std::string msg) {
  error(std::move(msg));
  return -1;
}

// The first message wins: the innermost failure is recorded first, and enclosing levels cannot
// overwrite it. The position is taken from pos_ now, so a caller that wants to point elsewhere
// must move pos_ before calling.
bool Cursor::error(std::string msg) {
  if (err_.empty()) {
    err_ = std::move(msg);
    err_pos_ = pos_;
  }
  return false;
}

// substr clips at the end of the text, so a truncated "tru" simply compares unequal. What follows
// the word is not checked: "truex" passes here and fails at the next separator or in finish.
bool Cursor::literal(std::string_view word) {
  if (s_.substr(pos_, word.size()) != word) return error("expected value");
  pos_ += word.size();
  return true;
}

// The first character alone decides the kind of value. depth is the number of containers around
// it, so a nested container is entered with one more.
bool Cursor::parse_value(Value& out, int depth) {
  if (pos_ >= s_.size()) return error("unexpected end of input, expected a value");
  switch (s_[pos_]) {
    case '{':
      return parse_object(out, depth + 1);
    case '[':
      return parse_array(out, depth + 1);
    case '"': {
      std::string str;
      if (!read_string(str)) return false;
      out = Value(std::move(str));
      return true;
    }
    case 't':
      if (!literal("true")) return false;
      out = Value(true);
      return true;
    case 'f':
      if (!literal("false")) return false;
      out = Value(false);
      return true;
    case 'n':
      if (!literal("null")) return false;
      out = Value();
      return true;
    default:
      if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9')) return parse_number(out);
      return error("expected value");
  }
}

// Follows the same grammar as parse_value but builds no tree, so a skipped value must be as
// well-formed as one that is kept.
bool Cursor::skip_value(int depth) {
  if (pos_ >= s_.size()) return error("unexpected end of input, expected a value");
  switch (s_[pos_]) {
    case '{':
    case '[':
      return skip_container(depth + 1);
    case '"':
      // read_string appends, so the reused buffer has to be emptied first.
      value_scratch_.clear();
      return read_string(value_scratch_);
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9')) {
        // Converting the number applies the range check as well: 1e999 is refused even when
        // skipped.
        Value number;
        return parse_number(number);
      }
      return error("expected value");
  }
}

bool Cursor::skip_container(int depth) {
  // Bounds the recursion between skip_value and skip_container, so deeply nested text ends in an
  // error instead of exhausting the stack.
  if (depth >= kMaxDepth) return error("nesting too deep (128 levels or more)");
  const bool object = s_[pos_] == '{';
  const char close = object ? '}' : ']';
  const char* where =
      object ? "unexpected end of input in an object" : "unexpected end of input in an array";
  ++pos_;
  skip_ws();
  // The empty container is accepted only here. In the loop a value or key must follow each comma,
  // which is how "[1,]" is rejected.
  if (pos_ < s_.size() && s_[pos_] == close) {
    ++pos_;
    return true;
  }
  while (true) {
    skip_ws();
    if (object) {
      if (pos_ >= s_.size()) return error(where);
      if (s_[pos_] != '"') return error("expected a key string");
      value_scratch_.clear();
      if (!read_string(value_scratch_)) return false;
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ':') return error("expected ':'");
      ++pos_;
      skip_ws();
    }
    if (!skip_value(depth)) return false;
    skip_ws();
    if (pos_ >= s_.size()) return error(where);
    if (s_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (s_[pos_] == close) {
      ++pos_;
      return true;
    }
    return error(object ? "expected ',' or '}'" : "expected ',' or ']'");
  }
}

// Repeated keys are all kept, in text order; normalize or the code reading the tree decides which
// one counts.
bool Cursor::parse_object(Value& out, int depth) {
  if (depth >= kMaxDepth) return error("nesting too deep (128 levels or more)");
  ++pos_;  // '{'
  // Members gather on a shared scratch stack and move into an exactly sized object at the end.
  const size_t base = members_.size();
  skip_ws();
  if (pos_ < s_.size() && s_[pos_] == '}') {
    ++pos_;
    out = Value(Object{});
    return true;
  }
  while (true) {
    skip_ws();
    if (pos_ >= s_.size()) return error("unexpected end of input in an object");
    if (s_[pos_] != '"') return error("expected a key string");
    std::string key;
    if (!read_string(key)) return false;
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != ':') return error("expected ':'");
    ++pos_;
    skip_ws();
    Value v;
    if (!parse_value(v, depth)) return false;
    members_.emplace_back(std::move(key), std::move(v));
    skip_ws();
    if (pos_ >= s_.size()) return error("unexpected end of input in an object");
    if (s_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (s_[pos_] == '}') {
      ++pos_;
      Object obj(std::make_move_iterator(members_.begin() + ptrdiff_t(base)),
                 std::make_move_iterator(members_.end()));
      // Removes only this object's moved-from entries; those below base belong to enclosing
      // objects still being read. After a failure entries may stay behind, which is harmless to a
      // later object because its base starts above them.
      members_.resize(base);
      out = Value(std::move(obj));
      return true;
    }
    return error("expected ',' or '}'");
  }
}

bool Cursor::parse_array(Value& out, int depth) {
  if (depth >= kMaxDepth) return error("nesting too deep (128 levels or more)");
  ++pos_;  // '['
  // An index rather than an iterator, since nested arrays push to the same vector and may
  // reallocate it. In [1,[2,3]] the inner array starts with base 1, takes entries 1 and 2, shrinks
  // the stack back to 1, and is then pushed itself as the outer array's second element.
  const size_t base = elements_.size();
  skip_ws();
  if (pos_ < s_.size() && s_[pos_] == ']') {
    ++pos_;
    out = Value(Array{});
    return true;
  }
  while (true) {
    skip_ws();
    Value v;
    if (!parse_value(v, depth)) return false;
    elements_.push_back(std::move(v));
    skip_ws();
    if (pos_ >= s_.size()) return error("unexpected end of input in an array");
    if (s_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (s_[pos_] == ']') {
      ++pos_;
      Array arr(std::make_move_iterator(elements_.begin() + ptrdiff_t(base)),
                std::make_move_iterator(elements_.end()));
      elements_.resize(base);
      out = Value(std::move(arr));
      return true;
    }
    return error("expected ',' or ']'");
  }
}

// Expects pos_ just after the u. It advances only once all four digits are valid, so an error
// points at the start of the digits. "00e9" gives 14 * 16 + 9 = 233.
bool Cursor::read_hex4(uint32_t& out) {
  if (pos_ + 4 > s_.size()) return error("incomplete \\u escape");
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex(s_[pos_ + i]);
    if (h < 0) return error("invalid \\u escape");
    out = out * 16 + uint32_t(h);
  }
  pos_ += 4;
  return true;
}

// Appends the decoded text to out without clearing it, and on failure leaves there what was
// decoded so far.
bool Cursor::read_string(std::string& out) {
  ++pos_;  // opening quote
  while (true) {
    size_t start = pos_;
    // Runs of plain bytes are copied in one go. The scan may stop only at a quote, a control
    // character, a byte from 0x80 up or a backslash, because whatever passes the tests below is
    // handled as an escape.
    pos_ = after_plain(pos_);
    out.append(s_.data() + start, pos_ - start);
    if (pos_ >= s_.size()) return error("unexpected end of input in a string");
    unsigned char c = uint8_t(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) return error("control character in a string");
    if (c >= 0x80) {
      size_t n = utf8_sequence_length(s_, pos_);
      if (n == 0) return error("invalid UTF-8 in a string");
      out.append(s_.data() + pos_, n);
      pos_ += n;
      continue;
    }
    // Escape.
    ++pos_;
    if (pos_ >= s_.size()) return error("unexpected end of input in a string");
    char e = s_[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, and that half is consumed
        // below together with its high one.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
            return error("lone surrogate in \\u escape");
          pos_ += 2;
          uint32_t lo = 0;
          if (!read_hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return error("lone surrogate in \\u escape");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // Steps back so that the error points at the offending letter and not past it.
        --pos_;
        return error("invalid escape in a string");
    }
  }
}

// Checks the JSON grammar by hand first, then converts. Whole numbers become Int, UInt or BigInt,
// whichever first fits; a fraction or exponent always gives a Double, so 1e2 is not an integer.
// The caller guarantees that pos_ is on a minus sign or a digit.
bool Cursor::parse_number(Value& out) {
  size_t start = pos_;
  bool neg = false;
  if (s_[pos_] == '-') {
    neg = true;
    ++pos_;
  }
  if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) return error("invalid number");
  size_t int_start = pos_;
  // A leading zero stands alone: "012" reads as 0 and leaves "12" for the caller to reject.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
  }
  size_t int_end = pos_;
  bool is_float = false;
  bool neg_exp = false;
  if (pos_ < s_.size() && s_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) return error("invalid number");
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
      neg_exp = s_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) return error("invalid number");
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
  }
  std::string_view text = s_.substr(start, pos_ - start);
  if (!is_float) {
    uint64_t mag = 0;
    // Converts the digits without the sign, so the full uint64_t range is available before the
    // sign is applied.
    auto res = std::from_chars(s_.data() + int_start, s_.data() + int_end, mag);
    if (res.ec == std::errc::result_out_of_range) {
      out = Value(BigInt{std::string(text)});
    } else if (neg) {
      // The magnitude 2^63 gets its own branch because int64_t holds it only as a negative number,
      // so it cannot be cast first and negated afterwards. "-0" becomes the integer 0, whereas
      // "-0.0" keeps its sign as a Double.
      if (mag <= uint64_t(std::numeric_limits<int64_t>::max()))
        out = Value(-int64_t(mag));
      else if (mag == uint64_t(std::numeric_limits<int64_t>::max()) + 1)
        out = Value(std::numeric_limits<int64_t>::min());
      else
        out = Value(BigInt{std::string(text)});
    } else if (mag <= uint64_t(std::numeric_limits<int64_t>::max())) {
      out = Value(int64_t(mag));
    } else {
      out = Value(mag);
    }
    return true;
  }
  double d = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), d);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code, so the exponent's sign
    // decides: 1e999 is refused, while 1e-999 becomes 0.
    if (!neg_exp) {
      // Moves back so that the error points at the first character of the number.
      pos_ = start;
      return error("number out of range");
    }
    d = neg ? -0.0 : 0.0;  // underflow
  } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    pos_ = start;
    return error("invalid number");
  }
  out = Value(d);
  return true;
}


// Accepts exactly one value with optional whitespace around it; "1 2" fails in finish. Members
// keep their text order and duplicates.
Result<Value> parse(std::string_view text) {
  Cursor c(text);
  Value v;
  if (!c.value(v) || !c.finish()) return fail(c.error_text());
  return v;
}

// A parse error is passed on unchanged; only a successful tree is normalized.
Result<Value> parse_normalized(std::string_view text) {
  auto v = parse(text);
  if (v) v->normalize();
  return v;
}

}  // namespace qm::json
