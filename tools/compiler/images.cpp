// SPDX-License-Identifier: MIT
// Loading, fitting and colour mapping of the presentation's images.
#include "tools/compiler/images.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/compiler/build_cache.h"
#include "tools/compiler/svg.h"
#include "tools/writer/members.h"

namespace {

// Turns PNG and SVG files into images of 16-colour palette indices, and those into picture planes.
// load_indexed runs the whole path: load_rgba decodes, shape_picture or shape_sprite brings the
// size into line, and map_to_palette chooses the colours. load_indexed and picture_planes both ask
// the cache behind this pointer first and store what they had to compute; with a null pointer they
// compute every time. The cache is not owned here, so it must live until its last use or until
// use_render_cache sets another.
BuildCache* render_cache = nullptr;

bool ends_with(const std::string& text, const std::string& tail) {
  // The length is compared first, because the backward comparison would otherwise run past the
  // start of a short text. Letter case is ignored, so "A.SVG" ends with ".svg".
  return text.size() >= tail.size() &&
         std::equal(tail.rbegin(), tail.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

std::array<int, 3> palette_rgb(int index) {
  const uint32_t argb = kPaletteArgb[static_cast<size_t>(index)];
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

// The pixel as opaque RGB: transparent parts over black.
std::array<int, 3> pixel_rgb(const RgbaImage& image, size_t pixel) {
  const uint8_t* p = &image.rgba[pixel * 4];
  const int alpha = p[3];
  // The division drops the fraction: 200 at alpha 128 becomes 100. At alpha 255 the value comes
  // through unchanged, so opaque palette colours stay exact.
  return {p[0] * alpha / 255, p[1] * alpha / 255, p[2] * alpha / 255};
}

// The palette colour of an opaque RGB value as 0xRRGGBB, or -1.
int exact_index(const std::array<int, 3>& rgb) {
  const uint32_t key = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 |
                       static_cast<uint32_t>(rgb[2]);
  for (int i = 0; i < 16; ++i) {
    // The mask leaves out the palette entry's alpha byte, which the key does not have.
    if ((kPaletteArgb[static_cast<size_t>(i)] & 0xFFFFFF) == key) return i;
  }
  return -1;
}

// Every pixel's exact palette index; false as soon as one has none.
bool exact_indices(const RgbaImage& image, std::vector<uint8_t>& indices) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  indices.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const int index = exact_index(pixel_rgb(image, i));
    // Leaves indices at full size but only partly filled, so a caller must not use them after
    // false.
    if (index < 0) return false;
    indices[i] = static_cast<uint8_t>(index);
  }
  return true;
}

// The colour distance, weighted like the eye's sensitivity, so greens and
// greys stay apart.
float weighted_distance(float r, float g, float b, int index) {
  const auto c = palette_rgb(index);
  const float dr = r - static_cast<float>(c[0]);
  const float dg = g - static_cast<float>(c[1]);
  const float db = b - static_cast<float>(c[2]);
  // The squared distance is enough, since it is only compared with others of its kind.
  return 0.30f * dr * dr + 0.59f * dg * dg + 0.11f * db * db;
}

// The palette colours that can be nearest to some colour of a cell of the
// colour cube (16 values on a side), in index order. A colour is left out
// only when even its nearest point of the cell lies farther, by a margin
// far above a float's rounding, than some other colour's farthest point: so
// the search over what is left finds the colour a search over all 16 finds,
// ties included.
struct NearestCandidates {
  static constexpr int kCellBits = 4;
  std::array<std::array<uint8_t, 16>, 4096> colours{};
  std::array<uint8_t, 4096> count{};

  NearestCandidates() {
    constexpr double kWeights[3] = {0.30, 0.59, 0.11};
    for (int cell = 0; cell < 4096; ++cell) {
      // A cell number holds the upper four bits of red, green and blue: cell 0x123 begins at (16,
      // 32, 48).
      const int corner[3] = {(cell >> 8) << kCellBits, ((cell >> 4) & 15) << kCellBits,
                             (cell & 15) << kCellBits};
      std::array<double, 16> nearest{};
      double best_farthest = 1e30;
      for (int i = 0; i < 16; ++i) {
        const auto c = palette_rgb(i);
        double farthest = 0;
        for (int channel = 0; channel < 3; ++channel) {
          const double low = corner[channel];
          // The bound is the next cell's corner, so fractional values such as 47.9, which error
          // diffusion produces, are covered as well.
          const double high = low + (1 << kCellBits);
          const double value = c[static_cast<size_t>(channel)];
          // Zero when the palette value lies within the cell's range. For the range 32 to 48 and a
          // palette value of 85, near is 37 and far is 53.
          const double near = value < low ? low - value : value > high ? value - high : 0.0;
          const double far = std::max(std::abs(value - low), std::abs(value - high));
          nearest[static_cast<size_t>(i)] += kWeights[channel] * near * near;
          farthest += kWeights[channel] * far * far;
        }
        best_farthest = std::min(best_farthest, farthest);
      }
      for (int i = 0; i < 16; ++i) {
        // The colour that set best_farthest passes this test itself, as its near distance is not
        // above its far one. So every cell has at least one candidate, and nearest_colour may read
        // the first without asking.
        if (nearest[static_cast<size_t>(i)] <= best_farthest + 1.0) {
          colours[static_cast<size_t>(cell)][count[static_cast<size_t>(cell)]++] =
              static_cast<uint8_t>(i);
        }
      }
    }
  }
  static int cell_of(float r, float g, float b) {
    const auto step = [](float value) {
      // Values of 256 and above are put into the last step. Negative values would give an index
      // outside the table, so callers must pass none.
      return std::min(15, static_cast<int>(value) >> kCellBits);
    };
    return step(r) << 8 | step(g) << 4 | step(b);
  }
};

}  // namespace

int nearest_colour(float r, float g, float b) {
  // Built at the first call and kept; the language makes this initialization happen once, even
  // with several threads.
  static const NearestCandidates table;
  const auto cell = static_cast<size_t>(NearestCandidates::cell_of(r, g, b));
  const uint8_t count = table.count[cell];
  const auto& colours = table.colours[cell];
  // With a single candidate there is nothing to compare, and no distance is computed.
  if (count == 1) return colours[0];
  int best = colours[0];
  float best_distance = weighted_distance(r, g, b, best);
  for (int n = 1; n < count; ++n) {
    const float distance = weighted_distance(r, g, b, colours[static_cast<size_t>(n)]);
    // Strictly less, with the candidates in index order: on a tie the lower index wins, as it does
    // in nearest_colour_by_search.
    if (distance < best_distance) {
      best_distance = distance;
      best = colours[static_cast<size_t>(n)];
    }
  }
  return best;
}

// Measures all 16 colours without the table. nearest_colour has to give the same answer for every
// colour in range, so a change to the weights must be made in weighted_distance and in
// NearestCandidates alike.
int nearest_colour_by_search(float r, float g, float b) {
  int best = 0;
  float best_distance = weighted_distance(r, g, b, 0);
  for (int i = 1; i < 16; ++i) {
    const float distance = weighted_distance(r, g, b, i);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

bool load_rgba(const std::string& path, RgbaImage& image, std::string* error) {
  // With an error code these calls report trouble by their result instead of throwing.
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) {
    if (error)
      *error = std::filesystem::exists(path, missing) ? "not a regular file" : "no such file";
    return false;
  }
  // The name's ending alone decides which decoder runs. read_png is also handed
  // image_size_problem, the rule for how large a picture may be.
  if (!ends_with(path, ".svg")) return read_png(path, image, error, image_size_problem);
  return render_svg_file(path, image, error);
}

std::string image_size_problem(uint64_t width, uint64_t height) {
  // An empty string means that the size is acceptable; each side is checked by itself.
  if (width <= kMostImageSide && height <= kMostImageSide) return {};
  return std::to_string(width) + " x " + std::to_string(height) + " pixels, larger than the " +
         std::to_string(kMostImageSide) + " x " + std::to_string(kMostImageSide) +
         " a picture may be";
}

void use_render_cache(BuildCache* cache) {
  render_cache = cache;
}

namespace {

// What the cache keys a file's indexed image by: the work to do, then the
// file's bytes (a file that cannot be read whole has no key).
bool indexed_key(const std::string& path, Shaping shaping, Aspect aspect, ColourMapping mapping,
                 std::vector<uint8_t>& key) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Everything besides the file's bytes that changes the result has to be in this head, or the
  // cache would return an image made with other settings. The path is left out, so equal files
  // share an entry; whether it ends in ".svg" is kept because that selects the decoder.
  key = {1, static_cast<uint8_t>(ends_with(path, ".svg")), static_cast<uint8_t>(shaping),
         static_cast<uint8_t>(aspect), static_cast<uint8_t>(mapping)};
  key.insert(key.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// An indexed image as the cache keeps it: width and height (4 bytes each,
// little endian), then one index a pixel.
std::vector<uint8_t> pack_indexed(const IndexedImage& image) {
  std::vector<uint8_t> bytes(8);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: a width of 640 (0x280) is stored as 80 02 00 00.
    bytes[static_cast<size_t>(i)] =
        static_cast<uint8_t>(static_cast<uint32_t>(image.width) >> (8 * i));
    bytes[static_cast<size_t>(4 + i)] =
        static_cast<uint8_t>(static_cast<uint32_t>(image.height) >> (8 * i));
  }
  bytes.insert(bytes.end(), image.pixels.begin(), image.pixels.end());
  return bytes;
}

// Checks the whole entry before it touches image, so after false the image is as it was.
bool unpack_indexed(std::vector<uint8_t>& bytes, IndexedImage& image) {
  if (bytes.size() < 8) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  for (int i = 0; i < 4; ++i) {
    width |= uint32_t{bytes[static_cast<size_t>(i)]} << (8 * i);
    height |= uint32_t{bytes[static_cast<size_t>(4 + i)]} << (8 * i);
  }
  // With both sides at most 0xFFFF their product is below 2^32, so the size comparison that
  // follows cannot overflow, and both sides fit an int.
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
  if (bytes.size() - 8 != size_t{width} * height) return false;
  // Only 0 to 15 are palette indices; one value beyond them makes the whole entry unusable.
  if (std::any_of(bytes.begin() + 8, bytes.end(), [](uint8_t index) { return index > 15; })) {
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(bytes.begin() + 8, bytes.end());
  return true;
}

bool make_indexed(const std::string& path, Shaping shaping, Aspect aspect, ColourMapping mapping,
                  IndexedImage& image, std::string* error) {
  RgbaImage rgba;
  if (!load_rgba(path, rgba, error)) return false;
  // Shaping comes before the mapping because scaling averages colours, which has no meaning for
  // palette indices. Any other Shaping value leaves the size alone.
  if (shaping == Shaping::kPicture) rgba = shape_picture(std::move(rgba), aspect);
  if (shaping == Shaping::kSprite) rgba = shape_sprite(std::move(rgba), aspect);
  image = map_to_palette(rgba, mapping);
  return true;
}

}  // namespace

bool load_indexed(const std::string& path, Shaping shaping, Aspect aspect, ColourMapping mapping,
                  IndexedImage& image, std::string* error) {
  std::vector<uint8_t> key;
  // A file that gives no key also goes this way, so that load_rgba finds the reason and fills in
  // error.
  if (render_cache == nullptr || !indexed_key(path, shaping, aspect, mapping, key)) {
    return make_indexed(path, shaping, aspect, mapping, image, error);
  }
  // An entry that does not unpack counts as a miss: the image is made again and kept under the
  // same key.
  if (auto kept = render_cache->find("picture", key); kept && unpack_indexed(*kept, image)) {
    return true;
  }
  // Failures are not kept, so the next call tries the file again.
  if (!make_indexed(path, shaping, aspect, mapping, image, error)) return false;
  render_cache->keep("picture", key, pack_indexed(image));
  return true;
}

std::vector<uint8_t> picture_planes(const IndexedImage& image) {
  if (render_cache == nullptr) return make_picture(image.pixels);
  // Keyed by the pixels themselves, so pictures that come out alike share their planes. An entry
  // of the wrong size is ignored and computed anew.
  if (auto kept = render_cache->find("planes", image.pixels);
      kept && kept->size() == kPictureBytes) {
    return std::move(*kept);
  }
  std::vector<uint8_t> planes = make_picture(image.pixels);
  render_cache->keep("planes", image.pixels, planes);
  return planes;
}

namespace {

RgbaImage black_image(int width, int height) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // Every fourth byte from the fourth on is alpha; 255 makes the black opaque.
  for (size_t i = 3; i < out.rgba.size(); i += 4)
    out.rgba[i] = 255;
  return out;
}

// Draws the whole image scaled to w x h with its top left at left, top. Each
// output pixel averages a 4 x 4 grid of samples of the source area it covers:
// enough to shrink without sparkle and to enlarge smoothly enough.
void draw_scaled(const RgbaImage& image, RgbaImage& out, int left, int top, int w, int h) {
  // Output pixels per source pixel, below 1 when the image shrinks. The target rectangle must lie
  // inside out, since the writes below are not checked against its edges.
  const double scale_x = static_cast<double>(w) / image.width;
  const double scale_y = static_cast<double>(h) / image.height;
  constexpr int kSamples = 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::array<int, 4> sum = {0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // The samples sit at the centres of a 4 x 4 division of the output pixel. At half size
          // (scale 0.5) pixel x = 1 samples u from 2.25 to 3.75, which covers the source columns 2
          // and 3.
          const double u = (x + (sx + 0.5) / kSamples) / scale_x;
          const double v = (y + (sy + 0.5) / kSamples) / scale_y;
          // Keeps a position that rounding pushes past the last column inside the image.
          const int ix = std::clamp(static_cast<int>(u), 0, image.width - 1);
          const int iy = std::clamp(static_cast<int>(v), 0, image.height - 1);
          const uint8_t* p = &image.rgba[(static_cast<size_t>(iy) * image.width + ix) * 4];
          for (int c = 0; c < 4; ++c)
            sum[c] += p[c];
        }
      }
      uint8_t* q = &out.rgba[(static_cast<size_t>(top + y) * out.width + left + x) * 4];
      for (int c = 0; c < 4; ++c)
        q[c] = static_cast<uint8_t>(sum[c] / (kSamples * kSamples));
    }
  }
}

}  // namespace

RgbaImage fit_image(RgbaImage image, int width, int height) {
  // An image that already has the size is returned untouched, with its transparency.
  if (image.width == width && image.height == height) return image;
  RgbaImage out = black_image(width, height);
  if (image.width <= 0 || image.height <= 0) return out;
  // The smaller ratio keeps the whole image inside the frame. 100 x 50 into 640 x 350 has the
  // ratios 6.4 and 7, so it becomes 640 x 320 with 15 black rows above and below.
  const double scale = std::min(static_cast<double>(width) / image.width,
                                static_cast<double>(height) / image.height);
  // At least one pixel, so that a very thin image does not vanish: 1000 x 1 into 100 x 100 would
  // otherwise have height 0.
  const int fitted_w = std::max(1, static_cast<int>(std::lround(image.width * scale)));
  const int fitted_h = std::max(1, static_cast<int>(std::lround(image.height * scale)));
  draw_scaled(image, out, (width - fitted_w) / 2, (height - fitted_h) / 2, fitted_w, fitted_h);
  return out;
}

// Stretches each direction by its own factor, so proportions change whenever the two factors
// differ. An empty image gives a black one.
RgbaImage scale_image(RgbaImage image, int width, int height) {
  if (image.width == width && image.height == height) return image;
  RgbaImage out = black_image(width, height);
  if (image.width > 0 && image.height > 0) draw_scaled(image, out, 0, 0, width, height);
  return out;
}

RgbaImage shape_picture(RgbaImage image, Aspect aspect) {
  const bool page_sized = image.width == kPageWidth && image.height == kPageHeight;
  // Under the default an image of exactly the page's size counts as drawn for the page and passes
  // through fit_image unchanged.
  if (aspect == Aspect::kPage || (aspect == Aspect::kDefault && page_sized)) {
    return fit_image(std::move(image), kPageWidth, kPageHeight);
  }
  // First fitted with its proportions into kSeenHeight rows, then only the height is scaled to the
  // page's. Doing it in one step would fit the image to the page's proportions instead.
  return scale_image(fit_image(std::move(image), kPageWidth, kSeenHeight), kPageWidth, kPageHeight);
}

RgbaImage shape_sprite(RgbaImage image, Aspect aspect) {
  if (aspect != Aspect::kScreen) return image;
  const int height =
      std::max(1, static_cast<int>(std::lround(image.height * double{kPageHeight} / kSeenHeight)));
  // Read before the call, because the order in which arguments are evaluated is not fixed and the
  // move may come first.
  const int width = image.width;
  return scale_image(std::move(image), width, height);
}

bool uses_palette_only(const RgbaImage& image) {
  std::vector<uint8_t> indices;
  return exact_indices(image, indices);
}

namespace {

IndexedImage map_to_palette_now(const RgbaImage& image, ColourMapping mapping);

}  // namespace

IndexedImage map_to_palette(const RgbaImage& image, ColourMapping mapping) {
  return map_to_palette_now(image, mapping);
}

namespace {

IndexedImage map_to_palette_now(const RgbaImage& image, ColourMapping mapping) {
  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  // An image made only of palette colours is taken over index by index, so neither mapping changes
  // a pixel of it.
  if (exact_indices(image, out.pixels)) return out;
  // Clears what exact_indices wrote before it met a colour outside the palette.
  out.pixels.assign(pixels, 0);
  if (mapping == ColourMapping::kNearest) {
    for (size_t i = 0; i < pixels; ++i) {
      const auto rgb = pixel_rgb(image, i);
      out.pixels[i] = static_cast<uint8_t>(nearest_colour(
          static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])));
    }
    return out;
  }
  // Floyd-Steinberg: each pixel's error goes 7/16 right, 3/16 below left,
  // 5/16 below and 1/16 below right. Only two rows are worked on at a time:
  // this one, and the next, which takes the pixels' own colours before this
  // row's errors are added to it.
  const size_t width = static_cast<size_t>(image.width);
  std::vector<float> row(width * 3);
  std::vector<float> next(width * 3);
  const auto take_row = [&](std::vector<float>& into, int y) {
    for (size_t x = 0; x < width; ++x) {
      const auto rgb = pixel_rgb(image, static_cast<size_t>(y) * width + x);
      for (int c = 0; c < 3; ++c)
        into[x * 3 + c] = static_cast<float>(rgb[c]);
    }
  };
  const auto spread = [&](std::vector<float>& into, int x, const float error[3], float weight) {
    // Error that would fall beyond the left or right edge is dropped, not given to another pixel.
    if (x < 0 || x >= image.width) return;
    float* p = &into[static_cast<size_t>(x) * 3];
    for (int c = 0; c < 3; ++c)
      p[c] += error[c] * weight;
  };
  // Row 0 exists here: an image without pixels has already left through exact_indices, which finds
  // nothing to refuse.
  take_row(row, 0);
  for (int y = 0; y < image.height; ++y) {
    const bool below = y + 1 < image.height;
    // Has to come before this row's pixels are handled, since take_row overwrites next and would
    // wipe out the errors spread into it.
    if (below) take_row(next, y + 1);
    for (int x = 0; x < image.width; ++x) {
      float* p = &row[static_cast<size_t>(x) * 3];
      // Added errors can push a value outside 0 to 255, and nearest_colour's table covers only
      // that range. The clamped value is also the one the new error is measured from.
      for (int c = 0; c < 3; ++c)
        p[c] = std::clamp(p[c], 0.0f, 255.0f);
      const int index = nearest_colour(p[0], p[1], p[2]);
      out.pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] =
          static_cast<uint8_t>(index);
      const auto chosen = palette_rgb(index);
      // What the chosen colour lacks, negative where it is too bright. A red of 100 shown as 85
      // leaves 15, of which 6.5625 goes to the right neighbour.
      const float error[3] = {p[0] - static_cast<float>(chosen[0]),
                              p[1] - static_cast<float>(chosen[1]),
                              p[2] - static_cast<float>(chosen[2])};
      spread(row, x + 1, error, 7.0f / 16);
      // The last row passes its error only to the right; the shares for the row below are dropped.
      if (!below) continue;
      spread(next, x - 1, error, 3.0f / 16);
      spread(next, x, error, 5.0f / 16);
      spread(next, x + 1, error, 1.0f / 16);
    }
    // The next row, with its errors, becomes the current one. The old buffer's contents do not
    // matter, as take_row refills it before it is used.
    row.swap(next);
  }
  return out;
}

}  // namespace

// Copies a rectangle that may lie partly or wholly outside the image; whatever the image does not
// cover gets index 0. Width and height must not be negative.
IndexedImage crop(const IndexedImage& image, int x, int y, int width, int height) {
  IndexedImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const int sx = x + column;
      const int sy = y + row;
      // With x = -2 and a width of 5, columns 0 and 1 keep index 0 and column 2 takes the image's
      // column 0.
      if (sx >= 0 && sy >= 0 && sx < image.width && sy < image.height) {
        out.pixels[static_cast<size_t>(row) * width + column] =
            image.pixels[static_cast<size_t>(sy) * image.width + sx];
      }
    }
  }
  return out;
}
