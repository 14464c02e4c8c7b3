#pragma once
// The distributors the client holds, by name, kept in step with the server. The server names a
// distributor by its number, so every request about a cached distributor uses the cached entry's id.
//
//     DistributorCache dists(16);
//     auto [ok, id] = dists.add_remote(client, cfg, token, "Acme", acme);
//     acme.plugin_enabled = true;
//     dists.edit_remote(client, cfg, token, "Acme", acme);   // part types, plugin and its switch
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/distributor.hpp"
#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<api::distributor::Distributor> {
  using Key = std::string;
  static Key key(const api::distributor::Distributor& d) { return d.name; }
};

class DistributorCache : public EntityCache<DistributorCache, std::string, api::distributor::Distributor> {
 public:
  using Distributor = api::distributor::Distributor;
  using EntityCache::EntityCache;

  static constexpr std::string_view kAddFailLog = "[qm-api] distributorcache add_remote failed: ";
  static constexpr std::string_view kFetchExistingFailLog =
      "[qm-api] distributorcache add_remote: failed to fetch existing distributors: ";
  static constexpr std::string_view kEditFailLog = "[qm-api] distributorcache edit_remote failed: ";
  static constexpr std::string_view kInitFailLog = "[qm-api] distributorcache init_remote: get_all failed: ";
  // What the server's refusal of a new distributor says when one of that name exists.
  static constexpr std::string_view kExists = "Distributor already exists";

  // The server's number of the cached distributor of this name.
  std::optional<int32_t> id_of(std::string_view name) const;

  // ---- requests ----
  static Result<Distributor> send_get(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, int32_t id);
  static Result<std::vector<Distributor>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                       std::string_view token);
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        int32_t id);
  // Sends the name and plugin; nothing when `key_cached`. A refusal because the name exists asks for
  // the server's list unless `name_cached`.
  static CreateAnswer<Distributor> send_add(const api::HttpClient& client, const api::Config& cfg,
                                            std::string_view token, const Distributor& distributor,
                                            bool key_cached, bool name_cached);
  // Sends the part types, plugin and plugin switch of `distributor` for the distributor `id`; its own id
  // and name are not sent.
  static Result<Distributor> send_edit(const api::HttpClient& client, const api::Config& cfg,
                                       std::string_view token, int32_t id, const Distributor& distributor);

  // ---- applying the answers ----
  // `name`: the name asked for. (true, its id) when the new distributor was cached, or the distributor
  // of exactly that name was adopted; otherwise false, logged when the server refused.
  std::pair<bool, int32_t> apply_add(std::string_view name, CreateAnswer<Distributor> answer);
  // The server's distributor replaces the cached one; under its own name when that differs from the key
  // (the old key and its selection go).
  bool apply_edit(std::string_view key, Result<Distributor> answer);
  static bool replaces(const Distributor& cached, const Distributor& fetched) {
    return differs(cached, fetched);
  }

  // ---- whole operations (init_remote, import_remote and add_vec_remote come from EntityCache). Those
  // that name a distributor need it cached: otherwise false, and nothing is sent. ----
  std::pair<bool, int32_t> add_remote(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, std::string_view key,
                                      const Distributor& distributor);
  // Adds what the server answers only when its name is not cached.
  bool get_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                  std::string_view name);
  bool update_local(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                    std::string_view name);
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                   std::string_view key, const Distributor& distributor);
  bool rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                 std::string_view name);
};

bool json_read(json::Reader& r, json::Value& v, DistributorCache& out);
bool json_read(json::Reader& r, json::Cursor& c, DistributorCache& out);
void json_write(json::Writer& w, const DistributorCache& in);

}  // namespace qm::data::cache
