// SPDX-License-Identifier: MIT
// Solid-colour drawing on the draw page (spans, boxes, vertical lines,
// frames, pixels), the closing wipe and the page copy. Coordinates are taken
// as unsigned 16-bit values, as the adapter's address arithmetic took them;
// offsets are computed without wrapping, so a pixel off the bottom of the
// plane is dropped by the access patterns instead of landing at its top. The
// loops stop once their offsets have left the plane, so hostile arguments
// cost little.
#include "display/display.h"
#include "platform/platform.h"

namespace {

int32_t row_offset(uint16_t y) {
  return static_cast<int32_t>(y) * kRowBytes;
}
int32_t byte_column(uint16_t x) {
  return x >> 3;
}
uint8_t left_mask(uint16_t x) {
  return static_cast<uint8_t>(0xFF >> (x & 7));
}
uint8_t right_mask(uint16_t x) {
  return static_cast<uint8_t>(0xFF << (7 - (x & 7)));
}
uint8_t pixel_mask(uint16_t x) {
  return static_cast<uint8_t>(0x80 >> (x & 7));
}
uint8_t low_colour(uint16_t colour) {
  return static_cast<uint8_t>(colour & 15);
}

}  // namespace

void fill_span(int16_t x1, int16_t x2, int16_t y, uint16_t colour) {
  uint16_t a = static_cast<uint16_t>(x1);
  uint16_t b = static_cast<uint16_t>(x2);
  uint16_t xl = a < b ? a : b;
  uint16_t xr = a < b ? b : a;
  int32_t row = row_offset(static_cast<uint16_t>(y));
  if (row >= kPlaneBytes) return;
  uint16_t page = draw_page();
  uint8_t c = low_colour(colour);
  int32_t bl = row + byte_column(xl);
  int32_t br = row + byte_column(xr);
  if (bl == br) {
    write_pixels(page, bl, left_mask(xl) & right_mask(xr), c);
    return;
  }
  write_pixels(page, bl, left_mask(xl), c);
  fill_pixel_bytes(page, bl + 1, br - bl - 1, c);
  write_pixels(page, br, right_mask(xr), c);
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour) {
  // Counted in 32 bits: a bottom row of 65535 must end the loop, not wrap it.
  int32_t last = static_cast<uint16_t>(y2);
  for (int32_t y = static_cast<uint16_t>(y1); y <= last; ++y) {
    if (row_offset(static_cast<uint16_t>(y)) >= kPlaneBytes) return;
    fill_span(x1, x2, static_cast<int16_t>(y), colour);
  }
  const auto a = static_cast<uint16_t>(x1);
  const auto b = static_cast<uint16_t>(x2);
  note_solid_box(draw_page(), a < b ? a : b, a < b ? b : a, static_cast<uint16_t>(y1),
                 static_cast<uint16_t>(y2), low_colour(colour));
}

void clear_screen() {
  fill_box(0, 0, kScreenWidth - 1, kScreenHeight - 1, 0);
}

void vertical_line(int16_t x, int16_t y1, int16_t y2, uint16_t colour) {
  uint16_t a = static_cast<uint16_t>(y1);
  uint16_t b = static_cast<uint16_t>(y2);
  int32_t top = a < b ? a : b;
  int32_t bottom = a < b ? b : a;
  uint16_t column = static_cast<uint16_t>(x);
  uint16_t page = draw_page();
  uint8_t mask = pixel_mask(column);
  uint8_t c = low_colour(colour);
  for (int32_t r = top; r <= bottom; ++r) {
    int32_t offset = row_offset(static_cast<uint16_t>(r)) + byte_column(column);
    if (offset >= kPlaneBytes) return;
    write_pixels(page, offset, mask, c);
  }
}

void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour) {
  vertical_line(x1, y1, y2, colour);
  vertical_line(x2, y1, y2, colour);
  fill_span(x1, x2, y1, colour);
  fill_span(x1, x2, y2, colour);
}

void plot_pixel(int16_t x, int16_t y, uint16_t colour) {
  uint16_t column = static_cast<uint16_t>(x);
  write_pixels(draw_page(), row_offset(static_cast<uint16_t>(y)) + byte_column(column),
               pixel_mask(column), low_colour(colour));
}

void close_wipe(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour) {
  int32_t left = x1, top = y1, right = x2, bottom = y2;
  while (left <= right && top <= bottom) {
    draw_frame(static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
               static_cast<int16_t>(bottom), colour);
    // Drawing into memory takes no time at all: the frame is presented and
    // held so the wipe is seen as it was on the adapter.
    video_pace_frame();
    ++left;
    ++top;
    --right;
    --bottom;
  }
}

void copy_page(uint16_t source, uint16_t destination) {
  for (int plane = kPlanes - 1; plane >= 0; --plane) {
    copy_page_bytes(source, destination, plane, kVisiblePlaneBytes);
  }
}
