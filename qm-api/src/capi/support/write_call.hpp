#pragma once
// The frame of every export that asks the server to change something (a write): as with_cache, and the
// write's outcome is left for the calling thread, which `cache_get_write_error` hands out: none when it
// succeeded, else why it failed. The body gives a Result; its error is the reason (one that says the
// server may have made the change, data::told_write_failure, where the server may have).
//
//     bool cache_rm_distributor(DataCache** cache, const char* name) {
//       return write_call(__func__, cache, false, [&](Cache& c, Write& w) -> Status {
//         auto n = w.text(name, "distributor's name");          // "The distributor's name is missing"
//         if (!n) return tl::unexpected(n.error());
//         w.about("distributor " + quoted(*n), "removed");       // for the log, should it not happen
//         return distributors::rm(c, *n);
//       });
//     }
//
// A write that the program's end cut short is logged as one info line naming the record ("[qm-api]
// distributor "Mouser" not removed: the program is closing"), and so is one answered by a server that the
// settings have left meanwhile; other failures are logged where they happen, as before. Nothing thrown
// crosses the boundary: it is logged as the guard logs it, and it is the outcome's reason.
#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "capi/support/guard.hpp"
#include "capi/support/handles.hpp"
#include "core/error.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::ffi_string {

// The calling thread's outcome: the last write succeeded, or failed for `reason`. Never throw.
void note_write_success() noexcept;
void note_write_failure(std::string_view reason) noexcept;
// The calling thread's last write's reason as a new string in a cell (`free_string`); null when it
// succeeded, when the thread made none, or when memory runs out.
char** write_error_out() noexcept;
// The same reason as a new bare string (`free_cstring`), for an export's `error` argument.
char* write_error_text() noexcept;

// What one write is about, and its arguments read with the reason of a bad one.
class Write {
 public:
  // A string argument: "The <what> is missing" for null, "The <what> is not UTF-8 text" otherwise bad.
  static Result<std::string_view> text(const char* arg, std::string_view what);
  // An array of `count` strings, copied; count 0 gives none (the array may then be null).
  static Result<std::vector<std::string>> texts(const char* const* array, size_t count, std::string_view what);
  // Several string arguments, each read as `text` reads it, in order: their texts, or the first bad one's
  // reason.
  //
  //     auto args = Write::text_args({{sn, "serial"}, {location, "location"}});
  //     if (!args) return tl::unexpected(args.error());
  //     const auto [serial, where] = *args;
  struct Arg {
    const char* text;
    std::string_view what;
  };
  template <size_t N>
  static Result<std::array<std::string_view, N>> text_args(const Arg (&args)[N]) {
    std::array<std::string_view, N> out;
    for (size_t i = 0; i < N; ++i) {
      auto t = text(args[i].text, args[i].what);
      if (!t) return tl::unexpected(t.error());
      out[i] = *t;
    }
    return out;
  }
  // A record cell passed in: "The <what> is missing" for a null cell or one holding none.
  template <HasRecord H>
  static auto record(H* const* cell, std::string_view what) -> Result<const record_t<H>*> {
    const record_t<H>* r = record_of(cell);
    if (!r) return missing(what);
    return r;
  }
  static tl::unexpected<Error> missing(std::string_view what);

  // Names the record for the log line of a write that did not happen: `subject` as the user knows it
  // (`distributor "Mouser"`), `action` what was to be done to it ("saved").
  void about(std::string subject, std::string action) {
    subject_ = std::move(subject);
    action_ = std::move(action);
  }
  // Notes the failure as the thread's outcome, as it is told (data::told_write_failure), and logs the write
  // that did not happen, or may have, when it is not logged as a failure elsewhere (logged_as_failure).
  void failed(const Error& error) const noexcept;

 private:
  std::string subject_;
  std::string action_;
};

// The record in a new cell as an export hands it out; "Out of memory" when there is none for it.
template <HasRecord H, class From>
Result<H**> cell_of(From&& record) {
  H** cell = new_cell<H>(std::forward<From>(record));
  if (!cell) return fail("Out of memory");
  return cell;
}

// The C value of body(DataCache&, Write&)'s Result (true for a Status), or `failure`; the outcome is the
// calling thread's. A null handle fails with "No cache".
template <class R, class F>
R write_call(const char* function, ::DataCache* const* handle, R failure, F&& body) noexcept {
  try {
    data::DataCache* cache = data::cache_of(handle);
    if (!cache) {
      note_write_failure("No cache");
      return failure;
    }
    Write write;
    auto result = std::forward<F>(body)(*cache, write);
    if (!result) {
      write.failed(result.error());
      return failure;
    }
    note_write_success();
    if constexpr (std::is_void_v<typename decltype(result)::value_type>)
      return R(true);
    else
      return R(std::move(*result));
  } catch (const std::bad_alloc& e) {
    log_failure(function, e.what());
    note_write_failure("Out of memory");
  } catch (const std::exception& e) {
    log_failure(function, e.what());
    note_write_failure(e.what());
  } catch (...) {
    log_failure(function, "unknown exception");
    note_write_failure("unknown exception");
  }
  return failure;
}

}  // namespace qm::ffi_string
