// SPDX-License-Identifier: MIT
// Windows and menus: pop-up windows that save what they cover (in memory or
// in the swap file "~vemp~.swp", used as a stack), the menu selection engine,
// and the system dialogs (help, About, the system menu with the icon, the
// sound switch, the language item and the exit confirmation).
#pragma once

#include <cstdint>

#include "display/display.h"
#include "input/hotkey_actions.h"
#include "input/input.h"
#include "platform/platform.h"

struct LibraryFile;
class Member;

// ---- Pop-up windows ---------------------------------------------------------

struct PopupWindow {
  uint16_t top_in_memory = 0;
  uint16_t bottom_in_memory = 0;
  uint16_t is_open = 0;
  uint32_t top_size = 0;
  uint32_t bottom_size = 0;
  Rect rect;
  int16_t split_row = 0;
  HeapBuffer top_image;
  HeapBuffer bottom_image;
  int16_t saved_x = 0;
  int16_t saved_y = 0;
  uint16_t fill_colour = 0;
  uint16_t saved_colour = 0;
  // Whether a half that left memory is really held in the swap file: a half
  // that could not be written whole was dropped and has no block there.
  uint16_t top_in_file = 0;
  uint16_t bottom_in_file = 0;

  PopupWindow() = default;
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;
};

inline constexpr const char* kSwapFileName = "~vemp~.swp";

int16_t open_window(PopupWindow& window, const char* title, int16_t x1, int16_t y1, int16_t x2,
                    int16_t y2, uint16_t frame_colour, uint16_t fill_colour, int16_t frame_count);
void clear_window(PopupWindow& window);
void close_window(PopupWindow& window);
int16_t shadow_area(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
int16_t enough_memory();
void remove_swap_file();

// ---- Menu selection engine ----------------------------------------------------

int16_t draw_menu(const char* const* items, const Rect* item_rects, int16_t* selected,
                  uint16_t normal_text, uint16_t normal_box, uint16_t highlight_text,
                  uint16_t highlight_box);
KeyCode run_menu(const char* const* items, const Rect* item_rects, int16_t* selected,
                 int16_t direction, uint16_t normal_text, uint16_t normal_box,
                 uint16_t highlight_text, uint16_t highlight_box, char* hot_letters,
                 const char* help_name);

// ---- System dialogs -------------------------------------------------------------

// HelpLibrary: "binary.rpk", opened a second time at start-up for the help and
// About texts; closed when the program ends.
LibraryFile& help_library();
// IconFrames: the loaded "Icon" member (its items are ImageBlocks) and its
// frame count. The member stays owned by the caller for the whole run.
void register_icon_frames(const Member* table, int16_t count);

int16_t show_help(const char* help_name);
int16_t show_text_member(LibraryFile& library, const char* name);
void system_menu_action(int16_t index);
void cycle_language_item();
void draw_icon();
void icon_open_animation();
void icon_close_animation();
// show_about, confirm_exit, toggle_sound and system_menu: input/hotkey_actions.h.

// Back to the state at program start: no dialog open, selection 0, labels
// for the current sound and language (for tests).
void reset_dialogs();
