// The container record on the caller's side of the C interface.
#include <cstdint>
#include <string>

#include "capi/support/guard.hpp"
#include "containers/container.hpp"
#include "qm/records/container.h"

namespace fs = qm::ffi_string;

namespace {
using CContainer = qm::containers::Container;
// Fallback of both dimension getters. The result is unsigned and has no -1, so the largest value,
// 65535, takes that place.
constexpr uint16_t kNoDimension = 0xFFFF;
}  // namespace

// Needs a serial that is readable text; null or text that is not UTF-8 gives null before a
// container is built.
Container** new_container(const char* sn, uint16_t xmax, uint16_t ymax) {
  return fs::guarded<Container**>(__func__, nullptr, [&]() -> Container** {
    auto serial = fs::borrow(sn);
    if (!serial) return nullptr;
    // The serial is copied into a string of its own, so the record does not lean on the caller's
    // buffer after the call. The other two texts start out empty.
    auto container = CContainer::create("", std::string(*serial), "", xmax, ymax);
    if (!container) return nullptr;  // a grid too large to hold
    return fs::new_cell<Container>(std::move(*container));
  });
}

bool free_container(Container** container) {
  return fs::free_cell(container);
}

bool free_container_vec(Container*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

int64_t container_get_ipn(Container* const* container) {
  return fs::with_record<int64_t>(__func__, container, 0, [](const CContainer& c) { return c.ipn; });
}

// The serial goes out through the out pointer with a size_t result, while location and type come
// back as cells; a host has to handle the two forms differently.
size_t container_get_serial(Container* const* container, char** out) {
  return fs::with_record<size_t>(__func__, container, 0,
                                 [&](const CContainer& c) { return fs::cchar_out(c.sn, out); });
}

char** container_get_location(Container* const* container) {
  return fs::with_record<char**>(__func__, container, nullptr,
                                 [](const CContainer& c) { return fs::string_to_cchar_ptr(c.location); });
}

char** container_get_container_type(Container* const* container) {
  return fs::with_record<char**>(__func__, container, nullptr, [](const CContainer& c) {
    return fs::string_to_cchar_ptr(c.container_type);
  });
}

uint16_t container_get_dimension_x(Container* const* container) {
  return fs::with_record<uint16_t>(__func__, container, kNoDimension,
                                   [](const CContainer& c) { return c.xmax; });
}

// Reads as 65535 when the record cannot be reached, the same as for x.
uint16_t container_get_dimension_y(Container* const* container) {
  return fs::with_record<uint16_t>(__func__, container, kNoDimension,
                                   [](const CContainer& c) { return c.ymax; });
}
