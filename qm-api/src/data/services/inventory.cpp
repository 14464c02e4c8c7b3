/*
 * Serves containers and sensors from the cache and changes them on the server. Reads copy what
 * they need inside one read section, and selections are changed in a write section without a
 * request. Moving or deleting a container plans, sends and applies through write_exchange, and the
 * sensor changes share change_sensor, which has no plan stage. Container setup, certificates and
 * container types are plain requests made with a copied session. Containers are cached by ipn but
 * named by serial in changes, so a plan first turns the serial into the ipn that the apply step
 * needs.
 */
#include "data/services/inventory.hpp"

#include <utility>

#include "api/container_type.hpp"
#include "data/services/accounts.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::inventory {

namespace {

using cache::ContainerCache;
using cache::SensorCache;

// Turns a lookup's pointer into a copy the caller owns, with none for null. It must be called
// inside the read or write section that produced the pointer.
template <class V>
std::optional<V> copy_of(const V* v) {
  if (!v) return std::nullopt;
  return *v;
}

// Sends `change(client, config, token)` for the sensor `sn` and lets the server's answer replace the cached
// sensor. Needs a token only.
template <class Send>
Status change_sensor(DataCache& cache, std::string_view sn, Send change) {
  // With no plan stage, nothing checks beforehand that the sensor is cached: the request for an
  // unknown serial is still sent, and only the apply step finds the entry missing. The int
  // parameter of the send stands where a plan's result would be.
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) { return change(c, ss.config, ss.token.token); },
      [&](DataCacheInner& s, Result<Sensor> answer, WriteWatch& late) -> Status {
        // The watch is asked about the serial in the answer, the one apply_change would store. If
        // that entry was written meanwhile the newer copy stays, and the call still succeeds
        // because the server did the work.
        if (answer && !late.may(s, RecordKind::Sensor, answer->sn)) return {};
        // Both are read before the answer is moved into apply_change: the error for the failure
        // text, the serial for the journal.
        std::optional<Error> why = failure_copy(answer);
        const std::string changed = answer ? answer->sn : std::string();
        if (!s.sensor.apply_change(std::move(answer)))
          return refused(std::move(why), "Done, but the cache does not hold sensor " + quoted(sn));
        s.journal.note(RecordKind::Sensor, changed);
        s.versions.bump(DataKind::Inventory);
        return {};
      });
}

tl::unexpected<Error> container_not_cached(std::string_view sn) {
  return not_cached("Container " + quoted(sn));
}

}  // namespace

// ---- containers in the cache ----

std::vector<Container> all_containers(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.container.data.values(); });
}

size_t container_count(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.container.data.len(); });
}

std::optional<Container> get_container(const DataCache& cache, int64_t ipn) {
  return cache.with_read([&](const DataCacheInner& s) { return copy_of(s.container.data.get_value(ipn)); });
}

std::vector<int64_t> container_ipns(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.container.data.keys(); });
}

std::vector<std::string> container_serials(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) {
    std::vector<std::string> out;
    out.reserve(s.container.data.len());
    // The serials come out in the cache's order, the same order in which the container list is
    // walked.
    for (const auto& e : s.container.data) out.push_back(e.value.sn);
    return out;
  });
}

std::vector<std::string> part_type_names(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.part_type.data.keys(); });
}

bool select_container(DataCache& cache, int64_t ipn) {
  // The selection lives in the cached list itself, so choosing a container takes the write lock
  // although nothing is sent to the server.
  return cache.with_write([&](DataCacheInner& s) { return s.container.data.select(ipn); });
}

void unselect_container(DataCache& cache) {
  cache.with_write([](DataCacheInner& s) { s.container.data.unselect(); });
}

bool is_selected_container(const DataCache& cache, int64_t ipn) {
  return cache.with_read([&](const DataCacheInner& s) { return s.container.data.is_selected(ipn); });
}

std::optional<Container> selected_container(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) -> std::optional<Container> {
    // The selection is held as an ipn and looked up afresh, so the result is none both when
    // nothing is selected and when the selected ipn has no entry.
    const std::optional<int64_t>& ipn = s.container.data.selected();
    if (!ipn) return std::nullopt;
    return copy_of(s.container.data.get_value(*ipn));
  });
}

std::optional<std::vector<Sensor>> sensors_in(const DataCache& cache, int64_t ipn) {
  return cache.with_read([&](const DataCacheInner& s) -> std::optional<std::vector<Sensor>> {
    const Container* box = s.container.data.get_value(ipn);
    // None means that the container is not cached or one of its sensors is missing; a cached
    // container without sensors gives an empty list instead.
    if (!box) return std::nullopt;
    std::vector<Sensor> out;
    for (const auto& [pos, sn] : box->sensors) {
      // A position without a serial is passed over and does not count as missing. With positions
      // holding "A", nothing and "B", the result is two sensors when both are cached, and none
      // when only "A" is.
      if (!sn) continue;
      const Sensor* sensor = s.sensor.entries().get_value(*sn);
      if (!sensor) return std::nullopt;  // all of them or nothing
      out.push_back(*sensor);
    }
    return out;
  });
}

std::optional<Sensor> sensor_at(const DataCache& cache, int64_t ipn, uint16_t x, uint16_t y) {
  return cache.with_read([&](const DataCacheInner& s) -> std::optional<Sensor> {
    const Container* box = s.container.data.get_value(ipn);
    if (!box) return std::nullopt;
    // None can mean three things here: the container is not cached, it gives no serial for (x, y),
    // or that serial has no cached sensor.
    const std::optional<std::string> sn = box->sensor_at(x, y);
    if (!sn) return std::nullopt;
    return copy_of(s.sensor.entries().get_value(*sn));
  });
}

// ---- containers on the server ----

Result<Container> move_container(DataCache& cache, std::string_view sn, std::string_view location) {
  if (!cache.check_login()) return not_signed_in();
  Result<Container> written = write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<Container> {
        const std::optional<int64_t> ipn = s.container.ipn_for_sn(sn);
        // Both lookups share one read section, so the ipn and the container belong together. The
        // result is a copy: setting the location below leaves the cached container at its old
        // place until the server accepts.
        std::optional<Container> box = ipn ? copy_of(s.container.data.get_value(*ipn)) : std::nullopt;
        if (!box) return container_not_cached(sn);  // nothing sent
        box->location = std::string(location);
        return std::move(*box);
      },
      [](const api::HttpClient& c, const Session& ss, const Container& box) {
        // The ipn travels beside the answer because a failed answer holds no container to take it
        // from, and the apply step does not receive the plan's result.
        return std::pair{box.ipn, ContainerCache::send_edit(c, ss.config, ss.token.token, box)};
      },
      [&](DataCacheInner& s, std::pair<int64_t, Result<Container>> answer, WriteWatch& late) -> Result<Container> {
        // Success is tested first, so a refusal skips the watch and reaches the failure path below
        // with its reason intact.
        if (answer.second && !late.may(s, RecordKind::Container, answer.first)) {
          // The cache's copy written meanwhile stays (and is read again); the copy handed back is read
          // once that is done.
          return std::move(*answer.second);
        }
        // Copied before the answer is moved away. A refusal is then reported with the server's
        // reason, and the "Saved, but" text is left for an edit that was accepted but found no
        // entry.
        std::optional<Error> why = failure_copy(answer);
        if (!s.container.apply_edit(answer.first, std::move(answer.second)))
          return refused(std::move(why), "Saved, but the cache no longer holds container " + quoted(sn));
        s.journal.note(RecordKind::Container, answer.first);
        s.versions.bump(DataKind::Inventory);
        // The container is read back from the cache after the edit was applied, so the caller gets
        // what is stored and not the copy that was sent.
        std::optional<Container> moved = copy_of(s.container.data.get_value(answer.first));
        if (!moved) return container_not_cached(sn);
        return std::move(*moved);
      });
  // Called after the write section of the exchange has ended.
  return as_cached(cache, &EntityCaches::container, std::move(written));
}

Status delete_container(DataCache& cache, std::string_view sn) {
  if (!cache.check_login()) return not_signed_in();
  return write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<int64_t> {
        // The server is told the serial, but the cached entry is removed by ipn, so the ipn is
        // settled here, before the request. A serial the cache does not know ends the call with
        // nothing sent.
        if (const std::optional<int64_t> ipn = s.container.ipn_for_sn(sn)) return *ipn;
        return container_not_cached(sn);
      },
      [&](const api::HttpClient& c, const Session& ss, int64_t ipn) {
        return std::pair{ipn, ContainerCache::send_rm(c, ss.config, ss.token.token, sn)};
      },
      [](DataCacheInner& s, std::pair<int64_t, Status> answer, WriteWatch& late) -> Status {
        if (answer.second && !late.may(s, RecordKind::Container, answer.first)) return {};  // set up again?
        // When apply_rm reports that it did nothing, the server's own answer is the result: a
        // refusal stays a failure and an accepted removal stays a success. The journal and version
        // move only for an entry really removed.
        if (!s.container.apply_rm(answer.first, answer.second)) return answer.second;
        s.journal.note(RecordKind::Container, answer.first);
        s.versions.bump(DataKind::Inventory);
        return {};
      });
}

Status setup_container(DataCache& cache, std::string_view sn, std::string_view location,
                       std::string_view container_type, const std::string& folder) {
  // The session is a copy, so no lock is held while the registration request runs.
  const std::optional<Session> session = accounts::signed_in_session(cache);
  if (!session) return not_signed_in();
  auto done = api::container::setup_container(cache.client(), session->config, session->token.token, sn,
                                              location, container_type, folder);
  if (!done) return done;
  // The registration answers with the certificate only: the container is read back by its serial and joins
  // the cached list at once, as a batch fetch adds what the cache lacks. Should that read fail, the next
  // refresh brings it.
  (void)cache.get_many_containers({std::string(sn)});
  // Still the registration's success, whatever the read back gave: the container exists on the
  // server by now, and a failure here would invite a second setup.
  return done;
}

Result<api::container::RegisteredContainer> new_cert(const DataCache& cache, const Container& container) {
  // Serial, location and type come from the container handed in, not from the cache, so it need
  // not be cached; nothing is written to the cache either.
  const std::optional<Session> session = cache.session();
  if (!session) return not_signed_in();
  return api::container::get_new_cert(cache.client(), session->config, session->token.token, container.sn,
                                      container.location, container.container_type);
}

Status create_container_type(const DataCache& cache, std::string_view name, int32_t nx, int32_t ny) {
  const std::optional<Session> session = accounts::signed_in_session(cache);
  if (!session) return not_signed_in();
  // Only success or failure is passed on; the answer's content is dropped and the cache is not
  // changed.
  auto made = api::container_type::create(cache.client(), session->config, session->token.token,
                                          api::NewContainerType{std::string(name), nx, ny});
  if (!made) return tl::unexpected(std::move(made.error()));
  return {};
}

Result<std::vector<std::string>> container_type_names(const DataCache& cache) {
  const std::optional<Session> session = accounts::signed_in_session(cache);
  if (!session) return fail("Not logged in");
  auto types = api::container_type::get_all(cache.client(), session->config, session->token.token);
  if (!types) return tl::unexpected(std::move(types.error()));
  std::vector<std::string> names;
  names.reserve(types->size());
  // The names are moved out of the answer, which is discarded afterwards, and keep the server's
  // order.
  for (api::ContainerType& t : *types) names.push_back(std::move(t.productName));
  return names;
}

// ---- sensors in the cache ----

std::vector<Sensor> all_sensors(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.sensor.entries().values(); });
}

size_t sensor_count(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.sensor.entries().len(); });
}

std::optional<Sensor> get_sensor(const DataCache& cache, std::string_view sn) {
  return cache.with_read([&](const DataCacheInner& s) { return copy_of(s.sensor.entries().get_value(sn)); });
}

bool select_sensor(DataCache& cache, std::string_view sn) {
  // Selecting goes through the sensor cache's own method, while the reads here use entries().
  return cache.with_write([&](DataCacheInner& s) { return s.sensor.select(sn); });
}

void unselect_sensor(DataCache& cache) {
  cache.with_write([](DataCacheInner& s) { s.sensor.unselect(); });
}

bool is_selected_sensor(const DataCache& cache, std::string_view sn) {
  return cache.with_read([&](const DataCacheInner& s) { return s.sensor.entries().is_selected(sn); });
}

std::optional<Sensor> selected_sensor(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) -> std::optional<Sensor> {
    const std::optional<std::string>& sn = s.sensor.entries().selected();
    // As with containers, only the key is remembered, so a selected serial without an entry gives
    // none.
    if (!sn) return std::nullopt;
    return copy_of(s.sensor.entries().get_value(*sn));
  });
}

// ---- sensors on the server ----

Status register_part(DataCache& cache, std::string_view sn, std::string_view ptype, int64_t ipn,
                     int64_t quantity) {
  // The part type and ipn are not looked up in the catalogue first; the server decides whether the
  // registration holds, and its answer becomes the cached sensor.
  return change_sensor(cache, sn,
                       [&](const api::HttpClient& c, const api::Config& cfg, std::string_view token) {
                         return SensorCache::send_register(c, cfg, token, sn, ptype, ipn, quantity);
                       });
}

Status unregister_part(DataCache& cache, std::string_view sn) {
  // Only the serial is sent. What the sensor looks like without its part is not worked out here
  // but taken from the server's answer.
  return change_sensor(cache, sn,
                       [&](const api::HttpClient& c, const api::Config& cfg, std::string_view token) {
                         return SensorCache::send_unregister(c, cfg, token, sn);
                       });
}

Status reset_sensor(DataCache& cache, std::string_view sn) {
  // Takes the same path as unregistering, with another request: the sensor's state after the reset
  // is the one the server returns.
  return change_sensor(cache, sn,
                       [&](const api::HttpClient& c, const api::Config& cfg, std::string_view token) {
                         return SensorCache::send_reset(c, cfg, token, sn);
                       });
}

std::optional<parts::Part> part_on_sensor(DataCache& cache, std::string_view sn) {
  using Registered = std::optional<std::pair<std::string, int64_t>>;
  // Type and ipn are copied out and the read section ends before get_part runs, since get_part may
  // send a request and write to the cache, which must not happen under this lock.
  const Registered part = cache.with_read([&](const DataCacheInner& s) -> Registered {
    const Sensor* sensor = s.sensor.entries().get_value(sn);
    // A sensor counts as carrying a part only with a non-empty type and an ipn other than 0.
    // "Resistor" with 12 leads to get_part(cache, "Resistor", 12); "Resistor" with 0, or 12
    // without a type, gives none and no request.
    if (!sensor || !sensor->part_type || sensor->part_type->empty() || !sensor->part_ipn ||
        *sensor->part_ipn == 0)
      return std::nullopt;
    return std::pair{*sensor->part_type, *sensor->part_ipn};
  });
  if (!part) return std::nullopt;
  // As any read of a part: a part the server lacked lately is not asked for again.
  return catalogue::get_part(cache, part->first, part->second);
}

}  // namespace qm::data::inventory
