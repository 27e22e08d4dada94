// SPDX-License-Identifier: MIT
// Speed of the display: loading a full-screen picture into a page, drawing
// an image block at an unaligned x, a line of text, and converting a whole
// page to ARGB for the presenter, with a plain copy of the same output bytes
// beside it as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <span>
#include <vector>

#include "display/display.h"
#include "display/pixels.h"

namespace {

std::vector<uint8_t> make_picture() {
  std::vector<uint8_t> picture(kPictureBytes);
  for (size_t i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
  return picture;
}

void fill_page_pattern(uint16_t page) {
  std::vector<uint8_t> picture = make_picture();
  load_picture_planes(picture, page);
}

void BM_LoadPicture(benchmark::State& state) {
  reset_display();
  std::vector<uint8_t> picture = make_picture();
  for (auto _ : state) {
    load_picture_planes(picture, 1);
    benchmark::DoNotOptimize(plane_data(1, 0));
  }
  state.SetBytesProcessed(state.iterations() * kPictureBytes);
}
BENCHMARK(BM_LoadPicture);

void BM_PutImage64x64Unaligned(benchmark::State& state) {
  reset_display();
  fill_page_pattern(0);
  std::vector<uint8_t> block(image_size(0, 0, 63, 63));
  get_image(0, 0, 63, 63, block);
  for (auto _ : state) {
    put_image(203, 101, block);
    benchmark::DoNotOptimize(plane_data(0, 0));
  }
}
BENCHMARK(BM_PutImage64x64Unaligned);

void BM_DrawTextLine(benchmark::State& state) {
  reset_display();
  std::vector<uint8_t> font(256 * 14);
  for (size_t i = 0; i < font.size(); ++i)
    font[i] = static_cast<uint8_t>(i * 37 + 5);
  set_font_slot(1, font.data());
  select_font(1);
  const char* line = "@qF1@n-Help  @8The quick brown fox jumps over the lazy dog 0123456789 @wend";
  for (auto _ : state) {
    draw_text(16, 300, line);
    benchmark::DoNotOptimize(plane_data(0, 0));
  }
}
BENCHMARK(BM_DrawTextLine);

constexpr size_t kPagePixels = static_cast<size_t>(kScreenWidth) * kScreenHeight;

// Converts page 0, holding a pattern, with one of the conversions.
template <typename Pixel>
void BM_ConvertPage(benchmark::State& state,
                    void (*convert)(const uint8_t* const[4], std::span<Pixel>)) {
  reset_display();
  fill_page_pattern(0);
  const uint8_t* planes[4] = {plane_data(0, 0), plane_data(0, 1), plane_data(0, 2),
                              plane_data(0, 3)};
  std::vector<Pixel> out(kPagePixels);
  for (auto _ : state) {
    convert(planes, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPagePixels * sizeof(Pixel)));
}
BENCHMARK_CAPTURE(BM_ConvertPage, PageToArgb, page_to_argb);
// The table-driven form used where the processor has no AVX2.
BENCHMARK_CAPTURE(BM_ConvertPage, PageToArgbPortable, page_to_argb_portable);
BENCHMARK_CAPTURE(BM_ConvertPage, PageToIndices, page_to_indices);

// The yardstick: copying an already converted page of the same size.
void BM_MemcpyOfAnArgbPage(benchmark::State& state) {
  std::vector<uint32_t> in(kPagePixels, 0xFF00AA55), out(kPagePixels);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kPagePixels * 4);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPagePixels * 4);
}
BENCHMARK(BM_MemcpyOfAnArgbPage);

}  // namespace

BENCHMARK_MAIN();
