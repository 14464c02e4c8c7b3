/*
 * Keeps a container's sensors in a hash map from grid position to an optional serial, and converts
 * it to and from JSON. create fills the map with an empty slot for each position; adding and
 * removing sensors then changes the slots' values but never the set of positions. In JSON the map
 * is an object whose member names are themselves JSON texts of positions, so reading parses each
 * name and writing builds one per slot. Tree and cursor input share read_slot and thus treat names
 * and duplicates alike.
 */
#include "containers/container.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <random>

#include "json/record.hpp"

namespace qm::containers {

namespace {

// Made on the first call and then fixed, because a map's entries could no longer be found if the
// key changed. Exceptions from the random device are caught inside, as this function is noexcept,
// and leave the clock value in k unchanged.
uint64_t pos_hash_key() noexcept {
  static const uint64_t key = [] {
    uint64_t k = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device rd;
      k ^= (uint64_t{rd()} << 32) | rd();
    } catch (...) {
      // No entropy source: the clock alone still keeps the key from being known in advance.
    }
    return k;
  }();
  return key;
}

}  // namespace

// The packing gives each position its own number, x in the upper 16 bits and y in the lower: (1,
// 2) becomes 65538 before the key is mixed in. Each later step is reversible, so different
// positions still differ in the 64-bit result.
size_t ContainerPosHash::operator()(const ContainerPos& p) const noexcept {
  // The 64-bit finalizer of MurmurHash3 over the keyed position: every input bit reaches every output bit.
  uint64_t h = ((uint64_t{p.x} << 16) | p.y) ^ pos_hash_key();
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

Result<Container> Container::create(std::string container_type, std::string sn, std::string location,
                                    uint16_t xmax, uint16_t ymax) {
  // Widened before multiplying, since two uint16_t values would multiply as int and could
  // overflow. 1024 x 1024 is exactly the limit and passes; 1025 x 1024 does not.
  const size_t slots = size_t{xmax} * size_t{ymax};
  if (slots > kMaxSlots)
    return fail("container size " + std::to_string(xmax) + " x " + std::to_string(ymax) + " exceeds " +
                std::to_string(kMaxSlots) + " slots");
  Container c;
  c.container_type = std::move(container_type);
  c.sn = std::move(sn);
  c.location = std::move(location);
  c.xmax = xmax;
  c.ymax = ymax;
  try {
    // Sizes the buckets once, so filling the grid causes no rehash.
    c.sensors.reserve(slots);
    for (uint16_t x = 0; x < xmax; ++x)
      for (uint16_t y = 0; y < ymax; ++y) c.sensors.emplace(ContainerPos{x, y}, std::nullopt);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for " + std::to_string(slots) + " container slots");
  }
  return c;
}

Container* Container::add_sensor(std::string_view serial, uint16_t x, uint16_t y) {
  if (x > xmax || y > ymax) return nullptr;
  auto it = sensors.find(ContainerPos{x, y});
  // Occupied means the optional holds a value, even an empty string. Other slots are not searched
  // for the same serial, so one serial can sit in several.
  if (it == sensors.end() || it->second) return nullptr;
  it->second = std::string(serial);
  return this;
}

bool Container::remove_sensor(std::string_view serial) {
  for (auto& [pos, slot] : sensors) {
    if (slot && *slot == serial) {
      // Clears the value but keeps the entry: add_sensor accepts only positions present in the
      // map, so erasing it would lose the slot for good.
      slot.reset();
      return true;
    }
  }
  return false;
}

std::optional<ContainerPos> Container::search_sensor(std::string_view serial) const {
  for (const auto& [pos, slot] : sensors)
    if (slot && *slot == serial) return pos;
  return std::nullopt;
}

std::optional<std::string> Container::sensor_at(uint16_t x, uint16_t y) const {
  auto it = sensors.find(ContainerPos{x, y});
  if (it == sensors.end()) return std::nullopt;
  return it->second;
}

size_t Container::num_sensors() const {
  // Counts by walking the whole map, because its size is the number of slots, empty ones included.
  return static_cast<size_t>(
      std::count_if(sensors.begin(), sensors.end(), [](const auto& e) { return e.second.has_value(); }));
}

// ---- JSON ----

template <class S, class V>
void pos_fields(S& s, V& v) {
  v("x", s.x);
  v("y", s.y);
}
QM_JSON_RECORD(ContainerPos, pos_fields)

std::string pos_key(ContainerPos p) {
  return json::to_text(p);
}

Result<ContainerPos> parse_pos_key(std::string_view text) {
  return json::from_text<ContainerPos>(text);
}

namespace {
// One member of a slot map: its name is the slot's position, its value (from a tree or straight from
// text) the serial or null.
template <class Src>
bool read_slot(json::Reader& r, std::string_view name, Src& value, SlotMap& out) {
  // The name is a JSON text inside a JSON string, so it gets a parse of its own; a bad one fails
  // the whole map.
  auto pos = parse_pos_key(name);
  if (!pos) return r.fail(pos.error().message);
  std::optional<std::string> serial;
  if (!json_read(r, value, serial)) return false;
  out.insert_or_assign(*pos, std::move(serial));  // a position named twice: the later slot wins
  return true;
}
}  // namespace

bool json_read(json::Reader& r, json::Value& v, SlotMap& out) {
  if (!v.is_object()) return r.fail(json::wrong_type(v, "an object"));
  // Cleared only after the type check: input of the wrong type leaves the old slots, while a
  // failure further on leaves those read so far.
  out.clear();
  for (auto& [name, value] : v.as_object())
    if (!read_slot(r, name, value, out)) return false;
  return true;
}

bool json_read(json::Reader& r, json::Cursor& c, SlotMap& out) {
  // Anything but an object is read into a tree and passed to the overload above, which words the
  // type error.
  if (c.peek() != json::Cursor::Next::Object) {
    json::Value v;
    if (!c.value(v)) return r.fail(c.error_text());
    return json_read(r, v, out);
  }
  if (!c.begin_object()) return r.fail(c.error_text());
  out.clear();
  std::string name;
  for (bool first = true;; first = false) {
    // Negative is an error, 0 the end of the object; otherwise name holds the next member's name
    // and its value is read next.
    int m = c.next_member(name, first);
    if (m < 0) return r.fail(c.error_text());
    if (m == 0) return true;
    if (!read_slot(r, name, c, out)) return false;
  }
}

void json_write(json::Writer& w, const SlotMap& in) {
  w.begin_object();
  // One buffer for every slot's key text.
  std::string key;
  json::Writer key_writer(key);
  // In the order of the positions: the same slots always give the same text.
  std::vector<const SlotMap::value_type*> slots;
  slots.reserve(in.size());
  for (const auto& slot : in) slots.push_back(&slot);
  // Map order depends on the random hash key, so it can't be used here. Sorting goes by x, then y:
  // (0, 2) comes before (1, 0).
  std::sort(slots.begin(), slots.end(), [](const auto* a, const auto* b) {
    return std::pair(a->first.x, a->first.y) < std::pair(b->first.x, b->first.y);
  });
  for (const auto* slot : slots) {
    key.clear();
    json_write(key_writer, slot->first);
    w.key(key);
    json::json_write(w, slot->second);
  }
  w.end_object();
}

// Only create lays out the full grid. A container read from JSON has just the slots its sensors
// member names, whatever xmax and ymax say, so lookups must expect missing ones.
template <class S, class V>
void container_fields(S& s, V& v) {
  v("ipn", s.ipn);
  v("sn", s.sn);
  v("location", s.location);
  v("containerType", s.container_type);
  v("xmax", s.xmax);
  v("ymax", s.ymax);
  v("sensors", s.sensors);
}
QM_JSON_RECORD(Container, container_fields)

}  // namespace qm::containers

namespace qm::api::container {

bool json_read(json::Reader& r, json::Value& v, RegisteredContainer& out) {
  return json::read_record(r, v, out, [](auto& s, auto& vis) {
    vis("cert", s.cert);
    vis("privkey", s.privkey);
    vis("sn", s.sn);
  });
}

}  // namespace qm::api::container
