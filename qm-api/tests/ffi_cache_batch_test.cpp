// Batch fetches of sensors, containers, production orders and order sources through the C interface
// against the stateful server over real HTTP: what is found comes as a sorted record list and is cached,
// the keys the server lacks come back in the server's order, and a call without a token, with a null
// argument or against a failing server writes nothing. Everything handed out is released through the
// interface's free functions (the sanitizer build checks for leaks and double frees).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "ffi_cache_fixture.hpp"
#include "ffi_take.hpp"

namespace qm::test {
namespace {

using Strings = std::vector<std::string>;

// What one call wrote: the count returned, the found records and the missing keys as text. `written`
// is false when every out-parameter kept the mark it was given.
struct Outcome {
  size_t count = 0;
  bool written = false;
  Strings found, missing;
};

template <class H, class KIn, class KOut>
using BatchFn = size_t (*)(DataCache**, KIn*, size_t, H****, KOut**, size_t*);
template <class KIn>
using Keys = std::vector<std::remove_const_t<KIn>>;

// Calls `fn` with `keys`, reads what it wrote and releases it with the interface's free functions.
template <class H, class KIn, class KOut, class ReadRecord, class ReadKey, class FreeRecords, class FreeKeys>
Outcome call_batch(BatchFn<H, KIn, KOut> fn, DataCache** cache, Keys<KIn> keys, ReadRecord read,
                   ReadKey read_key, FreeRecords free_records, FreeKeys free_keys) {
  H*** const found_mark = reinterpret_cast<H***>(&keys);
  KOut* const missing_mark = reinterpret_cast<KOut*>(&keys);
  H*** found = found_mark;
  KOut* missing = missing_mark;
  size_t missing_count = 77;
  Outcome out;
  out.count = fn(cache, keys.data(), keys.size(), &found, &missing, &missing_count);
  out.written = found != found_mark || missing != missing_mark || missing_count != 77;
  if (!out.written) return out;
  for (size_t i = 0; i < out.count; ++i) out.found.push_back(read(found[i]));
  EXPECT_TRUE(free_records(found, out.count));
  for (size_t i = 0; i < missing_count; ++i) out.missing.push_back(read_key(missing[i]));
  EXPECT_TRUE(free_keys(missing, missing_count));
  return out;
}

// Each null argument in turn: 0 and nothing written.
template <class H, class KIn, class KOut>
void expect_null_arguments_refused(BatchFn<H, KIn, KOut> fn, DataCache** cache, Keys<KIn> keys) {
  H*** found = nullptr;
  KOut* missing = nullptr;
  size_t missing_count = 77;
  EXPECT_EQ(fn(nullptr, keys.data(), keys.size(), &found, &missing, &missing_count), 0u);
  EXPECT_EQ(fn(cache, nullptr, keys.size(), &found, &missing, &missing_count), 0u);
  EXPECT_EQ(fn(cache, keys.data(), keys.size(), nullptr, &missing, &missing_count), 0u);
  EXPECT_EQ(fn(cache, keys.data(), keys.size(), &found, nullptr, &missing_count), 0u);
  EXPECT_EQ(fn(cache, keys.data(), keys.size(), &found, &missing, nullptr), 0u);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(missing_count, 77u);
}

std::string text(const char* s) { return s; }
std::string number(int32_t n) { return std::to_string(n); }

template <class H>
size_t count_of(size_t (*list)(DataCache* const*, H****), bool (*release)(H***, size_t), DataCache** cache) {
  H*** all = nullptr;
  const size_t n = list(cache, &all);
  if (n > 0) {
    EXPECT_TRUE(release(all, n));
  }
  return n;
}

class FfiBatchTest : public FfiCacheTest {
 protected:
  // Sensors SN000001 to SN000006, two containers, orders 1 to 4, the sources "Internal" and "Customer 01".
  FfiBatchTest() : FfiCacheTest(generate_dataset(DatasetSpec::small())) {}
};

TEST_F(FfiBatchTest, FoundAreCachedMissingComeInTheServersOrder) {
  Strings box_sns;  // by ipn
  server.with_state([&](ServerState& s) {
    for (const auto& [ipn, c] : s.containers()) box_sns.push_back(c.sn);
  });
  ASSERT_EQ(box_sns.size(), 2u);
  // Found keys asked for against their record order, missing keys against byte order: the found list
  // must come sorted, the missing array as the server listed it.
  const std::vector<const char*> sensor_sns = {"SN000003", "SN-ZZ", "SN000001", "SN-AA"};
  const std::vector<const char*> container_sns = {box_sns[1].c_str(), "ffff", box_sns[0].c_str(), "0000"};
  const std::vector<int32_t> order_ids = {4, 99, 2, 42};
  const std::vector<const char*> source_names = {"Internal", "Zeta", "Customer 01", "Alpha"};

  auto sensor_sn = [](Sensor** s) { return *take(sensor_get_serial(s)); };
  auto container_sn = [](Container** c) {
    char* sn = nullptr;
    container_get_serial(c, &sn);
    return take_bare(sn);
  };
  auto order_id = [](ProductionOrder** o) { return number(production_order_get_id(o)); };
  auto source_name = [](OrderSource** s) { return *take(order_source_get_name(s)); };

  struct Family {
    const char* name;
    const char* batch_path;
    std::function<Outcome(DataCache**)> fetch;
    std::function<void(DataCache**)> null_arguments;
    std::function<size_t()> cached;
    Strings found, missing;
  };
  const Family families[] = {
      {"sensors", "/api/v1/sensors/batch",
       [&](DataCache** c) {
         return call_batch(cache_get_many_sensors, c, sensor_sns, sensor_sn, text, free_sensor_vec, free_string_vec);
       },
       [&](DataCache** c) { expect_null_arguments_refused(cache_get_many_sensors, c, sensor_sns); },
       [&] { return cache_get_num_sensor(cache); }, Strings{"SN000001", "SN000003"}, Strings{"SN-ZZ", "SN-AA"}},
      {"containers", "/api/v1/containers/batch",
       [&](DataCache** c) {
         return call_batch(cache_get_many_containers, c, container_sns, container_sn, text, free_container_vec,
                           free_string_vec);
       },
       [&](DataCache** c) { expect_null_arguments_refused(cache_get_many_containers, c, container_sns); },
       [&] { return cache_get_num_container(cache); }, box_sns, Strings{"ffff", "0000"}},
      {"orders", "/api/v1/production/orders/batch",
       [&](DataCache** c) {
         return call_batch(cache_get_many_production_orders, c, order_ids, order_id, number,
                           free_production_order_vec, free_i32_vec);
       },
       [&](DataCache** c) { expect_null_arguments_refused(cache_get_many_production_orders, c, order_ids); },
       [&] { return count_of(cache_get_all_orders, free_production_order_vec, cache); }, Strings{"2", "4"},
       Strings{"99", "42"}},
      {"sources", "/api/v1/production/sources/batch",
       [&](DataCache** c) {
         return call_batch(cache_get_many_production_sources, c, source_names, source_name, text,
                           free_order_source_vec, free_string_vec);
       },
       [&](DataCache** c) { expect_null_arguments_refused(cache_get_many_production_sources, c, source_names); },
       [&] { return count_of(cache_get_all_order_sources, free_order_source_vec, cache); },
       Strings{"Customer 01", "Internal"}, Strings{"Zeta", "Alpha"}},
  };

  DataCache** no_token = new_cache(&cfg.ffi, 8, 8, 8);
  ASSERT_NE(no_token, nullptr);
  login_admin();  // nothing downloaded: every cache starts empty
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(f.cached(), 0u);
    const size_t before = server.request_count();
    const Outcome logged_out = f.fetch(no_token);
    EXPECT_EQ(logged_out.count, 0u);
    EXPECT_FALSE(logged_out.written);
    f.null_arguments(cache);
    EXPECT_EQ(server.request_count(), before);

    server.fault_on("POST", f.batch_path, {.status = 500, .body = "{\"message\":\"down\"}"});
    const Outcome failed = f.fetch(cache);
    EXPECT_EQ(failed.count, 0u);
    EXPECT_FALSE(failed.written);
    EXPECT_EQ(f.cached(), 0u);

    // A token is enough: the logged-in flag may be clear. A second call finds the same and caches no
    // second copy.
    cache_invalidate_login(cache);
    for (int round = 0; round < 2; ++round) {
      const Outcome got = f.fetch(cache);
      EXPECT_TRUE(got.written);
      EXPECT_EQ(got.count, f.found.size());
      EXPECT_EQ(got.found, f.found);
      EXPECT_EQ(got.missing, f.missing);
      EXPECT_EQ(f.cached(), f.found.size());
    }
    EXPECT_EQ(server.count("POST", f.batch_path), 3u);
    login_admin();
  }
  EXPECT_TRUE(free_cache(no_token));
}

}  // namespace
}  // namespace qm::test
