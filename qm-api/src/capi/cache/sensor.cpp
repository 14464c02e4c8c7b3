// Sensors through the C interface: reads and selections of the cache (they work while logged out),
// the part on a sensor, and the server calls that register, unregister and reset. A null argument
// gives the failure value with nothing sent; a write leaves its outcome, the server's message included,
// for the calling thread (write_call).
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi/support/batch_out.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/write_call.hpp"
#include "core/quote.hpp"
#include "data/services/inventory.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/sensor.h"

namespace fs = qm::ffi_string;
namespace inventory = qm::data::inventory;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

// ---- sensors in the cache ----

size_t cache_get_all_sensors(DataCache* const* cache, Sensor**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    // Tested before the inventory is read, so a null `out` costs no copy of the list and gives the
    // same 0 as a null cache.
    if (!out) return 0;
    return fs::vec_to_tptr<Sensor>(inventory::all_sensors(c), out);
  });
}

size_t cache_get_num_sensor(DataCache* const* cache) {
  return with_cache<size_t>(__func__, cache, 0, [](Cache& c) { return inventory::sensor_count(c); });
}

Sensor** cache_get_sensor(DataCache* const* cache, const char* sn) {
  return with_cache<Sensor**>(__func__, cache, nullptr, [&](Cache& c) -> Sensor** {
    auto serial = fs::borrow(sn);
    // Without a readable serial there is nothing to look up. The caller gets the same null as for
    // an unknown sensor and can't tell the two apart.
    if (!serial) return nullptr;
    auto found = inventory::get_sensor(c, *serial);
    // The result is moved out of the local `found` into a new cell. The returned handle therefore
    // doesn't depend on this call's locals.
    return found ? fs::new_cell<Sensor>(std::move(*found)) : nullptr;
  });
}

bool cache_select_sensor(DataCache** cache, const char* sn) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto serial = fs::borrow(sn);
    // The order matters: `*serial` is read only after the test on its left has passed. False thus
    // means either no serial or a selection that was refused.
    return serial && inventory::select_sensor(c, *serial);
  });
}

bool cache_unselect_sensor(DataCache** cache) {
  return with_cache(__func__, cache, false, [](Cache& c) {
    inventory::unselect_sensor(c);
    // True whether or not a sensor was selected before, since unselecting reports nothing back
    // here. False can come only from with_cache's own failure value.
    return true;
  });
}

bool cache_is_selected_sensor(DataCache* const* cache, const char* sn) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto serial = fs::borrow(sn);
    return serial && inventory::is_selected_sensor(c, *serial);
  });
}

Sensor** cache_get_selected_sensor(DataCache* const* cache) {
  return with_cache<Sensor**>(__func__, cache, nullptr, [](Cache& c) -> Sensor** {
    auto found = inventory::selected_sensor(c);
    // Having no selection is an ordinary state, yet it gives null just as a null cache does.
    return found ? fs::new_cell<Sensor>(std::move(*found)) : nullptr;
  });
}

// ---- sensors on the server ----

bool cache_sensor_register_part(DataCache** cache, const char* sn, const char* ptype, int64_t ipn,
                                int64_t quantity) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // Both texts are checked before anything is sent. The word beside each argument names it for
    // the error, which is passed on unchanged.
    auto args = Write::text_args({{sn, "serial"}, {ptype, "part type"}});
    if (!args) return tl::unexpected(args.error());
    const auto [serial, type] = *args;
    // The subject is set before the request, because the return below hands the status straight to
    // write_call and nothing here runs afterwards. For `ipn` 42 the text starts with "part 42 (",
    // then come the type and the serial.
    w.about("part " + std::to_string(ipn) + " (" + qm::quote_outside(type) + ") on sensor " +
                qm::quoted(serial),
            "registered");
    // `ipn` and `quantity` are passed on as they came. No range is checked at this level, so zero
    // and negative numbers reach register_part too.
    return inventory::register_part(c, serial, type, ipn, quantity);
  });
}

bool cache_sensor_unregister_part(DataCache** cache, const char* sn) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto serial = Write::text(sn, "serial");
    if (!serial) return tl::unexpected(serial.error());
    w.about("part on sensor " + qm::quoted(*serial), "unregistered");
    // The serial alone identifies the registration. The caller doesn't say which part it expects
    // to find on the sensor, and the message can't name it either.
    return inventory::unregister_part(c, *serial);
  });
}

bool cache_sensor_reset(DataCache** cache, const char* sn) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto serial = Write::text(sn, "serial");
    if (!serial) return tl::unexpected(serial.error());
    w.about("sensor " + qm::quoted(*serial), "reset");
    return inventory::reset_sensor(c, *serial);
  });
}

Part** cache_sensor_get_part(DataCache** cache, char** sn) {
  return fs::guarded<Part**>(__func__, nullptr, [&]() -> Part** {
    // The serial is taken over before anything else is looked at: released on every path, a null cache
    // handle included.
    const std::optional<std::string> serial = fs::take_over(sn);
    // cache_of gives a pointer that may be null, so the test that with_cache does elsewhere is
    // done by hand here. It has to stay below the take-over of the serial.
    Cache* c = qm::data::cache_of(cache);
    if (!c || !serial) return nullptr;
    auto part = inventory::part_on_sensor(*c, *serial);
    // Null has several meanings here: no cache, no serial, or no part on the sensor.
    return part ? fs::new_cell<Part>(std::move(*part)) : nullptr;
  });
}

// ---- batch fetches ----

size_t cache_get_many_sensors(DataCache** cache, const char* const* serials, size_t count, Sensor**** found,
                              char*** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    // The three result pointers are required together, even by a caller that expects nothing to be
    // missing. A null `serials` is refused even when `count` is 0.
    if (!serials || !found || !missing || !missing_count) return 0;
    auto keys = fs::borrow_all(serials, count);
    // If the serials can't be borrowed, the whole batch ends here with 0. No fetch is tried with
    // the remaining ones.
    if (!keys) return 0;
    // Found sensors and missing serials leave through separate arrays, so a serial the fetch
    // didn't find needn't fail the call. The last two arguments are a pair, one to hand the
    // missing keys out as strings and one to free them, and must be changed together.
    return qm::data::batch_out(c.get_many_sensors(*keys), found, missing, missing_count,
                               qm::data::string_keys_out, qm::data::free_string_keys);
  });
}
