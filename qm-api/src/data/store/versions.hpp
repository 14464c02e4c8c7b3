#pragma once
// One counter per kind of cached data, moved by every write section that really changes that kind: what
// a view computed from the catalogue stays good while the catalogue's count stays where it was, whatever
// happened to the inventory or the clock.
//
//     cache.with_write([&](DataCacheInner& s) {
//       if (s.sensor.apply_change(std::move(answer))) s.versions.bump(DataKind::Inventory);
//     });
//     const DataVersions::Counts seen = cache.data_versions();   // no lock taken
//
// A count is bumped inside the write section that made the change, so a reader that sees the new count
// and then reads the cache sees the change. Reading the counts takes no lock: a frame never waits for a
// writer to learn that nothing changed.
//
// A count read beside another lock-free flag is one state only when both are read in the order their
// writer allows: the inventory lists' read flags are read after the counts (a list turns not read before
// the counts move; inventory_lists.hpp), the ready flag before them (set after the counts moved;
// DataCacheInner::status).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qm::data {

enum class DataKind : uint8_t {
  Catalogue,     // part types and parts
  Projects,      // projects and BOMs
  Inventory,     // containers and sensors
  Production,    // order sources, production orders, produced projects
  Distributors,  // distributors
};
inline constexpr size_t kDataKinds = 5;

class DataVersions {
 public:
  using Counts = std::array<uint64_t, kDataKinds>;

  void bump(DataKind kind) noexcept { counts_[size_t(kind)].fetch_add(1, std::memory_order_release); }
  void bump_all() noexcept {
    for (auto& c : counts_) c.fetch_add(1, std::memory_order_release);
  }
  uint64_t of(DataKind kind) const noexcept { return counts_[size_t(kind)].load(std::memory_order_acquire); }
  Counts all() const noexcept {
    Counts out{};
    for (size_t i = 0; i < kDataKinds; ++i) out[i] = counts_[i].load(std::memory_order_acquire);
    return out;
  }

 private:
  std::array<std::atomic<uint64_t>, kDataKinds> counts_{};
};

}  // namespace qm::data
