// SPDX-License-Identifier: MIT
// The display device in memory: two pages of four 32768-byte planes, the
// page being drawn and the page on view, the video mode with its screen
// extent, and the four planar access patterns through which every drawing
// operation reaches the planes. An offset outside a plane, or a plane number
// outside 0..3, drops the write (and reads 0), so no argument can reach
// memory beyond the page arrays. The presenter learns what is on view through
// a frame source and a change counter.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "display/text_state.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t kGraphicsMode = 0x10;
constexpr uint16_t kTextMode = 3;
constexpr uint16_t kAdapterMemory256k = 4;

// A box of one colour that nothing but glyphs has drawn into since it was
// filled. A glyph there is made from the two colours alone, without reading
// the planes back, where its rows lie below every row that glyphs wrote in
// its column since the fill (text runs down the page); a glyph anywhere else
// blends with what is there, as any drawing does.
struct SolidBox {
  bool valid = false;
  uint16_t page = 0;
  int32_t top = 0;  // rows, inclusive
  int32_t bottom = 0;
  int32_t left = 0;  // whole byte columns, inclusive
  int32_t right = 0;
  uint8_t colour = 0;
  // For each column, the row below the lowest that a glyph wrote there.
  std::array<int32_t, kRowBytes> written_until{};
};

// The tallest glyph written as part of a run.
constexpr size_t kMaxGlyphHeight = 32;

// Rows that lie whole inside a plane.
constexpr int32_t kWholeRows = kPlaneBytes / kRowBytes;

struct Device {
  uint8_t planes[kPages][kPlanes][kPlaneBytes] = {};
  SolidBox solid;
  uint16_t draw_page = 0;
  uint16_t shown_page = 0;
  uint16_t mode = kTextMode;
  uint16_t max_x = 0;
  uint16_t max_y = 0;
  uint32_t shown_changes = 0;
};

Device& device() {
  static Device state;
  return state;
}

// Page numbers: 0 is page 0, anything else page 1, so no number names memory
// outside the two pages.
uint16_t page_index(uint16_t page) {
  return page == 0 ? 0 : 1;
}

bool valid_plane(int plane) {
  return plane >= 0 && plane < kPlanes;
}
bool valid_offset(int32_t offset) {
  return offset >= 0 && offset < kPlaneBytes;
}

void count_change(uint16_t page) {
  Device& d = device();
  if (page == d.shown_page) ++d.shown_changes;
}

// Any write but a glyph row's may draw into the solid box.
void note_write(uint16_t page) {
  count_change(page);
  device().solid.valid = false;
}

bool in_solid_columns(const SolidBox& box, uint16_t page, int32_t column) {
  return box.valid && page == box.page && column >= box.left && column <= box.right;
}

// Whether rows top to top + count - 1 of the column are still the box's
// colour.
bool still_solid(const SolidBox& box, uint16_t page, int32_t column, int32_t top, size_t count) {
  return in_solid_columns(box, page, column) && top >= box.top &&
         top + static_cast<int64_t>(count) <= box.bottom + 1 &&
         top >= box.written_until[static_cast<size_t>(column)];
}

// The bits of mask in the byte at offset (inside the plane) of each plane of
// page take that plane's bit of colour.
void blend_pixel_byte(uint16_t page, int32_t offset, uint8_t mask, uint8_t colour) {
  Device& d = device();
  for (int p = 0; p < kPlanes; ++p) {
    uint8_t& byte = d.planes[page][p][offset];
    const uint8_t bits = (colour >> p) & 1 ? 0xFF : 0x00;
    byte = static_cast<uint8_t>((byte & ~mask) | (bits & mask));
  }
}

ShownFrame shown_frame() {
  Device& d = device();
  ShownFrame frame;
  for (int p = 0; p < kPlanes; ++p)
    frame.planes[p] = d.planes[d.shown_page][p];
  frame.change_count = d.shown_changes;
  return frame;
}

}  // namespace

uint16_t query_adapter_memory() {
  return kAdapterMemory256k;
}

void set_video_mode(uint16_t mode) {
  Device& d = device();
  d.mode = mode & 0xFF;
  d.solid.valid = false;
  if (d.mode == kGraphicsMode) {
    std::memset(d.planes, 0, sizeof d.planes);
    d.shown_page = 0;
    d.max_x = kScreenWidth - 1;
    d.max_y = kScreenHeight - 1;
    ++d.shown_changes;
    video_open(shown_frame);
  } else if (d.mode == kTextMode) {
    ++d.shown_changes;
    video_close();
  }
}

uint16_t get_video_mode() {
  return device().mode;
}

void show_page(uint16_t page) {
  Device& d = device();
  d.shown_page = page_index(page);
  ++d.shown_changes;
}

void select_draw_page(uint16_t page) {
  device().draw_page = page_index(page);
}
uint16_t draw_page() {
  return device().draw_page;
}
uint16_t shown_page() {
  return device().shown_page;
}
uint16_t screen_max_x() {
  return device().max_x;
}
uint16_t screen_max_y() {
  return device().max_y;
}

void write_pixels(uint16_t page, int32_t offset, uint8_t mask, uint8_t colour) {
  if (!valid_offset(offset) || mask == 0) return;
  page = page_index(page);
  blend_pixel_byte(page, offset, mask, colour);
  note_write(page);
}

// The part of [offset, offset + count) that lies inside a plane; empty when
// none does.
struct PlaneRun {
  int32_t offset = 0;
  int32_t count = 0;
};

PlaneRun clip_to_plane(int32_t offset, int64_t count) {
  const int64_t first = std::max<int64_t>(offset, 0);
  const int64_t end = std::min<int64_t>(int64_t{offset} + std::max<int64_t>(count, 0), kPlaneBytes);
  if (first >= end) return {};
  return {static_cast<int32_t>(first), static_cast<int32_t>(end - first)};
}

void fill_pixel_bytes(uint16_t page, int32_t offset, int32_t count, uint8_t colour) {
  const PlaneRun run = clip_to_plane(offset, count);
  if (run.count == 0) return;
  page = page_index(page);
  Device& d = device();
  for (int p = 0; p < kPlanes; ++p)
    std::memset(d.planes[page][p] + run.offset, (colour >> p) & 1 ? 0xFF : 0x00, run.count);
  note_write(page);
}

void write_plane_bytes(uint16_t page, int plane, int32_t offset, std::span<const uint8_t> values) {
  if (!valid_plane(plane)) return;
  const PlaneRun run = clip_to_plane(offset, static_cast<int64_t>(values.size()));
  if (run.count == 0) return;
  page = page_index(page);
  std::memcpy(device().planes[page][plane] + run.offset, values.data() + (run.offset - offset),
              static_cast<size_t>(run.count));
  note_write(page);
}

// The glyph's rows over the solid box: each plane's byte is the glyph's
// colour where its bits are set and the box's elsewhere.
void write_rows_over_solid(Device& d, uint16_t page, int32_t column, int32_t top,
                           std::span<const uint8_t> masks, uint8_t colour) {
  for (int p = 0; p < kPlanes; ++p) {
    const uint8_t ink = (colour >> p) & 1 ? 0xFF : 0x00;
    const uint8_t paper = (d.solid.colour >> p) & 1 ? 0xFF : 0x00;
    uint8_t* byte = d.planes[page][p] + top * kRowBytes + column;
    for (const uint8_t mask : masks) {
      *byte = static_cast<uint8_t>((ink & mask) | (paper & ~mask));
      byte += kRowBytes;
    }
  }
}

void write_pixel_rows(uint16_t page, int32_t column, uint16_t top, std::span<const uint8_t> masks,
                      uint8_t colour) {
  page = page_index(page);
  Device& d = device();
  const bool any = std::any_of(masks.begin(), masks.end(), [](uint8_t mask) { return mask != 0; });
  if (still_solid(d.solid, page, column, top, masks.size())) {
    write_rows_over_solid(d, page, column, top, masks, colour);
    d.solid.written_until[static_cast<size_t>(column)] = top + static_cast<int32_t>(masks.size());
    if (any) count_change(page);
    return;
  }
  bool wrote = false;
  for (size_t r = 0; r < masks.size(); ++r) {
    const int32_t offset = static_cast<uint16_t>(top + r) * kRowBytes + column;
    const uint8_t mask = masks[r];
    if (!valid_offset(offset) || mask == 0) continue;
    blend_pixel_byte(page, offset, mask, colour);
    wrote = true;
  }
  if (in_solid_columns(d.solid, page, column)) {
    // Rows that wrap past the bottom of the page reach the whole column.
    const int64_t end = int64_t{top} + static_cast<int64_t>(masks.size());
    int32_t& until = d.solid.written_until[static_cast<size_t>(column)];
    until = end > 0xFFFF ? d.solid.bottom + 1 : std::max(until, static_cast<int32_t>(end));
  }
  if (wrote) count_change(page);
}

namespace {

// One plane's bytes of a row of glyphs over a solid colour: its bit of the
// ink where a mask's bit is set, its bit of the paper elsewhere.
void write_row_of_two_colours(uint8_t* out, std::span<const uint8_t> masks, bool ink_bit,
                              bool paper_bit) {
  const uint64_t ink = ink_bit ? ~uint64_t{0} : 0;
  const uint64_t paper = paper_bit ? ~uint64_t{0} : 0;
  size_t i = 0;
  for (; i + 8 <= masks.size(); i += 8) {
    uint64_t mask = 0;
    std::memcpy(&mask, masks.data() + i, sizeof mask);
    const uint64_t value = (ink & mask) | (paper & ~mask);
    std::memcpy(out + i, &value, sizeof value);
  }
  for (; i < masks.size(); ++i)
    out[i] = static_cast<uint8_t>((ink & masks[i]) | (paper & ~masks[i]));
}

// The glyphs' rows turned into rows of the run: row r's masks side by side
// from rows[r * kRowBytes] on.
void lay_out_rows(std::span<const uint8_t* const> glyphs, size_t height, uint8_t* rows) {
  for (size_t i = 0; i < glyphs.size(); ++i)
    for (size_t r = 0; r < height; ++r)
      rows[r * kRowBytes + i] = glyphs[i][r];
}

}  // namespace

bool write_glyph_run(uint16_t page, int32_t column, uint16_t top,
                     std::span<const uint8_t* const> glyphs, size_t height, uint8_t colour) {
  page = page_index(page);
  Device& d = device();
  const size_t count = glyphs.size();
  if (count == 0 || count > static_cast<size_t>(kRowBytes) || height > kMaxGlyphHeight)
    return false;
  for (size_t i = 0; i < count; ++i)
    if (!still_solid(d.solid, page, column + static_cast<int32_t>(i), top, height)) return false;
  // Each row of the run is a row of bytes in every plane: the masks of the
  // run's glyphs side by side (laid out first, all rows at once), then each
  // plane's bytes from its ink and paper, eight at a time.
  std::array<uint8_t, kRowBytes * kMaxGlyphHeight> rows;
  lay_out_rows(glyphs, height, rows.data());
  bool any = false;
  for (size_t r = 0; r < height; ++r) {
    const std::span<const uint8_t> masks(rows.data() + r * kRowBytes, count);
    any = any || std::any_of(masks.begin(), masks.end(), [](uint8_t mask) { return mask != 0; });
    const size_t offset = (top + r) * static_cast<size_t>(kRowBytes) + static_cast<size_t>(column);
    for (int p = 0; p < kPlanes; ++p)
      write_row_of_two_colours(d.planes[page][p] + offset, masks, ((colour >> p) & 1) != 0,
                               ((d.solid.colour >> p) & 1) != 0);
  }
  for (size_t i = 0; i < count; ++i)
    d.solid.written_until[static_cast<size_t>(column) + i] = top + static_cast<int32_t>(height);
  if (any) count_change(page);
  return true;
}

void note_solid_box(uint16_t page, uint16_t left_x, uint16_t right_x, uint16_t top, uint16_t bottom,
                    uint8_t colour) {
  Device& d = device();
  d.solid.valid = false;
  // Only a box whose rows lie whole inside the plane and on the screen is
  // the rectangle in memory that it is on the screen.
  if (left_x > right_x || right_x >= kScreenWidth || top > bottom || bottom >= kWholeRows) return;
  const int32_t left = (left_x + 7) >> 3;
  const int32_t right = ((right_x + 1) >> 3) - 1;
  if (left > right) return;
  d.solid = {true, page_index(page), top, bottom, left, right, static_cast<uint8_t>(colour & 15),
             {}};
  d.solid.written_until.fill(top);
}

void write_plane_byte(uint16_t page, int plane, int32_t offset, uint8_t mask, uint8_t value) {
  if (!valid_plane(plane) || !valid_offset(offset) || mask == 0) return;
  page = page_index(page);
  uint8_t& byte = device().planes[page][plane][offset];
  byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
  note_write(page);
}

uint8_t read_plane_byte(uint16_t page, int plane, int32_t offset) {
  if (!valid_plane(plane) || !valid_offset(offset)) return 0;
  return device().planes[page_index(page)][plane][offset];
}

void copy_page_bytes(uint16_t source, uint16_t destination, int plane, int32_t count) {
  if (!valid_plane(plane) || count <= 0) return;
  count = std::min(count, kPlaneBytes);
  source = page_index(source);
  destination = page_index(destination);
  Device& d = device();
  if (source != destination) {
    std::memcpy(d.planes[destination][plane], d.planes[source][plane], count);
  }
  note_write(destination);
}

// The picture's planes arrive as whole bytes, each the same as a
// write_plane_byte with mask FFh; they are moved in one piece per plane.
void load_picture_planes(std::span<const uint8_t> picture, uint16_t page) {
  page = page_index(page);
  Device& d = device();
  for (int p = kPlanes - 1; p >= 0; --p) {
    size_t start = static_cast<size_t>(kPlanes - 1 - p) * kVisiblePlaneBytes;
    if (start >= picture.size()) break;
    size_t count = std::min<size_t>(kVisiblePlaneBytes, picture.size() - start);
    std::memcpy(d.planes[page][p], picture.data() + start, count);
  }
  note_write(page);
}

const uint8_t* plane_data(uint16_t page, int plane) {
  if (!valid_plane(plane)) return nullptr;
  return device().planes[page_index(page)][plane];
}

uint32_t shown_change_count() {
  return device().shown_changes;
}

void reset_display() {
  Device& d = device();
  std::memset(d.planes, 0, sizeof d.planes);
  d.draw_page = 0;
  d.shown_page = 0;
  d.mode = kTextMode;
  d.max_x = 0;
  d.max_y = 0;
  d.solid = {};
  // The counter keeps moving forward, so a presenter never mistakes the fresh
  // state for a picture it already has.
  ++d.shown_changes;
  reset_text_state();
}
