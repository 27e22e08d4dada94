// SPDX-License-Identifier: MIT
// Key scripts: the keys a test (or a demonstration) types, written as words.
// A word is a key name ("Enter", "PgDn", "Alt-L", "Ctrl-S", "F5"), a single
// character (a letter in UTF-8 is typed as its code page 866 byte),
// "Ctrl-C" or "Ctrl-Break" (a break request, as in the window), "wait:N"
// (the next key comes N ticks after the previous one was read instead of
// 50), "snap" or "snap:NAME" (a picture of the shown page, taken when the
// script reaches it: after the wait before it, or at once after a picture);
// "shot:NAME" (the same picture once the screen is ready: after only the
// wait written before it, the next time the program waits for a key, or
// lets time pass after it has looked for one, as an animated card does;
// nothing after it comes before it is taken); "#" starts a comment that
// runs to the end of the line. "F11" is the presenter's speech switch,
// which the program never receives. The pointer's
// words (platform/pointer.h) are "click:X,Y" (the left button at page
// position X,Y), "rclick" (the right button), "wheel:down" and "wheel:up";
// a script with any of them gives the run a pointer. "drop:PATH" drops a
// folder or library on the window (the viewer starts again on it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pointer.h"

namespace platform {

// Ticks between a key being read and the next scripted key arriving.
inline constexpr uint32_t kDefaultKeyDelayTicks = 50;

enum class ScriptItemKind { kKey, kBreak, kWait, kSnap, kShot, kSpeechSwitch, kPointer, kDrop };

struct ScriptItem {
  ScriptItemKind kind = ScriptItemKind::kKey;
  uint16_t code = 0;        // kKey: below 0x100 a character byte, else 0x200 + scan code
  uint32_t wait_ticks = 0;  // kWait
  std::string snap_name;    // kSnap: empty for a numbered picture; kShot: the name; kDrop: the path
  PointerAction pointer = PointerAction::kPress;  // kPointer, at page position x, y
  int x = 0;
  int y = 0;
};

// Parses a whole script. On a word that means nothing, returns false and
// says which word on which line in *error.
bool parse_key_script(std::string_view text, std::vector<ScriptItem>* items, std::string* error);

// The code of a key name ("Esc", "Alt-F1", ...; letter case does not
// matter), or -1.
int key_code_for_name(std::string_view name);

}  // namespace platform
