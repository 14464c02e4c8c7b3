// Files read from a chosen path: only regular files within a size bound, refused at once otherwise; a
// file read in pieces that gives back what was read; temporaries of killed writers removed, a live
// writer's kept.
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
    Result<FileInPieces> pieces = FileInPieces::open(c.path, 10, 1 << 20);
    if (pieces) pieces->advance(0, 10);
    EXPECT_EQ(pieces ? std::string(pieces->text()) : pieces.error().message, c.outcome);
  }
}

// Read through a room smaller than the file, the bytes come in order, each once, and the room never
// holds more than its size; read again whole, they are the file.
TEST(RegularFile, ReadInPiecesThroughARoomOfItsOwn) {
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < (3 << 20) + 100; ++i) text += std::to_string(i) + ",";
  test::write_file(dir.file("f"), text);
  const size_t room = 1 << 20;
  Result<FileInPieces> file = FileInPieces::open(dir.file("f"), 4 << 20, room);
  ASSERT_TRUE(file);
  std::string seen;
  file->advance(0, 1000);
  for (size_t at = 0;;) {
    const std::string_view held = file->text();
    ASSERT_LE(held.size(), room);
    const size_t step = std::min<size_t>(1000, held.size() - at);
    seen += held.substr(at, step);
    at += step;
    if (file->at_end() && at == held.size()) break;
    ASSERT_GT(step, 0u);
    at -= file->advance(at, 1000);
  }
  EXPECT_EQ(seen, text);
  EXPECT_FALSE(file->whole());
  file->restart_whole();
  file->advance(0, 1);
  EXPECT_TRUE(file->whole());
  EXPECT_EQ(file->text(), text);
  EXPECT_TRUE(file->unchanged());

  test::write_file(dir.file("empty"), "");
  Result<FileInPieces> empty = FileInPieces::open(dir.file("empty"), 1 << 20, room);
  ASSERT_TRUE(empty);
  empty->advance(0, 1);
  EXPECT_TRUE(empty->whole());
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

// A load's clean-up that runs while a write is under way, right after the write made its temporary or
// right before its rename, never makes the write fail; what killed writers left still goes.
TEST(AtomicWrite, ACleanUpAmidAWriteLeavesItsTemporary) {
  TempDir dir;
  const std::string path = dir.file("cache.json");
  test::write_file(path + ".tmp.Ab12Cd", "killed mid-write");
  int made = 0;
  set_file_step_hook([&](FileStep step, const std::string&) {
    if (step == FileStep::TemporaryMade && ++made == 1) remove_stale_temporaries(path);
  });
  EXPECT_TRUE(write_file_atomically(path, "new"));
  set_file_step_hook({});
  EXPECT_EQ(test::read_file(path), "new");

  auto clean_then_rename = [](const char* from, const char* to) {
    remove_stale_temporaries(to);
    return ::rename(from, to);
  };
  EXPECT_TRUE(write_file_atomically(path, "newer", clean_then_rename));
  EXPECT_EQ(test::read_file(path), "newer");
  EXPECT_THAT(dir.names(), testing::ElementsAre("cache.json"));
}

// A write that fails names the file, its path quoted short.
TEST(AtomicWrite, AFailureNamesThePathQuotedShort) {
  TempDir dir;
  const auto written = write_file_atomically(dir.file("no\x1b[2J\r\nfolder/cache.json"), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Could not create a temporary file beside " +
                                         dir.file("no\\u001b[2J\\r\\nfolder/cache.json") +
                                         ": No such file or directory");
}

}  // namespace
}  // namespace qm
