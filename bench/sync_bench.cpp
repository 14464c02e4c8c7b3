// Applying a change list of 10,000 entries (a mix of part edits, new and removed parts, sensor readings,
// production, project and BOM changes, version and slot changes, offers and kinds the cache ignores) to
// a client holding 100,000 parts, beside the baseline of a bare parse of the same list; and the
// follow-up requests of a list that names 10,000 distinct parts, in batches beside one by one:
//
//   BM_ParseChangeList      the list's text read into entries as a tree (the baseline)
//   BM_ReadChangeList       the list's text read straight into changes (records decoded), no tree
//   BM_ReadAndApply         the list's text read straight into changes, planned and applied under the
//                           write lock, the follow-up answers at hand; goal: at most twice the baseline
//   BM_FollowUpsBatched     the follow-up requests of the 10,000 distinct parts, through the batch
//                           requests in chunks, a few in flight ("requests" counts what the server got)
//   BM_FollowUpsOneByOne    the same records asked for one request each (the baseline)
//   BM_SyncOverHttp         a whole sync_incremental of both lists (20,000 entries), the change-log request
//                           and the follow-up requests included
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/changelog.hpp"
#include "api/http_client.hpp"
#include "api/part.hpp"
#include "data/store/data_cache.hpp"
#include "data/store/sync.hpp"
#include "rng.hpp"
#include "server.hpp"
#include "state_util.hpp"

namespace {

using namespace qm;
using data::DataCache;
using data::DataCacheInner;
using test::ServerState;

constexpr size_t kEntries = 10'000;
constexpr size_t kRoom = 256;

// The server's change log after the client's download: kEntries entries of a realistic mix.
void make_changes(ServerState& s) {
  test::Rng rng(42);
  std::vector<int64_t> ipns;
  for (const auto& [name, t] : s.part_types())
    for (const auto& [ipn, p] : t.parts) ipns.push_back(ipn);
  std::vector<std::string> sensors;
  for (const auto& [sn, x] : s.sensors()) sensors.push_back(sn);
  std::vector<int32_t> orders;
  for (const auto& [id, o] : s.orders()) orders.push_back(id);
  std::vector<int64_t> prjs, boms, containers;
  for (const auto& [ipn, p] : s.projects()) prjs.push_back(ipn);
  for (const auto& [ipn, b] : s.boms()) boms.push_back(ipn);
  for (const auto& [ipn, c] : s.containers()) containers.push_back(ipn);
  const std::string dist = s.distributors().begin()->second.name;

  auto live_part = [&]() -> const parts::Part* {
    for (;;) {
      if (const parts::Part* p = s.part(ipns[rng.index(ipns.size())])) return p;
    }
  };
  int counter = 0;
  while (s.change_log().size() < kEntries) {
    const size_t roll = rng.index(100);
    if (roll < 45) {  // a part edited
      parts::Part p = *live_part();
      p.mpn = "EDIT-" + std::to_string(++counter);
      p.time_modified = s.now();
      s.put_part(std::move(p));
    } else if (roll < 55) {  // a new part
      parts::Part p = *live_part();
      p.ipn = 0;
      p.mpn = "NEW-" + std::to_string(++counter);
      ipns.push_back(s.put_part(std::move(p)).ipn);
    } else if (roll < 60) {  // a part removed
      s.remove_part(live_part()->ipn);
    } else if (roll < 80) {  // a sensor reading
      s.report_quantity(sensors[rng.index(sensors.size())], int64_t(rng.index(1000)));
    } else if (roll < 88) {  // an order's status
      production::ProductionOrder o = *s.order(orders[rng.index(orders.size())]);
      o.status = production::ProductionStatus(rng.index(3));
      s.put_order(std::move(o));
    } else if (roll < 92) {  // a project or BOM edited
      if (rng.index(2)) {
        prjs::Prj p = *s.project(prjs[rng.index(prjs.size())]);
        p.mfg = "Mfg-" + std::to_string(++counter);
        s.put_project(std::move(p));
      } else {
        boms::Bom b = *s.bom(boms[rng.index(boms.size())]);
        b.name = "Bom-" + std::to_string(++counter);
        s.put_bom(std::move(b));
      }
    } else if (roll < 94) {  // a version added (the record is fetched)
      if (rng.index(2))
        s.put_project_version(prjs[rng.index(prjs.size())],
                              prjs::PrjVersion::create("v" + std::to_string(++counter), "me"));
      else
        s.put_bom_version(boms[rng.index(boms.size())], {"v" + std::to_string(++counter), s.now(), {}});
    } else if (roll < 95) {  // a slot changed (the container is fetched)
      const containers::Container& c = *s.container(containers[rng.index(containers.size())]);
      s.place_sensor(c.ipn, 0, 0, sensors[rng.index(sensors.size())]);
    } else if (roll < 97) {  // an offer (the part is fetched)
      s.put_dist_part(live_part()->ipn, parts::DistPart::create(dist, "DPN-" + std::to_string(++counter)));
    } else {  // kinds the cache ignores
      s.log_change(changelog::EntityType(14 + rng.index(12)), changelog::ChangeType::Update,
                   test::object({{"id", json::Value(int64_t(counter++))}}));
    }
  }
}

// The list as the server sends it for the changes since `since`.
std::string list_since(test::StatefulServer& server, const DataCache& cache, const DateTime& since) {
  api::HttpClient client;
  auto text = api::changelog::get_since_text(client, server.config(), cache.get_token()->token, since);
  if (!text) std::abort();
  return std::move(*text);
}

struct Fixture {
  test::StatefulServer server{test::generate_dataset(test::DatasetSpec::large())};
  DataCache cache{server.config(), kRoom, kRoom, kRoom};
  // The client's caches as downloaded, put back before each run.
  std::optional<DataCacheInner> pristine;
  DateTime since;
  std::string list;  // the mixed change list as the server sends it
  data::sync::Fetched fetched;
  // A second list after it: one offer change for each of 10,000 distinct parts.
  std::string offers;
  data::sync::FetchPlan offer_plan;

  Fixture() {
    if (!cache.login("admin", std::string(test::kAdminPassword)) || !cache.init()) std::abort();
    cache.update_inv();
    since = *cache.with_read([](const DataCacheInner& s) { return s.last_sync_time; });
    pristine.emplace(api::Config{}, kRoom, kRoom, kRoom);
    cache.with_read([&](const DataCacheInner& s) {
      copy_caches(s, *pristine);
      return 0;
    });
    server.with_state([](ServerState& s) { make_changes(s); });
    list = list_since(server, cache, since);
    auto changes = data::sync::read_change_list(list).changes;
    auto plan =
        cache.with_read([&](const DataCacheInner& s) { return data::sync::plan_fetches(s, changes); });
    fetched = *data::sync::send_fetches(cache.client(), server.config(), cache.get_token()->token, plan);

    const DateTime mixed_end =
        server.with_state([](ServerState& s) { return s.change_log().back().changed_at; });
    server.with_state([](ServerState& s) {
      size_t n = 0;
      for (const auto& [name, t] : s.part_types())
        for (const auto& [ipn, p] : t.parts) {
          if (n++ == kEntries) return;
          s.log_change(changelog::EntityType::DistributorParts, changelog::ChangeType::Update,
                       test::object({{"ptype", json::Value(name)}, {"partIpn", json::Value(ipn)}}));
        }
    });
    offers = list_since(server, cache, mixed_end);
    auto offer_changes = data::sync::read_change_list(offers).changes;
    offer_plan =
        cache.with_read([&](const DataCacheInner& s) { return data::sync::plan_fetches(s, offer_changes); });
  }

  static void copy_caches(const DataCacheInner& from, DataCacheInner& to) {
    static_cast<data::EntityCaches&>(to) = from;
  }
  void reset() {
    cache.with_write([&](DataCacheInner& s) {
      copy_caches(*pristine, s);
      s.last_sync_time = since;
    });
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ParseChangeList(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto entries = changelog::read_entries(f.list);
    if (!entries) state.SkipWithError("unreadable list");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * f.list.size()));
  state.counters["entries"] = double(changelog::read_entries(f.list)->size());
}
BENCHMARK(BM_ParseChangeList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadChangeList(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(data::sync::read_change_list(f.list));
  state.SetBytesProcessed(int64_t(state.iterations() * f.list.size()));
}
BENCHMARK(BM_ReadChangeList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndApply(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    data::sync::ChangeList list = data::sync::read_change_list(f.list);
    auto plan =
        f.cache.with_read([&](const DataCacheInner& s) { return data::sync::plan_fetches(s, list.changes); });
    f.cache.with_write([&](DataCacheInner& s) {
      data::sync::apply_changes(s, list.changes, f.fetched, plan.gains);
      s.last_sync_time = s.last_updated = DateTime::now();
    });
  }
  state.counters["parts"] = double(f.cache.with_read([](const DataCacheInner& s) {
    size_t n = 0;
    for (const auto& t : s.part_type.data) n += t.value.parts.data.len();
    return n;
  }));
}
BENCHMARK(BM_ReadAndApply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FollowUpsBatched(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string token = f.cache.get_token()->token;
  size_t requests = 0;
  for (auto _ : state) {
    const size_t before = f.server.request_count();
    auto fetched = data::sync::send_fetches(f.cache.client(), f.server.config(), token, f.offer_plan);
    if (!fetched) state.SkipWithError(fetched.error().message.c_str());
    requests = f.server.request_count() - before;
  }
  state.counters["records"] = double(f.offer_plan.parts.size());
  state.counters["requests"] = double(requests);
}
BENCHMARK(BM_FollowUpsBatched)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FollowUpsOneByOne(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string token = f.cache.get_token()->token;
  size_t requests = 0;
  for (auto _ : state) {
    const size_t before = f.server.request_count();
    for (const auto& [ptype, ipn] : f.offer_plan.parts)
      benchmark::DoNotOptimize(api::part::get(f.cache.client(), f.server.config(), token, ptype, ipn));
    requests = f.server.request_count() - before;
  }
  state.counters["records"] = double(f.offer_plan.parts.size());
  state.counters["requests"] = double(requests);
}
BENCHMARK(BM_FollowUpsOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncOverHttp(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
    if (!f.cache.sync_incremental()) state.SkipWithError("sync failed");
  }
}
BENCHMARK(BM_SyncOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
