/*
 * Keeps cached projects in step with the server and works out which of them stand at the top of
 * the project tree. That division is not stored: each query rebuilds it from the latest versions
 * of the cached projects, so changes to the cache need no upkeep. Requests return answers without
 * touching the cache, and the apply methods then change the inherited store. Adding or removing a
 * version has an extra stage, in which a project that is not cached is fetched before the change
 * is requested and stored before the change is applied.
 */
#include "data/cache/prjcache.hpp"

#include <unordered_set>

#include "api/prj.hpp"
#include "data/cache/entity_cache_json.hpp"
#include "data/search/search.hpp"

namespace qm::data::cache {

namespace {

// The ipns that the latest version of some cached project names as sub-projects.
std::unordered_set<int64_t> named_as_subprojects(const Cache<int64_t, prjs::Prj>& c) {
  // May also hold ipns of projects that are not cached; they do no harm, as the set is only tested
  // against cached keys. Repeated names collapse into one.
  std::unordered_set<int64_t> out;
  for (const auto& e : c) {
    const prjs::PrjVersion* latest = e.value.find_latest_ver();
    // A project without a latest version names nothing, yet it can itself be top-level or be named
    // by another.
    if (!latest) continue;
    // The braces refuse a narrowing conversion at compile time, so an ipn type that does not fit
    // into 64 signed bits would not build.
    for (const prjs::Subprj& s : latest->sub_projects) out.insert(int64_t{s.ipn});
  }
  return out;
}

// `pick(entry)` for every cached project whose top-level-ness is `toplevel`, in cache order.
template <class Pick>
auto split_toplevel(const Cache<int64_t, prjs::Prj>& c, bool toplevel, Pick pick) {
  // Must be complete before the first entry is judged, since a project late in the cache may name
  // an early one.
  const std::unordered_set<int64_t> named = named_as_subprojects(c);
  // The expression inside decltype is not evaluated, so an empty cache is fine here. The element
  // type is what pick returns, which therefore has to be a value and not a reference.
  std::vector<decltype(pick(*c.begin()))> out;
  // With projects 1, 2 and 3 cached and the latest version of 1 naming 2, the set is {2}: asking
  // for top-level gives 1 and 3, asking for the others gives 2.
  for (const auto& e : c)
    if ((named.count(e.key) == 0) == toplevel) out.push_back(pick(e));
  return out;
}

int64_t key_of(const Item<int64_t, prjs::Prj>& e) {
  return e.key;
}
// Copies the whole project, so the lists of projects stay valid when the cache changes later.
// Callers that need just the numbers get by with key_of.
prjs::Prj value_of(const Item<int64_t, prjs::Prj>& e) {
  return e.value;
}

}  // namespace

// Two projects that name each other are both left out, so a cache that is not empty can still give
// an empty list.
std::vector<int64_t> PrjCache::get_toplevel_ipns() const {
  return split_toplevel(data, true, key_of);
}
std::vector<prjs::Prj> PrjCache::get_toplevel_prjs() const {
  return split_toplevel(data, true, value_of);
}
// The exact complement of get_toplevel_ipns: for an unchanged cache each entry appears in one of
// the two lists.
std::vector<int64_t> PrjCache::get_non_toplevel_ipns() const {
  return split_toplevel(data, false, key_of);
}
std::vector<prjs::Prj> PrjCache::get_non_toplevel_prjs() const {
  return split_toplevel(data, false, value_of);
}

// The type of the query selects the field to compare, here the part number and in the overload
// below the name.
std::vector<prjs::Prj> PrjCache::search(const PrjPn& query) const {
  return data.filter([&](const prjs::Prj& p) { return search::contains(p.mpn, query.text); });
}
std::vector<prjs::Prj> PrjCache::search(const PrjName& query) const {
  return data.filter([&](const prjs::Prj& p) { return search::contains(p.name, query.text); });
}

// ---- requests ----

Result<prjs::Prj> PrjCache::send_get(const api::HttpClient& client, const api::Config& cfg,
                                     std::string_view token, int64_t ipn) {
  return api::prj::get(client, cfg, token, ipn);
}

Result<std::vector<prjs::Prj>> PrjCache::send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                      std::string_view token) {
  return api::prj::get_all(client, cfg, token);
}

Status PrjCache::send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                         int64_t ipn) {
  return api::prj::rm(client, cfg, token, ipn);
}

AddAnswer<prjs::Prj> PrjCache::send_add(const api::HttpClient& client, const api::Config& cfg,
                                        std::string_view token, int64_t key, const prjs::Prj& project) {
  return Remote::send_add(
      key, [&](int64_t k) { return api::prj::check_exists(client, cfg, token, k); },
      [&] { return api::prj::create(client, cfg, token, project); });
}

Status PrjCache::send_edit(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                           const prjs::Prj& project) {
  return api::prj::edit(client, cfg, token, project);
}

FetchThen<prjs::Prj, prjs::PrjVersion> PrjCache::send_add_version(const api::HttpClient& client,
                                                                  const api::Config& cfg,
                                                                  std::string_view token, int64_t ipn,
                                                                  const prjs::PrjVersion& version,
                                                                  bool cached) {
  // The fetch has to precede the creation. A copy fetched afterwards could already contain the new
  // version, and apply_add_version would then append it a second time.
  return fetch_then<prjs::Prj>(
      ipn, cached, [&](int64_t k) { return api::prj::get(client, cfg, token, k); },
      [&] { return api::prj::new_version(client, cfg, token, version, ipn); });
}

FetchThen<prjs::Prj, prjs::Prj> PrjCache::send_rm_version(const api::HttpClient& client,
                                                          const api::Config& cfg, std::string_view token,
                                                          int64_t ipn, std::string_view version,
                                                          bool cached) {
  // Unlike an added version, a removal is answered with the whole project, which is why its apply
  // half replaces the value instead of editing its version list.
  return fetch_then<prjs::Prj>(
      ipn, cached, [&](int64_t k) { return api::prj::get(client, cfg, token, k); },
      [&] { return api::prj::rm_version(client, cfg, token, ipn, version); });
}

// ---- applying the answers ----

std::pair<bool, int64_t> PrjCache::apply_add(AddAnswer<prjs::Prj> answer) {
  return Remote::apply_add(data, std::move(answer), kAddFailLog);
}

bool PrjCache::apply_edit(int64_t key, prjs::Prj sent, const Status& answer) {
  return Remote::apply_edit(data, key, std::move(sent), answer, kEditFailLog);
}

bool PrjCache::apply_add_version(int64_t ipn, FetchThen<prjs::Prj, prjs::PrjVersion> answer) {
  // Done before the answer is checked, so a fetched project stays cached even when the version
  // request failed. It also has to precede the lookup below, which would otherwise miss a project
  // that was not cached before.
  if (answer.fetched) data.add_item(into_item(std::move(*answer.fetched)));
  if (!answer.answer) return false;
  prjs::Prj* p = data.get_mut_value(ipn);
  // Reached when the project was cached at the time of sending but has left the cache since. The
  // server then has the version although the result is false.
  if (!p) return false;
  // The pointer leads into the store, so the cached project changes in place.
  p->add_ver(std::move(*answer.answer));
  return true;
}

bool PrjCache::apply_rm_version(int64_t ipn, FetchThen<prjs::Prj, prjs::Prj> answer) {
  // Stored under the ipn the project itself carries, whereas the edit below looks up the ipn
  // passed in; the two have to agree.
  if (answer.fetched) data.add_item(into_item(std::move(*answer.fetched)));
  if (!answer.answer) return false;
  return data.edit(ipn, std::move(*answer.answer));
}

// The order of the arguments matters: cached first, fetched second. With equal modification times
// the cached project stays, the same rule PartCache::apply_import uses.
bool PrjCache::replaces(const prjs::Prj& cached, const prjs::Prj& fetched) {
  return NewerModified{}(cached, fetched);
}

// ---- whole operations ----

std::pair<bool, int64_t> PrjCache::add_remote(const api::HttpClient& client, const api::Config& cfg,
                                              std::string_view token, int64_t key, const prjs::Prj& project) {
  return apply_add(send_add(client, cfg, token, key, project));
}

bool PrjCache::edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                           int64_t key, const prjs::Prj& project) {
  // The key stays local and selects the cached entry; the request carries the project alone.
  return apply_edit(key, project, send_edit(client, cfg, token, project));
}

bool PrjCache::add_version_remote(const api::HttpClient& client, const api::Config& cfg,
                                  std::string_view token, int64_t ipn, const prjs::PrjVersion& version) {
  // Whether the project is cached is settled before the request goes out, and the answer is
  // applied on that basis, so the entry should not be removed in between.
  return apply_add_version(ipn, send_add_version(client, cfg, token, ipn, version, data.exists(ipn)));
}

bool PrjCache::rm_version_remote(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, int64_t ipn, std::string_view version) {
  // The version name goes into the request and is not needed afterwards, because the answer
  // already is the project without it.
  return apply_rm_version(ipn, send_rm_version(client, cfg, token, ipn, version, data.exists(ipn)));
}

// ---- JSON ----

QM_ENTITY_CACHE_JSON(PrjCache)

}  // namespace qm::data::cache
