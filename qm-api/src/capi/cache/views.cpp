// What the views draw through the C interface: the data versions, read without the lock; the lists over a
// part type or the catalogue, walked a slice at a time and handed out with no lock held; and the few
// rows a table shows, read in place under one read hold.
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/rows.hpp"
#include "core/shutdown.hpp"
#include "data/services/view_rows.hpp"
#include "data/store/part_walk.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/views.h"

namespace fs = qm::ffi_string;
namespace view_rows = qm::data::view_rows;
using qm::data::DataKind;
using qm::data::with_cache;
using Cache = qm::data::DataCache;
using Inner = qm::data::DataCacheInner;

namespace {

// Whether the hand-out of a long list, at its `i`th row, stops: once the program's end has begun, or the
// calling thread's test says the answer is no longer wanted, its rows are for no frame.
bool handout_ends(size_t i) {
  constexpr size_t kAskEvery = 4096;
  return i % kAskEvery == 0 && qm::data::walk_stop_asked();
}

// The walked rows handed out without their parts' MPN and manufacturer (a list may hold every part of a
// type or of the catalogue: a table reads the texts of the rows it shows). 0, with `out` untouched, when
// the end cut the hand-out short.
size_t rows_out(const view_rows::PartRows& found, PartRowFfi** out) {
  std::vector<fs::PartRowText> texts;
  texts.reserve(found.rows.size());
  for (const view_rows::PartRow& r : found.rows) {
    if (handout_ends(texts.size() + 1)) return 0;
    texts.push_back({found.types[r.type], std::nullopt, std::nullopt, r.ipn, r.stock, static_cast<int32_t>(r.lifecycle)});
  }
  return fs::part_rows_out(texts, out);
}

}  // namespace

void cache_walks_stop_when(WalkStopTest stopped, void* context) {
  fs::guarded_void(__func__, [&] { qm::data::set_thread_walk_stop({stopped, context}); });
}

bool cache_get_data_versions(DataCache* const* cache, DataVersionsFfi* out) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    if (!out) return false;
    const auto v = c.data_versions();
    *out = DataVersionsFfi{v[size_t(DataKind::Catalogue)], v[size_t(DataKind::Projects)],
                           v[size_t(DataKind::Inventory)], v[size_t(DataKind::Production)],
                           v[size_t(DataKind::Distributors)]};
    return true;
  });
}

size_t cache_get_part_rows(DataCache* const* cache, const char* ptype, PartRowFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    if (!name || !out) return 0;
    auto rows = view_rows::part_rows(c, *name);
    return rows && *rows ? rows_out(**rows, out) : 0;
  });
}

size_t cache_get_part_rows_of(DataCache* const* cache, const PartIdFfi* ids, size_t count, PartRowFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!ids || !out) return 0;
    std::vector<std::pair<std::string_view, int64_t>> wanted;
    wanted.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      auto ptype = fs::borrow(ids[i].ptype);
      if (!ptype) return 0;
      wanted.emplace_back(*ptype, ids[i].ipn);
    }
    return c.with_read([&](const Inner& s) {
      std::vector<fs::PartRowText> texts;
      for (const view_rows::PartRowRef& r : view_rows::rows_of(s, wanted))
        texts.push_back({r.ptype, r.part->mpn, r.part->mfg, r.ipn, r.stock, static_cast<int32_t>(r.lifecycle)});
      return fs::part_rows_out(texts, out);
    });
  });
}

size_t cache_get_low_stock_rows(DataCache* const* cache, int64_t threshold, PartRowFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    auto rows = view_rows::low_stock(c, threshold);
    return rows ? rows_out(*rows, out) : 0;
  });
}

size_t cache_get_dist_part_rows(DataCache* const* cache, const char* dist, DistPartRowFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(dist);
    if (!name || !out) return 0;
    auto found = view_rows::dist_part_rows(c, *name);
    if (!found) return 0;
    std::vector<fs::DistPartRowText> texts;
    texts.reserve(found->rows.size());
    for (const view_rows::DistPartRow& r : found->rows) {
      if (handout_ends(texts.size() + 1)) return 0;
      texts.push_back({found->types[r.type], r.mpn, r.mfg, r.dist_pn, r.ipn, r.moq, static_cast<int32_t>(r.lifecycle)});
    }
    return fs::dist_part_rows_out(texts, out);
  });
}

size_t cache_search_part_mpn_rows(DataCache* const* cache, const char* ptype, const char* query, size_t limit,
                                  PartMpnRowFfi** out, uint64_t* found) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(ptype);
    auto q = fs::borrow(query);
    if (!name || !q || !out || !found) return 0;
    auto searched = view_rows::mpn_rows(c, *name, *q, limit);
    if (!searched || !*searched) return 0;
    const std::vector<view_rows::MpnRow>& rows = (*searched)->rows;
    std::vector<fs::PartMpnRowText> texts;
    texts.reserve(rows.size());
    for (const view_rows::MpnRow& r : rows) {
      if (handout_ends(texts.size() + 1)) return 0;
      texts.push_back({r.mpn, r.ipn, r.prj_ipn});
    }
    PartMpnRowFfi* handed = nullptr;
    const size_t n = fs::part_mpn_rows_out(texts, &handed);
    if (handed == nullptr) return 0;
    *out = handed;
    *found = (*searched)->found;
    return n;
  });
}

bool cache_get_lifecycle_counts(DataCache* const* cache, uint64_t* counts, size_t count) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    if (!counts) return false;
    auto found = view_rows::lifecycle_counts(c, count);  // written through `counts` only once complete
    if (!found) return false;
    std::copy(found->begin(), found->end(), counts);
    return true;
  });
}

size_t cache_get_most_used_parts(DataCache* const* cache, size_t most, PartUsageFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return c.with_read([&](const Inner& s) -> size_t {
      auto uses = view_rows::most_used(s, most);
      if (!uses) return 0;
      std::vector<fs::PartUsageText> texts;
      texts.reserve(uses->size());
      for (const auto& u : *uses) {
        fs::PartUsageText t{u.ptype, std::nullopt, std::nullopt, u.ipn, u.total, u.versions};
        if (u.part) {
          t.mpn = u.part->mpn;
          t.mfg = u.part->mfg;
        }
        texts.push_back(t);
      }
      return fs::part_usages_out(texts, out);
    });
  });
}
