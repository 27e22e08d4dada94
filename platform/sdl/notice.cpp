// SPDX-License-Identifier: MIT
#include "platform/sdl/notice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "platform/keymap.h"
#include "platform/sdl/page_scale.h"

namespace platform {
namespace {

constexpr int kMargin = 4;  // around the text, inside the black bar
constexpr uint32_t kTextColour = 7;
constexpr uint32_t kBarColour = 0;
constexpr uint32_t kHeadingColour = 15;
constexpr int kLineStep = kNoticeGlyphHeight + 4;

// Gives one byte per character, so the callers can take size() * 8 as the width in pixels. A
// character without a positive code is skipped, while a place where decode_utf8 returns 0 ends the
// conversion and keeps what came before it.
std::string code_page_866(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    char32_t ch = 0;
    const size_t length = decode_utf8(text, &ch);
    if (length == 0) break;
    text.remove_prefix(length);
    const int byte = cp866_from_unicode(ch);
    if (byte > 0) bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

// The text, cut to the page's width less the margins.
std::string fitted(std::string_view text) {
  std::string bytes = code_page_866(text);
  // (640 - 8) / 8 = 79 glyphs. The cut comes after the conversion, so it cannot split a UTF-8
  // sequence.
  const size_t most = (kPageWidth - 2 * kMargin) / 8;
  if (bytes.size() > most) bytes.resize(most);
  return bytes;
}

// write_glyphs checks no bounds, so both drawing functions ask this first: any byte value must
// find its glyph (256 * 14 = 3584 bytes) and the page must have all 640 * 350 pixels.
bool drawable(std::span<uint32_t> page_argb, std::span<const uint8_t> font) {
  return font.size() >= size_t{256} * kNoticeGlyphHeight &&
         page_argb.size() >= static_cast<size_t>(kPageWidth) * kPageHeight;
}

// The glyphs' lit pixels in the colour, from (left, top); the rest is left
// as it is. The caller keeps them inside the page.
void write_glyphs(std::span<uint32_t> page_argb, const std::string& bytes, int left, int top,
                  std::span<const uint8_t> font, uint32_t colour) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast to unsigned, bytes from 128 up would give a negative index where char is
    // signed.
    const uint8_t* glyph = &font[static_cast<uint8_t>(bytes[i]) * size_t{kNoticeGlyphHeight}];
    const int glyph_left = left + static_cast<int>(i) * 8;
    for (int row = 0; row < kNoticeGlyphHeight; ++row) {
      for (int bit = 0; bit < 8; ++bit) {
        // The highest bit of a row is its leftmost pixel.
        if ((glyph[row] & (0x80 >> bit)) != 0)
          page_argb[static_cast<size_t>(top + row) * kPageWidth + glyph_left + bit] =
              kPaletteArgb[colour];
      }
    }
  }
}

}  // namespace

void draw_notice(std::span<uint32_t> page_argb, std::string_view text,
                 std::span<const uint8_t> font, bool centred) {
  if (!drawable(page_argb, font)) return;
  std::vector<std::string> lines;
  // With <=, an empty text or one ending in a line break still yields a last, empty line. For
  // "a\nb" the lines start at 0 and 2, then at becomes 4, past the size of 3, and the loop ends.
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(fitted(text.substr(at, end - at)));
    at = end + 1;
  }
  size_t widest = 0;
  for (const std::string& line : lines)
    widest = std::max(widest, line.size());
  // At most (350 - 8) / 14 = 24 lines are drawn, which keeps the bar inside the page; later ones
  // are dropped but still count towards widest.
  const int rows =
      std::min(static_cast<int>(lines.size()), (kPageHeight - 2 * kMargin) / kNoticeGlyphHeight);
  // The widest line of 79 glyphs gives 632 + 8 = 640, exactly the page's width.
  const int width = static_cast<int>(widest) * 8 + 2 * kMargin;
  const int height = rows * kNoticeGlyphHeight + 2 * kMargin;
  const int left = centred ? (kPageWidth - width) / 2 : 0;
  const int top = centred ? (kPageHeight - height) / 2 : 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      page_argb[static_cast<size_t>(top + y) * kPageWidth + left + x] = kPaletteArgb[kBarColour];
  }
  for (int i = 0; i < rows; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    // A question's lines each in the middle of its bar.
    const int indent = centred ? static_cast<int>(widest - line.size()) * 4 : 0;
    write_glyphs(page_argb, line, left + kMargin + indent, top + kMargin + i * kNoticeGlyphHeight,
                 font, kTextColour);
  }
}

void draw_lines(std::span<uint32_t> page_argb, std::span<const std::string> lines,
                std::span<const uint8_t> font) {
  if (!drawable(page_argb, font)) return;
  const size_t page_pixels = static_cast<size_t>(kPageWidth) * kPageHeight;
  std::fill_n(page_argb.begin(), page_pixels, kPaletteArgb[kBarColour]);
  // (350 - 8) / 18 = 19 lines; those beyond are not drawn.
  const int most_lines = (kPageHeight - 2 * kMargin) / kLineStep;
  const int count = std::min(static_cast<int>(lines.size()), most_lines);
  // Three lines take 54 rows and start at (350 - 54) / 2 = 148.
  int top = (kPageHeight - count * kLineStep) / 2;
  for (int i = 0; i < count; ++i, top += kLineStep) {
    const std::string bytes = fitted(lines[static_cast<size_t>(i)]);
    const int left = (kPageWidth - static_cast<int>(bytes.size()) * 8) / 2;
    write_glyphs(page_argb, bytes, left, top, font, i == 0 ? kHeadingColour : kTextColour);
  }
}

}  // namespace platform
