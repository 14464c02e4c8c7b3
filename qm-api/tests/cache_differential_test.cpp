// A seeded differential run of the cache against the server. Random server changes (parts created,
// edited, removed and moved to another part type; part types created, removed, and removed and created
// again; offers and their price breaks; sensor readings and registrations; sensors put into container
// slots; containers moved; production orders created, their status and requestor changed, removed;
// produced projects made and completed; order sources, projects, BOMs and distributors created, changed
// and removed) come between what the program does with its cache: incremental syncs; refreshes, some of
// them with one of their list requests held while this thread changes the server (and syncs, or not),
// removes or writes records through the cache, or downloads everything again; syncs held at a follow-up
// fetch while the user removes or edits parts (one the server then creates again among them), writes
// other records, or the server changes; the user's removals and writes through the cache (parts, part
// types, containers; an order's status, whose confirmation and cancellation read the produced projects
// again; orders, order sources, produced projects, distributors, projects, BOMs); the user's writes whose
// answer comes late, after another client changed the same record and a sync took that in; snapshot round
// trips; hard refreshes. After every step, what the cache shows through the C interface is compared with what
// the server holds, and with a newly downloaded cache whenever the cache should hold just what the server
// does.
//
// What the cache must show. Each record (a part in its part type, a container, the sensor a container's
// slot shows, a sensor, an order, an order source, a produced project, a project, a BOM, a distributor)
// has the states the server gave it since the cache last caught up with the server (an applied sync, a
// download with the inventory after it), oldest first, "absent" among them:
// - after every step the cache shows one of those states, and none older than one it already took in: a
//   state it showed, a removal the user made through it, a record the user wrote (a part as the user sent
//   it, until the server's copy of it replaces it). So it never shows what the server never had, nor what
//   was gone before it last caught up, nor gets back what it lost while a refresh or a sync ran;
// - after a sync or a download every record has caught up: the cache shows the server's records. A part
//   type the server removed may stay listed (emptied by the sync); one the user removed stays away until
//   the cache catches up again. A sync held while other things happened brings every record at least to
//   the state it had when its change list was answered;
// - a refresh removes nothing, and takes in every record of its kinds that the server holds when it
//   reads them: each part type with its definition (its id and information keys), the parts of each part
//   type cached before it began, each container, each sensor as the server holds it (or with the same
//   last reading: a sensor is replaced only by newer news), each project, BOM, order, order source,
//   produced project and distributor. A refresh that other work raced takes in just as much of what
//   neither the cache nor the server changed meanwhile (unless a download replaced the data), whatever
//   else of the same kind changed;
// - a snapshot, loaded into a new cache or into the one that wrote it, shows what that cache showed.
// What the views compute (a type's rows and their stock, a part's sensor sum, the lifecycle counts, the
// low-stock rows, a distributor's rows) always agrees with the records the same cache shows.
//
// A difference prints the seed, the step, every step up to it and the first difference found. Other
// seeds and longer runs: QM_DIFF_SEEDS=1-200 (or "7", or "3,9,40-45") and QM_DIFF_STEPS=2000.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/config.hpp"
#include "capi/support/handles.hpp"
#include "core/log.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "rng.hpp"
#include "server.hpp"
#include "temp_files.hpp"

namespace qm::test {
namespace {

// 17, 25, 38 and 55 once caught a refresh putting back an older copy of a sensor, a slot or a location.
constexpr std::array<uint64_t, 7> kSeeds = {1, 2, 3, 17, 25, 38, 55};
constexpr int kSteps = 250;
// A new download costs as much as several steps: one is compared at most this often, and at the end.
constexpr int kDownloadEvery = 8;
constexpr int64_t kLowStock = 300;  // the low-stock rows' threshold

using PartKey = std::pair<std::string, int64_t>;  // part type, ipn

std::string key_text(const PartKey& k) {
  return k.first + "/" + std::to_string(k.second);
}

// ---- what a cache shows, read through the C interface ----

struct PartShown {
  std::string text;  // every field the part's getters give
  int32_t lifecycle = 0;
  bool product = false;  // made by a project
  std::string mpn, mfg;
  std::map<std::string, std::pair<std::string, int64_t>> offers;  // distributor -> its part number, MOQ
};

struct SensorShown {
  std::string text;
  std::optional<PartKey> part;
  int64_t quantity = 0;
  int64_t last_updated = 0;
};

struct Shown {
  std::set<std::string> types;
  // Each part type's definition, "id 3, keys [Value;]": a type the sync creates has none of the server's
  // (its list names it, nothing more), so only a refresh is held to it.
  std::map<std::string, std::string> type_defs;
  std::map<PartKey, PartShown> parts;
  std::map<int64_t, std::string> containers;
  // The serial of the sensor each slot shows (a slot shows a sensor the cache holds), by slot. A record of
  // its own: what the cache shows in a slot comes from its containers and its sensors, which a refresh may
  // take in at different times.
  std::map<std::string, std::string> slots;
  std::map<std::string, SensorShown> sensors;
  std::map<int64_t, std::string> orders;
  std::map<std::string, std::string> sources;
  std::map<int64_t, std::string> produced;
  std::map<int64_t, std::string> projects;
  std::map<int64_t, std::string> boms;
  std::map<std::string, std::string> distributors;
  std::vector<std::string> twice;  // records handed out twice in one list
};

std::string price_text(double price) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", price);
  return buf;
}

PartShown read_part(Part** p) {
  PartShown out;
  out.mpn = take(part_get_mpn(p)).value_or("(none)");
  out.mfg = take(part_get_mfg(p)).value_or("(none)");
  out.lifecycle = part_get_status(p);
  out.product = part_get_prj_ipn(p) >= 0;
  std::string& t = out.text;
  t = "mpn " + out.mpn + ", mfg " + out.mfg + ", lifecycle " + std::to_string(out.lifecycle) + ", q " +
      std::to_string(part_get_q(p)) + ", created " + std::to_string(part_get_time_created(p)) +
      ", modified " + std::to_string(part_get_time_modified(p)) + ", project " +
      std::to_string(part_get_prj_ipn(p)) + " " + take(part_get_prj_version(p)).value_or("-") + ", info {";
  char** keys = nullptr;
  const size_t n_keys = part_get_info_keys(p, &keys);
  for (const std::string& k : take_list(keys, n_keys))
    t += k + "=" + take(part_get_info_val(p, k.c_str())).value_or("(none)") + ";";
  t += "}, alternates [";
  int64_t* alts = nullptr;
  const size_t n_alts = part_get_alternates(p, &alts);
  for (int64_t a : take_numbers(alts, n_alts)) t += std::to_string(a) + ",";
  t += "], offers {";
  const size_t n_dists = part_dist_get_len(p);
  char** names = part_dist_get_names(p);
  for (const std::string& d : take_list(names, n_dists)) {
    const std::string pn = take(part_get_dist_pn(p, d.c_str())).value_or("(none)");
    const int64_t moq = part_dist_get_moq(p, d.c_str());
    out.offers[d] = {pn, moq};
    t += d + ": " + pn + " moq " + std::to_string(moq) + " [";
    uint64_t* quantities = nullptr;
    const size_t n_breaks = part_dist_get_pb_quantities(p, d.c_str(), &quantities);
    for (uint64_t q : take_numbers(quantities, n_breaks))
      t += std::to_string(q) + " @ " + price_text(part_dist_get_pb(p, d.c_str(), q)) + ",";
    t += "];";
  }
  t += "}";
  return out;
}

SensorShown read_sensor(Sensor** s) {
  SensorShown out;
  out.quantity = sensor_get_quantity(s);
  out.last_updated = sensor_get_last_updated(s);
  const bool registered = sensor_check_registered(s);
  if (registered) out.part = PartKey{take(sensor_get_part_type(s)).value_or(""), sensor_get_part_ipn(s)};
  out.text = "type " + take(sensor_get_sensor_type(s)).value_or("(none)") + ", quantity " +
             std::to_string(out.quantity) + ", part " + (out.part ? key_text(*out.part) : "-") +
             ", first registered " + std::to_string(sensor_get_first_registered(s)) + ", last updated " +
             std::to_string(out.last_updated);
  return out;
}

std::string read_container(Container** c) {
  char* sn = nullptr;
  container_get_serial(c, &sn);
  return "sn " + take_bare(sn) + ", location " + take(container_get_location(c)).value_or("(none)") +
         ", type " + take(container_get_container_type(c)).value_or("(none)") + ", size " +
         std::to_string(container_get_dimension_x(c)) + "x" + std::to_string(container_get_dimension_y(c));
}

std::string read_order(ProductionOrder** o) {
  std::string t = "requestor " + take(production_order_get_requestor(o)).value_or("(none)") + ", status " +
                  std::to_string(production_order_get_status(o)) + ", created " +
                  std::to_string(production_order_get_time_created(o)) + ", completed " +
                  std::to_string(production_order_get_time_completed(o)) + ", lines [";
  for (size_t i = 0; i < production_order_get_line_count(o); ++i)
    t += take(production_order_get_line_project_mpn(o, i)).value_or("(none)") + " " +
         take(production_order_get_line_project_version(o, i)).value_or("(none)") + " " +
         std::to_string(production_order_get_line_q_completed(o, i)) + "/" +
         std::to_string(production_order_get_line_q_ordered(o, i)) + ";";
  return t + "]";
}

std::string read_source(OrderSource** source) {
  return "contact " + take(order_source_get_contact_info(source)).value_or("(none)");
}

std::string read_produced(ProducedProject** p) {
  return "serial " + std::to_string(produced_project_get_serial_number(p)) + ", order " +
         std::to_string(produced_project_get_order_id(p)) + ", project " +
         take(produced_project_get_project_mpn(p)).value_or("(none)") + " " +
         take(produced_project_get_project_version(p)).value_or("(none)") + " (" +
         std::to_string(produced_project_get_prj_ipn(p)) + "), completed " +
         std::to_string(produced_project_get_time_completed(p));
}

std::string read_distributor(Distributor** d) {
  char** types = nullptr;
  const size_t n = distributor_get_part_types(d, &types);
  std::string t = "id " + std::to_string(distributor_get_id(d)) + ", plugin " +
                  take(distributor_get_plugin(d)).value_or("(none)") + (distributor_get_plugin_enabled(d) ? " on" : " off") +
                  ", last synced " + take(distributor_get_last_synced(d)).value_or("never") + ", source " +
                  std::to_string(distributor_get_order_source_id(d)) + ", part types [";
  for (const std::string& type : take_list(types, n)) t += type + ";";
  return t + "]";
}

std::string read_prj(Prj** p) {
  char* text = nullptr;
  prj_to_json(p, &text);
  return take_bare(text);
}

std::string read_bom(Bom** b) {
  char* text = nullptr;
  bom_to_json(b, &text);
  return take_bare(text);
}

std::string type_def_text(int32_t id, std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  std::string t = "id " + std::to_string(id) + ", keys [";
  for (const std::string& k : keys) t += k + ";";
  return t + "]";
}

// Each record of a C list as text under its key: twice-listed keys noted.
template <class K, class H, class KeyOf, class Read, class Release>
void read_list(std::map<K, std::string>& into, const char* kind, H*** list, size_t n, KeyOf key_of, Read read,
               Release release, std::vector<std::string>& twice) {
  for (size_t i = 0; i < n; ++i) {
    const K key = key_of(list[i]);
    if (!into.emplace(key, read(list[i])).second) {
      std::ostringstream out;
      out << kind << " " << key;
      twice.push_back(out.str());
    }
  }
  if (n > 0) release(list, n);
}

// A container's slot, "31 2,0".
std::string slot_name(int64_t container, uint16_t x, uint16_t y) {
  return std::to_string(container) + " " + std::to_string(x) + "," + std::to_string(y);
}

Shown read_cache(DataCache** cache) {
  Shown out;
  char** names = nullptr;
  const size_t n_types = cache_get_part_type_names(cache, &names);
  for (const std::string& name : take_list(names, n_types)) {
    out.types.insert(name);
    char** keys = nullptr;
    const size_t n_keys = cache_get_part_type_info_keys(cache, name.c_str(), &keys);
    out.type_defs[name] = type_def_text(cache_get_part_type_id(cache, name.c_str()), take_list(keys, n_keys));
    Part*** parts = nullptr;
    const size_t n = cache_ptype_get_all_parts(cache, name.c_str(), &parts);
    for (size_t i = 0; i < n; ++i) {
      const PartKey key{name, part_get_ipn(parts[i])};
      if (!out.parts.emplace(key, read_part(parts[i])).second) out.twice.push_back("part " + key_text(key));
    }
    if (n > 0) free_part_vec(parts, n);
  }
  Container*** boxes = nullptr;
  const size_t n_boxes = cache_get_all_containers(cache, &boxes);
  for (size_t i = 0; i < n_boxes; ++i) {
    const int64_t ipn = container_get_ipn(boxes[i]);
    for (uint16_t x = 0; x < container_get_dimension_x(boxes[i]); ++x)
      for (uint16_t y = 0; y < container_get_dimension_y(boxes[i]); ++y)
        if (Sensor** s = cache_container_get_sensor(cache, ipn, x, y)) {
          out.slots[slot_name(ipn, x, y)] = take(sensor_get_serial(s)).value_or("");
          free_sensor(s);
        }
    if (!out.containers.emplace(ipn, read_container(boxes[i])).second)
      out.twice.push_back("container " + std::to_string(ipn));
  }
  if (n_boxes > 0) free_container_vec(boxes, n_boxes);
  Sensor*** sensors = nullptr;
  const size_t n_sensors = cache_get_all_sensors(cache, &sensors);
  for (size_t i = 0; i < n_sensors; ++i) {
    const std::string sn = take(sensor_get_serial(sensors[i])).value_or("");
    if (!out.sensors.emplace(sn, read_sensor(sensors[i])).second) out.twice.push_back("sensor " + sn);
  }
  if (n_sensors > 0) free_sensor_vec(sensors, n_sensors);
  ProductionOrder*** orders = nullptr;
  const size_t n_orders = cache_get_all_orders(cache, &orders);
  read_list(out.orders, "order", orders, n_orders,
            [](ProductionOrder** o) { return int64_t(production_order_get_id(o)); }, read_order,
            free_production_order_vec, out.twice);
  OrderSource*** sources = nullptr;
  const size_t n_sources = cache_get_all_order_sources(cache, &sources);
  read_list(out.sources, "source", sources, n_sources,
            [](OrderSource** o) { return take(order_source_get_name(o)).value_or(""); }, read_source,
            free_order_source_vec, out.twice);
  ProducedProject*** produced = nullptr;
  const size_t n_produced = cache_get_all_produced(cache, &produced);
  read_list(out.produced, "produced", produced, n_produced,
            [](ProducedProject** p) { return int64_t(produced_project_get_id(p)); }, read_produced,
            free_produced_project_vec, out.twice);
  Distributor*** dists = nullptr;
  const size_t n_dists = cache_get_all_distributors(cache, &dists);
  read_list(out.distributors, "distributor", dists, n_dists,
            [](Distributor** d) { return take(distributor_get_name(d)).value_or(""); }, read_distributor,
            free_distributor_vec, out.twice);
  uint64_t* prj_ipns = nullptr;
  const size_t n_prjs = cache_get_prj_ipns(cache, &prj_ipns);
  for (uint64_t ipn : take_numbers(prj_ipns, n_prjs))
    if (Prj** p = cache_get_prj(cache, ipn)) {
      out.projects[int64_t(ipn)] = read_prj(p);
      free_prj(p);
    }
  int64_t* bom_ipns = nullptr;
  const size_t n_boms = cache_get_bom_ipns(cache, &bom_ipns);
  for (int64_t ipn : take_numbers(bom_ipns, n_boms))
    if (Bom** b = cache_get_bom(cache, ipn)) {
      out.boms[ipn] = read_bom(b);
      free_bom(b);
    }
  return out;
}

// The server's record of type V through the C reader of its handle H.
template <class H, class V, class Read, class Free>
std::string read_held(const V& record, Read read, Free release) {
  H** cell = ffi_string::new_cell<H>(V(record));
  std::string text = read(cell);
  release(cell);
  return text;
}

// The server's records, read through the same getters.
Shown read_server(StatefulServer& server) {
  return server.with_state([](ServerState& s) {
    Shown out;
    for (const auto& [name, type] : s.part_types()) {
      out.types.insert(name);
      out.type_defs[name] = type_def_text(type.meta.id, type.meta.infoKeys);
      for (const auto& [ipn, p] : type.parts) {
        Part** cell = ffi_string::new_cell<Part>(parts::Part(p));
        out.parts[{name, ipn}] = read_part(cell);
        free_part(cell);
      }
    }
    for (const auto& [ipn, c] : s.containers()) {
      for (uint16_t x = 0; x < c.xmax; ++x)
        for (uint16_t y = 0; y < c.ymax; ++y)
          if (auto sn = c.sensor_at(x, y); sn && s.sensor(*sn)) out.slots[slot_name(ipn, x, y)] = *sn;
      Container** cell = ffi_string::new_cell<Container>(containers::Container(c));
      out.containers[ipn] = read_container(cell);
      free_container(cell);
    }
    for (const auto& [sn, sensor] : s.sensors()) {
      Sensor** cell = ffi_string::new_cell<Sensor>(sensors::Sensor(sensor));
      out.sensors[sn] = read_sensor(cell);
      free_sensor(cell);
    }
    for (const auto& [id, o] : s.orders())
      out.orders[id] = read_held<ProductionOrder>(o, read_order, free_production_order);
    for (const auto& [id, source] : s.order_sources())
      out.sources[source.name] = read_held<OrderSource>(source, read_source, free_order_source);
    for (const auto& [id, p] : s.produced_projects())
      out.produced[id] = read_held<ProducedProject>(p, read_produced, free_produced_project);
    for (const auto& [id, d] : s.distributors())
      out.distributors[d.name] = read_held<Distributor>(d, read_distributor, free_distributor);
    for (const auto& [ipn, p] : s.projects()) out.projects[ipn] = read_held<Prj>(p, read_prj, free_prj);
    for (const auto& [ipn, b] : s.boms()) out.boms[ipn] = read_held<Bom>(b, read_bom, free_bom);
    return out;
  });
}

// Every record as one text under one key: "part resistor/3", "container 31", "slot 31 2,0", "sensor SN01",
// "type resistor".
using Records = std::map<std::string, std::string>;

Records records_of(const Shown& v) {
  Records out;
  for (const auto& name : v.types) out["type " + name] = "listed";
  for (const auto& [k, p] : v.parts) out["part " + key_text(k)] = p.text;
  for (const auto& [ipn, text] : v.containers) out["container " + std::to_string(ipn)] = text;
  for (const auto& [slot, sn] : v.slots) out["slot " + slot] = sn;
  for (const auto& [sn, s] : v.sensors) out["sensor " + sn] = s.text;
  for (const auto& [id, text] : v.orders) out["order " + std::to_string(id)] = text;
  for (const auto& [name, text] : v.sources) out["source " + name] = text;
  for (const auto& [id, text] : v.produced) out["produced " + std::to_string(id)] = text;
  for (const auto& [ipn, text] : v.projects) out["project " + std::to_string(ipn)] = text;
  for (const auto& [ipn, text] : v.boms) out["bom " + std::to_string(ipn)] = text;
  for (const auto& [name, text] : v.distributors) out["distributor " + name] = text;
  return out;
}

// The records and the part types' definitions ("typedef resistor"): what a refresh takes in.
Records records_and_defs(const Shown& v) {
  Records out = records_of(v);
  for (const auto& [name, def] : v.type_defs) out["typedef " + name] = def;
  return out;
}

// The keys whose records differ between two views.
std::set<std::string> changed_keys(const Records& a, const Records& b) {
  std::set<std::string> out;
  for (const auto& [k, text] : a)
    if (auto it = b.find(k); it == b.end() || it->second != text) out.insert(k);
  for (const auto& [k, text] : b)
    if (!a.count(k)) out.insert(k);
  return out;
}

// ---- what the views compute, against the records the same cache shows ----

std::string text_of(const char* text) {
  return text ? text : "(null)";
}

// The first view that disagrees with the records shown; empty when all agree.
std::string views_difference(DataCache** cache, const Shown& v) {
  std::map<PartKey, int64_t> stock;
  for (const auto& [sn, s] : v.sensors)
    if (s.part) stock[*s.part] += s.quantity;
  auto stock_of = [&](const PartKey& k) {
    auto it = stock.find(k);
    return it == stock.end() ? int64_t{0} : it->second;
  };
  for (const std::string& type : v.types) {
    PartRowFfi* rows = nullptr;
    const size_t n = cache_get_part_rows(cache, type.c_str(), &rows);
    std::map<PartKey, std::string> got, want;
    for (size_t i = 0; i < n; ++i)
      got[{rows[i].ptype, rows[i].ipn}] = "stock " + std::to_string(rows[i].stock) +
                                          (rows[i].stock_known ? "" : "?") + ", lifecycle " +
                                          std::to_string(rows[i].lifecycle);
    if (n > 0) free_part_row_vec(rows, n);
    for (auto it = v.parts.lower_bound({type, std::numeric_limits<int64_t>::min()});
         it != v.parts.end() && it->first.first == type; ++it)
      want[it->first] = "stock " + std::to_string(stock_of(it->first)) + ", lifecycle " +
                        std::to_string(it->second.lifecycle);
    for (const auto& [k, text] : want) {
      auto g = got.find(k);
      if (g == got.end() || g->second != text)
        return "the rows of '" + type + "': part " + key_text(k) + " is " +
               (g == got.end() ? std::string("missing") : g->second) + ", its records say " + text;
      int64_t sum = -1;
      if (!cache_get_part_all_sensor_quantity(cache, k.first.c_str(), k.second, &sum) || sum != stock_of(k))
        return "the sensor sum of part " + key_text(k) + " is " + std::to_string(sum) + ", its sensors say " +
               std::to_string(stock_of(k));
    }
    if (got.size() != want.size()) return "the rows of '" + type + "' hold parts the cache does not list";
  }
  uint64_t counts[6] = {};
  uint64_t want_counts[6] = {};
  for (const auto& [k, p] : v.parts)
    if (p.lifecycle >= 0 && p.lifecycle < 6) ++want_counts[p.lifecycle];
  if (!cache_get_lifecycle_counts(cache, counts, 6) || !std::equal(counts, counts + 6, want_counts)) {
    std::string got = "counts", want = "parts";
    for (int i = 0; i < 6; ++i)
      got += " " + std::to_string(counts[i]), want += " " + std::to_string(want_counts[i]);
    return "the lifecycle " + got + " differ from the " + want;
  }
  {
    PartRowFfi* rows = nullptr;
    const size_t n = cache_get_low_stock_rows(cache, kLowStock, &rows);
    std::vector<std::string> got, want;
    for (size_t i = 0; i < n; ++i)
      got.push_back(key_text({rows[i].ptype, rows[i].ipn}) + " stock " + std::to_string(rows[i].stock));
    if (n > 0) free_part_row_vec(rows, n);
    std::vector<std::tuple<int64_t, PartKey>> low;
    for (const auto& [k, p] : v.parts)
      if (!p.product && stock_of(k) < kLowStock) low.emplace_back(stock_of(k), k);
    std::sort(low.begin(), low.end());
    for (const auto& [q, k] : low) want.push_back(key_text(k) + " stock " + std::to_string(q));
    if (got != want) {
      size_t i = 0;
      while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
      return "low-stock row " + std::to_string(i) + " is " + (i < got.size() ? got[i] : "(none)") +
             ", the records say " + (i < want.size() ? want[i] : "(none)");
    }
  }
  std::set<std::string> dists;
  for (const auto& [k, p] : v.parts)
    for (const auto& [d, offer] : p.offers) dists.insert(d);
  for (const std::string& d : dists) {
    DistPartRowFfi* rows = nullptr;
    const size_t n = cache_get_dist_part_rows(cache, d.c_str(), &rows);
    std::set<std::string> got, want;
    for (size_t i = 0; i < n; ++i)
      got.insert(key_text({rows[i].ptype, rows[i].ipn}) + " " + text_of(rows[i].mpn) + " " +
                 text_of(rows[i].mfg) + " " + text_of(rows[i].dist_pn) + " moq " +
                 std::to_string(rows[i].moq) + " lifecycle " + std::to_string(rows[i].lifecycle));
    if (n > 0) free_dist_part_row_vec(rows, n);
    for (const auto& [k, p] : v.parts)
      if (auto o = p.offers.find(d); o != p.offers.end())
        want.insert(key_text(k) + " " + p.mpn + " " + p.mfg + " " + o->second.first + " moq " +
                    std::to_string(o->second.second) + " lifecycle " + std::to_string(p.lifecycle));
    if (got != want) return "the rows of distributor '" + d + "' differ from the offers the parts show";
  }
  return {};
}

// ---- the states each record had on the server since the cache last caught up ----

class History {
 public:
  void start(const Shown& server) {
    server_ = records_of(server);
    for (const auto& name : server.types) ever_types_.insert(name);
    caught_up();
  }
  // The server's records after a change; each record that changed gains a state.
  void server_changed(const Shown& now) {
    Records next = records_of(now);
    for (const auto& name : now.types) ever_types_.insert(name);
    auto state = [](const Records& r, const std::string& k) -> std::optional<std::string> {
      auto it = r.find(k);
      return it == r.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    std::set<std::string> keys;
    for (const auto& [k, t] : server_) keys.insert(k);
    for (const auto& [k, t] : next) keys.insert(k);
    for (const std::string& k : keys) {
      auto before = state(server_, k), after = state(next, k);
      if (before == after) continue;
      auto& states = since_[k];
      if (states.empty()) states.push_back(before);
      states.push_back(after);
    }
    server_ = std::move(next);
  }
  // An applied sync, or a download and its inventory: the cache holds the server's records.
  void caught_up() {
    since_.clear();
    floor_.clear();
    removed_by_user_.clear();
  }
  // The user removed the record through the cache, which took in its latest state.
  void removed_by_user(const std::string& key) {
    auto it = since_.find(key);
    if (it != since_.end()) floor_[key] = it->second.size() - 1;
    removed_by_user_.insert(key);
  }
  // The user wrote the record through the cache, which shows it as `shown`: the record as sent, beside the
  // server's copy of the same write (its latest state). Either may show from now on, nothing older; the
  // server's copy may replace the one sent.
  void written_by_user(const std::string& key, const std::optional<std::string>& shown) {
    auto it = since_.find(key);
    if (it == since_.end()) return;  // the write changed nothing on the server
    auto& states = it->second;
    if (shown && states.back() != shown) {
      states.insert(states.end() - 1, shown);
      floor_[key] = states.size() - 2;
    } else {
      floor_[key] = states.size() - 1;
    }
  }
  // The state each changed record has reached on the server now.
  std::map<std::string, size_t> position() const {
    std::map<std::string, size_t> out;
    for (const auto& [k, states] : since_) out[k] = states.size() - 1;
    return out;
  }
  // A sync whose change list the server answered at `at` applied it: no record shows a state older than it
  // had then (what changed since may still be missing).
  void reached(const std::map<std::string, size_t>& at) {
    for (const auto& [k, i] : at) floor_[k] = std::max(floor_.count(k) ? floor_.at(k) : size_t{0}, i);
  }
  // The records of this prefix ("part ") changed on the server since the cache last caught up.
  std::vector<std::string> changed(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& [k, states] : since_)
      if (k.starts_with(prefix)) out.push_back(k);
    return out;
  }
  bool exact() const { return since_.empty(); }

  // The first record the cache shows in no state it may show; empty when none. The states it shows
  // become the oldest it may show from now on.
  std::string difference(const Shown& cache) {
    const Records shown = records_of(cache);
    std::set<std::string> keys;
    for (const auto& [k, t] : shown) keys.insert(k);
    for (const auto& [k, t] : server_) keys.insert(k);
    for (const auto& [k, s] : since_) keys.insert(k);
    for (const std::string& k : keys) {
      auto it = shown.find(k);
      const std::optional<std::string> seen = it == shown.end() ? std::nullopt : std::optional(it->second);
      std::vector<std::optional<std::string>> unchanged;
      auto changed = since_.find(k);
      if (changed == since_.end()) {
        auto now = server_.find(k);
        unchanged.push_back(now == server_.end() ? std::nullopt : std::optional(now->second));
      }
      const auto& states = changed == since_.end() ? unchanged : changed->second;
      const size_t floor = floor_.count(k) ? floor_.at(k) : 0;
      std::optional<size_t> first_match;
      for (size_t i = floor; i < states.size(); ++i)
        if (states[i] == seen) {
          first_match = i;
          break;
        }
      if (first_match) {
        if (seen) floor_[k] = *first_match;
        continue;
      }
      // A part type the server removed may stay listed, unless the user removed it through the cache.
      if (k.starts_with("type ") && seen && ever_types_.count(k.substr(5)) && !removed_by_user_.count(k))
        continue;
      std::string out = k + ": the cache shows " + (seen ? *seen : "nothing") +
                        ";\n    the server's states since the cache last caught up" +
                        (floor > 0 ? " (from state " + std::to_string(floor) + " on)" : std::string()) + ":";
      for (size_t i = 0; i < states.size(); ++i)
        out += "\n      " + std::to_string(i) + ": " + (states[i] ? *states[i] : "absent");
      return out;
    }
    return {};
  }

 private:
  Records server_;
  std::map<std::string, std::vector<std::optional<std::string>>> since_;
  std::map<std::string, size_t> floor_;
  std::set<std::string> removed_by_user_;
  std::set<std::string> ever_types_;
};

// ---- one seeded run ----

// The core's last warnings and errors, told with a difference.
struct Warnings {
  std::mutex mutex;
  std::vector<std::string> lines;
  static void keep(uint32_t level, const char* message);
  std::vector<std::string> last() {
    std::lock_guard lock(mutex);
    return lines;
  }
  void forget() {
    std::lock_guard lock(mutex);
    lines.clear();
  }
} warnings;

void Warnings::keep(uint32_t level, const char* message) {
  if (level < 2) return;  // debug and info
  std::lock_guard lock(warnings.mutex);
  if (warnings.lines.size() == 5) warnings.lines.erase(warnings.lines.begin());
  warnings.lines.push_back(message);
}

std::string encode_path(std::string_view type) {
  return "/api/v1/parts/" + api::encode_segment(type);
}

class SeededRun {
 public:
  SeededRun(uint64_t seed, int steps)
      : seed_(seed), steps_(steps), rng_(seed), server_(generate_dataset(DatasetSpec::small(seed))) {
    server_.set_token_lifetime(std::chrono::hours(24 * 365));
  }
  ~SeededRun() {
    if (cache_) free_cache(cache_);
  }

  // The first difference, with the steps that led to it; empty when the run found none.
  std::string run() {
    warnings.forget();
    cache_ = fresh_cache();
    if (!cache_) return report("the first download failed");
    history_.start(read_server(server_));
    if (std::string diff = check(); !diff.empty()) return report(diff);
    for (step_ = 1; step_ <= steps_; ++step_) {
      // Time passes on the server between steps: now within a sync's overlap, now beyond it.
      clock_ += std::chrono::seconds(rng_.range(0, 3));
      server_.set_clock_offset(clock_);
      server_.clear_requests();
      std::string diff = step();
      if (diff.empty()) diff = check();
      if (!diff.empty()) return report(diff);
    }
    note("sync");
    if (!cache_sync_incremental(cache_)) return report("the sync failed");
    history_.caught_up();
    if (std::string diff = check(true); !diff.empty()) return report(diff);
    return {};
  }

 private:
  // ---- the cache's side ----
  DataCache** fresh_cache() {
    DataCache** c = new_cache(&cfg_.ffi, 256, 256, 256);
    if (!cache_login(c, "admin", std::string(kAdminPassword).c_str()) || !init_cache(c)) {
      free_cache(c);
      return nullptr;
    }
    cache_update_inv(c);
    return c;
  }

  std::string report(const std::string& diff) const {
    std::string out = "seed " + std::to_string(seed_) + ", step " + std::to_string(log_.size()) +
                      " (again: QM_DIFF_SEEDS=" + std::to_string(seed_) +
                      " QM_DIFF_STEPS=" + std::to_string(log_.size()) + ")\nsteps:";
    for (size_t i = 0; i < log_.size(); ++i) out += "\n  " + std::to_string(i + 1) + ". " + log_[i];
    out += "\nfirst difference: " + diff;
    const std::vector<std::string> lines = warnings.last();
    if (!lines.empty()) out += "\nthe core's last warnings:";
    for (const std::string& line : lines) out += "\n  " + line;
    return out;
  }

  // The rules of every step; at a point where the cache has caught up after the server changed, now and
  // then (or `finally`), a newly downloaded cache too.
  std::string check(bool finally = false) {
    const Shown shown = read_cache(cache_);
    if (!shown.twice.empty()) return "listed twice: " + shown.twice.front();
    if (std::string d = history_.difference(shown); !d.empty()) return d;
    if (std::string d = views_difference(cache_, shown); !d.empty()) return d;
    if (!history_.exact()) return {};
    if (!finally && (downloaded_changes_ == server_changes_ || step_ < downloaded_step_ + kDownloadEvery))
      return {};
    downloaded_changes_ = server_changes_;
    downloaded_step_ = step_;
    DataCache** fresh = fresh_cache();
    if (!fresh) return "a new cache's download failed";
    const Shown downloaded = read_cache(fresh);
    std::string d = views_difference(fresh, downloaded);
    free_cache(fresh);
    if (!d.empty()) return "the new download: " + d;
    const Records a = records_of(shown), b = records_of(downloaded), s = records_of(read_server(server_));
    if (b != s)
      return "the new download differs from the server: " + first_difference(b, s, "download", "server");
    for (const auto& [k, text] : a)
      if (!b.count(k) && !k.starts_with("type ")) return first_difference(a, b, "cache", "download");
    for (const auto& [k, text] : b)
      if (a.find(k) == a.end() || a.at(k) != text) return first_difference(a, b, "cache", "download");
    return {};
  }

  static std::string first_difference(const Records& a, const Records& b, const char* an, const char* bn) {
    std::set<std::string> keys;
    for (const auto& [k, t] : a) keys.insert(k);
    for (const auto& [k, t] : b) keys.insert(k);
    for (const std::string& k : keys) {
      auto x = a.find(k), y = b.find(k);
      const std::string xs = x == a.end() ? "absent" : x->second, ys = y == b.end() ? "absent" : y->second;
      if (xs != ys) return k + ":\n    " + an + ": " + xs + "\n    " + bn + ": " + ys;
    }
    return "(none)";
  }

  // ---- the steps ----
  std::string step() {
    const int64_t roll = rng_.range(1, 100);
    if (roll <= 44) return server_change();
    if (roll <= 54) return sync(rng_.chance(15));
    if (roll <= 64) return refresh();
    if (roll <= 78) return racing_refresh();
    if (roll <= 85) return racing_sync();
    if (roll <= 91) return rng_.chance(40) ? late_answer() : user_action();
    if (roll <= 96) return snapshot_round_trip();
    return hard_refresh();
  }

  void note(std::string line) { log_.push_back(std::move(line)); }
  void server_changed() {
    ++server_changes_;
    history_.server_changed(read_server(server_));
  }

  std::string sync(bool faulty) {
    // The change list, or one of the follow-up requests when the sync needs any.
    static const std::vector<std::pair<std::string, std::string>> kFailing = {
        {"GET", "/api/v1/changelog/*"}, {"POST", "/api/v1/*/batch"}, {"GET", "/api/v1/parts/*"}};
    std::string failing;
    if (faulty) {
      const auto& [method, path] = rng_.pick(kFailing);
      server_.fault_on(method, path, {.status = 500});
      failing = " (" + method + " " + path + " answers 500)";
    }
    note("sync" + failing);
    const bool synced = cache_sync_incremental(cache_);
    server_.clear_faults();
    if (synced)
      history_.caught_up();
    else if (!faulty)
      return "the sync failed";
    return {};
  }

  enum class Kind { Parts, Inventory, Projects, All };
  static const char* kind_name(Kind k) {
    switch (k) {
      case Kind::Parts:
        return "update_parts";
      case Kind::Inventory:
        return "update_inv";
      case Kind::Projects:
        return "update_prjs";
      default:
        return "update_local";
    }
  }
  void run_refresh(Kind k) {
    switch (k) {
      case Kind::Parts:
        return cache_update_parts(cache_);
      case Kind::Inventory:
        return cache_update_inv(cache_);
      case Kind::Projects:
        return cache_update_prjs(cache_);
      case Kind::All:
        return cache_update_local(cache_);
    }
  }
  Kind pick_kind() { return Kind(rng_.index(4)); }

  // A refresh nothing races: it removes nothing, and takes in every record of its kinds the server holds.
  std::string refresh() {
    const Kind kind = pick_kind();
    std::string failing;
    if (rng_.chance(10)) {
      failing =
          rng_.pick(std::vector<std::string>{"/api/v1/part_types", "/api/v1/containers", "/api/v1/sensors"});
      server_.fault_on("GET", failing, {.status = 500});
    }
    note(std::string("refresh ") + kind_name(kind) +
         (failing.empty() ? "" : " (" + failing + " answers 500)"));
    const Shown before = read_cache(cache_);
    run_refresh(kind);
    server_.clear_faults();
    const Shown after = read_cache(cache_);
    const Shown server = read_server(server_);
    const Records was = records_of(before), now = records_of(after);
    // (A slot is part of its container, which the refresh replaces whole when its slots changed.)
    for (const auto& [k, text] : was)
      if (!now.count(k) && !k.starts_with("slot ")) return k + " was removed by the refresh";
    return took_in(kind, failing, before, after, server, {});
  }

  // What a refresh of `kind` took in: every record of its kinds that the server holds, as the server holds
  // it (a part type's definition too; the parts of each type cached before the refresh began; a sensor only
  // when the server's news is newer), except the records in `settled` (those the cache or the server changed
  // while the refresh ran) and those of the list in `failing`, which did not answer.
  static std::string took_in(Kind kind, const std::string& failing, const Shown& before, const Shown& after,
                             const Shown& server, const std::set<std::string>& settled) {
    const bool parts = kind == Kind::Parts || kind == Kind::All,
               inventory = kind == Kind::Inventory || kind == Kind::All,
               projects = kind == Kind::Projects || kind == Kind::All, production = kind == Kind::All;
    auto quiet = [&](const std::string& key) { return !settled.count(key); };
    if (parts && failing != "/api/v1/part_types") {
      for (const auto& name : server.types)
        if (quiet("type " + name) && !after.types.count(name))
          return "type " + name + " is not listed after the refresh";
      for (const auto& [name, def] : server.type_defs) {
        auto it = after.type_defs.find(name);
        if (quiet("typedef " + name) && it != after.type_defs.end() && it->second != def)
          return "the definition of type " + name + " after the refresh: " + it->second +
                 "\n    the server: " + def;
      }
    }
    if (parts) {
      for (const auto& [k, p] : server.parts) {
        if (!before.types.count(k.first) || !quiet("type " + k.first) || !quiet("part " + key_text(k))) continue;
        auto it = after.parts.find(k);
        if (it == after.parts.end() || it->second.text != p.text)
          return "part " + key_text(k) +
                 " after the refresh: " + (it == after.parts.end() ? "absent" : it->second.text) +
                 "\n    the server: " + p.text;
      }
    }
    if (inventory && failing != "/api/v1/containers") {
      for (const auto& [ipn, text] : server.containers)
        if (quiet("container " + std::to_string(ipn)) && !after.containers.count(ipn))
          return "container " + std::to_string(ipn) + " is not listed after the refresh";
    }
    // A sensor is replaced when the cached one has no reading or the server's is newer, and kept when
    // the server's is older or missing (the times are whole seconds here: in the same second, either).
    if (inventory && failing != "/api/v1/sensors") {
      for (const auto& [sn, s] : server.sensors) {
        if (!quiet("sensor " + sn)) continue;
        auto was = before.sensors.find(sn);
        auto it = after.sensors.find(sn);
        const int64_t cached = was == before.sensors.end() ? 0 : was->second.last_updated;
        const bool replaced = cached == 0 || s.last_updated > cached;
        const bool kept = cached != 0 && (s.last_updated == 0 || s.last_updated < cached);
        const std::string expected = replaced ? s.text : kept ? was->second.text : std::string();
        if (it == after.sensors.end() || (!expected.empty() && it->second.text != expected))
          return "sensor " + sn +
                 " after the refresh: " + (it == after.sensors.end() ? "absent" : it->second.text) +
                 "\n    before it: " + (was == before.sensors.end() ? "absent" : was->second.text) +
                 "\n    the server: " + s.text;
      }
    }
    // Projects and BOMs are taken when modified later than the cache's copy, which is never the later one
    // here; the rest are taken as the server holds them.
    auto all_taken = [&](const char* what, const auto& held, const auto& shown) -> std::string {
      for (const auto& [key, text] : held) {
        std::ostringstream name;
        name << what << " " << key;
        if (!quiet(name.str())) continue;
        auto it = shown.find(key);
        if (it == shown.end() || it->second != text)
          return name.str() + " after the refresh: " + (it == shown.end() ? "absent" : it->second) +
                 "\n    the server: " + text;
      }
      return {};
    };
    std::string diff;
    if (projects && diff.empty()) diff = all_taken("project", server.projects, after.projects);
    if (projects && diff.empty()) diff = all_taken("bom", server.boms, after.boms);
    if (production && diff.empty()) diff = all_taken("order", server.orders, after.orders);
    if (production && diff.empty()) diff = all_taken("source", server.sources, after.sources);
    if (production && diff.empty()) diff = all_taken("produced", server.produced, after.produced);
    if (production && diff.empty()) diff = all_taken("distributor", server.distributors, after.distributors);
    return diff;
  }

  // A refresh with one list request held; meanwhile this thread changes the server (and syncs, or not),
  // removes or writes records through the cache, or downloads everything again. The lists read before the
  // held one are older than what happens meanwhile. Unless the data was downloaded again meanwhile, the
  // refresh takes in every record that neither the cache nor the server changed meanwhile, as a refresh
  // nothing races does, whatever else of its kind changed.
  std::string racing_refresh() {
    const Kind kind = Kind(rng_.pick(std::vector<int>{0, 0, 1, 2, 3, 3}));
    const Shown shown = read_cache(cache_);
    const Shown server_before = read_server(server_);
    std::vector<std::string> lists;
    if (kind == Kind::Parts || kind == Kind::All)
      for (const auto& name : shown.types) lists.push_back(encode_path(name));
    if (kind == Kind::Inventory || kind == Kind::All) lists.push_back("/api/v1/sensors");
    if (kind == Kind::Projects || kind == Kind::All) lists.push_back("/api/v1/prjs");
    if (kind == Kind::All) {
      lists.push_back("/api/v1/boms");
      lists.push_back("/api/v1/production/orders");
      lists.push_back("/api/v1/production/produced");
      lists.push_back("/api/v1/distributors");
    }
    if (lists.empty()) return refresh();
    const std::string held_path = rng_.pick(lists);
    server_.clear_requests();
    HeldRequest held = server_.hold("GET", held_path);
    std::string line = std::string("refresh ") + kind_name(kind) + ", " + held_path + " held; meanwhile:";
    auto refreshing = std::async(std::launch::async, [this, kind] { run_refresh(kind); });
    if (!held.wait_until_held(std::chrono::seconds(30))) {
      held.release();
      refreshing.get();
      note(line);
      return "the refresh never asked for " + held_path;
    }
    // The part types whose lists were read before the held one: their parts are the ones a stale list holds.
    std::vector<std::string> stale;
    for (const LoggedRequest& r : server_.requests())
      if (r.method == "GET" && r.path != held_path && r.path.starts_with("/api/v1/parts/"))
        for (const auto& name : shown.types)
          if (encode_path(name) == r.path) stale.push_back(name);
    std::string diff;
    bool replaced = false;  // the data was downloaded again
    const int actions = int(rng_.range(1, 3));
    for (int a = 0; a < actions && diff.empty(); ++a) {
      const int64_t roll = rng_.range(1, 100);
      std::string sub;
      if (roll <= 30) {
        sub = server_change_quiet();
        sub += "; sync";
        if (!cache_sync_incremental(cache_))
          diff = "the sync failed";
        else
          history_.caught_up();
      } else if (roll <= 40) {
        sub = server_change_quiet();
      } else if (roll <= 70) {
        sub = user_removal_quiet(stale.empty() ? "" : rng_.pick(stale));
      } else if (roll <= 90) {
        sub = user_write_quiet(stale.empty() ? "" : rng_.pick(stale));
      } else {
        sub = hard_refresh_quiet(diff);
        replaced = true;
      }
      line += " " + sub + ";";
    }
    const Shown released = read_cache(cache_);
    held.release();
    refreshing.get();
    note(line + " released");
    if (!diff.empty() || replaced) return diff;
    std::set<std::string> settled = changed_keys(records_and_defs(shown), records_and_defs(released));
    settled.merge(changed_keys(records_and_defs(server_before), records_and_defs(read_server(server_))));
    return took_in(kind, {}, shown, read_cache(cache_), read_server(server_), settled);
  }

  std::string user_action() {
    note(rng_.chance(50) ? user_removal_quiet("") : user_write_quiet(""));
    return {};
  }

  // A sync whose change list the server answered before what happens meanwhile: it is held at its
  // follow-up fetch of a part type's list (the server creates that type first, after 0 to 2 other changes).
  // Meanwhile the user removes or edits parts (often one the list changed), removes one that the server
  // then creates again, writes other records, or the server changes. Once the sync applied, no record shows
  // a state older than the one it had when the list was answered, nor one older than the user's removal
  // or write.
  std::string racing_sync() {
    std::string line = "server:";
    for (int64_t i = rng_.range(0, 2); i > 0; --i) line += " " + server_change_quiet() + ";";
    const std::string name = fresh("fetched type ");
    server_.with_state([&](ServerState& s) { s.add_part_type(name, {"Value"}); });
    server_changed();
    line += " create part type '" + name + "'; sync, its fetch of that type's parts held; meanwhile:";
    HeldRequest held = server_.hold("GET", encode_path(name));
    auto syncing = std::async(std::launch::async, [this] { return cache_sync_incremental(cache_); });
    if (!held.wait_until_held(std::chrono::seconds(30))) {
      held.release();
      syncing.get();
      note(line);
      return "the sync never fetched the parts of '" + name + "'";
    }
    const std::map<std::string, size_t> answered = history_.position();
    const int64_t actions = rng_.range(1, 3);
    for (int64_t a = 0; a < actions; ++a) {
      const int64_t roll = rng_.range(1, 100);
      const Shown shown = read_cache(cache_);
      std::string sub;
      if (roll <= 30)
        sub = user_removes_part(shown, "", false);
      else if (roll <= 55)
        sub = user_edits_part(shown, "");
      else if (roll <= 70)
        sub = user_removes_part(shown, "", true);
      else if (roll <= 85)
        sub = server_change_quiet();
      else
        sub = user_write_quiet("");
      line += " " + sub + ";";
    }
    held.release();
    const bool applied = syncing.get();
    if (applied) history_.reached(answered);
    note(line + (applied ? " released; applied" : " released; not applied"));
    return {};
  }

  // A part the user picks: of `type` when given; else often one the server changed since the cache last
  // caught up; else any.
  std::optional<PartKey> pick_part(const Shown& shown, const std::string& type) {
    std::vector<PartKey> parts;
    if (!type.empty()) {
      for (const auto& [k, p] : shown.parts)
        if (k.first == type) parts.push_back(k);
    } else if (rng_.chance(60)) {
      for (const std::string& key : history_.changed("part ")) {
        const size_t slash = key.rfind('/');
        const PartKey k{key.substr(5, slash - 5), std::atoll(key.c_str() + slash + 1)};
        if (shown.parts.count(k)) parts.push_back(k);
      }
    }
    if (parts.empty())
      for (const auto& [k, p] : shown.parts) parts.push_back(k);
    if (parts.empty()) return std::nullopt;
    return rng_.pick(parts);
  }

  // The user removes a part through the cache; `again`: then the server creates it again (the same ipn,
  // another MPN).
  std::string user_removes_part(const Shown& shown, const std::string& type, bool again) {
    const std::optional<PartKey> k = pick_part(shown, type);
    if (!k) return "the user removes nothing (no part)";
    const std::optional<parts::Part> held = server_.with_state([&](ServerState& s) {
      const parts::Part* p = s.part(k->first, k->second);
      return p ? std::optional(*p) : std::nullopt;
    });
    const bool removed = cache_rm_part(cache_, k->first.c_str(), k->second);
    server_changed();
    if (removed) history_.removed_by_user("part " + key_text(*k));
    std::string line = "the user removes part " + key_text(*k) + (removed ? "" : " (refused)");
    if (!again || !removed || !held) return line;
    const std::string mpn = fresh("AGAIN-");
    server_.with_state([&](ServerState& s) {
      parts::Part p = *held;
      p.mpn = mpn;
      p.time_created = p.time_modified = s.now();
      s.put_part(std::move(p));
    });
    server_changed();
    return line + ", and the server creates it again as " + mpn;
  }

  // The user edits a part through the cache (a new MPN on the server's record), which keeps the part as
  // sent.
  std::string user_edits_part(const Shown& shown, const std::string& type) {
    const std::optional<PartKey> k = pick_part(shown, type);
    if (!k) return "the user edits nothing (no part)";
    std::optional<parts::Part> sent = server_.with_state([&](ServerState& s) {
      const parts::Part* p = s.part(k->first, k->second);
      return p ? std::optional(*p) : std::nullopt;
    });
    if (!sent) return "the user edits nothing (part " + key_text(*k) + " is gone from the server)";
    sent->mpn = fresh("USER-");
    const std::string mpn = sent->mpn;
    Part** cell = ffi_string::new_cell<Part>(std::move(*sent));
    const bool edited = cache_edit_part(cache_, k->first.c_str(), cell) != 0;
    free_part(cell);
    server_changed();
    if (edited) {
      const Shown after = read_cache(cache_);
      auto it = after.parts.find(*k);
      history_.written_by_user("part " + key_text(*k),
                               it == after.parts.end() ? std::nullopt : std::optional(it->second.text));
    }
    return "the user edits part " + key_text(*k) + " to " + mpn + (edited ? "" : " (refused)");
  }

  template <class Map>
  auto pick_key(const Map& m) {
    return std::next(m.begin(), std::ptrdiff_t(rng_.index(m.size())))->first;
  }

  // The user writes through the cache: edits a part (of `type` when given), sets an order's status
  // (confirming and cancelling read the produced projects again), deletes an order, completes a produced
  // project, renames an order source or changes its contact, deletes one, edits or removes a distributor,
  // removes a project or a BOM.
  std::string user_write_quiet(const std::string& type) {
    const Shown shown = read_cache(cache_);
    const int64_t roll = rng_.range(1, 100);
    auto done = [&](bool ok, std::string what) {
      server_changed();
      return "the user " + what + (ok ? "" : " (refused)");
    };
    auto removed = [&](bool ok, const std::string& key, std::string what) {
      server_changed();
      if (ok) history_.removed_by_user(key);
      return "the user " + what + (ok ? "" : " (refused)");
    };
    if (roll <= 40) return user_edits_part(shown, type);
    if (roll <= 56 && !shown.orders.empty()) {
      const int64_t id = pick_key(shown.orders);
      const uint32_t status = rng_.pick(std::vector<uint32_t>{1, 2, 2, 3, 4, 5, 5});
      return done(cache_update_order_status(cache_, int32_t(id), status),
                  "sets the status of order " + std::to_string(id) + " to " + std::to_string(status));
    }
    if (roll <= 60 && !shown.orders.empty()) {
      const int64_t id = pick_key(shown.orders);
      return removed(cache_delete_order(cache_, int32_t(id)), "order " + std::to_string(id),
                     "deletes order " + std::to_string(id));
    }
    if (roll <= 66 && !shown.produced.empty()) {
      const int64_t id = pick_key(shown.produced);
      return done(cache_produced_complete(cache_, int32_t(id)), "completes produced project " + std::to_string(id));
    }
    if (roll <= 74 && !shown.sources.empty()) {
      const std::string name = pick_key(shown.sources);
      const bool rename = rng_.chance(50);
      const std::string new_name = rename ? fresh("Source ") : name;
      const std::string contact = fresh("contact ");
      OrderSource** edited = cache_edit_order_source(cache_, name.c_str(), new_name.c_str(), contact.c_str());
      if (edited) free_order_source(edited);
      if (rename) return removed(edited != nullptr, "source " + name, "renames source " + name + " to " + new_name);
      return done(edited != nullptr, "changes the contact of source " + name);
    }
    if (roll <= 78 && !shown.sources.empty()) {
      const std::string name = pick_key(shown.sources);
      return removed(cache_delete_order_source(cache_, name.c_str()), "source " + name, "deletes source " + name);
    }
    if (roll <= 86 && !shown.distributors.empty()) {
      const std::string name = pick_key(shown.distributors);
      const std::string plugin = fresh("plugin-");
      Distributor** edited =
          cache_edit_distributor(cache_, name.c_str(), nullptr, 0, plugin.c_str(), int(rng_.index(3)));
      if (edited) free_distributor(edited);
      return done(edited != nullptr, "gives distributor " + name + " the plugin " + plugin);
    }
    if (roll <= 90 && !shown.distributors.empty()) {
      const std::string name = pick_key(shown.distributors);
      return removed(cache_rm_distributor(cache_, name.c_str()), "distributor " + name,
                     "removes distributor " + name);
    }
    if (roll <= 95 && !shown.projects.empty()) {
      const int64_t ipn = pick_key(shown.projects);
      return removed(cache_rm_prj(cache_, uint64_t(ipn)), "project " + std::to_string(ipn),
                     "removes project " + std::to_string(ipn));
    }
    if (!shown.boms.empty()) {
      const int64_t ipn = pick_key(shown.boms);
      return removed(cache_rm_bom(cache_, ipn), "bom " + std::to_string(ipn), "removes BOM " + std::to_string(ipn));
    }
    return "the user writes nothing";
  }

  // The user removes a part (of `type` when given), a part type or a container through the cache.
  std::string user_removal_quiet(const std::string& type) {
    const Shown shown = read_cache(cache_);
    const int64_t roll = rng_.range(1, 100);
    std::vector<PartKey> parts;
    for (const auto& [k, p] : shown.parts)
      if (type.empty() || k.first == type) parts.push_back(k);
    if (roll <= 60 && !parts.empty()) {
      const PartKey k = rng_.pick(parts);
      const bool removed = cache_rm_part(cache_, k.first.c_str(), k.second);
      server_changed();
      if (removed) history_.removed_by_user("part " + key_text(k));
      return "the user removes part " + key_text(k) + (removed ? "" : " (refused)");
    }
    if (roll <= 80 && !shown.types.empty()) {
      const std::string name =
          type.empty() ? *std::next(shown.types.begin(), rng_.index(shown.types.size())) : type;
      const bool removed = cache_rm_part_type(cache_, name.c_str());
      server_changed();
      if (removed) {
        history_.removed_by_user("type " + name);
        for (const auto& [k, p] : shown.parts)
          if (k.first == name) history_.removed_by_user("part " + key_text(k));
      }
      return "the user removes part type '" + name + "'" + (removed ? "" : " (refused)");
    }
    if (shown.containers.empty()) return "the user removes nothing (no container)";
    const auto& [shown_ipn, text] = *std::next(shown.containers.begin(), rng_.index(shown.containers.size()));
    const auto ipn = shown_ipn;  // captured by the lambda below
    const std::string sn = server_.with_state([&](ServerState& s) {
      const containers::Container* c = s.container(ipn);
      return c ? c->sn : std::string("none");
    });
    const bool removed = cache_delete_container(cache_, sn.c_str());
    server_changed();
    if (removed) history_.removed_by_user("container " + std::to_string(ipn));
    return "the user removes container " + std::to_string(ipn) + (removed ? "" : " (refused)");
  }

  // A write whose answer comes late: the user edits or removes a part, sets an order's status or gives a
  // distributor another plugin through the cache, and the server makes it; while its answer is held,
  // another client changes the same record (creates the removed part again) and, past the overlap with
  // which a sync starts, a sync takes that in. Then the answer arrives: the cache still shows the server's
  // records, the other client's change among them.
  std::string late_answer() {
    const Shown shown = read_cache(cache_);
    std::string method, path, line;
    std::function<bool()> send;
    std::function<void(ServerState&)> other;
    Part** cell = nullptr;
    const int64_t roll = rng_.range(1, 100);
    const std::optional<PartKey> k = roll <= 70 ? pick_part(shown, "") : std::nullopt;
    const std::optional<parts::Part> held_part = !k ? std::nullopt : server_.with_state([&](ServerState& s) {
      const parts::Part* p = s.part(k->first, k->second);
      return p ? std::optional(*p) : std::nullopt;
    });
    if (held_part && rng_.chance(40)) {
      method = "DELETE", path = "/api/v1/parts/*";
      line = "the user removes part " + key_text(*k);
      send = [this, k] { return cache_rm_part(cache_, k->first.c_str(), k->second); };
      const std::string mpn = fresh("AGAIN-");
      other = [held_part, mpn](ServerState& s) {
        parts::Part p = *held_part;
        p.mpn = mpn;
        p.time_created = p.time_modified = s.now();
        s.put_part(std::move(p));
      };
    } else if (held_part) {
      method = "PUT", path = "/api/v1/parts/*";
      parts::Part sent = *held_part;
      sent.mpn = fresh("LATE-");
      line = "the user edits part " + key_text(*k) + " to " + sent.mpn;
      cell = ffi_string::new_cell<Part>(std::move(sent));
      send = [this, k, cell] { return cache_edit_part(cache_, k->first.c_str(), cell) != 0; };
      const std::string mfg = fresh("Other maker ");
      other = [k, mfg](ServerState& s) {
        const parts::Part* found = s.part(k->first, k->second);
        if (!found) return;
        parts::Part p = *found;
        p.mfg = mfg;
        p.time_modified = s.now();
        s.put_part(std::move(p));
      };
    } else if (roll <= 85 && !shown.orders.empty()) {
      const int32_t id = int32_t(pick_key(shown.orders));
      const uint32_t status = rng_.pick(std::vector<uint32_t>{1, 2, 4});
      method = "PUT", path = "/api/v1/production/orders/*/status";
      line = "the user sets the status of order " + std::to_string(id) + " to " + std::to_string(status);
      send = [this, id, status] { return bool(cache_update_order_status(cache_, id, status)); };
      const std::string requestor = fresh("other requestor ");
      other = [id, requestor](ServerState& s) {
        if (!s.order(id)) return;
        production::ProductionOrder o = *s.order(id);
        o.requestor = requestor;
        s.put_order(std::move(o));
      };
    } else if (!shown.distributors.empty()) {
      const std::string name = pick_key(shown.distributors);
      const std::string plugin = fresh("plugin-");
      method = "PUT", path = "/api/v1/distributors/*";
      line = "the user gives distributor " + name + " the plugin " + plugin;
      send = [this, name, plugin] {
        Distributor** edited = cache_edit_distributor(cache_, name.c_str(), nullptr, 0, plugin.c_str(), 2);
        if (edited) free_distributor(edited);
        return edited != nullptr;
      };
      const std::string others = fresh("other-plugin-");
      other = [name, others](ServerState& s) {
        const api::distributor::Distributor* d = s.distributor_by_name(name);
        if (!d) return;
        api::distributor::Distributor changed = *d;
        changed.plugin = others;
        s.put_distributor(std::move(changed));
      };
    } else {
      note("the user writes nothing late (nothing to write)");
      return {};
    }
    HeldRequest held = server_.hold_answer(method, path);
    auto writing = std::async(std::launch::async, send);
    // Held once its request comes, or never when the write ends without sending it (its plan refused): which
    // of the two it is, no time limit decides.
    bool sent = false;
    while (!(sent = held.wait_until_held(std::chrono::milliseconds(20))) &&
           writing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    }
    std::string sub = " (sent nothing)";
    bool synced = true;
    if (sent) {
      server_changed();  // the server made the write
      server_.with_state(other);
      server_changed();
      // Beyond the overlap with which the sync starts, its clock seen in an answer first.
      clock_ += std::chrono::seconds(5);
      server_.set_clock_offset(clock_);
      WorkerStatus*** workers = nullptr;
      if (const size_t n = cache_get_worker_status(cache_, &workers); n > 0) free_worker_status_vec(workers, n);
      synced = cache_sync_incremental(cache_);
      if (synced) history_.caught_up();
      sub = "; another client changes it; sync" + std::string(synced ? "" : " (failed)");
    }
    held.release();
    const bool written = writing.get();
    if (cell) free_part(cell);
    note(line + sub + "; the answer arrives" + (written ? "" : " (refused)"));
    if (!synced) return "the sync failed";
    return {};
  }

  // Written, then loaded into a new cache (which then syncs, as the program starts) or into the same one.
  std::string snapshot_round_trip() {
    const bool into_new = rng_.chance(50);
    note(std::string("snapshot written, then loaded into ") +
         (into_new ? "a new cache, which syncs" : "the same cache"));
    const std::string path = dir_.file("cache.json");
    const Shown before = read_cache(cache_);
    if (!cache_dump_to_file(cache_, path.c_str())) return "the snapshot was not written";
    DataCache** target = cache_;
    if (into_new) {
      target = new_cache(&cfg_.ffi, 256, 256, 256);
      if (!cache_login(target, "admin", std::string(kAdminPassword).c_str())) {
        free_cache(target);
        return "the new cache's login failed";
      }
    }
    if (!cache_load_from_file(target, path.c_str())) {
      if (into_new) free_cache(target);
      return "the snapshot was not loaded";
    }
    const Records was = records_of(before), loaded = records_of(read_cache(target));
    if (was != loaded) {
      const std::string d = first_difference(was, loaded, "written", "loaded");
      if (into_new) free_cache(target);
      return "the loaded snapshot differs from the cache that wrote it: " + d;
    }
    if (!into_new) return {};
    free_cache(cache_);
    cache_ = target;
    if (!init_cache(cache_)) return "the new cache's sync after the snapshot failed";
    history_.caught_up();
    return {};
  }

  std::string hard_refresh() {
    std::string diff;
    note(hard_refresh_quiet(diff));
    return diff;
  }

  std::string hard_refresh_quiet(std::string& diff) {
    const bool deleting = rng_.chance(50);
    if (deleting) {
      cache_dump_to_file(cache_, dir_.file("cache.json").c_str());
      if (cache_hard_refresh(cache_, dir_.file("cache.json").c_str()) != 0) diff = "the hard refresh failed";
    } else {
      cache_mark_clear(cache_);
    }
    if (diff.empty() && !init_cache(cache_)) diff = "the download after the hard refresh failed";
    cache_update_inv(cache_);
    if (diff.empty()) history_.caught_up();
    return deleting ? "hard refresh (the snapshot deleted), download, update_inv"
                    : "mark_clear, download, update_inv";
  }

  // ---- changes on the server ----
  std::string server_change() {
    note(server_change_quiet());
    return {};
  }

  std::string fresh(const char* prefix) { return prefix + std::to_string(++counter_); }

  std::string server_change_quiet() {
    std::string what = server_.with_state([&](ServerState& s) { return change(s); });
    server_changed();
    return what;
  }

  template <class Map>
  static auto keys_of(const Map& m) {
    std::vector<typename Map::key_type> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
  }
  static std::vector<const parts::Part*> all_parts(const ServerState& s) {
    std::vector<const parts::Part*> out;
    for (const auto& [name, t] : s.part_types())
      for (const auto& [ipn, p] : t.parts) out.push_back(&p);
    return out;
  }
  parts::DistPart offer(const std::string& dist) {
    parts::DistPart o = parts::DistPart::create(dist, fresh("DPN-"));
    const size_t n = size_t(rng_.range(0, 3));
    for (size_t b = 0; b < n; ++b) {
      const Decimal price = *Decimal::parse(std::to_string(rng_.range(1, 900)) + ".25");
      o.prices.push_back({price, int64_t(1 + b * 10 + rng_.index(5))});
    }
    return o;
  }

  // One random change, as the server's own operations make it (each logs what it changes); what it was.
  std::string change(ServerState& s) {
    if (rng_.chance(25)) return change_beyond_stock(s);
    const auto types = keys_of(s.part_types());
    const auto parts = all_parts(s);
    const auto sensors = keys_of(s.sensors());
    const auto boxes = keys_of(s.containers());
    std::vector<std::string> dists;
    for (const auto& [id, d] : s.distributors()) dists.push_back(d.name);
    const int64_t roll = rng_.range(1, 100);
    if (roll <= 12 && !types.empty()) {
      parts::Part p;
      p.ptype = rng_.pick(types);
      p.mfg = "Maker";
      p.mpn = fresh("DIFF-");
      p.q = int64_t(rng_.index(100));
      p.lifecycle = Lifecycle(rng_.range(0, 4));
      p.info["Value"] = fresh("v");
      if (!dists.empty() && rng_.chance(60)) {
        const std::string dist = rng_.pick(dists);
        p.dist.emplace(dist, offer(dist));
      }
      p.time_created = p.time_modified = s.now();
      const std::string type = p.ptype;
      const int64_t ipn = s.put_part(std::move(p)).ipn;
      return "create part " + key_text({type, ipn});
    }
    if (roll <= 30 && !parts.empty()) {
      parts::Part p = *rng_.pick(parts);
      std::string what;
      switch (rng_.index(5)) {
        case 0:
          p.mpn = fresh("EDIT-"), what = "its MPN";
          break;
        case 1:
          p.lifecycle = Lifecycle(rng_.range(0, 4)), what = "its lifecycle";
          break;
        case 2:
          p.info[rng_.chance(50) ? "Value" : "Note"] = fresh("n"), what = "an information field";
          break;
        case 3:
          p.info.clear(), p.mfg = fresh("Maker "), what = "its maker, information dropped";
          break;
        default: {
          const parts::Part* other = rng_.pick(parts);
          if (!p.alternates.empty() && rng_.chance(50))
            p.rm_alternate(p.alternates.front()), what = "an alternate removed";
          else
            p.add_alternate(other->ipn), what = "an alternate added";
        }
      }
      p.time_modified = s.now();
      const PartKey k{p.ptype, p.ipn};
      s.put_part(std::move(p));
      return "edit part " + key_text(k) + ": " + what;
    }
    if (roll <= 40 && !parts.empty()) {
      const parts::Part* p = rng_.pick(parts);
      const PartKey k{p->ptype, p->ipn};
      s.remove_part(p->ipn);
      return "remove part " + key_text(k);
    }
    if (roll <= 48 && !parts.empty() && types.size() > 1) {
      parts::Part p = *rng_.pick(parts);
      const PartKey from{p.ptype, p.ipn};
      std::string to = rng_.pick(types);
      while (to == p.ptype) to = rng_.pick(types);
      p.ptype = to;
      p.time_modified = s.now();
      s.put_part(std::move(p));
      return "move part " + key_text(from) + " to '" + to + "'";
    }
    if (roll <= 52) {
      const std::string name = fresh("new type ");
      s.add_part_type(name, {"Value"});
      return "create part type '" + name + "'";
    }
    if (roll <= 54 && types.size() > 1) {
      const std::string name = rng_.pick(types);
      s.remove_part_type(name);
      return "remove part type '" + name + "'";
    }
    if (roll <= 64 && !parts.empty() && !dists.empty()) {
      const parts::Part* p = rng_.pick(parts);
      const std::string dist = rng_.pick(dists);
      const PartKey k{p->ptype, p->ipn};
      const auto refs = s.dist_parts_of_part(p->ipn);
      if (!refs.empty() && rng_.chance(35)) {
        const DistPartRef ref = rng_.pick(refs);
        s.remove_dist_part(ref.id);
        return "remove the offer of '" + ref.dist_name + "' from part " + key_text(k);
      }
      s.put_dist_part(p->ipn, offer(dist));
      return "put an offer of '" + dist + "' with new price breaks on part " + key_text(k);
    }
    if (roll <= 78 && !sensors.empty()) {
      const std::string sn = rng_.pick(sensors);
      const int64_t q = int64_t(rng_.index(1000));
      s.report_quantity(sn, q);
      return "sensor " + sn + " reads " + std::to_string(q);
    }
    if (roll <= 86 && !sensors.empty()) {
      sensors::Sensor sensor = *s.sensor(rng_.pick(sensors));
      if (!parts.empty() && rng_.chance(70)) {
        const parts::Part* p = rng_.pick(parts);
        sensor.assign_part(p->ptype, p->ipn);
        s.put_sensor(sensor);
        return "register part " + key_text({p->ptype, p->ipn}) + " on sensor " + sensor.sn;
      }
      sensor.unassign_part();
      s.put_sensor(sensor);
      return "unregister sensor " + sensor.sn;
    }
    if (roll <= 89) {
      if (sensors.empty() || rng_.chance(60)) {
        const std::string sn = fresh("SN-DIFF-");
        s.put_sensor(sensors::Sensor::create("Scale", sn, int64_t(rng_.index(500))));
        return "new sensor " + sn;
      }
      const std::string sn = rng_.pick(sensors);
      s.remove_sensor(sn);
      return "remove sensor " + sn;
    }
    if (roll <= 95 && !boxes.empty()) {
      const containers::Container& c = *s.container(rng_.pick(boxes));
      if (c.xmax == 0 || c.ymax == 0) return "nothing";
      const auto x = uint16_t(rng_.index(c.xmax)), y = uint16_t(rng_.index(c.ymax));
      std::optional<std::string> sn;
      if (!sensors.empty() && rng_.chance(70)) sn = rng_.pick(sensors);
      s.place_sensor(c.ipn, x, y, sn);
      return "slot " + slot_name(c.ipn, x, y) + " holds " + sn.value_or("nothing");
    }
    if (roll <= 98 && !boxes.empty()) {
      containers::Container c = *s.container(rng_.pick(boxes));
      c.location = fresh("Shelf ");
      s.put_container(c);
      return "move container " + std::to_string(c.ipn) + " to " + c.location;
    }
    if (!boxes.empty() && rng_.chance(40)) {
      const int64_t ipn = rng_.pick(boxes);
      s.remove_container(ipn);
      return "remove container " + std::to_string(ipn);
    }
    char sn[33];
    std::snprintf(sn, sizeof sn, "%032x", ++counter_);
    const int64_t ipn = s.put_container(*containers::Container::create("Tray", sn, fresh("Room "), 2, 2)).ipn;
    return "new container " + std::to_string(ipn);
  }

  // A change of production, projects, BOMs or distributors, or a part type removed and created again.
  std::string change_beyond_stock(ServerState& s) {
    const int64_t roll = rng_.range(1, 100);
    const auto orders = keys_of(s.orders());
    const auto produced = keys_of(s.produced_projects());
    const auto projects = keys_of(s.projects());
    const auto boms = keys_of(s.boms());
    const auto dists = keys_of(s.distributors());
    std::vector<std::string> sources;
    for (const auto& [id, source] : s.order_sources()) sources.push_back(source.name);
    if (roll <= 10 && !projects.empty()) {
      production::ProductionOrder o;
      o.requestor = fresh("requestor ");
      o.time_created = s.now();
      for (int64_t n = rng_.range(1, 2); n > 0; --n) {
        const prjs::Prj& p = s.projects().at(rng_.pick(projects));
        o.lines.push_back({p.mpn, p.versions.empty() ? "1" : p.versions.back().version,
                           int32_t(rng_.range(1, 3)), 0});
      }
      return "create order " + std::to_string(s.put_order(std::move(o)).id);
    }
    if (roll <= 30 && !orders.empty()) {
      production::ProductionOrder o = s.orders().at(rng_.pick(orders));
      o.status = production::ProductionStatus(rng_.range(0, 5));
      const int32_t id = o.id;
      const size_t units = s.produced_projects().size();
      s.put_order(std::move(o));
      return "set the status of order " + std::to_string(id) + " to " + std::to_string(int(s.order(id)->status)) +
             " (" + std::to_string(s.produced_projects().size() - units) + " units made)";
    }
    if (roll <= 35 && !orders.empty()) {
      production::ProductionOrder o = s.orders().at(rng_.pick(orders));
      o.requestor = fresh("requestor ");
      const int32_t id = o.id;
      s.put_order(std::move(o));
      return "change the requestor of order " + std::to_string(id);
    }
    if (roll <= 40 && !orders.empty()) {
      const int32_t id = rng_.pick(orders);
      s.remove_order(id);
      return "remove order " + std::to_string(id);
    }
    if (roll <= 48 && !produced.empty()) {
      production::ProducedProject p = s.produced_projects().at(rng_.pick(produced));
      if (rng_.chance(50)) {
        p.time_completed = s.now();
        const int32_t id = p.id;
        s.put_produced(std::move(p));
        return "complete produced project " + std::to_string(id);
      }
      p.id = p.serial_number = 0;
      p.time_completed.reset();
      return "make produced project " + std::to_string(s.put_produced(std::move(p)).id);
    }
    if (roll <= 56) {
      if (sources.empty() || rng_.chance(30)) {
        const std::string name = fresh("Source ");
        s.put_order_source({name, json::Value(fresh("contact "))});
        return "create order source " + name;
      }
      production::OrderSource source = *s.order_source(rng_.pick(sources));
      const std::string was = source.name;
      const int64_t what = rng_.range(1, 3);
      if (what == 1) {
        source.name = fresh("Source ");
        const std::string now = source.name;
        s.put_order_source(std::move(source), was);
        return "rename order source " + was + " to " + now;
      }
      if (what == 2) {
        source.contact_info = json::Value(fresh("contact "));
        s.put_order_source(std::move(source));
        return "change the contact of order source " + was;
      }
      s.remove_order_source(was);
      return "remove order source " + was;
    }
    if (roll <= 68 && !projects.empty()) {
      prjs::Prj p = s.projects().at(rng_.pick(projects));
      const int64_t what = rng_.range(1, 3);
      if (what == 3) {
        s.remove_project(p.ipn);
        return "remove project " + std::to_string(p.ipn);
      }
      const bool created = what == 2;
      if (created) p.ipn = 0, p.mpn = fresh("PRJ-"), p.time_created = s.now();
      p.name = fresh("Project ");
      p.time_modified = s.now();
      const int64_t ipn = s.put_project(std::move(p)).ipn;
      return (created ? "create project " : "rename project ") + std::to_string(ipn);
    }
    if (roll <= 80 && !boms.empty()) {
      boms::Bom b = s.boms().at(rng_.pick(boms));
      const int64_t what = rng_.range(1, 3);
      if (what == 3) {
        s.remove_bom(b.ipn);
        return "remove BOM " + std::to_string(b.ipn);
      }
      const bool created = what == 2;
      if (created) b.ipn = 0, b.time_created = s.now();
      b.name = fresh("BOM ");
      b.time_modified = s.now();
      const int64_t ipn = s.put_bom(std::move(b)).ipn;
      return (created ? "create BOM " : "rename BOM ") + std::to_string(ipn);
    }
    if (roll <= 92) {
      if (dists.empty() || rng_.chance(30)) {
        api::distributor::Distributor d;
        d.name = fresh("Distributor ");
        d.plugin = "plugin";
        s.put_distributor(d);
        return "create distributor " + d.name;
      }
      api::distributor::Distributor d = s.distributors().at(rng_.pick(dists));
      if (rng_.chance(30)) {
        s.remove_distributor(d.id);
        return "remove distributor " + d.name;
      }
      d.plugin = fresh("plugin-");
      d.plugin_enabled = !d.plugin_enabled;
      s.put_distributor(d);
      return "change distributor " + d.name;
    }
    const auto types = keys_of(s.part_types());
    if (types.size() < 2) return "nothing";
    const std::string name = rng_.pick(types);
    std::vector<std::string> keys = s.part_types().at(name).meta.infoKeys;
    keys.push_back(fresh("Key "));
    s.remove_part_type(name);
    s.add_part_type(name, keys);
    return "remove part type '" + name + "' and create it again";
  }

  uint64_t seed_;
  int steps_;
  Rng rng_;
  StatefulServer server_;
  CConfig cfg_{server_.config()};
  TempDir dir_;
  DataCache** cache_ = nullptr;
  History history_;
  std::vector<std::string> log_;
  std::chrono::seconds clock_{0};
  unsigned counter_ = 0;
  int step_ = 0;
  uint64_t server_changes_ = 0;      // changes made so far
  uint64_t downloaded_changes_ = 0;  // when a new download was last compared: after so many changes,
  int downloaded_step_ = 0;          // and at this step
};

// "3", "1-200", "3,9,40-45".
std::vector<uint64_t> seeds() {
  const char* text = std::getenv("QM_DIFF_SEEDS");
  if (!text) return {kSeeds.begin(), kSeeds.end()};
  std::vector<uint64_t> out;
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    unsigned long long first = 0, last = 0;
    const int read = std::sscanf(item.c_str(), "%llu-%llu", &first, &last);
    for (uint64_t s = first; read > 0 && s <= (read == 2 ? last : first); ++s) out.push_back(s);
  }
  return out;
}

int steps() {
  const char* text = std::getenv("QM_DIFF_STEPS");
  return text ? std::atoi(text) : kSteps;
}

TEST(CacheDifferential, TheCacheShowsWhatTheServerHeld) {
  log::set_sink({});
  cache_set_log_callback(Warnings::keep);
  for (uint64_t seed : seeds()) {
    const std::string diff = SeededRun(seed, steps()).run();
    EXPECT_TRUE(diff.empty()) << diff;
  }
  cache_set_log_callback(nullptr);
  log::set_sink({});
  log::set_max_level(log::Level::Off);
}

}  // namespace
}  // namespace qm::test
