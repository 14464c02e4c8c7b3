#pragma once
// A data set too large for a download written as the snapshot file the program reads at its start: put
// into a cache directly, as the server would serve it.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/store/data_cache.hpp"
#include "server.hpp"

namespace qm::bench {

// Writes the snapshot of a cache holding the data set as the server serves it, ready, synced as of now.
inline bool write_snapshot(const api::Config& cfg, test::Dataset data, const std::string& path) {
  data::DataCache cache(cfg, 256, 256, 256);
  data::EntityCaches caches = data::EntityCaches::with_room(256, 256, 256);
  std::map<std::string, std::vector<parts::Part>> by_type;
  for (parts::Part& p : data.parts) by_type[p.ptype].push_back(std::move(p));
  for (api::PartType& t : data.part_types) {
    const std::string name = t.name;
    caches.part_type.new_ptype_with_meta(std::move(t), by_type[name].size());
    caches.part_type.add_vec_inner(name, by_type[name]);
  }
  caches.prj.data.add_vec(std::move(data.projects));
  caches.bom.data.add_vec(std::move(data.boms));
  caches.production_sources.data.add_vec(std::move(data.order_sources));
  caches.production_orders.data.add_vec(std::move(data.orders));
  caches.produced_projects.data.add_vec(std::move(data.produced));
  caches.container.data.add_vec(std::move(data.containers));
  caches.sensor.add_vec(std::move(data.sensors));
  caches.distributors.data.add_vec(std::move(data.distributors));
  const DateTime now = DateTime::now();
  cache.with_write([&](data::DataCacheInner& s) {
    data::swap_caches(s, caches);
    s.status = true;
    s.complete = true;  // a whole data set: only such a cache writes its snapshot
    s.last_updated = now;
    s.last_sync_time = now;
  });
  return cache.dump_to_file(path);
}

}  // namespace qm::bench
