// SPDX-License-Identifier: MIT
// The presentation: the script dispatcher and the five script kinds
// (sequence, menu, slide, card, animation), the picture library with the busy
// picture, and the two animation players.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "display/display.h"
#include "library/library.h"

using ScriptResult = int16_t;

// A string read from a script: a name or a text, or nullopt when it is
// absent (no zero before the member's end). An absent name designates no
// member; an absent text draws nothing.
using ScriptString = std::optional<std::string>;

// The C string of a name for the lookups, null when it is absent.
inline const char* name_or_null(const ScriptString& name) {
  return name ? name->c_str() : nullptr;
}

// ScreenPage: the page that holds the current full screen.
int16_t screen_page();
void set_screen_page(int16_t page);

// Back to the state at program start: ScreenPage 0, no script running, both
// saved animation backgrounds empty (for tests).
void reset_presentation();

// Scripts may name each other in circles and nest without end; a run of
// scripts that reads no key in between is cut short rather than left to hang,
// and the nesting is bounded so that the stack holds.
inline constexpr int kMaxScriptDepth = 100;
inline constexpr int kMaxRunsWithoutKey = 10000;
// Called by every runner that waits for the reader (a key read or a menu).
void note_reader_waited();

// ---- Scripts ---------------------------------------------------------------------
// Runners take the loaded member's bytes; nothing outside them is read.

// A null name is an absent one: it finds no member (result 0).
ScriptResult run_script(LibraryFile& library, const char* name);
// first_entry: where the sequence is entered (its first entry unless that
// names one of its entries).
ScriptResult run_sequence(LibraryFile& library, std::span<const uint8_t> member,
                          int first_entry = 0);
// The sequence script named sequence, entered at its first entry named entry
// (at its first entry when none is so named): where a preview comes back to a
// card in its sequence. Otherwise as run_script.
ScriptResult run_sequence_at(LibraryFile& library, const char* sequence, const char* entry);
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
// A null name is an absent one: it finds no picture.
int16_t load_picture(const char* name, int16_t busy_if_key, int16_t page);
int16_t show_picture(int16_t page, const char* name, int16_t keep_draw_page, int16_t show,
                     int16_t busy = 1, int16_t busy_if_key = 0);
void forget_pictures();
// Back to the state at program start: library closed, no busy picture, no
// page known to hold a picture (for tests).
void reset_pictures();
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
// How many of the two saved_background slots hold a block (0 whenever no
// animation script plays; for tests).
int saved_background_count();
void release_saved_backgrounds();

// ---- Cards ------------------------------------------------------------------------------

inline constexpr int kCardNameField = 40;
inline constexpr int kCardHeadBytes = 253;
inline constexpr int kStatusTextBytes = 470;

// The card viewer's record for one card. Each name begins in its 40-byte
// field and runs to its zero, past the field if need be; a name that finds
// no zero before the member's end is absent and designates no member (an
// absent illustration is one that is given but missing).
struct CardState {
  ScriptString picture = std::string();
  ScriptString tune_name = std::string();
  ScriptString text_name = std::string();
  ScriptString translation_name = std::string();
  ScriptString illustration = std::string();
  ScriptString animation_name = std::string();
  Rect box;
  uint16_t box_colour = 0;
  int16_t record_count = 0;    // the stored count
  int16_t records_played = 0;  // at most kMaxCardRecords
  std::array<AnimationRecord, kMaxCardRecords> records = {};
  Member tune;
  int16_t tune_note_count = 0;
  Member text;
  Member frames;
};

// Fills card from a card member; false when the member is not a card or
// does not hold its head. Of the records it announces, the first 50 that it
// holds are played.
bool read_card(std::span<const uint8_t> member, CardState& card);
// Builds the card on the other page and shows it: picture, text box, text,
// status line and icon; then starts the card's tune. The card is in view and
// its page is the draw page.
void show_card(LibraryFile& library, CardState& card);
// The status line's markup for the features the card has; at most 469
// characters and a zero.
void build_status_text(const CardState& card, char (&text)[kStatusTextBytes]);
// Frees the loaded text, animation frames and tune, in that order.
void free_card(CardState& card);
// spacing(n): the cell height for up to 22 lines, one pixel less beyond.
int16_t line_spacing(int16_t line_count);
