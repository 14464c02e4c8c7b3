#pragma once
// Records that neither the cache nor the server held when last asked for, so that a read that fetches
// a missing record (the views ask for it every frame) asks the server at most once per 30 seconds.
//
//     if (s.misses.recent(MissKind::Part, ptype, ipn)) return std::nullopt;  // asked lately: no request
//     ... fetch without the lock; on failure, under the write lock:
//     s.misses.note(MissKind::Part, ptype, ipn);
//
// It lives in the cache object's state, under its lock: `recent` in a read section, the rest in write
// sections. A sync or refresh that brings records of a kind forgets what it touched (`forget`,
// `forget_type`, `forget_kind`). The clock can be replaced, so tests need not wait.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qm::data {

// The kinds of record a read may fetch when the cache lacks them.
enum class MissKind : uint8_t { Part, Project, Bom, Order, Source };

class NegativeCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // How long a miss is believed.
  static constexpr std::chrono::seconds kWindow{30};

  NegativeCache();

  // `name` is the text of the key (a part's type, a source's name) and `number` its number (a part's or
  // project's ipn, an order's id); the other is left empty or 0.
  bool recent(MissKind kind, std::string_view name, int64_t number = 0) const;
  void note(MissKind kind, std::string_view name, int64_t number = 0);
  void forget(MissKind kind, std::string_view name, int64_t number = 0);
  // Every miss of the kind with this name, whatever its number (the parts of one part type).
  void forget_type(MissKind kind, std::string_view name);
  void forget_kind(MissKind kind);
  void clear() noexcept { misses_.clear(); }
  size_t size() const { return misses_.size(); }

  void set_clock(Clock clock) { clock_ = std::move(clock); }

 private:
  struct Key {
    MissKind kind;
    std::string name;
    int64_t number;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  // Drops the misses older than the window, once there are enough to be worth a pass.
  void prune(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::unordered_map<Key, std::chrono::steady_clock::time_point, KeyHash> misses_;
};

// Whether the reads the calling thread makes may fetch a record the cache lacks (true on every thread
// until it says otherwise). The thread that draws says no: its reads answer from the cache alone, a miss
// asking nothing and noting nothing, and it has another thread fetch the record.
bool fetch_on_miss_here();
// Sets it for the calling thread; returns the setting before.
bool set_fetch_on_miss_here(bool allowed);

}  // namespace qm::data
