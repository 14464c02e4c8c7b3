#pragma once
// The hash index of the keyed cache: from a key to the entry that holds it and the entry's place in the
// cache's order. Open addressing with linear probing in one flat array, so that copying the index is one
// copy of that array and growing it moves 16 bytes per key, without reading the entries themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::data::cache {

// The 32-bit hash the index stores: integers mixed by a multiplication (their std::hash is the number
// itself), text by its std::hash.
template <class KeyArg>
uint32_t key_hash(const KeyArg& key) {
  if constexpr (std::is_integral_v<KeyArg>) {
    return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 32);
  } else {
    const uint64_t h = std::hash<std::string_view>{}(std::string_view(key)) * 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> 32);
  }
}

template <class Node>
class KeyIndex {
 public:
  struct Slot {
    Node* node = nullptr;  // none: the slot is free
    uint32_t pos = 0;      // the entry's place in the cache's order
    uint32_t hash = 0;
  };

  KeyIndex() = default;
  KeyIndex(const KeyIndex&) = default;
  KeyIndex& operator=(const KeyIndex&) = default;
  KeyIndex(KeyIndex&& o) noexcept
      : slots_(std::move(o.slots_)),
        size_(std::exchange(o.size_, 0)),
        mask_(std::exchange(o.mask_, 0)),
        shift_(std::exchange(o.shift_, 32)) {}
  KeyIndex& operator=(KeyIndex&& o) noexcept {
    slots_ = std::move(o.slots_);
    o.slots_.clear();
    size_ = std::exchange(o.size_, 0);
    mask_ = std::exchange(o.mask_, 0);
    shift_ = std::exchange(o.shift_, 32);
    return *this;
  }

  size_t size() const { return size_; }

  // The slot of the key whose node `same(node)` accepts, or nullptr.
  template <class Same>
  Slot* find(uint32_t hash, Same same) {
    if (size_ == 0) return nullptr;
    for (size_t i = home(hash);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.node) return nullptr;
      if (s.hash == hash && same(s.node)) return &s;
    }
  }
  template <class Same>
  const Slot* find(uint32_t hash, Same same) const {
    return const_cast<KeyIndex*>(this)->find(hash, same);
  }

  // Adds a key known to be absent; room must have been made for it.
  void insert(Node* node, uint32_t pos, uint32_t hash) {
    size_t i = home(hash);
    while (slots_[i].node) i = (i + 1) & mask_;
    slots_[i] = Slot{node, pos, hash};
    ++size_;
  }

  // Removes the slot; the slots after it in its run move back, so that no probe ever stops early.
  void erase(Slot* slot) {
    size_t i = size_t(slot - slots_.data());
    for (size_t j = (i + 1) & mask_; slots_[j].node; j = (j + 1) & mask_) {
      const size_t k = home(slots_[j].hash);
      // Slot j may fill the hole at i unless its home lies cyclically in (i, j].
      const bool home_between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
      if (!home_between) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --size_;
  }

  // Room for `n` keys without growing (never shrinks).
  void reserve(size_t n) {
    size_t cap = 8;
    while (cap * 3 < n * 4) cap *= 2;
    if (cap <= slots_.size()) return;
    std::vector<Slot> old(cap);
    old.swap(slots_);
    mask_ = cap - 1;
    shift_ = 32;
    for (size_t c = cap; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (const Slot& s : old)
      if (s.node) insert(s.node, s.pos, s.hash);
  }
  // Whether one more key fits without growing.
  bool has_room_for(size_t more) const { return (size_ + more) * 4 <= slots_.size() * 3; }

  // Every occupied slot, for a change of its place.
  template <class F>
  void for_each(F f) {
    for (Slot& s : slots_)
      if (s.node) f(s);
  }

  void clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
  }

 private:
  size_t home(uint32_t hash) const { return shift_ >= 32 ? 0 : size_t(hash >> shift_); }

  std::vector<Slot> slots_;  // a power of two of them, or none
  size_t size_ = 0;
  size_t mask_ = 0;
  unsigned shift_ = 32;  // 32 - log2(slots)
};

}  // namespace qm::data::cache
