// PNG files through libpng: pages written in the fixed palette's colours,
// any PNG read as RGBA through the simplified API. A file of its own, so that a build
// without libpng (the browser's) leaves it out.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/pixels.h"

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  *why = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes the RGB rows to the file; false with *why set. Nothing here has a
// destructor that a long jump out of libpng would skip.
bool write_rgb_rows(PngWriter& writer, FILE* file, png_uint_32 width, png_uint_32 height,
                    png_bytepp rows, std::string* why) {
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, why, on_png_error, on_png_warning);
  if (writer.png == nullptr) return false;
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return false;
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_init_io(writer.png, file);
  // A page is long runs of few colours: one filter for every row and a
  // quick level of compression give a file about a tenth larger than
  // libpng's defaults (every filter tried on each row, level 6) in half the
  // time, which is most of a headless run's time to its first picture.
  png_set_compression_level(writer.png, 3);
  png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(writer.png, writer.info);
  png_write_image(writer.png, rows);
  png_write_end(writer.png, writer.info);
  return true;
}

}  // namespace

bool write_png(const std::string& path, const IndexedImage& image, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
    return fail("the picture has no pixels");
  }
  const size_t width = static_cast<size_t>(image.width);
  std::vector<uint8_t> rgba(width * static_cast<size_t>(image.height) * 4);
  for (size_t i = 0; i < width * static_cast<size_t>(image.height); ++i) {
    uint32_t colour = kPaletteArgb[image.pixels[i] & 15];
    rgba[i * 4 + 0] = static_cast<uint8_t>(colour >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(colour >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(colour);
    rgba[i * 4 + 3] = 0xFF;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = &rgba[y * width * 4];
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail("cannot write PNG: " + std::string(std::strerror(errno)));
  std::string why;
  bool written = false;
  {
    PngWriter writer;
    written = write_rgb_rows(writer, file, static_cast<png_uint_32>(image.width),
                             static_cast<png_uint_32>(image.height), rows.data(), &why);
  }
  if (std::fflush(file) != 0 && written) {
    why = std::strerror(errno);
    written = false;
  }
  if (std::fclose(file) != 0 && written) {
    why = std::strerror(errno);
    written = false;
  }
  if (!written) {
    std::remove(path.c_str());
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
