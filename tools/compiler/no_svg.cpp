// SPDX-License-Identifier: MIT
// SVG pictures in a build of rpk without librsvg (Windows): each one is a
// finding that names what to give instead.
#include "tools/compiler/svg.h"

bool render_svg_file(const std::string& /*path*/, RgbaImage& /*image*/, std::string* error) {
  *error =
      "this rpk cannot draw SVG pictures (it was built without librsvg): "
      "give the picture as a PNG file instead";
  return false;
}
