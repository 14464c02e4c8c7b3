// Every test of the front-end tests starts with the views as at the program's start, in whichever fixture
// and after whichever test: ctest runs one test per process, but a run of the whole executable (shuffled or
// not) runs them all in one.
#include <gtest/gtest.h>

#include "fresh_views.hpp"

namespace {

class FreshViews : public testing::EmptyTestEventListener {
  // Before the fixture is made: what its SetUp arranges is not undone.
  void OnTestStart(const testing::TestInfo& /*test*/) override { ForgetEveryView(); }
};

// The listeners take it over. Appended while the tests register, before main runs.
[[maybe_unused]] const bool kAppended = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshViews);
  return true;
}();

}  // namespace
