/*
 * Connects the cache of one part type to the server's part requests. Data flows one way: a static
 * send half makes the request and returns an answer, and an apply half moves that answer into the
 * store through the shared Remote templates, adding a log prefix or a replacement rule where one
 * is needed. The combined operations pass the cache's own type name to the first half and the
 * result straight to the second. The rest builds part type definitions and writes their JSON, with
 * one field list serving both the live and the pinned form.
 */
#include "data/cache/partcache.hpp"

#include "api/part.hpp"
#include "core/quote.hpp"
#include "data/cache/cache_json.hpp"
#include "data/search/search.hpp"
#include "json/record.hpp"

namespace qm::data::cache {

namespace {

// Single and batch adds both pass this prefix, so the prefix alone does not tell them apart in the
// log.
constexpr std::string_view kAddFailed = "[qm-api] add_remote failed: ";
constexpr std::string_view kEditFailed = "[qm-api] partcache edit_remote failed: ";

// A template over the record type because PartCache and PinnedPartTypeDef::Parts both go through
// it. Each must have members of these names, and a changed key here changes the JSON of both.
template <class S, class V>
void part_cache_fields(S& s, V& v) {
  v("data", s.data);
  v("ptype", s.ptype);
}

template <class S, class V>
void part_type_def_fields(S& s, V& v) {
  v("meta", s.meta);
  v("parts", s.parts);
}

}  // namespace

PartCache::PartCache(std::string ptype_, size_t capacity) : data(capacity), ptype(std::move(ptype_)) {}

std::vector<parts::Part> PartCache::search(std::string_view query) const {
  return data.filter([&](const parts::Part& p) { return search::contains(p.mpn, query); });
}

// The store is keyed by ipn, so an MPN needs a scan from the front. If parts 7 and 9 share an MPN
// and 7 was inserted first, the answer is 7. The number comes from the part itself, not from the
// entry's key.
std::optional<int64_t> PartCache::find_ipn_from_mpn(std::string_view mpn) const {
  for (const auto& e : data)
    if (e.value.mpn == mpn) return e.value.ipn;
  return std::nullopt;
}

// ---- what to send ----

PartCache::PartAnswer PartCache::send_add(const api::HttpClient& client, const api::Config& cfg,
                                          std::string_view token, std::string_view ptype, int64_t key,
                                          const parts::Part& part) {
  // Both requests are handed over as callables, so that Remote decides which of them run. The
  // lookup is made under ptype, while the creation sees just the part.
  return Remote::send_add(
      key, [&](int64_t k) { return api::part::check_exists(client, cfg, token, ptype, k); },
      [&] { return api::part::create(client, cfg, token, part); });
}

std::vector<PartCache::PartAnswer> PartCache::send_add_vec(const api::HttpClient& client,
                                                           const api::Config& cfg, std::string_view token,
                                                           std::string_view ptype,
                                                           const std::vector<parts::Part>& parts) {
  // A part whose ipn is 0 is sent without a lookup. As sending stops early, the result can be
  // shorter than the list of parts and must not be indexed as if it matched it.
  return Remote::send_add_vec(
      parts, [&](const parts::Part& p) { return send_add(client, cfg, token, ptype, p.ipn, p); });
}

Result<parts::Part> PartCache::send_get(const api::HttpClient& client, const api::Config& cfg,
                                        std::string_view token, std::string_view ptype, int64_t ipn) {
  return api::part::get(client, cfg, token, ptype, ipn);
}

Status PartCache::send_edit(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                            const parts::Part& part) {
  return api::part::edit(client, cfg, token, part);
}

Result<std::vector<parts::Part>> PartCache::send_get_all(const api::HttpClient& client,
                                                         const api::Config& cfg, std::string_view token,
                                                         std::string_view ptype) {
  auto list = api::part::get_all(client, cfg, token, ptype);
  // Without this, a type that has no parts would look like a failed request, and apply_init would
  // report failure instead of leaving an empty cache. The case is recognised by the exact message
  // text, so it depends on api::part reporting that same constant; other errors pass through
  // unchanged.
  if (!list && list.error().message == api::part::kNoPartsFound) return std::vector<parts::Part>{};
  return list;
}

Status PartCache::send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          std::string_view ptype, int64_t ipn) {
  return api::part::rm(client, cfg, token, ptype, ipn);
}

// ---- how to apply the answer ----

std::pair<bool, int64_t> PartCache::apply_add(PartAnswer answer) {
  return Remote::apply_add(data, std::move(answer), kAddFailed);
}

bool PartCache::apply_add_vec(std::vector<PartAnswer> answers) {
  return Remote::apply_add_vec(data, std::move(answers), kAddFailed);
}

bool PartCache::apply_get(Result<parts::Part> answer) {
  return Remote::apply_get(data, std::move(answer));
}

bool PartCache::apply_edit(int64_t key, parts::Part sent, const Status& answer) {
  // An edit is answered with a bare status, not with a part, so the value stored is the one that
  // was sent.
  return Remote::apply_edit(data, key, std::move(sent), answer, kEditFailed);
}

bool PartCache::apply_init(Result<std::vector<parts::Part>> answer) {
  // The prefix is put together on every call, also for a successful answer. It carries the type
  // name because each part type has its own cache.
  return Remote::apply_init(
      data, std::move(answer),
      "[qm-api] partcache init_remote for '" + quote_outside(ptype) + "': get_all failed: ");
}

bool PartCache::apply_update(int64_t ipn, Result<parts::Part> answer) {
  // Read before the answer is moved away on the next line. The result speaks of the fetch and not
  // of the cache: a fetched part whose ipn is not cached gives true although nothing was replaced.
  const bool fetched = answer.has_value();
  Remote::apply_update(data, ipn, std::move(answer));
  return fetched;
}

void PartCache::apply_import(Result<std::vector<parts::Part>> answer) {
  // Parts with equal modification times keep the cached copy. Nothing is returned, so a caller
  // cannot tell a failed list from one that brought no change.
  Remote::apply_import(data, std::move(answer), NewerModified{});
}

bool PartCache::apply_rm(int64_t ipn, const Status& answer) {
  return Remote::apply_rm(data, ipn, answer);
}

// ---- both halves ----

std::pair<bool, int64_t> PartCache::add_remote(const api::HttpClient& client, const api::Config& cfg,
                                               std::string_view token, int64_t key, const parts::Part& part) {
  // The key serves the server lookup and does not reach the apply half, which files the part under
  // the ipn it was created with.
  return apply_add(send_add(client, cfg, token, ptype, key, part));
}

bool PartCache::get_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                           int64_t ipn) {
  return apply_get(send_get(client, cfg, token, ptype, ipn));
}

bool PartCache::edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                            int64_t key, const parts::Part& part) {
  // The key picks the cached entry, while the request is built from the part alone; the caller has
  // to make sure both mean the same part. The part is copied here, since the apply half takes it
  // by value.
  return apply_edit(key, part, send_edit(client, cfg, token, part));
}

bool PartCache::init_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  return apply_init(send_get_all(client, cfg, token, ptype));
}

bool PartCache::update_local(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                             int64_t ipn) {
  return apply_update(ipn, send_get(client, cfg, token, ptype, ipn));
}

void PartCache::import_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token) {
  // The same request as init_remote; the difference lies in the apply half, which merges here and
  // starts from an empty cache there.
  apply_import(send_get_all(client, cfg, token, ptype));
}

bool PartCache::add_vec_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                               const std::vector<parts::Part>& parts) {
  return apply_add_vec(send_add_vec(client, cfg, token, ptype, parts));
}

bool PartCache::rm_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                          int64_t ipn) {
  return apply_rm(ipn, send_rm(client, cfg, token, ptype, ipn));
}

// ---- part types ----

PartTypeDef PartTypeDef::create(std::string name, std::vector<std::string> info_keys, size_t capacity) {
  PartTypeDef d;
  d.meta.id = -1;
  d.meta.name = name;
  d.meta.total = 0;
  d.meta.infoKeys = std::move(info_keys);
  // The name is moved here, so the copy into the record has to come first.
  d.parts = PartCache(std::move(name), capacity);
  return d;
}

PartTypeDef PartTypeDef::from_server(api::PartType meta, size_t capacity) {
  PartTypeDef d;
  // Reads the name out of the record, and so must stay ahead of the move of the record below.
  d.parts = PartCache(meta.name, capacity);
  d.meta = std::move(meta);
  return d;
}

PinnedPartTypeDef PinnedPartTypeDef::of(const PartTypeDef& def) {
  // The inner braces fill Parts by position: first the pinned store, then the type name.
  // Reordering the members in the header means changing this line too.
  return PinnedPartTypeDef{def.meta, {def.parts.data.pin(), def.parts.ptype}};
}

// ---- JSON ----

QM_JSON_RECORD(PartCache, part_cache_fields)
QM_JSON_RECORD(PartTypeDef, part_type_def_fields)

void json_write(json::Writer& w, const PinnedPartTypeDef::Parts& in) {
  // The generic lambda is needed because a function template cannot be passed by its bare name.
  // Pinned forms are declared for writing and have no reader.
  json::write_record(w, in, [](auto& s, auto& vis) { part_cache_fields(s, vis); });
}
void json_write(json::Writer& w, const PinnedPartTypeDef& in) {
  // The parts member is a PinnedPartTypeDef::Parts here, so the nested object is written from the
  // pinned store rather than from a live cache.
  json::write_record(w, in, [](auto& s, auto& vis) { part_type_def_fields(s, vis); });
}

}  // namespace qm::data::cache
