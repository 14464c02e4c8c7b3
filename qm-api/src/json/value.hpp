#pragma once
// An in-memory JSON value tree.
//
// Parsed text keeps objects' members in input order, duplicates included, so that record readers can
// reject duplicate keys. An "arbitrary JSON" value held inside a record is normalized: its objects hold
// their members in ascending byte order of the keys, the last of two equal keys winning.
#include <cstdint>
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

  // A short description for error messages: `string "abc"`, `number 5.0`, `an array`, ...
  std::string describe() const;

  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, BigInt, double, std::string, Array, Object> v_;
};

// Reads JSON text piece by piece, so that records can be read straight from text without building a
// tree for the whole document. Nesting, UTF-8 and number rules are those of `parse`. After a failed
// operation, error_text() gives the message with its position.
class Cursor {
 public:
  enum class Next : uint8_t { Object, Array, String, Null, Other, End };

  explicit Cursor(std::string_view text);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Kind of the next value, judged by its first character (after white space).
  Next peek();
  // Reads the next complete value (a subtree), members in input order.
  bool value(Value& out);
  // Reads and drops the next value; it must still be well-formed. Nothing is built on the way.
  bool skip();
  bool string(std::string& out);
  bool null();
  // begin_object(), then next_member(key, true) for the first member and next_member(key, false) for
  // the following ones: 1 when a key was read (the member's value comes next), 0 after the closing
  // brace, -1 on malformed text. Arrays alike with begin_array() and next_element().
  bool begin_object();
  int next_member(std::string& key, bool first);
  bool begin_array();
  int next_element(bool first);
  // Only white space may remain.
  bool finish();
  std::string error_text() const;

  // A place in the text. After a read that failed for what the text means rather than how it is
  // written (a record whose members do not fit it), rewind(mark) goes back there and forgets the
  // failure, so that the same value can be read again another way.
  struct Mark {
    size_t pos = 0;
    int depth = 0;
  };
  Mark mark();
  void rewind(Mark m);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads one complete JSON text (white space around it allowed, nothing else). Objects keep their
// members in input order with duplicates. Nesting of 128 or more arrays/objects, invalid UTF-8, lone
// surrogate escapes and numbers beyond a double's range are errors. The message names the position as
// "at line L column C".
Result<Value> parse(std::string_view text);

// Reads a complete JSON text and normalizes it (arbitrary JSON).
Result<Value> parse_normalized(std::string_view text);

}  // namespace qm::json
