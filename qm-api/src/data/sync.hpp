#pragma once
// Applying the server's change log to the caches, in three steps that keep the network outside the
// write lock:
//
//     auto changes = sync::read_changes(std::move(entries));      // no lock: typed, oldest first
//     auto needs = cache.with_read([&](const DataCacheInner& s) { return sync::plan_fetches(s, changes); });
//     auto fetched = sync::send_fetches(client, cfg, token, needs);  // no lock
//     cache.with_write([&](DataCacheInner& s) { sync::apply_changes(s, changes, fetched); });
//
// Each entry becomes one `Change`: what it does to which cache, with its record already decoded. An
// entry the sync does not apply (an ignored entity type, a missing or ill-typed member, a record that
// does not decode) becomes `Skip`. Entries that need the server's current copy of a record (a project,
// BOM or container named by a version or slot change, a part named by an offer change, the parts of a
// new or changed part type) are fetched once per record however many entries name it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/distributor.hpp"
#include "boms/bom.hpp"
#include "changelog/changelog.hpp"
#include "containers/container.hpp"
#include "core/error.hpp"
#include "data/cache/cache.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"
#include "production/production.hpp"
#include "sensors/sensor.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::data {
struct DataCacheInner;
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
// The part type, created with the server's parts when it is not cached.
struct AddPartType {
  std::string name;
};
// The server's parts of a cached part type, merged in.
struct ReimportPartType {
  std::string name;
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
// The server's copy of the record, stored under the key.
template <class V>
struct Fetch {
  cache::KeyOf<V> key;
};
// The server's copy of the part, stored as PutPart.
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

// ---- reading the entries ----

// The entries as the server lists them (newest first), as changes in the order they are applied; their
// data is taken over. Ids (of orders and produced projects) are the low 32 bits of an integer member.
std::vector<Change> read_changes(std::vector<changelog::ChangeLogEntry>&& entries);

// ---- the follow-up requests ----

struct FetchPlan {
  std::set<std::string> part_lists;  // part types whose parts are downloaded
  std::set<int64_t> prjs;
  std::set<int64_t> boms;
  std::set<int64_t> containers;
  std::set<std::pair<std::string, int64_t>> parts;  // (part type, ipn)
  bool empty() const;
};

// What the changes need from the server, judged from the cached part types (call under the read
// lock): a new part type's parts only when it is not cached by the time its entry applies, a changed
// one's only when it is.
FetchPlan plan_fetches(const DataCacheInner& s, const std::vector<Change>& changes);

struct Fetched {
  std::map<std::string, Result<std::vector<parts::Part>>> part_lists;
  std::map<int64_t, Result<prjs::Prj>> prjs;
  std::map<int64_t, Result<boms::Bom>> boms;
  std::map<int64_t, Result<containers::Container>> containers;
  std::map<std::pair<std::string, int64_t>, Result<parts::Part>> parts;
};

// Sends the requests of the plan, one per record (no lock is held).
Fetched send_fetches(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                     const FetchPlan& plan);

// ---- applying ----

// Applies the changes in order (call under the write lock). A change whose fetch failed or was not
// made changes nothing. Misses the changes touch are forgotten.
void apply_changes(DataCacheInner& s, std::vector<Change>& changes, Fetched& fetched);

}  // namespace qm::data::sync
