#pragma once
// Whether a project version's sub-project tree is whole in the cache.
//
//     if (!analytics::subprojects_resolve(view, version)) ...   // a cost or shortage would miss parts
//
// The flattening leaves out what it cannot follow: a sub-project reference naming no cached project
// version, a reference back to a version already on the way down (a cycle), or one deeper than
// kMaxSubprjDepth. Its line list then lacks those parts, and an analysis built on it would answer for
// a smaller project than the one asked about. This says beforehand whether anything would be left out.
#include <string>

#include "data/analytics/data_conversion.hpp"
#include "prjs/prj.hpp"

namespace qm::data::analytics {

// True when every sub-project reference below the version, at any depth, names a cached project
// version, no chain of references comes back to a version on it, and no chain is deeper than
// kMaxSubprjDepth. A version without sub-projects always resolves. The caller holds the read lock.
bool subprojects_resolve(const CacheView& c, const prjs::PrjVersion& version);
// What keeps the version's tree from resolving, naming the first reference found that does (with its
// project's name when that is cached): "Sub-project 12 version 1.0 is not in the cache", "Sub-project
// Power Supply (12) version 1.0 contains itself: the sub-projects form a cycle", or "... lies deeper than
// 256 levels of sub-projects". Empty when it resolves.
std::string unresolved_subproject(const CacheView& c, const prjs::PrjVersion& version);

}  // namespace qm::data::analytics
