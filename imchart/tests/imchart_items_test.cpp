// Line, area, pie, bar and scatter items.
#include "headless.h"

namespace {
TEST(Placeholder, Builds) {}
}  // namespace
