/*
 * Answers reads of order sources, production orders and produced projects from the shared cache,
 * and carries changes to them to the server and back. List reads copy out of one read section,
 * while the read of a single order or source falls through to a fetch on a miss. A change checks
 * the login, then runs one exchange that sends the request and applies the answer: it asks whether
 * the cache wrote the record meanwhile, stores the result, notes it in the journal and moves the
 * production version. Changes that touch other records as well re-read those in exchanges of their
 * own afterwards.
 */
#include "data/services/orders.hpp"

#include <utility>

#include "api/production.hpp"
#include "data/services/accounts.hpp"
#include "data/services/named_add.hpp"
#include "data/store/write_exchange.hpp"

namespace qm::data::orders {

namespace {

using cache::ProducedProjectCache;
using cache::ProductionOrderCache;
using cache::ProductionSourceCache;

// Every cache this file changes holds production data.
constexpr DataKind kKind = DataKind::Production;

// A plan that asks for nothing: the request depends on the arguments alone.
constexpr auto kNoPlan = [](const DataCacheInner&) { return 0; };

// The cached record under `key`, copied; none when absent.
template <class Store, class Key>
auto copy_of(const Store& store, const Key& key) -> std::optional<typename Store::Value> {
  // The pointer leads into the store, so the copy has to be made while the caller is still inside
  // its read or write section.
  const auto* v = store.get_value(key);
  if (!v) return std::nullopt;
  return *v;
}

// The key of an order or a source as the record of misses takes it: a number or a name.
struct MissKey {
  // A view, not a copy: the caller's text has to outlive the key, which get_or_fetch uses until
  // its exchange is done.
  std::string_view name;
  int64_t number = 0;
};
// Id 7 becomes an empty name with number 7. The MissKind passed beside the key keeps orders and
// sources apart.
MissKey miss_key(int32_t id) {
  return {{}, id};
}
// The name "Web" becomes "Web" with number 0, so both key types fit the same two arguments of the
// record of misses.
MissKey miss_key(std::string_view name) {
  return {name, 0};
}

// A copy of the record cached under `key` in the entity cache `member`; when it is not cached and logged
// in with a token, fetched into the cache first, unless the server lacked it less than 30 seconds ago or
// the calling thread fetches nothing (fetch_on_miss_here).
template <class Entity, class Key>
std::optional<typename Entity::Value> get_or_fetch(DataCache& cache, Entity EntityCaches::*member,
                                                   MissKind kind, Key key) {
  using V = typename Entity::Value;
  const MissKey miss = miss_key(key);
  // Both facts come out of one read section, so they describe the same moment.
  struct Look {
    std::optional<V> cached;
    bool asked_lately = false;
  };
  Look look = cache.with_read([&](const DataCacheInner& s) {
    Look out{copy_of((s.*member).data, key)};
    // Looked up only for a record that is not cached; for a cached one the flag stays false.
    if (!out.cached) out.asked_lately = s.misses.recent(kind, miss.name, miss.number);
    return out;
  });
  // One return serves all four cases: the copy when there is one, otherwise none, since `cached`
  // is empty in the other three. The login is checked last, so a cached record is handed out even
  // when not signed in.
  if (look.cached || look.asked_lately || !fetch_on_miss_here() || !cache.check_login())
    return std::move(look.cached);
  // Has to exist before the request goes out, or writes made during it would go unseen.
  MergeWatch watch(cache);  // a record the cache writes meanwhile is not stored from the answer
  auto fetched = cache.exchange(
      kNoPlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return Entity::send_get(c, ss.config, ss.token.token, key);
      },
      [&](DataCacheInner& s, Result<V> answer) {
        // An error is noted under the same key the read section above looks up, so a call that
        // follows soon returns none without a request. A good answer is stored only if the watch
        // still finds the key fresh; that test comes first, so otherwise the answer is not applied
        // at all.
        if (!answer) {
          s.misses.note(kind, miss.name, miss.number);
        } else if (watch.fresh(s, record_kind_of<V>(), key) && (s.*member).apply_get(std::move(answer))) {
          // Moved only when the record was really stored, so a skipped answer does not look like a
          // change.
          s.versions.bump(kKind);
          watch.wrote(s, record_kind_of<V>(), key);
        }
        watch.close(s);
        return copy_of((s.*member).data, key);  // also when another caller cached it meanwhile
      });
  // Two layers of absence fall together here: the outer one when the exchange gave no result, the
  // inner one when the cache holds no such record after it.
  return fetched ? std::move(*fetched) : std::nullopt;
}

// Re-reads the record `id` of the entity cache `member` and replaces the cached one (nothing is added),
// unless the cache wrote it while the answer was on its way.
template <class Entity>
void reread(DataCache& cache, Entity EntityCaches::*member, int32_t id) {
  using V = typename Entity::Value;
  MergeWatch watch(cache);
  cache.exchange(
      kNoPlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return Entity::send_get(c, ss.config, ss.token.token, id);
      },
      [&](DataCacheInner& s, Result<V> answer) {
        // The answer is passed on with its error, if it has one, so the result of apply_update
        // decides whether anything was replaced. A stale key stops before that call.
        const bool replaced =
            watch.fresh(s, record_kind_of<V>(), id) && (s.*member).apply_update(id, std::move(answer));
        if (replaced) {
          s.versions.bump(kKind);
          watch.wrote(s, record_kind_of<V>(), id);
        }
        watch.close(s);
        return replaced;
      });
}

// Reads every produced project again and merges the list: those the cache wrote while it was on its way
// stay as the cache holds them, the others are added or replaced, and those it leaves out go.
void reread_produced(DataCache& cache) {
  MergeWatch watch(cache);
  cache.exchange(
      kNoPlan,
      [](const api::HttpClient& c, const Session& ss, int) {
        return ProducedProjectCache::send_get_all(c, ss.config, ss.token.token);
      },
      [&](DataCacheInner& s, Result<std::vector<ProducedProject>> answer) {
        // Closes the watch on every way out of this callback, the early returns included, and
        // while the state may still be changed.
        struct Closing {
          MergeWatch& watch;
          DataCacheInner& s;
          ~Closing() { watch.close(s); }
        } closing{watch, s};
        // After an error or a replacement reported by the watch, nothing is merged: an error must
        // not be taken for an empty list, which would drop every unit.
        if (!answer || watch.replaced(s)) return false;
        // Needs the list itself, so it has to run before the answer is moved into the import
        // below.
        keep_fresh(s, watch, s.produced_projects, *answer);
        std::vector<int32_t> unlisted;
        // The merge works on a copy, so that the result can be compared with the present content
        // before anything is changed.
        ProducedProjectCache next = s.produced_projects;
        // The predicate decides about cached ids that the list leaves out: true keeps one, false
        // lets it go. With 1, 2 and 3 cached and only 1 and 2 listed, 3 is collected and dropped;
        // had the cache written 3 during the request, it would stay.
        next.apply_import(std::move(answer), [&](int32_t id) {
          if (!watch.fresh(s, RecordKind::Produced, id)) return true;
          unlisted.push_back(id);
          return false;
        });
        // An equal result leaves the version alone, so readers that go by it see no change.
        if (next == s.produced_projects) return false;
        // Removals count as writes too and are reported id by id.
        for (int32_t id : unlisted) watch.wrote(s, RecordKind::Produced, id);
        using std::swap;
        swap(s.produced_projects, next);
        s.versions.bump(kKind);
        return true;
      });
}

}  // namespace

// ---- contact information ----

std::optional<json::Value> contact_from_text(std::optional<std::string_view> text) {
  // Missing and empty text both mean no contact information.
  if (!text || text->empty()) return std::nullopt;
  // Text that is valid JSON is kept as the parsed value, so 12 becomes a number; "room 12" does
  // not parse and is kept whole as a JSON string.
  Result<json::Value> parsed = json::parse_normalized(*text);
  if (parsed) return std::move(*parsed);
  return json::Value(*text);
}

// Never parses: the text 12 stays a string. Empty text gives an empty JSON string here, where
// contact_from_text gives none.
std::optional<json::Value> contact_as_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return json::Value(*text);
}

// ---- reads ----

std::vector<OrderSource> all_sources(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.production_sources.data.values(); });
}

std::vector<ProductionOrder> all_orders(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.production_orders.data.values(); });
}

std::vector<ProducedProject> all_produced(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return s.produced_projects.data.values(); });
}

// Number and version must both match exactly; when no unit does, the result is empty.
std::vector<ProducedProject> produced_for_project(const DataCache& cache, std::string_view project_mpn,
                                                  std::string_view project_version) {
  return cache.with_read([&](const DataCacheInner& s) {
    return s.produced_projects.data.filter([&](const ProducedProject& p) {
      return p.project_mpn == project_mpn && p.project_version == project_version;
    });
  });
}

// The cache is not const here because a miss may fetch the order and store it.
std::optional<ProductionOrder> get_order(DataCache& cache, int32_t id) {
  return get_or_fetch(cache, &DataCacheInner::production_orders, MissKind::Order, id);
}

std::optional<OrderSource> get_source(DataCache& cache, std::string_view name) {
  return get_or_fetch(cache, &DataCacheInner::production_sources, MissKind::Source, name);
}

// ---- sources ----

Status create_source(DataCache& cache, std::string_view name, std::optional<json::Value> contact_info) {
  // The login check and the refusal of a name already cached are both left to add_named.
  return add_named(cache, &DataCacheInner::production_sources, kKind, "Order source",
                   OrderSource{std::string(name), std::move(contact_info)});
}

Result<OrderSource> edit_source(DataCache& cache, std::string_view name, std::string_view new_name,
                                std::optional<json::Value> contact_info) {
  if (!cache.check_login()) return not_signed_in();
  // The request is addressed by the old name, while the record it carries holds the new one; this
  // is how a rename is expressed.
  const OrderSource source{std::string(new_name), std::move(contact_info)};
  Result<OrderSource> written = write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return ProductionSourceCache::send_edit(c, ss.config, ss.token.token, name, source);
      },
      [&](DataCacheInner& s, Result<OrderSource> answer, WriteWatch& late) -> Result<OrderSource> {
        // A rename touches two entries, so both the old name and the one the server answered must
        // be free of later writes. A failed answer skips this test and runs on to the refusal
        // below.
        if (answer && !late.may_all(s, {WriteWatch::ref(RecordKind::Source, name),
                                        WriteWatch::ref(RecordKind::Source, answer->name)})) {
          // The cache's copy written meanwhile stays (and is read again); the copy handed back is read
          // once that is done.
          return std::move(*answer);
        }
        // The error and the stored name are copied out first, because the answer is moved into
        // apply_edit and must not be read after that.
        std::optional<Error> why = failure_copy(answer);
        const std::string stored_as = answer ? answer->name : std::string();
        if (!s.production_sources.apply_edit(name, std::move(answer)))
          return refused(std::move(why), "Saved, but the cache does not hold order source " + quoted(name));
        // Renaming "Web" to "Shop" changes what the cache holds under either name, so both are
        // noted. Without a rename the same name is noted twice.
        s.journal.note(RecordKind::Source, name);
        s.journal.note(RecordKind::Source, stored_as);
        s.versions.bump(kKind);
        std::optional<OrderSource> edited = copy_of(s.production_sources.data, new_name);
        if (!edited) return not_cached("Order source " + quoted(new_name));
        return std::move(*edited);
      });
  // Runs after the exchange has returned, so the copy handed back reflects the cache after the
  // write and not the state in the middle of it.
  return as_cached(cache, &EntityCaches::production_sources, std::move(written));
}

// No look into the cache comes first, so a source that is not cached is still removed on the
// server.
Status delete_source(DataCache& cache, std::string_view name) {
  if (!cache.check_login()) return not_signed_in();
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return ProductionSourceCache::send_rm(c, ss.config, ss.token.token, name);
      },
      [&](DataCacheInner& s, Status answer, WriteWatch& late) -> Status {
        if (answer && !late.may(s, RecordKind::Source, name)) return {};  // perhaps made again meanwhile
        // When nothing was applied, the server's answer is the result as it stands, and neither
        // journal nor version moves.
        if (!s.production_sources.apply_rm(name, answer)) return answer;
        s.journal.note(RecordKind::Source, name);
        s.versions.bump(kKind);
        return {};
      });
}

// ---- orders ----

Status create_order(DataCache& cache, std::string_view requestor, std::vector<OrderLine> lines) {
  if (!cache.check_login()) return not_signed_in();
  ProductionOrder order;
  order.requestor = std::string(requestor);
  order.status = ProductionStatus::Draft;
  // The time comes from this machine's clock; the id is not set, since the server gives it.
  order.time_created = DateTime::now();
  order.lines = std::move(lines);
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        // The 0 stands in the place of the key: the order has no id before the server answers.
        return ProductionOrderCache::send_add(c, ss.config, ss.token.token, 0, order, false);
      },
      [&](DataCacheInner& s, cache::AddAnswer<ProductionOrder> answer, WriteWatch& late) -> Status {
        // The kind is tested first because the record is read only for a created order.
        if (answer.kind == cache::AddAnswer<ProductionOrder>::Kind::Created &&
            !late.may(s, RecordKind::Order, answer.record->id))
          return {};
        // The entity cache's own rule handles the other outcomes. It gives back whether it stored
        // a record and under which id; without one, the saved error becomes the result.
        if (answer.kind != cache::AddAnswer<ProductionOrder>::Kind::Created) {  // a refusal is logged
          std::optional<Error> why = failure_copy(answer);
          const auto adopted = s.production_orders.apply_add(std::move(answer));
          if (!adopted.first) return refused(std::move(why), "The order was not stored");
          s.journal.note(RecordKind::Order, adopted.second);
          s.versions.bump(kKind);
          return {};
        }
        // The server's new order is the truth, also over a stale entry that still holds its id.
        const int32_t id = answer.record->id;
        // The id was copied out beforehand, because the record is moved away in this call.
        s.production_orders.data.upsert(id, std::move(*answer.record));
        s.journal.note(RecordKind::Order, id);
        s.versions.bump(kKind);
        return {};
      });
}

Status update_status(DataCache& cache, int32_t id, ProductionStatus status) {
  if (!cache.check_login()) return not_signed_in();
  Status changed = write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<ProductionOrder> {
        // A copy, so the cached order keeps its old status until the server accepts. The whole
        // order is sent, which is why it has to be cached: its other fields come from here.
        auto order = copy_of(s.production_orders.data, id);
        if (!order) return not_cached("Order " + std::to_string(id));  // nothing sent
        order->status = status;
        return std::move(*order);
      },
      [&](const api::HttpClient& c, const Session& ss, const ProductionOrder& order) {
        return ProductionOrderCache::send_edit(c, ss.config, ss.token.token, id, order);
      },
      [&](DataCacheInner& s, Result<ProductionOrder> answer, WriteWatch& late) -> Status {
        if (answer && !late.may(s, RecordKind::Order, id)) return {};
        std::optional<Error> why = failure_copy(answer);
        // False has two causes: the server refused, and `why` holds its error, or it accepted but
        // the entry is gone, and the text given here explains that.
        if (!s.production_orders.apply_edit(id, std::move(answer)))
          return refused(std::move(why),
                         "Changed, but the cache no longer holds order " + std::to_string(id));
        s.journal.note(RecordKind::Order, id);
        s.versions.bump(kKind);
        return {};
      });
  // A failed change made or dropped no units, so the re-read below is skipped.
  if (!changed) return changed;
  // Confirming makes the order's units and cancelling drops them: read them all again.
  if (status == ProductionStatus::Confirmed || status == ProductionStatus::Cancelled) reread_produced(cache);
  return {};
}

// The order need not be cached: the server answers with the full order, and the upsert adds or
// replaces it.
Status update_lines(DataCache& cache, int32_t id, const production::LinesUpdate& lines) {
  if (!cache.check_login()) return not_signed_in();
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return api::production::update_order_lines(c, ss.config, ss.token.token, id, lines);
      },
      [](DataCacheInner& s, Result<ProductionOrder> answer, WriteWatch& late) -> Status {
        if (!answer) return tl::unexpected(std::move(answer.error()));
        // Read before the record is moved into the store. The key is the id the server answered,
        // and the journal uses the same one.
        const int32_t key = answer->id;
        if (!late.may(s, RecordKind::Order, key)) return {};
        s.production_orders.data.upsert(key, std::move(*answer));
        s.journal.note(RecordKind::Order, key);
        s.versions.bump(kKind);
        return {};
      });
}

Status delete_order(DataCache& cache, int32_t id) {
  if (!cache.check_login()) return not_signed_in();
  return write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return ProductionOrderCache::send_rm(c, ss.config, ss.token.token, id);
      },
      [&](DataCacheInner& s, Status answer, WriteWatch& late) -> Status {
        // Only a success asks the watch; a refusal goes on to apply_rm, whose false hands it to
        // the caller.
        if (answer && !late.may(s, RecordKind::Order, id)) return {};  // perhaps made again meanwhile
        if (!s.production_orders.apply_rm(id, answer)) return answer;
        s.journal.note(RecordKind::Order, id);
        s.versions.bump(kKind);
        return {};
      });
}

// Asks the server each time and leaves the cache as it is, even when the status differs from the
// cached one.
Result<ProductionStatus> server_status(const DataCache& cache, int32_t id) {
  const std::optional<Session> session = accounts::signed_in_session(cache);
  if (!session) return fail("Not logged in");
  auto answer = api::production::get_order_status(cache.client(), session->config, session->token.token, id);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  return answer->status;
}

// ---- produced projects ----

Status complete_produced(DataCache& cache, int32_t id) {
  if (!cache.check_login()) return not_signed_in();
  // The plan serves only as a gate: it copies nothing, and its true merely lets the request go
  // out.
  Status completed = write_exchange(
      cache,
      [&](const DataCacheInner& s) -> Result<bool> {
        if (!s.produced_projects.data.exists(id))
          return not_cached("Produced project " + std::to_string(id));  // nothing sent
        return true;
      },
      [&](const api::HttpClient& c, const Session& ss, bool) {
        return ProducedProjectCache::send_edit(c, ss.config, ss.token.token, id);
      },
      [&](DataCacheInner& s, Result<ProducedProject> answer, WriteWatch& late) -> Status {
        if (answer && !late.may(s, RecordKind::Produced, id)) return {};
        std::optional<Error> why = failure_copy(answer);
        if (!s.produced_projects.apply_edit(id, std::move(answer)))
          return refused(std::move(why),
                         "Completed, but the cache no longer holds produced project " + std::to_string(id));
        s.journal.note(RecordKind::Produced, id);
        s.versions.bump(kKind);
        return {};
      });
  if (!completed) return completed;
  // The order's id is copied out in a read section of its own, since the re-read needs it with no
  // section open. If the unit has left the cache by now, no order is re-read.
  const std::optional<int32_t> order =
      cache.with_read([&](const DataCacheInner& s) -> std::optional<int32_t> {
        const ProducedProject* p = s.produced_projects.data.get_value(id);
        if (!p) return std::nullopt;
        return p->order_id;
      });
  // Neither re-read can turn the result into a failure: the server has completed the unit already.
  if (order) reread(cache, &DataCacheInner::production_orders, *order);
  reread(cache, &DataCacheInner::produced_projects, id);
  return {};
}

Status reassign_produced(DataCache& cache, int32_t id, int32_t order_id) {
  if (!cache.check_login()) return not_signed_in();
  auto moved = write_exchange(
      cache, kNoWritePlan,
      [&](const api::HttpClient& c, const Session& ss, int) {
        return api::production::reassign_produced(c, ss.config, ss.token.token, id, order_id);
      },
      [&](DataCacheInner& s, Result<ProducedProject> answer, WriteWatch& late) -> Result<std::optional<int32_t>> {
        if (!answer) return tl::unexpected(std::move(answer.error()));
        // Must be read before the upsert, which overwrites the unit's order id. Moving unit 5 from
        // order 2 to order 3 gives 2 here, and then orders 2 and 3 are both re-read.
        std::optional<int32_t> former_order;
        if (const ProducedProject* cached = s.produced_projects.data.get_value(id))
          former_order = cached->order_id;
        const int32_t key = answer->id;
        // The former order is returned here too, so the orders are re-read even when the unit's
        // entry is left alone.
        if (!late.may(s, RecordKind::Produced, key)) return former_order;
        s.produced_projects.data.upsert(key, std::move(*answer));
        s.journal.note(RecordKind::Produced, key);
        s.versions.bump(kKind);
        return former_order;
      });
  if (!moved) return tl::unexpected(std::move(moved.error()));
  // The outer layer is the success, the inner one the former order, which is none when the unit
  // was not cached. Then only the new order is re-read. An order that is not cached is not added
  // by this.
  if (*moved) reread(cache, &DataCacheInner::production_orders, **moved);
  reread(cache, &DataCacheInner::production_orders, order_id);
  return {};
}

// The list goes straight to the caller; nothing of it is stored in the cache.
Result<std::vector<ProducedProject>> orphaned_produced(const DataCache& cache) {
  const std::optional<Session> session = accounts::signed_in_session(cache);
  if (!session) return fail("Not logged in");
  return api::production::get_orphaned_produced(cache.client(), session->config, session->token.token);
}

}  // namespace qm::data::orders
