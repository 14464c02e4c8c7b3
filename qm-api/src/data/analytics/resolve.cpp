#include "data/analytics/resolve.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::data::analytics {

namespace {

// Walks the tree once: a version whose whole tree resolved is remembered with its height (levels of
// sub-projects below it), so a version reached by many paths is walked once.
class Resolver {
 public:
  explicit Resolver(const CacheView& c) : c_(c) {}

  // The height of the version's tree, reached at `depth`; none when something in it does not resolve
  // (`why` says what).
  std::optional<size_t> height(const prjs::PrjVersion& v, size_t depth) {
    size_t h = 0;
    for (const prjs::Subprj& ref : v.sub_projects) {
      const prjs::PrjVersion* sub = FromCache<prjs::PrjVersion>::from_cache(ref, c_);
      if (!sub) return fail(ref, " is not in the cache");
      if (depth + 1 > kMaxSubprjDepth) return too_deep(ref);
      if (std::find(path_.begin(), path_.end(), sub) != path_.end())
        return fail(ref, " contains itself: the sub-projects form a cycle");
      size_t below = 0;
      if (auto known = heights_.find(sub); known != heights_.end()) {
        below = known->second;
      } else {
        path_.push_back(sub);
        auto walked = height(*sub, depth + 1);
        path_.pop_back();
        if (!walked) return std::nullopt;
        below = *walked;
        heights_.emplace(sub, below);
      }
      if (depth + 1 + below > kMaxSubprjDepth) return too_deep(ref);
      h = std::max(h, below + 1);
    }
    return h;
  }

  std::string why;

 private:
  // "Sub-project Power Supply (12) version 1.0" followed by `what`; none.
  std::optional<size_t> fail(const prjs::Subprj& ref, std::string_view what) {
    const std::string ipn = std::to_string(ref.ipn);
    const prjs::Prj* prj = c_.prjs.entries().get_value(ref.ipn);
    why = "Sub-project " + (prj ? prj->name + " (" + ipn + ")" : ipn) + " version " + ref.version;
    why += what;
    return std::nullopt;
  }
  std::optional<size_t> too_deep(const prjs::Subprj& ref) {
    return fail(ref, " lies deeper than " + std::to_string(kMaxSubprjDepth) + " levels of sub-projects");
  }

  const CacheView& c_;
  std::vector<const prjs::PrjVersion*> path_;
  std::unordered_map<const prjs::PrjVersion*, size_t> heights_;
};

}  // namespace

bool subprojects_resolve(const CacheView& c, const prjs::PrjVersion& version) {
  return unresolved_subproject(c, version).empty();
}

std::string unresolved_subproject(const CacheView& c, const prjs::PrjVersion& version) {
  if (version.sub_projects.empty()) return {};
  Resolver resolver(c);
  if (resolver.height(version, 0)) return {};
  return std::move(resolver.why);
}

}  // namespace qm::data::analytics
