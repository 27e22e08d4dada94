// SPDX-License-Identifier: MIT
// The viewer's own 8 x 14 font, for the screens it draws where no
// presentation is at hand to lend its own: 256 glyphs of 14 rows in code
// page 866's order, taken when the build is configured from the font that
// presentations start with. Empty in a build made without that font.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

std::span<const uint8_t> own_font();

}  // namespace platform
