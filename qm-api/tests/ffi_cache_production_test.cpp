// Order sources, production orders and produced projects through the C interface against the stateful
// server over real HTTP: what each change sends, what the cache holds afterwards, and which calls send
// nothing. Everything handed out is released through the interface's free functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capi/support/cache_handle.hpp"
#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"

namespace qm::test {
namespace {

using production::ProductionStatus;

// A line as the accessors show it: "mpn/version x ordered (completed)".
std::vector<std::string> lines_of(ProductionOrder** o) {
  std::vector<std::string> out;
  for (size_t i = 0; i < production_order_get_line_count(o); ++i)
    out.push_back(*take(production_order_get_line_project_mpn(o, i)) + "/" +
                  *take(production_order_get_line_project_version(o, i)) + " x" +
                  std::to_string(production_order_get_line_q_ordered(o, i)) + " (" +
                  std::to_string(production_order_get_line_q_completed(o, i)) + ")");
  return out;
}

struct OrderView {
  int32_t id = 0;
  std::string requestor;
  int32_t status = 0;
  std::vector<std::string> lines;
  bool operator==(const OrderView&) const = default;
};

OrderView view_order(ProductionOrder** o) {
  return {production_order_get_id(o), *take(production_order_get_requestor(o)),
          production_order_get_status(o), lines_of(o)};
}

std::optional<OrderView> take_order(ProductionOrder** o) {
  if (!o) return std::nullopt;
  OrderView v = view_order(o);
  EXPECT_TRUE(free_production_order(o));
  return v;
}

// Name and contact text of a source handed out, released; none for null.
std::optional<std::pair<std::string, std::optional<std::string>>> take_source(OrderSource** s) {
  if (!s) return std::nullopt;
  std::pair<std::string, std::optional<std::string>> v{*take(order_source_get_name(s)),
                                                       take(order_source_get_contact_info(s))};
  EXPECT_TRUE(free_order_source(s));
  return v;
}

class FfiProductionTest : public FfiCacheTest {
 protected:
  // Orders 1 to 4 with the statuses draft, pending, confirmed and in progress (with produced units);
  // the sources "Internal" (no contact) and "Customer 01".
  FfiProductionTest() : FfiCacheTest(generate_dataset(DatasetSpec::small())) {}

  void SetUp() override {
    FfiCacheTest::SetUp();
    login_admin();
    ASSERT_TRUE(init_cache(cache));
  }

  // The cached order, read from the list (nothing is fetched).
  std::optional<OrderView> cached_order(int32_t id) {
    ProductionOrder*** all = nullptr;
    const size_t n = cache_get_all_orders(cache, &all);
    std::optional<OrderView> found;
    for (auto& v : take_records(all, n, view_order, free_production_order_vec))
      if (v.id == id) found = v;
    return found;
  }
  std::vector<int32_t> cached_produced_order_ids() {
    ProducedProject*** all = nullptr;
    const size_t n = cache_get_all_produced(cache, &all);
    return take_records(all, n, produced_project_get_order_id, free_produced_project_vec);
  }
  const production::ProductionOrder& server_order(int32_t id) {
    return *server.with_state([&](ServerState& s) { return s.order(id); });
  }
};

// Logged out (the token still held) no change is sent; the local reads still answer, except the produced
// projects, which need the login.
TEST_F(FfiProductionTest, LoggedOutNothingIsSent) {
  cache_invalidate_login(cache);
  const size_t before = server.request_count();
  const char* mpn[] = {"PRJ"};
  const char* version[] = {"v1"};
  const int quantity[] = {1};
  EXPECT_FALSE(cache_create_order_source(cache, "Lab", nullptr));
  EXPECT_EQ(cache_edit_order_source(cache, "Internal", "Lab", nullptr), nullptr);
  EXPECT_FALSE(cache_delete_order_source(cache, "Internal"));
  EXPECT_FALSE(cache_create_order(cache, "alice", mpn, version, quantity, 1));
  EXPECT_FALSE(cache_update_order_status(cache, 1, 1));
  EXPECT_FALSE(cache_update_order_lines(cache, 1, R"({"lines": []})"));
  EXPECT_FALSE(cache_delete_order(cache, 1));
  EXPECT_EQ(cache_get_order_status(cache, 1), -1);
  EXPECT_FALSE(cache_produced_complete(cache, 1));
  EXPECT_FALSE(cache_reassign_produced(cache, 1, 2));
  ProducedProject*** produced = nullptr;
  EXPECT_EQ(cache_get_orphaned_produced(cache, &produced), 0u);
  EXPECT_EQ(cache_get_all_produced(cache, &produced), 0u);
  EXPECT_EQ(cache_get_produced_for_project(cache, "PRJ", "v1", &produced), 0u);
  EXPECT_EQ(produced, nullptr);
  EXPECT_EQ(cache_get_order(cache, 99), nullptr);  // not cached: no fetch
  EXPECT_EQ(cache_get_order_source(cache, "Nobody"), nullptr);
  EXPECT_EQ(server.request_count(), before);

  EXPECT_EQ(take_order(cache_get_order(cache, 2))->id, 2);
  EXPECT_EQ(take_source(cache_get_order_source(cache, "Internal"))->first, "Internal");
  ProductionOrder*** orders = nullptr;
  const size_t n = cache_get_all_orders(cache, &orders);
  EXPECT_EQ(take_records(orders, n, production_order_get_id, free_production_order_vec),
            (std::vector<int32_t>{1, 2, 3, 4}));
  OrderSource*** sources = nullptr;
  const size_t ns = cache_get_all_order_sources(cache, &sources);
  EXPECT_EQ(take_records(
                sources, ns, [](OrderSource** s) { return *take(order_source_get_name(s)); },
                free_order_source_vec),
            (std::vector<std::string>{"Customer 01", "Internal"}));
  EXPECT_EQ(server.request_count(), before);
}

// Contact text is parsed when a source is created (JSON as its value, other text as a string, empty text
// as none) and kept as text when it is edited.
TEST_F(FfiProductionTest, ContactInfoParsedOnCreateKeptAsTextOnEdit) {
  struct Case {
    const char* text;
    std::optional<std::string> created;  // what the getter gives after creation
    std::optional<std::string> edited;   // and after an edit with the same text
  };
  const Case cases[] = {
      {nullptr, std::nullopt, std::nullopt},
      {"", std::nullopt, ""},
      {"call Bob", "call Bob", "call Bob"},
      {R"("quoted")", "quoted", R"("quoted")"},
      {"42", "42", "42"},
      {R"({"phone":"555","mail":"a@b.c"})", "{\n  \"mail\": \"a@b.c\",\n  \"phone\": \"555\"\n}",
       R"({"phone":"555","mail":"a@b.c"})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Source " + std::to_string(n++);
    ASSERT_TRUE(cache_create_order_source(cache, name.c_str(), c.text)) << name;
    EXPECT_EQ(take_source(cache_get_order_source(cache, name.c_str()))->second, c.created) << name;
    auto edited = take_source(cache_edit_order_source(cache, name.c_str(), name.c_str(), c.text));
    ASSERT_TRUE(edited) << name;
    EXPECT_EQ(edited->second, c.edited) << name;
    EXPECT_EQ(take_source(cache_get_order_source(cache, name.c_str()))->second, c.edited) << name;
  }
}

// A source is created (a cached name again sends nothing), renamed and deleted.
TEST_F(FfiProductionTest, SourceCreateRenameDelete) {
  ASSERT_TRUE(cache_create_order_source(cache, "Lab", "lab@example.com"));
  size_t before = server.request_count();
  EXPECT_FALSE(cache_create_order_source(cache, "Lab", nullptr));
  EXPECT_EQ(server.request_count(), before);

  auto renamed = take_source(cache_edit_order_source(cache, "Lab", "Lab East", "east@example.com"));
  EXPECT_EQ(renamed, (std::pair<std::string, std::optional<std::string>>{"Lab East", "east@example.com"}));
  OrderSource*** sources = nullptr;
  size_t n = cache_get_all_order_sources(cache, &sources);
  auto names = [](OrderSource** s) { return *take(order_source_get_name(s)); };
  EXPECT_EQ(take_records(sources, n, names, free_order_source_vec),
            (std::vector<std::string>{"Customer 01", "Internal", "Lab East"}));

  EXPECT_TRUE(cache_delete_order_source(cache, "Lab East"));
  n = cache_get_all_order_sources(cache, &sources);
  EXPECT_EQ(take_records(sources, n, names, free_order_source_vec),
            (std::vector<std::string>{"Customer 01", "Internal"}));
  EXPECT_EQ(server.with_state([](ServerState& s) { return s.order_source("Lab East"); }), nullptr);
}

// New orders: the lines in array order, none for count 0; a null entry sends nothing; the server's order
// replaces a stale cached entry that holds its id.
TEST_F(FfiProductionTest, CreateOrder) {
  EXPECT_TRUE(cache_create_order(cache, "alice", nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(take_order(cache_get_order(cache, 5)), (OrderView{5, "alice", 0, {}}));

  const char* mpns[] = {"PRJ-A", "PRJ-B"};
  const char* holed[] = {"v1", nullptr};
  const int quantities[] = {3, 1};
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_create_order(cache, "bob", mpns, holed, quantities, 2));
  EXPECT_EQ(server.request_count(), before);

  // The cache holds an order 6 that the server does not: the server's new order 6 takes its place.
  production::ProductionOrder stale;
  stale.id = 6;
  stale.requestor = "stale";
  data::cache_of(cache)->with_write([&](data::DataCacheInner& s) { s.production_orders.data.add(6, stale); });
  const char* versions[] = {"v1", "v2"};
  EXPECT_TRUE(cache_create_order(cache, "bob", mpns, versions, quantities, 2));
  EXPECT_EQ(cached_order(6), (OrderView{6, "bob", 0, {"PRJ-A/v1 x3 (0)", "PRJ-B/v2 x1 (0)"}}));
}

// A status change needs a cached order and a code up to 5; confirming or cancelling re-reads every
// produced project, the other codes re-read none.
TEST_F(FfiProductionTest, StatusChange) {
  size_t before = server.request_count();
  EXPECT_FALSE(cache_update_order_status(cache, 1, 6));
  EXPECT_FALSE(cache_update_order_status(cache, 99, 1));
  EXPECT_EQ(server.request_count(), before);

  // Order 1 going into progress makes its units on the server; only a re-read brings them.
  auto cached_units_of_1 = [&] {
    const auto ids = cached_produced_order_ids();
    return size_t(std::count(ids.begin(), ids.end(), 1));
  };
  auto server_units_of_1 = [&] {
    return server.with_state([](ServerState& s) {
      size_t n = 0;
      for (const auto& [id, p] : s.produced_projects()) n += p.order_id == 1;
      return n;
    });
  };
  struct Case {
    int32_t order;
    uint32_t code;
    bool rereads;
  };
  const Case cases[] = {{1, 3, false}, {1, 4, false}, {2, 2, true}, {3, 5, true}, {2, 0, false}};
  bool reread = false;
  for (const Case& c : cases) {
    server.clear_requests();
    EXPECT_TRUE(cache_update_order_status(cache, c.order, c.code)) << c.code;
    EXPECT_EQ(cached_order(c.order)->status, int32_t(c.code));
    EXPECT_EQ(server.count("GET", "/api/v1/production/produced"), c.rereads ? 1u : 0u) << c.code;
    reread = reread || c.rereads;
    EXPECT_EQ(cached_units_of_1(), reread ? server_units_of_1() : 0u) << c.code;
  }
  EXPECT_GT(server_units_of_1(), 0u);
}

// A lines change sends the parsed lines and caches the order the server answers; text that is not a
// lines object sends nothing.
TEST_F(FfiProductionTest, LinesChangeStoresTheServersOrder) {
  const size_t before = server.request_count();
  for (const char* bad : {"", "[]", R"({"lines": [{"projectMpn": "A"}]})", R"({"lines": 3})"})
    EXPECT_FALSE(cache_update_order_lines(cache, 1, bad)) << bad;
  EXPECT_EQ(server.request_count(), before);

  const char* lines = R"({"lines": [{"projectMpn": "PRJ-Z", "projectVersion": "v9", "qOrdered": 7,
                                     "qCompleted": 0}]})";
  EXPECT_TRUE(cache_update_order_lines(cache, 1, lines));
  EXPECT_EQ(cached_order(1)->lines, std::vector<std::string>{"PRJ-Z/v9 x7 (0)"});
  EXPECT_EQ(server_order(1).lines.size(), 1u);

  // Refused (order 2 is not a draft): false, the cached lines stay.
  const auto kept = cached_order(2)->lines;
  EXPECT_FALSE(cache_update_order_lines(cache, 2, lines));
  EXPECT_EQ(cached_order(2)->lines, kept);
}

// A missing order or source is fetched once and then read from the cache; deleting an order removes it
// from the server and the cache.
TEST_F(FfiProductionTest, LookupWithFetchAndDelete) {
  production::ProductionOrder extra;
  extra.requestor = "carol";
  const int32_t id = server.with_state([&](ServerState& s) { return s.put_order(extra).id; });
  server.with_state([](ServerState& s) { s.put_order_source(production::OrderSource{"Walk-in", {}}); });

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(take_order(cache_get_order(cache, id))->requestor, "carol");
    EXPECT_EQ(take_source(cache_get_order_source(cache, "Walk-in"))->first, "Walk-in");
  }
  EXPECT_EQ(server.count("GET", "/api/v1/production/orders/" + std::to_string(id)), 1u);
  EXPECT_EQ(server.count("GET", "/api/v1/production/sources/Walk-in"), 1u);
  EXPECT_EQ(cache_get_order(cache, 999), nullptr);

  EXPECT_TRUE(cache_delete_order(cache, id));
  EXPECT_EQ(cached_order(id), std::nullopt);
  EXPECT_EQ(server.with_state([&](ServerState& s) { return s.order(id); }), nullptr);
  EXPECT_EQ(cache_get_order_status(cache, id), -1);
  EXPECT_EQ(cache_get_order_status(cache, 3), int32_t(ProductionStatus::Confirmed));
}

// Completing a cached unit stores the server's copy and re-reads its order; reassigning a unit stores the
// server's copy with its new order and re-reads both orders; orphaned units come from the server.
TEST_F(FfiProductionTest, ProducedUnits) {
  auto [open_unit, done_unit] = server.with_state([](ServerState& s) {
    int32_t open = 0, done = 0;
    for (const auto& [id, p] : s.produced_projects()) {
      if (p.order_id != 4) continue;
      (p.time_completed ? done : open) = id;
    }
    return std::pair{open, done};
  });
  ASSERT_NE(open_unit, 0);
  ASSERT_NE(done_unit, 0);

  size_t before = server.request_count();
  EXPECT_FALSE(cache_produced_complete(cache, 999));
  EXPECT_EQ(server.request_count(), before);

  const auto order_before = cached_order(4)->lines;
  server.clear_requests();
  EXPECT_TRUE(cache_produced_complete(cache, open_unit));
  EXPECT_EQ(server.count("GET", "/api/v1/production/orders/4"), 1u);
  EXPECT_NE(cached_order(4)->lines, order_before);  // one more unit completed on its line
  ProducedProject*** produced = nullptr;
  size_t n = cache_get_all_produced(cache, &produced);
  std::vector<std::pair<int32_t, bool>> units = take_records(
      produced, n,
      [](ProducedProject** p) {
        return std::pair{produced_project_get_id(p), produced_project_get_time_completed(p) != 0};
      },
      free_produced_project_vec);
  EXPECT_NE(std::find(units.begin(), units.end(), std::pair{open_unit, true}), units.end());

  server.clear_requests();
  EXPECT_TRUE(cache_reassign_produced(cache, done_unit, 3));
  EXPECT_EQ(server.count("GET", "/api/v1/production/orders/4"), 1u);
  EXPECT_EQ(server.count("GET", "/api/v1/production/orders/3"), 1u);
  n = cache_get_all_produced(cache, &produced);
  const auto order_of = take_records(
      produced, n,
      [](ProducedProject** p) {
        return std::pair{produced_project_get_id(p), produced_project_get_order_id(p)};
      },
      free_produced_project_vec);
  EXPECT_NE(std::find(order_of.begin(), order_of.end(), std::pair{done_unit, 3}), order_of.end());
  EXPECT_FALSE(cache_reassign_produced(cache, done_unit, 999));  // refused by the server

  server.with_state([](ServerState& s) { s.remove_order(4); });
  n = cache_get_orphaned_produced(cache, &produced);
  const auto orphans = take_records(produced, n, produced_project_get_order_id, free_produced_project_vec);
  EXPECT_FALSE(orphans.empty());
  EXPECT_EQ(std::count(orphans.begin(), orphans.end(), 4), std::ptrdiff_t(orphans.size()));
}

}  // namespace
}  // namespace qm::test
