// SPDX-License-Identifier: MIT
// The display: a model of the 640 x 350 16-colour planar screen with two
// pages, the drawing primitives and page transfers, image blocks, and bitmap
// fonts with markup text. Every write reaches the planes through the four
// planar access patterns; none of them ever touches a byte outside the 32768
// bytes of a plane, whatever the arguments (such bytes are dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int kPages = 2;
inline constexpr int kPlanes = 4;
inline constexpr int kPlaneBytes = 32768;
inline constexpr int kRowBytes = 80;
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kVisiblePlaneBytes = 28000;
inline constexpr int kPictureBytes = 4 * kVisiblePlaneBytes;  // full-screen picture block

// Four signed 16-bit screen coordinates, inclusive at both ends.
struct Rect {
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// ---- Device: mode, pages, access patterns -------------------------------

uint16_t query_adapter_memory();     // 4: 256 KB, two pages fit
void set_video_mode(uint16_t mode);  // 0x10 graphics (opens the output), 3 text (closes it)
uint16_t get_video_mode();
void show_page(uint16_t page);
void select_draw_page(uint16_t page);  // 0 = page 0, any other value = page 1
uint16_t draw_page();                  // DrawPage
uint16_t shown_page();                 // ShownPage
uint16_t screen_max_x();
uint16_t screen_max_y();

void write_pixels(uint16_t page, int32_t offset, uint8_t mask, uint8_t colour);
void write_plane_byte(uint16_t page, int plane, int32_t offset, uint8_t mask, uint8_t value);
uint8_t read_plane_byte(uint16_t page, int plane, int32_t offset);  // 0 outside the plane
void copy_page_bytes(uint16_t source, uint16_t destination, int plane, int32_t count);
// Whole bytes: count bytes from offset on, each exactly as write_pixels or
// write_plane_byte with mask FFh would leave it, moved in one piece per plane.
// The part outside the plane is dropped.
void fill_pixel_bytes(uint16_t page, int32_t offset, int32_t count, uint8_t colour);
void write_plane_bytes(uint16_t page, int plane, int32_t offset, std::span<const uint8_t> values);
// A column of bytes, one a row: masks[r] goes to the byte at column of row
// (top + r) mod 65536, each as write_pixels would write it.
void write_pixel_rows(uint16_t page, int32_t column, uint16_t top, std::span<const uint8_t> masks,
                      uint8_t colour);
// Glyphs side by side in one line of text: the height rows of glyphs[i] go
// to column + i of rows top to top + height - 1, over the solid box (see
// below). True when every column of the run still shows the box there and
// the glyphs were written, exactly as write_pixel_rows would write them one
// by one; false, with nothing written, otherwise.
bool write_glyph_run(uint16_t page, int32_t column, uint16_t top,
                     std::span<const uint8_t* const> glyphs, size_t height, uint8_t colour);
// The pixels from left_x to right_x of rows top to bottom were just filled
// with colour, and nothing else has been written since: the glyph rows drawn
// there next take their bytes from the two colours without reading the
// planes (the pixels are the same).
void note_solid_box(uint16_t page, uint16_t left_x, uint16_t right_x, uint16_t top, uint16_t bottom,
                    uint8_t colour);

// Read-only view of a plane (tests, the presenter, screenshots).
const uint8_t* plane_data(uint16_t page, int plane);
// Moves whenever what is on view changes (a write to the shown page, a flip,
// a mode switch).
uint32_t shown_change_count();
// Back to the state at program start (for tests): both pages black, page 0
// drawn and shown, text mode, extent 0 x 0; no font slots, no current font,
// the text cursor at 0, 0 in colour 15.
void reset_display();

// ---- Drawing primitives and page transfers --------------------------------

void fill_span(int16_t x1, int16_t x2, int16_t y, uint16_t colour);
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour);
void clear_screen();
void vertical_line(int16_t x, int16_t y1, int16_t y2, uint16_t colour);
void draw_frame(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour);
void plot_pixel(int16_t x, int16_t y, uint16_t colour);
// Frames from the outside in; each frame is handed to video_pace_frame so the
// wipe is seen.
void close_wipe(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t colour);
void copy_page(uint16_t source, uint16_t destination);
// picture: 112000 bytes, planes 3, 2, 1, 0; a shorter span loads what it holds.
void load_picture_planes(std::span<const uint8_t> picture, uint16_t page);

// ---- Image blocks ----------------------------------------------------------
// An ImageBlock is held as bytes: last_x, last_y (little-endian words), then
// the rows. Drawing reads only the bytes the span holds.

uint16_t image_size(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
uint16_t image_size(std::span<const uint8_t> block);  // 0 when the header is missing
uint16_t image_last_x(std::span<const uint8_t> block);
uint16_t image_last_y(std::span<const uint8_t> block);
void get_image(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::span<uint8_t> block);
void put_image(int16_t x, int16_t y, std::span<const uint8_t> block);

// ---- Fonts and markup text --------------------------------------------------

// FontSlots: the loaded glyph tables of "Font8x8", "Font8x14", "Font8x16"
// (256 glyphs of 8, 14, 16 bytes), each with the bytes it holds. Start-up
// fills them. While the current font is null nothing is drawn, and a glyph
// that a short table does not hold whole draws nothing.
void set_font_slot(int font_id, const uint8_t* table, size_t table_bytes = SIZE_MAX);
// A table of glyphs of height bytes, holding table_bytes (all 256 by default).
void set_font(const uint8_t* table, uint16_t advance, uint16_t height,
              size_t table_bytes = SIZE_MAX);
uint16_t select_font(uint16_t font_id);
uint16_t font_height();
uint16_t font_advance();

int16_t get_text_colour();
void set_text_colour(int16_t colour);
int16_t get_text_x();
int16_t get_text_y();
void set_text_position(int16_t x, int16_t y);

int16_t markup_colour(uint16_t code);
void draw_glyph(int16_t x, int16_t y, uint8_t ch, uint16_t colour);
void draw_glyph_exact(int16_t x, int16_t y, uint8_t ch, uint16_t colour);
void draw_text(int16_t x, int16_t y, const char* text);
void draw_text_exact(int16_t x, int16_t y, const char* text);
// spacing < 0: the cell height.
void draw_text_lines(int16_t x, int16_t y, const char* const* lines, int16_t count,
                     int16_t spacing = -1);
void draw_text_boxed(const char* text, const Rect& rect, uint16_t text_colour,
                     uint16_t fill_colour);
uint16_t visible_length(const char* text);
uint16_t longest_visible_length(const char* const* texts, int16_t count);
