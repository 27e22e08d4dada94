// SPDX-License-Identifier: MIT
// Byte layouts of pictures, image blocks, tunes and pointer tables, written
// from readable values and read back; the scripts' layouts are in
// script_layouts.cpp. Every number is a little-endian word.
#include "tools/writer/members.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tools/writer/libwriter.h"

namespace {

// The conversion to uint16_t keeps the low 16 bits, so a value outside 0 to 65535 wraps without
// any error: 65536 is written as 0. Range checks belong to the caller.
void append_word(std::vector<uint8_t>& out, int value) {
  const auto word = static_cast<uint16_t>(value);
  out.push_back(static_cast<uint8_t>(word & 0xFF));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

void append_zeros(std::vector<uint8_t>& out, size_t count) {
  out.insert(out.end(), count, 0);
}

// Plane p's bits of eight pixels, the first pixel's in bit 7: the bits are
// moved to the bottom bit of each of the eight bytes, and one multiplication
// gathers byte k's bit at bit 63 - k, with nothing else reaching the top byte.
uint8_t plane_byte(const uint8_t* eight, int plane) {
  // The multiplication relies on the first pixel landing in the lowest byte of the integer, which
  // memcpy gives only on a little-endian machine. Other byte orders take the loop below, with the
  // same result.
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t pixels = 0;
    std::memcpy(&pixels, eight, sizeof pixels);
    // Shifting the whole word also moves bits across from the neighbouring bytes; the mask drops
    // them.
    const uint64_t bits = (pixels >> plane) & 0x0101010101010101u;
    // Byte k's bit sits at 8k and the multiplier's bit 63 - 9k lifts it to 63 - k. With only the
    // second pixel set, bit 8 moves up by 54 to bit 62, and the result is 0x40.
    return static_cast<uint8_t>((bits * 0x8040201008040201u) >> 56);
  }
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit)
    value = static_cast<uint8_t>(value | (((eight[bit] >> plane) & 1) << (7 - bit)));
  return value;
}

// Bit (7 - x mod 8) of byte x div 8 of a run holds plane p's bit of column x.
void append_plane_row(std::vector<uint8_t>& out, const uint8_t* row, int width, int plane,
                      int run_bytes) {
  // plane_byte reads eight pixels at once, so it gets only the groups that lie wholly inside the
  // row. A width of 10 with run_bytes 2 has one such group; columns 8 and 9 then go into bits 7
  // and 6 of the second byte.
  const int whole = width / 8;
  for (int byte = 0; byte < whole; ++byte)
    out.push_back(plane_byte(row + byte * 8, plane));
  for (int byte = whole; byte < run_bytes; ++byte) {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int x = byte * 8 + bit;
      // The width test must come first: it keeps row[x] inside the row and leaves the padding bits
      // zero, which the readers' comparison depends on.
      if (x < width && ((row[x] >> plane) & 1)) value |= static_cast<uint8_t>(0x80 >> bit);
    }
    out.push_back(value);
  }
}

}  // namespace

std::vector<uint8_t> make_picture(std::span<const uint8_t> indices) {
  std::vector<uint8_t> out;
  out.reserve(kPictureBytes);
  // A picture stores one whole plane after another, highest bit first, unlike an image block,
  // which stores the four planes of each row together.
  for (int plane = 3; plane >= 0; --plane) {
    for (int y = 0; y < kScreenHeight; ++y) {
      const size_t start = static_cast<size_t>(y) * kScreenWidth;
      // A row that indices does not cover completely is written as zeros, even if some of its
      // pixels are there, so short input still yields every row of every plane.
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
  // An empty result means refusal. The cast makes the product a size_t, so large dimensions do not
  // overflow int; surplus indices are ignored.
  if (width <= 0 || height <= 0 || indices.size() < static_cast<size_t>(width) * height) {
    return out;
  }
  // Rounds up to whole bytes: width 8 gives 1, width 9 gives 2.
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

// The frequencies of all notes come first, then all durations in the same order: with three notes
// the durations start at byte 6.
std::vector<uint8_t> make_tune(const std::vector<Note>& notes) {
  std::vector<uint8_t> out;
  for (const Note& note : notes)
    append_word(out, note.frequency_hz);
  for (const Note& note : notes)
    append_word(out, note.duration_ticks);
  return out;
}

void append_length_prefixed(std::vector<uint8_t>& out, const std::string& text) {
  // The length counts the closing zero: "AB" is stored as 3, 0, 'A', 'B', 0.
  append_word(out, static_cast<int>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

namespace {

// Reads little-endian words from the front of a member; once a word runs
// past the end every later read yields 0 and ok() is false.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }

  int word() {
    if (!available(2)) return 0;
    const int value = bytes_[at_] | bytes_[at_ + 1] << 8;
    at_ += 2;
    return value;
  }

 private:
  bool available(size_t count) {
    // at_ moves only after a successful check, so it never passes the end and the subtraction
    // cannot wrap. Once ok_ is false it stays false, even if a later, smaller read would fit.
    ok_ = ok_ && count <= bytes_.size() - at_;
    return ok_;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The four-iterator form of equal also compares the lengths.
bool same(std::span<const uint8_t> bytes, const std::vector<uint8_t>& made) {
  return std::equal(bytes.begin(), bytes.end(), made.begin(), made.end());
}

// Bit (7 - x mod 8) of a run's byte x div 8 back into the colour indices.
void read_plane_row(const uint8_t* run, uint8_t* row, int width, int plane) {
  for (int x = 0; x < width; ++x) {
    // Bits are only ever added, so the row must be zeroed before its first plane.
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
  // Checked before the allocation, so a bare header claiming 65536 by 65536 is refused without
  // reserving that much. It also keeps run within bytes: a 10 by 2 block needs 4 + 4 * 2 * 2 = 20.
  if (bytes.size() != 4 + 4 * run_bytes * static_cast<size_t>(height)) return false;
  indices.assign(static_cast<size_t>(width) * height, 0);
  const uint8_t* run = bytes.data() + 4;
  for (int y = 0; y < height; ++y) {
    for (int plane = 3; plane >= 0; --plane) {
      read_plane_row(run, indices.data() + static_cast<size_t>(y) * width, width, plane);
      run += run_bytes;
    }
  }
  // Encoding again accepts only what make_image_block would write; a set padding bit beyond the
  // width fails here. The outputs are already filled by then, so a caller must heed the result.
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
  // The sign is tested first, as a negative count would turn into a huge size_t.
  if (item_count < 0 || static_cast<size_t>(item_count) * 4 > bytes.size()) return false;
  FieldReader table(bytes);
  std::vector<size_t> offsets;
  for (int i = 0; i < item_count; ++i) {
    // L is read in its own statement because the operands of + have no fixed order of evaluation,
    // and L comes before H in the table. L = 5 with H = 4096 gives 65541.
    const size_t low = static_cast<size_t>(table.word());
    offsets.push_back(low + 16 * static_cast<size_t>(table.word()));
  }
  // The member's end closes the last item, as each other item ends where the next begins.
  offsets.push_back(bytes.size());
  for (int i = 0; i < item_count; ++i) {
    const size_t start = offsets[static_cast<size_t>(i)];
    const size_t end = offsets[static_cast<size_t>(i) + 1];
    // Offsets may not decrease; two equal ones make an empty item.
    if (start > end || end > bytes.size()) return false;
    items.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // This also fixes where the items start: two items must begin at byte 8, right after their
  // table, or the rebuilt member has another length.
  return same(bytes, make_pointer_table_member(items));
}

bool read_string_list(std::span<const uint8_t> bytes, int item_count,
                      std::vector<std::string>& lines) {
  std::vector<std::vector<uint8_t>> items;
  lines.clear();
  if (!read_pointer_table_member(bytes, item_count, items)) return false;
  for (const std::vector<uint8_t>& item : items) {
    // The empty test must precede back(), which needs at least one byte.
    if (item.empty() || item.back() != 0) return false;
    lines.emplace_back(item.begin(), item.end() - 1);
  }
  return same(bytes, make_string_list(lines));
}
