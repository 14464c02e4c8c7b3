#pragma once
// Storage containers: a grid of slots, each holding at most one sensor serial.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.hpp"
#include "json/fwd.hpp"

namespace qm::containers {

struct ContainerPos {
  uint16_t x = 0;
  uint16_t y = 0;

  bool operator==(const ContainerPos&) const = default;
};

// Positions come from the server: the hash mixes them with a key chosen at random once per process, so
// that no set of positions can be picked to crowd one bucket. (Iteration order differs from run to run.)
struct ContainerPosHash {
  size_t operator()(const ContainerPos& p) const noexcept;
};

// Slot position -> the serial of the sensor in it, none for an empty slot.
using SlotMap = std::unordered_map<ContainerPos, std::optional<std::string>, ContainerPosHash>;

struct Container {
  // The most slots a container made here may have: a grid beyond it is refused rather than allocated.
  static constexpr size_t kMaxSlots = size_t{1} << 20;

  int64_t ipn = 0;
  std::string sn;
  std::string location;
  std::string container_type;
  uint16_t xmax = 0;
  uint16_t ymax = 0;
  SlotMap sensors;

  // ipn 0 and an empty slot for every x < xmax, y < ymax (none when either is 0). A grid of more than
  // kMaxSlots slots, or one whose memory cannot be had, is an error.
  static Result<Container> create(std::string container_type, std::string sn, std::string location,
                                  uint16_t xmax, uint16_t ymax);

  // Stores the serial in the empty slot (x, y) and returns this container; nullptr, nothing changed,
  // when the position lies beyond xmax or ymax, or the slot is missing or occupied.
  Container* add_sensor(std::string_view sn, uint16_t x, uint16_t y);
  // Empties the first slot (in map order) holding this serial; false when none does.
  bool remove_sensor(std::string_view sn);
  // The position of a slot holding this serial, or none.
  std::optional<ContainerPos> search_sensor(std::string_view sn) const;
  // The serial in slot (x, y); none for a missing or empty slot.
  std::optional<std::string> sensor_at(uint16_t x, uint16_t y) const;
  // Number of occupied slots.
  size_t num_sensors() const;

  // Lists of containers are ordered by ipn alone; equality compares every field.
  std::weak_ordering cmp(const Container& o) const { return ipn <=> o.ipn; }
  bool operator==(const Container&) const = default;
};

// The compact JSON text of a position, as used for slot-map member names: {"x":1,"y":2}.
std::string pos_key(ContainerPos p);
// Reads a slot-map member name: a complete JSON text of a position, object or two-element array form.
Result<ContainerPos> parse_pos_key(std::string_view text);

bool json_read(json::Reader& r, json::Value& v, ContainerPos& out);
bool json_read(json::Reader& r, json::Cursor& c, ContainerPos& out);
void json_write(json::Writer& w, const ContainerPos& in);
bool json_read(json::Reader& r, json::Value& v, SlotMap& out);
bool json_read(json::Reader& r, json::Cursor& c, SlotMap& out);
void json_write(json::Writer& w, const SlotMap& in);
bool json_read(json::Reader& r, json::Value& v, Container& out);
bool json_read(json::Reader& r, json::Cursor& c, Container& out);
void json_write(json::Writer& w, const Container& in);

}  // namespace qm::containers

namespace qm::api::container {

// Reply of the container set-up call: the issued certificate and private key as PEM file bytes.
struct RegisteredContainer {
  std::vector<uint8_t> cert;
  std::vector<uint8_t> privkey;
  std::string sn;

  bool operator==(const RegisteredContainer&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, RegisteredContainer& out);

}  // namespace qm::api::container
