// Order sources, production orders and produced projects.
//
// An order is created as a draft; only a draft's lines can change. When an order goes in progress, one
// produced project is made per ordered unit; completing a produced project counts it on its order's
// line. A produced project whose order is gone is orphaned.
#include <algorithm>

#include "routes.hpp"

namespace qm::test {
namespace {

using production::ProducedProject;
using production::ProductionOrder;
using production::ProductionStatus;

// Sources are found by name and have no number in these routes, while orders and produced projects
// are found by id.
const production::OrderSource& need_source(const Call& c) {
  return need(c.state.order_source(c.param(0)), 404, "Order source does not exist");
}

const ProductionOrder& need_order(const Call& c) {
  return need(c.state.order(c.id_param(0)), 404, "Production order does not exist");
}

const ProducedProject& need_produced(const Call& c) {
  return need(c.state.produced(c.id_param(0)), 404, "Produced project does not exist");
}

// The rule for each line is 1 <= q_ordered and 0 <= q_completed <= q_ordered: 5 of 5 passes, 6 of
// 5 and 0 of 0 are refused. The completed count is checked because it comes from the client too.
// An empty list passes.
void check_lines(const std::vector<production::OrderLine>& lines) {
  for (const auto& l : lines)
    if (l.project_mpn.empty() || l.q_ordered <= 0 || l.q_completed < 0 || l.q_completed > l.q_ordered)
      refuse(400, "Invalid line data");
}

template <class Map>
Reply values(const Map& m) {
  return json_list(m, [](json::Writer& w, const auto& e) { json_write(w, e.second); });
}

void add_sources(Router& r) {
  r.add("GET", "/api/v1/production/sources", Access::Read,
        [](Call& c) { return values(c.state.order_sources()); });

  // Read access despite the POST: the body only carries the names to look up.
  r.add("POST", "/api/v1/production/sources/batch", Access::Read, [](Call& c) {
    return batch_reply<production::OrderSource>(
        read_body<std::vector<std::string>>(c),
        [&](const std::string& name) { return c.state.order_source(name); });
  });

  r.add("GET", "/api/v1/production/sources/:name", Access::Read,
        [](Call& c) { return json_reply(200, need_source(c)); });

  r.add("POST", "/api/v1/production/sources", Access::Write, [](Call& c) {
    auto body = read_body<production::NewOrderSource>(c);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (c.state.order_source(body.name)) refuse(409, "Order source already exists");
    return json_reply(201, c.state.put_order_source({std::move(body.name), std::move(body.contact_info)}));
  });

  r.add("PUT", "/api/v1/production/sources/:name", Access::Write, [](Call& c) {
    auto body = read_body<production::NewOrderSource>(c);
    // A copy, because the name is still needed to tell the state which entry to replace while that
    // entry is being changed.
    const std::string old_name = need_source(c).name;
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    // A source may keep its own name when only its contact info changes. Renaming A to B is
    // refused if B exists.
    if (body.name != old_name && c.state.order_source(body.name)) refuse(409, "Order source already exists");
    // The old name goes along so that a rename replaces the entry instead of adding a second one.
    return json_reply(
        200, c.state.put_order_source({std::move(body.name), std::move(body.contact_info)}, old_name));
  });

  r.add("DELETE", "/api/v1/production/sources/:name", Access::Write, [](Call& c) {
    c.state.remove_order_source(need_source(c).name);
    return json_reply(200, std::string("Order source removed"));
  });
}

void add_orders(Router& r) {
  r.add("GET", "/api/v1/production/orders", Access::Read, [](Call& c) { return values(c.state.orders()); });

  r.add("POST", "/api/v1/production/orders/batch", Access::Read, [](Call& c) {
    return batch_reply<ProductionOrder>(read_body<std::vector<int32_t>>(c),
                                        [&](int32_t id) { return c.state.order(id); });
  });

  r.add("GET", "/api/v1/production/orders/:id", Access::Read,
        [](Call& c) { return json_reply(200, need_order(c)); });

  r.add("POST", "/api/v1/production/orders", Access::Write, [](Call& c) {
    auto body = read_body<production::NewProductionOrder>(c);
    if (body.requestor.empty()) refuse(400, "Client sent incorrect data");
    check_lines(body.lines);
    // Only the requestor and the lines come from the client; status and creation time are set
    // here, so an order cannot be created in a later state. The reply is built from what put_order
    // returns, not from this local order.
    ProductionOrder o;
    o.requestor = std::move(body.requestor);
    o.status = ProductionStatus::Draft;
    o.time_created = c.state.now();
    o.lines = std::move(body.lines);
    return json_reply(201, c.state.put_order(std::move(o)));
  });

  // A short form of the order, written by hand with just the id and the status.
  r.add("GET", "/api/v1/production/orders/:id/status", Access::Read, [](Call& c) {
    const ProductionOrder& o = need_order(c);
    Reply reply;
    json::Writer w(reply.body);
    w.begin_object();
    w.key("id");
    w.integer(o.id);
    w.key("status");
    json_write(w, o.status);
    w.end_object();
    return reply;
  });

  r.add("PUT", "/api/v1/production/orders/:id/status", Access::Write, [](Call& c) {
    auto body = read_body<production::StatusUpdate>(c);
    // The order is copied, changed and stored as a whole. The handler makes no produced projects
    // itself, so whatever follows from a new status has to happen in the state.
    ProductionOrder o = need_order(c);
    o.status = body.status;
    return json_reply(200, c.state.put_order(std::move(o)));
  });

  r.add("PUT", "/api/v1/production/orders/:id/lines", Access::Write, [](Call& c) {
    auto body = read_body<production::LinesUpdate>(c);
    ProductionOrder o = need_order(c);
    // Once production has started, produced projects are counted on these lines, so replacing them
    // would cut the units off from their counts.
    if (o.status != ProductionStatus::Draft) refuse(400, "Order is not in Draft status");
    check_lines(body.lines);
    // The new list replaces the old one; lines that the body leaves out are gone.
    o.lines = std::move(body.lines);
    return json_reply(200, c.state.put_order(std::move(o)));
  });

  r.add("DELETE", "/api/v1/production/orders/:id", Access::Write, [](Call& c) {
    // Copied before the order is removed, as the reply returns the number.
    const int32_t id = need_order(c).id;
    c.state.remove_order(id);
    return json_reply(200, id);
  });
}

void add_produced(Router& r) {
  r.add("GET", "/api/v1/production/produced", Access::Read,
        [](Call& c) { return values(c.state.produced_projects()); });

  // The last segment would also fit :id in the GET route below, so the literal path is added
  // first.
  r.add("GET", "/api/v1/production/produced/orphaned", Access::Read, [](Call& c) {
    // Being orphaned is not stored anywhere: it is worked out on each request by looking up the
    // order. A unit whose order is removed shows up here at once and leaves the list when it is
    // reassigned.
    std::vector<ProducedProject> out;
    for (const auto& [id, p] : c.state.produced_projects())
      if (!c.state.order(p.order_id)) out.push_back(p);
    return json_reply(200, out);
  });

  r.add("GET", "/api/v1/production/produced/:id", Access::Read,
        [](Call& c) { return json_reply(200, need_produced(c)); });

  // Completion: the unit is done and counts on its order's line.
  r.add("PUT", "/api/v1/production/produced/:id", Access::Write, [](Call& c) {
    ProducedProject p = need_produced(c);
    // Completing a unit again returns it unchanged. This keeps the first completion time and stops
    // the same unit from being counted twice.
    if (p.time_completed) return json_reply(200, p);
    p.time_completed = c.state.now();
    // The order may be gone; the unit is completed even so, only without a count.
    if (const ProductionOrder* found = c.state.order(p.order_id)) {
      ProductionOrder o = *found;
      // A line belongs to the unit when both the project's part number and its version match,
      // since one order can hold several versions of a project.
      auto line = std::find_if(o.lines.begin(), o.lines.end(), [&](const auto& l) {
        return l.project_mpn == p.project_mpn && l.project_version == p.project_version;
      });
      // The count stops at the ordered quantity, which keeps the rule of check_lines: 2 of 3
      // becomes 3 of 3, and 3 of 3 stays. The order is stored only when its count has changed.
      if (line != o.lines.end() && line->q_completed < line->q_ordered) {
        ++line->q_completed;
        c.state.put_order(std::move(o));
      }
    }
    return json_reply(200, c.state.put_produced(std::move(p)));
  });

  r.add("PUT", "/api/v1/production/produced/:id/reassign", Access::Write, [](Call& c) {
    auto body = read_body<production::ReassignRequest>(c);
    ProducedProject p = need_produced(c);
    // Only a finished unit can move, and only to an order that exists, so a reassignment never
    // leaves a unit orphaned.
    if (!p.time_completed || !c.state.order(body.order_id))
      refuse(400, "Produced project is not completed or target order is invalid");
    p.order_id = body.order_id;
    return json_reply(200, c.state.put_produced(std::move(p)));
  });
}

}  // namespace

void add_production_routes(Router& r) {
  add_sources(r);
  add_orders(r);
  add_produced(r);
}

}  // namespace qm::test
