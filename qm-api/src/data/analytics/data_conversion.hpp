#pragma once
// Resolving the references that records hold into the cached records they name: a project version's
// BOM reference into that BOM version, a sub-project reference into that project version, a BOM line
// into its part.
//
//     const CacheView view{ptypes, prjs, boms, sensors};   // the read lock held
//     if (const boms::BomVersion* v = FromCache<boms::BomVersion>::from_cache(ref, view)) ...
//     auto leaves = FromCache<prjs::PrjVersion>::from_cache_vec(version.sub_projects, view);
//
// Every lookup goes through the caches' hash indexes and answers with a pointer into the cache, never a
// copy: it stays valid as long as the caches do not change, that is while the caller holds the read
// lock under which it made the view.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "boms/bom.hpp"
#include "data/cache/bomcache.hpp"
#include "data/cache/prjcache.hpp"
#include "data/cache/ptypecache.hpp"
#include "data/cache/sensorcache.hpp"
#include "parts/part.hpp"
#include "prjs/prj.hpp"

namespace qm::data::analytics {

// The caches the analytics read, as the cache object holds them.
struct CacheView {
  const cache::PartTypes& ptypes;
  const cache::PrjCache& prjs;
  const cache::BomCache& boms;
  const cache::SensorCache& sensors;
};

// How deep sub-projects are followed; a reference below this depth counts as unresolved.
inline constexpr size_t kMaxSubprjDepth = 256;

// The cached record a reference names: FromCache<Target>::from_cache(reference, view), and
// from_cache_vec(references, view) for the records of a list of references, in reference order,
// leaving out the references that name nothing.
template <class Target>
struct FromCache;

template <>
struct FromCache<boms::BomVersion> {
  // The first version of exactly that name of the BOM cached under the reference's ipn.
  static const boms::BomVersion* from_cache(const prjs::PrjBom& ref, const CacheView& c);
  static std::vector<const boms::BomVersion*> from_cache_vec(std::span<const prjs::PrjBom> refs,
                                                             const CacheView& c);
};

template <>
struct FromCache<prjs::PrjVersion> {
  // The first version of exactly that name of the project cached under the reference's ipn.
  static const prjs::PrjVersion* from_cache(const prjs::Subprj& ref, const CacheView& c);
  // The leaf versions under the references, depth first: a version with sub-projects gives way to the
  // leaves under its own references, a version without is taken. A reference to a version already on
  // the way down, or deeper than kMaxSubprjDepth, is left out like one that names nothing.
  static std::vector<const prjs::PrjVersion*> from_cache_vec(std::span<const prjs::Subprj> refs,
                                                             const CacheView& c);
};

template <>
struct FromCache<parts::Part> {
  // The part cached under the line's part ipn in the part type of exactly the line's name.
  static const parts::Part* from_cache(const boms::Item& line, const CacheView& c);
  static std::vector<const parts::Part*> from_cache_vec(std::span<const boms::Item> lines,
                                                        const CacheView& c);
};

// The same lookup by part type name and ipn.
inline const parts::Part* find_part(const CacheView& c, std::string_view ptype, int64_t ipn) {
  return c.ptypes.get_value_inner(ptype, ipn);
}

// The BOM line naming the part: its part type and ipn, quantity 0, line number 0.
boms::Item item_from(const parts::Part& part);

}  // namespace qm::data::analytics
