#pragma once
// The projects and BOMs of the cache object, as the C interface reaches them: reads of the cached records,
// the two selections, and the edits that go to the server.
//
//     auto names = data::projects::prj_names(cache);                 // one read section, names only
//     auto ipn = data::projects::add_prj(cache, project);            // the server's ipn, or why not
//     auto p = data::projects::get_prj(cache, 12);                   // fetched when not cached
//
// Reads take the read lock once and copy only what they hand back (a name list copies names, not
// projects). Edits follow the cache's rule: what to send is read under the read lock, the request runs
// with no lock held, and the answer is applied in one short write section. They need a token (the
// logged-in flag is not consulted); without one they fail at once and send nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boms/bom.hpp"
#include "data/store/data_cache.hpp"
#include "prjs/prj.hpp"

namespace qm::data {
class WriteWatch;
}

namespace qm::data::projects {

// ---- reads of the cache (no token needed) ----

size_t prj_len(const DataCache& cache);
size_t bom_len(const DataCache& cache);
// In cache order.
std::vector<int64_t> prj_ipns(const DataCache& cache);
std::vector<int64_t> bom_ipns(const DataCache& cache);
std::vector<std::string> prj_names(const DataCache& cache);
// The first cached project with exactly this name.
std::optional<int64_t> prj_ipn_from_name(const DataCache& cache, std::string_view name);
// The projects no cached project's latest version builds in, in cache order.
std::vector<prjs::Prj> toplevel_prjs(const DataCache& cache);
std::vector<int64_t> toplevel_ipns(const DataCache& cache);
// Names (part numbers) of the cached projects whose name (part number) holds the query, and names of the
// BOMs whose name holds it; case-sensitive, in cache order.
std::vector<std::string> search_prj_names(const DataCache& cache, std::string_view query);
std::vector<std::string> search_prj_pns(const DataCache& cache, std::string_view query);
std::vector<std::string> search_bom_names(const DataCache& cache, std::string_view query);
// Of the BOMs the project's first version of that name uses, the first (in reference order) with exactly
// that name; none when the project, the version or any of its BOMs is not cached.
std::optional<boms::Bom> bom_from_prj_version(const DataCache& cache, int64_t prj, std::string_view version,
                                              std::string_view bom_name);

// ---- selections ----

// Selects a cached record; an uncached ipn leaves the selection as it was. Whether it was cached.
bool select_prj(DataCache& cache, int64_t ipn);
bool select_bom(DataCache& cache, int64_t ipn);
void unselect_prj(DataCache& cache);
void unselect_bom(DataCache& cache);
bool is_selected_prj(const DataCache& cache, int64_t ipn);
bool is_selected_bom(const DataCache& cache, int64_t ipn);
// A copy of the selected record; none when nothing is selected.
std::optional<prjs::Prj> selected_prj(const DataCache& cache);
std::optional<boms::Bom> selected_bom(const DataCache& cache);

// ---- edits on the server ----
// A failure says why (write_exchange): "Not signed in", the server's refusal in its own words as the
// endpoint quotes them, or an answer from a server that the settings have left meanwhile.

// Creates the project (unless its ipn is one the server holds) and caches the server's copy: the ipn the
// server gave it.
Result<int64_t> add_prj(DataCache& cache, const prjs::Prj& project);
// Sends the project; the cached copy of its ipn takes it. Fails when it is not cached.
Status edit_prj(DataCache& cache, const prjs::Prj& project);
// Adds the version to the project of that ipn on the server and to its cached copy (fetched first when it
// is not cached).
Status add_prj_version(DataCache& cache, int64_t ipn, const prjs::PrjVersion& version);
// Removes the project on the server, then from the cache (the selection too when it is that ipn).
Status rm_prj(DataCache& cache, int64_t ipn);
// Creates the BOM with its versions, or adopts the BOM of that name when the server has one: the stored
// BOM's ipn.
Result<int64_t> add_bom(DataCache& cache, const boms::Bom& bom);
// In the write section of the answer to a BOM's creation (`name` the BOM's): the ipn of the BOM the answer
// stores (the one created, or the server's of that name it adopts) when the cache's copy stays instead,
// the cache having written that BOM while the request was on its way (WriteWatch); none when the answer
// is to be applied.
std::optional<int64_t> bom_kept(const DataCacheInner& s, std::string_view name,
                                const cache::BomCache::AddBomAnswer& answer, WriteWatch& late);
Status rm_bom(DataCache& cache, int64_t ipn);
// A copy of the cached record; when it is not cached it is fetched, and the cache is looked at again
// whatever the fetch gave. None without a token, also for a cached record. An ipn the server did not
// give is not asked for again for a while (the cache's record of misses).
std::optional<prjs::Prj> get_prj(DataCache& cache, int64_t ipn);
std::optional<boms::Bom> get_bom(DataCache& cache, int64_t ipn);

}  // namespace qm::data::projects
