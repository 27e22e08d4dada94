// SPDX-License-Identifier: MIT
// From keys on a modern keyboard to the PC's byte pairs. A key is named by
// its USB HID usage (the position on the keyboard, whatever the layout says;
// SDL's scancodes are these numbers), so Alt- and Ctrl-letters come out as on
// a PC with a US keyboard, as the system expects; characters that a layout
// types (Latin, Cyrillic) come from the text the window system produces and
// become code page 866 bytes. Nothing here knows SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Modifier bits.
inline constexpr unsigned kModShift = 1;
inline constexpr unsigned kModCtrl = 2;
inline constexpr unsigned kModAlt = 4;
inline constexpr unsigned kModNumLock = 8;

enum class KeyAction {
  kNone,        // nothing for the system (a modifier alone, an unknown key)
  kCode,        // the code goes into the keyboard buffer
  kText,        // the character comes with the window system's text
  kBreak,       // Ctrl-C, Ctrl-Break
  kFullScreen,  // the presenter's Alt-Enter
  kScreenshot,  // the presenter's F12
  kSpeech,      // the presenter's F11: speech on and off
};

struct KeyResult {
  KeyAction action = KeyAction::kNone;
  uint16_t code = 0;  // kCode: below 0x100 a character, else 0x200 + scan code
};

KeyResult translate_key(uint16_t usb_usage, unsigned modifiers);

// The USB usage of a key that a web page names by its position
// (KeyboardEvent.code: "KeyA", "Digit1", "ArrowUp", "Numpad7", ...), or 0
// for a name this keyboard does not know.
uint16_t usb_usage_from_dom_code(std::string_view code);

// A character as code page 866 (ASCII as itself, Cyrillic letters in their
// places), or -1 when the code page has no place for it. The Ukrainian i and
// I, which the code page lacks, are written as the Latin letters.
int cp866_from_unicode(char32_t ch);

// A code page 866 byte as Unicode: bytes below 80h as themselves, the rest
// from the code page's one table (the same table the function above reads).
char32_t unicode_from_cp866(uint8_t byte);

// Decodes one UTF-8 character from the front of text; returns the number of
// bytes it took (0 on malformed input).
size_t decode_utf8(std::string_view text, char32_t* ch);

}  // namespace platform
