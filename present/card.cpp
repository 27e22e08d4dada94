// SPDX-License-Identifier: MIT
// The card viewer: a full-screen picture with a text box, a status line that
// names the keys this card answers to, and optionally a tune, a translation
// drawn between the text lines, an illustration on the other page and a
// looping animation. The card is built on the hidden page, shown, and then
// reacts to keys until the reader pages on, back or home.
#include <algorithm>
#include <cstring>
#include <string>

#include "input/input.h"
#include "platform/platform.h"
#include "present/present.h"
#include "present/script_reader.h"
#include "sound/sound.h"
#include "speech/speech.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t kSeparator = 0xDD;
constexpr uint16_t kStatusColour = 7;
constexpr int16_t kLongTextLines = 23;  // from this many lines on, one pixel less apart

void append_piece(char (&text)[kStatusTextBytes], size_t& length, const char* piece,
                  bool separator) {
  for (const char* c = piece; *c != 0 && length + 1 < kStatusTextBytes; ++c)
    text[length++] = *c;
  if (separator && length + 1 < kStatusTextBytes) text[length++] = static_cast<char>(kSeparator);
  text[length] = 0;
}

std::span<const AnimationRecord> card_records(const CardState& card) {
  return {card.records.data(), static_cast<size_t>(card.records_played)};
}

void draw_lines(const CardState& card, const Member& lines) {
  const auto count = static_cast<int16_t>(lines.item_count());
  draw_text_lines(card.box.x1, card.box.y1, lines.lines(), count, line_spacing(count));
}

// Loads the member of a name read from the card; an absent name finds none.
bool load_named(LibraryFile& library, const ScriptString& name, Member& result,
                LibraryEntry* found = nullptr) {
  return name && load_member(library, name->c_str(), result, found) == kLibraryOk;
}

// The translation is held only while it is drawn.
bool load_translation(LibraryFile& library, const CardState& card, Member& translation) {
  if (!card.translation_name) return false;
  return load_member(library, localized_name(card.translation_name->c_str()), translation) ==
             kLibraryOk &&
         translation;
}

// An empty illustration name means none; an absent one is given but missing.
bool has_illustration(const CardState& card) {
  return !card.illustration || !card.illustration->empty();
}

// The bands of the odd text lines, where the translation's lines lie; each
// band also covers the first row of the even line after it.
void clear_odd_bands(const CardState& card) {
  const int count = card.text.item_count();
  const int spacing = line_spacing(static_cast<int16_t>(count));
  for (int i = 0; i < count; i += 2) {
    fill_box(card.box.x1, static_cast<int16_t>(card.box.y1 + (i + 1) * spacing), card.box.x2,
             static_cast<int16_t>(card.box.y1 + (i + 2) * spacing), card.box_colour);
  }
}

void draw_status_line(const CardState& card) {
  char text[kStatusTextBytes] = {};
  build_status_text(card, text);
  const auto height = static_cast<int16_t>(font_height());
  const auto max_x = static_cast<int16_t>(screen_max_x());
  const auto max_y = static_cast<int16_t>(screen_max_y());
  fill_box(0, static_cast<int16_t>(max_y - height), max_x, max_y, kStatusColour);
  draw_text(0, static_cast<int16_t>(max_y - height + 1), text);
  fill_box(0, static_cast<int16_t>(max_y - height - 3), max_x, static_cast<int16_t>(max_y - height),
           0);
}

void load_tune_member(LibraryFile& library, CardState& card) {
  LibraryEntry entry;
  if (!load_named(library, card.tune_name, card.tune, &entry)) return;
  // The note count is worked out from the low 16 bits of the size, signed;
  // it never counts more notes than the member holds.
  const auto size_low = static_cast<int16_t>(entry_data_size(entry) & 0xFFFF);
  const int notes = std::min<int>(size_low / 4, static_cast<int>(card.tune.size() / 4));
  card.tune_note_count = static_cast<int16_t>(notes);
}

// A tune of no notes is never restarted: the player would step through the
// tables of whatever tune it played before.
void play_tune_from_start(const CardState& card) {
  if (!card.tune || card.tune_note_count <= 0) return;
  rewind_tune();
  restart_tune();
}

void build_card_page(LibraryFile& library, CardState& card) {
  set_screen_page(static_cast<int16_t>(1 - screen_page()));
  show_picture(screen_page(), name_or_null(card.picture), 1, 0);
  load_tune_member(library, card);
  fill_box(card.box.x1, card.box.y1, card.box.x2, card.box.y2, card.box_colour);
  if (load_named(library, card.text_name, card.text)) {
    draw_lines(card, card.text);
    speak_card_text(library, name_or_null(card.text_name), card.text);
  } else {
    Member translation;
    if (load_translation(library, card, translation)) {
      draw_lines(card, translation);
      draw_icon();
      speak_in_view_language(translation);
    }
  }
  load_named(library, card.animation_name, card.frames);
  draw_status_line(card);
  draw_icon();
  show_page(static_cast<uint16_t>(screen_page()));
}

// After a language change the shown translation is replaced by the new one.
void redraw_translation(LibraryFile& library, const CardState& card) {
  if (card.text) {
    clear_odd_bands(card);
  } else {
    fill_box(card.box.x1, card.box.y1, card.box.x2, card.box.y2, card.box_colour);
  }
  Member translation;
  if (load_translation(library, card, translation)) {
    draw_icon();
    draw_lines(card, translation);
    speak_in_view_language(translation);
  }
}

void toggle_translation(LibraryFile& library, const CardState& card, bool& translation_shown) {
  if (!card.text) return;
  if (!translation_shown) {
    Member translation;
    if (load_translation(library, card, translation)) {
      draw_icon();
      draw_lines(card, translation);
      speak_in_view_language(translation);
    }
    translation_shown = true;
  } else {
    clear_odd_bands(card);
    draw_icon();
    draw_lines(card, card.text);
    translation_shown = false;
  }
}

void show_illustration(LibraryFile& library, const CardState& card, bool translation_shown) {
  if (!has_illustration(card)) return;
  const auto card_page = static_cast<uint16_t>(screen_page());
  if (show_picture(static_cast<int16_t>(1 - card_page), name_or_null(card.illustration), 1, 1) !=
      0) {
    const SpeechScreenScope over_the_card;
    speak_illustration(library, name_or_null(card.illustration));
    platform_note_card_switches(translation_shown, true);
    read_key();
    note_reader_waited();
  }
  platform_note_card_switches(translation_shown, false);
  select_draw_page(card_page);
  show_page(card_page);
}

ScriptResult leave_card(CardState& card, ScriptResult result) {
  stop_tune();
  free_card(card);
  return result;
}

ScriptResult card_key_loop(LibraryFile& library, CardState& card) {
  bool animation_on = true;
  // The first run of the animation already waits for the card's keys.
  pointer_await_card();
  if (card.frames) {
    play_card_animation(card.frames, card_records(card));
  } else {
    animation_on = false;
  }
  bool translation_shown = !card.text;
  for (;;) {
    const int16_t language = language_index();
    pointer_await_card();
    // Without a text the translation stands in for it: no switch to note.
    platform_note_card_switches(translation_shown && card.text, false);
    if (animation_on && card.frames) play_card_animation(card.frames, card_records(card));
    const KeyCode k = read_key();
    note_reader_waited();
    drain_keys();
    if (language_index() != language && translation_shown) redraw_translation(library, card);
    switch (k) {
      case key::kF1:
        show_help("CardHelp");
        break;
      case key::kF2:
        if (tune_playing() != 0) {
          stop_tune();
        } else {
          play_tune_from_start(card);
        }
        break;
      case key::kF3:
        animation_on = !animation_on;
        break;
      case key::kF4:
        toggle_translation(library, card, translation_shown);
        break;
      case key::kF5:
        show_illustration(library, card, translation_shown && card.text);
        break;
      case key::kHome:
        return leave_card(card, -2);
      case key::kPgUp:
        return leave_card(card, -1);
      case key::kPgDn:
        return leave_card(card, 1);
      default:
        break;  // Esc, Enter, letters and the hot keys' own codes
    }
  }
}

}  // namespace

int16_t line_spacing(int16_t line_count) {
  const auto height = static_cast<int16_t>(font_height());
  return line_count >= kLongTextLines ? static_cast<int16_t>(height - 1) : height;
}

bool read_card(std::span<const uint8_t> member, CardState& card) {
  if (member.empty() || member[0] != 'c') return false;
  ScriptReader reader(member, 1);
  card.picture = reader.text_field(kCardNameField);
  card.tune_name = reader.text_field(kCardNameField);
  card.box = reader.rect();
  card.box_colour = reader.uword();
  card.text_name = reader.text_field(kCardNameField);
  card.translation_name = reader.text_field(kCardNameField);
  card.illustration = reader.text_field(kCardNameField);
  card.animation_name = reader.text_field(kCardNameField);
  card.record_count = reader.word();
  if (!reader.ok()) return false;
  // More than 50 records: the first 50 play; of more than the member holds,
  // those it holds.
  const int held = static_cast<int>(reader.left() / kAnimationRecordBytes);
  const int played = std::min(std::clamp<int>(card.record_count, 0, kMaxCardRecords), held);
  card.records_played = static_cast<int16_t>(played);
  for (int i = 0; i < played; ++i) {
    card.records[static_cast<size_t>(i)] =
        parse_animation_record(reader.bytes(kAnimationRecordBytes).data());
  }
  return true;
}

void build_status_text(const CardState& card, char (&text)[kStatusTextBytes]) {
  size_t length = 0;
  text[0] = 0;
  append_piece(text, length, "@qF1@n-Help@8", true);
  if (card.tune) append_piece(text, length, "@qF2@n-Music On/Off@8", true);
  if (card.frames) append_piece(text, length, "@qF3@n-Animation@8", true);
  if (card.text) append_piece(text, length, "@qF4@n-Transl@8", true);
  if (has_illustration(card)) append_piece(text, length, "@qF5@n-Illustr@8", true);
  append_piece(text, length, "@qPgUp@n-Prev@8", true);
  append_piece(text, length, "@qPgDn@n-Next@8", true);
  append_piece(text, length, "@qHome@n-MainMenu", false);
}

void free_card(CardState& card) {
  card.text.reset();
  card.frames.reset();
  if (card.tune) release_tune(card.tune.data());  // the player forgets the freed tables
  card.tune.reset();
  card.tune_note_count = 0;
}

void show_card(LibraryFile& library, CardState& card) {
  build_card_page(library, card);
  if (!card.tune || card.tune_note_count <= 0) return;
  const int16_t notes = card.tune_note_count;
  start_tune(card.tune.data(), card.tune.data() + 2 * notes, notes);
  restart_tune();
}

ScriptResult run_card(LibraryFile& library, std::span<const uint8_t> member) {
  CardState card;
  if (!read_card(member, card)) return 0;
  show_card(library, card);
  return card_key_loop(library, card);
}
