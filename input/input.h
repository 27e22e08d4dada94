// SPDX-License-Identifier: MIT
// The key reader with its global hot keys, and the language: every wait for a
// key goes through read_key, which runs About, language, exit, sound and the
// system menu before it hands the key back; the current LanguageIndex picks
// the localized member names.
#pragma once

#include <cstdint>

using KeyCode = uint16_t;

// Every key code the system compares with.
namespace key {
inline constexpr KeyCode kCtrlA = 1;
inline constexpr KeyCode kCtrlL = 12;
inline constexpr KeyCode kEnter = 13;
inline constexpr KeyCode kCtrlQ = 17;
inline constexpr KeyCode kCtrlS = 19;
inline constexpr KeyCode kCtrlX = 24;
inline constexpr KeyCode kEsc = 27;
inline constexpr KeyCode kAltQ = 0x210;
inline constexpr KeyCode kAltA = 0x21E;
inline constexpr KeyCode kAltS = 0x21F;
inline constexpr KeyCode kAltL = 0x226;
inline constexpr KeyCode kAltX = 0x22D;
inline constexpr KeyCode kF1 = 0x23B;
inline constexpr KeyCode kF2 = 0x23C;
inline constexpr KeyCode kF3 = 0x23D;
inline constexpr KeyCode kF4 = 0x23E;
inline constexpr KeyCode kF5 = 0x23F;
inline constexpr KeyCode kF6 = 0x240;
inline constexpr KeyCode kF10 = 0x244;
inline constexpr KeyCode kHome = 0x247;
inline constexpr KeyCode kUp = 0x248;
inline constexpr KeyCode kPgUp = 0x249;
inline constexpr KeyCode kLeft = 0x24B;
inline constexpr KeyCode kRight = 0x24D;
inline constexpr KeyCode kDown = 0x250;
inline constexpr KeyCode kPgDn = 0x251;
inline constexpr KeyCode kAltF1 = 0x268;
}  // namespace key

KeyCode read_key();
int key_waiting();  // also hands a pending break request to the break handler
uint8_t raw_key();
void drain_keys();  // while key_waiting(): raw_key()

int16_t language_index();
void cycle_language();
void set_language_index(int16_t index);  // start of a run, and tests
const char* language_suffix();
const char* localized_name(const char* base);  // one shared 100-byte buffer
