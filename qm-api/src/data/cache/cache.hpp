#pragma once
// The keyed cache that holds every kind of record the data store keeps from the server, and the shared
// rules by which the entity caches keep it in step with the server.
//
//     Cache<int64_t, parts::Part> parts(64);         // room for 64, limits nothing
//     parts.add_vec(server_list);                    // keeps the first of repeated keys
//     parts.select(12);
//     if (const parts::Part* p = parts.get_value(12)) ...
//     parts.rm(12);                                  // every entry with the key; the selection goes too
//
// Entries keep their insertion order: every read (keys, values, searches, walks, the JSON array) follows
// it, and the first entry with a key is the one every lookup finds. A hash index from each key to its
// first entry makes lookups O(1) and an insertion of n values O(n). Only a cache read from JSON
// (cache_json.hpp) can hold a key twice; `rm` removes every entry with the key.
//
// Storage: each entry lives on the heap by itself and the cache keeps one pointer per entry in order.
// A removal leaves an empty place that walks step over, and the places are closed up (pointers moved,
// never records) once they make half of the list. The list and the index grow geometrically.
//
// A cache is a plain value with no lock of its own: copy it, fill a copy, move it into place. A copy
// shares the entries with its original until either changes one: the one that changes an entry gets its
// own copy of that entry first. `pin()` keeps the entries as they are now, without copying any, for a
// reader that must see them unchanged while the cache goes on changing (the snapshot writer).
//
// Server sync: each entity cache splits every server-sync operation into what to send (a static
// function that sends the requests and returns the answer, touching no cache) and how to apply the
// answer (a function over the cache value). `RemoteConnection<K, V>` below holds the shared form of
// both halves that the entity caches build on.
#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/log.hpp"
#include "data/cache/key_index.hpp"
#include "data/search/search.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::data::cache {

// One entry: a key and its record.
template <class K, class V>
struct Item {
  K key;
  V value;
  bool operator==(const Item&) const = default;
};

// How a record yields its own key. Every record kind a cache holds specialises it:
//
//     template <> struct IntoItem<parts::Part> {
//       using Key = int64_t;
//       static Key key(const parts::Part& p) { return p.ipn; }
//     };
template <class V>
struct IntoItem;

template <class V>
using KeyOf = typename IntoItem<V>::Key;

// A new entry holding the record under its own key.
template <class V>
Item<KeyOf<V>, V> into_item(V value) {
  KeyOf<V> key = IntoItem<V>::key(value);
  return Item<KeyOf<V>, V>{std::move(key), std::move(value)};
}

// Key kinds: signed integers compare by value, text byte for byte (text lookups take a string_view).
template <class K>
struct KeyTraits {
  using Arg = K;
};
template <>
struct KeyTraits<std::string> {
  using Arg = std::string_view;
};

namespace detail {

// An entry on the heap, shared by the caches copied from one another and by pins. Only a node that
// nobody else holds is changed in place; the count is atomic because a pin lets go of its nodes on
// another thread, outside any lock.
template <class K, class V>
struct Node {
  Item<K, V> entry;
  std::atomic<uint32_t> refs{1};

  Node() = default;
  explicit Node(Item<K, V> e) : entry(std::move(e)) {}
};

template <class N>
N* hold(N* n) {
  n->refs.fetch_add(1, std::memory_order_relaxed);
  return n;
}
template <class N>
void let_go(N* n) {
  if (n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
}
template <class N>
bool held_elsewhere(const N* n) {
  return n->refs.load(std::memory_order_acquire) != 1;
}

// Walks a list of node pointers in order, stepping over empty places, yielding the entries.
template <class N, class Entry>
class EntryIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using pointer = const Entry*;
  using reference = const Entry&;

  EntryIterator() = default;
  EntryIterator(N* const* p, N* const* end) : p_(p), end_(end) { skip(); }
  reference operator*() const { return (*p_)->entry; }
  pointer operator->() const { return &(*p_)->entry; }
  EntryIterator& operator++() {
    ++p_;
    skip();
    return *this;
  }
  EntryIterator operator++(int) {
    EntryIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const EntryIterator& o) const { return p_ == o.p_; }

 private:
  void skip() {
    while (p_ != end_ && !*p_) ++p_;
  }
  N* const* p_ = nullptr;
  N* const* end_ = nullptr;
};

}  // namespace detail

// Entries as they were when a cache pinned them, unchanged whatever the cache does afterwards. Pinning
// copies a pointer per entry; the entries themselves stay shared. A pin may be read, and dropped, on any
// thread.
template <class K, class V>
class PinnedEntries {
  using Node = detail::Node<K, V>;

 public:
  using const_iterator = detail::EntryIterator<Node, Item<K, V>>;

  PinnedEntries() = default;
  PinnedEntries(PinnedEntries&& o) noexcept : nodes_(std::move(o.nodes_)) { o.nodes_.clear(); }
  PinnedEntries& operator=(PinnedEntries&& o) noexcept {
    std::swap(nodes_, o.nodes_);
    return *this;
  }
  ~PinnedEntries() {
    for (Node* n : nodes_) detail::let_go(n);
  }
  const_iterator begin() const { return const_iterator(nodes_.data(), nodes_.data() + nodes_.size()); }
  const_iterator end() const {
    return const_iterator(nodes_.data() + nodes_.size(), nodes_.data() + nodes_.size());
  }
  size_t size() const { return nodes_.size(); }

 private:
  template <class, class>
  friend class Cache;
  std::vector<Node*> nodes_;
};

template <class K, class V>
class Cache {
  using Node = detail::Node<K, V>;
  using Index = KeyIndex<Node>;

 public:
  using Key = K;
  using Value = V;
  using Entry = Item<K, V>;
  // The key as lookups take it: the integer, or a view of the text.
  using KeyArg = typename KeyTraits<K>::Arg;
  using const_iterator = detail::EntryIterator<Node, Entry>;

  // An entry reached for change: the value may change, the key may not (it is what the index knows).
  struct EntryMut {
    const K& key;
    V& value;
  };

  // The entries in order, read-only.
  class Items {
   public:
    Items(const Cache& c) : c_(&c) {}
    const_iterator begin() const { return c_->begin(); }
    const_iterator end() const { return c_->end(); }
    size_t size() const { return c_->len(); }
    bool empty() const { return c_->is_empty(); }
    const Entry& front() const { return *begin(); }
    const Entry& back() const {
      auto it = c_->slots_.rbegin();
      while (!*it) ++it;
      return (*it)->entry;
    }
    bool operator==(const Items& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

   private:
    const Cache* c_;
  };

  // A walk over the entries, in order, for change (an entry shared with a copy or a pin is copied for
  // this cache as it is reached).
  class MutRange {
   public:
    class iterator {
     public:
      iterator(Cache* c, size_t i) : c_(c), i_(i) { skip(); }
      EntryMut operator*() const {
        Entry& e = c_->own(i_)->entry;
        return EntryMut{e.key, e.value};
      }
      iterator& operator++() {
        ++i_;
        skip();
        return *this;
      }
      bool operator==(const iterator& o) const { return i_ == o.i_; }

     private:
      void skip() {
        while (i_ < c_->slots_.size() && !c_->slots_[i_]) ++i_;
      }
      Cache* c_;
      size_t i_;
    };
    explicit MutRange(Cache* c) : c_(c) {}
    iterator begin() const { return iterator(c_, 0); }
    iterator end() const { return iterator(c_, c_->slots_.size()); }
    size_t size() const { return c_->len(); }

   private:
    Cache* c_;
  };

  using Pinned = PinnedEntries<K, V>;

  Cache() = default;
  // Empty, with room for `capacity` entries (room only: the cache grows as needed).
  explicit Cache(size_t capacity) { make_room(capacity); }

  Cache(const Cache& o) : slots_(o.slots_), index_(o.index_), selected_(o.selected_), holes_(o.holes_) {
    for (Node* n : slots_)
      if (n) detail::hold(n);
  }
  Cache(Cache&& o) noexcept
      : slots_(std::move(o.slots_)),
        index_(std::move(o.index_)),
        selected_(std::move(o.selected_)),
        holes_(std::exchange(o.holes_, 0)) {
    o.slots_.clear();
    o.selected_.reset();
  }
  Cache& operator=(const Cache& o) {
    if (this != &o) {
      Cache copy(o);
      swap(copy);
    }
    return *this;
  }
  Cache& operator=(Cache&& o) noexcept {
    Cache moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~Cache() { drop_all(); }

  void swap(Cache& o) noexcept {
    std::swap(slots_, o.slots_);
    std::swap(index_, o.index_);
    std::swap(selected_, o.selected_);
    std::swap(holes_, o.holes_);
  }
  friend void swap(Cache& a, Cache& b) noexcept { a.swap(b); }

  // A cache holding exactly these entries in this order, repeated keys included; nothing selected.
  static Cache from_items(std::vector<Entry> items) {
    Cache c;
    c.make_room(items.size());
    for (Entry& e : items) c.append_as_read(std::make_unique<Node>(std::move(e)));
    return c;
  }

  // Appends an entry as a document holds it: the first entry of its key is the one found, a later one
  // of the same key stays in order behind it. For readers that build a cache entry by entry.
  void append_as_read(std::unique_ptr<Node> node) {
    make_room(1);
    const uint32_t h = key_hash(KeyArg(node->entry.key));
    const uint32_t pos = uint32_t(slots_.size());
    const bool first = !find_slot(KeyArg(node->entry.key), h);
    slots_.push_back(node.get());
    if (first) index_.insert(node.get(), pos, h);
    node.release();
  }
  static std::unique_ptr<Node> new_node() { return std::make_unique<Node>(); }
  static Entry& entry_of(Node& n) { return n.entry; }

  // Appends the entry when its key is absent (true); otherwise changes nothing, the stored value
  // included (false).
  bool add(K key, V value) { return add_item(Entry{std::move(key), std::move(value)}); }
  bool add_item(Entry item) {
    const uint32_t h = key_hash(KeyArg(item.key));
    if (find_slot(KeyArg(item.key), h)) return false;
    make_room(1);
    append(new Node(std::move(item)), h);
    return true;
  }

  // Appends each value under its own key, in list order, skipping keys already present (those added
  // earlier from the same list included). Always true.
  bool add_vec(const std::vector<V>& values) {
    make_room(values.size());
    for (const V& v : values) add_item(into_item(v));
    return true;
  }
  bool add_vec(std::vector<V>&& values) {
    make_room(values.size());
    for (V& v : values) add_item(into_item(std::move(v)));
    return true;
  }

  // The first entry with the key takes the value; key and position stay. False when the key is absent.
  bool edit(KeyArg key, V value) {
    typename Index::Slot* s = find_slot(key, key_hash(key));
    if (!s) return false;
    put(*s, std::move(value));
    return true;
  }

  // Stores the value under the key: the first entry with the key takes it, else it is appended.
  void upsert(K key, V value) {
    const uint32_t h = key_hash(KeyArg(key));
    if (typename Index::Slot* s = find_slot(KeyArg(key), h)) {
      put(*s, std::move(value));
      return;
    }
    make_room(1);
    append(new Node(Entry{std::move(key), std::move(value)}), h);
  }

  // Clears the selection when it is the key, then removes every entry with the key; the others keep
  // their order.
  void rm(KeyArg key) {
    // A copy: the key may view the selection's text, or an entry's that goes.
    const K wanted(key);
    if (selected_ && *selected_ == wanted) selected_.reset();
    typename Index::Slot* s = find_slot(KeyArg(wanted), key_hash(KeyArg(wanted)));
    if (!s) return;
    const size_t first = s->pos;
    // Counted before the key leaves the index, which makes it look repeated.
    const bool repeats = repeated() > 0;
    index_.erase(s);
    if (repeats) {
      // A document's later entries of the key go too.
      for (size_t i = first + 1; i < slots_.size(); ++i)
        if (slots_[i] && slots_[i]->entry.key == wanted) vacate(i);
    }
    vacate(first);
    close_up_if_sparse();
  }

  const Entry* get(KeyArg key) const {
    const typename Index::Slot* s = find_slot(key, key_hash(key));
    return s ? &s->node->entry : nullptr;
  }
  std::optional<EntryMut> get_mut(KeyArg key) {
    typename Index::Slot* s = find_slot(key, key_hash(key));
    if (!s) return std::nullopt;
    Entry& e = own(*s)->entry;
    return EntryMut{e.key, e.value};
  }
  const V* get_value(KeyArg key) const {
    const Entry* e = get(key);
    return e ? &e->value : nullptr;
  }
  V* get_mut_value(KeyArg key) {
    typename Index::Slot* s = find_slot(key, key_hash(key));
    return s ? &own(*s)->entry.value : nullptr;
  }
  bool exists(KeyArg key) const { return find_slot(key, key_hash(key)) != nullptr; }

  // Copies, in order.
  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(len());
    for (const Entry& e : *this) out.push_back(e.key);
    return out;
  }
  std::vector<V> values() const {
    std::vector<V> out;
    out.reserve(len());
    for (const Entry& e : *this) out.push_back(e.value);
    return out;
  }
  // Copies of the values the predicate keeps, in order.
  template <class Pred>
  std::vector<V> filter(Pred keep) const {
    std::vector<V> out;
    for (const Entry& e : *this)
      if (keep(e.value)) out.push_back(e.value);
    return out;
  }
  // Text keys: copies of the values whose key holds the query (case-sensitive; empty keeps all).
  std::vector<V> search(std::string_view query) const requires std::same_as<K, std::string> {
    std::vector<V> out;
    for (const Entry& e : *this)
      if (search::contains(e.key, query)) out.push_back(e.value);
    return out;
  }

  // Keeps the entries for which `keep(entry)` holds, in order, and removes the others (the selection
  // too when its key is gone). One pass, however many go; nothing is allocated. `keep` must not throw.
  template <class Keep>
  void retain(Keep keep) {
    const bool unique = repeated() == 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
      Node* n = slots_[i];
      if (!n || keep(std::as_const(n->entry))) continue;
      if (unique) index_.erase(find_slot(KeyArg(n->entry.key), key_hash(KeyArg(n->entry.key))));
      vacate(i);
    }
    // A document's repeated keys: each key's first remaining entry is the one to find.
    if (!unique) reindex();
    if (selected_ && !exists(KeyArg(*selected_))) selected_.reset();
    close_up_if_sparse();
  }

  // Removes every entry and the selection; the reserved room stays.
  void clear() {
    drop_all();
    slots_.clear();
    index_.clear();
    holes_ = 0;
    selected_.reset();
  }

  // Room for `more` entries besides those held, growing geometrically so that many small additions
  // stay linear. Filling a cache from a list of known length, or before a batch of additions, makes
  // the room once.
  void make_room(size_t more) {
    const size_t need = slots_.size() + more;
    if (need > slots_.capacity()) slots_.reserve(std::max(need, slots_.capacity() * 2));
    if (!index_.has_room_for(more)) index_.reserve(std::max(index_.size() + more, index_.size() * 2));
  }

  // Selects a present key (true); an absent key changes nothing (false).
  bool select(KeyArg key) {
    if (!exists(key)) return false;
    selected_ = K(key);
    return true;
  }
  void unselect() { selected_.reset(); }
  const std::optional<K>& selected() const { return selected_; }
  bool is_selected(KeyArg key) const { return selected_ && KeyArg(*selected_) == key; }

  size_t len() const { return slots_.size() - holes_; }
  bool is_empty() const { return len() == 0; }

  // The entries in order, read-only.
  Items items() const { return Items(*this); }
  const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
  const_iterator end() const {
    return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
  }
  // The entries in order, for change of their values.
  MutRange iter_mut() { return MutRange(this); }

  // The entries by place, for a walk taken in pieces that carries on where it stopped: the places in
  // order, empty ones included (at_place gives null there), and the place of a key's first entry. A
  // place names the same entry only while the cache does not change.
  size_t places() const { return slots_.size(); }
  const Entry* at_place(size_t place) const {
    return place < slots_.size() && slots_[place] ? &slots_[place]->entry : nullptr;
  }
  // Calls go_on(entry) for the entries from `place` on, in order, until it returns false or the places
  // end; the place after the last entry it was called with (or the end).
  template <class F>
  size_t each_from(size_t place, F&& go_on) const {
    // The entries live all over the heap: each is asked for a few places ahead (its first two lines: the
    // key and a record's first fields), so that the walk does not stall on one cache miss after another.
    constexpr size_t kAhead = 8;
    Node* const* const slots = slots_.data();
    const size_t n = slots_.size();
    while (place < n) {
      if (place + kAhead < n) {
        if (const Node* ahead = slots[place + kAhead]) __builtin_prefetch(ahead);
      }
      const Node* node = slots[place++];
      if (node && !go_on(std::as_const(node->entry))) break;
    }
    return place;
  }
  std::optional<size_t> place_of(KeyArg key) const {
    const typename Index::Slot* s = find_slot(key, key_hash(key));
    return s ? std::optional<size_t>(s->pos) : std::nullopt;
  }

  // The entries as they are now, for a reader that must see them unchanged (see Pinned).
  Pinned pin() const {
    Pinned p;
    p.nodes_.reserve(len());
    // The counts live in the entries, all over the heap: each is asked for a few entries ahead, so that the
    // walk (under the lock that edits wait for) does not stall on one cache miss after another.
    constexpr size_t kAhead = 8;
    const size_t n = slots_.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n && slots_[i + kAhead]) __builtin_prefetch(&slots_[i + kAhead]->refs, 1);
      if (Node* node = slots_[i]) p.nodes_.push_back(detail::hold(node));
    }
    return p;
  }

  // Adds to `into` the entries from `place` on, `most` of them at most, and moves `place` past them: a pin
  // taken in pieces, which holds the entries as one would have been taken at once only while the cache
  // does not change between its pieces.
  void pin_more(Pinned& into, size_t& place, size_t most) const {
    constexpr size_t kAhead = 8;
    const size_t n = slots_.size();
    for (; place < n && most > 0; ++place) {
      if (place + kAhead < n && slots_[place + kAhead]) __builtin_prefetch(&slots_[place + kAhead]->refs, 1);
      if (Node* node = slots_[place]) {
        into.nodes_.push_back(detail::hold(node));
        --most;
      }
    }
  }

  // Same entries in the same order and the same selection.
  bool operator==(const Cache& o) const { return items() == o.items() && selected_ == o.selected_; }

  // Entries of a key that are not its first (only a document holds such).
  size_t repeated() const { return len() - index_.size(); }

 private:

  typename Index::Slot* find_slot(KeyArg key, uint32_t h) {
    return index_.find(h, [&](const Node* n) { return KeyArg(n->entry.key) == key; });
  }
  const typename Index::Slot* find_slot(KeyArg key, uint32_t h) const {
    return index_.find(h, [&](const Node* n) { return KeyArg(n->entry.key) == key; });
  }

  // Room has been made.
  void append(Node* n, uint32_t h) noexcept {
    const uint32_t pos = uint32_t(slots_.size());
    slots_.push_back(n);
    index_.insert(n, pos, h);
  }

  // Puts `fresh` in place of the entry at `pos`, and in the index slot `s` when that named the old one;
  // the old entry is let go (its other holders keep it).
  void replace(size_t pos, Node* fresh, typename Index::Slot* s) noexcept {
    if (s) s->node = fresh;
    detail::let_go(std::exchange(slots_[pos], fresh));
  }

  // The entry of an index slot, this cache's own: a shared one is replaced by a copy first.
  Node* own(typename Index::Slot& s) {
    if (detail::held_elsewhere(s.node)) replace(s.pos, new Node(s.node->entry), &s);
    return s.node;
  }
  // The same by place, for the walks that change entries.
  Node* own(size_t pos) {
    Node* n = slots_[pos];
    if (!detail::held_elsewhere(n)) return n;
    Node* copy = new Node(n->entry);
    const KeyArg key(n->entry.key);
    typename Index::Slot* s = find_slot(key, key_hash(key));
    // A later entry of a repeated key is not in the index.
    replace(pos, copy, s && s->node == n ? s : nullptr);
    return copy;
  }

  // Stores the value in the entry of the slot; a shared entry is left to its other holders.
  void put(typename Index::Slot& s, V value) {
    if (detail::held_elsewhere(s.node))
      replace(s.pos, new Node(Entry{s.node->entry.key, std::move(value)}), &s);
    else
      s.node->entry.value = std::move(value);
  }

  // Empties the place (its entry is let go; the index is the caller's business).
  void vacate(size_t pos) noexcept {
    detail::let_go(std::exchange(slots_[pos], nullptr));
    ++holes_;
  }

  // Once empty places make half of the list, the entries move up to close them (pointers only) and the
  // index learns their new places.
  void close_up_if_sparse() noexcept {
    if (holes_ == 0 || holes_ * 2 < slots_.size()) return;
    if (holes_ == slots_.size()) {
      slots_.clear();
      holes_ = 0;
      return;
    }
    // The new place of each entry is its old one less the empty places before it.
    std::vector<uint32_t> moved_to;
    try {
      moved_to.resize(slots_.size());
    } catch (...) {
      return;  // no memory: the places stay empty, which is only slower
    }
    size_t out = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
      moved_to[i] = uint32_t(out);
      if (slots_[i]) slots_[out++] = slots_[i];
    }
    slots_.resize(out);
    holes_ = 0;
    index_.for_each([&](typename Index::Slot& s) { s.pos = moved_to[s.pos]; });
  }

  // The index built again from the entries: each key's first entry.
  void reindex() noexcept {
    index_.clear();
    for (size_t i = 0; i < slots_.size(); ++i) {
      Node* n = slots_[i];
      if (!n) continue;
      const KeyArg key(n->entry.key);
      const uint32_t h = key_hash(key);
      if (!find_slot(key, h)) index_.insert(n, uint32_t(i), h);
    }
  }

  void drop_all() noexcept {
    for (Node* n : slots_)
      if (n) detail::let_go(n);
  }

  std::vector<Node*> slots_;  // the entries in order; nullptr where one was removed
  Index index_;               // each key's first entry
  std::optional<K> selected_;
  size_t holes_ = 0;  // empty places in slots_
};

// ---- server sync ----

// Where the entity caches write their failure lines.
inline constexpr std::string_view kLogTarget = "qm_api::data::cache";

// The failure's line at error level; none for what the program's end cut short (logged_as_failure).
inline void log_failure(std::string_view prefix, const Error& error) {
  if (!logged_as_failure(error)) return;
  log::write(log::Level::Error, kLogTarget, std::string(prefix) + error.message);
}

// The answer to a creation: the record the server made, the word that the key already exists there
// (nothing was created), or the failure.
template <class V>
struct AddAnswer {
  enum class Kind : uint8_t { Created, Exists, Failed };
  Kind kind = Kind::Failed;
  std::optional<V> record;  // Created
  Error error;              // Failed

  static AddAnswer created(V v) { return AddAnswer{Kind::Created, std::move(v), {}}; }
  static AddAnswer exists() { return AddAnswer{Kind::Exists, std::nullopt, {}}; }
  static AddAnswer failed(Error e) { return AddAnswer{Kind::Failed, std::nullopt, std::move(e)}; }
};

// The shared form of the entity caches' server sync. Each operation is a "send" half that talks to the
// server through the entity's endpoint functions and returns the answer, and an "apply" half, here,
// that changes one cache from that answer; the entity caches pass their endpoints, log texts and merge
// rule. Results:
//
//   add_remote      (true, key the server assigned) / false: exists, or failed (logged)
//   get_remote      true when the record is newly cached; a cached copy is kept as it is
//   edit_remote     the local edit's result with the value sent; a failed request is logged
//   init_remote     empties the cache first; false (logged) when the list failed
//   update_local    replaces a cached entry only; true when there was one to replace
//   import_remote   appends new records, replaces those the merge rule picks, removes nothing
//   add_vec_remote  add_remote one by one up to the first false; true when all were added (not for none)
//   rm_remote       on success removes every entry with the key (and the selection)
template <class K, class V>
struct RemoteConnection {
  using Store = Cache<K, V>;

  // Send: when the key is an integer other than 0 and the server already holds it, nothing is created;
  // a failing check of any kind lets the creation go on.
  template <class Check, class Create>
  static AddAnswer<V> send_add(const K& key, Check exists_on_server, Create create) {
    if constexpr (std::is_integral_v<K>) {
      if (key != 0 && exists_on_server(key)) return AddAnswer<V>::exists();
    }
    Result<V> made = create();
    if (!made) return AddAnswer<V>::failed(std::move(made.error()));
    return AddAnswer<V>::created(std::move(*made));
  }

  // Send: `add_one(value)` for each value in order, up to and including the first that is not created.
  template <class AddOne>
  static std::vector<AddAnswer<V>> send_add_vec(const std::vector<V>& values, AddOne add_one) {
    std::vector<AddAnswer<V>> out;
    out.reserve(values.size());
    for (const V& v : values) {
      out.push_back(add_one(v));
      if (out.back().kind != AddAnswer<V>::Kind::Created) break;
    }
    return out;
  }

  static std::pair<bool, K> apply_add(Store& c, AddAnswer<V> answer, std::string_view fail_log) {
    switch (answer.kind) {
      case AddAnswer<V>::Kind::Created: {
        K key = IntoItem<V>::key(*answer.record);
        c.upsert(key, std::move(*answer.record));
        return {true, std::move(key)};
      }
      case AddAnswer<V>::Kind::Exists:
        return {false, K{}};
      case AddAnswer<V>::Kind::Failed:
        break;
    }
    log_failure(fail_log, answer.error);
    return {false, K{}};
  }

  static bool apply_add_vec(Store& c, std::vector<AddAnswer<V>> answers, std::string_view fail_log) {
    if (answers.empty()) return false;
    for (auto& a : answers)
      if (!apply_add(c, std::move(a), fail_log).first) return false;
    return true;
  }

  static bool apply_get(Store& c, Result<V> answer) {
    if (!answer) return false;
    return c.add_item(into_item(std::move(*answer)));
  }

  static bool apply_edit(Store& c, typename Store::KeyArg key, V sent, const Status& answer,
                         std::string_view fail_log) {
    if (!answer) {
      log_failure(fail_log, answer.error());
      return false;
    }
    return c.edit(key, std::move(sent));
  }

  static bool apply_init(Store& c, Result<std::vector<V>> answer, std::string_view fail_log) {
    c.clear();
    if (!answer) {
      log_failure(fail_log, answer.error());
      return false;
    }
    return c.add_vec(std::move(*answer));
  }

  // True when a cached entry took the fetched record.
  static bool apply_update(Store& c, typename Store::KeyArg key, Result<V> answer) {
    if (!answer) return false;
    return c.edit(key, std::move(*answer));
  }

  // `replace(cached, fetched)` decides whether a cached record gives way to the server's; it must be
  // false for equal records. A failed request changes nothing.
  template <class Replace>
  static void apply_import(Store& c, Result<std::vector<V>> answer, Replace replace) {
    if (!answer) return;
    for (V& fetched : *answer) {
      const K key = IntoItem<V>::key(fetched);
      if (V* cached = c.get_mut_value(key)) {
        if (replace(std::as_const(*cached), std::as_const(fetched))) *cached = std::move(fetched);
      } else {
        c.add(key, std::move(fetched));
      }
    }
  }

  static bool apply_rm(Store& c, typename Store::KeyArg key, const Status& answer) {
    if (!answer) return false;
    c.rm(key);
    return true;
  }
};

// The merge rule of records that carry `time_modified`: the server's copy wins only when strictly newer.
struct NewerModified {
  template <class V>
  bool operator()(const V& cached, const V& fetched) const {
    return fetched.time_modified > cached.time_modified;
  }
};

// Operations on the records of one cache nested inside another: the outer key names the inner cache
// (the part types hold the parts of each type). Every operation takes the outer key first.
template <class T, class K1, class K2, class V>
concept NestedCache = requires(T& t, const T& ct, const K1& outer, const K2& inner, const V& v,
                               std::string_view query) {
  { t.add_inner(outer, inner, v) } -> std::same_as<bool>;
  { t.edit_inner(outer, inner, v) } -> std::same_as<bool>;
  { t.add_vec_inner(outer, std::vector<V>{}) } -> std::same_as<bool>;
  { t.add_vec_item_inner(outer, std::vector<Item<K2, V>>{}) } -> std::same_as<bool>;
  { t.add_item_inner(outer, Item<K2, V>{inner, v}) } -> std::same_as<bool>;
  t.rm_inner(outer, inner);
  t.clear_inner(outer);
  { t.select_inner(outer, inner) } -> std::same_as<bool>;
  t.unselect_inner(outer);
  { ct.is_selected_inner(outer, inner) } -> std::same_as<bool>;
  { ct.get_selected_inner(outer) } -> std::same_as<std::optional<K2>>;
  { ct.exists_inner(outer, inner) } -> std::same_as<bool>;
  { ct.get_inner(outer, inner) } -> std::same_as<const Item<K2, V>*>;
  { ct.get_value_inner(outer, inner) } -> std::same_as<const V*>;
  { t.get_value_mut_inner(outer, inner) } -> std::same_as<V*>;
  { ct.keys_inner(outer) } -> std::same_as<std::vector<K2>>;
  { ct.values_inner(outer) } -> std::same_as<std::vector<V>>;
  { ct.search_inner(outer, query) } -> std::same_as<std::optional<std::vector<V>>>;
  { ct.search_all_inner(query) } -> std::same_as<std::vector<V>>;
  { ct.len_inner(outer) } -> std::same_as<size_t>;
  { ct.is_empty_inner(outer) } -> std::same_as<bool>;
};

// The server-sync operations on the records of one nested cache: each takes the HTTP client, the
// settings, the session token and the outer key first.
template <class T, class K1, class K2, class V>
concept RemoteInner = requires(T& t, const api::HttpClient& client, const api::Config& cfg,
                               std::string_view token, const K1& outer, const K2& inner, const V& v) {
  { t.rm_remote_inner(client, cfg, token, outer, inner) } -> std::same_as<bool>;
  { t.add_remote_inner(client, cfg, token, outer, inner, v) } -> std::same_as<std::pair<bool, K2>>;
  { t.get_remote_inner(client, cfg, token, outer, inner) } -> std::same_as<bool>;
  { t.edit_remote_inner(client, cfg, token, outer, inner, v) } -> std::same_as<bool>;
  { t.init_remote_inner(client, cfg, token, outer) } -> std::same_as<bool>;
  { t.update_local_inner(client, cfg, token, outer, inner) } -> std::same_as<bool>;
  { t.import_remote_inner(client, cfg, token, outer) } -> std::same_as<bool>;
  { t.add_vec_remote_inner(client, cfg, token, outer, std::vector<V>{}) } -> std::same_as<bool>;
};

}  // namespace qm::data::cache
