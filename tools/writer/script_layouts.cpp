// SPDX-License-Identifier: MIT
// The five script layouts and the animation record, each described once: a
// description names the fields in their order, and running it with a writer
// makes the member while running it with a reader reads one back. A reader
// then makes the member again from what it read and compares, so a member in
// a layout the makers would not write (a pad, a slot that is not zero, bytes
// left over) is refused.
#include <algorithm>
#include <cstring>

#include "tools/writer/members.h"

namespace {

constexpr size_t kCardNameField = 40;
constexpr size_t kFrameListEntries = 21;

class LayoutWriter {
 public:
  static constexpr bool kReading = false;
  std::vector<uint8_t> out;

  void kind(char kind) { out.push_back(static_cast<uint8_t>(kind)); }
  template <class Word>
  void word(Word& value) {
    const auto bits = static_cast<uint16_t>(value);
    out.push_back(static_cast<uint8_t>(bits & 0xFF));
    out.push_back(static_cast<uint8_t>(bits >> 8));
  }
  // A count of n things: written from n, read into it.
  void count(size_t& n) {
    int value = static_cast<int>(n);
    word(value);
  }
  void zeros(size_t count) { out.insert(out.end(), count, 0); }
  // A 16-bit length, then the text and its zero.
  void length_prefixed(std::string& text) {
    int length = static_cast<int>(text.size() + 1);
    word(length);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  // A name in a fixed field: as many bytes as fit with the terminating zero.
  void name_field(std::string& name) {
    const size_t length = std::min(name.size(), kCardNameField - 1);
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
    zeros(kCardNameField - length);
  }
  // Up to 21 entries, the rest of the 21 zeros.
  void frame_list(std::vector<int16_t>& frames) {
    for (size_t i = 0; i < kFrameListEntries; ++i) {
      int16_t entry = i < frames.size() ? frames[i] : int16_t{0};
      word(entry);
    }
  }
};

class LayoutReader {
 public:
  static constexpr bool kReading = true;
  explicit LayoutReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Of n things of bytes_each bytes or more, how many the bytes left hold;
  // the reader fails when that is fewer than n.
  size_t room(size_t n, size_t bytes_each) {
    const size_t fits = ok_ ? (bytes_.size() - at_) / bytes_each : 0;
    ok_ = ok_ && n <= fits;
    return std::min(n, fits);
  }

  void kind(char kind) { ok_ = ok_ && available(1) && bytes_[at_++] == static_cast<uint8_t>(kind); }
  template <class Word>
  void word(Word& value) {
    value = static_cast<Word>(available(2) ? bytes_[at_] | bytes_[at_ + 1] << 8 : 0);
    at_ += ok_ ? 2 : 0;
  }
  void count(size_t& n) {
    uint16_t value = 0;
    word(value);
    n = value;
  }
  void zeros(size_t count) {
    if (available(count)) at_ += count;
  }
  void length_prefixed(std::string& text) {
    uint16_t length = 0;
    word(length);
    text = field(length);
  }
  void name_field(std::string& name) { name = field(kCardNameField); }
  // The 21 entries without the zeros that end them.
  void frame_list(std::vector<int16_t>& frames) {
    frames.assign(kFrameListEntries, 0);
    for (int16_t& entry : frames)
      word(entry);
    while (!frames.empty() && frames.back() == 0)
      frames.pop_back();
  }

 private:
  bool available(size_t count) {
    ok_ = ok_ && count <= bytes_.size() - at_;
    return ok_;
  }
  // The text of a field of count bytes: up to its first zero.
  std::string field(size_t count) {
    if (!available(count)) return {};
    const auto* start = reinterpret_cast<const char*>(bytes_.data() + at_);
    at_ += count;
    return std::string(start, strnlen(start, count));
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// n things of a list, each stored in at least bytes_each bytes: a reader
// makes room for as many of the n it read as the bytes left can hold.
template <class Io, class T>
void fit(Io& io, std::vector<T>& list, size_t n, size_t bytes_each) {
  if constexpr (Io::kReading) list.resize(io.room(n, bytes_each));
}

template <class Io>
void record_layout(Io& io, AnimationRecordSource& record) {
  io.word(record.x0);
  io.word(record.y0);
  io.word(record.delay);
  io.word(record.steps);
  io.word(record.dx);
  io.word(record.dy);
  io.frame_list(record.frames);
}

template <class Io>
void records_layout(Io& io, std::vector<AnimationRecordSource>& records) {
  size_t n = records.size();
  io.count(n);
  fit(io, records, n, 54);
  for (AnimationRecordSource& record : records)
    record_layout(io, record);
}

template <class Io>
void sequence_layout(Io& io, std::vector<std::string>& names) {
  io.kind('l');
  size_t n = names.size();
  io.count(n);
  io.zeros(4 * n);  // name slots
  fit(io, names, n, 3);
  for (std::string& name : names)
    io.length_prefixed(name);
}

template <class Io>
void menu_layout(Io& io, MenuScriptSource& menu) {
  io.kind('m');
  io.length_prefixed(menu.picture);
  size_t n = menu.items.size();
  io.count(n);
  io.word(menu.start_index);
  io.word(menu.exit_index);
  io.word(menu.normal_text);
  io.word(menu.normal_box);
  io.word(menu.highlight_text);
  io.word(menu.highlight_box);
  io.word(menu.page_copy);
  io.word(menu.caption_x);
  io.word(menu.caption_y);
  io.length_prefixed(menu.caption);
  io.zeros(4 * (n + 1));       // item text slots, the last one ends the list
  io.zeros(4 * n);             // script name slots
  fit(io, menu.items, n, 14);  // two texts and a rectangle
  for (MenuItemSource& item : menu.items)
    io.length_prefixed(item.text);
  for (MenuItemSource& item : menu.items)
    io.length_prefixed(item.script);
  for (MenuItemSource& item : menu.items) {
    io.word(item.rect.x1);
    io.word(item.rect.y1);
    io.word(item.rect.x2);
    io.word(item.rect.y2);
  }
  io.zeros(8);  // the reader reserves one rectangle more than it uses
}

template <class Io>
void slide_layout(Io& io, std::string& picture, uint16_t& word) {
  io.kind('s');
  io.length_prefixed(picture);
  io.word(word);
}

template <class Io>
void animation_layout(Io& io, std::string& frame_table,
                      std::vector<AnimationRecordSource>& records) {
  io.kind('d');
  io.length_prefixed(frame_table);
  records_layout(io, records);
}

template <class Io>
void card_layout(Io& io, CardScriptSource& card) {
  io.kind('c');
  io.name_field(card.picture);
  io.name_field(card.tune);
  io.word(card.box.x1);
  io.word(card.box.y1);
  io.word(card.box.x2);
  io.word(card.box.y2);
  io.word(card.box_colour);
  io.name_field(card.text);
  io.name_field(card.translation);
  io.name_field(card.illustration);
  io.name_field(card.animation);
  records_layout(io, card.records);
}

// Runs a description with a writer on a copy of the values.
template <class Values, class Layout>
std::vector<uint8_t> made(Values values, Layout layout) {
  LayoutWriter writer;
  layout(writer, values);
  return writer.out;
}

// Runs a description with a reader, then checks by making the member again.
template <class Values, class Layout>
bool read_back(std::span<const uint8_t> bytes, Values& values, Layout layout) {
  LayoutReader reader(bytes);
  layout(reader, values);
  if (!reader.ok()) return false;
  const std::vector<uint8_t> again = made(values, layout);
  return std::equal(bytes.begin(), bytes.end(), again.begin(), again.end());
}

}  // namespace

std::vector<uint8_t> make_sequence_script(const std::vector<std::string>& script_names) {
  return made(script_names, [](auto& io, auto& names) { sequence_layout(io, names); });
}

std::vector<uint8_t> make_menu_script(const MenuScriptSource& menu) {
  return made(menu, [](auto& io, auto& m) { menu_layout(io, m); });
}

std::vector<uint8_t> make_slide_script(const std::string& picture, uint16_t word) {
  return made(std::pair{picture, word},
              [](auto& io, auto& fields) { slide_layout(io, fields.first, fields.second); });
}

std::vector<uint8_t> make_animation_record(const AnimationRecordSource& record) {
  return made(record, [](auto& io, auto& r) { record_layout(io, r); });
}

std::vector<uint8_t> make_animation_script(const std::string& frame_table,
                                           const std::vector<AnimationRecordSource>& records) {
  return made(std::pair{frame_table, records},
              [](auto& io, auto& fields) { animation_layout(io, fields.first, fields.second); });
}

std::vector<uint8_t> make_card_script(const CardScriptSource& card) {
  return made(card, [](auto& io, auto& c) { card_layout(io, c); });
}

bool read_sequence_script(std::span<const uint8_t> bytes, std::vector<std::string>& script_names) {
  return read_back(bytes, script_names, [](auto& io, auto& names) { sequence_layout(io, names); });
}

bool read_menu_script(std::span<const uint8_t> bytes, MenuScriptSource& menu) {
  menu = {};
  return read_back(bytes, menu, [](auto& io, auto& m) { menu_layout(io, m); });
}

bool read_slide_script(std::span<const uint8_t> bytes, std::string& picture, uint16_t& word) {
  std::pair<std::string, uint16_t> fields;
  const bool ok =
      read_back(bytes, fields, [](auto& io, auto& f) { slide_layout(io, f.first, f.second); });
  picture = fields.first;
  word = fields.second;
  return ok;
}

bool read_animation_script(std::span<const uint8_t> bytes, std::string& frame_table,
                           std::vector<AnimationRecordSource>& records) {
  std::pair<std::string, std::vector<AnimationRecordSource>> fields;
  const bool ok =
      read_back(bytes, fields, [](auto& io, auto& f) { animation_layout(io, f.first, f.second); });
  frame_table = fields.first;
  records = std::move(fields.second);
  return ok;
}

bool read_card_script(std::span<const uint8_t> bytes, CardScriptSource& card) {
  card = {};
  return read_back(bytes, card, [](auto& io, auto& c) { card_layout(io, c); });
}
