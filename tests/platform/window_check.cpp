// SPDX-License-Identifier: MIT
// The window's picture read back from the X server and held against the
// page it shows (tests/platform/window_scaling.sh).
//   window_check pattern OUT.png
//     writes a page in which every pixel differs from its eight neighbours
//     and none is black.
//   window_check check PAGE.png WINDOW WIDTH HEIGHT [crisp]
//     reads the window WINDOW (an X window id) and checks that the page's
//     pixels (none of them black) fill exactly a WIDTH x HEIGHT rectangle
//     centred in it, black around; that every shown pixel is its page
//     pixel's colour or lies between the colours of the page pixels around
//     it; and with "crisp" that each page pixel's colour fills the shown
//     pixels that belong to it but for the one-pixel seams with its
//     neighbours at its edges.
//   window_check grab WINDOW OUT.ppm
//     writes the window's picture as a binary PPM file.
//   window_check cursor
//     prints "shown" when the pointer's cursor where it stands has a pixel
//     that can be seen, else "hidden".
// Prints what it found; exit 0 when it all holds, 1 when not, 2 on errors.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/pixels.h"

namespace {

constexpr int kPageWidth = 640;
constexpr int kPageHeight = 350;

int write_pattern(const std::string& path) {
  IndexedImage image;
  image.width = kPageWidth;
  image.height = kPageHeight;
  image.pixels.resize(kPageWidth * kPageHeight);
  // Neighbours differ by 1, 2 or 3 colours (of 15): never the same one.
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x)
      image.pixels[static_cast<size_t>(y * kPageWidth + x)] =
          static_cast<uint8_t>(1 + (x + 2 * y) % 15);
  }
  std::string error;
  if (!write_png(path, image, &error)) {
    std::fprintf(stderr, "window_check: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

struct Screen {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

bool grab(const char* window_text, Screen* screen) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window window = std::strtoul(window_text, nullptr, 0);
  XWindowAttributes attributes{};
  bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
  XImage* image = ok ? XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)
                     : nullptr;
  if (image != nullptr) {
    screen->width = image->width;
    screen->height = image->height;
    screen->rgb.resize(static_cast<size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x)
        screen->rgb[static_cast<size_t>(y) * image->width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return image != nullptr;
}

uint32_t page_rgb(const RgbaImage& page, int x, int y) {
  const uint8_t* p = &page.rgba[static_cast<size_t>((y * kPageWidth + x) * 4)];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// The page pixel whose area holds the centre of shown pixel i of n.
int page_index(int i, int n, int page) {
  return static_cast<int>((int64_t{2} * i + 1) * page / (int64_t{2} * n));
}

// Whether colour lies, channel by channel, within the colours of the page
// pixels around (px, py).
bool between_neighbours(const RgbaImage& page, int px, int py, uint32_t colour) {
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t low = 255;
    uint32_t high = 0;
    for (int y = std::max(0, py - 1); y <= std::min(kPageHeight - 1, py + 1); ++y) {
      for (int x = std::max(0, px - 1); x <= std::min(kPageWidth - 1, px + 1); ++x) {
        const uint32_t c = (page_rgb(page, x, y) >> shift) & 0xFF;
        low = std::min(low, c);
        high = std::max(high, c);
      }
    }
    const uint32_t c = (colour >> shift) & 0xFF;
    if (c < low || c > high) return false;
  }
  return true;
}

// The shown pixels of one page pixel, [x0, x1) x [y0, y1) in the window:
// true when all of them but the seams with its neighbours (a column or row
// at each edge) are exactly its colour, and at least one is.
bool fills_block(const Screen& s, uint32_t colour, int x0, int x1, int y0, int y1) {
  const int drops[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& [left, right] : drops) {
    for (const auto& [top, bottom] : drops) {
      const int xa = x0 + left;
      const int xb = x1 - right;
      const int ya = y0 + top;
      const int yb = y1 - bottom;
      if (xa >= xb || ya >= yb) continue;
      bool all = true;
      for (int y = ya; y < yb && all; ++y) {
        for (int x = xa; x < xb && all; ++x)
          all = s.at(x, y) == colour;
      }
      if (all) return true;
    }
  }
  return false;
}

// Seams one pixel wide: in each page row's cleanest shown row no two
// neighbouring shown pixels miss their colour, and likewise in each page
// column's cleanest shown column. Returns how many such pairs there are
// (each a fault of crispness, as is a page pixel its colour does not fill).
int wide_seams(const std::vector<uint8_t>& missed, int w, int h) {
  const auto miss = [&](int x, int y) { return missed[static_cast<size_t>(y) * w + x] != 0; };
  int pairs = 0;
  std::vector<int> best_row(kPageHeight, -1), best_row_misses(kPageHeight, w + 1);
  for (int y = 0; y < h; ++y) {
    int misses = 0;
    for (int x = 0; x < w; ++x)
      misses += miss(x, y);
    const int py = page_index(y, h, kPageHeight);
    if (misses < best_row_misses[py]) best_row_misses[py] = misses, best_row[py] = y;
  }
  for (const int y : best_row) {
    for (int x = 1; x < w && y >= 0; ++x)
      pairs += miss(x - 1, y) && miss(x, y);
  }
  std::vector<int> best_column(kPageWidth, -1), best_column_misses(kPageWidth, h + 1);
  for (int x = 0; x < w; ++x) {
    int misses = 0;
    for (int y = 0; y < h; ++y)
      misses += miss(x, y);
    const int px = page_index(x, w, kPageWidth);
    if (misses < best_column_misses[px]) best_column_misses[px] = misses, best_column[px] = x;
  }
  for (const int x : best_column) {
    for (int y = 1; y < h && x >= 0; ++y)
      pairs += miss(x, y - 1) && miss(x, y);
  }
  return pairs;
}

int check(const std::string& page_path, const char* window, int want_w, int want_h, bool crisp) {
  RgbaImage page;
  std::string error;
  if (!read_png(page_path, page, &error) || page.width != kPageWidth ||
      page.height != kPageHeight) {
    std::fprintf(stderr, "window_check: %s is no page: %s\n", page_path.c_str(), error.c_str());
    return 2;
  }
  Screen s;
  if (!grab(window, &s)) {
    std::fprintf(stderr, "window_check: cannot read window %s\n", window);
    return 2;
  }
  int left = s.width, top = s.height, right = -1, bottom = -1;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.at(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  int w = right - left + 1;
  int h = bottom - top + 1;
  std::printf("window %d x %d: the page measures %d x %d at %d,%d\n", s.width, s.height, w, h, left,
              top);
  const int want_x = (s.width - want_w) / 2;
  const int want_y = (s.height - want_h) / 2;
  bool page_has_black = false;
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x)
      page_has_black = page_has_black || page_rgb(page, x, y) == 0;
  }
  // A page with black at its edges measures smaller than it is shown; its
  // place is then checked by its pixels alone.
  const bool measured = w == want_w && h == want_h && left == want_x && top == want_y;
  const bool inside =
      left >= want_x && top >= want_y && right < want_x + want_w && bottom < want_y + want_h;
  if (page_has_black ? !inside : !measured) {
    std::printf("FAIL: expected %d x %d at %d,%d\n", want_w, want_h, want_x, want_y);
    return 1;
  }
  left = want_x;
  top = want_y;
  w = want_w;
  h = want_h;
  int strays = 0;
  int unfilled = 0;
  int exact = 0;
  std::vector<uint8_t> missed(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int px = page_index(x, w, kPageWidth);
      const int py = page_index(y, h, kPageHeight);
      const uint32_t colour = s.at(left + x, top + y);
      if (colour == page_rgb(page, px, py)) {
        ++exact;
        continue;
      }
      missed[static_cast<size_t>(y) * w + x] = 1;
      if (!between_neighbours(page, px, py, colour)) ++strays;
    }
  }
  if (crisp) {
    std::vector<int> column_start(kPageWidth + 1, w), row_start(kPageHeight + 1, h);
    for (int x = w - 1; x >= 0; --x)
      column_start[static_cast<size_t>(page_index(x, w, kPageWidth))] = x;
    for (int y = h - 1; y >= 0; --y)
      row_start[static_cast<size_t>(page_index(y, h, kPageHeight))] = y;
    for (int py = 0; py < kPageHeight; ++py) {
      for (int px = 0; px < kPageWidth; ++px) {
        if (!fills_block(s, page_rgb(page, px, py), left + column_start[px],
                         left + column_start[px + 1], top + row_start[py], top + row_start[py + 1]))
          ++unfilled;
      }
    }
    unfilled += wide_seams(missed, w, h);
  }
  std::printf(
      "%d of %d shown pixels exactly their page pixel's colour, %d not between "
      "neighbours%s\n",
      exact, w * h, strays,
      crisp ? (", " + std::to_string(unfilled) + " faults of crispness").c_str() : "");
  return strays == 0 && unfilled == 0 ? 0 : 1;
}

// The window's picture as a binary PPM file, for a script to compare.
int write_grab(const char* window_text, const std::string& path) {
  Screen screen;
  if (!grab(window_text, &screen)) {
    std::fprintf(stderr, "window_check: cannot read window %s\n", window_text);
    return 2;
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 2;
  std::fprintf(out, "P6\n%d %d\n255\n", screen.width, screen.height);
  for (const uint32_t rgb : screen.rgb) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(rgb >> 16),
                                    static_cast<unsigned char>(rgb >> 8),
                                    static_cast<unsigned char>(rgb)};
    std::fwrite(bytes, 1, 3, out);
  }
  return std::fclose(out) == 0 ? 0 : 2;
}

}  // namespace

int print_cursor() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_check: no X display\n");
    return 2;
  }
  int event_base = 0;
  int error_base = 0;
  XFixesCursorImage* image = XFixesQueryExtension(display, &event_base, &error_base)
                                 ? XFixesGetCursorImage(display)
                                 : nullptr;
  if (image == nullptr) {
    std::fprintf(stderr, "window_check: the X server tells no cursor image\n");
    XCloseDisplay(display);
    return 2;
  }
  // Each pixel is ARGB in an unsigned long; alpha 0 is transparent.
  const size_t pixels = static_cast<size_t>(image->width) * image->height;
  const bool seen = std::any_of(image->pixels, image->pixels + pixels,
                                [](unsigned long argb) { return (argb >> 24) != 0; });
  std::printf("%s\n", seen ? "shown" : "hidden");
  XFree(image);
  XCloseDisplay(display);
  return 0;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pattern" && argc == 3) return write_pattern(argv[2]);
  if (mode == "grab" && argc == 4) return write_grab(argv[2], argv[3]);
  if (mode == "cursor" && argc == 2) return print_cursor();
  if (mode == "check" && (argc == 6 || argc == 7)) {
    const bool crisp = argc == 7 && std::string(argv[6]) == "crisp";
    return check(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), crisp);
  }
  std::fprintf(stderr,
               "usage: window_check pattern OUT.png\n"
               "       window_check check PAGE.png WINDOW WIDTH HEIGHT [crisp]\n"
               "       window_check grab WINDOW OUT.ppm\n"
               "       window_check cursor\n");
  return 2;
}
