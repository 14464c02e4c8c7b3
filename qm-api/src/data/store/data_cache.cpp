#include "data/store/data_cache.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "api/api_token.hpp"
#include "api/server.hpp"
#include "core/file.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "core/shutdown.hpp"
#include "data/store/part_walk.hpp"
#include "data/store/sync.hpp"

namespace qm::data {

namespace {

constexpr std::string_view kLogTarget = "qm_api::data";

// Room of the caches whose size the caller does not choose.
constexpr size_t kSensorRoom = 128;
constexpr size_t kContainerRoom = 8;
constexpr size_t kSourceRoom = 16;
constexpr size_t kOrderRoom = 32;
constexpr size_t kDistributorRoom = 16;

// Part lists asked for at once by the full download: one is read while the server answers another.
constexpr size_t kPartListsInFlight = 3;

// The pause before the full download is tried again after a failure, doubled after each further one.
constexpr std::chrono::seconds kFirstDownloadPause{5};
constexpr std::chrono::seconds kMaxDownloadPause{300};

// Installing a downloaded or loaded cache is a swap that cannot fail half-way.
static_assert(std::is_nothrow_swappable_v<cache::PartTypes>);
static_assert(std::is_nothrow_swappable_v<cache::PrjCache>);
static_assert(std::is_nothrow_swappable_v<cache::BomCache>);
static_assert(std::is_nothrow_swappable_v<cache::SensorCache>);
static_assert(std::is_nothrow_swappable_v<cache::ContainerCache>);
static_assert(std::is_nothrow_swappable_v<cache::ProductionSourceCache>);
static_assert(std::is_nothrow_swappable_v<cache::ProductionOrderCache>);
static_assert(std::is_nothrow_swappable_v<cache::ProducedProjectCache>);
static_assert(std::is_nothrow_swappable_v<cache::DistributorCache>);

}  // namespace

// ---- selections ----

bool Selections::is_inv_selected(std::string_view name) const {
  return selected && selected->inv == name;
}

bool Selections::is_location_selected(std::string_view name, uint64_t location) const {
  return is_inv_selected(name) && selected->location == location;
}

bool Selections::is_container_selected(std::string_view name, uint64_t location, uint64_t container) const {
  return is_location_selected(name, location) && selected->container == container;
}

// ---- the state ----

EntityCaches EntityCaches::with_room(size_t project_capacity, size_t bom_capacity,
                                     size_t part_type_capacity) {
  return {cache::PartTypes(part_type_capacity),
          cache::PrjCache(project_capacity),
          cache::BomCache(bom_capacity),
          cache::SensorCache(kSensorRoom),
          cache::ContainerCache(kContainerRoom),
          cache::ProductionSourceCache(kSourceRoom),
          cache::ProductionOrderCache(kOrderRoom),
          cache::ProducedProjectCache(project_capacity),
          cache::DistributorCache(kDistributorRoom)};
}

DataCacheInner::DataCacheInner(api::Config cfg, size_t project_capacity, size_t bom_capacity,
                               size_t part_type_capacity)
    : EntityCaches(EntityCaches::with_room(project_capacity, bom_capacity, part_type_capacity)),
      config(std::move(cfg)) {}

void swap_caches(DataCacheInner& s, EntityCaches& other) noexcept {
  using std::swap;
  swap(s.part_type, other.part_type);
  swap(s.prj, other.prj);
  swap(s.bom, other.bom);
  swap(s.sensor, other.sensor);
  swap(s.container, other.container);
  swap(s.production_sources, other.production_sources);
  swap(s.production_orders, other.production_orders);
  swap(s.produced_projects, other.produced_projects);
  swap(s.distributors, other.distributors);
  s.versions.bump_all();
  ++s.generation;
  s.sync_carry.reset();  // the replaced data's
}

void keep_selections(DataCacheInner& s, const EntityCaches& before) noexcept {
  try {
    auto keep = [](auto& now, const auto& was) {
      if (const auto& key = was.selected()) now.select(*key);
    };
    // A type's part first: selecting it selects its type, which is set as it was afterwards.
    for (const auto& [name, def] : before.part_type.data)
      if (const auto& ipn = def.parts.data.selected()) s.part_type.select_inner(name, *ipn);
    s.part_type.data.unselect();
    keep(s.part_type.data, before.part_type.data);
    keep(s.prj.data, before.prj.data);
    keep(s.bom.data, before.bom.data);
    keep(s.production_sources.data, before.production_sources.data);
    keep(s.production_orders.data, before.production_orders.data);
    keep(s.produced_projects.data, before.produced_projects.data);
    keep(s.distributors.data, before.distributors.data);
    s.inventory_to_select = {before.container.data.selected(), before.sensor.entries().selected()};
  } catch (const std::bad_alloc&) {
    // Out of memory for a key's copy: the selections not yet made stay unmade.
  }
}

void select_kept_inventory(DataCacheInner& s, bool containers, bool sensors) noexcept {
  auto& kept = s.inventory_to_select;
  // A selection made meanwhile stays.
  if (containers && kept.container && !s.container.data.selected()) s.container.data.select(*kept.container);
  if (containers) kept.container.reset();
  try {
    if (sensors && kept.sensor && !s.sensor.entries().selected()) s.sensor.select(*kept.sensor);
  } catch (const std::bad_alloc&) {
    // Out of memory for the serial's copy: not selected.
  }
  if (sensors) kept.sensor.reset();
}

void clear_data(DataCacheInner& s, EntityCaches& dropped) noexcept {
  s.status = false;
  s.complete = false;
  s.inventory_lists.forget();
  ++s.replace_requests;
  s.last_updated.reset();
  s.last_sync_time.reset();
  swap_caches(s, dropped);
  // Whatever `dropped` held comes back: emptied, nothing selected.
  s.part_type.data.clear();
  s.prj.data.clear();
  s.bom.data.clear();
  s.sensor.clear();
  s.container.data.clear();
  s.production_sources.data.clear();
  s.production_orders.data.clear();
  s.produced_projects.data.clear();
  s.distributors.data.clear();
  s.selections.clear();
  s.inventory_to_select = {};
  s.misses.clear();
}

void clear_selections(DataCacheInner& s) noexcept {
  s.selections.clear();
  s.part_type.unselect_all();
  s.bom.data.unselect();
  s.prj.data.unselect();
}

bool same_server(const api::Config& a, const api::Config& b) {
  return a.https == b.https && a.base_url == b.base_url && a.port == b.port;
}

namespace {

// Whether the state still holds the session a request was sent for: the same server and the same token.
bool same_session(const DataCacheInner& s, const Session& session) {
  return same_server(s.config, session.config) && s.token && s.token->token == session.token.token;
}

}  // namespace

std::string server_label(const api::Config& cfg) {
  std::string out = cfg.https ? "https://" : "http://";
  out += quote_outside(cfg.base_url);
  if (cfg.port) {
    out += ':';
    out += std::to_string(*cfg.port);
  }
  return out;
}

// ---- the object ----

#ifndef NDEBUG
namespace {
thread_local std::vector<const DataCache*> held_locks;
}

DataCache::NestingCheck::NestingCheck(const DataCache* cache) : cache_(cache) {
  if (std::find(held_locks.begin(), held_locks.end(), cache) != held_locks.end()) {
    std::fputs("DataCache: nested lock section on one thread (a section called a locking method)\n", stderr);
    std::abort();
  }
  held_locks.push_back(cache);
}

DataCache::NestingCheck::~NestingCheck() {
  held_locks.erase(std::find(held_locks.begin(), held_locks.end(), cache_));
}
#endif

DataCache::DataCache(api::Config config, size_t project_capacity, size_t bom_capacity,
                     size_t part_type_capacity)
    : project_capacity_(project_capacity),
      bom_capacity_(bom_capacity),
      part_type_capacity_(part_type_capacity),
      inner_(std::move(config), project_capacity, bom_capacity, part_type_capacity),
      sync_memo_(std::make_unique<sync::SyncMemo>()) {}

DataCache::~DataCache() {
  // At the program's end the data is left to the process, which gives its memory back at once: freed
  // record by record, a large catalogue would hold the way out for seconds.
  shutdown::leave_to_exit(static_cast<EntityCaches&>(inner_));
}

std::optional<Session> DataCache::session() const {
  return with_read([](const DataCacheInner& s) -> std::optional<Session> {
    if (!s.token) return std::nullopt;
    return Session{s.config, *s.token};
  });
}

// ---- settings and flags ----

api::Config DataCache::get_config() const {
  return with_read([](const DataCacheInner& s) { return s.config; });
}

void DataCache::update_cfg(const api::Config& config) {
  std::optional<std::string> ended;  // the session the change of server ended, as the log names it
  const bool changed = with_write([&](DataCacheInner& s) {
    if (s.config == config) return false;
    api::Config next = config;  // the copies that may throw, before anything changes
    if (!same_server(s.config, next)) {
      if (s.token)
        ended = s.token_holder + " at " + server_label(s.config) + ": the server was changed to " +
                server_label(next);
      s.token.reset();
      s.token_holder.clear();
      s.last_sync_time.reset();
      s.sync_carry.reset();
      s.complete = false;  // the data describes the other server
      ++s.replace_requests;
      s.misses.clear();
      s.inventory_lists.forget_failures();
      logged_in_.store(false, std::memory_order_relaxed);
    }
    s.config = std::move(next);
    stop_ready(s);
    return true;
  });
  if (changed) {
    // New settings start afresh: an earlier download's failure and a refused session spoke of the old
    // ones.
    std::lock_guard lock(failure_mutex_);
    failure_.reset();
    session_refusal_.reset();
  }
  if (ended) log::write(log::Level::Info, kLogTarget, "[qm-api] session: signed out " + *ended);
}

void DataCache::mark_clear() {
  mark_clear_deleting({});
}

int DataCache::mark_clear_deleting(const std::string& snapshot_path, bool* deleted) {
  int error = 0;
  bool named = false;  // a file had the name
  HeldFile held;       // the file's storage, freed on another thread
  with_write([&](DataCacheInner& s) {
    stop_ready(s);
    s.complete = false;
    ++s.replace_requests;
    // In the same section: a snapshot read installs, and a snapshot write renames, wholly before (and the
    // file goes) or not at all. Only the name goes here; the file is held open, so that its pages are not
    // freed under the lock.
    if (snapshot_path.empty()) return;
    error = remove_file_holding(snapshot_path, held, &named);
  });
  if (!snapshot_path.empty() && error == 0) sync_folder_later(snapshot_path, std::move(held));
  allow_full_download();
  if (deleted != nullptr) *deleted = named && error == 0;
  return error;
}

void DataCache::sync_folder_later(const std::string& path, HeldFile deleted) {
  std::lock_guard lock(folder_syncs_mutex_);
  // Never waits for an earlier one: a sync started before this deletion need not include it.
  std::erase_if(folder_syncs_, [](const std::future<void>& sync) {
    return sync.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  auto sync = [path, deleted = std::make_shared<HeldFile>(std::move(deleted))] {
    sync_folder_of(path);  // the deletion is durable first
    deleted->release();
  };
  try {
    folder_syncs_.push_back(std::async(std::launch::async, sync));
  } catch (const std::system_error&) {
    sync();  // no thread to be had: here
  }
}

void DataCache::clear() {
  EntityCaches dropped;  // freed after the section
  with_write([&](DataCacheInner& s) {
    stop_ready(s);
    clear_data(s, dropped);
  });
  allow_full_download();
}

void DataCache::stop_ready(DataCacheInner& s) {
  // The counters first: whoever finds the flag down (the update thread, which then starts the next fill and
  // says so, or a frame) finds them idle or at that fill's own progress.
  if (s.status) progress_.reset();
  s.status = false;
}

void DataCache::clear_selections() {
  with_write([](DataCacheInner& s) { data::clear_selections(s); });
}

// ---- login and token ----

void DataCache::invalidate_login() {
  std::lock_guard lock(failure_mutex_);
  session_refusal_.reset();
  logged_in_.store(false, std::memory_order_relaxed);
}

bool DataCache::refuse_session(const Session& refused, std::string why) {
  std::optional<std::string> holder;
  {
    // The failure's lock first, then a read section that checks and signs out together: a login, which
    // takes the same two in the same order, falls either wholly before (then the token differs and
    // nothing happens) or wholly after (and replaces the refusal).
    std::lock_guard lock(failure_mutex_);
    holder = with_read([&](const DataCacheInner& s) -> std::optional<std::string> {
      if (!logged_in_.load(std::memory_order_relaxed) || !same_session(s, refused)) return std::nullopt;
      std::optional<std::string> signed_in = s.token_holder;
      logged_in_.store(false, std::memory_order_relaxed);
      return signed_in;
    });
    if (!holder) return false;
    failure_.reset();  // nothing is tried again with a refused token; the next login downloads at once
    session_refusal_ = why;
  }
  log::write(log::Level::Info, kLogTarget,
             "[qm-api] session: the server no longer accepts the session " + *holder + " at " +
                 server_label(refused.config) + ", signed out: " + why);
  return true;
}

std::optional<std::string> DataCache::session_refusal() const {
  std::lock_guard lock(failure_mutex_);
  return session_refusal_;
}

bool DataCache::keep_token(const api::Config& asked, api::AuthToken token, std::string_view who) {
  // In the same order as a refusal takes them (the failure's lock, then the state's), and as one step:
  // the refusal of the session this login replaces can land neither between the token and the flag nor
  // after them.
  {
    std::string holder(who);
    std::lock_guard lock(failure_mutex_);
    const bool kept = with_write([&](DataCacheInner& s) {
      if (!same_server(s.config, asked)) return false;
      s.token = std::move(token);
      s.token_holder.swap(holder);
      // Inside the section, so that a change of server cannot fall between the token and the flag.
      logged_in_.store(true, std::memory_order_relaxed);
      return true;
    });
    if (!kept) return false;
    session_refusal_.reset();
    if (failure_) failure_->retry_at = {};  // a new login may try the download again at once
  }
  log::write(log::Level::Info, kLogTarget,
             "[qm-api] session: signed in " + std::string(who) + " at " + server_label(asked));
  return true;
}

bool DataCache::login(std::string_view username, std::string_view password) {
  const api::Config cfg = get_config();
  Result<api::AuthToken> token = api::auth::login(client_, cfg, username, password);
  if (token && keep_token(cfg, std::move(*token), "as '" + quote_outside(username) + "'")) return true;
  invalidate_login();
  return false;
}

bool DataCache::login_token(std::string_view api_token) {
  const api::Config cfg = get_config();
  api::AuthToken token{std::string(api_token), std::nullopt};
  if (api::api_token::list(client_, cfg, token.token) &&
      keep_token(cfg, std::move(token), "with an API token"))
    return true;
  invalidate_login();
  return false;
}

void DataCache::logout() {
  std::optional<std::string> ended;  // the session that ended, as the log names it
  {
    // The failure's lock first, as a login and a refusal take it: a download that failed for the session
    // that ends records nothing from now on.
    std::lock_guard lock(failure_mutex_);
    ended = with_write([&](DataCacheInner& s) -> std::optional<std::string> {
      std::optional<std::string> had;
      if (s.token) had = s.token_holder + " at " + server_label(s.config);
      s.token.reset();
      s.token_holder.clear();
      logged_in_.store(false, std::memory_order_relaxed);
      return had;
    });
    failure_.reset();
    session_refusal_.reset();
  }
  if (ended) log::write(log::Level::Info, kLogTarget, "[qm-api] session: signed out " + *ended);
}

std::optional<api::AuthToken> DataCache::get_token() const {
  return with_read([](const DataCacheInner& s) { return s.token; });
}

bool DataCache::is_token_expired() const {
  return with_read([](const DataCacheInner& s) { return !s.token || s.token->is_expired(); });
}

int64_t DataCache::get_token_remaining_seconds() const {
  return with_read(
      [](const DataCacheInner& s) -> int64_t { return s.token ? s.token->remaining_seconds() : -1; });
}

// ---- sign-in providers and workers ----

Result<api::AuthMethodsResponse> DataCache::get_auth_methods() const {
  return api::oidc::get_auth_methods(client_, get_config());
}

Result<api::LoginInitResponse> DataCache::oidc_login_init(std::string_view provider) const {
  return api::oidc::oidc_login_init(client_, get_config(), provider);
}

bool DataCache::oidc_callback(std::string_view provider, std::string_view code, std::string_view state) {
  const api::Config cfg = get_config();
  Result<api::AuthToken> token = api::oidc::oidc_callback(client_, cfg, provider, code, state);
  if (token && keep_token(cfg, std::move(*token), "through '" + quote_outside(provider) + "'")) return true;
  invalidate_login();
  return false;
}

Result<api::DeviceInitResponse> DataCache::oidc_device_init(std::string_view provider) const {
  return api::oidc::oidc_device_init(client_, get_config(), provider);
}

int DataCache::oidc_device_poll(std::string_view provider, std::string_view device_code) {
  const api::Config cfg = get_config();
  api::DevicePollResult poll = api::oidc::oidc_device_poll(client_, cfg, provider, device_code);
  if (poll.kind == api::DevicePollResult::Kind::Success) {
    // A success without a token, or one for a server left meanwhile, signs nobody in.
    if (!poll.token || !keep_token(cfg, std::move(*poll.token), "through '" + quote_outside(provider) + "'"))
      return int(api::DevicePollResult::Kind::Error);
  }
  return int(poll.kind);
}

Result<std::vector<api::WorkerStatus>> DataCache::get_worker_status() const {
  std::optional<Session> s = session();
  if (!s) return fail("Not logged in");
  return api::worker::get_worker_status(client_, s->config, s->token.token);
}

// ---- initial load ----

bool DataCache::init() {
  connection_failed_.store(false);
  if (!check_login()) return false;
  const std::optional<Session> session = this->session();
  if (!session) return false;
  const bool has_sync_time = with_read([](const DataCacheInner& s) { return s.status && s.last_sync_time; });
  // A full download that failed a moment ago is not tried again at once: nothing is sent meanwhile.
  if (!has_sync_time && !full_download_due()) return false;
  Result<bool> healthy = api::server::health_check(client_, session->config);
  if (!healthy) note_failure(healthy.error());
  if (!healthy || !*healthy) return false;

  if (has_sync_time) {
    log::write(log::Level::Info, kLogTarget, "[qm-api] init: disk cache found, running incremental sync");
    if (sync_incremental()) return true;
    if (shutdown::begun()) return false;  // cut short by the program's end: no news
    log::write(log::Level::Warn, kLogTarget,
               "[qm-api] init: incremental sync failed, falling back to full download");
    if (!check_login() || !full_download_due()) return false;
  }
  log::write(log::Level::Info, kLogTarget, "[qm-api] init: no disk cache, performing full download");
  return full_download(*session);
}

std::optional<std::string> DataCache::last_download_error() const {
  std::lock_guard lock(failure_mutex_);
  if (!failure_) return std::nullopt;
  return failure_->error;
}

std::optional<std::chrono::milliseconds> DataCache::download_retry_in() const {
  std::lock_guard lock(failure_mutex_);
  if (!failure_) return std::nullopt;
  const auto left = failure_->retry_at - std::chrono::steady_clock::now();
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0));
}

bool DataCache::full_download_due() const {
  std::lock_guard lock(failure_mutex_);
  return !failure_ || std::chrono::steady_clock::now() >= failure_->retry_at;
}

void DataCache::allow_full_download() {
  std::lock_guard lock(failure_mutex_);
  if (failure_) failure_->retry_at = {};
}

bool DataCache::full_download(const Session& session) {
  const api::Config& cfg = session.config;
  const std::string_view token = session.token.token;
  progress_.reset();
  progress_.total = 8;
  // Read before the first request, from the server's clock: a change the server records during the
  // download is newer than this, so the next incremental sync asks for it.
  const DateTime sync_time = sync_time_now();
  auto log_error = [](std::string_view line) { log::write(log::Level::Error, kLogTarget, line); };

  // Every list is fetched into a staging copy with no lock held; readers keep the cache's data meanwhile.
  // The first failure ends the download. Sensors and containers are not part of it: they are empty
  // after the install until the inventory refresh.
  EntityCaches staged = EntityCaches::with_room(project_capacity_, bom_capacity_, part_type_capacity_);
  std::optional<Error> error;
  try {
    cache::PartTypes::Download types =
        cache::PartTypes::send_init(client_, cfg, token, &progress_, kPartListsInFlight);
    // A list cut short by the program's end is no failure to log: the download just ends.
    auto ended = [&] { return error && error->kind == ErrorKind::Ended; };
    error = types.failure();
    if (!ended() && !staged.part_type.apply_init(std::move(types))) {
      if (shutdown::begun())
        error = Error(shutdown::kEndedMessage, ErrorKind::Ended);  // the install stopped for the end
      else
        log_error("[qm-api] init: part_type.init_remote failed");
    }
    // The other kinds, each reported as its phase once its list is in.
    auto step = [&](auto& cache, uint8_t phase, std::string_view kind, std::string_view fail_line) {
      if (error) return;
      auto answer = std::decay_t<decltype(cache)>::send_get_all(client_, cfg, token);
      if (!answer) error = Error(std::string(kind) + ": " + answer.error().message, answer.error().kind);
      if (ended()) return;
      if (!cache.apply_init(std::move(answer))) log_error(fail_line);
      progress_.complete_phase(phase);
    };
    step(staged.bom, 3, "BOMs", "[qm-api] init: bom.init_remote failed");
    step(staged.prj, 4, "Projects", "[qm-api] init: prj.init_remote failed");
    step(staged.production_sources, 5, "Production sources",
         "[qm-api] init: production_sources.init_remote failed");
    step(staged.production_orders, 6, "Production orders",
         "[qm-api] init: production_orders.init_remote failed");
    step(staged.produced_projects, 7, "Produced projects",
         "[qm-api] init: produced_projects.init_remote failed");
    step(staged.distributors, 8, "Distributors", "[qm-api] init: distributors.init_remote failed");
  } catch (const std::bad_alloc&) {
    error = Error("Out of memory while reading the download");
  }

  // One short section installs the copy by a swap that cannot fail half-way; what it replaces is freed
  // after the section. When the settings moved to another server or the session ended meanwhile, the lists
  // belong to the old one and are dropped.
  const bool installed = !error && with_write([&](DataCacheInner& s) {
    if (!same_session(s, session)) return false;
    s.inventory_lists.downloaded();  // the download brings no inventory: it is read by the next refresh
    swap_caches(s, staged);
    keep_selections(s, staged);  // `staged` now holds the data replaced
    s.selections.clear();
    s.misses.clear();
    s.complete = true;
    progress_.phase = 9;
    s.status = true;
    s.last_updated = sync_time;
    s.last_sync_time = sync_time;
    return true;
  });
  // What the program's end cut short, or what the install replaced as it began, is not freed record by
  // record on the way out.
  shutdown::leave_to_exit(staged);
  if (installed) {
    std::lock_guard lock(failure_mutex_);
    failure_.reset();
    return true;
  }
  progress_.reset();
  if (!error) return false;
  if (error->kind == ErrorKind::Ended) {
    // Cut short by the program's end: no failure of the server's, nothing to try again.
    log::write(log::Level::Info, kLogTarget, "[qm-api] init: full download ended, the program is closing");
    return false;
  }
  note_failure(*error);
  if (error->kind == ErrorKind::Auth) {
    // The server refused the session's token: signed out, saying why, rather than tried again with a
    // token that can only be refused. The next login downloads at once.
    const std::string line =
        "[qm-api] init: full download failed, the cache keeps its data: " + error->message;
    if (refuse_session(session, std::move(error->message))) log_error(line);
    return false;
  }
  // Checked under the failure's own lock, which a login and a sign-out take around their change of the
  // token: the failure of a session that has ended is never kept.
  std::lock_guard lock(failure_mutex_);
  if (with_read([&](const DataCacheInner& s) { return same_session(s, session); })) {
    log_error("[qm-api] init: full download failed, the cache keeps its data: " + error->message);
    const std::chrono::seconds pause =
        failure_ ? std::min(failure_->pause * 2, kMaxDownloadPause) : kFirstDownloadPause;
    failure_ = DownloadFailure{std::move(error->message), std::chrono::steady_clock::now() + pause, pause};
  }
  return false;
}

// ---- what the cache writes while an answer is on its way ----

MergeWatch::MergeWatch(DataCache& cache) : cache_(cache) {
  cache_.with_write([&](DataCacheInner& s) {
    generation_ = s.generation;
    mark_ = s.journal.open();
  });
  open_ = true;
}

MergeWatch::~MergeWatch() {
  if (open_) cache_.with_write([&](DataCacheInner& s) { close(s); });
}

void MergeWatch::close(DataCacheInner& s) noexcept {
  if (!open_) return;
  s.journal.close(mark_);
  open_ = false;
}

// ---- refreshes ----

// Which kinds a refresh imports, in the order they are imported.
struct DataCache::RefreshKinds {
  bool part_types = false;  // the part types, then the parts of each type cached before
  bool prjs = false;        // BOMs, projects
  bool inventory = false;   // containers, sensors
  bool production = false;  // order sources, orders, produced projects, distributors
};

namespace {

// A part type named by a refresh: its name in the cache and the type its requests name.
struct NamedType {
  std::string name;
  std::string ptype;
};

// Whether importing the list would change the part cache: a part not cached, or one modified later.
bool import_changes(const cache::PartCache& parts, const Result<std::vector<parts::Part>>& answer) {
  if (!answer) return false;
  return std::any_of(answer->begin(), answer->end(), [&](const parts::Part& p) {
    const parts::Part* cached = parts.data.get_value(p.ipn);
    return !cached || p.time_modified > cached->time_modified;
  });
}

// Whether importing the part types and the parts of the named types would change the catalogue.
bool part_types_change(const cache::PartTypes& cached, const Result<std::vector<api::PartType>>& types,
                       const std::vector<NamedType>& named,
                       const std::vector<Result<std::vector<parts::Part>>>& type_parts) {
  if (types && std::any_of(types->begin(), types->end(), [&](const api::PartType& t) {
        const cache::PartTypeDef* def = cached.data.get_value(t.name);
        return !def || !(def->meta == t);
      }))
    return true;
  for (size_t i = 0; i < type_parts.size(); ++i) {
    const cache::PartTypeDef* def = cached.data.get_value(named[i].name);
    if (def && import_changes(def->parts, type_parts[i])) return true;
  }
  return false;
}

// Keeps of the part list of `type` only what would change the type as the cache holds it: the parts it
// does not hold, and those modified later than its copy. The type is walked a slice at a time to tell, so
// that the write section that merges the list handles only the changes, however large the type. A list
// the walk could not compare (the type not cached, the program's end) is kept whole.
void keep_changes(const DataCache& cache, const std::string& type, Result<std::vector<parts::Part>>& list) {
  if (!list || list->empty()) return;
  std::unordered_map<int64_t, size_t> first;  // ipn -> its first place in the list
  first.reserve(list->size());
  for (size_t i = 0; i < list->size(); ++i) first.emplace((*list)[i].ipn, i);
  struct Compare {
    const std::unordered_map<int64_t, size_t>& first;
    const std::vector<parts::Part>& list;
    std::vector<char> unchanged;
    void start(const DataCacheInner&, const WalkTypes&, size_t) {}
    void part(uint32_t, const PartEntry& e) {
      const auto at = first.find(e.key);
      if (at != first.end() && !(list[at->second].time_modified > e.value.time_modified)) unchanged[at->second] = 1;
    }
    void reset() { std::fill(unchanged.begin(), unchanged.end(), 0); }
  } compare{first, *list, std::vector<char>(list->size(), 0)};
  const Result<std::optional<WalkTypes>> walked =
      walk_parts(cache, PartWalk{type, PartWalk::Order::Cache, {}}, compare);
  if (!walked || !*walked) return;
  size_t i = 0;
  std::erase_if(*list, [&](const parts::Part&) { return compare.unchanged[i++] != 0; });
}

template <class Entity, class V>
void keep_fresh(DataCacheInner& s, const MergeWatch& watch, const Entity& cached,
                std::optional<Result<std::vector<V>>>& answer) {
  if (answer && *answer) keep_fresh(s, watch, cached, **answer);
}

}  // namespace

void DataCache::refresh(const RefreshKinds& kinds) {
  connection_failed_.store(false);
  if (!check_login()) return;
  const std::optional<Session> session = this->session();
  if (!session) return;
  const api::Config& cfg = session->config;
  const std::string_view token = session->token.token;

  // From here until the merge, what leaves the cache is kept, so that the merge puts none of it back from
  // a list read before it left.
  MergeWatch watch(*this);
  std::vector<NamedType> named;
  if (kinds.part_types) {
    named = with_read([](const DataCacheInner& s) {
      std::vector<NamedType> out;
      out.reserve(s.part_type.data.len());
      for (const auto& item : s.part_type.data) out.push_back({item.key, item.value.parts.ptype});
      return out;
    });
  }

  // The requests, with no lock held, in order. A request that got no answer (the server cannot be reached,
  // or went silent past the time limit) ends the asking, as does the program's end: each further request
  // would only wait as long again for the same silence. What arrived before it is still merged below.
  bool stopped = false;
  auto ask = [&](auto& into, auto&& send) {
    if (stopped) return;
    into = send();
    if (!*into && unanswered(into->error())) stopped = true;
  };
  using PartList = Result<std::vector<parts::Part>>;
  std::optional<Result<std::vector<api::PartType>>> types;
  std::vector<PartList> type_parts;  // the lists of `named` asked for, in order: fewer when the asking ended
  if (kinds.part_types) {
    ask(types, [&] { return cache::PartTypes::send_import(client_, cfg, token); });
    type_parts.reserve(named.size());
    for (const NamedType& t : named) {
      std::optional<PartList> list;
      ask(list, [&] { return cache::PartCache::send_get_all(client_, cfg, token, t.ptype); });
      if (!list) break;
      type_parts.push_back(std::move(*list));
    }
  }
  std::optional<Result<std::vector<boms::Bom>>> boms;
  std::optional<Result<std::vector<prjs::Prj>>> prjs;
  if (kinds.prjs) {
    ask(boms, [&] { return cache::BomCache::send_get_all(client_, cfg, token); });
    ask(prjs, [&] { return cache::PrjCache::send_get_all(client_, cfg, token); });
  }
  std::optional<Result<std::vector<containers::Container>>> containers;
  std::optional<Result<std::vector<sensors::Sensor>>> sensors;
  if (kinds.inventory) {
    ask(containers, [&] { return cache::ContainerCache::send_get_all(client_, cfg, token); });
    ask(sensors, [&] { return cache::SensorCache::send_get_all(client_, cfg, token); });
  }
  std::optional<Result<std::vector<production::OrderSource>>> sources;
  std::optional<Result<std::vector<production::ProductionOrder>>> orders;
  std::optional<Result<std::vector<production::ProducedProject>>> produced;
  std::optional<Result<std::vector<api::distributor::Distributor>>> dists;
  if (kinds.production) {
    ask(sources, [&] { return cache::ProductionSourceCache::send_get_all(client_, cfg, token); });
    ask(orders, [&] { return cache::ProductionOrderCache::send_get_all(client_, cfg, token); });
    ask(produced, [&] { return cache::ProducedProjectCache::send_get_all(client_, cfg, token); });
    ask(dists, [&] { return cache::DistributorCache::send_get_all(client_, cfg, token); });
  }

  // A read the server refused for the session's token signs out, saying why; what did arrive is still
  // merged below.
  std::optional<Error> refused;
  auto note_refusal = [&](const auto& answer) {
    if (answer) return;
    note_failure(answer.error());
    if (!refused && answer.error().kind == ErrorKind::Auth) refused = answer.error();
  };
  auto note_refusal_in = [&](const auto& asked) {
    if (asked) note_refusal(*asked);
  };
  note_refusal_in(types);
  for (const PartList& list : type_parts) note_refusal(list);
  note_refusal_in(boms);
  note_refusal_in(prjs);
  note_refusal_in(containers);
  note_refusal_in(sensors);
  note_refusal_in(sources);
  note_refusal_in(orders);
  note_refusal_in(produced);
  note_refusal_in(dists);

  // Every answer arrived: the cache is up to date as of now, whether or not anything changed. A server
  // that holds no sensor or no container answers so, which is an answer too.
  auto answered = [](const auto& answer) { return !answer || bool(*answer); };
  auto answered_inventory = [](const auto& answer) {
    return !answer || *answer || answer->error().kind == ErrorKind::NotFound;
  };
  const bool all_answered =
      !stopped && answered(types) && answered(boms) && answered(prjs) && answered_inventory(containers) &&
      answered_inventory(sensors) && answered(sources) && answered(orders) && answered(produced) &&
      answered(dists) &&
      std::all_of(type_parts.begin(), type_parts.end(), [](const PartList& list) { return bool(list); });
  // Each list of the inventory is read once it answered. One that failed is told by its reason, unless no
  // server answered it (the connection's failure is told as such) or the program's end cut it short; one
  // not asked (the asking ended before it) changes nothing.
  // (The reason is copied now: the merge below takes the answers over.)
  enum class Asked { No, Answered, Failed };
  struct ListAsked {
    Asked asked = Asked::No;
    std::string why;  // when failed
  };
  auto inventory_asked = [&](const auto& answer) -> ListAsked {
    if (!answer) return {};
    if (answered_inventory(answer)) return {Asked::Answered, {}};
    if (unanswered(answer->error())) return {};
    return {Asked::Failed, answer->error().message};
  };
  const std::array<ListAsked, 2> inventory = {inventory_asked(containers), inventory_asked(sensors)};
  std::array<InventoryLists::News, 2> inventory_news{};

  // The part lists cut down to what they change, with no lock held.
  for (size_t i = 0; i < type_parts.size(); ++i) keep_changes(*this, named[i].name, type_parts[i]);

  // One write section merges everything. The catalogue's changes (the lists cut down above) are merged in
  // place, each record whole, one operation of the keyed cache: merged into a copy, each changed type
  // would have its index of parts copied under the lock (a 500,000-part type: tens of milliseconds);
  // running out of memory half-way leaves the records merged so far, each whole, and moves the
  // catalogue's version. Each other cache an answer arrived for is merged into a copy, the copy dropped when
  // it equals the cache, and the others swapped into place at the end, so running out of memory half-way
  // leaves them as they were. The replaced caches are freed after the section.
  std::optional<cache::BomCache> bom;
  std::optional<cache::PrjCache> prj;
  std::optional<cache::ContainerCache> container;
  std::optional<cache::SensorCache> sensor;
  std::optional<cache::ProductionSourceCache> production_sources;
  std::optional<cache::ProductionOrderCache> production_orders;
  std::optional<cache::ProducedProjectCache> produced_projects;
  std::optional<cache::DistributorCache> distributors;
  watch.merge([&](DataCacheInner& s) {
    // Lists of another server, or of data replaced since they were read, are not merged.
    if (!same_server(s.config, cfg) || watch.replaced(s)) return;
    // What the cache wrote after the lists were asked for is newer than the lists, record by record: a
    // record written meanwhile (added, replaced or removed) stays as the cache holds it.
    const bool written = watch.any_written(s);
    if (types && *types) {
      if (written)
        std::erase_if(**types, [&](const api::PartType& t) { return !watch.fresh(s, RecordKind::PartType, t.name); });
      for (const api::PartType& t : **types) {
        const cache::PartTypeDef* def = s.part_type.data.get_value(t.name);
        if (!def || !(def->meta == t)) watch.wrote(s, RecordKind::PartType, t.name);
      }
    }
    for (size_t i = 0; i < type_parts.size(); ++i) {
      if (!type_parts[i]) continue;
      const std::string& name = named[i].name;
      if (written)
        std::erase_if(*type_parts[i], [&](const parts::Part& p) { return !watch.part_fresh(s, name, p.ipn); });
      if (!watch.others_open(s)) continue;
      for (const parts::Part& p : *type_parts[i]) {
        const parts::Part* cached = s.part_type.get_value_inner(name, p.ipn);
        if (!cached || p.time_modified > cached->time_modified) watch.wrote_part(s, name, p.ipn);
      }
    }
    keep_fresh(s, watch, s.bom, boms);
    keep_fresh(s, watch, s.prj, prjs);
    keep_fresh(s, watch, s.container, containers);
    keep_fresh(s, watch, s.sensor, sensors);
    keep_fresh(s, watch, s.production_sources, sources);
    keep_fresh(s, watch, s.production_orders, orders);
    keep_fresh(s, watch, s.produced_projects, produced);
    keep_fresh(s, watch, s.distributors, dists);
    if (types && part_types_change(s.part_type, *types, named, type_parts)) {
      struct Moved {
        DataVersions& versions;
        ~Moved() { versions.bump(DataKind::Catalogue); }
      } moved{s.versions};
      s.part_type.apply_import(std::move(*types));
      for (size_t i = 0; i < type_parts.size(); ++i)
        if (!type_parts[i] || !type_parts[i]->empty())
          s.part_type.apply_import_inner(named[i].name, std::move(type_parts[i]));
    }
    auto merge = [](auto& next, const auto& cached, auto& answer, auto... keep_unlisted) {
      if (!answer) return;
      next.emplace(cached);
      next->apply_import(std::move(*answer), keep_unlisted...);
      if (*next == cached) next.reset();
    };
    merge(bom, s.bom, boms);
    merge(prj, s.prj, prjs);
    merge(container, s.container, containers);
    merge(sensor, s.sensor, sensors);
    merge(production_sources, s.production_sources, sources);
    merge(production_orders, s.production_orders, orders);
    // A produced project the list leaves out goes, unless the cache wrote it after the list was asked for.
    std::vector<int32_t> unlisted;
    merge(produced_projects, s.produced_projects, produced, [&](int32_t id) {
      if (!watch.fresh(s, RecordKind::Produced, id)) return true;
      unlisted.push_back(id);
      return false;
    });
    if (produced_projects)
      for (int32_t id : unlisted) watch.wrote(s, RecordKind::Produced, id);
    merge(distributors, s.distributors, dists);
    const DateTime now = DateTime::now();
    // Only the caches the answers changed are installed, and only their kinds' versions move: answers
    // equal to the cache change no data.
    using std::swap;
    auto install = [&](auto& target, auto& next, DataKind kind) noexcept {
      if (!next) return;
      swap(target, *next);
      s.versions.bump(kind);
    };
    install(s.bom, bom, DataKind::Projects);
    install(s.prj, prj, DataKind::Projects);
    install(s.container, container, DataKind::Inventory);
    install(s.sensor, sensor, DataKind::Inventory);
    install(s.production_sources, production_sources, DataKind::Production);
    install(s.production_orders, production_orders, DataKind::Production);
    install(s.produced_projects, produced_projects, DataKind::Production);
    install(s.distributors, distributors, DataKind::Distributors);
    // What the server listed is known; a miss of a kind that arrived is asked for again.
    auto arrived = [](const auto& answer) { return answer && *answer; };
    if (arrived(types)) s.misses.forget_kind(MissKind::Part);
    if (arrived(boms)) s.misses.forget_kind(MissKind::Bom);
    if (arrived(prjs)) s.misses.forget_kind(MissKind::Project);
    if (arrived(orders)) s.misses.forget_kind(MissKind::Order);
    if (arrived(sources)) s.misses.forget_kind(MissKind::Source);
    select_kept_inventory(s, arrived(containers), arrived(sensors));
    if (all_answered) s.last_updated = now;
    // Last: the data is in place whatever a reason's copy does.
    for (size_t i = 0; i < inventory.size(); ++i) {
      if (inventory[i].asked == Asked::Answered)
        inventory_news[i] = s.inventory_lists.answered(InventoryList(i));
      else if (inventory[i].asked == Asked::Failed)
        inventory_news[i] = s.inventory_lists.failed(InventoryList(i), inventory[i].why);
    }
  });
  // Told once: again only when the reason changes, and when the list is read again.
  for (size_t i = 0; i < inventory.size(); ++i) {
    const std::string name(list_name(InventoryList(i)));
    if (inventory_news[i] == InventoryLists::News::Failing)
      log::write(log::Level::Warn, kLogTarget,
                 "[qm-api] refresh: the " + name + " cannot be read: " + inventory[i].why +
                     " (asked again at every refresh)");
    else if (inventory_news[i] == InventoryLists::News::ReadAgain)
      log::write(log::Level::Info, kLogTarget, "[qm-api] refresh: the " + name + " are read again");
  }
  if (refused) refuse_session(*session, std::move(refused->message));
}

void DataCache::update_inv() {
  refresh({.inventory = true});
}

void DataCache::update_prjs() {
  refresh({.prjs = true});
}

void DataCache::update_parts() {
  refresh({.part_types = true});
}

void DataCache::update_local() {
  refresh({.part_types = true, .prjs = true, .inventory = true, .production = true});
}

}  // namespace qm::data
