// Small X11 helper for the window tests:
//   x11_window_tool shot <window-id|root> <out.png> [RRGGBB ...]
//       writes the window's pixels as a PNG (none for "-") and checks that each given colour covers some
//       pixels
//   x11_window_tool dark <window-id> <x0> <y0> <x1> <y1> <level>
//       prints "<min x> <max x> <min y> <max y> <count>" of the pixels in the rectangle whose red, green and
//       blue are all at most <level> (0-255: text on a light background), or "-1 -1 -1 -1 0" for none
//   x11_window_tool close <window-id>
//       asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "png_file.hpp"

namespace {

// The pixel at x, y starts at byte (y * width + x) * 3, as red, green, blue, with no padding
// between rows.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // row by row, top first
};

// Copies the whole window into out, which is changed only once the image has been fetched.
bool ReadPixels(Display* dpy, Window win, Pixels& out) {
  XWindowAttributes attr;
  if (!XGetWindowAttributes(dpy, win, &attr)) {
    std::fprintf(stderr, "no such window\n");
    return false;
  }
  XImage* img = XGetImage(dpy, win, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
  if (img == nullptr) {
    std::fprintf(stderr, "cannot read the window's pixels\n");
    return false;
  }
  out.width = attr.width;
  out.height = attr.height;
  out.rgb.assign((size_t)attr.width * attr.height * 3, 0);
  for (int y = 0; y < attr.height; y++) {
    for (int x = 0; x < attr.width; x++) {
      // The masks say where each channel lies in the pixel value: with a red mask of 0xff0000 the
      // shift is 16, so 0x3366cc gives a red of 0x33.
      const unsigned long p = XGetPixel(img, x, y);
      unsigned char* o = &out.rgb[((size_t)y * attr.width + x) * 3];
      o[0] = (unsigned char)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = (unsigned char)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = (unsigned char)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  }
  // Frees the image together with its own pixel data; out already holds a copy.
  XDestroyImage(img);
  return true;
}

// Counts failures instead of stopping at the first, so one run reports on each colour asked for
// even when the PNG could not be written. Any failure makes the exit status 1.
int Shot(Display* dpy, Window win, const char* out, int ncolours, char** colours) {
  Pixels px;
  if (!ReadPixels(dpy, win, px)) return 1;
  const std::vector<unsigned char>& rgb = px.rgb;
  std::set<unsigned> distinct;
  // Packs the three bytes into one number, so that the set's size is the count of different
  // colours.
  for (size_t k = 0; k + 2 < rgb.size(); k += 3)
    distinct.insert((unsigned)rgb[k] << 16 | (unsigned)rgb[k + 1] << 8 | rgb[k + 2]);
  int failures = 0;
  const bool write = std::strcmp(out, "-") != 0;
  if (write && !WritePng(out, rgb.data(), px.width, px.height, 3, /*bottom_up=*/false)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    failures++;
  }
  std::printf("%zu distinct colours in %dx%d%s%s\n", distinct.size(), px.width, px.height,
              write ? ", written to " : "", write ? out : "");
  for (int i = 0; i < ncolours; i++) {
    const unsigned want = (unsigned)std::strtoul(colours[i], nullptr, 16);
    const int r = (int)(want >> 16 & 0xff), g = (int)(want >> 8 & 0xff), b = (int)(want & 0xff);
    long n = 0;
    // Each channel may be off by 2 and still match: a wanted red of 0x33 (51) accepts 49 to 53.
    // The comparison adds 1 or 0 to the count.
    for (size_t k = 0; k + 2 < rgb.size(); k += 3)
      n += std::abs(rgb[k] - r) <= 2 && std::abs(rgb[k + 1] - g) <= 2 && std::abs(rgb[k + 2] - b) <= 2;
    std::printf("colour %06x: %ld px\n", want, n);
    if (n == 0) failures++;
  }
  return failures == 0 ? 0 : 1;
}

// Expects five arguments, which main has counted. Finding no dark pixel is an answer, not a
// failure, so the exit status is still 0.
int Dark(Display* dpy, Window win, char** args) {
  Pixels px;
  if (!ReadPixels(dpy, win, px)) return 1;
  // Both corners belong to the rectangle, and it is cut to the window's pixels. One that lies
  // wholly outside leaves the loops nothing to visit, and the initial -1 values are printed.
  const int x0 = std::max(0, std::atoi(args[0])), y0 = std::max(0, std::atoi(args[1]));
  const int x1 = std::min(px.width - 1, std::atoi(args[2])), y1 = std::min(px.height - 1, std::atoi(args[3]));
  const int level = std::atoi(args[4]);
  int min_x = -1, max_x = -1, min_y = -1, max_y = -1;
  long count = 0;
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) {
      const unsigned char* p = &px.rgb[((size_t)y * px.width + x) * 3];
      if (p[0] > level || p[1] > level || p[2] > level) continue;
      // Every row starts again from the left, so x needs comparing both ways. Rows come top to
      // bottom, so the first hit settles min_y and the latest one is max_y.
      if (min_x < 0 || x < min_x) min_x = x;
      max_x = std::max(max_x, x);
      if (min_y < 0) min_y = y;
      max_y = y;
      count++;
    }
  }
  std::printf("%d %d %d %d %ld\n", min_x, max_x, min_y, max_y, count);
  return 0;
}

// Only sends the request; it does not wait for the window to go away.
int Close(Display* dpy, Window win) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  if (!XSendEvent(dpy, win, False, NoEventMask, &ev)) return 1;
  XSync(dpy, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Counts include the program's name: dark needs exactly its window and five numbers, shot at
  // least an output name. The modes index argv without checking again.
  if (argc < 3 || (std::strcmp(argv[1], "shot") == 0 && argc < 4) ||
      (std::strcmp(argv[1], "dark") == 0 && argc != 8)) {
    std::fprintf(
        stderr,
        "usage: %s shot <window> <out.png> [RRGGBB...] | dark <window> x0 y0 x1 y1 level | close <window>\n",
        argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  // Base 0 takes the id in decimal or with a 0x prefix, so 0x1c00007 and 29360135 name the same
  // window.
  const Window win =
      std::strcmp(argv[2], "root") == 0 ? DefaultRootWindow(dpy) : (Window)std::strtoul(argv[2], nullptr, 0);
  // Stays 2, the status for wrong usage, when the mode is none of the three below.
  int rc = 2;
  if (std::strcmp(argv[1], "shot") == 0)
    rc = Shot(dpy, win, argv[3], argc - 4, argv + 4);
  else if (std::strcmp(argv[1], "dark") == 0)
    rc = Dark(dpy, win, argv + 3);
  else if (std::strcmp(argv[1], "close") == 0)
    rc = Close(dpy, win);
  XCloseDisplay(dpy);
  return rc;
}
