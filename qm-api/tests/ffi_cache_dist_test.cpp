// Distributors through the C interface against the stateful server over real HTTP: reads of the cache,
// the changes that keep the cache in step, and the field-mapping, discovery and sync calls that leave it
// alone. Everything handed out is released through the interface's free functions (the sanitizer build
// checks for leaks and double frees).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"
#include "log_capture.hpp"

namespace qm::test {
namespace {

constexpr const char* kNorthwind = "Northwind Components";  // id 1, plugin "csv", enabled, two mappings
constexpr const char* kHarbor = "Harbor Electronics";       // id 2, plugin "rest-api", disabled

// A distributor as the accessors show it.
struct DistView {
  int32_t id = 0;
  std::string name;
  std::string plugin;
  bool enabled = false;
  std::optional<std::string> last_synced;
  std::vector<std::string> part_types;
  int32_t order_source = 0;
  bool operator==(const DistView&) const = default;
};

DistView view_of(Distributor** d) {
  char** types = nullptr;
  const size_t n = distributor_get_part_types(d, &types);
  return {distributor_get_id(d),
          *take(distributor_get_name(d)),
          *take(distributor_get_plugin(d)),
          distributor_get_plugin_enabled(d),
          take(distributor_get_last_synced(d)),
          take_list(types, n),
          distributor_get_order_source_id(d)};
}

// The view of a distributor handed out, released; none for null.
std::optional<DistView> take_dist(Distributor** d) {
  if (!d) return std::nullopt;
  DistView v = view_of(d);
  EXPECT_TRUE(free_distributor(d));
  return v;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// "dist field -> own field" of a list of mappings.
std::vector<std::string> take_maps(FieldMap*** maps, size_t n) {
  return take_records(
      maps, n,
      [](FieldMap** m) {
        return *take(field_map_get_ptype_name(m)) + ":" + *take(field_map_get_dist_field_name(m)) + "->" +
               *take(field_map_get_qm_field_name(m));
      },
      free_field_map_vec);
}

class FfiDistTest : public FfiCacheTest {
 protected:
  FfiDistTest() : FfiCacheTest(generate_dataset(DatasetSpec::small())) {}

  void SetUp() override {
    FfiCacheTest::SetUp();
    login_admin();
    ASSERT_TRUE(init_cache(cache));
  }

  api::distributor::Distributor on_server(const char* name) {
    return server.with_state([&](ServerState& s) { return *s.distributor_by_name(name); });
  }
  std::string ptype_of(const char* dist, size_t i) { return on_server(dist).part_types.at(i); }
  int32_t ptype_id(const std::string& name) {
    return server.with_state([&](ServerState& s) { return s.part_type(name)->meta.id; });
  }
};

// Each server-touching export, run once; true when it answered its failure value.
std::vector<std::pair<const char*, std::function<bool()>>> server_calls(DataCache** cache, const char* dist) {
  static const char* kOne[] = {"resistor"};
  return {
      {"add", [=] { return !cache_add_distributor(cache, "Fresh", "csv"); }},
      {"edit",
       [=] {
         Distributor** d = cache_edit_distributor(cache, dist, nullptr, 0, "csv", 1);
         free_distributor(d);
         return d == nullptr;
       }},
      {"rm", [=] { return !cache_rm_distributor(cache, dist); }},
      {"create one",
       [=] { return !cache_create_field_mapping(cache, dist, "resistor", "Package", "package"); }},
      {"create many",
       [=] {
         FieldMap*** out = nullptr;
         const size_t n = cache_create_field_mappings(cache, dist, kOne, kOne, kOne, 1, &out);
         return n == 0 && out == nullptr;
       }},
      {"edit map",
       [=] {
         FieldMap** m = cache_edit_field_mapping(cache, dist, "resistor", "Package", "pkg");
         free_field_map(m);
         return m == nullptr;
       }},
      {"delete map", [=] { return !cache_delete_field_mapping(cache, dist, "resistor", "Package"); }},
      {"maps",
       [=] {
         FieldMap*** out = nullptr;
         return cache_get_field_mappings(cache, dist, &out) == 0 && out == nullptr;
       }},
      {"maps of type",
       [=] {
         FieldMap*** out = nullptr;
         return cache_get_field_mappings_by_ptype(cache, dist, 1, &out) == 0 && out == nullptr;
       }},
      {"discover",
       [=] {
         DiscoveryResult*** out = nullptr;
         return cache_discover_fields(cache, dist, &out) == 0 && out == nullptr;
       }},
      {"sync", [=] { return !cache_trigger_sync(cache, dist); }},
  };
}

// Logged out (the token still held), or naming a distributor the cache does not hold, every server call
// fails and sends nothing; the cache keeps what it holds.
TEST_F(FfiDistTest, LoggedOutOrUnknownNameSendsNothing) {
  for (bool logged_out : {false, true}) {
    if (logged_out) cache_invalidate_login(cache);
    const char* dist = logged_out ? kNorthwind : "Nobody";
    for (auto& [what, call] : server_calls(cache, dist)) {
      if (!logged_out && std::string(what) == "add") continue;  // a new name is what add wants
      const size_t before = server.request_count();
      EXPECT_TRUE(call()) << what << (logged_out ? " logged out" : " unknown name");
      EXPECT_EQ(server.request_count(), before) << what;
    }
  }
  // A name already cached is not created again.
  ASSERT_TRUE(cache_login(cache, "admin", std::string(kAdminPassword).c_str()));
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_add_distributor(cache, kHarbor, "csv"));
  EXPECT_EQ(server.request_count(), before);
}

// The reads answer from the cache while logged out.
TEST_F(FfiDistTest, ReadsAnswerFromTheCacheWhileLoggedOut) {
  cache_invalidate_login(cache);
  const size_t before = server.request_count();

  char** names = nullptr;
  const size_t n = cache_get_distributor_names(cache, &names);
  EXPECT_EQ(take_list(names, n), (std::vector<std::string>{kHarbor, kNorthwind}));

  const auto harbor = on_server(kHarbor);
  EXPECT_EQ(take_dist(cache_get_distributor(cache, kHarbor)),
            (DistView{2, kHarbor, "rest-api", false, std::nullopt, sorted(harbor.part_types),
                      *harbor.order_source_id}));
  EXPECT_EQ(take_dist(cache_get_distributor(cache, "northwind components")), std::nullopt);  // exact bytes

  Distributor*** all = nullptr;
  const size_t count = cache_get_all_distributors(cache, &all);
  EXPECT_EQ(take_records(
                all, count, [](Distributor** d) { return view_of(d).name; }, free_distributor_vec),
            (std::vector<std::string>{kHarbor, kNorthwind}));

  // The parts offered: those with an offer under exactly that name, sorted by part type and ipn.
  std::vector<int64_t> offered = server.with_state([](ServerState& s) {
    std::vector<std::pair<std::string, int64_t>> keys;
    for (const auto& [name, type] : s.part_types())
      for (const auto& [ipn, p] : type.parts)
        if (p.dist.contains(kHarbor)) keys.emplace_back(p.ptype, ipn);
    std::sort(keys.begin(), keys.end());
    std::vector<int64_t> ipns;
    for (const auto& k : keys) ipns.push_back(k.second);
    return ipns;
  });
  ASSERT_FALSE(offered.empty());
  Part*** parts = nullptr;
  const size_t np = cache_get_parts_from_dist(cache, kHarbor, &parts);
  EXPECT_EQ(take_records(parts, np, part_get_ipn, free_part_vec), offered);
  EXPECT_EQ(cache_get_parts_from_dist(cache, "Nobody", &parts), 0u);

  EXPECT_EQ(server.request_count(), before);
}

// Create, list, edit and remove: the server's record in the cache after each step.
TEST_F(FfiDistTest, CreateEditRemove) {
  ASSERT_TRUE(cache_add_distributor(cache, "Acme", "csv"));
  const int32_t id = on_server("Acme").id;
  EXPECT_EQ(take_dist(cache_get_distributor(cache, "Acme")),
            (DistView{id, "Acme", "csv", false, std::nullopt, {}, -1}));

  const std::string type = ptype_of(kNorthwind, 0);
  const char* types[] = {type.c_str()};
  EXPECT_EQ(take_dist(cache_edit_distributor(cache, "Acme", types, 1, "rest-api", 1)),
            (DistView{id, "Acme", "rest-api", true, std::nullopt, {type}, -1}));
  EXPECT_EQ(take_dist(cache_get_distributor(cache, "Acme")),
            (DistView{id, "Acme", "rest-api", true, std::nullopt, {type}, -1}));
  EXPECT_TRUE(on_server("Acme").plugin_enabled);

  // A refusal leaves the cache as it was.
  const char* unknown[] = {"No Such Type"};
  EXPECT_EQ(cache_edit_distributor(cache, "Acme", unknown, 1, nullptr, 2), nullptr);
  EXPECT_EQ(take_dist(cache_get_distributor(cache, "Acme"))->part_types, std::vector<std::string>{type});

  EXPECT_TRUE(cache_rm_distributor(cache, "Acme"));
  EXPECT_EQ(cache_get_distributor(cache, "Acme"), nullptr);
  EXPECT_EQ(server.with_state([](ServerState& s) { return s.distributor_by_name("Acme"); }), nullptr);
  const size_t before = server.request_count();
  EXPECT_FALSE(cache_rm_distributor(cache, "Acme"));
  EXPECT_EQ(server.request_count(), before);
}

// The part-type array: null keeps the list, a non-null one with count 0 empties it, a null element
// refuses the call before anything is sent; a null plugin and a flag other than 0 or 1 keep theirs.
TEST_F(FfiDistTest, EditPartTypeArrayRules) {
  const std::string t0 = ptype_of(kNorthwind, 0);
  const std::vector<std::string> seeded = on_server(kNorthwind).part_types;
  const char* none[] = {t0.c_str()};  // passed with count 0
  const char* two[] = {t0.c_str(), t0.c_str()};
  const char* holed[] = {t0.c_str(), nullptr};
  struct Case {
    const char** types;
    size_t count;
    const char* plugin;
    int enabled;
    std::optional<std::vector<std::string>> types_after;  // none: the call refused, nothing sent
    std::string plugin_after;
    bool enabled_after;
  };
  const Case cases[] = {
      {nullptr, 3, nullptr, 2, sorted(seeded), "csv", true},
      {none, 0, "rest-api", 0, std::vector<std::string>{}, "rest-api", false},
      {two, 2, nullptr, 1, std::vector<std::string>{t0, t0}, "rest-api", true},
      {nullptr, 0, nullptr, -1, std::vector<std::string>{t0, t0}, "rest-api", true},
      {holed, 2, "csv", 0, std::nullopt, "rest-api", true},
  };
  for (const Case& c : cases) {
    const size_t before = server.request_count();
    auto edited = take_dist(cache_edit_distributor(cache, kNorthwind, c.types, c.count, c.plugin, c.enabled));
    EXPECT_EQ(edited.has_value(), c.types_after.has_value()) << c.count;
    EXPECT_EQ(server.request_count(), before + (c.types_after ? 1 : 0));
    const DistView cached = *take_dist(cache_get_distributor(cache, kNorthwind));
    EXPECT_EQ(cached.part_types, c.types_after.value_or(cached.part_types));
    EXPECT_EQ(cached.plugin, c.plugin_after);
    EXPECT_EQ(cached.enabled, c.enabled_after);
  }
}

// Mappings are created in one request in array order, read back all or by part-type id, changed and
// deleted; the server's refusals of the logged calls are logged with the export's name.
TEST_F(FfiDistTest, FieldMappings) {
  const std::string type = ptype_of(kNorthwind, 0);
  const int32_t type_id = ptype_id(type);
  FieldMap*** maps = nullptr;
  const size_t seeded = cache_get_field_mappings(cache, kNorthwind, &maps);
  take_maps(maps, seeded);
  ASSERT_EQ(seeded, 2u);

  const char* types[] = {type.c_str(), type.c_str(), type.c_str()};
  const char* dist_fields[] = {"Stock", "Package", "Datasheet"};
  const char* own_fields[] = {"stock", "package", "datasheet"};
  size_t before = server.request_count();
  EXPECT_EQ(cache_create_field_mappings(cache, kNorthwind, types, dist_fields, own_fields, 0, &maps), 0u);
  EXPECT_EQ(server.request_count(), before);
  const size_t made =
      cache_create_field_mappings(cache, kNorthwind, types, dist_fields, own_fields, 3, &maps);
  EXPECT_EQ(take_maps(maps, made),
            (std::vector<std::string>{type + ":Datasheet->datasheet", type + ":Package->package",
                                      type + ":Stock->stock"}));
  EXPECT_EQ(server.count("POST", "/api/v1/distributors/1/field-mappings"), 1u);
  const std::string body = server.requests().back().body;
  EXPECT_LT(body.find("Stock"), body.find("Package"));
  EXPECT_LT(body.find("Package"), body.find("Datasheet"));

  const size_t by_type = cache_get_field_mappings_by_ptype(cache, kNorthwind, type_id, &maps);
  EXPECT_EQ(take_maps(maps, by_type).size(), 5u);
  EXPECT_EQ(server.count("GET", "/api/v1/distributors/1/field-mappings/" + std::to_string(type_id)), 1u);

  FieldMap** edited = cache_edit_field_mapping(cache, kNorthwind, type.c_str(), "Stock", "on_hand");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(take(field_map_get_qm_field_name(edited)), "on_hand");
  EXPECT_EQ(field_map_get_dist_id(edited), 1);
  EXPECT_TRUE(free_field_map(edited));

  EXPECT_TRUE(cache_delete_field_mapping(cache, kNorthwind, type.c_str(), "Stock"));
  EXPECT_FALSE(cache_delete_field_mapping(cache, kNorthwind, type.c_str(), "Stock"));
  EXPECT_TRUE(cache_create_field_mapping(cache, kNorthwind, type.c_str(), "Stock", "stock"));

  LogCapture log;
  EXPECT_EQ(cache_edit_field_mapping(cache, kNorthwind, type.c_str(), "Unmapped", "x"), nullptr);
  EXPECT_FALSE(cache_create_field_mapping(cache, kNorthwind, "No Such Type", "Stock", "stock"));
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[qm-api] cache_edit_field_mapping: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Field mapping does not exist"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("[qm-api] cache_create_field_mapping: ", 0), 0u) << lines[1];
}

// Discovery lists the distributor's part types with their fields and the mappings set; a sync request
// reaches the server and leaves the cached record as it was.
TEST_F(FfiDistTest, DiscoveryAndSync) {
  const auto northwind = on_server(kNorthwind);
  DiscoveryResult*** found = nullptr;
  const size_t n = cache_discover_fields(cache, kNorthwind, &found);
  ASSERT_EQ(n, northwind.part_types.size());
  const std::string first = northwind.part_types[0];
  std::optional<std::string> mapped;
  uint64_t mappings = 0;
  for (size_t i = 0; i < n; ++i) {
    if (take(discovery_result_get_ptype_name(found[i])) != first) continue;
    mappings = discovery_result_get_mapping_count(found[i]);
    mapped = take(discovery_result_get_mapping(found[i], "Description"));
    EXPECT_EQ(discovery_result_get_mapping(found[i], "Stock"), nullptr);
  }
  EXPECT_TRUE(free_discovery_result_vec(found, n));
  EXPECT_EQ(mappings, 2u);
  EXPECT_TRUE(mapped.has_value());

  const DistView cached = *take_dist(cache_get_distributor(cache, kNorthwind));
  EXPECT_TRUE(cache_trigger_sync(cache, kNorthwind));
  EXPECT_EQ(server.count("POST", "/api/v1/distributors/1/sync"), 1u);
  EXPECT_NE(on_server(kNorthwind).last_synced, cached.last_synced);
  EXPECT_EQ(take_dist(cache_get_distributor(cache, kNorthwind)), cached);
}

}  // namespace
}  // namespace qm::test
