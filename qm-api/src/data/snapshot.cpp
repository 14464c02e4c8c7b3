#include "data/snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <thread>

#include "core/utf8.hpp"
#include "json/record.hpp"

namespace qm::data {

// ---- the document ----

namespace {

template <class S, class V>
void snapshot_fields(S& s, V& v) {
  v("config", s.config);
  v("last_updated", s.last_updated);
  v("last_sync_time", s.last_sync_time);
  v("part_type", s.caches.part_type);
  v("prj", s.caches.prj);
  v("bom", s.caches.bom);
  v("sensor", s.caches.sensor);
  v("container", s.caches.container);
  v("production_sources", s.caches.production_sources);
  v("production_orders", s.caches.production_orders);
  v("produced_projects", s.caches.produced_projects);
  v("distributors", s.caches.distributors);
}

}  // namespace

QM_JSON_RECORD(CacheSnapshot, snapshot_fields)

std::string snapshot_text(const CacheSnapshot& snapshot) {
  return json::to_text(snapshot, json::Writer::Style::Pretty);
}

Result<CacheSnapshot> read_snapshot_text(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("The snapshot is not UTF-8 text");
  return json::from_text<CacheSnapshot>(text);
}

// ---- writing a file in one step ----

namespace {

bool write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Makes a rename in the folder durable; a folder that cannot be synced leaves the file in place anyway.
void sync_folder(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A new file `path` + ".tmp." + six random letters or digits, created (O_EXCL: never an existing file,
// never through a symlink) with `mode` less the umask; its name goes to `temp`. -1 with errno set when
// none could be made.
int create_temp_beside(const std::string& path, mode_t mode, std::string& temp) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Names only need to differ; O_EXCL makes them unique.
  thread_local std::mt19937_64 pick(
      uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (uint64_t(::getpid()) << 32) ^ std::hash<std::thread::id>{}(std::this_thread::get_id()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path + ".tmp.";
    for (int i = 0; i < 6; ++i) temp += kChars[pick() % kChars.size()];
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
}

}  // namespace

Status write_file_atomically(const std::string& path, std::string_view bytes, RenameFn rename,
                             FileAccess access) {
  // Two writers never share a temporary file.
  std::string temp;
  const int fd = create_temp_beside(path, access == FileAccess::Private ? 0600 : 0666, temp);
  if (fd < 0) return fail(errno_text("Could not create a temporary file beside " + path));
  auto give_up = [&](std::string message) {
    ::unlink(temp.c_str());
    return fail(std::move(message));
  };
  if (!write_all_to(fd, bytes)) {
    std::string message = errno_text("Could not write " + temp);
    ::close(fd);
    return give_up(std::move(message));
  }
  if (::fsync(fd) != 0) {
    std::string message = errno_text("Could not flush " + temp);
    ::close(fd);
    return give_up(std::move(message));
  }
  if (::close(fd) != 0) return give_up(errno_text("Could not close " + temp));
  if (rename(temp.c_str(), path.c_str()) != 0) return give_up(errno_text("Could not rename " + temp));
  sync_folder(path);
  return {};
}

// ---- the cache's snapshot ----

CacheSnapshot DataCache::snapshot() const {
  return with_read([](const DataCacheInner& s) {
    return CacheSnapshot{s.config, s.last_updated, s.last_sync_time,
                         static_cast<const EntityCaches&>(s)};
  });
}

bool DataCache::dump_to_file(const std::string& path) const {
  try {
    return bool(write_file_atomically(path, snapshot_text(snapshot())));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    // A file that shrank while it was read is as good as truncated: the decoding refuses it.
    text.resize(got);
    out = std::move(text);
  }
  ::close(fd);
  return out;
}

}  // namespace

bool DataCache::load_from_file(const std::string& path) {
  try {
    std::optional<std::string> text = read_whole_file(path);
    if (!text) return false;
    Result<CacheSnapshot> doc = read_snapshot_text(*text);
    text.reset();
    if (!doc) return false;
    CacheSnapshot& snap = *doc;
    return with_write([&](DataCacheInner& s) {
      // A file written for other settings describes another server's data (or another API): refused.
      if (!(s.config == snap.config)) return false;
      s.last_updated = snap.last_updated;
      s.last_sync_time = snap.last_sync_time;
      swap_caches(s, snap.caches);  // the old caches are freed after the section
      s.status = true;
      return true;
    });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int64_t DataCache::get_last_updated() const {
  return with_read(
      [](const DataCacheInner& s) { return s.last_updated ? s.last_updated->unix_seconds() : 0; });
}

int64_t DataCache::get_last_sync_time() const {
  return with_read(
      [](const DataCacheInner& s) { return s.last_sync_time ? s.last_sync_time->unix_seconds() : 0; });
}

// ---- names and numbers ----

MetaData MetaData::from(const DataCacheInner& s) {
  MetaData out;
  out.part_types = s.part_type.data.keys();
  out.boms = s.bom.data.keys();
  out.prjs = s.prj.data.keys();
  out.parts.reserve(out.part_types.size());
  for (const std::string& name : out.part_types) out.parts[name] = s.part_type.keys_inner(name);
  out.sensors = s.sensor.entries().keys();
  out.containers = s.container.data.keys();
  return out;
}

MetaData MetaData::from(const DataCache& cache) {
  return cache.with_read([](const DataCacheInner& s) { return from(s); });
}

}  // namespace qm::data
