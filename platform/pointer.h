// SPDX-License-Identifier: MIT
// Pointer and touch: a click, tap, wheel turn or swipe becomes the keys that
// the screen waiting for a key already reads. The backends (the window, the
// browser's page) and the key script hand events in here in page
// coordinates; the system only ever sees keys.
//
// What an event means depends on the screen that waits:
//
//   screen           press (left, tap)      secondary (right)  next (wheel down,  previous (wheel
//                                                              swipe to the left) up, swipe right)
//   a menu           on an item: moves the  Esc                the next item      the item before
//                    highlight there, Enter
//   a card           left half: PgUp,       Esc                PgDn               PgUp
//                    right half: PgDn
//   any other wait   Enter                  Esc                Enter              nothing
//
// A menu or a card says so before it waits (pointer_await_menu,
// pointer_await_card in platform.h); a key taken from the buffer forgets it.
// An event that finds keys still in the buffer is dropped, since the screen
// they go to is not known yet.
#pragma once

#include <cstdint>

namespace platform {

enum class PointerAction {
  kPress,      // the left button, a tap
  kSecondary,  // the right button
  kNext,       // the wheel turned down, a swipe to the left
  kPrevious,   // the wheel turned up, a swipe to the right
};

// The run has a pointer: from now on the screens' pointer_await_* calls are
// kept. Without it they do nothing.
void pointer_enable();
bool pointer_enabled();
// An event at page position (x, y), 0..639 and 0..349; a position outside the
// page (a click on the black border) hits no menu item. Returns how many keys
// went into the buffer.
int pointer_event(PointerAction action, int x, int y);
// "menu" or "card" while one of them waits, else null.
const char* pointer_screen_kind();
// A key was taken from the buffer: the screen that waited for it is gone.
void pointer_forget();
void pointer_reset();

}  // namespace platform
