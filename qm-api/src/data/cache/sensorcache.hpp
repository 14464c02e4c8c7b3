#pragma once
// The quantity sensors the client holds, by serial, kept in step with the server; registering a part
// on a sensor, unregistering it and resetting the sensor; the stock of each part, summed over the
// sensors registered to it.
//
//     SensorCache sensors(128);
//     sensors.import_remote(client, cfg, token);     // a sensor is taken when it reports newer news
//     sensors.register_part(client, cfg, token, "S-01", "Resistor", 12, 100);
//     auto hits = sensors.search("S-0");
//     auto stock = sensors.part_quantity("Resistor", 12);   // 100
//
// The sums by part are kept beside the entries and follow every change, so the entries change only
// through this class's methods: `entries()` reads them, `add`, `upsert`, `rm`, ... and the server-sync
// operations change them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"
#include "sensors/sensor.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<sensors::Sensor> {
  using Key = std::string;
  static Key key(const sensors::Sensor& s) { return s.sn; }
};

class SensorCache : public EntityCache<SensorCache, std::string, sensors::Sensor> {
  // Read through entries(); changed only through the methods below, which keep the sums by part.
  using EntityCache::data;

 public:
  using Sensor = sensors::Sensor;

  SensorCache() = default;
  explicit SensorCache(size_t capacity) : EntityCache(capacity) {}
  // A cache holding exactly these entries (repeated serials included, as a snapshot may hold them) and
  // that selection.
  static SensorCache from_store(Store store);

  static constexpr std::string_view kInitFailLog = "";

  // Copies of the sensors whose serial holds the query (case-sensitive), in cache order.
  std::vector<Sensor> search(std::string_view query) const { return data.search(query); }

  // ---- stock by part ----
  // The sum of the quantities of every cached sensor registered to the part (both its part type and
  // its ipn given and equal); 0 when none is. Fails when the sum does not fit in 64 bits.
  Result<int64_t> part_quantity(std::string_view ptype, int64_t ipn) const;
  // Calls f(ptype, ipn, stock) for every part some cached sensor is registered to, in no order: its
  // summed quantity, none when that does not fit in 64 bits.
  template <class F>
  void each_part_stock(F&& f) const {
    for (const auto& [part, tally] : by_part_) f(std::string_view(part.first), part.second, fitting(tally.quantity));
  }

  // ---- the entries, as the keyed cache changes them (Cache in cache.hpp) ----
  bool add(Sensor sensor);  // under its own serial, when absent
  void add_vec(std::vector<Sensor> sensors);
  void upsert(Sensor sensor);
  bool edit(std::string_view sn, Sensor sensor);
  void rm(std::string_view sn);
  void clear();
  bool select(std::string_view sn) { return data.select(sn); }
  void unselect() { data.unselect(); }

  // ---- applying server answers (the EntityCache forms, keeping the sums) ----
  bool apply_get(Result<Sensor> answer);
  bool apply_update(std::string_view sn, Result<Sensor> answer);
  bool apply_init(Result<std::vector<Sensor>> answer);
  void apply_import(Result<std::vector<Sensor>> answer);
  bool apply_rm(std::string_view sn, const Status& answer);

  // ---- requests ----
  static Result<Sensor> send_get(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, std::string_view sn);
  static Result<std::vector<Sensor>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                  std::string_view token);
  static Result<Sensor> send_register(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, std::string_view sn, std::string_view ptype,
                                      int64_t ipn, std::optional<int64_t> quantity);
  static Result<Sensor> send_unregister(const api::HttpClient& client, const api::Config& cfg,
                                        std::string_view token, std::string_view sn);
  static Result<Sensor> send_reset(const api::HttpClient& client, const api::Config& cfg,
                                   std::string_view token, std::string_view sn);

  // ---- applying the answers ----
  // The sensor the server answered a registration, unregistration or reset with replaces the cached
  // one of its serial; false when that serial is not cached (nothing is added) or the request failed.
  bool apply_change(Result<Sensor> answer);
  // A cached sensor gives way when it was never updated, or when the server's was updated later.
  static bool replaces(const Sensor& cached, const Sensor& fetched);

  // ---- whole operations (get_remote, update_local, init_remote and import_remote come from
  // EntityCache; sensors are neither created, edited nor removed through the cache) ----
  bool register_part(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                     std::string_view sn, std::string_view ptype, int64_t ipn,
                     std::optional<int64_t> quantity);
  bool unregister(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                  std::string_view sn);
  bool reset(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
             std::string_view sn);
  bool add_vec_remote(const api::HttpClient&, const api::Config&, std::string_view,
                      const std::vector<Sensor>&) = delete;
  bool rm_remote(const api::HttpClient&, const api::Config&, std::string_view, std::string_view) = delete;

 private:
  __extension__ typedef __int128 Sum;  // cannot overflow for any number of 64-bit quantities

  struct PartKey {
    std::string_view ptype;
    int64_t ipn;
  };
  struct PartHash {
    using is_transparent = void;
    size_t operator()(const PartKey& k) const {
      return std::hash<std::string_view>{}(k.ptype) ^ (std::hash<int64_t>{}(k.ipn) * 0x9e3779b97f4a7c15ULL);
    }
    size_t operator()(const std::pair<std::string, int64_t>& k) const {
      return (*this)(PartKey{k.first, k.second});
    }
  };
  struct PartEq {
    using is_transparent = void;
    static PartKey view(const PartKey& k) { return k; }
    static PartKey view(const std::pair<std::string, int64_t>& k) { return PartKey{k.first, k.second}; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const PartKey x = view(a), y = view(b);
      return x.ipn == y.ipn && x.ptype == y.ptype;
    }
  };
  struct Tally {
    Sum quantity = 0;
    size_t sensors = 0;
  };
  static std::optional<int64_t> fitting(Sum q) {
    if (q > INT64_MAX || q < INT64_MIN) return std::nullopt;
    return int64_t(q);
  }

  // Adds (sign 1) or takes back (sign -1) what one sensor reports for its part.
  void count(const Sensor& s, int sign);
  // Stores the value in the slot, the sums following.
  void put(Sensor& slot, Sensor value);
  // Counts every entry again, after a change of many.
  void recount();

  std::unordered_map<std::pair<std::string, int64_t>, Tally, PartHash, PartEq> by_part_;
};

bool json_read(json::Reader& r, json::Value& v, SensorCache& out);
bool json_read(json::Reader& r, json::Cursor& c, SensorCache& out);
void json_write(json::Writer& w, const SensorCache& in);

}  // namespace qm::data::cache
