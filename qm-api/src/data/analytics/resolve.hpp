#pragma once
// Whether a project version's sub-project tree can be followed through the cache, judged before any
// analysis runs, in one walk that visits each cached version once however many paths lead to it.
//
//     analytics::TreeCheck check(view, analytics::TreeCheck::kMissingFails);
//     if (auto bad = check.first_unresolved(version)) ...   // a cost or shortage would miss parts
//
// What the flattening cannot follow: a sub-project reference naming no cached project version, a
// reference back to a version on its own chain (a cycle), or one deeper than kMaxSubprjDepth. A cycle or
// a chain too deep would have an analysis walk without end (or for hours on shared sub-projects): they are
// found here first, so that no analysis starts on them.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "data/analytics/data_conversion.hpp"
#include "prjs/prj.hpp"

namespace qm::data::analytics {

// A reference below a version that cannot be followed, and why.
struct Unresolved {
  enum class Why { Missing, Cycle, TooDeep };
  const prjs::Subprj* ref = nullptr;
  Why why = Why::Missing;
};

// Walks sub-project trees; what it learnt about a cached version holds for every later call on the same
// check (the caller holds the read lock throughout).
class TreeCheck {
 public:
  // Whether a reference that names nothing cached makes the tree unresolved. Without it such a reference
  // only ends the walk through the version that holds it (that version flattens to nothing), as the
  // flattening treats it.
  static constexpr bool kMissingFails = true;
  static constexpr bool kMissingCuts = false;

  TreeCheck(const CacheView& c, bool missing_fails) : c_(c), missing_fails_(missing_fails) {}

  // The first reference, depth first in reference order, that cannot be followed; none when the tree is
  // whole. A version without sub-projects is always whole.
  std::optional<Unresolved> first_unresolved(const prjs::PrjVersion& version);

 private:
  struct Walked {
    bool on_path = false;
    size_t height = 0;                // levels of sub-projects below, once walked
    std::optional<Unresolved> fault;  // what made the walk below it fail
  };
  // The height of the version's tree reached at `depth`, or what cannot be followed in it.
  Walked walk(const prjs::PrjVersion& v, size_t depth);

  const CacheView& c_;
  const bool missing_fails_;
  std::unordered_map<const prjs::PrjVersion*, Walked> walked_;
};

// What the reference is and why it cannot be followed, naming its project when that is cached: "Sub-project
// 12 version 1.0 is not in the cache", "Sub-project Power Supply (12) version 1.0 contains itself: the
// sub-projects form a cycle", or "... lies deeper than 256 levels of sub-projects".
std::string describe(const CacheView& c, const Unresolved& bad);

// Writes "Issue getting project version from cache: " with the reference's ipn, ":" and version, and a
// line break, to standard output (not through the log).
void say_unresolved(const prjs::Subprj& ref);

}  // namespace qm::data::analytics
