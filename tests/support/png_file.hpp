// Writes pixels read back from a window as a PNG file, for the tests that keep a screenshot.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>

// `channels` is 3 (RGB) or 4 (RGBA), 8 bits each; rows run top-down, or bottom-up as OpenGL reads them.
inline bool WritePng(const char* path, const unsigned char* pixels, int w, int h, int channels,
                     bool bottom_up) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = (size_t)w * channels;
    for (int row = 0; row < h; row++) {
      const int y = bottom_up ? h - 1 - row : row;
      png_write_row(png, const_cast<unsigned char*>(pixels + (size_t)y * stride));
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}
