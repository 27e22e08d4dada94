// SPDX-License-Identifier: MIT
// The system dialogs, which come with the viewer rather than the presentation:
// the help window, the About window, the exit confirmation, the system menu
// (About, sound on/off, language, quit) and the icon in the top left corner
// that animates as the system menu opens and closes. The hot keys of the key
// reader open them from every screen, so they nest over each other; each one
// refuses to open a second time while it is open.
#include <algorithm>

#include "library/library.h"
#include "sound/sound.h"
#include "speech/speech.h"
#include "ui/program_exit.h"
#include "ui/ui.h"

namespace {

// Runs the dialogs as blocking calls that share one state object. A dialog checks its open flag,
// puts a window up, waits in the key reader or a menu, takes the window down and clears the flag.
// The system menu's item texts live in the same state, so a changed sound or language label
// reaches the menu through the array it already uses. The icon routines draw from a frame table
// registered separately, and do nothing without one.
constexpr int16_t kCellWidth = 8;
constexpr int16_t kAboutLineHeight = 14;

constexpr const char* kAboutItem = " About Program ";
constexpr const char* kSoundOnLabel = " Sound     @rON  ";
constexpr const char* kSoundOffLabel = " Sound     @rOFF ";
constexpr const char* kLanguageLabels[4] = {" Language  @rENG ", " Language  @rSPA ",
                                            " Language  @rRUS ", " Language  @rUKR "};
constexpr const char* kQuitItem = " Quit  (Alt-X) ";

constexpr Rect kSystemMenuBoxes[4] = {
    {7, 21, 140, 36}, {7, 37, 140, 52}, {7, 53, 140, 68}, {7, 69, 140, 84}};
constexpr const char* kExitItems[3] = {"Yes", "No", nullptr};
constexpr Rect kExitBoxes[2] = {{286, 168, 328, 182}, {342, 168, 390, 182}};

constexpr uint16_t kBeepHz = 550;
constexpr uint16_t kBeepTicks = 10;
constexpr uint16_t kExitToneHz = 100;
constexpr uint16_t kIconOpenFrameTicks = 40;
constexpr uint16_t kIconCloseFrameTicks = 20;

// Items 0 and 3 of the menu list are fixed texts, items 1 and 2 are replaced as the settings
// change, and the null ends the list.
struct DialogState {
  uint16_t help_open = 0;
  uint16_t system_menu_open = 0;
  uint16_t exit_dialog_open = 0;
  uint16_t about_open = 0;
  int16_t system_menu_selection = 0;  // SystemMenuSelection
  const char* system_menu_items[5] = {kAboutItem, kSoundOnLabel, kLanguageLabels[0], kQuitItem,
                                      nullptr};  // SystemMenuItems
  const Member* icon_table = nullptr;            // IconFrames
  int16_t icon_count = 0;
};

DialogState state;

// An index outside 0 to 3 falls back to the first label, so the table is never read out of bounds.
const char* language_label(int16_t language) {
  return language >= 0 && language < 4 ? kLanguageLabels[language] : kLanguageLabels[0];
}

void set_sound_label() {
  state.system_menu_items[1] = sound_enabled() == 1 ? kSoundOnLabel : kSoundOffLabel;
}

void set_language_label() {
  state.system_menu_items[2] = language_label(language_index());
}

// The smaller of the registered count and the table's own: 8 registered over a table of 5 gives 5,
// so the loops stay inside the table.
int16_t icon_frame_count() {
  if (state.icon_table == nullptr) return 0;
  return static_cast<int16_t>(std::min<int>(state.icon_count, state.icon_table->item_count()));
}

// Needs a registered table; callers make sure of that first. A frame whose item is null is skipped
// and leaves the screen as it was.
void put_icon_frame(int16_t index) {
  const std::span<const uint8_t> frame = state.icon_table->item_bytes(index);
  if (state.icon_table->item(index) != nullptr) put_image(0, 0, frame);
}

}  // namespace

LibraryFile& help_library() {
  static LibraryFile library;
  return library;
}

// Only the pointer is kept, so the table must stay alive for as long as icons may be drawn.
void register_icon_frames(const Member* table, int16_t count) {
  state.icon_table = table;
  state.icon_count = count;
}

// Clears the open flags and the remembered menu selection but carries the icon registration over.
// The labels are set again because a fresh state assumes sound on and the first language.
void reset_dialogs() {
  const Member* icon_table = state.icon_table;
  const int16_t icon_count = state.icon_count;
  state = DialogState{};
  state.icon_table = icon_table;
  state.icon_count = icon_count;
  set_sound_label();
  set_language_label();
}

// Draws from the current text position, so a caller opens or clears its window first. Returns 0
// when the member cannot be loaded, with nothing drawn or spoken.
int16_t show_text_member(LibraryFile& library, const char* name) {
  Member text;
  if (load_member(library, name, text) != 0) return 0;
  draw_text_lines(get_text_x(), get_text_y(), text.lines(),
                  static_cast<int16_t>(text.item_count()));
  speak_in_view_language(text);
  return 1;
}

// Returns 0 only when help is already open; a window that fails to open still gives 1.
int16_t show_help(const char* help_name) {
  if (state.help_open != 0) return 0;
  state.help_open = 1;
  {
    const SpeechScreenScope over_the_screen(SpeechScreenScope::Over::kDialog);
    PopupWindow window;
    if (open_window(window, " @wHelp ", 112, 56, 544, 322, 0, 7, 2) == 0) {
      // A language hot key pressed while the help is shown brings the text
      // back in the new language; any other key closes the help.
      int16_t language = 0;
      do {
        clear_window(window);
        show_text_member(help_library(), localized_name(help_name));
        // Noted before waiting, so a change made inside read_key shows up in the loop's test. The
        // next pass then asks for the localized name again.
        language = language_index();
        read_key();
      } while (language_index() != language);
    }
    close_window(window);
  }
  state.help_open = 0;
  return 1;
}

// The text is loaded before the flag is set, so a failed load leaves About free to be opened
// later.
void show_about() {
  if (state.about_open != 0) return;
  Member about;
  if (load_member(help_library(), "About", about) != 0) return;
  state.about_open = 1;
  const SpeechScreenScope over_the_screen(SpeechScreenScope::Over::kDialog);
  const int lines = about.item_count();
  const int longest = longest_visible_length(about.lines(), static_cast<int16_t>(lines));
  const int half_width = longest / 2 + 1;
  {
    PopupWindow window;
    // Centres the window on the text, in cells of 8 by 14. For 9 lines with a longest of 30,
    // half_width is 16, so x runs from 24 * 8 = 192 to 57 * 8 = 456 and y from 7 * 14 = 98 to 18 *
    // 14 = 252: 11 rows, two more than the text.
    const int16_t x1 = static_cast<int16_t>((40 - half_width) * kCellWidth);
    const int16_t y1 = static_cast<int16_t>((11 - lines / 2) * kAboutLineHeight);
    const int16_t x2 = static_cast<int16_t>((41 + half_width) * kCellWidth);
    const int16_t y2 = static_cast<int16_t>((lines - lines / 2 + 13) * kAboutLineHeight);
    if (open_window(window, "", x1, y1, x2, y2, 0, 7, 2) == 0) {
      draw_text_lines(get_text_x(), get_text_y(), about.lines(), static_cast<int16_t>(lines));
      speak_guessed(about);
      read_key();
      close_window(window);
    }
  }
  state.about_open = 0;
}

// The beep comes after sound is enabled, so switching on is heard and switching off is silent.
int16_t toggle_sound() {
  if (sound_enabled() == 1) {
    set_sound_enabled(0);
    state.system_menu_items[1] = kSoundOffLabel;
  } else {
    set_sound_enabled(1);
    state.system_menu_items[1] = kSoundOnLabel;
    beep(kBeepHz, kBeepTicks);
  }
  return 1;
}

void cycle_language_item() {
  cycle_language();
  set_language_label();
}

int16_t confirm_exit() {
  if (state.exit_dialog_open != 0) return 0;
  state.exit_dialog_open = 1;
  KeyCode key = 0;
  // Starts on "No", so Enter alone does not quit.
  int16_t selection = 1;
  {
    PopupWindow window;
    // The tone lasts while the question is drawn and is stopped by speaker_off before the menu
    // waits for a key.
    tone(kExitToneHz);
    // When the window cannot open, the question is still asked over the
    // screen as it is.
    open_window(window, "", 232, 112, 440, 210, 15, 4, 2);
    draw_text(get_text_x(), get_text_y(), "\\      @yExit to DOS?");
    draw_menu(kExitItems, kExitBoxes, &selection, 15, 4, 0, 7);
    speaker_off();
    char hot_letters[] = "yn";
    const SpeechMenuContext speech_question("Exit to DOS?", "en");
    key = run_menu(kExitItems, kExitBoxes, &selection, 0, 15, 4, 0, 7, hot_letters, "HorizMenu");
    close_window(window);
  }
  // Leaving takes both Enter and "Yes"; a menu ended by another key only closes the question,
  // whatever was selected.
  if (key == key::kEnter && selection == 0) shutdown();
  state.exit_dialog_open = 0;
  return 1;
}

// The index is the position in system_menu_items, so the cases must follow the order of that list.
void system_menu_action(int16_t index) {
  switch (index) {
    case 0:
      show_about();
      break;
    case 1:
      toggle_sound();
      break;
    case 2:
      cycle_language_item();
      break;
    case 3:
      confirm_exit();
      break;
    default:
      break;
  }
}

int16_t system_menu() {
  if (state.system_menu_open != 0) return 0;
  const char** items = state.system_menu_items;
  items[0] = kAboutItem;
  set_sound_label();
  set_language_label();
  items[3] = kQuitItem;
  icon_open_animation();

  KeyCode key = 0;
  {
    PopupWindow window;
    // " About Program " has 15 visible characters, giving 15 * 8 + 28 = 148, which is 8 past the
    // item boxes' right edge at 140.
    const int16_t x2 = static_cast<int16_t>(visible_length(items[0]) * kCellWidth + 28);
    const int16_t y2 = static_cast<int16_t>(kSystemMenuBoxes[3].y2 + 7);
    // The opening animation has already played, so a failed window must play the closing one
    // before returning. The open flag is not yet set here.
    if (open_window(window, "", 0, 13, x2, y2, 0, 15, 1) != 0) {
      icon_close_animation();
      return 0;
    }
    state.system_menu_open = 1;
    // A reference into the shared state: the menu reopens on the item last chosen, and the action
    // after closing reads the same value.
    int16_t& selection = state.system_menu_selection;
    draw_menu(items, kSystemMenuBoxes, &selection, 0, 15, 14, 1);
    char hot_letters[] = "aslq";
    const SpeechMenuContext speech_labels(nullptr, "en");
    // Sound and language change in place: the menu stays open and redraws
    // the item with its new label.
    for (;;) {
      key = run_menu(items, kSystemMenuBoxes, &selection, 1, 0, 15, 14, 1, hot_letters, "VertMenu");
      if (key != key::kEnter || (selection != 1 && selection != 2)) break;
      system_menu_action(selection);
    }
    close_window(window);
  }
  icon_close_animation();
  // Cleared after the closing animation and before the chosen action runs, so draw_icon works
  // again under About or the exit question.
  state.system_menu_open = 0;
  // About and the exit question open after the menu has gone.
  if (key == key::kEnter) system_menu_action(state.system_menu_selection);
  return 1;
}

// Frame 0 is the closed icon, the one the closing animation ends on; it is not drawn over an open
// menu.
void draw_icon() {
  if (state.system_menu_open != 0 || icon_frame_count() == 0) return;
  put_icon_frame(0);
}

void icon_open_animation() {
  if (state.icon_table == nullptr) return;
  const int16_t count = icon_frame_count();
  for (int16_t i = 0; i < count; ++i) {
    put_icon_frame(i);
    wait_ticks(kIconOpenFrameTicks);
  }
}

// Plays the frames backwards at half the opening time: 5 frames take 100 ticks against 200. With
// no frames the index starts at -1 and the loop does not run.
void icon_close_animation() {
  if (state.icon_table == nullptr) return;
  for (int16_t i = static_cast<int16_t>(icon_frame_count() - 1); i >= 0; --i) {
    put_icon_frame(i);
    wait_ticks(kIconCloseFrameTicks);
  }
}
