#pragma once
// A seeded inventory data set: the starting state of the stateful test server, shared by the data
// store's tests, the benchmarks and the local server a newcomer runs.
//
//     auto small = qm::test::generate_dataset(qm::test::DatasetSpec::small(7));
//     auto sized = qm::test::generate_dataset(qm::test::DatasetSpec::for_parts(2'000));
//     auto large = qm::test::generate_dataset(qm::test::DatasetSpec::large());  // 100 types + "bulk", 50,000
//     auto busy = qm::test::generate_dataset(qm::test::DatasetSpec::large_busy());  // and 5,000 projects
//     qm::test::StatefulServer server(std::move(large));
//
// The same spec gives the same records on every run and machine (times included: they count from
// 2024-01-01T00:00:00Z). Keys are assigned here: part, project, BOM and container ipns share one
// sequence starting at 1 (parts first); ids of part types, orders, produced projects, container and
// sensor types, distributors and order sources (their position in `order_sources`, from 1) start at 1.
// Part types are named in lower case, as the client names a type it creates ("resistor", "sensor ic",
// "part type 021", "bulk"); every 50th part (by ipn) has no distributor offer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/container_type.hpp"
#include "api/distributor.hpp"
#include "api/part_type.hpp"
#include "api/sensor_type.hpp"
#include "api/user.hpp"
#include "boms/bom.hpp"
#include "containers/container.hpp"
#include "parts/history.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"
#include "production/production.hpp"
#include "sensors/sensor.hpp"

namespace qm::test {

// The administrator every data set holds.
inline constexpr std::string_view kAdminUser = "admin";
inline constexpr std::string_view kAdminPassword = "admin-pass";

struct Account {
  api::User user;
  std::string password;
};

// "admin" (admin role, kAdminPassword), "alice" (default role, "alice-pass"), "guest" (guest role,
// "guest-pass").
std::vector<Account> test_accounts();

struct Dataset {
  std::vector<Account> accounts;
  std::vector<api::PartType> part_types;  // `total` is not used: the server counts the parts
  std::vector<parts::Part> parts;         // each names one of `part_types` in `ptype`
  std::vector<parts::history::PartStockHistoryEntry> stock_history;  // part type and ipn set
  std::vector<boms::Bom> boms;
  std::vector<prjs::Prj> projects;
  std::vector<production::OrderSource> order_sources;
  std::vector<production::ProductionOrder> orders;
  std::vector<production::ProducedProject> produced;
  std::vector<api::ContainerType> container_types;
  std::vector<containers::Container> containers;
  std::vector<api::SensorType> sensor_types;
  std::vector<sensors::Sensor> sensors;
  std::vector<api::distributor::Distributor> distributors;
  std::vector<api::distributor::FieldMap> field_maps;
};

struct DatasetSpec {
  uint64_t seed = 1;
  size_t part_types = 4;  // ordinary part types; `parts` are dealt out among them in turn
  size_t parts = 24;
  size_t big_type_parts = 0;  // when not 0: one more part type, "bulk", holding this many parts
  size_t projects = 4;        // sub-projects form levels, so no chain is deeper than 6
  size_t boms = 6;            // each belongs to a project and has versions with lines
  size_t order_sources = 2;
  size_t orders = 4;  // in-progress and completed orders have produced projects
  size_t containers = 2;
  size_t sensors = 6;       // most registered to a part with a quantity, placed in container slots
  size_t distributors = 2;  // parts carry offers of these distributors

  // A handful of everything.
  static DatasetSpec small(uint64_t seed = 1);
  // `total_parts` parts with the other kinds scaled to it; from 2,000 parts on, half of them in the
  // big type and the rest spread over up to 100 types.
  static DatasetSpec for_parts(size_t total_parts, uint64_t seed = 1);
  // The benchmark's shape: 100 part types sharing 50,000 parts, plus one type of 50,000 parts.
  static DatasetSpec large(uint64_t seed = 1);
  // The large shape with a long working history: 5,000 projects (each with a BOM of its own, sub-projects
  // nested up to 6 deep) and 2,000 production orders.
  static DatasetSpec large_busy(uint64_t seed = 1);
};

Dataset generate_dataset(const DatasetSpec& spec);

// The test accounts and nothing else.
Dataset accounts_only();

}  // namespace qm::test
