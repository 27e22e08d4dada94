// SPDX-License-Identifier: MIT
#include "platform/sdl/notice.h"

#include <string>

#include "display/pixels.h"
#include "platform/keymap.h"
#include "platform/sdl/page_scale.h"

namespace platform {
namespace {

constexpr int kMargin = 4;  // around the text, inside the black bar
constexpr uint32_t kTextColour = 7;
constexpr uint32_t kBarColour = 0;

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

}  // namespace

void draw_notice(std::span<uint32_t> page_argb, std::string_view text,
                 std::span<const uint8_t> font, bool centred) {
  if (font.size() < size_t{256} * kNoticeGlyphHeight ||
      page_argb.size() < static_cast<size_t>(kPageWidth) * kPageHeight)
    return;
  std::string bytes = code_page_866(text);
  const size_t most = (kPageWidth - 2 * kMargin) / 8;
  if (bytes.size() > most) bytes.resize(most);
  const int width = static_cast<int>(bytes.size()) * 8 + 2 * kMargin;
  const int height = kNoticeGlyphHeight + 2 * kMargin;
  const int left = centred ? (kPageWidth - width) / 2 : 0;
  const int top = centred ? (kPageHeight - height) / 2 : 0;
  const auto at = [&](int x, int y) -> uint32_t& {
    return page_argb[static_cast<size_t>(top + y) * kPageWidth + left + x];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      at(x, y) = kPaletteArgb[kBarColour];
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t* glyph = &font[static_cast<uint8_t>(bytes[i]) * size_t{kNoticeGlyphHeight}];
    const int glyph_left = kMargin + static_cast<int>(i) * 8;
    for (int row = 0; row < kNoticeGlyphHeight; ++row) {
      for (int bit = 0; bit < 8; ++bit) {
        if ((glyph[row] & (0x80 >> bit)) != 0)
          at(glyph_left + bit, kMargin + row) = kPaletteArgb[kTextColour];
      }
    }
  }
}

}  // namespace platform
