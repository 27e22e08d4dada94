// SPDX-License-Identifier: MIT
// The browser's build has no libpng: the presenter's PNG files (--snap-dir,
// the window's F12) have no place in a web page, whose own screenshot button
// saves the canvas.
#include "display/pixels.h"

bool write_png(const std::string& path, const IndexedImage& image, std::string* error) {
  (void)path;
  (void)image;
  if (error != nullptr) *error = "the web page writes no PNG files";
  return false;
}

bool png_bytes(const IndexedImage& image, std::vector<uint8_t>* bytes, std::string* error) {
  (void)image;
  (void)bytes;
  if (error != nullptr) *error = "the web page writes no PNG files";
  return false;
}
