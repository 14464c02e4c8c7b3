/*
 * Keeps the cached BOMs in step with the server by splitting each change in two. The static send_
 * functions talk to the server and return its answers without touching the cache; the apply_
 * functions change the cache from those answers without sending anything. The _remote operations
 * chain the two, reading from the cache beforehand what the requests need to know, such as whether
 * a BOM or its name is already held.
 */
#include "data/cache/bomcache.hpp"

#include "api/bom.hpp"
#include "core/quote.hpp"
#include "data/cache/entity_cache_json.hpp"
#include "data/search/search.hpp"

namespace qm::data::cache {

std::vector<boms::Bom> BomCache::search(std::string_view query) const {
  return data.filter([&](const boms::Bom& b) { return search::contains(b.name, query); });
}

// Compares the names one by one, since the cache is keyed by ipn. The pointer leads into the
// cache, so it must not be kept across a change to it.
const boms::Bom* BomCache::find_by_name(std::string_view name) const {
  for (const auto& e : data)
    if (e.value.name == name) return &e.value;
  return nullptr;
}

// ---- requests ----

Result<boms::Bom> BomCache::send_get(const api::HttpClient& client, const api::Config& cfg,
                                     std::string_view token, int64_t ipn) {
  return api::bom::get(client, cfg, token, ipn);
}

Result<std::vector<boms::Bom>> BomCache::send_get_all(const api::HttpClient& client, const api::Config& cfg,
                                                      std::string_view token) {
  return api::bom::get_all(client, cfg, token);
}

Status BomCache::send_rm(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                         int64_t ipn) {
  return api::bom::rm(client, cfg, token, ipn);
}

BomCache::AddBomAnswer BomCache::send_add(const api::HttpClient& client, const api::Config& cfg,
                                          std::string_view token, int64_t key, const boms::Bom& bom,
                                          bool name_cached) {
  AddBomAnswer out;
  // A key of 0 skips this test and goes straight to the creation. An existing key ends here, and
  // apply_add then answers (false, 0) without a log line.
  if (key != 0 && api::bom::check_exists(client, cfg, token, key)) {
    out.create.add = AddAnswer<boms::Bom>::exists();
    return out;
  }
  out.create = send_create_or_adopt<boms::Bom>(
      kExists, false, name_cached, [&] { return api::bom::create(client, cfg, token, bom); },
      [&] { return api::bom::get_all(client, cfg, token); });
  // Versions are sent only for a BOM this call created. When an existing BOM of the same name is
  // to be adopted, or the creation failed, the list of versions stays empty.
  if (out.create.add.kind != AddAnswer<boms::Bom>::Kind::Created) return out;
  // The new BOM is cached by the time these answers are applied.
  const int64_t ipn = out.create.add.record->ipn;
  for (const boms::BomVersion& v : bom.versions)
    out.versions.emplace_back(v.version, send_add_version(client, cfg, token, ipn, v, true));
  return out;
}

Status BomCache::send_edit(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                           const boms::Bom& bom) {
  return api::bom::edit(client, cfg, token, bom);
}

FetchThen<boms::Bom, boms::BomVersion> BomCache::send_add_version(const api::HttpClient& client,
                                                                  const api::Config& cfg,
                                                                  std::string_view token, int64_t ipn,
                                                                  const boms::BomVersion& version,
                                                                  bool cached) {
  FetchThen<boms::Bom, boms::BomVersion> out;
  // No answer, or the program's end, is said as it is: the server told nothing about the BOM.
  const auto failed = [&](const Error& e, std::string text) {
    out.answer = tl::unexpected(unanswered(e) ? e : Error(std::move(text)));
    return out;
  };
  // An ipn of 0 skips the existence test. For another ipn this answer only proves that the BOM
  // exists and is then dropped: with ipn 5 not cached, three requests go out (this test, the fetch
  // below, the creation), and with it cached only two.
  if (ipn != 0) {
    if (auto on_server = api::bom::get(client, cfg, token, ipn); !on_server)
      return failed(on_server.error(),
                    "BOM with IPN " + std::to_string(ipn) + " does not exist on the remote");
  }
  if (!cached) {
    auto fetched = api::bom::get(client, cfg, token, ipn);
    if (!fetched)
      return failed(fetched.error(), "Could not fetch BOM " + std::to_string(ipn) + " from remote");
    // Kept apart from the answer, so that apply_add_version can store the BOM even when the
    // creation of the version then fails.
    out.fetched = std::move(*fetched);
  }
  out.answer = api::bom::new_version(client, cfg, token, version, ipn);
  return out;
}

// The answer to a removal is a whole BOM, whereas adding a version answers with that version
// alone. That is why apply_rm_version replaces the cached record and apply_add_version appends to
// it.
FetchThen<boms::Bom, boms::Bom> BomCache::send_rm_version(const api::HttpClient& client,
                                                          const api::Config& cfg, std::string_view token,
                                                          int64_t ipn, std::string_view version,
                                                          bool cached) {
  return fetch_then<boms::Bom>(
      ipn, cached, [&](int64_t k) { return api::bom::get(client, cfg, token, k); },
      [&] { return api::bom::rm_version(client, cfg, token, ipn, version); });
}

// ---- applying the answers ----

std::pair<bool, int64_t> BomCache::apply_add(std::string_view name, AddBomAnswer answer) {
  AddAnswer<boms::Bom>& add = answer.create.add;
  switch (add.kind) {
    case AddAnswer<boms::Bom>::Kind::Exists:
      return {false, 0};
    case AddAnswer<boms::Bom>::Kind::Created: {
      // Read before the record is moved into the cache on the next line.
      const int64_t ipn = add.record->ipn;
      // Must come before the versions: apply_add_version looks the BOM up by this ipn and fails
      // when it is not there.
      data.upsert(ipn, std::move(*add.record));
      for (auto& [version, sent] : answer.versions) {
        Result<bool> added = apply_add_version(ipn, std::move(sent));
        if (!added)
          log_failure(std::string(kAddVersionFailLog) + quote_outside(version) + ": ", added.error());
      }
      return {true, ipn};
    }
    // Leaves the switch for the adoption below, which may still turn the refusal into a success.
    case AddAnswer<boms::Bom>::Kind::Failed:
      break;
  }
  // The name is looked up again here instead of trusting the name_cached given to send_add, as the
  // cache may have changed while the requests ran.
  const boms::Bom* adopted = adopt_existing(
      data, answer.create, name, find_by_name(name),
      [](const boms::Bom& b) -> const std::string& { return b.name; }, kAddFailLog, kFetchExistingFailLog);
  if (!adopted) return {false, 0};
  return {true, adopted->ipn};
}

bool BomCache::apply_edit(int64_t key, boms::Bom sent, const Status& answer) {
  return Remote::apply_edit(data, key, std::move(sent), answer, kEditFailLog);
}

Result<bool> BomCache::apply_add_version(int64_t ipn, FetchThen<boms::Bom, boms::BomVersion> answer) {
  // Stored first, so that the lookup below finds a BOM that was not cached before. It stays cached
  // even when the answer is an error.
  if (answer.fetched) data.add_item(into_item(std::move(*answer.fetched)));
  if (!answer.answer) return tl::unexpected(std::move(answer.answer.error()));
  boms::Bom* b = data.get_mut_value(ipn);
  // Reached when the BOM left the cache between the request and this call. The server has accepted
  // the version by then, so this failure speaks of the cache only.
  if (!b) return fail("BOM " + std::to_string(ipn) + " not found in local cache");
  b->add_ver(std::move(*answer.answer));
  return true;
}

bool BomCache::apply_rm_version(int64_t ipn, FetchThen<boms::Bom, boms::Bom> answer) {
  if (answer.fetched) data.add_item(into_item(std::move(*answer.fetched)));
  // The failure is reported by the return value alone, with no log line; a BOM fetched on the way
  // has already been stored.
  if (!answer.answer) return false;
  return data.edit(ipn, std::move(*answer.answer));
}

bool BomCache::replaces(const boms::Bom& cached, const boms::Bom& fetched) {
  return NewerModified{}(cached, fetched);
}

// ---- whole operations ----

std::pair<bool, int64_t> BomCache::add_remote(const api::HttpClient& client, const api::Config& cfg,
                                              std::string_view token, int64_t key, const boms::Bom& bom) {
  // Whether the name is cached is settled before any request goes out, as it decides whether a
  // refusal needs the server's list.
  return apply_add(bom.name, send_add(client, cfg, token, key, bom, find_by_name(bom.name) != nullptr));
}

bool BomCache::edit_remote(const api::HttpClient& client, const api::Config& cfg, std::string_view token,
                           int64_t key, const boms::Bom& bom) {
  // The request names the BOM by its own ipn while the cache is edited at `key`, so the two must
  // agree for both sides to change the same BOM.
  return apply_edit(key, bom, send_edit(client, cfg, token, bom));
}

Result<bool> BomCache::add_version_remote(const api::HttpClient& client, const api::Config& cfg,
                                          std::string_view token, int64_t ipn,
                                          const boms::BomVersion& version) {
  return apply_add_version(ipn, send_add_version(client, cfg, token, ipn, version, data.exists(ipn)));
}

bool BomCache::rm_version_remote(const api::HttpClient& client, const api::Config& cfg,
                                 std::string_view token, int64_t ipn, std::string_view version) {
  return apply_rm_version(ipn, send_rm_version(client, cfg, token, ipn, version, data.exists(ipn)));
}

// ---- JSON ----

QM_ENTITY_CACHE_JSON(BomCache)

}  // namespace qm::data::cache
