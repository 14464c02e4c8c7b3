/*
 * Keeps sensor entries and a running stock total per part in step, so that a part's stock can be
 * read without a pass over the sensors. The static send halves make a request and touch no cache;
 * the apply halves take the answer and change the entries. Single additions and replacements
 * adjust the totals through `count`, while removals, bulk loads and snapshot reads rebuild them
 * with `recount`. A change to `data` that takes neither path leaves the totals wrong.
 */
#include "data/cache/sensorcache.hpp"

#include <cstdint>

#include "api/sensor.hpp"
#include "core/quote.hpp"
#include "data/cache/cache_json.hpp"

namespace qm::data::cache {

Result<sensors::Sensor> SensorCache::send_get(const api::HttpClient& client, const api::Config& cfg,
                                              std::string_view token, std::string_view sn) {
  return api::sensor::get(client, cfg, token, sn);
}

Result<std::vector<sensors::Sensor>> SensorCache::send_get_all(const api::HttpClient& client,
                                                               const api::Config& cfg,
                                                               std::string_view token) {
  return api::sensor::get_all(client, cfg, token);
}

Result<sensors::Sensor> SensorCache::send_register(const api::HttpClient& client, const api::Config& cfg,
                                                   std::string_view token, std::string_view sn,
                                                   std::string_view ptype, int64_t ipn,
                                                   std::optional<int64_t> quantity) {
  return api::sensor::register_part(client, cfg, token, sn, ptype, ipn, quantity);
}

Result<sensors::Sensor> SensorCache::send_unregister(const api::HttpClient& client, const api::Config& cfg,
                                                     std::string_view token, std::string_view sn) {
  return api::sensor::unregister(client, cfg, token, sn);
}

Result<sensors::Sensor> SensorCache::send_reset(const api::HttpClient& client, const api::Config& cfg,
                                                std::string_view token, std::string_view sn) {
  return api::sensor::reset(client, cfg, token, sn);
}

// Takes the entries over as they stand instead of passing them through `add`, which would refuse a
// repeated serial; the totals are then built from them.
SensorCache SensorCache::from_store(Store store) {
  SensorCache c;
  c.data = std::move(store);
  c.recount();
  return c;
}

// ---- stock by part ----

void SensorCache::count(const Sensor& s, int sign) {
  // A sensor with just one of part type and ipn counts for no part, in both directions, so adding
  // and taking back stay symmetric.
  if (!s.part_type || !s.part_ipn) return;
  if (sign > 0) {
    Tally& t = by_part_[{*s.part_type, *s.part_ipn}];
    t.quantity += s.quantity;
    ++t.sensors;
    return;
  }
  auto it = by_part_.find(PartKey{*s.part_type, *s.part_ipn});
  if (it == by_part_.end()) return;  // not reached: every counted sensor has its tally
  it->second.quantity -= s.quantity;
  // The tally goes when its last sensor does, not when its quantity reaches 0: a part whose one
  // sensor reports 0 is still visited by `each_part_stock`.
  if (--it->second.sensors == 0) by_part_.erase(it);
}

// The old value must be taken back before it is overwritten, since the new one may name another
// part. Replacing 100 of Resistor 12 with 40 of Resistor 13 lowers the first by 100 and raises the
// second by 40.
void SensorCache::put(Sensor& slot, Sensor value) {
  count(slot, -1);
  slot = std::move(value);
  count(slot, 1);
}

void SensorCache::recount() {
  by_part_.clear();
  for (const auto& e : data) count(e.value, 1);
}

Result<int64_t> SensorCache::part_quantity(std::string_view ptype, int64_t ipn) const {
  auto it = by_part_.find(PartKey{ptype, ipn});
  if (it == by_part_.end()) return 0;
  const Sum q = it->second.quantity;
  // The wide sum is checked on reading, not on adding: two sensors of INT64_MAX each fail here,
  // and once one is removed the part reads normally again.
  if (q > INT64_MAX || q < INT64_MIN) {
    return fail("the sensors of part " + quote_outside(ptype) + ":" + std::to_string(ipn) +
                " report more than a 64-bit quantity");
  }
  return int64_t(q);
}

// ---- the entries ----

bool SensorCache::add(Sensor sensor) {
  // Copied first because the sensor itself is moved in the same call.
  std::string sn = sensor.sn;
  if (!data.add(std::move(sn), std::move(sensor))) return false;
  // Counts the stored entry, as `sensor` has been moved from; a refused duplicate returned above
  // and leaves the totals alone.
  count(data.items().back().value, 1);
  return true;
}

void SensorCache::add_vec(std::vector<Sensor> sensors) {
  for (Sensor& s : sensors) add(std::move(s));
}

void SensorCache::upsert(Sensor sensor) {
  if (Sensor* cached = data.get_mut_value(sensor.sn)) {
    put(*cached, std::move(sensor));
    return;
  }
  add(std::move(sensor));
}

bool SensorCache::edit(std::string_view sn, Sensor sensor) {
  Sensor* cached = data.get_mut_value(sn);
  if (!cached) return false;
  put(*cached, std::move(sensor));
  return true;
}

void SensorCache::rm(std::string_view sn) {
  data.rm(sn);
  // A full recount holds however many entries went, at the cost of a pass over the rest.
  recount();
}

void SensorCache::clear() {
  data.clear();
  by_part_.clear();
}

// ---- applying server answers ----

bool SensorCache::apply_get(Result<Sensor> answer) {
  if (!answer) return false;
  return add(std::move(*answer));
}

bool SensorCache::apply_update(std::string_view sn, Result<Sensor> answer) {
  if (!answer) return false;
  return edit(sn, std::move(*answer));
}

bool SensorCache::apply_init(Result<std::vector<Sensor>> answer) {
  const bool ok = EntityCache::apply_init(std::move(answer));
  // Runs whatever the outcome, so the totals match the entries the base call left.
  recount();
  return ok;
}

void SensorCache::apply_import(Result<std::vector<Sensor>> answer) {
  if (!answer) return;
  EntityCache::apply_import(std::move(answer));
  recount();
}

bool SensorCache::apply_rm(std::string_view sn, const Status& answer) {
  if (!answer) return false;
  rm(sn);
  return true;
}

bool SensorCache::apply_change(Result<Sensor> answer) {
  if (!answer) return false;
  // `edit` takes a view of the serial, which must outlive the move of the answer it came from.
  const std::string sn = answer->sn;
  return edit(sn, std::move(*answer));
}

// With differing contents, a cached time of 50 gives way to 51 but not to another 50, nor to a
// fetched sensor without a time.
bool SensorCache::replaces(const Sensor& cached, const Sensor& fetched) {
  if (cached == fetched) return false;
  if (!cached.last_updated) return true;
  return fetched.last_updated && *fetched.last_updated > *cached.last_updated;
}

bool SensorCache::register_part(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                                std::string_view sn, std::string_view ptype, int64_t ipn,
                                std::optional<int64_t> quantity) {
  return apply_change(send_register(client, cfg, token, sn, ptype, ipn, quantity));
}

bool SensorCache::unregister(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                             std::string_view sn) {
  return apply_change(send_unregister(client, cfg, token, sn));
}

bool SensorCache::reset(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        std::string_view sn) {
  return apply_change(send_reset(client, cfg, token, sn));
}

bool json_read(json::Reader& r, json::Value& v, SensorCache& out) {
  // Read into a local first, so a failed read leaves `out` as it was.
  Cache<std::string, sensors::Sensor> read;
  if (!read_cache(r, v, read)) return false;
  out = SensorCache::from_store(std::move(read));
  return true;
}
bool json_read(json::Reader& r, json::Cursor& c, SensorCache& out) {
  Cache<std::string, sensors::Sensor> read;
  if (!read_cache(r, c, read)) return false;
  out = SensorCache::from_store(std::move(read));
  return true;
}
void json_write(json::Writer& w, const SensorCache& in) {
  // The totals are not written; reading rebuilds them from the entries.
  json_write(w, in.entries());
}

}  // namespace qm::data::cache
