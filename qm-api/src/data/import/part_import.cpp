#include "data/import/part_import.hpp"

#include <optional>
#include <utility>

#include "data/store/exchange_when.hpp"

namespace qm::data::import::part_csv {

Result<std::vector<int64_t>> import_csv_parts(DataCache& cache, std::string_view ptype,
                                              const std::string& path) {
  cache.with_write([&](DataCacheInner& s) {
    if (!s.part_type.data.exists(ptype) && s.part_type.new_ptype(std::string(ptype), {}))
      s.versions.bump(DataKind::Catalogue);
    return true;
  });
  auto table = csv_to_hash(path);
  if (!table) return tl::unexpected(std::move(table.error()));
  auto parts = parts_from_csv(*table, std::string(ptype));
  if (!parts) return tl::unexpected(std::move(parts.error()));
  if (!cache.session()) return fail("Not logged in");

  std::vector<int64_t> created;
  for (const parts::Part& part : *parts) {
    auto mpn_cached = [&](const DataCacheInner& s) { return s.part_type.find_ipn_from_mpn(ptype, part.mpn); };
    const auto added = exchange_when(
        cache,
        [&](const DataCacheInner& s) -> std::optional<std::string> {
          if (mpn_cached(s)) return std::nullopt;  // nothing to send
          return s.part_type.inner_ptype(ptype);
        },
        [&](const api::HttpClient& c, const Session& ss, const std::string& request_type) {
          return cache::PartCache::send_add(c, ss.config, ss.token.token, request_type, 0, part);
        },
        [&](DataCacheInner& s, cache::PartCache::PartAnswer answer) {
          auto added = s.part_type.apply_add_inner(ptype, std::move(answer));
          if (added.first) s.versions.bump(DataKind::Catalogue);
          return added;
        });
    if (added && added->first) {
      created.push_back(added->second);
      continue;
    }
    // Nothing sent because the MPN is cached, or the session went away (or the server refused).
    if (!added && cache.with_read(mpn_cached)) continue;
    return fail("Could not add part to database: " + std::string(ptype) + ":" + part.mpn);
  }
  return created;
}

}  // namespace qm::data::import::part_csv
