#pragma once
// What the dashboard shows, read from the core when the data changes (not every frame): the open-orders
// series and the order states, the containers and sensors, the parts by lifecycle, the alerts, the parts
// low on stock, the parts the projects use most and the produced projects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qm/types.h"
#include "ui/view_kit.hpp"

namespace dashboard {

inline constexpr int kDays = 90;
inline constexpr int kTicks = 6;
inline constexpr size_t kMostUsedShown = 20;
inline constexpr size_t kCompletedShown = 10;
inline constexpr int64_t kStaleAfter = 86400;
// The stale sensors' lines stand in a region at most this share of the view's height (but a few lines high),
// and scroll within it.
inline constexpr float kStaleShareOfView = 0.3f;
inline constexpr float kStaleLinesAtLeast = 4.0f;

struct Orders {
  int open = 0;  // orders not yet completed or cancelled
  std::array<float, kDays> day{};
  std::array<float, kDays> open_on_day{};  // day 89 is today
  std::array<double, kTicks> tick_at{};
  std::array<std::string, kTicks> tick_text{};  // the dates, "%b %d"
  std::array<double, 6> by_status{};
};
// `now` in Unix seconds.
Orders read_orders(DataCache** cache, int64_t now);

struct Inventory {
  size_t containers = 0;
  size_t sensors = 0;
};
// The containers and sensors counted (they change with the inventory), and the parts of every type by
// lifecycle 0 to 4 (with the catalogue alone; a count over the whole catalogue).
Inventory read_inventory(DataCache** cache);
using LifecycleCounts = std::array<double, 5>;
LifecycleCounts read_lifecycle_counts(DataCache** cache);
int64_t end_of_life(const LifecycleCounts& counts);  // NRND, last time buy and obsolete

struct StaleSensor {
  std::string serial;
  std::string ptype;
  int64_t last_seen = 0;
  int64_t age = 0;
};
// Registered sensors not heard from for more than a day.
std::vector<StaleSensor> read_stale_sensors(DataCache** cache, int64_t now);

// Parts that are no project's product with a known stock below `threshold`, lowest stock first (the core
// computes the list, without the parts' texts: the view reads those for the rows shown).
vk::PartRows read_low_stock(DataCache** cache, int threshold);

struct BomUsageEntry {
  std::string ptype;
  uint64_t ipn = 0;
  uint64_t total = 0;  // units needed per unit, over every top-level project's latest version
  int count = 0;       // top-level projects whose latest version needs the part
  std::string mpn = "-", mfg = "-";
};
// The parts the top-level projects use most, largest total first, at most kMostUsedShown (the core
// computes the list), their texts left "-": they change with the projects and BOMs only.
std::vector<BomUsageEntry> read_most_used(DataCache** cache);
// The entries with the MPN and manufacturer of each part the cache holds ("-" for the others): they change
// with the catalogue.
std::vector<BomUsageEntry> with_part_texts(DataCache** cache, std::vector<BomUsageEntry> used);

struct ProducedEntry {
  int32_t serial = 0, order_id = 0;
  std::string mpn = "-", version = "-";
  int64_t completed = 0;
  std::string completed_text;
};
struct Produced {
  bool any = false;
  std::vector<ProducedEntry> pending;    // in list order
  std::vector<ProducedEntry> completed;  // newest first, at most kCompletedShown
};
Produced read_produced(DataCache** cache);

// The threshold back to 10 and every figure read again at the next frame, as at start-up (for tests).
void forget_state();

}  // namespace dashboard
