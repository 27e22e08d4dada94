// SPDX-License-Identifier: MIT
// The notice written over the page in full screen: the text's glyphs, light
// grey on a black bar at the top left, the rest of the page untouched; and
// the window's own page of centred lines, with the font that comes with the
// viewer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/pixels.h"
#include "platform/sdl/notice.h"
#include "platform/sdl/own_font.h"
#include "tests/support/support.h"
#include "tools/compiler/psf.h"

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

// A question of two lines: one bar in the middle of the page, each line
// centred in it.
TEST(Notice, AQuestionsLinesAreCentredInOneBar) {
  const std::vector<uint8_t> font = test::test_font(14);
  std::vector<uint32_t> page(kWidth * 350, kPage);
  platform::draw_notice(page, "AAAA\nBB", font, true);
  // The bar: 4 glyphs wide and 2 high, with its margins: 40 x 36.
  const int left = (kWidth - 40) / 2;
  const int top = (350 - 36) / 2;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t got = at(page, x, y);
      if (x < left || x >= left + 40 || y < top || y >= top + 36) {
        ASSERT_EQ(got, kPage) << x << "," << y;
        continue;
      }
      const int line = (y - top - 4) / 14;
      const int first = left + 4 + (line == 1 ? 8 : 0);  // BB: one glyph in
      const int glyphs = line == 1 ? 2 : 4;
      bool lit = false;
      if (y >= top + 4 && y < top + 32 && x >= first && x < first + 8 * glyphs) {
        const uint8_t row = test::test_font_row(line == 1 ? 'B' : 'A', (y - top - 4) % 14);
        lit = (row & (0x80 >> ((x - first) % 8))) != 0;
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

// The colour the page should have at (x, y) with the lines drawn: each
// line centred, 18 rows apart, the block in the middle of the page.
uint32_t expected_line_pixel(const std::vector<std::string>& lines, int x, int y) {
  const int top = (350 - static_cast<int>(lines.size()) * 18) / 2;
  const int line = (y - top) / 18;
  const int row = (y - top) % 18;
  if (y < top || line >= static_cast<int>(lines.size()) || row >= 14) return kPaletteArgb[0];
  const std::string& text = lines[static_cast<size_t>(line)];
  const int left = (kWidth - static_cast<int>(text.size()) * 8) / 2;
  if (x < left || x >= left + static_cast<int>(text.size()) * 8) return kPaletteArgb[0];
  const uint8_t bits = test::test_font_row(static_cast<uint8_t>(text[(x - left) / 8]), row);
  if ((bits & (0x80 >> ((x - left) % 8))) == 0) return kPaletteArgb[0];
  return kPaletteArgb[line == 0 ? 15 : 7];
}

TEST(OwnPage, CentredLinesTheFirstInWhiteOnABlackPage) {
  const std::vector<uint8_t> font = test::test_font(14);
  const std::vector<std::vector<std::string>> cases = {
      {"No presentation here", "", "drop one here", "or start rpkview FOLDER"},
      {"odd", "even"},  // an odd and an even width centre alike
      {"one"},
  };
  for (const auto& lines : cases) {
    std::vector<uint32_t> page(kWidth * 350, kPage);
    platform::draw_lines(page, lines, font);
    for (int y = 0; y < 350; ++y) {
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(at(page, x, y), expected_line_pixel(lines, x, y))
            << lines[0] << " " << x << "," << y;
    }
  }
}

TEST(OwnPage, TooManyLinesStayOnThePageAndNoFontDrawsNothing) {
  const std::vector<uint8_t> font = test::test_font(14);
  std::vector<uint32_t> page(kWidth * 350, kPage);
  platform::draw_lines(page, std::vector<std::string>(40, std::string(100, 'x')), font);
  EXPECT_EQ(page.size(), size_t{kWidth} * 350);
  EXPECT_NE(at(page, 320, 10), kPage);  // the page is all drawn, as far as it goes
  std::vector<uint32_t> untouched(kWidth * 350, kPage);
  const std::vector<std::string> text = {"text"};
  platform::draw_lines(untouched, text, std::span<const uint8_t>(font).first(100));
  EXPECT_EQ(untouched, std::vector<uint32_t>(kWidth * 350, kPage));
}

// The viewer's own font is the code page 866 font presentations start
// with, glyph for glyph as rpk converts it for a presentation's binary.rpk.
TEST(OwnPage, TheViewersOwnFontIsTheFontPresentationsStartWith) {
  const std::span<const uint8_t> font = platform::own_font();
  if (font.empty()) GTEST_SKIP() << "built without the console-cyrillic font";
  std::vector<uint8_t> converted;
  std::string error;
  ASSERT_TRUE(read_psf_font(default_font_path(14), 14, converted, &error)) << error;
  EXPECT_EQ(std::vector<uint8_t>(font.begin(), font.end()), converted);
}

}  // namespace
