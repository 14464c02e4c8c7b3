#pragma once
// The parts catalogue through the cache object: part types and parts, read from the cache, selected,
// fetched when missing and changed on the server together with the cache.
//
//     auto part = catalogue::get_part(cache, "Resistor", 12);        // cached copy, else fetched once
//     auto ipn = catalogue::add_part(cache, "Resistor", new_part);   // the server's ipn
//     catalogue::add_part_alternate(cache, "Resistor", 12, 40, true);
//
// Every request goes out with no lock held: the settings and token are copied in a read section, the
// request is sent, and the answer is applied in a short write section (nothing is applied when the
// settings moved to another server meanwhile). Reads of the cache take one read section each.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/part_type.hpp"
#include "boms/bom.hpp"
#include "core/error.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/part_walk.hpp"
#include "parts/history.hpp"
#include "parts/part.hpp"
#include "sensors/sensor.hpp"

namespace qm::data {
class WriteWatch;
}

namespace qm::data::catalogue {

// ---- reads of the cache ----

// f(const cache::PartTypes&)'s result, in one read section.
template <class F>
auto read_types(const DataCache& cache, F&& f) {
  return cache.with_read([&](const DataCacheInner& s) { return f(s.part_type); });
}

// The names of the cached part types that hold the query (case-sensitive; empty matches all), in cache
// order.
std::vector<std::string> search_part_type_names(const cache::PartTypes& types, std::string_view query);

// ---- reads over a whole part type or the whole catalogue ----
// Walked a slice at a time (data/store/part_walk.hpp): each answers for one version of the catalogue
// without holding the lock for longer than a slice. None for an unknown type; the error Ended once the
// program's end has begun.

// Copies of the type's cached parts, their ipns and their MPNs, in cache order (MPNs repeated as held).
Result<std::optional<std::vector<parts::Part>>> type_parts(const DataCache& cache, std::string_view ptype,
                                                           const WalkPace& pace = {});
Result<std::optional<std::vector<int64_t>>> type_ipns(const DataCache& cache, std::string_view ptype,
                                                      const WalkPace& pace = {});
Result<std::optional<std::vector<std::string>>> type_mpns(const DataCache& cache, std::string_view ptype,
                                                          const WalkPace& pace = {});
// The parts that MPNs name: for each (part type, MPN) asked, the ipn of the type's first part (in cache
// order) whose MPN is exactly that one. Each type asked is walked once for all its MPNs, a slice at a
// time, until they are all found.
struct MpnIpns {
  std::set<std::string, std::less<>> types;                     // the types asked that are cached
  std::map<std::pair<std::string, std::string>, int64_t> ipns;  // (type, MPN) found -> ipn
  bool has_type(std::string_view ptype) const { return types.find(ptype) != types.end(); }
  std::optional<int64_t> ipn(std::string_view ptype, std::string_view mpn) const;
};
Result<MpnIpns> find_mpns(const DataCache& cache, const std::vector<std::pair<std::string, std::string>>& wanted);
// Copies of the parts whose MPN holds the query (case-sensitive; empty matches all), of one type or (none)
// of every type, the types in cache order.
Result<std::optional<std::vector<parts::Part>>> search_mpn(const DataCache& cache,
                                                           std::optional<std::string_view> ptype,
                                                           std::string_view query, const WalkPace& pace = {});

// ---- selections ----

// The selected part of the selected part type, while it is cached.
std::optional<parts::Part> selected_part(const cache::PartTypes& types);
// Clears the selected part type's part selection; false when no part type is selected.
bool unselect_part(cache::PartTypes& types);

// ---- reads that fetch a missing part ----

// A copy of the part: the cached one, else fetched from the server into the cache (a type not cached is
// added with it). After a fetch the cache is looked up again whatever the fetch gave, so a part cached
// meanwhile by another caller is found. None without a token (even for a cached part), and when neither
// the cache nor the server has it; a part the server lacked is not asked for again for 30 seconds.
std::optional<parts::Part> get_part(DataCache& cache, std::string_view ptype, int64_t ipn);
// The same for the type's first part whose MPN is exactly `mpn` (find_mpns); none when the cache holds no
// such part.
std::optional<parts::Part> get_part_from_mpn(DataCache& cache, std::string_view ptype, std::string_view mpn);

// The summed quantity of the cached sensors holding the part, once the part is cached (fetched as
// get_part does); none when get_part gives none or the sum overflows.
std::optional<int64_t> part_sensor_quantity(DataCache& cache, std::string_view ptype, int64_t ipn);
// Copies of the cached sensors holding the part, once it is cached; none when get_part gives none.
std::optional<std::vector<sensors::Sensor>> part_sensors(DataCache& cache, std::string_view ptype,
                                                         int64_t ipn);
// A copy of the BOM: the cached one, else fetched into the cache (a BOM the server lacked is not asked
// for again for 30 seconds) and looked up again. None without a token, even for a cached BOM.
std::optional<boms::Bom> get_bom(DataCache& cache, int64_t ipn);
// Copies of the cached parts the BOM's version names, one per line in line order (the BOM fetched when
// missing); empty when the BOM has no such version or any line's part is not cached; none when the BOM
// can be neither found nor fetched.
std::optional<std::vector<parts::Part>> parts_of_bom_version(DataCache& cache, int64_t bom_ipn,
                                                             std::string_view version);

// ---- changes on the server and in the cache; each needs a token ----
// A failure says why (write_exchange): "Not signed in", a part type the cache does not hold (nothing
// sent), the server's refusal in its own words as the endpoint quotes them, or an answer from a server
// that the settings have left meanwhile.

// Creates the part under `ptype` (when its ipn is not 0 and the server holds that ipn, nothing is
// created) and stores the server's part, the type added when unknown. The server's ipn.
Result<int64_t> add_part(DataCache& cache, std::string_view ptype, const parts::Part& part);
// Sends the changed part; the cached part of its ipn takes it. Fails without a request for an unknown
// type, and when the server refused or the part is not cached.
Status edit_part(DataCache& cache, std::string_view ptype, const parts::Part& part);
// Removes the part on the server, then from the cache (with the type's part selection when it is this
// part). Fails without a request for an unknown type.
Status rm_part(DataCache& cache, std::string_view ptype, int64_t ipn);

// Logged in: the server creates the type {name, keys} (a refusal is logged), then the cache adds the
// server's record. Logged out: only the cache adds it. A name already cached stays as it was (still a
// success). `capacity` is room reserved for the type's parts.
Status add_part_type(DataCache& cache, std::string_view name, size_t capacity, std::vector<std::string> keys);
// In the write section of the creation's answer: the part type the server created joins the cache with
// room for `room` parts (a name already cached, or one the cache wrote while the request was on its way,
// stays as it is); the answer's failure otherwise.
Status take_new_type(DataCacheInner& s, Result<api::PartType> answer, size_t room, WriteWatch& late);
// Logged in with a token: the server removes the type by its id (none cached: a failure without a
// request), then the cache. Otherwise only the cache, a success also for an unknown name.
Status rm_part_type(DataCache& cache, std::string_view name);

// ---- alternates ----

// The cached part of `ptype` lists `alternate` (appended unless listed); with `symmetric`, the first
// cached part (in type order) whose ipn is `alternate` lists `ipn` too. Parts not cached are left alone.
void link_alternate(cache::PartTypes& types, std::string_view ptype, int64_t ipn, int64_t alternate,
                    bool symmetric);
// The reverse: every occurrence leaves the lists.
void unlink_alternate(cache::PartTypes& types, std::string_view ptype, int64_t ipn, int64_t alternate,
                      bool symmetric);
// The server links (or unlinks) the alternate; then the cache follows. The server's refusal (logged);
// a success once it accepted, whether or not the parts are cached.
Status add_part_alternate(DataCache& cache, std::string_view ptype, int64_t ipn, int64_t alternate,
                          bool symmetric);
Status rm_part_alternate(DataCache& cache, std::string_view ptype, int64_t ipn, int64_t alternate,
                         bool symmetric);

// ---- server reads that leave the cache alone ----

// The part's stock history; a failure of the request is logged. Needs a token.
Result<parts::history::PartStockHistory> get_stock_history(const DataCache& cache, std::string_view ptype,
                                                           int64_t ipn);
// The parts the server finds by MPN. Needs the login and a token; nothing is logged.
Result<std::vector<parts::Part>> search_parts_by_mpn(const DataCache& cache, std::string_view mpn);

}  // namespace qm::data::catalogue
