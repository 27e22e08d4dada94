// SPDX-License-Identifier: MIT
// Pixels for people: the fixed palette, planar bytes turned into colour
// indices or ARGB words (PNG files are in png_file.cpp).
// The portable conversion is table-driven: each plane byte is spread into
// eight 4-bit fields at once, the four planes are ORed into the eight colour
// indices of a byte column, and those are turned into pixels two at a time.
// Where the processor has AVX2, 32 pixels are made at once with byte
// shuffles: the presenter converts every changed page, so this is the one
// conversion that has to keep up with a plain copy of its output.
#include "display/pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RPK_PIXELS_AVX2 1
#else
#define RPK_PIXELS_AVX2 0
#endif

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

namespace {

// Byte columns [first, end) of the planes to eight pixels each, from out on.
void columns_to_argb_portable(const uint8_t* const planes[4], int first, int end, uint32_t* out) {
  const PairTable& pairs = pair_table();
  uint32_t* pixel = out;
  for (int offset = first; offset < end; ++offset) {
    uint32_t indices = column_indices(planes, offset);
    uint64_t quad[4] = {pairs.pixels[indices & 0xFF], pairs.pixels[(indices >> 8) & 0xFF],
                        pairs.pixels[(indices >> 16) & 0xFF], pairs.pixels[indices >> 24]};
    std::memcpy(pixel, quad, sizeof quad);
    pixel += 8;
  }
}

}  // namespace

void page_to_argb_portable(const uint8_t* const planes[4], std::span<uint32_t> out) {
  if (out.size() < static_cast<size_t>(kPixels)) return;
  columns_to_argb_portable(planes, 0, kColumns * kHeight, out.data());
}

void page_to_indices_portable(const uint8_t* const planes[4], std::span<uint8_t> out) {
  if (out.size() < static_cast<size_t>(kPixels)) return;
  uint8_t* pixel = out.data();
  for (int offset = 0; offset < kColumns * kHeight; ++offset) {
    uint64_t bytes = nibbles_to_bytes(column_indices(planes, offset));
    std::memcpy(pixel, &bytes, sizeof bytes);  // little-endian: byte k is pixel k
    pixel += 8;
  }
}

#if RPK_PIXELS_AVX2
namespace {

// 16 byte columns of each plane make 128 pixels; group j of them is the 32
// pixels of columns 4j..4j+3, the low lane holding the first two columns.
constexpr int kChunkColumns = 16;
constexpr int kGroups = 4;

struct Avx2Constants {
  __m256i replicate[kGroups];  // each column byte copied to its 8 pixels
  __m256i bits;                // the bit of each pixel within its byte
  __m256i weights[4];          // the colour value of each plane
  __m256i channel[4];          // palette bytes B, G, R, A by colour index
};

__attribute__((target("avx2"))) Avx2Constants make_avx2_constants() {
  Avx2Constants k;
  alignas(32) uint8_t bytes[32];
  for (int j = 0; j < kGroups; ++j) {
    for (int i = 0; i < 32; ++i)
      bytes[i] = static_cast<uint8_t>(4 * j + i / 8);
    k.replicate[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  for (int i = 0; i < 32; ++i)
    bytes[i] = static_cast<uint8_t>(0x80 >> (i % 8));
  k.bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  for (int p = 0; p < 4; ++p)
    k.weights[p] = _mm256_set1_epi8(static_cast<char>(1 << p));
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 32; ++i)
      bytes[i] = static_cast<uint8_t>(kPaletteArgb[i % 16] >> (8 * c));
    k.channel[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  }
  return k;
}

// Colour indices of the 32 pixels of group j, in pixel order.
__attribute__((target("avx2"))) inline __m256i group_indices(const Avx2Constants& k,
                                                             const __m256i planes[4], int j) {
  __m256i index = _mm256_setzero_si256();
  for (int p = 0; p < 4; ++p) {
    __m256i spread = _mm256_shuffle_epi8(planes[p], k.replicate[j]);
    __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, k.bits), k.bits);
    index = _mm256_or_si256(index, _mm256_and_si256(set, k.weights[p]));
  }
  return index;
}

__attribute__((target("avx2"))) inline void load_chunk(const uint8_t* const planes[4], int offset,
                                                       __m256i out[4]) {
  for (int p = 0; p < 4; ++p) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[p] + offset));
    out[p] = _mm256_broadcastsi128_si256(bytes);
  }
}

// Byte columns [first, end) (whole chunks) to eight pixels each, from out on.
__attribute__((target("avx2"))) void columns_to_argb_avx2(const uint8_t* const planes[4], int first,
                                                          int end, uint32_t* out) {
  static const Avx2Constants k = make_avx2_constants();
  for (int offset = first; offset < end; offset += kChunkColumns) {
    __m256i chunk[4];
    load_chunk(planes, offset, chunk);
    for (int j = 0; j < kGroups; ++j) {
      __m256i index = group_indices(k, chunk, j);
      __m256i b = _mm256_shuffle_epi8(k.channel[0], index);
      __m256i g = _mm256_shuffle_epi8(k.channel[1], index);
      __m256i r = _mm256_shuffle_epi8(k.channel[2], index);
      __m256i a = _mm256_shuffle_epi8(k.channel[3], index);
      __m256i bg_low = _mm256_unpacklo_epi8(b, g), bg_high = _mm256_unpackhi_epi8(b, g);
      __m256i ra_low = _mm256_unpacklo_epi8(r, a), ra_high = _mm256_unpackhi_epi8(r, a);
      // Lane by lane: pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
      __m256i v0 = _mm256_unpacklo_epi16(bg_low, ra_low);
      __m256i v1 = _mm256_unpackhi_epi16(bg_low, ra_low);
      __m256i v2 = _mm256_unpacklo_epi16(bg_high, ra_high);
      __m256i v3 = _mm256_unpackhi_epi16(bg_high, ra_high);
      auto* pixel = reinterpret_cast<__m256i*>(out);
      _mm256_storeu_si256(pixel + 0, _mm256_permute2x128_si256(v0, v1, 0x20));
      _mm256_storeu_si256(pixel + 1, _mm256_permute2x128_si256(v2, v3, 0x20));
      _mm256_storeu_si256(pixel + 2, _mm256_permute2x128_si256(v0, v1, 0x31));
      _mm256_storeu_si256(pixel + 3, _mm256_permute2x128_si256(v2, v3, 0x31));
      out += 32;
    }
  }
}

__attribute__((target("avx2"))) void page_to_indices_avx2(const uint8_t* const planes[4],
                                                          uint8_t* out) {
  static const Avx2Constants k = make_avx2_constants();
  for (int offset = 0; offset < kColumns * kHeight; offset += kChunkColumns) {
    __m256i chunk[4];
    load_chunk(planes, offset, chunk);
    for (int j = 0; j < kGroups; ++j) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), group_indices(k, chunk, j));
      out += 32;
    }
  }
}

bool have_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

}  // namespace
#endif

void page_to_argb(const uint8_t* const planes[4], std::span<uint32_t> out) {
  page_rows_to_argb(planes, 0, kHeight, out);
}

void page_rows_to_argb(const uint8_t* const planes[4], int first_row, int end_row,
                       std::span<uint32_t> out) {
  if (out.size() < static_cast<size_t>(kPixels)) return;
  first_row = std::clamp(first_row, 0, kHeight);
  end_row = std::clamp(end_row, first_row, kHeight);
  uint32_t* first_pixel = out.data() + static_cast<size_t>(first_row) * kColumns * 8;
#if RPK_PIXELS_AVX2
  // A row is a whole number of chunks.
  static_assert(kColumns % kChunkColumns == 0);
  if (have_avx2()) {
    columns_to_argb_avx2(planes, first_row * kColumns, end_row * kColumns, first_pixel);
    return;
  }
#endif
  columns_to_argb_portable(planes, first_row * kColumns, end_row * kColumns, first_pixel);
}

void page_to_indices(const uint8_t* const planes[4], std::span<uint8_t> out) {
#if RPK_PIXELS_AVX2
  if (have_avx2()) {
    if (out.size() >= static_cast<size_t>(kPixels)) page_to_indices_avx2(planes, out.data());
    return;
  }
#endif
  page_to_indices_portable(planes, out);
}

IndexedImage as_seen(const IndexedImage& page) {
  IndexedImage out;
  out.width = page.width;
  // 350 page rows fill the 480 rows of the 4:3 screen.
  out.height = std::max(1, (page.height * 480 + 175) / 350);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const int source = std::min(page.height - 1, (2 * y + 1) * 350 / (2 * 480));
    std::copy_n(page.pixels.begin() + static_cast<std::ptrdiff_t>(source) * page.width, page.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
  }
  return out;
}
