// SPDX-License-Identifier: MIT
// Spans, boxes, lines, frames, pixels, the closing wipe and the page
// transfers, checked pixel by pixel against a plain model of the screen and
// byte by byte where the masks matter.
#include <climits>

#include "tests/display/display_fixture.h"

namespace display_test {
namespace {

using DrawTest = DisplayTest;

// Every byte of a plane row after drawing colour 15 on black: the masks the
// span wrote.
std::vector<uint8_t> row_bytes(uint16_t page, int plane, int y) {
  // Copies the row out of the plane, so drawing done later does not change a result already taken.
  // Row 33 starts at byte 33 * 80 = 2640 of the plane.
  const uint8_t* row = plane_data(page, plane) + y * kRowBytes;
  return std::vector<uint8_t>(row, row + kRowBytes);
}

// Colour 15 has all four plane bits set, so one expected row of masks serves for every plane.
TEST_F(DrawTest, FillSpanWritesMaskedEndsAndWholeBytesBetween) {
  struct Case {
    int16_t x1, x2;
    std::vector<std::pair<int, uint8_t>> bytes;  // byte column, mask
  };
  // Bit 7 of a byte is its leftmost pixel. For 3..20 column 0 holds x 3 to 7 (0x1F), column 1 is
  // whole (0xFF) and column 2 holds x 16 to 20 (0xF8). The pair 7, 8 is the shortest span that
  // crosses a byte border, with one bit on each side.
  const Case cases[] = {
      {2, 5, {{0, 0x3C}}},
      {5, 2, {{0, 0x3C}}},
      {8, 15, {{1, 0xFF}}},
      {7, 8, {{0, 0x01}, {1, 0x80}}},
      {3, 20, {{0, 0x1F}, {1, 0xFF}, {2, 0xF8}}},
      {639, 639, {{79, 0x01}}},
  };
  for (const Case& c : cases) {
    // The expected row starts from zeros, so each case needs a black page; without the reset the
    // bits of the case before would still be there.
    reset_display();
    fill_span(c.x1, c.x2, 33, 15);
    std::vector<uint8_t> expected(kRowBytes, 0);
    for (auto [column, mask] : c.bytes)
      expected[column] = mask;
    for (int plane = 0; plane < kPlanes; ++plane) {
      EXPECT_EQ(row_bytes(0, plane, 33), expected)
          << "fill_span(" << c.x1 << ", " << c.x2 << ") plane " << plane;
    }
    // The rows above and below must stay black, which catches a span that starts a byte early or
    // runs on past its last column.
    EXPECT_EQ(row_bytes(0, 0, 32), std::vector<uint8_t>(kRowBytes, 0));
    EXPECT_EQ(row_bytes(0, 0, 34), std::vector<uint8_t>(kRowBytes, 0));
  }
  reset_display();
  // Row 349 covers bytes 27920 to 27999 of a plane, so byte 28000 is the first one after the
  // visible part and must stay clear.
  fill_span(0, 639, 349, 15);
  EXPECT_EQ(row_bytes(0, 3, 349), std::vector<uint8_t>(kRowBytes, 0xFF));
  EXPECT_EQ(plane_data(0, 3)[28000], 0) << "the row ends at the end of the visible plane";
}

// Each operation drawn over a pattern, against the model given the same
// pixels.
struct ShapeCase {
  // Both functions are lambdas without captures, which is what lets them convert to plain function
  // pointers. The expect function edits a copy of the page as it was before the drawing, so pixels
  // it does not name must keep their pattern.
  const char* name;
  void (*draw)();
  void (*expect)(Pixels&);
};

const ShapeCase kShapes[] = {
    {"span 5..2", [] { fill_span(5, 2, 7, 10); }, [](Pixels& p) { p.fill(2, 7, 5, 7, 10); }},
    {"span full row", [] { fill_span(639, 0, 100, 6); },
     [](Pixels& p) { p.fill(0, 100, 639, 100, 6); }},
    {"box y1 > y2", [] { fill_box(0, 10, 639, 9, 12); }, [](Pixels&) {}},
    {"box x reversed", [] { fill_box(10, 5, 3, 5, 13); },
     [](Pixels& p) { p.fill(3, 5, 10, 5, 13); }},
    {"box", [] { fill_box(17, 20, 300, 41, 9); }, [](Pixels& p) { p.fill(17, 20, 300, 41, 9); }},
    {"clear screen", [] { clear_screen(); }, [](Pixels& p) { p.fill(0, 0, 639, 349, 0); }},
    {"vertical 10..5", [] { vertical_line(77, 10, 5, 14); },
     [](Pixels& p) { p.fill(77, 5, 77, 10, 14); }},
    {"vertical 5..10", [] { vertical_line(77, 5, 10, 14); },
     [](Pixels& p) { p.fill(77, 5, 77, 10, 14); }},
    {"frame of one pixel", [] { draw_frame(3, 3, 3, 3, 11); }, [](Pixels& p) { p.set(3, 3, 11); }},
    {"frame of the screen", [] { draw_frame(0, 0, 639, 349, 1); },
     [](Pixels& p) {
       // The four edges share their corner pixels. Filling a corner twice does no harm in the
       // model because both fills use the same colour.
       p.fill(0, 0, 639, 0, 1);
       p.fill(0, 349, 639, 349, 1);
       p.fill(0, 0, 0, 349, 1);
       p.fill(639, 0, 639, 349, 1);
     }},
    {"frame, corners reversed", [] { draw_frame(50, 40, 20, 30, 2); },
     [](Pixels& p) {
       // The corners (50, 40) and (20, 30) must give the same frame as (20, 30) and (50, 40), so
       // the model uses the sorted ranges 20..50 and 30..40.
       p.fill(20, 30, 50, 30, 2);
       p.fill(20, 40, 50, 40, 2);
       p.fill(20, 30, 20, 40, 2);
       p.fill(50, 30, 50, 40, 2);
     }},
    {"pixel", [] { plot_pixel(333, 222, 5); }, [](Pixels& p) { p.set(333, 222, 5); }},
    {"colour above 15 keeps its low bits", [] { plot_pixel(1, 1, 0x37); },
     [](Pixels& p) { p.set(1, 1, 7); }},
    {"span past x 639 runs into the next row", [] { fill_span(630, 650, 20, 4); },
     [](Pixels& p) { p.fill(630, 20, 650, 20, 4); }},
    {"wipe of the screen", [] { close_wipe(0, 0, 639, 349, 0); },
     [](Pixels& p) { p.fill(0, 0, 639, 349, 0); }},
    {"wipe of a box", [] { close_wipe(101, 52, 140, 60, 3); },
     [](Pixels& p) { p.fill(101, 52, 140, 60, 3); }},
    {"empty wipe", [] { close_wipe(10, 10, 9, 20, 3); }, [](Pixels&) {}},
};

TEST_F(DrawTest, ShapesColourExactlyTheirPixels) {
  for (const ShapeCase& shape : kShapes) {
    reset_display();
    // Drawing goes to page 1 rather than page 0, where it goes after a reset, so a shape that
    // ignores the selected page fails both the pixel check and the check of the other page.
    select_draw_page(1);
    fill_pattern(0, 1);
    fill_pattern(1, 2);
    PageBytes other = page_bytes(0);
    // The pixels and bytes of page 1 have to be read before the shape is drawn; taken later, they
    // would already hold its result and the comparisons would prove nothing.
    Pixels expected = page_pixels(1);
    PageBytes before = page_bytes(1);
    shape.expect(expected);
    shape.draw();
    EXPECT_EQ(pixel_difference(page_pixels(1), expected), "") << shape.name;
    EXPECT_EQ(page_bytes(0), other) << shape.name << ": the other page changed";
    PageBytes after = page_bytes(1);
    for (int plane = 0; plane < kPlanes; ++plane) {
      // The pixel model covers only the 350 visible rows, so the bytes after them need a
      // comparison of their own.
      EXPECT_TRUE(std::equal(after[plane].begin() + kVisiblePlaneBytes, after[plane].end(),
                             before[plane].begin() + kVisiblePlaneBytes))
          << shape.name << ": the unshown tail changed, plane " << plane;
    }
  }
}

TEST_F(DrawTest, CopyPageCopiesTheVisibleBytesOnly) {
  fill_pattern(0, 3);
  fill_pattern(1, 4);
  PageBytes source = page_bytes(0);
  PageBytes destination = page_bytes(1);
  // Copying a page onto itself must change nothing, tail included.
  copy_page(1, 1);
  EXPECT_EQ(page_bytes(1), destination);
  copy_page(0, 1);
  PageBytes after = page_bytes(1);
  for (int plane = 0; plane < kPlanes; ++plane) {
    EXPECT_TRUE(std::equal(after[plane].begin(), after[plane].begin() + kVisiblePlaneBytes,
                           source[plane].begin()))
        << "plane " << plane;
    EXPECT_TRUE(std::equal(after[plane].begin() + kVisiblePlaneBytes, after[plane].end(),
                           destination[plane].begin() + kVisiblePlaneBytes))
        << "tail of plane " << plane;
  }
  copy_page(7, 0);  // any non-zero number is page 1
  EXPECT_EQ(page_bytes(0)[2][100], after[2][100]);
}

std::vector<uint8_t> picture(int seed) {
  std::vector<uint8_t> bytes(kPictureBytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The product repeats every 256 bytes, and the shifted term moves it on by one every 512.
    // Bytes 28000 apart, the same offset in neighbouring planes, differ by 22 or 23 modulo 256, so
    // swapped planes show.
    bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9) + seed);
  }
  return bytes;
}

TEST_F(DrawTest, PictureLoadFillsPlanesThreeTwoOneZero) {
  std::vector<uint8_t> block = picture(9);
  fill_pattern(1, 5);
  PageBytes before = page_bytes(1);
  load_picture_planes(block, 1);
  PageBytes after = page_bytes(1);
  for (int plane = 0; plane < kPlanes; ++plane) {
    // The block holds plane 3 first: its bytes start at 0, those of plane 2 at 28000, and those of
    // plane 0 at 84000.
    size_t start = static_cast<size_t>(3 - plane) * kVisiblePlaneBytes;
    EXPECT_TRUE(std::equal(after[plane].begin(), after[plane].begin() + kVisiblePlaneBytes,
                           block.begin() + start))
        << "plane " << plane;
    EXPECT_TRUE(std::equal(after[plane].begin() + kVisiblePlaneBytes, after[plane].end(),
                           before[plane].begin() + kVisiblePlaneBytes))
        << "tail of plane " << plane;
  }
  // Loading into page 1 must neither select it for drawing nor write to page 0.
  EXPECT_EQ(draw_page(), 0);
  EXPECT_EQ(page_bytes(0)[0][0], 0);

  // First plane all ones, the rest zero: dark grey everywhere.
  std::vector<uint8_t> grey(kPictureBytes, 0);
  // The first plane in the block is plane 3, which carries bit 3 of the colour index, so these
  // ones give index 8 for every pixel.
  std::fill(grey.begin(), grey.begin() + kVisiblePlaneBytes, 0xFF);
  load_picture_planes(grey, 0);
  Pixels expected;
  expected.fill(0, 0, 639, 349, 8);
  EXPECT_EQ(pixel_difference(page_pixels(0), expected), "");
}

TEST_F(DrawTest, AShortPictureLoadsWhatItHolds) {
  std::vector<uint8_t> block = picture(2);
  // 30000 bytes fill plane 3 and the first 2000 bytes of plane 2. The rest of plane 2 and all of
  // planes 1 and 0 must keep the pattern.
  block.resize(kVisiblePlaneBytes + 2000);
  fill_pattern(0, 6);
  PageBytes before = page_bytes(0);
  load_picture_planes(block, 0);
  PageBytes after = page_bytes(0);
  EXPECT_TRUE(std::equal(after[3].begin(), after[3].begin() + kVisiblePlaneBytes, block.begin()));
  EXPECT_TRUE(
      std::equal(after[2].begin(), after[2].begin() + 2000, block.begin() + kVisiblePlaneBytes));
  EXPECT_TRUE(std::equal(after[2].begin() + 2000, after[2].end(), before[2].begin() + 2000));
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[0], before[0]);
  load_picture_planes({}, 0);
  EXPECT_EQ(page_bytes(0), after);
}

// Coordinates no caller should pass: every call stays inside the planes of
// the draw page (the sanitizer build watches for any byte outside), leaves
// the other page alone, and returns.
TEST_F(DrawTest, HostileCoordinatesStayInsideTheDrawPage) {
  struct Case {
    const char* name;
    void (*draw)();
  };
  // Row 409 starts at byte 32720 of a plane of 32768, so only its first 48 bytes exist. That makes
  // it the row where a bound checked per row, not per byte, would go wrong.
  const Case cases[] = {
      {"span at y -1", [] { fill_span(0, 639, -1, 15); }},
      {"span at y 32767", [] { fill_span(0, 639, INT16_MAX, 15); }},
      {"span at y 409", [] { fill_span(-1, 0, 409, 15); }},
      {"span of every x", [] { fill_span(INT16_MIN, INT16_MAX, 300, 15); }},
      {"box of every y", [] { fill_box(-5, INT16_MIN, 700, INT16_MAX, 15); }},
      {"box to y 65535", [] { fill_box(0, 0, 639, -1, 15); }},
      {"vertical line of every y", [] { vertical_line(-1, INT16_MIN, INT16_MAX, 15); }},
      {"vertical line at x -8", [] { vertical_line(-8, 0, 500, 15); }},
      {"frame of the plane's range",
       [] { draw_frame(INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX, 15); }},
      {"pixel at -1, -1", [] { plot_pixel(-1, -1, 15); }},
      {"pixel at 32767, 32767", [] { plot_pixel(INT16_MAX, INT16_MAX, 15); }},
      {"pixel at 7, 409", [] { plot_pixel(7, 409, 15); }},
      {"wipe past the screen", [] { close_wipe(-100, -60, 800, 500, 15); }},
  };
  for (const Case& c : cases) {
    reset_display();
    fill_pattern(1, 7);
    PageBytes other = page_bytes(1);
    c.draw();
    // What lands on the draw page itself is not compared here; the cases only have to return and
    // leave page 1 as it was.
    EXPECT_EQ(page_bytes(1), other) << c.name;
  }
  // Pixels that miss the plane entirely are dropped.
  reset_display();
  // Row 410 would start at byte 32800, past the 32768 bytes of a plane, so nothing from there on
  // may be stored or wrapped round to the start.
  plot_pixel(-1, -1, 15);
  plot_pixel(0, 410, 15);
  fill_span(0, 639, 410, 15);
  vertical_line(5, 410, 1000, 15);
  for (int plane = 0; plane < kPlanes; ++plane) {
    const uint8_t* data = plane_data(0, plane);
    // Counting zeros over the whole plane also covers the tail, which a pixel comparison would
    // miss.
    EXPECT_EQ(std::count(data, data + kPlaneBytes, 0), kPlaneBytes) << "plane " << plane;
  }
}

}  // namespace
}  // namespace display_test
