// SPDX-License-Identifier: MIT
// The palette, planar-to-pixel conversion and PNG files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "display/pixels.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;
// One bit per pixel: 640 / 8 = 80 bytes a row, times 350 rows.
constexpr int kPlaneSize = 28000;

TEST(Palette, HoldsTheDefaultSixteenColours) {
  const uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  // The table above is plain RGB; the palette entries must also have the top byte set to 0xFF,
  // fully opaque.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(kPaletteArgb[i], 0xFF000000u | expected[i]) << "index " << i;
  }
}

// Four planes whose bytes differ from each other at every offset, and from
// offset to offset, so a swapped plane or a misplaced byte shows.
struct Planes {
  std::vector<uint8_t> bytes[4];
  // These point into the vectors of the same object. A copy would still point at the bytes of the
  // original, so the tests build a Planes in place and pass its pointers on.
  const uint8_t* pointers[4] = {};
  Planes() {
    for (int p = 0; p < 4; ++p) {
      bytes[p].resize(kPlaneSize);
      // Planes are 67 apart at each offset, which gives differences of 67, 134 and 201, none of
      // them 0 modulo 256.
      for (int o = 0; o < kPlaneSize; ++o)
        bytes[p][o] = static_cast<uint8_t>(o * 29 + (o >> 8) + p * 67 + 5);
      pointers[p] = bytes[p].data();
    }
  }
  int colour(int x, int y) const {
    int c = 0;
    for (int p = 0; p < 4; ++p) {
      // The leftmost pixel is bit 7, so x 10 is bit 5 of byte column 1. The shift binds tighter
      // than the mask, so the byte is shifted first and then cut to one bit, which adds 1, 2, 4 or
      // 8 for planes 0 to 3.
      if (bytes[p][y * 80 + x / 8] >> (7 - x % 8) & 1) c += 1 << p;
    }
    return c;
  }
};

struct Conversion {
  const char* name;
  void (*to_argb)(const uint8_t* const[4], std::span<uint32_t>);
  void (*to_indices)(const uint8_t* const[4], std::span<uint8_t>);
};
// Both versions go through the same checks, so a faster one cannot drift from the portable one
// unnoticed. A further implementation needs only a row here.
const Conversion kConversions[] = {
    {"fastest available", page_to_argb, page_to_indices},
    {"portable", page_to_argb_portable, page_to_indices_portable},
};

TEST(PageConversion, IndicesAndArgbFollowTheBitsOfTheFourPlanes) {
  Planes planes;
  for (const Conversion& conversion : kConversions) {
    // Neither fill value can be a right answer: 0xEE is above 15 and 0xDEADBEEF does not have the
    // opaque top byte of the palette. A pixel left unwritten therefore counts as wrong.
    std::vector<uint8_t> indices(kWidth * kHeight, 0xEE);
    std::vector<uint32_t> argb(kWidth * kHeight, 0xDEADBEEF);
    conversion.to_indices(planes.pointers, indices);
    conversion.to_argb(planes.pointers, argb);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int c = planes.colour(x, y);
        size_t i = static_cast<size_t>(y) * kWidth + x;
        if (indices[i] != c || argb[i] != kPaletteArgb[c]) {
          // Only the first four mismatches are printed, since a swapped plane could spoil most of
          // the 224000 pixels; the total is still checked after the loops.
          if (++wrong < 5) {
            ADD_FAILURE() << conversion.name << " (" << x << ", " << y << "): index "
                          << int(indices[i]) << " argb " << std::hex << argb[i]
                          << ", expected colour " << std::dec << c;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << conversion.name;
  }
}

TEST(PageConversion, EveryColourOfEveryPixelPositionInAByte) {
  // Column k of byte column c shows colour (c + k) mod 16: each bit position
  // carries every colour somewhere.
  std::vector<uint8_t> bytes[4];
  const uint8_t* pointers[4];
  for (int p = 0; p < 4; ++p) {
    bytes[p].assign(kPlaneSize, 0);
    for (int c = 0; c < 80; ++c) {
      for (int k = 0; k < 8; ++k) {
        // For c 3 and k 2 the colour is 5, so bit 0x20 of byte 3 is set in planes 0 and 2. Over 80
        // columns each bit position meets every colour five times.
        if (((c + k) % 16) >> p & 1) bytes[p][c] |= 0x80 >> k;
      }
    }
    pointers[p] = bytes[p].data();
  }
  for (const Conversion& conversion : kConversions) {
    std::vector<uint32_t> argb(kWidth * kHeight);
    conversion.to_argb(pointers, argb);
    // Only the first row of the planes was given bits, so only that row is compared.
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(argb[x], kPaletteArgb[(x / 8 + x % 8) % 16]) << conversion.name << " x " << x;
    }
  }
}

// Rows converted a few at a time, in any order, give the page's pixels; the
// rows not asked for are left as they are, and a range past the page is cut
// to it.
TEST(PageConversion, RowsConvertedApartGiveThePage) {
  Planes planes;
  std::vector<uint32_t> whole(kWidth * kHeight);
  // The page converted in one go is the reference; the test of indices and colours above ties it
  // to the bits of the planes.
  page_to_argb(planes.pointers, whole);
  // The third list covers the page out of order and past both ends: 300..400 is cut to end at 350,
  // and -5..1 to row 0 alone. The end of a range is not included.
  const std::vector<std::pair<int, int>> ranges[] = {
      {{0, 350}},
      {{0, 8}, {8, 17}, {17, 349}, {349, 350}},
      {{300, 400}, {-5, 1}, {1, 300}},
      {{200, 100}, {5, 5}},  // nothing
  };
  for (const auto& pieces : ranges) {
    std::vector<uint32_t> argb(kWidth * kHeight, 0xDEADBEEF);
    std::vector<bool> asked(kHeight, false);
    for (const auto& [first, end] : pieces) {
      page_rows_to_argb(planes.pointers, first, end, argb);
      // The same cut to 0..350 as the conversion must make; a reversed range such as 200..100
      // marks no row.
      for (int y = std::max(first, 0); y < std::min(end, kHeight); ++y)
        asked[static_cast<size_t>(y)] = true;
    }
    for (int y = 0; y < kHeight; ++y) {
      const auto row = static_cast<size_t>(y) * kWidth;
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t want = asked[static_cast<size_t>(y)] ? whole[row + x] : 0xDEADBEEF;
        ASSERT_EQ(argb[row + x], want) << pieces.size() << " pieces, at " << x << "," << y;
      }
    }
  }
}

TEST(PageConversion, ATooSmallOutputIsLeftAlone) {
  Planes planes;
  for (const Conversion& conversion : kConversions) {
    // One element short of a page. The whole buffer must keep its 7s, so a conversion may not
    // write the part that would fit.
    std::vector<uint32_t> argb(kWidth * kHeight - 1, 7);
    std::vector<uint8_t> indices(kWidth * kHeight - 1, 7);
    conversion.to_argb(planes.pointers, argb);
    conversion.to_indices(planes.pointers, indices);
    EXPECT_EQ(std::count(argb.begin(), argb.end(), 7u), static_cast<long>(argb.size()))
        << conversion.name;
    EXPECT_EQ(std::count(indices.begin(), indices.end(), 7), static_cast<long>(indices.size()))
        << conversion.name;
  }
}

class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs going on at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("display-png-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(PngFiles, IndexedImageComesBackAsThePaletteColours) {
  IndexedImage image;
  image.width = 5;
  image.height = 3;
  // Because 7 is odd, the fifteen values are all different: every index but 12 appears once.
  for (int i = 0; i < 15; ++i)
    image.pixels.push_back(static_cast<uint8_t>((i * 7 + 3) % 16));
  std::string error;
  ASSERT_TRUE(write_png(file("a.png"), image, &error)) << error;
  RgbaImage back;
  ASSERT_TRUE(read_png(file("a.png"), back, &error)) << error;
  ASSERT_EQ(back.width, 5);
  ASSERT_EQ(back.height, 3);
  ASSERT_EQ(back.rgba.size(), 60u);
  for (int i = 0; i < 15; ++i) {
    // The palette packs a colour as 0xAARRGGBB, while the image read back holds the bytes red,
    // green, blue, alpha in that order.
    uint32_t colour = kPaletteArgb[image.pixels[i]];
    EXPECT_EQ(back.rgba[i * 4 + 0], (colour >> 16) & 0xFF) << "pixel " << i;
    EXPECT_EQ(back.rgba[i * 4 + 1], (colour >> 8) & 0xFF) << "pixel " << i;
    EXPECT_EQ(back.rgba[i * 4 + 2], colour & 0xFF) << "pixel " << i;
    EXPECT_EQ(back.rgba[i * 4 + 3], 0xFF) << "pixel " << i;
  }
}

TEST_F(PngFiles, FailuresSayWhy) {
  IndexedImage image;
  image.width = 2;
  image.height = 2;
  image.pixels = {1, 2, 3, 4};
  std::string error;
  // The folder "missing" is not created, so the file cannot be opened.
  EXPECT_FALSE(write_png(file("missing/a.png"), image, &error));
  EXPECT_NE(error.find("cannot write PNG"), std::string::npos) << error;

  // Three pixels for a 2 x 2 image: the size must be checked against the data before it is read.
  IndexedImage short_pixels = image;
  short_pixels.pixels.pop_back();
  // The string still holds the message of the failure before, which would satisfy the check below
  // even if this call said nothing.
  error.clear();
  EXPECT_FALSE(write_png(file("b.png"), short_pixels, &error));
  EXPECT_FALSE(error.empty());

  std::ofstream(file("not.png")) << "this is not a picture";
  RgbaImage back;
  error.clear();
  EXPECT_FALSE(read_png(file("not.png"), back, &error));
  EXPECT_NE(error.find("cannot read PNG"), std::string::npos) << error;
  EXPECT_FALSE(read_png(file("absent.png"), back, &error));
}

}  // namespace
