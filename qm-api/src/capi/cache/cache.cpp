// The cache handle and the session through the C interface: creation and release, the health check,
// settings, login and token, the initial load, refreshes and sync, progress, times, the snapshot file
// and the log callback. Each export checks its arguments, calls one operation of the cache object and
// converts its result; none of them logs beyond the guard's line for an exception.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "api/config.hpp"
#include "api/http_client.hpp"
#include "api/server.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/config.hpp"
#include "capi/support/guard.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/log_bridge.hpp"
#include "capi/support/plain.hpp"
#include "capi/support/write_call.hpp"
#include "core/shutdown.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/cache.h"

namespace fs = qm::ffi_string;
namespace api = qm::api;
namespace data = qm::data;
using data::with_cache;
using data::with_cache_void;
using Cache = data::DataCache;

namespace qm::data {

::DataCache** new_cache_handle(std::unique_ptr<DataCache> cache) noexcept {
  // The cell comes from malloc because free_cache_handle gives it back with std::free; the two
  // must change together.
  auto** cell = static_cast<::DataCache**>(std::malloc(sizeof(::DataCache*)));
  // The unique_ptr still owns the cache at this point, so a failed allocation destroys it on
  // return instead of leaking it. Releasing it before this check would lose it.
  if (!cell) return nullptr;
  *cell = reinterpret_cast<::DataCache*>(cache.release());
  return cell;
}

bool free_cache_handle(::DataCache** handle) noexcept {
  if (!handle) return false;
  // Takes ownership back from the handle. The caller's pointer is dangling once this function
  // returns, so a handle may be freed only once.
  std::unique_ptr<DataCache> cache(cache_of(handle));
  // Noted before the reset, which leaves the pointer null.
  const bool held = cache != nullptr;
  // The cache is destroyed while its cell still exists; only then is the cell freed.
  cache.reset();
  std::free(handle);
  // A cell that held no cache is freed as well, but answers false.
  return held;
}

}  // namespace qm::data

// ---- the handle ----

DataCache** new_cache(const ConfigFfi* config, size_t projects, size_t boms, size_t part_types) {
  // The log sink comes first, also when the settings are refused; an earlier callback stays.
  fs::guarded_void(__func__, [] { qm::logging::init(); });
  // A guard of its own, apart from the one around the log setup, so trouble there does not stop
  // the cache from being created.
  return fs::guarded<DataCache**>(__func__, nullptr, [&]() -> DataCache** {
    std::optional<api::Config> cfg = api::convert_config(config);
    if (!cfg) return nullptr;
    return data::new_cache_handle(std::make_unique<Cache>(std::move(*cfg), projects, boms, part_types));
  });
}

bool free_cache(DataCache** cache) {
  // No guard is needed here: free_cache_handle is noexcept.
  return data::free_cache_handle(cache);
}

bool api_check_server(const ConfigFfi* config) {
  return fs::guarded(__func__, false, [&] {
    std::optional<api::Config> cfg = api::convert_config(config);
    if (!cfg) return false;
    const api::HttpClient client;  // for this one call
    qm::Result<bool> healthy = api::server::health_check(client, *cfg);
    // An unhealthy server and a failed check both end as false; the error itself is not passed on.
    return healthy && *healthy;
  });
}

bool api_check_server_static(const ConfigFfi* config) {
  // An exception is logged under api_check_server's name, since the guard sits in that function.
  return api_check_server(config);
}

void api_shutdown(void) {
  fs::guarded_void(__func__, [] { qm::shutdown::begin(); });
}

bool cache_fetch_on_miss_here(bool allowed) {
  // The fallback is true, so a true answer alone does not prove that the call went through.
  return fs::guarded<bool>(__func__, true, [&] { return qm::data::set_fetch_on_miss_here(allowed); });
}

// ---- settings ----

ConfigFfi* cache_get_config(DataCache* const* cache) {
  return with_cache<ConfigFfi*>(__func__, cache, nullptr,
                                [](Cache& c) { return fs::config_out(c.get_config()); });
}

bool cache_update_cfg(DataCache** cache, const ConfigFfi* config) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    std::optional<api::Config> cfg = api::convert_config(config);
    // Settings that do not convert are refused before the cache is touched, so the earlier ones
    // stay in force.
    if (!cfg) return false;
    c.update_cfg(*cfg);
    return true;
  });
}

// ---- login and token ----

bool cache_login(DataCache** cache, const char* username, const char* password) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto user = fs::borrow(username);
    auto pass = fs::borrow(password);
    // Both texts must be present before either is dereferenced; with one missing, no login is
    // tried.
    return user && pass && c.login(*user, *pass);
  });
}

bool cache_login_token(DataCache** cache, const char* token) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto text = fs::borrow(token);
    return text && c.login_token(*text);
  });
}

bool cache_check_login(DataCache* const* cache) {
  return with_cache(__func__, cache, false, [](Cache& c) { return c.check_login(); });
}

void cache_invalidate_login(DataCache** cache) {
  with_cache_void(__func__, cache, [](Cache& c) { c.invalidate_login(); });
}

void cache_logout(DataCache** cache) {
  with_cache_void(__func__, cache, [](Cache& c) { c.logout(); });
}

bool cache_is_token_expired(DataCache* const* cache) {
  // The fallback is true here, unlike in cache_check_login: without a usable cache the token
  // counts as expired, so both functions answer on the side of not being logged in.
  return with_cache(__func__, cache, true, [](Cache& c) { return c.is_token_expired(); });
}

int64_t cache_get_token_remaining_seconds(DataCache* const* cache) {
  // The fallback is -1 because 0 could be a real count of seconds left.
  return with_cache<int64_t>(__func__, cache, -1, [](Cache& c) { return c.get_token_remaining_seconds(); });
}

// ---- initial load, refreshes and sync ----

bool init_cache(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) { return c.init(); });
}

bool cache_get_status(DataCache* const* cache) {
  return with_cache(__func__, cache, false, [](Cache& c) { return c.get_status(); });
}

bool cache_inventory_read(DataCache* const* cache) {
  // False also stands for an unusable cache, so it does not by itself show that the read was tried
  // and failed.
  return with_cache(__func__, cache, false, [](Cache& c) { return c.inventory_read(); });
}

bool cache_containers_read(DataCache* const* cache) {
  return with_cache(__func__, cache, false,
                    [](Cache& c) { return c.inventory_lists().read(data::InventoryList::Containers); });
}

bool cache_sensors_read(DataCache* const* cache) {
  return with_cache(__func__, cache, false,
                    [](Cache& c) { return c.inventory_lists().read(data::InventoryList::Sensors); });
}

char** cache_get_containers_error(DataCache* const* cache) {
  return with_cache<char**>(__func__, cache, nullptr, [](Cache& c) {
    return fs::string_to_cchar_ptr(c.inventory_lists().failure(data::InventoryList::Containers));
  });
}

char** cache_get_sensors_error(DataCache* const* cache) {
  return with_cache<char**>(__func__, cache, nullptr, [](Cache& c) {
    return fs::string_to_cchar_ptr(c.inventory_lists().failure(data::InventoryList::Sensors));
  });
}

bool cache_mark_clear(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    // mark_clear reports nothing, so true means only that the call ran to its end.
    c.mark_clear();
    return true;
  });
}

int32_t cache_hard_refresh(DataCache** cache, const char* snapshot_path) {
  return with_cache<int32_t>(__func__, cache, -1, [&](Cache& c) {
    // A null path does not end the call, unlike in cache_dump_to_file: the refresh runs either
    // way. The result is passed on as a number, and -1 is the guard's fallback.
    return int32_t(c.mark_clear_deleting(snapshot_path != nullptr ? snapshot_path : ""));
  });
}

int32_t cache_hard_refresh_deleting(DataCache** cache, const char* snapshot_path, bool* deleted) {
  // Kept outside the lambda so that there is a value to hand out even when the lambda never runs
  // or throws.
  bool gone = false;
  const int32_t answer = with_cache<int32_t>(__func__, cache, -1, [&](Cache& c) {
    return int32_t(c.mark_clear_deleting(snapshot_path != nullptr ? snapshot_path : "", &gone));
  });
  // Written on every path, after the guarded call: with an unusable cache the caller gets false
  // here and -1 as the answer. A null pointer means the caller does not want to know.
  if (deleted != nullptr) *deleted = gone;
  return answer;
}

bool cache_clear(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    c.clear();
    return true;
  });
}

bool cache_check_sync_needed(DataCache** cache) {
  // False covers both no sync needed and no usable cache; callers that must tell them apart need
  // another check.
  return with_cache(__func__, cache, false, [](Cache& c) { return c.check_sync_needed(); });
}

bool cache_sync_incremental(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) { return c.sync_incremental(); });
}

void cache_update_inv(DataCache** cache) {
  // This and the three update functions below return nothing, so a caller cannot learn from them
  // whether the refresh worked.
  with_cache_void(__func__, cache, [](Cache& c) { c.update_inv(); });
}

void cache_update_prjs(DataCache** cache) {
  with_cache_void(__func__, cache, [](Cache& c) { c.update_prjs(); });
}

void cache_update_parts(DataCache** cache) {
  with_cache_void(__func__, cache, [](Cache& c) { c.update_parts(); });
}

void cache_update_local(DataCache** cache) {
  with_cache_void(__func__, cache, [](Cache& c) { c.update_local(); });
}

// ---- progress and times ----

uint8_t cache_get_progress_phase(DataCache* const* cache) {
  // Each progress function reads one counter in a call of its own. Two values fetched one after
  // the other, such as current and phase total, may belong to different moments, so a caller's
  // ratio can briefly be off.
  return with_cache<uint8_t>(__func__, cache, 0, [](Cache& c) { return c.progress().phase.load(); });
}

uint32_t cache_get_progress_current(DataCache* const* cache) {
  return with_cache<uint32_t>(__func__, cache, 0, [](Cache& c) { return c.progress().current.load(); });
}

uint32_t cache_get_progress_phase_total(DataCache* const* cache) {
  return with_cache<uint32_t>(__func__, cache, 0, [](Cache& c) { return c.progress().phase_total.load(); });
}

uint32_t cache_get_progress_total(DataCache* const* cache) {
  // 0 is also the fallback, so a caller must test the total before dividing by it.
  return with_cache<uint32_t>(__func__, cache, 0, [](Cache& c) { return c.progress().total.load(); });
}

uint32_t cache_get_progress_completed(DataCache* const* cache) {
  return with_cache<uint32_t>(__func__, cache, 0, [](Cache& c) { return c.progress().completed.load(); });
}

uint64_t cache_get_progress_file_read(DataCache* const* cache) {
  // The file counters are 64 bits wide, unlike the counters above; narrowing them to 32 bits would
  // wrap beyond 4,294,967,295.
  return with_cache<uint64_t>(__func__, cache, 0, [](Cache& c) { return c.progress().file_read.load(); });
}

uint64_t cache_get_progress_file_size(DataCache* const* cache) {
  return with_cache<uint64_t>(__func__, cache, 0, [](Cache& c) { return c.progress().file_size.load(); });
}

char** cache_get_session_refusal(DataCache* const* cache) {
  return with_cache<char**>(__func__, cache, nullptr,
                            [](Cache& c) { return fs::string_to_cchar_ptr(c.session_refusal()); });
}

char** cache_get_download_error(DataCache* const* cache) {
  return with_cache<char**>(__func__, cache, nullptr,
                            [](Cache& c) { return fs::string_to_cchar_ptr(c.last_download_error()); });
}

int64_t cache_get_download_retry_ms(DataCache* const* cache) {
  return with_cache<int64_t>(__func__, cache, -1, [](Cache& c) -> int64_t {
    const std::optional<std::chrono::milliseconds> left = c.download_retry_in();
    // An empty optional becomes -1, while a wait that has just run out can still answer 0. With
    // 1.5 seconds left the answer is 1500. An unusable cache gives -1 too.
    return left ? left->count() : -1;
  });
}

char** cache_get_write_error(void) {
  // Takes no handle: the text comes from the write support code and not from a cache object.
  return fs::write_error_out();
}

bool cache_connection_failed(DataCache* const* cache) {
  return with_cache(__func__, cache, false, [](Cache& c) { return c.connection_failed(); });
}

bool cache_set_max_response_bytes(DataCache** cache, uint64_t bytes) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    // Zero is refused and the limit in force stays as it was.
    if (bytes == 0) return false;
    // Capped at the largest size_t before the cast. Where size_t has 32 bits, 5,000,000,000
    // becomes 4,294,967,295; the bare cast would wrap it to 705,032,704. With 64 bits the value
    // passes unchanged.
    c.set_max_response_bytes(size_t(std::min<uint64_t>(bytes, SIZE_MAX)));
    return true;
  });
}

int64_t cache_get_last_sync_time(DataCache* const* cache) {
  // 0 is the fallback, so a caller should not show it as a real time without checking the handle.
  return with_cache<int64_t>(__func__, cache, 0, [](Cache& c) { return c.get_last_sync_time(); });
}

int64_t cache_get_last_updated(DataCache* const* cache) {
  return with_cache<int64_t>(__func__, cache, 0, [](Cache& c) { return c.get_last_updated(); });
}

// ---- snapshot file and selections ----

bool cache_dump_to_file(DataCache* const* cache, const char* path) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto p = fs::borrow(path);
    // The borrowed text is copied into a string of its own for the call. False covers a missing
    // path as well as a failed dump.
    return p && c.dump_to_file(std::string(*p));
  });
}

bool cache_load_from_file(DataCache** cache, const char* path) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto p = fs::borrow(path);
    // A missing path stops here, before load_from_file is called, so the cache keeps what it
    // holds.
    return p && c.load_from_file(std::string(*p));
  });
}

bool cache_unselect_all(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    c.clear_selections();
    return true;
  });
}

// ---- log callback ----

void cache_set_log_callback(LogCallback callback) {
  // Takes no cache handle, so the callback is not tied to one cache and can be set before
  // new_cache, whose log setup keeps it.
  fs::guarded_void(__func__, [&] { qm::logging::set_log_callback(callback); });
}
