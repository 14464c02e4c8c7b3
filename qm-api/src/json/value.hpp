#pragma once
// An in-memory JSON value tree.
//
// Parsed text keeps objects' members in input order, duplicates included, so that record readers can
// reject duplicate keys. An "arbitrary JSON" value held inside a record is normalized: its objects hold
// their members in ascending byte order of the keys, the last of two equal keys winning.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace qm::json {

enum class Type : uint8_t { Null, Bool, Int, UInt, BigInt, Double, String, Array, Object };

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

// An integer literal beyond 64 bits, kept as its text (it is still a JSON integer).
struct BigInt {
  std::string text;
  bool operator==(const BigInt&) const = default;
};

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  // Non-negative integers that do not fit int64 are held as unsigned.
  Value(uint64_t v) : v_(v) {}
  Value(double d) : v_(d) {}
  Value(BigInt b) : v_(std::move(b)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }
  bool is_number() const {
    auto t = type();
    return t == Type::Int || t == Type::UInt || t == Type::BigInt || t == Type::Double;
  }
  bool is_integer() const {
    auto t = type();
    return t == Type::Int || t == Type::UInt || t == Type::BigInt;
  }

  // Unchecked accessors: the caller has checked type() first.
  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  const BigInt& as_bigint() const { return std::get<BigInt>(v_); }
  double as_double_exact() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Any number as the nearest double (big integers included).
  double to_double() const;

  // First member with this key in an object (nullptr when absent or not an object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Sorts every object's members by key (byte order) and keeps the last of equal keys, recursively.
  void normalize();

  // A short description for error messages: `string "abc"` (the text quoted short, its control
  // characters escaped: quote_outside), `number 5.0`, `an array`, ...
  std::string describe() const;

  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, BigInt, double, std::string, Array, Object> v_;
};

// Reads JSON text piece by piece, so that records can be read straight from text without building a
// tree for the whole document. Nesting, UTF-8 and number rules are those of `parse`. After a failed
// operation, error_text() gives the message with its position.
//
// The steps a record reader takes for every member (white space, keys, plain strings, the punctuation
// between members) are defined here so that they inline into the readers; the rest lives in value.cpp.
class Cursor {
 public:
  enum class Next : uint8_t { Object, Array, String, Null, Other, End };

  explicit Cursor(std::string_view text) : s_(text) {}
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Kind of the next value, judged by its first character (after white space).
  Next peek() {
    skip_ws();
    if (pos_ >= s_.size()) return Next::End;
    switch (s_[pos_]) {
      case '{':
        return Next::Object;
      case '[':
        return Next::Array;
      case '"':
        return Next::String;
      case 'n':
        return Next::Null;
      default:
        return Next::Other;
    }
  }
  // Reads the next complete value (a subtree), members in input order.
  bool value(Value& out);
  // Reads and drops the next value; it must still be well-formed. Nothing is built on the way.
  bool skip();
  bool string(std::string& out) {
    if (peek() != Next::String) return error("expected a string");
    out.clear();
    return read_string(out);
  }
  // The next string's characters: a view of the text itself when the string holds no escape, else of
  // the decoded characters, valid until the cursor reads the next string.
  bool string_view(std::string_view& out) {
    if (peek() != Next::String) return error("expected a string");
    return read_string_view(out, value_scratch_);
  }
  // The next value as `value` reads it; when it is a number, `literal` is its text (else empty).
  bool number(Value& out, std::string_view& literal);
  bool null() {
    skip_ws();
    return literal("null");
  }
  // begin_object(), then next_member(key, true) for the first member and next_member(key, false) for
  // the following ones: 1 when a key was read (the member's value comes next), 0 after the closing
  // brace, -1 on malformed text. Arrays alike with begin_array() and next_element().
  // A key read as a view stays valid until the next key is read.
  bool begin_object() { return open('{'); }
  int next_member(std::string& key, bool first) {
    std::string_view view;
    const int m = next_member(view, first);
    if (m == 1) key.assign(view);
    return m;
  }
  int next_member(std::string_view& key, bool first) {
    report_progress();
    skip_ws();
    if (pos_ >= s_.size()) return fail_int("unexpected end of input in an object");
    if (s_[pos_] == '}') {
      ++pos_;
      --depth_;
      return 0;
    }
    if (!first) {
      if (s_[pos_] != ',') return fail_int("expected ',' or '}'");
      ++pos_;
      skip_ws();
      if (pos_ >= s_.size()) return fail_int("unexpected end of input in an object");
    }
    if (s_[pos_] != '"') return fail_int("expected a key string");
    if (!read_string_view(key, key_scratch_)) return -1;
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != ':') return fail_int("expected ':'");
    ++pos_;
    return 1;
  }
  bool begin_array() { return open('['); }
  int next_element(bool first) {
    report_progress();
    skip_ws();
    if (pos_ >= s_.size()) return fail_int("unexpected end of input in an array");
    if (s_[pos_] == ']') {
      ++pos_;
      --depth_;
      return 0;
    }
    if (!first) {
      if (s_[pos_] != ',') return fail_int("expected ',' or ']'");
      ++pos_;
    }
    return 1;
  }
  // Only white space may remain.
  bool finish();
  std::string error_text() const;
  // From now on `reached(offset)` is called whenever the reading has moved `every` bytes on since the
  // last call (looked at between the elements and members of containers), so that the caller can let go
  // of the text behind the offset.
  void on_progress(size_t every, std::function<void(size_t)> reached);
  // For text that arrives in pieces, called from the progress callback (or after a finish() that met
  // only white space, to give it the rest): the text is now `text`, which is the text so far less its
  // first `dropped` bytes, followed by more; its first byte is at `line` and `column` of the whole text,
  // from which error positions are counted. Only the text given is read (a member or element cut off at
  // its end is a failure, never read short, and finish() looks only at the text given). Views and marks
  // taken before no longer hold.
  void moved_on(size_t dropped, std::string_view text, size_t line, size_t column) {
    pos_ -= dropped;
    last_reported_ -= dropped;
    s_ = text;
    first_line_ = line;
    first_column_ = column;
  }
  // Whether the read failed where the text given ends, on a value cut off there rather than on a fault
  // (a literal, an escape or a UTF-8 sequence cut short fails within its last four bytes).
  bool failed_at_end() const { return !err_.empty() && err_pos_ + 4 >= s_.size(); }

  // A place in the text. After a read that failed for what the text means rather than how it is
  // written (a record whose members do not fit it), rewind(mark) goes back there and forgets the
  // failure, so that the same value can be read again another way.
  struct Mark {
    size_t pos = 0;
    int depth = 0;
  };
  Mark mark() const { return {pos_, depth_}; }
  void rewind(Mark m);

 private:
  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ') {
        pos_ = after_spaces(pos_);  // pretty-printed text indents deeply
      } else if (c == '\n' || c == '\r' || c == '\t') {
        ++pos_;
      } else {
        break;
      }
    }
  }
  // The first place from `i` on that holds no space.
  size_t after_spaces(size_t i) const {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    while (i + 16 <= s_.size()) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i));
      const unsigned others = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space))) & 0xFFFFu;
      if (others != 0) return i + size_t(__builtin_ctz(others));
      i += 16;
    }
#endif
    while (i < s_.size() && s_[i] == ' ') ++i;
    return i;
  }
  // The first place from `i` on that ends a run of plain string characters: a quote, a backslash, a
  // control character or a byte outside ASCII (or the end of the text).
  size_t after_plain(size_t i) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x20);
    while (i + 16 <= s_.size()) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_.data() + i));
      // Signed bytes: those below 0x20 and those from 0x80 on are both less than 0x20.
      const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                        _mm_cmplt_epi8(chunk, below_space));
      const unsigned mask = unsigned(_mm_movemask_epi8(stop));
      if (mask != 0) return i + size_t(__builtin_ctz(mask));
      i += 16;
    }
#endif
    while (i < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i;
    }
    return i;
  }
  // Opening quote at pos_. Plain ASCII without escapes is viewed in place; anything else is decoded
  // into `scratch` by the full reader.
  bool read_string_view(std::string_view& out, std::string& scratch) {
    const size_t begin = pos_ + 1;
    const size_t end = after_plain(begin);
    if (end < s_.size() && s_[end] == '"') {
      out = s_.substr(begin, end - begin);
      pos_ = end + 1;
      return true;
    }
    scratch.clear();
    if (!read_string(scratch)) return false;
    out = scratch;
    return true;
  }
  bool open(char c) {
    if (peek() == Next::End || s_[pos_] != c) return error(c == '{' ? "expected '{'" : "expected '['");
    if (depth_ + 1 >= kMaxDepth) return error("nesting too deep (128 levels or more)");
    ++pos_;
    ++depth_;
    return true;
  }
  void report_progress() {
    if (reached_ && pos_ - last_reported_ >= every_) report_progress_now();
  }

  static constexpr int kMaxDepth = 128;

  // ---- in value.cpp ----
  void report_progress_now();
  int fail_int(std::string msg);
  bool error(std::string msg);
  bool literal(std::string_view word);
  bool read_string(std::string& out);  // appends; opening quote at pos_
  bool parse_value(Value& out, int depth);
  bool skip_value(int depth);
  bool skip_container(int depth);
  bool parse_object(Value& out, int depth);
  bool parse_array(Value& out, int depth);
  bool read_hex4(uint32_t& out);
  bool parse_number(Value& out);

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;  // containers opened through the cursor and not yet closed
  std::vector<Value> elements_;
  std::vector<Member> members_;
  std::string value_scratch_;  // strings that are skipped, or read as views and hold escapes
  std::string key_scratch_;    // keys read as views that hold escapes
  std::string err_;
  size_t err_pos_ = 0;
  size_t first_line_ = 1;  // where s_ starts in the whole text
  size_t first_column_ = 1;
  size_t every_ = 0;
  size_t last_reported_ = 0;
  std::function<void(size_t)> reached_;
};

// Reads one complete JSON text (white space around it allowed, nothing else). Objects keep their
// members in input order with duplicates. Nesting of 128 or more arrays/objects, invalid UTF-8, lone
// surrogate escapes and numbers beyond a double's range are errors. The message names the position as
// "at line L column C".
Result<Value> parse(std::string_view text);

// Reads a complete JSON text and normalizes it (arbitrary JSON).
Result<Value> parse_normalized(std::string_view text);

}  // namespace qm::json
