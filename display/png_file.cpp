// SPDX-License-Identifier: MIT
// PNG files through libpng: pages in the fixed palette's colours written as
// RGBA, any PNG read as RGBA. A file of its own, so that a build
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

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void on_png_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// Encodes the RGBA rows into bytes; false with *why set. Nothing here has a
// destructor that a long jump out of libpng would skip.
bool encode_rgba_rows(PngWriter& writer, const IndexedImage& image, png_bytepp rows,
                      std::vector<uint8_t>* bytes, std::string* why) {
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, why, on_png_error, on_png_warning);
  if (writer.png == nullptr) return false;
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return false;
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_set_write_fn(writer.png, bytes, append_png_bytes, flush_nothing);
  // A page is long runs of few colours: one filter for every row and a
  // quick level of compression give a file about a tenth larger than
  // libpng's defaults (every filter tried on each row, level 6) in half the
  // time, which is most of a headless run's time to its first picture.
  png_set_compression_level(writer.png, 3);
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(writer.png, writer.info);
  png_write_image(writer.png, rows);
  png_write_end(writer.png, writer.info);
  return true;
}

}  // namespace

bool png_bytes(const IndexedImage& image, std::vector<uint8_t>* bytes, std::string* error) {
  std::vector<uint8_t> rgba = rgba_of(image);
  if (rgba.empty()) return fail(error, "the picture has no pixels");
  const size_t row_bytes = static_cast<size_t>(image.width) * 4;
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = &rgba[y * row_bytes];
  bytes->clear();
  std::string why;
  PngWriter writer;
  if (!encode_rgba_rows(writer, image, rows.data(), bytes, &why))
    return fail(error, "cannot make the PNG: " + why);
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
