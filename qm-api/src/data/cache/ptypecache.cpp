/*
 * Caches the part types by name, each with its server record and its own cache of parts, and keeps
 * both levels in step with the server. Functions ending in _inner find the type by name first and
 * then pass the work to its PartCache. Server operations are split: send_ functions make requests
 * without touching `data`, apply_ functions change it, and the _remote functions chain the two.
 * The full download fetches the type list, then the part lists through run_in_flight, and installs
 * the result in one step. Some paths create a missing type, while others treat it as empty or as a
 * failure.
 */
#include "data/cache/ptypecache.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>

#include "api/part_type.hpp"
#include "core/quote.hpp"
#include "core/shutdown.hpp"
#include "data/cache/cache_json.hpp"
#include "data/store/in_flight.hpp"
#include "json/record.hpp"

namespace qm::data::cache {

// Checked while compiling, so a change to PartTypes or PartCache that no longer fits these
// interfaces stops the build here.
static_assert(NestedCache<PartTypes, std::string, int64_t, parts::Part>);
static_assert(RemoteInner<PartTypes, std::string, int64_t, parts::Part>);
static_assert(search::FuzzySearch<PartTypes, std::string_view, PartTypeDef>);
static_assert(search::FuzzySearch<PartCache, std::string_view, parts::Part>);

namespace {

// Room for the parts of each type of the full download, and of a type created by a part operation.
constexpr size_t kDownloadPartsRoom = 10;
constexpr size_t kImplicitTypeRoom = 1;

// The steps of the full download after the part types: BOMs, projects, order sources, orders, produced
// projects and distributors, plus the part-type list itself.
constexpr uint64_t kOtherSteps = 7;

// The minimum is taken before the cast because a bare cast would wrap: 4294967300 would become 4,
// whereas here it becomes 4294967295.
uint32_t clamp_count(uint64_t n) {
  return uint32_t(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

bool PartTypes::new_ptype(std::string name, std::vector<std::string> info_keys, size_t capacity) {
  // The key is copied in a statement of its own because the name is moved away in the next one,
  // where the order in which arguments are evaluated is not fixed.
  std::string key = name;
  return data.add(std::move(key), PartTypeDef::create(std::move(name), std::move(info_keys), capacity));
}

bool PartTypes::new_ptype_with_meta(api::PartType meta, size_t capacity) {
  std::string key = meta.name;
  return data.add(std::move(key), PartTypeDef::from_server(std::move(meta), capacity));
}

// Selections live on two levels, the selected type and a selected part within a type, so both have
// to be cleared.
void PartTypes::unselect_all() {
  data.unselect();
  for (auto [name, def] : data.iter_mut()) def.parts.data.unselect();
}

// Gathers one entry per type in the cache's own order; the json_write for PinnedPartTypes at the
// end writes the result.
PinnedPartTypes PartTypes::pin() const {
  PinnedPartTypes out;
  out.data.reserve(data.len());
  for (const auto& [name, def] : data) out.data.push_back({name, PinnedPartTypeDef::of(def)});
  return out;
}

// An uncached type gives nullopt, while a cached type without info keys gives an empty vector.
std::optional<std::vector<std::string>> PartTypes::get_info_keys(std::string_view name) const {
  if (const PartTypeDef* d = data.get_value(name)) return d->meta.infoKeys;
  return std::nullopt;
}

std::optional<int32_t> PartTypes::get_parent_id(std::string_view name) const {
  if (const PartTypeDef* d = data.get_value(name)) return d->meta.parentId;
  return std::nullopt;
}

std::optional<int32_t> PartTypes::get_part_type_id(std::string_view name) const {
  if (const PartTypeDef* d = data.get_value(name)) return d->meta.id;
  return std::nullopt;
}

std::optional<int64_t> PartTypes::find_ipn_from_mpn(std::string_view name, std::string_view mpn) const {
  const PartCache* parts = find(name);
  return parts ? parts->find_ipn_from_mpn(mpn) : std::nullopt;
}

// Gives the type name to put in a request. An uncached type falls back to the name asked for, so a
// part can be fetched or added before its type is cached.
std::string PartTypes::inner_ptype(std::string_view name) const {
  const PartCache* parts = find(name);
  return parts ? parts->ptype : std::string(name);
}

// Which find runs depends on whether the PartTypes is const, not on what the caller does with the
// result.
PartCache* PartTypes::find(std::string_view name) {
  PartTypeDef* d = data.get_mut_value(name);
  return d ? &d->parts : nullptr;
}

const PartCache* PartTypes::find(std::string_view name) const {
  const PartTypeDef* d = data.get_value(name);
  return d ? &d->parts : nullptr;
}

// A type made here has no info keys and no record from the server, just the name and room for one
// part.
PartCache& PartTypes::find_or_create(std::string_view name) {
  if (PartCache* parts = find(name)) return *parts;
  data.add(std::string(name), PartTypeDef::create(std::string(name), {}, kImplicitTypeRoom));
  // The new type was moved into the store and add returns no pointer to it, so it is looked up
  // again. The dereference relies on the add having taken the name, which was missing a moment
  // ago.
  return *find(name);
}

// ---- full download ----

std::optional<Error> PartTypes::Download::failure() const {
  // The type list is tested first because no part list is requested when it fails. Both branches
  // put context in front of the message but keep the error's kind, so callers can still tell kinds
  // apart.
  if (!types) return Error("Part types: " + types.error().message, types.error().kind);
  if (failed)
    return Error("Parts of type '" + quote_outside(failed->ptype) + "': " + failed->error.message,
                 failed->error.kind);
  return std::nullopt;
}

namespace {

// One type's part list; a list that cannot be held in memory is a failed list, not an exception on a
// helper thread.
Result<std::vector<parts::Part>> read_part_list(const api::HttpClient& client, const api::Config& cfg,
                                                std::string_view token, std::string_view ptype) {
  try {
    return PartCache::send_get_all(client, cfg, token, ptype);
  } catch (const std::bad_alloc&) {
    return fail("Out of memory while reading the part list");
  }
}

}  // namespace

// Runs in two phases, the type list and then one part list per type, and gathers everything in a
// Download for apply_init. On success parts[i] belongs to types[i]; on failure either `types`
// holds the error or `failed` names the type whose list was kept as the reason.
PartTypes::Download PartTypes::send_init(const api::HttpClient& client, const api::Config& cfg,
                                         std::string_view token, CacheProgress* progress, size_t in_flight) {
  if (progress) progress->begin_phase(1, 1);
  Download out{api::part_type::get_all(client, cfg, token), {}, std::nullopt};
  if (!out.types) return out;
  // The workers read this reference into `out` while they fill its other fields, so the type list
  // must stay unchanged until they are done.
  const std::vector<api::PartType>& types = *out.types;
  const size_t n = types.size();
  if (progress) {
    progress->current += 1;
    progress->completed += 1;
    // With 20 types the total is 20 + 7 = 27, one of which is the type list just counted, and
    // phase 2 covers the 20 part lists. The sum is made in 64 bits and then clamped, so it cannot
    // wrap.
    progress->total = clamp_count(uint64_t(n) + kOtherSteps);
    progress->begin_phase(2, clamp_count(n));
  }

  // Each worker takes the next type until the types run out or a list has failed. Several at once, the
  // largest types (by the server's count) go first, so that the longest answers do not come last.
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Sorts indices, not the types. Totals of 5, 90 and 40 give the order 1, 2, 0, and equal totals
  // keep the server's order. One request at a time gains nothing from sorting, so the list order
  // stands.
  if (in_flight > 1)
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return types[a].total > types[b].total; });
  // Sized before the workers start: each then writes to its own slot, which needs no lock and
  // moves no other slot.
  out.parts.resize(n);
  std::atomic<bool> stop{false};
  std::mutex failed_mutex;
  // The function captures locals by reference, and the code after the call reads out.failed
  // without the lock, so both rely on run_in_flight returning only once its work is finished.
  run_in_flight(n, in_flight, [&](size_t k) {
    if (stop) return;
    // k counts places in the sorted order and i is the type's place in the server's list. Storing
    // under i keeps the parts lined up with their types, whichever answer comes first.
    const size_t i = order[k];
    Result<std::vector<parts::Part>> list = read_part_list(client, cfg, token, types[i].name);
    if (list) {
      out.parts[i] = std::move(*list);
      if (progress) {
        progress->current += 1;
        progress->completed += 1;
      }
      return;
    }
    // Set before waiting for the lock, so that other workers stop taking types as soon as
    // possible. Requests already under way still run to their end.
    stop = true;
    std::lock_guard lock(failed_mutex);
    // Several lists can fail at about the same time; the first to get the lock is the one
    // reported.
    if (!out.failed) out.failed = FailedList{types[i].name, std::move(list.error())};
  });
  if (out.failed) {
    shutdown::leave_to_exit(out.parts);  // cut short by the program's end: not freed list by list on the way out
    out.parts.clear();
  }
  return out;
}

// Installs a download all or nothing. The old contents go first, so a failed answer leaves the
// cache empty instead of out of date.
bool PartTypes::apply_init(Download answer) {
  data.clear();
  if (!answer.types) {
    log_failure("[qm-api] ptypecache init_remote: get_all failed: ", answer.types.error());
    return false;
  }
  // Has to be ruled out before the loop below, because a download with a failed list carries no
  // parts to index.
  if (answer.failed) {
    log_failure(
        "[qm-api] partcache init_remote for '" + quote_outside(answer.failed->ptype) + "': get_all failed: ",
        answer.failed->error);
    return false;
  }
  auto& types = *answer.types;
  std::vector<PartTypeDef> defs;
  defs.reserve(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    // Tested once per type, so that closing the program does not have to wait for the remaining
    // part lists to be built in.
    if (shutdown::begun()) {
      // The program is closing: nothing is installed, and nothing is freed type by type on the way out.
      shutdown::leave_to_exit(defs);
      shutdown::leave_to_exit(answer.parts);
      return false;
    }
    PartTypeDef def = PartTypeDef::from_server(std::move(types[i]), kDownloadPartsRoom);
    def.parts.apply_init(std::move(answer.parts[i]));
    defs.push_back(std::move(def));
  }
  // The types are collected aside and added together here, so a stop partway through leaves the
  // cache empty, not half filled.
  return data.add_vec(std::move(defs));
}

bool PartTypes::init_remote_with_progress(const api::HttpClient& client, const api::Config& cfg,
                                          std::string_view token, CacheProgress& progress) {
  // Empties the cache before the requests, so the old types are not held beside the new ones while
  // the download runs. apply_init clears again for callers that run the two steps themselves.
  data.clear();
  return apply_init(send_init(client, cfg, token, &progress));
}

bool PartTypes::init_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  data.clear();
  return apply_init(send_init(client, cfg, token));
}

// ---- import ----

Result<std::vector<api::PartType>> PartTypes::send_import(const api::HttpClient& client,
                                                          const api::Config& cfg, std::string_view token) {
  return api::part_type::get_all(client, cfg, token);
}

// Merges the server's type records. Types the server no longer lists stay, cached parts are left
// as they are, no part lists are requested, and a failed answer changes nothing and is not logged.
void PartTypes::apply_import(Result<std::vector<api::PartType>> answer) {
  if (!answer) return;
  for (api::PartType& record : *answer) {
    if (const PartTypeDef* cached = data.get_value(record.name)) {
      // Unchanged records leave the type alone: changing a shared type copies its index of parts.
      if (!(cached->meta == record)) data.get_mut_value(record.name)->meta = std::move(record);
    } else {
      new_ptype_with_meta(std::move(record));
    }
  }
}

void PartTypes::import_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  apply_import(send_import(client, cfg, token));
}

// ---- removal ----

Status PartTypes::send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          int32_t id) {
  return api::part_type::rm(client, cfg, token, id);
}

// The type goes, together with the parts it holds, once the server has agreed. A refusal is logged
// and leaves the cache as it was.
bool PartTypes::apply_rm(std::string_view name, int32_t id, const Status& answer) {
  if (!answer) {
    log_failure(
        "[qm-api] ptypecache rm_remote '" + quote_outside(name) + "' (id=" + std::to_string(id) + "): ",
        answer.error());
    return false;
  }
  data.rm(name);
  return true;
}

bool PartTypes::rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          std::string_view name) {
  // The server removes by id, so the name has to be cached to be translated; otherwise no request
  // is made.
  std::optional<int32_t> id = get_part_type_id(name);
  if (!id) return false;
  return apply_rm(name, *id, send_rm(client, cfg, token, *id));
}

// ---- the parts of one named type ----

bool PartTypes::edit_inner(std::string_view name, int64_t ipn, const parts::Part& part) {
  PartCache* parts = find(name);
  return parts && parts->data.edit(ipn, part);
}

// nullopt means that the type is not cached; a cached type without parts gives an empty range.
std::optional<PartCache::Store::Items> PartTypes::iter_inner(std::string_view name) const {
  const PartCache* parts = find(name);
  if (!parts) return std::nullopt;
  return parts->data.items();
}

std::optional<PartCache::Store::MutRange> PartTypes::iter_mut_inner(std::string_view name) {
  PartCache* parts = find(name);
  if (!parts) return std::nullopt;
  return parts->data.iter_mut();
}

std::vector<int64_t> PartTypes::keys_inner(std::string_view name) const {
  const PartCache* parts = find(name);
  return parts ? parts->data.keys() : std::vector<int64_t>{};
}

// Empties the type's parts but keeps the type and its record.
void PartTypes::clear_inner(std::string_view name) {
  if (PartCache* parts = find(name)) parts->data.clear();
}

bool PartTypes::exists_inner(std::string_view name, int64_t ipn) const {
  const PartCache* parts = find(name);
  return parts && parts->data.exists(ipn);
}

std::optional<std::vector<parts::Part>> PartTypes::search_inner(std::string_view name,
                                                                std::string_view query) const {
  const PartCache* parts = find(name);
  if (!parts) return std::nullopt;
  return parts->search(query);
}

bool PartTypes::select_inner(std::string_view name, int64_t ipn) {
  PartCache* parts = find(name);
  if (!parts) return false;
  // The type is selected before the part is tried, so it stays selected even if selecting the part
  // returns false.
  data.select(name);
  return parts->data.select(ipn);
}

std::vector<parts::Part> PartTypes::values_inner(std::string_view name) const {
  const PartCache* parts = find(name);
  return parts ? parts->data.values() : std::vector<parts::Part>{};
}

// Creates a missing type, even for an empty list. True does not mean that a part was added;
// add_vec_item_inner reports that.
bool PartTypes::add_vec_inner(std::string_view name, const std::vector<parts::Part>& parts) {
  std::vector<PartItem> items;
  items.reserve(parts.size());
  for (const parts::Part& p : parts) items.push_back(into_item(p));
  add_vec_item_inner(name, std::move(items));
  return true;
}

const PartTypes::PartItem* PartTypes::get_inner(std::string_view name, int64_t ipn) const {
  const PartCache* parts = find(name);
  return parts ? parts->data.get(ipn) : nullptr;
}

std::optional<PartCache::Store::EntryMut> PartTypes::get_mut_inner(std::string_view name, int64_t ipn) {
  PartCache* parts = find(name);
  if (!parts) return std::nullopt;
  return parts->data.get_mut(ipn);
}

bool PartTypes::add_item_inner(std::string_view name, PartItem item) {
  return find_or_create(name).data.add_item(std::move(item));
}

// A type that is not cached counts as empty.
bool PartTypes::is_empty_inner(std::string_view name) const {
  const PartCache* parts = find(name);
  return !parts || parts->data.is_empty();
}

void PartTypes::unselect_inner(std::string_view name) {
  if (PartCache* parts = find(name)) parts->data.unselect();
}

const parts::Part* PartTypes::get_value_inner(std::string_view name, int64_t ipn) const {
  const PartCache* parts = find(name);
  return parts ? parts->data.get_value(ipn) : nullptr;
}

parts::Part* PartTypes::get_value_mut_inner(std::string_view name, int64_t ipn) {
  PartCache* parts = find(name);
  return parts ? parts->data.get_mut_value(ipn) : nullptr;
}

// Hits are joined type by type in the cache's order, so they are grouped by type and not ranked
// against each other across types.
std::vector<parts::Part> PartTypes::search_all_inner(std::string_view query) const {
  std::vector<parts::Part> out;
  for (const auto& type : data) {
    std::vector<parts::Part> hits = type.value.parts.search(query);
    out.insert(out.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
  }
  return out;
}

bool PartTypes::is_selected_inner(std::string_view name, int64_t ipn) const {
  const PartCache* parts = find(name);
  return parts && parts->data.is_selected(ipn);
}

bool PartTypes::add_vec_item_inner(std::string_view name, std::vector<PartItem> items) {
  PartCache& parts = find_or_create(name);
  bool any = false;
  // The add stands to the left of || so that it runs for each item. The other way round, the first
  // success would short-circuit the rest: of three items with the first added, two would be
  // skipped.
  for (PartItem& item : items) any = parts.data.add_item(std::move(item)) || any;
  return any;
}

std::optional<int64_t> PartTypes::get_selected_inner(std::string_view name) const {
  const PartCache* parts = find(name);
  return parts ? parts->data.selected() : std::nullopt;
}

void PartTypes::rm_inner(std::string_view name, int64_t ipn) {
  if (PartCache* parts = find(name)) parts->data.rm(ipn);
}

bool PartTypes::add_inner(std::string_view name, int64_t ipn, const parts::Part& part) {
  return find_or_create(name).data.add(ipn, part);
}

size_t PartTypes::len_inner(std::string_view name) const {
  const PartCache* parts = find(name);
  return parts ? parts->data.len() : 0;
}

// ---- the parts of one named type, with the server ----

bool PartTypes::apply_rm_inner(std::string_view name, int64_t ipn, const Status& answer) {
  PartCache* parts = find(name);
  return parts && parts->apply_rm(ipn, answer);
}

// For an uncached type the answer is applied to a type built aside, which joins the cache only if
// a part was added. A failed request therefore leaves no empty type behind, which find_or_create
// would have done.
std::pair<bool, int64_t> PartTypes::apply_add_inner(std::string_view name, PartAnswer answer) {
  if (PartCache* parts = find(name)) return parts->apply_add(std::move(answer));
  PartTypeDef def = PartTypeDef::create(std::string(name), {}, kImplicitTypeRoom);
  auto added = def.parts.apply_add(std::move(answer));
  if (added.first) data.add(std::string(name), std::move(def));
  return added;
}

// Follows apply_add_inner: a missing type is created only when the part was really fetched.
bool PartTypes::apply_get_inner(std::string_view name, Result<parts::Part> answer) {
  if (PartCache* parts = find(name)) return parts->apply_get(std::move(answer));
  PartTypeDef def = PartTypeDef::create(std::string(name), {}, kImplicitTypeRoom);
  const bool fetched = def.parts.apply_get(std::move(answer));
  if (fetched) data.add(std::string(name), std::move(def));
  return fetched;
}

// The answer is a bare status without a record, so the part that was sent is passed along with it.
bool PartTypes::apply_edit_inner(std::string_view name, int64_t key, parts::Part sent, const Status& answer) {
  PartCache* parts = find(name);
  return parts && parts->apply_edit(key, std::move(sent), answer);
}

// Builds the type afresh and offers it to the cache whatever the answer was, unlike
// apply_add_inner and apply_get_inner.
bool PartTypes::apply_init_inner(std::string_view name, Result<std::vector<parts::Part>> answer) {
  PartTypeDef def = PartTypeDef::create(std::string(name), {}, kImplicitTypeRoom);
  def.parts.apply_init(std::move(answer));
  return data.add(std::string(name), std::move(def));
}

// Unlike apply_get_inner this needs the type to be cached already and does not create it.
bool PartTypes::apply_update_inner(std::string_view name, int64_t ipn, Result<parts::Part> answer) {
  PartCache* parts = find(name);
  return parts && parts->apply_update(ipn, std::move(answer));
}

// True says that the type was found, not that the list arrived.
bool PartTypes::apply_import_inner(std::string_view name, Result<std::vector<parts::Part>> answer) {
  PartCache* parts = find(name);
  if (!parts) return false;
  parts->apply_import(std::move(answer));
  return true;
}

// Stops at the first answer that adds nothing, and keeps what was added before it. With three
// answers of which the second fails, the first part stays, the third is not applied and the result
// is false. An empty list also gives false.
bool PartTypes::apply_add_vec_inner(std::string_view name, std::vector<PartAnswer> answers) {
  if (answers.empty()) return false;
  for (PartAnswer& a : answers)
    if (!apply_add_inner(name, std::move(a)).first) return false;
  return true;
}

bool PartTypes::rm_remote_inner(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                                std::string_view name, int64_t ipn) {
  const PartCache* parts = find(name);
  if (!parts) return false;
  // The request uses the type name held by the part cache, while the answer is applied under the
  // name the caller gave.
  return apply_rm_inner(name, ipn, PartCache::send_rm(client, cfg, token, parts->ptype, ipn));
}

std::pair<bool, int64_t> PartTypes::add_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                                     std::string_view token, std::string_view name,
                                                     int64_t key, const parts::Part& part) {
  return apply_add_inner(name, PartCache::send_add(client, cfg, token, inner_ptype(name), key, part));
}

bool PartTypes::get_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, std::string_view name, int64_t ipn) {
  return apply_get_inner(name, PartCache::send_get(client, cfg, token, inner_ptype(name), ipn));
}

bool PartTypes::edit_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, std::string_view name, int64_t key,
                                  const parts::Part& part) {
  // Tested before sending, so the server is not changed for a type the cache does not hold. The
  // key is not sent; it just says which cached part the answer belongs to.
  if (!find(name)) return false;
  return apply_edit_inner(name, key, part, PartCache::send_edit(client, cfg, token, part));
}

bool PartTypes::init_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, std::string_view name) {
  return apply_init_inner(name, PartCache::send_get_all(client, cfg, token, name));
}

bool PartTypes::update_local_inner(const api::HttpClient& client, const api::Config& cfg,
                                   std::string_view token, std::string_view name, int64_t ipn) {
  return apply_update_inner(name, ipn, PartCache::send_get(client, cfg, token, inner_ptype(name), ipn));
}

bool PartTypes::import_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                    std::string_view token, std::string_view name) {
  const PartCache* parts = find(name);
  // Without a cached type there is nothing to merge into, so the list is not requested.
  if (!parts) return false;
  return apply_import_inner(name, PartCache::send_get_all(client, cfg, token, parts->ptype));
}

bool PartTypes::add_vec_remote_inner(const api::HttpClient& client, const api::Config& cfg,
                                     std::string_view token, std::string_view name,
                                     const std::vector<parts::Part>& parts) {
  // The requests are finished before the first answer is applied, so the cache does not change
  // while they run.
  return apply_add_vec_inner(name, PartCache::send_add_vec(client, cfg, token, inner_ptype(name), parts));
}

// ---- JSON ----

bool json_read(json::Reader& r, json::Value& v, PartTypes& out) {
  // The cache is stored as its `data` alone; both readers and the writer below have to agree on
  // that form.
  return json_read(r, v, out.data);
}
bool json_read(json::Reader& r, json::Cursor& c, PartTypes& out) {
  return json_read(r, c, out.data);
}
void json_write(json::Writer& w, const PartTypes& in) {
  json_write(w, in.data);
}
void json_write(json::Writer& w, const PinnedPartTypes& in) {
  write_cache(w, in.data);
}

}  // namespace qm::data::cache
