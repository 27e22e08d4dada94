// Byte layouts of pictures, image blocks, tunes and scripts, written from
// readable values. Every number is a little-endian word; names in cards sit
// in fixed 40-byte fields, names elsewhere are length-prefixed.
#include "tools/writer/members.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kCardNameField = 40;

void append_word(std::vector<uint8_t>& out, int value) {
  const auto word = static_cast<uint16_t>(value);
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

void append_zeros(std::vector<uint8_t>& out, size_t count) {
  out.insert(out.end(), count, 0);
}

void append_rect(std::vector<uint8_t>& out, const Rect& rect) {
  append_word(out, rect.x1);
  append_word(out, rect.y1);
  append_word(out, rect.x2);
  append_word(out, rect.y2);
}

// A name in a fixed field: as many bytes as fit with the terminating zero.
void append_name_field(std::vector<uint8_t>& out, const std::string& name) {
  const size_t length = std::min(name.size(), size_t{kCardNameField - 1});
  out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
  append_zeros(out, kCardNameField - length);
}

// Bit (7 - x mod 8) of byte x div 8 of a run holds plane p's bit of column x.
void append_plane_row(std::vector<uint8_t>& out, const uint8_t* row, int width, int plane,
                      int run_bytes) {
  for (int byte = 0; byte < run_bytes; ++byte) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int x = byte * 8 + bit;
      if (x < width && ((row[x] >> plane) & 1)) value |= static_cast<uint8_t>(0x80 >> bit);
    }
    out.push_back(value);
  }
}

}  // namespace

std::vector<uint8_t> make_picture(std::span<const uint8_t> indices) {
  std::vector<uint8_t> out;
  out.reserve(kPictureBytes);
  for (int plane = 3; plane >= 0; --plane) {
    for (int y = 0; y < kScreenHeight; ++y) {
      const size_t start = static_cast<size_t>(y) * kScreenWidth;
      if (start + kScreenWidth <= indices.size()) {
        append_plane_row(out, indices.data() + start, kScreenWidth, plane, kRowBytes);
      } else {
        append_zeros(out, kRowBytes);
      }
    }
  }
  return out;
}

std::vector<uint8_t> make_image_block(int width, int height, std::span<const uint8_t> indices) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || indices.size() < static_cast<size_t>(width) * height) {
    return out;
  }
  const int run_bytes = ((width - 1) >> 3) + 1;
  append_word(out, width - 1);
  append_word(out, height - 1);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = indices.data() + static_cast<size_t>(y) * width;
    for (int plane = 3; plane >= 0; --plane)
      append_plane_row(out, row, width, plane, run_bytes);
  }
  return out;
}

std::vector<uint8_t> make_tune(const std::vector<Note>& notes) {
  std::vector<uint8_t> out;
  for (const Note& note : notes)
    append_word(out, note.frequency_hz);
  for (const Note& note : notes)
    append_word(out, note.duration_ticks);
  return out;
}

void append_length_prefixed(std::vector<uint8_t>& out, const std::string& text) {
  append_word(out, static_cast<int>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

std::vector<uint8_t> make_sequence_script(const std::vector<std::string>& script_names) {
  std::vector<uint8_t> out{'l'};
  append_word(out, static_cast<int>(script_names.size()));
  append_zeros(out, 4 * script_names.size());
  for (const std::string& name : script_names)
    append_length_prefixed(out, name);
  return out;
}

std::vector<uint8_t> make_menu_script(const MenuScriptSource& menu) {
  const size_t count = menu.items.size();
  std::vector<uint8_t> out{'m'};
  append_length_prefixed(out, menu.picture);
  append_word(out, static_cast<int>(count));
  append_word(out, menu.start_index);
  append_word(out, menu.exit_index);
  append_word(out, menu.normal_text);
  append_word(out, menu.normal_box);
  append_word(out, menu.highlight_text);
  append_word(out, menu.highlight_box);
  append_word(out, menu.page_copy);
  append_word(out, menu.caption_x);
  append_word(out, menu.caption_y);
  append_length_prefixed(out, menu.caption);
  append_zeros(out, 4 * (count + 1));  // item text slots, the last one ends the list
  append_zeros(out, 4 * count);        // script name slots
  for (const MenuItemSource& item : menu.items)
    append_length_prefixed(out, item.text);
  for (const MenuItemSource& item : menu.items)
    append_length_prefixed(out, item.script);
  for (const MenuItemSource& item : menu.items)
    append_rect(out, item.rect);
  append_rect(out, Rect{});  // the reader reserves one rectangle more than it uses
  return out;
}

std::vector<uint8_t> make_slide_script(const std::string& picture, uint16_t word) {
  std::vector<uint8_t> out{'s'};
  append_length_prefixed(out, picture);
  append_word(out, word);
  return out;
}

std::vector<uint8_t> make_animation_record(const AnimationRecordSource& record) {
  std::vector<uint8_t> out;
  append_word(out, record.x0);
  append_word(out, record.y0);
  append_word(out, record.delay);
  append_word(out, record.steps);
  append_word(out, record.dx);
  append_word(out, record.dy);
  std::vector<int16_t> frames(record.frames.begin(),
                              record.frames.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                          record.frames.size(), 21)));
  frames.resize(21, 0);
  for (int16_t frame : frames)
    append_word(out, frame);
  return out;
}

std::vector<uint8_t> make_animation_script(const std::string& frame_table,
                                           const std::vector<AnimationRecordSource>& records) {
  std::vector<uint8_t> out{'d'};
  append_length_prefixed(out, frame_table);
  append_word(out, static_cast<int>(records.size()));
  for (const AnimationRecordSource& record : records) {
    const std::vector<uint8_t> bytes = make_animation_record(record);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<uint8_t> make_card_script(const CardScriptSource& card) {
  std::vector<uint8_t> out{'c'};
  append_name_field(out, card.picture);
  append_name_field(out, card.tune);
  append_rect(out, card.box);
  append_word(out, card.box_colour);
  append_name_field(out, card.text);
  append_name_field(out, card.translation);
  append_name_field(out, card.illustration);
  append_name_field(out, card.animation);
  append_word(out, static_cast<int>(card.records.size()));
  for (const AnimationRecordSource& record : card.records) {
    const std::vector<uint8_t> bytes = make_animation_record(record);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}
