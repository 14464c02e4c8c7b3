#pragma once
// Binding of record types to JSON. Include this only from .cpp files.
//
// Every type that can be read or written has the overloads
//     bool json_read(json::Reader&, json::Value&, T&);   // consumes the value; false + r.error on failure
//     void json_write(json::Writer&, const T&);
// found by argument-dependent lookup. Built-in types are covered here; a record declares its fields once:
//
//     template <class S, class V> void part_fields(S& s, V& v) {
//       v("ipn", s.ipn);                        // required
//       v("q", s.q, json::defaulted);           // absent -> value-initialized default
//       v("prjVersion", s.prj_version);         // std::optional<...> -> optional (null or absent = none)
//       v("note", s.note, json::omit_if_none);  // optional, key left out when none
//     }
//     QM_JSON_RECORD(Part, part_fields)
//
// and gets both object and positional array forms, in declared order.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace qm::json {

struct Reader {
  std::string error;
  // Asked between pieces of a long list: true ends the reading as a failure (the program is closing).
  bool (*stop)() = nullptr;
  bool fail(std::string msg) {
    error = std::move(msg);
    return false;
  }
  // Every this many elements of a list, `stop` is asked.
  static constexpr size_t kStopEvery = 1024;
  bool stopped(size_t elements) {
    if (elements % kStopEvery != 0 || !stop || !stop()) return false;
    error = "reading stopped";
    return true;
  }
};

// ---- error texts (shared so every reader speaks alike) ----
std::string wrong_type(const Value& found, std::string_view expected);
std::string out_of_range(std::string_view value_text, std::string_view type_name);

// ---- built-in types ----
bool json_read(Reader& r, Value& v, bool& out);
bool json_read(Reader& r, Value& v, std::string& out);
bool json_read(Reader& r, Value& v, double& out);
bool json_read(Reader& r, Value& v, Value& out);  // arbitrary JSON: taken as is, then normalized
bool read_integer(Reader& r, const Value& v, int64_t min, uint64_t max, std::string_view type_name,
                  int64_t* out_signed, uint64_t* out_unsigned);

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) bool json_read(Reader& r, Value& v, I& out) {
  constexpr bool is_signed = std::is_signed_v<I>;
  constexpr std::string_view name = is_signed ? (sizeof(I) == 8   ? "i64"
                                                 : sizeof(I) == 4 ? "i32"
                                                 : sizeof(I) == 2 ? "i16"
                                                                  : "i8")
                                              : (sizeof(I) == 8   ? "u64"
                                                 : sizeof(I) == 4 ? "u32"
                                                 : sizeof(I) == 2 ? "u16"
                                                                  : "u8");
  int64_t s = 0;
  uint64_t u = 0;
  if (!read_integer(r, v, is_signed ? int64_t(std::numeric_limits<I>::min()) : 0,
                    uint64_t(std::numeric_limits<I>::max()), name, &s, &u))
    return false;
  out = is_signed ? static_cast<I>(s) : static_cast<I>(u);
  return true;
}

inline void json_write(Writer& w, bool b) {
  w.boolean(b);
}
inline void json_write(Writer& w, const std::string& s) {
  w.string(s);
}
inline void json_write(Writer& w, std::string_view s) {
  w.string(s);
}
inline void json_write(Writer& w, double d) {
  w.number(d);
}
inline void json_write(Writer& w, const Value& v) {
  w.value(v);
}
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) void json_write(Writer& w, I v) {
  if constexpr (std::is_signed_v<I>)
    w.integer(v);
  else
    w.uinteger(v);
}

// ---- containers (declared first so that nested containers resolve) ----
template <class T>
bool json_read(Reader& r, Value& v, std::optional<T>& out);
template <class T>
bool json_read(Reader& r, Value& v, std::vector<T>& out);
template <class T>
bool json_read(Reader& r, Value& v, std::unordered_map<std::string, T>& out);
template <class T>
bool json_read(Reader& r, Value& v, std::map<std::string, T>& out);
template <class T>
void json_write(Writer& w, const std::optional<T>& v);
template <class T>
void json_write(Writer& w, const std::vector<T>& v);
template <class T>
void json_write(Writer& w, const std::unordered_map<std::string, T>& m);
template <class T>
void json_write(Writer& w, const std::map<std::string, T>& m);

template <class T>
bool json_read(Reader& r, Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  T tmp{};
  if (!json_read(r, v, tmp)) return false;
  out = std::move(tmp);
  return true;
}

template <class T>
bool json_read(Reader& r, Value& v, std::vector<T>& out) {
  if (!v.is_array()) return r.fail(wrong_type(v, "an array"));
  auto& arr = v.as_array();
  out.clear();
  out.reserve(arr.size());
  for (auto& e : arr) {
    T tmp{};
    if (!json_read(r, e, tmp)) return false;
    out.push_back(std::move(tmp));
    if (r.stopped(out.size())) return false;
  }
  return true;
}

template <class M>
bool read_map(Reader& r, Value& v, M& out) {
  if (!v.is_object()) return r.fail(wrong_type(v, "an object"));
  out.clear();
  for (auto& [k, e] : v.as_object()) {
    typename M::mapped_type tmp{};
    if (!json_read(r, e, tmp)) return false;
    out.insert_or_assign(std::move(k), std::move(tmp));  // a repeated key: the later value wins
  }
  return true;
}
template <class T>
bool json_read(Reader& r, Value& v, std::unordered_map<std::string, T>& out) {
  return read_map(r, v, out);
}
template <class T>
bool json_read(Reader& r, Value& v, std::map<std::string, T>& out) {
  return read_map(r, v, out);
}

template <class T>
void json_write(Writer& w, const std::optional<T>& v) {
  if (v)
    json_write(w, *v);
  else
    w.null();
}
template <class T>
void json_write(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& e : v) json_write(w, e);
  w.end_array();
}
template <class M>
void write_map(Writer& w, const M& m) {
  w.begin_object();
  for (const auto& [k, e] : m) {
    w.key(k);
    json_write(w, e);
  }
  w.end_object();
}
// An unordered map is written in the order of its keys: the same map always gives the same text, however
// it was filled.
template <class T>
void json_write(Writer& w, const std::unordered_map<std::string, T>& m) {
  using Member = typename std::unordered_map<std::string, T>::value_type;
  // Keys mostly differ in their first byte, compared here as std::string compares it (unsigned).
  auto by_key = [](const Member* a, const Member* b) {
    const std::string& x = a->first;
    const std::string& y = b->first;
    if (!x.empty() && !y.empty() && x[0] != y[0]) return uint8_t(x[0]) < uint8_t(y[0]);
    return x < y;
  };
  auto write = [&](const Member** first, const Member** last) {
    if (last - first > 1) std::sort(first, last, by_key);
    w.begin_object();
    for (; first != last; ++first) {
      w.key((*first)->first);
      json_write(w, (*first)->second);
    }
    w.end_object();
  };
  constexpr size_t kOnStack = 16;
  if (m.size() <= kOnStack) {
    const Member* members[kOnStack];
    size_t n = 0;
    for (const Member& e : m) members[n++] = &e;
    write(members, members + n);
    return;
  }
  std::vector<const Member*> members;
  members.reserve(m.size());
  for (const Member& e : m) members.push_back(&e);
  write(members.data(), members.data() + members.size());
}
template <class T>
void json_write(Writer& w, const std::map<std::string, T>& m) {
  write_map(w, m);
}

// ---- reading straight from text ----
// Every type read from a Value can be read from a Cursor: by default the next value is taken as a small
// tree and handed to the Value reader. Strings, lists, optionals, maps and records read the text
// directly, so a long list of records never becomes one tree.
template <class T>
bool json_read(Reader& r, Cursor& c, T& out);
bool json_read(Reader& r, Cursor& c, std::string& out);
template <class T>
bool json_read(Reader& r, Cursor& c, std::optional<T>& out);
template <class T>
bool json_read(Reader& r, Cursor& c, std::vector<T>& out);
template <class T>
bool json_read(Reader& r, Cursor& c, std::unordered_map<std::string, T>& out);
template <class T>
bool json_read(Reader& r, Cursor& c, std::map<std::string, T>& out);

template <class T>
bool json_read(Reader& r, Cursor& c, T& out) {
  Value v;
  if (!c.value(v)) return r.fail(c.error_text());
  return json_read(r, v, out);
}

inline bool json_read(Reader& r, Cursor& c, std::string& out) {
  if (c.peek() != Cursor::Next::String) {
    Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return json_read(r, v, out);
  }
  if (!c.string(out)) return r.fail(c.error_text());
  return true;
}

template <class T>
bool json_read(Reader& r, Cursor& c, std::optional<T>& out) {
  if (c.peek() == Cursor::Next::Null) {
    if (!c.null()) return r.fail(c.error_text());
    out.reset();
    return true;
  }
  T tmp{};
  if (!json_read(r, c, tmp)) return false;
  out = std::move(tmp);
  return true;
}

template <class T>
bool json_read(Reader& r, Cursor& c, std::vector<T>& out) {
  if (c.peek() != Cursor::Next::Array) {
    Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return json_read(r, v, out);
  }
  if (!c.begin_array()) return r.fail(c.error_text());
  out.clear();
  for (bool first = true;; first = false) {
    int e = c.next_element(first);
    if (e < 0) return r.fail(c.error_text());
    if (e == 0) return true;
    T tmp{};
    if (!json_read(r, c, tmp)) return false;
    out.push_back(std::move(tmp));
    if (r.stopped(out.size())) return false;
  }
}

template <class M>
bool read_map(Reader& r, Cursor& c, M& out) {
  if (c.peek() != Cursor::Next::Object) {
    Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return read_map(r, v, out);
  }
  if (!c.begin_object()) return r.fail(c.error_text());
  out.clear();
  std::string key;
  for (bool first = true;; first = false) {
    int m = c.next_member(key, first);
    if (m < 0) return r.fail(c.error_text());
    if (m == 0) return true;
    typename M::mapped_type tmp{};
    if (!json_read(r, c, tmp)) return false;
    out.insert_or_assign(std::move(key), std::move(tmp));  // a repeated key: the later value wins
    key = std::string();
  }
}
template <class T>
bool json_read(Reader& r, Cursor& c, std::unordered_map<std::string, T>& out) {
  return read_map(r, c, out);
}
template <class T>
bool json_read(Reader& r, Cursor& c, std::map<std::string, T>& out) {
  return read_map(r, c, out);
}

// ---- enumerations by name ----
// `names[i]` is the JSON name of the enumerator with value i. Accepts the name as a string or
// {"name": null}; anything else is an error.
bool read_enum_index(Reader& r, Value& v, std::span<const std::string_view> names, size_t& index);
bool read_enum_index(Reader& r, Cursor& c, std::span<const std::string_view> names, size_t& index);

template <class E, class Src>
bool read_enum(Reader& r, Src& v, std::span<const std::string_view> names, E& out) {
  size_t i = 0;
  if (!read_enum_index(r, v, names, i)) return false;
  out = static_cast<E>(i);
  return true;
}

// ---- records ----
struct DefaultedTag {};
struct OmitIfNoneTag {};
inline constexpr DefaultedTag defaulted{};
inline constexpr OmitIfNoneTag omit_if_none{};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

enum class Presence { Required, Defaulted, Optional };

namespace detail {

struct CountVisitor {
  size_t n = 0;
  template <class F, class... Tag>
  void operator()(std::string_view, F&, Tag...) {
    ++n;
  }
};

template <class F, class... Tag>
constexpr Presence presence_of() {
  // An optional field tagged `defaulted` may also be left out at the end of the array form.
  if constexpr ((std::is_same_v<Tag, DefaultedTag> || ...)) return Presence::Defaulted;
  if constexpr (is_optional<std::remove_const_t<F>>::value) return Presence::Optional;
  return Presence::Required;
}

// Elements an array form needs at least: up to the last field that has no default.
struct MinLengthVisitor {
  size_t index = 0;
  size_t min = 0;
  template <class F, class... Tag>
  void operator()(std::string_view, F&, Tag...) {
    ++index;
    if constexpr (presence_of<F, Tag...>() != Presence::Defaulted) min = index;
  }
};

// Reads the member named `key` into its field, from a tree (Src = Value) or straight from text
// (Src = Cursor).
template <class Src>
struct MemberVisitor {
  Reader& r;
  std::string_view key;
  Src& src;
  uint64_t& seen;
  size_t index = 0;
  bool matched = false;
  bool ok = true;
  template <class F, class... Tag>
  void operator()(std::string_view name, F& field, Tag...) {
    size_t i = index++;
    if (matched || name != key) return;
    matched = true;
    if (seen & (uint64_t{1} << i)) {
      ok = r.fail("duplicate key \"" + std::string(name) + "\"");
      return;
    }
    seen |= uint64_t{1} << i;
    ok = json_read(r, src, field);
  }
};

struct FinishVisitor {
  Reader& r;
  uint64_t seen;
  size_t index = 0;
  bool ok = true;
  template <class F, class... Tag>
  void operator()(std::string_view name, F& field, Tag...) {
    size_t i = index++;
    if (!ok || (seen & (uint64_t{1} << i))) return;
    constexpr Presence p = presence_of<F, Tag...>();
    if constexpr (p == Presence::Required) {
      ok = r.fail("missing key \"" + std::string(name) + "\"");
    } else {
      field = F{};
    }
  }
};

struct ElementVisitor {
  Reader& r;
  Array& arr;
  size_t total;
  size_t index = 0;
  bool ok = true;
  template <class F, class... Tag>
  void operator()(std::string_view, F& field, Tag...) {
    size_t i = index++;
    if (!ok) return;
    if (i < arr.size()) {
      ok = json_read(r, arr[i], field);
      return;
    }
    constexpr Presence p = presence_of<F, Tag...>();
    if constexpr (p == Presence::Defaulted) {
      field = F{};
    } else {
      ok = r.fail("wrong array length: found " + std::to_string(arr.size()) + " elements, expected " +
                  std::to_string(total));
    }
  }
};

struct WriteVisitor {
  Writer& w;
  template <class F, class... Tag>
  void operator()(std::string_view name, const F& field, Tag...) {
    if constexpr ((std::is_same_v<Tag, OmitIfNoneTag> || ...)) {
      if (!field) return;
    }
    w.key(name);
    json_write(w, field);
  }
};

}  // namespace detail

template <class T, class Fields>
bool read_record(Reader& r, Value& v, T& out, Fields fields) {
  if (v.is_object()) {
    uint64_t seen = 0;
    for (auto& [k, val] : v.as_object()) {
      detail::MemberVisitor<Value> mv{r, k, val, seen};
      fields(out, mv);
      if (!mv.ok) return false;
      // An unknown key is skipped; its value was already checked to be well-formed JSON.
    }
    detail::FinishVisitor fv{r, seen};
    fields(out, fv);
    return fv.ok;
  }
  if (v.is_array()) {
    detail::CountVisitor cv;
    fields(out, cv);
    auto& arr = v.as_array();
    detail::MinLengthVisitor mv;
    fields(out, mv);
    if (arr.size() > cv.n || arr.size() < mv.min)
      return r.fail("wrong array length: found " + std::to_string(arr.size()) + " elements, expected " +
                    std::to_string(cv.n));
    detail::ElementVisitor ev{r, arr, cv.n};
    fields(out, ev);
    return ev.ok;
  }
  return r.fail(wrong_type(v, "an object or an array"));
}

template <class T, class Fields>
bool read_record(Reader& r, Cursor& c, T& out, Fields fields) {
  if (c.peek() != Cursor::Next::Object) {
    // The positional array form (rare) and the wrong types are judged on the value as a tree.
    Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return read_record(r, v, out, fields);
  }
  if (!c.begin_object()) return r.fail(c.error_text());
  uint64_t seen = 0;
  std::string_view key;  // valid until the next key is read: the field is matched before its value is
  for (bool first = true;; first = false) {
    int m = c.next_member(key, first);
    if (m < 0) return r.fail(c.error_text());
    if (m == 0) break;
    detail::MemberVisitor<Cursor> mv{r, key, c, seen};
    fields(out, mv);
    if (!mv.ok) return false;
    // An unknown key is skipped together with its value, which must still be well-formed.
    if (!mv.matched && !c.skip()) return r.fail(c.error_text());
  }
  detail::FinishVisitor fv{r, seen};
  fields(out, fv);
  return fv.ok;
}

template <class T, class Fields>
void write_record(Writer& w, const T& in, Fields fields) {
  w.begin_object();
  detail::WriteVisitor wv{w};
  fields(in, wv);
  w.end_object();
}

// ---- entry points ----
template <class T>
Result<T> from_value(Value&& v) {
  Reader r;
  T out{};
  if (!json_read(r, v, out)) return fail(std::move(r.error));
  return out;
}

template <class T>
Result<T> from_value(const Value& v) {
  Value copy = v;
  return from_value<T>(std::move(copy));
}

// Reads the whole of `text` into `out` with `r`; false (and r.error) on failure, with what was read so far
// left in `out`.
template <class T>
bool read_text(Reader& r, std::string_view text, T& out) {
  Cursor c(text);
  return json_read(r, c, out) && (c.finish() || r.fail(c.error_text()));
}

template <class T>
Result<T> from_text(std::string_view text) {
  Reader r;
  T out{};
  if (!read_text(r, text, out)) return fail(std::move(r.error));
  return out;
}

template <class T>
std::string to_text(const T& value, Writer::Style style = Writer::Style::Compact) {
  std::string out;
  Writer w(out, style);
  json_write(w, value);
  return out;
}

// Text of a one-element JSON array holding `value`, compact.
template <class T>
std::string to_single_array_text(const T& value) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  w.begin_array();
  json_write(w, value);
  w.end_array();
  return out;
}

// The first element of a JSON array of records; every element must be valid.
template <class T>
Result<T> first_of_array_text(std::string_view text) {
  auto list = from_text<std::vector<T>>(text);
  if (!list) return tl::unexpected(list.error());
  if (list->empty()) return fail("expected an array with at least one element, found an empty array");
  return std::move(list->front());
}

}  // namespace qm::json

// Defines json_read/json_write for record type T from a field list template `F(s, v)` (a record local to one
// file may be only read or only written there).
#define QM_JSON_RECORD(T, F)                                                               \
  [[maybe_unused]] bool json_read(::qm::json::Reader& r, ::qm::json::Value& v, T& out) {   \
    return ::qm::json::read_record(r, v, out, [](auto& s, auto& vis) { F(s, vis); });      \
  }                                                                                        \
  [[maybe_unused]] bool json_read(::qm::json::Reader& r, ::qm::json::Cursor& c, T& out) {  \
    return ::qm::json::read_record(r, c, out, [](auto& s, auto& vis) { F(s, vis); });      \
  }                                                                                        \
  [[maybe_unused]] void json_write(::qm::json::Writer& w, const T& in) {                   \
    ::qm::json::write_record(w, in, [](auto& s, auto& vis) { F(s, vis); });                \
  }
