#include "data/analytics/resolve.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qm::data::analytics {

namespace {

// Walks the tree once: a version whose whole tree resolved is remembered with its height (levels of
// sub-projects below it), so a version reached by many paths is walked once.
class Resolver {
 public:
  explicit Resolver(const CacheView& c) : c_(c) {}

  // The height of the version's tree, reached at `depth`; none when something in it does not resolve.
  std::optional<size_t> height(const prjs::PrjVersion& v, size_t depth) {
    size_t h = 0;
    for (const prjs::Subprj& ref : v.sub_projects) {
      const prjs::PrjVersion* sub = FromCache<prjs::PrjVersion>::from_cache(ref, c_);
      if (!sub || depth + 1 > kMaxSubprjDepth) return std::nullopt;
      if (std::find(path_.begin(), path_.end(), sub) != path_.end()) return std::nullopt;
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
      if (depth + 1 + below > kMaxSubprjDepth) return std::nullopt;
      h = std::max(h, below + 1);
    }
    return h;
  }

 private:
  const CacheView& c_;
  std::vector<const prjs::PrjVersion*> path_;
  std::unordered_map<const prjs::PrjVersion*, size_t> heights_;
};

}  // namespace

bool subprojects_resolve(const CacheView& c, const prjs::PrjVersion& version) {
  if (version.sub_projects.empty()) return true;
  return Resolver(c).height(version, 0).has_value();
}

}  // namespace qm::data::analytics
