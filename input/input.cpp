// SPDX-License-Identifier: MIT
// The key reader and the language. read_key turns the keyboard's byte pairs
// into one KeyCode and runs the global hot keys before it hands the code
// back, so About, language, exit, sound and the system menu answer on every
// screen that waits for a key. The current language picks the one-letter
// suffix of the localized member names.
#include <array>
#include <cstring>

#include "input/hotkey_actions.h"
#include "input/input.h"
#include "platform/platform.h"

namespace {

// A key without a character code arrives as 0 followed by its scan code.
constexpr KeyCode kExtendedKeyBase = 0x200;

constexpr int16_t kLastLanguage = 3;
constexpr std::array<const char*, kLastLanguage + 1> kLanguageSuffixes{"e", "s", "r", "u"};

// A base name, its one-letter suffix and the terminating zero.
constexpr size_t kLocalizedNameBytes = 100;
constexpr size_t kLongestBaseName = kLocalizedNameBytes - 2;

int16_t current_language = 0;
char localized_name_buffer[kLocalizedNameBytes] = {};

// The dialog actions return whether they opened; a hot key has no use for it.
void run_about() {
  show_about();
}
void run_exit_confirmation() {
  confirm_exit();
}
void run_sound_switch() {
  toggle_sound();
}
void run_system_menu() {
  system_menu();
}

struct HotKey {
  KeyCode code = 0;
  void (*action)() = nullptr;
};

constexpr std::array<HotKey, 11> kHotKeys{{
    {key::kCtrlA, run_about},
    {key::kAltA, run_about},
    {key::kCtrlL, cycle_language},
    {key::kAltL, cycle_language},
    {key::kCtrlQ, run_exit_confirmation},
    {key::kCtrlX, run_exit_confirmation},
    {key::kAltQ, run_exit_confirmation},
    {key::kAltX, run_exit_confirmation},
    {key::kCtrlS, run_sound_switch},
    {key::kAltS, run_sound_switch},
    {key::kAltF1, run_system_menu},
}};

void run_hot_key(KeyCode code) {
  for (const HotKey& hot_key : kHotKeys) {
    if (hot_key.code == code) {
      hot_key.action();
      return;
    }
  }
}

}  // namespace

KeyCode read_key() {
  KeyCode code = raw_key();
  if (code == 0) code = static_cast<KeyCode>(kExtendedKeyBase + raw_key());
  run_hot_key(code);
  return code;
}

int key_waiting() {
  platform_take_break_request();
  return platform_key_waiting() != 0 ? 1 : 0;
}

uint8_t raw_key() {
  return platform_read_key_byte();
}

// Drained keys are thrown away unread, so a drained hot key does nothing.
void drain_keys() {
  while (key_waiting() != 0)
    raw_key();
}

int16_t language_index() {
  return current_language;
}

void cycle_language() {
  ++current_language;
  if (current_language > kLastLanguage) current_language = 0;
  platform_note_language(current_language);
}

void set_language_index(int16_t index) {
  current_language = index;
  platform_note_language(current_language);
}

const char* language_suffix() {
  if (current_language < 0 || current_language > kLastLanguage) return "";
  return kLanguageSuffixes[static_cast<size_t>(current_language)];
}

// A base name too long for the buffer is cut at its 98th character, so the
// suffix and the terminating zero always fit.
const char* localized_name(const char* base) {
  const size_t base_length = base == nullptr ? 0 : strnlen(base, kLongestBaseName);
  if (base_length > 0) std::memcpy(localized_name_buffer, base, base_length);
  const char* suffix = language_suffix();
  const size_t suffix_length = std::strlen(suffix);
  std::memcpy(localized_name_buffer + base_length, suffix, suffix_length);
  localized_name_buffer[base_length + suffix_length] = '\0';
  return localized_name_buffer;
}
