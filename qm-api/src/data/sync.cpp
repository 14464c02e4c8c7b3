// Keeping the cache current from the server's change log.
#include "api/changelog.hpp"
#include "data/data_cache.hpp"

namespace qm::data {

namespace {

// What a change-log request needs, copied in one read section; none without a token or a sync time.
struct SyncPlan {
  Session session;
  DateTime since;
};

std::optional<SyncPlan> plan_sync(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) -> std::optional<SyncPlan> {
    if (!s.token || !s.last_sync_time) return std::nullopt;
    return SyncPlan{Session{s.config, *s.token}, *s.last_sync_time};
  });
}

}  // namespace

bool DataCache::check_sync_needed() {
  if (!check_login()) return false;
  const std::optional<SyncPlan> plan = plan_sync(*this);
  if (!plan) return false;
  auto entries =
      api::changelog::get_since(client_, plan->session.config, plan->session.token.token, plan->since);
  if (!entries) {
    if (entries.error().kind == ErrorKind::Auth) invalidate_login();
    return false;
  }
  return !entries->empty();
}

bool DataCache::sync_incremental() {
  if (!check_login()) return false;
  const std::optional<SyncPlan> plan = plan_sync(*this);
  if (!plan) return false;
  auto entries =
      api::changelog::get_since(client_, plan->session.config, plan->session.token.token, plan->since);
  if (!entries) {
    if (entries.error().kind == ErrorKind::Auth) invalidate_login();
    return false;
  }
  if (entries->empty()) return true;
  // Applying the entries is not built yet: report failure, so the caller downloads everything instead.
  return false;
}

}  // namespace qm::data
