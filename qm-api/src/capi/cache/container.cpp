// Containers through the C interface: reads and selections of the cache (they work while logged
// out), the sensors in a container's slots, container types, and the server calls that change
// containers. A null argument gives the failure value with nothing sent; a write leaves its outcome, the
// server's message included, for the calling thread (write_call).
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
#include "data/services/inventory.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/container.h"

namespace fs = qm::ffi_string;
namespace inventory = qm::data::inventory;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

// ---- containers in the cache ----

size_t cache_get_all_containers(DataCache* const* cache, Container**** out) {
  // The count comes from the hand-out itself. 0 is also the failure value, so a caller can't tell
  // an empty cache from a null `out` or an unusable handle by the count alone.
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::vec_to_tptr<Container>(inventory::all_containers(c), out);
  });
}

size_t cache_get_num_container(DataCache* const* cache) {
  return with_cache<size_t>(__func__, cache, 0, [](Cache& c) { return inventory::container_count(c); });
}

Container** cache_get_container(DataCache* const* cache, int64_t ipn) {
  return with_cache<Container**>(__func__, cache, nullptr, [&](Cache& c) -> Container** {
    // The lookup may find nothing, and then the caller gets null, the same as for a failed call. A
    // container that is found is moved out of the local result into a new cell, so what the caller
    // holds does not depend on `found` after the lambda returns.
    auto found = inventory::get_container(c, ipn);
    return found ? fs::new_cell<Container>(std::move(*found)) : nullptr;
  });
}

size_t cache_get_container_ipns(DataCache* const* cache, int64_t** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::i64_vec_to_ptr(inventory::container_ipns(c), out);
  });
}

size_t cache_get_container_serials(DataCache* const* cache, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(inventory::container_serials(c), out);
  });
}

size_t cache_get_inv_names(DataCache* const* cache, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::string_vec_to_cchar_ptr(inventory::part_type_names(c), out);
  });
}

bool cache_select_container(DataCache** cache, int64_t ipn) {
  return with_cache(__func__, cache, false, [&](Cache& c) { return inventory::select_container(c, ipn); });
}

bool cache_unselect_container(DataCache** cache) {
  // Clearing gives true whether or not a container was selected. False can only come from
  // with_cache, as the failure value given to it.
  return with_cache(__func__, cache, false, [](Cache& c) {
    inventory::unselect_container(c);
    return true;
  });
}

bool cache_is_selected_container(DataCache* const* cache, int64_t ipn) {
  return with_cache(__func__, cache, false,
                    [&](Cache& c) { return inventory::is_selected_container(c, ipn); });
}

Container** cache_get_selected_container(DataCache* const* cache) {
  return with_cache<Container**>(__func__, cache, nullptr, [](Cache& c) -> Container** {
    auto found = inventory::selected_container(c);
    return found ? fs::new_cell<Container>(std::move(*found)) : nullptr;
  });
}

size_t cache_container_get_all_sensors(DataCache* const* cache, int64_t ipn, Sensor**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    // No list and an empty list are different here. Without a list nothing is handed out and `out`
    // is not touched, while an empty one still goes through vec_to_tptr like any other.
    auto sensors = inventory::sensors_in(c, ipn);
    return sensors ? fs::vec_to_tptr<Sensor>(std::move(*sensors), out) : 0;
  });
}

Sensor** cache_container_get_sensor(DataCache* const* cache, int64_t ipn, uint16_t x, uint16_t y) {
  return with_cache<Sensor**>(__func__, cache, nullptr, [&](Cache& c) -> Sensor** {
    auto found = inventory::sensor_at(c, ipn, x, y);
    return found ? fs::new_cell<Sensor>(std::move(*found)) : nullptr;
  });
}

// ---- containers on the server ----

namespace {

// The edit, the removal, the set-up and the certificate call all build their subject with this, so
// one container reads the same in each outcome. Serial C1 gives: container "C1".
std::string container_named(std::string_view sn) {
  return "container " + qm::quoted(sn);
}

}  // namespace

Container** cache_edit_container(DataCache** cache, const char* sn, const char* location) {
  return fs::write_call<Container**>(__func__, cache, nullptr,
                                     [&](Cache& c, Write& w) -> qm::Result<Container**> {
                                       auto serial = Write::text(sn, "serial");
                                       if (!serial) return tl::unexpected(serial.error());
                                       // Declared outside the `if` because the move below needs it
                                       // in both cases. With serial C1 and a null location,
                                       // move_container gets C1 and an empty location. A location
                                       // that is given must pass Write::text, and its error ends
                                       // the call before the move.
                                       std::string_view where;  // no location: the empty one
                                       if (location) {
                                         auto given = Write::text(location, "location");
                                         if (!given) return tl::unexpected(given.error());
                                         where = *given;
                                       }
                                       // The subject and the verb are set before the move, so that
                                       // they are in place whichever way it ends. They have to
                                       // follow the serial's check, since `*serial` holds no text
                                       // before that.
                                       w.about(container_named(*serial), "saved");
                                       auto moved = inventory::move_container(c, *serial, where);
                                       if (!moved) return tl::unexpected(std::move(moved.error()));
                                       return fs::cell_of<Container>(std::move(*moved));
                                     });
}

bool cache_delete_container(DataCache** cache, const char* sn) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto serial = Write::text(sn, "serial");
    if (!serial) return tl::unexpected(serial.error());
    w.about(container_named(*serial), "removed");
    return inventory::delete_container(c, *serial);
  });
}

bool cache_setup_container(DataCache* const* cache, const char* sn, const char* location,
                           const char* container_type, const char* folder) {
  const char* name_of_export = __func__;  // for the log line; a lambda's own __func__ differs
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // All four texts are required here, unlike the location in cache_edit_container, which may be
    // null. The first argument of each pair is the caller's text and the second is what a message
    // calls it.
    auto args = Write::text_args(
        {{sn, "serial"}, {location, "location"}, {container_type, "container type"}, {folder, "folder"}});
    if (!args) return tl::unexpected(args.error());
    // The names bind by position, in the order of the list above. All four have the same type, so
    // a changed order on one side would still compile and send, for example, the folder as the
    // container type.
    const auto [serial, where, type, dir] = *args;
    w.about(container_named(serial), "set up");
    qm::Status done = inventory::setup_container(c, serial, where, type, std::string(dir));
    // Only the log line depends on this test. An error that does not count as a failure stays out
    // of the log, but it is returned below all the same, so the caller still gets false.
    if (!done && qm::logged_as_failure(done.error()))
      fs::log_failure(name_of_export, done.error().message.c_str());
    return done;
  });
}

bool container_new_cert(DataCache* const* cache, Container* const* container, char** cert_out,
                        char** key_out) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto box = Write::record(container, "container");
    if (!box) return tl::unexpected(box.error());
    // Both places are checked before the request, so no certificate is made that could not be
    // handed back. The outputs themselves are written only at the very end, which leaves them
    // unchanged after any failure.
    if (!cert_out || !key_out) return Write::missing("place for the certificate and key");
    w.about("certificate of " + container_named((*box)->sn), "made");
    auto issued = inventory::new_cert(c, **box);
    if (!issued) return tl::unexpected(std::move(issued.error()));
    // The certificate and the key arrive as byte buffers with a size. The view is built from
    // pointer and length, so no terminating zero is expected in the buffer; string_to_cchar then
    // makes the C string that the caller receives.
    char* cert = fs::string_to_cchar(
        std::string_view(reinterpret_cast<const char*>(issued->cert.data()), issued->cert.size()));
    char* key = fs::string_to_cchar(
        std::string_view(reinterpret_cast<const char*>(issued->privkey.data()), issued->privkey.size()));
    if (!cert || !key) {  // both or neither
      // std::free does nothing with null, so this one branch covers a failed certificate, a failed
      // key and both failing.
      std::free(cert);
      std::free(key);
      return qm::fail("Out of memory");
    }
    *cert_out = cert;
    *key_out = key;
    return {};
  });
}

bool cache_create_container_type(DataCache* const* cache, const char* name, int32_t nx, int32_t ny) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto n = Write::text(name, "container type's name");
    if (!n) return tl::unexpected(n.error());
    w.about("container type " + qm::quoted(*n), "created");
    return inventory::create_container_type(c, *n, nx, ny);
  });
}

size_t cache_get_container_type_names(DataCache* const* cache, char*** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto names = inventory::container_type_names(c);
    return names ? fs::string_vec_to_cchar_ptr(std::move(*names), out) : 0;
  });
}

size_t cache_get_many_containers(DataCache** cache, const char* const* serials, size_t count,
                                 Container**** found, char*** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!serials || !found || !missing || !missing_count) return 0;
    // The keys are read as one list of `count` elements. If that fails the whole batch ends here
    // with 0, before the cache is asked for anything, and none of the three outputs is written.
    auto keys = fs::borrow_all(serials, count);
    if (!keys) return 0;
    // batch_out splits the answer into the containers found and the serials that were missing. The
    // last two arguments fit it to text keys: one hands the missing serials out, the other frees
    // such a list. cache_get_many_parts follows the same pattern by hand for its keys of type and
    // ipn.
    return qm::data::batch_out(c.get_many_containers(*keys), found, missing, missing_count,
                               qm::data::string_keys_out, qm::data::free_string_keys);
  });
}
