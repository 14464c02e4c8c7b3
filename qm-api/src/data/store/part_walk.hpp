#pragma once
// A walk over many cached parts (every part type's, or one type's), taken a slice at a time: each slice
// is a read section of its own that ends once it has lasted about a millisecond, so that a writer (the
// window's own calls among them) waits for the walk that long at most, however long the walk and however
// many walks run at once (the cache's lock lets a waiting writer in before new readers). What the walk
// answers is still the answer for one version of the catalogue: when the catalogue changed between two
// slices, the walk begins again.
//
//     struct NoMpn {
//       Gathered<int64_t> ipns;
//       void start(const DataCacheInner&, const WalkTypes&) {}   // in the first slice
//       void part(uint32_t type, const PartEntry& e) { if (e.value.mpn.empty()) ipns.push_back(e.key); }
//       void reset() { ipns.clear(); }                            // the walk begins again
//     } no_mpn;
//     Result<std::optional<WalkTypes>> types = walk_parts(cache, PartWalk{}, no_mpn);
//
// `part` reads only the entry it is given (and what `start` kept): whatever else the walk needs, the
// stock of the parts say, `start` copies in the walk's first section, so that a change of it cannot
// start the walk again. Once the program's end has begun, the walk stops between two slices with the
// error Ended: its answer is for no frame, and the way out would wait for it.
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

// What a walk gathers, kept in pieces of a fixed size: adding a value never moves those gathered before
// (as a vector's growth would, under the lock, at a million values). Flattened once the walk is over.
template <class T>
class Gathered {
 public:
  void push_back(T value) {
    if (pieces_.empty() || pieces_.back().size() == kPiece) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPiece);
    }
    pieces_.back().push_back(std::move(value));
  }
  void clear() { pieces_.clear(); }
  // The values in the order added.
  std::vector<T> flatten() && {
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
  static constexpr size_t kPiece = 4096;
  std::vector<std::vector<T>> pieces_;
};

// Calls visitor.start(s, types) in the walk's first slice, then visitor.part(type, entry) for every part
// of the walked types, type after type. When the catalogue changed between two slices, visitor.reset()
// drops what was gathered (with no lock held, as what was gathered may be large) and the walk begins
// again. The types walked; none when `how.only` names no cached type; the error Ended once the program's
// end has begun.
template <class Visitor>
Result<std::optional<WalkTypes>> walk_parts(const DataCache& cache, const PartWalk& how, Visitor& visitor) {
  using Clock = std::chrono::steady_clock;
  enum class Step { More, Done, Changed, NoType };
  walk_detail::Position at;
  WalkTypes names;
  bool begun = false;
  for (;;) {
    if (shutdown::begun()) return shutdown::ended();
    const Step step = cache.with_read([&](const DataCacheInner& s) {
      const Clock::time_point until = Clock::now() + how.pace.slice;
      if (begun && !walk_detail::unchanged(s, at)) return Step::Changed;
      if (!begun) {
        if (!walk_detail::begin(s, how, at, names)) return Step::NoType;
        begun = true;
        visitor.start(s, std::as_const(names));
      }
      size_t walked = 0;
      for (; at.type < at.types.size(); ++at.type, at.part = 0) {
        const auto* type = s.part_type.data.at_place(at.types[at.type]);
        if (!type) continue;  // not while the catalogue is unchanged
        const auto& parts = type->value.parts.data;
        const uint32_t index = uint32_t(at.type);
        for (const size_t places = parts.places(); at.part < places;) {
          if (const PartEntry* e = parts.at_place(at.part++)) visitor.part(index, *e);
          if (++walked % walk_detail::kLookEvery == 0 && Clock::now() >= until) return Step::More;
        }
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
        break;
      case Step::More:
        break;
    }
  }
}

// What pick(entry) gives for each walked part, those that hold a value, in walk order; none when
// `how.only` names no cached type; the error Ended once the program's end has begun.
template <class T, class Pick>
Result<std::optional<std::vector<T>>> collect_parts(const DataCache& cache, const PartWalk& how, Pick pick) {
  struct Collect {
    Pick& pick;
    Gathered<T> found;
    void start(const DataCacheInner&, const WalkTypes&) {}
    void part(uint32_t, const PartEntry& e) {
      if (std::optional<T> got = pick(e)) found.push_back(std::move(*got));
    }
    void reset() { found.clear(); }
  } collect{pick, {}};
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
    void start(const DataCacheInner&, const WalkTypes&) {}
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
Result<std::optional<std::vector<parts::Part>>> copy_parts(const DataCache& cache, const PartWalk& how, Keep keep) {
  return collect_parts<parts::Part>(cache, how, [&](const PartEntry& e) {
    return keep(e.value) ? std::optional<parts::Part>(e.value) : std::nullopt;
  });
}

}  // namespace qm::data
