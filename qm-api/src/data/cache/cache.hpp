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
// A cache is a plain value with no lock of its own: copy it, fill a copy, move it into place.
//
// Server sync: each entity cache splits every server-sync operation into what to send (a static
// function that sends the requests and returns the answer, touching no cache) and how to apply the
// answer (a function over the cache value). `RemoteConnection<K, V>` below holds the shared form of
// both halves that the entity caches build on.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/log.hpp"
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

// A hint for the walks that move many entries down (removals keep the order): `ahead(value)` asks for
// the memory that moving the value will read besides the value itself, a few entries before the move,
// so that the walk does not wait on each. Nothing by default; a record whose move reaches into the heap
// specialises it.
template <class V>
struct MoveHint {
  static void ahead(const V&) {}
};

// Moving an unordered map repoints the bucket of its first element, found from the hash stored in that
// element's node just after the key and value.
template <class Map>
void prefetch_first_node(const Map& m) {
  if (m.empty()) return;
  const auto* first = &*m.begin();
  __builtin_prefetch(reinterpret_cast<const char*>(first + 1));
}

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
  using Hash = std::hash<K>;
  using Eq = std::equal_to<K>;
};
template <>
struct KeyTraits<std::string> {
  using Arg = std::string_view;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Eq = std::equal_to<>;
};

template <class K, class V>
class Cache {
 public:
  using Key = K;
  using Value = V;
  using Entry = Item<K, V>;
  // The key as lookups take it: the integer, or a view of the text.
  using KeyArg = typename KeyTraits<K>::Arg;

  // An entry reached for change: the value may change, the key may not (it is what the index knows).
  struct EntryMut {
    const K& key;
    V& value;
  };

  // A walk over the entries, in order, for change.
  class MutRange {
   public:
    class iterator {
     public:
      explicit iterator(Entry* p) : p_(p) {}
      EntryMut operator*() const { return EntryMut{p_->key, p_->value}; }
      iterator& operator++() {
        ++p_;
        return *this;
      }
      bool operator==(const iterator&) const = default;

     private:
      Entry* p_;
    };
    MutRange(Entry* b, Entry* e) : b_(b), e_(e) {}
    iterator begin() const { return iterator(b_); }
    iterator end() const { return iterator(e_); }
    size_t size() const { return size_t(e_ - b_); }

   private:
    Entry* b_;
    Entry* e_;
  };

  Cache() = default;
  // Empty, with room for `capacity` entries (room only: the cache grows as needed).
  explicit Cache(size_t capacity) {
    if (capacity > 0) {
      data_.reserve(capacity);
      index_.reserve(capacity);
    }
  }

  // A cache holding exactly these entries in this order, repeated keys included; nothing selected.
  static Cache from_items(std::vector<Entry> items) {
    Cache c;
    c.data_ = std::move(items);
    c.reindex_from(0);
    return c;
  }

  // Appends the entry when its key is absent (true); otherwise changes nothing, the stored value
  // included (false).
  bool add(K key, V value) { return add_item(Entry{std::move(key), std::move(value)}); }
  bool add_item(Entry item) {
    auto [it, inserted] = index_.try_emplace(item.key, data_.size());
    if (!inserted) return false;
    try {
      data_.push_back(std::move(item));
    } catch (...) {
      index_.erase(it);
      throw;
    }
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
    V* v = get_mut_value(key);
    if (!v) return false;
    *v = std::move(value);
    return true;
  }

  // Stores the value under the key: the first entry with the key takes it, else it is appended.
  void upsert(K key, V value) {
    if (V* v = get_mut_value(key)) {
      *v = std::move(value);
      return;
    }
    add(std::move(key), std::move(value));
  }

  // Clears the selection when it is the key, then removes every entry with the key; the others keep
  // their order.
  void rm(KeyArg key) {
    // A copy: the key may be the selection's or a stored entry's own, which the removal destroys.
    const K wanted(key);
    if (selected_ && *selected_ == wanted) selected_.reset();
    auto it = index_.find(KeyArg(wanted));
    if (it == index_.end()) return;
    const size_t first = it->second;
    index_.erase(it);
    size_t out = first;
    for (size_t i = first; i < data_.size(); ++i) {
      if (i + kMoveAhead < data_.size()) MoveHint<V>::ahead(data_[i + kMoveAhead].value);
      if (data_[i].key == wanted) continue;
      if (out != i) data_[out] = std::move(data_[i]);
      ++out;
    }
    data_.erase(data_.begin() + std::ptrdiff_t(out), data_.end());
    reindex_from(first);
  }

  const Entry* get(KeyArg key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &data_[it->second];
  }
  std::optional<EntryMut> get_mut(KeyArg key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    Entry& e = data_[it->second];
    return EntryMut{e.key, e.value};
  }
  const V* get_value(KeyArg key) const {
    const Entry* e = get(key);
    return e ? &e->value : nullptr;
  }
  V* get_mut_value(KeyArg key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &data_[it->second].value;
  }
  bool exists(KeyArg key) const { return index_.find(key) != index_.end(); }

  // Copies, in order.
  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(data_.size());
    for (const Entry& e : data_) out.push_back(e.key);
    return out;
  }
  std::vector<V> values() const {
    std::vector<V> out;
    out.reserve(data_.size());
    for (const Entry& e : data_) out.push_back(e.value);
    return out;
  }
  // Copies of the values the predicate keeps, in order.
  template <class Pred>
  std::vector<V> filter(Pred keep) const {
    std::vector<V> out;
    for (const Entry& e : data_)
      if (keep(e.value)) out.push_back(e.value);
    return out;
  }
  // Text keys: copies of the values whose key holds the query (case-sensitive; empty keeps all).
  std::vector<V> search(std::string_view query) const requires std::same_as<K, std::string> {
    std::vector<V> out;
    for (const Entry& e : data_)
      if (search::contains(e.key, query)) out.push_back(e.value);
    return out;
  }

  // Keeps the entries for which `keep(entry)` holds, in order, and removes the others (the selection
  // too when its key is gone). One pass, however many go; nothing is allocated. `keep` must not throw.
  template <class Keep>
  void retain(Keep keep) {
    // Every key once (the usual case): only the removed keys leave the index and only the entries that
    // move get their new position. Otherwise the index is rebuilt.
    const bool unique = index_.size() == data_.size();
    size_t out = 0;
    for (size_t i = 0; i < data_.size(); ++i) {
      if (out != i && i + kMoveAhead < data_.size()) MoveHint<V>::ahead(data_[i + kMoveAhead].value);
      if (!keep(std::as_const(data_[i]))) {
        if (unique) index_.erase(index_.find(KeyArg(data_[i].key)));
        continue;
      }
      if (out != i) {
        data_[out] = std::move(data_[i]);
        if (unique) index_.find(KeyArg(data_[out].key))->second = out;
      }
      ++out;
    }
    data_.erase(data_.begin() + std::ptrdiff_t(out), data_.end());
    if (!unique) {
      constexpr size_t kGone = size_t(-1);
      for (auto& [key, pos] : index_) pos = kGone;
      for (size_t i = 0; i < data_.size(); ++i) {
        size_t& pos = index_.find(KeyArg(data_[i].key))->second;
        if (pos == kGone) pos = i;
      }
      std::erase_if(index_, [](const auto& kv) { return kv.second == kGone; });
    }
    if (selected_ && !exists(KeyArg(*selected_))) selected_.reset();
  }

  // Removes every entry and the selection; the reserved room stays.
  void clear() {
    data_.clear();
    index_.clear();
    selected_.reset();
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

  size_t len() const { return data_.size(); }
  bool is_empty() const { return data_.empty(); }

  // The entries in order, read-only.
  const std::vector<Entry>& items() const { return data_; }
  auto begin() const { return data_.begin(); }
  auto end() const { return data_.end(); }
  // The entries in order, for change of their values.
  MutRange iter_mut() { return MutRange(data_.data(), data_.data() + data_.size()); }

  // Same entries in the same order and the same selection.
  bool operator==(const Cache& o) const { return data_ == o.data_ && selected_ == o.selected_; }

  // Room for `more` entries besides those held, growing geometrically so that many small additions
  // stay linear: a caller that knows how many records are coming makes room once.
  void make_room(size_t more) {
    const size_t need = data_.size() + more;
    if (need <= data_.capacity()) return;
    const size_t room = std::max(need, data_.capacity() * 2);
    data_.reserve(room);
    index_.reserve(room);
  }

 private:
  // Points every key whose first entry lies at or after `from` at that entry (positions before `from`
  // are unchanged; entries from there on may have moved towards the front).
  // How many entries ahead of a move MoveHint looks.
  static constexpr size_t kMoveAhead = 8;

  void reindex_from(size_t from) {
    for (size_t i = from; i < data_.size(); ++i) {
      auto [it, inserted] = index_.try_emplace(data_[i].key, i);
      if (!inserted && it->second > i) it->second = i;
    }
  }

  std::vector<Entry> data_;
  std::unordered_map<K, size_t, typename KeyTraits<K>::Hash, typename KeyTraits<K>::Eq> index_;
  std::optional<K> selected_;
};

// ---- server sync ----

// Where the entity caches write their failure lines.
inline constexpr std::string_view kLogTarget = "qm_api::data::cache";

inline void log_failure(std::string_view prefix, const Error& error) {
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
