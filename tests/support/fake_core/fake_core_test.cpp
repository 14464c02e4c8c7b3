/*
 * Checks the fake through the same C functions the front end calls: first the untouched defaults,
 * then counting and argument keeping, then set functions that hand out records, and last the
 * serial that is taken over. The fake is one object shared by the whole process, so the fixture
 * resets it around each test and every expected count starts from zero. Cells and strings handed
 * out by the fake are released here by the test, as a real caller would do.
 */
#include "fake_core.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

using qm::ffi_string::free_cell;
using qm::ffi_string::free_cell_array;
using qm::ffi_string::record_of;

class FakeCore : public ::testing::Test {
 protected:
  // Reset on both sides, so a function set by an earlier test cannot leak in, and lambdas that
  // capture a test's locals, such as `seen` in the sensor test, do not outlive it.
  void SetUp() override { fake::core().reset(); }
  void TearDown() override { fake::core().reset(); }
};

// Until a test sets a function, it answers as the core does for a null cache handle, and a list leaves
// its out-parameter alone.
TEST_F(FakeCore, DefaultsAreTheNullHandleAnswers) {
  DataCache** c = fake::cache();
  int64_t marker = 0;
  // A non-null address that serves only as a mark and is not dereferenced. If the default wrote
  // even a null to the out-parameter, the comparison after the loop would fail.
  auto* untouched = reinterpret_cast<Distributor***>(&marker);
  Distributor*** dists = untouched;
  // `double` holds the bool, int and 64-bit answers in one table: false is compared as 0, and a
  // returned null pointer is turned into 1 by the `== nullptr` in its row.
  struct Case {
    const char* name;
    std::function<double()> call;
    double expected;
  };
  const Case cases[] = {
      {"cache_check_login", [&] { return cache_check_login(c); }, 0},
      {"cache_get_part", [&] { return cache_get_part(c, "R", 5) == nullptr; }, 1},
      {"cache_get_all_distributors", [&] { return double(cache_get_all_distributors(c, &dists)); }, 0},
      {"cache_prj_get_cost", [&] { return cache_prj_get_cost(c, nullptr, "A", 3); }, 0.0},
      {"cache_get_progress_phase", [&] { return cache_get_progress_phase(c); }, 0},
      {"cache_is_token_expired", [&] { return cache_is_token_expired(c); }, 1},
      {"cache_get_token_remaining_seconds", [&] { return double(cache_get_token_remaining_seconds(c)); }, -1},
      {"cache_get_part_type_id", [&] { return cache_get_part_type_id(c, "R"); }, -1},
      {"cache_get_part_type_parent_id", [&] { return cache_get_part_type_parent_id(c, "R"); }, -1},
      {"cache_oidc_device_poll", [&] { return cache_oidc_device_poll(c, "p", "d"); }, 3},
      {"get_prj_insufficient_stock",
       [&] { return double(get_prj_insufficient_stock(c, nullptr, "A", 1, nullptr)); }, -1},
      {"cache_get_prj_part_for_lifecycle",
       [&] { return double(cache_get_prj_part_for_lifecycle(c, nullptr, "A", nullptr, 1)); }, -1},
      {"cache_get_order_status", [&] { return cache_get_order_status(c, 4); }, -1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(k.call(), k.expected) << k.name;
    // The count is exactly 1 because each function has a single row; a second row for the same
    // function would see 2.
    EXPECT_EQ(fake::core().calls(k.name), 1u) << k.name;
  }
  EXPECT_EQ(dists, untouched);
  cache_update_inv(c);  // void functions do nothing
  EXPECT_EQ(fake::core().calls<&cache_update_inv>(), 1u);
}

TEST_F(FakeCore, CountsCallsAndKeepsTheLastArguments) {
  EXPECT_EQ(fake::core().calls("cache_update_order_status"), 0u);
  // An empty optional tells "not called yet" from a call whose arguments were all null or zero.
  EXPECT_FALSE(fake::core().last<&cache_update_order_status>());
  cache_update_order_status(fake::cache(), 7, 2);
  // Differs from the first call in every argument, so the checks below show that `last` holds the
  // second call and not a mix.
  cache_update_order_status(nullptr, 9, 5);
  EXPECT_EQ(fake::core().calls("cache_update_order_status"), 2u);
  auto [cache, id, status] = *fake::core().last<&cache_update_order_status>();
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(id, 9);
  EXPECT_EQ(status, 5u);
  // A misspelled name throws instead of answering 0, which would let a check for "not called" pass
  // by mistake.
  EXPECT_THROW(fake::core().calls("cache_update_order_stat"), std::invalid_argument);
}

// Strings, arrays with their counts, connection records and record cells are copied, so a caller's
// buffers and cells may be gone after the call.
TEST_F(FakeCore, KeepsCopiesOfWhatItIsPassed) {
  char name[] = "digikey";
  const char* ptypes[] = {"resistor", nullptr, "capacitor"};
  // The count is 2 although the array has three entries, so "capacitor" must not be kept, while
  // the null inside the counted range stays as an empty optional.
  cache_edit_distributor(fake::cache(), name, ptypes, 2, nullptr, 1);
  // Overwrites the caller's buffer after the call; the kept name must still read "digikey". The
  // new text has the same 7 characters, so it fits the array with its NUL.
  std::strcpy(name, "mouser!");
  auto dist = *fake::core().last<&cache_edit_distributor>();
  EXPECT_EQ(std::get<1>(dist), "digikey");
  EXPECT_EQ(std::get<2>(dist), (std::vector<fake::OptString>{"resistor", std::nullopt}));
  EXPECT_EQ(std::get<4>(dist), std::nullopt);
  EXPECT_EQ(std::get<5>(dist), 1);
  cache_edit_distributor(fake::cache(), name, nullptr, 0, "octopart", 2);
  // A null array is kept as no vector at all, which differs from an empty vector.
  EXPECT_EQ(std::get<2>(*fake::core().last<&cache_edit_distributor>()), std::nullopt);

  const char* mpns[] = {"PRJ-1", "PRJ-2"};
  const char* versions[] = {"A", "B"};
  const int quantities[] = {3, 4};
  // All three arrays share the one count at the end: for each, the first `size_t` after it is the
  // 2.
  cache_create_order(fake::cache(), "ops", mpns, versions, quantities, 2);
  auto order = *fake::core().last<&cache_create_order>();
  EXPECT_EQ(std::get<2>(order), (std::vector<fake::OptString>{"PRJ-1", "PRJ-2"}));
  EXPECT_EQ(std::get<4>(order), (std::vector<int>{3, 4}));

  const PartIdFfi ids[] = {{"R", 5}, {nullptr, 6}};
  cache_get_many_parts(fake::cache(), ids, 2, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_get_many_parts>()),
            (std::vector<fake::PartId>{{"R", 5}, {std::nullopt, 6}}));

  char host[] = "inv.local";
  char version[] = "v1";
  // The record only points at `host` and `version`, so overwriting `host` after the call shows
  // that the text itself was copied.
  ConfigFfi cfg{true, host, 8443, version};
  api_check_server(&cfg);
  std::strcpy(host, "x");
  EXPECT_EQ(std::get<0>(*fake::core().last<&api_check_server>()),
            (fake::Config{true, "inv.local", 8443, "v1"}));

  qm::parts::Part part;
  part.mpn = "RC0603";
  Part** cell = fake::cell<Part>(part);
  cache_add_part(fake::cache(), "resistor", cell);
  // The cell is released before the kept argument is read, so the record must have been copied
  // during the call.
  free_cell(cell);
  auto added = std::get<2>(*fake::core().last<&cache_add_part>());
  ASSERT_TRUE(added);
  EXPECT_EQ(added->mpn, "RC0603");
  Part* nothing = nullptr;
  // The cell exists but holds null, which is kept as no record, just like a null cell.
  cache_add_part(fake::cache(), "resistor", &nothing);
  EXPECT_FALSE(std::get<2>(*fake::core().last<&cache_add_part>()));
}

// A test hands out C++ records as the core would; what it hands out is released like the core's.
TEST_F(FakeCore, ASetFunctionRunsAndHandsOutRecords) {
  fake::core().cache_get_all_distributors = [](DataCache** c, Distributor**** out) -> size_t {
    // Telling the handles apart lets the later call with a null handle return 0 from the same
    // function; that call still counts, which makes the total 2.
    if (c != fake::cache()) return 0;
    qm::api::distributor::Distributor a, b;
    a.name = "digikey";
    b.name = "mouser";
    return fake::hand_out<Distributor>({a, b}, out);
  };
  Distributor*** dists = nullptr;
  ASSERT_EQ(cache_get_all_distributors(fake::cache(), &dists), 2u);
  EXPECT_EQ(record_of(dists[0])->name, "digikey");
  EXPECT_EQ(record_of(dists[1])->name, "mouser");
  // The count must be the one the list function returned, since the array does not carry its own
  // length.
  EXPECT_TRUE(free_cell_array(dists, 2));
  EXPECT_EQ(cache_get_all_distributors(nullptr, &dists), 0u);
  EXPECT_EQ(fake::core().calls("cache_get_all_distributors"), 2u);

  char** names = nullptr;
  fake::core().cache_get_distributor_names = [](DataCache**, char*** out) {
    return fake::hand_out_strings({"digikey", "mouser"}, out);
  };
  ASSERT_EQ(cache_get_distributor_names(fake::cache(), &names), 2u);
  EXPECT_STREQ(names[1], "mouser");
  // Each string is an allocation of its own, so the texts go first and the array that holds their
  // pointers last.
  std::free(names[0]);
  std::free(names[1]);
  std::free(names);

  // An empty function means the default again; reset restores every default and forgets every call.
  fake::core().cache_get_all_distributors = nullptr;
  EXPECT_EQ(cache_get_all_distributors(fake::cache(), &dists), 0u);
  fake::core().cache_check_login = [](DataCache**) { return true; };
  fake::core().reset();
  // The function set above returned true, so false shows that the default is back.
  EXPECT_FALSE(cache_check_login(fake::cache()));
  EXPECT_EQ(fake::core().calls("cache_get_all_distributors"), 0u);
  // The 1 is the call two lines up, made after the reset.
  EXPECT_EQ(fake::core().calls("cache_check_login"), 1u);
}

// The serial cache_sensor_get_part takes over is kept as text, released, and the cell left holding null,
// with a null cache too.
TEST_F(FakeCore, TakesOverTheSensorSerial) {
  const char* seen = nullptr;
  fake::core().cache_sensor_get_part = [&seen](DataCache**, char** sn) -> Part** {
    // Runs before the fake releases the serial, so the cell is still filled here. The pointer is
    // only compared with null later, because its text is freed once the call returns.
    seen = *sn;
    return nullptr;
  };
  // Must be a heap copy: the fake passes it to `std::free`, which a string literal would not
  // survive.
  char* serial = strdup("0123456789abcdef");
  cache_sensor_get_part(fake::cache(), &serial);
  EXPECT_EQ(serial, nullptr);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_sensor_get_part>()), "0123456789abcdef");

  serial = strdup("taken");
  // The release happens after the set function whatever handle was passed, so a null cache empties
  // the cell as well.
  cache_sensor_get_part(nullptr, &serial);
  EXPECT_EQ(serial, nullptr);
  EXPECT_EQ(std::get<1>(*fake::core().last<&cache_sensor_get_part>()), "taken");
}

}  // namespace
