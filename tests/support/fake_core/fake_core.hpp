#pragma once
// A programmable fake of the core's cache interface (every function of qm/cache/*.h) for the front end's
// headless tests. The record functions (qm/records/*.h) stay the real ones: link qm_fake_core, which
// brings qm_api_records, instead of qm_api.
//
//     fake::core().reset();                          // every function at its default, no call recorded
//     fake::core().new_cache = [](const ConfigFfi*, size_t, size_t, size_t) { return fake::cache(); };
//     fake::core().cache_get_all_distributors = [](DataCache**, Distributor**** out) -> size_t {
//       return fake::hand_out<Distributor>({digikey, mouser}, out);   // C++ records, handed out as cells
//     };
//     show_dist_view(...);                           // the code under test calls the C interface
//     EXPECT_EQ(fake::core().calls("cache_update_order_status"), 1u);
//     auto [cache, id, status] = *fake::core().last<&cache_update_order_status>();
//
// A parameter the core takes as `T* const*` (a cell or array it only reads) reaches the function set here
// as `T**`, so a test's function may name either type.
//
// Every call is counted and keeps a copy of its arguments, then runs the function set for it. Until a
// test sets one, a function answers as the core does for a null cache handle: false, null, 0 or 0.0
// with out-parameters untouched, or the value its header names (cache_is_token_expired true,
// cache_get_token_remaining_seconds -1, cache_get_part_type_id and cache_get_part_type_parent_id -1,
// cache_oidc_device_poll 3, get_prj_insufficient_stock and cache_get_prj_part_for_lifecycle -1,
// cache_get_order_status and cache_hard_refresh -1; the list is capi/support/null_answers.hpp). An empty
// std::function also means the default.
// Set functions before the code under test starts threads of its own; calls may come from any thread.
//
// Kept arguments: a string as std::optional<std::string> (none for null); an array passed in with its
// count (strings, ints, PartIdFfi, VersionIdFfi) as an optional vector; a ConfigFfi as fake::Config; a
// record cell passed in (Part**, Prj**, ...) as an optional copy of the record (none for a null or empty
// cell); everything else (the cache handle, out-parameters, numbers) as it came. The serial that
// cache_sensor_get_part takes over is kept as its text, and the fake releases it after the call and
// leaves the cell holding null (with a null cache too), as the core does.
//
// Handing things out: build C++ records and pass them through `cell`, `hand_out`, `string_cell`,
// `cstring`, `hand_out_strings`, `hand_out_rows` and `hand_out_numbers`, which allocate exactly as the
// core does, so the code under test releases them with the real free functions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "capi/support/handles.hpp"
#include "capi/support/rows.hpp"
#include "fake_core_functions.hpp"
#include "qm/qm_api.h"

namespace fake {

template <class H>
using record_t = qm::ffi_string::record_t<H>;

using OptString = std::optional<std::string>;

// Copies of the plain records passed in.
struct Config {
  bool https = false;
  OptString base_url;
  int32_t port = 0;
  OptString version;
  bool operator==(const Config&) const = default;
};
struct PartId {
  OptString ptype;
  int64_t ipn = 0;
  bool operator==(const PartId&) const = default;
};
struct VersionId {
  int32_t ipn = 0;
  OptString version;
  bool operator==(const VersionId&) const = default;
};

namespace detail {

inline OptString copy(const char* text) {
  return text ? OptString(text) : std::nullopt;
}

// What a call keeps of one argument of type T.
template <class T>
struct Keep {
  using type = T;
  static type keep(T value) { return value; }
};
template <>
struct Keep<const char*> {
  using type = OptString;
  static type keep(const char* text) { return copy(text); }
};
template <>
struct Keep<const ConfigFfi*> {
  using type = std::optional<Config>;
  static type keep(const ConfigFfi* c) {
    if (!c) return std::nullopt;
    return Config{c->https, copy(c->base_url), c->port, copy(c->version)};
  }
};
template <qm::ffi_string::HasRecord H>
struct Keep<H* const*> {
  using type = std::optional<record_t<H>>;
  static type keep(H* const* cell) {
    const auto* record = qm::ffi_string::record_of(cell);
    return record ? type(*record) : std::nullopt;
  }
};
template <qm::ffi_string::HasRecord H>
struct Keep<H**> : Keep<H* const*> {};

// Arrays passed in with a count: the count is the first size_t argument after the array.
inline OptString keep_element(const char* text) {
  return copy(text);
}
inline int keep_element(int value) {
  return value;
}
inline PartId keep_element(const PartIdFfi& id) {
  return PartId{copy(id.ptype), id.ipn};
}
inline VersionId keep_element(const VersionIdFfi& id) {
  return VersionId{id.ipn, copy(id.version)};
}
template <class Element>
struct KeepArray {
  static constexpr bool counted = true;
  using type = std::optional<std::vector<decltype(keep_element(std::declval<const Element&>()))>>;
  static type keep(const Element* array, size_t count) {
    if (!array) return std::nullopt;
    typename type::value_type out;
    for (size_t i = 0; i < count; ++i) out.push_back(keep_element(array[i]));
    return out;
  }
};
template <>
struct Keep<const char* const*> : KeepArray<const char*> {};
template <>
struct Keep<const int*> : KeepArray<int> {};
template <>
struct Keep<const PartIdFfi*> : KeepArray<PartIdFfi> {};
template <>
struct Keep<const VersionIdFfi*> : KeepArray<VersionIdFfi> {};

// Strings a function takes over from the caller's cell instead of borrowing them.
template <auto Fn, size_t I>
struct TakesString : std::false_type {};
template <>
struct TakesString<&::cache_sensor_get_part, 1> : std::true_type {};

template <auto Fn, size_t I, class T, bool Taken = TakesString<Fn, I>::value>
struct KeepArg : Keep<T> {};
template <auto Fn, size_t I>
struct KeepArg<Fn, I, char**, true> {
  using type = OptString;
  static type keep(char** cell) { return cell ? copy(*cell) : std::nullopt; }
};

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using result = R;
  using args = std::tuple<A...>;
  static constexpr size_t arity = sizeof...(A);
};
template <auto Fn>
using args_t = typename Signature<decltype(Fn)>::args;

template <auto Fn, class Seq = std::make_index_sequence<Signature<decltype(Fn)>::arity>>
struct KeptArgs;
template <auto Fn, size_t... I>
struct KeptArgs<Fn, std::index_sequence<I...>> {
  using type = std::tuple<typename KeepArg<Fn, I, std::tuple_element_t<I, args_t<Fn>>>::type...>;
};
template <auto Fn>
using kept_args_t = typename KeptArgs<Fn>::type;

template <class Args, size_t... J>
constexpr size_t first_size_after(size_t i, std::index_sequence<J...>) {
  const bool is_size[] = {std::is_same_v<std::tuple_element_t<J, Args>, size_t>..., false};
  for (size_t j = i + 1; j < sizeof...(J); ++j)
    if (is_size[j]) return j;
  return SIZE_MAX;
}

template <auto Fn, size_t I, class Args>
auto keep_arg(const Args& args) {
  using K = KeepArg<Fn, I, std::tuple_element_t<I, args_t<Fn>>>;
  if constexpr (requires { K::counted; }) {
    constexpr size_t n =
        first_size_after<args_t<Fn>>(I, std::make_index_sequence<Signature<decltype(Fn)>::arity>{});
    static_assert(n != SIZE_MAX, "an array argument needs a size_t count after it");
    return K::keep(std::get<I>(args), std::get<n>(args));
  } else {
    return K::keep(std::get<I>(args));
  }
}

template <auto Fn, size_t... I, class... A>
kept_args_t<Fn> keep_args(std::index_sequence<I...>, A... a) {
  [[maybe_unused]] const auto args = std::make_tuple(a...);  // none for a call without arguments
  return kept_args_t<Fn>{keep_arg<Fn, I>(args)...};
}

template <auto Fn>
struct Calls {
  size_t count = 0;
  std::optional<kept_args_t<Fn>> last;
};
template <auto Fn>
Calls<Fn>& calls_of() {
  static Calls<Fn> calls;
  return calls;
}
std::mutex& calls_mutex();

// A parameter type as the functions of the fake take it: `T**` for the core's `T* const*`.
template <class T>
struct Loose {
  using type = T;
};
template <class T>
struct Loose<T* const*> {
  using type = T**;
};
template <class T>
T loosen(T value) {
  return value;
}
template <class T>
T** loosen(T* const* value) {
  return const_cast<T**>(value);
}
template <class F>
struct LooseFunction;
template <class R, class... A>
struct LooseFunction<R(A...)> {
  using type = std::function<R(typename Loose<A>::type...)>;
};

}  // namespace detail

// The functions the fake runs, one per cache-interface function, and what was called.
struct Core {
  Core();  // every function at its default

#define QM_FAKE_CORE_MEMBER(ret, name, params, args) detail::LooseFunction<ret params>::type name;
  QM_FAKE_CORE_FUNCTIONS(QM_FAKE_CORE_MEMBER)
#undef QM_FAKE_CORE_MEMBER

  // Calls since the last reset of the function of that name; std::invalid_argument for an unknown name.
  size_t calls(std::string_view name) const;
  template <auto Fn>
  size_t calls() const {
    std::lock_guard lock(detail::calls_mutex());
    return detail::calls_of<Fn>().count;
  }
  // The kept arguments of the last call; none before the first.
  template <auto Fn>
  std::optional<detail::kept_args_t<Fn>> last() const {
    std::lock_guard lock(detail::calls_mutex());
    return detail::calls_of<Fn>().last;
  }
  // Every function back to its default; every count and kept argument forgotten.
  void reset();
};

// The one fake every cache-interface function runs through.
Core& core();

// A cache handle for the code under test: a cell holding a pointer nothing reads. Never released.
DataCache** cache();

// A new cell holding the record, as the core hands one out (released with the record's free function).
template <class H>
H** cell(record_t<H> record) {
  return qm::ffi_string::new_cell<H>(std::move(record));
}

// The records handed out as a list through `out`, in the given order (the core would sort them); returns
// the count, as a list function does.
template <class H>
size_t hand_out(std::vector<record_t<H>> records, H**** out) {
  const size_t n = records.size();
  return qm::ffi_string::cells_out<H>(std::move(records), out) ? n : 0;
}

// A new string in a cell (`free_string`), a bare one (`free_cstring`), and a string list in the given
// order (`free_string_vec`).
char** string_cell(std::string_view text);
char* cstring(std::string_view text);
size_t hand_out_strings(const std::vector<std::string>& texts, char*** out);

// Row arrays in the given order (`free_part_row_vec`, `free_part_usage_vec`, `free_dist_part_row_vec`,
// `free_part_mpn_row_vec`); the texts are copied.
size_t hand_out_rows(const std::vector<qm::ffi_string::PartRowText>& rows, PartRowFfi** out);
size_t hand_out_rows(const std::vector<qm::ffi_string::PartUsageText>& rows, PartUsageFfi** out);
size_t hand_out_rows(const std::vector<qm::ffi_string::DistPartRowText>& rows, DistPartRowFfi** out);
size_t hand_out_rows(const std::vector<qm::ffi_string::PartMpnRowText>& rows, PartMpnRowFfi** out);

// A number list in the given order (`free_u64_vec`, `free_i64_vec`, `free_i32_vec`).
template <class T>
size_t hand_out_numbers(const std::vector<T>& numbers, T** out) {
  return qm::ffi_string::vec_to_ptr_unsorted<T>(numbers, out);
}

}  // namespace fake
