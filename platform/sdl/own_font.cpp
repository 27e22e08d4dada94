// SPDX-License-Identifier: MIT
#include "platform/sdl/own_font.h"

namespace platform {

#ifdef RPK_OWN_FONT
namespace {
constexpr uint8_t kGlyphs[] = {
#include RPK_OWN_FONT
};
// Stops the build unless the included font is exactly 3584 bytes.
static_assert(sizeof kGlyphs == 256 * 14);
}  // namespace

std::span<const uint8_t> own_font() {
  return kGlyphs;
}
#else
std::span<const uint8_t> own_font() {
  // An empty span fails drawable, so draw_lines leaves the page untouched.
  return {};
}
#endif

}  // namespace platform
