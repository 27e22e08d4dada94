// SPDX-License-Identifier: MIT
// The files of a decompiled source tree that are not the manifest: pictures
// and frames as 16-colour indexed PNG, fonts as PSF2, tunes in the tune
// notation, and the manifest's TOML strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/pixels.h"
#include "tools/writer/members.h"

// The bytes of a PNG whose palette is the display's 16 colours and whose
// pixels are the indices themselves.
bool indexed_png(const IndexedImage& image, std::vector<uint8_t>* png_bytes, std::string* error);

// A PSF2 font of 256 glyphs, 8 pixels wide, height rows, without a Unicode
// table (glyph n is byte n).
std::vector<uint8_t> make_psf2(const std::vector<uint8_t>& glyphs, int height);

// The tune in the notation: notes that are musical notes (or rests) at one
// tempo and mode are written as such, every other note in the exact form
// N<frequency>:<duration>; a tune that does not end with a 0 frequency is
// marked to repeat. The text compiles to exactly these notes.
std::string tune_text(const std::vector<Note>& notes);

// A TOML basic string, quoted and escaped.
std::string toml_string(const std::string& text);
