/*
 * Imports a BOM CSV file as a new version of a BOM, on the server and in the cache.
 * version_from_file reads the table, look_up finds the parts of all its records together, and
 * version_lines turns each record into a line or reports the first fault. Only with a complete
 * version in hand do create_bom and add_version send anything, each through write_exchange: a look
 * at the cache, the request, then the answer applied to the cache. The two public imports differ
 * in when they pick the target BOM and in whether they may create it.
 */
#include "data/import/bom_import.hpp"

#include <utility>

#include "core/quote.hpp"
#include "data/services/projects.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::import::bom_csv {
namespace {

// The version the file makes, named `version`, created now.
Result<boms::BomVersion> version_from_file(const DataCache& cache, std::string_view version,
                                           const std::string& path) {
  auto table = csv_to_hash(path);
  if (!table) return tl::unexpected(std::move(table.error()));
  // One lookup for the whole file; version_lines then resolves each record from `found` without
  // going back to the cache.
  auto found = look_up(cache, *table);
  if (!found) return tl::unexpected(std::move(found.error()));
  auto lines = version_lines(*found, *table);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  boms::BomVersion v = boms::BomVersion::create(std::string(version));
  v.parts = std::move(*lines);
  return v;
}

// Creates the BOM on the server (or adopts the server's BOM of that name) and caches it; its ipn.
Result<int64_t> create_bom(DataCache& cache, std::string_view name, int64_t prj_ipn) {
  const boms::Bom bom = boms::Bom::create(std::string(name), prj_ipn);
  // The first callback's result reaches the second as `name_cached`, so the request is made
  // knowing whether the cache already had a BOM of this name.
  return write_exchange(
      cache, [&](const DataCacheInner& s) -> Result<bool> { return s.bom.find_by_name(name) != nullptr; },
      [&](const api::HttpClient& c, const Session& ss, bool name_cached) {
        return cache::BomCache::send_add(c, ss.config, ss.token.token, 0, bom, name_cached);
      },
      [&](DataCacheInner& s, cache::BomCache::AddBomAnswer answer, WriteWatch& late) -> Result<int64_t> {
        // When bom_kept gives an ipn, that is the result and the answer is not applied to the
        // cache.
        if (std::optional<int64_t> kept = projects::bom_kept(s, name, answer, late)) return *kept;
        // Copied now because apply_add takes the answer by move; afterwards the server's own
        // reason could no longer be read from it for the refusal.
        std::optional<Error> why = failure_copy(answer);
        auto added = s.bom.apply_add(name, std::move(answer));
        if (!added.first) return refused(std::move(why), "Could not add bom to cache");
        // Noted and bumped only once the BOM is in the cache; a refused one has returned above and
        // leaves both untouched.
        s.journal.note(RecordKind::Bom, added.second);
        s.versions.bump(DataKind::Projects);
        return added.second;
      });
}

Status add_version(DataCache& cache, int64_t bom_ipn, const boms::BomVersion& version) {
  return write_exchange(
      cache, [&](const DataCacheInner& s) -> Result<bool> { return s.bom.data.exists(bom_ipn); },
      [&](const api::HttpClient& c, const Session& ss, bool cached) {
        return cache::BomCache::send_add_version(c, ss.config, ss.token.token, bom_ipn, version, cached);
      },
      [&](DataCacheInner& s, cache::FetchThen<boms::Bom, boms::BomVersion> answer, WriteWatch& late) -> Status {
        // (The version's answer does not say how the server's BOM looks now.)
        if ((answer.fetched || answer.answer) && !late.may(s, RecordKind::Bom, bom_ipn)) {
          // On this path the cache is left as it is, and the caller learns only whether the
          // version request itself succeeded.
          if (!answer.answer) return tl::unexpected(std::move(answer.answer.error()));
          return {};
        }
        // A BOM fetched on the way is cached whatever the version's answer was.
        s.journal.note(RecordKind::Bom, bom_ipn);
        s.versions.bump(DataKind::Projects);
        auto added = s.bom.apply_add_version(bom_ipn, std::move(answer));
        if (!added) return tl::unexpected(std::move(added.error()));
        return {};
      });
}

}  // namespace

Result<catalogue::MpnIpns> look_up(const DataCache& cache, const CsvTable& table) {
  std::vector<std::pair<std::string, std::string>> wanted;
  for (size_t i = 0; i < table.size(); ++i) {
    // A record that fails its checks is passed over without a word here. version_lines checks it
    // again and reports it in its turn, so a part not found in record 2 is still reported ahead of
    // a missing type in record 5.
    auto fields = check_fields(table, i);
    if (fields && !fields->dnp) wanted.emplace_back(std::move(fields->ptype), std::move(fields->mpn));
  }
  return catalogue::find_mpns(cache, wanted);
}

Result<boms::Item> resolve(const catalogue::MpnIpns& found, const CheckedFields& fields) {
  if (fields.dnp) return fields.line(0);
  // Asked first so that an unknown part type gets its own message; otherwise it would read as a
  // part that was not found.
  if (!found.has_type(fields.ptype)) return fail(unknown_part_type_message(fields.ptype));
  const std::optional<int64_t> ipn = found.ipn(fields.ptype, fields.mpn);
  if (!ipn) return fail(part_not_found_message(fields.ptype, fields.mpn));
  return fields.line(*ipn);
}

Result<boms::Item> parse_fields(const DataCache& cache, const CsvTable& table, size_t record) {
  auto fields = check_fields(table, record);
  if (!fields) return tl::unexpected(std::move(fields.error()));
  // Returns before find_mpns, so a not-placed record costs no lookup.
  if (fields->dnp) return fields->line(0);
  // A lookup with a single pair, for one record on its own; a whole table goes through look_up
  // instead.
  auto found = catalogue::find_mpns(cache, {{fields->ptype, fields->mpn}});
  if (!found) return tl::unexpected(std::move(found.error()));
  return resolve(*found, *fields);
}

Result<std::vector<boms::Item>> version_lines(const catalogue::MpnIpns& found, const CsvTable& table) {
  VersionLines lines;
  for (size_t i = 0; i < table.size(); ++i) {
    // A record's fault names the record, as the file's reader and the preview do.
    auto at = [&](const Error& e) { return fail(table.place(i) + ": " + e.message); };
    auto fields = check_fields(table, i);
    if (!fields) return at(fields.error());
    auto line = resolve(found, *fields);
    if (!line) return at(line.error());
    // i + 1 is the record's number as place() prints it, so a line's number and the messages
    // agree. Numbers have gaps where add drops a line of quantity 0.
    if (auto added = lines.add(i + 1, std::move(*line)); !added) return at(added.error());
  }
  return std::move(lines).take();
}

Result<std::optional<int64_t>> target_bom(const cache::BomCache& boms, std::string_view name) {
  std::optional<int64_t> found;
  // Walks all BOMs rather than stopping at the first match, since a second one of the same name
  // has to be noticed: choosing either could put the version on the wrong BOM.
  for (const auto& e : boms.data) {
    if (e.value.name != name) continue;
    if (found) return fail("Cannot find the correct bom for name: " + quote_outside(name));
    found = e.key;
  }
  return found;
}

Result<int64_t> import_csv_bom(DataCache& cache, std::string_view bom_name, std::string_view version,
                               const std::string& path, int64_t prj_ipn) {
  // Refuses -1 and below; 0 passes.
  if (prj_ipn < 0) return fail("The project ipn must not be negative: " + std::to_string(prj_ipn));
  // Built before the target is looked for, so a faulty file can't leave a new, empty BOM behind on
  // the server.
  auto v = version_from_file(cache, version, path);
  if (!v) return tl::unexpected(std::move(v.error()));
  // The read section covers the name search only and yields an ipn, not a pointer into the cache,
  // so nothing refers to cached data once it ends.
  auto target = cache.with_read([&](const DataCacheInner& s) { return target_bom(s.bom, bom_name); });
  if (!target) return tl::unexpected(std::move(target.error()));
  int64_t ipn = 0;
  // Two layers: the outer result has been checked for several matches above, the inner optional is
  // empty when no BOM has the name.
  if (*target) {
    ipn = **target;
  } else {
    auto created = create_bom(cache, bom_name, prj_ipn);
    if (!created) return tl::unexpected(std::move(created.error()));
    ipn = *created;
  }
  if (auto added = add_version(cache, ipn, *v); !added) return tl::unexpected(std::move(added.error()));
  return ipn;
}

Status import_csv_bom_version(DataCache& cache, std::string_view bom_name, std::string_view version,
                              const std::string& path) {
  auto target = cache.with_read([&](const DataCacheInner& s) { return target_bom(s.bom, bom_name); });
  // No match and several matches end in the same text here; target_bom's own message is dropped.
  if (!target || !*target) return fail("Issue with finding specific bom to add version to");
  auto v = version_from_file(cache, version, path);
  if (!v) return tl::unexpected(std::move(v.error()));
  return add_version(cache, **target, *v);
}

}  // namespace qm::data::import::bom_csv
