// SPDX-License-Identifier: MIT
// The texts of a presentation that are written in paragraphs, laid out
// before the texts are made: help and About for their windows, a card's text
// and translation together for the card's box (see wrap.h), and a text no
// card shows one paragraph line after another across the screen's row.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/compiler/findings.h"
#include "tools/compiler/manifest.h"
#include "tools/compiler/wrap.h"

// A text file as the compiler read it: its lines in code page 866 and as
// written.
struct TextFile {
  std::vector<std::string> lines;
  std::vector<std::string> source_lines;
  std::string file;
};
// Reads the file of a text's member (with the findings of reading it);
// false when it cannot be used.
using ReadTextFile = std::function<bool(const TextDecl&, const std::string& member,
                                        const std::string& file, TextFile&)>;

struct LaidText {
  std::string file;
  std::vector<LaidLine> rows;  // without the text's colour code before them
};

struct LaidTexts {
  std::map<std::string, LaidText> laid;  // by member name
  std::set<std::string> failed;          // members that cannot be made
  // Cards told that the text they show is laid out for another card's box.
  std::set<std::string> refused_cards;
};

// Lays out every text written in paragraphs, with a finding for each that
// does not fit.
LaidTexts lay_out_paragraphs(const Manifest& manifest, const ReadTextFile& read,
                             Findings& findings);
