// What the views draw through the C interface: the data versions, read without the lock, and rows
// computed from the records in place under one read hold, handed out before the hold ends.
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "capi/support/handout.hpp"
#include "capi/support/rows.hpp"
#include "data/services/view_rows.hpp"
#include "data/store/data_cache.hpp"
#include "qm/cache/views.h"

namespace fs = qm::ffi_string;
namespace view_rows = qm::data::view_rows;
using qm::data::DataKind;
using qm::data::with_cache;
using Cache = qm::data::DataCache;
using Inner = qm::data::DataCacheInner;

namespace {

// The rows handed out, with their parts' MPN and manufacturer or (`with_texts` false, for the lists, which
// may hold every part of a type or of the catalogue: a table reads the texts of the rows it shows) without.
size_t rows_out(const std::vector<view_rows::PartRow>& rows, PartRowFfi** out, bool with_texts) {
  std::vector<fs::PartRowText> texts;
  texts.reserve(rows.size());
  for (const view_rows::PartRow& r : rows) {
    if (view_rows::walk_ends(texts.size() + 1)) return fs::part_rows_out({}, out);  // rows for no frame
    fs::PartRowText& t = texts.emplace_back();
    t.ptype = r.ptype;
    if (with_texts) {
      t.mpn = r.part->mpn;
      t.mfg = r.part->mfg;
    }
    t.ipn = r.ipn;
    t.stock = r.stock;
    t.lifecycle = static_cast<int32_t>(r.lifecycle);
  }
  return fs::part_rows_out(texts, out);
}

}  // namespace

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
    return c.with_read([&](const Inner& s) -> size_t {
      auto rows = view_rows::part_rows(s, *name);
      return rows ? rows_out(*rows, out, false) : 0;
    });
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
    return c.with_read([&](const Inner& s) { return rows_out(view_rows::rows_of(s, wanted), out, true); });
  });
}

size_t cache_get_low_stock_rows(DataCache* const* cache, int64_t threshold, PartRowFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    if (!out) return 0;
    return c.with_read(
        [&](const Inner& s) { return rows_out(view_rows::low_stock(s, threshold), out, false); });
  });
}

size_t cache_get_dist_part_rows(DataCache* const* cache, const char* dist, DistPartRowFfi** out) {
  return with_cache<size_t>(__func__, cache, 0, [&](Cache& c) -> size_t {
    auto name = fs::borrow(dist);
    if (!name || !out) return 0;
    return c.with_read([&](const Inner& s) {
      std::vector<fs::DistPartRowText> texts;
      for (const view_rows::DistPartRow& r : view_rows::dist_part_rows(s, *name)) {
        if (view_rows::walk_ends(texts.size() + 1)) return fs::dist_part_rows_out({}, out);  // for no frame
        texts.push_back({r.ptype, r.part->mpn, r.part->mfg, r.offer->dist_pn, r.ipn,
                         r.offer->calc_moq().value_or(0), static_cast<int32_t>(r.part->lifecycle)});
      }
      return fs::dist_part_rows_out(texts, out);
    });
  });
}

bool cache_get_lifecycle_counts(DataCache* const* cache, uint64_t* counts, size_t count) {
  return with_cache(__func__, cache, false, [&](Cache& c) {
    if (!counts) return false;
    std::vector<uint64_t> found(count);  // written through `counts` only once complete
    c.with_read([&](const Inner& s) {
      view_rows::lifecycle_counts(s, found);
      return true;
    });
    std::copy(found.begin(), found.end(), counts);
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
