// SPDX-License-Identifier: MIT
// Bitmap fonts for the viewer from PSF console fonts (PSF1 and PSF2, plain or
// gzip-compressed): 256 glyphs of 8 pixels wide, one byte per glyph row, in
// code page 866 order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The default fonts: Debian's console-cyrillic code page 866 fonts.
std::string default_font_path(int height);

// Reads a PSF font whose cells are 8 pixels wide and height rows high into a
// 256 * height glyph table. When the font carries a Unicode table, glyphs are
// placed at their code page 866 byte; otherwise glyph n stays at byte n.
bool read_psf_font(const std::string& path, int height, std::vector<uint8_t>& table,
                   std::string* error);
