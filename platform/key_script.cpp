// SPDX-License-Identifier: MIT
// The key script: parsing its words, and playing it like a person who types
// one key, waits for the program to take it, and types the next one 50 ticks
// later (or after the ticks of a "wait:N"). When the keys are used up, the
// script's end arrives the same way; a headless run ends then as soon as the
// program waits for a key.
#include "platform/key_script.h"

#include <array>
#include <cctype>
#include <charconv>

#include "platform/internal.h"
#include "platform/keymap.h"

namespace platform {
namespace {

struct NamedKey {
  std::string_view name;
  uint16_t code;
};

constexpr uint16_t extended(uint8_t scan_code) {
  return static_cast<uint16_t>(0x200 + scan_code);
}

constexpr std::array<NamedKey, 17> kPlainKeys{{
    {"Enter", 13},
    {"Esc", 27},
    {"Space", 32},
    {"Tab", 9},
    {"Backspace", 8},
    {"Home", extended(0x47)},
    {"Up", extended(0x48)},
    {"PgUp", extended(0x49)},
    {"Left", extended(0x4B)},
    {"Right", extended(0x4D)},
    {"End", extended(0x4F)},
    {"Down", extended(0x50)},
    {"PgDn", extended(0x51)},
    {"Ins", extended(0x52)},
    {"Del", extended(0x53)},
    {"Shift-Tab", extended(0x0F)},
    {"Ctrl-Enter", 10},
}};

// PC scan codes of the letter keys A..Z.
constexpr std::array<uint8_t, 26> kLetterScanCodes{
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// "1".."10" as a number, else 0.
int function_key_number(std::string_view digits) {
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number >= 1 && number <= 10 ? number : 0;
}

int letter_index(std::string_view rest) {
  if (rest.size() != 1 || !std::isalpha(static_cast<unsigned char>(rest[0]))) return -1;
  return std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
}

bool valid_snap_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  }
  return true;
}

// "X,Y" within the page.
bool parse_position(std::string_view text, int* x, int* y) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view first = text.substr(0, comma);
  const std::string_view second = text.substr(comma + 1);
  const auto whole = [](std::string_view digits, int* value, int most) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
           *value >= 0 && *value <= most;
  };
  return whole(first, x, 639) && whole(second, y, 349);
}

bool parse_pointer_word(std::string_view word, ScriptItem* item) {
  item->kind = ScriptItemKind::kPointer;
  if (starts_with_ignoring_case(word, "click:")) {
    item->pointer = PointerAction::kPress;
    return parse_position(word.substr(6), &item->x, &item->y);
  }
  if (equal_ignoring_case(word, "rclick")) {
    item->pointer = PointerAction::kSecondary;
    return true;
  }
  if (equal_ignoring_case(word, "wheel:down") || equal_ignoring_case(word, "wheel:up")) {
    item->pointer = word.size() == 10 ? PointerAction::kNext : PointerAction::kPrevious;
    return true;
  }
  item->kind = ScriptItemKind::kKey;
  return false;
}

bool parse_word(std::string_view word, ScriptItem* item) {
  if (starts_with_ignoring_case(word, "click:")) return parse_pointer_word(word, item);
  if (starts_with_ignoring_case(word, "drop:")) {
    item->kind = ScriptItemKind::kDrop;
    item->snap_name = std::string(word.substr(5));
    return !item->snap_name.empty();
  }
  if (parse_pointer_word(word, item)) return true;
  if (starts_with_ignoring_case(word, "wait:")) {
    uint32_t ticks = 0;
    const std::string_view digits = word.substr(5);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ticks);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
      return false;
    item->kind = ScriptItemKind::kWait;
    item->wait_ticks = ticks;
    return true;
  }
  if (equal_ignoring_case(word, "snap")) {
    item->kind = ScriptItemKind::kSnap;
    return true;
  }
  if (starts_with_ignoring_case(word, "snap:")) {
    item->kind = ScriptItemKind::kSnap;
    item->snap_name = std::string(word.substr(5));
    return valid_snap_name(item->snap_name);
  }
  if (starts_with_ignoring_case(word, "shot:")) {
    item->kind = ScriptItemKind::kShot;
    item->snap_name = std::string(word.substr(5));
    return valid_snap_name(item->snap_name);
  }
  if (equal_ignoring_case(word, "F11")) {
    item->kind = ScriptItemKind::kSpeechSwitch;
    return true;
  }
  if (equal_ignoring_case(word, "Ctrl-C") || equal_ignoring_case(word, "Ctrl-Break")) {
    item->kind = ScriptItemKind::kBreak;
    return true;
  }
  int code = key_code_for_name(word);
  if (code < 0) {
    char32_t ch = 0;
    if (decode_utf8(word, &ch) == word.size() && ch > 0x20) code = cp866_from_unicode(ch);
  }
  if (code <= 0) return false;
  item->kind = ScriptItemKind::kKey;
  item->code = static_cast<uint16_t>(code);
  return true;
}

// The script being played: a timeline where each item comes after the pause
// before it, counted from the previous item. The pause is the ticks of a
// "wait:N" standing before the item; without one it is 50 ticks after a key
// was read (and after the start), and none after a picture, so "wait:300
// snap:a wait:300 snap:b" takes two pictures 300 ticks apart and "snap PgDn"
// types PgDn just as the picture is taken. A shot has no pause but its own
// wait: it is due at once, and is then taken when the screen is ready.
struct ScriptState {
  bool active = false;
  std::vector<ScriptItem> items;
  size_t next = 0;  // the next item not yet played
  uint32_t delay_ticks = kDefaultKeyDelayTicks;
  uint64_t last_event_tick = 0;  // the previous key's read, or the previous picture
  bool awaiting_read = false;    // a scripted key sits in the buffer
  bool ended = false;
  // A shot whose wait has passed, to be taken once the screen is ready,
  // and whether the program has looked for a key in vain since.
  const ScriptItem* shot = nullptr;
  bool looked_since_shot_due = false;
};

ScriptState& script() {
  static ScriptState state;
  return state;
}

// Takes in the waits that stand before the next key or picture; true when
// there were any.
bool take_waits(ScriptState& s) {
  bool waited = false;
  while (s.next < s.items.size() && s.items[s.next].kind == ScriptItemKind::kWait) {
    s.delay_ticks = s.items[s.next].wait_ticks;
    ++s.next;
    waited = true;
  }
  return waited;
}

void restart_pause(ScriptState& s, uint64_t from, uint32_t default_ticks) {
  s.last_event_tick = from;
  s.delay_ticks = default_ticks;
  // A shot waits for the screen, not for a person's pace: only its own wait.
  if (!take_waits(s) && s.next < s.items.size() && s.items[s.next].kind == ScriptItemKind::kShot)
    s.delay_ticks = 0;
}

// The armed shot, now that the screen is ready; the next item's pause
// starts here, as after a picture.
void take_shot(ScriptState& s, uint64_t now) {
  snap_now(s.shot->snap_name);
  s.shot = nullptr;
  restart_pause(s, now, 0);
}

}  // namespace

int key_code_for_name(std::string_view name) {
  for (const NamedKey& key : kPlainKeys) {
    if (equal_ignoring_case(name, key.name)) return key.code;
  }
  if (starts_with_ignoring_case(name, "Alt-F")) {
    const int number = function_key_number(name.substr(5));
    if (number > 0) return extended(static_cast<uint8_t>(0x67 + number));
  }
  if (starts_with_ignoring_case(name, "F")) {
    const int number = function_key_number(name.substr(1));
    if (number > 0) return extended(static_cast<uint8_t>(0x3A + number));
  }
  if (starts_with_ignoring_case(name, "Alt-")) {
    const int letter = letter_index(name.substr(4));
    if (letter >= 0) return extended(kLetterScanCodes[letter]);
  }
  if (starts_with_ignoring_case(name, "Ctrl-")) {
    const int letter = letter_index(name.substr(5));
    if (letter >= 0) return letter + 1;
  }
  return -1;
}

bool parse_key_script(std::string_view text, std::vector<ScriptItem>* items, std::string* error) {
  items->clear();
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n')
        ++i;
    } else {
      size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
             text[end] != '\n')
        ++end;
      const std::string_view word = text.substr(i, end - i);
      ScriptItem item;
      if (!parse_word(word, &item)) {
        *error = "line " + std::to_string(line) + ": \"" + std::string(word) +
                 "\" is not a key name, a character, wait:N, snap, snap:NAME or a pointer's word";
        return false;
      }
      items->push_back(std::move(item));
      i = end;
    }
  }
  return true;
}

bool load_key_script(const std::string& text, std::string* error) {
  ScriptState& s = script();
  if (!parse_key_script(text, &s.items, error)) return false;
  s.active = true;
  for (const ScriptItem& item : s.items) {
    if (item.kind == ScriptItemKind::kPointer) pointer_enable();
  }
  restart_pause(s, 0, kDefaultKeyDelayTicks);
  return true;
}

bool key_script_active() {
  return script().active;
}

void key_script_update(uint64_t now) {
  ScriptState& s = script();
  if (!s.active) return;
  // Time passed after a look that found no key: the program waits for the
  // reader while it does something (an animation's steps).
  if (s.shot != nullptr && s.looked_since_shot_due) take_shot(s, now);
  while (!s.ended && !s.awaiting_read && s.shot == nullptr &&
         now >= s.last_event_tick + s.delay_ticks) {
    const uint64_t due = s.last_event_tick + s.delay_ticks;
    if (s.next == s.items.size()) {
      s.ended = true;
      return;
    }
    const ScriptItem& item = s.items[s.next++];
    if (item.kind == ScriptItemKind::kSnap) {
      snap_now(item.snap_name);
      restart_pause(s, due, 0);
    } else if (item.kind == ScriptItemKind::kShot) {
      s.shot = &item;
      s.looked_since_shot_due = false;
    } else if (item.kind == ScriptItemKind::kBreak) {
      request_break();
      restart_pause(s, now, kDefaultKeyDelayTicks);
    } else if (item.kind == ScriptItemKind::kPointer) {
      // Like a key: the next item waits until the program took the first of
      // the keys the event typed.
      if (pointer_event(item.pointer, item.x, item.y) > 0)
        s.awaiting_read = true;
      else
        restart_pause(s, now, kDefaultKeyDelayTicks);
    } else if (item.kind == ScriptItemKind::kDrop) {
      open_dropped(item.snap_name);
      restart_pause(s, now, kDefaultKeyDelayTicks);
    } else if (item.kind == ScriptItemKind::kSpeechSwitch) {
      speech_switch();
      restart_pause(s, now, kDefaultKeyDelayTicks);
    } else if (push_key(item.code)) {
      s.awaiting_read = true;
    } else {
      restart_pause(s, now, kDefaultKeyDelayTicks);  // the buffer was full: the key is lost
    }
  }
}

uint64_t key_script_next_due() {
  const ScriptState& s = script();
  if (!s.active || s.ended || s.awaiting_read || s.shot != nullptr) return UINT64_MAX;
  return s.last_event_tick + s.delay_ticks;
}

void key_script_looked_in_vain(uint64_t now) {
  ScriptState& s = script();
  if (!s.active) return;
  // A shot that fell due since the last tick is armed by the look itself
  // (nothing else is delivered between ticks).
  if (s.shot == nullptr && !s.ended && !s.awaiting_read && s.next < s.items.size() &&
      s.items[s.next].kind == ScriptItemKind::kShot && now >= s.last_event_tick + s.delay_ticks)
    s.shot = &s.items[s.next++];
  if (s.shot != nullptr) s.looked_since_shot_due = true;
}

void key_script_waiting_for_key(uint64_t now) {
  ScriptState& s = script();
  if (s.shot == nullptr) return;
  take_shot(s, now);
  key_script_update(now);
}

bool key_script_ended() {
  return script().ended;
}

void key_script_key_read(uint64_t now) {
  ScriptState& s = script();
  if (!s.active || s.ended) return;
  if (!s.awaiting_read) {
    // A key typed in the window: the person's pause starts again, the
    // script's own wait stands.
    s.last_event_tick = now;
    return;
  }
  s.awaiting_read = false;
  restart_pause(s, now, kDefaultKeyDelayTicks);
}

void key_script_reset() {
  script() = ScriptState{};
}

}  // namespace platform
