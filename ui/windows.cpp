// SPDX-License-Identifier: MIT
// Pop-up windows: a filled, framed box with a title and a drop shadow that
// saves the pixels it covers as two image blocks (top and bottom half) and
// draws them back when it closes. A half stays in the heap while enough memory
// is left, otherwise it goes to the swap file "~vemp~.swp", which is a stack:
// blocks are appended at its end and taken back from its end, so windows
// close in the reverse order of opening.
#include <algorithm>

#include "ui/ui.h"

namespace {

// A saved half stays in memory while at least this much heap is left with its
// buffer taken.
constexpr size_t kMemoryReserve = 0x1FFFF;
constexpr int16_t kShadowOffset = 12;
constexpr int16_t kCellWidth = 8;

// SwapFile: -1 while no swap file is open.
int16_t swap_file = -1;

void delete_swap_file() {
  file_close(swap_file);
  file_delete(kSwapFileName);
  swap_file = -1;
}

// Cuts the swap file at position (writing 0 bytes truncates there); an empty
// file is closed and deleted.
void cut_swap_file(int32_t position) {
  static const uint8_t nothing = 0;
  file_seek(swap_file, position, 0);
  file_write(swap_file, &nothing, 0);
  if (file_tell(swap_file) <= 0) delete_swap_file();
}

// Appends a saved half at the end of the swap file. True only when every byte
// of it is there; a failed or short write is cut off again, so the file holds
// whole blocks only and the stack stays in step with the open windows.
bool push_block(const HeapBuffer& block, uint32_t size) {
  if (swap_file == -1) return false;
  const int32_t start = file_tell(swap_file);
  if (start < 0) return false;
  const int32_t written = file_write(swap_file, block.data(), static_cast<uint16_t>(size));
  if (written == static_cast<int32_t>(size)) return true;
  cut_swap_file(start);
  return false;
}

// Takes the last block of size bytes off the end of the swap file. The block
// is cut off in every case; the result is empty when there was no memory for
// it or it could not be read back whole (that half is then not drawn back).
HeapBuffer pop_block(uint32_t size) {
  HeapBuffer block = HeapBuffer::allocate(size);
  const int32_t end = file_tell(swap_file);
  const int32_t start = std::max<int32_t>(0, end - static_cast<int32_t>(size));
  if (block) {
    const bool placed =
        end >= static_cast<int32_t>(size) && file_seek(swap_file, start, 0) == start;
    if (!placed || file_read(swap_file, block.data(), static_cast<uint16_t>(size)) !=
                       static_cast<int32_t>(size)) {
      block.reset();
    }
  }
  cut_swap_file(start);
  return block;
}

// Takes the last block of size bytes off the end of the swap file unread.
void drop_block(uint32_t size) {
  const int32_t end = file_tell(swap_file);
  cut_swap_file(std::max<int32_t>(0, end - static_cast<int32_t>(size)));
}

// Saves one half: captures the area; when the half may not stay in memory it
// is written to the swap file (if there is one) and its buffer released.
// False when no buffer could be had for the capture.
bool save_half(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t& size, HeapBuffer& image,
               uint16_t& in_memory, uint16_t& in_file) {
  size = image_size(x1, y1, x2, y2);
  image = HeapBuffer::allocate(size);
  if (!image) return false;
  get_image(x1, y1, x2, y2, image.span());
  in_memory = enough_memory();
  in_file = 0;
  if (in_memory == 0) {
    in_file = push_block(image, size) ? 1 : 0;
    image.reset();
  }
  return true;
}

void restore_cursor(const PopupWindow& window) {
  set_text_position(window.saved_x, window.saved_y);
  set_text_colour(static_cast<int16_t>(window.saved_colour));
}

// Draws one saved half back at row y, fetching it from the swap file first
// when it went there.
void restore_half(PopupWindow& window, int16_t y, uint32_t size, HeapBuffer& image,
                  uint16_t in_memory, uint16_t& in_file) {
  if (in_memory == 0 && in_file != 0 && swap_file != -1) image = pop_block(size);
  in_file = 0;
  if (!image) return;
  put_image(window.rect.x1, y, image.span());
  image.reset();
  restore_cursor(window);
}

// A window may reach past the screen's right or bottom edge as far as the
// page's memory goes: its rows below the screen lie in the plane's unshown
// rows, and a column past the right edge falls on the next row's left edge,
// as on the PC; neither is saved, since the saved area stops at the screen's
// edges. A window that starts left of or above the screen, or below or right
// of it, or that would write past the page's last byte, is refused.
bool fits_page(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2) return false;
  if (x1 > static_cast<int>(screen_max_x()) || y1 > static_cast<int>(screen_max_y())) return false;
  // The shadow lies inside the screen, so the window's own bottom right
  // corner is the last byte written.
  const int32_t last_byte = int32_t{y2} * kRowBytes + (x2 >> 3);
  return last_byte < kPlaneBytes;
}

// The shadow's extent beyond edge, limited by the screen's last coordinate.
int16_t shadow_extent(int16_t edge, int max) {
  return edge + kShadowOffset > max ? static_cast<int16_t>(max - edge) : kShadowOffset;
}

void draw_title(const PopupWindow& window, const char* title, uint16_t fill_colour) {
  const int length = title == nullptr ? 0 : visible_length(title);
  if (length == 0) return;
  const int height = font_height();
  const Rect& r = window.rect;
  const int tx = (r.x1 + r.x2 - length * kCellWidth) / 2;
  fill_box(static_cast<int16_t>(tx), static_cast<int16_t>(r.y1 + 1),
           static_cast<int16_t>(tx + length * kCellWidth), static_cast<int16_t>(r.y1 + height + 1),
           fill_colour);
  draw_text_exact(static_cast<int16_t>(tx), static_cast<int16_t>(r.y1 + 1), title);
}

void shadow_strip(int x1, int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1) return;
  shadow_area(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
              static_cast<int16_t>(y2));
}

}  // namespace

PopupWindow::~PopupWindow() {
  close_window(*this);
}

int16_t open_window(PopupWindow& window, const char* title, int16_t x1, int16_t y1, int16_t x2,
                    int16_t y2, uint16_t frame_colour, uint16_t fill_colour, int16_t frame_count) {
  window.rect = {x1, y1, x2, y2};
  window.fill_colour = fill_colour;
  window.saved_x = get_text_x();
  window.saved_y = get_text_y();
  window.saved_colour = static_cast<uint16_t>(get_text_colour());
  if (!fits_page(x1, y1, x2, y2)) return 3;

  const int max_x = screen_max_x();
  const int max_y = screen_max_y();
  const int16_t right = shadow_extent(x2, max_x);
  const int16_t below = shadow_extent(y2, max_y);
  const int16_t shadow_dx = shadow_extent(x1, max_x);
  const int16_t shadow_dy = shadow_extent(y1, max_y);
  window.split_row = static_cast<int16_t>((y1 + y2 + below) / 2);
  const int16_t saved_x2 = static_cast<int16_t>(x2 + right);
  const int16_t saved_y2 = static_cast<int16_t>(y2 + below);

  // The bottom half first: the swap file gives the top half back first.
  if (!save_half(x1, static_cast<int16_t>(window.split_row + 1), saved_x2, saved_y2,
                 window.bottom_size, window.bottom_image, window.bottom_in_memory,
                 window.bottom_in_file)) {
    return 3;
  }
  if (!save_half(x1, y1, saved_x2, window.split_row, window.top_size, window.top_image,
                 window.top_in_memory, window.top_in_file)) {
    window.bottom_image.reset();
    // The bottom half is taken off the swap file again: left there, it would
    // lie above the blocks of the windows still open, and the next of them
    // to close would take it back as its own.
    if (window.bottom_in_file != 0 && swap_file != -1) drop_block(window.bottom_size);
    window.bottom_in_file = 0;
    return 3;
  }

  fill_box(x1, y1, x2, y2, fill_colour);
  set_text_colour(static_cast<int16_t>(frame_colour));
  if (frame_count >= 1) draw_frame(x1 + 3, y1 + 4, x2 - 3, y2 - 4, frame_colour);
  if (frame_count >= 2) draw_frame(x1 + 6, y1 + 6, x2 - 6, y2 - 6, frame_colour);
  if (frame_count >= 1) draw_title(window, title, fill_colour);
  draw_frame(x1, y1, x2, y2, 0);
  shadow_strip(x2 + 1, y1 + shadow_dy, saved_x2, y2);
  shadow_strip(x1 + shadow_dx, y2 + 1, saved_x2, saved_y2);
  set_text_position(static_cast<int16_t>(x1 + kCellWidth),
                    static_cast<int16_t>(y1 + font_height()));
  window.is_open = 1;
  return 0;
}

void clear_window(PopupWindow& window) {
  const Rect& r = window.rect;
  const int16_t inside_x = static_cast<int16_t>(r.x1 + kCellWidth);
  const int16_t inside_y = static_cast<int16_t>(r.y1 + font_height());
  fill_box(inside_x, inside_y, static_cast<int16_t>(r.x2 - 7), static_cast<int16_t>(r.y2 - 7),
           window.fill_colour);
  set_text_position(inside_x, inside_y);
}

void close_window(PopupWindow& window) {
  if (window.is_open == 0) return;
  restore_half(window, window.rect.y1, window.top_size, window.top_image, window.top_in_memory,
               window.top_in_file);
  restore_half(window, static_cast<int16_t>(window.split_row + 1), window.bottom_size,
               window.bottom_image, window.bottom_in_memory, window.bottom_in_file);
  window.is_open = 0;
}

int16_t shadow_area(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  HeapBuffer block = HeapBuffer::allocate(image_size(x1, y1, x2, y2));
  if (!block) return 0;
  get_image(x1, y1, x2, y2, block.span());
  const std::span<uint8_t> bytes = block.span();
  const size_t run = (image_last_x(bytes) >> 3) + 1;
  const size_t rows = static_cast<size_t>(image_last_y(bytes)) + 1;
  // Plane 3 is the intensity bit: a bright colour keeps its three colour bits
  // (its dark counterpart), a dark one loses them (black).
  for (size_t row = 0; row < rows; ++row) {
    const size_t start = 4 + row * 4 * run;
    if (start + 4 * run > bytes.size()) break;
    uint8_t* plane3 = bytes.data() + start;
    for (size_t k = 0; k < run; ++k) {
      for (size_t plane_run = 1; plane_run < 4; ++plane_run)
        plane3[plane_run * run + k] &= plane3[k];
      plane3[k] = 0;
    }
  }
  put_image(x1, y1, bytes);
  return 1;
}

int16_t enough_memory() {
  if (heap_left() >= kMemoryReserve) return 1;
  if (swap_file == -1) swap_file = file_create(kSwapFileName, 0);
  return 0;
}

void remove_swap_file() {
  if (swap_file == -1) return;
  delete_swap_file();
}
