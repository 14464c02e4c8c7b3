// The reads that fetch a record the cache lacks, through the C interface against the stateful server:
// the views ask for the same record every frame, so one the server does not have is asked for once and
// then not again for 30 seconds, whichever export asks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ffi_cache_fixture.hpp"

namespace qm::test {
namespace {

// Resistor is known, with no parts; sensor SN-GONE names Resistor 98, which the server lacks.
Dataset dataset() {
  Dataset d = accounts_only();
  d.part_types = {{1, "Resistor", 0, std::nullopt, {}}};
  sensors::Sensor gone = sensors::Sensor::create("Load cell", "SN-GONE", 3);
  gone.assign_part("Resistor", 98);
  d.sensors = {gone};
  return d;
}

class FfiMissesTest : public FfiCacheTest {
 protected:
  FfiMissesTest() : FfiCacheTest(dataset()) {}
};

struct MissCase {
  const char* name;
  std::function<bool()> finds;  // false when nothing was handed out
  const char* path;
};

// Each export that fetches a record the cache lacks, with the request it sends for one the server lacks.
std::vector<MissCase> miss_cases(DataCache** cache) {
  return {
      {"cache_get_part", [=] { return free_part(cache_get_part(cache, "Resistor", 99)); },
       "/api/v1/parts/Resistor/99"},
      {"cache_get_prj", [=] { return free_prj(cache_get_prj(cache, 77)); }, "/api/v1/prjs/77"},
      {"cache_get_bom", [=] { return free_bom(cache_get_bom(cache, 77)); }, "/api/v1/boms/77"},
      {"cache_get_order", [=] { return free_production_order(cache_get_order(cache, 77)); },
       "/api/v1/production/orders/77"},
      {"cache_get_order_source", [=] { return free_order_source(cache_get_order_source(cache, "Nobody")); },
       "/api/v1/production/sources/Nobody"},
      {"cache_sensor_get_part",
       [=] {
         char* serial = ::strdup("SN-GONE");
         return free_part(cache_sensor_get_part(cache, &serial));
       },
       "/api/v1/parts/Resistor/98"},
  };
}

TEST_F(FfiMissesTest, ARecordTheServerLacksIsAskedForOnce) {
  login_admin();
  cache_update_inv(cache);  // the sensor
  ASSERT_EQ(cache_get_num_sensor(cache), 1u);
  const std::vector<MissCase> cases = miss_cases(cache);
  server.clear_requests();
  for (const MissCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(c.finds());
    EXPECT_EQ(server.count("GET", c.path), 1u);
  }
  EXPECT_EQ(server.requests().size(), cases.size());
}

// The thread that draws turns fetching off: its reads send nothing and note no miss, so that the fetch
// another thread makes for it is sent.
TEST_F(FfiMissesTest, AThreadThatFetchesNothingSendsNoRequestAndNotesNoMiss) {
  login_admin();
  cache_update_inv(cache);
  ASSERT_EQ(cache_get_num_sensor(cache), 1u);
  server.clear_requests();
  for (const MissCase& c : miss_cases(cache)) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(cache_fetch_on_miss_here(false));  // on until the thread says otherwise
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(c.finds());
    EXPECT_EQ(server.count("GET", c.path), 0u);
    bool other_thread_fetches = false;
    std::thread([&] { other_thread_fetches = cache_fetch_on_miss_here(true); }).join();
    EXPECT_TRUE(other_thread_fetches);
    EXPECT_FALSE(cache_fetch_on_miss_here(true));
    EXPECT_FALSE(c.finds());
    EXPECT_EQ(server.count("GET", c.path), 1u);
  }
}

}  // namespace
}  // namespace qm::test
