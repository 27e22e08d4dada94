// SPDX-License-Identifier: MIT
#include "platform/sdl/window_pointer.h"

namespace platform {

// Scales the offset within rect to page units, multiplying in 64 bits before dividing, so results
// stay below kPageWidth and kPageHeight.
PagePoint page_point(const ShownRect& rect, int x, int y) {
  if (rect.w <= 0 || rect.h <= 0 || x < rect.x || y < rect.y || x >= rect.x + rect.w ||
      y >= rect.y + rect.h)
    return {};
  return {static_cast<int>(int64_t{x - rect.x} * kPageWidth / rect.w),
          static_cast<int>(int64_t{y - rect.y} * kPageHeight / rect.h)};
}

}  // namespace platform
