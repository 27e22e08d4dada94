// SPDX-License-Identifier: MIT
// Image blocks: the size rule, capture, drawing at any x, and blocks whose
// header claims more than the bytes they hold.
#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

using ImageTest = DisplayTest;

std::vector<uint8_t> block_header(uint16_t last_x, uint16_t last_y) {
  return {static_cast<uint8_t>(last_x), static_cast<uint8_t>(last_x >> 8),
          static_cast<uint8_t>(last_y), static_cast<uint8_t>(last_y >> 8)};
}

std::vector<uint8_t> capture(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  std::vector<uint8_t> block(image_size(x1, y1, x2, y2));
  get_image(x1, y1, x2, y2, block);
  return block;
}

TEST_F(ImageTest, SizeRuleWrapsAtSixteenBits) {
  struct Case {
    int16_t x1, y1, x2, y2;
    uint16_t size;
  };
  const Case cases[] = {{0, 0, 7, 0, 8},         {0, 0, 8, 0, 12}, {0, 0, 639, 0, 324},
                        {0, 0, 639, 349, 46468}, {5, 9, 5, 9, 8},  {3, 10, 18, 12, 28}};
  for (const Case& c : cases) {
    EXPECT_EQ(image_size(c.x1, c.y1, c.x2, c.y2), c.size)
        << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2;
    std::vector<uint8_t> header =
        block_header(static_cast<uint16_t>(c.x2 - c.x1), static_cast<uint16_t>(c.y2 - c.y1));
    EXPECT_EQ(image_size(header), c.size) << "from the header of " << c.x2 << ", " << c.y2;
  }
  std::vector<uint8_t> header = block_header(0x1234, 0x0567);
  EXPECT_EQ(image_last_x(header), 0x1234);
  EXPECT_EQ(image_last_y(header), 0x0567);
  std::vector<uint8_t> short_header = {1, 2, 3};
  EXPECT_EQ(image_size(short_header), 0);
  EXPECT_EQ(image_last_x(short_header), 0);
  EXPECT_EQ(image_last_y(short_header), 0);
}

TEST_F(ImageTest, OnePixelCaptureHoldsItsColourInBitSevenOfEachRun) {
  plot_pixel(10, 20, 0b1001);
  plot_pixel(11, 20, 0b0110);  // the neighbour shows only in don't-care bits
  std::vector<uint8_t> block = capture(10, 20, 10, 20);
  ASSERT_EQ(block.size(), 8u);
  EXPECT_EQ(image_last_x(block), 0);
  EXPECT_EQ(image_last_y(block), 0);
  // Runs in the order plane 3, 2, 1, 0.
  EXPECT_EQ(block[4] & 0x80, 0x80);
  EXPECT_EQ(block[5] & 0x80, 0x00);
  EXPECT_EQ(block[6] & 0x80, 0x00);
  EXPECT_EQ(block[7] & 0x80, 0x80);
}

TEST_F(ImageTest, CaptureShiftsTheAreaToBitSevenAndOrdersCorners) {
  fill_pattern(0, 1);
  std::vector<uint8_t> block = capture(20, 10, 30, 40);
  std::vector<uint8_t> reversed(block.size());
  get_image(30, 40, 20, 10, reversed);
  EXPECT_EQ(reversed, block);
  ASSERT_EQ(block.size(), 4u + 4 * 2 * 31);
  EXPECT_EQ(image_last_x(block), 10);
  EXPECT_EQ(image_last_y(block), 30);
  // Byte k of plane p's run in row j: the plane byte pair at x 20 shifted
  // left by 4.
  for (int j = 0; j <= 30; ++j) {
    for (int plane = 0; plane < kPlanes; ++plane) {
      for (int k = 0; k < 2; ++k) {
        int32_t offset = (10 + j) * kRowBytes + 2 + k;
        uint8_t expected = static_cast<uint8_t>(pattern_byte(1, plane, offset) << 4 |
                                                pattern_byte(1, plane, offset + 1) >> 4);
        ASSERT_EQ(block[4 + j * 8 + (3 - plane) * 2 + k], expected)
            << "row " << j << " plane " << plane << " byte " << k;
      }
    }
  }
}

// Capture an area of a pattern page and draw it elsewhere on a second
// pattern: the area's pixels move and nothing else changes.
TEST_F(ImageTest, BlocksRedrawTheirPixelsAtAnyX) {
  struct Case {
    int16_t x1, y1, x2, y2;  // captured area
    int16_t x, y;            // drawn at
  };
  const Case cases[] = {
      {3, 5, 40, 9, 3, 5},         {3, 5, 40, 9, 8, 5},        {3, 5, 40, 9, 0, 100},
      {0, 0, 7, 0, 1, 1},          {0, 0, 7, 0, 0, 2},         {5, 7, 6, 9, 7, 11},
      {9, 0, 9, 0, 15, 3},         {1, 2, 638, 3, 1, 200},     {0, 300, 639, 349, 0, 0},
      {600, 10, 639, 12, 601, 50}, {17, 17, 81, 80, 250, 250}, {100, 100, 115, 101, 4, 4},
  };
  for (const Case& c : cases) {
    reset_display();
    fill_pattern(0, 2);
    fill_pattern(1, 3);
    Pixels source = page_pixels(0);
    std::vector<uint8_t> block = capture(c.x1, c.y1, c.x2, c.y2);
    select_draw_page(1);
    Pixels expected = page_pixels(1);
    for (int y = c.y1; y <= c.y2; ++y) {
      for (int x = c.x1; x <= c.x2; ++x) {
        expected.set(c.x + (x - c.x1), c.y + (y - c.y1), source.at(x, y));
      }
    }
    put_image(c.x, c.y, block);
    EXPECT_EQ(pixel_difference(page_pixels(1), expected), "")
        << "area " << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << " drawn at " << c.x
        << ", " << c.y;
  }
}

TEST_F(ImageTest, BackAtItsOwnPlaceABlockRestoresTheArea) {
  fill_pattern(0, 4);
  PageBytes before = page_bytes(0);
  std::vector<uint8_t> block = capture(3, 20, 57, 33);
  fill_box(0, 0, 639, 349, 5);
  put_image(3, 20, block);
  Pixels expected;
  expected.fill(0, 0, 639, 349, 5);
  for (int y = 20; y <= 33; ++y) {
    for (int x = 3; x <= 57; ++x) {
      int offset = y * kRowBytes + x / 8;
      uint8_t colour = 0;
      for (int plane = 0; plane < kPlanes; ++plane) {
        if (before[plane][offset] & (0x80 >> (x % 8))) colour |= 1 << plane;
      }
      expected.set(x, y, colour);
    }
  }
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
}

TEST_F(ImageTest, SixteenPixelsAtXFourTouchThreeBytesPerPlane) {
  // A 16 x 1 block whose plane runs all differ: plane p's run is p * 0x11,
  // p * 0x11 + 0x0F.
  std::vector<uint8_t> block = block_header(15, 0);
  for (int plane = 3; plane >= 0; --plane) {
    block.push_back(static_cast<uint8_t>(0x5A + plane * 0x11));
    block.push_back(static_cast<uint8_t>(0xC3 - plane * 0x22));
  }
  fill_pattern(0, 5);
  PageBytes before = page_bytes(0);
  put_image(4, 10, block);
  PageBytes after = page_bytes(0);
  int32_t row = 10 * kRowBytes;
  for (int plane = 0; plane < kPlanes; ++plane) {
    uint8_t s0 = block[4 + (3 - plane) * 2], s1 = block[5 + (3 - plane) * 2];
    const uint8_t* old = before[plane].data() + row;
    EXPECT_EQ(after[plane][row + 0], (old[0] & 0xF0) | (s0 >> 4)) << "plane " << plane;
    EXPECT_EQ(after[plane][row + 1], static_cast<uint8_t>(s0 << 4 | s1 >> 4)) << "plane " << plane;
    EXPECT_EQ(after[plane][row + 2], (old[2] & 0x0F) | static_cast<uint8_t>(s1 << 4 & 0xF0))
        << "plane " << plane;
    for (int offset : {row - 1, row + 3}) {
      EXPECT_EQ(after[plane][offset], before[plane][offset]) << "plane " << plane;
    }
    after[plane][row] = before[plane][row];
    after[plane][row + 1] = before[plane][row + 1];
    after[plane][row + 2] = before[plane][row + 2];
  }
  EXPECT_EQ(after, before);
}

TEST_F(ImageTest, ColourZeroInABlockIsDrawnLikeAnyOther) {
  std::vector<uint8_t> black = capture(0, 0, 20, 5);
  fill_box(0, 0, 100, 50, 5);
  put_image(10, 10, black);
  Pixels expected;
  expected.fill(0, 0, 100, 50, 5);
  expected.fill(10, 10, 30, 15, 0);
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
}

// Blocks from a library are outside input: a header may claim far more rows
// and columns than the bytes that follow it. Only complete rows held by the
// span are drawn.
TEST_F(ImageTest, DrawingReadsOnlyTheRowsTheSpanHolds) {
  fill_pattern(1, 6);
  std::vector<uint8_t> source_block = capture(0, 0, 23, 2);  // 3 rows of 4 x 3 bytes
  ASSERT_EQ(source_block.size(), 4u + 3 * 12);
  Pixels source = page_pixels(0);

  struct Case {
    const char* name;
    uint16_t last_y;
    size_t keep;  // bytes of the block given
    int rows;     // rows expected on the page
  };
  const Case cases[] = {
      {"header claims 1000 rows", 1000, source_block.size(), 3},
      {"row 3 is cut short", 2, source_block.size() - 1, 2},
      {"only the header", 2, 4, 0},
      {"half a header", 2, 3, 0},
      {"last_y of 32768 or more counts as negative", 0x8000, source_block.size(), 0},
      {"last_y 65535", 0xFFFF, source_block.size(), 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = source_block;
    block[2] = static_cast<uint8_t>(c.last_y);
    block[3] = static_cast<uint8_t>(c.last_y >> 8);
    block.resize(c.keep);
    // The span is exactly the bytes kept: the sanitizer build catches any
    // read past them.
    std::vector<uint8_t> exact(block.begin(), block.end());
    reset_display();
    fill_pattern(0, 1);
    fill_pattern(1, 6);
    select_draw_page(1);
    Pixels expected = page_pixels(1);
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x <= 23; ++x)
        expected.set(100 + x, 50 + y, source.at(x, y));
    }
    PageBytes other = page_bytes(0);
    put_image(100, 50, std::span<const uint8_t>(exact.data(), exact.size()));
    EXPECT_EQ(pixel_difference(page_pixels(1), expected), "") << c.name;
    EXPECT_EQ(page_bytes(0), other) << c.name;
  }
}

TEST_F(ImageTest, HostileHeadersAndPlacesStayInsideTheDrawPage) {
  struct Case {
    const char* name;
    int16_t x, y;
    uint16_t last_x, last_y;
    size_t bytes;
  };
  const Case cases[] = {
      {"widest block at the origin", 0, 0, 0xFFFF, 3, 4 + 4 * 8192 * 3},
      {"wide block near the end of the plane", 600, 405, 0xFFFF, 1, 4 + 4 * 8192 * 2},
      {"tall block past the plane", 0, 300, 7, 0x7FFF, 4 + 4 * 1 * 200},
      {"negative place", -1, -1, 15, 3, 4 + 4 * 2 * 4},
      {"place at the top of the range", INT16_MAX, INT16_MAX, 15, 3, 4 + 4 * 2 * 4},
      {"x whose end wraps 16 bits", -4, 2, 40, 1, 4 + 4 * 6 * 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = block_header(c.last_x, c.last_y);
    block.resize(c.bytes, 0xA5);
    reset_display();
    fill_pattern(1, 9);
    PageBytes other = page_bytes(1);
    put_image(c.x, c.y, block);
    EXPECT_EQ(page_bytes(1), other) << c.name;
  }
}

TEST_F(ImageTest, CaptureWritesOnlyInsideTheBufferItIsGiven) {
  fill_pattern(0, 3);
  // The full screen wraps to 46468 bytes; the buffer takes what fits.
  std::vector<uint8_t> storage(46468 + 16, 0xEE);
  std::span<uint8_t> buffer(storage.data(), 46468);
  get_image(0, 0, 639, 349, buffer);
  EXPECT_EQ(image_last_x(buffer), 639);
  EXPECT_EQ(image_last_y(buffer), 349);
  EXPECT_EQ(buffer[4], pattern_byte(3, 3, 0));
  EXPECT_EQ(buffer[4 + 80], pattern_byte(3, 2, 0));
  EXPECT_TRUE(
      std::all_of(storage.begin() + 46468, storage.end(), [](uint8_t b) { return b == 0xEE; }));

  // A buffer too short for its header gets the bytes that fit, no more.
  std::vector<uint8_t> tiny(2, 0xEE);
  get_image(1, 2, 3, 4, tiny);
  EXPECT_EQ(tiny[0], 2);
  EXPECT_EQ(tiny[1], 0);

  // Hostile corners: the header holds the unsigned extent, and bytes read
  // from outside the plane come back as 0.
  struct Corners {
    int16_t x1, y1, x2, y2;
    uint16_t last_x, last_y;
    bool outside;  // every byte read lies outside the plane
  };
  const Corners hostile[] = {{-1, -1, -1, -1, 0, 0, true},
                             {INT16_MIN, 0, INT16_MAX, 3, 1, 3, false},
                             {0, 410, 639, 500, 639, 90, true},
                             {632, 349, 639, 349, 7, 0, false}};
  for (const Corners& c : hostile) {
    size_t size = 4 + 4 * static_cast<size_t>((c.last_x >> 3) + 1) * (c.last_y + 1);
    std::vector<uint8_t> block(size, 0xEE);
    get_image(c.x1, c.y1, c.x2, c.y2, block);
    EXPECT_EQ(image_last_x(block), c.last_x) << c.x1 << ", " << c.y1;
    EXPECT_EQ(image_last_y(block), c.last_y) << c.x1 << ", " << c.y1;
    if (c.outside) {
      EXPECT_TRUE(std::all_of(block.begin() + 4, block.end(), [](uint8_t b) { return b == 0; }))
          << c.x1 << ", " << c.y1;
    }
  }
}

}  // namespace
}  // namespace display_test
