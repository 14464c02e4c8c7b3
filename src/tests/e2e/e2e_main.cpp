// The end-to-end tests need Xvfb (each test starts an X server of its own) and xdotool; without either the
// executable says why and exits 77, which CTest counts as skipped. Listing the tests needs neither.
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
    for (const char* program : {"Xvfb", "xdotool"}) {
      if (!OnPath(program)) {
        std::printf("needs %s\n", program);
        return 77;
      }
    }
  }
  return RUN_ALL_TESTS();
}
