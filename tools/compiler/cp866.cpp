// SPDX-License-Identifier: MIT
// UTF-8 to code page 866 and back, one character at a time through the code
// page's one table (the key map's), so that a character the code page cannot
// hold is reported with its column, the same on every system.
#include "tools/compiler/cp866.h"

#include <cstdint>
#include <cstdio>

#include "platform/keymap.h"

namespace {

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot
// start one.
int sequence_length(unsigned char lead) {
  // ASCII bytes stand for themselves, so a sequence of one byte needs no further checks.
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong spellings of ASCII, so they are refused: 0xC1 gives 0,
  // while 0xC2 gives 2.
  if ((lead & 0xE0) == 0xC0) return lead >= 0xC2 ? 2 : 0;
  if ((lead & 0xF0) == 0xE0) return 3;
  // Leads above 0xF4 would code points beyond U+10FFFF, the end of Unicode.
  if ((lead & 0xF8) == 0xF0) return lead <= 0xF4 ? 4 : 0;
  return 0;
}

// Joins the payload bits of one sequence, six from each continuation byte: D1 96 gives 0x11 << 6 |
// 0x16 = 0x0456. The bytes must have been checked before. An empty view would land in the
// four-byte case, so describe_character tests for it first.
uint32_t code_point(std::string_view sequence) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
      return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
      return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
             (byte(3) & 0x3Fu);
  }
}

// Starts at 1 because sequence_length has already judged the lead byte.
bool continuation_bytes_ok(std::string_view sequence) {
  for (size_t i = 1; i < sequence.size(); ++i) {
    if ((static_cast<unsigned char>(sequence[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// Appends a character's code page 866 byte; false when the code page has no
// place for it. A multi-byte sequence for an ASCII character is not UTF-8's
// shortest form and is refused like any other character that does not fit.
bool convert_one(uint32_t point, size_t length, std::string& out) {
  const int byte = point < 0x80 && length > 1 ? -1 : platform::cp866_from_unicode(point);
  if (byte < 0) return false;
  out.push_back(static_cast<char>(byte));
  return true;
}

void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

constexpr std::string_view kEscapeStart = "\\x{";
constexpr size_t kEscapeLength = 6;  // \x{HH}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of an escape at the start of text, or -1 when none starts there.
int escaped_byte(std::string_view text) {
  // The length is tested first, which keeps the indexes 3 to 5 inside the text. For \x{1B} the
  // digits are 1 and 11, and the result is 1 * 16 + 11 = 27.
  if (text.size() < kEscapeLength || text.substr(0, 3) != kEscapeStart || text[5] != '}') {
    return -1;
  }
  const int high = hex_digit(text[3]);
  const int low = hex_digit(text[4]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// A byte that a text editor would not show as itself: the controls and DEL.
bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

void append_escape(std::string& out, unsigned char byte) {
  // Six characters and the terminating zero take seven of the eight bytes.
  char text[8];
  std::snprintf(text, sizeof text, "\\x{%02X}", byte);
  out += text;
}

}  // namespace

std::string cp866_to_utf8(std::string_view cp866) {
  std::string out;
  for (size_t i = 0; i < cp866.size(); ++i) {
    const auto byte = static_cast<unsigned char>(cp866[i]);
    if (needs_escape(byte) || (byte == '\\' && escaped_byte(cp866.substr(i)) >= 0)) {
      append_escape(out, byte);
    } else {
      append_utf8(out, platform::unicode_from_cp866(byte));
    }
  }
  return out;
}

bool utf8_to_cp866(std::string_view utf8, std::string& out, Cp866Failure* failure,
                   std::vector<int>* columns) {
  out.clear();
  if (columns) columns->clear();
  int column = 0;
  int written_column = 0;  // as written: an escape takes its six characters
  size_t position = 0;
  while (position < utf8.size()) {
    ++column;
    ++written_column;
    if (columns) columns->resize(out.size() + 1, written_column);
    if (const int byte = escaped_byte(utf8.substr(position)); byte >= 0) {
      out.push_back(static_cast<char>(byte));
      position += kEscapeLength;
      written_column += static_cast<int>(kEscapeLength) - 1;
      continue;
    }
    const int length = sequence_length(static_cast<unsigned char>(utf8[position]));
    if (length == 0 || position + length > utf8.size() ||
        !continuation_bytes_ok(utf8.substr(position, length))) {
      if (failure) *failure = {column, std::string(utf8.substr(position, 1)), true};
      return false;
    }
    const std::string_view sequence = utf8.substr(position, length);
    position += length;
    if (length == 1) {
      out.push_back(sequence[0]);
      continue;
    }
    if (!convert_one(code_point(sequence), sequence.size(), out)) {
      if (failure) *failure = {column, std::string(sequence), false};
      return false;
    }
  }
  return true;
}

std::string describe_character(const Cp866Failure& failure) {
  if (failure.malformed) {
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X",
                  failure.character.empty() ? 0 : static_cast<unsigned char>(failure.character[0]));
    return text;
  }
  // An empty character, as left by a converter that did not open, is shown as U+0000.
  const uint32_t point = failure.character.empty() ? 0 : code_point(failure.character);
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(point));
  return std::string(text) + " '" + failure.character + "'";
}
