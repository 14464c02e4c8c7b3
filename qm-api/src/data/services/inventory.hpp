#pragma once
// The inventory through the cache object: containers with their slots, the sensors in them, and the
// part registered on each sensor; container and sensor selections; the server calls that move, remove
// and set up containers, issue certificates, create container types, and register, unregister or reset
// the part on a sensor.
//
//     auto slots = inventory::sensors_in(cache, 40);          // none unless every slot's sensor is cached
//     auto part = inventory::part_on_sensor(cache, "S-01");   // fetched once when not cached
//     inventory::register_part(cache, "S-01", "Resistor", 12, 100);
//
// Reads take one read section each and copy only what they hand out. Requests go out with no lock held
// and their answers are applied in a short write section.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/container.hpp"
#include "containers/container.hpp"
#include "core/error.hpp"
#include "data/store/data_cache.hpp"
#include "parts/part.hpp"
#include "sensors/sensor.hpp"

namespace qm::data::inventory {

using containers::Container;
using sensors::Sensor;

// ---- containers in the cache ----

std::vector<Container> all_containers(const DataCache& cache);
size_t container_count(const DataCache& cache);
std::optional<Container> get_container(const DataCache& cache, int64_t ipn);
std::vector<int64_t> container_ipns(const DataCache& cache);
std::vector<std::string> container_serials(const DataCache& cache);
// The names of the cached part types.
std::vector<std::string> part_type_names(const DataCache& cache);

// Selects a cached container (false, selection unchanged, otherwise).
bool select_container(DataCache& cache, int64_t ipn);
void unselect_container(DataCache& cache);
bool is_selected_container(const DataCache& cache, int64_t ipn);
std::optional<Container> selected_container(const DataCache& cache);

// Copies of the sensors named by the container's slots, in slot order; none when the container is not
// cached or any of those sensors is not (all of them or nothing).
std::optional<std::vector<Sensor>> sensors_in(const DataCache& cache, int64_t ipn);
// A copy of the sensor in slot (x, y); none for an unknown container, slot or sensor, or an empty slot.
std::optional<Sensor> sensor_at(const DataCache& cache, int64_t ipn, uint16_t x, uint16_t y);

// ---- containers on the server; login and token needed ----
// A failure of a change says why: "Not signed in", a serial the cache does not hold (nothing sent), what
// keeps the files from being written, the server's refusal, or an answer from a server that the settings
// have left meanwhile (write_exchange).

// Moves the cached container with this serial (none cached: nothing sent) to `location`; the server's
// container replaces the cached one. The container as cached once the write is done, its re-read included
// (as_cached: the server's answer when another client removed it meanwhile).
Result<Container> move_container(DataCache& cache, std::string_view sn, std::string_view location);
// Removes the container on the server and the first cached one with this serial (none cached: nothing
// sent).
Status delete_container(DataCache& cache, std::string_view sn);
// Registers a new container and writes its certificate and key files into `folder`; then reads the
// container back and adds it to the cache unless the cache holds it (or wrote it meanwhile), as
// DataCache::get_many_containers does.
Status setup_container(DataCache& cache, std::string_view sn, std::string_view location,
                       std::string_view container_type, const std::string& folder);
// A new certificate and key for the container (its serial, location and type); needs only a token.
Result<api::container::RegisteredContainer> new_cert(const DataCache& cache, const Container& container);
Status create_container_type(const DataCache& cache, std::string_view name, int32_t nx, int32_t ny);
// The product names of the server's container types, in the server's order.
Result<std::vector<std::string>> container_type_names(const DataCache& cache);

// ---- sensors in the cache ----

std::vector<Sensor> all_sensors(const DataCache& cache);
size_t sensor_count(const DataCache& cache);
std::optional<Sensor> get_sensor(const DataCache& cache, std::string_view sn);

bool select_sensor(DataCache& cache, std::string_view sn);
void unselect_sensor(DataCache& cache);
bool is_selected_sensor(const DataCache& cache, std::string_view sn);
std::optional<Sensor> selected_sensor(const DataCache& cache);

// ---- sensors on the server; a token needed (the login flag is not consulted) ----

// Each sends its change for the serial; the sensor the server answers replaces the cached one. A success
// only when the server accepted and the sensor is cached (nothing is added).
Status register_part(DataCache& cache, std::string_view sn, std::string_view ptype, int64_t ipn,
                     int64_t quantity);
Status unregister_part(DataCache& cache, std::string_view sn);
Status reset_sensor(DataCache& cache, std::string_view sn);

// A copy of the part registered on the cached sensor, as catalogue::get_part gives it: the cached part,
// else fetched into the cache (a part the server lacked is not asked for again for 30 seconds). None
// without a token (even for a cached part), for a sensor not cached or without a part (no type, or ipn
// 0: nothing sent), and when the server does not have the part.
std::optional<parts::Part> part_on_sensor(DataCache& cache, std::string_view sn);

}  // namespace qm::data::inventory
