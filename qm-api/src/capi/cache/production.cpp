// Order sources, production orders and produced projects through the C interface. A null argument gives
// the failure value with nothing sent; changes need the login and a token; the server's messages are
// dropped (the entity caches log their own failures).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi/support/batch_out.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "data/services/orders.hpp"
#include "data/store/data_cache.hpp"
#include "json/record.hpp"
#include "production/production.hpp"
#include "qm/cache/production.h"

namespace fs = qm::ffi_string;
namespace orders = qm::data::orders;
namespace production = qm::production;
using qm::data::with_cache;
using Cache = qm::data::DataCache;

namespace {

constexpr uint32_t kLastStatus = static_cast<uint32_t>(production::ProductionStatus::Cancelled);

// An optional text argument: none for null; an invalid text refuses the call.
struct OptionalText {
  bool valid = true;
  std::optional<std::string_view> text;
};
OptionalText optional_text(const char* text) {
  if (!text) return {};
  auto t = fs::borrow(text);
  if (!t) return {false, std::nullopt};
  return {true, *t};
}

}  // namespace

// ---- reads ----

size_t cache_get_all_order_sources(DataCache* const* cache, OrderSource**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::vec_to_tptr<OrderSource>(orders::all_sources(c), out);
  });
}

size_t cache_get_all_orders(DataCache* const* cache, ProductionOrder**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return fs::vec_to_tptr<ProductionOrder>(orders::all_orders(c), out);
  });
}

size_t cache_get_all_produced(DataCache* const* cache, ProducedProject**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out || !c.check_login()) return 0;
    return fs::vec_to_tptr<ProducedProject>(orders::all_produced(c), out);
  });
}

size_t cache_get_produced_for_project(DataCache* const* cache, const char* project_mpn,
                                      const char* project_version, ProducedProject**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto mpn = fs::borrow(project_mpn);
    auto version = fs::borrow(project_version);
    if (!mpn || !version || !out || !c.check_login()) return 0;
    return fs::vec_to_tptr<ProducedProject>(orders::produced_for_project(c, *mpn, *version), out);
  });
}

ProductionOrder** cache_get_order(DataCache** cache, int32_t id) {
  return with_cache<ProductionOrder**>(__func__, cache, nullptr, [&](Cache& c) -> ProductionOrder** {
    auto order = orders::get_order(c, id);
    return order ? fs::new_cell<ProductionOrder>(std::move(*order)) : nullptr;
  });
}

OrderSource** cache_get_order_source(DataCache** cache, const char* name) {
  return with_cache<OrderSource**>(__func__, cache, nullptr, [&](Cache& c) -> OrderSource** {
    auto n = fs::borrow(name);
    if (!n) return nullptr;
    auto source = orders::get_source(c, *n);
    return source ? fs::new_cell<OrderSource>(std::move(*source)) : nullptr;
  });
}

// ---- sources ----

bool cache_create_order_source(DataCache** cache, const char* name, const char* contact_info) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto n = fs::borrow(name);
    const OptionalText contact = optional_text(contact_info);
    if (!n || !contact.valid) return false;
    return orders::create_source(c, *n, orders::contact_from_text(contact.text));
  });
}

OrderSource** cache_edit_order_source(DataCache** cache, const char* name, const char* new_name,
                                      const char* contact_info) {
  return with_cache<OrderSource**>(__func__, cache, nullptr, [&](Cache& c) -> OrderSource** {
    auto n = fs::borrow(name);
    auto renamed = fs::borrow(new_name);
    const OptionalText contact = optional_text(contact_info);
    if (!n || !renamed || !contact.valid) return nullptr;
    auto edited = orders::edit_source(c, *n, *renamed, orders::contact_as_text(contact.text));
    return edited ? fs::new_cell<OrderSource>(std::move(*edited)) : nullptr;
  });
}

bool cache_delete_order_source(DataCache** cache, const char* name) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto n = fs::borrow(name);
    return n && orders::delete_source(c, *n);
  });
}

// ---- orders ----

bool cache_create_order(DataCache** cache, const char* requestor, const char* const* project_mpns,
                        const char* const* project_versions, const int* quantities, size_t count) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto who = fs::borrow(requestor);
    if (!who) return false;
    if (count > 0 && (!project_mpns || !project_versions || !quantities)) return false;
    auto mpns = fs::borrow_all(project_mpns, count);
    auto versions = fs::borrow_all(project_versions, count);
    if (!mpns || !versions) return false;  // a null entry: nothing is sent
    std::vector<production::OrderLine> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i)
      lines.push_back({std::move((*mpns)[i]), std::move((*versions)[i]), quantities[i], 0});
    return orders::create_order(c, *who, std::move(lines));
  });
}

bool cache_update_order_status(DataCache** cache, int32_t id, uint32_t status) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    if (status > kLastStatus) return false;
    return orders::update_status(c, id, static_cast<production::ProductionStatus>(status));
  });
}

bool cache_update_order_lines(DataCache** cache, int32_t id, const char* lines_json) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    auto text = fs::borrow(lines_json);
    if (!text || !c.check_login()) return false;
    auto lines = qm::json::from_text<production::LinesUpdate>(*text);
    return lines && orders::update_lines(c, id, *lines);
  });
}

bool cache_delete_order(DataCache** cache, int32_t id) {
  return with_cache(__func__, cache, false, [&](Cache& c) { return orders::delete_order(c, id); });
}

int32_t cache_get_order_status(DataCache* const* cache, int32_t id) {
  return with_cache<int32_t>(__func__, cache, -1, [&](Cache& c) -> int32_t {
    auto status = orders::server_status(c, id);
    return status ? static_cast<int32_t>(*status) : -1;
  });
}

// ---- produced projects ----

bool cache_produced_complete(DataCache** cache, int32_t id) {
  return with_cache(__func__, cache, false, [&](Cache& c) { return orders::complete_produced(c, id); });
}

bool cache_reassign_produced(DataCache** cache, int32_t id, int32_t order_id) {
  return with_cache(__func__, cache, false,
                    [&](Cache& c) { return orders::reassign_produced(c, id, order_id); });
}

size_t cache_get_orphaned_produced(DataCache* const* cache, ProducedProject**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto orphans = orders::orphaned_produced(c);
    return orphans ? fs::vec_to_tptr<ProducedProject>(std::move(*orphans), out) : 0;
  });
}

// ---- batch fetches ----

size_t cache_get_many_production_orders(DataCache** cache, const int32_t* ids, size_t count,
                                        ProductionOrder**** found, int32_t** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!ids || !found || !missing || !missing_count) return 0;
    return qm::data::batch_out(c.get_many_production_orders(std::vector<int32_t>(ids, ids + count)), found,
                               missing, missing_count, qm::data::i32_keys_out, qm::data::free_i32_keys);
  });
}

size_t cache_get_many_production_sources(DataCache** cache, const char* const* names, size_t count,
                                         OrderSource**** found, char*** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!names || !found || !missing || !missing_count) return 0;
    auto keys = fs::borrow_all(names, count);
    if (!keys) return 0;
    return qm::data::batch_out(c.get_many_production_sources(*keys), found, missing, missing_count,
                               qm::data::string_keys_out, qm::data::free_string_keys);
  });
}
