// SPDX-License-Identifier: MIT
// How well a text stands out from what it is drawn on: the contrast of two
// palette colours, and the first character of a markup line drawn in a
// colour too close to its background.
#pragma once

#include <string>

// The contrast ratio of two palette colours (1 for the same colour, 21 for
// black and white), from their relative luminances as the screen shows them.
double colour_contrast(int a, int b);

// Below this a text is hard to read on its background.
inline constexpr double kLeastContrast = 1.3;

struct PoorContrast {
  int cell = -1;  // the visible character's number in the line (0-based); -1: none
  int colour = 0;
};

// Walks a markup line drawn in start_colour (-1 when the colour a line
// starts in is not known, until its first colour code) on background: the
// first character that stands out too little, if any.
PoorContrast poor_contrast(const std::string& markup, int start_colour, int background);

// "light grey", ... for the colours 0 to 15.
const char* colour_name(int colour);
