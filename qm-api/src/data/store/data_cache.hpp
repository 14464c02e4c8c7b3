#pragma once
// The data store's one state object: every entity cache, the connection settings and the session token
// behind one reader/writer lock, plus what lives outside the lock (the HTTP client, the download's
// progress counters and the logged-in flag).
//
//     DataCache cache(cfg, 256, 256, 256);
//     cache.login("alice", "secret");
//     cache.init();                                        // health check, then sync or full download
//     auto names = cache.with_read([](const DataCacheInner& s) { return s.part_type.data.keys(); });
//
// The rule every operation follows: the network never runs under the write lock.
//
//     auto session = cache.session();                      // settings + token, one read section
//     auto answer  = PartCache::send_get(cache.client(), session->config, session->token.token, t, 5);
//     cache.with_write([&](DataCacheInner& s) { s.part_type.apply_get_inner(t, std::move(answer)); });
//
// or all three steps at once with `exchange`. Lock sections never nest: a function that runs inside
// `with_read`/`with_write` must not call another DataCache method that takes the lock (the debug build
// aborts when it does). Logic lives in functions over `DataCacheInner`, not in methods that lock.
//
// A write section must leave the state whole when it throws (memory running out): use one operation
// that is itself all-or-nothing (a single add, edit or removal of the keyed cache), or build the new
// value on a copy and move it into place (`replace_with_copy`). The lock itself is always released.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/auth.hpp"
#include "api/batch.hpp"
#include "api/config.hpp"
#include "api/http_client.hpp"
#include "api/oidc.hpp"
#include "api/part.hpp"
#include "api/worker.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/file.hpp"
#include "core/rw_lock.hpp"
#include "data/cache/bomcache.hpp"
#include "data/cache/containercache.hpp"
#include "data/cache/distributorcache.hpp"
#include "data/cache/prjcache.hpp"
#include "data/cache/productioncache.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/cache/sensorcache.hpp"
#include "data/store/inventory_lists.hpp"
#include "data/store/journal.hpp"
#include "data/store/negative_cache.hpp"
#include "data/store/progress.hpp"
#include "data/store/versions.hpp"

namespace qm::data {

struct CacheSnapshot;
namespace sync {
struct Carry;
struct ListAnswer;
struct SyncMemo;
}  // namespace sync

// The selected inventory entry: a name with a location and a container index.
struct InvSelection {
  std::string inv;
  uint64_t location = 0;
  uint64_t container = 0;
  bool operator==(const InvSelection&) const = default;
};

struct Selections {
  std::optional<InvSelection> selected;

  bool is_inv_selected(std::string_view name) const;
  bool is_location_selected(std::string_view name, uint64_t location) const;
  bool is_container_selected(std::string_view name, uint64_t location, uint64_t container) const;
  void clear() noexcept { selected.reset(); }
  bool operator==(const Selections&) const = default;
};

// The nine entity caches as one value: the state's data, what a download or a snapshot brings in, or what
// leaves the state to be freed after the lock is released.
struct EntityCaches {
  cache::PartTypes part_type;
  cache::PrjCache prj;
  cache::BomCache bom;
  cache::SensorCache sensor;
  cache::ContainerCache container;
  cache::ProductionSourceCache production_sources;
  cache::ProductionOrderCache production_orders;
  cache::ProducedProjectCache produced_projects;
  cache::DistributorCache distributors;

  // Empty caches with room reserved for the expected numbers of records.
  static EntityCaches with_room(size_t project_capacity, size_t bom_capacity, size_t part_type_capacity);
  bool operator==(const EntityCaches&) const = default;
};

// The state under the lock: the entity caches and what goes with them.
struct DataCacheInner : EntityCaches {
  // Set once the cache holds a complete data set. Written only inside a write section; an atomic so that
  // a frame can read it without waiting for a writer. An install sets it after the versions moved: a
  // reader who reads it first, and sees it set, then sees the installed data's versions.
  std::atomic<bool> status{false};
  // Whether the containers and the sensors have each been read since the last full download installed,
  // which brings neither: not on a new cache, after such a download and after a clear; a list is read once
  // a refresh's asking of it answered (a server holding none of a kind answers so), and after a snapshot
  // load as the snapshot says it was when written. Why a list's last asking failed goes with it. Read by a
  // frame without waiting for a writer; read beside the versions as one state (inventory_lists.hpp).
  InventoryLists inventory_lists;
  // Whether the caches hold a complete data set of the configured server: a finished download or a loaded
  // snapshot, and whatever was applied to it since. Only such data replaces the snapshot file; data that a
  // new download was asked to replace (`mark_clear`) no longer does, though it stays in view.
  bool complete = false;
  api::Config config;
  std::optional<api::AuthToken> token;
  // Whom or how the token signs in, as the log names the session ("as 'alice'", "with an API token").
  std::string token_holder;
  Selections selections;
  // The inventory's selections when a download replaced the data: the download brings no inventory, so
  // they are made again when the inventory next arrives, if it holds those records.
  struct InventoryToSelect {
    std::optional<int64_t> container;
    std::optional<std::string> sensor;
  } inventory_to_select;
  std::optional<DateTime> last_updated;    // when data was last downloaded, synced or refreshed
  std::optional<DateTime> last_sync_time;  // where the next incremental sync starts
  // The changes the last sync left undone, their records written by the cache while its list was on its
  // way: the next sync applies them first (data/store/sync.hpp). Set with the sync time, in one section;
  // dropped when the data is replaced as a whole or cleared, or the server changes.
  std::shared_ptr<const sync::Carry> sync_carry;
  NegativeCache misses;                    // records lately found neither here nor on the server
  // The records written while an answer of the server was on its way (MergeWatch): every write section
  // that adds, replaces or removes a record tells it, by the record's key.
  Journal journal;
  // Moved by every write section that changes a kind of data (data/store/versions.hpp); read without the
  // lock.
  DataVersions versions;
  // Moved whenever the entity caches are replaced as a whole (swap_caches).
  uint64_t generation = 0;
  // Moved whenever the data is asked to be replaced (`mark_clear`, `clear`, another server): a snapshot
  // read before that is no longer installed after it.
  uint64_t replace_requests = 0;

  DataCacheInner(api::Config config, size_t project_capacity, size_t bom_capacity, size_t part_type_capacity);
};

// The kind under which the journal knows a record of type V.
template <class V>
constexpr RecordKind record_kind_of() {
  if constexpr (std::is_same_v<V, prjs::Prj>)
    return RecordKind::Project;
  else if constexpr (std::is_same_v<V, boms::Bom>)
    return RecordKind::Bom;
  else if constexpr (std::is_same_v<V, containers::Container>)
    return RecordKind::Container;
  else if constexpr (std::is_same_v<V, sensors::Sensor>)
    return RecordKind::Sensor;
  else if constexpr (std::is_same_v<V, production::OrderSource>)
    return RecordKind::Source;
  else if constexpr (std::is_same_v<V, production::ProductionOrder>)
    return RecordKind::Order;
  else if constexpr (std::is_same_v<V, production::ProducedProject>)
    return RecordKind::Produced;
  else {
    static_assert(std::is_same_v<V, api::distributor::Distributor>, "a record kind the caches hold");
    return RecordKind::Distributor;
  }
}

// ---- functions over the state (call them inside a section of the right kind) ----

// Exchanges the state's entity caches with `other` (no allocation, cannot fail); every kind's version
// moves, as the data is replaced as a whole. Tell the inventory's lists read or not read for the new data
// before (`inventory_lists`): a reader who sees a new version then sees the lists as they are for it.
void swap_caches(DataCacheInner& s, EntityCaches& other) noexcept;
// After the state's caches replaced `before` as a whole: each selection of `before` (the selected part type,
// each type's selected part, the selected project, BOM, distributor, order, source, produced project) whose
// record the state holds too is made again; the inventory's are kept for its next arrival. Selections that
// cannot be copied for want of memory are dropped.
void keep_selections(DataCacheInner& s, const EntityCaches& before) noexcept;
// Makes the inventory selections kept by keep_selections once the containers (or the sensors) have arrived;
// a selection made meanwhile stays.
void select_kept_inventory(DataCacheInner& s, bool containers, bool sensors) noexcept;
// Empties every entity cache and selection, forgets both times, what the last sync carried and the ready
// flag; settings and token stay. The data moves to `dropped` (which should be empty), to be freed after
// the section.
void clear_data(DataCacheInner& s, EntityCaches& dropped) noexcept;
// Nothing selected in the inventory, no selected part type, part, BOM or project; the other caches keep
// their selections.
void clear_selections(DataCacheInner& s) noexcept;
// Whether two settings name the same server (scheme, address and port).
bool same_server(const api::Config& a, const api::Config& b);
// The server as a log line names it: "https://host:port", the address quoted short.
std::string server_label(const api::Config& cfg);

// Applies `change` to a copy of `target` and moves the copy into place: all of the change or none of it.
template <class T, class F>
void replace_with_copy(T& target, F&& change) {
  T next = target;
  std::forward<F>(change)(next);
  target = std::move(next);
}

// What a request on behalf of the session needs: the settings and the token, copied together.
struct Session {
  api::Config config;
  api::AuthToken token;
};

class DataCache {
 public:
  DataCache(api::Config config, size_t project_capacity, size_t bom_capacity, size_t part_type_capacity);
  ~DataCache();
  DataCache(const DataCache&) = delete;
  DataCache& operator=(const DataCache&) = delete;

  // ---- lock sections ----
  // Runs f(const DataCacheInner&) under the read lock and returns its result, which must be a value
  // (copies; nothing that points into the state leaves the section).
  template <class F>
  auto with_read(F&& f) const {
    using R = std::invoke_result_t<F, const DataCacheInner&>;
    static_assert(!std::is_reference_v<R>, "return copies from a lock section");
    NestingCheck check(this);
    std::shared_lock lock(lock_);
    return std::invoke(std::forward<F>(f), std::as_const(inner_));
  }
  // Runs f(DataCacheInner&) under the write lock and returns its result (a value). Keep it short: no
  // request, no file, no wait.
  template <class F>
  auto with_write(F&& f) {
    using R = std::invoke_result_t<F, DataCacheInner&>;
    static_assert(!std::is_reference_v<R>, "return copies from a lock section");
    NestingCheck check(this);
    std::unique_lock lock(lock_);
    return std::invoke(std::forward<F>(f), inner_);
  }

  // The client through which every request of the store goes; used with no lock held.
  const api::HttpClient& client() const { return client_; }
  // The answer size limit of the store's requests from now on.
  void set_max_response_bytes(size_t bytes) { client_.set_max_response_bytes(bytes); }
  // The download's counters; read and written without the lock.
  CacheProgress& progress() { return progress_; }
  const CacheProgress& progress() const { return progress_; }

  // Settings and token in one read section; none without a token.
  std::optional<Session> session() const;

  // A request on behalf of the session, in three steps: `plan(const DataCacheInner&)` under the read
  // lock (with the session copy) says what to send; `send(client, session, plan)` runs with no lock;
  // `apply(DataCacheInner&, answer)` runs under the write lock and gives the result. None, and nothing
  // sent, without a token; none, and nothing applied, when the settings moved to another server while
  // the request ran. A write uses write_exchange (data/store/write_exchange.hpp), whose failure says why.
  //
  //     std::optional<bool> fetched = cache.exchange(
  //         [&](const DataCacheInner& s) { return s.part_type.inner_ptype(type); },   // what to ask for
  //         [&](const api::HttpClient& c, const Session& ss, const std::string& ptype) {
  //           return cache::PartCache::send_get(c, ss.config, ss.token.token, ptype, ipn); },
  //         [&](DataCacheInner& s, Result<parts::Part> answer) {
  //           return s.part_type.apply_get_inner(type, std::move(answer)); });
  template <class Plan, class Send, class Apply>
  auto exchange(Plan plan, Send send, Apply apply) {
    using P = std::invoke_result_t<Plan, const DataCacheInner&>;
    auto prepared = with_read([&](const DataCacheInner& s) -> std::optional<std::pair<Session, P>> {
      if (!s.token) return std::nullopt;
      return std::pair<Session, P>{Session{s.config, *s.token}, plan(s)};
    });
    using A = std::invoke_result_t<Send, const api::HttpClient&, const Session&, P&>;
    using R = std::invoke_result_t<Apply, DataCacheInner&, A&&>;
    if (!prepared) return std::optional<R>();
    A answer = send(std::as_const(client_), std::as_const(prepared->first), prepared->second);
    return with_write([&](DataCacheInner& s) -> std::optional<R> {
      if (!same_server(s.config, prepared->first.config)) return std::nullopt;
      return apply(s, std::move(answer));
    });
  }

  // ---- settings and flags ----
  api::Config get_config() const;
  // Same settings: nothing changes. Otherwise the settings are replaced and the cache is no longer
  // ready; another server (scheme, address or port) also drops the token, the login and the sync time.
  void update_cfg(const api::Config& config);
  bool get_status() const { return inner_.status.load(); }
  // Whether the inventory's lists (both, or one) have been read since the last full download, and why one
  // could not be read (DataCacheInner::inventory_lists), without waiting for a writer.
  bool inventory_read() const { return inner_.inventory_lists.all_read(); }
  const InventoryLists& inventory_lists() const { return inner_.inventory_lists; }
  // The version of each kind of data, without waiting for a writer.
  DataVersions::Counts data_versions() const { return inner_.versions.all(); }
  // Asks for a full download at the next `init`: the data stays in view until it installs, but is no
  // longer written to the snapshot file, so that quitting before then does not keep it. A snapshot write
  // or read already under way neither renames its file into place nor fills the cache afterwards.
  void mark_clear();
  // The same, and in the same step deletes the snapshot file at `snapshot_path` (a hard refresh): no
  // write or read under way brings its data back, so the next start downloads everything whatever ends
  // the program first (its folder is synced after, off the caller's thread). 0, or the error number of a
  // deletion that failed (the mark is made all the same). `deleted`, when given, tells whether a file was
  // there and its name went.
  int mark_clear_deleting(const std::string& snapshot_path, bool* deleted = nullptr);
  void clear();
  void clear_selections();

  // ---- login and token ----
  bool check_login() const { return logged_in_.load(std::memory_order_relaxed); }
  void invalidate_login();
  // Logs the cache out (the token stays) because the server refused the session token `refused` was sent
  // with, keeping `why` for `session_refusal` until the next login, logout or change of server. The check
  // and the sign-out are one step: an answer that comes back late, for a token that a new login has
  // replaced meanwhile, or for a session already ended, changes nothing. True when it logged out.
  bool refuse_session(const Session& refused, std::string why);
  // Why the server's refusal of the session token logged the cache out; none once the login ended
  // otherwise or a new one began.
  std::optional<std::string> session_refusal() const;
  bool login(std::string_view username, std::string_view password);
  // Signs out: the token and the login go, and so do the last failed download's reason and pause. A
  // download still running for the session that ended installs nothing and leaves no reason. The data
  // stays.
  void logout();
  // Keeps a user's API token as the session token when the server accepts it (it never expires here).
  bool login_token(std::string_view api_token);
  std::optional<api::AuthToken> get_token() const;
  bool is_token_expired() const;
  int64_t get_token_remaining_seconds() const;

  // ---- sign-in providers and workers ----
  Result<api::AuthMethodsResponse> get_auth_methods() const;
  Result<api::LoginInitResponse> oidc_login_init(std::string_view provider) const;
  bool oidc_callback(std::string_view provider, std::string_view code, std::string_view state);
  Result<api::DeviceInitResponse> oidc_device_init(std::string_view provider) const;
  // 0 pending, 1 expired, 2 signed in (the token is kept), 3 error.
  int oidc_device_poll(std::string_view provider, std::string_view device_code);
  Result<std::vector<api::WorkerStatus>> get_worker_status() const;

  // ---- initial load and refreshes ----
  // Fills the cache: the incremental sync after a loaded snapshot, else (or when that sync fails for
  // another reason than the token) the full download. The full download fetches into a staging copy
  // while the cache keeps what it holds, readable; one write section installs the copy when every list
  // arrived. A failed download installs nothing: the data, the ready flag, both times and the login stay
  // as they were, its reason is kept (`last_download_error`), and the next full download waits a while,
  // growing after each failure, unless a login, `mark_clear`, `clear` or new settings ask for one.
  bool init();
  // Why the last full download failed, naming the part type or the kind whose list failed; none once one
  // succeeded.
  std::optional<std::string> last_download_error() const;
  // What is left of the pause after that failure before the full download is tried again (0 once it is
  // over); none when none failed.
  std::optional<std::chrono::milliseconds> download_retry_in() const;
  // Whether a request of the last initial load, refresh, change-log check or sync found no server: it
  // could not connect, or no answer came within the time limit. A refused session, an error status or an
  // answer that was not taken in (too large) are answers. Never waits.
  bool connection_failed() const { return connection_failed_.load(); }
  // A refresh changes (and bumps the version of) only the kinds whose answers differ from the cache; one
  // whose every answer arrived moves the last-updated time, changed or not. A request that finds no server
  // ends it: nothing more is asked, and what arrived before is merged. A record the cache wrote while the
  // lists were read (the user's save or removal, a sync, another merge) stays as the cache holds it, the
  // cache's copy or its absence being perhaps the newer; the next refresh brings the server's. A produced
  // project the list leaves out goes unless it was so written. Lists read before a download, a snapshot
  // or a clear replaced the data are not merged.
  void update_inv();
  void update_prjs();
  void update_parts();
  void update_local();

  // ---- change log (data/store/sync.cpp) ----
  // Applies the changes since the last sync time, all of them or none: true when they were applied (an
  // entry the cache does not apply is skipped). False, the sync time kept, when the change log or a
  // follow-up request failed (the reason logged; logged out when the server refused the session). A
  // change list that cannot be read is logged once, and a full download into a staging copy takes its
  // place at most once an hour while it stays so. So does a sync time later than the server's clock (a
  // clock that ran ahead and was set right, a damaged snapshot), logged once, after which no change would
  // ever be listed. The next sync time comes from the server's clock, past every change of the list. A
  // change to a record the cache wrote after the list was asked for (the user's save or removal, a
  // refresh's merge) is not made, the cache's copy being perhaps the newer: it is carried over to the next
  // sync, which makes it before the changes of its own list, unless the record was written again.
  bool sync_incremental();
  // Whether the change log holds changes since the last sync time, or the last sync carried changes over
  // (or the list cannot be read, or the sync time is later than the server's clock, and a download is
  // due). The list is kept for the sync_incremental that follows, which does not ask for it again.
  bool check_sync_needed();

  // ---- batch fetches (data/store/batch.cpp) ----
  // The server's answer as it came; the records found that are not cached yet are added ("Not logged
  // in" and no request without a token). The two version fetches change nothing.
  template <class T, class K>
  using Batch = Result<api::BatchResponse<T, K>>;
  Batch<boms::Bom, int32_t> get_many_boms(const std::vector<int32_t>& ipns);
  Batch<prjs::Prj, int32_t> get_many_prjs(const std::vector<int32_t>& ipns);
  Batch<parts::Part, api::PartKey> get_many_parts(const std::vector<api::part::PartRequestKey>& keys);
  Batch<sensors::Sensor, std::string> get_many_sensors(const std::vector<std::string>& sns);
  Batch<containers::Container, std::string> get_many_containers(const std::vector<std::string>& sns);
  Batch<boms::BomVersion, api::VersionKey> get_many_bom_versions(const std::vector<api::VersionKey>& keys);
  Batch<prjs::PrjVersion, api::VersionKey> get_many_prj_versions(const std::vector<api::VersionKey>& keys);
  Batch<production::ProductionOrder, int32_t> get_many_production_orders(const std::vector<int32_t>& ids);
  Batch<production::OrderSource, std::string> get_many_production_sources(
      const std::vector<std::string>& names);

  // ---- queries across the caches (data/store/queries.cpp); copies, one read section each ----
  // A copy of the part of each line of the BOM's first version of that name, in line order; empty when
  // the version is missing or any line's part is not cached.
  std::vector<parts::Part> get_parts_from_bom(const boms::Bom& bom, std::string_view version) const;
  // The BOMs (their names) referenced by the project's first version of that name, in reference order;
  // empty when the project, the version or any referenced BOM is not cached.
  std::vector<boms::Bom> get_boms_for_prj_version(int64_t prj, std::string_view version) const;
  std::vector<std::string> get_bom_names_for_prj_version(int64_t prj, std::string_view version) const;
  // The cached sensors registered to the part, in cache order; empty when the part is not cached.
  std::vector<sensors::Sensor> get_all_sensors_for_part(std::string_view ptype, int64_t ipn) const;
  // Their summed quantity (0 when none); none when the part is not cached or the sum overflows.
  std::optional<int64_t> get_part_all_sensor_quantity(std::string_view ptype, int64_t ipn) const;
  // The first container (in cache order) with a slot holding the cached sensor, and that slot.
  std::optional<std::pair<containers::Container, containers::ContainerPos>> get_container_for_sensor(
      std::string_view sn) const;
  // The line's part: the cached copy, else fetched from the server (a part asked for in vain is not
  // asked for again for 30 seconds). None when logged out or without a token.
  std::optional<parts::Part> bom_line_to_part(const boms::Item& line);

  // ---- snapshot file (data/store/snapshot.cpp) ----
  CacheSnapshot snapshot() const;
  bool dump_to_file(const std::string& path) const;
  // The same with `pin_slice` parts pinned at a time (a part type counting as one), each slice in a read
  // section of its own.
  bool dump_to_file(const std::string& path, size_t pin_slice) const;
  bool load_from_file(const std::string& path);
  // Whole Unix seconds; 0 when none.
  int64_t get_last_updated() const;
  int64_t get_last_sync_time() const;

 private:
  // Debug builds: a thread that takes this cache's lock while it already holds it aborts with a message,
  // instead of deadlocking (write) or waiting behind a writer forever (read).
  class NestingCheck {
   public:
#ifndef NDEBUG
    explicit NestingCheck(const DataCache* cache);
    ~NestingCheck();
    NestingCheck(const NestingCheck&) = delete;
    NestingCheck& operator=(const NestingCheck&) = delete;

   private:
    const DataCache* cache_;
#else
    explicit NestingCheck(const DataCache*) {}
#endif
  };

  // Stores a new session token unless the settings moved to another server while it was asked for;
  // sets the login flag with it. False when the token was for another server.
  // `who` says, for the log, whom or how the token signs in ("as 'alice'", "with an API token").
  bool keep_token(const api::Config& asked, api::AuthToken token, std::string_view who);
  bool full_download(const Session& session);
  // Notes a request of a load, refresh or sync that failed; one that found no server marks the call's
  // connection as failed.
  void note_failure(const Error& error) {
    if (error.kind == ErrorKind::Connection) connection_failed_.store(true);
  }
  // In a write section: the data is no longer ready. The progress counters of what made it ready (a
  // download, or the reading of a snapshot file) go back to idle with it, so that the next download or
  // reading never shows the last one's end; a download still under way keeps them, its counters being its
  // own.
  void stop_ready(DataCacheInner& s);
  // Whether a full download may start now (no failed one is waiting out its pause).
  bool full_download_due() const;
  // Lets the next full download start at once.
  void allow_full_download();
  // The server's clock, as its answers' Date headers show it (this machine's before any).
  DateTime server_now() const;
  // The server's clock less a small overlap: a sync time that misses no change the server records from
  // now on.
  DateTime sync_time_now() const;
  // The change list since `since`, read; none when the request failed (logged out when refused).
  std::optional<sync::ListAnswer> read_change_log(const Session& session, const DateTime& since);
  // Whether a full download may take the place of an unreadable change list now.
  bool unreadable_download_due();
  // A full download in the place of a sync, then the inventory (not part of a download).
  bool download_instead_of_sync(const Session& session);
  struct RefreshKinds;
  void refresh(const RefreshKinds& kinds);
  // Frees what a refused snapshot file decoded on a thread of its own (one at a time), so that the
  // caller goes on at once; the cache's end waits for it.
  void drop_later(CacheSnapshot&& doc);
  // Makes a deletion in the folder that holds `path` durable, then frees the deleted file's storage, on a
  // thread of its own: a folder's sync can wait for a large file written beside it, freeing a large file
  // takes long, and a hard refresh is asked for on the UI thread. The cache's end waits for it.
  void sync_folder_later(const std::string& path, HeldFile deleted);

  const size_t project_capacity_;
  const size_t bom_capacity_;
  const size_t part_type_capacity_;
  api::HttpClient client_;  // declared first: dropped after the state
  // Prefers a waiting writer: a walk over the catalogue, taken a slice at a time, lets a writer in between
  // two of its slices however many walks run at once.
  mutable RwLock lock_;
  DataCacheInner inner_;
  CacheProgress progress_;
  std::atomic<bool> logged_in_{false};
  std::atomic<bool> connection_failed_{false};  // in the last load, refresh or sync (connection_failed)

  // The last failed full download and the refused session, outside the lock: a frame reads their
  // reasons.
  struct DownloadFailure {
    std::string error;
    std::chrono::steady_clock::time_point retry_at{};
    std::chrono::seconds pause{0};
  };
  mutable std::mutex failure_mutex_;
  std::optional<DownloadFailure> failure_;
  std::optional<std::string> session_refusal_;
  std::unique_ptr<sync::SyncMemo> sync_memo_;
  std::mutex folder_syncs_mutex_;
  std::vector<std::future<void>> folder_syncs_;
  std::mutex drop_mutex_;
  std::future<void> dropping_;  // last: the cache's end waits for it first
};

// A request whose answer is merged into what the cache holds (a refresh, a sync, a batch or single fetch,
// the re-read after a write): the answer is as the server was when it answered, and the cache may have
// changed since. Whatever the cache wrote meanwhile, record by record (a record added, replaced or removed
// by the user, a sync or another merge), may be newer than the answer's copy and stays as the cache holds
// it: the answer's copy is not taken, and a record the answer leaves out is not removed for it (`fresh`).
// Made right before the request is sent (one short write section); the merge, one write section that ends
// the watch, asks it and tells what it wrote itself (`wrote`). A watch not merged ends with its object.
//
//     MergeWatch watch(cache);
//     auto answer = send(...);                                    // no lock held
//     watch.merge([&](DataCacheInner& s) {
//       for (V& r : *answer)
//         if (watch.fresh(s, record_kind_of<V>(), key(r)) && s.x.data.upsert(key(r), r))
//           watch.wrote(s, record_kind_of<V>(), key(r));
//     });
class MergeWatch {
 public:
  explicit MergeWatch(DataCache& cache);
  ~MergeWatch();
  MergeWatch(const MergeWatch&) = delete;
  MergeWatch& operator=(const MergeWatch&) = delete;

  // Inside the merge's write section. Whether the data was replaced as a whole (a download, a snapshot, a
  // clear) since the watch began: then nothing of the answer is older news than what the cache holds.
  bool replaced(const DataCacheInner& s) const { return s.generation != generation_; }
  // Whether the answer's copy of the record (or its absence from a whole list) may be merged: the data was
  // not replaced and the cache wrote no record of that key since the watch began.
  template <class Key>
  bool fresh(const DataCacheInner& s, RecordKind kind, const Key& key) const {
    return !replaced(s) && !s.journal.since(mark_, kind, key);
  }
  // The same for a part: neither it nor every part of its type at once was written since.
  bool part_fresh(const DataCacheInner& s, std::string_view ptype, int64_t ipn) const {
    return !replaced(s) && !s.journal.part_since(mark_, ptype, ipn);
  }
  // Whether anything was written, or the data replaced, since the watch began: when not, every record is
  // fresh.
  bool any_written(const DataCacheInner& s) const { return replaced(s) || s.journal.any_since(mark_); }
  // Whether another watch is open, which the merge's writes concern (`wrote`): when not, they need not be
  // told.
  bool others_open(const DataCacheInner& s) const { return s.journal.listening(mark_); }
  // The merge wrote the record: a watch still open that began before is told.
  template <class Key>
  void wrote(DataCacheInner& s, RecordKind kind, const Key& key) const noexcept {
    s.journal.note(kind, key, mark_);
  }
  void wrote_part(DataCacheInner& s, std::string_view ptype, int64_t ipn) const noexcept {
    s.journal.note_part(ptype, ipn, mark_);
  }
  // The merge: f(state) in one write section, which ends the watch whatever f does; f's result.
  template <class F>
  auto merge(F&& f) {
    return cache_.with_write([&](DataCacheInner& s) {
      struct Closing {
        MergeWatch& watch;
        DataCacheInner& s;
        ~Closing() { watch.close(s); }
      } closing{*this, s};
      return std::forward<F>(f)(s);
    });
  }

  // Ends the watch from a write section of the caller's (merge does it for its own).
  void close(DataCacheInner& s) noexcept;

 private:
  DataCache& cache_;
  uint64_t mark_ = 0;
  uint64_t generation_ = 0;
  bool open_ = false;
};

// In the merge's write section: leaves in the whole list only the records of which the cache wrote nothing
// since the watch began (the cache's copy, or its absence, may be newer than the list's), and tells the
// journal those of them that the merge writes: those not cached, and those the cache's rule replaces.
template <class Entity, class V>
void keep_fresh(DataCacheInner& s, const MergeWatch& watch, const Entity& cached, std::vector<V>& list) {
  constexpr RecordKind kind = record_kind_of<V>();
  if (watch.any_written(s))
    std::erase_if(list, [&](const V& record) { return !watch.fresh(s, kind, cache::IntoItem<V>::key(record)); });
  if (!watch.others_open(s)) return;
  for (const V& record : list) {
    const auto key = cache::IntoItem<V>::key(record);
    const V* copy = cached.entries().get_value(key);
    if (!copy || Entity::replaces(*copy, record)) watch.wrote(s, kind, key);
  }
}

}  // namespace qm::data
