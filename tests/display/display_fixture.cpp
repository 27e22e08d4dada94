// SPDX-License-Identifier: MIT
// The display tests' shared fixture and pixel model.
#include "tests/display/display_fixture.h"

#include <sstream>

#include "platform/platform.h"

namespace display_test {

// Starts the platform headless for a suite and supplies what the display tests compare against.
// pattern_byte gives repeatable contents that fill_pattern writes through the device, page_bytes
// and page_pixels read them back through plane_data, and pixel_difference puts a mismatch between
// two pictures into words.
void DisplayTest::SetUpTestSuite() {
  char program[] = "rpkview";
  char headless[] = "--headless";
  char* argv[] = {program, headless, nullptr};
  ASSERT_EQ(platform_start(2, argv), -1);
}

uint8_t pattern_byte(int seed, int plane, int32_t offset) {
  // The shifted term keeps the pattern from repeating every 256 bytes: for seed 0 and plane 0,
  // offset 0 gives 1 and offset 256 gives 3.
  return static_cast<uint8_t>(offset * 7 + (offset >> 7) + plane * 59 + seed * 13 + 1);
}

void fill_pattern(uint16_t page, int seed) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int32_t offset = 0; offset < kPlaneBytes; ++offset) {
      write_plane_byte(page, plane, offset, 0xFF, pattern_byte(seed, plane, offset));
    }
  }
}

PageBytes page_bytes(uint16_t page) {
  PageBytes bytes;
  for (int plane = 0; plane < kPlanes; ++plane) {
    const uint8_t* data = plane_data(page, plane);
    // Copied, so later drawing does not alter what the test has kept.
    bytes[plane].assign(data, data + kPlaneBytes);
  }
  return bytes;
}

void Pixels::set(int x, int y, uint8_t colour) {
  // Only positions outside the whole picture are dropped. An x equal to kScreenWidth lands on the
  // first pixel of the next row.
  long linear = static_cast<long>(y) * kScreenWidth + x;
  if (linear >= 0 && linear < static_cast<long>(index.size())) index[linear] = colour & 15;
}

void Pixels::fill(int x1, int y1, int x2, int y2, uint8_t colour) {
  // Both corners are included; reversed ones draw nothing.
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x)
      set(x, y, colour);
  }
}

Pixels page_pixels(uint16_t page) {
  // Bit by bit, so the model does not lean on the conversions under test.
  Pixels pixels;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // For x = 10 this is the row's byte 1, and the mask below is 0x20. Bits found in planes 0
      // and 3 make colour 9.
      int offset = y * kRowBytes + x / 8;
      uint8_t colour = 0;
      for (int plane = 0; plane < kPlanes; ++plane) {
        if (plane_data(page, plane)[offset] & (0x80 >> (x % 8))) colour |= 1 << plane;
      }
      pixels.index[static_cast<size_t>(y) * kScreenWidth + x] = colour;
    }
  }
  return pixels;
}

std::string pixel_difference(const Pixels& actual, const Pixels& expected) {
  int count = 0;
  std::ostringstream first;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      // Only the first mismatch is described; later ones are just counted.
      if (count++ == 0) {
        first << "first at (" << x << ", " << y << "): " << int(actual.at(x, y)) << " instead of "
              << int(expected.at(x, y));
      }
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " pixels differ, " + first.str();
}

std::vector<uint8_t> make_font(int height) {
  // One byte per row, so glyph ch starts at ch * height.
  std::vector<uint8_t> table(256 * static_cast<size_t>(height));
  for (int ch = 0; ch < 256; ++ch) {
    for (int row = 0; row < height; ++row) {
      // 37 is odd, so the rows of one glyph never repeat.
      table[static_cast<size_t>(ch) * height + row] = static_cast<uint8_t>(ch * 11 + row * 37 + 3);
    }
  }
  return table;
}

}  // namespace display_test
