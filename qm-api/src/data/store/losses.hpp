#pragma once
// The keys that left the cache while a refresh was reading the server's lists. A refresh reads its lists
// with no lock held and merges them later, adding every listed record the cache lacks; a record that the
// user, a sync or a move took out in between is still in a list read before it went, and must not come
// back from it.
//
//     const uint64_t mark = cache.with_write([](DataCacheInner& s) { return s.losses.open(); });
//     ... the lists are read, no lock held ...
//     cache.with_write([&](DataCacheInner& s) {                       // the merge
//       if (!cached && s.losses.lost_since(mark, LossKind::Part, ptype, ipn)) ...   // not put back
//       s.losses.close();
//     });
//
// Every write section that takes a key out of the cache tells it (`lose`). Keys are kept only while a
// refresh is open, and forgotten when the last one closes, so nothing grows between refreshes. All calls
// belong inside write sections of the cache, except `lost_since`, which a read section may call.
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace qm::data {

enum class LossKind : uint8_t {
  Part,         // a part: its type's name and its ipn
  PartType,     // a part type with its parts: its name
  TypeParts,    // every part of a type, the type staying: its name
  Bom,          // by ipn
  Project,      // by ipn
  Container,    // by ipn
  Sensor,       // by serial
  Source,       // an order source, by name
  Order,        // by id
  Produced,     // a produced project, by id
  Distributor,  // by name
};

class Losses {
 public:
  // A refresh is about to ask for its lists: the mark its merge asks `lost_since` with.
  uint64_t open() noexcept {
    ++open_;
    return ++clock_;
  }
  // The refresh merged, or gave up: once none is open, what was kept goes.
  void close() noexcept {
    if (open_ > 0) --open_;
    if (open_ == 0) {
      lost_.clear();
      latest_ = 0;
      everything_ = 0;
    }
  }
  // The key left the cache (a name, a number, or both for a part). Kept only while a refresh is open.
  // Without memory to keep it, every key counts as lost from now on for the refreshes open.
  template <class Key>
  void lose(LossKind kind, const Key& key) noexcept {
    if constexpr (std::is_integral_v<Key>)
      lose_key(kind, {}, static_cast<int64_t>(key));
    else
      lose_key(kind, std::string_view(key), 0);
  }
  void lose_part(std::string_view ptype, int64_t ipn) noexcept { lose_key(LossKind::Part, ptype, ipn); }

  // Whether the key left the cache after `mark` was given.
  template <class Key>
  bool lost_since(uint64_t mark, LossKind kind, const Key& key) const {
    if constexpr (std::is_integral_v<Key>)
      return lost_key(mark, kind, {}, static_cast<int64_t>(key));
    else
      return lost_key(mark, kind, std::string_view(key), 0);
  }
  // Whether the part, or all of its type's parts, or the type, left the cache after `mark`.
  bool part_lost_since(uint64_t mark, std::string_view ptype, int64_t ipn) const {
    return lost_key(mark, LossKind::Part, ptype, ipn) || lost_key(mark, LossKind::TypeParts, ptype, 0) ||
           lost_key(mark, LossKind::PartType, ptype, 0);
  }
  // Whether anything at all left the cache after `mark`: when not, a merge need not look.
  bool any_since(uint64_t mark) const { return everything_ > mark || latest_ > mark; }

 private:
  using Key = std::tuple<LossKind, std::string, int64_t>;

  void lose_key(LossKind kind, std::string_view name, int64_t number) noexcept {
    if (open_ == 0) return;
    const uint64_t now = ++clock_;
    try {
      lost_.insert_or_assign(Key{kind, std::string(name), number}, now);
      latest_ = now;
    } catch (const std::bad_alloc&) {
      everything_ = now;
    }
  }
  bool lost_key(uint64_t mark, LossKind kind, std::string_view name, int64_t number) const {
    if (everything_ > mark) return true;
    if (latest_ <= mark) return false;
    const auto at = lost_.find(std::tuple<LossKind, std::string_view, int64_t>{kind, name, number});
    return at != lost_.end() && at->second > mark;
  }

  size_t open_ = 0;                            // refreshes between their mark and their merge
  uint64_t clock_ = 0;                         // gives marks and losses their order
  uint64_t latest_ = 0;                        // when the last key kept was lost
  uint64_t everything_ = 0;                    // when a key could not be kept: all count as lost from then on
  std::map<Key, uint64_t, std::less<>> lost_;  // key -> when it last left
};

}  // namespace qm::data
