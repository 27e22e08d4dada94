// SPDX-License-Identifier: MIT
#include "platform/sdl/page_scale.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// The largest 4:3 rectangle in width x height.
ShownRect largest_fit(int width, int height) {
  ShownRect rect;
  if (int64_t{width} * kShownHeight >= int64_t{height} * kShownWidth) {
    rect.h = height;
    rect.w = static_cast<int>(int64_t{height} * kShownWidth / kShownHeight);
  } else {
    rect.w = width;
    rect.h = static_cast<int>(int64_t{width} * kShownHeight / kShownWidth);
  }
  return rect;
}

// a and b mixed, weight of 256 parts b; two channels at a time.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t red_blue = (((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8) & 0xFF00FF;
  const uint32_t green = (((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8) & 0x00FF00;
  return 0xFF000000 | red_blue | green;
}

// Two rows mixed: the same results as blend, four pixels at a time where
// the processor has SSE2 (every x86-64 one), channels in 16 bits.
void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, int width) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(256 - weight));
  const __m128i take = _mm_set1_epi16(static_cast<int16_t>(weight));
  const __m128i zero = _mm_setzero_si128();
  const auto mix = [&](__m128i from_a, __m128i from_b) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(from_a, keep), _mm_mullo_epi16(from_b, take)), 8);
  };
  for (; x + 4 <= width; x += 4) {
    const __m128i from_a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i from_b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i low = mix(_mm_unpacklo_epi8(from_a, zero), _mm_unpacklo_epi8(from_b, zero));
    const __m128i high = mix(_mm_unpackhi_epi8(from_a, zero), _mm_unpackhi_epi8(from_b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < width; ++x)
    out[x] = blend(a[x], b[x], weight);
}

}  // namespace

ShownRect shown_rect(int width, int height, Scaling scaling) {
  ShownRect rect = largest_fit(std::max(width, 1), std::max(height, 1));
  const int multiple = std::min(width / kShownWidth, height / kShownHeight);
  if (scaling == Scaling::kInteger && multiple >= 1) {
    rect.w = kShownWidth * multiple;
    rect.h = kShownHeight * multiple;
  }
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

// The page enlarged k times (k the smallest whole number with k * page >=
// shown) is sampled at the centre of each shown pixel, between the two
// nearest enlarged pixels. Inside a block of k equal pixels that changes
// nothing; only a sample that falls between two blocks mixes two page
// pixels, and since the blocks are at least as wide as a shown pixel, at
// most one shown pixel at each edge does. Exact in whole numbers: the
// sample's place is ((2x + 1) * k * page - shown) / (2 * shown) enlarged
// pixels from the first one's centre.
std::vector<AxisStep> axis_steps(int page, int shown) {
  std::vector<AxisStep> steps(static_cast<size_t>(std::max(shown, 0)));
  if (page <= 0 || shown <= 0) return steps;
  const int64_t k = std::max<int64_t>(1, (int64_t{shown} + page - 1) / page);
  const int64_t enlarged = k * page;
  const int64_t den = 2 * int64_t{shown};
  for (int x = 0; x < shown; ++x) {
    const int64_t num = (2 * int64_t{x} + 1) * enlarged - shown;
    AxisStep& step = steps[static_cast<size_t>(x)];
    if (num < 0) continue;  // before the first centre: the first pixel
    const int64_t texel = num / den;
    const int64_t from = texel / k;
    step.from = static_cast<uint16_t>(std::min<int64_t>(from, page - 1));
    if (texel + 1 >= enlarged || (texel + 1) / k == from) continue;
    const int64_t weight = ((num % den) * 256 + den / 2) / den;
    if (weight >= 256) {
      step.from = static_cast<uint16_t>(from + 1);
    } else {
      step.weight = static_cast<uint16_t>(weight);
    }
  }
  return steps;
}

const uint32_t* PageScaler::scaled_row(std::span<const uint32_t> page, int row) {
  const uint32_t* source = page.data() + static_cast<size_t>(row) * kPageWidth;
  if (same_width_) return source;
  for (int slot = 0; slot < 2; ++slot) {
    if (scaled_from_[slot] == row) return scaled_[slot].data();
  }
  // Rows come in order: the older of the two gives way.
  const int slot = scaled_from_[0] < scaled_from_[1] ? 0 : 1;
  scaled_from_[slot] = row;
  uint32_t* out = scaled_[slot].data();
  for (size_t x = 0; x < columns_.size(); ++x) {
    const AxisStep step = columns_[x];
    out[x] = step.weight == 0 ? source[step.from]
                              : blend(source[step.from], source[step.from + 1], step.weight);
  }
  return out;
}

void PageScaler::scale(std::span<const uint32_t> page, uint32_t* out, int pitch, int width,
                       int height) {
  if (page.size() < size_t{kPageWidth} * kPageHeight || width <= 0 || height <= 0) return;
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    columns_ = axis_steps(kPageWidth, width);
    rows_ = axis_steps(kPageHeight, height);
    same_width_ = width == kPageWidth;
    for (auto& row : scaled_)
      row.assign(static_cast<size_t>(width), 0);
  }
  scaled_from_[0] = scaled_from_[1] = -1;
  for (int y = 0; y < height; ++y) {
    uint32_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
    const AxisStep step = rows_[static_cast<size_t>(y)];
    const uint32_t* upper = scaled_row(page, step.from);
    if (step.weight == 0) {
      std::memcpy(line, upper, static_cast<size_t>(width) * 4);
      continue;
    }
    blend_rows(upper, scaled_row(page, step.from + 1), step.weight, line, width);
  }
}

}  // namespace platform
