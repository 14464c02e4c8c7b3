#ifndef QM_CACHE_VIEWS_H
#define QM_CACHE_VIEWS_H
// What the views draw, computed in the core from the cached records in place, without copying whole
// records: the data versions to key results on, the rows of the part lists, the MPNs a search finds,
// lifecycle counts and the parts the projects use most. Rows are released with their free functions
// (qm/records/rows.h). Every call here is [cache] (qm/types.h): nothing is sent and nothing in the cache
// changes; they work while logged out. A null handle or required argument gives false or 0 and leaves the
// out-parameters untouched.
//
// The rows of a part type, the low-stock rows, a distributor's rows, the MPN search's rows and the
// lifecycle counts go over a whole type or the whole catalogue: they take the cache's lock a slice of about
// a millisecond at a time, so that another thread's calls, the window's own included, never wait longer
// than that for them. Each answers for one version of the catalogue, with the stock as it was when it
// began: it begins again when the catalogue changed between two slices, and while it keeps changing faster
// than the walk goes, the third time takes the catalogue in one longer hold (tens of milliseconds at a
// million parts) and walks it with no lock held. After `api_shutdown` such a call fails (0 or false, the
// out-parameters untouched), which an empty list, handed out, never does.
#include "qm/records/rows.h"
#include "qm/types.h"

QM_EXTERN_C_BEGIN

// Until the next such call on the same thread, every walk over a whole part type or the catalogue that
// this thread makes (the lists, counts and rows of this header, and the part lists, MPN lists, MPN
// searches and lookups by MPN of qm/cache/part.h) asks `stopped(context)` between two of its slices, and
// ends once it answers true: the call then fails as after `api_shutdown` (0, false or null, nothing
// handed out). For work whose answer may be unwanted before it is ready, a search for a text the user has
// typed on from. Null `stopped` for none; other threads' walks are not concerned. Never waits.
QM_API void cache_walks_stop_when(WalkStopTest stopped, void* context);

// Writes the counter of each kind of data through `out`. Never waits for a writer of the cache.
QM_API bool cache_get_data_versions(DataCache* const* cache, DataVersionsFfi* out);

// The cached parts of the part type of exactly that name, ascending by ipn (`free_part_row_vec`). The rows
// of this list and the next carry no MPN and manufacturer (null): a table reads those of the rows it
// shows with cache_get_part_rows_of.
QM_API size_t cache_get_part_rows(DataCache* const* cache, const char* ptype, PartRowFfi** out);
// The rows of those of the named parts the cache holds, with their texts, in the order named
// (`free_part_row_vec`).
QM_API size_t cache_get_part_rows_of(DataCache* const* cache, const PartIdFfi* ids, size_t count,
                                     PartRowFfi** out);
// The parts of every part type that no project builds (no project link) whose stock is known and below
// `threshold`, lowest stock first, then by part type and ipn (`free_part_row_vec`).
QM_API size_t cache_get_low_stock_rows(DataCache* const* cache, int64_t threshold, PartRowFfi** out);
// The cached parts with an offer under exactly that distributor name, by part type and ipn
// (`free_dist_part_row_vec`).
QM_API size_t cache_get_dist_part_rows(DataCache* const* cache, const char* dist, DistPartRowFfi** out);
// The cached parts of the part type of exactly that name whose MPN contains the query (case-sensitive;
// the empty query matches every part), as a list of MPNs to choose from shows them, `limit` rows at most:
// those whose MPN is the query itself first, then the others, each in the type's order; every row with
// its MPN, ipn and producing project (`free_part_mpn_row_vec`). `*found` is the number of parts that match,
// the rows left out counted. The parts are read in place, none copied. A type not cached gives 0, `out`
// and `found` untouched.
QM_API size_t cache_search_part_mpn_rows(DataCache* const* cache, const char* ptype, const char* query,
                                         size_t limit, PartMpnRowFfi** out, uint64_t* found);
// Writes through `counts[k]`, for each k below `count`, the number of cached parts of every part type at
// lifecycle index k.
QM_API bool cache_get_lifecycle_counts(DataCache* const* cache, uint64_t* counts, size_t count);
// The parts the latest versions of the top-level projects need, their sub-projects flattened: per part
// the units summed over those projects and the number of projects needing it; the `most` largest totals,
// largest first, then by part type and ipn (`free_part_usage_vec`). A project whose sub-project tree is
// not whole in the cache (a sub-project missing, or a cycle) counts for nothing. The totals change with
// the projects and BOMs; the texts of the parts, with the catalogue (cache_get_part_rows_of reads them
// alone).
QM_API size_t cache_get_most_used_parts(DataCache* const* cache, size_t most, PartUsageFfi** out);

QM_EXTERN_C_END

#endif
