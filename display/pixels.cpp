// Pixels for people: the fixed palette, planar bytes turned into colour
// indices or ARGB words, and PNG files through libpng's simplified API.
// Conversion is table-driven: each plane byte is spread into eight 4-bit
// fields at once, the four planes are ORed into the eight colour indices of a
// byte column, and those are turned into pixels two at a time.
#include "display/pixels.h"

#include <png.h>

#include <cstring>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 350;
constexpr int kColumns = kWidth / 8;
constexpr int kPixels = kWidth * kHeight;

constexpr uint32_t argb(uint32_t red, uint32_t green, uint32_t blue) {
  return 0xFF000000u | red << 16 | green << 8 | blue;
}

// spread[b]: the eight bits of b as eight 4-bit fields, the leftmost pixel
// (bit 7) in the lowest field, so that field k is pixel k of the byte.
struct SpreadTable {
  uint32_t field[256] = {};
  constexpr SpreadTable() {
    for (int b = 0; b < 256; ++b) {
      uint32_t word = 0;
      for (int k = 0; k < 8; ++k) {
        if (b & (0x80 >> k)) word |= 1u << (4 * k);
      }
      field[b] = word;
    }
  }
};
constexpr SpreadTable kSpread;

// The eight colour indices of one byte column, pixel k in field k.
inline uint32_t column_indices(const uint8_t* const planes[4], int offset) {
  return kSpread.field[planes[0][offset]] | kSpread.field[planes[1][offset]] << 1 |
         kSpread.field[planes[2][offset]] << 2 | kSpread.field[planes[3][offset]] << 3;
}

// Two pixels at once: pair[i] holds the ARGB words of the low and high
// nibble of i, in that memory order.
struct PairTable {
  uint64_t pixels[256] = {};
  PairTable() {
    for (int i = 0; i < 256; ++i) {
      uint64_t left = kPaletteArgb[i & 15];
      uint64_t right = kPaletteArgb[i >> 4];
      uint32_t words[2] = {static_cast<uint32_t>(left), static_cast<uint32_t>(right)};
      std::memcpy(&pixels[i], words, sizeof words);
    }
  }
};

const PairTable& pair_table() {
  static const PairTable table;
  return table;
}

// Index bytes of eight pixels: nibble k of indices becomes byte k.
inline uint64_t nibbles_to_bytes(uint32_t indices) {
  uint64_t x = indices;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  x = (x | x << 8) & 0x00FF00FF00FF00FFull;
  x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
  return x;
}

}  // namespace

const std::array<uint32_t, 16> kPaletteArgb = {
    argb(0x00, 0x00, 0x00), argb(0x00, 0x00, 0xAA), argb(0x00, 0xAA, 0x00), argb(0x00, 0xAA, 0xAA),
    argb(0xAA, 0x00, 0x00), argb(0xAA, 0x00, 0xAA), argb(0xAA, 0x55, 0x00), argb(0xAA, 0xAA, 0xAA),
    argb(0x55, 0x55, 0x55), argb(0x55, 0x55, 0xFF), argb(0x55, 0xFF, 0x55), argb(0x55, 0xFF, 0xFF),
    argb(0xFF, 0x55, 0x55), argb(0xFF, 0x55, 0xFF), argb(0xFF, 0xFF, 0x55), argb(0xFF, 0xFF, 0xFF),
};

void page_to_argb(const uint8_t* const planes[4], std::span<uint32_t> out) {
  if (out.size() < static_cast<size_t>(kPixels)) return;
  const PairTable& pairs = pair_table();
  uint32_t* pixel = out.data();
  for (int offset = 0; offset < kColumns * kHeight; ++offset) {
    uint32_t indices = column_indices(planes, offset);
    uint64_t quad[4] = {pairs.pixels[indices & 0xFF], pairs.pixels[(indices >> 8) & 0xFF],
                        pairs.pixels[(indices >> 16) & 0xFF], pairs.pixels[indices >> 24]};
    std::memcpy(pixel, quad, sizeof quad);
    pixel += 8;
  }
}

void page_to_indices(const uint8_t* const planes[4], std::span<uint8_t> out) {
  if (out.size() < static_cast<size_t>(kPixels)) return;
  uint8_t* pixel = out.data();
  for (int offset = 0; offset < kColumns * kHeight; ++offset) {
    uint64_t bytes = nibbles_to_bytes(column_indices(planes, offset));
    std::memcpy(pixel, &bytes, sizeof bytes);  // little-endian: byte k is pixel k
    pixel += 8;
  }
}

bool write_png(const std::string& path, const IndexedImage& image, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    return fail("the picture has no pixels");
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
    uint32_t colour = kPaletteArgb[image.pixels[i] & 15];
    rgba[i * 4 + 0] = static_cast<uint8_t>(colour >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(colour >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(colour);
    rgba[i * 4 + 3] = 0xFF;
  }
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return fail("cannot write PNG: " + why);
  }
  return true;
}

bool read_png(const std::string& path, RgbaImage& image, std::string* error) {
  auto fail = [&](png_image& png) {
    if (error) *error = std::string("cannot read PNG: ") + png.message;
    png_image_free(&png);
    return false;
  };
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return fail(png);
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return fail(png);
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba = std::move(rgba);
  return true;
}
