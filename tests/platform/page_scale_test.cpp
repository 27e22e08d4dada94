// SPDX-License-Identifier: MIT
// The page on screens of many sizes: where it goes, and the processor's
// crisp scaling, in which every page pixel keeps its colour but for at most
// one blended pixel at each edge.
#include "platform/sdl/page_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using platform::axis_steps;
using platform::AxisStep;
using platform::Scaling;
using platform::shown_rect;
using platform::ShownRect;

// A page of opaque pixels of every sort of colour, from a seed.
std::vector<uint32_t> random_page(uint32_t state) {
  std::vector<uint32_t> page(640 * 350);
  for (uint32_t& pixel : page) {
    state = state * 1664525 + 1013904223;
    pixel = 0xFF000000 | (state >> 8);
  }
  return page;
}

TEST(ShownRect, IsTheLargest4To3RectangleOrWholeMultiplesCentred) {
  struct Case {
    int width, height;
    Scaling scaling;
    ShownRect want;
  };
  const Case cases[] = {
      {640, 480, Scaling::kSharp, {0, 0, 640, 480}},
      {1920, 1080, Scaling::kSharp, {240, 0, 1440, 1080}},
      {1920, 1080, Scaling::kInteger, {320, 60, 1280, 960}},
      {1000, 700, Scaling::kSharp, {33, 0, 933, 700}},
      {1000, 700, Scaling::kInteger, {180, 110, 640, 480}},
      {800, 800, Scaling::kSharp, {0, 100, 800, 600}},
      {1280, 1024, Scaling::kSharp, {0, 32, 1280, 960}},
      // Smaller than one multiple: as large as fits either way.
      {500, 300, Scaling::kInteger, {50, 0, 400, 300}},
      {320, 240, Scaling::kSharp, {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    const ShownRect got = shown_rect(c.width, c.height, c.scaling);
    EXPECT_EQ(got, c.want) << c.width << " x " << c.height << ": " << got.x << "," << got.y << " "
                           << got.w << " x " << got.h;
  }
}

// Along one axis: page pixels appear in order, between two page pixels at
// most one shown pixel mixes them, and from twice the size on each page
// pixel has shown pixels of its own colour.
TEST(AxisSteps, EveryPagePixelKeepsItsPlaceButForOneSeamPixel) {
  const int pairs[][2] = {{640, 1440}, {350, 1080}, {640, 1280}, {350, 960},  {350, 480},
                          {640, 933},  {350, 700},  {640, 1920}, {350, 1050}, {640, 641}};
  for (const auto& [page, shown] : pairs) {
    const std::vector<AxisStep> steps = axis_steps(page, shown);
    ASSERT_EQ(steps.size(), static_cast<size_t>(shown));
    std::vector<int> pure(static_cast<size_t>(page), 0);
    std::vector<int> seams(static_cast<size_t>(page), 0);
    for (size_t x = 0; x < steps.size(); ++x) {
      ASSERT_LT(steps[x].from, page) << page << " to " << shown;
      ASSERT_LT(steps[x].weight, 256);
      if (x > 0) {
        ASSERT_GE(steps[x].from, steps[x - 1].from) << page << " to " << shown;
      }
      if (steps[x].weight == 0) {
        ++pure[steps[x].from];
      } else {
        ASSERT_LT(steps[x].from + 1, page);
        ++seams[steps[x].from];
      }
    }
    for (int i = 0; i < page; ++i) {
      if (shown >= 2 * page) {
        EXPECT_GE(pure[static_cast<size_t>(i)], 1) << page << " to " << shown << ", pixel " << i;
      }
      EXPECT_LE(seams[static_cast<size_t>(i)], 1) << page << " to " << shown << ", pixel " << i;
    }
  }
}

TEST(AxisSteps, WholeMultiplesRepeatEachPixelWithoutMixing) {
  for (int k = 1; k <= 4; ++k) {
    const std::vector<AxisStep> steps = axis_steps(350, 350 * k);
    for (size_t y = 0; y < steps.size(); ++y) {
      EXPECT_EQ(steps[y], (AxisStep{static_cast<uint16_t>(y / k), 0})) << "scale " << k;
    }
  }
}

// A page of single-pixel stripes of two colours at 1440 x 1080: the pure
// columns and rows are the page's own colours; a seam lies between its
// neighbours, channel by channel.
TEST(PageScaler, ShowsPurePixelsAndSeamsBetweenNeighbours) {
  std::vector<uint32_t> page(640 * 350);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x)
      page[static_cast<size_t>(y * 640 + x)] = ((x + y) % 2) ? 0xFFFFFF55 : 0xFF0000AA;
  }
  constexpr int kWidth = 1440;
  constexpr int kHeight = 1080;
  constexpr int kPitch = kWidth + 7;
  std::vector<uint32_t> out(static_cast<size_t>(kPitch) * kHeight, 0x12345678);
  platform::PageScaler scaler;
  scaler.scale(page, out.data(), kPitch, kWidth, kHeight);
  const std::vector<AxisStep> columns = axis_steps(640, kWidth);
  const std::vector<AxisStep> rows = axis_steps(350, kHeight);
  int seams = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t got = out[static_cast<size_t>(y * kPitch + x)];
      const AxisStep column = columns[static_cast<size_t>(x)];
      const AxisStep row = rows[static_cast<size_t>(y)];
      if (column.weight == 0 && row.weight == 0) {
        ASSERT_EQ(got, page[static_cast<size_t>(row.from * 640 + column.from)]) << x << "," << y;
        continue;
      }
      ++seams;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t channel = (got >> shift) & 0xFF;
        const uint32_t one = (0xFF0000AAu >> shift) & 0xFF;
        const uint32_t other = (0xFFFFFF55u >> shift) & 0xFF;
        ASSERT_GE(channel, std::min(one, other)) << x << "," << y;
        ASSERT_LE(channel, std::max(one, other)) << x << "," << y;
      }
    }
    // Nothing outside the rectangle is touched.
    ASSERT_EQ(out[static_cast<size_t>(y * kPitch + kWidth)], 0x12345678u);
  }
  EXPECT_GT(seams, 0);
}

// Every shown pixel, pure or mixed, is the page's pixels weighed channel
// by channel as the steps say, rounded down, whatever path the rows take.
TEST(PageScaler, MixesChannelByChannelAsTheStepsSay) {
  const std::vector<uint32_t> page = random_page(12345);
  const auto weigh = [](uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t mixed =
          (((a >> shift) & 0xFF) * (256 - weight) + ((b >> shift) & 0xFF) * weight) >> 8;
      out |= mixed << shift;
    }
    return out;
  };
  const int sizes[][2] = {{640, 480}, {1440, 1080}, {1333, 1000}, {643, 353}};
  for (const auto& [width, height] : sizes) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    platform::PageScaler scaler;
    scaler.scale(page, out.data(), width, width, height);
    const std::vector<AxisStep> columns = axis_steps(640, width);
    const std::vector<AxisStep> rows = axis_steps(350, height);
    for (int y = 0; y < height; ++y) {
      const AxisStep row = rows[static_cast<size_t>(y)];
      const auto across = [&](int page_row, const AxisStep& column) {
        const uint32_t* line = &page[static_cast<size_t>(page_row) * 640];
        return column.weight == 0 ? line[column.from]
                                  : weigh(line[column.from], line[column.from + 1], column.weight);
      };
      for (int x = 0; x < width; ++x) {
        const AxisStep column = columns[static_cast<size_t>(x)];
        const uint32_t upper = across(row.from, column);
        const uint32_t want =
            row.weight == 0 ? upper : weigh(upper, across(row.from + 1, column), row.weight);
        ASSERT_EQ(out[static_cast<size_t>(y) * width + x], want)
            << width << " x " << height << " at " << x << "," << y;
      }
    }
  }
}

// A page whose rows are filled in only when the scaler says it needs them
// scales to the same pixels as the page given whole.
TEST(PageScaler, RowsAskedForAsNeededScaleAsTheWholePage) {
  const std::vector<uint32_t> page = random_page(777);
  const int sizes[][2] = {{640, 480}, {1440, 1080}, {320, 240}, {643, 353}};
  for (const auto& [width, height] : sizes) {
    std::vector<uint32_t> want(static_cast<size_t>(width) * height);
    platform::PageScaler().scale(page, want.data(), width, width, height);
    std::vector<uint32_t> lazy(page.size(), 0x12345678);
    int filled = 0;
    const auto fill = [&](int end_row) {
      ASSERT_GT(end_row, filled);
      ASSERT_LE(end_row, 350);
      std::copy(page.begin() + filled * 640, page.begin() + end_row * 640,
                lazy.begin() + filled * 640);
      filled = end_row;
    };
    std::vector<uint32_t> got(want.size());
    platform::PageScaler().scale(lazy, got.data(), width, width, height, fill);
    EXPECT_TRUE(got == want) << width << " x " << height;
  }
}

}  // namespace
