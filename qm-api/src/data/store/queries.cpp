// Read-only queries across the caches, and the part of a BOM line.
#include "data/store/data_cache.hpp"

#include "data/services/catalogue.hpp"

namespace qm::data {

namespace {

// Whether the sensor is registered to the part (both its part type and its ipn given and equal).
bool holds(const sensors::Sensor& s, std::string_view ptype, int64_t ipn) {
  // Each optional is tested before it is dereferenced, so a sensor with only one of the two set
  // matches no part.
  return s.part_type && *s.part_type == ptype && s.part_ipn && *s.part_ipn == ipn;
}

// The BOMs referenced by the project's version, in reference order; none when the project, the version
// or any referenced BOM is not cached.
std::optional<std::vector<const boms::Bom*>> boms_of(const DataCacheInner& s, int64_t prj,
                                                     std::string_view version) {
  // The pointers collected here point into the cache: they hold only within the caller's read
  // section, so callers copy what they need before leaving it.
  const prjs::Prj* project = s.prj.data.get_value(prj);
  const prjs::PrjVersion* v = project ? project->find_ver(version) : nullptr;
  if (!v) return std::nullopt;
  std::vector<const boms::Bom*> out;
  out.reserve(v->boms.size());
  // A BOM referenced twice is listed twice.
  for (const prjs::PrjBom& ref : v->boms) {
    const boms::Bom* bom = s.bom.data.get_value(ref.bom_ipn);
    if (!bom) return std::nullopt;
    out.push_back(bom);
  }
  return out;
}

}  // namespace

// The version is looked up in the caller's own `bom`, so this needs no read section; only the
// parts come from the cache. An empty result can mean an unknown version, a version without lines
// or a part that is not cached.
std::vector<parts::Part> DataCache::get_parts_from_bom(const boms::Bom& bom, std::string_view version) const {
  const boms::BomVersion* v = bom.find_ver(version);
  if (!v) return {};
  return with_read([&](const DataCacheInner& s) {
    std::vector<parts::Part> out;
    out.reserve(v->parts.size());
    for (const boms::Item& line : v->parts) {
      const parts::Part* part = s.part_type.get_value_inner(line.part_type, line.part_ipn);
      // With three lines and the second part not cached, the copy of the first is discarded too.
      // The type is spelled out because both returns of the lambda must deduce to the same one.
      if (!part) return std::vector<parts::Part>{};  // all of the lines or nothing
      out.push_back(*part);
    }
    return out;
  });
}

// Whole BOMs are copied inside the read section. An empty list does not tell a missing project,
// version or BOM from a version that references none.
std::vector<boms::Bom> DataCache::get_boms_for_prj_version(int64_t prj, std::string_view version) const {
  return with_read([&](const DataCacheInner& s) {
    std::vector<boms::Bom> out;
    if (auto found = boms_of(s, prj, version))
      for (const boms::Bom* bom : *found) out.push_back(*bom);
    return out;
  });
}

std::vector<std::string> DataCache::get_bom_names_for_prj_version(int64_t prj,
                                                                  std::string_view version) const {
  return with_read([&](const DataCacheInner& s) {
    std::vector<std::string> out;
    if (auto found = boms_of(s, prj, version))
      for (const boms::Bom* bom : *found) out.push_back(bom->name);
    return out;
  });
}

// Walks every cached sensor, so the cost grows with their number, not with the matches. Sensors
// registered to a part that is not cached are not returned.
std::vector<sensors::Sensor> DataCache::get_all_sensors_for_part(std::string_view ptype, int64_t ipn) const {
  return with_read([&](const DataCacheInner& s) {
    std::vector<sensors::Sensor> out;
    if (!s.part_type.exists_inner(ptype, ipn)) return out;
    for (const auto& e : s.sensor.entries())
      if (holds(e.value, ptype, ipn)) out.push_back(e.value);
    return out;
  });
}

std::optional<int64_t> DataCache::get_part_all_sensor_quantity(std::string_view ptype, int64_t ipn) const {
  return with_read([&](const DataCacheInner& s) -> std::optional<int64_t> {
    // An unknown part gives no value rather than a sum of 0.
    if (!s.part_type.exists_inner(ptype, ipn)) return std::nullopt;
    Result<int64_t> sum = s.sensor.part_quantity(ptype, ipn);
    if (!sum) return std::nullopt;  // a sum beyond 64 bits is no quantity
    return *sum;
  });
}

std::optional<std::pair<containers::Container, containers::ContainerPos>> DataCache::get_container_for_sensor(
    std::string_view sn) const {
  using Found = std::optional<std::pair<containers::Container, containers::ContainerPos>>;
  return with_read([&](const DataCacheInner& s) -> Found {
    // A serial placed in a container but absent from the sensor cache gives nothing.
    if (!s.sensor.entries().exists(sn)) return std::nullopt;
    for (const auto& e : s.container.data)
      for (const auto& [pos, serial] : e.value.sensors)
        if (serial && *serial == sn) return std::pair{e.value, pos};
    return std::nullopt;
  });
}

std::optional<parts::Part> DataCache::bom_line_to_part(const boms::Item& line) {
  // The login check comes first: when it fails, the catalogue is not asked.
  if (!check_login()) return std::nullopt;
  return catalogue::get_part(*this, line.part_type, line.part_ipn);
}

}  // namespace qm::data
