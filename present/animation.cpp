// SPDX-License-Identifier: MIT
// The two animation players. An animation script moves a sprite over the
// current screen on alternating pages: each step draws the sprite on the
// hidden page, shows it, and cleans the previous sprite off the page just
// hidden, so exactly one sprite is in view. A card animation draws its frames
// straight onto the page in view, all records a step each in turn, until a
// key is waiting. Both stop as soon as a key is waiting and leave it there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/input.h"
#include "present/present.h"
#include "present/script_reader.h"
#include "sound/sound.h"

namespace {

// What the sprite drawn on each page covers there, put back when it moves on.
HeapBuffer g_saved_background[kPages];

int16_t read_word(const uint8_t* bytes) {
  return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

int16_t step_position(int16_t start, int16_t per_step, int step) {
  return static_cast<int16_t>(start + per_step * step);
}

// Frame index's ImageBlock, or empty when the index designates no frame or
// the block would run past the end of the frame table.
std::span<const uint8_t> frame_block(const Member& frames, int index) {
  if (index < 0 || index >= frames.item_count()) return {};
  const std::span<const uint8_t> bytes = frames.item_bytes(index);
  const uint16_t size = image_size(bytes);
  if (size == 0 || size > bytes.size()) return {};
  return bytes.first(size);
}

// The frame list wraps at its 0, and after its last word starts again from
// its first.
int next_list_position(int position) {
  return position + 1 >= kFrameListEntries ? 0 : position + 1;
}

int16_t list_entry(const AnimationRecord& record, int& position) {
  if (position >= kFrameListEntries) position = 0;
  int16_t entry = record.frame_list[position];
  if (entry == 0) {
    position = 0;
    entry = record.frame_list[0];
  }
  return entry;
}

// Draws step's sprite at (x, y) on the draw page and keeps in the page's slot
// what it must leave behind when it moves on: the screen it covered, or for
// a masked pair the pair's backdrop frame.
void draw_sprite(const Member& frames, const AnimationRecord& record, int& position, int frame,
                 bool masked, int16_t x, int16_t y, uint16_t page) {
  std::span<const uint8_t> sprite = frame_block(frames, frame);
  if (sprite.empty()) {
    if (masked) position = next_list_position(position);  // the pair is passed over whole
    return;
  }
  uint16_t last_x = image_last_x(sprite);
  uint16_t last_y = image_last_y(sprite);
  const uint16_t size = image_size(sprite);
  HeapBuffer slot = HeapBuffer::allocate(size);
  if (!slot) return;
  if (!masked) {
    get_image(x, y, static_cast<int16_t>(x + last_x), static_cast<int16_t>(y + last_y),
              slot.span());
  } else {
    std::memcpy(slot.data(), sprite.data(), size);
    position = next_list_position(position);
    sprite = frame_block(frames, std::abs(static_cast<int>(record.frame_list[position])));
    if (sprite.empty()) return;  // no overlay: nothing is drawn, nothing left behind
    last_x = image_last_x(sprite);
    last_y = image_last_y(sprite);
  }
  HeapBuffer composed;
  if (compose_masked(sprite, slot.span(), last_x, last_y, size, composed) != 0) {
    put_image(x, y, composed.span());
  }
  g_saved_background[page] = std::move(slot);
}

}  // namespace

AnimationRecord parse_animation_record(const uint8_t* bytes) {
  AnimationRecord record;
  record.x0 = read_word(bytes);
  record.y0 = read_word(bytes + 2);
  record.delay = read_word(bytes + 4);
  record.steps = read_word(bytes + 6);
  record.dx = read_word(bytes + 8);
  record.dy = read_word(bytes + 10);
  for (int i = 0; i < kFrameListEntries; ++i)
    record.frame_list[i] = read_word(bytes + 12 + 2 * i);
  return record;
}

int saved_background_count() {
  return (g_saved_background[0] ? 1 : 0) + (g_saved_background[1] ? 1 : 0);
}

void release_saved_backgrounds() {
  g_saved_background[0].reset();
  g_saved_background[1].reset();
}

int16_t play_animation_script(LibraryFile& library, std::span<const uint8_t> script) {
  if (script.empty() || script[0] != 'd') return 0;
  ScriptReader reader(script, 1);
  const uint16_t name_length = reader.uword();
  const ScriptString frame_table = reader.text_field(name_length);
  const int16_t count = reader.word();
  if (!reader.ok()) return 0;
  const size_t records_count = count < 0 ? 0 : static_cast<size_t>(count);
  if (records_count * kAnimationRecordBytes > reader.left()) return 0;
  std::vector<AnimationRecord> records;
  records.reserve(records_count);
  for (size_t i = 0; i < records_count; ++i)
    records.push_back(parse_animation_record(reader.bytes(kAnimationRecordBytes).data()));

  Member frames;
  LibraryEntry entry;
  if (!frame_table || load_member(library, frame_table->c_str(), frames, &entry) != kLibraryOk)
    return 0;
  if (entry_item_count(entry) > 0) play_animation(frames, records);
  return 1;
}

int16_t play_animation(const Member& frames, std::span<const AnimationRecord> records) {
  const auto screen = static_cast<uint16_t>(screen_page());
  auto page = static_cast<uint16_t>(1 - screen);
  select_draw_page(page);
  int16_t last_x = 0;
  int16_t last_y = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    const AnimationRecord& record = records[r];
    int position = 0;
    for (int step = 0; step < record.steps; ++step) {
      const bool first_step = r == 0 && step == 0;
      if (key_waiting() != 0) {
        if (first_step) {
          select_draw_page(screen);
        } else {
          finish_animation(last_x, last_y, static_cast<int16_t>(page));
        }
        return 1;
      }
      const int16_t x = step_position(record.x0, record.dx, step);
      const int16_t y = step_position(record.y0, record.dy, step);
      int frame = list_entry(record, position);
      const bool masked = frame < 0;
      if (masked) frame = -frame;
      if (x >= 0 && y >= 0) draw_sprite(frames, record, position, frame, masked, x, y, page);
      show_page(page);
      page = static_cast<uint16_t>(1 - page);
      select_draw_page(page);
      HeapBuffer& behind = g_saved_background[page];
      if (!first_step && behind) {
        put_image(last_x, last_y, behind.span());
        behind.reset();
      }
      wait_ticks(static_cast<uint16_t>(record.delay));
      last_x = x;
      last_y = y;
      position = next_list_position(position);
    }
  }
  finish_animation(last_x, last_y, static_cast<int16_t>(page));
  return 0;
}

void finish_animation(int16_t px, int16_t py, int16_t page) {
  const auto shown_last = static_cast<uint16_t>(page == 0 ? 1 : 0);
  select_draw_page(shown_last);
  HeapBuffer& behind = g_saved_background[shown_last];
  if (behind && px >= 0 && py >= 0) put_image(px, py, behind.span());
  const auto screen = static_cast<uint16_t>(screen_page());
  select_draw_page(screen);
  show_page(screen);
  behind.reset();
}

int16_t compose_masked(std::span<const uint8_t> sprite, std::span<const uint8_t> background,
                       uint16_t last_x, uint16_t last_y, uint16_t size, HeapBuffer& result) {
  if (sprite.empty()) return 0;
  HeapBuffer out = HeapBuffer::allocate(size);
  if (!out) return 0;
  const auto run_bytes = static_cast<uint16_t>((last_x + 8) >> 3);
  const size_t row_bytes = 4 * static_cast<size_t>(run_bytes);
  const size_t needed = 4 + row_bytes * (static_cast<size_t>(last_y) + 1);
  // Blocks of another size than the one named would be read or written past
  // their ends: such a pair is not drawn.
  if (needed > size || needed > sprite.size() || needed > background.size()) return 0;
  uint8_t* o = out.data();
  std::memset(o, 0, size);
  std::memcpy(o, sprite.data(), 4);
  for (size_t row = 0; row <= last_y; ++row) {
    const size_t start = 4 + row * row_bytes;
    const uint8_t* s = sprite.data() + start;
    const uint8_t* b = background.data() + start;
    uint8_t* d = o + start;
    for (size_t k = 0; k < run_bytes; ++k) {
      const auto keep = static_cast<uint8_t>(
          ~(s[k] | s[run_bytes + k] | s[2 * run_bytes + k] | s[3 * run_bytes + k]));
      for (size_t plane = 0; plane < 4; ++plane) {
        const size_t at = plane * run_bytes + k;
        d[at] = static_cast<uint8_t>((b[at] & keep) | s[at]);
      }
    }
  }
  result = std::move(out);
  return 1;
}

int16_t play_card_animation(const Member& frames, std::span<const AnimationRecord> records) {
  const size_t count = std::min<size_t>(records.size(), kMaxCardRecords);
  if (count == 0) {
    while (key_waiting() == 0)
      wait_ticks(0);
    return 1;
  }
  int step[kMaxCardRecords] = {};
  int position[kMaxCardRecords] = {};
  for (;;) {
    for (size_t r = 0; r < count; ++r) {
      if (key_waiting() != 0) return 1;
      const AnimationRecord& record = records[r];
      const int16_t x = step_position(record.x0, record.dx, step[r]);
      const int16_t y = step_position(record.y0, record.dy, step[r]);
      if (++step[r] > record.steps) step[r] = 0;
      const int16_t frame = list_entry(record, position[r]);
      if (x >= 0 && y >= 0) {
        const std::span<const uint8_t> block = frame_block(frames, frame);
        if (!block.empty()) put_image(x, y, block);
      }
      wait_ticks(static_cast<uint16_t>(record.delay));
      position[r] = next_list_position(position[r]);
    }
  }
}
