// SPDX-License-Identifier: MIT
// The byte layouts of the members the viewer reads, written from readable
// values: full-screen pictures, image blocks, tunes, and the five script
// kinds. The presentation compiler and the tests' fixtures both use them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/display.h"

// A 640 x 350 page of colour indices (0..15) as the 112000-byte picture
// block: the visible bytes of plane 3, then planes 2, 1 and 0.
std::vector<uint8_t> make_picture(std::span<const uint8_t> indices);
// An ImageBlock of width x height colour indices (row by row).
std::vector<uint8_t> make_image_block(int width, int height, std::span<const uint8_t> indices);

struct Note {
  uint16_t frequency_hz = 0;  // 0 ends the tune
  uint16_t duration_ticks = 0;
  bool operator==(const Note&) const = default;
};
// n frequencies, then n durations, as little-endian words.
std::vector<uint8_t> make_tune(const std::vector<Note>& notes);

// A 16-bit length, then the zero-terminated text padded to that length
// (the length is the text's size + 1 unless given larger).
void append_length_prefixed(std::vector<uint8_t>& out, const std::string& text);

std::vector<uint8_t> make_sequence_script(const std::vector<std::string>& script_names);

struct MenuItemSource {
  std::string text;    // markup
  std::string script;  // the script run when the item is chosen
  Rect rect;
};
struct MenuScriptSource {
  std::string picture;
  std::vector<MenuItemSource> items;
  int16_t start_index = 0;
  int16_t exit_index = 0;
  uint16_t normal_text = 0, normal_box = 7, highlight_text = 15, highlight_box = 1;
  uint16_t page_copy = 0;
  int16_t caption_x = 0, caption_y = 0;
  std::string caption;
};
std::vector<uint8_t> make_menu_script(const MenuScriptSource& menu);

std::vector<uint8_t> make_slide_script(const std::string& picture, uint16_t word = 0);

struct AnimationRecordSource {
  int16_t x0 = 0, y0 = 0, delay = 0, steps = 0, dx = 0, dy = 0;
  std::vector<int16_t> frames;  // up to 21 entries; a 0 is appended when there is room
};
// The 54 stored bytes of one record.
std::vector<uint8_t> make_animation_record(const AnimationRecordSource& record);
std::vector<uint8_t> make_animation_script(const std::string& frame_table,
                                           const std::vector<AnimationRecordSource>& records);

struct CardScriptSource {
  std::string picture;
  std::string tune;
  Rect box;
  uint16_t box_colour = 0;
  std::string text;
  std::string translation;   // base name; the viewer appends the language suffix
  std::string illustration;  // empty: none
  std::string animation;     // frame table member
  std::vector<AnimationRecordSource> records;
};
// The 253-byte head (names in 40-byte fields) and the records.
std::vector<uint8_t> make_card_script(const CardScriptSource& card);

// Reading the same layouts back: each reader gives the values from which the
// maker above writes exactly these bytes, and false when the bytes are not
// that (a layout the makers would not write, a field cut short, bytes left
// over). Every reader checks itself by making the member again, so what it
// reads is always a field the makers write.
bool read_picture(std::span<const uint8_t> bytes, std::vector<uint8_t>& indices);
bool read_image_block(std::span<const uint8_t> bytes, int& width, int& height,
                      std::vector<uint8_t>& indices);
bool read_tune(std::span<const uint8_t> bytes, std::vector<Note>& notes);
// The items of a pointer-table member laid out as make_pointer_table_member
// lays them out: one after the other, in table order.
bool read_pointer_table_member(std::span<const uint8_t> bytes, int item_count,
                               std::vector<std::vector<uint8_t>>& items);
bool read_string_list(std::span<const uint8_t> bytes, int item_count,
                      std::vector<std::string>& lines);
bool read_sequence_script(std::span<const uint8_t> bytes, std::vector<std::string>& script_names);
bool read_menu_script(std::span<const uint8_t> bytes, MenuScriptSource& menu);
bool read_slide_script(std::span<const uint8_t> bytes, std::string& picture, uint16_t& word);
bool read_animation_script(std::span<const uint8_t> bytes, std::string& frame_table,
                           std::vector<AnimationRecordSource>& records);
bool read_card_script(std::span<const uint8_t> bytes, CardScriptSource& card);
