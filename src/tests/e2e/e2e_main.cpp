// The end-to-end tests need an X display and xdotool; without either the executable says why and exits 77,
// which CTest counts as skipped. Listing the tests needs neither.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!::testing::GTEST_FLAG(list_tests)) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      std::puts("needs an X display (DISPLAY is not set)");
      return 77;
    }
    if (!OnPath("xdotool")) {
      std::puts("needs xdotool");
      return 77;
    }
  }
  return RUN_ALL_TESTS();
}
