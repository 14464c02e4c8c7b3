// The sensor record on the caller's side of the C interface.
#include <cstdint>
#include <string>

#include "capi/support/guard.hpp"
#include "qm/records/sensor.h"
#include "sensors/sensor.hpp"

namespace fs = qm::ffi_string;

namespace {
using CSensor = qm::sensors::Sensor;
}  // namespace

Sensor** new_sensor(const char* sn, int64_t quantity) {
  // Copying the serial and building the sensor may throw; guarded turns that into a null handle
  // instead of letting an exception reach a C caller.
  return fs::guarded<Sensor**>(__func__, nullptr, [&]() -> Sensor** {
    auto serial = fs::borrow(sn);
    if (!serial) return nullptr;
    // The serial is copied before it reaches create, so the caller may release its own string
    // afterwards. The quantity is passed on as given, with no range check here.
    return fs::new_cell<Sensor>(CSensor::create("", std::string(*serial), quantity));
  });
}

bool free_sensor(Sensor** sensor) {
  return fs::free_cell(sensor);
}

bool free_sensor_vec(Sensor*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

char** sensor_get_serial(Sensor* const* sensor) {
  return fs::with_record<char**>(__func__, sensor, nullptr,
                                 [](const CSensor& s) { return fs::string_to_cchar_ptr(s.sn); });
}

char** sensor_get_sensor_type(Sensor* const* sensor) {
  return fs::with_record<char**>(__func__, sensor, nullptr,
                                 [](const CSensor& s) { return fs::string_to_cchar_ptr(s.sensor_type); });
}

int64_t sensor_get_quantity(Sensor* const* sensor) {
  // A quantity of -1 stands for a failed access; new_sensor does not refuse that number as an
  // input.
  return fs::with_record<int64_t>(__func__, sensor, -1, [](const CSensor& s) { return s.quantity; });
}

bool sensor_check_registered(Sensor* const* sensor) {
  // There is no separate flag: a sensor counts as registered once it has a part type, and part_ipn
  // plays no role in the answer. An unreadable handle also answers false.
  return fs::with_record<bool>(__func__, sensor, false,
                               [](const CSensor& s) { return s.part_type.has_value(); });
}

char** sensor_get_part_type(Sensor* const* sensor) {
  // This is the optional that sensor_check_registered tests, handed to the conversion whole rather
  // than unwrapped here.
  return fs::with_record<char**>(__func__, sensor, nullptr,
                                 [](const CSensor& s) { return fs::string_to_cchar_ptr(s.part_type); });
}

int64_t sensor_get_part_ipn(Sensor* const* sensor) {
  // -1 serves twice, for a sensor without a part number and for a failed access.
  return fs::with_record<int64_t>(__func__, sensor, -1,
                                  [](const CSensor& s) { return s.part_ipn.value_or(-1); });
}

int64_t sensor_get_first_registered(Sensor* const* sensor) {
  return fs::with_record<int64_t>(__func__, sensor, 0,
                                  [](const CSensor& s) { return fs::time_to_i64(s.first_registered); });
}

int64_t sensor_get_last_updated(Sensor* const* sensor) {
  return fs::with_record<int64_t>(__func__, sensor, 0,
                                  [](const CSensor& s) { return fs::time_to_i64(s.last_updated); });
}
