// What the view tests share: a fixture that starts every test from a fresh fake core with data no memo
// has seen, captured log lines and a fixed clock, and builders of the C++ records the fake hands out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "containers/container.hpp"
#include "fake_core.hpp"
#include "parts/part.hpp"
#include "sensors/sensor.hpp"
#include "test_support.hpp"
#include "ui/view_kit.hpp"

namespace view_test {

inline int64_t g_now = 1'800'000'000;

// Whether each list of the inventory has been read since the last full download (which brings neither).
inline void ListsRead(bool containers, bool sensors) {
  fake::core().cache_inventory_read = [=](DataCache**) { return containers && sensors; };
  fake::core().cache_containers_read = [containers](DataCache**) { return containers; };
  fake::core().cache_sensors_read = [sensors](DataCache**) { return sensors; };
}
inline void InventoryRead(bool read = true) {
  ListsRead(read, read);
}
// Why the last asking of the containers, or the sensors, failed (none: it did not).
inline void ListFailures(std::optional<std::string> containers, std::optional<std::string> sensors) {
  auto cell = [](const std::optional<std::string>& why) { return why ? fake::string_cell(*why) : nullptr; };
  fake::core().cache_get_containers_error = [=](DataCache**) { return cell(containers); };
  fake::core().cache_get_sensors_error = [=](DataCache**) { return cell(sensors); };
}
// The cache as after its first download and inventory refresh (or snapshot read): what it holds is what the
// views show, an empty list included. `filled` false: the data has not arrived yet.
inline void DataArrived(bool filled = true) {
  vk::ForgetDataArrived();
  fake::core().cache_get_status = [filled](DataCache**) { return filled; };
  InventoryRead(filled);
}
inline const vk::Clock kClock{[] { return g_now; }, [] { return static_cast<double>(g_now); }};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::core().reset();
    DataArrived();
    g_now = 1'800'000'000;
    vk::note_edit();  // every memo of an earlier test computes again
  }
  void TearDown() override { fake::core().reset(); }

  DataCache** cache_ = fake::cache();
  vk::ScopedClock clock_{kClock};
  LogCapture log_;
};

inline qm::parts::Part part(std::string ptype, int64_t ipn, std::string mpn, std::string mfg,
                            qm::Lifecycle lifecycle = qm::Lifecycle::Production) {
  qm::parts::Part p;
  p.ptype = std::move(ptype);
  p.ipn = ipn;
  p.mpn = std::move(mpn);
  p.mfg = std::move(mfg);
  p.lifecycle = lifecycle;
  return p;
}

inline qm::sensors::Sensor sensor(std::string sn, int64_t quantity, std::optional<std::string> ptype = {},
                                  std::optional<int64_t> ipn = {}, int64_t last_updated = 0) {
  qm::sensors::Sensor s;
  s.sn = std::move(sn);
  s.quantity = quantity;
  s.part_type = std::move(ptype);
  s.part_ipn = ipn;
  if (last_updated != 0) s.last_updated = qm::DateTime::from_unix(last_updated);
  return s;
}

inline qm::containers::Container container(int64_t ipn, std::string sn, uint16_t x, uint16_t y) {
  qm::containers::Container c = *qm::containers::Container::create("box", std::move(sn), "shelf", x, y);
  c.ipn = ipn;
  return c;
}

}  // namespace view_test
