// SPDX-License-Identifier: MIT
// The contrast of texts on their backgrounds.
#include "tools/compiler/contrast.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>

#include "display/pixels.h"

namespace {

// Indexed by palette colour number, so the order must stay: 14 is yellow.
constexpr std::array<const char*, 16> kNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

// The colour of a markup code (letters in either case), or -1.
int code_colour(char code) {
  // The index is the colour and each character of its string selects it: 7, e and E all give 7.
  static constexpr const char* kCodes[16] = {"0n", "1a", "2f", "3d", "4q", "5l", "6x", "7e",
                                             "8s", "9b", "g",  "c",  "r",  "m",  "y",  "w"};
  // The cast matters because tolower is undefined for negative values, which code page 866 bytes
  // above 0x7F can be.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(code)));
  for (int colour = 0; colour < 16; ++colour) {
    // strchr also matches the terminating zero, so a zero byte would otherwise pass for colour 0.
    if (lower != 0 && std::strchr(kCodes[colour], lower) != nullptr) return colour;
  }
  return -1;
}

// Undoes the sRGB curve for one 8-bit channel: 0xAA is 0.667 of full scale but only about 0.40 in
// linear light.
double channel(uint32_t argb, int shift) {
  const double value = ((argb >> shift) & 0xFF) / 255.0;
  return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The relative luminance of each of the 16 colours, worked out once.
double luminance(int colour) {
  static const std::array<double, 16> table = [] {
    std::array<double, 16> values{};
    for (size_t i = 0; i < values.size(); ++i) {
      const uint32_t argb = kPaletteArgb[i];
      values[i] =
          0.2126 * channel(argb, 16) + 0.7152 * channel(argb, 8) + 0.0722 * channel(argb, 0);
    }
    return values;
  }();
  return table[static_cast<size_t>(colour & 15)];
}

}  // namespace

double colour_contrast(int a, int b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter colour goes on top, so the order of a and b does not matter and the ratio is at
  // least 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PoorContrast poor_contrast(const std::string& markup, int start_colour, int background) {
  int colour = start_colour;
  int cell = 0;
  for (size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (c == '@') {
      if (i + 1 < markup.size()) {
        const int coded = code_colour(markup[++i]);
        // An unknown code is consumed but leaves the colour as it was.
        if (coded >= 0) colour = coded;
      }
      continue;
    }
    if (c == '\n' || c == '\r' || c == '\\') continue;
    // A space shows no ink, so it is not judged, yet it takes a cell. While the colour is still -1
    // nothing is judged.
    if (c != ' ' && colour >= 0 && colour_contrast(colour, background) < kLeastContrast)
      return {cell, colour};
    ++cell;
  }
  return {};
}

const char* colour_name(int colour) {
  return colour >= 0 && colour < 16 ? kNames[static_cast<size_t>(colour)] : "";
}
