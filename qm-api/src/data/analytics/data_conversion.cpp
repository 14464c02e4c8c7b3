/*
 * Follows references between records by hash look-up of the ipn and then, for BOMs and projects, a
 * search for the version name. BOM and part lists are resolved one reference at a time, while
 * sub-project lists are walked down to their leaves. A miss at either step gives a null pointer,
 * which the list functions drop.
 */
#include "data/analytics/data_conversion.hpp"

#include <algorithm>

namespace qm::data::analytics {

namespace {

// Gathers the leaves under `refs`; `path` holds the versions on the way down.
void gather_leaves(std::span<const prjs::Subprj> refs, const CacheView& c,
                   std::vector<const prjs::PrjVersion*>& path, std::vector<const prjs::PrjVersion*>& out) {
  for (const prjs::Subprj& ref : refs) {
    const prjs::PrjVersion* v = FromCache<prjs::PrjVersion>::from_cache(ref, c);
    // The path holds only the versions above this reference, so the same leaf under two branches
    // is taken twice, while a version that leads back to itself is cut. With 256 versions on the
    // path, a reference one level further down is dropped, which also bounds the recursion.
    if (!v || path.size() >= kMaxSubprjDepth || std::find(path.begin(), path.end(), v) != path.end())
      continue;
    if (v->sub_projects.empty()) {
      out.push_back(v);
      continue;
    }
    path.push_back(v);
    gather_leaves(v->sub_projects, c, path, out);
    // Without this, a sibling that names the same version would be taken for a cycle.
    path.pop_back();
  }
}

template <class Target, class Ref>
std::vector<const Target*> resolve_each(std::span<const Ref> refs, const CacheView& c) {
  // Duplicates stay, but misses leave no gap, so a position in the result need not match the one
  // in refs.
  std::vector<const Target*> out;
  out.reserve(refs.size());
  for (const Ref& ref : refs)
    if (const Target* t = FromCache<Target>::from_cache(ref, c)) out.push_back(t);
  return out;
}

}  // namespace

const boms::BomVersion* FromCache<boms::BomVersion>::from_cache(const prjs::PrjBom& ref, const CacheView& c) {
  const boms::Bom* bom = c.boms.entries().get_value(ref.bom_ipn);
  return bom ? bom->find_ver(ref.bom_version) : nullptr;
}

std::vector<const boms::BomVersion*> FromCache<boms::BomVersion>::from_cache_vec(
    std::span<const prjs::PrjBom> refs, const CacheView& c) {
  return resolve_each<boms::BomVersion>(refs, c);
}

const prjs::PrjVersion* FromCache<prjs::PrjVersion>::from_cache(const prjs::Subprj& ref, const CacheView& c) {
  const prjs::Prj* prj = c.prjs.entries().get_value(int64_t(ref.ipn));
  return prj ? prj->find_ver(ref.version) : nullptr;
}

std::vector<const prjs::PrjVersion*> FromCache<prjs::PrjVersion>::from_cache_vec(
    std::span<const prjs::Subprj> refs, const CacheView& c) {
  // The path starts empty because the version that owns refs is not known here. A cycle back to
  // that version is therefore walked through it once before it is cut.
  std::vector<const prjs::PrjVersion*> path, out;
  gather_leaves(refs, c, path, out);
  return out;
}

const parts::Part* FromCache<parts::Part>::from_cache(const boms::Item& line, const CacheView& c) {
  return find_part(c, line.part_type, line.part_ipn);
}

std::vector<const parts::Part*> FromCache<parts::Part>::from_cache_vec(std::span<const boms::Item> lines,
                                                                       const CacheView& c) {
  return resolve_each<parts::Part>(lines, c);
}

boms::Item item_from(const parts::Part& part) {
  return boms::Item{part.ptype, part.ipn, 0, 0};
}

}  // namespace qm::data::analytics
