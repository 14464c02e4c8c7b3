// The record families of the stateful test server: each change stores the record and logs the
// change-log entry the client's incremental sync applies.
#include <algorithm>
#include <set>

#include "state.hpp"
#include "state_util.hpp"

namespace qm::test {

using changelog::ChangeType;
using changelog::EntityType;

namespace {

// Looks a key up without creating an entry, as operator[] would. The result points to const or to
// mutable records as the map passed in is const or not, and is null when the key is absent.
template <class Map, class Key>
auto* find_in(Map& m, const Key& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// The callers settle the key first: assign_key fills in the record's own id or ipn, so the map key
// and the field inside the record agree. The reference returned is to the stored record, not to
// the argument.
template <class Map>
const typename Map::mapped_type& ServerState::put_keyed(Map& map, const typename Map::key_type& key,
                                                        typename Map::mapped_type record, EntityType type) {
  // Must be asked before map[key] below, which creates the entry and would make every change look
  // like an update.
  const bool existed = map.count(key) > 0;
  auto& stored = map[key] = std::move(record);
  log_record_change(type, existed, value_of(stored));
  return stored;
}

// An absent key changes nothing and logs nothing, so removing the same record twice leaves one
// delete entry.
template <class Map, class Key>
void ServerState::remove_keyed(Map& map, const Key& key, EntityType type) {
  auto it = map.find(key);
  if (it == map.end()) return;
  // The log entry carries the whole record, so it is built while the record still exists.
  json::Value data = value_of(it->second);
  map.erase(it);
  log_change(type, ChangeType::Delete, std::move(data));
}

// BOMs and projects keep their versions in a plain list, where the version's name is its identity:
// a version of the same name is overwritten in place, a new name goes to the end. The entry names
// the version but does not carry its content.
template <class Record, class Version>
void ServerState::put_version(Record& record, Version version, EntityType type, const char* ipn_key) {
  // Copied because the version is moved into the record before the log entry needs its name.
  const std::string name = version.version;
  Version* old = record.get_ver_mut(name);
  const bool existed = old != nullptr;
  if (old) {
    *old = std::move(version);
  } else {
    record.versions.push_back(std::move(version));
  }
  record.time_modified = now();
  log_record_change(type, existed,
                    object({{ipn_key, json::Value(record.ipn)}, {"version", json::Value(name)}}));
}

template <class Record>
void ServerState::remove_version(Record& record, std::string_view version, EntityType type,
                                 const char* ipn_key) {
  // The view may point into the very version that rm_ver removes, so the name is copied for the
  // log entry.
  const std::string name(version);
  record.rm_ver(name);
  record.time_modified = now();
  log_change(type, ChangeType::Delete,
             object({{ipn_key, json::Value(record.ipn)}, {"version", json::Value(name)}}));
}

// ---- part types ----

const PartTypeEntry* ServerState::part_type(std::string_view name) const {
  return find_in(part_types_, name);
}

const PartTypeEntry* ServerState::part_type_by_id(int32_t id) const {
  for (const auto& [name, t] : part_types_)
    if (t.meta.id == id) return &t;
  return nullptr;
}

// The stored meta keeps the total at 0; the count is filled into a copy, so adding or dropping
// parts needs no bookkeeping here.
api::PartType ServerState::part_type_record(const PartTypeEntry& entry) const {
  api::PartType t = entry.meta;
  t.total = int32_t(entry.parts.size());
  return t;
}

// Also reached from store_part when a part names a type that does not exist yet; such a type
// starts without info keys.
const PartTypeEntry& ServerState::add_part_type(std::string name, std::vector<std::string> info_keys) {
  auto& entry = part_types_[name];
  entry.meta = api::PartType{next_part_type_id_++, std::move(name), 0, std::nullopt, std::move(info_keys)};
  log_change(EntityType::PartTypes, ChangeType::Insert, value_of(part_type_record(entry)));
  return entry;
}

// The client holds parts inside their type, so a single "parttypes" delete stands for all of them
// and no delete is logged for each part.
void ServerState::remove_part_type(std::string_view name) {
  auto it = part_types_.find(name);
  if (it == part_types_.end()) return;
  // Taken before the parts go, so the entry's total is the count at removal: a type with three
  // parts logs 3, not 0.
  json::Value data = value_of(part_type_record(it->second));
  // The ipns are gathered first because drop_part erases from the map this loop walks.
  std::vector<int64_t> ipns;
  for (const auto& [ipn, p] : it->second.parts) ipns.push_back(ipn);
  for (int64_t ipn : ipns) drop_part(*find_part(ipn));
  // Last, because drop_part looks the type up by name for each part.
  part_types_.erase(it);
  log_change(EntityType::PartTypes, ChangeType::Delete, std::move(data));
}

// ---- parts ----

parts::Part* ServerState::find_part(int64_t ipn) {
  auto it = part_type_of_.find(ipn);
  if (it == part_type_of_.end()) return nullptr;
  // The type is used without a check: an ipn is in part_type_of_ only while its type is in
  // part_types_ and holds the part. Code that changes one of the two must change the other.
  return find_in(part_types_.find(it->second)->second.parts, ipn);
}

// The cast only lets both constnesses share one lookup; find_part changes nothing.
const parts::Part* ServerState::part(int64_t ipn) const {
  return const_cast<ServerState*>(this)->find_part(ipn);
}

const parts::Part* ServerState::part(std::string_view ptype, int64_t ipn) const {
  const PartTypeEntry* t = part_type(ptype);
  return t ? find_in(t->parts, ipn) : nullptr;
}

std::vector<const parts::Part*> ServerState::parts_with_mpn(std::string_view mpn) const {
  std::vector<const parts::Part*> out;
  auto [first, last] = parts_by_mpn_.equal_range(std::string(mpn));
  for (auto it = first; it != last; ++it) out.push_back(part(it->second));
  // Equal keys of an unordered multimap come in no set order; sorting by ipn gives callers the
  // same list each time.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->ipn < b->ipn; });
  return out;
}

// The type entry is overwritten but the mpn entry is added, so a part indexed twice would be found
// twice under its mpn. An old version of the part must be unindexed first.
void ServerState::index_part(const parts::Part& p) {
  part_type_of_[p.ipn] = p.ptype;
  parts_by_mpn_.emplace(p.mpn, p.ipn);
}

// Needs the part as it was indexed: given a part whose mpn has already changed, it would search
// under the new mpn and leave the old entry behind.
void ServerState::unindex_part(const parts::Part& p) {
  part_type_of_.erase(p.ipn);
  auto [first, last] = parts_by_mpn_.equal_range(p.mpn);
  for (auto it = first; it != last; ++it)
    if (it->second == p.ipn) {
      // Several parts may share an mpn. With parts 5 and 9 under one mpn, dropping 9 must leave 5,
      // so one entry is erased and not the whole key. The loop stops there because the erased
      // iterator cannot be advanced.
      parts_by_mpn_.erase(it);
      break;
    }
}

// Leaves the stock history and other parts' alternate links alone; remove_part clears the links
// itself. The reference passed in is dead afterwards.
void ServerState::drop_part(parts::Part& p) {
  // Both are copied because the last line destroys the part they come from.
  const int64_t ipn = p.ipn;
  const std::string ptype = p.ptype;
  unindex_part(p);
  // The keys sort by ipn first, so a part's offers form one unbroken run. Each is removed from
  // both offer maps, which must hold the same ids.
  for (auto it = dist_part_ids_.lower_bound({ipn, ""});
       it != dist_part_ids_.end() && it->first.first == ipn;) {
    dist_parts_.erase(it->second);
    it = dist_part_ids_.erase(it);
  }
  part_types_.find(ptype)->second.parts.erase(ipn);
}

// Replaces a part in four steps: the old one leaves the indexes, the type is found or made, the
// offer ids are matched to the new offers, and the new part is stored and indexed. The part itself
// is not logged, so put_part and put_dist_part can each log their own kind of entry.
std::pair<const parts::Part*, bool> ServerState::store_part(parts::Part p) {
  assign_key(p.ipn, next_ipn_);
  parts::Part* old = find_part(p.ipn);
  const bool existed = old != nullptr;
  if (old) {
    if (old->ptype != p.ptype) {
      // Changing type removes the old part with its offer ids, so its offers get new ids below. A
      // part that stays in its type keeps them.
      drop_part(*old);
    } else {
      unindex_part(*old);
    }
  }
  auto type = part_types_.find(p.ptype);
  // Creating the type logs its "parttypes" insert at once, ahead of the entry the caller logs for
  // the part, so the client knows the type before a part arrives in it.
  if (type == part_types_.end()) type = part_types_.find(add_part_type(p.ptype, {}).meta.name);
  // Offers: stamped with the part, each with its id; ids of offers no longer there are dropped.
  std::set<std::string> names;
  for (auto& [name, offer] : p.dist) {
    offer.ptype = p.ptype;
    offer.part_ipn = p.ipn;
    names.insert(name);
    // An offer already known keeps its id. If part 12 has an offer at "A" with id 3 and now comes
    // with "A" and "B" while the next id is 7, "A" stays 3, "B" becomes 7 and the next id is 8.
    auto [it, added] = dist_part_ids_.try_emplace({p.ipn, name}, next_dist_part_id_);
    if (added) dist_parts_[next_dist_part_id_++] = DistPartRef{it->second, p.ipn, name};
  }
  for (auto it = dist_part_ids_.lower_bound({p.ipn, ""});
       it != dist_part_ids_.end() && it->first.first == p.ipn;) {
    if (names.count(it->first.second)) {
      ++it;
      continue;
    }
    dist_parts_.erase(it->second);
    it = dist_part_ids_.erase(it);
  }
  auto& stored = type->second.parts[p.ipn];
  stored = std::move(p);
  // Indexed from the stored part, since p has been moved from.
  index_part(stored);
  return {&stored, existed};
}

const parts::Part& ServerState::put_part(parts::Part p) {
  // The client keeps parts inside their part type: a part that moves leaves the old type first.
  const parts::Part* old = p.ipn == 0 ? nullptr : find_part(p.ipn);
  // Decided before store_part, which destroys the old part when the type changes.
  const bool moved = old && old->ptype != p.ptype;
  if (moved) log_change(EntityType::Parts, ChangeType::Delete, value_of(*old));
  auto [stored, existed] = store_part(std::move(p));
  // A part that moved was just logged as deleted, so it goes out as an insert even though its ipn
  // existed.
  log_record_change(EntityType::Parts, existed && !moved, value_of(*stored));
  return *stored;
}

void ServerState::remove_part(int64_t ipn) {
  parts::Part* p = find_part(ipn);
  if (!p) return;
  json::Value data = value_of(*p);
  // Dropped before the search for links, so a part that lists itself as an alternate is not found
  // and stored again.
  drop_part(*p);
  // Collected first, because put_part changes the maps being walked here.
  std::vector<int64_t> linked;
  for (const auto& [name, t] : part_types_)
    for (const auto& [other, q] : t.parts)
      if (std::find(q.alternates.begin(), q.alternates.end(), ipn) != q.alternates.end())
        linked.push_back(other);
  for (int64_t other : linked) {
    // Edited as a copy: put_part compares the part it is given with the stored one and unindexes
    // the stored one.
    parts::Part q = *find_part(other);
    q.rm_alternate(ipn);
    q.time_modified = now();
    put_part(std::move(q));
  }
  // Logged after the updates of the linked parts, so a client applying the log in order has no
  // link left to the part when it goes.
  log_change(EntityType::Parts, ChangeType::Delete, std::move(data));
}

const std::vector<parts::history::PartStockHistoryEntry>& ServerState::stock_history(int64_t ipn) const {
  // A shared empty list lets a const method return a reference for a part without history, where
  // operator[] would add an entry.
  static const std::vector<parts::history::PartStockHistoryEntry> kNone;
  auto it = history_.find(ipn);
  return it == history_.end() ? kNone : it->second;
}

// ---- distributor offers of parts ----

std::optional<DistPartRef> ServerState::dist_part(int64_t id) const {
  auto it = dist_parts_.find(id);
  if (it == dist_parts_.end()) return std::nullopt;
  return it->second;
}

std::vector<DistPartRef> ServerState::dist_parts_of(std::string_view dist_name) const {
  std::vector<DistPartRef> out;
  for (const auto& [id, ref] : dist_parts_)
    if (ref.dist_name == dist_name) out.push_back(ref);
  return out;
}

// Comes in order of distributor name, whereas dist_parts_of comes in order of offer id.
std::vector<DistPartRef> ServerState::dist_parts_of_part(int64_t part_ipn) const {
  std::vector<DistPartRef> out;
  for (auto it = dist_part_ids_.lower_bound({part_ipn, ""});
       it != dist_part_ids_.end() && it->first.first == part_ipn; ++it)
    out.push_back(dist_parts_.at(it->second));
  return out;
}

// Joins the offer's reference, its part, the part's type and the distributor. Part and offer are
// read without checks because store_part and drop_part remove an offer's id together with the
// offer.
std::optional<api::distributor::DistPart> ServerState::dist_part_record(int64_t id) const {
  auto ref = dist_part(id);
  if (!ref) return std::nullopt;
  const parts::Part* p = part(ref->part_ipn);
  const parts::DistPart& offer = p->dist.at(ref->dist_name);
  api::distributor::DistPart out;
  const auto* d = distributor_by_name(ref->dist_name);
  // An offer is tied to its distributor by name only and may name one that has no record; the id
  // is then 0.
  out.dist_id = d ? d->id : 0;
  out.dist_name = ref->dist_name;
  out.dist_pn = offer.dist_pn;
  out.id = id;
  out.ptype = p->ptype;
  out.ptype_id = part_type(p->ptype)->meta.id;
  out.part_ipn = p->ipn;
  for (const auto& b : offer.prices) out.prices.push_back({b.price, b.quantity});
  return out;
}

// The part must exist. An offer from a distributor the part already has replaces the old one and
// keeps its id.
int64_t ServerState::put_dist_part(int64_t part_ipn, parts::DistPart offer) {
  parts::Part p = *find_part(part_ipn);
  const std::string name = offer.dist_name;
  const bool existed = p.dist.count(name) > 0;
  p.dist.insert_or_assign(name, std::move(offer));
  p.time_modified = now();
  // Through store_part rather than put_part, so the client gets one "distributorparts" entry and
  // no "parts" update besides.
  store_part(std::move(p));
  const int64_t id = dist_part_ids_.at({part_ipn, name});
  log_record_change(EntityType::DistributorParts, existed,
                    object({{"id", json::Value(id)},
                            {"distName", json::Value(name)},
                            {"ptype", json::Value(part_type_of_.at(part_ipn))},
                            {"partIpn", json::Value(part_ipn)}}));
  return id;
}

void ServerState::remove_dist_part(int64_t id) {
  // A copy of the reference, which stays usable below after store_part has erased the entry.
  auto ref = dist_part(id);
  if (!ref) return;
  parts::Part p = *find_part(ref->part_ipn);
  p.rm_dist(ref->dist_name);
  p.time_modified = now();
  // Storing the part without the offer is what retires its id.
  store_part(std::move(p));
  log_change(EntityType::DistributorParts, ChangeType::Delete,
             object({{"id", json::Value(id)},
                     {"distName", json::Value(ref->dist_name)},
                     {"ptype", json::Value(part_type_of_.at(ref->part_ipn))},
                     {"partIpn", json::Value(ref->part_ipn)}}));
}

// ---- BOMs ----

const boms::Bom* ServerState::bom(int64_t ipn) const {
  return find_in(boms_, ipn);
}

const boms::Bom* ServerState::bom_by_name(std::string_view name) const {
  for (const auto& [ipn, b] : boms_)
    if (b.name == name) return &b;
  return nullptr;
}

// New ipns for parts, BOMs, projects and containers all come from next_ipn_, so two new records of
// different families do not get the same one.
const boms::Bom& ServerState::put_bom(boms::Bom b) {
  const int64_t ipn = assign_key(b.ipn, next_ipn_);
  return put_keyed(boms_, ipn, std::move(b), EntityType::Boms);
}

void ServerState::remove_bom(int64_t ipn) {
  remove_keyed(boms_, ipn, EntityType::Boms);
}

// The BOM must exist: at() throws std::out_of_range for an unknown ipn.
void ServerState::put_bom_version(int64_t ipn, boms::BomVersion version) {
  put_version(boms_.at(ipn), std::move(version), EntityType::BomVersion, "bomIpn");
}

void ServerState::remove_bom_version(int64_t ipn, std::string_view version) {
  remove_version(boms_.at(ipn), version, EntityType::BomVersion, "bomIpn");
}

// ---- projects ----

const prjs::Prj* ServerState::project(int64_t ipn) const {
  return find_in(projects_, ipn);
}

const prjs::Prj* ServerState::project_by_name(std::string_view name) const {
  for (const auto& [ipn, p] : projects_)
    if (p.name == name) return &p;
  return nullptr;
}

const prjs::Prj* ServerState::project_by_mpn(std::string_view mpn) const {
  for (const auto& [ipn, p] : projects_)
    if (p.mpn == mpn) return &p;
  return nullptr;
}

const prjs::Prj& ServerState::put_project(prjs::Prj p) {
  const int64_t ipn = assign_key(p.ipn, next_ipn_);
  return put_keyed(projects_, ipn, std::move(p), EntityType::Projects);
}

void ServerState::remove_project(int64_t ipn) {
  remove_keyed(projects_, ipn, EntityType::Projects);
}

void ServerState::put_project_version(int64_t ipn, prjs::PrjVersion version) {
  put_version(projects_.at(ipn), std::move(version), EntityType::PrjVersion, "prjIpn");
}

void ServerState::remove_project_version(int64_t ipn, std::string_view version) {
  remove_version(projects_.at(ipn), version, EntityType::PrjVersion, "prjIpn");
}

// Walks down from the given version, which need not be stored yet, through the stored versions of
// its sub-projects. If project 5 "v1" is to contain 8 "v2", and 8 "v2" contains 5 "v1", the walk
// meets 5 "v1" again and returns true. Meeting 5 "v2" would not count in itself.
bool ServerState::makes_cycle(int64_t ipn, const prjs::PrjVersion& version) const {
  std::set<std::pair<int64_t, std::string>> seen;
  std::vector<const prjs::Subprj*> todo;
  for (const auto& s : version.sub_projects) todo.push_back(&s);
  while (!todo.empty()) {
    const prjs::Subprj* s = todo.back();
    todo.pop_back();
    if (s->ipn == ipn && s->version == version.version) return true;
    // Visits each project version once, so the walk ends even when other stored projects already
    // form a loop, and shared sub-projects are not walked again.
    if (!seen.insert({s->ipn, s->version}).second) continue;
    const prjs::Prj* sub = project(s->ipn);
    const prjs::PrjVersion* v = sub ? sub->find_ver(s->version) : nullptr;
    // A sub-project or version that is not stored ends that branch and is no cycle.
    if (v)
      for (const auto& next : v->sub_projects) todo.push_back(&next);
  }
  return false;
}

// ---- production ----

const production::OrderSource* ServerState::order_source(std::string_view name) const {
  for (const auto& [id, s] : sources_)
    if (s.name == name) return &s;
  return nullptr;
}

std::optional<int32_t> ServerState::order_source_id(std::string_view name) const {
  for (const auto& [id, s] : sources_)
    if (s.name == name) return id;
  return std::nullopt;
}

const production::OrderSource& ServerState::put_order_source(production::OrderSource source,
                                                             std::optional<std::string> old_name) {
  // With an old name given, the lookup goes by that name alone. The reference may point into
  // source, so it is used only before source is moved.
  const std::string& name = old_name ? *old_name : source.name;
  auto it =
      std::find_if(sources_.begin(), sources_.end(), [&](const auto& e) { return e.second.name == name; });
  if (it != sources_.end() && old_name && *old_name != source.name) {
    // A rename: the client keys sources by name, so the old one goes and the new one comes.
    log_change(EntityType::OrderSources, ChangeType::Delete, value_of(it->second));
    // Only the source is replaced, so it keeps its id and its place in the list through a rename.
    it->second = std::move(source);
    log_change(EntityType::OrderSources, ChangeType::Insert, value_of(it->second));
    return it->second;
  }
  const bool existed = it != sources_.end();
  if (existed) {
    it->second = std::move(source);
  } else {
    sources_.emplace_back(next_source_id_++, std::move(source));
    it = std::prev(sources_.end());
  }
  log_record_change(EntityType::OrderSources, existed, value_of(it->second));
  return it->second;
}

void ServerState::remove_order_source(std::string_view name) {
  auto it =
      std::find_if(sources_.begin(), sources_.end(), [&](const auto& e) { return e.second.name == name; });
  if (it == sources_.end()) return;
  json::Value data = value_of(it->second);
  sources_.erase(it);
  log_change(EntityType::OrderSources, ChangeType::Delete, std::move(data));
}

const production::ProductionOrder* ServerState::order(int32_t id) const {
  return find_in(orders_, id);
}

const production::ProductionOrder& ServerState::put_order(production::ProductionOrder o) {
  using production::ProductionStatus;
  const int32_t id = assign_key(o.id, next_order_id_);
  const production::ProductionOrder* old = order(id);
  // True only on the step into in progress, so saving an order that is already in progress makes
  // no further units. It is worked out before put_keyed overwrites the record that old points to.
  const bool started =
      o.status == ProductionStatus::InProgress && (!old || old->status != ProductionStatus::InProgress);
  // A completion time that the caller supplies is kept.
  if (o.status == ProductionStatus::Completed && !o.time_completed) o.time_completed = now();
  // The order is logged before its produced projects, and the reference stays valid while they are
  // added, since they go into another map.
  const auto& stored = put_keyed(orders_, id, std::move(o), EntityType::ProductionOrders);
  if (started) {
    // One produced project per ordered unit that has none yet.
    for (const auto& line : stored.lines) {
      // Counts the units this order already has for the line's project and version. With 5 ordered
      // and 2 made, k runs over 2, 3 and 4 and three are added; with 5 or more made, none are.
      int32_t made = 0;
      for (const auto& [id, p] : produced_)
        made += p.order_id == stored.id && p.project_mpn == line.project_mpn &&
                p.project_version == line.project_version;
      const prjs::Prj* prj = project_by_mpn(line.project_mpn);
      for (int32_t k = made; k < line.q_ordered; ++k) {
        production::ProducedProject pp;
        pp.project_mpn = line.project_mpn;
        pp.project_version = line.project_version;
        // 0 when no project has the line's mpn or when narrow_ipn gives no value for its ipn.
        pp.prj_ipn = prj ? prjs::narrow_ipn(prj->ipn).value_or(0) : 0;
        pp.order_id = stored.id;
        put_produced(std::move(pp));
      }
    }
  }
  return stored;
}

void ServerState::remove_order(int32_t id) {
  remove_keyed(orders_, id, EntityType::ProductionOrders);
}

const production::ProducedProject* ServerState::produced(int32_t id) const {
  return find_in(produced_, id);
}

// The id and the serial number are drawn from separate counters, so the two need not match.
const production::ProducedProject& ServerState::put_produced(production::ProducedProject p) {
  const int32_t id = assign_key(p.id, next_produced_id_);
  assign_key(p.serial_number, next_serial_);
  return put_keyed(produced_, id, std::move(p), EntityType::ProducedProjects);
}

// ---- containers and sensors ----

const api::ContainerType* ServerState::container_type(int32_t id) const {
  return find_in(container_types_, id);
}

const api::ContainerType* ServerState::container_type_by_name(std::string_view product_name) const {
  for (const auto& [id, t] : container_types_)
    if (t.productName == product_name) return &t;
  return nullptr;
}

const api::ContainerType& ServerState::put_container_type(api::ContainerType t) {
  const int32_t id = assign_key(t.id, next_container_type_id_);
  return put_keyed(container_types_, id, std::move(t), EntityType::ContainerType);
}

void ServerState::remove_container_type(int32_t id) {
  remove_keyed(container_types_, id, EntityType::ContainerType);
}

const containers::Container* ServerState::container(int64_t ipn) const {
  return find_in(containers_, ipn);
}

const containers::Container* ServerState::container_by_sn(std::string_view sn) const {
  for (const auto& [ipn, c] : containers_)
    if (c.sn == sn) return &c;
  return nullptr;
}

const containers::Container& ServerState::put_container(containers::Container c) {
  const int64_t ipn = assign_key(c.ipn, next_ipn_);
  return put_keyed(containers_, ipn, std::move(c), EntityType::Containers);
}

void ServerState::remove_container(int64_t ipn) {
  remove_keyed(containers_, ipn, EntityType::Containers);
}

// Slots are fixed by the container record: this fills or empties an existing one but does not
// create one. Neither failure logs anything.
bool ServerState::place_sensor(int64_t container_ipn, uint16_t x, uint16_t y, std::optional<std::string> sn) {
  containers::Container* c = find_in(containers_, container_ipn);
  if (!c) return false;
  auto slot = c->sensors.find({x, y});
  if (slot == c->sensors.end()) return false;
  slot->second = sn;
  // Putting a sensor into an occupied slot is logged as an insert too, with the new serial number.
  // Emptying a slot is logged as a delete with a null "sn".
  log_change(EntityType::SensorPos, sn ? ChangeType::Insert : ChangeType::Delete,
             object({{"containerIpn", json::Value(container_ipn)},
                     {"x", json::Value(int64_t{x})},
                     {"y", json::Value(int64_t{y})},
                     {"sn", sn ? json::Value(*sn) : json::Value()}}));
  return true;
}

const api::SensorType* ServerState::sensor_type(int32_t id) const {
  return find_in(sensor_types_, id);
}

const api::SensorType* ServerState::sensor_type_by_name(std::string_view name) const {
  for (const auto& [id, t] : sensor_types_)
    if (t.name == name) return &t;
  return nullptr;
}

const api::SensorType& ServerState::put_sensor_type(api::SensorType t) {
  const int32_t id = assign_key(t.id, next_sensor_type_id_);
  return put_keyed(sensor_types_, id, std::move(t), EntityType::SensorTypes);
}

void ServerState::remove_sensor_type(int32_t id) {
  remove_keyed(sensor_types_, id, EntityType::SensorTypes);
}

const sensors::Sensor* ServerState::sensor(std::string_view sn) const {
  return find_in(sensors_, sn);
}

const sensors::Sensor& ServerState::put_sensor(sensors::Sensor s) {
  // Copied because put_keyed takes the key by reference while the sensor is moved into its other
  // argument, which could leave the key empty.
  const std::string sn = s.sn;
  return put_keyed(sensors_, sn, std::move(s), EntityType::Sensors);
}

void ServerState::remove_sensor(std::string_view sn) {
  auto it = sensors_.find(sn);
  if (it == sensors_.end()) return;
  json::Value data = value_of(it->second);
  // remove_keyed is not used here because the entry needs this extra field; it is read from the
  // map key, so it has to be added before the erase.
  data.as_object().emplace_back("serial", json::Value(it->first));
  sensors_.erase(it);
  log_change(EntityType::Sensors, ChangeType::Delete, std::move(data));
}

bool ServerState::report_quantity(std::string_view sn, int64_t quantity) {
  const sensors::Sensor* old = sensor(sn);
  if (!old) return false;
  // Changed as a copy and stored through put_sensor, so the reading reaches the client as an
  // ordinary "sensors" update.
  sensors::Sensor s = *old;
  s.quantity = quantity;
  s.last_updated = now();
  // Uses the sensor's own time, so both records of the reading carry the same moment. It stands
  // before put_sensor, which empties s. A sensor with no registered part leaves no history.
  if (s.part_ipn) history_[*s.part_ipn].push_back({s.sn, quantity, *s.last_updated, s.part_type, s.part_ipn});
  put_sensor(std::move(s));
  return true;
}

// ---- distributors ----

const api::distributor::Distributor* ServerState::distributor(int32_t id) const {
  return find_in(distributors_, id);
}

const api::distributor::Distributor* ServerState::distributor_by_name(std::string_view name) const {
  for (const auto& [id, d] : distributors_)
    if (d.name == name) return &d;
  return nullptr;
}

const api::distributor::Distributor& ServerState::put_distributor(api::distributor::Distributor d) {
  const int32_t id = assign_key(d.id, next_distributor_id_);
  return put_keyed(distributors_, id, std::move(d), EntityType::Distributors);
}

// The mappings go first, each with its own delete entry, then the distributor. Offers in parts
// stay, and dist_part_record finds no distributor of that name for them unless another record has
// it.
void ServerState::remove_distributor(int32_t id) {
  if (!distributor(id)) return;
  // Copies, because remove_field_map erases from field_maps_ and takes views of the names; views
  // into the list itself would be disturbed by the erase.
  std::vector<api::distributor::FieldMap> maps;
  for (const auto& m : field_maps_)
    if (m.dist_id == id) maps.push_back(m);
  for (const auto& m : maps) remove_field_map(id, m.ptype_name, m.dist_field_name);
  remove_keyed(distributors_, id, EntityType::Distributors);
}

// Distributor, part type and distributor field together identify a mapping, so a mapping that
// differs in just one of them is added beside the old one.
const api::distributor::FieldMap& ServerState::put_field_map(api::distributor::FieldMap map) {
  auto it = std::find_if(field_maps_.begin(), field_maps_.end(), [&](const auto& m) {
    return m.dist_id == map.dist_id && m.ptype_name == map.ptype_name &&
           m.dist_field_name == map.dist_field_name;
  });
  const bool existed = it != field_maps_.end();
  if (existed) {
    *it = std::move(map);
  } else {
    field_maps_.push_back(std::move(map));
    // Adding to a vector invalidates its end iterator, so the new element is looked up afresh.
    it = std::prev(field_maps_.end());
  }
  log_record_change(EntityType::DistFieldMap, existed, value_of(*it));
  return *it;
}

bool ServerState::remove_field_map(int32_t dist_id, std::string_view ptype, std::string_view dist_field) {
  auto it = std::find_if(field_maps_.begin(), field_maps_.end(), [&](const auto& m) {
    return m.dist_id == dist_id && m.ptype_name == ptype && m.dist_field_name == dist_field;
  });
  if (it == field_maps_.end()) return false;
  json::Value data = value_of(*it);
  field_maps_.erase(it);
  log_change(EntityType::DistFieldMap, ChangeType::Delete, std::move(data));
  return true;
}

}  // namespace qm::test
