// Distributors: the records, the sync trigger, their offers of parts, field discovery and field mappings.
#include <algorithm>

#include "routes.hpp"

namespace qm::test {
namespace {

using api::distributor::Distributor;
using api::distributor::FieldMap;

// The fields every distributor's plugin offers.
const std::vector<std::string> kDistributorFields = {"Manufacturer Part Number", "Description", "Package",
                                                     "Datasheet", "Stock"};

// Reads the first path parameter, so it fits only routes whose distributor id comes first. An id
// that is not a 32-bit integer gives 400, an unknown one 404.
const Distributor& need_distributor(const Call& c) {
  return need(c.state.distributor(c.id_param(0)), 404, "Distributor does not exist");
}

// Answers 400, not 404, because the part type is named in the request body and not in the path.
const PartTypeEntry& need_ptype(const Call& c, const std::string& name) {
  return need(c.state.part_type(name), 400, "Part type does not exist");
}

// Without `ptype_id` it returns the distributor's mappings for all part types. They are copies: a
// change to one reaches the state only through put_field_map.
std::vector<FieldMap> maps_of(const ServerState& s, int32_t dist_id, std::optional<int32_t> ptype_id = {}) {
  std::vector<FieldMap> out;
  for (const auto& m : s.field_maps())
    if (m.dist_id == dist_id && (!ptype_id || m.ptype_id == *ptype_id)) out.push_back(m);
  return out;
}

void add_records(Router& r) {
  r.add("GET", "/api/v1/distributors", Access::Read, [](Call& c) {
    return json_list(c.state.distributors(), [](json::Writer& w, const auto& e) { json_write(w, e.second); });
  });

  r.add("GET", "/api/v1/distributors/:id", Access::Read,
        [](Call& c) { return json_reply(200, need_distributor(c)); });

  r.add("POST", "/api/v1/distributors", Access::Write, [](Call& c) {
    auto body = read_body<api::distributor::NewDistributor>(c);
    // The plugin may be empty (a distributor made before its plugin is chosen), here and in an edit.
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (c.state.distributor_by_name(body.name)) refuse(409, "Distributor already exists");
    Distributor d;
    d.name = std::move(body.name);
    d.plugin = std::move(body.plugin);
    // The answer is the record put_distributor returns, since `d` has been moved from.
    return json_reply(201, c.state.put_distributor(std::move(d)));
  });

  r.add("PUT", "/api/v1/distributors/:id", Access::Write, [](Call& c) {
    auto body = read_body<api::distributor::EditDistributor>(c);
    // Changes go into a copy that is stored only at the end, so an unknown part type in the list
    // refuses the request with nothing changed.
    Distributor d = need_distributor(c);
    // A field missing from the body keeps its value, while an empty list that is present clears
    // the part types. The name is not editable here.
    if (body.part_types) {
      for (const auto& name : *body.part_types) need_ptype(c, name);
      d.part_types = std::move(*body.part_types);
    }
    if (body.plugin) d.plugin = std::move(*body.plugin);
    if (body.plugin_enabled) d.plugin_enabled = *body.plugin_enabled;
    return json_reply(200, c.state.put_distributor(std::move(d)));
  });

  r.add("DELETE", "/api/v1/distributors/:id", Access::Write, [](Call& c) {
    // The id is copied out because the record it belongs to is removed on the next line.
    const int32_t id = need_distributor(c).id;
    c.state.remove_distributor(id);
    return json_reply(200, id);
  });

  r.add("POST", "/api/v1/distributors/:id/sync", Access::Write, [](Call& c) {
    Distributor d = need_distributor(c);
    // Taken once, so the distributor and the worker show the same time. The sync is complete as
    // soon as it is requested: the worker's start and end are equal, and no offer is touched.
    const std::string now = c.state.now().to_rfc3339();
    d.last_synced = now;
    for (auto& w : c.state.workers())
      if (w.name == "distributor-sync") w.lastStarted = w.lastCompleted = now;
    const std::string name = c.state.put_distributor(std::move(d)).name;
    return text_reply(200, "Sync started for " + name);
  });
}

void add_offers(Router& r) {
  r.add("GET", "/api/v1/distributors/:id/parts", Access::Read, [](Call& c) {
    std::vector<api::distributor::DistPart> out;
    // The list gives references only; the full record of each offer is fetched by its id. The
    // dereference relies on every listed offer having a record.
    for (const auto& ref : c.state.dist_parts_of(need_distributor(c).name))
      out.push_back(*c.state.dist_part_record(ref.id));
    return json_reply(200, out);
  });

  r.add("GET", "/api/v1/distributors/:id/parts/:part", Access::Read, [](Call& c) {
    const std::string name = need_distributor(c).name;
    auto ref = c.state.dist_part(c.int_param(1));
    // The offer is looked up by its id alone, so its distributor has to be compared: an offer of
    // distributor 2 requested under distributor 1 gives 404.
    if (!ref || ref->dist_name != name) refuse(404, "Distributor part does not exist");
    return json_reply(200, *c.state.dist_part_record(ref->id));
  });

  // The offer is stored in the part under this distributor's name.
  r.add("POST", "/api/v1/distributors/:id/parts", Access::Write, [](Call& c) {
    auto body = read_body<api::distributor::NewDistPart>(c);
    const std::string name = need_distributor(c).name;
    // The part is looked up by type and ipn together, and both come from the body, hence 400 when
    // it is not found.
    const parts::Part& p = need(c.state.part(body.ptype, body.part_ipn), 400, "Part does not exist");
    parts::DistPart offer = parts::DistPart::create(name, body.dist_pn);
    for (const auto& b : body.prices) offer.prices.push_back({b.price, b.quantity});
    const int64_t id = c.state.put_dist_part(p.ipn, std::move(offer));
    // Read back by the new id, so the client gets the offer as the state now holds it.
    return json_reply(201, *c.state.dist_part_record(id));
  });

  r.add("DELETE", "/api/v1/distributors/:id/parts/:part", Access::Write, [](Call& c) {
    const std::string name = need_distributor(c).name;
    auto ref = c.state.dist_part(c.int_param(1));
    // The same ownership check as in the GET route, made before anything is removed.
    if (!ref || ref->dist_name != name) refuse(404, "Distributor part does not exist");
    c.state.remove_dist_part(ref->id);
    return json_reply(200, ref->id);
  });
}

void add_field_maps(Router& r) {
  r.add("GET", "/api/v1/distributors/:id/discover-fields", Access::Read, [](Call& c) {
    const Distributor& d = need_distributor(c);
    std::vector<api::distributor::DiscoveryResult> out;
    for (const auto& name : d.part_types) {
      const PartTypeEntry* t = c.state.part_type(name);
      // A name in the distributor's list that no part type has is left out of the answer instead
      // of failing the whole request.
      if (!t) continue;
      api::distributor::DiscoveryResult res{name, t->meta.id, kDistributorFields, t->meta.infoKeys, {}};
      // Keyed by the distributor's field: a mapping of "Package" to "case" becomes
      // existing_mappings["Package"] = "case".
      for (const auto& m : maps_of(c.state, d.id, t->meta.id))
        res.existing_mappings[m.dist_field_name] = m.qm_field_name;
      out.push_back(std::move(res));
    }
    return json_reply(200, out);
  });

  r.add("GET", "/api/v1/distributors/:id/field-mappings", Access::Read,
        [](Call& c) { return json_reply(200, maps_of(c.state, need_distributor(c).id)); });

  r.add("GET", "/api/v1/distributors/:id/field-mappings/:ptype", Access::Read, [](Call& c) {
    const Distributor* d = c.state.distributor(c.id_param(0));
    const PartTypeEntry* t = c.state.part_type_by_id(c.id_param(1));
    // Tested together so that either missing record gives the same text. Both ids are parsed
    // before this, so a malformed one has already given 400.
    if (!d || !t) refuse(404, "Distributor or part type does not exist");
    return json_reply(200, maps_of(c.state, d->id, t->meta.id));
  });

  r.add("POST", "/api/v1/distributors/:id/field-mappings", Access::Write, [](Call& c) {
    auto body = read_body<std::vector<api::distributor::NewFieldMap>>(c);
    const Distributor& d = need_distributor(c);
    // The whole list is checked before the first mapping is stored. If the third of three entries
    // is bad, none of them is kept.
    for (const auto& m : body) {
      need_ptype(c, m.ptype);
      if (m.dist_field_name.empty() || m.qm_field_name.empty()) refuse(400, "Client sent incorrect data");
    }
    // The loop below changes the state while it still needs the id and name, so it uses a copy and
    // not a reference into the state.
    const Distributor dist = d;
    std::vector<FieldMap> out;
    for (auto& m : body) {
      // Looked up again for its id; the first pass has already refused unknown names.
      const PartTypeEntry& t = need_ptype(c, m.ptype);
      out.push_back(c.state.put_field_map(
          {dist.id, dist.name, t.meta.id, m.ptype, m.dist_field_name, m.qm_field_name}));
    }
    return json_reply(201, out);
  });

  r.add("PUT", "/api/v1/distributors/:id/field-mappings", Access::Write, [](Call& c) {
    auto body = read_body<api::distributor::EditFieldMappingRequest>(c);
    const Distributor& d = need_distributor(c);
    auto maps = maps_of(c.state, d.id);
    // Within one distributor, a mapping is identified by part type and distributor field. Those
    // two stay as they are, and only the field it maps to is changed.
    auto it = std::find_if(maps.begin(), maps.end(), [&](const FieldMap& m) {
      return m.ptype_name == body.ptype && m.dist_field_name == body.dist_field_name;
    });
    if (it == maps.end()) refuse(404, "Field mapping does not exist");
    if (body.qm_field_name.empty()) refuse(400, "Client sent incorrect data");
    it->qm_field_name = body.qm_field_name;
    // `it` points into the local list of copies, so the edit takes effect only with this call.
    return json_reply(200, c.state.put_field_map(*it));
  });

  r.add("DELETE", "/api/v1/distributors/:id/field-mappings", Access::Write, [](Call& c) {
    auto body = read_body<api::distributor::DeleteFieldMapRequest>(c);
    const int32_t id = need_distributor(c).id;
    // A false result means that no mapping matched the distributor, part type and field, which is
    // told as 404.
    if (!c.state.remove_field_map(id, body.ptype, body.dist_field_name))
      refuse(404, "Field mapping does not exist");
    return json_reply(200, std::string("Field mapping removed"));
  });
}

}  // namespace

void add_distributor_routes(Router& r) {
  add_records(r);
  add_offers(r);
  add_field_maps(r);
}

}  // namespace qm::test
