#pragma once
// Production records: order sources, production orders with their lines and status, produced projects,
// and the bodies of the production requests.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.hpp"
#include "json/fwd.hpp"
#include "json/value.hpp"

namespace qm::production {

// The number is how a status crosses the core interface; JSON carries the name.
enum class ProductionStatus : int32_t { Draft, Pending, Confirmed, InProgress, Completed, Cancelled };

struct OrderLine {
  std::string project_mpn;
  std::string project_version;
  int32_t q_ordered = 0;
  int32_t q_completed = 0;

  bool operator==(const OrderLine&) const = default;
};

// Ordered by id alone; equality compares every field.
struct ProductionOrder {
  int32_t id = 0;
  std::string requestor;
  ProductionStatus status = ProductionStatus::Draft;
  DateTime time_created;
  std::optional<DateTime> time_completed;
  std::vector<OrderLine> lines;

  // A deep copy (the lines are copied), as is every copy of these records.
  ProductionOrder clone() const { return *this; }
  std::weak_ordering cmp(const ProductionOrder& o) const { return id <=> o.id; }
  std::weak_ordering operator<=>(const ProductionOrder& o) const { return cmp(o); }
  bool operator==(const ProductionOrder&) const = default;
};

// Ordered by id alone; equality compares every field.
struct ProducedProject {
  int32_t id = 0;
  int32_t serial_number = 0;
  std::string project_mpn;
  std::string project_version;
  int32_t prj_ipn = 0;
  int32_t order_id = 0;
  std::optional<DateTime> time_completed;

  ProducedProject clone() const { return *this; }
  std::weak_ordering cmp(const ProducedProject& o) const { return id <=> o.id; }
  std::weak_ordering operator<=>(const ProducedProject& o) const { return cmp(o); }
  bool operator==(const ProducedProject&) const = default;
};

// Ordered by name alone (byte order); equality also compares the contact information, in which the
// numbers 1 and 1.0 differ.
struct OrderSource {
  std::string name;
  std::optional<json::Value> contact_info;

  OrderSource clone() const { return *this; }
  std::weak_ordering cmp(const OrderSource& o) const;
  // Always a result: the same as cmp.
  std::partial_ordering partial_cmp(const OrderSource& o) const { return cmp(o); }
  std::weak_ordering operator<=>(const OrderSource& o) const { return cmp(o); }
  bool operator==(const OrderSource&) const = default;

  // The contact information as a person reads it: a JSON string as its plain text, any other value as
  // pretty JSON (two-space indent, object keys in byte order); none without contact information.
  std::optional<std::string> contact_info_text() const;
};

// ---- request and reply bodies ----

struct NewOrderSource {
  std::string name;
  std::optional<json::Value> contact_info;
};

struct NewProductionOrder {
  std::string requestor;
  std::vector<OrderLine> lines;
};

struct StatusUpdate {
  ProductionStatus status = ProductionStatus::Draft;
};

struct LinesUpdate {
  std::vector<OrderLine> lines;
  bool operator==(const LinesUpdate&) const = default;
};

// Moves a produced project to the order with this id.
struct ReassignRequest {
  int32_t order_id = 0;
};

struct StatusResponse {
  int32_t id = 0;
  ProductionStatus status = ProductionStatus::Draft;
  bool operator==(const StatusResponse&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, ProductionStatus& out);
void json_write(json::Writer& w, ProductionStatus s);
bool json_read(json::Reader& r, json::Value& v, OrderLine& out);
bool json_read(json::Reader& r, json::Cursor& c, OrderLine& out);
void json_write(json::Writer& w, const OrderLine& in);
bool json_read(json::Reader& r, json::Value& v, ProductionOrder& out);
bool json_read(json::Reader& r, json::Cursor& c, ProductionOrder& out);
void json_write(json::Writer& w, const ProductionOrder& in);
bool json_read(json::Reader& r, json::Value& v, ProducedProject& out);
bool json_read(json::Reader& r, json::Cursor& c, ProducedProject& out);
void json_write(json::Writer& w, const ProducedProject& in);
bool json_read(json::Reader& r, json::Value& v, OrderSource& out);
bool json_read(json::Reader& r, json::Cursor& c, OrderSource& out);
void json_write(json::Writer& w, const OrderSource& in);
bool json_read(json::Reader& r, json::Value& v, NewOrderSource& out);
bool json_read(json::Reader& r, json::Cursor& c, NewOrderSource& out);
void json_write(json::Writer& w, const NewOrderSource& in);
bool json_read(json::Reader& r, json::Value& v, NewProductionOrder& out);
bool json_read(json::Reader& r, json::Cursor& c, NewProductionOrder& out);
void json_write(json::Writer& w, const NewProductionOrder& in);
bool json_read(json::Reader& r, json::Value& v, StatusUpdate& out);
bool json_read(json::Reader& r, json::Cursor& c, StatusUpdate& out);
void json_write(json::Writer& w, const StatusUpdate& in);
bool json_read(json::Reader& r, json::Value& v, LinesUpdate& out);
bool json_read(json::Reader& r, json::Cursor& c, LinesUpdate& out);
void json_write(json::Writer& w, const LinesUpdate& in);
bool json_read(json::Reader& r, json::Value& v, ReassignRequest& out);
bool json_read(json::Reader& r, json::Cursor& c, ReassignRequest& out);
void json_write(json::Writer& w, const ReassignRequest& in);
bool json_read(json::Reader& r, json::Value& v, StatusResponse& out);

}  // namespace qm::production
