#pragma once
// Where the main window opens and how large: its usual size when that fits the screen's work area (the
// screen less the desktop's panels), else as much of it as the work area leaves, so that a small screen
// shows the whole window.
#include <optional>

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// What the window manager's frame adds on each side of the window's client area.
struct FrameEdges {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// None when the client area `wanted` (width and height) fits `work` together with its frame, or when no
// work area is known: the window manager places it. Otherwise the client area cut to what fits, never below
// `least`, and its place: the frame within the work area, centred where there is room, at its top left
// corner where there is none.
std::optional<ScreenRect> fit_window(const ScreenRect& work, const FrameEdges& frame, int wanted_width,
                                     int wanted_height, int least_width, int least_height);
