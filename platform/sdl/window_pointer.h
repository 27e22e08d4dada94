// SPDX-License-Identifier: MIT
// The window's pointer: where on the page a point of the window is, and when
// the pointer hides (a few seconds after it last moved, in a window and in
// full screen alike).
#pragma once

#include <cstdint>

#include "platform/sdl/page_scale.h"

namespace platform {

// The page position under the output pixel (x, y) when the page is shown in
// rect; -1, -1 outside it.
struct PagePoint {
  int x = -1;
  int y = -1;
};
PagePoint page_point(const ShownRect& rect, int x, int y);

// The pointer is hidden this long after it last moved.
inline constexpr int64_t kPointerIdleNs = 3'000'000'000;

}  // namespace platform
