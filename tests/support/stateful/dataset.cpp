/*
 * Builds an in-memory set of linked test records, from part types through orders to sensors, out
 * of a size specification and a seed. A single generator object carries one random stream, one
 * running item number and the growing result through a fixed series of steps. Later steps pick
 * from what earlier ones stored, so references point at records that exist. The order of the steps
 * and of the draws is part of the result: an added, dropped or moved draw changes the records
 * after it for the same seed. The size presets only fill in counts, and the accounts are fixed and
 * use no draws.
 */
#include "dataset.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "rng.hpp"

namespace qm::test {
namespace {

constexpr int64_t kBaseTime = 1704067200;  // 2024-01-01T00:00:00Z
// 2024 is a leap year, so an offset of 365 days from the base ends at 2024-12-31T00:00:00Z, still
// inside the same year.
constexpr int64_t kYear = 365 * 24 * 3600;

// The result is dereferenced unchecked, so offsets must keep the time within what DateTime can
// hold; callers here pass zero up to about a year.
DateTime at(int64_t offset_seconds) {
  return *DateTime::from_unix(kBaseTime + offset_seconds);
}

// The width is a minimum: numbered("SN", 7, 6) gives "SN000007", and a longer number is written
// whole rather than cut. The buffer holds the 20 digits of the largest 64-bit count, but a width
// above 31 would be truncated.
std::string numbered(std::string_view prefix, size_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*zu", width, n);
  return std::string(prefix) + buf;
}

// Part types are named as the client writes a new type: lower case, blanks allowed.
const std::vector<std::string> kTypeNames = {
    "resistor", "capacitor", "inductor", "diode",   "transistor", "microcontroller", "connector",
    "crystal",  "led",       "switch",   "fuse",    "relay",      "sensor ic",       "regulator",
    "memory",   "amplifier", "ferrite",  "battery", "display",    "transformer"};
const std::vector<std::string> kInfoKeys = {
    "Value", "Package", "Tolerance", "Voltage", "Power", "Current", "Temperature Coefficient",
    "Pitch", "Color",   "Frequency"};
const std::vector<std::string> kPackages = {"0402",   "0603",   "0805",   "1206",
                                            "SOT-23", "SOIC-8", "QFN-32", "TH"};
const std::vector<std::string> kMakers = {"Aster Semi", "Borealis Devices", "Cobalt Passives", "Delta Micro",
                                          "Ember Circuits"};
const std::vector<std::string> kDistributorNames = {"Northwind Components", "Harbor Electronics",
                                                    "Summit Supply", "Keystone Parts"};
const std::vector<std::string> kAuthors = {"ann", "ben", "chiara", "dev"};
const std::vector<std::string> kRequestors = {"Planning", "Lab", "Service", "Sales"};
// Must have as many entries as a part's offer may have price breaks, because part() indexes it by
// break number.
const std::vector<int64_t> kBreakQuantities = {1, 10, 100, 1000};
constexpr int64_t kOfferlessEvery = 50;

// Keys are matched by exact spelling against kInfoKeys. A key without a rule of its own gets a
// bare number, so a draw of 470 reads "470k" for "Value" but "470" for "Current".
std::string info_value(const std::string& key, Rng& rng) {
  if (key == "Package") return rng.pick(kPackages);
  if (key == "Tolerance") return std::to_string(rng.range(1, 10)) + "%";
  if (key == "Voltage") return std::to_string(rng.range(3, 100)) + "V";
  return std::to_string(rng.range(1, 999)) + (key == "Value" ? "k" : "");
}

// "1.2345": a price given in ten-thousandths.
Decimal price_of(int64_t ten_thousandths) {
  char buf[32];
  // Whole and fractional digits are split with integer arithmetic, so no binary rounding reaches
  // the price: 12345 becomes "1.2345" and 10 becomes "0.0010". The amount must not be negative, or
  // the remainder would bring a sign in after the point.
  std::snprintf(buf, sizeof buf, "%lld.%04lld", static_cast<long long>(ten_thousandths / 10000),
                static_cast<long long>(ten_thousandths % 10000));
  return *Decimal::parse(buf);
}

std::string hex_serial(Rng& rng) {
  char buf[40];
  // Each 64-bit draw is padded to 16 digits, so the length is 32 whatever the values; with the
  // terminator that takes 33 of the 40 bytes.
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng.next()),
                static_cast<unsigned long long>(rng.next()));
  return buf;
}

// Keeps a reference to the specification, which must outlive the generator. The methods append to
// `out` and read back from it, so they are to be called once each, in the order generate_dataset
// uses.
struct Generator {
  const DatasetSpec& spec;
  Rng rng;
  Dataset out;
  // Shared by parts, projects, BOMs and containers, so no two of them carry the same number. Parts
  // take theirs first: with 60 parts in total, they are 1 to 60 and the first project is 61.
  int64_t next_ipn = 1;

  explicit Generator(const DatasetSpec& s) : spec(s), rng(s.seed) {}

  void part_types() {
    // The bulk type is extra to spec.part_types and comes last, which parts() relies on when it
    // takes the last type for the bulk parts. With 10 ordinary types it is index 10, id 11.
    size_t total = spec.part_types + (spec.big_type_parts > 0 ? 1 : 0);
    for (size_t i = 0; i < total; ++i) {
      api::PartType t;
      t.id = int32_t(i + 1);
      bool big = i == spec.part_types;
      t.name = big                     ? std::string("bulk")
               : i < kTypeNames.size() ? kTypeNames[i]
                                       : numbered("part type ", i + 1, 3);
      size_t n_keys = size_t(rng.range(2, 4));
      // The keys are a consecutive run that wraps round the list, so a type never has the same key
      // twice. Starting at 8 with four keys gives Color, Frequency, Value, Package.
      size_t first = rng.index(kInfoKeys.size());
      for (size_t k = 0; k < n_keys; ++k) t.infoKeys.push_back(kInfoKeys[(first + k) % kInfoKeys.size()]);
      out.part_types.push_back(std::move(t));
    }
  }

  void distributors() {
    for (size_t i = 0; i < spec.distributors; ++i) {
      api::distributor::Distributor d;
      d.id = int32_t(i + 1);
      d.name = i < kDistributorNames.size() ? kDistributorNames[i] : numbered("Distributor ", i + 1, 2);
      d.plugin = i % 2 == 0 ? "csv" : "rest-api";
      d.plugin_enabled = i % 2 == 0;
      if (i % 2 == 0) d.last_synced = at(rng.range(0, kYear)).to_rfc3339();
      // The names are drawn independently and repeats are skipped, so a distributor may end up
      // with fewer than three. With no part types the count is zero and nothing is picked from the
      // empty list.
      size_t n_types = std::min<size_t>(out.part_types.size(), 3);
      for (size_t k = 0; k < n_types; ++k) {
        const auto& name = rng.pick(out.part_types).name;
        if (std::find(d.part_types.begin(), d.part_types.end(), name) == d.part_types.end())
          d.part_types.push_back(name);
      }
      // Order sources are created later, in production(), so this is worked out from their count
      // alone and lies between 1 and that count. With 2 sources, the distributors at index 1 and 3
      // both get 2.
      if (spec.order_sources > 0 && i % 2 == 1) d.order_source_id = int32_t(i % spec.order_sources + 1);
      out.distributors.push_back(std::move(d));
    }
    // Two mappings for the first distributor's first part type.
    if (!out.distributors.empty() && !out.distributors[0].part_types.empty()) {
      const auto& d = out.distributors[0];
      // The search cannot come back empty, because the distributor's type names were copied from
      // this same list.
      const auto& ptype = *std::find_if(out.part_types.begin(), out.part_types.end(),
                                        [&](const api::PartType& t) { return t.name == d.part_types[0]; });
      const std::array<std::string, 2> dist_fields = {"Manufacturer Part Number", "Description"};
      for (size_t k = 0; k < dist_fields.size() && k < ptype.infoKeys.size(); ++k)
        out.field_maps.push_back({d.id, d.name, ptype.id, ptype.name, dist_fields[k], ptype.infoKeys[k]});
    }
  }

  // Uses up an item number on each call, so the caller has to store the part it gets. Part types
  // and distributors must be complete by now, since names and offers are taken from them.
  parts::Part part(const api::PartType& type) {
    parts::Part p;
    p.ipn = next_ipn++;
    p.ptype = type.name;
    p.mfg = rng.pick(kMakers);
    // The letters alone do not identify a part: "transistor" and "transformer" both give "TRA".
    // The item number that follows makes the part number unique, as in "TRA-000005".
    std::string prefix = type.name.substr(0, 3);
    for (char& c : prefix) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    p.mpn = prefix + "-" + numbered("", size_t(p.ipn), 6);
    p.lifecycle = rng.chance(80) ? Lifecycle::Production : Lifecycle(rng.range(0, 4));
    p.q = rng.range(0, 5000);
    p.time_created = at(rng.range(0, kYear));
    // Counted from the creation time, so a part is never modified before it was created.
    p.time_modified = *DateTime::from_unix(p.time_created.unix_seconds() + rng.range(0, 30 * 24 * 3600));
    for (const auto& key : type.infoKeys) p.info.emplace(key, info_value(key, rng));
    if (!out.distributors.empty()) {
      size_t n_offers = std::min<size_t>(out.distributors.size(), size_t(rng.range(1, 2)));
      // Offers go to neighbouring distributors from a random start, wrapping at the end. As there
      // are no more offers than distributors, none is used twice and no offer is lost to a
      // duplicate key in p.dist.
      size_t first = rng.index(out.distributors.size());
      for (size_t k = 0; k < n_offers; ++k) {
        const auto& d = out.distributors[(first + k) % out.distributors.size()];
        parts::DistPart offer = parts::DistPart::create(d.name, std::to_string(d.id) + "-" + p.mpn);
        offer.ptype = p.ptype;
        offer.part_ipn = p.ipn;
        int64_t base = rng.range(10, 50000);  // 0.0010 to 5.0000
        size_t n_breaks = size_t(rng.range(1, 4));
        // Each further break takes another fifth off the base: 12345 gives 1.2345, 0.9876, 0.7407
        // and 0.4938 for quantities 1, 10, 100 and 1000. The lower bound of one ten-thousandth
        // keeps a price from rounding down to zero.
        for (size_t b = 0; b < n_breaks; ++b)
          offer.prices.push_back(
              {price_of(std::max<int64_t>(1, base * int64_t(10 - 2 * b) / 10)), kBreakQuantities[b]});
        p.dist.emplace(d.name, std::move(offer));
      }
      // Every 50th part has no offer, so that costing meets parts it cannot price. Its offers are drawn
      // and dropped: the records after it come out the same either way.
      if (p.ipn % kOfferlessEvery == 0) p.dist.clear();
    }
    return p;
  }

  void parts() {
    // Ordinary types take the parts in turn; the big type comes after them.
    std::vector<std::vector<size_t>> by_type(out.part_types.size());
    // Without ordinary types the loop does not run, which also keeps the modulo below from
    // dividing by zero. Positions in out.parts are recorded rather than pointers, because the
    // vector moves its elements as it grows.
    for (size_t i = 0; i < spec.parts && spec.part_types > 0; ++i) {
      size_t t = i % spec.part_types;
      by_type[t].push_back(out.parts.size());
      out.parts.push_back(part(out.part_types[t]));
    }
    // back() is the bulk type whenever this loop runs, since part_types() adds that type under the
    // same condition.
    for (size_t i = 0; i < spec.big_type_parts; ++i) {
      by_type.back().push_back(out.parts.size());
      out.parts.push_back(part(out.part_types.back()));
    }
    // A few symmetric alternates within a type.
    for (const auto& members : by_type)
      for (size_t k = 1; k < members.size(); ++k)
        if (rng.chance(5)) {
          // The partner comes from the members before k, so a part is never made its own
          // alternate. The references stay valid because out.parts no longer grows here.
          auto& a = out.parts[members[k]];
          auto& b = out.parts[members[rng.index(k)]];
          a.add_alternate(b.ipn);
          b.add_alternate(a.ipn);
        }
  }

  void projects() {
    static const std::array<const char*, 3> kVersions = {"1.0", "1.1", "2.0"};
    for (size_t i = 0; i < spec.projects; ++i) {
      prjs::Prj p;
      p.ipn = next_ipn++;
      p.name = numbered("Project ", i + 1, 3);
      p.mpn = numbered("PRJ-", i + 1, 3);
      p.mfg = "quillmere works";
      p.time_created = at(rng.range(0, kYear));
      p.time_modified = p.time_created;
      // Version counts cycle through 1, 2 and 3. There is at least one, which back() below and the
      // later picks of a project version depend on.
      size_t n_versions = 1 + i % kVersions.size();
      for (size_t v = 0; v < n_versions; ++v) {
        prjs::PrjVersion ver;
        ver.version = kVersions[v];
        ver.project_mpn = p.mpn;
        ver.author = rng.pick(kAuthors);
        ver.lifecycle = Lifecycle::Production;
        // Versions are a day apart, the first at the project's own creation, so the last one also
        // gives the project's modification time.
        ver.time_created = *DateTime::from_unix(p.time_created.unix_seconds() + int64_t(v) * 86400);
        p.versions.push_back(std::move(ver));
      }
      p.time_modified = p.versions.back().time_created;
      out.projects.push_back(std::move(p));
    }
    // Sub-projects: project i sits on level i % 6 and uses projects of lower levels listed before it,
    // one of them from the level just below when there is one. Shared, acyclic, at most 6 deep.
    for (size_t i = 0; i < out.projects.size(); ++i) {
      size_t level = i % 6;
      if (level == 0) continue;
      // Counted, not listed (thousands of projects): before project i = 6q + level, the level just below
      // holds the q + 1 projects level - 1 + 6j, and the lower levels hold the first `level` projects of
      // each of the q + 1 blocks of six, in order.
      const size_t blocks = i / 6 + 1;
      auto below = [&](size_t j) { return level - 1 + 6 * j; };
      // For project 15, at level 3 with 3 blocks, `below` yields 2, 8 and 14, while `lower` turns
      // 0 to 8 into 0, 1, 2, 6, 7, 8, 12, 13 and 14. These all come before 15, which is what rules
      // out cycles.
      auto lower = [&](size_t j) { return 6 * (j / level) + j % level; };
      for (auto& ver : out.projects[i].versions) {
        std::vector<size_t> chosen = {below(rng.index(blocks))};
        if (rng.chance(40)) {
          size_t extra = lower(rng.index(blocks * level));
          // The wider draw can hit the project already chosen, and listing it twice would give one
          // version two entries for the same sub-project.
          if (extra != chosen[0]) chosen.push_back(extra);
        }
        for (size_t k : chosen) {
          const auto& sub = out.projects[k];
          // The narrowed number is used unchecked, so project numbers must stay within what
          // narrow_ipn accepts. The version is picked from the sub-project itself and therefore
          // exists.
          ver.sub_projects.push_back(
              {*prjs::narrow_ipn(sub.ipn), rng.pick(sub.versions).version, int32_t(rng.range(1, 3))});
        }
      }
    }
  }

  void boms() {
    static const std::array<const char*, 2> kVersions = {"A", "B"};
    for (size_t j = 0; j < spec.boms; ++j) {
      boms::Bom b;
      b.ipn = next_ipn++;
      b.name = numbered("BOM ", j + 1, 3);
      // BOMs are dealt to projects in turn: with 4 projects and 6 BOMs, the first two projects get
      // two each. Item numbers start at 1, so 0 cannot be taken for a project.
      b.project_ipn = out.projects.empty() ? 0 : out.projects[j % out.projects.size()].ipn;
      b.time_created = at(rng.range(0, kYear));
      b.time_modified = b.time_created;
      for (size_t v = 0; v < 1 + j % kVersions.size(); ++v) {
        boms::BomVersion ver;
        ver.version = kVersions[v];
        ver.time_created = *DateTime::from_unix(b.time_created.unix_seconds() + int64_t(v) * 86400);
        size_t n_lines = out.parts.empty() ? 0 : size_t(rng.range(3, 12));
        for (size_t l = 0; l < n_lines; ++l) {
          // Parts are drawn independently, so one part may stand on several lines of the same
          // version; the line number, counted from 1, tells them apart.
          const auto& part = rng.pick(out.parts);
          ver.parts.push_back({part.ptype, part.ipn, rng.range(1, 10), int64_t(l + 1)});
        }
        b.time_modified = ver.time_created;
        b.versions.push_back(std::move(ver));
      }
      out.boms.push_back(std::move(b));
    }
    // Each project version uses one version of each of its project's BOMs.
    for (auto& p : out.projects)
      for (auto& ver : p.versions)
        for (const auto& b : out.boms)
          if (b.project_ipn == p.ipn)
            ver.boms.push_back({b.ipn, rng.pick(b.versions).version, int32_t(rng.range(1, 2))});
  }

  void production() {
    using production::ProductionStatus;
    for (size_t i = 0; i < spec.order_sources; ++i) {
      production::OrderSource s;
      s.name = i == 0 ? std::string("Internal") : numbered("Customer ", i, 2);
      if (i > 0) {
        json::Object contact;
        contact.emplace_back("email", json::Value(numbered("orders", i, 2) + "@customer.example"));
        s.contact_info = json::Value(std::move(contact));
      }
      out.order_sources.push_back(std::move(s));
    }
    // Both counters live outside the order loop, so ids and serial numbers do not repeat between
    // orders. They advance together: unit 1 has serial 1000, unit 2 has 1001.
    int32_t produced_id = 1;
    int32_t serial = 1000;
    for (size_t i = 0; i < spec.orders; ++i) {
      production::ProductionOrder o;
      o.id = int32_t(i + 1);
      o.requestor = rng.pick(kRequestors);
      // Steps through the values 0 to 5 by position rather than by chance, so six orders are
      // enough to meet each of them.
      o.status = ProductionStatus(i % 6);
      o.time_created = at(rng.range(0, kYear));
      size_t n_lines = out.projects.empty() ? 0 : size_t(rng.range(1, 3));
      for (size_t l = 0; l < n_lines; ++l) {
        const auto& prj = rng.pick(out.projects);
        production::OrderLine line{prj.mpn, rng.pick(prj.versions).version, int32_t(rng.range(1, 4)), 0};
        bool started = o.status == ProductionStatus::InProgress || o.status == ProductionStatus::Completed;
        if (started) {
          // A completed order has its lines filled, one in progress has a drawn share, and other
          // orders keep 0 and get no produced units.
          line.q_completed = o.status == ProductionStatus::Completed ? line.q_ordered
                                                                     : int32_t(rng.range(0, line.q_ordered));
          // One unit is made per piece ordered, and the first q_completed of them get a completion
          // time, an hour apart. With 3 ordered and 2 completed, the third unit has none, so the
          // units agree with the line's count.
          for (int32_t u = 0; u < line.q_ordered; ++u) {
            production::ProducedProject pp;
            pp.id = produced_id++;
            pp.serial_number = serial++;
            pp.project_mpn = line.project_mpn;
            pp.project_version = line.project_version;
            pp.prj_ipn = *prjs::narrow_ipn(prj.ipn);
            pp.order_id = o.id;
            if (u < line.q_completed)
              pp.time_completed = *DateTime::from_unix(o.time_created.unix_seconds() + 3600 * (u + 1));
            out.produced.push_back(std::move(pp));
          }
        }
        // Moved only now, because the units above copy the project number and version from the
        // line.
        o.lines.push_back(std::move(line));
      }
      if (o.status == ProductionStatus::Completed)
        o.time_completed = *DateTime::from_unix(o.time_created.unix_seconds() + 7 * 86400);
      out.orders.push_back(std::move(o));
    }
  }

  void inventory() {
    out.container_types = {{1, "Bin 4x2", 4, 2}, {2, "Rack 8x4", 8, 4}, {3, "Drawer 3x3", 3, 3}};
    out.sensor_types = {{1, "Load cell"}, {2, "Optical counter"}};
    for (size_t i = 0; i < spec.containers; ++i) {
      const auto& type = out.container_types[i % out.container_types.size()];
      auto c = containers::Container::create(type.productName, hex_serial(rng), numbered("Shelf ", i + 1, 2),
                                             uint16_t(type.nX), uint16_t(type.nY));
      c->ipn = next_ipn++;
      out.containers.push_back(std::move(*c));
    }
    // Sensors fill the containers' slots in order while slots remain.
    size_t container = 0;
    // The next free slot, with x running fastest. In a 4 by 2 container, sensors one to four take
    // y = 0 and five to eight y = 1; the ninth starts the next container at 0, 0.
    uint16_t x = 0, y = 0;
    for (size_t i = 0; i < spec.sensors; ++i) {
      sensors::Sensor s;
      s.sn = numbered("SN", i + 1, 6);
      s.sensor_type = out.sensor_types[i % out.sensor_types.size()].name;
      s.first_registered = at(rng.range(0, kYear));
      // A sensor that gets no part here keeps its default quantity and update time and has no
      // stock history.
      if (!out.parts.empty() && rng.chance(80)) {
        const auto& part = rng.pick(out.parts);
        s.part_type = part.ptype;
        s.part_ipn = part.ipn;
        s.quantity = rng.range(0, 2000);
        s.last_updated = *DateTime::from_unix(s.first_registered.unix_seconds() + 86400);
        // Two earlier readings and the current one.
        for (int k = 0; k < 3; ++k)
          out.stock_history.push_back(
              {s.sn, k == 2 ? s.quantity : rng.range(0, 2000),
               *DateTime::from_unix(s.first_registered.unix_seconds() + 3600 * (k + 1)), s.part_type,
               s.part_ipn});
      }
      // Sensors left over once the containers are full are still stored, just without a slot.
      if (container < out.containers.size()) {
        auto& c = out.containers[container];
        c.add_sensor(s.sn, x, y);
        if (++x == c.xmax) {
          x = 0;
          if (++y == c.ymax) {
            y = 0;
            ++container;
          }
        }
      }
      out.sensors.push_back(std::move(s));
    }
  }
};

}  // namespace

std::vector<Account> test_accounts() {
  using api::UserRole;
  return {{{std::string(kAdminUser), "Ada", "Admin", "admin@quillmere.test", UserRole::AdminRole},
           std::string(kAdminPassword)},
          {{"alice", "Alice", "Default", "alice@quillmere.test", UserRole::DefaultRole}, "alice-pass"},
          {{"guest", "Gus", "Guest", "guest@quillmere.test", UserRole::GuestRole}, "guest-pass"}};
}

DatasetSpec DatasetSpec::small(uint64_t seed) {
  DatasetSpec s;
  s.seed = seed;
  return s;
}

DatasetSpec DatasetSpec::for_parts(size_t total_parts, uint64_t seed) {
  DatasetSpec s;
  s.seed = seed;
  // From 2000 parts on, half go to the bulk type and an odd one to the ordinary types: 2001 gives
  // 1000 bulk parts and 1001 others. Below that there is no bulk type, and 30 parts give 5 types,
  // 60 or more give 10.
  if (total_parts >= 2000) {
    s.big_type_parts = total_parts / 2;
    s.parts = total_parts - s.big_type_parts;
    s.part_types = std::min<size_t>(100, s.parts / 10);
  } else {
    s.parts = total_parts;
    s.part_types = std::clamp<size_t>(total_parts / 6, 1, 10);
  }
  // The lower bounds hold even for a handful of parts, so small sets still have projects, orders
  // and sensors. For 10000 parts this gives 100 projects, 125 BOMs and 2 distributors.
  auto scaled = [&](size_t per, size_t lo, size_t hi) { return std::clamp(total_parts / per, lo, hi); };
  s.projects = scaled(100, 4, 200);
  s.boms = scaled(80, 6, 300);
  s.order_sources = scaled(2000, 2, 10);
  s.orders = scaled(200, 4, 200);
  s.containers = scaled(500, 2, 40);
  s.sensors = scaled(100, 6, 600);
  s.distributors = scaled(5000, 2, 20);
  return s;
}

DatasetSpec DatasetSpec::large(uint64_t seed) {
  DatasetSpec s = for_parts(100'000, seed);
  // These equal what for_parts works out for 100000 parts; set here, they hold whatever its way of
  // splitting. The other counts come from its scaling, where most reach their upper bound.
  s.part_types = 100;
  s.parts = 50'000;
  s.big_type_parts = 50'000;
  return s;
}

DatasetSpec DatasetSpec::large_busy(uint64_t seed) {
  DatasetSpec s = large(seed);
  // As many BOMs as projects, so each project gets exactly one.
  s.projects = 5'000;
  s.boms = 5'000;
  s.orders = 2'000;
  return s;
}

Dataset generate_dataset(const DatasetSpec& spec) {
  Generator g(spec);
  g.out.accounts = test_accounts();
  // Distributors pick from part types, parts from both, BOMs from projects and parts, orders from
  // projects, and sensors from parts. Moving a step would leave it empty lists to draw from, or
  // change numbers and draws for a given seed.
  g.part_types();
  g.distributors();
  g.parts();
  g.projects();
  g.boms();
  g.production();
  g.inventory();
  // `out` is a member, not a local variable, so without the move the whole dataset would be
  // copied.
  return std::move(g.out);
}

Dataset accounts_only() {
  Dataset d;
  d.accounts = test_accounts();
  return d;
}

}  // namespace qm::test
