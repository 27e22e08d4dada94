// SPDX-License-Identifier: MIT
// Inside the display module only: the device's reset also puts the current
// font, the font slots and the text cursor back to their start values.
#pragma once

void reset_text_state();
