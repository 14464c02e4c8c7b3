// The main window's first size and place on screens of several sizes.
#include <gtest/gtest.h>

#include "app/window_fit.hpp"

namespace {

TEST(WindowFit, TheWindowOpensWithinTheScreensWorkArea) {
  struct Case {
    const char* screen;
    ScreenRect work;
    FrameEdges frame;
    bool moved;
    ScreenRect place;  // when moved
  };
  // Each place is the area inside the frame's edges. With the panel, 741 less edges of 30 and 1
  // leaves a height of 710; the spare width, 1366 - 2 - 1280 = 84, is halved, so x is 42 + 1 = 43,
  // and y is 27 + 30 = 57.
  const Case cases[] = {
      {"large: as it is", {0, 0, 1920, 1040}, {0, 30, 0, 0}, false, {}},
      {"exactly its size", {0, 0, 1280, 720}, {}, false, {}},
      {"a panel and a title bar leave too little height",
       {0, 27, 1366, 741},
       {1, 30, 1, 1},
       true,
       {43, 57, 1280, 710}},
      {"too narrow and too low", {0, 0, 1024, 600}, {}, true, {0, 0, 1024, 600}},
      {"a second screen to the right", {1920, 0, 1024, 768}, {2, 20, 2, 2}, true, {1922, 33, 1020, 720}},
      {"smaller than the smallest window", {0, 0, 600, 400}, {}, true, {0, 0, 640, 480}},
      {"no work area known", {0, 0, 0, 0}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const std::optional<ScreenRect> place = fit_window(c.work, c.frame, 1280, 720, 640, 480);
    // A mismatch ends the whole test here, before the members of an empty place could be read.
    ASSERT_EQ(place.has_value(), c.moved);
    if (!place) continue;
    EXPECT_EQ(place->x, c.place.x);
    EXPECT_EQ(place->y, c.place.y);
    EXPECT_EQ(place->width, c.place.width);
    EXPECT_EQ(place->height, c.place.height);
  }
}

}  // namespace
