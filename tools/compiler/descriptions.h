// SPDX-License-Identifier: MIT
// What the screens without text say when speech is on: a description per
// language for a picture (said for the title, a slide or an illustration
// that shows it) and for a slide (said in place of its picture's). The
// compiler keeps them in present.rpk as the string list "Descriptions",
// lines "KIND NAME LL TEXT" (KIND "picture" or "slide", LL the language of
// the text); a presentation without any has no such member.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/compiler/findings.h"

inline constexpr const char* kDescriptionsMember = "Descriptions";
// Characters of one description; the viewer reads lines of up to 1000 bytes.
inline constexpr size_t kLongestDescription = 400;

struct Description {
  // By language (e, s, r, u): the text in code page 866, empty where none
  // was written.
  std::array<std::string, 4> texts;
  SourcePlace place;
  bool given() const {
    for (const std::string& text : texts) {
      if (!text.empty()) return true;
    }
    return false;
  }
};

struct Manifest;

// The lines of the Descriptions member, pictures then slides, each by name;
// of one name the fallback language's first, then the others in the order
// e, s, r, u. Empty when nothing is described.
std::vector<std::string> description_lines(const Manifest& manifest);

// Under --strict: a note for each slide, and each card's illustration, that
// says nothing but "Picture N of M" or "Illustration" to a reader who
// cannot see it.
void note_undescribed(const Manifest& manifest, Findings& findings);
