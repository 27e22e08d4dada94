// SPDX-License-Identifier: MIT
// Pixels for people: the fixed 16-colour palette, conversion of planar bytes
// to RGBA, and PNG files (png_file.cpp). It depends on nothing of the system, so the
// platform's presenter, screenshots, the tools and the tests all share it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The default EGA palette as 0xAARRGGBB words (alpha 0xFF), index 0..15.
extern const std::array<uint32_t, 16> kPaletteArgb;

// A 640 x 350 page: planes[p] holds at least 28000 bytes (80 per row).
// out receives 640 * 350 pixels, row by row, as 0xAARRGGBB words (in memory
// order B, G, R, A on little-endian machines, i.e. SDL_PIXELFORMAT_ARGB8888).
void page_to_argb(const uint8_t* const planes[4], std::span<uint32_t> out);
// The same for page rows [first_row, end_row) alone, into their place in out
// (the whole page's pixels); the other rows of out are left as they are.
void page_rows_to_argb(const uint8_t* const planes[4], int first_row, int end_row,
                       std::span<uint32_t> out);

// Colour indices (0..15) of a 640 x 350 page, one byte per pixel.
void page_to_indices(const uint8_t* const planes[4], std::span<uint8_t> out);

// The same two conversions without processor-specific code; the two above
// use them where no faster form is available and must give the same pixels.
// An output smaller than a page is left untouched by all four.
void page_to_argb_portable(const uint8_t* const planes[4], std::span<uint32_t> out);
void page_to_indices_portable(const uint8_t* const planes[4], std::span<uint8_t> out);

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // colour index per pixel, row by row
};

// The page's pixels stretched to the screen's shape, as a person saw them on
// the 4:3 monitors it was drawn for: height x 480 / 350 rows (a whole page
// becomes 640 x 480), each row of the result the page row at its middle.
IndexedImage as_seen(const IndexedImage& page);

// Writes an 8-bit RGBA PNG of the indexed image. Returns false (and says why
// in *error) when the file cannot be written.
bool write_png(const std::string& path, const IndexedImage& image, std::string* error);
// The same PNG's bytes, for a writer that puts them in place itself.
bool png_bytes(const IndexedImage& image, std::vector<uint8_t>* bytes, std::string* error);

// Reads any PNG as 8-bit RGBA (width * height * 4 bytes).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};
// size_check, when given, sees the size the file's header declares before
// any pixel is decoded: what it says refuses the file (as *error). A file
// whose RGBA pixels would take more than 4 GiB is refused in any case.
using ImageSizeCheck = std::string (*)(uint64_t width, uint64_t height);
bool read_png(const std::string& path, RgbaImage& image, std::string* error,
              ImageSizeCheck size_check = nullptr);
