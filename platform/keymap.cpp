// SPDX-License-Identifier: MIT
// Key translation for the window and the web page: positions on the keyboard
// to PC scan codes and control codes, typed text to code page 866. It knows
// neither SDL nor the browser; each backend turns its own key events into
// USB usages first.
#include <array>

#include "platform/keymap.h"

namespace platform {
namespace {

// USB HID keyboard usages.
namespace usage {
// Letters, digits, F1..F10 and keypad digits are consecutive runs, and translate_key and
// usb_usage_from_dom_code do arithmetic on them: 'C' is kA + 2 = 6.
constexpr uint16_t kA = 4;
constexpr uint16_t kZ = 29;
constexpr uint16_t k1 = 30;
// Zero follows 9 here, as on the keyboard's top row, so k0 - k1 = 9 and the zero key has index 9
// in digit_key.
constexpr uint16_t k0 = 39;
constexpr uint16_t kEnter = 40;
constexpr uint16_t kEscape = 41;
constexpr uint16_t kBackspace = 42;
constexpr uint16_t kTab = 43;
constexpr uint16_t kSpace = 44;
constexpr uint16_t kMinus = 45;
constexpr uint16_t kEquals = 46;
constexpr uint16_t kLeftBracket = 47;
constexpr uint16_t kRightBracket = 48;
constexpr uint16_t kBackslash = 49;
constexpr uint16_t kSemicolon = 51;
constexpr uint16_t kApostrophe = 52;
constexpr uint16_t kGrave = 53;
constexpr uint16_t kComma = 54;
constexpr uint16_t kPeriod = 55;
constexpr uint16_t kSlash = 56;
constexpr uint16_t kF1 = 58;
constexpr uint16_t kF10 = 67;
constexpr uint16_t kF11 = 68;
constexpr uint16_t kF12 = 69;
constexpr uint16_t kPause = 72;
constexpr uint16_t kInsert = 73;
constexpr uint16_t kHome = 74;
constexpr uint16_t kPageUp = 75;
constexpr uint16_t kDelete = 76;
constexpr uint16_t kEnd = 77;
constexpr uint16_t kPageDown = 78;
constexpr uint16_t kRight = 79;
constexpr uint16_t kLeft = 80;
constexpr uint16_t kDown = 81;
constexpr uint16_t kUp = 82;
constexpr uint16_t kNonUsHash = 50;
constexpr uint16_t kKeypadSlash = 84;
constexpr uint16_t kKeypadPlus = 87;
constexpr uint16_t kKeypadEnter = 88;
constexpr uint16_t kNonUsBackslash = 100;
// The keypad run also starts at 1: kKeypad1 + 4 is the 5, and kKeypad0 comes after the 9.
constexpr uint16_t kKeypad1 = 89;
constexpr uint16_t kKeypad0 = 98;
constexpr uint16_t kKeypadPeriod = 99;
}  // namespace usage

// Anything from 0x100 up is read by the program as two bytes, a 0 and then the low byte. A scan
// code fills just that low byte, so Up (0x48) becomes 0x248 and is read as 0, 0x48.
constexpr uint16_t extended(uint8_t scan_code) {
  return static_cast<uint16_t>(0x200 + scan_code);
}

constexpr KeyResult code(uint16_t value) {
  return {KeyAction::kCode, value};
}

// Inside translate_key this also means "not one of my keys" when it comes back from editing_key.
constexpr KeyResult kNothing{KeyAction::kNone, 0};
// The key itself carries no character here: which one it types is left to the text that comes with
// it, which is translated separately to code page 866.
constexpr KeyResult kTyped{KeyAction::kText, 0};

// PC scan codes of the letter keys A..Z.
constexpr std::array<uint8_t, 26> kLetterScanCodes{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The cursor block: plain, Ctrl and Alt scan codes (0: the PC gives none).
struct CursorKey {
  uint16_t usage;
  uint16_t keypad_usage;  // the same key on the keypad, NumLock off
  uint8_t plain, ctrl, alt;
};
// The keypad column counts from the 1 key: kKeypad1 + 6 is the keypad's 7, which is Home with
// NumLock off. The keypad's 5 has no cursor meaning and is handled apart in translate_key.
constexpr std::array<CursorKey, 10> kCursorKeys{{
    {usage::kHome, usage::kKeypad1 + 6, 0x47, 0x77, 0x97},
    {usage::kUp, usage::kKeypad1 + 7, 0x48, 0x8D, 0x98},
    {usage::kPageUp, usage::kKeypad1 + 8, 0x49, 0x84, 0x99},
    {usage::kLeft, usage::kKeypad1 + 3, 0x4B, 0x73, 0x9B},
    {usage::kRight, usage::kKeypad1 + 5, 0x4D, 0x74, 0x9D},
    {usage::kEnd, usage::kKeypad1 + 0, 0x4F, 0x75, 0x9F},
    {usage::kDown, usage::kKeypad1 + 1, 0x50, 0x91, 0xA0},
    {usage::kPageDown, usage::kKeypad1 + 2, 0x51, 0x76, 0xA1},
    {usage::kInsert, usage::kKeypad0, 0x52, 0x92, 0xA2},
    {usage::kDelete, usage::kKeypadPeriod, 0x53, 0x93, 0xA3},
}};

// Punctuation keys with Alt (the enhanced keyboard's codes); Ctrl gives a
// control code for a few of them.
struct PunctuationKey {
  uint16_t usage;
  uint8_t alt;
  uint8_t ctrl_char;  // 0: none
};
// The control codes are the low five bits of the ASCII character: '[' is 0x5B, giving 27, the same
// code as Esc. For the minus key it is the underscore, 0x5F, that gives 31.
constexpr std::array<PunctuationKey, 11> kPunctuationKeys{{
    {usage::kMinus, 0x82, 31},
    {usage::kEquals, 0x83, 0},
    {usage::kLeftBracket, 0x1A, 27},
    {usage::kRightBracket, 0x1B, 29},
    {usage::kBackslash, 0x2B, 28},
    {usage::kSemicolon, 0x27, 0},
    {usage::kApostrophe, 0x28, 0},
    {usage::kGrave, 0x29, 0},
    {usage::kComma, 0x33, 0},
    {usage::kPeriod, 0x34, 0},
    {usage::kSlash, 0x35, 0},
}};

// When several modifiers are held, Alt wins over Ctrl and Ctrl over Shift. The number counts from
// 1, and above 10 it is no longer used, so the second half serves F11 alone.
KeyResult function_key(int number, unsigned mods) {
  // F1..F10 from 0x3B; Shift 0x54, Ctrl 0x5E, Alt 0x68. F11 0x85 and on.
  if (number <= 10) {
    const uint8_t base = (mods & kModAlt)     ? 0x68
                         : (mods & kModCtrl)  ? 0x5E
                         : (mods & kModShift) ? 0x54
                                              : 0x3B;
    // Shift-F10 is 0x54 + 10 - 1 = 0x5D. Alt-F1 is 0x68, the same code key_code_for_name gives a
    // script for that name.
    return code(extended(static_cast<uint8_t>(base + number - 1)));
  }
  const uint8_t f11 = (mods & kModAlt)     ? 0x8B
                      : (mods & kModCtrl)  ? 0x89
                      : (mods & kModShift) ? 0x87
                                           : 0x85;
  return code(extended(f11));
}

// The letter must be 0..25, since it indexes the scan code table unchecked; translate_key's range
// test sees to that.
KeyResult letter_key(int letter, unsigned mods) {
  if (mods & kModAlt) return code(extended(kLetterScanCodes[letter]));
  if (mods & kModCtrl) {
    // Ctrl-C becomes a break request and so never enters the key buffer as code 3. The key script
    // treats its "Ctrl-C" word the same way.
    if (letter == 'C' - 'A') return {KeyAction::kBreak, 0};
    // Ctrl-A is 1 and Ctrl-Z is 26, so Ctrl-S is 18 + 1 = 19.
    return code(static_cast<uint16_t>(letter + 1));
  }
  return kTyped;
}

// With Alt the codes follow the row: Alt-1 is 0x78 and Alt-0, at index 9, is 0x81.
KeyResult digit_key(int index, unsigned mods) {
  // index 0..9 for the keys 1..9, 0.
  if (mods & kModAlt) return code(extended(static_cast<uint8_t>(0x78 + index)));
  if (mods & kModCtrl) {
    // A plain character 0 would look like the first half of an extended key to the reader, so this
    // goes out as the pair 0, 3.
    if (index == 1) return code(extended(0x03));  // Ctrl-2 is NUL
    if (index == 5) return code(30);              // Ctrl-6
    return kNothing;
  }
  return kTyped;
}

// Shift is not looked at: Shift-Home gives the same code as Home.
KeyResult cursor_key(const CursorKey& key, unsigned mods) {
  if (mods & kModAlt) return code(extended(key.alt));
  if (mods & kModCtrl) return code(extended(key.ctrl));
  return code(extended(key.plain));
}

// Each key listed here gives something under every modifier, so kNothing from this function means
// the usage is not an editing key, and translate_key goes on looking.
KeyResult editing_key(uint16_t u, unsigned mods) {
  const bool alt = mods & kModAlt;
  const bool ctrl = mods & kModCtrl;
  switch (u) {
    case usage::kEnter:
    case usage::kKeypadEnter:
      // This is an action for the window, with no key code for the program.
      if (alt) return {KeyAction::kFullScreen, 0};
      return code(ctrl ? 10 : 13);
    case usage::kEscape:
      return alt ? code(extended(0x01)) : code(27);
    case usage::kBackspace:
      return alt ? code(extended(0x0E)) : code(ctrl ? 127 : 8);
    case usage::kTab:
      if (alt) return code(extended(0xA5));
      if (ctrl) return code(extended(0x94));
      // The same code as "Shift-Tab" in a key script, so a window key and a scripted one look
      // alike to the program.
      return (mods & kModShift) ? code(extended(0x0F)) : code(9);
    case usage::kSpace:
      return (alt || ctrl) ? code(32) : kTyped;
    default:
      return kNothing;
  }
}

}  // namespace

// The order matters: the combinations and keys with a special action come first, then the runs,
// the tables, the editing keys, and last the keys that just type. Mods may carry NumLock too, so
// the tests pick out single bits instead of comparing the whole value.
KeyResult translate_key(uint16_t u, unsigned mods) {
  // Ctrl and Alt together give nothing on the PC's keyboard.
  if ((mods & kModCtrl) && (mods & kModAlt)) return kNothing;
  // With a modifier F12 matches nothing further down and ends as kNothing, while F11 goes on to
  // function_key.
  if (u == usage::kF12 && !(mods & (kModCtrl | kModAlt | kModShift)))
    return {KeyAction::kScreenshot, 0};
  if (u == usage::kF11 && !(mods & (kModCtrl | kModAlt | kModShift)))
    return {KeyAction::kSpeech, 0};
  if (u == usage::kPause) return (mods & kModCtrl) ? KeyResult{KeyAction::kBreak, 0} : kNothing;
  if (u >= usage::kA && u <= usage::kZ) return letter_key(u - usage::kA, mods);
  if (u >= usage::k1 && u <= usage::k0) return digit_key(u - usage::k1, mods);
  if (u >= usage::kF1 && u <= usage::kF10) return function_key(u - usage::kF1 + 1, mods);
  if (u == usage::kF11) return function_key(11, mods);
  // The cursor block's own usage is tested first, so NumLock affects the keypad twin and not the
  // key itself.
  for (const CursorKey& key : kCursorKeys) {
    if (u == key.usage) return cursor_key(key, mods);
    // With NumLock on the keypad types digits.
    if (u == key.keypad_usage) return (mods & kModNumLock) ? kTyped : cursor_key(key, mods);
  }
  for (const PunctuationKey& key : kPunctuationKeys) {
    if (u != key.usage) continue;
    if (mods & kModAlt) return code(extended(key.alt));
    // Without a control code the key must give nothing, or Ctrl with "=" would type a plain "=".
    if (mods & kModCtrl) return key.ctrl_char ? code(key.ctrl_char) : kNothing;
    return kTyped;
  }
  if (u == usage::kKeypad1 + 4) return (mods & kModNumLock) ? kTyped : kNothing;
  const KeyResult edit = editing_key(u, mods);
  if (edit.action != KeyAction::kNone) return edit;
  // Keypad operators and the rest of the printing keys type their text;
  // locks, modifiers and keys the PC lacks give nothing.
  const bool printing = (u >= usage::kKeypadSlash && u <= usage::kKeypadPlus) ||
                        u == usage::kNonUsBackslash || u == usage::kNonUsHash;
  // Modifiers are not consulted for these keys: the keypad's plus is kTyped even with Alt held.
  return printing ? kTyped : kNothing;
}

namespace {

struct NamedKey {
  std::string_view name;
  uint16_t usage;
};
// The keys the browser names outside the runs of letters, digits, function
// keys and keypad digits.
constexpr std::array<NamedKey, 39> kDomKeys{{
    {"Enter", usage::kEnter},
    {"Escape", usage::kEscape},
    {"Backspace", usage::kBackspace},
    {"Tab", usage::kTab},
    {"Space", usage::kSpace},
    {"Minus", usage::kMinus},
    {"Equal", usage::kEquals},
    {"BracketLeft", usage::kLeftBracket},
    {"BracketRight", usage::kRightBracket},
    {"Backslash", usage::kBackslash},
    {"Semicolon", usage::kSemicolon},
    {"Quote", usage::kApostrophe},
    {"Backquote", usage::kGrave},
    {"Comma", usage::kComma},
    {"Period", usage::kPeriod},
    {"Slash", usage::kSlash},
    {"CapsLock", 57},
    {"PrintScreen", 70},
    {"ScrollLock", 71},
    {"Pause", usage::kPause},
    {"Insert", usage::kInsert},
    {"Home", usage::kHome},
    {"PageUp", usage::kPageUp},
    {"Delete", usage::kDelete},
    {"End", usage::kEnd},
    {"PageDown", usage::kPageDown},
    {"ArrowRight", usage::kRight},
    {"ArrowLeft", usage::kLeft},
    {"ArrowDown", usage::kDown},
    {"ArrowUp", usage::kUp},
    {"NumLock", 83},
    {"NumpadDivide", usage::kKeypadSlash},
    {"NumpadMultiply", 85},
    {"NumpadSubtract", 86},
    {"NumpadAdd", usage::kKeypadPlus},
    {"NumpadEnter", usage::kKeypadEnter},
    {"NumpadDecimal", usage::kKeypadPeriod},
    {"IntlBackslash", usage::kNonUsBackslash},
    {"Numpad0", usage::kKeypad0},
}};

// The number after a prefix ("F7" -> 7), or -1.
int numbered(std::string_view code, std::string_view prefix) {
  // A bare prefix is refused too, so "F" alone is not a number.
  if (code.size() <= prefix.size() || code.substr(0, prefix.size()) != prefix) return -1;
  int number = 0;
  for (const char c : code.substr(prefix.size())) {
    // The limit is tested before each further digit, so the value stays below 1000 and cannot
    // overflow however long the name is: "F1234" fails at the 4, when number is 123.
    if (c < '0' || c > '9' || number > 99) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

// Names are matched exactly, letter case included. The runs are computed first and the rest looked
// up in kDomKeys.
uint16_t usb_usage_from_dom_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<uint16_t>(usage::kA + (code[3] - 'A'));
  if (const int digit = numbered(code, "Digit"); digit >= 0 && digit <= 9)
    return static_cast<uint16_t>(digit == 0 ? usage::k0 : usage::k1 + digit - 1);
  // F11 is computed separately because its usage is not tied to the F1..F10 run here: "F12" gives
  // kF11 + 1 = 69. "F13" passes the test by and ends as 0.
  if (const int f = numbered(code, "F"); f >= 1 && f <= 12)
    return static_cast<uint16_t>(f <= 10 ? usage::kF1 + f - 1 : usage::kF11 + f - 11);
  // "Numpad0" fails this range and is found in kDomKeys, since its usage comes after the 9.
  // "NumpadEnter" gives -1 at its first letter and is found there too.
  if (const int pad = numbered(code, "Numpad"); pad >= 1 && pad <= 9)
    return static_cast<uint16_t>(usage::kKeypad1 + pad - 1);
  for (const NamedKey& key : kDomKeys) {
    if (key.name == code) return key.usage;
  }
  // Zero stands for an unknown key; translate_key answers it with kNothing.
  return 0;
}

namespace {

// Code page 866 bytes 0x80..0xFF as Unicode.
constexpr std::array<char16_t, 128> kCp866High{
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0x80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 0x88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 0x90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 0x98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xA0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // 0xE0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // 0xE8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // 0xF8
};

}  // namespace

// Returns -1 for a character the code page lacks. ASCII passes unchanged, control characters and 0
// included, so a caller that wants printable text must test for that itself, as parse_word does.
int cp866_from_unicode(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  // The code page has no such letter, so the Latin one that looks the same stands in. The way back
  // through unicode_from_cp866 therefore gives the Latin letter.
  if (ch == 0x0456) return 'i';  // Ukrainian i
  if (ch == 0x0406) return 'I';
  // A search is used because the Cyrillic letters are not in one piece: 0x043F is byte 0xAF, but
  // the next letter, 0x0440, is 0xE0, with the box-drawing characters between them.
  for (size_t i = 0; i < kCp866High.size(); ++i) {
    if (kCp866High[i] == ch) return static_cast<int>(0x80 + i);
  }
  return -1;
}

char32_t unicode_from_cp866(uint8_t byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{kCp866High[byte - 0x80u]};
}

// Decodes the first character and returns how many bytes it took, or 0 for empty, cut-off or
// malformed text, leaving *ch untouched then. Text after the character is ignored; parse_word
// compares the result with the word's size to accept single characters only.
size_t decode_utf8(std::string_view text, char32_t* ch) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    *ch = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    // The lead byte is a continuation byte (0x80..0xBF) or is 0xF8 and above, which starts no
    // sequence.
    return 0;
  }
  // Must come before the loop, which reads the following bytes without a bounds check.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: D0 AF starts as 0x10 and becomes 0x400 | 0x2F = 0x42F,
    // which is byte 0x9F in code page 866.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Indexed by length, this is the smallest value that needs so many bytes. It refuses overlong
  // forms: C0 AF would decode to 0x2F, below 0x80, and is rejected.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF) return 0;
  *ch = value;
  return length;
}

}  // namespace platform
