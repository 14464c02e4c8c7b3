/*
 * Turns production orders, produced projects, order sources and their request bodies into JSON and
 * back, through one field list for each record that ties keys to members. Statuses travel as names
 * taken from a table indexed by the enum's number. Order sources also get their name ordering and
 * a readable form of their contact information here.
 */
#include "production/production.hpp"

#include <array>
#include <string_view>

#include "json/record.hpp"

namespace qm::production {

std::optional<std::string> OrderSource::contact_info_text() const {
  if (!contact_info) return std::nullopt;
  // Returned before the JSON writer is involved, which would put quotes around it and escape it.
  if (contact_info->is_string()) return contact_info->as_string();
  // normalize works in place, so it runs on a copy and the stored value keeps its own form.
  json::Value sorted = *contact_info;
  sorted.normalize();
  return json::to_text(sorted, json::Writer::Style::Pretty);
}

// "Zeta" sorts before "alpha", since Z is 0x5A and a is 0x61, and "ab" before "abc".
std::weak_ordering OrderSource::cmp(const OrderSource& o) const {
  // std::string compares its bytes as unsigned values, a prefix first: no case folding, no locale.
  return name.compare(o.name) <=> 0;
}

namespace {
// Position must equal the enum's number: InProgress is 3 and finds "inProgress" at index 3.
// Reordering one list without the other would give statuses the wrong names.
constexpr std::array<std::string_view, 6> kStatusNames = {"draft",      "pending",   "confirmed",
                                                          "inProgress", "completed", "cancelled"};
}  // namespace

bool json_read(json::Reader& r, json::Value& v, ProductionStatus& out) {
  return json::read_enum(r, v, kStatusNames, out);
}

void json_write(json::Writer& w, ProductionStatus s) {
  // The unsigned conversion turns a negative number into a very large one, so the single upper
  // bound below catches both ends.
  auto i = static_cast<size_t>(s);
  if (i < kStatusNames.size())
    w.string(kStatusNames[i]);
  else
    w.integer(int64_t(i));  // a value outside the list (only a bad cast makes one) is written as its number
}

template <class S, class V>
void order_line_fields(S& s, V& v) {
  v("projectMpn", s.project_mpn);
  v("projectVersion", s.project_version);
  v("qOrdered", s.q_ordered);
  v("qCompleted", s.q_completed);
}
QM_JSON_RECORD(OrderLine, order_line_fields)

template <class S, class V>
void production_order_fields(S& s, V& v) {
  v("id", s.id);
  v("requestor", s.requestor);
  v("status", s.status);
  v("timeCreated", s.time_created);
  v("timeCompleted", s.time_completed);
  v("lines", s.lines);
}
QM_JSON_RECORD(ProductionOrder, production_order_fields)

template <class S, class V>
void produced_project_fields(S& s, V& v) {
  v("id", s.id);
  v("serialNumber", s.serial_number);
  v("projectMpn", s.project_mpn);
  v("projectVersion", s.project_version);
  v("prjIpn", s.prj_ipn);
  v("orderId", s.order_id);
  v("timeCompleted", s.time_completed);
}
QM_JSON_RECORD(ProducedProject, produced_project_fields)

// Also the field list of NewOrderSource, which has the same keys.
template <class S, class V>
void order_source_fields(S& s, V& v) {
  // Both record types need each member named here; adding one that NewOrderSource lacks would stop
  // its record from compiling.
  v("name", s.name);
  v("contactInfo", s.contact_info);
}
QM_JSON_RECORD(OrderSource, order_source_fields)

QM_JSON_RECORD(NewOrderSource, order_source_fields)

template <class S, class V>
void new_production_order_fields(S& s, V& v) {
  v("requestor", s.requestor);
  v("lines", s.lines);
}
QM_JSON_RECORD(NewProductionOrder, new_production_order_fields)

template <class S, class V>
void status_update_fields(S& s, V& v) {
  v("status", s.status);
}
QM_JSON_RECORD(StatusUpdate, status_update_fields)

template <class S, class V>
void lines_update_fields(S& s, V& v) {
  v("lines", s.lines);
}
QM_JSON_RECORD(LinesUpdate, lines_update_fields)

template <class S, class V>
void reassign_request_fields(S& s, V& v) {
  // This key has an underscore, unlike "orderId" in a produced project; the two aren't
  // interchangeable.
  v("order_id", s.order_id);
}
QM_JSON_RECORD(ReassignRequest, reassign_request_fields)

bool json_read(json::Reader& r, json::Value& v, StatusResponse& out) {
  // Declared for reading from a json::Value only, with no writer or cursor overload, so the field
  // list is given inline as a generic lambda instead of through QM_JSON_RECORD.
  return json::read_record(r, v, out, [](auto& s, auto& vis) {
    vis("id", s.id);
    vis("status", s.status);
  });
}

}  // namespace qm::production
