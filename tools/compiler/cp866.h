// SPDX-License-Identifier: MIT
// Texts of the presentation are written in UTF-8 and stored in code page 866,
// the code page of the fonts. Code page 866 has no Ukrainian i and I, which
// are written as the Latin letters as usual with it; every other character
// it cannot hold (the Ukrainian ghe with upturn, accented Latin letters) is
// refused with its column, so the author can fix the spot.
//
// A byte that has no printable meaning (a control byte, or one kept exactly
// from an old presentation) is written \x{HH} with two hexadecimal digits;
// "\x{" followed by anything else is taken as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Cp866Failure {
  int column = 0;          // 1-based, counted in characters of the UTF-8 text
  std::string character;   // the UTF-8 bytes that could not be converted
  bool malformed = false;  // the bytes are not UTF-8 at all
};

// Converts one text. False with *failure describing the first character that
// cannot be converted; out then holds what was converted before it. With
// columns, each byte put out gets the 1-based column (in characters as
// written, an escape's six included) at which its character begins.
bool utf8_to_cp866(std::string_view utf8, std::string& out, Cp866Failure* failure,
                   std::vector<int>* columns = nullptr);

// Code page 866 bytes as UTF-8, the bytes without a printable meaning (and a
// backslash that would read as an escape) written as escapes, so that
// utf8_to_cp866 gives the same bytes back.
std::string cp866_to_utf8(std::string_view cp866);

// "U+0490 'Ґ'" for a finding.
std::string describe_character(const Cp866Failure& failure);
