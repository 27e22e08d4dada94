// SPDX-License-Identifier: MIT
// Reading the fields of a script member: little-endian words, rectangles,
// length-prefixed texts and fixed name fields. Scripts come from a file, so
// every read stays inside the member; a field that runs past its end marks
// the reader failed, and the runner then treats the script as unreadable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "display/display.h"
#include "present/present.h"

class ScriptReader {
 public:
  explicit ScriptReader(std::span<const uint8_t> member, size_t offset = 0)
      : member_(member), offset_(offset), ok_(offset <= member.size()) {}

  bool ok() const { return ok_; }
  size_t offset() const { return offset_; }
  size_t left() const { return ok_ ? member_.size() - offset_ : 0; }

  int16_t word() {
    if (!take(2)) return 0;
    const size_t at = offset_ - 2;
    return static_cast<int16_t>(member_[at] | (member_[at + 1] << 8));
  }
  uint16_t uword() { return static_cast<uint16_t>(word()); }

  Rect rect() {
    Rect r;
    r.x1 = word();
    r.y1 = word();
    r.x2 = word();
    r.y2 = word();
    return r;
  }

  void skip(size_t count) { take(count); }

  // A 16-bit length L and L bytes that hold a zero-terminated string; the
  // next field follows the L bytes (see text_field).
  ScriptString length_prefixed() {
    const uint16_t length = uword();
    return text_field(length);
  }

  // A string in a field of the given width. It begins at the field's first
  // byte and, as the stored address was followed to the first zero, runs to
  // the first zero even past the field's end; the member is read no
  // further, so a string that finds no zero before the member's end is
  // absent (nullopt). The next field follows the width.
  ScriptString text_field(size_t width) {
    if (!take(width)) return std::nullopt;
    const size_t start = offset_ - width;
    const std::span<const uint8_t> rest = member_.subspan(start);
    const auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
    if (zero == rest.end()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(rest.data()),
                       static_cast<size_t>(zero - rest.begin()));
  }

  // The bytes of the next field of the given width (empty when it does not fit).
  std::span<const uint8_t> bytes(size_t width) {
    if (!take(width)) return {};
    return member_.subspan(offset_ - width, width);
  }

 private:
  bool take(size_t count) {
    if (!ok_ || count > member_.size() - offset_) {
      ok_ = false;
      return false;
    }
    offset_ += count;
    return true;
  }

  std::span<const uint8_t> member_;
  size_t offset_ = 0;
  bool ok_ = false;
};
