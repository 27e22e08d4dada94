// SPDX-License-Identifier: MIT
#include "platform/sdl/page_scale.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RPK_SCALE_AVX2 1
#else
#define RPK_SCALE_AVX2 0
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

#if RPK_SCALE_AVX2
bool have_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

// Eight pixels of a mixed with eight of b, channels in 16 bits: the same
// results as blend. The weights of b are given for the pixels that the
// unpacking puts in the low and in the high halves (pixels 0, 1, 4, 5 and
// 2, 3, 6, 7), each repeated for the four channels.
// Channels of a and b in 16 bits, weighed as blend does.
__attribute__((target("avx2"))) inline __m256i mix_channels(__m256i from_a, __m256i from_b,
                                                            __m256i take) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), take);
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(from_a, keep), _mm256_mullo_epi16(from_b, take)), 8);
}

// Eight pixels of a mixed with eight of b: the same results as blend. The
// weights of b are given for the pixels that the unpacking puts in the low
// and in the high halves (pixels 0, 1, 4, 5 and 2, 3, 6, 7), each repeated
// for the four channels.
__attribute__((target("avx2"))) inline __m256i mix8(__m256i a, __m256i b, __m256i take_low,
                                                    __m256i take_high) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low =
      mix_channels(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), take_low);
  const __m256i high =
      mix_channels(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), take_high);
  return _mm256_packus_epi16(low, high);
}

__attribute__((target("avx2"))) int blend_rows_avx2(const uint32_t* a, const uint32_t* b,
                                                    uint32_t weight, uint32_t* out, int width) {
  const __m256i take = _mm256_set1_epi16(static_cast<int16_t>(weight));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i from_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i from_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), mix8(from_a, from_b, take, take));
  }
  return x;
}

// A page row scaled across, eight shown pixels at a time where the group's
// page pixels lie among the eight from its first one: each the page pixel
// at from mixed with the one at next (the same pixel where there is no
// mixing) by the group's weights. Other groups are left to the caller (the
// groups it must do are marked in lanes.whole as false).
__attribute__((target("avx2"))) void scale_row_avx2(const uint32_t* source,
                                                    const PageScaler::ColumnLanes& lanes,
                                                    uint32_t* out) {
  for (size_t g = 0; g < lanes.whole.size(); ++g) {
    if (!lanes.whole[g]) continue;
    const __m256i near =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + lanes.first[g]));
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes.from[8 * g]));
    const __m256i beside = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes.next[8 * g]));
    const __m256i take_low =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes.takes[32 * g]));
    const __m256i take_high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes.takes[32 * g + 16]));
    const __m256i a = _mm256_permutevar8x32_epi32(near, at);
    const __m256i b = _mm256_permutevar8x32_epi32(near, beside);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), mix8(a, b, take_low, take_high));
  }
}
#endif

// Two rows mixed: the same results as blend, eight or four pixels at a time
// where the processor has AVX2 or SSE2 (every x86-64 one), channels in 16
// bits.
void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, int width) {
  int x = 0;
#if RPK_SCALE_AVX2
  if (have_avx2()) x = blend_rows_avx2(a, b, weight, out, width);
#endif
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

PageScaler::ColumnLanes PageScaler::ColumnLanes::of(const std::vector<AxisStep>& columns) {
  ColumnLanes lanes;
  const size_t groups = columns.size() / 8;
  lanes.first.resize(groups);
  lanes.whole.resize(groups);
  lanes.from.resize(groups * 8);
  lanes.next.resize(groups * 8);
  lanes.takes.resize(groups * 32);
  for (size_t g = 0; g < groups; ++g) {
    const int32_t first = columns[8 * g].from;
    lanes.first[g] = first;
    // The eight pixels loaded from the first one on must lie in the row.
    bool whole = first + 8 <= kPageWidth;
    for (size_t i = 0; i < 8; ++i) {
      const AxisStep step = columns[8 * g + i];
      const int32_t from = step.from - first;
      const int32_t next = step.weight == 0 ? from : from + 1;
      whole = whole && from >= 0 && next < 8;
      lanes.from[8 * g + i] = std::clamp(from, 0, 7);
      lanes.next[8 * g + i] = std::clamp(next, 0, 7);
      // Pixels 0, 1, 4, 5 of a group go to the low half, 2, 3, 6, 7 to the
      // high half, the pixels of each 128-bit lane side by side.
      const size_t half = (i / 2) % 2;
      const size_t place = (i / 4) * 8 + (i % 2) * 4;
      uint16_t* take = lanes.takes.data() + 32 * g + 16 * half + place;
      std::fill(take, take + 4, step.weight);
    }
    lanes.whole[g] = whole ? 1 : 0;
    if (!whole) lanes.by_steps.push_back(g);
  }
  return lanes;
}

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
  const auto scale_columns = [&](size_t first, size_t end) {
    for (size_t x = first; x < end; ++x) {
      const AxisStep step = columns_[x];
      out[x] = step.weight == 0 ? source[step.from]
                                : blend(source[step.from], source[step.from + 1], step.weight);
    }
  };
#if RPK_SCALE_AVX2
  if (have_avx2()) {
    scale_row_avx2(source, lanes_, out);
    for (const size_t g : lanes_.by_steps)
      scale_columns(8 * g, 8 * g + 8);
    scale_columns(8 * lanes_.whole.size(), columns_.size());
    return out;
  }
#endif
  scale_columns(0, columns_.size());
  return out;
}

void PageScaler::scale(std::span<const uint32_t> page, uint32_t* out, int pitch, int width,
                       int height, const RowsReady& ready) {
  if (page.size() < size_t{kPageWidth} * kPageHeight || width <= 0 || height <= 0) return;
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    columns_ = axis_steps(kPageWidth, width);
    rows_ = axis_steps(kPageHeight, height);
    lanes_ = ColumnLanes::of(columns_);
    same_width_ = width == kPageWidth;
    for (auto& row : scaled_)
      row.assign(static_cast<size_t>(width), 0);
  }
  scaled_from_[0] = scaled_from_[1] = -1;
  // Rows are asked for a few at a time, so that they are scaled soon after.
  constexpr int kRowsAhead = 8;
  int ready_rows = ready ? 0 : kPageHeight;
  for (int y = 0; y < height; ++y) {
    uint32_t* line = out + static_cast<ptrdiff_t>(y) * pitch;
    const AxisStep step = rows_[static_cast<size_t>(y)];
    const int needed = step.from + (step.weight == 0 ? 1 : 2);
    if (needed > ready_rows) {
      ready_rows = std::min(kPageHeight, needed + kRowsAhead);
      ready(ready_rows);
    }
    const uint32_t* upper = scaled_row(page, step.from);
    if (step.weight == 0) {
      std::memcpy(line, upper, static_cast<size_t>(width) * 4);
      continue;
    }
    blend_rows(upper, scaled_row(page, step.from + 1), step.weight, line, width);
  }
}

}  // namespace platform
