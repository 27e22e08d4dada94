// SPDX-License-Identifier: MIT
// `rpk extract --png`: a member drawn as a picture in the 16 fixed colours.
// A 112000-byte member is a full-screen picture (planes 3, 2, 1, 0); a member
// that is exactly one ImageBlock is drawn at its own size; a pointer-table
// member whose every item is an ImageBlock becomes a sheet of its frames side
// by side, top-aligned on black. Members come from a file, so every block is
// checked against the bytes that hold it before a pixel is read.
#include "tools/rpk/png_render.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "display/pixels.h"
#include "library/library.h"

namespace {

constexpr size_t kBlockHeader = 4;
// A sheet larger than this is refused rather than allocated.
constexpr size_t kMaxSheetPixels = size_t{1} << 26;

struct BlockShape {
  int width = 0;
  int height = 0;
  size_t run_bytes = 0;
  size_t total_bytes = 0;  // header and rows, without 16-bit wrap
};

// The shape of the ImageBlock at the start of bytes, or false when the bytes
// cannot hold one (too short, or more rows than a block can have).
bool block_shape(std::span<const uint8_t> bytes, BlockShape& shape) {
  if (bytes.size() < kBlockHeader) return false;
  uint16_t last_x = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  uint16_t last_y = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
  if (last_y >= 0x8000) return false;
  shape.width = last_x + 1;
  shape.height = last_y + 1;
  shape.run_bytes = (last_x >> 3) + 1u;
  shape.total_bytes = kBlockHeader + kPlanes * shape.run_bytes * shape.height;
  return shape.total_bytes <= bytes.size();
}

// Colour of block column i, row j; the shape has been checked against bytes.
uint8_t block_pixel(std::span<const uint8_t> bytes, const BlockShape& shape, int i, int j) {
  size_t row = kBlockHeader + static_cast<size_t>(j) * kPlanes * shape.run_bytes;
  uint8_t colour = 0;
  for (int plane = 0; plane < kPlanes; ++plane) {
    size_t run = row + static_cast<size_t>(kPlanes - 1 - plane) * shape.run_bytes;
    if (bytes[run + i / 8] & (0x80 >> (i % 8))) colour |= static_cast<uint8_t>(1 << plane);
  }
  return colour;
}

void draw_block(std::span<const uint8_t> bytes, const BlockShape& shape, IndexedImage& image,
                int left) {
  for (int j = 0; j < shape.height; ++j) {
    for (int i = 0; i < shape.width; ++i) {
      image.pixels[static_cast<size_t>(j) * image.width + left + i] =
          block_pixel(bytes, shape, i, j);
    }
  }
}

IndexedImage picture_image(std::span<const uint8_t> bytes) {
  IndexedImage image;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.pixels.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  const uint8_t* planes[kPlanes];
  for (int plane = 0; plane < kPlanes; ++plane) {
    planes[plane] = bytes.data() + static_cast<size_t>(kPlanes - 1 - plane) * kVisiblePlaneBytes;
  }
  page_to_indices(planes, image.pixels);
  return image;
}

bool sheet_image(const Member& member, IndexedImage& image, std::string* error) {
  std::vector<BlockShape> shapes(member.item_count());
  size_t width = 0;
  size_t height = 0;
  for (int i = 0; i < member.item_count(); ++i) {
    if (!block_shape(member.item_bytes(i), shapes[i])) {
      *error = "item " + std::to_string(i) + " is not an image block";
      return false;
    }
    width += shapes[i].width;
    height = std::max(height, static_cast<size_t>(shapes[i].height));
  }
  if (width * height > kMaxSheetPixels) {
    *error = "the sheet of " + std::to_string(member.item_count()) + " frames is too large";
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(width * height, 0);
  int left = 0;
  for (int i = 0; i < member.item_count(); ++i) {
    draw_block(member.item_bytes(i), shapes[i], image, left);
    left += shapes[i].width;
  }
  return true;
}

}  // namespace

bool render_member_png(const Member& member, const LibraryEntry& entry, const std::string& path,
                       std::string* error, bool seen) {
  IndexedImage image;
  return render_member_image(member, entry, image, error, seen) && write_png(path, image, error);
}

bool render_member_image(const Member& member, const LibraryEntry& entry, IndexedImage& out,
                         std::string* error, bool seen) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  IndexedImage image;
  std::span<const uint8_t> bytes = member.bytes();
  BlockShape shape;
  if (entry.kind == 3 || entry.kind == 4) {
    if (member.item_count() == 0) {
      *error = "the pointer table has no items to draw";
      return false;
    }
    if (!sheet_image(member, image, error)) return false;
  } else if (bytes.size() == static_cast<size_t>(kPictureBytes)) {
    image = picture_image(bytes);
  } else if (block_shape(bytes, shape) && shape.total_bytes == bytes.size()) {
    if (static_cast<size_t>(shape.width) * shape.height > kMaxSheetPixels) {
      *error = "the image block is too large";
      return false;
    }
    image.width = shape.width;
    image.height = shape.height;
    image.pixels.assign(static_cast<size_t>(shape.width) * shape.height, 0);
    draw_block(bytes, shape, image, 0);
  } else {
    *error =
        "not a picture: neither a 112000-byte full-screen picture, an image block, nor a "
        "table of image blocks (" +
        std::to_string(bytes.size()) + " bytes, kind " + std::to_string(entry.kind) + ")";
    return false;
  }
  out = seen ? as_seen(image) : std::move(image);
  return true;
}
