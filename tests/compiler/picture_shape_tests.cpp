// SPDX-License-Identifier: MIT
// Pictures in the screen's shape: a file of another size than the page is
// taken as drawn with square pixels for the 4:3 screen, a page-sized one
// pixel for pixel, and "aspect" says which explicitly.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/compiler/source_tree.h"
#include "tools/compiler/images.h"

namespace {

RgbaImage rgba_of(const IndexedImage& image) {
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  for (uint8_t index : image.pixels) {
    const uint32_t argb = kPaletteArgb[index];
    out.rgba.insert(out.rgba.end(),
                    {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                     static_cast<uint8_t>(argb), 255});
  }
  return out;
}

// A white square of side n at the top left of a blue image.
RgbaImage square_on_blue(int width, int height, int n) {
  IndexedImage image = test::solid_image(width, height, 1);
  for (int y = 0; y < std::min(n, height); ++y)
    for (int x = 0; x < std::min(n, width); ++x)
      image.pixels[static_cast<size_t>(y) * width + x] = 15;
  return rgba_of(image);
}

int count_colour(const IndexedImage& image, uint8_t colour, bool row, int at) {
  int n = 0;
  const int length = row ? image.width : image.height;
  for (int i = 0; i < length; ++i) {
    const size_t pixel =
        row ? static_cast<size_t>(at) * image.width + i : static_cast<size_t>(i) * image.width + at;
    n += image.pixels[pixel] == colour;
  }
  return n;
}

TEST(PictureShape, APictureOfAnotherSizeIsTakenInTheScreensShape) {
  // 800 x 600 is 4:3: it fills the page, with no black bars.
  const IndexedImage photo = map_to_palette(
      shape_picture(square_on_blue(800, 600, 100), Aspect::kDefault), ColourMapping::kNearest);
  ASSERT_EQ(photo.width, 640);
  ASSERT_EQ(photo.height, 350);
  EXPECT_EQ(count_colour(photo, 0, true, 349), 0);
  EXPECT_EQ(count_colour(photo, 0, false, 0), 0);
  // The square, 80 x 80 on the 640 x 480 screen, is 80 x 58 page pixels.
  EXPECT_EQ(count_colour(photo, 15, true, 10), 80);
  EXPECT_EQ(count_colour(photo, 15, false, 10), 58);

  // A page-sized file is pixel for pixel, unless it says it is drawn for
  // the screen.
  const RgbaImage page = square_on_blue(640, 350, 57);
  const IndexedImage as_is =
      map_to_palette(shape_picture(page, Aspect::kDefault), ColourMapping::kNearest);
  EXPECT_EQ(count_colour(as_is, 15, false, 10), 57);
  const IndexedImage squeezed =
      map_to_palette(shape_picture(page, Aspect::kScreen), ColourMapping::kNearest);
  EXPECT_GT(count_colour(squeezed, 0, false, 320), 0);  // 640 x 350 fits 640 x 480 with bars

  // "page" on another size keeps its pixels' shape: fitted, with bars.
  const IndexedImage by_page = map_to_palette(
      shape_picture(square_on_blue(800, 600, 100), Aspect::kPage), ColourMapping::kNearest);
  EXPECT_EQ(count_colour(by_page, 0, true, 100), 640 - 467);
}

TEST(PictureShape, ASpriteIsPixelForPixelUnlessDrawnForTheScreen) {
  const RgbaImage sprite = square_on_blue(20, 48, 48);
  EXPECT_EQ(shape_sprite(sprite, Aspect::kDefault).height, 48);
  EXPECT_EQ(shape_sprite(sprite, Aspect::kPage).height, 48);
  const RgbaImage seen = shape_sprite(sprite, Aspect::kScreen);
  EXPECT_EQ(seen.width, 20);
  EXPECT_EQ(seen.height, 35);
}

}  // namespace
