#include "data/store/snapshot.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "core/file.hpp"
#include "core/log.hpp"
#include "core/quote.hpp"
#include "core/shutdown.hpp"
#include "data/cache/cache_json.hpp"
#include "data/store/sync.hpp"
#include "json/record.hpp"

namespace qm::data {

namespace {
constexpr std::string_view kLogTarget = "qm_api::data";
}  // namespace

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
  v("inventory_unread", s.inventory_unread, json::omit_if_none);
}

// The snapshot's names of the inventory's lists: those of their caches' members.
constexpr std::string_view kListNames[] = {"container", "sensor"};
static_assert(static_cast<size_t>(InventoryList::Containers) == 0 &&
              static_cast<size_t>(InventoryList::Sensors) == 1);

// The lists not read, as the snapshot names them; none when both are read.
std::optional<std::vector<std::string>> unread_lists(const InventoryLists& lists) {
  std::vector<std::string> unread;
  for (size_t i = 0; i < std::size(kListNames); ++i)
    if (!lists.read(InventoryList(i))) unread.emplace_back(kListNames[i]);
  if (unread.empty()) return std::nullopt;
  return unread;
}

// Whether the snapshot holds the list as read: not named among the unread ones.
bool read_in(const CacheSnapshot& snapshot, InventoryList list) {
  if (!snapshot.inventory_unread) return true;
  const std::string_view name = kListNames[static_cast<size_t>(list)];
  return std::find(snapshot.inventory_unread->begin(), snapshot.inventory_unread->end(), name) ==
         snapshot.inventory_unread->end();
}

}  // namespace

QM_JSON_RECORD(CacheSnapshot, snapshot_fields)

std::string snapshot_text(const CacheSnapshot& snapshot) {
  return json::to_text(snapshot, json::Writer::Style::Pretty);
}

Result<CacheSnapshot> read_snapshot_text(std::string_view text) {
  // Outside strings JSON is ASCII, and the strings are checked as they are read: no pass of its own for
  // UTF-8.
  return json::from_text<CacheSnapshot>(text);
}

// ---- the cache's snapshot ----

CacheSnapshot DataCache::snapshot() const {
  return with_read([](const DataCacheInner& s) {
    return CacheSnapshot{s.config, s.last_updated, sync::snapshot_sync_time(s),
                         static_cast<const EntityCaches&>(s), unread_lists(s.inventory_lists)};
  });
}

namespace {

// What a snapshot write reads: the entries pinned as they were, so that the text is written from the
// records themselves, with no lock held and no copy of them made.
//
// Pinning touches every entry, which at a million parts takes tens of milliseconds: so that an edit never
// waits that long, the parts are pinned a slice at a time, each in a read section of its own, after one
// section for the rest; a large type is pinned in pieces, each type's as one version of it. A type may
// then be caught a little later than the others; the file
// stays as good as one caught at once, since the sync after a load starts from the sync time of the first
// section and brings again whatever changed since, as it does for the edits made before a write. When the
// data is replaced as a whole between two sections (a download installed, a clear, another server), the
// write is given up.
struct PinnedSnapshot {
  api::Config config;
  std::optional<DateTime> last_updated;
  std::optional<DateTime> last_sync_time;
  std::optional<std::vector<std::string>> inventory_unread;
  struct Caches {
    cache::PinnedPartTypes part_type;
    cache::PrjCache::Store::Pinned prj;
    cache::BomCache::Store::Pinned bom;
    cache::SensorCache::Store::Pinned sensor;
    cache::ContainerCache::Store::Pinned container;
    cache::ProductionSourceCache::Store::Pinned production_sources;
    cache::ProductionOrderCache::Store::Pinned production_orders;
    cache::ProducedProjectCache::Store::Pinned produced_projects;
    cache::DistributorCache::Store::Pinned distributors;
  } caches;

  // All but the part types' parts; `types` gets the names of the types to pin, in order (none when the
  // catalogue was pinned whole here: a document's repeated names are pinned as they stand).
  static PinnedSnapshot of(const DataCacheInner& s, std::vector<std::string>& types) {
    PinnedSnapshot p{s.config,
                     s.last_updated,
                     sync::snapshot_sync_time(s),
                     unread_lists(s.inventory_lists),
                     {{},
                      s.prj.data.pin(),
                      s.bom.data.pin(),
                      s.sensor.entries().pin(),
                      s.container.data.pin(),
                      s.production_sources.data.pin(),
                      s.production_orders.data.pin(),
                      s.produced_projects.data.pin(),
                      s.distributors.data.pin()}};
    if (s.part_type.data.repeated() > 0)
      p.caches.part_type = s.part_type.pin();
    else
      types = s.part_type.data.keys();
    return p;
  }

  // The part type being pinned over several sections: where its next piece begins, and the catalogue's
  // version when its first piece was pinned.
  struct TypeInPieces {
    bool begun = false;
    size_t place = 0;
    uint64_t catalogue = 0;
    int restarts = 0;  // how often the type was pinned again from its start
  };
  // Restarts after which a type is pinned whole in one section: under edits that never stop, its pieces
  // would never meet.
  static constexpr int kPiecesRestarts = 2;

  // Pins the parts of types[next...] until `slice` parts are pinned (a type counting as one), a large type
  // in pieces over several sections. A type whose pieces would span a change of the catalogue (its places
  // may name other parts then) is pinned again from its start, and after kPiecesRestarts such restarts
  // whole in one section: what was pinned of it goes to `dropped`, to be let go after the section. False
  // when the data is no longer what the first section saw.
  bool pin_types(const DataCacheInner& s, uint64_t generation, const std::vector<std::string>& types,
                 size_t& next, TypeInPieces& piece, size_t slice, cache::PartCache::Store::Pinned& dropped) {
    if (!still_current(s, generation)) return false;
    const uint64_t catalogue = s.versions.of(DataKind::Catalogue);
    if (piece.begun && catalogue != piece.catalogue) {
      dropped = std::move(caches.part_type.data.back().value.parts.data);
      caches.part_type.data.pop_back();
      piece = {false, 0, 0, piece.restarts + 1};
    }
    size_t room = std::max<size_t>(slice, 1);
    while (next < types.size() && room > 0) {
      const std::string& name = types[next];
      const cache::PartTypeDef* def = s.part_type.data.get_value(name);
      // A type removed since the first section is left out, as it would be from a later snapshot.
      if (!def) {
        ++next;
        piece = {};
        continue;
      }
      if (!piece.begun) {
        caches.part_type.data.push_back({name, {def->meta, {{}, def->parts.ptype}}});
        piece = {true, 0, catalogue, piece.restarts};
        --room;
      }
      auto& pinned = caches.part_type.data.back().value.parts.data;
      const size_t before = pinned.size();
      const bool whole = piece.restarts >= kPiecesRestarts;
      def->parts.data.pin_more(pinned, piece.place, whole ? SIZE_MAX : room);
      room -= std::min(room, pinned.size() - before);
      if (piece.place >= def->parts.data.places()) {
        ++next;
        piece = {};
      }
    }
    return true;
  }

  // Whether the state still holds the data set this snapshot was pinned from, and may replace the file.
  bool still_current(const DataCacheInner& s, uint64_t generation) const {
    return s.generation == generation && s.complete && s.config == config;
  }
};

// Parts pinned in one read section: about half a millisecond's work, as long as an edit may wait for them.
constexpr size_t kPinSlice = size_t(1) << 14;

void json_write(json::Writer& w, const PinnedSnapshot& in) {
  json::write_record(w, in, [](auto& s, auto& vis) { snapshot_fields(s, vis); });
}

// The text goes to the file in pieces of this size.
constexpr size_t kWriteChunk = size_t(1) << 20;

// Writes the pieces of the text to the file on a thread of its own, so that the file is written while
// the next piece is being made. A piece is written from where the JSON writer made it, which it leaves
// as it is until it hands on the next one: handing on a piece waits for the one before it.
class BackgroundWrite {
 public:
  explicit BackgroundWrite(const FileSink& out) : out_(out) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the pieces are written as they come.
    }
  }
  ~BackgroundWrite() { finish(); }
  BackgroundWrite(const BackgroundWrite&) = delete;
  BackgroundWrite& operator=(const BackgroundWrite&) = delete;

  // False once a write failed (errno is then that of the failure).
  bool write(std::string_view piece) {
    if (!thread_.joinable()) return !failed_ && out_.write(piece);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_ || failed_; });
    if (failed_) return failure();
    piece_ = piece;
    busy_ = true;
    changed_.notify_all();
    return true;
  }

  // Waits until the pieces given are written; false when one failed.
  bool finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
      }
      thread_.join();
    }
    return failed_ ? failure() : true;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return busy_ || closing_; });
      if (!busy_) return;
      const std::string_view piece = piece_;
      lock.unlock();
      const bool ok = out_.write(piece);
      const int error = errno;
      lock.lock();
      busy_ = false;
      if (!ok) {
        failed_ = true;
        error_ = error;
      }
      changed_.notify_all();
      if (!ok) return;
    }
  }
  bool failure() {
    errno = error_;
    return false;
  }

  const FileSink& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view piece_;
  bool busy_ = false;  // piece_ is being written
  bool closing_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace

bool DataCache::dump_to_file(const std::string& path) const {
  return dump_to_file(path, kPinSlice);
}

bool DataCache::dump_to_file(const std::string& path, size_t pin_slice) const {
  try {
    std::vector<std::string> types;
    uint64_t generation = 0;
    std::optional<PinnedSnapshot> pinned =
        with_read([&](const DataCacheInner& s) -> std::optional<PinnedSnapshot> {
          if (!s.complete) return std::nullopt;
          generation = s.generation;
          return PinnedSnapshot::of(s, types);
        });
    if (!pinned) {
      // Emptied, never filled, a download that failed, or data a new download is to replace: the file
      // keeps the last good data (or, after a hard refresh, stays away).
      log::write(log::Level::Info, kLogTarget,
                 "[qm-api] snapshot not written: the cache holds no complete data set, or one that a new "
                 "download is to replace");
      return false;
    }
    PinnedSnapshot::TypeInPieces piece;
    for (size_t next = 0; next < types.size();) {
      cache::PartCache::Store::Pinned dropped;  // let go after the section
      if (!with_read([&](const DataCacheInner& s) {
            return pinned->pin_types(s, generation, types, next, piece, pin_slice, dropped);
          })) {
        log::write(log::Level::Info, kLogTarget,
                   "[qm-api] snapshot not written: the data was replaced while it was being written");
        return false;
      }
    }
    // The new file takes the old one's name under a read hold, and only while the data it holds is still
    // the cache's: a hard refresh (`mark_clear`, then the file deleted) either comes first, and this write
    // leaves the file away, or waits for the rename and deletes the file it made. The old file is held
    // open across the rename, so that its pages are freed after the hold, when it is released.
    bool replaced = false;
    HeldFile old_file;
    auto rename_if_current = [&](const char* from, const char* to) {
      return with_read([&](const DataCacheInner& s) {
        if (!pinned->still_current(s, generation)) {
          replaced = true;
          errno = ECANCELED;
          return -1;
        }
        old_file = HeldFile::of(to);
        return ::rename(from, to);
      });
    };
    const Status written = write_file_atomically(path, [&](const FileSink& out) {
      BackgroundWrite file(out);
      std::string unused;  // streaming: the writer hands its pieces on from its own buffers
      json::Writer w(
          unused, json::Writer::Style::Pretty, [&](std::string_view piece) { return file.write(piece); },
          kWriteChunk);
      // However this ends, the last piece is written before the writer's buffers go.
      struct Drain {
        BackgroundWrite& file;
        ~Drain() { file.finish(); }
      } drain{file};
      json_write(w, *pinned);
      const bool made = w.finish();
      return file.finish() && made;
    }, rename_if_current);
    old_file.release();  // no lock held
    if (replaced) {
      log::write(log::Level::Info, kLogTarget,
                 "[qm-api] snapshot not written: the data was replaced while it was being written");
      return false;
    }
    if (!written) {
      log::write(log::Level::Error, kLogTarget, "[qm-api] snapshot not written: " + written.error().message);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    log::write(log::Level::Error, kLogTarget, "[qm-api] snapshot not written: out of memory");
    return false;
  }
}

namespace {

// A bound far above any real catalogue's file (a million parts make about 2 GB).
constexpr size_t kMaxSnapshotBytes = size_t(16) << 30;
// The file is read into a room of this size, which the decoding goes through; at each step the reading
// holds at least a stretch ahead of it. A single value longer than that stretch sends the decoding back
// to the start, with the whole file read at once.
constexpr size_t kRoom = size_t(8) << 20;
constexpr size_t kAhead = size_t(2) << 20;
constexpr size_t kStep = size_t(64) << 10;
// At most this many readings of the path, when each time another file is renamed over it meanwhile.
constexpr int kReads = 3;

// Decodes the file as it is read. A fault is placed by its line and column in the whole file, counted
// as the reading moves on; `cut_off` tells a failure where the bytes held ended before the file did, on
// a value longer than the stretch read ahead. The bytes read so far go to `progress`, when given.
Status decode(FileInPieces& file, bool& cut_off, CacheSnapshot& out, CacheProgress* progress) {
  cut_off = false;
  auto advance = [&](size_t at) {
    const size_t dropped = file.advance(at, kAhead);
    if (progress) progress->file_read = file.read();
    return dropped;
  };
  advance(0);
  json::Cursor c(file.text());
  auto read_on = [&](size_t at) {
    const size_t dropped = advance(at);
    c.moved_on(dropped, file.text(), file.first_line(), file.first_column());
  };
  c.on_progress(kStep, read_on);
  json::Reader r;
  if (!json_read(r, c, out)) {
    cut_off = c.failed_at_end() && !file.at_end();
    return fail(std::move(r.error));
  }
  // Only white space may follow the document, however much of it.
  for (;;) {
    if (!c.finish()) return fail(c.error_text());
    if (file.at_end()) return {};
    if (Status same = file.unchanged(); !same) return tl::unexpected(std::move(same.error()));
    read_on(c.mark().pos);
  }
}

}  // namespace

Result<CacheSnapshot> read_snapshot_file(const std::string& path,
                                         const std::function<void(CacheSnapshot&&)>& drop,
                                         CacheProgress* progress) {
  // What a refused reading decoded goes to `drop` when there is one, else it is freed here.
  auto dropped = [&](CacheSnapshot& doc) {
    if (drop) drop(std::move(doc));
    doc = CacheSnapshot{};
  };
  for (int reads = 1;; ++reads) {
    Result<FileInPieces> file = FileInPieces::open(path, kMaxSnapshotBytes, kRoom);
    if (!file) return tl::unexpected(std::move(file.error()));
    if (progress) progress->begin_file(file->size());
    bool cut_off = false;
    CacheSnapshot out;
    Status decoded = decode(*file, cut_off, out, progress);
    if (cut_off && file->unchanged()) {
      // A value longer than the stretch read ahead: decoded again with the whole file at hand (its count
      // of bytes read starts again).
      dropped(out);
      file->restart_whole();
      decoded = decode(*file, cut_off, out, progress);
    }
    // Read while another program wrote to it: a mix of two versions, or a part of one. When another
    // file took its name meanwhile (a second instance's snapshot renamed over it), that one is read.
    Status same = file->unchanged();
    if (same && decoded) return out;
    dropped(out);
    if (same) return tl::unexpected(std::move(decoded.error()));
    if (reads < kReads && file->replaced()) continue;
    return tl::unexpected(std::move(same.error()));
  }
}

namespace {

// Settings as a log line names them: the server and the API version, both quoted short.
std::string settings_label(const api::Config& cfg) {
  return server_label(cfg) + " (API " + quote_outside(cfg.version) + ")";
}

}  // namespace

void DataCache::drop_later(CacheSnapshot&& doc) {
  if (shutdown::begun()) {
    shutdown::leave_to_exit(doc);  // the process gives it back at its end
    return;
  }
  auto held = std::make_unique<CacheSnapshot>(std::move(doc));
  std::lock_guard lock(drop_mutex_);
  if (dropping_.valid()) dropping_.wait();  // the last one's memory is free before more is given up
  try {
    dropping_ = std::async(std::launch::async, [held = std::move(held)]() mutable { held.reset(); });
  } catch (const std::system_error&) {
    // No thread to be had: the records were freed here, with the lambda that held them.
  }
}

bool DataCache::load_from_file(const std::string& path) {
  // The load is the start of the program's work with the file: what a writer killed earlier left beside
  // it goes.
  remove_stale_temporaries(path);
  // The count of bytes read stays once the data is in (all of them, until the data is no longer ready);
  // a reading that fills nothing leaves none behind.
  struct Counted {
    CacheProgress& progress;
    bool installed = false;
    ~Counted() {
      if (!installed) progress.end_file();
    }
  } counted{progress_};
  try {
    const std::string named = "the snapshot " + quote_outside(path);  // as the log names it
    // A new download asked for while the file is read (a hard refresh) wins over the file.
    const uint64_t replace_requests = with_read([](const DataCacheInner& s) { return s.replace_requests; });
    // The records a refused file did decode are freed off this thread: the full download that follows
    // need not wait for that.
    Result<CacheSnapshot> doc = read_snapshot_file(
        path, [this](CacheSnapshot&& partial) { drop_later(std::move(partial)); }, &progress_);
    auto superseded = [&] {
      log::write(log::Level::Info, kLogTarget,
                 "[qm-api] " + named +
                     " is not used: everything is to be downloaded again, as was asked while it was read");
      return false;
    };
    if (!doc) {
      // A hard refresh meanwhile deletes the file, which the reading sees as a change: the refresh is why.
      if (with_read([&](const DataCacheInner& s) { return s.replace_requests != replace_requests; }))
        return superseded();
      // None yet is the first start with these settings (or the first after a hard refresh), no fault.
      if (doc.error().kind == ErrorKind::NotFound) {
        log::write(log::Level::Info, kLogTarget, "[qm-api] " + named + " does not exist yet");
        return false;
      }
      // Stopped by the program's end, it is no fault of the file's.
      log::write(shutdown::begun() ? log::Level::Info : log::Level::Warn, kLogTarget,
                 "[qm-api] " + named + " cannot be read: " + doc.error().message);
      return false;
    }
    CacheSnapshot& snap = *doc;
    if (shutdown::begun()) {
      // Installed now, it would only be written back at the end. Nor is it freed on the way out.
      shutdown::leave_to_exit(snap);
      log::write(log::Level::Info, kLogTarget, "[qm-api] " + named + " is not used: the program is closing");
      return false;
    }
    enum class Outcome { Installed, Superseded, OtherSettings } outcome = Outcome::Installed;
    api::Config ours;
    with_write([&](DataCacheInner& s) {
      if (s.replace_requests != replace_requests) {
        outcome = Outcome::Superseded;
        return;
      }
      // A file written for other settings describes another server's data (or another API): refused.
      if (!(s.config == snap.config)) {
        outcome = Outcome::OtherSettings;
        ours = s.config;
        return;
      }
      s.last_updated = snap.last_updated;
      s.last_sync_time = snap.last_sync_time;
      // The inventory last known, as far as it had been read when the file was written: a list not read
      // then is read by the next refresh.
      for (const InventoryList list : {InventoryList::Containers, InventoryList::Sensors})
        s.inventory_lists.loaded(list, read_in(snap, list));
      swap_caches(s, snap.caches);  // the old caches are freed after the section
      s.status = true;
      s.complete = true;
    });
    switch (outcome) {
      case Outcome::Installed:
        counted.installed = true;
        return true;
      case Outcome::Superseded:
        return superseded();
      case Outcome::OtherSettings:
        log::write(log::Level::Warn, kLogTarget,
                   "[qm-api] " + named + " is not used: it was written for " + settings_label(snap.config) +
                       ", and the cache is set for " + settings_label(ours));
        return false;
    }
    return false;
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
