#pragma once
// Creation of a record keyed by its name through an entity cache of the cache object (distributors,
// order sources).
//
//     bool added = add_named(cache, &EntityCaches::distributors, DataKind::Distributors, distributor);
#include <optional>
#include <string_view>
#include <utility>

#include "data/store/data_cache.hpp"
#include "data/store/exchange_when.hpp"

namespace qm::data {

// Creates `record` on the server unless a record of its name is cached (false, nothing sent), and
// applies the answer by the entity cache's rule: the new record is cached, or, when the server says one
// of that name exists, the server's record of exactly that name is adopted (either moves the version of
// `kind`). Needs the login and a token.
template <class Entity>
bool add_named(DataCache& cache, Entity EntityCaches::*member, DataKind kind,
               const typename Entity::Value& record) {
  if (!cache.check_login()) return false;
  const std::string_view name = record.name;
  const std::optional<bool> added = exchange_when(
      cache,
      [&](const DataCacheInner& s) -> std::optional<bool> {
        if ((s.*member).data.exists(name)) return std::nullopt;
        return true;
      },
      [&](const api::HttpClient& c, const Session& ss, bool) {
        return Entity::send_add(c, ss.config, ss.token.token, record, false, false);
      },
      [&](DataCacheInner& s, auto answer) {
        if (!(s.*member).apply_add(name, std::move(answer)).first) return false;
        s.journal.note(record_kind_of<typename Entity::Value>(), name);
        s.versions.bump(kind);
        return true;
      });
  return added.value_or(false);
}

}  // namespace qm::data
