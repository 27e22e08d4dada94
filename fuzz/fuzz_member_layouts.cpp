// SPDX-License-Identifier: MIT
// The member layouts read back as the decompiler reads them: any bytes, as
// any layout, are either read back exactly or refused, never read past.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/writer/members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // A copy of exactly the bytes, so that a read past them is seen.
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const std::span<const uint8_t> member(bytes);
  const int items = data[0] & 0x3F;
  std::vector<uint8_t> indices;
  int width = 0;
  int height = 0;
  std::vector<Note> notes;
  std::vector<std::vector<uint8_t>> table;
  std::vector<std::string> lines;
  MenuScriptSource menu;
  std::string name;
  uint16_t word = 0;
  std::vector<AnimationRecordSource> records;
  CardScriptSource card;
  switch (data[0] >> 6) {
    case 0:
      read_image_block(member, width, height, indices);
      read_tune(member, notes);
      break;
    case 1:
      read_pointer_table_member(member, items, table);
      read_string_list(member, items, lines);
      break;
    case 2:
      read_sequence_script(member, lines);
      read_menu_script(member, menu);
      read_slide_script(member, name, word);
      break;
    default:
      read_animation_script(member, name, records);
      read_card_script(member, card);
      read_picture(member, indices);
      break;
  }
  return 0;
}
