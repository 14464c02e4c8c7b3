#include "data/import/part_import.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/quote.hpp"
#include "core/shutdown.hpp"
#include "data/services/catalogue.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::import::part_csv {
namespace {

// The parts an import made before the record that stopped it, as its failure says it.
std::string made_before(size_t count) {
  if (count == 0) return "before any new part was imported";
  return "after " + std::to_string(count) + (count == 1 ? " new part was" : " new parts were") + " imported";
}

}  // namespace

Result<std::vector<int64_t>> import_csv_parts(DataCache& cache, std::string_view ptype,
                                              const std::string& path) {
  // Begun after the program's end (a write the close runs so that it is told): nothing is read or made, not
  // even the part type in the cache, which the snapshot written at the close would keep.
  if (shutdown::begun()) return shutdown::ended();
  cache.with_write([&](DataCacheInner& s) {
    if (!s.part_type.data.exists(ptype) && s.part_type.new_ptype(std::string(ptype), {})) {
      s.journal.note(RecordKind::PartType, ptype);
      s.versions.bump(DataKind::Catalogue);
    }
    return true;
  });
  auto table = csv_to_hash(path);
  if (!table) return tl::unexpected(std::move(table.error()));
  auto parts = parts_from_csv(*table, std::string(ptype));
  if (!parts) return tl::unexpected(std::move(parts.error()));
  if (!cache.session()) return not_signed_in();

  // The MPNs cached already, found with the catalogue walked a slice at a time; those created here join them.
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const parts::Part& part : *parts) wanted.emplace_back(std::string(ptype), part.mpn);
  auto found = catalogue::find_mpns(cache, wanted);
  if (!found) return tl::unexpected(std::move(found.error()));
  std::set<std::string, std::less<>> cached;
  for (const auto& [key, ipn] : found->ipns) cached.insert(key.second);

  std::vector<int64_t> created;
  for (size_t r = 0; r < parts->size(); ++r) {
    const parts::Part& part = (*parts)[r];
    if (cached.contains(part.mpn)) continue;  // nothing to send
    auto added = catalogue::add_part(cache, ptype, part);
    if (!added) {
      // The session went away, or the server refused (its reason, as the endpoint quotes it), or the answer
      // was lost: the record, and the parts made before it.
      Error why = told_write_failure(std::move(added.error()));
      why.message = "Could not add part to database: " + quote_outside(ptype) + ":" +
                    quote_outside(part.mpn) + ", " + table->place(r) + ", " + made_before(created.size()) +
                    ": " + why.message;
      return tl::unexpected(std::move(why));
    }
    created.push_back(*added);
    cached.insert(part.mpn);
  }
  return created;
}

}  // namespace qm::data::import::part_csv
