#pragma once
// The snapshot file that carries the cache over a restart, and the lists the interface's name and number
// getters read.
//
//     cache.dump_to_file(path);        // copy under the read lock, then encode and write with no lock
//     other.load_from_file(path);      // decode with no lock, then swap in under the write lock
//
// The file is pretty JSON (two-space indent, no final newline) with the members "config",
// "last_updated", "last_sync_time" and the nine caches in their keyed-cache form, and, only when a list of
// the inventory had not been read when it was written, "inventory_unread": the names of those caches
// ("container", "sensor"). A file without it (all earlier files) holds an inventory that was read; earlier
// builds pass over the member, as over any they do not know. It is written to a
// new temporary file in the same folder, flushed to disk and renamed over the old file, so a crash or a
// full disk leaves either the old document or the new one, never a mix.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/config.hpp"
#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/file.hpp"
#include "data/store/data_cache.hpp"
#include "json/fwd.hpp"

namespace qm::data {

struct CacheSnapshot {
  api::Config config;
  std::optional<DateTime> last_updated;
  // Where a sync after a load starts: the cache's sync time, or the start of the list that held a change
  // the last sync carried over to the next (sync::snapshot_sync_time), so that the file misses none.
  std::optional<DateTime> last_sync_time;
  EntityCaches caches;
  // The caches of the inventory's lists not read when the snapshot was taken ("container", "sensor"; a
  // name of another cache is passed over); none when both were.
  std::optional<std::vector<std::string>> inventory_unread;

  bool operator==(const CacheSnapshot&) const = default;
};

bool json_read(json::Reader& r, json::Value& v, CacheSnapshot& out);
bool json_read(json::Reader& r, json::Cursor& c, CacheSnapshot& out);
void json_write(json::Writer& w, const CacheSnapshot& in);

// The file's text.
std::string snapshot_text(const CacheSnapshot& snapshot);
// Reads a whole file's text: valid UTF-8, one snapshot object, nothing but white space after it.
Result<CacheSnapshot> read_snapshot_text(std::string_view text);
// The same from the file at `path`, which must be a regular file: refused when it changed while it was
// read, unless another file took the path meanwhile (renamed over it), which is then read instead. What a
// refused reading decoded goes to `drop`, when given, to be freed elsewhere. With `progress`, each reading
// of the file counts its bytes there as they are read (`begin_file`, `file_read`).
Result<CacheSnapshot> read_snapshot_file(const std::string& path,
                                         const std::function<void(CacheSnapshot&&)>& drop = {},
                                         CacheProgress* progress = nullptr);

// Names and numbers of what the cache holds, in cache order, taken in one read section.
struct MetaData {
  std::vector<std::string> part_types;
  std::vector<int64_t> boms;
  std::vector<int64_t> prjs;
  std::unordered_map<std::string, std::vector<int64_t>> parts;  // by part-type name
  std::vector<std::string> sensors;
  std::vector<int64_t> containers;

  static MetaData from(const DataCache& cache);
  static MetaData from(const DataCacheInner& state);
};

}  // namespace qm::data
