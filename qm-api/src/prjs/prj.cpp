/*
 * Builds, edits, prints and serialises projects, which hold their versions by value, as each
 * version holds its BOM and sub-project references. The Prj methods that change one version's
 * references go through edit_version, which finds the version by name, stamps the project's
 * modification time and hands the version to a PrjVersion method; the list queries go through
 * from_version, which stamps nothing. Calling those PrjVersion methods directly changes the lists
 * but leaves the project's time_modified as it was. The JSON part is one field list for each
 * record, tying key names to members.
 */
#include "prjs/prj.hpp"

#include <limits>

#include "json/record.hpp"

namespace qm::prjs {

Result<int32_t> narrow_ipn(int64_t ipn) {
  // Both limits widen to 64 bits here, so the comparison is exact: 2147483647 passes and
  // 2147483648 gives the error. The cast below relies on this check.
  if (ipn < std::numeric_limits<int32_t>::min() || ipn > std::numeric_limits<int32_t>::max())
    return fail("ipn " + std::to_string(ipn) + " does not fit a 32-bit project number");
  return static_cast<int32_t>(ipn);
}

// ---- text forms ----

namespace {
// The version text goes in unquoted and unescaped, so the result is for reading and can't be
// parsed back reliably.
std::string ref_text(int64_t ipn, const std::string& version, int32_t quantity) {
  return "{ipn: " + std::to_string(ipn) + ", version: " + version +
         ", quantity: " + std::to_string(quantity) + "}";
}
}  // namespace

std::string PrjBom::to_string() const {
  return ref_text(bom_ipn, bom_version, quantity);
}
std::string Subprj::to_string() const {
  return ref_text(ipn, version, quantity);
}

std::string PrjVersion::to_string() const {
  std::string s = "{ version: " + version + ", author: " + author +
                  ", time_created: " + time_created.to_utc_text() + ", boms: [";
  // The separator follows each element, the last one included: a single BOM gives "boms: [{ipn: 5,
  // version: A, quantity: 2}, ]". The project part number and lifecycle don't appear in this text.
  for (const auto& b : boms) s += b.to_string() + ", ";
  s += "], subprjs: [";
  for (const auto& p : sub_projects) s += p.to_string() + ", ";
  s += "] }";
  return s;
}

std::string Prj::to_string() const {
  std::string s = "{ ipn: " + std::to_string(ipn) + ", name: " + name + ", pn: " + mpn +
                  ", time created: " + time_created.to_rfc2822() +
                  ", time modified: " + time_modified.to_rfc2822() + ", versions:[";
  for (const auto& v : versions) s += v.to_string() + ",";
  s += "]}";
  return s;
}

// ---- PrjVersion ----

PrjVersion PrjVersion::create(std::string version, std::string author,
                              std::optional<std::vector<PrjBom>> boms,
                              std::optional<std::vector<Subprj>> sub_projects) {
  PrjVersion v;
  v.version = std::move(version);
  v.author = std::move(author);
  v.time_created = DateTime::now();
  if (boms) v.boms = std::move(*boms);
  if (sub_projects) v.sub_projects = std::move(*sub_projects);
  return v;
}

void PrjVersion::add_bom(PrjBom bom) {
  boms.push_back(std::move(bom));
}

// The texts to remove are copied first: they may be a stored reference's own, which the removal moves over.
void PrjVersion::rm_bom(int64_t bom_ipn, std::string_view bom_version) {
  const std::string wanted(bom_version);
  // Duplicates of the same ipn and version all go, the rest keep their order, and no match leaves
  // the list unchanged.
  std::erase_if(boms, [&](const PrjBom& b) { return b.bom_ipn == bom_ipn && b.bom_version == wanted; });
}

// When several versions of one BOM are listed, the earliest in the list wins. The pointer refers
// into the vector, so adding or removing a BOM can invalidate it.
PrjBom* PrjVersion::get_bom(int64_t bom_ipn) {
  for (auto& b : boms)
    if (b.bom_ipn == bom_ipn) return &b;
  return nullptr;
}

const PrjBom* PrjVersion::get_bom(int64_t bom_ipn) const {
  // The cast lets both overloads share one search. It holds only as long as the non-const overload
  // modifies nothing; the return type makes the result const again.
  return const_cast<PrjVersion*>(this)->get_bom(bom_ipn);
}

std::optional<std::string> PrjVersion::get_bom_ver(int64_t bom_ipn) const {
  if (const auto* b = get_bom(bom_ipn)) return b->bom_version;
  return std::nullopt;
}

namespace {
template <class T, class F>
auto collect(const std::vector<T>& list, F f) {
  // The element type is whatever f returns, stripped of reference and const, so the result owns
  // its values. list.front() stands inside decltype and is never evaluated, which is why an empty
  // list is fine and gives an empty vector.
  std::vector<std::decay_t<decltype(f(list.front()))>> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(f(e));
  return out;
}
}  // namespace

std::vector<int64_t> PrjVersion::get_all_bom_ipns() const {
  return collect(boms, [](const PrjBom& b) { return b.bom_ipn; });
}

void PrjVersion::add_subprj(Subprj subprj) {
  sub_projects.push_back(std::move(subprj));
}

void PrjVersion::rm_subprj(int32_t ipn, std::string_view version) {
  // Copied for the same reason as in rm_bom: the view may point into an element that erase_if
  // moves over.
  const std::string wanted(version);
  std::erase_if(sub_projects, [&](const Subprj& s) { return s.ipn == ipn && s.version == wanted; });
}

std::optional<Subprj> PrjVersion::get_subprj_from_idx(size_t idx) const {
  if (idx >= sub_projects.size()) return std::nullopt;
  return sub_projects[idx];
}

std::optional<Subprj> PrjVersion::get_subprj_from_ipn(int32_t ipn) const {
  for (const auto& s : sub_projects)
    if (s.ipn == ipn) return s;
  return std::nullopt;
}

std::vector<int32_t> PrjVersion::get_all_subprj_ipns() const {
  return collect(sub_projects, [](const Subprj& s) { return s.ipn; });
}
std::vector<std::string> PrjVersion::get_all_subprj_versions() const {
  return collect(sub_projects, [](const Subprj& s) { return s.version; });
}
std::vector<int32_t> PrjVersion::get_all_subprj_quantities() const {
  return collect(sub_projects, [](const Subprj& s) { return s.quantity; });
}

// ---- Prj ----

Prj Prj::create(int64_t ipn, std::string name, std::string mpn,
                std::optional<std::vector<PrjVersion>> versions) {
  Prj p;
  p.ipn = ipn;
  p.name = std::move(name);
  p.mpn = std::move(mpn);
  p.time_created = DateTime::now();
  p.time_modified = p.time_created;
  if (versions) p.versions = std::move(*versions);
  return p;
}

Prj Prj::from_new(NewPrj n) {
  std::optional<std::vector<PrjVersion>> versions;
  // An empty list is passed on as absent; the project ends up with no versions either way.
  if (!n.versions.empty()) versions = std::move(n.versions);
  Prj p = create(0, std::move(n.name), std::move(n.mpn), std::move(versions));
  // create has no parameters for these two members, so they are filled in afterwards.
  p.mfg = std::move(n.mfg);
  p.output_ptype = std::move(n.output_ptype);
  return p;
}

NewPrj NewPrj::from(Prj p) {
  // The values follow the member order of NewPrj: name, mfg, mpn, output part type, versions. The
  // first three are all strings, so swapping them would still compile. The ipn and both times are
  // dropped.
  return NewPrj{std::move(p.name), std::move(p.mfg), std::move(p.mpn), std::move(p.output_ptype),
                std::move(p.versions)};
}

namespace {
// Runs `edit` on the first version with that name and moves timeModified; false when there is none.
template <class F>
bool edit_version(Prj& p, std::string_view name, F edit) {
  auto* v = p.get_ver_mut(name);
  if (!v) return false;
  // The time moves whenever the version exists, even if the edit then changes nothing, such as
  // removing a reference that isn't listed. An edit must not add or remove versions of the
  // project, because v points into that list.
  p.time_modified = DateTime::now();
  edit(*v);
  return true;
}

template <class F>
auto from_version(const Prj& p, std::string_view name, F f)
    -> std::optional<decltype(f(p.versions.front()))> {
  // None means only that the version is missing; a version without references gives an empty list
  // instead. Callers can tell the two apart.
  if (const auto* v = p.find_ver(name)) return f(*v);
  return std::nullopt;
}
}  // namespace

bool Prj::add_version_bom(std::string_view name, PrjBom bom) {
  // The edit runs at most once, so moving out of the captured bom is fine. Without a matching
  // version it is never moved and is discarded with the parameter.
  return edit_version(*this, name, [&](PrjVersion& v) { v.add_bom(std::move(bom)); });
}

bool Prj::rm_version_bom(std::string_view name, std::string_view bom_version, int64_t bom_ipn) {
  // The arguments change order here: this method takes the version text first, PrjVersion::rm_bom
  // the ipn first.
  return edit_version(*this, name, [&](PrjVersion& v) { v.rm_bom(bom_ipn, bom_version); });
}

bool Prj::add_version_subprj(std::string_view name, Subprj subprj) {
  return edit_version(*this, name, [&](PrjVersion& v) { v.add_subprj(std::move(subprj)); });
}

bool Prj::rm_version_subprj(std::string_view name, std::string_view subprj_version, int32_t subprj_ipn) {
  return edit_version(*this, name, [&](PrjVersion& v) { v.rm_subprj(subprj_ipn, subprj_version); });
}

bool Prj::edit_version_bom(std::string_view name, PrjBom bom) {
  return edit_version(*this, name, [&](PrjVersion& v) {
    // Removal must come first: after the append it would delete the new entry too, and the move
    // would already have taken the version text it matches on. With {5, A, 2} stored, an edit to
    // {5, A, 7} replaces it, while {5, B, 7} matches nothing and is added beside it.
    v.rm_bom(bom.bom_ipn, bom.bom_version);
    v.add_bom(std::move(bom));
  });
}

bool Prj::edit_version_subprj(std::string_view name, Subprj subprj) {
  return edit_version(*this, name, [&](PrjVersion& v) {
    // Same order as in edit_version_bom, for the same reasons; a changed version text adds a
    // reference rather than renaming the old one.
    v.rm_subprj(subprj.ipn, subprj.version);
    v.add_subprj(std::move(subprj));
  });
}

std::optional<std::vector<int64_t>> Prj::get_all_bom_ipns(std::string_view name) const {
  return from_version(*this, name, [](const PrjVersion& v) { return v.get_all_bom_ipns(); });
}
std::optional<std::vector<int32_t>> Prj::get_all_subprj_ipns(std::string_view name) const {
  return from_version(*this, name, [](const PrjVersion& v) { return v.get_all_subprj_ipns(); });
}
std::optional<std::vector<std::string>> Prj::get_all_subprj_versions(std::string_view name) const {
  return from_version(*this, name, [](const PrjVersion& v) { return v.get_all_subprj_versions(); });
}
std::optional<std::vector<int32_t>> Prj::get_all_subprj_quantities(std::string_view name) const {
  return from_version(*this, name, [](const PrjVersion& v) { return v.get_all_subprj_quantities(); });
}

// ---- JSON ----

template <class S, class V>
void prj_bom_fields(S& s, V& v) {
  // The quoted names are the JSON keys and are independent of the member names, so renaming a
  // member leaves the format alone, while changing a key breaks data already written with it.
  v("bomIpn", s.bom_ipn);
  v("bomVersion", s.bom_version);
  v("quantity", s.quantity);
}
QM_JSON_RECORD(PrjBom, prj_bom_fields)

template <class S, class V>
void subprj_fields(S& s, V& v) {
  v("ipn", s.ipn);
  v("version", s.version);
  v("quantity", s.quantity);
}
QM_JSON_RECORD(Subprj, subprj_fields)

template <class S, class V>
void prj_version_fields(S& s, V& v) {
  v("version", s.version);
  v("projectMpn", s.project_mpn);
  v("author", s.author);
  v("lifecycle", s.lifecycle);
  v("timeCreated", s.time_created);
  v("boms", s.boms);
  v("subProjects", s.sub_projects);
}
QM_JSON_RECORD(PrjVersion, prj_version_fields)

template <class S, class V>
void prj_fields(S& s, V& v) {
  v("name", s.name);
  v("ipn", s.ipn);
  v("mfg", s.mfg);
  v("mpn", s.mpn);
  v("outputPtype", s.output_ptype);
  v("timeCreated", s.time_created);
  v("timeModified", s.time_modified);
  // The one field in these lists tagged json::defaulted; new_prj_fields names the same key without
  // the tag.
  v("versions", s.versions, json::defaulted);
}
QM_JSON_RECORD(Prj, prj_fields)

template <class S, class V>
void new_prj_fields(S& s, V& v) {
  // Same keys as a project, minus ipn and the two times, which this body doesn't carry.
  v("name", s.name);
  v("mfg", s.mfg);
  v("mpn", s.mpn);
  v("outputPtype", s.output_ptype);
  v("versions", s.versions);
}
QM_JSON_RECORD(NewPrj, new_prj_fields)

std::string Prj::to_json() const {
  return json::to_single_array_text(*this);
}

Result<Prj> Prj::from_json(std::string_view text) {
  return json::first_of_array_text<Prj>(text);
}

}  // namespace qm::prjs
