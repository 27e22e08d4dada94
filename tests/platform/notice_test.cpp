// SPDX-License-Identifier: MIT
// The notice written over the page in full screen: the text's glyphs, light
// grey on a black bar at the top left, the rest of the page untouched.
#include <gtest/gtest.h>

#include <vector>

#include "display/pixels.h"
#include "platform/sdl/notice.h"
#include "tests/support/support.h"

namespace {

constexpr int kWidth = 640;
constexpr uint32_t kPage = 0xFF123456;  // no colour of the palette

uint32_t at(const std::vector<uint32_t>& page, int x, int y) {
  return page[static_cast<size_t>(y) * kWidth + x];
}

TEST(Notice, TheTextsGlyphsOnABlackBarAndNothingElse) {
  const std::vector<uint8_t> font = test::test_font(14);
  std::vector<uint32_t> page(kWidth * 350, kPage);
  platform::draw_notice(page, "Aж", font);  // ж is 0xA6 in code page 866
  const uint8_t glyphs[2] = {'A', 0xA6};
  // The bar: 4 pixels round two glyphs of 8 x 14.
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t got = at(page, x, y);
      if (x >= 24 || y >= 22) {
        ASSERT_EQ(got, kPage) << x << "," << y;
        continue;
      }
      bool lit = false;
      if (x >= 4 && x < 20 && y >= 4 && y < 18) {
        const uint8_t row = test::test_font_row(glyphs[(x - 4) / 8], y - 4);
        lit = (row & (0x80 >> ((x - 4) % 8))) != 0;
      }
      ASSERT_EQ(got, kPaletteArgb[lit ? 7 : 0]) << x << "," << y;
    }
  }
}

TEST(Notice, ALongTextIsCutAtThePagesWidthAndNoFontDrawsNothing) {
  const std::vector<uint8_t> font = test::test_font(14);
  std::vector<uint32_t> page(kWidth * 350, kPage);
  platform::draw_notice(page, std::string(200, 'x'), font);
  // 79 glyphs and the margins fill the width exactly; nothing runs on into
  // the rows below the bar.
  EXPECT_EQ(at(page, 639, 21), kPaletteArgb[0]);
  for (int x = 0; x < kWidth; ++x)
    ASSERT_EQ(at(page, x, 22), kPage) << x;
  std::vector<uint32_t> untouched(kWidth * 350, kPage);
  platform::draw_notice(untouched, "text", std::span<const uint8_t>(font).first(100));
  EXPECT_EQ(untouched, std::vector<uint32_t>(kWidth * 350, kPage));
}

}  // namespace
