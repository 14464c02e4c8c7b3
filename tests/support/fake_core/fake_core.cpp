/*
 * Gives every C function of the cache headers a body that forwards to one `dispatch` template. A
 * call is counted and its arguments copied under the mutex, then the function set on the global
 * `Core` runs, and last a string the call takes over is released. The same function list is
 * expanded for the defaults, the lookup by name, the reset and the definitions, so these cannot
 * get out of step.
 */
#include "fake_core.hpp"

#include <stdexcept>
#include <string>

#include "capi/support/null_answers.hpp"

namespace fake {
namespace detail {

std::mutex& calls_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The default functions, built once; an empty std::function of core() falls back to them.
const Core& defaults() {
  static const Core core;
  return core;
}

// Releases a string taken over from the caller's cell.
template <auto Fn, size_t I, class Args>
void take_over_arg(const Args& args) {
  // Released with `std::free`, so the caller's string must come from malloc or strdup. A null cell
  // or an empty one is left as it is.
  if constexpr (TakesString<Fn, I>::value) {
    char** cell = std::get<I>(args);
    if (cell && *cell) {
      std::free(*cell);
      *cell = nullptr;
    }
  }
}

template <auto Fn, size_t... I, class... A>
void take_over(std::index_sequence<I...>, A... a) {
  [[maybe_unused]] const auto args = std::make_tuple(a...);  // none for a call without arguments
  (take_over_arg<Fn, I>(args), ...);
}

template <auto Fn, auto Member, class... A>
typename Signature<decltype(Fn)>::result dispatch(A... a) {
  // The function is copied under the lock and run after it is released, so a set function may
  // itself call cache functions or `core().calls()` without deadlocking on the mutex, which is not
  // recursive.
  std::remove_cvref_t<decltype(core().*Member)> impl;
  {
    std::lock_guard lock(calls_mutex());
    auto& calls = calls_of<Fn>();
    ++calls.count;
    // Kept before the function runs, because the function may change what the pointers lead to and
    // `take_over` frees the serial afterwards.
    calls.last = keep_args<Fn>(std::index_sequence_for<A...>{}, a...);
    impl = core().*Member;
  }
  if (!impl) impl = defaults().*Member;
  if constexpr (std::is_void_v<typename Signature<decltype(Fn)>::result>) {
    impl(loosen(a)...);
    take_over<Fn>(std::index_sequence_for<A...>{}, a...);
  } else {
    // The result is held while the taken string is released, so the set function can still read
    // that string. A void result cannot be held, hence the two branches.
    auto result = impl(loosen(a)...);
    take_over<Fn>(std::index_sequence_for<A...>{}, a...);
    return result;
  }
}

}  // namespace detail

// Each default takes any arguments and ignores them, so one lambda shape fits every signature and
// out-parameters stay untouched.
Core::Core() {
#define QM_FAKE_CORE_DEFAULT(ret, name, params, args) \
  name = [](auto...) -> ret { return qm::ffi_string::null_answer<&::name, ret>(); };
  QM_FAKE_CORE_FUNCTIONS(QM_FAKE_CORE_DEFAULT)
#undef QM_FAKE_CORE_DEFAULT
}

size_t Core::calls(std::string_view name) const {
#define QM_FAKE_CORE_CALLS(ret, fn, params, args) \
  if (name == #fn) return calls<&::fn>();
  QM_FAKE_CORE_FUNCTIONS(QM_FAKE_CORE_CALLS)
#undef QM_FAKE_CORE_CALLS
  throw std::invalid_argument("not a cache-interface function: " + std::string(name));
}

// Assigning the defaults restores only the functions. Counts and kept arguments live in the
// statics of `calls_of`, outside `Core`, so each is cleared on its own.
void Core::reset() {
  *this = detail::defaults();
  std::lock_guard lock(detail::calls_mutex());
#define QM_FAKE_CORE_FORGET(ret, name, params, args) detail::calls_of<&::name>() = {};
  QM_FAKE_CORE_FUNCTIONS(QM_FAKE_CORE_FORGET)
#undef QM_FAKE_CORE_FORGET
}

Core& core() {
  static Core core;
  return core;
}

DataCache** cache() {
  // The address is the same on every call, so a set function can compare its handle with
  // `fake::cache()`.
  static int nothing;
  static DataCache* handle = reinterpret_cast<DataCache*>(&nothing);
  return &handle;
}

char* cstring(std::string_view text) {
  return qm::ffi_string::string_to_cchar(text);
}

char** string_cell(std::string_view text) {
  return qm::ffi_string::string_to_cchar_ptr(text);
}

size_t hand_out_strings(const std::vector<std::string>& texts, char*** out) {
  return qm::ffi_string::string_vec_to_cchar_ptr_unsorted(texts, out);
}

size_t hand_out_rows(const std::vector<qm::ffi_string::PartRowText>& rows, PartRowFfi** out) {
  return qm::ffi_string::part_rows_out(rows, out);
}

size_t hand_out_rows(const std::vector<qm::ffi_string::PartUsageText>& rows, PartUsageFfi** out) {
  return qm::ffi_string::part_usages_out(rows, out);
}

size_t hand_out_rows(const std::vector<qm::ffi_string::DistPartRowText>& rows, DistPartRowFfi** out) {
  return qm::ffi_string::dist_part_rows_out(rows, out);
}

size_t hand_out_rows(const std::vector<qm::ffi_string::PartMpnRowText>& rows, PartMpnRowFfi** out) {
  return qm::ffi_string::part_mpn_rows_out(rows, out);
}

}  // namespace fake

// Every function of the cache headers, declared there with the same signature: a signature that drifts
// from the header fails to compile here.
extern "C" {
// `args` carries its own parentheses, so `dispatch<...> args` expands to a call.
#define QM_FAKE_CORE_DEFINE(ret, name, params, args)                    \
  ret name params {                                                     \
    return ::fake::detail::dispatch<&::name, &::fake::Core::name> args; \
  }
QM_FAKE_CORE_FUNCTIONS(QM_FAKE_CORE_DEFINE)
#undef QM_FAKE_CORE_DEFINE
}
