#pragma once
// The parts of one part type, keyed by internal part number, and the definition of a part type (the
// server's record beside the cache of its parts).
//
//     PartCache resistors("Resistor", 10);
//     resistors.init_remote(client, cfg, token);             // the type's parts, in server order
//     auto [ok, ipn] = resistors.add_remote(client, cfg, token, 0, part);
//
// Each server-sync operation comes in two halves: a static send_* that talks to the server and returns
// the answer without touching any cache, and an apply_* that changes this cache from the answer (and
// writes the failure line to the log). The operation of the plain name does both, for callers that hold
// the cache the whole time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/part_type.hpp"
#include "core/error.hpp"
#include "data/cache/cache.hpp"
#include "json/fwd.hpp"
#include "parts/part.hpp"

namespace qm::api {
class HttpClient;
struct Config;
}  // namespace qm::api

namespace qm::data::cache {

template <>
struct IntoItem<parts::Part> {
  using Key = int64_t;
  static Key key(const parts::Part& p) { return p.ipn; }
};

class PartCache {
 public:
  using Store = Cache<int64_t, parts::Part>;
  using Remote = RemoteConnection<int64_t, parts::Part>;
  using PartAnswer = AddAnswer<parts::Part>;

  Store data;         // the parts, in insertion order; its selection is the type's selected part
  std::string ptype;  // the part type every request of this cache names

  PartCache() = default;
  explicit PartCache(std::string ptype, size_t capacity = 0);
  std::string get_ptype() const { return ptype; }

  // Copies of the parts whose MPN holds the query (case-sensitive), in order.
  std::vector<parts::Part> search(std::string_view query) const;
  // The ipn of the first part whose MPN is exactly `mpn`.
  std::optional<int64_t> find_ipn_from_mpn(std::string_view mpn) const;

  // ---- what to send (no cache is touched) ----
  // Creation of `part` under its own part type; when `key` is not 0 and the server holds that ipn of
  // `ptype`, nothing is created.
  static PartAnswer send_add(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                             std::string_view ptype, int64_t key, const parts::Part& part);
  // send_add of each part with its own ipn as key, up to the first that is not created.
  static std::vector<PartAnswer> send_add_vec(const api::HttpClient& client, const api::Config& cfg,
                                              std::string_view token, std::string_view ptype,
                                              const std::vector<parts::Part>& parts);
  static Result<parts::Part> send_get(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, std::string_view ptype, int64_t ipn);
  static Status send_edit(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          const parts::Part& part);
  // The type's parts; a type without parts, which the server may answer with 404, is an empty list.
  static Result<std::vector<parts::Part>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                       std::string_view token, std::string_view ptype);
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        std::string_view ptype, int64_t ipn);

  // ---- how to apply the answer ----
  // The created part is stored under its ipn (replacing a cached one); (true, ipn). False when the part
  // already existed or the creation failed (logged).
  std::pair<bool, int64_t> apply_add(PartAnswer answer);
  // True when every answer is a creation; none is false.
  bool apply_add_vec(std::vector<PartAnswer> answers);
  // True when the part was not cached and now is; a cached copy stays as it is.
  bool apply_get(Result<parts::Part> answer);
  // The part sent replaces the cached one of `key`; false when the edit failed (logged) or `key` is not
  // cached.
  bool apply_edit(int64_t key, parts::Part sent, const Status& answer);
  // Empties the cache, then adds the list in server order; false when it failed (logged).
  bool apply_init(Result<std::vector<parts::Part>> answer);
  // A cached part of that ipn takes the fetched one; true whenever the fetch succeeded.
  bool apply_update(int64_t ipn, Result<parts::Part> answer);
  // New parts are appended; a cached part gives way only to a strictly later timeModified; nothing is
  // removed. A failed list changes nothing.
  void apply_import(Result<std::vector<parts::Part>> answer);
  // On success every entry of the ipn goes (and the selection, when it is that ipn).
  bool apply_rm(int64_t ipn, const Status& answer);

  // ---- both halves, with this cache's part type ----
  std::pair<bool, int64_t> add_remote(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, int64_t key, const parts::Part& part);
  bool get_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t ipn);
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t key,
                   const parts::Part& part);
  bool init_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token);
  bool update_local(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                    int64_t ipn);
  void import_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token);
  bool add_vec_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                      const std::vector<parts::Part>& parts);
  bool rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t ipn);

  bool operator==(const PartCache&) const = default;
};

// A part type: the server's record and the cache of its parts. Its key is the record's name, which is
// also the part cache's type.
struct PartTypeDef {
  api::PartType meta;
  PartCache parts;

  // A type made here, not read from the server: id -1, total 0, no parent.
  static PartTypeDef create(std::string name, std::vector<std::string> info_keys, size_t capacity = 0);
  static PartTypeDef from_server(api::PartType meta, size_t capacity = 0);

  bool operator==(const PartTypeDef&) const = default;
};

// A part type as the snapshot writer sees it: the server's record copied, the parts pinned as they were
// (Cache::pin); written exactly as the PartTypeDef.
struct PinnedPartTypeDef {
  struct Parts {
    PartCache::Store::Pinned data;
    std::string ptype;
  };
  api::PartType meta;
  Parts parts;

  static PinnedPartTypeDef of(const PartTypeDef& def);
};

template <>
struct IntoItem<PartTypeDef> {
  using Key = std::string;
  static Key key(const PartTypeDef& d) { return d.meta.name; }
};

// {"data": <the part cache's own cache>, "ptype": name}
bool json_read(json::Reader& r, json::Value& v, PartCache& out);
bool json_read(json::Reader& r, json::Cursor& c, PartCache& out);
void json_write(json::Writer& w, const PartCache& in);
// {"meta": <PartType>, "parts": <PartCache>}
bool json_read(json::Reader& r, json::Value& v, PartTypeDef& out);
bool json_read(json::Reader& r, json::Cursor& c, PartTypeDef& out);
void json_write(json::Writer& w, const PartTypeDef& in);
void json_write(json::Writer& w, const PinnedPartTypeDef::Parts& in);
void json_write(json::Writer& w, const PinnedPartTypeDef& in);

}  // namespace qm::data::cache
