// SPDX-License-Identifier: MIT
// Bitmap fonts and markup text: the three font slots, the current font, the
// text cursor with its colour, the "@" colour codes, the byte-aligned and the
// exact glyph drawers, and the text drawers built on them (lines, text
// centred in a box, and the width measures that size windows and menus).
// Nothing is drawn while no font is current, nor a glyph past the end of a
// table shorter than its 256 glyphs.
#include <algorithm>
#include <array>
#include <cstddef>

#include "display/display.h"
#include "display/text_state.h"

namespace {

constexpr int kFontSlots = 3;
constexpr uint16_t kAdvance = 8;
constexpr uint16_t kSlotHeights[kFontSlots] = {8, 14, 16};

constexpr size_t kGlyphs = 256;

struct TextState {
  const uint8_t* slots[kFontSlots] = {};
  size_t slot_bytes[kFontSlots] = {};
  const uint8_t* glyphs = nullptr;
  size_t glyph_count = 0;  // the glyphs the current table holds whole
  uint16_t advance = 0;
  uint16_t height = 0;
  uint16_t font_id = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t colour = 15;
};

TextState& text() {
  static TextState state;
  return state;
}

bool is_new_line(uint8_t byte) {
  return byte == '\n' || byte == '\r' || byte == '\\';
}

int16_t add16(int32_t a, int32_t b) {
  return static_cast<int16_t>(a + b);
}

// Draws count glyphs side by side from x on, each advance further right; a
// space draws nothing.
using RunDrawer = void (*)(int16_t x, int16_t y, const uint8_t* chars, size_t count,
                           uint16_t colour);

// What ends a run of glyphs and spaces drawn in one piece: the end, a new
// line, an "@" code.
bool ends_run(uint8_t byte) {
  return byte == 0 || byte == '@' || is_new_line(byte);
}

// The markup walk shared by both text drawers; the colour in force at the
// start is given back at the end.
void draw_markup(int16_t margin, int16_t y, const char* markup, RunDrawer draw) {
  TextState& t = text();
  int16_t saved_colour = t.colour;
  t.x = margin;
  t.y = y;
  if (markup != nullptr) {
    const auto* byte = reinterpret_cast<const uint8_t*>(markup);
    while (*byte != 0) {
      uint8_t ch = *byte;
      if (!ends_run(ch)) {
        const uint8_t* run = byte;
        while (!ends_run(*byte))
          ++byte;
        const size_t count = static_cast<size_t>(byte - run);
        draw(t.x, t.y, run, count, static_cast<uint16_t>(t.colour));
        t.x = add16(t.x, static_cast<int32_t>(count * t.advance));  // as count steps
        continue;
      }
      ++byte;
      if (is_new_line(ch)) {
        t.x = margin;
        t.y = add16(t.y, t.height);
      } else if (ch == '@') {
        if (*byte == 0) break;  // a lone "@" at the end ends the text
        int16_t colour = markup_colour(*byte++);
        if (colour >= 0) t.colour = colour;
      }
    }
  }
  t.colour = saved_colour;
}

struct TextMeasure {
  int16_t lines = 0;
  int16_t longest = 0;
};

// Lines and the longest line of a markup text as the centring counts them:
// "@" pairs are left out, and every line after the first counts the
// new-line byte that begins it. The measure looks at every byte in turn, the
// code character after an "@" too, so it counts "@@" as two pairs and an "@"
// before a new-line byte as a line, where the drawer sees one colour code.
TextMeasure measure_boxed(const uint8_t* markup) {
  TextMeasure m;
  int32_t mark = 0;
  for (int32_t i = 0;; ++i) {
    uint8_t ch = markup[i];
    if (ch == 0 || is_new_line(ch)) {
      ++m.lines;
      if (i - mark > m.longest) m.longest = static_cast<int16_t>(i - mark);
      if (ch == 0) return m;
      mark = i;
    } else if (ch == '@') {
      mark += 2;
    }
  }
}

}  // namespace

void reset_text_state() {
  text() = TextState{};
}

void set_font_slot(int font_id, const uint8_t* table, size_t table_bytes) {
  if (font_id < 0 || font_id >= kFontSlots) return;
  text().slots[font_id] = table;
  text().slot_bytes[font_id] = table_bytes;
}

void set_font(const uint8_t* table, uint16_t advance, uint16_t height, size_t table_bytes) {
  TextState& t = text();
  t.glyphs = table;
  t.advance = advance;
  t.height = height;
  t.glyph_count = height == 0 ? kGlyphs : std::min(kGlyphs, table_bytes / height);
}

uint16_t select_font(uint16_t font_id) {
  TextState& t = text();
  if (font_id >= kFontSlots) return t.font_id;
  set_font(t.slots[font_id], kAdvance, kSlotHeights[font_id], t.slot_bytes[font_id]);
  t.font_id = font_id;
  return font_id;
}

uint16_t font_height() {
  return text().height;
}
uint16_t font_advance() {
  return text().advance;
}

int16_t get_text_colour() {
  return text().colour;
}
void set_text_colour(int16_t colour) {
  text().colour = colour;
}
int16_t get_text_x() {
  return text().x;
}
int16_t get_text_y() {
  return text().y;
}

void set_text_position(int16_t x, int16_t y) {
  text().x = x;
  text().y = y;
}

int16_t markup_colour(uint16_t code) {
  if (code >= 'A' && code <= 'Z') code = static_cast<uint16_t>(code - 'A' + 'a');
  if (code >= '0' && code <= '9') return static_cast<int16_t>(code - '0');
  switch (code) {
    case 'n':
      return 0;
    case 'a':
      return 1;
    case 'f':
      return 2;
    case 'd':
      return 3;
    case 'q':
      return 4;
    case 'l':
      return 5;
    case 'x':
      return 6;
    case 'e':
      return 7;
    case 's':
      return 8;
    case 'b':
      return 9;
    case 'g':
      return 10;
    case 'c':
      return 11;
    case 'r':
      return 12;
    case 'm':
      return 13;
    case 'y':
      return 14;
    case 'w':
      return 15;
    default:
      return -1;
  }
}

void draw_glyph(int16_t x, int16_t y, uint8_t ch, uint16_t colour) {
  const TextState& t = text();
  if (t.glyphs == nullptr || ch >= t.glyph_count) return;
  const uint8_t* glyph = t.glyphs + static_cast<size_t>(ch) * t.height;
  int32_t column = static_cast<uint16_t>(x) >> 3;
  uint16_t page = draw_page();
  uint8_t c = static_cast<uint8_t>(colour & 15);
  write_pixel_rows(page, column, static_cast<uint16_t>(y),
                   std::span<const uint8_t>(glyph, static_cast<size_t>(t.height)), c);
}

void draw_glyph_exact(int16_t x, int16_t y, uint8_t ch, uint16_t colour) {
  const TextState& t = text();
  if (t.glyphs == nullptr || ch >= t.glyph_count) return;
  const uint8_t* glyph = t.glyphs + static_cast<size_t>(ch) * t.height;
  for (int32_t r = 0; r < t.height; ++r) {
    for (int b = 7; b >= 0; --b) {
      if (glyph[r] & (1 << b)) plot_pixel(add16(x, 7 - b), add16(y, r), colour);
    }
  }
}

namespace {

void draw_glyphs_exact(int16_t x, int16_t y, const uint8_t* chars, size_t count, uint16_t colour) {
  for (size_t i = 0; i < count; ++i) {
    if (chars[i] != ' ') draw_glyph_exact(x, y, chars[i], colour);
    x = add16(x, text().advance);
  }
}

// A run that lies whole inside one row of the screen, over the box just
// filled, is written in one piece; any other is drawn glyph by glyph.
bool draw_run_in_one_piece(int16_t x, int16_t y, const uint8_t* chars, size_t count,
                           uint16_t colour) {
  const TextState& t = text();
  constexpr size_t kColumns = kRowBytes;
  if (t.glyphs == nullptr || t.advance != kAdvance || x < 0 || count > kColumns ||
      static_cast<size_t>(x / kAdvance) + count > kColumns)
    return false;
  // A space leaves the box's colour, as a glyph without a bit set does.
  static constexpr std::array<uint8_t, 32> kBlank{};
  if (t.height > kBlank.size()) return false;
  std::array<const uint8_t*, kRowBytes> glyphs{};
  for (size_t i = 0; i < count; ++i) {
    if (chars[i] != ' ' && chars[i] >= t.glyph_count) return false;
    glyphs[i] = chars[i] == ' ' ? kBlank.data() : t.glyphs + size_t{chars[i]} * t.height;
  }
  return write_glyph_run(draw_page(), x / kAdvance, static_cast<uint16_t>(y),
                         std::span<const uint8_t* const>(glyphs.data(), count), t.height,
                         static_cast<uint8_t>(colour & 15));
}

void draw_glyphs(int16_t x, int16_t y, const uint8_t* chars, size_t count, uint16_t colour) {
  if (draw_run_in_one_piece(x, y, chars, count, colour)) return;
  for (size_t i = 0; i < count; ++i) {
    if (chars[i] != ' ') draw_glyph(x, y, chars[i], colour);
    x = add16(x, text().advance);
  }
}

}  // namespace

void draw_text(int16_t x, int16_t y, const char* markup) {
  int16_t margin = static_cast<int16_t>((x + 7) & ~7);
  draw_markup(margin, y, markup, draw_glyphs);
}

void draw_text_exact(int16_t x, int16_t y, const char* markup) {
  draw_markup(x, y, markup, draw_glyphs_exact);
}

void draw_text_lines(int16_t x, int16_t y, const char* const* lines, int16_t count,
                     int16_t spacing) {
  if (lines == nullptr) return;
  int16_t step = spacing < 0 ? static_cast<int16_t>(text().height) : spacing;
  for (int16_t i = 0; i < count && lines[i] != nullptr; ++i) {
    draw_text(x, y, lines[i]);
    y = add16(y, step);
  }
}

void draw_text_boxed(const char* markup, const Rect& rect, uint16_t text_colour,
                     uint16_t fill_colour) {
  static const char kEmpty[] = "";
  if (markup == nullptr) markup = kEmpty;
  TextMeasure m = measure_boxed(reinterpret_cast<const uint8_t*>(markup));
  fill_box(rect.x1, rect.y1, rect.x2, rect.y2, fill_colour);
  TextState& t = text();
  t.colour = static_cast<int16_t>(text_colour);
  int16_t width = static_cast<int16_t>(m.longest * t.advance);
  int16_t height = static_cast<int16_t>(m.lines * t.height);
  int16_t x = add16(static_cast<int16_t>(rect.x1 + rect.x2 - width) / 2, 1);
  int16_t y = add16(static_cast<int16_t>(rect.y1 + rect.y2 - height) / 2, 1);
  draw_text(x, y, markup);
}

uint16_t visible_length(const char* markup) {
  uint16_t length = 0;
  if (markup == nullptr) return 0;
  for (const char* c = markup; *c != 0; ++c) {
    if (*c != '@') ++length;
  }
  return length;
}

uint16_t longest_visible_length(const char* const* texts, int16_t count) {
  uint16_t longest = 0;
  if (texts == nullptr) return 0;
  for (int16_t i = 0; i < count; ++i) {
    uint16_t length = visible_length(texts[i]);
    if (length > longest) longest = length;
  }
  return longest;
}
