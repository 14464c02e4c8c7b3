// Keeping the cache current from the server's change log.
#include "data/store/sync.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_set>

#include "api/bom.hpp"
#include "api/changelog.hpp"
#include "api/container.hpp"
#include "api/part.hpp"
#include "api/prj.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/in_flight.hpp"
#include "json/record.hpp"

namespace qm::data {

namespace sync {

namespace {

using changelog::ChangeLogEntry;
using changelog::ChangeType;
using changelog::EntityType;

// Room for the parts of a part type the change log announces.
constexpr size_t kNewTypeRoom = 32;

// ---- one entry, from its data as a tree ----

// A member read as an id: an integer in the signed 64-bit range, of which the low 32 bits are taken
// (4294967297 is 1, -1 stays -1).
std::optional<int32_t> low_id(const ChangeLogEntry& entry, std::string_view key) {
  std::optional<int64_t> n = entry.number(key);
  if (!n) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*n)));
}

// Decoded straight into the list's slot: a record is large, and moved around it costs.
template <class V>
void decode_into(ChangeLogEntry& e, Change& out, V& record) {
  json::Reader r;
  if (!json_read(r, e.entity_data, record)) out.emplace<Skip>();
}

// An insert or update that carries the whole record.
template <class V>
void put(ChangeLogEntry& e, Change& out) {
  decode_into(e, out, out.emplace<Put<V>>().record);
}

template <class V, class K>
Change remove(std::optional<K> key) {
  if (!key) return Skip{};
  return Remove<V>{std::move(*key)};
}

template <class V>
Change fetch(std::optional<int64_t> key) {
  if (!key) return Skip{};
  return Fetch<V>{*key};
}

void read_parts(ChangeLogEntry& e, Change& out) {
  std::optional<std::string> ptype = e.text("ptype");
  if (!ptype) return;
  if (e.change_type == ChangeType::Delete) {
    std::optional<int64_t> ipn = e.number("ipn");
    if (ipn) out = RemovePart{std::move(*ptype), *ipn};
    return;
  }
  PutPart& put = out.emplace<PutPart>();
  put.ptype = std::move(*ptype);
  decode_into(e, out, put.part);
  if (auto* stored = std::get_if<PutPart>(&out)) stored->ipn = stored->part.ipn;
}

Change read_part_types(ChangeLogEntry& e) {
  std::optional<std::string> name = e.text("name");
  if (!name) return Skip{};
  // The type's record, when the entry carries it (else the sync reads it from the server).
  std::optional<api::PartType> record;
  if (e.change_type != ChangeType::Delete) {
    json::Reader r;
    if (api::PartType read; json_read(r, e.entity_data, read)) record = std::move(read);
  }
  switch (e.change_type) {
    case ChangeType::Insert:
      return AddPartType{std::move(*name), std::move(record)};
    case ChangeType::Update:
      return ReimportPartType{std::move(*name), std::move(record)};
    case ChangeType::Delete:
      return EmptyPartType{std::move(*name)};
  }
  return Skip{};
}

// What one entry does, into `out` (Skip when it does nothing); the entry's data is taken over.
void read_change(ChangeLogEntry& e, Change& out) {
  const bool removal = e.change_type == ChangeType::Delete;
  switch (e.entity_type) {
    case EntityType::Parts:
      return read_parts(e, out);
    case EntityType::PartTypes:
      out = read_part_types(e);
      return;
    case EntityType::Projects: {
      if (removal) {
        out = remove<prjs::Prj>(e.number("ipn"));
        return;
      }
      // Read before the record takes the data over: a project that does not decode is fetched by it.
      const std::optional<int64_t> ipn = e.number("ipn");
      put<prjs::Prj>(e, out);
      if (std::holds_alternative<Skip>(out)) out = fetch<prjs::Prj>(ipn);
      return;
    }
    case EntityType::Boms:
      return removal ? void(out = remove<boms::Bom>(e.number("ipn"))) : put<boms::Bom>(e, out);
    case EntityType::PrjVersion:
      out = fetch<prjs::Prj>(e.number("prjIpn"));
      return;
    case EntityType::BomVersion:
      out = fetch<boms::Bom>(e.number("bomIpn"));
      return;
    case EntityType::OrderSources:
      return removal ? void(out = remove<production::OrderSource>(e.text("name")))
                     : put<production::OrderSource>(e, out);
    case EntityType::ProductionOrders:
      return removal ? void(out = remove<production::ProductionOrder>(low_id(e, "id")))
                     : put<production::ProductionOrder>(e, out);
    case EntityType::ProducedProjects:
      return removal ? void(out = remove<production::ProducedProject>(low_id(e, "id")))
                     : put<production::ProducedProject>(e, out);
    case EntityType::Sensors:
      return removal ? void(out = remove<sensors::Sensor>(e.text("serial"))) : put<sensors::Sensor>(e, out);
    case EntityType::Containers:
      return removal ? void(out = remove<containers::Container>(e.number("ipn")))
                     : put<containers::Container>(e, out);
    case EntityType::SensorPos:
      out = fetch<containers::Container>(e.number("containerIpn"));
      return;
    case EntityType::Distributors:
      return removal ? void(out = remove<api::distributor::Distributor>(e.text("name")))
                     : put<api::distributor::Distributor>(e, out);
    case EntityType::DistributorParts: {
      std::optional<std::string> ptype = e.text("ptype");
      std::optional<int64_t> ipn = e.number("partIpn");
      if (ptype && ipn) out = FetchPart{std::move(*ptype), *ipn};
      return;
    }
    default:  // the kinds the cache does not keep
      return;
  }
}

// ---- one entry, from the text ----

// The entries that carry a whole record: inserts and updates of the kinds stored as they come.
bool carries_record(EntityType type, ChangeType change) {
  if (change == ChangeType::Delete) return false;
  switch (type) {
    case EntityType::Parts:
    case EntityType::Projects:
    case EntityType::Boms:
    case EntityType::OrderSources:
    case EntityType::ProductionOrders:
    case EntityType::ProducedProjects:
    case EntityType::Sensors:
    case EntityType::Containers:
    case EntityType::Distributors:
      return true;
    default:
      return false;
  }
}

// The members read from the other entries' data (a key, a name, the record a change names).
std::span<const std::string_view> members_read(EntityType type) {
  static constexpr std::array<std::string_view, 2> kPart = {"ptype", "ipn"};
  static constexpr std::array<std::string_view, 5> kPartType = {"id", "name", "total", "parentId",
                                                                "infoKeys"};
  static constexpr std::array<std::string_view, 1> kName = {"name"};
  static constexpr std::array<std::string_view, 1> kIpn = {"ipn"};
  static constexpr std::array<std::string_view, 1> kId = {"id"};
  static constexpr std::array<std::string_view, 1> kSerial = {"serial"};
  static constexpr std::array<std::string_view, 1> kPrjIpn = {"prjIpn"};
  static constexpr std::array<std::string_view, 1> kBomIpn = {"bomIpn"};
  static constexpr std::array<std::string_view, 1> kContainerIpn = {"containerIpn"};
  static constexpr std::array<std::string_view, 2> kOffer = {"ptype", "partIpn"};
  switch (type) {
    case EntityType::Parts:
      return kPart;
    case EntityType::PartTypes:
      return kPartType;
    case EntityType::OrderSources:
    case EntityType::Distributors:
      return kName;
    case EntityType::Projects:
    case EntityType::Boms:
    case EntityType::Containers:
      return kIpn;
    case EntityType::ProductionOrders:
    case EntityType::ProducedProjects:
      return kId;
    case EntityType::Sensors:
      return kSerial;
    case EntityType::PrjVersion:
      return kPrjIpn;
    case EntityType::BomVersion:
      return kBomIpn;
    case EntityType::SensorPos:
      return kContainerIpn;
    case EntityType::DistributorParts:
      return kOffer;
    default:
      return {};
  }
}

// Reads the data, keeping only the members named in `keys` (the last of a repeated one): an object, or
// null when the data is not an object. False only for malformed text.
bool pick_members(json::Cursor& c, std::span<const std::string_view> keys, json::Value& out) {
  out = json::Value();
  if (c.peek() != json::Cursor::Next::Object || keys.empty()) return c.skip();
  if (!c.begin_object()) return false;
  json::Object picked;
  std::string key;
  for (bool first = true;; first = false) {
    const int m = c.next_member(key, first);
    if (m < 0) return false;
    if (m == 0) break;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      if (!c.skip()) return false;
      continue;
    }
    json::Value v;
    if (!c.value(v)) return false;
    auto same =
        std::find_if(picked.begin(), picked.end(), [&](const json::Member& p) { return p.first == key; });
    if (same != picked.end())
      same->second = std::move(v);
    else
      picked.emplace_back(std::move(key), std::move(v));
  }
  out = json::Value(std::move(picked));
  return true;
}

template <class V>
bool decode_put(json::Cursor& c, Change& out) {
  json::Reader r;
  return json_read(r, c, out.emplace<Put<V>>().record);
}

// The record of an entry that carries one, decoded from the text into `out`; false when it does not
// decode as that record (the text may still be well-formed).
bool decode_record(json::Cursor& c, EntityType type, Change& out) {
  switch (type) {
    case EntityType::Parts: {
      PutPart& put = out.emplace<PutPart>();
      json::Reader r;
      if (!json_read(r, c, put.part)) return false;
      // The member the part's type is read from is the record's own.
      put.ptype = put.part.ptype;
      put.ipn = put.part.ipn;
      return true;
    }
    case EntityType::Projects:
      return decode_put<prjs::Prj>(c, out);
    case EntityType::Boms:
      return decode_put<boms::Bom>(c, out);
    case EntityType::OrderSources:
      return decode_put<production::OrderSource>(c, out);
    case EntityType::ProductionOrders:
      return decode_put<production::ProductionOrder>(c, out);
    case EntityType::ProducedProjects:
      return decode_put<production::ProducedProject>(c, out);
    case EntityType::Sensors:
      return decode_put<sensors::Sensor>(c, out);
    case EntityType::Containers:
      return decode_put<containers::Container>(c, out);
    case EntityType::Distributors:
      return decode_put<api::distributor::Distributor>(c, out);
    default:
      return false;
  }
}

// The entry's data, read as what the entry does. A record is decoded straight from the text; when it
// does not decode, the data is read again as a tree and judged as every entry's data is (a project
// fetched by its ipn, repeated keys the last one winning). False only for malformed text.
bool read_data(json::Cursor& c, ChangeLogEntry& e, Change& out) {
  if (carries_record(e.entity_type, e.change_type)) {
    const json::Cursor::Mark start = c.mark();
    if (decode_record(c, e.entity_type, out)) return true;
    out = Skip{};
    c.rewind(start);
    if (!c.value(e.entity_data)) return false;
    e.entity_data.normalize();
  } else if (!pick_members(c, members_read(e.entity_type), e.entity_data)) {
    return false;
  }
  read_change(e, out);
  return true;
}

// Reads one member of an entry: false for malformed text; `problem` set when the value does not read.
template <class T>
bool read_member(json::Cursor& c, std::optional<T>& field, std::string& problem) {
  json::Value v;
  if (!c.value(v)) return false;
  json::Reader r;
  T value{};
  if (json_read(r, v, value))
    field = std::move(value);
  else if (problem.empty())
    problem = std::move(r.error);
  return true;
}

class ListReader {
 public:
  explicit ListReader(std::string_view text) : c_(text) {}

  ChangeList read() {
    if (!c_.begin_array()) return malformed();
    for (bool first = true;; first = false) {
      const int e = c_.next_element(first);
      if (e < 0) return malformed();
      if (e == 0) break;
      if (!read_entry(out_.changes.emplace_back())) return malformed();
    }
    if (!c_.finish()) return malformed();
    std::reverse(out_.changes.begin(), out_.changes.end());
    return std::move(out_);
  }

 private:
  ChangeList malformed() {
    ChangeList out;
    out.unreadable = "Error parsing json: " + c_.error_text();
    return out;
  }

  void note(const std::optional<DateTime>& at, std::string problem, Change& change) {
    if (at && (!out_.newest || *at > *out_.newest)) out_.newest = at;
    if (problem.empty()) return;
    change = Skip{};
    // Counted from 0 in the server's order.
    if (out_.unreadable.empty())
      out_.unreadable = "entry " + std::to_string(out_.changes.size() - 1) + ": " + problem;
  }

  // One entry into `change`; false only for malformed text.
  bool read_entry(Change& change) {
    if (c_.peek() != json::Cursor::Next::Object) {
      // The positional form, and anything that is no entry, judged as a tree.
      json::Value v;
      if (!c_.value(v)) return false;
      json::Reader r;
      ChangeLogEntry e;
      if (!json_read(r, v, e)) {
        note(std::nullopt, std::move(r.error), change);
        return true;
      }
      note(e.changed_at, {}, change);
      read_change(e, change);
      return true;
    }
    if (!c_.begin_object()) return false;
    std::optional<EntityType> type;
    std::optional<ChangeType> kind;
    std::optional<DateTime> at;
    std::optional<json::Value> data;  // the data, when it came before the entry's kind was known
    bool data_read = false;
    std::string problem;
    std::string key;
    for (bool first = true;; first = false) {
      const int m = c_.next_member(key, first);
      if (m < 0) return false;
      if (m == 0) break;
      const bool repeated = (key == "entityType" && type) || (key == "changeType" && kind) ||
                            (key == "changedAt" && at) || (key == "entityData" && data_read);
      if (repeated && problem.empty()) problem = "duplicate key \"" + key + "\"";
      bool ok = true;
      if (repeated) {
        ok = c_.skip();
      } else if (key == "entityType") {
        ok = read_member(c_, type, problem);
      } else if (key == "changeType") {
        ok = read_member(c_, kind, problem);
      } else if (key == "changedAt") {
        ok = read_member(c_, at, problem);
      } else if (key == "entityData") {
        data_read = true;
        if (type && kind && problem.empty()) {
          ChangeLogEntry e{*type, *kind, {}, {}};
          ok = read_data(c_, e, change);
        } else {
          ok = c_.value(data.emplace());
        }
      } else {
        ok = c_.skip();  // an unknown key
      }
      if (!ok) return false;
    }
    if (problem.empty()) {
      if (!type)
        problem = "missing key \"entityType\"";
      else if (!kind)
        problem = "missing key \"changeType\"";
      else if (!at)
        problem = "missing key \"changedAt\"";
      else if (!data_read)
        problem = "missing key \"entityData\"";
    }
    if (problem.empty() && data) {
      ChangeLogEntry e{*type, *kind, *at, std::move(*data)};
      e.entity_data.normalize();
      read_change(e, change);
    }
    note(at, std::move(problem), change);
    return true;
  }

  json::Cursor c_;
  ChangeList out_;
};

// ---- where each kind of record lives ----

template <class V>
auto& store_of(DataCacheInner& s) {
  if constexpr (std::is_same_v<V, prjs::Prj>) return s.prj.data;
  if constexpr (std::is_same_v<V, boms::Bom>) return s.bom.data;
  if constexpr (std::is_same_v<V, production::OrderSource>) return s.production_sources.data;
  if constexpr (std::is_same_v<V, production::ProductionOrder>) return s.production_orders.data;
  if constexpr (std::is_same_v<V, production::ProducedProject>) return s.produced_projects.data;
  if constexpr (std::is_same_v<V, containers::Container>) return s.container.data;
  if constexpr (std::is_same_v<V, api::distributor::Distributor>) return s.distributors.data;
}

// The kind of data a record belongs to, whose version a change of it moves.
template <class V>
constexpr DataKind kind_of() {
  if constexpr (std::is_same_v<V, prjs::Prj> || std::is_same_v<V, boms::Bom>) return DataKind::Projects;
  if constexpr (std::is_same_v<V, sensors::Sensor> || std::is_same_v<V, containers::Container>)
    return DataKind::Inventory;
  if constexpr (std::is_same_v<V, api::distributor::Distributor>) return DataKind::Distributors;
  return DataKind::Production;
}

// A remembered miss of the record of this key, forgotten when a change touches the key.
template <class V, class K>
void forget_miss([[maybe_unused]] DataCacheInner& s, [[maybe_unused]] const K& key) {
  if constexpr (std::is_same_v<V, prjs::Prj>) s.misses.forget(MissKind::Project, {}, key);
  if constexpr (std::is_same_v<V, boms::Bom>) s.misses.forget(MissKind::Bom, {}, key);
  if constexpr (std::is_same_v<V, production::OrderSource>) s.misses.forget(MissKind::Source, key);
  if constexpr (std::is_same_v<V, production::ProductionOrder>) s.misses.forget(MissKind::Order, {}, key);
}

template <class V>
void store(DataCacheInner& s, cache::KeyOf<V> key, V record) {
  forget_miss<V>(s, key);
  s.versions.bump(kind_of<V>());
  if constexpr (std::is_same_v<V, sensors::Sensor>)
    s.sensor.upsert(std::move(record));  // under its own serial, keeping the sensor cache's sums
  else
    store_of<V>(s).upsert(std::move(key), std::move(record));
}

template <class V>
void drop(DataCacheInner& s, const cache::KeyOf<V>& key) {
  forget_miss<V>(s, key);
  s.versions.bump(kind_of<V>());
  if constexpr (std::is_same_v<V, sensors::Sensor>)
    s.sensor.rm(key);
  else
    store_of<V>(s).rm(key);
}

void store_part(DataCacheInner& s, const std::string& ptype, int64_t ipn, parts::Part&& part) {
  s.misses.forget(MissKind::Part, ptype, ipn);
  s.versions.bump(DataKind::Catalogue);
  if (parts::Part* cached = s.part_type.get_value_mut_inner(ptype, ipn)) {
    *cached = std::move(part);
    return;
  }
  s.part_type.add_item_inner(ptype, cache::PartTypes::PartItem{ipn, std::move(part)});
}

template <class V>
auto& fetched_map(Fetched& f) {
  if constexpr (std::is_same_v<V, prjs::Prj>) return f.prjs;
  if constexpr (std::is_same_v<V, boms::Bom>) return f.boms;
  if constexpr (std::is_same_v<V, containers::Container>) return f.containers;
}

// Room for what the changes add, made once before they apply.
void make_room(DataCacheInner& s, const Gains& g) {
  for (const auto& [ptype, n] : g.parts)
    if (cache::PartTypeDef* type = s.part_type.data.get_mut_value(ptype)) type->parts.data.make_room(n);
  s.part_type.data.make_room(g.part_types);
  s.prj.data.make_room(g.prjs);
  s.bom.data.make_room(g.boms);
  s.production_sources.data.make_room(g.sources);
  s.production_orders.data.make_room(g.orders);
  s.produced_projects.data.make_room(g.produced);
  s.container.data.make_room(g.containers);
  s.distributors.data.make_room(g.distributors);
}

// Applies the changes one by one, except that removed parts are taken out of their part type together,
// in one pass over the type, before anything else looks at that type or at a removed key: the result
// is that of removing them one by one, which would move a large type's later parts once per removal.
// With a watch, a change to a record the cache wrote since the watch began is left undone (kept in
// `undone`, with what a change that applied in part left), and each record written is told to the journal
// for the other watches open.
struct Apply {
  DataCacheInner& s;
  Fetched& fetched;
  const MergeWatch* watch;
  size_t current = 0;  // the place in the list of the change being applied
  std::vector<Undone> undone = {};
  // Part types -> the ipns removed from them and not yet taken out.
  std::map<std::string, std::unordered_set<int64_t>, std::less<>> removed = {};
  // Part types these changes created (for a part, or announced): a removal of the type later in the list
  // takes it out again, the list leaving no trace of it.
  std::set<std::string, std::less<>> created = {};

  void store_in_type(const std::string& ptype, int64_t ipn, parts::Part&& part) {
    if (!s.part_type.data.exists(ptype)) created.insert(ptype);
    store_part(s, ptype, ipn, std::move(part));
  }

  // Whether the record may change: no watch, or the cache wrote none of its key since it began.
  template <class Key>
  bool may(RecordKind kind, const Key& key) const {
    return !watch || watch->fresh(s, kind, key);
  }
  bool may_part(std::string_view ptype, int64_t ipn) const {
    return !watch || watch->part_fresh(s, ptype, ipn);
  }
  // The change, or what is left of it, waits for the next sync.
  void leave(Change change) { undone.push_back(Undone{current, std::move(change)}); }
  template <class Key>
  void wrote(RecordKind kind, const Key& key) {
    if (watch)
      watch->wrote(s, kind, key);
    else
      s.journal.note(kind, key);
  }
  void wrote_part(std::string_view ptype, int64_t ipn) {
    if (watch)
      watch->wrote_part(s, ptype, ipn);
    else
      s.journal.note_part(ptype, ipn);
  }
  // The parts of a list the cache wrote none of since the watch began; each of the others is fetched
  // again by the next sync.
  std::vector<parts::Part> fresh_parts(const std::string& ptype, const std::vector<parts::Part>& list) {
    std::vector<parts::Part> out;
    out.reserve(list.size());
    for (const parts::Part& p : list) {
      if (may_part(ptype, p.ipn))
        out.push_back(p);
      else
        leave(FetchPart{ptype, p.ipn});
    }
    return out;
  }
  // The server's record of the part type: the entry's, else the one read from the server's list; none
  // when that list no longer holds the type.
  const api::PartType* record_of(const std::string& name, const std::optional<api::PartType>& logged) const {
    if (logged) return &*logged;
    auto it = fetched.part_types.find(name);
    return it == fetched.part_types.end() ? nullptr : &it->second;
  }
  // A cached type takes the server's record (its id and information keys), its parts staying.
  void take_record(const std::string& name, const api::PartType& record) {
    cache::PartTypeDef* type = s.part_type.data.get_mut_value(name);
    if (!type || type->meta == record) return;
    type->meta = record;
    s.versions.bump(DataKind::Catalogue);
    wrote(RecordKind::PartType, name);
  }

  void settle(std::string_view ptype) {
    auto it = removed.find(ptype);
    if (it == removed.end()) return;
    if (cache::PartTypeDef* type = s.part_type.data.get_mut_value(ptype)) {
      type->parts.data.retain([&](const auto& e) { return !it->second.count(e.key); });
      s.versions.bump(DataKind::Catalogue);
    }
    removed.erase(it);
  }
  void settle_all() {
    while (!removed.empty()) settle(removed.begin()->first);
  }
  // Before a part of the type is stored: a removal of that very key comes first.
  void settle_key(std::string_view ptype, int64_t ipn) {
    auto it = removed.find(ptype);
    if (it != removed.end() && it->second.count(ipn)) settle(ptype);
  }
  void remove_part(const std::string& ptype, int64_t ipn) {
    s.misses.forget(MissKind::Part, ptype, ipn);
    wrote_part(ptype, ipn);
    if (s.part_type.data.exists(ptype)) removed[ptype].insert(ipn);
  }

  void operator()(Skip&) {}
  void operator()(PutPart& c) {
    if (!may_part(c.ptype, c.ipn)) return leave(std::move(c));
    settle_key(c.ptype, c.ipn);
    store_in_type(c.ptype, c.ipn, std::move(c.part));
    wrote_part(c.ptype, c.ipn);
  }
  void operator()(RemovePart& c) {
    if (!may_part(c.ptype, c.ipn)) return leave(std::move(c));
    remove_part(c.ptype, c.ipn);
  }
  void operator()(FetchPart& c) {
    if (!may_part(c.ptype, c.ipn)) return leave(std::move(c));
    auto it = fetched.parts.find(std::pair{c.ptype, c.ipn});
    if (it == fetched.parts.end()) return;
    if (!it->second) return remove_part(c.ptype, c.ipn);
    settle_key(c.ptype, c.ipn);
    store_in_type(c.ptype, c.ipn, parts::Part(*it->second));
    wrote_part(c.ptype, c.ipn);
  }
  void operator()(AddPartType& c) {
    if (!may(RecordKind::PartType, c.name)) return leave(std::move(c));
    settle(c.name);
    s.misses.forget_type(MissKind::Part, c.name);
    const api::PartType* record = record_of(c.name, c.record);
    if (!record) return;  // no longer on the server: its removal follows
    if (s.part_type.data.exists(c.name)) return take_record(c.name, *record);
    if (!s.part_type.new_ptype_with_meta(*record, kNewTypeRoom)) return;
    created.insert(c.name);
    s.versions.bump(DataKind::Catalogue);
    wrote(RecordKind::PartType, c.name);
    auto list = fetched.part_lists.find(c.name);
    if (list == fetched.part_lists.end()) return;  // not asked for: the new type stays empty
    s.part_type.data.get_mut_value(c.name)->parts.apply_init(fresh_parts(c.name, list->second));
    wrote(RecordKind::TypeParts, c.name);
  }
  void operator()(ReimportPartType& c) {
    settle(c.name);
    s.misses.forget_type(MissKind::Part, c.name);
    if (!s.part_type.data.exists(c.name)) return;
    if (const api::PartType* record = record_of(c.name, c.record)) {
      if (may(RecordKind::PartType, c.name))
        take_record(c.name, *record);
      else
        leave(AddPartType{c.name, *record});
    }
    auto list = fetched.part_lists.find(c.name);
    if (list == fetched.part_lists.end()) return;
    std::vector<parts::Part> parts = fresh_parts(c.name, list->second);
    if (watch ? watch->others_open(s) : s.journal.listening())
      for (const parts::Part& p : parts) {
        const parts::Part* cached = s.part_type.get_value_inner(c.name, p.ipn);
        if (!cached || p.time_modified > cached->time_modified) wrote_part(c.name, p.ipn);
      }
    s.part_type.apply_import_inner(c.name, std::move(parts));
    s.versions.bump(DataKind::Catalogue);
  }
  void operator()(EmptyPartType& c) {
    if (!may(RecordKind::TypeParts, c.name)) return leave(std::move(c));
    removed.erase(c.name);
    s.misses.forget_type(MissKind::Part, c.name);
    cache::PartTypeDef* type = s.part_type.data.get_mut_value(c.name);
    if (watch && watch->any_written(s) && type) {
      // The parts written since stay: the cache's copies may be newer than the type's emptying. Their
      // removal goes on to the next sync.
      std::vector<int64_t> written;
      for (const auto& e : type->parts.data)
        if (!may_part(c.name, e.key)) written.push_back(e.key);
      const std::unordered_set<int64_t> stay(written.begin(), written.end());
      type->parts.data.retain([&](const auto& e) { return stay.count(e.key) > 0; });
      for (int64_t ipn : written) leave(RemovePart{c.name, ipn});
    } else {
      s.part_type.clear_inner(c.name);
    }
    wrote(RecordKind::TypeParts, c.name);
    s.versions.bump(DataKind::Catalogue);
    // A type that was not cached before these changes made it goes as it came: a part listed before the
    // type's removal does not bring back a type the cache no longer held (the user removed it, say).
    type = s.part_type.data.get_mut_value(c.name);
    if (created.erase(c.name) && type && type->parts.data.len() == 0) {
      s.part_type.data.rm(c.name);
      wrote(RecordKind::PartType, c.name);
    }
  }
  template <class V>
  void operator()(Put<V>& c) {
    auto key = cache::IntoItem<V>::key(c.record);
    if (!may(record_kind_of<V>(), key)) return leave(std::move(c));
    wrote(record_kind_of<V>(), key);
    store<V>(s, std::move(key), std::move(c.record));
  }
  template <class V>
  void operator()(Remove<V>& c) {
    if (!may(record_kind_of<V>(), c.key)) return leave(std::move(c));
    wrote(record_kind_of<V>(), c.key);
    drop<V>(s, c.key);
  }
  template <class V>
  void operator()(Fetch<V>& c) {
    if (!may(record_kind_of<V>(), c.key)) return leave(std::move(c));
    auto& answers = fetched_map<V>(fetched);
    auto it = answers.find(c.key);
    if (it == answers.end()) return;
    wrote(record_kind_of<V>(), c.key);
    if (it->second)
      store<V>(s, c.key, *it->second);
    else
      drop<V>(s, c.key);
  }
};

// ---- the follow-up requests ----

// One request of the plan: what it asks for (for the message of its failure) and how.
struct Request {
  std::string what;
  std::function<Status()> send;
};

// The batch answer for `keys`, each found record stored in the answer's slot of its key (made
// beforehand, so that requests under way at once never change the map's shape). `key_of(record)` and
// `from_wire(missing key)` give the key asked for, or none for one that was not. A key the answer names
// neither found nor missing fails the request: the answer is not the one asked for.
template <class Rec, class Key, class Answer, class KeyOfRec, class FromWire>
Status take_batch(Result<Answer> answer, const std::vector<Key>& keys, std::map<Key, std::optional<Rec>>& out,
                  KeyOfRec key_of, FromWire from_wire) {
  if (!answer) return tl::unexpected(std::move(answer.error()));
  std::set<Key> asked(keys.begin(), keys.end());
  for (Rec& record : answer->found) {
    std::optional<Key> key = key_of(record);
    if (key && asked.erase(*key)) out.find(*key)->second = std::move(record);
  }
  for (const auto& missing : answer->missing)
    if (std::optional<Key> key = from_wire(missing)) asked.erase(*key);
  if (!asked.empty())
    return fail("the answer left out " + std::to_string(asked.size()) + " of the records asked for");
  return {};
}

template <class T>
std::vector<std::vector<T>> chunks_of(const std::vector<T>& all, size_t chunk) {
  std::vector<std::vector<T>> out;
  for (size_t i = 0; i < all.size(); i += chunk)
    out.emplace_back(all.begin() + std::ptrdiff_t(i),
                     all.begin() + std::ptrdiff_t(std::min(all.size(), i + chunk)));
  return out;
}

struct RequestList {
  const api::HttpClient& client;
  const api::Config& cfg;
  std::string_view token;
  size_t chunk;
  std::vector<Request> requests = {};

  // Projects or BOMs by their ipns, through `get_many`. The batch requests name 32-bit ipns: the server
  // holds no other, so another is not found.
  template <class Rec, class GetMany>
  void by_ipn(std::string_view what, const std::set<int64_t>& keys,
              std::map<int64_t, std::optional<Rec>>& out, GetMany get_many) {
    std::vector<int64_t> asked;
    for (int64_t ipn : keys) {
      out.emplace(ipn, std::nullopt);
      if (ipn >= std::numeric_limits<int32_t>::min() && ipn <= std::numeric_limits<int32_t>::max())
        asked.push_back(ipn);
    }
    for (std::vector<int64_t>& keys_sent : chunks_of(asked, chunk)) {
      std::string label = std::to_string(keys_sent.size()) + " " + std::string(what);
      requests.push_back({std::move(label), [this, &out, get_many, keys_sent] {
                            const std::vector<int32_t> wire(keys_sent.begin(), keys_sent.end());
                            return take_batch(
                                get_many(client, cfg, token, wire), keys_sent, out,
                                [](const Rec& r) { return std::optional<int64_t>(r.ipn); },
                                [](int32_t k) { return std::optional<int64_t>(k); });
                          }});
    }
  }

  // Parts by (part type, ipn); the batch request names ipns of 0 or more, and the server holds no other.
  void parts(const std::set<std::pair<std::string, int64_t>>& keys,
             std::map<std::pair<std::string, int64_t>, std::optional<parts::Part>>& out) {
    using Key = std::pair<std::string, int64_t>;
    std::vector<Key> asked;
    for (const Key& key : keys) {
      out.emplace(key, std::nullopt);
      if (key.second >= 0) asked.push_back(key);
    }
    for (std::vector<Key>& keys_sent : chunks_of(asked, chunk)) {
      std::string label = std::to_string(keys_sent.size()) + " parts";
      requests.push_back({std::move(label), [this, &out, keys_sent] {
                            std::vector<api::part::PartRequestKey> wire;
                            wire.reserve(keys_sent.size());
                            for (const Key& k : keys_sent) wire.emplace_back(k.first, uint64_t(k.second));
                            return take_batch(
                                api::part::get_many(client, cfg, token, wire), keys_sent, out,
                                [](const parts::Part& p) {
                                  return std::optional<Key>(Key{p.ptype, p.ipn});
                                },
                                [](const api::PartKey& k) { return std::optional<Key>(k); });
                          }});
    }
  }

  // Containers by their serials; one whose serial is not known, alone by its ipn.
  void containers(const std::map<int64_t, std::string>& keys,
                  std::map<int64_t, std::optional<containers::Container>>& out) {
    std::vector<int64_t> by_serial;
    for (const auto& [ipn, sn] : keys) {
      auto slot = out.emplace(ipn, std::nullopt).first;
      if (!sn.empty()) {
        by_serial.push_back(ipn);
        continue;
      }
      requests.push_back({"container " + std::to_string(ipn), [this, slot]() -> Status {
                            auto box = api::container::get(client, cfg, token, slot->first);
                            if (box)
                              slot->second = std::move(*box);
                            else if (box.error().kind != ErrorKind::NotFound)
                              return tl::unexpected(std::move(box.error()));
                            return {};
                          }});
    }
    for (std::vector<int64_t>& keys_sent : chunks_of(by_serial, chunk)) {
      // Serials are unique: one found under another ipn means that the container asked for is gone.
      std::map<std::string, int64_t> ipn_of;
      for (int64_t ipn : keys_sent) ipn_of.emplace(keys.at(ipn), ipn);
      std::string label = std::to_string(keys_sent.size()) + " containers";
      requests.push_back({std::move(label), [this, &out, keys_sent, ipn_of] {
                            std::vector<std::string> wire;
                            for (const auto& [sn, ipn] : ipn_of) wire.push_back(sn);
                            auto asked_ipn = [&](const std::string& sn) -> std::optional<int64_t> {
                              auto it = ipn_of.find(sn);
                              if (it == ipn_of.end()) return std::nullopt;
                              return it->second;
                            };
                            return take_batch(
                                api::container::get_many(client, cfg, token, wire), keys_sent, out,
                                [&](const containers::Container& box) {
                                  auto ipn = asked_ipn(box.sn);
                                  return ipn == box.ipn ? ipn : std::nullopt;
                                },
                                asked_ipn);
                          }});
    }
  }

  // The records of the named part types, from the list of them all (no request names a type by its name);
  // a name the server does not list gets none.
  void part_types(const std::set<std::string>& names,
                  std::map<std::string, api::PartType, std::less<>>& out) {
    if (names.empty()) return;
    requests.push_back({"the part types", [this, &names, &out]() -> Status {
                          auto all = api::part_type::get_all(client, cfg, token);
                          if (!all) return tl::unexpected(std::move(all.error()));
                          for (api::PartType& t : *all)
                            if (names.count(t.name) && !out.count(t.name)) out.emplace(t.name, std::move(t));
                          return {};
                        }});
  }

  // Each part list alone (a type without parts answers an empty list).
  void part_lists(const std::set<std::string>& names, std::map<std::string, std::vector<parts::Part>>& out) {
    for (const std::string& name : names) {
      auto slot = out.emplace(name, std::vector<parts::Part>()).first;
      // The name is the server's: quoted short, as the download names a type.
      requests.push_back({"the parts of type '" + quote_outside(name) + "'", [this, slot]() -> Status {
                            auto list = cache::PartCache::send_get_all(client, cfg, token, slot->first);
                            if (!list) return tl::unexpected(std::move(list.error()));
                            slot->second = std::move(*list);
                            return {};
                          }});
    }
  }
};

}  // namespace

ChangeList read_change_list(std::string_view text) {
  return ListReader(text).read();
}

FetchPlan plan_fetches(const DataCacheInner& s, const std::vector<Change>& changes) {
  FetchPlan plan;
  Gains& gains = plan.gains;
  // Part types the changes before the current one create for sure (a part stored in them), or may
  // create (a part fetched into them, when the fetch succeeds). No change removes a part type.
  std::set<std::string, std::less<>> created, maybe_created;
  auto cached = [&](const std::string& name) { return s.part_type.data.exists(name); };
  // Keys the changes add that are not cached, each counted once.
  std::map<std::string, std::unordered_set<int64_t>, std::less<>> new_parts;
  auto new_part = [&](const std::string& ptype, int64_t ipn) {
    if (!s.part_type.exists_inner(ptype, ipn)) new_parts[ptype].insert(ipn);
  };
  std::unordered_set<int64_t> new_prjs, new_boms, new_containers, new_orders, new_produced;
  std::set<std::string, std::less<>> new_types, new_sources, new_distributors;
  std::map<int64_t, std::string> put_serials;  // containers stored by the changes -> their serials
  auto gain = [](auto& set, const auto& store, const auto& key) {
    if (!store.exists(key)) set.insert(key);
  };
  for (const Change& change : changes) {
    if (auto* c = std::get_if<PutPart>(&change)) {
      if (!cached(c->ptype)) new_types.insert(c->ptype);
      new_part(c->ptype, c->ipn);
      created.insert(c->ptype);
    } else if (auto* c = std::get_if<FetchPart>(&change)) {
      plan.parts.emplace(c->ptype, c->ipn);
      if (!cached(c->ptype)) new_types.insert(c->ptype);
      new_part(c->ptype, c->ipn);
      maybe_created.insert(c->ptype);
    } else if (auto* c = std::get_if<AddPartType>(&change)) {
      if (!cached(c->name) && !created.count(c->name)) plan.part_lists.insert(c->name);
      if (!c->record) plan.part_types.insert(c->name);
      if (!cached(c->name)) new_types.insert(c->name);
      created.insert(c->name);
    } else if (auto* c = std::get_if<ReimportPartType>(&change)) {
      if (cached(c->name) || created.count(c->name) || maybe_created.count(c->name)) {
        plan.part_lists.insert(c->name);
        if (!c->record) plan.part_types.insert(c->name);
      }
    } else if (auto* c = std::get_if<Put<prjs::Prj>>(&change)) {
      gain(new_prjs, s.prj.data, c->record.ipn);
    } else if (auto* c = std::get_if<Fetch<prjs::Prj>>(&change)) {
      plan.prjs.insert(c->key);
      gain(new_prjs, s.prj.data, c->key);
    } else if (auto* c = std::get_if<Put<boms::Bom>>(&change)) {
      gain(new_boms, s.bom.data, c->record.ipn);
    } else if (auto* c = std::get_if<Fetch<boms::Bom>>(&change)) {
      plan.boms.insert(c->key);
      gain(new_boms, s.bom.data, c->key);
    } else if (auto* c = std::get_if<Put<containers::Container>>(&change)) {
      gain(new_containers, s.container.data, c->record.ipn);
      put_serials[c->record.ipn] = c->record.sn;
    } else if (auto* c = std::get_if<Fetch<containers::Container>>(&change)) {
      // Asked for by the serial it is known by: from a change before this one, else from the cache.
      if (!plan.containers.count(c->key)) {
        const containers::Container* box = s.container.data.get_value(c->key);
        auto put = put_serials.find(c->key);
        plan.containers.emplace(c->key, put != put_serials.end() ? put->second
                                        : box                    ? box->sn
                                                                 : std::string());
      }
      gain(new_containers, s.container.data, c->key);
    } else if (auto* c = std::get_if<Put<production::OrderSource>>(&change)) {
      gain(new_sources, s.production_sources.data, c->record.name);
    } else if (auto* c = std::get_if<Put<production::ProductionOrder>>(&change)) {
      gain(new_orders, s.production_orders.data, c->record.id);
    } else if (auto* c = std::get_if<Put<production::ProducedProject>>(&change)) {
      gain(new_produced, s.produced_projects.data, c->record.id);
    } else if (auto* c = std::get_if<Put<api::distributor::Distributor>>(&change)) {
      gain(new_distributors, s.distributors.data, c->record.name);
    }
  }
  for (const auto& [ptype, ipns] : new_parts) gains.parts.emplace(ptype, ipns.size());
  gains.part_types = new_types.size();
  gains.prjs = new_prjs.size();
  gains.boms = new_boms.size();
  gains.containers = new_containers.size();
  gains.sources = new_sources.size();
  gains.orders = new_orders.size();
  gains.produced = new_produced.size();
  gains.distributors = new_distributors.size();
  return plan;
}

Result<Fetched> send_fetches(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                             const FetchPlan& plan, size_t chunk, size_t in_flight) {
  Fetched out;
  RequestList list{client, cfg, token, std::max<size_t>(chunk, 1)};
  list.by_ipn("projects", plan.prjs, out.prjs, api::prj::get_many);
  list.by_ipn("BOMs", plan.boms, out.boms, api::bom::get_many);
  list.parts(plan.parts, out.parts);
  list.containers(plan.containers, out.containers);
  list.part_lists(plan.part_lists, out.part_lists);
  list.part_types(plan.part_types, out.part_types);
  const std::vector<Request>& requests = list.requests;

  // Once one request failed, the rest are not sent: nothing of the list applies anyway.
  std::vector<std::optional<Error>> failures(requests.size());
  std::atomic<bool> failed{false};
  run_in_flight(requests.size(), in_flight, [&](size_t i) {
    if (failed) return;
    Status done = requests[i].send();
    if (done) return;
    failures[i] = Error("the follow-up fetch of " + requests[i].what + " failed: " + done.error().message,
                        done.error().kind);
    failed = true;
  });
  if (!failed) return out;
  // A refused session speaks first: it logs out.
  const Error* first = nullptr;
  for (const auto& f : failures) {
    if (f && (!first || (f->kind == ErrorKind::Auth && first->kind != ErrorKind::Auth))) first = &*f;
  }
  return tl::unexpected(*first);
}

std::vector<Undone> apply_changes(DataCacheInner& s, std::vector<Change>& changes, Fetched& fetched,
                                  const Gains& gains, const MergeWatch* watch) {
  make_room(s, gains);
  Apply apply{s, fetched, watch};
  for (; apply.current < changes.size(); ++apply.current) std::visit(apply, changes[apply.current]);
  apply.settle_all();
  return std::move(apply.undone);
}

namespace {

// The record a change replaces or removes whole, whatever came before it; none for a change to a whole
// part type, whose effect on its parts depends on what the cache holds.
using RecordKey = std::tuple<RecordKind, std::string, int64_t>;

template <class Key>
RecordKey record_key(RecordKind kind, const Key& key) {
  if constexpr (std::is_integral_v<Key>)
    return {kind, std::string(), int64_t(key)};
  else
    return {kind, std::string(key), 0};
}

struct WholeRecord {
  std::optional<RecordKey> operator()(const PutPart& c) const {
    return RecordKey{RecordKind::Part, c.ptype, c.ipn};
  }
  std::optional<RecordKey> operator()(const RemovePart& c) const {
    return RecordKey{RecordKind::Part, c.ptype, c.ipn};
  }
  std::optional<RecordKey> operator()(const FetchPart& c) const {
    return RecordKey{RecordKind::Part, c.ptype, c.ipn};
  }
  template <class V>
  std::optional<RecordKey> operator()(const Put<V>& c) const {
    return record_key(record_kind_of<V>(), cache::IntoItem<V>::key(c.record));
  }
  template <class V>
  std::optional<RecordKey> operator()(const Remove<V>& c) const {
    return record_key(record_kind_of<V>(), c.key);
  }
  template <class V>
  std::optional<RecordKey> operator()(const Fetch<V>& c) const {
    return record_key(record_kind_of<V>(), c.key);
  }
  template <class C>
  std::optional<RecordKey> operator()(const C&) const {
    return std::nullopt;
  }
};

// The part type a change concerns: the type it names, or the type of the part it changes; none for the
// other kinds.
const std::string* part_type_of(const Change& change) {
  return std::visit(
      [](const auto& c) -> const std::string* {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, PutPart> || std::is_same_v<C, RemovePart> || std::is_same_v<C, FetchPart>)
          return &c.ptype;
        else if constexpr (std::is_same_v<C, AddPartType> || std::is_same_v<C, ReimportPartType> ||
                           std::is_same_v<C, EmptyPartType>)
          return &c.name;
        else
          return nullptr;
      },
      change);
}

}  // namespace

std::vector<Carried> keep_last_of_each(std::vector<Carried> changes) {
  std::set<RecordKey> later;                          // records with a later change kept
  std::set<std::string, std::less<>> emptied_later;  // part types with a later EmptyPartType kept
  // Part types -> the next change of the type kept, when it is an AddPartType: whether it carries the record.
  struct NextAdd {
    bool add = false;
    bool record = false;
  };
  std::map<std::string, NextAdd, std::less<>> next_of_type;
  std::vector<Carried> kept;
  kept.reserve(changes.size());
  for (size_t i = changes.size(); i-- > 0;) {
    const Change& change = changes[i].change;
    const auto* add = std::get_if<AddPartType>(&change);
    bool keep = true;
    if (add) {
      // One that carries no record reads it from the server's list, which may no longer hold the type: it
      // does not take the place of one that carries it.
      auto next = next_of_type.find(add->name);
      keep = next == next_of_type.end() || !next->second.add || (!next->second.record && add->record);
    } else if (const auto* emptied = std::get_if<EmptyPartType>(&change)) {
      keep = emptied_later.insert(emptied->name).second;
    } else if (std::optional<RecordKey> key = std::visit(WholeRecord{}, change)) {
      keep = later.insert(std::move(*key)).second;
    }
    if (!keep) continue;
    if (const std::string* type = part_type_of(change))
      next_of_type[*type] = NextAdd{add != nullptr, add && add->record};
    kept.push_back(std::move(changes[i]));
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

const Carry* carry_of(const DataCacheInner& s) {
  const Carry* carry = s.sync_carry.get();
  if (!carry || carry->generation != s.generation || s.last_sync_time != carry->since) return nullptr;
  return carry;
}

std::optional<DateTime> snapshot_sync_time(const DataCacheInner& s) {
  std::optional<DateTime> at = s.last_sync_time;
  if (const Carry* carry = carry_of(s))
    for (const Carried& c : carry->changes) at = at ? std::min(*at, c.listed_since) : c.listed_since;
  return at;
}

}  // namespace sync

namespace {

constexpr std::string_view kLogTarget = "qm_api::data";

// How far back a sync starts from the server's clock: a change the server records with an earlier time
// but makes visible a moment later is still asked for. Applying a change twice is harmless.
constexpr std::chrono::seconds kOverlap{2};
// A client clock further off the server's than this is worth a warning (once).
constexpr std::chrono::seconds kFarClock{30};
// While the change list stays unreadable, a full download takes its place at most this often.
constexpr std::chrono::hours kUnreadableRetry{1};

// What a change-log request needs, copied in one read section; none without a token or a sync time.
struct SyncPlan {
  Session session;
  DateTime since;
  uint64_t generation = 0;
  std::shared_ptr<const sync::Carry> carry;  // what the last sync left to this one, if any
};

std::optional<SyncPlan> plan_sync(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) -> std::optional<SyncPlan> {
    if (!s.token || !s.last_sync_time) return std::nullopt;
    std::shared_ptr<const sync::Carry> carry;
    if (const sync::Carry* c = sync::carry_of(s); c && !c->changes.empty()) carry = s.sync_carry;
    return SyncPlan{Session{s.config, *s.token}, *s.last_sync_time, s.generation, std::move(carry)};
  });
}

DateTime shifted(const DateTime& t, std::chrono::milliseconds by) {
  using namespace std::chrono;
  const nanoseconds total = seconds(t.unix_seconds()) + nanoseconds(t.nanos()) + by;
  const seconds whole = floor<seconds>(total);
  return DateTime::from_unix(whole.count(), uint32_t((total - whole).count())).value_or(t);
}

void warn(const std::string& line) {
  log::write(log::Level::Warn, kLogTarget, line);
}

}  // namespace

DateTime DataCache::server_now() const {
  std::chrono::milliseconds offset{0};
  if (auto server = client_.server_clock_offset()) {
    offset = *server;
    if (std::chrono::abs(offset) > kFarClock && !sync_memo_->clock_logged.exchange(true)) {
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::abs(offset)).count();
      warn("[qm-api] sync: this computer's clock is " + std::to_string(secs) + " s " +
           (offset.count() < 0 ? "ahead of" : "behind") + " the server's; syncs follow the server's clock");
    }
  }
  return shifted(DateTime::now(), offset);
}

DateTime DataCache::sync_time_now() const {
  return shifted(server_now(), -kOverlap);
}

std::optional<sync::ListAnswer> DataCache::read_change_log(const Session& session, const DateTime& since) {
  // From before the list is asked for until its changes apply, what the cache writes is not undone by them.
  auto watch = std::make_shared<MergeWatch>(*this);
  const DateTime started = sync_time_now();
  auto text = api::changelog::get_since_text(client_, session.config, session.token.token, since);
  if (!text) {
    note_failure(text.error());
    if (text.error().kind == ErrorKind::Auth) refuse_session(session, text.error().message);
    return std::nullopt;
  }
  // Compared with the server's clock as this answer's Date shows it: a legitimate sync time is never
  // later than the server's time when it was taken, whatever the answer's way back took.
  const DateTime server = server_now();
  const bool ahead = since > shifted(server, kOverlap);
  sync::ListAnswer answer{session.config, since, started, sync::read_change_list(*text), ahead, std::move(watch)};
  std::lock_guard lock(sync_memo_->mutex);
  if (!ahead) {
    sync_memo_->ahead_logged = false;
  } else if (!sync_memo_->ahead_logged) {
    sync_memo_->ahead_logged = true;
    warn("[qm-api] sync: the sync position " + since.to_rfc3339() + " is later than the server's clock (" +
         server.to_rfc3339() + "), so no change would reach the cache; everything is downloaded again");
  }
  if (answer.list.unreadable.empty()) {
    sync_memo_->unreadable_logged = false;
  } else if (!sync_memo_->unreadable_logged) {
    sync_memo_->unreadable_logged = true;
    warn("[qm-api] sync: the change list cannot be read (" + answer.list.unreadable +
         "); everything is downloaded again instead, at most once an hour while it stays so");
  }
  return answer;
}

bool DataCache::unreadable_download_due() {
  std::lock_guard lock(sync_memo_->mutex);
  const auto last = sync_memo_->unreadable_download;
  return !last || std::chrono::steady_clock::now() - *last >= kUnreadableRetry;
}

bool DataCache::download_instead_of_sync(const Session& session) {
  if (!full_download(session)) return false;
  update_inv();
  return true;
}

bool DataCache::check_sync_needed() {
  connection_failed_.store(false);
  if (!check_login()) return false;
  const std::optional<SyncPlan> plan = plan_sync(*this);
  if (!plan) return false;
  std::optional<sync::ListAnswer> answer = read_change_log(plan->session, plan->since);
  if (!answer) return false;
  const bool needed = answer->ahead                     ? full_download_due()
                      : answer->list.unreadable.empty() ? !answer->list.changes.empty() || plan->carry
                                                        : unreadable_download_due();
  // Kept for the sync that follows, which then does not ask again. One kept before is let go with no lock
  // held: its watch ends in a write section of the cache.
  std::optional<sync::ListAnswer> earlier;
  std::lock_guard lock(sync_memo_->mutex);
  earlier = std::move(sync_memo_->pending);
  sync_memo_->pending.reset();
  if (needed) sync_memo_->pending = std::move(answer);
  return needed;
}

bool DataCache::sync_incremental() {
  connection_failed_.store(false);
  if (!check_login()) return false;
  const std::optional<SyncPlan> plan = plan_sync(*this);
  if (!plan) return false;
  const api::Config& cfg = plan->session.config;
  const std::string_view token = plan->session.token.token;

  std::optional<sync::ListAnswer> answer;
  {
    std::optional<sync::ListAnswer> kept;  // let go after the lock: its watch ends in a write section
    std::lock_guard lock(sync_memo_->mutex);
    kept = std::move(sync_memo_->pending);
    sync_memo_->pending.reset();
    if (kept && same_server(kept->server, cfg) && kept->since == plan->since) answer = std::move(kept);
  }
  if (!answer) answer = read_change_log(plan->session, plan->since);
  if (!answer) return false;
  sync::ChangeList& list = answer->list;

  // The download holds every change, and its sync time comes from the server's clock.
  if (answer->ahead) return full_download_due() && download_instead_of_sync(plan->session);
  if (!list.unreadable.empty()) {
    if (!unreadable_download_due()) return false;
    {
      std::lock_guard lock(sync_memo_->mutex);
      sync_memo_->unreadable_download = std::chrono::steady_clock::now();
    }
    if (!download_instead_of_sync(plan->session)) return false;
    // The download holds every change of the list, which was answered before it began: the next sync
    // starts after the list's entries, the unreadable ones among them.
    with_write([&](DataCacheInner& s) {
      if (!list.newest || !same_server(s.config, cfg) || !s.last_sync_time) return;
      // Not past the server's clock at the download's start, whatever time the list gave.
      s.last_sync_time =
          std::max(*s.last_sync_time, std::min(*list.newest, shifted(*s.last_sync_time, kOverlap)));
    });
    return true;
  }
  if (list.changes.empty() && !plan->carry) return true;

  try {
    // What the last sync left undone comes first: it was listed before this list.
    const size_t carried = plan->carry ? plan->carry->changes.size() : 0;
    std::vector<sync::Change> changes;
    changes.reserve(carried + list.changes.size());
    if (plan->carry)
      for (const sync::Carried& c : plan->carry->changes) changes.push_back(c.change);
    std::move(list.changes.begin(), list.changes.end(), std::back_inserter(changes));
    const sync::FetchPlan needs =
        with_read([&](const DataCacheInner& s) { return sync::plan_fetches(s, changes); });
    Result<sync::Fetched> fetched = sync::send_fetches(client_, cfg, token, needs);
    if (!fetched) {
      // Nothing applies and the sync time stays: the next sync asks for the same changes again.
      note_failure(fetched.error());
      if (fetched.error().kind == ErrorKind::Auth) refuse_session(plan->session, fetched.error().message);
      if (fetched.error().kind != ErrorKind::Ended)
        warn("[qm-api] sync: the changes are not applied, " + fetched.error().message);
      return false;
    }
    // From the server's clock, never later than the newest change listed, never earlier than before; an
    // empty list leaves it.
    const DateTime position =
        list.newest ? std::max(plan->since, std::min(answer->started, *list.newest)) : plan->since;
    return with_write([&](DataCacheInner& s) {
      struct Closing {
        MergeWatch* watch;
        DataCacheInner& s;
        ~Closing() {
          if (watch) watch->close(s);
        }
      } closing{answer->watch.get(), s};
      // Another server, or the data replaced since the list was asked for (a download, a snapshot, another
      // sync): these changes are not the ones that follow it.
      if (!same_server(s.config, cfg) || s.last_sync_time != plan->since || s.generation != plan->generation)
        return false;
      std::vector<sync::Undone> undone =
          sync::apply_changes(s, changes, *fetched, needs.gains, answer->watch.get());
      // A change left undone, its record written since the list was asked for, goes on to the next sync
      // (sync::Carry says why that loses nothing); the position moves past the list all the same.
      std::shared_ptr<const sync::Carry> next;
      if (!undone.empty()) {
        std::vector<sync::Carried> left;
        left.reserve(undone.size());
        for (sync::Undone& u : undone)
          left.push_back({u.from < carried ? plan->carry->changes[u.from].listed_since : plan->since,
                          std::move(u.change)});
        next = std::make_shared<const sync::Carry>(
            sync::Carry{s.generation, position, sync::keep_last_of_each(std::move(left))});
      }
      s.last_sync_time = position;
      s.sync_carry = std::move(next);
      s.last_updated = DateTime::now();
      return true;
    });
  } catch (const std::bad_alloc&) {
    // Each change is applied whole or not at all; the sync time and what was carried stay, so the next
    // sync applies them and the list again.
    return false;
  }
}

}  // namespace qm::data
