#pragma once
// Files read from a path the user or the program chose, and files written in one step.
//
//     auto text = read_regular_file(path, 1 << 20);          // small files: the text, or why not
//     auto file = FileInPieces::open(path, 16ull << 30, 8 << 20);  // large files: a room at a time
//     write_file_atomically(path, [&](const FileSink& out) { return out.write(bytes); });
//
// A path is opened only when it names a regular file: a FIFO, a device or a directory is refused at
// once, without waiting for a writer at the other end, and a file larger than the caller's bound is
// refused before anything is read.
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace qm {

// A file descriptor, closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // Closes now and reports the error of the close, 0 when none.
  int close() {
    if (fd_ < 0) return 0;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

// The whole file, when it is a regular file of at most `max_bytes`. Here and in FileInPieces::open, a path
// that names no file fails with the kind NotFound.
Result<std::string> read_regular_file(const std::string& path, size_t max_bytes);

// A regular file of at most `max_bytes`, read front to back into a room of memory of its own, a piece
// at a time. Another program may cut the file short, rewrite it, or give its name to another file
// meanwhile (a backup copied over it, a sync tool, a second instance's snapshot): a read that comes up
// short ends the reading, `unchanged()` tells whether the file is still as it was opened, so that the
// bytes of two versions are never taken for one file, and `replaced()` whether the path now names another.
//
// The room holds `room` bytes (the whole file when it is smaller): as the reader moves on, the bytes
// behind it are dropped and the others moved to the front, so a large file never weighs whole on memory.
// The lines of the bytes dropped are counted, so that a place in the bytes held can still be named by its
// line and column in the whole file.
class FileInPieces {
 public:
  static Result<FileInPieces> open(const std::string& path, size_t max_bytes, size_t room);

  size_t size() const { return size_; }  // when it was opened
  // The bytes held: those read less those dropped.
  std::string_view text() const { return {room_.get(), held_}; }
  bool whole() const { return dropped_ == 0 && held_ == size_; }
  bool at_end() const { return read() == size_; }
  // Bytes read from the front of the file: those dropped and those held.
  size_t read() const { return dropped_ + held_; }
  // The line and the column (both from 1, a column being a byte) of the first byte held.
  size_t first_line() const { return first_line_; }
  size_t first_column() const { return first_column_; }
  // Holds `ahead` bytes past `at` (a place in text()), or the rest of the file, as far as the room
  // allows: reads on, and when they would not fit behind `at`, first drops the bytes before it and moves
  // the others to the front. Answers how many were dropped. A read that fails or comes up short ends the
  // reading, as does the program's end (core/shutdown.hpp).
  size_t advance(size_t at, size_t ahead);
  // Reads again from the first byte, into room for the whole file.
  void restart_whole();
  // Fails when a read failed, or the file's size or times moved since it was opened: another program
  // wrote to it, or gave it a name or took one away, while it was read.
  Status unchanged() const;
  // Whether the path now names another file than the one open (another program renamed a file over it).
  bool replaced() const;

 private:
  FileInPieces() = default;

  std::string path_;
  Fd fd_{-1};
  std::unique_ptr<char[]> room_;
  size_t room_size_ = 0;
  size_t size_ = 0;
  size_t dropped_ = 0;  // bytes of the file dropped from the front of the room
  size_t held_ = 0;     // bytes in the room
  size_t first_line_ = 1;
  size_t first_column_ = 1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  struct timespec modified_ {};
  struct timespec changed_ {};
  std::string failure_;  // why the reading ended early
};

// For tests: on the thread that sets it, `hook` runs after each piece a FileInPieces reads (with the
// file's path) and after a write in one step has made its temporary file (with the temporary's path),
// so that a test can do there what another program might. An empty function turns it off.
enum class FileStep { PieceRead, TemporaryMade };
void set_file_step_hook(std::function<void(FileStep step, const std::string& path)> hook);

// Where a file written in one step receives its bytes; a write that fails leaves it failed. The bytes
// of each write start on their way to the disk at once.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) const;

 private:
  int fd_;
  mutable uint64_t written_ = 0;  // bytes written so far
};

// Who may read a file written in one step: only the user (mode 0600: the snapshot), or whoever the
// user's umask lets (mode 0666 less the umask: a file the user exports to share).
enum class FileAccess { Private, Shared };

// Writes a new temporary file beside `path` (a unique name, created with the mode `access` gives) through
// `fill`, syncs it, renames it over `path` with `rename` (tests pass their own) and syncs the folder. On
// failure `path` is untouched and the temporary file is gone. The temporary file is locked from its
// making until it has been renamed, so that `remove_stale_temporaries` tells it from one that a killed
// writer left behind. A failure's text names the file, its path quoted short.
using RenameFn = std::function<int(const char* from, const char* to)>;
Status write_file_atomically(const std::string& path, const std::function<bool(const FileSink&)>& fill,
                             RenameFn rename = &::rename, FileAccess access = FileAccess::Private);
Status write_file_atomically(const std::string& path, std::string_view bytes, RenameFn rename = &::rename,
                             FileAccess access = FileAccess::Private);

// Removes the file at `path`; one that is not there counts as removed. 0, or the error number.
int remove_file(const std::string& path);

// A file held open while its name goes. The last close of a file without a name frees its storage, which
// for a large file that was just written takes long (a gigabyte's pages: hundreds of milliseconds): held,
// that happens where this is released, not inside the unlink or the rename that takes the name, so that
// the name can go under a lock, or on a thread that must not wait, and the storage be freed elsewhere.
//
//     HeldFile old;
//     with_lock([&] { old = HeldFile::of(path); ::rename(temp, path); });  // quick: nothing freed here
//     old.release();                                                       // the old file's pages go
class HeldFile {
 public:
  HeldFile() = default;
  // Opens the file at `path` for holding (never through a link, never waiting on a FIFO); holds nothing
  // when there is none, or it cannot be opened.
  static HeldFile of(const std::string& path);
  ~HeldFile() { release(); }
  HeldFile(HeldFile&&) noexcept = default;
  HeldFile& operator=(HeldFile&& o) noexcept;

  bool holds() const { return fd_.get() >= 0; }
  // Closes it now; its storage is freed here when its name has gone.
  void release();

 private:
  Fd fd_{-1};
  std::string path_;
};

// Removes the file at `path` as `remove_file` does, holding it in `held` first (see HeldFile). `removed`,
// when given, tells whether a file had the name (false when there was none).
int remove_file_holding(const std::string& path, HeldFile& held, bool* removed = nullptr);

// For tests: `hook` runs, on any thread, when a HeldFile that holds a file is released, before the file
// closes (with the path it was opened by). An empty function turns it off.
void set_file_release_hook(std::function<void(const std::string& path)> hook);
// Makes a rename or a removal in the folder that holds `path` durable (a folder that cannot be synced is
// left as it is).
void sync_folder_of(const std::string& path);

// Removes the temporary files that writes to `path` left behind when their writer was killed (no writer
// holds them any more); a write under way keeps its own.
void remove_stale_temporaries(const std::string& path);

}  // namespace qm
