#include "capi/support/handles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace qm::ffi_string {
namespace {

sensors::Sensor sensor(std::string sn) {
  sensors::Sensor s;
  s.sn = std::move(sn);
  return s;
}

// One record in a cell: released with its cell; the answer tells whether the cell held one.
TEST(FfiHandles, CellReleaseResults) {
  EXPECT_FALSE(free_cell<Sensor>(nullptr));
  EXPECT_EQ(record_of<Sensor>(nullptr), nullptr);

  Sensor** empty = new_empty_cell<Sensor>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(record_of(empty), nullptr);
  EXPECT_FALSE(free_cell(empty));

  Sensor** full = new_cell<Sensor>(sensor("A1"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(record_of(full)->sn, "A1");
  EXPECT_TRUE(free_cell(full));
}

// A list of cells: all-or-nothing hand-out in the given order, and the list release's answers.
TEST(FfiHandles, ListHandOutAndRelease) {
  Sensor*** list = nullptr;
  ASSERT_TRUE(cells_out<Sensor>({sensor("b"), sensor("a")}, &list));
  EXPECT_EQ(record_of(list[0])->sn, "b");
  EXPECT_EQ(record_of(list[1])->sn, "a");
  EXPECT_TRUE(free_cell_array(list, 2));

  ASSERT_TRUE(cells_out<Sensor>({}, &list));
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(static_cast<void*>(list), empty_list());
  EXPECT_TRUE(free_cell_array(list, 0));  // count 0 releases nothing, the placeholder included

  EXPECT_FALSE(free_cell_array<Sensor>(nullptr, 3));

  // Null entries are skipped; empty cells are released with the array.
  auto** mixed = static_cast<Sensor***>(std::malloc(3 * sizeof(Sensor**)));
  mixed[0] = new_cell<Sensor>(sensor("x"));
  mixed[1] = nullptr;
  mixed[2] = new_empty_cell<Sensor>();
  EXPECT_TRUE(free_cell_array(mixed, 3));
}

}  // namespace
}  // namespace qm::ffi_string
