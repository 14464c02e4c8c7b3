// Small X11 helper for the window tests:
//   x11_window_tool shot <window-id|root> <out.png> [RRGGBB ...]
//       writes the window's pixels as a PNG and checks that each given colour covers some pixels
//   x11_window_tool close <window-id>
//       asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "png_file.hpp"

namespace {

int Shot(Display* dpy, Window win, const char* out, int ncolours, char** colours) {
  XWindowAttributes attr;
  if (!XGetWindowAttributes(dpy, win, &attr)) {
    std::fprintf(stderr, "no such window\n");
    return 1;
  }
  XImage* img = XGetImage(dpy, win, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
  if (img == nullptr) {
    std::fprintf(stderr, "cannot read the window's pixels\n");
    return 1;
  }
  std::vector<unsigned char> rgb((size_t)attr.width * attr.height * 3);
  std::set<unsigned> distinct;
  for (int y = 0; y < attr.height; y++) {
    for (int x = 0; x < attr.width; x++) {
      const unsigned long p = XGetPixel(img, x, y);
      unsigned char* o = &rgb[((size_t)y * attr.width + x) * 3];
      o[0] = (unsigned char)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = (unsigned char)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = (unsigned char)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
      distinct.insert((unsigned)o[0] << 16 | (unsigned)o[1] << 8 | o[2]);
    }
  }
  XDestroyImage(img);
  int failures = 0;
  if (!WritePng(out, rgb.data(), attr.width, attr.height, 3, /*bottom_up=*/false)) {
    std::fprintf(stderr, "cannot write %s\n", out);
    failures++;
  }
  std::printf("%zu distinct colours in %dx%d, written to %s\n", distinct.size(), attr.width, attr.height,
              out);
  for (int i = 0; i < ncolours; i++) {
    const unsigned want = (unsigned)std::strtoul(colours[i], nullptr, 16);
    const int r = (int)(want >> 16 & 0xff), g = (int)(want >> 8 & 0xff), b = (int)(want & 0xff);
    long n = 0;
    for (size_t k = 0; k + 2 < rgb.size(); k += 3)
      n += std::abs(rgb[k] - r) <= 2 && std::abs(rgb[k + 1] - g) <= 2 && std::abs(rgb[k + 2] - b) <= 2;
    std::printf("colour %06x: %ld px\n", want, n);
    if (n == 0) failures++;
  }
  return failures == 0 ? 0 : 1;
}

int Close(Display* dpy, Window win) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(dpy, win, False, NoEventMask, &ev)) return 1;
  XSync(dpy, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "shot") == 0 && argc < 4)) {
    std::fprintf(stderr, "usage: %s shot <window> <out.png> [RRGGBB...] | close <window>\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const Window win =
      std::strcmp(argv[2], "root") == 0 ? DefaultRootWindow(dpy) : (Window)std::strtoul(argv[2], nullptr, 0);
  int rc = 2;
  if (std::strcmp(argv[1], "shot") == 0)
    rc = Shot(dpy, win, argv[3], argc - 4, argv + 4);
  else if (std::strcmp(argv[1], "close") == 0)
    rc = Close(dpy, win);
  XCloseDisplay(dpy);
  return rc;
}
