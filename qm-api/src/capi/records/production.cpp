// Order sources, production orders, produced projects and status changes on the caller's side of the C
// interface.
#include <cstdint>
#include <string>

#include "capi/support/guard.hpp"
#include "production/production.hpp"
#include "qm/records/production.h"

namespace fs = qm::ffi_string;

namespace {

using Source = qm::production::OrderSource;
using Order = qm::production::ProductionOrder;
using Produced = qm::production::ProducedProject;
using qm::production::OrderLine;
using qm::production::ProductionStatus;

// The line at the index, or null past the end.
const OrderLine* line_at(const Order& o, size_t index) {
  // The bound is tested before the subscript because operator[] of a vector does no check of its
  // own. With three lines, index 2 gives the last one and index 3 gives null. The pointer aims
  // into the order's own vector, so it is good only while that order exists and its lines stay
  // unchanged.
  return index < o.lines.size() ? &o.lines[index] : nullptr;
}

}  // namespace

// ---- creation and release ----

OrderSource** new_order_source(const char* name) {
  // The copy of the name can throw when memory runs out, so the body runs inside guarded with null
  // as its failure value. The lambda names its return type because nullptr and the new cell would
  // otherwise deduce two different types.
  return fs::guarded<OrderSource**>(__func__, nullptr, [&]() -> OrderSource** {
    auto n = fs::borrow(name);
    // A name that borrow does not accept ends the call before a record is built.
    if (!n) return nullptr;
    // The name is copied into the record, which then no longer depends on the caller's buffer. The
    // second field starts out empty, and no export here fills it in later.
    return fs::new_cell<OrderSource>(Source{std::string(*n), std::nullopt});
  });
}

// Turns a raw status number into a record, or gives null for a number above the last accepted
// status.
StatusUpdate** new_status_update(uint32_t status) {
  return fs::guarded<StatusUpdate**>(__func__, nullptr, [&]() -> StatusUpdate** {
    // The range is tested on the raw number, before the cast, so that no value above Cancelled
    // becomes a ProductionStatus. The parameter is unsigned, so a caller's -1 arrives as
    // 4294967295 and is refused here too.
    if (status > static_cast<uint32_t>(ProductionStatus::Cancelled)) return nullptr;
    // The template argument is the handle type of the C interface, while the qualified name is the
    // core record of the same name; dropping the qualification would pick the wrong one.
    return fs::new_cell<StatusUpdate>(qm::production::StatusUpdate{static_cast<ProductionStatus>(status)});
  });
}

bool free_order_source(OrderSource** source) {
  return fs::free_cell(source);
}

bool free_order_source_vec(OrderSource*** array, size_t count) {
  // The array pointer carries no length, so the caller has to bring the count along with it.
  return fs::free_cell_array(array, count);
}

bool free_production_order(ProductionOrder** order) {
  return fs::free_cell(order);
}

bool free_production_order_vec(ProductionOrder*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

bool free_produced_project(ProducedProject** produced) {
  return fs::free_cell(produced);
}

bool free_produced_project_vec(ProducedProject*** array, size_t count) {
  return fs::free_cell_array(array, count);
}

bool free_status_update(StatusUpdate** update) {
  return fs::free_cell(update);
}

// ---- order sources ----

char** order_source_get_name(OrderSource* const* source) {
  return fs::with_record<char**>(__func__, source, nullptr,
                                 [](const Source& s) { return fs::string_to_cchar_ptr(s.name); });
}

char** order_source_get_contact_info(OrderSource* const* source) {
  return fs::with_record<char**>(__func__, source, nullptr, [](const Source& s) {
    // The text comes from a call on the record rather than from a plain field, so it is converted
    // inside the lambda, while the record is at hand.
    return fs::string_to_cchar_ptr(s.contact_info_text());
  });
}

// ---- production orders ----

int32_t production_order_get_id(ProductionOrder* const* order) {
  return fs::with_record<int32_t>(__func__, order, -1, [](const Order& o) { return o.id; });
}

char** production_order_get_requestor(ProductionOrder* const* order) {
  return fs::with_record<char**>(__func__, order, nullptr,
                                 [](const Order& o) { return fs::string_to_cchar_ptr(o.requestor); });
}

int32_t production_order_get_status(ProductionOrder* const* order) {
  // The enum crosses as its number. The failure value -1 lies outside the range new_status_update
  // accepts, which starts at 0.
  return fs::with_record<int32_t>(__func__, order, -1,
                                  [](const Order& o) { return static_cast<int32_t>(o.status); });
}

int64_t production_order_get_time_created(ProductionOrder* const* order) {
  // Times cross as 64-bit integers made by time_to_i64, and 0 stands in when the record cannot be
  // read.
  return fs::with_record<int64_t>(__func__, order, 0,
                                  [](const Order& o) { return fs::time_to_i64(o.time_created); });
}

int64_t production_order_get_time_completed(ProductionOrder* const* order) {
  return fs::with_record<int64_t>(__func__, order, 0,
                                  [](const Order& o) { return fs::time_to_i64(o.time_completed); });
}

size_t production_order_get_line_count(ProductionOrder* const* order) {
  // A failed access counts as 0 lines, so a caller's loop from 0 up to the count simply does
  // nothing. Valid indexes for the line getters below run from 0 to this count minus one.
  return fs::with_record<size_t>(__func__, order, 0, [](const Order& o) { return o.lines.size(); });
}

char** production_order_get_line_project_mpn(ProductionOrder* const* order, size_t index) {
  // The index is captured by reference, which is fine because the lambda is used up within this
  // call. Null can mean an unreadable order as well as an index past the end.
  return fs::with_record<char**>(__func__, order, nullptr, [&](const Order& o) -> char** {
    const OrderLine* line = line_at(o, index);
    return line ? fs::string_to_cchar_ptr(line->project_mpn) : nullptr;
  });
}

char** production_order_get_line_project_version(ProductionOrder* const* order, size_t index) {
  return fs::with_record<char**>(__func__, order, nullptr, [&](const Order& o) -> char** {
    const OrderLine* line = line_at(o, index);
    return line ? fs::string_to_cchar_ptr(line->project_version) : nullptr;
  });
}

int32_t production_order_get_line_q_ordered(ProductionOrder* const* order, size_t index) {
  // An index past the end gives 0, the same as a line with nothing ordered; compare the index with
  // production_order_get_line_count to tell them apart.
  return fs::with_record<int32_t>(__func__, order, 0, [&](const Order& o) -> int32_t {
    const OrderLine* line = line_at(o, index);
    return line ? line->q_ordered : 0;
  });
}

int32_t production_order_get_line_q_completed(ProductionOrder* const* order, size_t index) {
  // As with the ordered quantity, 0 covers a line with nothing completed, an index past the end
  // and a failed access.
  return fs::with_record<int32_t>(__func__, order, 0, [&](const Order& o) -> int32_t {
    const OrderLine* line = line_at(o, index);
    return line ? line->q_completed : 0;
  });
}

// ---- produced projects ----

int32_t produced_project_get_id(ProducedProject* const* produced) {
  return fs::with_record<int32_t>(__func__, produced, -1, [](const Produced& p) { return p.id; });
}

int32_t produced_project_get_serial_number(ProducedProject* const* produced) {
  return fs::with_record<int32_t>(__func__, produced, -1, [](const Produced& p) { return p.serial_number; });
}

int32_t produced_project_get_order_id(ProducedProject* const* produced) {
  // The id of an order as a plain number; nothing is looked up here, so the caller has to find the
  // matching order itself.
  return fs::with_record<int32_t>(__func__, produced, -1, [](const Produced& p) { return p.order_id; });
}

int32_t produced_project_get_prj_ipn(ProducedProject* const* produced) {
  return fs::with_record<int32_t>(__func__, produced, -1, [](const Produced& p) { return p.prj_ipn; });
}

char** produced_project_get_project_mpn(ProducedProject* const* produced) {
  return fs::with_record<char**>(__func__, produced, nullptr,
                                 [](const Produced& p) { return fs::string_to_cchar_ptr(p.project_mpn); });
}

char** produced_project_get_project_version(ProducedProject* const* produced) {
  return fs::with_record<char**>(__func__, produced, nullptr, [](const Produced& p) {
    return fs::string_to_cchar_ptr(p.project_version);
  });
}

int64_t produced_project_get_time_completed(ProducedProject* const* produced) {
  // Uses the same conversion and the same 0 on failure as the order times, so both can be handled
  // alike.
  return fs::with_record<int64_t>(__func__, produced, 0,
                                  [](const Produced& p) { return fs::time_to_i64(p.time_completed); });
}
