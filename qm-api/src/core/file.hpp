#pragma once
// Files read from a path the user or the program chose, and files written in one step.
//
//     auto text = read_regular_file(path, 1 << 20);          // small files: the text, or why not
//     auto map = MappedFile::open(path, 16ull << 30);        // large files: mapped read-only
//     write_file_atomically(path, [&](const FileSink& out) { return out.write(bytes); });
//
// A path is opened only when it names a regular file: a FIFO, a device or a directory is refused at
// once, without waiting for a writer at the other end, and a file larger than the caller's bound is
// refused before anything is read.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qm {

// A file descriptor, closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error of the close, 0 when none.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_;
};

// The whole file, when it is a regular file of at most `max_bytes`.
Result<std::string> read_regular_file(const std::string& path, size_t max_bytes);

// A regular file of at most `max_bytes`, mapped read-only. A reader that goes through it front to back
// calls `release_before(offset)` now and then: the pages before the offset leave the process's memory
// (they are read again from the file if touched), so a large file never weighs whole on it.
class MappedFile {
 public:
  static Result<MappedFile> open(const std::string& path, size_t max_bytes);
  MappedFile(MappedFile&& o) noexcept;
  MappedFile& operator=(MappedFile&& o) noexcept;
  ~MappedFile();

  std::string_view text() const { return {data_, size_}; }
  void release_before(size_t offset);

 private:
  MappedFile(const char* data, size_t size) : data_(data), size_(size) {}
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;  // bytes from the start already given back
};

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
// `fill`, syncs it, renames it over
// `path` with `rename` (tests pass one that fails) and syncs the folder. On failure `path` is untouched
// and the temporary file is gone. While it is written the temporary file is locked, so that
// `remove_stale_temporaries` tells it from one that a killed writer left behind.
using RenameFn = int (*)(const char* from, const char* to);
Status write_file_atomically(const std::string& path, const std::function<bool(const FileSink&)>& fill,
                             RenameFn rename = &::rename, FileAccess access = FileAccess::Private);
Status write_file_atomically(const std::string& path, std::string_view bytes, RenameFn rename = &::rename,
                             FileAccess access = FileAccess::Private);

// Removes the temporary files that writes to `path` left behind when their writer was killed (no writer
// holds them any more); a write under way keeps its own.
void remove_stale_temporaries(const std::string& path);

}  // namespace qm
