// SPDX-License-Identifier: MIT
// Shared by the display tests: a fixture that starts the headless platform
// and resets the display, pages filled with patterns whose four plane bytes
// all differ at every offset, and a simple pixel model of the screen to
// compare pages with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"

namespace display_test {

class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override { reset_display(); }
};

// Every byte of every plane of the page (tail included) from a pattern in
// which the four planes differ at each offset.
void fill_pattern(uint16_t page, int seed);
uint8_t pattern_byte(int seed, int plane, int32_t offset);

// All 4 x 32768 bytes of a page.
using PageBytes = std::array<std::vector<uint8_t>, kPlanes>;
PageBytes page_bytes(uint16_t page);

// The colour indices of the visible part of a page, and of one pixel.
struct Pixels {
  std::vector<uint8_t> index = std::vector<uint8_t>(kScreenWidth * kScreenHeight);
  uint8_t at(int x, int y) const { return index[static_cast<size_t>(y) * kScreenWidth + x]; }
  // Sets pixel (x, y) where x past 639 runs on into the following rows, as
  // on the adapter; pixels outside the visible rows are ignored.
  void set(int x, int y, uint8_t colour);
  void fill(int x1, int y1, int x2, int y2, uint8_t colour);
};
Pixels page_pixels(uint16_t page);

// Empty when equal; otherwise the number of differing pixels and the first.
std::string pixel_difference(const Pixels& actual, const Pixels& expected);

// A 256-glyph table of the given height; within each glyph all rows differ.
std::vector<uint8_t> make_font(int height);

}  // namespace display_test
