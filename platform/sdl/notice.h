// SPDX-License-Identifier: MIT
// A notice written over the page where the window's title cannot be seen
// (full screen): one line in the presentation's 8 x 14 font, light grey on
// black, at the page's top left. It is drawn into the picture being shown,
// never into the page itself, so the page's pixels come back as they were
// when the notice has had its second.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kNoticeGlyphHeight = 14;

// Writes text (UTF-8; characters outside code page 866 are left out, and
// what does not fit the page's width is cut) into the 640 x 350 ARGB page.
// Does nothing without a whole font of 256 glyphs.
// centred: in the middle of the page instead (a question to answer); a
// line break starts another line, which is centred in the bar too.
void draw_notice(std::span<uint32_t> page_argb, std::string_view text,
                 std::span<const uint8_t> font, bool centred = false);

// A page of the viewer's own: the lines one under another in the middle of
// a black page, each centred, the first in white and the rest light grey
// (empty lines leave a gap). Does nothing without a whole font.
void draw_lines(std::span<uint32_t> page_argb, std::span<const std::string> lines,
                std::span<const uint8_t> font);

}  // namespace platform
