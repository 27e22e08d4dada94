// SPDX-License-Identifier: MIT
// Pictures and sprites of the presentation from PNG or SVG files, brought to
// the display's 16 fixed colours: exactly when they use only those colours,
// otherwise with Floyd-Steinberg error diffusion. SVG files are rendered with
// librsvg in the process, as rsvg-convert renders them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/pixels.h"

// Reads a PNG, or renders an SVG at its own size. Transparent pixels count as
// black. A picture larger than kMostImageSide on a side is refused from the
// size its file declares, before anything is decoded or rendered.
bool load_rgba(const std::string& path, RgbaImage& image, std::string* error);

// The largest image file the build takes, on either side: many times the
// page, and 256 MiB as RGBA at most.
inline constexpr uint64_t kMostImageSide = 8192;
// Empty when an image of width x height pixels (as a file's header declares
// them, so in 64 bits) may be decoded; otherwise why not.
std::string image_size_problem(uint64_t width, uint64_t height);

class BuildCache;
// From now on load_indexed and picture_planes keep what they make in cache
// (null: everything is made afresh).
void use_render_cache(BuildCache* cache);

// The image scaled to fit width x height with its aspect kept, centred on
// black. An image of exactly that size is returned unchanged.
RgbaImage fit_image(RgbaImage image, int width, int height);

// The image scaled to exactly width x height.
RgbaImage scale_image(RgbaImage image, int width, int height);

// How an image file's pixels map onto the page, whose pixels are 1.37 times
// as tall as wide on the 4:3 screen (640 x 350 shown as 640 x 480).
enum class Aspect {
  kDefault,  // a full-screen picture: "page" at 640 x 350, else "screen"; a sprite: "page"
  kPage,     // pixel for pixel: one pixel of the file is one pixel of the page
  kScreen,   // drawn with square pixels for the 4:3 screen
};
inline constexpr int kPageWidth = 640;
inline constexpr int kPageHeight = 350;
inline constexpr int kSeenHeight = 480;  // the page's height as seen, in square pixels

// A full-screen picture of the page's 640 x 350: by page pixels, fitted into
// 640 x 350 with its aspect kept; by screen pixels, fitted into 640 x 480 with
// its aspect kept and then brought to the page's tall pixels.
RgbaImage shape_picture(RgbaImage image, Aspect aspect);
// A sprite: as it is, or by screen pixels its height times 350 / 480.
RgbaImage shape_sprite(RgbaImage image, Aspect aspect);

// True when every pixel is one of the 16 colours (alpha ignored: transparent
// pixels are black).
bool uses_palette_only(const RgbaImage& image);

enum class ColourMapping {
  kDither,   // exact where possible, Floyd-Steinberg otherwise
  kNearest,  // every pixel to its nearest colour, no diffusion
};
// Colour indices, row by row.
IndexedImage map_to_palette(const RgbaImage& image, ColourMapping mapping);

// The nearest palette colour of a colour inside the cube (0 to 255 each),
// the first of the nearest when several are as near: through a table of the
// few colours that can be nearest in each part of the cube, and by trying
// all 16 (the same answer, slower).
int nearest_colour(float r, float g, float b);
int nearest_colour_by_search(float r, float g, float b);

// Part of an indexed image (the rectangle must lie inside it).
IndexedImage crop(const IndexedImage& image, int x, int y, int width, int height);

// What is done to a file's pixels before they are brought to the palette.
enum class Shaping {
  kAsIs,
  kPicture,  // shape_picture
  kSprite,   // shape_sprite
};
// The file loaded, shaped and brought to the palette, through the render
// cache when one is in use: a file whose bytes were worked on the same way
// before is not worked on again.
bool load_indexed(const std::string& path, Shaping shaping, Aspect aspect, ColourMapping mapping,
                  IndexedImage& image, std::string* error);
// A full-screen picture's member, its four planes, through the render cache.
std::vector<uint8_t> picture_planes(const IndexedImage& image);
