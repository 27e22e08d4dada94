// PNG files through libpng's simplified API: indexed pages written with the
// fixed palette, any PNG read as RGBA. A file of its own, so that a build
// without libpng (the browser's) leaves it out.
#include <png.h>

#include "display/pixels.h"

namespace {

// The image as 8-bit RGBA for libpng, or empty when it has no pixels.
std::vector<uint8_t> rgba_of(const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    return {};
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * image.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
    uint32_t colour = kPaletteArgb[image.pixels[i] & 15];
    rgba[i * 4 + 0] = static_cast<uint8_t>(colour >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(colour >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(colour);
    rgba[i * 4 + 3] = 0xFF;
  }
  return rgba;
}

png_image rgba_png(const IndexedImage& image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  return png;
}

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool write_png(const std::string& path, const IndexedImage& image, std::string* error) {
  const std::vector<uint8_t> rgba = rgba_of(image);
  if (rgba.empty()) return fail(error, "the picture has no pixels");
  png_image png = rgba_png(image);
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return fail(error, "cannot write PNG: " + why);
  }
  return true;
}

bool png_bytes(const IndexedImage& image, std::vector<uint8_t>* bytes, std::string* error) {
  const std::vector<uint8_t> rgba = rgba_of(image);
  if (rgba.empty()) return fail(error, "the picture has no pixels");
  png_image png = rgba_png(image);
  // Asked once for the size, then written into a buffer of that size.
  png_alloc_size_t size = 0;
  bool made = png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr) != 0;
  if (made) {
    bytes->resize(size);
    made = png_image_write_to_memory(&png, bytes->data(), &size, 0, rgba.data(), 0, nullptr) != 0;
    bytes->resize(size);
  }
  if (!made) {
    std::string why = png.message;
    png_image_free(&png);
    return fail(error, "cannot make the PNG: " + why);
  }
  return true;
}

bool read_png(const std::string& path, RgbaImage& image, std::string* error,
              ImageSizeCheck size_check) {
  auto refuse = [&](png_image& png, const std::string& why) {
    if (error) *error = why;
    png_image_free(&png);
    return false;
  };
  auto fail = [&](png_image& png) {
    return refuse(png, std::string("cannot read PNG: ") + png.message);
  };
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return fail(png);
  if (size_check != nullptr) {
    if (const std::string problem = size_check(png.width, png.height); !problem.empty())
      return refuse(png, problem);
  }
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE multiplies in 32 bits, which a large header wraps round.
  const uint64_t bytes = uint64_t{png.width} * png.height * 4;
  if (bytes > UINT32_MAX) return refuse(png, "cannot read PNG: too large to decode");
  std::vector<uint8_t> rgba(static_cast<size_t>(bytes));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return fail(png);
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba = std::move(rgba);
  return true;
}
