// Signing in through the server's identity providers, through the C interface. None needs a login; a
// provider login that succeeds stores the token and logs the cache in.
#include "api/oidc.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/auth.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;
using qm::data::with_cache;
using Cache = qm::data::DataCache;

namespace {

// The answer in a new cell; null for a failure.
template <class H, class R>
H** answer_cell(qm::Result<R>&& answer) noexcept {
  // The error's text is dropped here, so the caller learns only that there is no answer.
  return answer ? fs::new_cell<H>(std::move(*answer)) : nullptr;
}

// Taken from the enum, so a bad argument or an unusable cache reads like an error from the poll
// itself.
constexpr int32_t kPollError = static_cast<int32_t>(api::DevicePollResult::Kind::Error);

}  // namespace

AuthMethodsResponse** cache_get_auth_methods(DataCache* const* cache) {
  return with_cache<AuthMethodsResponse**>(__func__, cache, nullptr, [](Cache& c) {
    return answer_cell<AuthMethodsResponse>(c.get_auth_methods());
  });
}

LoginInitResponse** cache_oidc_login_init(DataCache* const* cache, const char* provider) {
  // The lambda names its return type because it returns both nullptr and a cell pointer, which
  // deduction would reject.
  return with_cache<LoginInitResponse**>(__func__, cache, nullptr, [&](Cache& c) -> LoginInitResponse** {
    auto name = fs::borrow(provider);
    if (!name) return nullptr;
    return answer_cell<LoginInitResponse>(c.oidc_login_init(*name));
  });
}

bool cache_oidc_callback(DataCache** cache, const char* provider, const char* code, const char* state) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto name = fs::borrow(provider);
    auto code_text = fs::borrow(code);
    auto state_text = fs::borrow(state);
    // The tests come before the dereferences and stop at the first missing argument, so the
    // callback runs only with all three texts.
    return name && code_text && state_text && c.oidc_callback(*name, *code_text, *state_text);
  });
}

DeviceInitResponse** cache_oidc_device_init(DataCache* const* cache, const char* provider) {
  return with_cache<DeviceInitResponse**>(__func__, cache, nullptr, [&](Cache& c) -> DeviceInitResponse** {
    auto name = fs::borrow(provider);
    if (!name) return nullptr;
    // The answer goes out in a cell of its own; polling is left to separate calls of
    // cache_oidc_device_poll.
    return answer_cell<DeviceInitResponse>(c.oidc_device_init(*name));
  });
}

// One call makes one oidc_device_poll call and returns its result as a number. There is no loop or
// wait here, so repeating and pacing the polls is up to the caller.
int32_t cache_oidc_device_poll(DataCache** cache, const char* provider, const char* device_code) {
  return with_cache<int32_t>(__func__, cache, kPollError, [&](Cache& c) {
    auto name = fs::borrow(provider);
    auto code = fs::borrow(device_code);
    if (!name || !code) return kPollError;
    return static_cast<int32_t>(c.oidc_device_poll(*name, *code));
  });
}
