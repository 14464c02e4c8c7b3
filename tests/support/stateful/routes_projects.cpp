// BOMs and projects with their versions. BOM names and project names are unique: a second BOM of a name
// is refused (409), a second project of a name answers 409 with the existing one. A project version
// whose sub-projects lead back to it is refused (400).
#include "api/batch.hpp"
#include "routes.hpp"

namespace qm::test {
namespace {

// Serves all BOM routes with a number in the path, including those for versions, as the BOM's
// number is parameter 0 in each of them.
const boms::Bom& need_bom(const Call& c) {
  return need(c.state.bom(c.int_param(0)), 404, "Bom does not exist");
}

const prjs::Prj& need_project(const Call& c) {
  return need(c.state.project(c.int_param(0)), 404, "Project does not exist");
}

void write_bom(json::Writer& w, const std::pair<const int64_t, boms::Bom>& e) {
  json_write(w, e.second);
}

void write_project(json::Writer& w, const std::pair<const int64_t, prjs::Prj>& e) {
  json_write(w, e.second);
}

// The version need not be stored yet: the state is asked what would happen if the project ipn had
// it. This has to run before the version is saved. If project 1 already uses project 2, a version
// of 2 that lists 1 leads back to 2 and is refused.
void check_acyclic(const ServerState& s, int64_t ipn, const prjs::PrjVersion& v) {
  if (s.makes_cycle(ipn, v)) refuse(400, "Sub-projects of version " + v.version + " form a cycle");
}

void add_boms(Router& r) {
  r.add("GET", "/api/v1/boms", Access::Read, [](Call& c) { return json_list(c.state.boms(), write_bom); });

  r.add("POST", "/api/v1/boms/batch", Access::Read, [](Call& c) {
    return batch_reply<boms::Bom>(read_body<std::vector<int32_t>>(c),
                                  [&](int32_t ipn) { return c.state.bom(ipn); });
  });

  // The key is a BOM's number and a version's name, so one request can gather versions from
  // several BOMs.
  r.add("POST", "/api/v1/boms/versions/batch", Access::Read, [](Call& c) {
    return batch_reply<boms::BomVersion>(read_body<std::vector<api::VersionKey>>(c),
                                         [&](const api::VersionKey& k) -> const boms::BomVersion* {
                                           const boms::Bom* b = c.state.bom(k.first);
                                           // An unknown BOM and an unknown version both end as
                                           // null, so batch_reply cannot tell the two cases apart.
                                           return b ? b->find_ver(k.second) : nullptr;
                                         });
  });

  r.add("GET", "/api/v1/boms/:ipn", Access::Read, [](Call& c) { return json_reply(200, need_bom(c)); });

  r.add("POST", "/api/v1/boms", Access::Write, [](Call& c) {
    auto body = read_body<boms::NewBom>(c);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (c.state.bom_by_name(body.name)) refuse(409, "Bom already exists");
    // Takes over the body's contents, so the checks on its name have to come first.
    boms::Bom b = boms::Bom::from_new(std::move(body));
    b.time_created = b.time_modified = c.state.now();
    return json_reply(201, c.state.put_bom(std::move(b)));
  });

  r.add("PUT", "/api/v1/boms/:ipn", Access::Write, [](Call& c) {
    auto body = read_body<boms::NewBom>(c);
    // A copy: a refusal further down leaves the stored BOM as it was.
    boms::Bom b = need_bom(c);
    // Looked up while the body still has its name, which is moved away below.
    const boms::Bom* same_name = c.state.bom_by_name(body.name);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    // A BOM may keep its own name. With BOM 4 being edited, finding 4 under the name is fine,
    // while finding 7 is a conflict.
    if (same_name && same_name->ipn != b.ipn) refuse(409, "Bom already exists");
    // Only the name and the project link are taken from the body. The versions stay as they are in
    // the copy; they have routes of their own.
    b.name = std::move(body.name);
    b.project_ipn = body.project_ipn;
    b.time_modified = c.state.now();
    return json_reply(200, c.state.put_bom(std::move(b)));
  });

  r.add("DELETE", "/api/v1/boms/:ipn", Access::Write, [](Call& c) {
    const int64_t ipn = need_bom(c).ipn;
    c.state.remove_bom(ipn);
    return json_reply(200, ipn);
  });

  r.add("GET", "/api/v1/boms/:ipn/version", Access::Read,
        [](Call& c) { return json_reply(200, need_bom(c).versions); });

  r.add("GET", "/api/v1/boms/:ipn/version/:version", Access::Read, [](Call& c) {
    // Two different 404s are possible here: need_bom refuses an unknown BOM, and the outer check
    // refuses a version that this BOM does not have.
    return json_reply(200, need(need_bom(c).find_ver(c.param(1)), 404, "Bom version does not exist"));
  });

  r.add("POST", "/api/v1/boms/:ipn/version/:version", Access::Write, [](Call& c) {
    auto body = read_body<boms::BomVersion>(c);
    const boms::Bom& b = need_bom(c);
    // The name is given in the path and in the body; if they could differ, the version would be
    // stored under a name the client did not address.
    if (body.version != c.param(1)) refuse(400, "The version's name differs from the path's");
    if (b.find_ver(body.version)) refuse(409, "Bom version already exists");
    // Copied before the change, because b refers into the state and should not be used once the
    // BOM has been altered. The reply looks the BOM and its version up afresh for the same reason.
    const int64_t ipn = b.ipn;
    c.state.put_bom_version(ipn, body);
    return json_reply(201, *c.state.bom(ipn)->find_ver(body.version));
  });

  r.add("DELETE", "/api/v1/boms/:ipn/version/:version", Access::Write, [](Call& c) {
    const boms::Bom& b = need_bom(c);
    // Called only for its refusal, so that removing an unknown version answers 404 and not
    // success.
    need(b.find_ver(c.param(1)), 404, "Bom version does not exist");
    c.state.remove_bom_version(b.ipn, c.param(1));
    return json_reply(200, std::string("Bom version removed"));
  });
}

void add_projects(Router& r) {
  r.add("GET", "/api/v1/prjs", Access::Read,
        [](Call& c) { return json_list(c.state.projects(), write_project); });

  r.add("POST", "/api/v1/prjs/batch", Access::Read, [](Call& c) {
    return batch_reply<prjs::Prj>(read_body<std::vector<int32_t>>(c),
                                  [&](int32_t ipn) { return c.state.project(ipn); });
  });

  r.add("POST", "/api/v1/prjs/versions/batch", Access::Read, [](Call& c) {
    return batch_reply<prjs::PrjVersion>(read_body<std::vector<api::VersionKey>>(c),
                                         [&](const api::VersionKey& k) -> const prjs::PrjVersion* {
                                           // The same two steps as for BOM versions: a missing
                                           // project gives null before its versions are searched.
                                           const prjs::Prj* p = c.state.project(k.first);
                                           return p ? p->find_ver(k.second) : nullptr;
                                         });
  });

  r.add("GET", "/api/v1/prjs/:ipn", Access::Read, [](Call& c) { return json_reply(200, need_project(c)); });

  r.add("POST", "/api/v1/prjs", Access::Write, [](Call& c) {
    auto body = read_body<prjs::NewPrj>(c);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (const prjs::Prj* existing = c.state.project_by_name(body.name)) return json_reply(409, *existing);
    prjs::Prj p = prjs::Prj::from_new(std::move(body));
    // Both times come from one reading of the clock and so are equal until the first change.
    p.time_created = p.time_modified = c.state.now();
    return json_reply(201, c.state.put_project(std::move(p)));
  });

  r.add("PUT", "/api/v1/prjs/:ipn", Access::Write, [](Call& c) {
    auto body = read_body<prjs::NewPrj>(c);
    // All changes are made on this copy, and all checks come before the first of them. If the
    // third of five versions forms a cycle, nothing of the request is stored.
    prjs::Prj p = need_project(c);
    const prjs::Prj* same_name = c.state.project_by_name(body.name);
    if (body.name.empty()) refuse(400, "Client sent incorrect data");
    if (same_name && same_name->ipn != p.ipn) refuse(409, "Project already exists");
    // Runs while the body still holds its versions; they are moved into the project a few lines
    // down.
    for (const auto& v : body.versions) check_acyclic(c.state, p.ipn, v);
    p.name = std::move(body.name);
    p.mfg = std::move(body.mfg);
    p.mpn = std::move(body.mpn);
    p.output_ptype = std::move(body.output_ptype);
    // Unlike a BOM's edit, this replaces the whole set of versions: one that the body leaves out
    // is dropped. The number and the creation time come from the copy and do not change.
    p.versions = std::move(body.versions);
    p.time_modified = c.state.now();
    return json_reply(200, c.state.put_project(std::move(p)));
  });

  r.add("DELETE", "/api/v1/prjs/:ipn", Access::Write, [](Call& c) {
    const int64_t ipn = need_project(c).ipn;
    c.state.remove_project(ipn);
    return json_reply(200, ipn);
  });

  r.add("GET", "/api/v1/prjs/:ipn/version", Access::Read,
        [](Call& c) { return json_reply(200, need_project(c).versions); });

  r.add("GET", "/api/v1/prjs/:ipn/version/:version", Access::Read, [](Call& c) {
    return json_reply(200, need(need_project(c).find_ver(c.param(1)), 404, "Project version does not exist"));
  });

  r.add("POST", "/api/v1/prjs/:ipn/version/:version", Access::Write, [](Call& c) {
    auto body = read_body<prjs::PrjVersion>(c);
    const prjs::Prj& p = need_project(c);
    if (body.version != c.param(1)) refuse(400, "The version's name differs from the path's");
    // A repeated version answers with the stored one, so the client can compare it with its own.
    // This comes before the cycle check, which only a new version needs.
    if (const prjs::PrjVersion* existing = p.find_ver(body.version)) return json_reply(409, *existing);
    check_acyclic(c.state, p.ipn, body);
    // Kept as a number, since p should not be relied on after the state has changed the project.
    // The reply finds the stored version through it.
    const int64_t ipn = p.ipn;
    c.state.put_project_version(ipn, body);
    return json_reply(201, *c.state.project(ipn)->find_ver(body.version));
  });

  r.add("DELETE", "/api/v1/prjs/:ipn/version/:version", Access::Write, [](Call& c) {
    const prjs::Prj& p = need_project(c);
    // As with BOM versions, the result is not used; the call is there to answer 404 when the
    // project has no such version.
    need(p.find_ver(c.param(1)), 404, "Project version does not exist");
    c.state.remove_project_version(p.ipn, c.param(1));
    return json_reply(200, std::string("Project version removed"));
  });
}

}  // namespace

void add_project_routes(Router& r) {
  add_boms(r);
  add_projects(r);
}

}  // namespace qm::test
