/*
 * Subtracts the frame from the work area, clamps the wanted size to the room left and centres the
 * result there.
 */
#include "app/window_fit.hpp"

#include <algorithm>

std::optional<ScreenRect> fit_window(const ScreenRect& work, const FrameEdges& frame, int wanted_width,
                                     int wanted_height, int least_width, int least_height) {
  if (work.width <= 0 || work.height <= 0) return std::nullopt;  // no work area known
  const int room_width = work.width - frame.left - frame.right;
  const int room_height = work.height - frame.top - frame.bottom;
  if (wanted_width <= room_width && wanted_height <= room_height) return std::nullopt;
  ScreenRect place;
  // The least size wins over the room: with 600 of room, 1280 wanted and 640 least, the width is
  // 640, wider than the room.
  place.width = std::max(least_width, std::min(wanted_width, room_width));
  place.height = std::max(least_height, std::min(wanted_height, room_height));
  place.x = work.x + frame.left + std::max(0, (room_width - place.width) / 2);
  place.y = work.y + frame.top + std::max(0, (room_height - place.height) / 2);
  return place;
}
