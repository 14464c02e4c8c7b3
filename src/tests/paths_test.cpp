/*
 * Checks how the platform layer builds cache file paths, picks a base folder from the environment
 * and creates private folders. The first two tests run tables of inputs through one function each
 * and compare strings or error codes. The last works on real folders under a temporary one and
 * reads their permission bits back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/xdg.hpp"
#include "test_support.hpp"

namespace {

using platform::BaseDirError;

// Each reserved character becomes one underscore, so "a:b/c" with port 443 gives "a_b_c_443". A
// user of ".." turns into "__" because it would be a whole path component, while the address ".."
// is kept: the port suffix already makes it ".._443". An empty address or user gives an empty
// path.
TEST(CachePath, FolderNamesFromOutsideTextStayInsideTheCacheFolder) {
  const struct {
    const char* address;
    uint32_t port;
    // A std::string, so that a row can carry an embedded NUL, which a plain C string would end at.
    std::string user;
    const char* expected;
  } cases[] = {
      {"10.0.0.5", 443, "ann", "/c/quillmere/10.0.0.5_443/ann/cache.json"},
      {"a:b/c", 443, "ann", "/c/quillmere/a_b_c_443/ann/cache.json"},
      {"\"*/:<>?\\|", 80, "ann", "/c/quillmere/__________80/ann/cache.json"},
      {"my host.local", 8080, "ann lee", "/c/quillmere/my host.local_8080/ann lee/cache.json"},
      {"..", 443, "ann", "/c/quillmere/.._443/ann/cache.json"},
      {"h", 443, "..", "/c/quillmere/h_443/__/cache.json"},
      {"h", 443, ".", "/c/quillmere/h_443/_/cache.json"},
      {"h", 443, "../../etc", "/c/quillmere/h_443/.._.._etc/cache.json"},
      {"h", 443, std::string("..\0x", 4), "/c/quillmere/h_443/.._x/cache.json"},
      {"h", 443, "a\\b", "/c/quillmere/h_443/a_b/cache.json"},
      {"", 443, "ann", ""},
      {"h", 443, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::cache_file_path("/c", c.address, c.port, c.user), c.expected)
        << c.address << " " << c.user;
  }
  EXPECT_EQ(platform::cache_file_path("/c/", "h", 1, "u"), "/c/quillmere/h_1/u/cache.json");
}

TEST(XdgBaseDir, VariableThenHome) {
  const struct {
    std::optional<std::string> value, home;
    std::optional<std::string> expected;  // nullopt: an error
    // Compared only in rows whose expected is nullopt; elsewhere {} is a filler.
    BaseDirError error;
  } cases[] = {
      {"/x/cfg", "/h", "/x/cfg", {}},
      {std::nullopt, "/h", "/h/.config", {}},
      {"", "/h", "/h/.config", {}},
      {"relative/cfg", "/h", "/h/.config", {}},  // not absolute: ignored
      {"~/cfg", "/h", "/h/cfg", {}},
      {"~", "/h", "/h", {}},
      {"/x/~/cfg", "/h", "/x/~/cfg", {}},  // only a leading tilde is expanded
      {"~other/cfg", "/h", std::nullopt, BaseDirError::ExpandFailed},
      {"~/cfg", std::nullopt, std::nullopt, BaseDirError::ExpandFailed},
      {std::nullopt, std::nullopt, std::nullopt, BaseDirError::NotFound},
      {"/x/$HOME", std::nullopt, "/x/$HOME", {}},  // no variable expansion
  };
  for (const auto& c : cases) {
    ScopedEnv var("XDG_CONFIG_HOME", c.value);
    ScopedEnv home("HOME", c.home);
    const auto got = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
    const std::string label = c.value.value_or("(unset)") + " / " + c.home.value_or("(unset)");
    if (c.expected) {
      // Stops the test before *got is read from a failed result.
      ASSERT_TRUE(got.has_value()) << label;
      EXPECT_EQ(*got, *c.expected) << label;
    } else {
      ASSERT_FALSE(got.has_value()) << label;
      EXPECT_EQ(got.error(), c.error) << label;
    }
  }
}

mode_t ModeOf(const std::string& path) {
  // Zeroed, so a path that cannot be read gives mode 0 and matches none of the expected modes.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(PrivateDirs, CreatedFoldersArePrivateAndExistingOnesAreLeftAlone) {
  // The umask can trim the mode given to mkdir, so chmod then sets exactly 0755.
  TempDir dir;
  ::mkdir((dir / "shared").c_str(), 0755);
  ::chmod((dir / "shared").c_str(), 0755);
  ASSERT_TRUE(platform::make_private_dirs(dir / "shared/a/b"));
  EXPECT_EQ(ModeOf(dir / "shared"), 0755u);
  EXPECT_EQ(ModeOf(dir / "shared/a"), 0700u);
  EXPECT_EQ(ModeOf(dir / "shared/a/b"), 0700u);
  ASSERT_TRUE(platform::make_private_dirs(dir / "shared/a/b"));  // again: nothing to do

  ASSERT_TRUE(platform::make_parent_dirs(dir / "x/y/cache.json"));
  EXPECT_EQ(ModeOf(dir / "x/y"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(dir / "x/y/cache.json"));

  // A regular file in the way cannot hold a subfolder, so creation has to fail and name its path.
  WriteFile(dir / "file", "");
  const auto blocked = platform::make_private_dirs(dir / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find(dir / "file"), std::string::npos);
}

}  // namespace
