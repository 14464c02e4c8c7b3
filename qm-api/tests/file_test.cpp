// Files read from a chosen path: only regular files within a size bound, refused at once otherwise; a
// mapped file that gives back what was read; temporaries of killed writers removed, a live writer's kept.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/file.hpp"
#include "temp_files.hpp"

namespace qm {
namespace {

using test::TempDir;

// A file of `bytes` that takes no room on disk.
void sparse_file(const std::string& path, off_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, bytes), 0);
  ::close(fd);
}

TEST(RegularFile, OnlyRegularFilesWithinTheBoundAreRead) {
  TempDir dir;
  test::write_file(dir.file("ten"), "0123456789");
  sparse_file(dir.file("eleven"), 11);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);  // no writer: opening it must not wait
  std::filesystem::create_symlink(dir.file("ten"), dir.file("link"));
  struct Case {
    std::string path;
    const char* outcome;  // the text read, or the error
  };
  const Case cases[] = {
      {dir.file("ten"), "0123456789"},
      {dir.file("link"), "0123456789"},  // a link to a regular file is that file
      {dir.file("eleven"), "larger than 10 bytes"},
      {dir.file("absent"), "No such file or directory"},
      {dir.path, "Is a directory"},
      {dir.file("fifo"), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> text = read_regular_file(c.path, 10);
    EXPECT_EQ(text ? *text : text.error().message, c.outcome);
    Result<MappedFile> map = MappedFile::open(c.path, 10);
    EXPECT_EQ(map ? std::string(map->text()) : map.error().message, c.outcome);
  }
}

TEST(RegularFile, MappedTextStaysReadableAfterItIsGivenBack) {
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 3 * 4096 + 100; ++i) text += std::to_string(i) + ",";
  test::write_file(dir.file("f"), text);
  Result<MappedFile> map = MappedFile::open(dir.file("f"), 1 << 20);
  ASSERT_TRUE(map);
  map->release_before(2 * 4096 + 7);
  EXPECT_EQ(map->text(), text);
  map->release_before(text.size());
  EXPECT_EQ(map->text(), text);

  test::write_file(dir.file("empty"), "");
  Result<MappedFile> empty = MappedFile::open(dir.file("empty"), 1 << 20);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "");
}

TEST(AtomicWrite, TemporariesOfKilledWritersAreRemovedALiveOnesKept) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  test::write_file(path, "{}");
  test::write_file(path + ".tmp.Ab12Cd", "killed mid-write");
  test::write_file(path + ".tmp.Live01", "being written");
  test::write_file(path + ".tmp.short", "not one of ours");
  test::write_file(dir.file("other.json.tmp.Ab12Cd"), "another file's");
  std::filesystem::create_symlink(path, path + ".tmp.Link01");
  const int live = ::open((path + ".tmp.Live01").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);  // as its writer holds it

  remove_stale_temporaries(path);
  EXPECT_THAT(dir.names(),
              testing::ElementsAre("cache.json", "cache.json.tmp.Link01", "cache.json.tmp.Live01",
                                   "cache.json.tmp.short", "other.json.tmp.Ab12Cd"));
  EXPECT_EQ(test::read_file(path), "{}");
  ::close(live);
}

}  // namespace
}  // namespace qm
