/*
 * Judges a sub-project tree by a depth-first walk that remembers, for each cached version, either
 * the height of the tree below it or the fault found there. A version met again is answered from
 * that memory, and one still marked as on the path closes a cycle. The rest turns a fault into
 * text, or writes an unresolved reference to standard output.
 */
#include "data/analytics/resolve.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/quote.hpp"

namespace qm::data::analytics {

TreeCheck::Walked TreeCheck::walk(const prjs::PrjVersion& v, size_t depth) {
  Walked out;
  auto failed = [&](const prjs::Subprj& ref, Unresolved::Why why) {
    out.fault = Unresolved{&ref, why};
    return out;
  };
  for (const prjs::Subprj& ref : v.sub_projects) {
    const prjs::PrjVersion* sub = FromCache<prjs::PrjVersion>::from_cache(ref, c_);
    if (!sub) {
      if (missing_fails_) return failed(ref, Unresolved::Why::Missing);
      return out;  // the flattening stops at this reference: nothing below it counts
    }
    if (depth + 1 > kMaxSubprjDepth) return failed(ref, Unresolved::Why::TooDeep);
    size_t below = 0;
    if (auto known = walked_.find(sub); known != walked_.end()) {
      // The starting version may be the caller's copy, which has no entry here. If copy A uses B
      // and B uses A, the cached A is entered too, and the cycle is reported at its reference to
      // B.
      if (known->second.on_path) return failed(ref, Unresolved::Why::Cycle);
      if (known->second.fault) {
        out.fault = known->second.fault;
        return out;
      }
      below = known->second.height;
    } else {
      Walked& slot = walked_[sub];  // stays put while the map grows
      slot.on_path = true;
      Walked sub_walk = walk(*sub, depth + 1);
      // How deep a tree may go depends on where it was reached: such a fault is not kept. What else was
      // found below a version holds wherever it is reached from.
      if (sub_walk.fault && sub_walk.fault->why == Unresolved::Why::TooDeep) {
        walked_.erase(sub);
        out.fault = sub_walk.fault;
        return out;
      }
      // Also clears on_path, which walk leaves false in its result; otherwise a second path to a
      // shared sub-project would look like a cycle.
      slot = sub_walk;
      if (slot.fault) {
        out.fault = slot.fault;
        return out;
      }
      below = slot.height;
    }
    // A remembered subtree was measured from another place, so its height is added to the present
    // depth: at depth 199 with 60 levels below, 199 + 1 + 60 = 260 exceeds 256 and fails.
    if (depth + 1 + below > kMaxSubprjDepth) return failed(ref, Unresolved::Why::TooDeep);
    out.height = std::max(out.height, below + 1);
  }
  return out;
}

std::optional<Unresolved> TreeCheck::first_unresolved(const prjs::PrjVersion& version) {
  return walk(version, 0).fault;
}

std::string describe(const CacheView& c, const Unresolved& bad) {
  const prjs::Subprj& ref = *bad.ref;
  const std::string ipn = std::to_string(ref.ipn);
  const prjs::Prj* prj = c.prjs.entries().get_value(ref.ipn);
  std::string why = "Sub-project " + (prj ? quote_outside(prj->name) + " (" + ipn + ")" : ipn) + " version " +
                    quote_outside(ref.version);
  switch (bad.why) {
    case Unresolved::Why::Missing:
      return why + " is not in the cache";
    case Unresolved::Why::Cycle:
      return why + " contains itself: the sub-projects form a cycle";
    case Unresolved::Why::TooDeep:
      break;
  }
  return why + " lies deeper than " + std::to_string(kMaxSubprjDepth) + " levels of sub-projects";
}

void say_unresolved(const prjs::Subprj& ref) {
  const std::string line = "Issue getting project version from cache: " + std::to_string(ref.ipn) + ":" +
                           quote_outside(ref.version) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace qm::data::analytics
