// Byte layouts of pictures, image blocks, tunes and scripts, written from
// readable values. Every number is a little-endian word; names in cards sit
// in fixed 40-byte fields, names elsewhere are length-prefixed.
#include "tools/writer/members.h"

#include <algorithm>
#include <cstring>

#include "tools/writer/libwriter.h"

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

namespace {

// Reads little-endian fields from the front of a member; once a field runs
// past the end every later read yields zeros and ok() is false.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t position() const { return at_; }
  bool at_end() const { return at_ == bytes_.size(); }

  int word() {
    if (!available(2)) return 0;
    const int value = bytes_[at_] | bytes_[at_ + 1] << 8;
    at_ += 2;
    return value;
  }
  int16_t signed_word() { return static_cast<int16_t>(word()); }
  uint8_t byte() {
    if (!available(1)) return 0;
    return bytes_[at_++];
  }
  void skip(size_t count) {
    if (available(count)) at_ += count;
  }
  // The text of a field of count bytes: up to its first zero.
  std::string text(size_t count) {
    if (!available(count)) return {};
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
    at_ += count;
    return std::string(start, strnlen(start, count));
  }
  std::string length_prefixed() { return text(static_cast<size_t>(word())); }
  Rect rect() {
    Rect r;
    r.x1 = signed_word();
    r.y1 = signed_word();
    r.x2 = signed_word();
    r.y2 = signed_word();
    return r;
  }
  AnimationRecordSource record() {
    AnimationRecordSource r;
    r.x0 = signed_word();
    r.y0 = signed_word();
    r.delay = signed_word();
    r.steps = signed_word();
    r.dx = signed_word();
    r.dy = signed_word();
    for (int i = 0; i < 21; ++i)
      r.frames.push_back(signed_word());
    while (!r.frames.empty() && r.frames.back() == 0)
      r.frames.pop_back();
    return r;
  }

 private:
  bool available(size_t count) {
    ok_ = ok_ && count <= bytes_.size() - at_;
    return ok_;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

bool same(std::span<const uint8_t> bytes, const std::vector<uint8_t>& made) {
  return std::equal(bytes.begin(), bytes.end(), made.begin(), made.end());
}

// Bit (7 - x mod 8) of a run's byte x div 8 back into the colour indices.
void read_plane_row(const uint8_t* run, uint8_t* row, int width, int plane) {
  for (int x = 0; x < width; ++x) {
    if (run[x >> 3] & (0x80 >> (x & 7))) row[x] |= static_cast<uint8_t>(1 << plane);
  }
}

}  // namespace

bool read_picture(std::span<const uint8_t> bytes, std::vector<uint8_t>& indices) {
  if (bytes.size() != static_cast<size_t>(kPictureBytes)) return false;
  indices.assign(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0);
  const size_t plane_bytes = static_cast<size_t>(kRowBytes) * kScreenHeight;
  for (int p = 0; p < 4; ++p) {
    const int plane = 3 - p;
    for (int y = 0; y < kScreenHeight; ++y) {
      read_plane_row(bytes.data() + p * plane_bytes + static_cast<size_t>(y) * kRowBytes,
                     indices.data() + static_cast<size_t>(y) * kScreenWidth, kScreenWidth, plane);
    }
  }
  return same(bytes, make_picture(indices));
}

bool read_image_block(std::span<const uint8_t> bytes, int& width, int& height,
                      std::vector<uint8_t>& indices) {
  FieldReader in(bytes);
  width = in.word() + 1;
  height = in.word() + 1;
  if (!in.ok()) return false;
  const size_t run_bytes = static_cast<size_t>((width - 1) >> 3) + 1;
  if (bytes.size() != 4 + 4 * run_bytes * static_cast<size_t>(height)) return false;
  indices.assign(static_cast<size_t>(width) * height, 0);
  const uint8_t* run = bytes.data() + 4;
  for (int y = 0; y < height; ++y) {
    for (int plane = 3; plane >= 0; --plane) {
      read_plane_row(run, indices.data() + static_cast<size_t>(y) * width, width, plane);
      run += run_bytes;
    }
  }
  return same(bytes, make_image_block(width, height, indices));
}

bool read_tune(std::span<const uint8_t> bytes, std::vector<Note>& notes) {
  if (bytes.empty() || bytes.size() % 4 != 0) return false;
  const size_t count = bytes.size() / 4;
  FieldReader frequencies(bytes);
  FieldReader durations(bytes.subspan(2 * count));
  notes.clear();
  for (size_t i = 0; i < count; ++i) {
    notes.push_back(
        {static_cast<uint16_t>(frequencies.word()), static_cast<uint16_t>(durations.word())});
  }
  return same(bytes, make_tune(notes));
}

bool read_pointer_table_member(std::span<const uint8_t> bytes, int item_count,
                               std::vector<std::vector<uint8_t>>& items) {
  items.clear();
  if (item_count < 0 || static_cast<size_t>(item_count) * 4 > bytes.size()) return false;
  FieldReader table(bytes);
  std::vector<size_t> offsets;
  for (int i = 0; i < item_count; ++i) {
    const size_t low = static_cast<size_t>(table.word());
    offsets.push_back(low + 16 * static_cast<size_t>(table.word()));
  }
  offsets.push_back(bytes.size());
  for (int i = 0; i < item_count; ++i) {
    const size_t start = offsets[static_cast<size_t>(i)];
    const size_t end = offsets[static_cast<size_t>(i) + 1];
    if (start > end || end > bytes.size()) return false;
    items.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return same(bytes, make_pointer_table_member(items));
}

bool read_string_list(std::span<const uint8_t> bytes, int item_count,
                      std::vector<std::string>& lines) {
  std::vector<std::vector<uint8_t>> items;
  lines.clear();
  if (!read_pointer_table_member(bytes, item_count, items)) return false;
  for (const std::vector<uint8_t>& item : items) {
    if (item.empty() || item.back() != 0) return false;
    lines.emplace_back(item.begin(), item.end() - 1);
  }
  return same(bytes, make_string_list(lines));
}

bool read_sequence_script(std::span<const uint8_t> bytes, std::vector<std::string>& script_names) {
  FieldReader in(bytes);
  script_names.clear();
  if (in.byte() != 'l') return false;
  const int count = in.word();
  in.skip(4 * static_cast<size_t>(count));
  for (int i = 0; i < count && in.ok(); ++i)
    script_names.push_back(in.length_prefixed());
  return in.ok() && same(bytes, make_sequence_script(script_names));
}

bool read_menu_script(std::span<const uint8_t> bytes, MenuScriptSource& menu) {
  FieldReader in(bytes);
  menu = {};
  if (in.byte() != 'm') return false;
  menu.picture = in.length_prefixed();
  const int count = in.word();
  menu.start_index = in.signed_word();
  menu.exit_index = in.signed_word();
  menu.normal_text = static_cast<uint16_t>(in.word());
  menu.normal_box = static_cast<uint16_t>(in.word());
  menu.highlight_text = static_cast<uint16_t>(in.word());
  menu.highlight_box = static_cast<uint16_t>(in.word());
  menu.page_copy = static_cast<uint16_t>(in.word());
  menu.caption_x = in.signed_word();
  menu.caption_y = in.signed_word();
  menu.caption = in.length_prefixed();
  in.skip(8 * static_cast<size_t>(count) + 4);
  if (!in.ok()) return false;
  menu.items.resize(static_cast<size_t>(count));
  for (MenuItemSource& item : menu.items)
    item.text = in.length_prefixed();
  for (MenuItemSource& item : menu.items)
    item.script = in.length_prefixed();
  for (MenuItemSource& item : menu.items)
    item.rect = in.rect();
  return in.ok() && same(bytes, make_menu_script(menu));
}

bool read_slide_script(std::span<const uint8_t> bytes, std::string& picture, uint16_t& word) {
  FieldReader in(bytes);
  if (in.byte() != 's') return false;
  picture = in.length_prefixed();
  word = static_cast<uint16_t>(in.word());
  return in.ok() && same(bytes, make_slide_script(picture, word));
}

bool read_animation_script(std::span<const uint8_t> bytes, std::string& frame_table,
                           std::vector<AnimationRecordSource>& records) {
  FieldReader in(bytes);
  records.clear();
  if (in.byte() != 'd') return false;
  frame_table = in.length_prefixed();
  const int count = in.word();
  for (int i = 0; i < count && in.ok(); ++i)
    records.push_back(in.record());
  return in.ok() && same(bytes, make_animation_script(frame_table, records));
}

bool read_card_script(std::span<const uint8_t> bytes, CardScriptSource& card) {
  FieldReader in(bytes);
  card = {};
  if (in.byte() != 'c') return false;
  card.picture = in.text(kCardNameField);
  card.tune = in.text(kCardNameField);
  card.box = in.rect();
  card.box_colour = static_cast<uint16_t>(in.word());
  card.text = in.text(kCardNameField);
  card.translation = in.text(kCardNameField);
  card.illustration = in.text(kCardNameField);
  card.animation = in.text(kCardNameField);
  const int count = in.word();
  for (int i = 0; i < count && in.ok(); ++i)
    card.records.push_back(in.record());
  return in.ok() && same(bytes, make_card_script(card));
}
