#pragma once
// Applying the server's change log to the caches, in steps that keep the network outside the write
// lock:
//
//     sync::ChangeList list = sync::read_change_list(text);  // no lock: records decoded, oldest first
//     auto needs = cache.with_read([&](auto& s) { return sync::plan_fetches(s, list.changes); });
//     auto fetched = sync::send_fetches(client, cfg, token, needs);  // no lock: all answers, or an error
//     cache.with_write([&](auto& s) { sync::apply_changes(s, list.changes, *fetched, needs.gains); });
//
// Each entry becomes one `Change`: what it does to which cache, with its record decoded straight from
// the list's text. An entry the sync does not apply (an ignored entity type, a missing or ill-typed
// member, a record that does not decode) becomes `Skip`; an entry that cannot be read at all (an
// unknown entity or change type, a missing member of the entry itself) makes the list unreadable.
// Entries that need the server's current copy of a record (a project, BOM or container named by a
// version or slot change, a part named by an offer change, the parts of a new or changed part type) are
// fetched once per record however many entries name it, through the batch requests; a part type's record,
// when its entry does not carry it, comes from the server's list of part types (asked once).
//
// A change to a record the cache wrote after the list was asked for is left undone (`apply_changes` hands
// it back); the sync carries it over to the next one, which applies it before its own list (`Carry`).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/config.hpp"
#include "api/distributor.hpp"
#include "api/part_type.hpp"
#include "boms/bom.hpp"
#include "changelog/changelog.hpp"
#include "containers/container.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"
#include "data/cache/bomcache.hpp"
#include "data/cache/cache.hpp"
#include "data/cache/containercache.hpp"
#include "data/cache/distributorcache.hpp"
#include "data/cache/prjcache.hpp"
#include "data/cache/productioncache.hpp"
#include "data/cache/sensorcache.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"
#include "production/production.hpp"
#include "sensors/sensor.hpp"

namespace qm::api {
class HttpClient;
}  // namespace qm::api

namespace qm::data {
struct DataCacheInner;
class MergeWatch;
}

namespace qm::data::sync {

struct Skip {};
// The part, stored in its part type under `ipn`: replacing the part of that ipn, else added (the part
// type created when it is not cached).
struct PutPart {
  std::string ptype;
  int64_t ipn = 0;
  parts::Part part;
};
struct RemovePart {
  std::string ptype;
  int64_t ipn = 0;
};
// The part type as the server records it: created with the server's record and parts when it is not
// cached; a cached one takes the record (a type removed and created again has another id and other keys).
// The record is the entry's when it carries one, else the server's list of part types is read for it; a
// type that list no longer holds is not created (its removal comes later in the log).
struct AddPartType {
  std::string name;
  std::optional<api::PartType> record;
};
// The server's parts of a cached part type, merged in; the type takes the server's record as above.
struct ReimportPartType {
  std::string name;
  std::optional<api::PartType> record;
};
// A cached part type loses its parts; the type stays.
struct EmptyPartType {
  std::string name;
};
// The record, stored under its key: replacing the entry of that key, else added.
template <class V>
struct Put {
  V record;
};
// Every entry with the key goes, and the selection when it is the key.
template <class V>
struct Remove {
  cache::KeyOf<V> key;
};
// The server's copy of the record, stored under the key; removed when the server no longer holds it.
template <class V>
struct Fetch {
  cache::KeyOf<V> key;
};
// The server's copy of the part, stored as PutPart; removed when the server no longer holds it.
struct FetchPart {
  std::string ptype;
  int64_t ipn = 0;
};

using Change =
    std::variant<Skip, PutPart, RemovePart, FetchPart, AddPartType, ReimportPartType, EmptyPartType,
                 Put<prjs::Prj>, Remove<prjs::Prj>, Fetch<prjs::Prj>, Put<boms::Bom>, Remove<boms::Bom>,
                 Fetch<boms::Bom>, Put<production::OrderSource>, Remove<production::OrderSource>,
                 Put<production::ProductionOrder>, Remove<production::ProductionOrder>,
                 Put<production::ProducedProject>, Remove<production::ProducedProject>, Put<sensors::Sensor>,
                 Remove<sensors::Sensor>, Put<containers::Container>, Remove<containers::Container>,
                 Fetch<containers::Container>, Put<api::distributor::Distributor>,
                 Remove<api::distributor::Distributor>>;

// ---- reading the list ----

struct ChangeList {
  // One change per entry, in the order they apply: the reverse of the server's (newest first).
  std::vector<Change> changes;
  // The latest time of any entry, an unreadable one included; none for an empty list.
  std::optional<DateTime> newest;
  // Why the list cannot be followed: text that is not a list of entries, or an entry of an unknown
  // entity or change type or without its members. Empty when every entry was read.
  std::string unreadable;
};

// Reads a change-log answer straight into changes, without a tree of the whole list. Ids (of orders and
// produced projects) are the low 32 bits of an integer member.
ChangeList read_change_list(std::string_view text);

// ---- the follow-up requests ----

// Records the changes add to each cache at most, so that it makes room once.
struct Gains {
  std::map<std::string, size_t, std::less<>> parts;  // by part type
  size_t part_types = 0, prjs = 0, boms = 0, sources = 0, orders = 0, produced = 0, containers = 0,
         distributors = 0;
};

struct FetchPlan {
  std::set<std::string> part_lists;  // part types whose parts are downloaded
  std::set<std::string> part_types;  // part types whose records are read from the server's list
  std::set<int64_t> prjs;
  std::set<int64_t> boms;
  std::map<int64_t, std::string> containers;        // ipn -> serial (empty when not known)
  std::set<std::pair<std::string, int64_t>> parts;  // (part type, ipn)
  Gains gains;
};

// What the changes need from the server, judged from the cached part types (call under the read
// lock): a new part type's parts only when it is not cached by the time its entry applies, a changed
// one's only when it is.
FetchPlan plan_fetches(const DataCacheInner& s, const std::vector<Change>& changes);

// The server's answers: every record asked for, or none where the server does not hold it.
struct Fetched {
  std::map<std::string, std::vector<parts::Part>> part_lists;
  std::map<std::string, api::PartType, std::less<>> part_types;  // those of the asked that the server lists
  std::map<int64_t, std::optional<prjs::Prj>> prjs;
  std::map<int64_t, std::optional<boms::Bom>> boms;
  std::map<int64_t, std::optional<containers::Container>> containers;
  std::map<std::pair<std::string, int64_t>, std::optional<parts::Part>> parts;
};

// Keys per batch request, and requests under way at once.
inline constexpr size_t kBatchChunk = 500;
inline constexpr size_t kFetchesInFlight = 4;

// Sends the requests of the plan (no lock is held): the records of each kind through its batch request
// in chunks of `chunk` keys, `in_flight` requests at once; a container whose serial is not known, each
// part list, and the list of part types, alone. An error when any request failed or answered less than
// it was asked (kind Auth when the server refused the session); the rest is then not asked.
Result<Fetched> send_fetches(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                             const FetchPlan& plan, size_t chunk = kBatchChunk,
                             size_t in_flight = kFetchesInFlight);

// ---- applying ----

// A change left undone: the change (or, of one that applied in part, what it left: the removal of a part
// an emptied type kept, the fetch of a part a merged list left out), and the place in the list of the
// change it comes from.
struct Undone {
  size_t from = 0;
  Change change;
};

// Applies the changes in order (call under the write lock), the caches first making room for what the
// changes add. Misses the changes touch are forgotten. Each change is whole or not made when memory
// runs out. With the watch made before the list was asked for, a change is not made to a record the cache
// wrote since (the user's save or removal, another merge): the cache's copy may be newer. What is so left
// undone is handed back, in the order of the list.
std::vector<Undone> apply_changes(DataCacheInner& s, std::vector<Change>& changes, Fetched& fetched,
                                  const Gains& gains = {}, const MergeWatch* watch = nullptr);

// ---- what the cache remembers between syncs ----

// What a sync left undone, for the sync that starts where it left the position (the state holds it:
// DataCacheInner::sync_carry).
//
// Why it is carried rather than listed again. The sync's watch opens before its list is asked for; a
// change C of the server to record R is left undone when the cache wrote R after that (the user's save
// whose answer came late, a refresh's merge), since the cache's copy may be the newer. It may as well be
// the older: the user's write W can sit in the list before C. The position still moves past the list,
// or a user who keeps writing would hold it back for good and every sync would read again all that came
// since. Instead C goes on to the next sync, which applies it, under a watch of its own, before its own
// list. Every change the server made to R since W is then either carried (the changes to R are left
// undone together) or in that list, after C; applied in that order they leave R as the server has it. A
// write after the next watch opened leaves them undone again. For each record only the last whole change
// is kept (a later one replaces the record, or removes it, whatever came before), so what is carried is
// bounded by the records the user writes while a sync runs, not by how long that goes on.
//
// A part type counts as two records: its definition and its parts as a whole. An EmptyPartType takes
// every part out (a part written since stays, and its removal is carried on its own): only the type's last
// one is kept. An AddPartType gives a cached type the record whole, but creates a type the cache no longer
// holds with the server's parts, which a change of one of them carried before it would have created
// without the others: of a type's AddPartTypes, one is dropped only when the next change of the type kept
// is another AddPartType (that carries the record, when the dropped one does). Each one kept but the last is
// thus followed by another change of the type, and those are bounded as above. Applied to cached types,
// what is kept leaves them as the whole carry would; a type the cache no longer holds it makes with the
// same record and no fewer of the server's parts.
struct Carried {
  DateTime listed_since;  // the position from which the list that held the change was asked for
  Change change;
};
struct Carry {
  uint64_t generation = 0;  // the data it belongs to (DataCacheInner::generation)
  DateTime since;           // the position the sync left: the next sync starts there
  std::vector<Carried> changes;
};

// What is carried of the changes left undone (in the order of the lists): the last of each record, in
// the order they came.
std::vector<Carried> keep_last_of_each(std::vector<Carried> changes);

// The carry the next sync applies: the state's, while it still belongs to the data and to the position.
const Carry* carry_of(const DataCacheInner& s);
// Where a sync from a snapshot of the state starts: no later than the list that held a change still
// carried, which is then listed again.
std::optional<DateTime> snapshot_sync_time(const DataCacheInner& s);

// One change-log answer, read.
struct ListAnswer {
  api::Config server;  // the settings it was asked with
  DateTime since;      // the sync time it was asked from
  DateTime started;    // the server's clock when it was asked, less the overlap
  ChangeList list;
  // `since` is later than the server's clock at the answer, beyond the overlap: no change would ever be
  // listed after it.
  bool ahead = false;
  // Made before the list was asked for, open until its changes apply: what the cache writes meanwhile is
  // not undone by them.
  std::shared_ptr<MergeWatch> watch;
};

struct SyncMemo {
  std::mutex mutex;
  // Read by the check for the sync that follows it, so that one pass asks for the list once.
  std::optional<ListAnswer> pending;
  // While the list stays unreadable: logged already; when the last full download for it ran.
  bool unreadable_logged = false;
  std::optional<std::chrono::steady_clock::time_point> unreadable_download;
  // While the sync time stays later than the server's clock: logged already.
  bool ahead_logged = false;
  std::atomic<bool> clock_logged{false};
};

}  // namespace qm::data::sync
