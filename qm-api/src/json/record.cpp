/*
 * Turns parsed JSON values into built-in C++ types and enumerator indexes, and words the errors
 * that the readers share. The typed readers check the kind of value before taking its contents; on
 * a mismatch they leave a message in the Reader and return false. Strings and whole values are
 * moved out of the source, so a value must not be used again once it has been read. Enumerator
 * names are matched straight from the text where possible, and otherwise on a small tree.
 */
#include "json/record.hpp"

#include "core/quote.hpp"

namespace qm::json {

std::string wrong_type(const Value& found, std::string_view expected) {
  return "wrong type: expected " + std::string(expected) + ", found " + found.describe();
}

std::string out_of_range(std::string_view value_text, std::string_view type_name) {
  return "integer " + quote_outside(value_text) + " out of range for " + std::string(type_name);
}

// The caller passes the limits of its own type and picks the output that matches its signedness;
// both are set on success. For u8 (min 0, max 255), -1 fails the lower test and 300 the upper one.
bool read_integer(Reader& r, const Value& v, int64_t min, uint64_t max, std::string_view type_name,
                  int64_t* out_signed, uint64_t* out_unsigned) {
  switch (v.type()) {
    case Type::Int: {
      int64_t x = v.as_int();
      // The x >= 0 guard matters: -1 cast to uint64_t is 2^64-1, so without it valid negative
      // numbers would be refused as too large.
      if (x < min || (x >= 0 && uint64_t(x) > max)) return r.fail(out_of_range(std::to_string(x), type_name));
      *out_signed = x;
      *out_unsigned = uint64_t(x);
      return true;
    }
    case Type::UInt: {
      uint64_t x = v.as_uint();
      if (x > max) return r.fail(out_of_range(std::to_string(x), type_name));
      *out_signed = int64_t(x);
      *out_unsigned = x;
      return true;
    }
    // The parser makes a BigInt only for integers outside both 64-bit ranges, so no integer type
    // can hold one.
    case Type::BigInt:
      return r.fail(out_of_range(v.as_bigint().text, type_name));
    default:
      return r.fail(wrong_type(v, "an integer (" + std::string(type_name) + ")"));
  }
}

bool json_read(Reader& r, Value& v, bool& out) {
  if (!v.is_bool()) return r.fail(wrong_type(v, "a boolean"));
  out = v.as_bool();
  return true;
}

bool json_read(Reader& r, Value& v, std::string& out) {
  if (!v.is_string()) return r.fail(wrong_type(v, "a string"));
  out = std::move(v.as_string());
  return true;
}

bool json_read(Reader& r, Value& v, double& out) {
  if (!v.is_number()) return r.fail(wrong_type(v, "a number"));
  out = v.to_double();
  return true;
}

bool json_read(Reader&, Value& v, Value& out) {
  out = std::move(v);
  out.normalize();
  return true;
}

bool read_enum_index(Reader& r, Cursor& c, std::span<const std::string_view> names, size_t& index) {
  if (c.peek() == Cursor::Next::String) {
    std::string_view name;
    if (!c.string_view(name)) return r.fail(c.error_text());
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        index = i;
        return true;
      }
    Value v{std::string(name)};  // unknown: the message is the one of the tree's reader
    return read_enum_index(r, v, names, index);
  }
  Value v;
  if (!c.value(v)) return r.fail(c.error_text());
  return read_enum_index(r, v, names, index);
}

bool read_enum_index(Reader& r, Value& v, std::span<const std::string_view> names, size_t& index) {
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.as_string();
  } else if (v.is_object()) {
    const auto& obj = v.as_object();
    // Exactly one member also guarantees that obj[0] exists.
    if (obj.size() != 1) return r.fail("expected an object with exactly one member naming a value");
    name = &obj[0].first;
  } else {
    return r.fail(wrong_type(v, "a string or an object"));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *name) {
      // The object form names the value and carries null.
      if (v.is_object() && !v.as_object()[0].second.is_null())
        return r.fail(wrong_type(v.as_object()[0].second, "null"));
      index = i;
      return true;
    }
  }
  std::string msg = "unknown value " + quoted(*name) + ", expected one of";
  for (size_t i = 0; i < names.size(); ++i) msg += (i ? ", \"" : " \"") + std::string(names[i]) + "\"";
  return r.fail(std::move(msg));
}

}  // namespace qm::json
