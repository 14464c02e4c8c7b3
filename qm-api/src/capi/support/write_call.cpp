#include "capi/support/write_call.hpp"

#include "capi/support/handout.hpp"
#include "core/log.hpp"

namespace qm::ffi_string {
namespace {

// The calling thread's last write: whether it failed, and why. The reason is empty when memory ran out
// for it.
struct Outcome {
  bool failed = false;
  std::string reason;
};
thread_local Outcome outcome;

// A failed outcome's reason: "Out of memory" when there was none for it.
std::string_view failed_reason() noexcept {
  return outcome.reason.empty() ? std::string_view("Out of memory") : std::string_view(outcome.reason);
}

}  // namespace

void note_write_success() noexcept {
  outcome.failed = false;
  outcome.reason.clear();
}

void note_write_failure(std::string_view reason) noexcept {
  outcome.failed = true;
  try {
    outcome.reason.assign(reason);
  } catch (...) {
    outcome.reason.clear();
  }
}

char** write_error_out() noexcept {
  return outcome.failed ? string_to_cchar_ptr(failed_reason()) : nullptr;
}

char* write_error_text() noexcept {
  return outcome.failed ? string_to_cchar(failed_reason()) : nullptr;
}

Result<std::string_view> Write::text(const char* arg, std::string_view what) {
  if (!arg) return missing(what);
  auto view = borrow(arg);
  if (!view) return fail("The " + std::string(what) + " is not UTF-8 text");
  return *view;
}

Result<std::vector<std::string>> Write::texts(const char* const* array, size_t count, std::string_view what) {
  if (count == 0) return std::vector<std::string>{};
  if (!array) return missing(what);
  auto copied = borrow_all(array, count);
  if (!copied) return fail("The " + std::string(what) + " hold one that is missing or not UTF-8 text");
  return std::move(*copied);
}

tl::unexpected<Error> Write::missing(std::string_view what) {
  return fail("The " + std::string(what) + " is missing");
}

void Write::failed(const Error& error) const noexcept {
  try {
    note_write_failure(data::told_write_failure(error).message);
  } catch (...) {
    note_write_failure(error.message);  // no memory to tell it otherwise
  }
  if (logged_as_failure(error) || subject_.empty()) return;
  try {
    std::string line = "[qm-api] " + subject_;
    if (error.kind == ErrorKind::Ended && error.maybe_done)
      line += ": the program is closing before the server answered; the server may have made the change, "
              "the next sync will show it";
    else if (error.kind == ErrorKind::Ended)
      line += " not " + action_ + ": the program is closing";
    else
      line += ": " + error.message;
    log::write(log::Level::Info, "qm_api::ffi", line);
  } catch (...) {
    // No memory for the line: the outcome holds the reason all the same.
  }
}

}  // namespace qm::ffi_string
