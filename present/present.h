// The presentation: the script dispatcher and the five script kinds
// (sequence, menu, slide, card, animation), the picture library with the busy
// picture, and the two animation players.
#pragma once

#include <cstdint>
#include <span>

#include "display/display.h"
#include "library/library.h"

using ScriptResult = int16_t;

// ScreenPage: the page that holds the current full screen.
int16_t screen_page();
void set_screen_page(int16_t page);

// ---- Scripts ---------------------------------------------------------------------
// Runners take the loaded member's bytes; nothing outside them is read.

ScriptResult run_script(LibraryFile& library, const char* name);
ScriptResult run_sequence(LibraryFile& library, std::span<const uint8_t> member);
ScriptResult run_menu_script(LibraryFile& library, std::span<const uint8_t> member);
ScriptResult run_slide(LibraryFile& library, std::span<const uint8_t> member);
ScriptResult run_card(LibraryFile& library, std::span<const uint8_t> member);
int16_t show_menu_screen(int16_t page, const char* picture, const Rect* item_rects,
                         const char* const* item_texts, int16_t* selected, int16_t direction,
                         uint16_t normal_text, uint16_t normal_box, uint16_t highlight_text,
                         uint16_t highlight_box, const char* caption, int16_t caption_x,
                         int16_t caption_y);

// ---- Pictures ------------------------------------------------------------------------

LibraryFile& picture_library();
int16_t open_pictures(const char* path);
void show_watch(int16_t x, int16_t y);
void hide_watch();
int16_t load_picture(const char* name, int16_t busy_if_key, int16_t page);
int16_t show_picture(int16_t page, const char* name, int16_t keep_draw_page, int16_t show,
                     int16_t busy = 1, int16_t busy_if_key = 0);
void forget_pictures();
inline constexpr int16_t kWatchX = 310;
inline constexpr int16_t kWatchY = 160;

// ---- Animations ------------------------------------------------------------------------

inline constexpr int kAnimationRecordBytes = 54;
inline constexpr int kFrameListEntries = 21;
inline constexpr int kMaxCardRecords = 50;

struct AnimationRecord {
  int16_t x0 = 0, y0 = 0, delay = 0, steps = 0, dx = 0, dy = 0;
  int16_t frame_list[kFrameListEntries] = {};
};
AnimationRecord parse_animation_record(const uint8_t* bytes);  // 54 stored bytes

int16_t play_animation_script(LibraryFile& library, std::span<const uint8_t> script);
int16_t play_animation(const Member& frames, std::span<const AnimationRecord> records);
void finish_animation(int16_t px, int16_t py, int16_t page);
int16_t compose_masked(std::span<const uint8_t> sprite, std::span<const uint8_t> background,
                       uint16_t last_x, uint16_t last_y, uint16_t size, HeapBuffer& result);
int16_t play_card_animation(const Member& frames, std::span<const AnimationRecord> records);
