// Part types and parts: creation with the duplicate rules, reads, batch reads, search by manufacturer
// part number, alternates, offers and stock history.
//
// A part is a duplicate of another with the same manufacturer and manufacturer part number: creating it
// again in the same part type answers 409 with the existing part, in another part type 422.
#include <algorithm>

#include "api/part.hpp"
#include "routes.hpp"

namespace qm::test {
namespace {

const PartTypeEntry& need_type_by_id(const Call& c, size_t param) {
  return need(c.state.part_type_by_id(c.id_param(param)), 404, "Part type does not exist");
}

// Needs the type and the number as path parameters 0 and 1, so it fits only routes that begin with
// :ptype/:ipn.
const parts::Part& need_part(const Call& c) {
  return need(c.state.part(c.param(0), c.int_param(1)), 404, "Part does not exist");
}

// Another part with the same manufacturer and manufacturer part number.
const parts::Part* duplicate_of(const ServerState& s, const parts::NewPart& p, int64_t except_ipn) {
  // The part type is not compared, so the result may lie in another type and the caller has to
  // look at that. An edit passes its own number as except_ipn, so that a part does not count as
  // its own duplicate; creation has no number yet and passes 0.
  for (const parts::Part* other : s.parts_with_mpn(p.mpn))
    if (other->mfg == p.mfg && other->ipn != except_ipn) return other;
  return nullptr;
}

// The pair is spelled with a const key to match a map's element type exactly; without the const,
// each element would be converted into a temporary copy of the whole part.
void write_part(json::Writer& w, const std::pair<const int64_t, parts::Part>& e) {
  json_write(w, e.second);
}

void add_part_types(Router& r) {
  r.add("GET", "/api/v1/part_types", Access::Read, [](Call& c) {
    std::vector<api::PartType> out;
    for (const auto& [name, t] : c.state.part_types()) out.push_back(c.state.part_type_record(t));
    // The entries are held by name; clients get them in order of id.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return json_reply(200, out);
  });

  r.add("GET", "/api/v1/part_types/:id", Access::Read,
        [](Call& c) { return json_reply(200, c.state.part_type_record(need_type_by_id(c, 0))); });

  r.add("GET", "/api/v1/part_types/:id/info_keys", Access::Read,
        [](Call& c) { return json_reply(200, need_type_by_id(c, 0).meta.infoKeys); });

  r.add("POST", "/api/v1/part_types", Access::Write, [](Call& c) {
    auto body = read_body<api::NewPartType>(c);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (c.state.part_type(body.name)) refuse(409, "Part type already exists");
    const auto& t = c.state.add_part_type(body.name, body.info_keys);
    return json_reply(201, c.state.part_type_record(t));
  });

  r.add("DELETE", "/api/v1/part_types/:id", Access::Write, [](Call& c) {
    const PartTypeEntry& t = need_type_by_id(c, 0);
    // Copied before the removal, since t refers to the entry that is about to go.
    const int32_t id = t.meta.id;
    c.state.remove_part_type(t.meta.name);
    return json_reply(200, id);
  });
}

void add_part_reads(Router& r) {
  r.add("POST", "/api/v1/parts/batch", Access::Read, [](Call& c) {
    // A key is a pair: the part type first, then the part's number.
    return batch_reply<parts::Part>(read_body<std::vector<api::PartKey>>(c),
                                    [&](const api::PartKey& k) { return c.state.part(k.first, k.second); });
  });

  r.add("GET", "/api/v1/parts/search/:mpn", Access::Read, [](Call& c) {
    auto found = c.state.parts_with_mpn(c.param(0));
    // A search without a match is a 404, not an empty list.
    if (found.empty()) refuse(404, "No parts found");
    // The search yields pointers to parts and not map entries, so write_part does not fit here.
    return json_list(found, [](json::Writer& w, const parts::Part* p) { json_write(w, *p); });
  });

  // Two segments after "parts" also fit /parts/:ptype/:ipn, which is why the search route is added
  // before the general ones. The batch POST likewise comes before the POST for :ptype in
  // add_part_changes.
  r.add("GET", "/api/v1/parts/:ptype", Access::Read, [](Call& c) {
    // A part type without parts answers like an unknown one.
    const PartTypeEntry* t = c.state.part_type(c.param(0));
    if (!t || t->parts.empty()) refuse(404, "No parts found");
    return json_list(t->parts, write_part);
  });

  r.add("GET", "/api/v1/parts/:ptype/:ipn", Access::Read,
        [](Call& c) { return json_reply(200, need_part(c)); });

  r.add("GET", "/api/v1/parts/:ptype/:ipn/alternates", Access::Read,
        [](Call& c) { return json_reply(200, need_part(c).alternates); });

  r.add("GET", "/api/v1/parts/:ptype/:ipn/distributors", Access::Read, [](Call& c) {
    const parts::Part& p = need_part(c);
    std::vector<api::distributor::DistPart> out;
    // The state gives only references for the part; each is resolved to its full record by id. The
    // dereference relies on these references naming records that exist.
    for (const auto& ref : c.state.dist_parts_of_part(p.ipn))
      out.push_back(*c.state.dist_part_record(ref.id));
    return json_reply(200, out);
  });

  r.add("GET", "/api/v1/parts/:ptype/:ipn/history", Access::Read, [](Call& c) {
    const parts::Part& p = need_part(c);
    return json_reply(200, parts::history::PartStockHistory{p, c.state.stock_history(p.ipn)});
  });
}

void add_part_changes(Router& r) {
  r.add("POST", "/api/v1/parts/:ptype", Access::Write, [](Call& c) {
    auto body = read_body<parts::NewPart>(c);
    // The type is given twice, in the path and in the body, and both must agree before either is
    // used.
    if (body.ptype != c.param(0)) refuse(400, "The part's type differs from the path's");
    if (!c.state.part_type(body.ptype)) refuse(400, "Part type does not exist");
    // The duplicate check comes before the body is moved into the new part. With the same number
    // already under type B, a creation in type A gets 422 with the text B, so the client learns
    // where the part is; within type A it gets the existing part itself.
    if (const parts::Part* dup = duplicate_of(c.state, body, 0)) {
      if (dup->ptype == body.ptype) return json_reply(409, *dup);
      refuse(422, dup->ptype);
    }
    parts::Part p = parts::Part::from(std::move(body));
    // One reading of the clock serves both fields, so an unedited part has equal times.
    p.time_created = p.time_modified = c.state.now();
    return json_reply(201, c.state.put_part(std::move(p)));
  });

  r.add("PUT", "/api/v1/parts/:ptype/:ipn", Access::Write, [](Call& c) {
    auto body = read_body<parts::NewPart>(c);
    parts::Part p = need_part(c);
    // An edit cannot move a part to another type.
    if (body.ptype != p.ptype) refuse(400, "The part's type differs from the path's");
    // Passing the part's own number lets it keep its manufacturer part number. Unlike creation, an
    // edit answers 409 for a duplicate in any part type.
    if (duplicate_of(c.state, body, p.ipn)) refuse(409, "Another part has this manufacturer part number");
    // The body's fields; the stock, the alternates and the creation time stay the server's.
    parts::Part edited = parts::Part::from(std::move(body));
    // The part built from the body knows nothing of these values, so each one is copied back from
    // the stored part. A further field that belongs to the server needs a line here too, or an
    // edit would reset it.
    edited.ipn = p.ipn;
    edited.q = p.q;
    edited.alternates = std::move(p.alternates);
    edited.time_created = p.time_created;
    edited.time_modified = c.state.now();
    return json_reply(200, c.state.put_part(std::move(edited)));
  });

  r.add("DELETE", "/api/v1/parts/:ptype/:ipn", Access::Write, [](Call& c) {
    const int64_t ipn = need_part(c).ipn;
    c.state.remove_part(ipn);
    return json_reply(200, ipn);
  });

  r.add("POST", "/api/v1/parts/:ptype/:ipn/alternates", Access::Write, [](Call& c) {
    auto body = read_body<api::part::NewPartAlternate>(c);
    parts::Part p = need_part(c);
    // Looked up by number alone, so an alternate may be of another part type. Both parts are
    // copies, so storing the first does not disturb the second.
    parts::Part alt = need(c.state.part(body.alt_ipn), 404, "Alternate part does not exist");
    if (alt.ipn == p.ipn) refuse(400, "A part cannot be its own alternate");
    if (std::find(p.alternates.begin(), p.alternates.end(), alt.ipn) != p.alternates.end())
      refuse(409, "Alternate link already exists");
    // One time for both parts, so that the two sides of a symmetric link show the same moment.
    const DateTime t = c.state.now();
    p.add_alternate(alt.ipn);
    p.time_modified = t;
    // A copy and not a reference: the reply must show this part even after the alternate has been
    // stored as well.
    const parts::Part stored = c.state.put_part(std::move(p));
    // A reverse link that is there already is no error. Linking 5 to 9 symmetrically gives 5 the
    // alternate 9 and then 9 the alternate 5; if 9 had listed 5 before, 9 is left alone and keeps
    // its modification time.
    if (body.symmetric &&
        std::find(alt.alternates.begin(), alt.alternates.end(), stored.ipn) == alt.alternates.end()) {
      alt.add_alternate(stored.ipn);
      alt.time_modified = t;
      c.state.put_part(std::move(alt));
    }
    return json_reply(200, stored);
  });

  r.add("DELETE", "/api/v1/parts/:ptype/:ipn/alternates/:alt", Access::Write, [](Call& c) {
    // A DELETE may come without a body; the request's default values then decide whether the link
    // is symmetric.
    auto body =
        c.body.empty() ? api::part::DeletePartAlternate{} : read_body<api::part::DeletePartAlternate>(c);
    parts::Part p = need_part(c);
    const int64_t alt_ipn = c.int_param(2);
    if (std::find(p.alternates.begin(), p.alternates.end(), alt_ipn) == p.alternates.end())
      refuse(404, "Alternate link does not exist");
    const DateTime t = c.state.now();
    p.rm_alternate(alt_ipn);
    p.time_modified = t;
    const parts::Part stored = c.state.put_part(std::move(p));
    // The alternate may no longer exist, and it may not link back. The forward link is removed in
    // both cases, and the reverse one only when it was asked for and is there.
    if (const parts::Part* found = c.state.part(alt_ipn); body.symmetric && found) {
      parts::Part alt = *found;
      if (std::find(alt.alternates.begin(), alt.alternates.end(), stored.ipn) != alt.alternates.end()) {
        alt.rm_alternate(stored.ipn);
        alt.time_modified = t;
        c.state.put_part(std::move(alt));
      }
    }
    return json_reply(200, stored);
  });
}

}  // namespace

void add_part_routes(Router& r) {
  add_part_types(r);
  add_part_reads(r);
  add_part_changes(r);
}

}  // namespace qm::test
