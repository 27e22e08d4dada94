// SPDX-License-Identifier: MIT
// Image blocks: a screen rectangle in planar form (last_x, last_y, then per
// row four plane runs of B bytes, plane 3 first, the block's leftmost column
// in bit 7). Capture shifts each run so the area starts at bit 7; drawing
// shifts it back to the destination x and writes whole plane bytes with
// masked ends. Blocks come from libraries as well as from captures, so both
// directions touch only the bytes of the span they are given: a header that
// claims more rows than the span holds draws (or captures) only the rows
// that fit.
#include <array>

#include "display/display.h"

namespace {

constexpr size_t kHeaderBytes = 4;

uint16_t word_at(std::span<const uint8_t> block, size_t at) {
  return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}

// Bytes per plane run of a block whose width is last_x + 1.
int32_t run_bytes(uint16_t last_x) {
  return (last_x >> 3) + 1;
}

uint16_t block_size(uint16_t last_x, uint16_t last_y) {
  uint32_t size = static_cast<uint32_t>(run_bytes(last_x)) * (last_y + 1u) * 4 + kHeaderBytes;
  return static_cast<uint16_t>(size);  // the stored size is a 16-bit count
}

int32_t row_offset(int32_t y) {
  return y * kRowBytes;
}

// The plane run order within a row: plane 3, 2, 1, 0.
int32_t run_index(int plane) {
  return kPlanes - 1 - plane;
}

}  // namespace

uint16_t image_size(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  uint16_t width_less_one = static_cast<uint16_t>(x2 - x1);
  uint16_t height_less_one = static_cast<uint16_t>(y2 - y1);
  return block_size(width_less_one, height_less_one);
}

uint16_t image_size(std::span<const uint8_t> block) {
  if (block.size() < kHeaderBytes) return 0;
  return block_size(word_at(block, 0), word_at(block, 2));
}

uint16_t image_last_x(std::span<const uint8_t> block) {
  return block.size() < kHeaderBytes ? 0 : word_at(block, 0);
}

uint16_t image_last_y(std::span<const uint8_t> block) {
  return block.size() < kHeaderBytes ? 0 : word_at(block, 2);
}

void get_image(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::span<uint8_t> block) {
  uint16_t ax = static_cast<uint16_t>(x1), bx = static_cast<uint16_t>(x2);
  uint16_t ay = static_cast<uint16_t>(y1), by = static_cast<uint16_t>(y2);
  uint16_t xl = ax < bx ? ax : bx, xr = ax < bx ? bx : ax;
  uint16_t yt = ay < by ? ay : by, yb = ay < by ? by : ay;
  uint16_t last_x = static_cast<uint16_t>(xr - xl);
  uint16_t last_y = static_cast<uint16_t>(yb - yt);
  const uint8_t header[kHeaderBytes] = {
      static_cast<uint8_t>(last_x), static_cast<uint8_t>(last_x >> 8), static_cast<uint8_t>(last_y),
      static_cast<uint8_t>(last_y >> 8)};
  for (size_t i = 0; i < kHeaderBytes && i < block.size(); ++i)
    block[i] = header[i];

  int32_t b = run_bytes(last_x);
  int shift = xl & 7;
  int32_t cb = xl >> 3;
  uint16_t page = draw_page();
  size_t out = kHeaderBytes;
  for (int32_t y = yt; y <= yb; ++y) {
    for (int plane = kPlanes - 1; plane >= 0; --plane) {
      if (out + static_cast<size_t>(b) > block.size()) return;  // the buffer ends here
      int32_t source = row_offset(y) + cb;
      uint8_t current = read_plane_byte(page, plane, source);
      for (int32_t k = 0; k < b; ++k) {
        // One byte past the run is read: it supplies the bits that shift in.
        uint8_t next = read_plane_byte(page, plane, source + k + 1);
        block[out++] =
            static_cast<uint8_t>(shift == 0 ? current : current << shift | next >> (8 - shift));
        current = next;
      }
    }
  }
}

void put_image(int16_t x, int16_t y, std::span<const uint8_t> block) {
  if (block.size() < kHeaderBytes) return;
  uint16_t last_x = word_at(block, 0);
  // Rows are counted as a signed 16-bit value: a block claiming 32768 rows
  // or more has none.
  int32_t last_y = static_cast<int16_t>(word_at(block, 2));
  int32_t b = run_bytes(last_x);
  uint16_t left = static_cast<uint16_t>(x);
  int shift = left & 7;
  int32_t cb = left >> 3;
  int32_t xr = static_cast<int32_t>(left) + last_x;
  int32_t spanned = (xr >> 3) - cb;  // destination bytes less one: b - 1 or b
  uint8_t left_mask = static_cast<uint8_t>(0xFF >> shift);
  uint8_t right_mask = static_cast<uint8_t>(0xFF << (7 - (xr & 7)));
  uint16_t page = draw_page();
  size_t row_bytes = static_cast<size_t>(b) * kPlanes;
  size_t rows_held = (block.size() - kHeaderBytes) / row_bytes;
  int32_t top = static_cast<uint16_t>(y);
  for (int32_t j = 0; j <= last_y && static_cast<size_t>(j) < rows_held; ++j) {
    int32_t destination = row_offset(top + j) + cb;
    if (destination >= kPlaneBytes) return;
    for (int plane = kPlanes - 1; plane >= 0; --plane) {
      size_t run = kHeaderBytes + j * row_bytes + run_index(plane) * static_cast<size_t>(b);
      auto source = [&](int32_t d) -> uint32_t {
        if (d < 0) return 0;
        size_t at = run + d;
        return at < block.size() ? block[at] : 0;
      };
      auto value = [&](int32_t d) {
        return static_cast<uint8_t>((source(d - 1) << 8 | source(d)) >> shift);
      };
      if (spanned == 0 || spanned > kRowBytes) {
        for (int32_t d = 0; d <= spanned; ++d) {
          uint8_t mask = 0xFF;
          if (d == 0) mask &= left_mask;
          if (d == spanned) mask &= right_mask;
          write_plane_byte(page, plane, destination + d, mask, value(d));
        }
        continue;
      }
      // The bytes between the two edges are whole and go in one piece.
      std::array<uint8_t, kRowBytes> middle{};
      for (int32_t d = 1; d < spanned; ++d)
        middle[static_cast<size_t>(d - 1)] = value(d);
      write_plane_byte(page, plane, destination, left_mask, value(0));
      write_plane_bytes(page, plane, destination + 1,
                        std::span<const uint8_t>(middle.data(), static_cast<size_t>(spanned - 1)));
      write_plane_byte(page, plane, destination + spanned, right_mask, value(spanned));
    }
  }
}
