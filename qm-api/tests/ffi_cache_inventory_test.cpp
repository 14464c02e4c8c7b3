// Containers and sensors through the C interface against the stateful server over real HTTP: the
// sensors in a container's slots, selections, container moves, removal, set-up and certificates,
// container types, part registration on sensors and the part on a sensor. Everything handed out is
// released through the interface's free functions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

constexpr const char* kSerial = "0123456789abcdef0123456789ABCDEF";  // a valid new container serial

std::vector<std::string> take_sensor_serials(Sensor*** list, size_t n) {
  return take_records(
      list, n, [](Sensor** s) { return *take(sensor_get_serial(s)); }, free_sensor_vec);
}

// The serial of a sensor handed out, released; none for null.
std::optional<std::string> take_sensor(Sensor** s) {
  if (!s) return std::nullopt;
  auto sn = take(sensor_get_serial(s));
  EXPECT_TRUE(free_sensor(s));
  return sn;
}

// The location of a container handed out, released; none for null.
std::optional<std::string> take_location(Container** c) {
  if (!c) return std::nullopt;
  auto where = take(container_get_location(c));
  EXPECT_TRUE(free_container(c));
  return where;
}

class FfiInventoryTest : public FfiCacheTest {
 protected:
  // Two containers ("Bin 4x2" and "Rack 8x4"); sensors SN000001 to SN000006 in the first one's slots
  // (0,0) to (3,0), (0,1) and (1,1).
  FfiInventoryTest() : FfiCacheTest(generate_dataset(DatasetSpec::small())) {}

  void SetUp() override {
    FfiCacheTest::SetUp();
    login_admin();
    server.with_state([&](ServerState& s) {
      for (const auto& [ipn, c] : s.containers()) boxes.push_back(c);
    });
    ASSERT_EQ(boxes.size(), 2u);
  }

  // The download, then the inventory (which the download leaves to the refreshes).
  void load() {
    ASSERT_TRUE(init_cache(cache));
    cache_update_inv(cache);
  }

  std::vector<containers::Container> boxes;  // as the server holds them, by ipn
};

// Each list of the inventory is read on its own: refused the containers, the sensors are read, and the
// containers' reason is handed out (released with free_string) until they answer.
TEST_F(FfiInventoryTest, EachListIsReadOnItsOwnAndARefusalSaysWhy) {
  ASSERT_TRUE(init_cache(cache));
  EXPECT_FALSE(cache_containers_read(cache));
  EXPECT_FALSE(cache_sensors_read(cache));
  server.fault_on("GET", "/api/v1/containers", {.status = 403});
  cache_update_inv(cache);
  EXPECT_FALSE(cache_containers_read(cache));
  EXPECT_TRUE(cache_sensors_read(cache));
  EXPECT_FALSE(cache_inventory_read(cache));
  EXPECT_EQ(take(cache_get_containers_error(cache)), "Client user is not allowed to access container");
  EXPECT_EQ(take(cache_get_sensors_error(cache)), std::nullopt);
  EXPECT_EQ(cache_get_num_sensor(cache), 6u);
  cache_update_inv(cache);
  EXPECT_TRUE(cache_inventory_read(cache));
  EXPECT_EQ(take(cache_get_containers_error(cache)), std::nullopt);
}

// The reads and selections answer from the cache while logged out; the slots' sensors come all or none.
TEST_F(FfiInventoryTest, SlotsAndSelectionFromTheCache) {
  // A slot of the first container names a sensor the server does not have.
  server.with_state([&](ServerState& s) { s.place_sensor(boxes[0].ipn, 2, 1, "SN-GHOST"); });
  load();
  const int64_t bin = boxes[0].ipn, rack = boxes[1].ipn;
  cache_invalidate_login(cache);
  const size_t before = server.request_count();

  EXPECT_EQ(cache_get_num_container(cache), 2u);
  int64_t* ipns = nullptr;
  const size_t n = cache_get_container_ipns(cache, &ipns);
  EXPECT_EQ(take_numbers(ipns, n), (std::vector<int64_t>{bin, rack}));
  EXPECT_EQ(take_location(cache_get_container(cache, rack)), boxes[1].location);

  Sensor*** sensors = nullptr;
  EXPECT_EQ(cache_container_get_all_sensors(cache, bin, &sensors), 0u);  // SN-GHOST is not cached
  EXPECT_EQ(sensors, nullptr);
  EXPECT_EQ(cache_container_get_all_sensors(cache, rack, &sensors), 0u);  // every slot empty
  EXPECT_EQ(cache_container_get_all_sensors(cache, 999, &sensors), 0u);

  struct Slot {
    int64_t ipn;
    uint16_t x, y;
    std::optional<std::string> sensor;
  };
  for (const Slot& s :
       {Slot{bin, 0, 0, "SN000001"}, Slot{bin, 1, 1, "SN000006"}, Slot{bin, 2, 1, std::nullopt},
        Slot{bin, 3, 1, std::nullopt}, Slot{bin, 4, 0, std::nullopt}, Slot{999, 0, 0, std::nullopt}})
    EXPECT_EQ(take_sensor(cache_container_get_sensor(cache, s.ipn, s.x, s.y)), s.sensor) << s.x << "," << s.y;

  EXPECT_TRUE(cache_select_container(cache, bin));
  EXPECT_FALSE(cache_select_container(cache, 999));
  EXPECT_TRUE(cache_is_selected_container(cache, bin));
  EXPECT_FALSE(cache_is_selected_container(cache, rack));
  EXPECT_EQ(take_location(cache_get_selected_container(cache)), boxes[0].location);
  EXPECT_TRUE(cache_unselect_container(cache));
  EXPECT_EQ(cache_get_selected_container(cache), nullptr);

  EXPECT_EQ(server.request_count(), before);

  // Once the sensor is on the server and read in, the container's list holds all seven, by serial.
  ASSERT_TRUE(cache_login(cache, "admin", std::string(kAdminPassword).c_str()));
  server.with_state([](ServerState& s) {
    sensors::Sensor ghost = sensors::Sensor::create("Load cell", "SN-GHOST", 3);
    s.put_sensor(ghost);
  });
  cache_update_inv(cache);
  const size_t found = cache_container_get_all_sensors(cache, bin, &sensors);
  EXPECT_EQ(take_sensor_serials(sensors, found),
            (std::vector<std::string>{"SN-GHOST", "SN000001", "SN000002", "SN000003", "SN000004", "SN000005",
                                      "SN000006"}));
}

// A container is moved and removed by serial; an unknown serial sends nothing; removing the selected
// container clears the selection.
TEST_F(FfiInventoryTest, MoveAndDeleteContainer) {
  load();
  const std::string sn = boxes[0].sn;
  EXPECT_EQ(take_location(cache_edit_container(cache, sn.c_str(), "Shelf 9")), "Shelf 9");
  EXPECT_EQ(take_location(cache_get_container(cache, boxes[0].ipn)), "Shelf 9");
  // No location: the request carries none and the server keeps the one it has.
  EXPECT_EQ(take_location(cache_edit_container(cache, sn.c_str(), nullptr)), "Shelf 9");
  EXPECT_EQ(server.requests().back().body, "{}");

  size_t before = server.request_count();
  EXPECT_EQ(cache_edit_container(cache, "FFFF", "Shelf 1"), nullptr);
  EXPECT_FALSE(cache_delete_container(cache, "FFFF"));
  EXPECT_EQ(server.request_count(), before);

  ASSERT_TRUE(cache_select_container(cache, boxes[0].ipn));
  EXPECT_TRUE(cache_delete_container(cache, sn.c_str()));
  EXPECT_EQ(cache_get_selected_container(cache), nullptr);
  EXPECT_FALSE(cache_is_selected_container(cache, boxes[0].ipn));
  EXPECT_EQ(cache_get_num_container(cache), 1u);
  EXPECT_EQ(server.with_state([&](ServerState& s) { return s.container_by_sn(sn); }), nullptr);
}

// Set-up checks the serial and the folder before anything is sent, then writes the two files with the
// key readable by the owner only; the new container joins the cached list at once.
TEST_F(FfiInventoryTest, SetupContainerWritesTheFiles) {
  load();
  TempDir dir;
  const std::string missing = dir.file("missing");
  size_t before = server.request_count();
  EXPECT_FALSE(cache_setup_container(cache, kSerial, "Shelf 3", "Bin 4x2", missing.c_str()));
  EXPECT_FALSE(cache_setup_container(cache, "not-hex", "Shelf 3", "Bin 4x2", dir.path.c_str()));
  cache_invalidate_login(cache);
  EXPECT_FALSE(cache_setup_container(cache, kSerial, "Shelf 3", "Bin 4x2", dir.path.c_str()));
  EXPECT_EQ(server.request_count(), before);
  login_admin();

  ASSERT_TRUE(cache_setup_container(cache, kSerial, "Shelf 3", "Bin 4x2", dir.path.c_str()));
  const std::string cert = std::string(kSerial) + "_cert.pem", key = std::string(kSerial) + "_key.pem";
  EXPECT_EQ(dir.names(), (std::vector<std::string>{cert, key}));
  EXPECT_NE(read_file(dir.file(cert)).find("BEGIN CERTIFICATE"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file(key).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto serials = [&] {
    return take_list_from([&](char*** out) { return cache_get_container_serials(cache, out); });
  };
  EXPECT_THAT(serials(), testing::UnorderedElementsAre(boxes[0].sn, boxes[1].sn, kSerial));
  cache_update_inv(cache);
  EXPECT_THAT(serials(), testing::UnorderedElementsAre(boxes[0].sn, boxes[1].sn, kSerial));
}

// The new container is read back as any record the cache lacks: one that the cache took and removed while
// that read was on its way stays removed.
TEST_F(FfiInventoryTest, ASetUpContainerRemovedWhileReadBackStaysRemoved) {
  load();
  TempDir dir;
  HeldRequest read_back = server.hold_answer("POST", "/api/v1/containers/batch");
  auto setup = std::async(std::launch::async, [&] {
    return cache_setup_container(cache, kSerial, "Shelf 3", "Bin 4x2", dir.path.c_str());
  });
  ASSERT_TRUE(read_back.wait_until_held());
  cache_update_inv(cache);
  ASSERT_TRUE(cache_delete_container(cache, kSerial));
  read_back.release();
  EXPECT_TRUE(setup.get());
  EXPECT_THAT(take_list_from([&](char*** out) { return cache_get_container_serials(cache, out); }),
              testing::UnorderedElementsAre(boxes[0].sn, boxes[1].sn));
}

// A new certificate needs only a token: it is asked for while the login flag is clear, and handed out as
// two bare strings; without a token nothing is sent or written.
TEST_F(FfiInventoryTest, NewCertificateNeedsOnlyAToken) {
  load();
  Container** box = cache_get_container(cache, boxes[0].ipn);  // its serial, location and type are sent
  ASSERT_NE(box, nullptr);
  server.with_state([&](ServerState& s) { s.remove_container(boxes[0].ipn); });  // to be registered again
  char* cert = nullptr;
  char* key = nullptr;

  DataCache** fresh = new_cache(&cfg.ffi, 8, 8, 8);  // never logged in
  size_t before = server.request_count();
  EXPECT_FALSE(container_new_cert(fresh, box, &cert, &key));
  EXPECT_EQ(server.request_count(), before);
  EXPECT_TRUE(free_cache(fresh));
  EXPECT_FALSE(container_new_cert(cache, box, &cert, nullptr));
  EXPECT_EQ(cert, nullptr);

  cache_invalidate_login(cache);
  EXPECT_TRUE(container_new_cert(cache, box, &cert, &key));
  EXPECT_EQ(server.count("PUT", "/api/v1/containers"), 1u);
  EXPECT_NE(take_bare(cert).find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_NE(take_bare(key).find("BEGIN PRIVATE KEY"), std::string::npos);
  EXPECT_TRUE(free_container(box));
  EXPECT_EQ(server.with_state([&](ServerState& s) { return s.container_by_sn(boxes[0].sn)->container_type; }),
            boxes[0].container_type);
}

TEST_F(FfiInventoryTest, ContainerTypes) {
  EXPECT_TRUE(cache_create_container_type(cache, "Tray 2x2", 2, 2));
  EXPECT_FALSE(cache_create_container_type(cache, "Bad", -1, 2));
  char** names = nullptr;
  const size_t n = cache_get_container_type_names(cache, &names);
  EXPECT_EQ(take_list(names, n), (std::vector<std::string>{"Bin 4x2", "Drawer 3x3", "Rack 8x4", "Tray 2x2"}));

  cache_invalidate_login(cache);
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_create_container_type(cache, "Tray 3x3", 3, 3));
  EXPECT_EQ(cache_get_container_type_names(cache, &names), 0u);
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(FfiInventoryTest, SensorReadsAndSelection) {
  load();
  cache_invalidate_login(cache);
  const size_t before = server.request_count();
  EXPECT_EQ(cache_get_num_sensor(cache), 6u);
  Sensor*** all = nullptr;
  const size_t n = cache_get_all_sensors(cache, &all);
  EXPECT_EQ(take_sensor_serials(all, n), (std::vector<std::string>{"SN000001", "SN000002", "SN000003",
                                                                   "SN000004", "SN000005", "SN000006"}));
  EXPECT_EQ(take_sensor(cache_get_sensor(cache, "SN000003")), "SN000003");
  EXPECT_EQ(cache_get_sensor(cache, "SN000009"), nullptr);

  EXPECT_FALSE(cache_is_selected_sensor(cache, "SN000002"));
  EXPECT_TRUE(cache_select_sensor(cache, "SN000002"));
  EXPECT_FALSE(cache_select_sensor(cache, "SN000009"));
  EXPECT_TRUE(cache_is_selected_sensor(cache, "SN000002"));
  EXPECT_FALSE(cache_is_selected_sensor(cache, "SN000003"));
  EXPECT_EQ(take_sensor(cache_get_selected_sensor(cache)), "SN000002");
  EXPECT_TRUE(cache_unselect_sensor(cache));
  EXPECT_EQ(cache_get_selected_sensor(cache), nullptr);
  EXPECT_EQ(server.request_count(), before);
}

// Register, unregister and reset store the server's sensor; they need a token, not the login flag; a
// serial the cache does not hold gives false although the server made the change; a serial reaches the
// path percent-encoded.
TEST_F(FfiInventoryTest, SensorChanges) {
  load();
  const parts::Part part =
      server.with_state([](ServerState& s) { return s.part_types().begin()->second.parts.begin()->second; });
  cache_invalidate_login(cache);  // the token is enough

  ASSERT_TRUE(cache_sensor_register_part(cache, "SN000001", part.ptype.c_str(), part.ipn, 250));
  Sensor** s = cache_get_sensor(cache, "SN000001");
  EXPECT_EQ(take(sensor_get_part_type(s)), part.ptype);
  EXPECT_EQ(sensor_get_part_ipn(s), part.ipn);
  EXPECT_EQ(sensor_get_quantity(s), 250);
  EXPECT_TRUE(free_sensor(s));

  ASSERT_TRUE(cache_sensor_reset(cache, "SN000001"));
  s = cache_get_sensor(cache, "SN000001");
  EXPECT_EQ(sensor_get_quantity(s), 0);
  EXPECT_TRUE(free_sensor(s));

  ASSERT_TRUE(cache_sensor_unregister_part(cache, "SN000001"));
  s = cache_get_sensor(cache, "SN000001");
  EXPECT_FALSE(sensor_check_registered(s));
  EXPECT_TRUE(free_sensor(s));

  // A failed change leaves the cached sensor as it was.
  EXPECT_FALSE(cache_sensor_register_part(cache, "SN000001", part.ptype.c_str(), 999999, 1));
  EXPECT_EQ(take_sensor(cache_get_sensor(cache, "SN000001")), "SN000001");

  server.with_state(
      [](ServerState& st) { st.put_sensor(sensors::Sensor::create("Load cell", "SN-NEW", 0)); });
  server.clear_requests();
  EXPECT_FALSE(cache_sensor_register_part(cache, "SN-NEW", part.ptype.c_str(), part.ipn, 5));
  EXPECT_EQ(server.count("POST", "/api/v1/sensors/SN-NEW"), 1u);
  EXPECT_EQ(server.with_state([](ServerState& st) { return st.sensor("SN-NEW")->part_ipn; }), part.ipn);
  EXPECT_EQ(cache_get_sensor(cache, "SN-NEW"), nullptr);

  EXPECT_FALSE(cache_sensor_reset(cache, "a/b c"));
  EXPECT_EQ(server.requests().back().path, "/api/v1/sensors/a%2Fb%20c");

  DataCache** fresh = new_cache(&cfg.ffi, 8, 8, 8);  // no token
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_sensor_register_part(fresh, "SN000001", part.ptype.c_str(), part.ipn, 1));
  EXPECT_FALSE(cache_sensor_unregister_part(fresh, "SN000001"));
  EXPECT_FALSE(cache_sensor_reset(fresh, "SN000001"));
  EXPECT_EQ(server.request_count(), before);
  EXPECT_TRUE(free_cache(fresh));
}

// The part on a sensor: the call takes over the serial; a missing part is fetched once and then read from
// the cache; a sensor without a part, or with ipn 0, sends nothing; without a token nothing comes back.
TEST_F(FfiInventoryTest, PartOnSensor) {
  const auto [sn, ptype, ipn] = server.with_state([](ServerState& s) {
    s.put_sensor(sensors::Sensor::create("Load cell", "SN-BARE", 1));
    sensors::Sensor zero = sensors::Sensor::create("Load cell", "SN-ZERO", 1);
    zero.assign_part(s.part_types().begin()->first, 0);
    s.put_sensor(zero);
    for (const auto& [serial, sensor] : s.sensors())
      if (sensor.part_ipn && *sensor.part_ipn != 0)
        return std::tuple{serial, *sensor.part_type, *sensor.part_ipn};
    return std::tuple{std::string(), std::string(), int64_t{0}};
  });
  ASSERT_FALSE(sn.empty());
  cache_update_inv(cache);  // sensors and containers only: no part is cached

  auto part_on = [&](const char* sn) -> std::optional<int64_t> {
    char* serial = ::strdup(sn);
    char** cell = &serial;
    Part** part = cache_sensor_get_part(cache, cell);
    EXPECT_EQ(serial, nullptr) << "taken over";
    if (!part) return std::nullopt;
    const int64_t got = part_get_ipn(part);
    EXPECT_TRUE(free_part(part));
    return got;
  };
  server.clear_requests();
  EXPECT_EQ(part_on(sn.c_str()), ipn);
  EXPECT_EQ(part_on(sn.c_str()), ipn);
  EXPECT_EQ(server.count("GET", "/api/v1/parts/*"), 1u);
  EXPECT_EQ(server.requests().front().path, "/api/v1/parts/" + ptype + "/" + std::to_string(ipn));

  const size_t before = server.request_count();
  EXPECT_EQ(part_on("SN-BARE"), std::nullopt);
  EXPECT_EQ(part_on("SN-ZERO"), std::nullopt);
  EXPECT_EQ(part_on("SN-UNKNOWN"), std::nullopt);
  EXPECT_EQ(server.request_count(), before);

  // Without a token the cached part is not handed out either.
  data::cache_of(cache)->with_write([](data::DataCacheInner& s) { s.token.reset(); });
  EXPECT_EQ(part_on(sn.c_str()), std::nullopt);

  // The serial is taken over also when the cache handle is missing (the leak checker sees a string
  // left behind); a cell holding nothing, or no cell, gives null.
  char* serial = ::strdup("SN000001");
  EXPECT_EQ(cache_sensor_get_part(nullptr, &serial), nullptr);
  EXPECT_EQ(serial, nullptr);
  EXPECT_EQ(cache_sensor_get_part(cache, &serial), nullptr);
  EXPECT_EQ(cache_sensor_get_part(cache, nullptr), nullptr);
}

}  // namespace
}  // namespace qm::test
