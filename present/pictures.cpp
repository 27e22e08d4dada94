// SPDX-License-Identifier: MIT
// The picture library "pictures.rpk": every full-screen picture of the
// presentation, found by name, and the busy picture "Watch" that stands on
// the screen while a picture loads. Each page remembers the name of the
// picture it last received, so asking a page again for the picture it holds
// costs nothing.
#include <cstring>
#include <string>

#include "display/display.h"
#include "input/input.h"
#include "library/library.h"
#include "present/present.h"

namespace {

constexpr int kNameSlotBytes = 80;

struct BusyBackground {
  HeapBuffer block;
  int16_t x = 0;
  int16_t y = 0;
};

// The library and what was loaded from it live for the whole run; the
// library closes itself when the program ends.
struct Pictures {
  LibraryFile library;
  uint16_t open_count = 0;
  Member busy_picture;  // empty: the run goes without a busy picture
  BusyBackground background;
  char page_names[2][kNameSlotBytes] = {};
};
Pictures pictures;

int page_slot(int16_t page) {
  return page == 0 ? 0 : 1;
}

// The busy picture is drawn straight from its member, so it must hold the
// rows its header announces and stay a block that a capture can save.
bool whole_image_block(const Member& member) {
  if (member.size() < 4) return false;
  const uint32_t row_bytes = (image_last_x(member.bytes()) >> 3) + 1u;
  const uint32_t rows = image_last_y(member.bytes()) + 1u;
  const uint32_t bytes = 4 + 4 * row_bytes * rows;
  return bytes < 65536 && bytes <= member.size();
}

void load_busy_picture() {
  LibraryEntry entry;
  entry_init(entry, "Watch", 0, 0, 0);
  if (member_load(entry, pictures.busy_picture, pictures.library) != 0) return;
  if (whole_image_block(pictures.busy_picture)) return;
  pictures.busy_picture.reset();
  tell_member_unusable(pictures.library, entry,
                       "its image block claims more bytes than the member holds");
}

// A picture member must hold the whole 112000-byte block; a shorter one
// would leave part of the page as it was, so it is taken as missing.
bool load_picture_member(const char* name, Member& picture) {
  LibraryEntry entry;
  entry_init(entry, name, 0, 0, 0);
  if (member_load(entry, picture, pictures.library) != 0) return false;
  if (picture.size() < static_cast<uint32_t>(kPictureBytes)) {
    const std::string reason = "a full-screen picture is " + std::to_string(kPictureBytes) +
                               " bytes, this member " + std::to_string(picture.size());
    picture.reset();
    tell_member_unusable(pictures.library, entry, reason.c_str());
    return false;
  }
  return true;
}

void remember_name(int16_t page, const char* name) {
  char* slot = pictures.page_names[page_slot(page)];
  std::strncpy(slot, name, kNameSlotBytes - 1);
  slot[kNameSlotBytes - 1] = '\0';
}

// A name too long for its slot is never taken as already there.
bool page_holds(int16_t page, const char* name) {
  const char* slot = pictures.page_names[page_slot(page)];
  return std::strlen(name) < kNameSlotBytes && std::strcmp(slot, name) == 0;
}

uint16_t other_page(int16_t page) {
  return static_cast<uint16_t>(1 - page_slot(page));
}

}  // namespace

LibraryFile& picture_library() {
  return pictures.library;
}

int16_t open_pictures(const char* path) {
  if (pictures.open_count != 0) return 1;
  if (library_open(pictures.library, path) != 0) return 0;
  load_busy_picture();
  pictures.open_count = 1;
  return 1;
}

void show_watch(int16_t x, int16_t y) {
  // One background slot: a second busy picture before the first is gone
  // would lose what the first one covered.
  if (!pictures.busy_picture || pictures.background.block) return;
  const std::span<const uint8_t> busy = pictures.busy_picture.bytes();
  HeapBuffer block = HeapBuffer::allocate(image_size(busy));
  if (!block) return;
  pictures.background.x = x;
  pictures.background.y = y;
  get_image(x, y, static_cast<int16_t>(x + image_last_x(busy)),
            static_cast<int16_t>(y + image_last_y(busy)), block.span());
  put_image(x, y, busy);
  pictures.background.block = std::move(block);
}

void hide_watch() {
  BusyBackground& background = pictures.background;
  if (!background.block) return;
  put_image(background.x, background.y, background.block.span());
  background.block.reset();
}

int16_t load_picture(const char* name, int16_t busy_if_key, int16_t page) {
  if (pictures.open_count == 0 || name == nullptr) return 0;  // null: an absent name
  if (page_holds(page, name)) return 1;
  Member picture;
  if (!load_picture_member(name, picture)) return 0;
  remember_name(page, name);

  // The member is in memory already; the busy picture stands on the other
  // page, normally the one in view, only while the planes are copied.
  const bool busy = busy_if_key != 0 && key_waiting() != 0;
  const auto target = static_cast<uint16_t>(page_slot(page));
  if (busy) {
    select_draw_page(other_page(page));
    show_watch(kWatchX, kWatchY);
    select_draw_page(target);
  }
  load_picture_planes(picture.bytes().first(kPictureBytes), target);
  picture.reset();
  if (busy) {
    select_draw_page(other_page(page));
    hide_watch();
    select_draw_page(target);
  }
  return 1;
}

int16_t show_picture(int16_t page, const char* name, int16_t keep_draw_page, int16_t show,
                     int16_t busy, int16_t busy_if_key) {
  if (pictures.open_count == 0) return 0;
  const auto target = static_cast<uint16_t>(page_slot(page));
  // The busy picture goes on the draw page in force now, which callers keep
  // as the other page, so it is taken away from there again below.
  if (busy != 0) show_watch(kWatchX, kWatchY);
  select_draw_page(target);
  const int16_t result = load_picture(name, busy != 0 ? 0 : busy_if_key, page);
  if (result == 0) clear_screen();
  select_draw_page(other_page(page));
  if (busy != 0) hide_watch();
  if (keep_draw_page != 0) select_draw_page(target);
  if (show != 0) show_page(target);
  return result;
}

void forget_pictures() {
  for (char* name : pictures.page_names)
    name[0] = '\0';
}

void reset_pictures() {
  pictures.background.block.reset();
  pictures.busy_picture.reset();
  library_close(pictures.library);
  pictures.open_count = 0;
  forget_pictures();
}
