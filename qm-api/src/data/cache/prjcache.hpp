#pragma once
// The projects the client holds, by ipn, kept in step with the server; which of them are top-level; and
// the adding and removing of a single project version with the cached project kept in step.
//
//     PrjCache prjs(256);
//     prjs.init_remote(client, cfg, token);                  // empties, then every project
//     for (const prjs::Prj& p : prjs.get_toplevel_prjs()) ...
//     prjs.add_version_remote(client, cfg, token, 12, version);
//     auto hits = prjs.search(PrjName{"Board"});
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"
#include "prjs/prj.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<prjs::Prj> {
  using Key = int64_t;
  static Key key(const prjs::Prj& p) { return p.ipn; }
};

// Search queries: a project part number, a project name (substrings, case-sensitive).
struct PrjPn {
  std::string text;
};
struct PrjName {
  std::string text;
};

class PrjCache : public EntityCache<PrjCache, int64_t, prjs::Prj> {
 public:
  using EntityCache::EntityCache;

  static constexpr std::string_view kAddFailLog = "[qm-api] prjcache add_remote failed: ";
  static constexpr std::string_view kEditFailLog = "[qm-api] prjcache edit_remote failed: ";
  static constexpr std::string_view kInitFailLog = "[qm-api] prjcache init_remote: get_all failed: ";

  // ---- top-level projects ----
  // A project is top-level unless some cached project's latest version (greatest creation time, the
  // later in the list on ties) names it as a sub-project; a project naming itself counts. In cache order.
  std::vector<int64_t> get_toplevel_ipns() const;
  std::vector<prjs::Prj> get_toplevel_prjs() const;
  // The other cached projects, in cache order.
  std::vector<int64_t> get_non_toplevel_ipns() const;
  std::vector<prjs::Prj> get_non_toplevel_prjs() const;

  // Copies of the projects whose part number / name holds the query, in cache order.
  std::vector<prjs::Prj> search(const PrjPn& query) const;
  std::vector<prjs::Prj> search(const PrjName& query) const;

  // ---- requests ----
  static Result<prjs::Prj> send_get(const api::HttpClient& client, const api::Config& cfg,
                                    std::string_view token, int64_t ipn);
  static Result<std::vector<prjs::Prj>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                     std::string_view token);
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        int64_t ipn);
  // A key other than 0 is first looked up on the server: a project it holds is not created again.
  static AddAnswer<prjs::Prj> send_add(const api::HttpClient& client, const api::Config& cfg,
                                       std::string_view token, int64_t key, const prjs::Prj& project);
  // The project's own ipn names it.
  static Status send_edit(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          const prjs::Prj& project);
  // `cached`: whether the cache holds the ipn (when not, the project is fetched first).
  static FetchThen<prjs::Prj, prjs::PrjVersion> send_add_version(const api::HttpClient& client,
                                                                 const api::Config& cfg,
                                                                 std::string_view token, int64_t ipn,
                                                                 const prjs::PrjVersion& version,
                                                                 bool cached);
  static FetchThen<prjs::Prj, prjs::Prj> send_rm_version(const api::HttpClient& client,
                                                         const api::Config& cfg, std::string_view token,
                                                         int64_t ipn, std::string_view version, bool cached);

  // ---- applying the answers ----
  // The created project under the ipn the server gave it (true, that ipn); false when it was on the
  // server already, or failed (logged).
  std::pair<bool, int64_t> apply_add(AddAnswer<prjs::Prj> answer);
  // The value sent, when the server took it; false for a key that is not cached.
  bool apply_edit(int64_t key, prjs::Prj sent, const Status& answer);
  bool apply_add_version(int64_t ipn, FetchThen<prjs::Prj, prjs::PrjVersion> answer);
  bool apply_rm_version(int64_t ipn, FetchThen<prjs::Prj, prjs::Prj> answer);
  // A project the server lists is taken when not cached, or when strictly more recently modified.
  static bool replaces(const prjs::Prj& cached, const prjs::Prj& fetched);

  // ---- whole operations (get_remote, update_local, init_remote, import_remote, rm_remote and
  // add_vec_remote come from EntityCache) ----
  std::pair<bool, int64_t> add_remote(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, int64_t key, const prjs::Prj& project);
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t key,
                   const prjs::Prj& project);
  // Creates the version on the server and appends the server's copy to the cached project (its
  // modification time moves to now). A project not cached is fetched first and stays cached.
  bool add_version_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          int64_t ipn, const prjs::PrjVersion& version);
  // Removes the version on the server; the cached project becomes the server's copy afterwards.
  bool rm_version_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                         int64_t ipn, std::string_view version);
};

bool json_read(json::Reader& r, json::Value& v, PrjCache& out);
bool json_read(json::Reader& r, json::Cursor& c, PrjCache& out);
void json_write(json::Writer& w, const PrjCache& in);

}  // namespace qm::data::cache
