#pragma once
// Creation of a record keyed by its name through an entity cache of the cache object (distributors,
// order sources).
//
//     Status added = add_named(cache, &EntityCaches::distributors, DataKind::Distributors, "Distributor",
//                              distributor);
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "data/store/data_cache.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data {

// Creates `record` on the server unless a record of its name is cached (nothing sent: "<noun> "name" is
// in the cache already"), and applies the answer by the entity cache's rule: the new record is cached,
// or, when the server says one of that name exists, the server's record of exactly that name is adopted
// (either moves the version of `kind`). Needs the login and a token; the failure is the server's refusal
// or why nothing was sent.
template <class Entity>
Status add_named(DataCache& cache, Entity EntityCaches::*member, DataKind kind, std::string_view noun,
                 const typename Entity::Value& record) {
  if (!cache.check_login()) return not_signed_in();
  const std::string_view name = record.name;
  return write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<bool> {
        if ((s.*member).data.exists(name))
          return fail(std::string(noun) + " " + quoted(name) + " is in the cache already");
        return true;
      },
      [&](const api::HttpClient& c, const Session& ss, bool) {
        return Entity::send_add(c, ss.config, ss.token.token, record, false, false);
      },
      [&](DataCacheInner& s, auto answer, WriteWatch& late) -> Status {
        // The record the answer stores (the one created, or the server's of that name adopted from its
        // list) stays as the cache holds it when the cache wrote it meanwhile.
        const bool stores = answer.add.kind == decltype(answer.add)::Kind::Created || (answer.listed && *answer.listed);
        if (stores && !late.may(s, record_kind_of<typename Entity::Value>(), name)) return {};
        std::optional<Error> why = failure_copy(answer);
        if (!(s.*member).apply_add(name, std::move(answer)).first)
          return refused(std::move(why), std::string(noun) + " " + quoted(name) +
                                             " was created, but the cache already held one of that name");
        s.journal.note(record_kind_of<typename Entity::Value>(), name);
        s.versions.bump(kind);
        return {};
      });
}

}  // namespace qm::data
