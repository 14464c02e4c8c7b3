#pragma once
// What the entity caches (projects, BOMs, production, containers, sensors, distributors) share on top of
// the keyed cache: the operations whose requests and application are alike for all of them, and the
// adoption of a record that the server says already exists.
//
//     class SensorCache : public EntityCache<SensorCache, std::string, sensors::Sensor> {
//      public:
//       static Result<Sensor> send_get(client, cfg, token, std::string_view sn);  // one record
//       static Result<std::vector<Sensor>> send_get_all(client, cfg, token);      // every record
//       static bool replaces(const Sensor& cached, const Sensor& fetched);        // the import's rule
//       static constexpr std::string_view kInitFailLog = "";                      // "" logs nothing
//     };
//
// Every server-sync operation comes in three forms: `send_*` (static: sends the requests and returns the
// answer, touching no cache), `apply_*` (changes this cache from an answer, without the network), and the
// whole operation under the name callers know (`get_remote`, `init_remote`, ...), which is
// apply(send(...)). A caller that guards the cache with a lock reads what a send needs under the read
// lock, sends with no lock held and applies under the write lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "data/cache/cache.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::data::cache {

template <class Derived, class K, class V>
class EntityCache {
 public:
  using Store = Cache<K, V>;
  using Remote = RemoteConnection<K, V>;
  using Key = K;
  using KeyArg = typename Store::KeyArg;
  using Value = V;

  EntityCache() = default;
  explicit EntityCache(size_t capacity) : data(capacity) {}

  // The entries and the selection.
  Store data;
  // The same, read-only (also for caches that let their entries change only through their own methods).
  const Store& entries() const { return data; }

  // ---- applying an answer ----

  // True when the record is newly cached; a cached copy stays as it is.
  bool apply_get(Result<V> answer) { return Remote::apply_get(data, std::move(answer)); }
  // True when a cached entry took the fetched record; nothing is added.
  bool apply_update(KeyArg key, Result<V> answer) {
    return Remote::apply_update(data, key, std::move(answer));
  }
  // Empties the cache, then adds the list in the server's order (the first of a repeated key wins).
  bool apply_init(Result<std::vector<V>> answer) {
    if (!answer && Derived::kInitFailLog.empty()) {
      data.clear();
      return false;
    }
    return Remote::apply_init(data, std::move(answer), Derived::kInitFailLog);
  }
  // Adds the records not cached, replaces those the cache's rule picks, removes nothing. A failed list
  // changes nothing.
  void apply_import(Result<std::vector<V>> answer) {
    Remote::apply_import(data, std::move(answer), Derived::replaces);
  }
  // On success every entry with the key goes, and the selection when it is the key.
  bool apply_rm(KeyArg key, const Status& answer) { return Remote::apply_rm(data, key, answer); }

  // ---- whole operations ----

  bool get_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, KeyArg key) {
    return self().apply_get(Derived::send_get(client, cfg, token, key));
  }
  bool update_local(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                    KeyArg key) {
    return self().apply_update(key, Derived::send_get(client, cfg, token, key));
  }
  bool init_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    return self().apply_init(Derived::send_get_all(client, cfg, token));
  }
  void import_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
    self().apply_import(Derived::send_get_all(client, cfg, token));
  }
  bool rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, KeyArg key) {
    return self().apply_rm(key, Derived::send_rm(client, cfg, token, key));
  }
  // The cache's add_remote for each value under its own key, in order, up to the first that fails.
  // True when every one was added; false for an empty list. Each addition is sent and applied before the
  // next, since what one sends can depend on what the previous one cached.
  bool add_vec_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                      const std::vector<V>& values) {
    if (values.empty()) return false;
    for (const V& v : values) {
      const K key = IntoItem<V>::key(v);
      if (!self().add_remote(client, cfg, token, key, v).first) return false;
    }
    return true;
  }

  // Same entries in the same order and the same selection.
  bool operator==(const EntityCache&) const = default;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// The import rule of the caches whose records carry no modification time: the server's copy is taken
// whenever it differs in any field.
template <class V>
bool differs(const V& cached, const V& fetched) {
  return !(cached == fetched);
}

// The answer to an operation on one record that may first have to be fetched because it is not cached:
// the record so fetched (cached whatever follows), then the operation's own answer.
template <class R, class T>
struct FetchThen {
  std::optional<R> fetched;
  Result<T> answer;
};

// Send of a version operation: a key other than 0 must be on the server (`get(ipn)` succeeds), a
// record that is not cached is fetched (`get(ipn)` again), then `op()` sends the operation's own
// request. The first failing step's error becomes the answer.
template <class R, class Get, class Op>
auto fetch_then(int64_t ipn, bool cached, Get get, Op op) {
  FetchThen<R, typename decltype(op())::value_type> out;
  if (ipn != 0) {
    Result<R> on_server = get(ipn);
    if (!on_server) {
      out.answer = tl::unexpected(std::move(on_server.error()));
      return out;
    }
  }
  if (!cached) {
    Result<R> fetched = get(ipn);
    if (!fetched) {
      out.answer = tl::unexpected(std::move(fetched.error()));
      return out;
    }
    out.fetched = std::move(*fetched);
  }
  out.answer = op();
  return out;
}

// The answer to a creation that the server may refuse because a record of that name exists there.
template <class V>
struct CreateAnswer {
  AddAnswer<V> add;  // Created; Exists: nothing was created, nothing is adopted; Failed: see below
  // When the creation failed because the name exists on the server:
  bool adopt_cached = false;                     // the cache held that name, so nothing more was asked
  std::optional<Result<std::vector<V>>> listed;  // otherwise the server's list, to find the record in
};

// Send: nothing when `key_cached`; otherwise `create()`. When that fails with an error that contains
// `exists_text`, the record of that name is the cached one (`name_cached`: nothing more is sent) or is
// looked for in `list()`.
template <class V, class Create, class List>
CreateAnswer<V> send_create_or_adopt(std::string_view exists_text, bool key_cached, bool name_cached,
                                     Create create, List list) {
  CreateAnswer<V> out;
  if (key_cached) {
    out.add = AddAnswer<V>::exists();
    return out;
  }
  Result<V> made = create();
  if (made) {
    out.add = AddAnswer<V>::created(std::move(*made));
    return out;
  }
  out.add = AddAnswer<V>::failed(std::move(made.error()));
  if (out.add.error.message.find(exists_text) == std::string_view::npos) return out;
  if (name_cached) {
    out.adopt_cached = true;
  } else {
    out.listed = list();
  }
  return out;
}

// Apply of a failed creation (`a.add` is Failed): when the server said the name exists, adopts the
// record of exactly that name, the cached one (`cached_named`) or else the first of that name in the
// server's list, which is stored under its own key, and returns it. A record of another name is never
// adopted. Otherwise logs `fail_log` with the creation's error (or `fetch_log` with the list's) and
// returns nullptr.
template <class K, class V, class NameOf>
const V* adopt_existing(Cache<K, V>& c, CreateAnswer<V>& a, std::string_view name, const V* cached_named,
                        NameOf name_of, std::string_view fail_log, std::string_view fetch_log) {
  if (a.adopt_cached && cached_named) return cached_named;
  if (a.listed) {
    if (!*a.listed) {
      log_failure(fetch_log, a.listed->error());
      return nullptr;
    }
    for (V& v : **a.listed) {
      if (name_of(v) != name) continue;
      const K key = IntoItem<V>::key(v);
      c.upsert(key, std::move(v));
      return c.get_value(key);
    }
  }
  log_failure(fail_log, a.add.error);
  return nullptr;
}

// Apply of a creation under a name (the key is the name): the new record when the cache took it, the
// adopted one (adopt_existing), or nullptr.
template <class V, class NameOf>
const V* apply_create_or_adopt(Cache<std::string, V>& c, std::string_view name, CreateAnswer<V> a,
                               NameOf name_of, std::string_view fail_log, std::string_view fetch_log) {
  switch (a.add.kind) {
    case AddAnswer<V>::Kind::Created: {
      const std::string key = IntoItem<V>::key(*a.add.record);
      if (!c.add(key, std::move(*a.add.record))) return nullptr;
      return c.get_value(key);
    }
    case AddAnswer<V>::Kind::Exists:
      return nullptr;
    case AddAnswer<V>::Kind::Failed:
      break;
  }
  return adopt_existing(c, a, name, c.get_value(name), name_of, fail_log, fetch_log);
}

}  // namespace qm::data::cache
