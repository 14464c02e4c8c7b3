#pragma once
// A walk over many cached parts (every part type's, or one type's), taken a slice at a time: each slice
// is a read section of its own that ends once it has lasted about a millisecond, so that a writer (the
// window's own calls among them) waits for the walk that long at most, however long the walk and however
// many walks run at once (the cache's lock lets a waiting writer in before new readers). What the walk
// answers is still the answer for one version of the catalogue: when the catalogue changed between two
// slices, the walk begins again (and after a few beginnings, while the catalogue keeps changing faster
// than the walk goes, it pins the walked parts in one longer section and visits them with no lock held).
//
//     struct NoMpn {
//       Gathered<int64_t> ipns;
//       void start(const DataCacheInner&, const WalkTypes&, size_t parts) {}   // in the first slice
//       void part(uint32_t type, const PartEntry& e) { if (e.value.mpn.empty()) ipns.push_back(e.key); }
//       void reset() { ipns.clear(); }                            // the walk begins again
//     } no_mpn;
//     Result<std::optional<WalkTypes>> types = walk_parts(cache, PartWalk{}, no_mpn);
//
// `part` reads only the entry it is given (and what `start` kept): whatever else the walk needs, the
// stock of the parts say, `start` copies in the walk's first section, so that a change of it cannot
// start the walk again. Once the program's end has begun, the walk stops between two slices with the
// error Ended: its answer is for no frame, and the way out would wait for it. It stops the same way,
// with the error Stopped, once the test its thread registered (`WalkStopScope`, `cache_walks_stop_when`)
// says its answer is no longer wanted.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/shutdown.hpp"
#include "data/store/data_cache.hpp"

namespace qm::data {

using PartEntry = cache::Item<int64_t, parts::Part>;
// The part types a walk went over, in the order walked; a part's `type` is its place in this list.
using WalkTypes = std::vector<std::string>;

// What the walks of one thread heed besides the program's end: a test of the caller's, asked between two
// slices with no lock held, saying that the answer is no longer wanted.
struct WalkStop {
  bool (*stopped)(void* context) = nullptr;
  void* context = nullptr;
};
// Registers `stop` for the calling thread's walks (an empty one for none); returns the one before.
WalkStop set_thread_walk_stop(WalkStop stop);
// Whether the calling thread's walks are to stop: the program's end has begun, or its test says so.
bool walk_stop_asked();
// The error of a walk that stopped: Ended at the program's end, else Stopped.
tl::unexpected<Error> walk_stopped();

// The calling thread's walks heed `stop` while it lives; the one before comes back after.
class WalkStopScope {
 public:
  explicit WalkStopScope(WalkStop stop) : before_(set_thread_walk_stop(stop)) {}
  ~WalkStopScope() { set_thread_walk_stop(before_); }
  WalkStopScope(const WalkStopScope&) = delete;
  WalkStopScope& operator=(const WalkStopScope&) = delete;

 private:
  WalkStop before_;
};

// How long one slice of a walk may hold the read lock.
inline constexpr std::chrono::microseconds kWalkSlice{1000};

// How a walk is cut into slices.
struct WalkPace {
  std::chrono::microseconds slice = kWalkSlice;
  // Runs after each slice, the last one included, with no lock held (tests change the data there).
  std::function<void()> after_slice;
};

// Which parts a walk visits: the parts of each walked type in the type's own order.
struct PartWalk {
  enum class Order {
    Cache,   // the part types in the catalogue's order
    ByName,  // by name
  };
  // Only the first part type of exactly this name; every type when none.
  std::optional<std::string_view> only;
  Order order = Order::Cache;
  WalkPace pace;
};

namespace walk_detail {

// Where a walk is, and what it began from.
struct Position {
  std::vector<uint32_t> types;  // the walked types' places in the catalogue, in walk order
  size_t type = 0;              // the type being walked (index into `types`)
  size_t part = 0;              // the next place among its parts
  size_t parts = 0;             // how many parts the walked types hold
  uint64_t catalogue = 0;       // the catalogue's version when the walk began
  uint64_t generation = 0;      // and the data set's
};

// Begins the walk from the start: the types to walk and their names; false when `how.only` names no
// cached type.
bool begin(const DataCacheInner& s, const PartWalk& how, Position& at, WalkTypes& names);
// Whether the catalogue is still what the walk began from.
bool unchanged(const DataCacheInner& s, const Position& at);

// Parts walked between two looks at the clock.
inline constexpr size_t kLookEvery = 64;

}  // namespace walk_detail

// What a walk gathers, kept in pieces: adding a value never moves those gathered before (as a vector's
// growth would, under the lock, at a million values). A walk that knows how many values it may gather (one
// for each part, at most) makes room for them in one piece first: memory only reserved, touched as it is
// filled. Flattened once the walk is over, which moves nothing when there is one piece.
template <class T>
class Gathered {
 public:
  // Room for `n` values in the first piece; called before the first value.
  void room(size_t n) {
    if (pieces_.empty() && n > 0) pieces_.emplace_back().reserve(n);
  }
  void push_back(T value) {
    if (pieces_.empty() || pieces_.back().size() == pieces_.back().capacity()) {
      // Small at first (a search finds a few), then pieces of a fixed size.
      const size_t size = pieces_.empty() ? kFirstPiece : std::min(kPiece, 2 * pieces_.back().capacity());
      pieces_.emplace_back().reserve(size);
    }
    pieces_.back().push_back(std::move(value));
  }
  void clear() { pieces_.clear(); }
  // The values in the order added.
  std::vector<T> flatten() && {
    if (pieces_.size() == 1) return std::move(pieces_.front());
    std::vector<T> out;
    size_t n = 0;
    for (const auto& piece : pieces_) n += piece.size();
    out.reserve(n);
    for (auto& piece : pieces_) {
      std::move(piece.begin(), piece.end(), std::back_inserter(out));
      std::vector<T>().swap(piece);
    }
    return out;
  }

 private:
  static constexpr size_t kFirstPiece = 16;
  static constexpr size_t kPiece = 4096;
  std::vector<std::vector<T>> pieces_;
};

namespace walk_detail {

// Restarts after which a walk stops walking in slices: while the catalogue changes faster than a walk
// goes, slices would begin again without end.
inline constexpr int kSlicedWalks = 3;

template <class Visitor>
bool visitor_done(const Visitor& v) {
  if constexpr (requires { v.done(); })
    return v.done();
  else
    return false;
}

// The walk in two steps, for a catalogue that keeps changing under slices: every walked part pinned in
// one read section (tens of milliseconds at a million parts, the price of an answer for one version
// then), visited with no lock held.
template <class Visitor>
Result<std::optional<WalkTypes>> walk_pinned(const DataCache& cache, const PartWalk& how, Visitor& visitor) {
  using Pinned = cache::PartCache::Store::Pinned;
  WalkTypes names;
  std::vector<Pinned> pinned;
  const bool found = cache.with_read([&](const DataCacheInner& s) {
    Position at;
    if (!begin(s, how, at, names)) return false;
    visitor.start(s, std::as_const(names), at.parts);
    pinned.reserve(at.types.size());
    for (uint32_t place : at.types) pinned.push_back(s.part_type.data.at_place(place)->value.parts.data.pin());
    return true;
  });
  if (!found) return std::nullopt;
  size_t walked = 0;
  for (size_t type = 0; type < pinned.size(); ++type) {
    for (const PartEntry& e : pinned[type]) {
      if (++walked % 4096 == 0 && walk_stop_asked()) return walk_stopped();
      visitor.part(uint32_t(type), e);
      if (visitor_done(visitor)) return std::optional<WalkTypes>(std::move(names));
    }
  }
  return std::optional<WalkTypes>(std::move(names));
}

}  // namespace walk_detail

// Calls visitor.start(s, types, parts) in the walk's first slice (`parts`: how many the walked types hold),
// then visitor.part(type, entry) for every part of the walked types, type after type, until a visitor
// with a `done()` says it is done. When the catalogue changed between two slices, visitor.reset() drops
// what was gathered (with no lock held, as what was gathered may be large) and the walk begins again;
// after a few such beginnings it pins the walked parts in one section instead (walk_detail::walk_pinned).
// The types walked; none when `how.only` names no cached type; the error Ended once the program's end has
// begun, Stopped once the thread's test says the answer is no longer wanted.
template <class Visitor>
Result<std::optional<WalkTypes>> walk_parts(const DataCache& cache, const PartWalk& how, Visitor& visitor) {
  using Clock = std::chrono::steady_clock;
  enum class Step { More, Done, Changed, NoType };
  walk_detail::Position at;
  WalkTypes names;
  bool begun = false;
  for (int walks = 1;;) {
    if (walk_stop_asked()) return walk_stopped();
    if (walks > walk_detail::kSlicedWalks) return walk_detail::walk_pinned(cache, how, visitor);
    const Step step = cache.with_read([&](const DataCacheInner& s) {
      const Clock::time_point until = Clock::now() + how.pace.slice;
      if (begun && !walk_detail::unchanged(s, at)) return Step::Changed;
      if (!begun) {
        if (!walk_detail::begin(s, how, at, names)) return Step::NoType;
        begun = true;
        visitor.start(s, std::as_const(names), at.parts);
      }
      size_t look = walk_detail::kLookEvery;  // parts until the next look at the clock
      for (; at.type < at.types.size(); ++at.type, at.part = 0) {
        const auto* type = s.part_type.data.at_place(at.types[at.type]);
        if (!type) continue;  // not while the catalogue is unchanged
        const auto& parts = type->value.parts.data;
        const uint32_t index = uint32_t(at.type);
        bool done = false, late = false;
        at.part = parts.each_from(at.part, [&](const PartEntry& e) {
          visitor.part(index, e);
          if (walk_detail::visitor_done(visitor)) return !(done = true);
          if (--look > 0) return true;
          look = walk_detail::kLookEvery;
          return !(late = Clock::now() >= until);
        });
        if (done) return Step::Done;
        if (late) return Step::More;
      }
      return Step::Done;
    });
    if (how.pace.after_slice) how.pace.after_slice();
    switch (step) {
      case Step::NoType:
        return std::nullopt;
      case Step::Done:
        return std::optional<WalkTypes>(std::move(names));
      case Step::Changed:
        visitor.reset();
        begun = false;
        ++walks;
        break;
      case Step::More:
        break;
    }
  }
}

// What pick(entry) gives for each walked part, those that hold a value, in walk order (`one_each`: room made
// for a value from every part); none when `how.only` names no cached type; the error Ended once the
// program's end has begun.
template <class T, class Pick>
Result<std::optional<std::vector<T>>> collect_parts(const DataCache& cache, const PartWalk& how, Pick pick,
                                                    bool one_each = false) {
  struct Collect {
    Pick& pick;
    bool one_each;
    Gathered<T> found;
    void start(const DataCacheInner&, const WalkTypes&, size_t parts) {
      if (one_each) found.room(parts);
    }
    void part(uint32_t, const PartEntry& e) {
      if (std::optional<T> got = pick(e)) found.push_back(std::move(*got));
    }
    void reset() { found.clear(); }
  } collect{pick, one_each, {}};
  Result<std::optional<WalkTypes>> walked = walk_parts(cache, how, collect);
  if (!walked) return tl::unexpected(std::move(walked.error()));
  if (!*walked) return std::nullopt;
  return std::optional<std::vector<T>>(std::move(collect.found).flatten());
}

// How many of the walked parts keep(part) accepts; none and failures as collect_parts.
template <class Keep>
Result<std::optional<size_t>> count_parts(const DataCache& cache, const PartWalk& how, Keep keep) {
  struct Count {
    Keep& keep;
    size_t n = 0;
    void start(const DataCacheInner&, const WalkTypes&, size_t) {}
    void part(uint32_t, const PartEntry& e) { n += keep(e.value) ? 1 : 0; }
    void reset() { n = 0; }
  } count{keep};
  Result<std::optional<WalkTypes>> walked = walk_parts(cache, how, count);
  if (!walked) return tl::unexpected(std::move(walked.error()));
  if (!*walked) return std::nullopt;
  return std::optional<size_t>(count.n);
}

// Copies of the walked parts that keep(part) accepts, in walk order; none and failures as collect_parts.
template <class Keep>
Result<std::optional<std::vector<parts::Part>>> copy_parts(const DataCache& cache, const PartWalk& how, Keep keep,
                                                           bool one_each = false) {
  return collect_parts<parts::Part>(
      cache, how,
      [&](const PartEntry& e) { return keep(e.value) ? std::optional<parts::Part>(e.value) : std::nullopt; },
      one_each);
}

}  // namespace qm::data
