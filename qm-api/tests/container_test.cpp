/*
 * Checks the slot map of a container, the JSON forms of containers and sensors, and the quantity,
 * part and ordering operations of a sensor. Container cases start from one of two builders: grid()
 * goes through Container::create, which makes every slot inside the size, while with_slots() goes
 * through the JSON reader, where just the listed slots exist. What add_sensor accepts depends on
 * which of the two made the container. Each test builds its own values, so the tests need no
 * order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "containers/container.hpp"
#include "json/record.hpp"
#include "sensors/sensor.hpp"

namespace {

using qm::containers::Container;
using qm::containers::ContainerPos;
using qm::containers::SlotMap;
using qm::sensors::Sensor;
using qm::sensors::SensorPartRegister;

// The result is unwrapped at once, so this suits only sizes that create accepts; refused sizes
// have to be tested on create itself.
Container grid(uint16_t x, uint16_t y) {
  return Container::create("box", "SN1", "shelf", x, y).value();
}

// The slots text is pasted unchanged between the braces of "sensors", so the caller passes whole
// members, with the quotes inside each key already escaped. xmax and ymax are written whatever is
// listed, which lets a test list a position outside them.
std::string with_slots(const std::string& slots, int xmax = 2, int ymax = 2) {
  return R"({"ipn":4,"sn":"SN1","location":"","containerType":"box","xmax":)" + std::to_string(xmax) +
         R"(,"ymax":)" + std::to_string(ymax) + R"(,"sensors":{)" + slots + "}}";
}

TEST(ContainerCreate, MakesEveryEmptySlotOfTheGrid) {
  // A zero side gives 0 * 5 = 0 slots and is still a successful create; without a slot at 0,0 even
  // the first add returns null.
  for (auto [x, y] : {std::pair<uint16_t, uint16_t>{0, 5}, {5, 0}, {0, 0}}) {
    Container c = grid(x, y);
    EXPECT_TRUE(c.sensors.empty());
    EXPECT_EQ(c.num_sensors(), 0u);
    EXPECT_EQ(c.add_sensor("S", 0, 0), nullptr);
  }
  Container c = grid(2, 3);
  EXPECT_EQ(c.ipn, 0);
  EXPECT_EQ(c.sensors.size(), 6u);
  for (uint16_t x = 0; x < 2; ++x)
    for (uint16_t y = 0; y < 3; ++y) {
      auto it = c.sensors.find({x, y});
      ASSERT_NE(it, c.sensors.end());
      EXPECT_FALSE(it->second);
    }
}

TEST(ContainerCreate, OversizedGridFailsInsteadOfAllocating) {
  // Two uint16_t values multiply as int, and 65535 * 65535 = 4294836225 does not fit a 32-bit one,
  // so the size has to be computed in a wider type. 1024 * 1025 is refused while 4096 * 1 passes,
  // so a long side alone is no reason to refuse.
  EXPECT_FALSE(Container::create("box", "SN1", "", 65535, 65535));
  EXPECT_FALSE(Container::create("box", "SN1", "", 1024, 1025));
  EXPECT_EQ(Container::create("box", "SN1", "", 4096, 1).value().sensors.size(), 4096u);
}

// Positions a server could pick so that their packed value (x << 16 | y) is a multiple of the map's
// bucket count still spread over the buckets: no bucket holds more than a handful.
TEST(ContainerSlots, ChosenPositionsDoNotShareABucket) {
  constexpr uint32_t n = 4096;
  // Filled one by one with 4096 distinct positions (x 0 to 15, y 0 to 255) to learn the bucket
  // count such a map grows to, which depends on the standard library.
  SlotMap probe;
  for (uint32_t i = 0; i < n; ++i) probe.emplace(ContainerPos{uint16_t(i >> 8), uint16_t(i & 255)}, "");
  const uint64_t buckets = probe.bucket_count();
  SlotMap chosen;
  for (uint64_t k = 0; k < n; ++k) {
    // Splitting into two 16-bit halves loses nothing while the product stays below 2^32. With 5087
    // buckets, for example, k = 13 gives 66131, which is x = 1, y = 595.
    const uint64_t packed = k * buckets;
    chosen.emplace(ContainerPos{uint16_t(packed >> 16), uint16_t(packed & 0xFFFF)}, std::nullopt);
  }
  // Equal positions would be dropped by emplace and make the size smaller than n. With another
  // bucket count the packed values would no longer be multiples of it, and the limit below would
  // prove nothing.
  ASSERT_EQ(chosen.size(), n);
  ASSERT_EQ(chosen.bucket_count(), buckets);
  size_t fullest = 0;
  for (size_t b = 0; b < chosen.bucket_count(); ++b) fullest = std::max(fullest, chosen.bucket_size(b));
  EXPECT_LE(fullest, 16u);
}

TEST(ContainerSlots, AddSensor) {
  Container c = grid(2, 3);
  EXPECT_EQ(c.add_sensor("A", 1, 2), &c);
  EXPECT_EQ(c.sensor_at(1, 2), "A");
  // Taken after the accepted add, so that comparing whole containers shows both a changed slot and
  // a slot created by a refused add.
  const Container stored = c;
  struct Case {
    uint16_t x, y;
  } refused[] = {
      {1, 2},  // occupied: the first serial stays
      {2, 0},  // x == xmax: no such slot
      {0, 3},  // y == ymax
      {3, 0},  // beyond the size
      {0, 65535},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(c.add_sensor("B", r.x, r.y), nullptr) << r.x << "," << r.y;
    EXPECT_EQ(c, stored);
  }
  EXPECT_EQ(c.num_sensors(), 1u);
}

TEST(ContainerSlots, SlotsReadFromJsonDecideWhatExists) {
  // A slot at x == xmax exists when the JSON lists it; one beyond xmax never changes.
  auto c = qm::json::from_text<Container>(with_slots(R"("{\"x\":2,\"y\":0}":null,"{\"x\":3,\"y\":0}":null)"));
  ASSERT_TRUE(c) << c.error().message;
  // The bound on adding lets x equal xmax, here 2. The grid in AddSensor refuses the same position
  // because create made no slot there.
  EXPECT_EQ(c->add_sensor("A", 2, 0), &*c);
  EXPECT_EQ(c->add_sensor("B", 3, 0), nullptr);
  EXPECT_EQ(c->sensor_at(2, 0), "A");
  EXPECT_FALSE(c->sensor_at(3, 0));
  EXPECT_FALSE(c->sensor_at(0, 0));  // not listed
  EXPECT_EQ(c->sensors.size(), 2u);
}

TEST(ContainerSlots, RemoveAndSearch) {
  Container c = grid(2, 2);
  c.add_sensor("A", 0, 0);
  // A serial may sit in several slots; an add looks at the target slot, not at the others.
  c.add_sensor("A", 1, 1);
  c.add_sensor("B", 0, 1);
  EXPECT_FALSE(c.search_sensor("C"));
  EXPECT_FALSE(c.search_sensor(""));  // empty slots never match
  auto first = c.search_sensor("A");
  ASSERT_TRUE(first);
  // Either match will do: callers must not rely on which of two equal serials is found.
  EXPECT_TRUE(*first == (ContainerPos{0, 0}) || *first == (ContainerPos{1, 1}));

  EXPECT_EQ(c.num_sensors(), 3u);
  // One call empties one slot even if the serial occurs twice, so the count goes 3, 2, 1 and the
  // third call returns false.
  EXPECT_TRUE(c.remove_sensor("A"));
  EXPECT_EQ(c.num_sensors(), 2u);
  EXPECT_TRUE(c.search_sensor("A"));
  EXPECT_TRUE(c.remove_sensor("A"));
  EXPECT_EQ(c.num_sensors(), 1u);
  EXPECT_FALSE(c.remove_sensor("A"));
  EXPECT_EQ(c.sensor_at(0, 1), "B");
  // Removing clears the value but keeps the key, so all 2 * 2 slots remain.
  EXPECT_EQ(c.sensors.size(), 4u);
}

TEST(ContainerJson, SlotKeysAreCompactPositionTexts) {
  EXPECT_EQ(qm::containers::pos_key({1, 2}), R"({"x":1,"y":2})");

  Container c = grid(1, 2);
  c.add_sensor("S-1", 0, 1);
  auto text = qm::json::to_text(c, qm::json::Writer::Style::Pretty);
  // Pretty style puts a space after the outer colon, but the position inside the key stays
  // compact.
  EXPECT_NE(text.find(R"("{\"x\":0,\"y\":1}": "S-1")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("{\"x\":0,\"y\":0}": null)"), std::string::npos) << text;
  EXPECT_EQ(qm::json::from_text<Container>(text).value(), c);
  EXPECT_EQ(qm::json::from_text<Container>(qm::json::to_text(grid(0, 0))).value(), grid(0, 0));
}

TEST(ContainerJson, SlotKeyForms) {
  // A slot key is JSON text inside a JSON string: the outer reader undoes the backslashes, then
  // the result is read as a position. It must be consumed to its end, so a trailing x or {} fails.
  // 65536 is one more than a uint16_t holds, and a repeated x fails even with the same value.
  struct Case {
    const char* key;  // as it stands inside the JSON string
    bool ok;
  } cases[] = {
      {R"({\"x\":1,\"y\":2})", true},
      {R"({\"y\":2,\"x\":1})", true},
      {R"(  { \"x\" : 1 , \"y\" : 2 }  )", true},
      {R"([1,2])", true},
      {R"( [ 1 , 2 ] )", true},
      {R"({\"x\":1,\"y\":2,\"z\":3})", true},  // unknown key skipped
      {R"(1,2)", false},
      {R"({\"x\":1})", false},
      {R"({\"x\":65536,\"y\":2})", false},
      {R"({\"x\":-1,\"y\":2})", false},
      {R"({\"x\":1,\"y\":2}x)", false},
      {R"({\"x\":1,\"y\":2}{})", false},
      {R"({\"x\":1,\"x\":1,\"y\":2})", false},
      {R"([1,2,3])", false},
      {R"([1])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = qm::json::from_text<Container>(with_slots(std::string("\"") + c.key + R"(":"S")"));
    EXPECT_EQ(r.has_value(), c.ok) << c.key << (r ? "" : " -> " + r.error().message);
    if (r) {
      EXPECT_EQ(r->sensor_at(1, 2), "S") << c.key;
      EXPECT_EQ(r->sensors.size(), 1u);
    }
  }
}

TEST(ContainerJson, SlotValuesAndRepeatedPositions) {
  EXPECT_FALSE(qm::json::from_text<Container>(with_slots(R"("[0,0]":5)")));
  EXPECT_FALSE(qm::json::from_text<Container>(with_slots(R"("[0,0]":["S"])")));
  // The two keys differ as text but both mean 0,0, so the later value replaces the first and one
  // slot remains.
  auto twice = qm::json::from_text<Container>(with_slots(R"("[0,0]":"A","{\"y\":0,\"x\":0}":"B")")).value();
  EXPECT_EQ(twice.sensor_at(0, 0), "B");
  EXPECT_EQ(twice.sensors.size(), 1u);
  EXPECT_FALSE(qm::json::from_text<Container>(R"({"ipn":4,"sn":"SN1","location":"","containerType":"box",
    "xmax":65536,"ymax":1,"sensors":{}})"));
  EXPECT_FALSE(qm::json::from_text<Container>(R"({"ipn":4,"sn":"SN1","location":"","containerType":"box",
    "xmax":1,"ymax":1,"sensors":[]})"));
  // The array form has no names, so its values must come in the order ipn, sn, location,
  // containerType, xmax, ymax, sensors.
  auto arr = qm::json::from_text<Container>(R"([4,"SN1","","box",2,2,{"[1,1]":"Z"}])");
  ASSERT_TRUE(arr) << arr.error().message;
  EXPECT_EQ(arr->sensor_at(1, 1), "Z");
}

TEST(RegisteredContainerJson, BytesAreArraysOfByteValues) {
  auto ok = qm::json::from_text<qm::api::container::RegisteredContainer>(
      R"({"cert":[45,45,0,255],"privkey":[],"sn":"0123"})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->cert, (std::vector<uint8_t>{45, 45, 0, 255}));
  EXPECT_FALSE(qm::json::from_text<qm::api::container::RegisteredContainer>(
      R"({"cert":"-----BEGIN","privkey":[],"sn":"0123"})"));
  EXPECT_FALSE(qm::json::from_text<qm::api::container::RegisteredContainer>(
      R"({"cert":[256],"privkey":[],"sn":"0123"})"));
  EXPECT_FALSE(qm::json::from_text<qm::api::container::RegisteredContainer>(R"({"cert":[],"privkey":[]})"));
}

TEST(SensorOps, PartRegistrationAndQuantity) {
  Sensor s = Sensor::create("scale", "S1", 5);
  EXPECT_FALSE(s.part_type || s.part_ipn || s.last_updated);
  auto text = qm::json::to_text(s);
  EXPECT_NE(text.find(R"("quantity":5,"partType":null,"partIpn":null,"firstRegistered":")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("lastUpdated":null})"), std::string::npos) << text;
  // Equality covers the registration time too, so its text form must lose nothing that the sensor
  // holds.
  EXPECT_EQ(qm::json::from_text<Sensor>(qm::json::to_text(s, qm::json::Writer::Style::Pretty)).value(), s);

  const auto registered = s.first_registered;
  EXPECT_EQ(&s.update_quantity(9), &s);
  EXPECT_EQ(s.quantity, 9);
  EXPECT_TRUE(s.last_updated);
  s.assign_part("resistor", 42);
  EXPECT_EQ(s.part_type, "resistor");
  EXPECT_EQ(s.part_ipn, 42);
  // Assigning a part resets the update time that update_quantity had set; unassigning does the
  // same below, while the quantity and the registration time stay.
  EXPECT_FALSE(s.last_updated);
  s.update_quantity(3).unassign_part();
  EXPECT_FALSE(s.part_type || s.part_ipn || s.last_updated);
  EXPECT_EQ(s.quantity, 3);
  EXPECT_EQ(s.first_registered, registered);
}

TEST(SensorOrder, BySerialBytesOnly) {
  std::vector<Sensor> ss{Sensor::create("t", "ab", 0), Sensor::create("t", "a", 9),
                         Sensor::create("t", "B", 0), Sensor::create("t", "b", 0)};
  // Bytes decide: "B" (0x42) comes before "a" (0x61), and a prefix before the longer serial. The
  // quantity 9 of "a" plays no part.
  std::stable_sort(ss.begin(), ss.end());
  std::vector<std::string> got;
  for (const auto& s : ss) got.push_back(s.sn);
  EXPECT_EQ(got, (std::vector<std::string>{"B", "a", "ab", "b"}));
  Sensor x = Sensor::create("t", "same", 1), y = Sensor::create("u", "same", 2);
  // Equivalent in order does not mean equal: these two differ in type and quantity, so a sort or
  // ordered set must not be used to tell sensors apart.
  EXPECT_EQ(x.cmp(y), std::weak_ordering::equivalent);
  EXPECT_NE(x, y);
}

TEST(SensorJson, RegisterBody) {
  EXPECT_EQ(qm::json::to_text(SensorPartRegister{"resistor", 42, std::nullopt}),
            R"({"ptype":"resistor","ipn":42,"q":null})");
  EXPECT_EQ(qm::json::to_text(SensorPartRegister{"resistor", 42, -3}),
            R"({"ptype":"resistor","ipn":42,"q":-3})");
  EXPECT_FALSE(
      qm::json::from_text<Sensor>(R"({"sn":"S","sensorType":"t","quantity":1})"));  // firstRegistered
}

}  // namespace
