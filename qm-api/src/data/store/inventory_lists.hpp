#pragma once
// Whether each list of the inventory (its containers, its sensors) has been read since the last full
// download installed, which brings neither, and why the last asking of a list failed.
//
//     lists.answered(InventoryList::Sensors);            // inside the write section that merged the answer
//     bool read = lists.read(InventoryList::Sensors);    // a frame: never waits
//     std::optional<std::string> why = lists.failure(InventoryList::Containers);
//
// A list's state changes in the write section that merges its answer (or installs a download), so that a
// reader never sees a list read before its records are in the cache. The read flags are atomics and the
// reasons sit behind a mutex of their own, never held across anything else: a frame reads either without
// the cache's lock.
//
// A flag and the data versions (versions.hpp) are read as one state, the version first: a list turns not
// read (a download or a snapshot installs, the data is cleared) before the write section moves the
// versions, so a reader who sees the new data's version never sees the old data's "read" beside it.
//
//     const uint64_t seen = cache.data_versions()[size_t(DataKind::Catalogue)];  // first
//     const bool read = lists.read(InventoryList::Sensors);                      // then
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::data {

enum class InventoryList : size_t { Containers = 0, Sensors = 1 };

// The list as the log names it: "containers", "sensors".
constexpr std::string_view list_name(InventoryList list) {
  return list == InventoryList::Containers ? "containers" : "sensors";
}

class InventoryLists {
 public:
  // What the log is to say after a list's asking: nothing, that it cannot be read (a new reason), or
  // that it is read again after a failure that was said.
  enum class News { None, Failing, ReadAgain };

  bool read(InventoryList list) const { return read_[at(list)].load(std::memory_order_acquire); }
  bool all_read() const { return read(InventoryList::Containers) && read(InventoryList::Sensors); }
  // Why the list's last asking failed; none once it answered, and before any failure.
  std::optional<std::string> failure(InventoryList list) const {
    std::lock_guard lock(mutex_);
    return failure_[at(list)];
  }

  // The list answered (a server holding none answers so): read, its failure forgotten.
  News answered(InventoryList list) {
    read_[at(list)].store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    failure_[at(list)].reset();
    if (!said_[at(list)]) return News::None;
    said_[at(list)].reset();
    return News::ReadAgain;
  }
  // The list's asking failed for `why`: a list already read stays read, with the records it had.
  News failed(InventoryList list, const std::string& why) noexcept {
    std::lock_guard lock(mutex_);
    try {
      failure_[at(list)] = why;
      if (said_[at(list)] == why) return News::None;
      said_[at(list)] = why;
      return News::Failing;
    } catch (const std::bad_alloc&) {
      return News::None;  // no memory for the reason's copy: the list is only not read
    }
  }
  // A full download installs (before the versions move): neither list is read; the reasons of the last
  // failures stay, as the server gave them.
  void downloaded() {
    for (auto& r : read_) r.store(false, std::memory_order_release);
  }
  // As read when `read`, else not read, with no failure (a snapshot's lists as it was written; before
  // the versions move).
  void loaded(InventoryList list, bool read) {
    read_[at(list)].store(read, std::memory_order_release);
    std::lock_guard lock(mutex_);
    failure_[at(list)].reset();
    said_[at(list)].reset();
  }
  // Another server: what the last one answered is no reason any more (the lists read stay in view).
  void forget_failures() noexcept {
    std::lock_guard lock(mutex_);
    failure_ = {};
    said_ = {};
  }
  // The data emptied (before the versions move): nothing read, nothing failed, nothing said.
  void forget() noexcept {
    for (auto& r : read_) r.store(false, std::memory_order_release);
    forget_failures();
  }

 private:
  static constexpr size_t at(InventoryList list) { return static_cast<size_t>(list); }

  std::array<std::atomic<bool>, 2> read_{};
  mutable std::mutex mutex_;
  std::array<std::optional<std::string>, 2> failure_;
  std::array<std::optional<std::string>, 2> said_;  // the failure the log last told, until read again
};

}  // namespace qm::data
