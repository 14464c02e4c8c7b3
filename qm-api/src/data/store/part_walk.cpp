/*
 * Gives a sliced walk its start and the checks it makes before going on: whether to stop, and
 * whether its saved places still hold. `begin` fills a Position inside a read section, and
 * `unchanged` must pass in a later section before those places are used. The stop test is kept per
 * thread, so one thread's walks do not heed another's.
 */
#include "data/store/part_walk.hpp"

#include <algorithm>
#include <utility>

namespace qm::data {

namespace {

thread_local WalkStop t_walk_stop;

}  // namespace

WalkStop set_thread_walk_stop(WalkStop stop) {
  return std::exchange(t_walk_stop, stop);
}

bool walk_stop_asked() {
  return shutdown::begun() || (t_walk_stop.stopped != nullptr && t_walk_stop.stopped(t_walk_stop.context));
}

tl::unexpected<Error> walk_stopped() {
  // Asked again here, so a shutdown that began after the thread's own test said stop is still
  // reported as Ended.
  if (shutdown::begun()) return shutdown::ended();
  return fail("Stopped: the answer is no longer wanted", ErrorKind::Stopped);
}

}  // namespace qm::data

namespace qm::data::walk_detail {

bool begin(const DataCacheInner& s, const PartWalk& how, Position& at, WalkTypes& names) {
  const auto& types = s.part_type.data;
  at = Position{{}, 0, 0, 0, s.versions.of(DataKind::Catalogue), s.generation};
  names.clear();
  if (how.only) {
    const std::optional<size_t> place = types.place_of(*how.only);
    if (!place) return false;
    at.types.push_back(uint32_t(*place));
  } else {
    at.types.reserve(types.len());
    // A place may be empty, so the kept indexes can have gaps: of three places with the middle one
    // empty, 0 and 2 are walked.
    for (size_t place = 0; place < types.places(); ++place)
      if (types.at_place(place)) at.types.push_back(uint32_t(place));
    if (how.order == PartWalk::Order::ByName) {
      // Stable: a document's repeated names keep their order.
      std::stable_sort(at.types.begin(), at.types.end(), [&](uint32_t a, uint32_t b) {
        return types.at_place(a)->key < types.at_place(b)->key;
      });
    }
  }
  names.reserve(at.types.size());
  for (uint32_t place : at.types) {
    const auto* type = types.at_place(place);
    names.push_back(type->key);
    at.parts += type->value.parts.data.len();
  }
  return true;
}

bool unchanged(const DataCacheInner& s, const Position& at) {
  return s.versions.of(DataKind::Catalogue) == at.catalogue && s.generation == at.generation;
}

}  // namespace qm::data::walk_detail
