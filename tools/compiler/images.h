// Pictures and sprites of the presentation from PNG or SVG files, brought to
// the display's 16 fixed colours: exactly when they use only those colours,
// otherwise with Floyd-Steinberg error diffusion. SVG files are rendered with
// rsvg-convert (Debian's librsvg2-bin).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/pixels.h"

// Reads a PNG, or renders an SVG at its own size. Transparent pixels count as
// black.
bool load_rgba(const std::string& path, RgbaImage& image, std::string* error);

// The image scaled to fit width x height with its aspect kept, centred on
// black. An image of exactly that size is returned unchanged.
RgbaImage fit_image(const RgbaImage& image, int width, int height);

// True when every pixel is one of the 16 colours (alpha ignored: transparent
// pixels are black).
bool uses_palette_only(const RgbaImage& image);

enum class ColourMapping {
  kDither,   // exact where possible, Floyd-Steinberg otherwise
  kNearest,  // every pixel to its nearest colour, no diffusion
};
// Colour indices, row by row.
IndexedImage map_to_palette(const RgbaImage& image, ColourMapping mapping);

// Part of an indexed image (the rectangle must lie inside it).
IndexedImage crop(const IndexedImage& image, int x, int y, int width, int height);
