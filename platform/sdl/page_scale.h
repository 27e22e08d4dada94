// SPDX-License-Identifier: MIT
// The page on a screen of any size: the rectangle it is shown in, and the
// processor's own scaling of the 640 x 350 page into that rectangle, crisp at
// any size: the page is enlarged by the smallest whole multiples that reach
// the rectangle (each pixel a block of equal pixels) and then brought to the
// rectangle with a linear filter, so a page pixel's colour fills its place
// on screen but for at most one blended pixel at each edge.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/internal.h"

namespace platform {

inline constexpr int kPageWidth = 640;
inline constexpr int kPageHeight = 350;
// The page fills a 4:3 screen: 640 x 480 at scale 1.
inline constexpr int kShownWidth = 640;
inline constexpr int kShownHeight = 480;

struct ShownRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const ShownRect&) const = default;
};

// Where the page goes in an output of width x height, centred.
ShownRect shown_rect(int width, int height, Scaling scaling);

// One shown pixel along an axis: the page pixel it comes from and the weight
// (0..255, of 256) of the next page pixel blended into it.
struct AxisStep {
  uint16_t from = 0;
  uint16_t weight = 0;
  bool operator==(const AxisStep&) const = default;
};

// The steps of `shown` pixels showing `page` pixels.
std::vector<AxisStep> axis_steps(int page, int shown);

// Scales 640 x 350 ARGB pages into a rectangle of 32-bit pixels of the same
// layout. The steps are kept from one page to the next while the size stays.
class PageScaler {
 public:
  // out points at the rectangle's first pixel; pitch counts pixels per row.
  // ready, when given, is told before page rows are read how many of the
  // first rows must hold their pixels by then (it may fill them in).
  using RowsReady = std::function<void(int end_row)>;
  void scale(std::span<const uint32_t> page, uint32_t* out, int pitch, int width, int height,
             const RowsReady& ready = {});

 private:
  const uint32_t* scaled_row(std::span<const uint32_t> page, int row);

  int width_ = 0;
  int height_ = 0;
  bool same_width_ = false;
  std::vector<AxisStep> columns_;
  std::vector<AxisStep> rows_;

 public:
  // The column steps of whole groups of eight, as the vector path takes
  // them: the page pixel each group starts from, whether all of its page
  // pixels lie among the eight from there, and for each column the page
  // pixel (from the group's first) and the one mixed into it (itself when
  // none is), with the weights laid out as the unpacking puts the pixels;
  // the groups that are not whole, to be done step by step.
  struct ColumnLanes {
    std::vector<int32_t> first;
    std::vector<uint8_t> whole;
    std::vector<size_t> by_steps;
    std::vector<int32_t> from;
    std::vector<int32_t> next;
    std::vector<uint16_t> takes;
    static ColumnLanes of(const std::vector<AxisStep>& columns);
  };

 private:
  ColumnLanes lanes_;
  // The last two page rows scaled across, and which rows they are.
  std::vector<uint32_t> scaled_[2];
  int scaled_from_[2] = {-1, -1};
};

}  // namespace platform
