#pragma once
// The storage containers the client holds, by ipn, kept in step with the server. Only the slots matter
// when the server's list is merged in: a container whose sensors sit where they sat is left as cached.
//
//     ContainerCache containers(8);
//     containers.import_remote(client, cfg, token);
//     if (auto ipn = containers.ipn_for_sn(sn)) ...
//     containers.delete_by_sn(client, cfg, token, sn);
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "containers/container.hpp"
#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<containers::Container> {
  using Key = int64_t;
  static Key key(const containers::Container& c) { return c.ipn; }
};

class ContainerCache : public EntityCache<ContainerCache, int64_t, containers::Container> {
 public:
  using Container = containers::Container;
  using EntityCache::EntityCache;

  static constexpr std::string_view kEditFailLog = "[qm-api] containercache edit_remote failed: ";
  static constexpr std::string_view kInitFailLog = "";

  // The ipn of the first cached container (in cache order) with exactly this serial.
  std::optional<int64_t> ipn_for_sn(std::string_view sn) const;

  // ---- requests ----
  static Result<Container> send_get(const api::HttpClient& client, const api::Config& cfg,
                                    std::string_view token, int64_t ipn);
  static Result<std::vector<Container>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                     std::string_view token);
  // Containers are removed on the server by serial.
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        std::string_view sn);
  // Moves the container (named by its serial) to its location; an empty location sends none.
  static Result<Container> send_edit(const api::HttpClient& client, const api::Config& cfg,
                                     std::string_view token, const Container& container);

  // ---- applying the answers ----
  // The server's container replaces the cached one; false when the key is not cached or the request
  // failed (logged).
  bool apply_edit(int64_t key, Result<Container> answer);
  // Only a change of the slot map counts: positions, or the serial (or none) in any slot.
  static bool replaces(const Container& cached, const Container& fetched);

  // ---- whole operations (get_remote, update_local, init_remote and import_remote come from
  // EntityCache; containers are created elsewhere) ----
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t key,
                   const Container& container);
  // Removes the cached container `ipn` on the server by its serial; false, nothing sent, when not cached.
  bool rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int64_t ipn);
  // Removes the container with this serial on the server and the first cached one that carries it;
  // false, nothing sent, when no cached container carries it.
  bool delete_by_sn(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                    std::string_view sn);
  bool add_vec_remote(const api::HttpClient&, const api::Config&, std::string_view,
                      const std::vector<Container>&) = delete;
};

bool json_read(json::Reader& r, json::Value& v, ContainerCache& out);
bool json_read(json::Reader& r, json::Cursor& c, ContainerCache& out);
void json_write(json::Writer& w, const ContainerCache& in);

}  // namespace qm::data::cache
