/*
 * Fills three caches of production records from server answers. The work is split in two: static
 * send_ functions make the request and touch no cache, and apply_ members put the answer into
 * `data`. add_remote and edit_remote chain the two, and the adds look up what is cached first and
 * pass it to the request step as plain flags. Edits store the record from the server's answer, not
 * the one the caller passed in. Orders and produced projects are keyed by number and sources by
 * name, so an edited source may have to move to another key.
 */
#include "data/cache/productioncache.hpp"

#include <unordered_set>

#include "api/production.hpp"
#include "data/cache/entity_cache_json.hpp"

namespace qm::data::cache {

namespace production_api = ::qm::api::production;

// ---- production orders ----

Result<ProductionOrderCache::Order> ProductionOrderCache::send_get(const api::HttpClient& client,
                                                                   const api::Config& cfg,
                                                                   std::string_view token, int32_t id) {
  return production_api::get_order(client, cfg, token, id);
}

Result<std::vector<ProductionOrderCache::Order>> ProductionOrderCache::send_get_all(
    const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  return production_api::get_all_orders(client, cfg, token);
}

Status ProductionOrderCache::send_rm(const api::HttpClient& client, const api::Config& cfg,
                                     std::string_view token, int32_t id) {
  return production_api::rm_order(client, cfg, token, id);
}

AddAnswer<ProductionOrderCache::Order> ProductionOrderCache::send_add(const api::HttpClient& client,
                                                                      const api::Config& cfg,
                                                                      std::string_view token, int32_t key,
                                                                      const Order& order, bool key_cached) {
  // Key 0 is sent whatever the cache holds. Key 7 with order 7 cached gives Exists and no request;
  // key 7 not cached is sent, but the key itself is not part of the request, so the order comes
  // back under the server's own number, say 41.
  if (key != 0 && key_cached) return AddAnswer<Order>::exists();
  auto made = production_api::new_order(client, cfg, token,
                                        production::NewProductionOrder{order.requestor, order.lines});
  if (!made) return AddAnswer<Order>::failed(std::move(made.error()));
  return AddAnswer<Order>::created(std::move(*made));
}

Result<ProductionOrderCache::Order> ProductionOrderCache::send_edit(const api::HttpClient& client,
                                                                    const api::Config& cfg,
                                                                    std::string_view token, int32_t key,
                                                                    const Order& order) {
  // Changes the caller made to the requestor or the lines do not reach the cache either, because
  // apply_edit stores the order from the answer.
  return production_api::update_order_status(client, cfg, token, key, production::StatusUpdate{order.status});
}

// Unpacks the three outcomes of send_add. Exists returns before the logging because no request was
// made, while Failed leaves the switch to reach it.
std::pair<bool, int32_t> ProductionOrderCache::apply_add(AddAnswer<Order> answer) {
  switch (answer.kind) {
    case AddAnswer<Order>::Kind::Created: {
      // The id is copied out first: the record is moved into the cache on the next line, and the
      // id is still needed for the result.
      const int32_t id = answer.record->id;
      if (!data.add(id, std::move(*answer.record))) return {false, 0};
      return {true, id};
    }
    case AddAnswer<Order>::Kind::Exists:
      return {false, 0};
    case AddAnswer<Order>::Kind::Failed:
      break;
  }
  log_failure(kAddFailLog, answer.error);
  return {false, 0};
}

bool ProductionOrderCache::apply_edit(int32_t key, Result<Order> answer) {
  if (!answer) {
    log_failure(kEditFailLog, answer.error());
    return false;
  }
  // The order is filed under the key asked for; its own id is not compared with that key.
  return data.edit(key, std::move(*answer));
}

std::pair<bool, int32_t> ProductionOrderCache::add_remote(const api::HttpClient& client,
                                                          const api::Config& cfg, std::string_view token,
                                                          int32_t key, const Order& order) {
  // The cache is looked up before the request goes out, so the flag describes it as it was then.
  // The add inside apply_add has the last word if the id has turned up since.
  return apply_add(send_add(client, cfg, token, key, order, data.exists(key)));
}

bool ProductionOrderCache::edit_remote(const api::HttpClient& client, const api::Config& cfg,
                                       std::string_view token, int32_t key, const Order& order) {
  return apply_edit(key, send_edit(client, cfg, token, key, order));
}

// ---- produced projects ----

Result<ProducedProjectCache::Produced> ProducedProjectCache::send_get(const api::HttpClient& client,
                                                                      const api::Config& cfg,
                                                                      std::string_view token, int32_t id) {
  return production_api::get_produced(client, cfg, token, id);
}

Result<std::vector<ProducedProjectCache::Produced>> ProducedProjectCache::send_get_all(
    const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  return production_api::get_all_produced(client, cfg, token);
}

Result<ProducedProjectCache::Produced> ProducedProjectCache::send_edit(const api::HttpClient& client,
                                                                       const api::Config& cfg,
                                                                       std::string_view token, int32_t key) {
  return production_api::complete_produced(client, cfg, token, key);
}

// Unlike the order and source versions this does not log a failed request, so the caller cannot
// tell it from a key that is not cached.
bool ProducedProjectCache::apply_edit(int32_t key, Result<Produced> answer) {
  if (!answer) return false;
  return data.edit(key, std::move(*answer));
}

// Notes the listed ids, merges the list, then prunes. With 1 and 2 cached and 2 and 3 listed,
// entry 1 is dropped unless keep_unlisted(1) returns true. A list that arrives but is empty prunes
// every entry that keep_unlisted does not hold on to.
void ProducedProjectCache::apply_import(Result<std::vector<Produced>> answer,
                                        const std::function<bool(int32_t)>& keep_unlisted) {
  // Has to come before the pruning: a failed answer has no list and says nothing about which units
  // are gone.
  if (!answer) return;
  std::unordered_set<int32_t> listed;
  listed.reserve(answer->size());
  // The ids are gathered now because the merge below takes the answer by move, after which its
  // records can no longer be relied on.
  for (const Produced& p : *answer) listed.insert(p.id);
  Remote::apply_import(data, std::move(answer), replaces);
  // The default keep_unlisted is an empty std::function, and calling one throws, hence the test
  // before the call. Listed ids pass first, so the callback is asked about unlisted ones alone.
  data.retain([&](const auto& e) { return listed.count(e.key) != 0 || (keep_unlisted && keep_unlisted(e.key)); });
}

bool ProducedProjectCache::edit_remote(const api::HttpClient& client, const api::Config& cfg,
                                       std::string_view token, int32_t key, const Produced&) {
  return apply_edit(key, send_edit(client, cfg, token, key));
}

// ---- order sources ----

Result<ProductionSourceCache::Source> ProductionSourceCache::send_get(const api::HttpClient& client,
                                                                      const api::Config& cfg,
                                                                      std::string_view token,
                                                                      std::string_view name) {
  return production_api::get_source(client, cfg, token, name);
}

Result<std::vector<ProductionSourceCache::Source>> ProductionSourceCache::send_get_all(
    const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  return production_api::get_all_sources(client, cfg, token);
}

Status ProductionSourceCache::send_rm(const api::HttpClient& client, const api::Config& cfg,
                                      std::string_view token, std::string_view name) {
  return production_api::rm_source(client, cfg, token, name);
}

CreateAnswer<ProductionSourceCache::Source> ProductionSourceCache::send_add(
    const api::HttpClient& client, const api::Config& cfg, std::string_view token, const Source& source,
    bool key_cached, bool name_cached) {
  // Both requests are handed over as functions so that the list is fetched only if it turns out to
  // be needed. That list is where apply_add looks for the source to adopt.
  return send_create_or_adopt<Source>(
      kExists, key_cached, name_cached,
      [&] {
        return production_api::new_source(client, cfg, token,
                                          production::NewOrderSource{source.name, source.contact_info});
      },
      [&] { return production_api::get_all_sources(client, cfg, token); });
}

Result<ProductionSourceCache::Source> ProductionSourceCache::send_edit(const api::HttpClient& client,
                                                                       const api::Config& cfg,
                                                                       std::string_view token,
                                                                       std::string_view key,
                                                                       const Source& source) {
  return production_api::edit_source(client, cfg, token, key,
                                     production::NewOrderSource{source.name, source.contact_info});
}

std::pair<bool, int32_t> ProductionSourceCache::apply_add(std::string_view name,
                                                          CreateAnswer<Source> answer) {
  // The lambda tells the shared helper where a source keeps its name, so that it can be matched
  // against `name`. A null result means that nothing was stored or adopted.
  const Source* stored = apply_create_or_adopt(
      data, name, std::move(answer), [](const Source& s) -> const std::string& { return s.name; },
      kAddFailLog, kFetchExistingFailLog);
  return {stored != nullptr, 0};
}

bool ProductionSourceCache::apply_edit(std::string_view key, Result<Source> answer) {
  if (!answer) {
    log_failure(kEditFailLog, answer.error());
    return false;
  }
  // An edit in place would leave the source filed under a name it no longer has. With key "Shop"
  // and an answer named "Web shop", "Shop" is removed and the record is added under the key
  // into_item takes from its name. The result is then that of the add, so the old key need not
  // have been cached.
  if (answer->name != key) {
    data.rm(key);
    return data.add_item(into_item(std::move(*answer)));
  }
  return data.edit(key, std::move(*answer));
}

std::pair<bool, int32_t> ProductionSourceCache::add_remote(const api::HttpClient& client,
                                                           const api::Config& cfg, std::string_view token,
                                                           std::string_view key, const Source& source) {
  // The key and the source's name may differ, hence two lookups: a cached key stops the request,
  // while a cached name only saves fetching the list after a refusal.
  return apply_add(source.name,
                   send_add(client, cfg, token, source, data.exists(key), data.exists(source.name)));
}

bool ProductionSourceCache::edit_remote(const api::HttpClient& client, const api::Config& cfg,
                                        std::string_view token, std::string_view key, const Source& source) {
  return apply_edit(key, send_edit(client, cfg, token, key, source));
}

// ---- JSON ----

QM_ENTITY_CACHE_JSON(ProductionOrderCache)
QM_ENTITY_CACHE_JSON(ProducedProjectCache)
QM_ENTITY_CACHE_JSON(ProductionSourceCache)

}  // namespace qm::data::cache
