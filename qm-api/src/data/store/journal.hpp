#pragma once
// Which records the cache wrote while an answer of the server was on its way. An answer is merged with no
// lock held between its request and its merge; whatever the cache wrote in between (the user's save or
// removal, a sync, another refresh's merge) may be newer than the answer's copy, or may have left the
// cache for good, and must not be undone by it.
//
//     const uint64_t mark = cache.with_write([](DataCacheInner& s) { return s.journal.open(); });
//     ... the request, no lock held ...
//     cache.with_write([&](DataCacheInner& s) {                       // the merge
//       if (!s.journal.since(mark, RecordKind::Container, ipn)) ... // the cache's copy is not newer
//       s.journal.close(mark);
//     });
//
// Every write section that adds, replaces or removes a record tells it (`note`), by its key, in the
// section itself. A key is kept only while a watch that began before its write is still open: a watch that
// begins later asks about later writes only, so the journal holds what the open watches can still ask
// about, however the watches overlap. All calls belong inside write sections of the cache, except `since`,
// `part_since` and `any_since`, which a read section may call.
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qm::data {

enum class RecordKind : uint8_t {
  Part,         // a part: its type's name and its ipn
  PartType,     // a part type's definition (made, removed, its id or keys replaced): its name
  TypeParts,    // every part of a type at once (emptied, or gone with the type): its name
  Bom,          // by ipn
  Project,      // by ipn
  Container,    // by ipn
  Sensor,       // by serial
  Source,       // an order source, by name
  Order,        // by id
  Produced,     // a produced project, by id
  Distributor,  // by name
};

class Journal {
 public:
  // A watch begins: the mark it asks `since` with.
  uint64_t open() {
    const uint64_t mark = ++clock_;
    open_.insert(mark);
    return mark;
  }
  // The watch of `mark` ends: what no open watch can ask about any longer goes.
  void close(uint64_t mark) noexcept {
    const auto at = open_.find(mark);
    if (at == open_.end()) return;
    open_.erase(at);
    prune();
  }

  // The record of the key was written now. `by` is the mark of the watch whose merge wrote it, if any: a
  // watch's own writes are not news to it (a sync applies one record's changes in turn). Kept only while an
  // open watch began before it. Without memory to keep it, every key counts as written from now on for the
  // watches open.
  template <class Key>
  void note(RecordKind kind, const Key& key, uint64_t by = 0) noexcept {
    if constexpr (std::is_integral_v<Key>)
      note_key(kind, {}, static_cast<int64_t>(key), by);
    else
      note_key(kind, std::string_view(key), 0, by);
  }
  void note_part(std::string_view ptype, int64_t ipn, uint64_t by = 0) noexcept {
    note_key(RecordKind::Part, ptype, ipn, by);
  }

  // Whether the record of the key was written after `mark` was given, last by another than the watch of
  // `mark`.
  template <class Key>
  bool since(uint64_t mark, RecordKind kind, const Key& key) const {
    if constexpr (std::is_integral_v<Key>)
      return since_key(mark, kind, {}, static_cast<int64_t>(key));
    else
      return since_key(mark, kind, std::string_view(key), 0);
  }
  // Whether the part, or every part of its type at once, was written after `mark`.
  bool part_since(uint64_t mark, std::string_view ptype, int64_t ipn) const {
    return since_key(mark, RecordKind::Part, ptype, ipn) || since_key(mark, RecordKind::TypeParts, ptype, 0);
  }
  // Whether anything at all was written after `mark`: when not, a merge need not look.
  bool any_since(uint64_t mark) const { return everything_ > mark || latest_ > mark; }

  // The keys kept.
  size_t size() const noexcept { return stamps_.size(); }
  // Whether a watch other than the one of mark `by` is open, one that may ask about a write made now.
  bool listening(uint64_t by = 0) const noexcept {
    return open_.size() > 1 || (open_.size() == 1 && *open_.begin() != by);
  }

 private:
  using Key = std::tuple<RecordKind, std::string, int64_t>;
  using KeyView = std::tuple<RecordKind, std::string_view, int64_t>;
  // Orders keys and looks them up by a view of the name, without a copy of it. Both sides are compared as
  // views: a tuple of a string and one of a string_view do not compare with every compiler.
  struct KeyLess {
    using is_transparent = void;
    static KeyView view(const Key& k) noexcept { return {std::get<0>(k), std::get<1>(k), std::get<2>(k)}; }
    static const KeyView& view(const KeyView& k) noexcept { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return view(a) < view(b);
    }
  };
  void note_key(RecordKind kind, std::string_view name, int64_t number, uint64_t by) noexcept {
    if (!listening(by)) return;
    const uint64_t now = ++clock_;
    latest_ = now;
    try {
      auto [at, made] = stamps_.try_emplace(Key{kind, std::string(name), number}, Stamp{now, by});
      if (!made) {
        order_.erase({at->second.when, &at->first});
        at->second = Stamp{now, by};
      }
      try {
        order_.insert({now, &at->first});
      } catch (const std::bad_alloc&) {
        stamps_.erase(at);
        throw;
      }
    } catch (const std::bad_alloc&) {
      everything_ = now;
    }
  }
  bool since_key(uint64_t mark, RecordKind kind, std::string_view name, int64_t number) const {
    if (everything_ > mark) return true;
    if (latest_ <= mark) return false;
    const auto at = stamps_.find(KeyView{kind, name, number});
    return at != stamps_.end() && at->second.when > mark && at->second.by != mark;
  }
  // Forgets the writes that every open watch began after (all of them when none is open).
  void prune() noexcept {
    if (open_.empty()) {
      stamps_.clear();
      order_.clear();
      return;
    }
    const uint64_t oldest = *open_.begin();
    while (!order_.empty() && order_.begin()->first <= oldest) {
      const auto at = stamps_.find(*order_.begin()->second);
      order_.erase(order_.begin());
      stamps_.erase(at);
    }
  }

  uint64_t clock_ = 0;      // gives marks and writes their order
  uint64_t latest_ = 0;     // when the last key kept was written
  uint64_t everything_ = 0;  // when a key could not be kept: all count as written from then on
  std::multiset<uint64_t> open_;                   // the marks of the open watches
  struct Stamp {
    uint64_t when = 0;  // when the key was last written
    uint64_t by = 0;    // the mark of the watch that wrote it, 0 for none
  };
  std::map<Key, Stamp, KeyLess> stamps_;       // key -> its last write
  std::set<std::pair<uint64_t, const Key*>> order_;  // the same, by when
};

}  // namespace qm::data
