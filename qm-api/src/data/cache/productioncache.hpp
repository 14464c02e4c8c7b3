#pragma once
// The production records the client holds, kept in step with the server: order sources by name,
// production orders by id, and produced projects (units built for an order) by id.
//
//     ProductionOrderCache orders(32);
//     auto [ok, id] = orders.add_remote(client, cfg, token, 0, order);   // requestor and lines are sent
//     order.status = ProductionStatus::Confirmed;
//     orders.edit_remote(client, cfg, token, id, order);                 // only the status is sent
//     produced.import_remote(client, cfg, token);                         // drops units the server dropped
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "data/cache/entity_cache.hpp"
#include "json/fwd.hpp"
#include "production/production.hpp"

namespace qm::data::cache {

template <>
struct IntoItem<production::ProductionOrder> {
  using Key = int32_t;
  static Key key(const production::ProductionOrder& o) { return o.id; }
};
template <>
struct IntoItem<production::ProducedProject> {
  using Key = int32_t;
  static Key key(const production::ProducedProject& p) { return p.id; }
};
template <>
struct IntoItem<production::OrderSource> {
  using Key = std::string;
  static Key key(const production::OrderSource& s) { return s.name; }
};

class ProductionOrderCache : public EntityCache<ProductionOrderCache, int32_t, production::ProductionOrder> {
 public:
  using Order = production::ProductionOrder;
  using EntityCache::EntityCache;

  static constexpr std::string_view kAddFailLog = "[qm-api] productioncache add_remote: new_order failed: ";
  static constexpr std::string_view kEditFailLog = "[qm-api] productioncache edit_remote (order) failed: ";
  static constexpr std::string_view kInitFailLog =
      "[qm-api] productioncache init_remote: get_all_orders failed: ";

  // ---- requests ----
  static Result<Order> send_get(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                                int32_t id);
  static Result<std::vector<Order>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                 std::string_view token);
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        int32_t id);
  // Sends the requestor and the lines. Nothing is sent when the key is not 0 and `key_cached`.
  static AddAnswer<Order> send_add(const api::HttpClient& client, const api::Config& cfg,
                                   std::string_view token, int32_t key, const Order& order, bool key_cached);
  // Sends the order's status alone; the answer is the whole order as the server holds it.
  static Result<Order> send_edit(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, int32_t key, const Order& order);

  // ---- applying the answers ----
  // The new order under its id (true, id); false when nothing was sent, when the id is cached already
  // (the cached order stays), or when the server refused (logged).
  std::pair<bool, int32_t> apply_add(AddAnswer<Order> answer);
  // The server's order replaces the cached one; false when the key is not cached or the request failed
  // (logged).
  bool apply_edit(int32_t key, Result<Order> answer);
  static bool replaces(const Order& cached, const Order& fetched) { return differs(cached, fetched); }

  // ---- whole operations (get_remote, update_local, init_remote, import_remote, rm_remote and
  // add_vec_remote come from EntityCache) ----
  std::pair<bool, int32_t> add_remote(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, int32_t key, const Order& order);
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int32_t key,
                   const Order& order);
};

class ProducedProjectCache : public EntityCache<ProducedProjectCache, int32_t, production::ProducedProject> {
 public:
  using Produced = production::ProducedProject;
  using EntityCache::EntityCache;

  static constexpr std::string_view kInitFailLog =
      "[qm-api] productioncache init_remote: get_all_produced failed: ";

  // ---- requests ----
  static Result<Produced> send_get(const api::HttpClient& client, const api::Config& cfg,
                                   std::string_view token, int32_t id);
  static Result<std::vector<Produced>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                    std::string_view token);
  // Marks the produced project complete; the answer is its new state.
  static Result<Produced> send_edit(const api::HttpClient& client, const api::Config& cfg,
                                    std::string_view token, int32_t key);

  // ---- applying the answers ----
  // The server's copy replaces the cached one; false when the key is not cached or the request failed.
  bool apply_edit(int32_t key, Result<Produced> answer);
  // As for the other caches, and then every entry the server no longer lists goes (the selection with
  // it), unless `keep_unlisted(id)` keeps it (one written after the list was asked for). A failed list
  // changes nothing.
  void apply_import(Result<std::vector<Produced>> answer,
                    const std::function<bool(int32_t)>& keep_unlisted = nullptr);
  static bool replaces(const Produced& cached, const Produced& fetched) { return differs(cached, fetched); }

  // ---- whole operations (get_remote, update_local, init_remote and import_remote come from
  // EntityCache). Produced projects are never created or removed through the cache. ----
  // Completes the produced project `key`; `record` is not used.
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token, int32_t key,
                   const Produced& record);
  bool add_vec_remote(const api::HttpClient&, const api::Config&, std::string_view,
                      const std::vector<Produced>&) = delete;
  bool rm_remote(const api::HttpClient&, const api::Config&, std::string_view, int32_t) = delete;
};

class ProductionSourceCache
    : public EntityCache<ProductionSourceCache, std::string, production::OrderSource> {
 public:
  using Source = production::OrderSource;
  using EntityCache::EntityCache;

  static constexpr std::string_view kAddFailLog = "[qm-api] productioncache add_remote failed: ";
  static constexpr std::string_view kFetchExistingFailLog =
      "[qm-api] productioncache add_remote: failed to fetch existing order sources: ";
  static constexpr std::string_view kEditFailLog = "[qm-api] productioncache edit_remote (source) failed: ";
  static constexpr std::string_view kInitFailLog =
      "[qm-api] productioncache init_remote: get_all_sources failed: ";
  // What the server's refusal of a new source says when one of that name exists.
  static constexpr std::string_view kExists = "Order source already exists";

  // ---- requests ----
  static Result<Source> send_get(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, std::string_view name);
  static Result<std::vector<Source>> send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                  std::string_view token);
  static Status send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                        std::string_view name);
  // Sends the name and contact information; nothing when `key_cached`. A refusal because the name
  // exists asks for the server's list unless `name_cached`.
  static CreateAnswer<Source> send_add(const api::HttpClient& client, const api::Config& cfg,
                                       std::string_view token, const Source& source, bool key_cached,
                                       bool name_cached);
  // Sends the source whole under the key; its name may differ, which renames it on the server.
  static Result<Source> send_edit(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, std::string_view key, const Source& source);

  // ---- applying the answers ----
  // `name`: the name asked for. True when the new source was cached, or the source of exactly that
  // name was adopted; the number is always 0.
  std::pair<bool, int32_t> apply_add(std::string_view name, CreateAnswer<Source> answer);
  // The server's source replaces the cached one; under its new name when it was renamed (the old key
  // and its selection go).
  bool apply_edit(std::string_view key, Result<Source> answer);
  static bool replaces(const Source& cached, const Source& fetched) { return differs(cached, fetched); }

  // ---- whole operations (get_remote, update_local, init_remote, import_remote, rm_remote and
  // add_vec_remote come from EntityCache) ----
  std::pair<bool, int32_t> add_remote(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, std::string_view key, const Source& source);
  bool edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                   std::string_view key, const Source& source);
};

bool json_read(json::Reader& r, json::Value& v, ProductionOrderCache& out);
bool json_read(json::Reader& r, json::Cursor& c, ProductionOrderCache& out);
void json_write(json::Writer& w, const ProductionOrderCache& in);
bool json_read(json::Reader& r, json::Value& v, ProducedProjectCache& out);
bool json_read(json::Reader& r, json::Cursor& c, ProducedProjectCache& out);
void json_write(json::Writer& w, const ProducedProjectCache& in);
bool json_read(json::Reader& r, json::Value& v, ProductionSourceCache& out);
bool json_read(json::Reader& r, json::Cursor& c, ProductionSourceCache& out);
void json_write(json::Writer& w, const ProductionSourceCache& in);

}  // namespace qm::data::cache
