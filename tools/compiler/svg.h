// SPDX-License-Identifier: MIT
// SVG files rendered in the process with librsvg, as `rsvg-convert` renders
// them to PNG at their own size (96 dots an inch, no background), and read
// back as that PNG would be read: the same RGBA bytes, pixel for pixel.
#pragma once

#include <string>

#include "display/pixels.h"

// False with *error set when librsvg cannot read or render the file.
bool render_svg_file(const std::string& path, RgbaImage& image, std::string* error);
