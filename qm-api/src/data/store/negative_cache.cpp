/*
 * Stamps each failed lookup with the clock's time and answers later lookups from that stamp. Age
 * is judged on reading, so an expired stamp has no effect even while it stays in the map; `note`
 * sweeps such stamps out. The per-thread fetch switch shares nothing with the map.
 */
#include "data/store/negative_cache.hpp"

#include <utility>

namespace qm::data {

namespace {
// Below this many misses an expired one costs less than a pass to drop it.
constexpr size_t kPruneAbove = 256;

thread_local bool t_fetch_on_miss = true;
}  // namespace

bool fetch_on_miss_here() {
  return t_fetch_on_miss;
}

bool set_fetch_on_miss_here(bool allowed) {
  return std::exchange(t_fetch_on_miss, allowed);
}

NegativeCache::NegativeCache() : clock_([] { return std::chrono::steady_clock::now(); }) {}

size_t NegativeCache::KeyHash::operator()(const Key& k) const {
  const size_t h =
      std::hash<std::string>{}(k.name) ^ (std::hash<int64_t>{}(k.number) * 0x9e3779b97f4a7c15ULL);
  return h ^ size_t(k.kind);
}

bool NegativeCache::recent(MissKind kind, std::string_view name, int64_t number) const {
  auto it = misses_.find(Key{kind, std::string(name), number});
  // Strictly younger than the window, the complement of the test in `prune`: at exactly 30 s a
  // miss no longer counts and may be dropped.
  return it != misses_.end() && clock_() - it->second < kWindow;
}

void NegativeCache::note(MissKind kind, std::string_view name, int64_t number) {
  const auto now = clock_();
  prune(now);
  misses_.insert_or_assign(Key{kind, std::string(name), number}, now);
}

void NegativeCache::forget(MissKind kind, std::string_view name, int64_t number) {
  // Spares building the key's string when nothing is held.
  if (misses_.empty()) return;
  misses_.erase(Key{kind, std::string(name), number});
}

void NegativeCache::forget_type(MissKind kind, std::string_view name) {
  std::erase_if(misses_, [&](const auto& m) { return m.first.kind == kind && m.first.name == name; });
}

void NegativeCache::forget_kind(MissKind kind) {
  std::erase_if(misses_, [&](const auto& m) { return m.first.kind == kind; });
}

void NegativeCache::prune(std::chrono::steady_clock::time_point now) {
  // Not a cap: 255 entries skip the pass, 256 run it, and misses still inside the window stay.
  if (misses_.size() < kPruneAbove) return;
  std::erase_if(misses_, [&](const auto& m) { return now - m.second >= kWindow; });
}

}  // namespace qm::data
