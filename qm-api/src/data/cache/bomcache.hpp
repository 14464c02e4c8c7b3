#pragma once
// The BOMs the client holds, by ipn, kept in step with the server, with the adding and removing of a
// single BOM version.
//
//     BomCache boms(256);
//     auto [ok, ipn] = boms.add_remote(client, cfg, token, 0, bom);   // the BOM, then each of its versions
//     auto added = boms.add_version_remote(client, cfg, token, ipn, version);  // true, or the error text
//     auto hits = boms.search("Main");
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boms/bom.hpp"
#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<boms::Bom> {
  using Key = int64_t;
  static Key key(const boms::Bom& b) { return b.ipn; }
};

class BomCache : public EntityCache<BomCache, int64_t, boms::Bom> {
 public:
  using EntityCache::EntityCache;

  static constexpr std::string_view kAddFailLog = "[qm-api] bomcache add_remote failed: ";
  static constexpr std::string_view kAddVersionFailLog =
      "[qm-api] bomcache add_remote: failed to add version ";
  static constexpr std::string_view kFetchExistingFailLog =
      "[qm-api] bomcache add_remote: failed to fetch existing boms: ";
  static constexpr std::string_view kEditFailLog = "[qm-api] bomcache edit_remote failed: ";
  static constexpr std::string_view kInitFailLog = "[qm-api] bomcache init_remote: get_all failed: ";
  // What the server's refusal of a new BOM says when one of that name exists.
  static constexpr std::string_view kExists = "Bom already exists";

  // Copies of the BOMs whose name holds the query (case-sensitive), in cache order.
  std::vector<boms::Bom> search(std::string_view query) const;
  // The first cached BOM with exactly this name, or nullptr.
  const boms::Bom* find_by_name(std::string_view name) const;

  // The answer to the creation of a BOM with its versions: the creation (or the adoption of the BOM of
  // that name), then, when it was created, the answer to each version's creation in order.
  struct AddBomAnswer {
    CreateAnswer<boms::Bom> create;
    std::vector<std::pair<std::string, FetchThen<boms::Bom, boms::BomVersion>>> versions;
  };

  // ---- requests ----
  static Result<boms::Bom> send_get(const api::HttpClient& client, const api::Config& cfg,
                                    std::string_view token, int64_t ipn);
  static Result<std::vector<boms::Bom>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                     std::string_view token);
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        int64_t ipn);
  // A key other than 0 held by the server creates nothing. A refusal because the name exists asks for
  // the server's list unless `name_cached` (the cache holds a BOM of that name). A created BOM's
  // versions are then sent one by one.
  static AddBomAnswer send_add(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                               int64_t key, const boms::Bom& bom, bool name_cached);
  // The BOM's own ipn names it.
  static Status send_edit(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          const boms::Bom& bom);
  // `cached`: whether the cache holds the ipn (when not, the BOM is fetched first). The answer's error
  // is the text the operation returns.
  static FetchThen<boms::Bom, boms::BomVersion> send_add_version(const api::HttpClient& client,
                                                                 const api::Config& cfg,
                                                                 std::string_view token, int64_t ipn,
                                                                 const boms::BomVersion& version,
                                                                 bool cached);
  static FetchThen<boms::Bom, boms::Bom> send_rm_version(const api::HttpClient& client,
                                                         const api::Config& cfg, std::string_view token,
                                                         int64_t ipn, std::string_view version, bool cached);

  // ---- applying the answers ----
  // `name`: the name of the BOM asked for. Created: stored under its ipn, then its versions (a failed
  // one is logged, the others still count); (true, ipn) whatever they gave. The BOM of that name
  // adopted: (true, its ipn). Otherwise false, logged unless the key was on the server already.
  std::pair<bool, int64_t> apply_add(std::string_view name, AddBomAnswer answer);
  bool apply_edit(int64_t key, boms::Bom sent, const Status& answer);
  // True, or the error text: the version is appended to the cached BOM, whose modification time moves
  // to now.
  Result<bool> apply_add_version(int64_t ipn, FetchThen<boms::Bom, boms::BomVersion> answer);
  bool apply_rm_version(int64_t ipn, FetchThen<boms::Bom, boms::Bom> answer);
  // A BOM the server lists is taken when not cached, or when strictly more recently modified.
  static bool replaces(const boms::Bom& cached, const boms::Bom& fetched);

  // ---- whole operations (get_remote, update_local, init_remote, import_remote, rm_remote and
  // add_vec_remote come from EntityCache) ----
  std::pair<bool, int64_t> add_remote(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, int64_t key, const boms::Bom& bom);
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t key,
                   const boms::Bom& bom);
  Result<bool> add_version_remote(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, int64_t ipn, const boms::BomVersion& version);
  bool rm_version_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                         int64_t ipn, std::string_view version);
};

bool json_read(json::Reader& r, json::Value& v, BomCache& out);
bool json_read(json::Reader& r, json::Cursor& c, BomCache& out);
void json_write(json::Writer& w, const BomCache& in);

}  // namespace qm::data::cache
