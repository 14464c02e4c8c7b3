// Order sources, production orders and produced projects through the C interface. A null argument gives
// the failure value with nothing sent; changes need the login and a token, and leave their outcome, the
// server's message included, for the calling thread (write_call; the entity caches log their own
// failures).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi/support/batch_out.hpp"
#include "capi/support/cache_handle.hpp"
#include "capi/support/handles.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/write_call.hpp"
#include "data/services/orders.hpp"
#include "data/store/data_cache.hpp"
#include "json/record.hpp"
#include "production/production.hpp"
#include "qm/cache/production.h"

namespace fs = qm::ffi_string;
namespace orders = qm::data::orders;
namespace production = qm::production;
using qm::data::with_cache;
using qm::ffi_string::Write;
using Cache = qm::data::DataCache;

namespace {

// The upper bound for a status number from outside. It relies on Cancelled having the highest
// value: a status added after it would be refused by cache_update_order_status until this constant
// is moved.
constexpr uint32_t kLastStatus = static_cast<uint32_t>(production::ProductionStatus::Cancelled);

// An optional text argument: none for null; an invalid text refuses the call.
qm::Result<std::optional<std::string_view>> optional_text(const char* text, std::string_view what) {
  // Three outcomes are kept apart: null is a success holding no text, a readable text is a success
  // holding a view, and an unreadable one is an error. A caller must test the result first and the
  // optional second.
  if (!text) return std::optional<std::string_view>();
  auto t = Write::text(text, what);
  if (!t) return tl::unexpected(t.error());
  // The view points into the caller's memory, so it holds only while that text does.
  return std::optional<std::string_view>(*t);
}

std::string source_named(std::string_view name) {
  return "order source " + qm::quoted(name);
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
    // The login is tested last, after the cheap pointer check, and a caller who is not signed in
    // gets 0, the same as an empty list. The two lists above make no such test here.
    if (!out || !c.check_login()) return 0;
    return fs::vec_to_tptr<ProducedProject>(orders::all_produced(c), out);
  });
}

size_t cache_get_produced_for_project(DataCache* const* cache, const char* project_mpn,
                                      const char* project_version, ProducedProject**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto mpn = fs::borrow(project_mpn);
    auto version = fs::borrow(project_version);
    // Both texts are needed to name the project, and neither has a default: a null version gives 0
    // and does not mean all versions.
    if (!mpn || !version || !out || !c.check_login()) return 0;
    return fs::vec_to_tptr<ProducedProject>(orders::produced_for_project(c, *mpn, *version), out);
  });
}

ProductionOrder** cache_get_order(DataCache** cache, int32_t id) {
  return with_cache<ProductionOrder**>(__func__, cache, nullptr, [&](Cache& c) -> ProductionOrder** {
    auto order = orders::get_order(c, id);
    // Null means that no order was delivered; the reason is not passed on. When there is one, it
    // is moved into the cell handed out.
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
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // The name is required while the contact information may be null, hence the two different
    // readers. Both are checked before the subject is set, so a bad argument never reaches the
    // service.
    auto n = Write::text(name, "source's name");
    if (!n) return tl::unexpected(n.error());
    auto contact = optional_text(contact_info, "contact information");
    if (!contact) return tl::unexpected(contact.error());
    w.about(source_named(*n), "created");
    // Creating converts the contact with contact_from_text and editing with contact_as_text, so
    // the two calls below cannot share one converted value.
    return orders::create_source(c, *n, orders::contact_from_text(*contact));
  });
}

OrderSource** cache_edit_order_source(DataCache** cache, const char* name, const char* new_name,
                                      const char* contact_info) {
  return fs::write_call<OrderSource**>(
      __func__, cache, nullptr, [&](Cache& c, Write& w) -> qm::Result<OrderSource**> {
        auto n = Write::text(name, "source's name");
        if (!n) return tl::unexpected(n.error());
        // The new name is required too. An edit that changes only the contact information must
        // pass the current name in both places.
        auto renamed = Write::text(new_name, "source's new name");
        if (!renamed) return tl::unexpected(renamed.error());
        auto contact = optional_text(contact_info, "contact information");
        if (!contact) return tl::unexpected(contact.error());
        // The outcome names the source by its old name, the one the caller used to find it.
        w.about(source_named(*n), "saved");
        auto edited = orders::edit_source(c, *n, *renamed, orders::contact_as_text(*contact));
        // The error is moved on and write_call returns the null given above, so a non-null result
        // means that the edit succeeded.
        if (!edited) return tl::unexpected(std::move(edited.error()));
        // The caller gets the source as edit_source returned it, not one put together from the
        // arguments.
        return fs::cell_of<OrderSource>(std::move(*edited));
      });
}

bool cache_delete_order_source(DataCache** cache, const char* name) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto n = Write::text(name, "source's name");
    if (!n) return tl::unexpected(n.error());
    w.about(source_named(*n), "removed");
    return orders::delete_source(c, *n);
  });
}

// ---- orders ----

bool cache_create_order(DataCache** cache, const char* requestor, const char* const* project_mpns,
                        const char* const* project_versions, const int* quantities, size_t count) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto who = Write::text(requestor, "requestor");
    if (!who) return tl::unexpected(who.error());
    // Null quantities are accepted only with a count of 0, when the loop below does not read them.
    // This check has to stand here, because the loop indexes the array directly.
    if (count > 0 && !quantities) return Write::missing("quantities");
    auto mpns = Write::texts(project_mpns, count, "project part numbers");  // a null entry: nothing sent
    if (!mpns) return tl::unexpected(mpns.error());
    // The three arrays run in parallel, and count is taken on trust for each of them: entry i of
    // each belongs to line i.
    auto versions = Write::texts(project_versions, count, "project versions");
    if (!versions) return tl::unexpected(versions.error());
    std::vector<production::OrderLine> lines;
    lines.reserve(count);
    // The texts are moved out of mpns and versions, so neither may be read after this loop. Part
    // numbers A and B, versions 1 and 2 and quantities 5 and 3 give the lines A, 1, 5 and B, 2, 3,
    // each with 0 in its last field.
    for (size_t i = 0; i < count; ++i)
      lines.push_back({std::move((*mpns)[i]), std::move((*versions)[i]), quantities[i], 0});
    w.about("order of " + qm::quoted(*who), "created");
    return orders::create_order(c, *who, std::move(lines));
  });
}

bool cache_update_order_status(DataCache** cache, int32_t id, uint32_t status) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // The check must come before the cast below, which would accept a number that names no status.
    // As the argument is unsigned, a caller's -1 arrives as 4294967295 and is refused here as
    // well.
    if (status > kLastStatus) return qm::fail("There is no order status " + std::to_string(status));
    w.about("status of order " + std::to_string(id), "changed");
    return orders::update_status(c, id, static_cast<production::ProductionStatus>(status));
  });
}

bool cache_update_order_lines(DataCache** cache, int32_t id, const char* lines_json) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    auto text = Write::text(lines_json, "order lines");
    if (!text) return tl::unexpected(text.error());
    // The login is tested before the JSON is parsed, so a caller who is not signed in is told
    // that, even when the text is malformed as well.
    if (!c.check_login()) return qm::data::not_signed_in();
    auto lines = qm::json::from_text<production::LinesUpdate>(*text);
    // Lines that cannot be parsed end the call with the parser's error, and the order is left
    // alone.
    if (!lines) return tl::unexpected(std::move(lines.error()));
    w.about("lines of order " + std::to_string(id), "saved");
    return orders::update_lines(c, id, *lines);
  });
}

bool cache_delete_order(DataCache** cache, int32_t id) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    w.about("order " + std::to_string(id), "removed");
    return orders::delete_order(c, id);
  });
}

int32_t cache_get_order_status(DataCache* const* cache, int32_t id) {
  return with_cache<int32_t>(__func__, cache, -1, [&](Cache& c) -> int32_t {
    auto status = orders::server_status(c, id);
    // -1 lies outside the range from 0 to kLastStatus that an update accepts, so it cannot be
    // confused with a status. It stands for any failure to get one.
    return status ? static_cast<int32_t>(*status) : -1;
  });
}

// ---- produced projects ----

bool cache_produced_complete(DataCache** cache, int32_t id) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    w.about("produced project " + std::to_string(id), "completed");
    return orders::complete_produced(c, id);
  });
}

bool cache_reassign_produced(DataCache** cache, int32_t id, int32_t order_id) {
  return fs::write_call(__func__, cache, false, [&](Cache& c, Write& w) -> qm::Status {
    // The second text completes the sentence begun by the first: id 7 and order 3 give "produced
    // project 7" and "moved to order 3". Both parameters are int32_t, so the compiler would not
    // notice them being swapped.
    w.about("produced project " + std::to_string(id), "moved to order " + std::to_string(order_id));
    return orders::reassign_produced(c, id, order_id);
  });
}

size_t cache_get_orphaned_produced(DataCache* const* cache, ProducedProject**** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto orphans = orders::orphaned_produced(c);
    // A failed request and an empty list both return 0. In the failed case out is not written, so
    // it should not be read after a 0 unless the caller has set it.
    return orphans ? fs::vec_to_tptr<ProducedProject>(std::move(*orphans), out) : 0;
  });
}

// ---- batch fetches ----

size_t cache_get_many_production_orders(DataCache** cache, const int32_t* ids, size_t count,
                                        ProductionOrder**** found, int32_t** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    // The count is not checked against the array: ids must hold at least count entries, since they
    // are copied in the call below.
    if (!ids || !found || !missing || !missing_count) return 0;
    return qm::data::batch_out(c.get_many_production_orders(std::vector<int32_t>(ids, ids + count)), found,
                               missing, missing_count, qm::data::i32_keys_out, qm::data::free_i32_keys);
  });
}

size_t cache_get_many_production_sources(DataCache** cache, const char* const* names, size_t count,
                                         OrderSource**** found, char*** missing, size_t* missing_count) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!names || !found || !missing || !missing_count) return 0;
    // The keys are borrowed, not copied, so the caller's names must stay alive and unchanged until
    // the fetch returns. If they cannot all be borrowed, the whole batch is refused.
    auto keys = fs::borrow_all(names, count);
    if (!keys) return 0;
    // Sources are keyed by name, so the missing ones go back as strings, with the string pair of
    // maker and release.
    return qm::data::batch_out(c.get_many_production_sources(*keys), found, missing, missing_count,
                               qm::data::string_keys_out, qm::data::free_string_keys);
  });
}
