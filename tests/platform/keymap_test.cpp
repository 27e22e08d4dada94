// SPDX-License-Identifier: MIT
// Key translation for the window: every key the system compares with comes
// out as its code, whatever the layout (the key's position decides), and
// typed characters become code page 866 bytes.
#include <gtest/gtest.h>

#include "platform/keymap.h"

namespace platform {
namespace {

// USB HID usages of the keys below.
constexpr uint16_t kA = 4, kL = 15, kQ = 20, kS = 22, kX = 27, kC = 6;
// F1 to F12 are consecutive usages, so the tables below write F5 as kF1 + 4, which is 62.
constexpr uint16_t kEnter = 40, kEsc = 41, kF1 = 58, kF11 = 68, kF12 = 69, kPause = 72;
constexpr uint16_t kHome = 74, kPgUp = 75, kEnd = 77, kPgDn = 78;
constexpr uint16_t kRight = 79, kLeft = 80, kDown = 81, kUp = 82;
// Keypad 1 to 9 are consecutive, so keypad n is kKeypad1 + n - 1: keypad 7 is 95.
constexpr uint16_t kKeypadEnter = 88, kKeypad1 = 89;

struct KeyCase {
  const char* name;
  uint16_t usage;
  unsigned modifiers;
  // The same numbering as the key script's codes, so a key means the same from the window and from
  // a script: Alt-L is 0x226 in both.
  uint16_t code;
};

// The codes the system compares with, one row per key of its table.
const KeyCase kTable[] = {
    {"Ctrl-A", kA, kModCtrl, 1},
    {"Ctrl-L", kL, kModCtrl, 12},
    {"Enter", kEnter, 0, 13},
    {"keypad Enter", kKeypadEnter, 0, 13},
    {"Ctrl-Q", kQ, kModCtrl, 17},
    {"Ctrl-S", kS, kModCtrl, 19},
    {"Ctrl-X", kX, kModCtrl, 24},
    {"Ctrl-Shift-S", kS, kModCtrl | kModShift, 19},
    {"Esc", kEsc, 0, 27},
    {"Alt-Q", kQ, kModAlt, 0x210},
    {"Alt-A", kA, kModAlt, 0x21E},
    {"Alt-S", kS, kModAlt, 0x21F},
    {"Alt-L", kL, kModAlt, 0x226},
    {"Alt-X", kX, kModAlt, 0x22D},
    {"Alt-Shift-L", kL, kModAlt | kModShift, 0x226},
    {"F1", kF1, 0, 0x23B},
    {"F2", kF1 + 1, 0, 0x23C},
    {"F3", kF1 + 2, 0, 0x23D},
    {"F4", kF1 + 3, 0, 0x23E},
    {"F5", kF1 + 4, 0, 0x23F},
    {"F6", kF1 + 5, 0, 0x240},
    {"F7", kF1 + 6, 0, 0x241},
    {"F8", kF1 + 7, 0, 0x242},
    {"F9", kF1 + 8, 0, 0x243},
    {"F10", kF1 + 9, 0, 0x244},
    {"Home", kHome, 0, 0x247},
    {"Up", kUp, 0, 0x248},
    {"PgUp", kPgUp, 0, 0x249},
    {"Left", kLeft, 0, 0x24B},
    {"Right", kRight, 0, 0x24D},
    {"End", kEnd, 0, 0x24F},
    {"Down", kDown, 0, 0x250},
    {"PgDn", kPgDn, 0, 0x251},
    {"Alt-F1", kF1, kModAlt, 0x268},
    {"keypad Home, NumLock off", kKeypad1 + 6, 0, 0x247},
    {"keypad PgDn, NumLock off", kKeypad1 + 2, 0, 0x251},
    {"keypad Up, NumLock off", kKeypad1 + 7, 0, 0x248},
    // A few more that a PC gives and the system may meet.
    {"Shift-F1", kF1, kModShift, 0x254},
    {"Ctrl-F1", kF1, kModCtrl, 0x25E},
    {"Alt-F10", kF1 + 9, kModAlt, 0x271},
    {"Ctrl-Home", kHome, kModCtrl, 0x277},
    {"Ctrl-PgUp", kPgUp, kModCtrl, 0x284},
    {"Ctrl-Enter", kEnter, kModCtrl, 10},
};

TEST(KeyMap, EveryKeyOfTheTableGivesItsCode) {
  for (const KeyCase& c : kTable) {
    const KeyResult result = translate_key(c.usage, c.modifiers);
    EXPECT_EQ(result.action, KeyAction::kCode) << c.name;
    EXPECT_EQ(result.code, c.code) << c.name << ": got 0x" << std::hex << result.code;
  }
}

TEST(KeyMap, LettersDigitsAndNumLockKeypadWaitForTheirText) {
  // The character of these keys depends on the layout and on Shift, so the usage alone cannot give
  // it; kText leaves it to the text that follows. Keypad 7 shows the choice: with NumLock it
  // types, while without it the same usage 95 is Home, 0x247, in kTable.
  const struct {
    const char* name;
    uint16_t usage;
    unsigned modifiers;
  } typed[] = {
      {"a", kA, 0},
      {"Shift-a", kA, kModShift},
      {"1", 30, 0},
      {"Space", 44, 0},
      {"keypad 7, NumLock on", kKeypad1 + 6, kModNumLock},
      {"comma", 54, 0},
  };
  for (const auto& c : typed)
    EXPECT_EQ(translate_key(c.usage, c.modifiers).action, KeyAction::kText) << c.name;
}

TEST(KeyMap, BreakAndPresenterKeysNeverReachTheSystem) {
  // By the rule that makes Ctrl-L 12, Ctrl-C would be code 3, so the break has to win over that
  // rule.
  EXPECT_EQ(translate_key(kC, kModCtrl).action, KeyAction::kBreak);
  EXPECT_EQ(translate_key(kPause, kModCtrl).action, KeyAction::kBreak);
  EXPECT_EQ(translate_key(kPause, 0).action, KeyAction::kNone);
  // Alt takes both Enter keys away from the system; without a modifier they give 13, and Ctrl with
  // the main one gives 10.
  EXPECT_EQ(translate_key(kEnter, kModAlt).action, KeyAction::kFullScreen);
  EXPECT_EQ(translate_key(kKeypadEnter, kModAlt).action, KeyAction::kFullScreen);
  EXPECT_EQ(translate_key(kF12, 0).action, KeyAction::kScreenshot);
  EXPECT_EQ(translate_key(kF11, 0).action, KeyAction::kSpeech);
  // Ctrl and Alt together give nothing, as on the PC.
  EXPECT_EQ(translate_key(kL, kModCtrl | kModAlt).action, KeyAction::kNone);
  // A modifier key alone.
  EXPECT_EQ(translate_key(225, kModShift).action, KeyAction::kNone);
}

TEST(KeyMap, TypedCharactersBecomeCodePage866) {
  const struct {
    char32_t ch;
    int byte;
  } cases[] = {
      {U'a', 'a'},  {U'Z', 'Z'},  {U'~', '~'},  {U'А', 0x80}, {U'Я', 0x9F}, {U'а', 0xA0},
      {U'п', 0xAF}, {U'р', 0xE0}, {U'я', 0xEF}, {U'ж', 0xA6}, {U'Ё', 0xF0}, {U'ё', 0xF1},
      {U'Є', 0xF2}, {U'є', 0xF3}, {U'Ї', 0xF4}, {U'ї', 0xF5}, {U'Ў', 0xF6}, {U'ў', 0xF7},
      {U'№', 0xFC}, {U'і', 'i'},  {U'І', 'I'},  {U'€', -1},   {U'ґ', -1},   {U'é', -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp866_from_unicode(c.ch), c.byte) << "U+" << std::hex << uint32_t(c.ch);
}

TEST(KeyMap, Utf8DecodingRejectsMalformedBytes) {
  char32_t ch = 0;
  // The result is the count of bytes used, 2 for ж, and 0 means that nothing could be decoded.
  EXPECT_EQ(decode_utf8("ж", &ch), 2u);
  EXPECT_EQ(ch, U'ж');
  EXPECT_EQ(decode_utf8("€x", &ch), 3u);
  EXPECT_EQ(ch, U'€');
  EXPECT_EQ(decode_utf8("\xD0", &ch), 0u);      // cut short
  // These two bytes would spell 0x2F, the slash, for which UTF-8 allows only the one-byte form.
  EXPECT_EQ(decode_utf8("\xC0\xAF", &ch), 0u);  // overlong
  EXPECT_EQ(decode_utf8("\xD0\x41", &ch), 0u);  // not a continuation
  // 0xF8 would lead a sequence of five bytes, and UTF-8 ends at four.
  EXPECT_EQ(decode_utf8("\xF8\x88\x80\x80", &ch), 0u);
  // Empty input gives 0 too, so a caller has to check for the end before it takes 0 for a
  // malformed byte.
  EXPECT_EQ(decode_utf8("", &ch), 0u);
}

// A web page names keys by position; through the same map they give the
// codes of the window's keys.
TEST(KeyMap, BrowserKeyNamesGiveTheSameCodes) {
  // With Alt the digit row counts up from 0x278 for 1; 0 comes after 9 there, so it is 0x278 + 9 =
  // 0x281, and Minus follows with 0x282. Numpad7 comes without NumLock here and so gives the code
  // of Home.
  const struct {
    const char* code;
    unsigned modifiers;
    uint16_t expected;
  } cases[] = {
      {"Enter", 0, 13},           {"NumpadEnter", 0, 13},    {"Escape", 0, 27},
      {"KeyL", kModAlt, 0x226},   {"KeyA", kModAlt, 0x21E},  {"KeyZ", kModAlt, 0x22C},
      {"KeyX", kModCtrl, 24},     {"F1", 0, 0x23B},          {"F10", 0, 0x244},
      {"F1", kModAlt, 0x268},     {"Home", 0, 0x247},        {"PageUp", 0, 0x249},
      {"PageDown", 0, 0x251},     {"End", 0, 0x24F},         {"ArrowUp", 0, 0x248},
      {"ArrowDown", 0, 0x250},    {"ArrowLeft", 0, 0x24B},   {"ArrowRight", 0, 0x24D},
      {"Numpad7", 0, 0x247},      {"Numpad3", 0, 0x251},     {"Digit1", kModAlt, 0x278},
      {"Digit0", kModAlt, 0x281}, {"Minus", kModAlt, 0x282}, {"Tab", 0, 9},
      {"Backspace", 0, 8},        {"Delete", 0, 0x253},
  };
  for (const auto& c : cases) {
    const KeyResult result = translate_key(usb_usage_from_dom_code(c.code), c.modifiers);
    EXPECT_EQ(result.action, KeyAction::kCode) << c.code;
    EXPECT_EQ(result.code, c.expected) << c.code;
  }
  EXPECT_EQ(translate_key(usb_usage_from_dom_code("Enter"), kModAlt).action,
            KeyAction::kFullScreen);
  EXPECT_EQ(translate_key(usb_usage_from_dom_code("F12"), 0).action, KeyAction::kScreenshot);
  EXPECT_EQ(translate_key(usb_usage_from_dom_code("F11"), 0).action, KeyAction::kSpeech);
  EXPECT_EQ(translate_key(usb_usage_from_dom_code("Pause"), kModCtrl).action, KeyAction::kBreak);
  EXPECT_EQ(translate_key(usb_usage_from_dom_code("KeyQ"), 0).action, KeyAction::kText);
  EXPECT_EQ(translate_key(usb_usage_from_dom_code("Space"), 0).action, KeyAction::kText);
  // Names must match whole and in their exact case, so Keya, F1x and Numpad10 give 0, the answer
  // for no usage. ShiftLeft and MetaLeft are real browser names, but of modifier keys, and
  // translate_key takes modifiers in its second argument.
  for (const char* unknown : {"", "Key", "KeyAB", "Keya", "F0", "F13", "Digit", "Numpad10",
                              "ShiftLeft", "MetaLeft", "F1x", "Fn"})
    EXPECT_EQ(usb_usage_from_dom_code(unknown), 0) << unknown;
}

}  // namespace
}  // namespace platform
