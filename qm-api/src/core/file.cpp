#include "core/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "core/quote.hpp"
#include "core/shutdown.hpp"

namespace qm {

namespace {

// Opens `path` for reading when it is a regular file of at most `max_bytes`; its state goes to `st`. A path
// that names no file fails with the kind NotFound. Without O_NONBLOCK, opening a FIFO would wait for a
// writer.
Result<int> open_regular(const std::string& path, size_t max_bytes, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno), errno == ENOENT ? ErrorKind::NotFound : ErrorKind::General);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  if (uint64_t(st.st_size) > max_bytes) {
    ::close(fd);
    return fail("larger than " + std::to_string(max_bytes) + " bytes");
  }
  return fd;
}

}  // namespace

Result<std::string> read_regular_file(const std::string& path, size_t max_bytes) {
  struct stat st {};
  Result<int> opened = open_regular(path, max_bytes, st);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  const Fd fd(*opened);
  const size_t size = size_t(st.st_size);
  // One byte more than the size: a file that grew meanwhile is seen, and refused past the bound.
  std::string text(size + 1, '\0');
  size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > max_bytes) return fail("larger than " + std::to_string(max_bytes) + " bytes");
      text.resize(std::min(text.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    got += size_t(n);
  }
  text.resize(got);
  return text;
}

// ---- files read in pieces ----

namespace {

// Bytes one read asks for.
constexpr size_t kPiece = size_t(1) << 20;
// Longer than a tick of the clock that a file's times may move with.
constexpr auto kSettle = std::chrono::milliseconds(20);

thread_local std::function<void(FileStep, const std::string&)> step_hook;

void run_step_hook(FileStep step, const std::string& path) {
  if (step_hook) step_hook(step, path);
}

std::chrono::system_clock::time_point as_time_point(const struct timespec& t) {
  return std::chrono::system_clock::from_time_t(t.tv_sec) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(t.tv_nsec));
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The line breaks in `bytes`. Every byte of a large file passes through here once, beside its decoding:
// sixteen at a step.
size_t line_breaks(std::string_view bytes) {
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i line_break = _mm_set1_epi8('\n');
  while (i + 16 <= bytes.size()) {
    // Each lane counts down by one per break, for at most 255 steps before the lanes are summed.
    __m128i lanes = _mm_setzero_si128();
    const size_t steps = std::min<size_t>((bytes.size() - i) / 16, 255);
    for (size_t s = 0; s < steps; ++s, i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, line_break));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < bytes.size(); ++i) count += bytes[i] == '\n';
  return count;
}

}  // namespace

void set_file_step_hook(std::function<void(FileStep, const std::string&)> hook) {
  step_hook = std::move(hook);
}

Result<FileInPieces> FileInPieces::open(const std::string& path, size_t max_bytes, size_t room) {
  struct stat st {};
  Result<int> opened = open_regular(path, max_bytes, st);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  FileInPieces out;
  out.path_ = path;
  out.fd_ = Fd(*opened);
  // A file's times may move with a coarse clock, which stays put for some milliseconds: a change in the
  // same tick as the one before leaves them as they were. A file changed that recently is looked at again
  // once that tick is surely over, so that any change while it is read moves its times.
  auto changed_lately = [&] {
    const auto since = std::chrono::system_clock::now() - as_time_point(st.st_ctim);
    return since > -kSettle && since < kSettle;
  };
  for (int look = 0; look < 5 && changed_lately(); ++look) {
    std::this_thread::sleep_for(kSettle);
    if (::fstat(out.fd_.get(), &st) != 0) return fail(std::strerror(errno));
    if (uint64_t(st.st_size) > max_bytes) return fail("larger than " + std::to_string(max_bytes) + " bytes");
  }
  out.size_ = size_t(st.st_size);
  out.device_ = st.st_dev;
  out.inode_ = st.st_ino;
  out.modified_ = st.st_mtim;
  out.changed_ = st.st_ctim;
  out.room_size_ = std::min(room, out.size_);
  out.room_.reset(new char[out.room_size_]);
  return out;
}

size_t FileInPieces::advance(size_t at, size_t ahead) {
  at = std::min(at, held_);
  const size_t wanted = std::min(ahead, size_ - dropped_ - at);
  if (held_ - at >= wanted || !failure_.empty()) return 0;
  size_t dropped = 0;
  if (at + wanted > room_size_) {
    const std::string_view leaving(room_.get(), at);
    if (const size_t breaks = line_breaks(leaving); breaks > 0) {
      first_line_ += breaks;
      first_column_ = 1 + (at - 1 - leaving.rfind('\n'));
    } else {
      first_column_ += at;
    }
    std::memmove(room_.get(), room_.get() + at, held_ - at);
    held_ -= at;
    dropped_ += at;
    dropped = at;
  }
  while (failure_.empty() && held_ < room_size_ && !at_end()) {
    if (shutdown::begun()) {
      failure_ = shutdown::kEndedMessage;  // nothing waits for the rest
      break;
    }
    const size_t want = std::min({kPiece, room_size_ - held_, size_ - dropped_ - held_});
    const ssize_t n = ::pread(fd_.get(), room_.get() + held_, want, off_t(dropped_ + held_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      failure_ = std::strerror(errno);
    else if (n == 0)
      failure_ = "the file was cut short while it was read";
    else
      held_ += size_t(n);
    run_step_hook(FileStep::PieceRead, path_);
  }
  return dropped;
}

void FileInPieces::restart_whole() {
  room_.reset();  // the old room goes before the new one comes
  room_.reset(new char[size_]);
  room_size_ = size_;
  dropped_ = 0;
  held_ = 0;
  first_line_ = 1;
  first_column_ = 1;
}

Status FileInPieces::unchanged() const {
  if (!failure_.empty()) return fail(failure_);
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return fail(std::strerror(errno));
  // A write moves the modification time; one that puts that time back after it (a copy that keeps times)
  // moves the change time. So does a name given or taken away, which may come with such a write: any
  // move of the change time is a change.
  if (size_t(st.st_size) != size_ || !same_time(st.st_mtim, modified_) || !same_time(st.st_ctim, changed_))
    return fail("the file changed while it was read");
  return {};
}

bool FileInPieces::replaced() const {
  struct stat named {};
  return ::stat(path_.c_str(), &named) == 0 && (named.st_dev != device_ || named.st_ino != inode_);
}

// ---- files written in one step ----

bool FileSink::write(std::string_view bytes) const {
  const uint64_t start = written_;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(size_t(n));
    written_ += uint64_t(n);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  // The disk starts on these bytes now, while the caller makes the next ones, rather than all at the
  // final sync; this only starts the writing and waits for nothing.
  ::sync_file_range(fd_, off_t(start), off_t(written_ - start), SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

namespace {

// The prefix of the temporary files of writes to `path`, followed by six random letters or digits.
std::string temporary_prefix(const std::string& path) {
  return path + ".tmp.";
}
constexpr size_t kUniquePart = 6;

// Whether the file open as `fd` is still the one named `name`.
bool still_named(int fd, const std::string& name) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// A new temporary file beside `path`, created (O_EXCL: never an existing file, never through a symlink)
// with `mode` less the umask, and locked; its name goes to `temp`. -1 with errno set when none could be
// made.
//
// The lock tells a live writer's temporary from one that a killed writer left behind: its holder keeps
// it until the file has its final name. A clean-up may come upon the file in the moment between its
// creation and its lock, before a byte is written, and remove it; the file then has no name here any
// more, and another is made.
int create_temp_beside(const std::string& path, mode_t mode, std::string& temp) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Names only need to differ; O_EXCL makes them unique.
  thread_local std::mt19937_64 pick(
      uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (uint64_t(::getpid()) << 32) ^ std::hash<std::thread::id>{}(std::this_thread::get_id()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_prefix(path);
    for (size_t i = 0; i < kUniquePart; ++i) temp += kChars[pick() % kChars.size()];
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return -1;
    if (fd < 0) continue;
    run_step_hook(FileStep::TemporaryMade, temp);
    // A clean-up holds its lock only for as long as it takes to remove the file. Where locks are not to
    // be had, a clean-up cannot take one either, and removes nothing.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (still_named(fd, temp)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// The folder that holds `path`: "." for a bare file name.
std::string folder_of(const std::filesystem::path& path) {
  std::string folder = path.parent_path().string();
  if (folder.empty()) {
// GCC 12 at -O2 reports -Wrestrict inside std::string's copy of this one-character literal: a false
// positive of the compiler (its bug 105329), not an overlap; silenced for this statement alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    folder = ".";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }
  return folder;
}

// Makes a rename in the folder durable; a folder that cannot be synced leaves the file in place anyway.
void sync_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

int remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

namespace {

using ReleaseHook = std::function<void(const std::string&)>;
std::mutex release_hook_mutex;
std::shared_ptr<const ReleaseHook> release_hook;  // shared: taking it never allocates

}  // namespace

void set_file_release_hook(std::function<void(const std::string& path)> hook) {
  auto next = hook ? std::make_shared<const ReleaseHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(release_hook_mutex);
  release_hook = std::move(next);
}

HeldFile HeldFile::of(const std::string& path) {
  HeldFile held;
  held.fd_ = Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (held.holds()) held.path_ = path;
  return held;
}

HeldFile& HeldFile::operator=(HeldFile&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::move(o.fd_);
    path_ = std::move(o.path_);
  }
  return *this;
}

void HeldFile::release() {
  if (!holds()) return;
  std::shared_ptr<const ReleaseHook> hook;
  {
    std::lock_guard lock(release_hook_mutex);
    hook = release_hook;
  }
  if (hook) (*hook)(path_);
  fd_.close();
}

int remove_file_holding(const std::string& path, HeldFile& held, bool* removed) {
  held = HeldFile::of(path);
  const bool unlinked = ::unlink(path.c_str()) == 0;
  const int error = unlinked || errno == ENOENT ? 0 : errno;
  if (error != 0) held.release();  // still named: closing it frees nothing
  if (removed != nullptr) *removed = unlinked;
  return error;
}

void sync_folder_of(const std::string& path) {
  sync_folder(path);
}

Status write_file_atomically(const std::string& path, const std::function<bool(const FileSink&)>& fill,
                             RenameFn rename, FileAccess access) {
  // What failed, naming the file quoted short, and the system's reason (errno, read before anything else).
  auto why = [](std::string_view what, const std::string& file) {
    const int err = errno;
    return std::string(what) + quote_outside(file) + ": " + std::strerror(err);
  };
  // Two writers never share a temporary file.
  std::string temp;
  const int fd = create_temp_beside(path, access == FileAccess::Private ? 0600 : 0666, temp);
  if (fd < 0) return fail(why("Could not create a temporary file beside ", path));
  Fd file(fd);  // its lock goes with it
  auto give_up = [&](std::string message) {
    ::unlink(temp.c_str());
    file.close();
    return fail(std::move(message));
  };
  if (!fill(FileSink(fd))) return give_up(why("Could not write ", temp));
  if (::fsync(fd) != 0) return give_up(why("Could not flush ", temp));
  // Still locked while it is renamed: a clean-up never sees this temporary without its writer. The bytes
  // are on the disk already, so closing it after the rename loses nothing.
  if (rename(temp.c_str(), path.c_str()) != 0) return give_up(why("Could not rename ", temp));
  file.close();
  sync_folder(path);
  return {};
}

Status write_file_atomically(const std::string& path, std::string_view bytes, RenameFn rename,
                             FileAccess access) {
  return write_file_atomically(
      path, [&](const FileSink& out) { return out.write(bytes); }, rename, access);
}

void remove_stale_temporaries(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string folder = folder_of(target);
  const std::string prefix = temporary_prefix(target.filename().string());
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.size() != prefix.size() + kUniquePart || !name.starts_with(prefix)) continue;
    const std::string full = (std::filesystem::path(folder) / name).string();
    // Never follow a link or touch anything but a regular file; one whose writer still holds the lock is
    // in use.
    const Fd fd(::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Not if its writer renamed it meanwhile, and another took the name.
    if (still_named(fd.get(), full)) ::unlink(full.c_str());
  }
  ::closedir(dir);
}

}  // namespace qm
